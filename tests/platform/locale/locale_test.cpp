/*
 * Checks locale lookups in both directions: from a numeric id to its texts, and from POSIX names
 * or environment variables to an id. Most tests read the built-in table, while the enumeration
 * test swaps in a small one and must put the original back. Several tests change process-wide
 * state, namely the table, the environment and a global result list, so they cannot run at the
 * same time in one process.
 */
#include "locale/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "types/hresult.h"
#include "types/text.h"

namespace {

std::string InfoA(LCID id, LCTYPE type) {
  char buffer[260] = {};
  return GetLocaleInfoA(id, type, buffer, 260) ? std::string(buffer) : std::string("<none>");
}

TEST(LocaleInfo, AnswersTheTableTexts) {
  EXPECT_EQ(InfoA(0x0409, LOCALE_SABBREVLANGNAME), "ENU");
  EXPECT_EQ(InfoA(0x0409, LOCALE_SLANGUAGE), "English (United States)");
  EXPECT_EQ(InfoA(0x0009, LOCALE_SLANGUAGE), "English");
  EXPECT_EQ(InfoA(0x0407, LOCALE_SABBREVLANGNAME), "DEU");
  EXPECT_EQ(InfoA(0x0404, LOCALE_SABBREVLANGNAME), "CHT");
  EXPECT_EQ(InfoA(0x0816, LOCALE_SISO3166CTRYNAME), "PT");
  EXPECT_EQ(InfoA(0x03FE, LOCALE_SLANGUAGE), "<none>");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(InfoA(0x0409, 0x7777), "<none>");
}

TEST(LocaleInfo, BufferSizes) {
  // With no buffer the call returns the size needed, including the NUL: 3 + 1 = 4.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SABBREVLANGNAME, nullptr, 0), 4);
  char16_t small[3];
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SABBREVLANGNAME, small, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char16_t fits[4];
  ASSERT_EQ(GetLocaleInfoW(0x0409, LOCALE_SABBREVLANGNAME, fits, 4), 4);
  EXPECT_EQ(std::u16string(fits), u"ENU");
}

// The callback has no context argument, so it collects into a global that must be cleared before
// each walk.
std::vector<std::u16string> g_seen;
BOOL Collect(char16_t* text) {
  g_seen.emplace_back(text);
  return g_seen.size() < 3;
}

TEST(LocaleEnumeration, CountryIdsInOrderAndStops) {
  // The entries are out of order on purpose: ids must come out ascending, and 0x0809 would be
  // fourth, after the callback has stopped the walk.
  lumi::SetLocaleTableForTesting(std::vector<lumi::LocaleEntry>{
      {0x0809, "ENG", "en", "GB", "English (United Kingdom)"},
      {0x0009, "ENU", "en", "", "English"},
      {0x0407, "DEU", "de", "DE", "German (Germany)"},
      {0x0409, "ENU", "en", "US", "English (United States)"},
      {0x040C, "FRA", "fr", "FR", "French (France)"}});
  g_seen.clear();
  EXPECT_TRUE(EnumSystemLocalesW(Collect, LCID_SUPPORTED));
  // Language-only ids are not listed; the procedure's FALSE ends the walk.
  EXPECT_EQ(g_seen, (std::vector<std::u16string>{u"00000407", u"00000409", u"0000040C"}));
  EXPECT_FALSE(EnumSystemLocalesW(nullptr, LCID_SUPPORTED));
  EXPECT_FALSE(EnumSystemLocalesW(Collect, 7));
  lumi::SetLocaleTableForTesting(std::nullopt);
}

TEST(LocaleFromPosix, Table) {
  // The encoding and modifier are ignored. An unknown country falls back to its language (de_XX to
  // 0x0407), an unknown language to 0x0409.
  struct Case {
    const char* text;
    LCID id;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0C07},     {"de", 0x0407},       {"de_XX.UTF-8", 0x0407},
      {"en_GB.utf8", 0x0809},  {"zh_TW.UTF-8", 0x0404}, {"zh_CN", 0x0804},    {"nb_NO.UTF-8", 0x0414},
      {"no_NO", 0x0414},       {"pt_PT", 0x0816},      {"fr_CA@euro", 0x0C0C}, {"C", 0x0409},
      {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},    {"xx_YY", 0x0409},    {"", 0x0409},
  };
  for (const Case& c : cases) EXPECT_EQ(lumi::LocaleFromPosixName(c.text), c.id) << c.text;
}

TEST(UiLanguage, EnvironmentOrder) {
  // An empty LC_ALL counts as unset, so LC_MESSAGES decides. After that LC_ALL wins over both
  // others, and LANG counts only when they are gone.
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x040C);
  setenv("LC_ALL", "it_IT", 1);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0410);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
  unsetenv("LANG");
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
}

TEST(LocaleIso639, EntryThenPrimaryLanguage) {
  EXPECT_EQ(lumi::LocaleIso639Name(0x0814), "nn");
  EXPECT_EQ(lumi::LocaleIso639Name(0x141A), "bs");
  // The low ten bits hold the primary language: 0x0C0F & 0x3FF = 0x0F, Icelandic.
  EXPECT_EQ(lumi::LocaleIso639Name(0x0C0F), "is");  // no entry: by primary language
  EXPECT_EQ(lumi::LocaleIso639Name(0x03FE), "");
}

}  // namespace
