/*
 * Checks the Windows profile functions and the IniFile class against small files in temporary
 * folders. Most read checks share one sample text whose lines each stand for a parsing rule, and
 * the write tests compare the whole file afterwards, so a change to an unrelated line shows up
 * too. The profile calls take a path each time, and later calls see what earlier ones wrote, which
 * makes the order of calls within a write test matter. IniFile instead parses once and answers
 * from memory.
 */
#include "ini/ini.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "paths/paths.h"
#include "support/ordinary_user.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

using lumi::test::MakeTempDir;
using lumi::test::ReadFile;
using lumi::test::WriteFile;

// The last section differs from the first only in case, so it counts as a repeat and its
// `Name=second` must not be returned. Changing a line here also changes the expected lists,
// lengths and the full text in the write test.
const char kSample[] =
    "; settings of the player\r\n"
    "[Settings]\r\n"
    "Name = Lumidisc  \r\n"
    "Quoted=\"  spaced \"\r\n"
    "not a key line\r\n"
    "Count=42abc\r\n"
    "Empty=\r\n"
    ";Hidden=1\r\n"
    "\r\n"
    "[Other]\r\n"
    "name=other\r\n"
    "Title=Caf\xC3\xA9\r\n"
    "\r\n"
    "[settings]\r\n"
    "Name=second\r\n";

// The file is the only entry in its folder, which the write test relies on when it looks for
// leftovers.
std::string SampleFile() {
  const std::string path = MakeTempDir("ini") + "/player.ini";
  WriteFile(path, kSample);
  return path;
}

// Names starting with a dot are skipped, which drops the `.` and `..` entries. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

TEST(Ini, ReadsValuesWithWindowsRules) {
  const std::string file = SampleFile();
  // `size` is the buffer size passed to the call and must not exceed the 64 bytes of the real
  // buffer.
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    DWORD size;
    std::string want;
  } cases[] = {
      {"settings", "NAME", "d", 64, "Lumidisc"},        // case-insensitive, blanks trimmed
      {"Settings", "Quoted", "d", 64, "  spaced "},     // enclosing quotes removed
      {"Settings", "not a key line", "d", 64, "d"},     // a line without '=' is no key
      {"Settings", "Hidden", "d", 64, "d"},             // commented out
      {"Settings", "Empty", "d", 64, ""},
      {"Missing", "Name", "fallback  ", 64, "fallback"},  // default loses trailing blanks
      {"Settings", "Nothing", nullptr, 64, ""},
      {"Settings", "Name", "", 5, "Lumi"},              // cut to size - 1
      {"Other", "Name", "", 64, "other"},               // first of a repeated section wins
      {"Settings", "Name", "", 1, ""},
  };
  for (const auto& c : cases) {
    char buffer[64];
    // Filling with 'x' exposes a call that writes nothing or leaves out the terminator.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    const DWORD n = GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer, c.size, file.c_str());
    EXPECT_EQ(std::string(buffer), c.want) << c.section << "/" << c.key;
    // The returned count leaves out the terminating NUL: size 5 gives "Lumi" and 4, size 1 gives
    // an empty text and 0.
    EXPECT_EQ(n, c.want.size()) << c.section << "/" << c.key;
  }

  char16_t wide[16];
  // The wide call counts UTF-16 units: the title is 5 bytes in the UTF-8 file but 4 units here.
  EXPECT_EQ(GetPrivateProfileStringW(u"OTHER", u"title", u"", wide, 16, lumi::Utf8ToUtf16(file).c_str()), 4u);
  EXPECT_EQ(std::u16string(wide), u"Caf\u00E9");

  EXPECT_EQ(GetPrivateProfileIntA("Settings", "Count", 5, file.c_str()), 42u);  // leading digits
  // A value without leading digits reads as 0. The default applies only when the key is missing.
  EXPECT_EQ(GetPrivateProfileIntA("Settings", "Name", 5, file.c_str()), 0u);    // no digits
  // The result is unsigned, so a default of -1 comes back as 0xFFFFFFFF.
  EXPECT_EQ(GetPrivateProfileIntA("Settings", "Missing", -1, file.c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(GetPrivateProfileIntW(u"settings", u"count", 5, lumi::Utf8ToUtf16(file).c_str()), 42u);
}

TEST(Ini, MissingFileGivesDefaultsAndEmptyLists) {
  const std::string file = MakeTempDir("ini") + "/none.ini";
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "def", buffer, sizeof buffer, file.c_str()), 3u);
  EXPECT_STREQ(buffer, "def");
  // Both bytes are overwritten first, so the two NULs found below must come from the call. A list
  // request does not use the default text.
  buffer[0] = buffer[1] = 'x';
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "def", buffer, sizeof buffer, file.c_str()), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '\0');
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 9, file.c_str()), 9u);
}

