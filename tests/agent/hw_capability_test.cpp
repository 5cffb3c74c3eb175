// hw.ini rules and the capability values written from them.
#include "hw_capability.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "display/display.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "support/test_support.h"

namespace {

// Rewrites the one hw.ini under the test root, so each case replaces the rules of the case before.
// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// the path is returned.
std::string WriteIni(const std::string& text) {
  const std::string path = lumi::Root() + "/hw.ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

// The answer is 0 for a deny, 1 for an allow or a section without a matching rule, and -1 when the
// section or the file is missing. The first matching rule decides: with "+ 10DE 0402" above "-
// 10DE *", device 0402 gets 1 and device 0403 gets 0.
TEST(ReadHwCapability, Table) {
  // Every character is a hexadecimal digit, so only the length can make the rule fail. Vendor
  // 0xAAAA in that row is what a token cut to four digits would match.
  const std::string long_token(128, 'A');
  struct Case {
    const char* name;
    std::string text;
    uint32_t vendor, device;
    int answer;
  } cases[] = {
      {"deny vendor", "[AllowDxva]\n- 10DE *\n", 0x10DE, 0x0402, 0},
      {"allow before deny", "[AllowDxva]\n+ 10DE 0402\n- 10DE *\n", 0x10DE, 0x0402, 1},
      {"allow other device", "[AllowDxva]\n+ 10DE 0402\n- 10DE *\n", 0x10DE, 0x0403, 0},
      {"empty section", "[AllowDxva]\n[AllowRenderless]\n- * *\n", 0x10DE, 1, 1},
      {"no section", "[AllowRenderless]\n- * *\n", 0x10DE, 1, -1},
      {"comment starts the section", "# [AllowDxva] here\n- * *\n", 1, 1, 0},
      {"commented rule", "[AllowDxva]\n#- * *\n", 1, 1, 1},
      {"sign token +x", "[AllowDxva]\n+x 8086 *\n- * *\n", 0x8086, 1, 1},
      {"other sign skips", "[AllowDxva]\n* 8086 *\n", 0x8086, 1, 1},
      {"two tokens skip", "[AllowDxva]\n- 8086\n", 0x8086, 1, 1},
      {"fourth token ignored", "[AllowDxva]\n- 8086 * trailing words\n", 0x8086, 1, 0},
      {"wildcard vendor numbered device", "[AllowDxva]\n- * 0402\n", 0x10DE, 0x0402, 1},
      {"not hexadecimal skips", "[AllowDxva]\n- 10DG *\n- zz *\n", 0x10DE, 1, 1},
      {"0x prefix and case", "[AllowDxva]\n- 0x10de *\n", 0x10DE, 1, 0},
      {"long token skips", "[AllowDxva]\n- " + long_token + " *\n", 0xAAAA, 1, 1},
      {"unknown adapter", "[AllowDxva]\n- 10DE *\n", 0, 0, 1},
      {"unknown adapter wildcard", "[AllowDxva]\n- * *\n", 0, 0, 0},
      {"crlf and tabs", "[AllowDxva]\r\n-\t10DE\t*\r\n", 0x10DE, 1, 0},
      {"section ends at bracket", "[AllowDxva]\n[Other]\n- * *\n", 1, 1, 1},
      {"over-long line cut", "[AllowDxva]\n- 10DE " + std::string(1100, '*') + "\n", 0x10DE, 1, 1},
      {"garbled", std::string("\0\xff\xfe[AllowDxva\n", 15), 1, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadHwCapability(WriteIni(c.text), "AllowDxva", c.vendor, c.device), c.answer) << c.name;
  }
  EXPECT_EQ(ReadHwCapability(lumi::Root() + "/none.ini", "AllowDxva", 1, 1), -1);
}

DWORD Value(const char* name) {
  // 99 is none of the values expected below, so a read that leaves the variable alone cannot pass
  // for a 0 or a 1.
  DWORD value = 99;
  lumi::RegReadDword(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD", name, value);
  return value;
}

TEST(WriteHwCapabilities, OnlyADenyWritesZero) {
  WriteHwCapabilities(WriteIni("[AllowDxva]\n- 10DE *\n[AllowHDDxva]\n+ 10DE 0402\n- * *\n"), 0x10DE, 0x0402);
  EXPECT_EQ(Value("_AllowDxva"), 0u);
  EXPECT_EQ(Value("_AllowRenderless"), 1u);  // no section
  EXPECT_EQ(Value("_AllowHDDxva"), 1u);
  EXPECT_EQ(Value("_AllowHDRenderless"), 1u);
  // The value was 0 after the first call, so the 1 shows that a missing file overwrites an old
  // deny.
  WriteHwCapabilities(lumi::Root() + "/missing.ini", 0x10DE, 0x0402);
  EXPECT_EQ(Value("_AllowDxva"), 1u);
}

TEST(GetDisplayAdapterIds, BootDisplayOrFailure) {
  const std::string sys = lumi::test::MakeTempDir("sys");
  lumi::test::WriteFile(sys + "/bus/pci/devices/0000:01:00.0/class", "0x030000\n");
  lumi::test::WriteFile(sys + "/bus/pci/devices/0000:01:00.0/vendor", "0x10de\n");
  lumi::test::WriteFile(sys + "/bus/pci/devices/0000:01:00.0/device", "0x0402\n");
  lumi::SetDisplaySysfsRootForTesting(sys);
  uint32_t vendor = 1, device = 1;
  EXPECT_EQ(GetDisplayAdapterIds(vendor, device), S_OK);
  EXPECT_EQ(vendor, 0x10DEu);
  EXPECT_EQ(device, 0x0402u);
  lumi::SetDisplaySysfsRootForTesting(sys + "/none");
  // Both ids still hold the first call's values here, so the zeros below prove that a failure
  // clears them.
  EXPECT_EQ(GetDisplayAdapterIds(vendor, device), E_FAIL);
  EXPECT_EQ(vendor, 0u);
  EXPECT_EQ(device, 0u);
  lumi::SetDisplaySysfsRootForTesting("");
}

}  // namespace
