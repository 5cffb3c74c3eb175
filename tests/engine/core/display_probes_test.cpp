/*
 * Checks how display hardware ids are built from sysfs files, how a vendor number is read from
 * those ids and cached, and how the vendor probes and the adapter description answer. Input
 * reaches the probes through overrides: a temporary sysfs root, a ready list of ids, or the path
 * of a pci.ids file. A vendor once found is kept, so a test that changes its ids midway has to
 * reset the cache before asking again. The fixture clears the cache before each test, and both the
 * cache and the overrides after it.
 */
#include "core/display_probes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

class DisplayProbesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDisplayVendorCacheForTesting(); }
  void TearDown() override {
    // Here nullopt removes the override, while an empty vector is an override that means no
    // devices.
    SetDisplayHardwareIdsForTesting(std::nullopt);
    SetSysfsRootForTesting("");
    SetPciIdsPathForTesting("");
    ResetDisplayVendorCacheForTesting();
  }
  // A fake sysfs with PCI devices: address -> files.
  std::string FakeSysfs() {
    const std::string root = lumi::test::MakeTempDir("sys");
    auto device = [&](const std::string& address, const std::string& klass, const std::string& vendor,
                      const std::string& id, const std::string& boot_vga) {
      const std::string d = root + "/bus/pci/devices/" + address;
      lumi::test::WriteFile(d + "/class", klass + "\n");
      lumi::test::WriteFile(d + "/vendor", vendor + "\n");
      lumi::test::WriteFile(d + "/device", id + "\n");
      // The subsystem and revision are the same for each device, so the resulting ids differ only
      // in vendor and device.
      lumi::test::WriteFile(d + "/subsystem_vendor", "0x1043\n");
      lumi::test::WriteFile(d + "/subsystem_device", "0x85ae\n");
      lumi::test::WriteFile(d + "/revision", "0xa1\n");
      // An empty argument leaves the file out altogether instead of writing an empty one.
      if (!boot_vga.empty()) lumi::test::WriteFile(d + "/boot_vga", boot_vga + "\n");
    };
    device("0000:00:1f.3", "0x040300", "0x8086", "0x9d71", "");  // audio: not a display device
    // Classes 0x0300 and 0x0380 both count as display devices: these three reach the expected
    // list, the 0x0403 audio device does not.
    device("0000:01:00.0", "0x030000", "0x10de", "0x1c8d", "0");
    device("0000:00:02.0", "0x030000", "0x8086", "0x5916", "1");
    device("0000:02:00.0", "0x038000", "0x1002", "0x6900", "0");
    return root;
  }
};

TEST_F(DisplayProbesTest, SysfsDevicesBecomeHardwareIdsBootVgaFirst) {
  SetSysfsRootForTesting(FakeSysfs());
  std::vector<std::string> ids;
  ASSERT_TRUE(EnumerateDisplayHardwareIds(ids));
  // The subsystem device comes before its vendor, so 0x85ae and 0x1043 give SUBSYS_85AE1043.
  const std::vector<std::string> expected = {
      "PCI\\VEN_8086&DEV_5916&SUBSYS_85AE1043&REV_A1",
      "PCI\\VEN_10DE&DEV_1C8D&SUBSYS_85AE1043&REV_A1",
      "PCI\\VEN_1002&DEV_6900&SUBSYS_85AE1043&REV_A1",
  };
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(GetDisplayVendorId(), 0x8086u);
  const int enumerations = DisplayEnumerationCountForTesting();
  EXPECT_EQ(GetDisplayVendorId(), 0x8086u);  // cached
  EXPECT_EQ(DisplayEnumerationCountForTesting(), enumerations);
}

