// The debugger output channel (OutputDebugString).
//
// Where the text goes is chosen by the environment variable
// LUMIDISC_DEBUG_OUTPUT, read on each call: "stderr" writes to standard
// error, any other non-empty value is a file path that is appended to
// (created when missing; kept open between calls, and opened again once the
// path names another file, as after a log rotation or removal), unset or
// empty discards the text. Each call is
// written whole, as it stands (no line end is added), under a process-wide
// lock; concurrent writers from several processes append whole calls.
#pragma once

#include "types/wintypes.h"

LUMI_PLATFORM_API void OutputDebugStringA(const char* text);
LUMI_PLATFORM_API void OutputDebugStringW(const char16_t* text);
