// The OS identity the code sees: a setting, Windows Vista on AMD64 unless
// Root()/os.ini or the environment says otherwise.
#include <cstdlib>
#include <string>

#include "ini/ini.h"
#include "paths/paths.h"
#include "types/text.h"

namespace lumi {
namespace {

bool ParseNumber(const std::string& text, DWORD* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || text[0] == '-' || v > 0xFFFFFFFFull) return false;
  *value = static_cast<DWORD>(v);
  return true;
}

bool ParseFlag(const std::string& text, bool* value) {
  const std::string t = AsciiLower(text);
  if (t == "1" || t == "true" || t == "yes") {
    *value = true;
    return true;
  }
  if (t == "0" || t == "false" || t == "no") {
    *value = false;
    return true;
  }
  return false;
}

void ApplyArch(const std::string& text, OsIdentity* os) {
  if (EqualsNoCase(text, "AMD64") || EqualsNoCase(text, "x64")) os->arch = "AMD64";
  if (EqualsNoCase(text, "x86")) os->arch = "x86";
}

// The released build of each version, used when only "major.minor" is set.
DWORD ReleaseBuild(DWORD major, DWORD minor, DWORD fallback) {
  if (major == 5 && minor == 0) return 2195;
  if (major == 5 && minor == 1) return 2600;
  if (major == 5 && minor == 2) return 3790;
  if (major == 6 && minor == 0) return 6000;
  if (major == 6 && minor == 1) return 7600;
  return fallback;
}

// "6.0" or "6.0.6001".
void ApplyVersion(const std::string& text, OsIdentity* os) {
  DWORD parts[3] = {0, 0, 0};
  size_t count = 0;
  size_t start = 0;
  while (count < 3) {
    const size_t dot = text.find('.', start);
    if (!ParseNumber(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start), &parts[count]))
      return;
    ++count;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (count < 2) return;
  os->major = parts[0];
  os->minor = parts[1];
  os->build = count == 3 ? parts[2] : ReleaseBuild(parts[0], parts[1], os->build);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

OsIdentity CurrentOsIdentity() {
  OsIdentity os;
  IniFile ini;
  if (ini.Load(Root() + "/os.ini")) {
    DWORD number = 0;
    bool build_given = false;
    if (ParseNumber(ini.Get("OS", "Major"), &number)) os.major = number;
    if (ParseNumber(ini.Get("OS", "Minor"), &number)) os.minor = number;
    if (ParseNumber(ini.Get("OS", "Build"), &number)) {
      os.build = number;
      build_given = true;
    }
    if (!build_given) os.build = ReleaseBuild(os.major, os.minor, os.build);
    if (ParseNumber(ini.Get("OS", "ServicePack"), &number)) os.service_pack = number;
    ParseFlag(ini.Get("OS", "Embedded"), &os.embedded);
    ParseFlag(ini.Get("OS", "MediaCenter"), &os.media_center);
    ApplyArch(ini.Get("OS", "Arch"), &os);
    const std::string dir = ini.Get("OS", "WindowsDir");
    if (!dir.empty()) os.windows_dir = dir;
  }
  ApplyVersion(Env("LUMIDISC_OS_VERSION"), &os);
  DWORD number = 0;
  if (ParseNumber(Env("LUMIDISC_OS_SERVICE_PACK"), &number)) os.service_pack = number;
  ParseFlag(Env("LUMIDISC_OS_EMBEDDED"), &os.embedded);
  ParseFlag(Env("LUMIDISC_OS_MEDIA_CENTER"), &os.media_center);
  ApplyArch(Env("LUMIDISC_OS_ARCH"), &os);
  const std::string dir = Env("LUMIDISC_WINDOWS_DIR");
  if (!dir.empty()) os.windows_dir = dir;
  return os;
}

}  // namespace lumi
