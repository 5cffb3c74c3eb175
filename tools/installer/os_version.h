// The name of the Windows system the tool believes it runs on.
#pragma once

#include <string>

#include "paths/paths.h"

namespace lumi::instavo {

// "VER_SUITE_EMBEDDEDNT" for XP Embedded; else "VER_WINDOWS_VISTA",
// "VER_SERVER_LONGHORN", "VER_WINDOWS_XP", "VER_WINDOWS_2000",
// "VER_WINDOWS_NT" by version; else empty. The identity is always of the
// NT platform and of a workstation product.
std::string GetOsVersionName(const OsIdentity& os);

}  // namespace lumi::instavo