TEST(Ini, NullSectionOrKeyListsNamesEndedByTwoNuls) {
  const std::string file = SampleFile();
  char buffer[64];
  DWORD n = GetPrivateProfileStringA(nullptr, "ignored", "d", buffer, sizeof buffer, file.c_str());
  // The count includes the NUL after each name but not the final one: 8 + 1 + 5 + 1 = 15. The
  // repeated section is listed once, in the spelling of its first header.
  EXPECT_EQ(std::string(buffer, n + 1), std::string("Settings\0Other\0\0", 16));
  EXPECT_EQ(n, 15u);

  n = GetPrivateProfileStringA("SETTINGS", nullptr, "d", buffer, sizeof buffer, file.c_str());
  // 5 + 7 + 6 + 6 = 24. The commented line and the line without '=' are not listed.
  EXPECT_EQ(std::string(buffer, n + 1), std::string("Name\0Quoted\0Count\0Empty\0\0", 25));
  EXPECT_EQ(n, 24u);

  // A list that does not fit is cut and still ends with two NULs.
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 10, file.c_str());
  // A cut list returns size - 2: of 10 bytes, 8 hold the name and 2 the closing NULs.
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::string(buffer, 10), std::string("Settings\0\0", 10));

  char16_t wide[32];
  const DWORD w = GetPrivateProfileStringW(u"Other", nullptr, u"", wide, 32, lumi::Utf8ToUtf16(file).c_str());
  EXPECT_EQ(std::u16string(wide, w + 1), std::u16string(u"name\0Title\0\0", 12));
}

TEST(Ini, WritesKeepTheOtherLinesAndTheirOrder) {
  const std::string file = SampleFile();
  const std::string dir = lumi::DirectoryOf(file);
  // The whole line is rewritten, so the key takes the caller's spelling, while the section header
  // keeps its own.
  EXPECT_TRUE(WritePrivateProfileStringA("SETTINGS", "count", "7", file.c_str()));   // replaced in place
  // The new line goes after the last key and before the blank line that separates the sections,
  // and the blanks around the value are trimmed.
  EXPECT_TRUE(WritePrivateProfileStringA("Other", "Added", " new ", file.c_str()));  // end of its section
  EXPECT_TRUE(WritePrivateProfileStringA("Fresh", "k", "v", file.c_str()));          // new section at the end
  // A null value removes the line, whereas an empty text would be a value.
  EXPECT_TRUE(WritePrivateProfileStringA("Settings", "Empty", nullptr, file.c_str()));  // key deleted
  EXPECT_EQ(ReadFile(file),
            "; settings of the player\r\n"
            "[Settings]\r\n"
            "Name = Lumidisc  \r\n"
            "Quoted=\"  spaced \"\r\n"
            "not a key line\r\n"
            "count=7\r\n"
            ";Hidden=1\r\n"
            "\r\n"
            "[Other]\r\n"
            "name=other\r\n"
            "Title=Caf\xC3\xA9\r\n"
            "Added=new\r\n"
            "\r\n"
            "[settings]\r\n"
            "Name=second\r\n"
            "[Fresh]\r\n"
            "k=v\r\n");

  // A null key removes the whole section. The reads below check that `Other` is gone and `Fresh`
  // is still there.
  EXPECT_TRUE(WritePrivateProfileStringW(u"other", nullptr, nullptr, lumi::Utf8ToUtf16(file).c_str()));
  char buffer[32];
  EXPECT_EQ(GetPrivateProfileStringA("Other", "name", "gone", buffer, sizeof buffer, file.c_str()), 4u);
  EXPECT_STREQ(buffer, "gone");
  EXPECT_EQ(GetPrivateProfileStringA("Fresh", "k", "", buffer, sizeof buffer, file.c_str()), 1u);
  // Written through a temporary file that does not stay behind.
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"player.ini"});
}

