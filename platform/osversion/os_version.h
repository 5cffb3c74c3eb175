// The name of the Windows system the code believes it runs on, from the OS
// identity (paths/paths.h).
//
// Promises: "VER_SUITE_EMBEDDEDNT" for XP Embedded; else by version on the
// NT platform: up to 4 "VER_WINDOWS_NT", 5.0 "VER_WINDOWS_2000", 5.1
// "VER_WINDOWS_XP", other 5.x empty, 6.0 and any major version above 6
// "VER_WINDOWS_VISTA" (the identity names no product type: every system is
// a workstation, so never "VER_SERVER_LONGHORN"), 6.1 and later 6.x empty.
#pragma once

#include <string>

#include "paths/paths.h"

namespace lumi {

LUMI_PLATFORM_API std::string GetOsVersionName(const OsIdentity& os);
LUMI_PLATFORM_API std::string GetOsVersionName();  // of CurrentOsIdentity()

}  // namespace lumi
