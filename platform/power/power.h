// Power status from /sys/class/power_supply, and the battery discharge
// policies (settings here, as Linux has none).
//
// Promises:
// - On AC (ACLineStatus 1) when a supply that is neither of type "Battery"
//   nor of scope "Device" is online, or when there is no such supply at
//   all; otherwise on battery (0).
// - BatteryLifePercent is the capacity of the first "Battery" of scope
//   "System" (a missing scope counts as System; supplies in name order),
//   else 255 (unknown).
// - Policies: Root()/os.ini section [Power], keys LowEnable (default 1),
//   LowLevel (default 10), CriticalEnable (1), CriticalLevel (5).
#pragma once

#include <string>

#include "types/wintypes.h"

struct SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
};

LUMI_PLATFORM_API BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);

namespace lumi {

struct DischargePolicy {
  bool enable = false;
  DWORD battery_level = 0;
};
struct DischargePolicies {
  DischargePolicy low;
  DischargePolicy critical;
};
LUMI_PLATFORM_API DischargePolicies CurrentDischargePolicies();

// Test seam: "" restores "/sys".
LUMI_PLATFORM_API void SetPowerSysfsRootForTesting(const std::string& root);

}  // namespace lumi
