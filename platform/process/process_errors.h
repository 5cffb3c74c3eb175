// Internal: Win32 errors of process start-up that the shared error list
// does not carry.
#pragma once

#include "types/wintypes.h"

namespace lumi {
constexpr DWORD ERROR_DIRECTORY = 267;       // the working folder is not a folder
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;  // not a program (no execute permission, unknown format)
}  // namespace lumi
