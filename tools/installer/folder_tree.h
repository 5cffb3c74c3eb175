// Creating and removing folder trees (native paths).
#pragma once

#include <string>

namespace lumi::instavo {

// Creates each missing '/'-separated prefix of `path` from the left;
// true when the whole path exists as a folder at the end.
bool CreateDirectoryTree(const std::string& path);

// With `recursive`, deletes every file and sub-folder below `path` first:
// "." and ".." are skipped by name, and a symbolic link is removed as a
// link, never followed, so nothing outside the tree is touched. Returns 0
// without removing anything when the folder cannot be listed (it is
// missing, not a folder, or itself a link). Then, and always without
// `recursive`, removes the folder itself, which works only when it is
// empty, and returns 1.
int DeleteFolderTree(const std::string& path, bool recursive);

}  // namespace lumi::instavo
