// Locale identities: one built-in table of Windows locale ids for the whole
// code base, the locale queries on it, and the user's UI language.
//
// Promises:
// - Each entry holds the locale id, its abbreviated language name ("ENU"),
//   the two-letter ISO 639 and ISO 3166 names and the English name
//   ("English (United States)"). Language-only ids (0x0009 "English") are
//   entries too; EnumSystemLocalesW lists only the country ids, in
//   increasing order, as eight upper-case hexadecimal digits.
// - GetLocaleInfoW/A answer the entry's texts (LOCALE_SLANGUAGE and
//   LOCALE_SENGLANGUAGE give the English name); an unknown id or type
//   answers 0 with ERROR_INVALID_PARAMETER, a short buffer 0 with
//   ERROR_INSUFFICIENT_BUFFER, a size of 0 the size needed.
// - GetUserDefaultUILanguage takes LC_ALL, else LC_MESSAGES, else LANG
//   (the first that is set and not empty), read on every call: "de_DE.UTF-8"
//   is 0x0407; a known language with an unknown or missing country takes
//   the language's main country; anything else ("C", "POSIX", unknown
//   languages) is 0x0409.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/wintypes.h"

using LCTYPE = DWORD;
constexpr LCTYPE LOCALE_SLANGUAGE = 0x0002;
constexpr LCTYPE LOCALE_SABBREVLANGNAME = 0x0003;
constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;
constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x0059;
constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x005A;
constexpr DWORD LCID_INSTALLED = 0x1;
constexpr DWORD LCID_SUPPORTED = 0x2;

using LOCALE_ENUMPROCW = BOOL (*)(char16_t* locale_id_text);

LUMI_PLATFORM_API int GetLocaleInfoW(LCID locale, LCTYPE type, char16_t* data, int size);
LUMI_PLATFORM_API int GetLocaleInfoA(LCID locale, LCTYPE type, char* data, int size);
// Stops when the procedure answers FALSE. Flags other than LCID_INSTALLED or
// LCID_SUPPORTED, or a null procedure: FALSE with ERROR_INVALID_PARAMETER.
LUMI_PLATFORM_API BOOL EnumSystemLocalesW(LOCALE_ENUMPROCW proc, DWORD flags);
LUMI_PLATFORM_API LANGID GetUserDefaultUILanguage();
LUMI_PLATFORM_API LANGID GetUserDefaultLangID();

namespace lumi {

struct LocaleEntry {
  LCID id;
  std::string abbreviation;  // "ENU"
  std::string iso639;        // "en"
  std::string iso3166;       // "US"; empty for a language-only id
  std::string english_name;  // "English (United States)"
};

// The entry of that exact id.
LUMI_PLATFORM_API std::optional<LocaleEntry> FindLocale(LCID id);
// The ISO 639 name of the id: its own entry's, else its primary language's;
// empty when neither is known.
LUMI_PLATFORM_API std::string LocaleIso639Name(LCID id);
// The id named by a POSIX locale text ("fr_CA.UTF-8@euro"), by the rules of
// GetUserDefaultUILanguage.
LUMI_PLATFORM_API LCID LocaleFromPosixName(const std::string& text);

// Replaces the table (tests); nullopt restores the built-in one.
LUMI_PLATFORM_API void SetLocaleTableForTesting(std::optional<std::vector<LocaleEntry>> table);

}  // namespace lumi
