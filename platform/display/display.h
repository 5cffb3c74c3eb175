// The machine's display adapters, from sysfs: PCI devices of the display
// class (0x03), the boot display first, then by PCI address.
//
// Promises: false with ERROR_FILE_NOT_FOUND when the PCI device folder
// cannot be read; a device without readable vendor or device ids is left
// out; the subsystem pair and the revision are given only when readable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "types/wintypes.h"

namespace lumi {

struct DisplayAdapter {
  std::string address;  // "0000:01:00.0"
  bool boot_display = false;
  uint32_t vendor = 0;
  uint32_t device = 0;
  bool has_subsystem = false;
  uint32_t subsystem_vendor = 0;
  uint32_t subsystem_device = 0;
  bool has_revision = false;
  uint32_t revision = 0;
};

LUMI_PLATFORM_API bool EnumerateDisplayAdapters(std::vector<DisplayAdapter>& adapters);
// "PCI\VEN_10DE&DEV_1C03&SUBSYS_85AE1043&REV_A1" (the parts it has).
LUMI_PLATFORM_API std::string DisplayHardwareId(const DisplayAdapter& adapter);

// Test seam: "" restores "/sys".
LUMI_PLATFORM_API void SetDisplaySysfsRootForTesting(const std::string& root);

}  // namespace lumi
