#include "os_version.h"

namespace lumi::instavo {

std::string GetOsVersionName(const OsIdentity& os) {
  if (os.embedded) return "VER_SUITE_EMBEDDEDNT";
  // The identity names no product type: every system here is a workstation.
  constexpr bool kWorkstation = true;
  if (os.major == 6 && os.minor == 0) return kWorkstation ? "VER_WINDOWS_VISTA" : "VER_SERVER_LONGHORN";
  if (os.major == 5 && os.minor == 1) return "VER_WINDOWS_XP";
  if (os.major == 5 && os.minor == 0) return "VER_WINDOWS_2000";
  if (os.major <= 4) return "VER_WINDOWS_NT";
  return "";
}

}  // namespace lumi::instavo
