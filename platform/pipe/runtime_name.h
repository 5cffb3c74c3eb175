// Names of the runtime objects (pipes, mutexes, shared memory) as files.
//
// A Windows object name becomes one file name: ASCII-folded to lower case,
// every byte outside [a-z0-9._{}-] written as %XX, and when that is longer
// than kMaxPlainName bytes, "~" and 32 hex digits of a hash of the folded
// name. The files live in RuntimeFolder()/<kind>. Helper files of an object
// add a suffix that starts with "~" (which never occurs in a mapped name
// past its first byte): "NAME~lock", "NAME~wait", "NAME~guard".
#pragma once

#include <string>
#include <string_view>

#include "types/wintypes.h"

namespace lumi {

constexpr size_t kMaxPlainName = 80;

LUMI_PLATFORM_API std::string RuntimeObjectFileName(std::string_view name);
// RuntimeFolder()/<kind>, created with mode 0700.
LUMI_PLATFORM_API std::string RuntimeObjectFolder(const char* kind);

}  // namespace lumi
