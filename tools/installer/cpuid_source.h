// Where the install tool's processor facts come from: the CPUID
// instruction and the processor set of the machine, behind one interface
// so that a fixture can stand in for the hardware.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace lumi::instavo {

struct CpuidRegs {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

class CpuidSource {
 public:
  virtual ~CpuidSource() = default;
  // False when the processor has no CPUID instruction.
  virtual bool HasCpuid() = 0;
  // CPUID on the processor the caller runs on.
  virtual CpuidRegs Query(uint32_t leaf, uint32_t subleaf) = 0;
  // CPUID with the caller moved to `processor` of the process's affinity
  // set, then moved back.
  virtual CpuidRegs QueryOn(int processor, uint32_t leaf, uint32_t subleaf) = 0;
  // The number of logical processors the system reports.
  virtual int ProcessorCount() = 0;
  // The processors the process may run on, and whether that set is the
  // system's whole set.
  virtual std::vector<int> ProcessProcessors() = 0;
  virtual bool ProcessAffinityIsSystemAffinity() = 0;
  // The processor clock in MHz measured against real time (0 when unknown).
  virtual uint32_t MeasureClockMhz(bool has_time_stamp_counter, uint32_t family) = 0;
};

// The machine itself (CPUID through the compiler's intrinsic on x86, none
// elsewhere; processors and affinity from the kernel).
std::unique_ptr<CpuidSource> MakeHardwareCpuidSource();

// A table of leaves read from fixture text, one line per leaf:
//   <leaf> <subleaf> <eax> <ebx> <ecx> <edx>          all processors
//   cpu <n> <leaf> <subleaf> <eax> <ebx> <ecx> <edx>  processor n only
// Numbers are hexadecimal (an optional 0x is accepted); '#' starts a
// comment. The text "none" alone means a processor without CPUID. Leaves
// missing from the table read as zeros. The process runs on all
// `processors`, and the clock reads as 0.
class FixtureCpuidSource : public CpuidSource {
 public:
  // False (and `error` set) when the text is malformed.
  bool Parse(const std::string& text, std::string& error);
  void SetProcessorCount(int processors) { processors_ = processors; }

  bool HasCpuid() override { return has_cpuid_; }
  CpuidRegs Query(uint32_t leaf, uint32_t subleaf) override;
  CpuidRegs QueryOn(int processor, uint32_t leaf, uint32_t subleaf) override;
  int ProcessorCount() override { return processors_; }
  std::vector<int> ProcessProcessors() override;
  bool ProcessAffinityIsSystemAffinity() override { return true; }
  uint32_t MeasureClockMhz(bool, uint32_t) override { return 0; }

 private:
  using Key = std::tuple<int, uint32_t, uint32_t>;  // processor (-1: all), leaf, subleaf
  bool has_cpuid_ = true;
  int processors_ = 1;
  std::map<Key, CpuidRegs> leaves_;
};

}  // namespace lumi::instavo
