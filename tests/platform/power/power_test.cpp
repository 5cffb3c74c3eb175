/*
 * Builds a fake power supply tree in a temporary folder, points the power code at it and checks
 * the line and battery values that GetSystemPowerStatus reports. A test writes its supplies first
 * and then calls Status, which sets the override just before the query, and TearDown replaces that
 * override after each fixture test. The last test takes a separate path: it reads the discharge
 * policies, writes os.ini under the Lumi root and reads them again.
 */
#include "power/power.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "paths/paths.h"
#include "support/test_support.h"

namespace {

class PowerTest : public ::testing::Test {
 protected:
  void TearDown() override { lumi::SetPowerSysfsRootForTesting(""); }
  // An empty argument leaves its file out altogether, so a supply can lack a scope, an online
  // state or a capacity. Only the type is written every time.
  void Supply(const std::string& name, const std::string& type, const std::string& scope, const std::string& online,
              const std::string& capacity = "") {
    const std::string d = root_ + "/class/power_supply/" + name;
    lumi::test::WriteFile(d + "/type", type + "\n");
    if (!scope.empty()) lumi::test::WriteFile(d + "/scope", scope + "\n");
    if (!online.empty()) lumi::test::WriteFile(d + "/online", online + "\n");
    if (!capacity.empty()) lumi::test::WriteFile(d + "/capacity", capacity + "\n");
  }
  SYSTEM_POWER_STATUS Status() {
    lumi::SetPowerSysfsRootForTesting(root_);
    SYSTEM_POWER_STATUS s{};
    EXPECT_TRUE(GetSystemPowerStatus(&s));
    return s;
  }
  std::string root_ = lumi::test::MakeTempDir("sys");
};

TEST_F(PowerTest, NoSuppliesIsAcWithUnknownBattery) {
  const SYSTEM_POWER_STATUS s = Status();
  EXPECT_EQ(s.ACLineStatus, 1);
  EXPECT_EQ(s.BatteryLifePercent, 255);
}

TEST_F(PowerTest, LaptopOnBattery) {
  Supply("AC", "Mains", "", "0");
  Supply("BAT0", "Battery", "", "", "42");
  // Counting this one would spoil both results, as it is online and holds 90 percent. Its Device
  // scope sets it apart from BAT0, which has no scope file.
  Supply("hidpp_battery_0", "Battery", "Device", "1", "90");  // a mouse
  Supply("ucsi-source-psy-USBC000:001", "USB", "", "0");
  const SYSTEM_POWER_STATUS s = Status();
  EXPECT_EQ(s.ACLineStatus, 0);
  EXPECT_EQ(s.BatteryLifePercent, 42);
}

TEST_F(PowerTest, UsbCSupplyOnlineIsAc) {
  Supply("AC", "Mains", "", "0");
  Supply("BAT0", "Battery", "System", "", "80");
  Supply("ucsi-source-psy-USBC000:001", "USB", "", "1");
  EXPECT_EQ(Status().ACLineStatus, 1);
}

TEST_F(PowerTest, OnlyDeviceScopeSuppliesCountAsNoSupply) {
  Supply("hidpp_battery_0", "Battery", "Device", "1", "90");
  // An offline Mains supply would give 0 if it counted; its Device scope leaves the same 1 and 255
  // as an empty tree.
  Supply("wacom_ac", "Mains", "Device", "0");
  const SYSTEM_POWER_STATUS s = Status();
  EXPECT_EQ(s.ACLineStatus, 1);
  EXPECT_EQ(s.BatteryLifePercent, 255);
}

TEST(DischargePolicies, DefaultsAndSettings) {
  lumi::DischargePolicies p = lumi::CurrentDischargePolicies();
  EXPECT_TRUE(p.low.enable);
  EXPECT_EQ(p.low.battery_level, 10u);
  EXPECT_TRUE(p.critical.enable);
  EXPECT_EQ(p.critical.battery_level, 5u);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the policies are read again.
  std::ofstream(lumi::Root() + "/os.ini") << "[Power]\nLowEnable=0\nCriticalLevel=7\n";
  p = lumi::CurrentDischargePolicies();
  EXPECT_FALSE(p.low.enable);
  EXPECT_EQ(p.critical.battery_level, 7u);
}

}  // namespace
