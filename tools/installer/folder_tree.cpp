#include "folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lumi::instavo {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> ListNames(int folder_fd) {
  std::vector<std::string> names;
  const int listing_fd = dup(folder_fd);
  if (listing_fd < 0) return names;
  DIR* dir = fdopendir(listing_fd);
  if (!dir) {
    close(listing_fd);
    return names;
  }
  while (const dirent* entry = readdir(dir)) {
    // Only these two names are the folder and its parent; the order of a
    // listing says nothing.
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// Deletes everything inside the open folder; takes ownership of the fd.
void EmptyFolder(int folder_fd) {
  for (const std::string& name : ListNames(folder_fd)) {
    struct stat st;
    if (fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW: a folder swapped for a link after the check is not entered.
      const int child = openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) EmptyFolder(child);
      unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(folder_fd, name.c_str(), 0);
    }
  }
  close(folder_fd);
}

}  // namespace

bool CreateDirectoryTree(const std::string& path) {
  if (path.empty()) return false;
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!IsFolder(prefix)) mkdir(prefix.c_str(), 0755);
  }
  if (!IsFolder(path)) mkdir(path.c_str(), 0755);
  return IsFolder(path);
}

int DeleteFolderTree(const std::string& path, bool recursive) {
  if (recursive) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    EmptyFolder(fd);
  }
  rmdir(path.c_str());
  return 1;
}

}  // namespace lumi::instavo
