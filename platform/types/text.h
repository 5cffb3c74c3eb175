// Text conversion and comparison. The "ANSI" code page is UTF-8; wide text
// is UTF-16 in char16_t. Case-insensitive comparison folds ASCII only.
#pragma once

#include <string>
#include <string_view>

#include "types/wintypes.h"

namespace lumi {

// Invalid sequences become U+FFFD; conversion never fails.
LUMI_PLATFORM_API std::u16string Utf8ToUtf16(std::string_view text);
LUMI_PLATFORM_API std::string Utf16ToUtf8(std::u16string_view text);

// Length of a NUL-terminated UTF-16 text (null gives 0).
LUMI_PLATFORM_API size_t WStrLen(const char16_t* text);

LUMI_PLATFORM_API char AsciiToLower(char c);
LUMI_PLATFORM_API char16_t AsciiToLower(char16_t c);
LUMI_PLATFORM_API char AsciiToUpper(char c);
LUMI_PLATFORM_API char16_t AsciiToUpper(char16_t c);
LUMI_PLATFORM_API std::string AsciiLower(std::string_view text);
LUMI_PLATFORM_API std::u16string AsciiLower(std::u16string_view text);
LUMI_PLATFORM_API std::string AsciiUpper(std::string_view text);
LUMI_PLATFORM_API std::u16string AsciiUpper(std::u16string_view text);
LUMI_PLATFORM_API bool EqualsNoCase(std::string_view a, std::string_view b);
LUMI_PLATFORM_API bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// <0, 0, >0 like _stricmp / _wcsicmp.
LUMI_PLATFORM_API int CompareNoCase(std::string_view a, std::string_view b);
LUMI_PLATFORM_API int CompareNoCase(std::u16string_view a, std::u16string_view b);

// Copies text into a fixed field of `capacity` characters: at most
// capacity - 1 characters and always a terminating NUL (nothing when
// capacity is 0). Returns the number of characters copied.
LUMI_PLATFORM_API size_t CopyToField(char* field, size_t capacity, std::string_view text);
LUMI_PLATFORM_API size_t CopyToField(char16_t* field, size_t capacity, std::u16string_view text);

}  // namespace lumi