TEST_F(DisplayProbesTest, VendorTokenRules) {
  const struct {
    std::vector<std::string> ids;
    uint32_t vendor;
  } cases[] = {
      {{"PCI\\VEN_10DE&DEV_0640"}, 0x10DE},
      {{"ROOT\\BASICDISPLAY", "PCI\\VEN_1002&DEV_6900"}, 0x1002},
      {{"PCI\\VEN"}, 0},                        // nothing after VEN: skipped
      {{"PCI\\VEN", "PCI\\VEN_8086"}, 0x8086},
      {{"PCI\\VENDOR_10DE&DEV_0640"}, 0},       // the token must be VEN exactly
      {{}, 0},
  };
  for (const auto& c : cases) {
    // Without this the vendor found in the previous case would answer for the next one.
    ResetDisplayVendorCacheForTesting();
    SetDisplayHardwareIdsForTesting(c.ids);
    EXPECT_EQ(GetDisplayVendorId(), c.vendor) << (c.ids.empty() ? "" : c.ids.back());
  }
  // Nothing found: the next call enumerates again.
  SetDisplayHardwareIdsForTesting(std::vector<std::string>{"PCI\\VEN"});
  ResetDisplayVendorCacheForTesting();
  // The count runs on from earlier cases, so only the difference matters: two calls that find
  // nothing add two.
  const int before = DisplayEnumerationCountForTesting();
  GetDisplayVendorId();
  GetDisplayVendorId();
  EXPECT_EQ(DisplayEnumerationCountForTesting(), before + 2);
}

TEST_F(DisplayProbesTest, MissingDeviceListGivesTheErrorUncached) {
  SetSysfsRootForTesting(lumi::test::MakeTempDir("nosys"));
  // The error code comes back through the same return value as a vendor number. The cache is not
  // reset before the second root, so the 0x8086 below shows the error was not kept.
  EXPECT_EQ(GetDisplayVendorId(), ERROR_FILE_NOT_FOUND);
  SetSysfsRootForTesting(FakeSysfs());
  EXPECT_EQ(GetDisplayVendorId(), 0x8086u);
}

TEST_F(DisplayProbesTest, VendorLibrariesAbsent) {
  SetDisplayHardwareIdsForTesting(std::vector<std::string>{"PCI\\VEN_8086&DEV_5916"});
  // Starts at a value other than 0 to show that the probe clears it even when it fails.
  int32_t kind = 5;
  EXPECT_EQ(DispatchGpuVendorProbe(&kind), E_NOTIMPL);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(GetAtiActiveGpu(&kind), E_FAIL);
  EXPECT_EQ(GetNvidiaActiveGpu(&kind), E_FAIL);
  ResetDisplayVendorCacheForTesting();
  SetDisplayHardwareIdsForTesting(std::vector<std::string>{"PCI\\VEN_10DE&DEV_0640"});
  EXPECT_EQ(DispatchGpuVendorProbe(&kind), E_FAIL);  // NVIDIA's probe answers for itself
}

TEST_F(DisplayProbesTest, AdapterDescriptionFromIdsAndTheIdDatabase) {
  SetSysfsRootForTesting(FakeSysfs());
  const std::string ids = lumi::test::MakeTempDir("ids") + "/pci.ids";
  // Vendors start in the first column, devices after one tab, subsystems after two. The expected
  // name is that of device 5916, not its neighbour 5912 or the subsystem line below it.
  lumi::test::WriteFile(ids,
                        "# comment\n"
                        "10de  NVIDIA Corporation\n"
                        "\t1c8d  GP107M [GeForce GTX 1050 Mobile]\n"
                        "8086  Intel Corporation\n"
                        "\t5912  HD Graphics 630\n"
                        "\t5916  HD Graphics 620\n"
                        "\t\t1043 85ae  Some laptop\n"
                        "8087  Intel Corp.\n");
  SetPciIdsPathForTesting(ids);
  DXGI_ADAPTER_DESC desc;
  ASSERT_EQ(GetDisplayAdapterDescription(&desc), S_OK);
  EXPECT_EQ(std::u16string(desc.Description), u"Intel Corporation HD Graphics 620");
  EXPECT_EQ(desc.VendorId, 0x8086u);
  EXPECT_EQ(desc.DeviceId, 0x5916u);
  EXPECT_EQ(desc.SubSysId, 0x85AE1043u);
  EXPECT_EQ(desc.Revision, 0xA1u);

  // No file exists at this path, so the name is built from the numbers alone.
  SetPciIdsPathForTesting(lumi::test::MakeTempDir("none") + "/pci.ids");
  ASSERT_EQ(GetDisplayAdapterDescription(&desc), S_OK);
  EXPECT_EQ(std::u16string(desc.Description), u"PCI VEN_8086 DEV_5916");

  SetDisplayHardwareIdsForTesting(std::vector<std::string>{});
  EXPECT_EQ(GetDisplayAdapterDescription(&desc), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(GetDisplayAdapterDescription(nullptr), E_POINTER);
}

}  // namespace
