/*
 * Turns a disc path into an open listing that hands out one entry per Next call. An entry's type
 * is looked up relative to the listing's own descriptor, so nothing depends on the current folder.
 */
#include "thintoc/toc_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "thintoc/disc_path.h"

namespace lumi::thintoc {

TocResult TocDirectory::Open(const char* folder, std::unique_ptr<TocDirectory>* directory) {
  if (!directory) return kFileInvalidArg;
  directory->reset();
  if (!folder) return kFileInvalidArg;
  DIR* dir = opendir(ResolveDiscPath(folder).c_str());
  if (!dir) return kDirectoryNotEnumerable;
  directory->reset(new TocDirectory(dir));
  return kTocOk;
}

TocDirectory::~TocDirectory() { closedir(dir_); }

bool TocDirectory::Next(TocDirEntry* entry) {
  const dirent* found = readdir(dir_);
  if (!found) return false;
  entry->name = found->d_name;
  entry->attributes = TocEntryAttributes(dirfd(dir_), found->d_name, found->d_type);
  return true;
}

uint32_t TocEntryAttributes(int dir_fd, const char* name, unsigned char type) {
  bool is_directory = type == DT_DIR;
  if (type == DT_UNKNOWN || type == DT_LNK) {
    struct stat info;
    // Flags 0 follow links, so a link to a folder counts as a folder; an entry whose lookup fails
    // is reported as kTocAttrNormal.
    is_directory = fstatat(dir_fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
  }
  return is_directory ? kTocAttrDirectory : kTocAttrNormal;
}

}  // namespace lumi::thintoc
