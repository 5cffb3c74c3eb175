/*
 * Answers power queries from the sysfs supply folders and reads the discharge policies from an ini
 * file. GetSystemPowerStatus rescans the supplies on each call, through the g_sysfs root that the
 * test setter can replace; the policies do not depend on that root.
 */
#include "power/power.h"

#include <cstdlib>
#include <vector>

#include "ini/ini.h"
#include "paths/paths.h"
#include "sysfs/sysfs.h"

namespace {

lumi::SysfsTree g_sysfs;

}  // namespace

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
  if (!status) return FALSE;
  const std::string folder = g_sysfs.Root() + "/class/power_supply";
  std::vector<std::string> names;
  lumi::ListSysfsFolder(folder, &names);
  bool mains_seen = false, mains_online = false;
  int percent = 255;
  for (const std::string& name : names) {
    const std::string base = folder + "/" + name;
    const std::string type = lumi::ReadSysfsLine(base + "/type");
    const std::string scope = lumi::ReadSysfsLine(base + "/scope");
    if (type == "Battery") {
      // 255 means no usable capacity so far, so a battery with an unreadable or out-of-range value
      // leaves the search open for the next one.
      if (percent == 255 && (scope.empty() || scope == "System")) {
        const std::string capacity = lumi::ReadSysfsLine(base + "/capacity");
        char* end = nullptr;
        const long value = std::strtol(capacity.c_str(), &end, 10);
        // strtol gives 0 for text without digits; the end check keeps that from passing as an
        // empty battery.
        if (end != capacity.c_str() && value >= 0 && value <= 100) percent = static_cast<int>(value);
      }
      continue;
    }
    if (scope == "Device") continue;
    mains_seen = true;
    if (lumi::ReadSysfsLine(base + "/online") == "1") mains_online = true;
  }
  *status = SYSTEM_POWER_STATUS{};
  // One offline adapter gives 0, and a second one online makes it 1.
  status->ACLineStatus = (!mains_seen || mains_online) ? 1 : 0;
  status->BatteryLifePercent = static_cast<BYTE>(percent);
  status->BatteryFlag = percent == 255 ? 128 : 0;  // 128: no system battery
  status->BatteryLifeTime = 0xFFFFFFFF;
  status->BatteryFullLifeTime = 0xFFFFFFFF;
  return TRUE;
}

namespace lumi {

DischargePolicies CurrentDischargePolicies() {
  const std::string ini = Root() + "/os.ini";
  DischargePolicies p;
  // Any nonzero number enables the policy; the levels are passed on without a range check.
  p.low.enable = GetPrivateProfileIntA("Power", "LowEnable", 1, ini.c_str()) != 0;
  p.low.battery_level = GetPrivateProfileIntA("Power", "LowLevel", 10, ini.c_str());
  p.critical.enable = GetPrivateProfileIntA("Power", "CriticalEnable", 1, ini.c_str()) != 0;
  p.critical.battery_level = GetPrivateProfileIntA("Power", "CriticalLevel", 5, ini.c_str());
  return p;
}

void SetPowerSysfsRootForTesting(const std::string& root) { g_sysfs.SetRootForTesting(root); }

}  // namespace lumi
