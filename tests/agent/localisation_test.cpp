// Registry wrapper, folder set and localized strings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "agent_folders.h"
#include "agent_reg_key.h"
#include "paths/paths.h"
#include "types/text.h"
#include "ui_strings.h"

namespace {

using lumi::Utf16ToUtf8;

bool IsFolder(const std::u16string& path) {
  struct stat st {};
  return stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The size is given in bytes and includes the closing zero: 99 characters make 200 bytes. A failed
// ASSERT in here leaves this helper, not the test that called it.
void SetString(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(k);
}

// GetString gives back at most 99 characters. A longer value is refused, not cut, and the caller's
// text stays as it was, which is why it is set to "old" before each try.
TEST(AgentRegKey, StringLimitAndResults) {
  SetString(HKEY_CURRENT_USER, u"Software\\T", u"v99", std::u16string(99, u'a'));
  SetString(HKEY_CURRENT_USER, u"Software\\T", u"v100", std::u16string(100, u'b'));
  CAgentRegKey key(HKEY_CURRENT_USER);
  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, u"Software\\T", true));
  EXPECT_EQ(key.SubKey(), u"Software\\T");
  std::u16string text = u"old";
  EXPECT_TRUE(key.GetString(u"v99", text));
  EXPECT_EQ(text, std::u16string(99, u'a'));
  text = u"old";
  EXPECT_FALSE(key.GetString(u"v100", text));
  EXPECT_EQ(text, u"old");
  EXPECT_FALSE(key.GetString(u"missing", text));
  EXPECT_EQ(key.LastResult(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.SetDword(u"x", 1));  // opened read only
  // Open does not create a missing key; the writer below uses Create for that and can then set
  // values.
  EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, u"Software\\Nothing", true));

  CAgentRegKey writer(HKEY_CURRENT_USER);
  ASSERT_TRUE(writer.Create(HKEY_CURRENT_USER, u"Software\\T\\New"));
  EXPECT_TRUE(writer.SetDword(u"d", 7));
  DWORD value = 0;
  EXPECT_TRUE(writer.GetDword(u"d", value));
  EXPECT_EQ(value, 7u);
  // The type recorded is that of the value just read, so it has to be asked before another read.
  EXPECT_EQ(writer.LastType(), REG_DWORD);
}

TEST(AgentFolders, VendorAndFolders) {
  const std::string root = lumi::Root();
  const std::u16string local = lumi::Utf8ToUtf16(root + "/local");
  const std::u16string common = lumi::Utf8ToUtf16(root + "/common/");
  // The DVD folder below Media is not made here, so the IsFolder check on appDataFolder shows that
  // the constructor makes it.
  lumi::EnsureFolder(root + "/local/Ardentis/Media");
  lumi::EnsureFolder(root + "/common");
  {
    // The local folder comes with two closing slashes and the common one with a single slash. The
    // paths expected below have exactly one at the joint in both cases.
    CAgentFolders folders(local + u"//", common, u"/opt/agent/");
    EXPECT_EQ(folders.appDataFolder, local + u"/Ardentis/Media/DVD/");
    EXPECT_TRUE(IsFolder(folders.appDataFolder));
    EXPECT_EQ(folders.customizationFolder, u"/opt/agent/Customizations/Generic/");
    EXPECT_EQ(folders.languageFolder, u"/opt/agent/Customizations/Generic/Language/");
    EXPECT_EQ(folders.commonMediaFolder, common + u"Ardentis/Palmetry/Media/");
    EXPECT_TRUE(IsFolder(folders.commonIepgFolder));
    EXPECT_TRUE(IsFolder(folders.localIepgFolder));
    EXPECT_EQ(folders.iepgIniPath, local + u"/Ardentis/Media/DVD/IEPG.ini");
  }
  SetString(HKEY_LOCAL_MACHINE, u"Software\\Ardentis\\Palmetry\\Media", u"Vendor", u"Acme");
  EXPECT_EQ(ReadAgentVendor(), u"Acme");
  // A vendor of 150 characters is not cut: the name falls back to Generic, even though Acme was
  // read just before.
  SetString(HKEY_LOCAL_MACHINE, u"Software\\Ardentis\\Palmetry\\Media", u"Vendor", std::u16string(150, u'v'));
  EXPECT_EQ(ReadAgentVendor(), u"Generic");
  // No shell folder: the texts built on it stay empty.
  CAgentFolders bare(u"", u"", u"/m/");
  EXPECT_EQ(bare.appDataFolder, u"");
  EXPECT_EQ(bare.localIepgFolder, u"");
  EXPECT_EQ(bare.commonIepgFolder, u"");
}

// The language part picks the code whatever the country, as de_DE and de_CH both give DEU. Chinese
// is the exception, where zh_HK and zh_TW differ. A language without a code of its own, such as
// Portuguese or Japanese, gets ENU.
TEST(UiLanguage, Codes) {
  struct Case {
    const char* lang;
    const char16_t* code;
  } cases[] = {
      {"de_DE.UTF-8", u"DEU"}, {"de_CH", u"DEU"},  {"pt_BR", u"ENU"}, {"en_GB", u"ENU"}, {"es_MX", u"ESP"},
      {"fr_CA", u"FRA"},       {"nb_NO", u"NOR"},  {"sv_SE", u"SVE"}, {"ar_EG", u"ARA"}, {"zh_HK", u"CHT"},
      {"zh_TW", u"ENU"},  // "CHT" itself does not begin with "ZH"
      {"ja_JP", u"ENU"},       {"C", u"ENU"},
  };
  // In the POSIX locale rules LC_ALL and LC_MESSAGES come before LANG, so either of them, set in
  // the caller's environment, would hide the value under test.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(GetUiLanguage(), c.code) << c.lang;
  }
  unsetenv("LANG");
}

