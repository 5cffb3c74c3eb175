// GUID text forms as the engine reads and writes them (project files,
// filter catalogue, dumps). These follow the engine's own rules, which are
// looser than lumi::GuidFromString: no braces, and stray characters are
// skipped rather than refused.
#pragma once

#include "types/guid.h"

// Reads the first 36 characters as 8-4-4-4-12 hex digits without braces
// (any case). A character that is not a hex digit is skipped without
// shifting; a text shorter than 36 characters (or null) gives GUID_NULL.
// Never fails; returns `out`.
GUID* GuidFromString(GUID* out, const char* text);
// The same for UTF-16 text: converted to UTF-8 and cut to 39 characters.
GUID* GuidFromWideString(GUID* out, const char16_t* text);
// Braced upper-case text ("{XXXXXXXX-...}", 38 characters) in a buffer that
// the next call on the same thread overwrites.
const char* GuidToAnsiString(const GUID& guid);
// 1 when the first 36 characters have the GUID layout (dashes at 8, 13, 18
// and 23, hex digits of either case elsewhere); later characters are not
// looked at.
int IsGuidText(const char* text);

// GuidFromString by value, for tables of built-in texts.
GUID GuidFromText(const char* text);
