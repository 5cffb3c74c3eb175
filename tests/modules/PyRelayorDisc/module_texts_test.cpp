// The agent client modules' pure pieces: the folder they start the agent
// from, and the disc texts of both builds.
#include <gtest/gtest.h>

#include <string>

#include "PyRelayorDisc/drive_type_text.h"
#include "PyRelayorDisc/module_folder.h"

namespace {

// The last two path parts are dropped and the separator before them is kept, for either kind of
// slash. A path with fewer than two separators has no folder above its own and gives an empty
// string.
TEST(FolderAboveModule, IsTheFolderAboveTheModulesOwnWithItsSeparator) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\A\\B\\Lib\\x.pyd", "C:\\A\\B\\"},
      {"/a/b/lib/x.so", "/a/b/"},
      {"/lib/x.so", "/"},
      {"x.so", ""},
      {"/x.so", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderAboveModule(c.path), c.folder) << c.path;
  const std::string deep = "/" + std::string(600, 'd') + "/Lib/_PyRelayorDisc.so";
  EXPECT_EQ(FolderAboveModule(deep), "/" + std::string(600, 'd') + "/");  // not cut to 520
}

TEST(DiscTypeText, EveryCodeOfBothBuilds) {
  // Indexed by disc code, so the order matters; codes 0 and 9 share a text.
  const char* const texts[] = {"DISC EMPTY",     "DISC AUDIOCD",  "DISC VCD10", "DISC VCD11", "DISC VCD20",
                               "DISC SVCD",      "DISC DVD_VIDEO", "DISC DVD_VR", "DISC DATA", "DISC EMPTY",
                               "DISC DVD_AUDIO", "DISC WMV HDDVD", "DISC BDROM", "DISC BDRE"};
  for (int32_t code = 0; code <= 13; ++code) {
    EXPECT_STREQ(DiscTypeText(code, true), texts[code]) << code;
    // The two builds differ only at code 10, which is DVD_AUDIO with true and empty with false.
    EXPECT_STREQ(DiscTypeText(code, false), code == 10 ? "DISC EMPTY" : texts[code]) << code;
  }
  // Just past the table, negative and the largest value: each falls back to the empty-disc text.
  for (int32_t code : {14, -1, 0x7FFFFFFF}) {
    EXPECT_STREQ(DiscTypeText(code, true), "DISC EMPTY") << code;
    EXPECT_STREQ(DiscTypeText(code, false), "DISC EMPTY") << code;
  }
  EXPECT_STREQ(kNoDiscInfoText, "No DISC INFO");
}

}  // namespace
