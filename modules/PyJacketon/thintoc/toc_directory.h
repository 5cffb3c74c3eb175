// Lists a folder of a disc: every entry, "." and ".." included, with its
// name and whether it is a folder. Where the listing gives no entry type (as
// on UDF and ISO 9660 mounts) the type comes from stat.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>

#include "thintoc/toc_codes.h"

namespace lumi::thintoc {

constexpr uint32_t kTocAttrDirectory = 0x10;
constexpr uint32_t kTocAttrNormal = 0x80;

struct TocDirEntry {
  std::string name;     // as stored on the disc
  uint32_t attributes;  // kTocAttrDirectory or kTocAttrNormal
  bool IsDirectory() const { return (attributes & kTocAttrDirectory) != 0; }
};

// The attributes of entry `name` of the open folder `dir_fd` whose listing
// gave `type` (a dirent d_type); DT_UNKNOWN and links are looked up.
uint32_t TocEntryAttributes(int dir_fd, const char* name, unsigned char type);

class TocDirectory {
 public:
  // kFileInvalidArg for a missing folder text, kDirectoryNotEnumerable when
  // the folder cannot be listed (absent, a file, no access).
  static TocResult Open(const char* folder, std::unique_ptr<TocDirectory>* directory);

  TocDirectory(const TocDirectory&) = delete;
  TocDirectory& operator=(const TocDirectory&) = delete;
  ~TocDirectory();

  // The next entry; false after the last one.
  bool Next(TocDirEntry* entry);

 private:
  explicit TocDirectory(DIR* dir) : dir_(dir) {}
  DIR* dir_;
};

}  // namespace lumi::thintoc
