// The locale table and the queries on it.
#include "locale/locale.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "types/format.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

using lumi::LocaleEntry;

// From the published list of Windows locale ids. For each language the main
// country comes first; its language-only id follows the country ids.
const std::vector<LocaleEntry>& BuiltInTable() {
  // The order of the rows matters to LocaleFromPosixName, which takes the first match. Both "es"
  // and "es_ES" give 0x0C0A because that row stands before 0x040A, which has the same language and
  // country; "sr_CS" gives 0x081A for the same reason. An empty country marks a language-only id,
  // which EnumSystemLocalesW leaves out. The low ten bits of an id are the primary language and
  // the bits above them the sublanguage, so 0x0C0C is 0x03 << 10 plus 0x0C.
  static const std::vector<LocaleEntry> table = {
      {0x0409, "ENU", "en", "US", "English (United States)"},
      {0x0809, "ENG", "en", "GB", "English (United Kingdom)"},
      {0x0C09, "ENA", "en", "AU", "English (Australia)"},
      {0x1009, "ENC", "en", "CA", "English (Canada)"},
      {0x1409, "ENZ", "en", "NZ", "English (New Zealand)"},
      {0x1809, "ENI", "en", "IE", "English (Ireland)"},
      {0x0009, "ENU", "en", "", "English"},
      {0x0C0A, "ESN", "es", "ES", "Spanish (Spain)"},
      {0x080A, "ESM", "es", "MX", "Spanish (Mexico)"},
      {0x040A, "ESP", "es", "ES", "Spanish (Spain, Traditional Sort)"},
      {0x2C0A, "ESS", "es", "AR", "Spanish (Argentina)"},
      {0x000A, "ESP", "es", "", "Spanish"},
      {0x040C, "FRA", "fr", "FR", "French (France)"},
      {0x080C, "FRB", "fr", "BE", "French (Belgium)"},
      {0x0C0C, "FRC", "fr", "CA", "French (Canada)"},
      {0x100C, "FRS", "fr", "CH", "French (Switzerland)"},
      {0x000C, "FRA", "fr", "", "French"},
      {0x0401, "ARA", "ar", "SA", "Arabic (Saudi Arabia)"},
      {0x0C01, "ARE", "ar", "EG", "Arabic (Egypt)"},
      {0x3801, "ARU", "ar", "AE", "Arabic (U.A.E.)"},
      {0x0001, "ARA", "ar", "", "Arabic"},
      {0x0413, "NLD", "nl", "NL", "Dutch (Netherlands)"},
      {0x0813, "NLB", "nl", "BE", "Dutch (Belgium)"},
      {0x0013, "NLD", "nl", "", "Dutch"},
      {0x0407, "DEU", "de", "DE", "German (Germany)"},
      {0x0C07, "DEA", "de", "AT", "German (Austria)"},
      {0x0807, "DES", "de", "CH", "German (Switzerland)"},
      {0x0007, "DEU", "de", "", "German"},
      {0x0410, "ITA", "it", "IT", "Italian (Italy)"},
      {0x0810, "ITS", "it", "CH", "Italian (Switzerland)"},
      {0x0010, "ITA", "it", "", "Italian"},
      {0x041D, "SVE", "sv", "SE", "Swedish (Sweden)"},
      {0x081D, "SVF", "sv", "FI", "Swedish (Finland)"},
      {0x001D, "SVE", "sv", "", "Swedish"},
      {0x0414, "NOR", "nb", "NO", "Norwegian, Bokm\xC3\xA5l (Norway)"},
      {0x0814, "NON", "nn", "NO", "Norwegian, Nynorsk (Norway)"},
      {0x0014, "NOR", "no", "", "Norwegian"},
      {0x0404, "CHT", "zh", "TW", "Chinese (Traditional, Taiwan)"},
      {0x0804, "CHS", "zh", "CN", "Chinese (Simplified, PRC)"},
      {0x0C04, "ZHH", "zh", "HK", "Chinese (Traditional, Hong Kong S.A.R.)"},
      {0x1004, "ZHI", "zh", "SG", "Chinese (Simplified, Singapore)"},
      {0x0004, "CHS", "zh", "", "Chinese"},
      {0x0411, "JPN", "ja", "JP", "Japanese (Japan)"},
      {0x0011, "JPN", "ja", "", "Japanese"},
      {0x0412, "KOR", "ko", "KR", "Korean (Korea)"},
      {0x0012, "KOR", "ko", "", "Korean"},
      {0x0416, "PTB", "pt", "BR", "Portuguese (Brazil)"},
      {0x0816, "PTG", "pt", "PT", "Portuguese (Portugal)"},
      {0x0016, "PTB", "pt", "", "Portuguese"},
      {0x0419, "RUS", "ru", "RU", "Russian (Russia)"},
      {0x0019, "RUS", "ru", "", "Russian"},
      {0x0415, "PLK", "pl", "PL", "Polish (Poland)"},
      {0x0015, "PLK", "pl", "", "Polish"},
      {0x0406, "DAN", "da", "DK", "Danish (Denmark)"},
      {0x0006, "DAN", "da", "", "Danish"},
      {0x040B, "FIN", "fi", "FI", "Finnish (Finland)"},
      {0x000B, "FIN", "fi", "", "Finnish"},
      {0x0405, "CSY", "cs", "CZ", "Czech (Czech Republic)"},
      {0x0005, "CSY", "cs", "", "Czech"},
      {0x040E, "HUN", "hu", "HU", "Hungarian (Hungary)"},
      {0x000E, "HUN", "hu", "", "Hungarian"},
      {0x041F, "TRK", "tr", "TR", "Turkish (Turkey)"},
      {0x001F, "TRK", "tr", "", "Turkish"},
      {0x0408, "ELL", "el", "GR", "Greek (Greece)"},
      {0x0008, "ELL", "el", "", "Greek"},
      {0x040D, "HEB", "he", "IL", "Hebrew (Israel)"},
      {0x000D, "HEB", "he", "", "Hebrew"},
      {0x041E, "THA", "th", "TH", "Thai (Thailand)"},
      {0x001E, "THA", "th", "", "Thai"},
      {0x0402, "BGR", "bg", "BG", "Bulgarian (Bulgaria)"},
      {0x0418, "ROM", "ro", "RO", "Romanian (Romania)"},
      {0x041B, "SKY", "sk", "SK", "Slovak (Slovakia)"},
      {0x0424, "SLV", "sl", "SI", "Slovenian (Slovenia)"},
      {0x041A, "HRV", "hr", "HR", "Croatian (Croatia)"},
      {0x081A, "SRL", "sr", "CS", "Serbian (Latin, Serbia)"},
      {0x0C1A, "SRB", "sr", "CS", "Serbian (Cyrillic, Serbia)"},
      {0x181A, "SRS", "sr", "BA", "Serbian (Latin, Bosnia and Herzegovina)"},
      {0x1C1A, "SRN", "sr", "BA", "Serbian (Cyrillic, Bosnia and Herzegovina)"},
      {0x141A, "BSB", "bs", "BA", "Bosnian (Latin, Bosnia and Herzegovina)"},
      {0x201A, "BSC", "bs", "BA", "Bosnian (Cyrillic, Bosnia and Herzegovina)"},
      {0x0422, "UKR", "uk", "UA", "Ukrainian (Ukraine)"},
      {0x0421, "IND", "id", "ID", "Indonesian (Indonesia)"},
      {0x042A, "VIT", "vi", "VN", "Vietnamese (Vietnam)"},
      {0x0425, "ETI", "et", "EE", "Estonian (Estonia)"},
      {0x0426, "LVI", "lv", "LV", "Latvian (Latvia)"},
      {0x0427, "LTH", "lt", "LT", "Lithuanian (Lithuania)"},
      {0x0403, "CAT", "ca", "ES", "Catalan (Catalan)"},
      {0x0439, "HIN", "hi", "IN", "Hindi (India)"},
      {0x043E, "MSL", "ms", "MY", "Malay (Malaysia)"},
  };
  // The vector is built on the first call and lives until the program ends, so the reference stays
  // valid.
  return table;
}