TEST(Ini, NewFilesUseCrLfAndLfFilesStayLf) {
  const std::string dir = MakeTempDir("ini");
  EXPECT_TRUE(WritePrivateProfileStringA("A", "k", "v", (dir + "/new.ini").c_str()));
  EXPECT_EQ(ReadFile(dir + "/new.ini"), "[A]\r\nk=v\r\n");

  // The unfinished last line must be ended before a section is appended, or the header would run
  // on from `k=1`. The line end used is the file's own LF.
  WriteFile(dir + "/unix.ini", "[A]\nk=1");  // no final line end
  EXPECT_TRUE(WritePrivateProfileStringA("B", "j", "2", (dir + "/unix.ini").c_str()));
  EXPECT_EQ(ReadFile(dir + "/unix.ini"), "[A]\nk=1\n[B]\nj=2\n");

  // Deleting from a missing file succeeds and creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringA("A", "k", nullptr, (dir + "/absent.ini").c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("A", nullptr, nullptr, (dir + "/absent.ini").c_str()));
  // access returns 0 when the file exists, so a nonzero result shows that nothing was created.
  EXPECT_NE(access((dir + "/absent.ini").c_str(), F_OK), 0);
}

TEST(Ini, WritesThatCannotSucceedReturnFalseAndChangeNothing) {
  const std::string dir = MakeTempDir("ini");
  WriteFile(dir + "/plain", "not a folder");
  // The first path uses a regular file as a folder, the second a folder that does not exist.
  // Writing does not create folders.
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "v", (dir + "/plain/x.ini").c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "v", (dir + "/missing/x.ini").c_str()));
  // Text that would turn into other lines is refused.
  const std::string file = dir + "/x.ini";
  WriteFile(file, "[A]\r\nk=1\r\n");
  // Written as is, this value would add a section header of its own.
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "1\r\n[Evil]", file.c_str()));
  // A line `k=j=1` would be read back as key `k` with the value `j=1`.
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k=j", "1", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("A]x", "k", "1", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "1", file.c_str()));
  EXPECT_EQ(ReadFile(file), "[A]\r\nk=1\r\n");
}

TEST(Ini, AFileInAReadOnlyFolderIsNotWritten) {
  // Root ignores folder permissions, so the check has to run as an ordinary user to mean anything.
  const bool ran = lumi::test::RunAsOrdinaryUser([](const std::string& home) {
    const std::string locked = home + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "v", (locked + "/x.ini").c_str()));
    EXPECT_NE(access((locked + "/x.ini").c_str(), F_OK), 0);
    // Write permission is restored so that the folder can be cleaned up.
    chmod(locked.c_str(), 0755);
  });
  if (!ran) GTEST_SKIP() << "running as root with no LUMI_TEST_USER to run this as";
}

TEST(Ini, BareFileNamesLiveInTheWindowsFolder) {
  const std::string windows = lumi::KnownFolderPath(lumi::KnownFolder::Windows);
  // The folder must exist first, because a profile write fails when it is missing.
  ASSERT_TRUE(lumi::EnsureFolder(windows));
  EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", "lumi.ini"));
  EXPECT_EQ(ReadFile(windows + "/lumi.ini"), "[S]\r\nk=v\r\n");
  char buffer[8];
  // The full Windows path in capitals must reach the file just written under its bare lowercase
  // name.
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", buffer, sizeof buffer, "C:\\WINDOWS\\LUMI.INI"), 1u);
}

TEST(Ini, IniFileParsesOnceForManyReads) {
  lumi::IniFile ini;
  ini.Parse(kSample);
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Settings", "Other"}));
  EXPECT_EQ(ini.Keys("settings"), (std::vector<std::string>{"Name", "Quoted", "Count", "Empty"}));
  EXPECT_TRUE(ini.Has("OTHER", "TITLE"));
  EXPECT_FALSE(ini.Has("Settings", "Hidden"));
  EXPECT_EQ(ini.Get("Settings", "Name"), "Lumidisc");
  EXPECT_EQ(ini.Get("Settings", "Quoted"), "  spaced ");
  EXPECT_EQ(ini.Get("Settings", "none", "fb"), "fb");
  EXPECT_EQ(ini.Get("Nope", "Name", "fb"), "fb");

  // Load replaces the parsed sample instead of adding to it, and a failed Load leaves the object
  // empty, with no sections from the previous file.
  EXPECT_TRUE(ini.Load(SampleFile()));
  EXPECT_EQ(ini.Get("other", "title"), "Caf\xC3\xA9");
  EXPECT_FALSE(ini.Load(MakeTempDir("ini") + "/none.ini"));
  EXPECT_TRUE(ini.Sections().empty());
}

}  // namespace
