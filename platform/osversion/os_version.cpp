/*
 * Turns an OS identity into a version name through a chain of checks where the embedded flag
 * outranks the version numbers; the overload without arguments feeds it the current identity.
 */
#include "osversion/os_version.h"

namespace lumi {

std::string GetOsVersionName(const OsIdentity& os) {
  if (os.embedded) return "VER_SUITE_EMBEDDEDNT";
  constexpr bool kWorkstation = true;
  if (os.major <= 4) return "VER_WINDOWS_NT";
  if (os.major == 5) {
    if (os.minor == 0) return "VER_WINDOWS_2000";
    if (os.minor == 1) return "VER_WINDOWS_XP";
    return "";
  }
  if ((os.major == 6 && os.minor == 0) || os.major > 6) return kWorkstation ? "VER_WINDOWS_VISTA" : "VER_SERVER_LONGHORN";
  return "";
}

std::string GetOsVersionName() { return GetOsVersionName(CurrentOsIdentity()); }

}  // namespace lumi