// ISO 639 names by primary language id (LANG_*), for ids without an entry.
struct PrimaryName {
  // Compared with the low ten bits of an id, so a value here must carry no sublanguage bits.
  uint16_t primary;
  // Two letters and the closing NUL, so it converts directly to a string.
  char name[3];
};
// One primary language has one name here, even where its ids differ: 0x1A gives "hr", while 0x081A
// has a row of its own with "sr". So LocaleIso639Name must ask the locale table first.
constexpr PrimaryName kByPrimary[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"}, {0x08, "el"},
    {0x09, "en"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x0D, "he"}, {0x0E, "hu"}, {0x0F, "is"},
    {0x10, "it"}, {0x13, "nl"}, {0x14, "no"}, {0x15, "pl"}, {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"},
    {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"}, {0x1F, "tr"}, {0x20, "ur"}, {0x21, "id"},
    {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"}, {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"}, {0x28, "tg"},
    {0x29, "fa"}, {0x2A, "vi"}, {0x2B, "hy"}, {0x2C, "az"}, {0x2D, "eu"}, {0x2F, "mk"}, {0x32, "tn"},
    {0x34, "xh"}, {0x35, "zu"}, {0x36, "af"}, {0x37, "ka"}, {0x38, "fo"}, {0x39, "hi"}, {0x3A, "mt"},
    {0x3B, "se"}, {0x3C, "ga"}, {0x3E, "ms"}, {0x3F, "kk"}, {0x40, "ky"}, {0x41, "sw"}, {0x42, "tk"},
    {0x43, "uz"}, {0x44, "tt"}, {0x45, "bn"}, {0x46, "pa"}, {0x47, "gu"}, {0x48, "or"}, {0x49, "ta"},
    {0x4A, "te"}, {0x4B, "kn"}, {0x4C, "ml"}, {0x4D, "as"}, {0x4E, "mr"}, {0x4F, "sa"}, {0x50, "mn"},
    {0x51, "bo"}, {0x52, "cy"}, {0x53, "km"}, {0x54, "lo"}, {0x56, "gl"}, {0x5B, "si"}, {0x5D, "iu"},
    {0x5E, "am"}, {0x61, "ne"}, {0x62, "fy"}, {0x63, "ps"}, {0x65, "dv"}, {0x68, "ha"}, {0x6A, "yo"},
    {0x6D, "ba"}, {0x6E, "lb"}, {0x6F, "kl"}, {0x70, "ig"}, {0x78, "ii"}, {0x7E, "br"}, {0x80, "ug"},
    {0x81, "mi"}, {0x82, "oc"}, {0x83, "co"}, {0x87, "rw"}, {0x88, "wo"},
};

// Guards g_test_table; the built-in table is constant and needs no guard once it is built.
std::mutex g_mutex;
// nullopt means the built-in table is in use. An empty vector is something else: a table in which
// no id is known.
std::optional<std::vector<LocaleEntry>> g_test_table;

// A copy, so a test swapping the table never pulls it from under a reader.
std::vector<LocaleEntry> Table() {
  // The returned copy is made before this lock is released, so a swap cannot fall into the middle
  // of it.
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_test_table ? *g_test_table : BuiltInTable();
}

// Matches the whole id, sort bits included, and takes the first row if a test table repeats an id.
// The entry is returned by value because the table copy it comes from is gone after the loop.
std::optional<LocaleEntry> Find(LCID id) {
  for (const LocaleEntry& e : Table()) {
    if (e.id == id) return e;
  }
  return std::nullopt;
}

// Gives the UTF-8 text behind both GetLocaleInfo variants. nullopt stands for an unknown id or
// type and becomes an error there; an empty string is a valid answer.
std::optional<std::string> InfoText(LCID locale, LCTYPE type) {
  const std::optional<LocaleEntry> e = Find(locale);
  if (!e) return std::nullopt;
  switch (type) {
    case LOCALE_SLANGUAGE:
    case LOCALE_SENGLANGUAGE: return e->english_name;
    case LOCALE_SABBREVLANGNAME: return e->abbreviation;
    case LOCALE_SISO639LANGNAME: return e->iso639;
    // For a language-only id such as 0x0009 this is empty, so the caller gets a lone NUL and a
    // length of 1, not an error.
    case LOCALE_SISO3166CTRYNAME: return e->iso3166;
    default: return std::nullopt;
  }
}

// Sizes count Char units and include the closing NUL: "ENU" needs 4. The Norwegian Bokm\xC3\xA5l
// name needs 27 units as UTF-16 but 28 as UTF-8, since one letter takes two bytes there.
template <typename Char>
int CopyOut(const std::basic_string<Char>& text, Char* data, int size) {
  const int needed = static_cast<int>(text.size()) + 1;
  // Tested before the pointer, so that a caller may ask for the size with null data.
  if (size == 0) return needed;
  if (size < 0 || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Nothing is written to a buffer that is too short; the text is not cut to fit.
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), data);
  data[text.size()] = Char(0);
  return needed;
}

// The cast to unsigned char is needed here and in Upper: a byte above 0x7F may be negative as a
// char, and passing that to tolower or toupper is undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The size is in UTF-16 units, not bytes, because the text is converted before CopyOut measures
// it.
int GetLocaleInfoW(LCID locale, LCTYPE type, char16_t* data, int size) {
  const std::optional<std::string> text = InfoText(locale, type);
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return CopyOut(lumi::Utf8ToUtf16(*text), data, size);
}

// Hands out the table's UTF-8 bytes as they are, without converting to an ANSI code page.
int GetLocaleInfoA(LCID locale, LCTYPE type, char* data, int size) {
  const std::optional<std::string> text = InfoText(locale, type);
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return CopyOut(*text, data, size);
}

// Accepts exactly one of the two flags; 0 or both together (0x3) is refused. Either flag lists the
// same ids.
BOOL EnumSystemLocalesW(LOCALE_ENUMPROCW proc, DWORD flags) {
  if (!proc || (flags != LCID_INSTALLED && flags != LCID_SUPPORTED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<LCID> ids;
  // The ids are gathered from a copy of the table first, so no lock is held while the procedure
  // runs and it may call the locale functions itself.
  for (const LocaleEntry& e : Table()) {
    if (!e.iso3166.empty()) ids.push_back(e.id);
  }
  // The table is grouped by language, so it must be sorted to list the ids in increasing order.
  // Sorting also puts repeated ids of a test table side by side, which std::unique relies on.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (LCID id : ids) {
    // Made anew for each id, since the procedure gets a writable pointer and may change the text.
    // 0x0409 is passed as "00000409". The pointer is good only during the call.
    std::u16string text = lumi::FormatW(u"%08X", id);
    // Stopping early is the procedure's choice and no failure, so the result is still TRUE.
    if (!proc(text.data())) break;
  }
  return TRUE;
}

LANGID GetUserDefaultUILanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable with a text decides, even if that text names no known language: LC_ALL=C
    // with LANG=de_DE gives 0x0409, and LANG is not looked at.
    if (value && *value) return static_cast<LANGID>(lumi::LocaleFromPosixName(value));
  }
  return 0x0409;
}

