/*
 * Walks a path component by component and corrects the case of names against the real folders.
 * Each component is first tried as written, then looked up in the folder resolved so far, so a
 * corrected folder name is what the next lookup searches. "/mnt/video_ts\video_ts.ifo" can thus
 * become "/mnt/VIDEO_TS/VIDEO_TS.IFO".
 */
#include "thintoc/disc_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace lumi::thintoc {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      // Runs of separators make no empty parts. A leading one is dropped too, so ResolveDiscPath
      // has to put the root back.
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The entry of `folder` whose name equals `name` ignoring case; the smallest
// such name when several differ only in case, so the choice never depends on
// the order of the listing. Empty when there is none.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  // An empty folder stands for the current directory, as happens with the first part of a relative
  // path.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
  if (!dir) return {};
  std::string best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string candidate = entry->d_name;
    if (EqualsNoCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  return best;
}

}  // namespace

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string ResolveDiscPath(const std::string& path) {
  struct stat whole;
  // A path without backslashes that exists as written is returned unchanged, sparing the walk. A
  // backslash always forces the walk, since here it is a separator.
  if (path.find('\\') == std::string::npos && !path.empty() && lstat(path.c_str(), &whole) == 0) {
    return path;
  }
  const std::vector<std::string> parts = SplitComponents(path);
  std::string resolved = (!path.empty() && (path[0] == '/' || path[0] == '\\')) ? "/" : "";
  bool matching = true;
  for (const std::string& part : parts) {
    std::string next = Join(resolved, part);
    // "." and ".." are kept as written and never looked up.
    if (matching && part != "." && part != "..") {
      struct stat info;
      // An exact name wins over others that differ only in case; the folder is listed only when it
      // is missing.
      if (lstat(next.c_str(), &info) != 0) {
        const std::string found = FindNoCase(resolved, part);
        if (found.empty()) {
          // No later part is looked up after a miss, as its folder does not exist.
          matching = false;
        } else {
          next = Join(resolved, found);
        }
      }
    }
    resolved = next;
  }
  // An empty path has no parts and becomes the current directory.
  if (resolved.empty()) resolved = ".";
  return resolved;
}

}  // namespace lumi::thintoc
