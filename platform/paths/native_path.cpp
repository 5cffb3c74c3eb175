// Windows paths to native ones and back. Names are matched
// case-insensitively where they do not exist as given, because names on
// disc media and in copied trees come in whatever case their maker chose.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "types/hresult.h"
#include "types/text.h"

namespace lumi {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `directory` equal to `name` ignoring ASCII case; empty when
// none. Several candidates: the first in byte order, so the choice is stable.
std::string FindNoCase(const std::string& directory, const std::string& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.empty() ? "." : directory.c_str()), closedir);
  if (!dir) return "";
  std::string best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string candidate = entry->d_name;
    if (EqualsNoCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  return best;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Rebuilds `path` component by component, replacing each name that does
// not exist by its case-insensitive match. Once a component has no match
// the rest is kept as given (the caller may be about to create it). Without
// `look_up_case` the components are only joined, for a path known to exist.
std::string ResolveCase(const std::string& path, bool look_up_case) {
  const bool absolute = !path.empty() && path[0] == '/';
  const std::vector<std::string> parts = Components(path);
  // A folder that exists as spelled has every folder on its way existing as
  // spelled too: where the last name's folder does (a file looked for or
  // about to be made beside others), only that name is looked up, with one
  // lstat in place of one per folder on the way.
  size_t first_looked_up = 0;
  if (look_up_case && parts.size() > 1) {
    std::string folder = absolute ? "/" : "";
    for (size_t i = 0; i + 1 < parts.size(); ++i) folder += (i ? "/" : "") + parts[i];
    if (Exists(folder)) first_looked_up = parts.size() - 1;
  }
  std::string result = absolute ? "/" : "";
  bool resolving = look_up_case;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const std::string base = result;
    std::string next = base.empty() || base.back() == '/' ? base + part : base + "/" + part;
    if (resolving && i >= first_looked_up && part != "." && part != ".." && !Exists(next)) {
      const std::string match = FindNoCase(base.empty() ? "." : base, part);
      if (match.empty())
        resolving = false;
      else
        next = base.empty() || base.back() == '/' ? base + match : base + "/" + match;
    }
    result = next;
  }
  return result.empty() && !path.empty() ? "." : result;
}

}  // namespace

std::string ToNativePath(const std::string& path) {
  if (path.empty()) return "";
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  // UNC and device paths ("\\server\share", "\\?\", "\\.\") have no
  // native form here.
  if (p.size() >= 2 && p[0] == '/' && p[1] == '/') {
    SetLastError(ERROR_INVALID_NAME);
    return "";
  }
  const bool has_drive =
      p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (has_drive) {
    const std::string dir = DriveDirectory(p[0]);
    if (dir.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return "";
    }
    // "C:name" (drive-relative) is taken from the drive's root.
    p = dir + "/" + p.substr(2);
  }
  // A path that exists as spelled resolves to itself: one lstat in place of
  // a listing per component.
  if (Exists(p)) return ResolveCase(p, /*look_up_case=*/false);
  return ResolveCase(p, /*look_up_case=*/true);
}

std::string ToNativePath(const std::u16string& path) { return ToNativePath(Utf16ToUtf8(path)); }

std::string ToWindowsPath(const std::string& native_path) {
  const char drive = DriveOfNativePath(native_path);
  if (!drive) return native_path;
  const std::string dir = DriveDirectory(drive);
  std::string rest = dir == "/" ? native_path.substr(1) : native_path.substr(std::min(dir.size() + 1, native_path.size()));
  std::replace(rest.begin(), rest.end(), '/', '\\');
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  return std::string(1, drive) + ":\\" + rest;
}

}  // namespace lumi