LANGID GetUserDefaultLangID() { return GetUserDefaultUILanguage(); }

namespace lumi {

// The id is not masked, unlike in LocaleIso639Name: 0x10407 finds nothing in the built-in table,
// although 0x0407 is there.
std::optional<LocaleEntry> FindLocale(LCID id) { return Find(id); }

std::string LocaleIso639Name(LCID id) {
  // The mask drops the sort bits above the language id, so 0x10407 is looked up as 0x0407 and
  // gives "de".
  if (const std::optional<LocaleEntry> e = Find(id & 0xFFFF)) return e->iso639;
  for (const PrimaryName& p : kByPrimary) {
    // Reached when the id has no row: 0x043F has the primary language 0x3F and gives "kk".
    if (p.primary == (id & 0x3FF)) return p.name;
  }
  return {};
}

// Works in two passes over the table, first for language and country, then for the language alone.
// "fr_CA.UTF-8@euro" is cut to "fr_CA", split into "fr" and "CA", and gives 0x0C0C in the first
// pass; "de_XX" fails there and gives 0x0407 in the second.
LCID LocaleFromPosixName(const std::string& text) {
  std::string name = text.substr(0, text.find_first_of(".@"));
  // Without a separator this is npos, and the substr below then takes the whole name as the
  // language.
  const size_t sep = name.find_first_of("_-");
  const std::string language = Lower(name.substr(0, sep));
  const std::string country = sep == std::string::npos ? std::string() : Upper(name.substr(sep + 1));
  // Turns away "C" and "POSIX" by their length, as well as an empty text.
  if (language.size() < 2 || language.size() > 3) return 0x0409;
  // One copy serves both passes, so they cannot see different tables.
  const std::vector<LocaleEntry> table = Table();
  // Norwegian is "no" on older systems and "nb" on newer ones.
  auto same_language = [&](const LocaleEntry& e) {
    // Without the second test a bare "no" would match only the language-only row 0x0014, which the
    // second pass skips, and would end as 0x0409 instead of 0x0414.
    return e.iso639 == language || (language == "no" && e.iso639 == "nb");
  };
  for (const LocaleEntry& e : table) {
    if (same_language(e) && !country.empty() && e.iso3166 == country) return e.id;
  }
  for (const LocaleEntry& e : table) {
    // Skips language-only rows, so the answer has a country and is an id that EnumSystemLocalesW
    // lists.
    if (same_language(e) && !e.iso3166.empty()) return e.id;
  }
  return 0x0409;
}

// Lookups already under way finish on the copy they took; later calls see the new table.
void SetLocaleTableForTesting(std::optional<std::vector<LocaleEntry>> table) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_test_table = std::move(table);
}

}  // namespace lumi