// Each test gets a language folder of its own and a German locale, so DEU is the code looked for
// first. Strings go in through Write, one file per call.
class UiStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = lumi::Root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "de_DE.UTF-8", 1);
  }
  void TearDown() override { unsetenv("LANG"); }
  void Write(const std::string& code, const std::string& file, const std::string& text) {
    lumi::EnsureFolder(folder_ + code);
    std::ofstream(folder_ + code + "/" + file) << text;
  }
  std::string folder_;
};

TEST_F(UiStringsTest, ReadsTheLanguageFilesInOrder) {
  // Just the first, fifth and sixth entries count. X and the lowercase l are not the element L,
  // Unknown.key is not a kept key, and the last L has no key at all.
  Write("DEU", "Movie.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Root><!-- c --><L from=\"Dummy decoder\" to=\"Alt\"/>"
        "<X from=\"App CaptionBar Name\" to=\"no\"/><l from=\"Photo.UploadPhoto\" to=\"no\"/>"
        "<L from=\"Unknown.key\" to=\"no\"/><L from=\"Movie.QXBrisolaMovie\"/>"
        "<L from=\"Photo.Title.UploadPicorraFailed\" to=\"\"/><L to=\"keyless\"/></Root>");
  Write("DEU", "Photo.xml", "<R><L from=\"Dummy decoder\" to=\"Neu \xC3\xA4\"/></R>");
  Write("DEU", "Video.xml", "<R><L from=\"App CaptionBar Name\" to=\"x\"");  // garbled
  CUiStrings strings(lumi::Utf8ToUtf16(folder_));
  // One broken file does not fail the whole load: the result is 1 although Video.xml ends in the
  // middle of an element.
  EXPECT_EQ(strings.LoadLanguage(), 1);
  EXPECT_EQ(strings.CurrentCode(), u"DEU");
  std::u16string text;
  EXPECT_EQ(strings.GetString(u"Dummy decoder", text), 1);
  EXPECT_EQ(text, u"Neu \u00E4");  // Photo.xml comes last
  // The result tells whether the key was found, so an empty text with a 1 differs from a missing
  // string.
  EXPECT_EQ(strings.GetString(u"Movie.QXBrisolaMovie", text), 1);
  EXPECT_EQ(text, u"");  // a missing attribute reads as empty
  EXPECT_EQ(strings.GetString(u"Photo.Title.UploadPicorraFailed", text), 1);
  EXPECT_EQ(text, u"");  // so does an empty one
  // For a string that was not loaded GetString returns 0 and hands back the key itself, so a
  // caller has something to show.
  for (const char16_t* absent : {u"App CaptionBar Name", u"Photo.UploadPhoto", u"Unknown.key"}) {
    EXPECT_EQ(strings.GetString(absent, text), 0);
    EXPECT_EQ(text, absent);
  }
  EXPECT_EQ(strings.LoadFile(u"Video.xml"), 0);
  EXPECT_EQ(strings.LoadFile(u"Music.xml"), 0);  // missing
}

TEST_F(UiStringsTest, FallsBackToEnglishFolder) {
  // LANG asks for German, but just the ENU folder exists, so the current code becomes the one
  // actually loaded.
  Write("ENU", "Common.xml", "<R><L from=\"Dummy decoder\" to=\"Play it?\"/></R>");
  CUiStrings strings(lumi::Utf8ToUtf16(folder_));
  strings.LoadLanguage();
  EXPECT_EQ(strings.CurrentCode(), u"ENU");
  std::u16string text;
  EXPECT_EQ(strings.GetString(u"Dummy decoder", text), 1);
  EXPECT_EQ(text, u"Play it?");
  // Same language again: nothing is read.
  Write("ENU", "Common.xml", "<R><L from=\"Dummy decoder\" to=\"changed\"/></R>");
  strings.LoadLanguage();
  strings.GetString(u"Dummy decoder", text);
  EXPECT_EQ(text, u"Play it?");
}

// Each entity repeats the one before it ten times. a0 has 10 characters and a9 would grow to 10 to
// the power of 10, so a parser that expanded it would use up the memory.
TEST_F(UiStringsTest, EntityBombIsRefused) {
  std::string dtd = "<!DOCTYPE R [<!ENTITY a0 \"xxxxxxxxxx\">";
  for (int i = 1; i < 10; ++i) {
    dtd += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) dtd += "&a" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  Write("DEU", "Movie.xml", dtd + "]><R><L from=\"Dummy decoder\" to=\"&a9;\"/></R>");
  CUiStrings strings(lumi::Utf8ToUtf16(folder_));
  strings.LoadLanguage();
  EXPECT_EQ(strings.LoadFile(u"Movie.xml"), 0);
  std::u16string text;
  // The refused file leaves no string behind, not even one with an empty or partly expanded text.
  EXPECT_EQ(strings.GetString(u"Dummy decoder", text), 0);
}

TEST(UiStringsKeys, OnlyTheKeptOnes) {
  EXPECT_TRUE(CUiStrings::IsKnownKey(u"tv.iepg.system_tray.updating_percentage"));
  EXPECT_TRUE(CUiStrings::IsKnownKey(u"Photo.Title.UploadPicorraFailed"));
  // Keys are compared with their case: the kept key is written "Dummy decoder".
  EXPECT_FALSE(CUiStrings::IsKnownKey(u"dummy decoder"));
  EXPECT_FALSE(CUiStrings::IsKnownKey(u""));
}

}  // namespace
