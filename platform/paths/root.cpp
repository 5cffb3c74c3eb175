// The state root and the folders every other service builds on.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "paths/paths.h"

namespace lumi {
namespace {

// An unset variable and an empty one both come out as "", so callers need only test empty().
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A user without an entry also gives 0 but leaves `found` null, hence both checks. The entry's
  // strings live in `buffer`, so the folder is copied out on return.
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/tmp";
}

}  // namespace

// LUMIDISC_ROOT is taken as it stands; otherwise XDG_DATA_HOME=/data gives /data/lumidisc.
std::string Root() {
  std::string root = Env("LUMIDISC_ROOT");
  if (!root.empty()) return root;
  std::string data = Env("XDG_DATA_HOME");
  if (data.empty()) data = HomeFolder() + "/.local/share";
  return data + "/lumidisc";
}

std::string CacheRoot() {
  if (!Env("LUMIDISC_ROOT").empty()) return Root() + "/cache";
  const std::string cache = Env("XDG_CACHE_HOME");
  if (!cache.empty()) return cache;
  return HomeFolder() + "/.cache";
}

std::string MachineRoot() {
  if (!Env("LUMIDISC_ROOT").empty()) return Root() + "/machine";
  return "/var/lib/lumidisc";
}

std::string RuntimeFolder() {
  const std::string folder = Root() + "/run";
  EnsureFolder(folder);
  // EnsureFolder creates with 0755 and leaves an existing folder's mode alone, so the mode is
  // narrowed to the owner here.
  chmod(folder.c_str(), 0700);
  return folder;
}

bool EnsureFolder(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Create each missing parent in turn.
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    // For "/a/b/c" the loop makes "/a" and "/a/b"; the last folder is made after it.
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  // EEXIST above may also mean a plain file, so the type is checked once more.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UserName() {
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    return found->pw_name;
  }
  return std::to_string(geteuid());
}

std::string ProgramPath() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  // readlink adds no terminating null, so the length comes from `n`.
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace lumi
