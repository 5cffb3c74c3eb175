#include <gtest/gtest.h>

#include "hardware_flags.h"
#include "ini_file.h"
#include "support/test_support.h"

namespace lumi::instavo {
namespace {

struct WhitelistCase {
  const char* label;
  std::string settingIni;
  std::string boardFile;  // content of the board name file; "-" for none
  int listed;
};

void PrintTo(const WhitelistCase& c, std::ostream* os) { *os << c.label; }

class WhitelistTest : public ::testing::TestWithParam<WhitelistCase> {};

TEST_P(WhitelistTest, MatchesTheQuotedBoardName) {
  const WhitelistCase& c = GetParam();
  const std::string dir = lumi::test::MakeTempDir("whitelist");
  ToolEnvironment env;
  env.boardNameFile = dir + "/board_name";
  if (c.boardFile != "-") lumi::test::WriteFile(env.boardNameFile, c.boardFile);
  lumi::test::WriteFile(dir + "/setting.ini", c.settingIni);
  EXPECT_EQ(IsBoardInDxvaWhitelist(env, dir + "/setting.ini"), c.listed);
}

const std::string kList = "[Movie Setting]\r\nenable_dvd_dxva_whitelist='P5B','IPMTB-GS','M2N'\r\n";

// The list is read through a buffer of 1023 characters: 1022 of them and the
// terminator. After 1018 characters, 'P5Q' loses its closing quote to the cut;
// one character earlier it still fits.
std::string LongList(size_t filler) {
  return "[Movie Setting]\nenable_dvd_dxva_whitelist=" + std::string(filler, 'x') + "'P5Q',\n";
}

INSTANTIATE_TEST_SUITE_P(
    Boards, WhitelistTest,
    ::testing::Values(WhitelistCase{"First", kList, "P5B\n", 1},
                      WhitelistCase{"Middle", kList, "IPMTB-GS\n", 1},
                      WhitelistCase{"Last", kList, "M2N   \n", 1},
                      WhitelistCase{"OnlyOne", "[movie setting]\nENABLE_DVD_DXVA_WHITELIST = 'P5B'\n", "P5B", 1},
                      WhitelistCase{"OtherCase", kList, "p5b\n", 0},
                      WhitelistCase{"PartOfAName", kList, "P5\n", 0},
                      WhitelistCase{"WithoutQuotes", "[Movie Setting]\nenable_dvd_dxva_whitelist=P5B,M2N\n", "P5B", 0},
                      WhitelistCase{"OtherSection", "[Other]\nenable_dvd_dxva_whitelist='P5B'\n", "P5B", 0},
                      WhitelistCase{"CommentedOut", "[Movie Setting]\n;enable_dvd_dxva_whitelist='P5B'\n", "P5B", 0},
                      WhitelistCase{"NameEndsAtTheCut", LongList(1017), "P5Q\n", 1},
                      WhitelistCase{"NamePastTheCut", LongList(1018), "P5Q\n", 0},
                      WhitelistCase{"NoBoardFile", kList, "-", 0},
                      WhitelistCase{"EmptyBoardName", "[Movie Setting]\nenable_dvd_dxva_whitelist=''\n", "\n", 0}),
    [](const ::testing::TestParamInfo<WhitelistCase>& info) { return std::string(info.param.label); });

// Both reads keep the first 1022 characters of a longer value (the data key
// path is read the same way as the whitelist).
TEST(IniReadTest, LongValuesKeepTheirFirst1022Characters) {
  const std::string dir = lumi::test::MakeTempDir("ini_read");
  const std::string value = std::string(1021, 'a') + "bc";  // 1023 characters
  lumi::test::WriteFile(dir + "/startup.ini", "[Path]\nDATA_PATH=" + value + "\n");
  const CIniFile ini(dir + "/startup.ini");
  EXPECT_EQ(ini.ReadString("Path", "DATA_PATH", ""), std::string(1021, 'a') + "b");
  EXPECT_EQ(ini.ReadRawString("Path", "DATA_PATH", ""), std::string(1021, 'a') + "b");
}

}  // namespace
}  // namespace lumi::instavo
