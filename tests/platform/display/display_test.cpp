/*
 * Builds small sysfs trees in a temporary folder and checks what the display code reads from them.
 * One part writes PCI device folders and follows them through the enumeration to the adapters'
 * order, their numbers and their hardware ids. The other writes drm connector folders and asks for
 * the screen's size and refresh rate through a screen DC. The sysfs root and the metrics override
 * are settings outside the fixture, so the root is set in each test after or before its files are
 * written, and reset after each one.
 */
#include "display/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "types/hresult.h"

namespace {

class DisplayWalkTest : public ::testing::Test {
 protected:
  void TearDown() override { lumi::SetDisplaySysfsRootForTesting(""); }
  // Writes one PCI device folder, each value with a trailing newline as the kernel gives it. An
  // empty vendor or boot_vga leaves that file out altogether, and subsystem = false leaves out the
  // three optional id files, so a test can show how absent files are handled.
  void Device(const std::string& address, const std::string& klass, const std::string& vendor,
              const std::string& device, const std::string& boot_vga, bool subsystem = true) {
    const std::string d = root_ + "/bus/pci/devices/" + address;
    lumi::test::WriteFile(d + "/class", klass + "\n");
    if (!vendor.empty()) lumi::test::WriteFile(d + "/vendor", vendor + "\n");
    lumi::test::WriteFile(d + "/device", device + "\n");
    if (subsystem) {
      lumi::test::WriteFile(d + "/subsystem_vendor", "0x1043\n");
      lumi::test::WriteFile(d + "/subsystem_device", "0x85ae\n");
      lumi::test::WriteFile(d + "/revision", "0xa1\n");
    }
    if (!boot_vga.empty()) lumi::test::WriteFile(d + "/boot_vga", boot_vga + "\n");
  }
  std::string root_ = lumi::test::MakeTempDir("sys");
};

TEST_F(DisplayWalkTest, DisplayClassOnlyBootDisplayFirst) {
  Device("0000:00:1f.3", "0x040300", "0x8086", "0x9d71", "");  // audio
  // Written ahead of the boot display and with a higher address, so neither the order of writing
  // nor boot_vga = 0 may put it first.
  Device("0000:01:00.0", "0x030000", "0x10de", "0x1c8d", "0");
  Device("0000:00:02.0", "0x030000", "0x8086", "0x5916", "1");
  // Class 0x0380 is not a VGA controller but shares the base class 0x03, so it counts as a display
  // adapter. The audio device with 0x04 does not.
  Device("0000:02:00.0", "0x038000", "0x1002", "0x6900", "", false);
  Device("0000:03:00.0", "0x030000", "", "0x6900", "");  // no vendor: left out
  lumi::SetDisplaySysfsRootForTesting(root_);
  std::vector<lumi::DisplayAdapter> adapters;
  ASSERT_TRUE(lumi::EnumerateDisplayAdapters(adapters));
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].address, "0000:00:02.0");
  EXPECT_TRUE(adapters[0].boot_display);
  EXPECT_EQ(adapters[0].vendor, 0x8086u);
  EXPECT_EQ(adapters[0].device, 0x5916u);
  // SUBSYS holds the subsystem device first and the subsystem vendor second: 0x85ae and 0x1043
  // become 85AE1043. Hex digits are in upper case.
  EXPECT_EQ(lumi::DisplayHardwareId(adapters[0]), "PCI\\VEN_8086&DEV_5916&SUBSYS_85AE1043&REV_A1");
  EXPECT_EQ(adapters[1].address, "0000:01:00.0");
  // With no subsystem and revision files the id ends after DEV, instead of being filled up with
  // zeros.
  EXPECT_EQ(lumi::DisplayHardwareId(adapters[2]), "PCI\\VEN_1002&DEV_6900");
}

TEST_F(DisplayWalkTest, NoDeviceFolder) {
  lumi::SetDisplaySysfsRootForTesting(root_ + "/none");
  // Starts with one element, so the final check shows that a failed call empties the caller's
  // list.
  std::vector<lumi::DisplayAdapter> adapters(1);
  EXPECT_FALSE(lumi::EnumerateDisplayAdapters(adapters));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(adapters.empty());
}

// The screen's metrics come from the first connected, enabled connector's
// preferred mode at 60 Hz; headless (none, or no readable mode) is
// 1024 x 768 at 60 Hz; a test's values win while set.
TEST_F(DisplayWalkTest, ScreenMetricsFollowTheFirstActiveConnector) {
  const auto connector = [&](const std::string& name, const char* status, const char* enabled, const char* modes) {
    const std::string d = root_ + "/class/drm/" + name;
    lumi::test::WriteFile(d + "/status", std::string(status) + "\n");
    lumi::test::WriteFile(d + "/enabled", std::string(enabled) + "\n");
    if (modes) lumi::test::WriteFile(d + "/modes", modes);
  };
  const auto metrics = [] {
    HDC screen = GetDC(nullptr);
    const std::vector<int> v = {GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES),
                                GetDeviceCaps(screen, VREFRESH)};
    ReleaseDC(nullptr, screen);
    return v;
  };
  lumi::SetDisplaySysfsRootForTesting(root_);
  EXPECT_EQ(metrics(), (std::vector<int>{1024, 768, 60}));  // no drm folder at all

  connector("card0-DP-1", "connected", "disabled", "3840x2160\n");
  // This connector counts as active, yet it has no mode to take a size from, so the metrics stay
  // at the headless values.
  connector("card0-HDMI-A-1", "connected", "enabled", "");  // no mode listed
  EXPECT_EQ(lumi::ActiveDisplayConnectors().size(), 1u);
  EXPECT_EQ(metrics(), (std::vector<int>{1024, 768, 60}));

  // The first line of modes is the one used, and the "i" after the height is not part of the
  // number. card0 wins over the equally active card1.
  connector("card0-HDMI-A-1", "connected", "enabled", "1920x1080i\n1280x720\n");
  connector("card1-VGA-1", "connected", "enabled", "1600x1200\n");
  EXPECT_EQ(metrics(), (std::vector<int>{1920, 1080, 60}));

  lumi::SetScreenMetricsForTesting(1280, 1024, 75);
  EXPECT_EQ(metrics(), (std::vector<int>{1280, 1024, 75}));
  // Zeros withdraw the override, and the connector's values show again.
  lumi::SetScreenMetricsForTesting(0, 0, 0);
  EXPECT_EQ(metrics(), (std::vector<int>{1920, 1080, 60}));
}

}  // namespace
