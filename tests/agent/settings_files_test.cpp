// The agent's data files, folder and access helpers, text conversions and
// ini wrapper.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "agent_ini_file.h"
#include "locale/locale.h"
#include "paths/paths.h"
#include "settings_files.h"
#include "types/text.h"

namespace {

using lumi::Utf8ToUtf16;

// Binary mode keeps each "\r\n" as it is on disk, which the byte-for-byte comparisons rely on. A
// file that can't be opened reads as an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The mask drops the file-type bits and keeps the permission bits. A failed stat leaves the zeroed
// struct alone, so a missing file gives mode 0 and fails a comparison with 0644.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(CreateDirectoryTree, WindowsForm) {
  const std::string drive = lumi::Root() + "/e_drive";
  lumi::EnsureFolder(drive);
  ASSERT_TRUE(lumi::SetDriveDirectory('E', drive));
  struct Case {
    const char16_t* path;
    int result;
  } cases[] = {
      {u"E:\\", 0}, {u"E:", 0}, {u"", 0}, {u"E:\\a", 1}, {u"E:\\a\\b\\c\\", 1}, {u"E:\\a\\b\\c", 1},
      {u"relative\\dir", 0}, {u"E:/x/y", 0}, {u"Q:\\unmapped\\dir", 0},
  };
  // Only a mapped drive followed by a backslash and at least one name gives 1. The fifth and sixth
  // paths name the same folder, so a trailing backslash changes nothing and an existing tree still
  // counts as success.
  for (const Case& c : cases) EXPECT_EQ(CreateDirectoryTree(c.path), c.result) << lumi::Utf16ToUtf8(c.path);
  EXPECT_TRUE(IsFolder(drive + "/a/b/c"));
}

TEST(CreateDirectoryTree, NativeForm) {
  const std::string root = lumi::Root();
  EXPECT_EQ(CreateDirectoryTree(u"/"), 0);
  EXPECT_EQ(CreateDirectoryTree(u"//"), 0);
  // Backslashes separate folders in a native path too: "/n1\n2/n3/" makes three nested folders,
  // not one whose name holds a backslash.
  EXPECT_EQ(CreateDirectoryTree(Utf8ToUtf16(root + "/n1\\n2/n3/")), 1);
  EXPECT_TRUE(IsFolder(root + "/n1/n2/n3"));
  EXPECT_EQ(CreateDirectoryTree(Utf8ToUtf16(root)), 1);  // exists already
  std::ofstream(root + "/file") << "x";
  // A regular file in the way gives 0, whether it stands where a parent is needed or is itself the
  // last name.
  EXPECT_EQ(CreateDirectoryTree(Utf8ToUtf16(root + "/file/sub")), 0);
  EXPECT_EQ(CreateDirectoryTree(Utf8ToUtf16(root + "/file")), 0);
}

TEST(GrantEveryoneFullAccess, AnswersAndMode) {
  const std::string path = lumi::Root() + "/f.ini";
  std::ofstream(path) << "x";
  chmod(path.c_str(), 0600);
  // 0 is success and 87 is ERROR_INVALID_PARAMETER. Starting at 0600 shows that the call itself
  // adds read access for group and others.
  EXPECT_EQ(GrantEveryoneFullAccess(Utf8ToUtf16(path)), 0u);
  EXPECT_EQ(ModeOf(path), 0644u);  // never writable by others
  EXPECT_EQ(GrantEveryoneFullAccess(Utf8ToUtf16(lumi::Root() + "/missing")), 87u);
  EXPECT_EQ(GrantEveryoneFullAccess(u""), 87u);
}

class DataFilesTest : public ::testing::Test {
 protected:
  // LC_ALL and LC_MESSAGES outrank LANG in the POSIX order, so both must go before LANG can decide
  // the language.
  void SetUp() override {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "en_US.UTF-8", 1);
    // Four entries, out of order; 0x0009 comes from the language-only walk.
    lumi::SetLocaleTableForTesting(std::vector<lumi::LocaleEntry>{
        {0x0407, "DEU", "de", "DE", "Deutsch (Deutschland)"},
        {0x0409, "ENU", "en", "US", "English (United States)"},
        {0x0009, "ENU", "en", "", "English"},
        {0x0404, "CHT", "zh", "TW", "\xE4\xB8\xAD\xE6\x96\x87 (Taiwan)"}});
  }
  // The table and the environment belong to the whole process, so they are reset here to keep
  // later tests from seeing them.
  void TearDown() override {
    lumi::SetLocaleTableForTesting(std::nullopt);
    unsetenv("LANG");
    unsetenv("LUMIDISC_OS_EMBEDDED");
  }
};

