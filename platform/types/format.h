// printf-style formatting with the Windows conventions.
//
// Narrow formats (FormatA) follow C printf, plus %I64d/%I64u/%I64x/%I64X
// and %ws/%S (UTF-16 argument written as UTF-8).
// Wide formats (FormatW) produce UTF-16: %s, %ls and %ws take UTF-16 text
// (const char16_t*), %S and %hs take 8-bit text, %c is a UTF-16 unit and
// %C/%hc an 8-bit char; %I64 and ll sizes are 64-bit; %d/%u/%x/%X/%o, %f,
// %e, %g, %p, %% as in C. Width, precision, flags and '*' are honoured.
// A null text argument prints "(null)".
#pragma once

#include <cstdarg>
#include <string>

#include "types/wintypes.h"

namespace lumi {

LUMI_PLATFORM_API std::string FormatA(const char* format, ...);
LUMI_PLATFORM_API std::string FormatAV(const char* format, va_list args);
LUMI_PLATFORM_API std::u16string FormatW(const char16_t* format, ...);
LUMI_PLATFORM_API std::u16string FormatWV(const char16_t* format, va_list args);

// Formats into a fixed buffer of `capacity` characters: at most capacity - 1
// characters are kept and the buffer is always terminated (when capacity > 0).
// Returns the number of characters kept.
LUMI_PLATFORM_API size_t FormatToBufferA(char* buffer, size_t capacity, const char* format, ...);
LUMI_PLATFORM_API size_t FormatToBufferAV(char* buffer, size_t capacity, const char* format, va_list args);
LUMI_PLATFORM_API size_t FormatToBufferW(char16_t* buffer, size_t capacity, const char16_t* format, ...);
LUMI_PLATFORM_API size_t FormatToBufferWV(char16_t* buffer, size_t capacity, const char16_t* format,
                                          va_list args);

}  // namespace lumi
