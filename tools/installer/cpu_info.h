// Processor identification: vendor, display name and package, core and
// logical processor counts, from CPUID.
#pragma once

#include <cstdint>
#include <string>

#include "cpuid_source.h"

namespace lumi::instavo {

struct CpuInfo {
  bool filled = false;
  std::string vendor;  // 12 characters from leaf 0
  std::string name;    // display name, at most 48 characters
  uint32_t family = 0;  // base + extended family
  uint32_t model = 0;   // extended model * 16 + base model
  uint32_t stepping = 0;
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  bool sse3 = false;
  bool amd3dnow = false;
  bool amd3dnowExt = false;
  bool hyperThreading = false;  // leaf 1 EDX bit 28
  uint32_t clockMhz = 0;
};

// Fills `info`; 0, or -1 when the processor has no CPUID.
int GetCpuName(CpuidSource& source, CpuInfo& info);
// The display name and its length; -1 (and an empty name) when `info` was
// never filled.
int GetCpuNameText(const CpuInfo& info, std::string& name);

struct ProcessorCounts {
  int32_t physical = 0;
  int32_t cores = 1;           // per package
  int32_t logicalPerCore = 0;
};
ProcessorCounts CountProcessors(CpuidSource& source);

// Drops leading blanks and cuts a trailing clock ("... @ 2.00GHz" keeps the
// '@' and loses the blank, the figure and the unit).
std::string TidyCpuName(const std::string& name);

}  // namespace lumi::instavo
