// The OS identity the code sees: a setting, Windows Vista on AMD64 unless
// Root()/os.ini or the environment says otherwise.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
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

// What os.ini says, over the defaults.
OsIdentity ReadOsIni(const std::string& path) {
  OsIdentity os;
  IniFile ini;
  if (ini.Load(path)) {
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
  return os;
}

// One stat of what decides os.ini's answer: the file itself when it exists
// as spelled, else the root folder, whose times move whenever an entry is
// added, removed or renamed in it (a name in another case included).
struct Stamp {
  bool of_file = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  mode_t mode = 0;
  timespec modified{};
  timespec changed{};
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameStamp(const Stamp& a, const Stamp& b) {
  return a.of_file == b.of_file && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mode == b.mode && SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

void FillStamp(const struct stat& st, bool of_file, Stamp* stamp) {
  stamp->of_file = of_file;
  stamp->device = st.st_dev;
  stamp->inode = st.st_ino;
  stamp->size = st.st_size;
  stamp->mode = st.st_mode;
  stamp->modified = st.st_mtim;
  stamp->changed = st.st_ctim;
}

// The root folder's stamp, standing for an os.ini that is not there.
bool TakeFolderStamp(const std::string& root, Stamp* stamp) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  FillStamp(st, false, stamp);
  return true;
}

// False when one stat cannot tell (a relative root, a missing root, os.ini
// that is a dangling link or no regular file): the file is then read each time.
bool TakeStamp(const std::string& root, const std::string& path, Stamp* stamp) {
  if (root.empty() || root[0] != '/') return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    FillStamp(st, true, stamp);
    return true;
  }
  if (errno != ENOENT || lstat(path.c_str(), &st) == 0) return false;
  return TakeFolderStamp(root, stamp);
}

// File systems stamp times from a coarse clock (a scheduler tick where
// times carry nanoseconds; a second or two where they do not), so two
// changes close together can leave equal stamps. A stamp is trusted only
// once its times lie a margin well past that before the moment it was
// taken: any later change then carries a later time.
int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

bool Settled(const Stamp& stamp, const timespec& taken) {
  const bool fine = stamp.modified.tv_nsec != 0 || stamp.changed.tv_nsec != 0;
  const int64_t margin = fine ? int64_t{100} * 1000000 : int64_t{2} * 1000000000;
  const int64_t latest = std::max(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed));
  return Nanoseconds(taken) - latest >= margin;
}

// The last answer from os.ini, reused while its stamp holds.
struct OsIniCache {
  std::mutex lock;
  bool valid = false;
  std::string root;
  Stamp stamp;
  OsIdentity identity;
};

OsIdentity OsIniIdentity() {
  static OsIniCache* const cache = new OsIniCache;  // never destroyed: callable from any exit path
  const std::string root = Root();
  const std::string path = root + "/os.ini";
  timespec taken{};
  clock_gettime(CLOCK_REALTIME, &taken);  // file times are wall-clock times
  Stamp kept;
  bool kept_absent = false;
  {
    std::lock_guard<std::mutex> guard(cache->lock);
    kept_absent = cache->valid && cache->root == root && !cache->stamp.of_file;
    kept = cache->stamp;
  }
  Stamp stamp;
  // Kept as absent (no entry of that name at all), the folder alone tells:
  // any entry made in it, a link or another case of the name included,
  // moves its times. One stat where three would find the same.
  bool stamped = kept_absent && TakeFolderStamp(root, &stamp) && SameStamp(kept, stamp);
  if (!stamped) stamped = TakeStamp(root, path, &stamp);
  std::lock_guard<std::mutex> guard(cache->lock);
  if (stamped && cache->valid && cache->root == root && SameStamp(cache->stamp, stamp)) return cache->identity;
  // Kept only when the name resolves as spelled (no entry in another case
  // stands in), so the stamp covers exactly what was read. The stamp was
  // taken before the read: a change in between shows as a new stamp.
  const bool as_spelled = stamped && ToNativePath(path) == path;
  const OsIdentity os = ReadOsIni(path);
  cache->valid = as_spelled && Settled(stamp, taken);
  cache->root = root;
  cache->stamp = stamp;
  cache->identity = os;
  return os;
}

}  // namespace

OsIdentity CurrentOsIdentity() {
  OsIdentity os = OsIniIdentity();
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