TEST_F(DataFilesTest, LangXmlByteForByte) {
  WriteAgentDataFiles();
  const std::string lang = lumi::Utf16ToUtf8(AgentLanguageFolder()) + "Lang.xml";
  // The entries come out sorted by id, unlike the table in SetUp, with each id as eight hex
  // digits. The name is cut before its bracketed country: "Deutsch (Deutschland)" becomes
  // "Deutsch". 0x0009 and 0x0409 thus both read "English", and neither is dropped as a duplicate.
  EXPECT_EQ(Slurp(lang),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
            "<Language>\r\n"
            "<L from = \"LCID_00000009\"   to = \"English\"/>\r\n"
            "<L from = \"LCID_00000404\"   to = \"\xE4\xB8\xAD\xE6\x96\x87\"/>\r\n"
            "<L from = \"LCID_00000407\"   to = \"Deutsch\"/>\r\n"
            "<L from = \"LCID_00000409\"   to = \"English\"/>\r\n"
            "</Language>\r\n");
  EXPECT_EQ(ModeOf(lang), 0644u);
  const std::string info = lumi::Utf16ToUtf8(AgentDataFolder()) + "info.ini";
  EXPECT_EQ(Slurp(info), "[Info]\r\nLANG=ENU\r\n");
  EXPECT_EQ(ModeOf(info), 0644u);
}

TEST_F(DataFilesTest, InfoIniIsRewrittenEachStart) {
  setenv("LANG", "de_DE", 1);
  WriteAgentDataFiles();
  // The second language differs from the first, so a file that was kept or appended to would still
  // show the German entry. The value without ".UTF-8" must be understood as well.
  setenv("LANG", "en_US", 1);
  WriteAgentDataFiles();
  EXPECT_EQ(Slurp(lumi::Utf16ToUtf8(AgentDataFolder()) + "info.ini"), "[Info]\r\nLANG=ENU\r\n");
}

TEST_F(DataFilesTest, XpEmbeddedWritesNothing) {
  // Other tests may have made this folder already, so it is removed first; otherwise the last
  // check could not tell whether this call created it.
  std::filesystem::remove_all(lumi::Utf16ToUtf8(AgentDataFolder()));
  setenv("LUMIDISC_OS_EMBEDDED", "1", 1);
  EXPECT_TRUE(IsXPembedded());
  WriteAgentDataFiles();
  EXPECT_FALSE(IsFolder(lumi::Utf16ToUtf8(AgentDataFolder())));
}

TEST(TextConversion, WideAndNarrow) {
  // The size counts the terminator: "abc" fills all four places, and "abcd" would need five.
  char16_t wide[4];
  EXPECT_EQ(ToWideText(wide, "abc", 4, CP_UTF8), wide);
  EXPECT_EQ(std::u16string(wide), u"abc");
  // A non-zero first character makes the later check meaningful: a failed conversion must leave an
  // empty string, not the old text.
  wide[0] = u'z';
  EXPECT_EQ(ToWideText(wide, "abcd", 4, CP_ACP), nullptr);  // no room for the terminator
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(ToWideText(wide, nullptr, 4, CP_UTF8), nullptr);
  EXPECT_EQ(ToWideText(nullptr, "a", 4, CP_UTF8), nullptr);
  EXPECT_EQ(ToWideText(wide, "a", 4, 1252), nullptr);
  char narrow[4];
  EXPECT_EQ(ToNarrowText(narrow, u"\u00E4b", 4, CP_UTF8), narrow);
  EXPECT_EQ(std::string(narrow), "\xC3\xA4" "b");
  EXPECT_EQ(ToNarrowText(narrow, u"\u00E4bc", 4, CP_UTF8), nullptr);
  EXPECT_EQ(narrow[0], 0);
  // The OEM code page is UTF-8 too (the photo upload's file names).
  EXPECT_EQ(ToNarrowText(narrow, u"\u00E4b", 4, CP_OEMCP), narrow);
  EXPECT_EQ(std::string(narrow), "\xC3\xA4" "b");
  EXPECT_EQ(ToWideText(wide, "\xC3\xA4", 4, CP_OEMCP), wide);
  EXPECT_EQ(std::u16string(wide), u"\u00E4");
}

TEST(AgentIniFile, ReadsAndWrites) {
  const std::u16string path = Utf8ToUtf16(lumi::Root() + "/Setting_Movie.ini");
  CAgentIniFile ini(path);
  // Nothing has been written yet, so both reads return the caller's default.
  EXPECT_EQ(ini.ReadString(u"AUDIO", u"dvdwizard_closewmp", u"TRUE"), u"TRUE");
  EXPECT_EQ(ini.ReadInt(u"Misc", u"RC_ID", 5), 5);
  EXPECT_TRUE(ini.WriteInt(u"Misc", u"RC_ID", -1));
  // The number is stored as unsigned 32-bit text, so -1 becomes 2^32 - 1.
  EXPECT_EQ(ini.ReadString(u"Misc", u"RC_ID", u""), u"4294967295");
  EXPECT_TRUE(ini.WriteString(u"AUDIO", u"dvdwizard_closewmp", std::u16string(3000, u'x').c_str()));
  // A read returns at most 2047 characters: of the 3000 written, the last 953 are cut off without
  // an error.
  EXPECT_EQ(ini.ReadString(u"AUDIO", u"dvdwizard_closewmp", u"").size(), 2047u);
}

}  // namespace
