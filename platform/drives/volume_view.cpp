// Read-only views of a volume: a directory tree, or an ISO 9660 image read
// with libiso9660 (Joliet and Rock Ridge names when present).
#include <cdio/iso9660.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drives/drives.h"
#include "types/text.h"

namespace lumi {
namespace {

// "\A\b.ifo" -> {"A", "b.ifo"}; false for "." or ".." components.
bool SplitPath(std::string_view path, std::vector<std::string>* parts) {
  parts->clear();
  std::string part;
  // Empty components are dropped, so "\A//b\" gives {"A", "b"}, and "\" or "" gives no parts at
  // all, which both views take as the volume's root.
  auto flush = [&]() {
    if (part.empty()) return true;
    if (part == "." || part == "..") return false;
    parts->push_back(part);
    part.clear();
    return true;
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  // The last component has no separator after it, so it is checked and stored here.
  return flush();
}

// Picks the entry for `wanted` among `names`: the exact name, else the
// first in byte order that matches ignoring ASCII case.
const std::string* PickName(const std::vector<std::string>& names, const std::vector<std::string>& keys,
                            const std::string& wanted) {
  // `keys` are compared with the wanted name, while `names` break ties and are returned. Example:
  // for "readme" among "Readme" and "README" the pick is "README", lower in byte order, whatever
  // order the folder was listed in. The pointer leads into `names` and lives no longer than that
  // vector.
  const std::string* best = nullptr;
  for (size_t i = 0; i < names.size(); ++i) {
    if (keys[i] == wanted) return &names[i];
    if (CompareNoCase(keys[i], wanted) == 0 && (!best || names[i] < *best)) best = &names[i];
  }
  return best;
}

class DirectoryView : public VolumeView {
 public:
  explicit DirectoryView(std::string directory) : root_(std::move(directory)) {}

  bool Exists(std::string_view path) const override { return !Resolve(path).empty(); }

  bool Read(std::string_view path, size_t max_bytes, std::string* bytes) const override {
    const std::string native = Resolve(path);
    if (native.empty()) return false;
    // Non-blocking, so a FIFO without a writer cannot hold the open. The type is checked on the
    // descriptor, so the file tested is the file read.
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      return false;
    }
    // Allocated at the full max_bytes whatever the file's size, so the caller's limit is also the
    // memory this call takes.
    std::string data(max_bytes, '\0');
    size_t done = 0;
    // One read may return less than asked, so the loop runs until the limit or the end of the
    // file; the resize below then cuts off the unused zeros.
    while (done < max_bytes) {
      const ssize_t n = read(fd, &data[done], max_bytes - done);
      if (n < 0) {
        close(fd);
        return false;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    data.resize(done);
    if (bytes) *bytes = std::move(data);
    return true;
  }

  bool Space(uint64_t* total_bytes, uint64_t* free_bytes) const override {
    struct statvfs info {};
    if (statvfs(root_.c_str(), &info) != 0) return false;
    // statvfs counts blocks in units of f_frsize, not f_bsize. The cast widens before the
    // multiplication.
    if (total_bytes) *total_bytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    if (free_bytes) *free_bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
  }

  std::string Label() const override { return ""; }

 private:
  // The native path of a volume path, or empty.
  std::string Resolve(std::string_view path) const {
    std::vector<std::string> parts;
    if (!SplitPath(path, &parts)) return "";
    std::string native = root_;
    // Each level is listed and matched, since the native file system may tell upper from lower
    // case. Example: "\video_ts" under /mnt/disc becomes /mnt/disc/VIDEO_TS when that is the name
    // on disk. A file in the middle of the path fails at the next opendir.
    for (const std::string& part : parts) {
      DIR* dir = opendir(native.c_str());
      if (!dir) return "";
      std::vector<std::string> names;
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
      const std::string* found = PickName(names, names, part);
      if (!found) return "";
      native += "/" + *found;
    }
    // A listed name may be a link whose target is gone; stat follows it, so such a name counts as
    // absent. With no parts this checks the root itself.
    struct stat info {};
    if (stat(native.c_str(), &info) != 0) return "";
    return native;
  }

  std::string root_;
};

struct IsoCloser {
  void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};

// "VIDEO_TS.IFO;1" -> "VIDEO_TS.IFO"; "README.;1" -> "README".
std::string PlainIsoName(std::string name) {
  // Only a tail of digits after the last ';' is a version: "A;1" becomes "A", but "A;B" stays
  // whole.
  const size_t semicolon = name.rfind(';');
  if (semicolon != std::string::npos &&
      name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
    name.erase(semicolon);
  // The length test keeps a name that is just "." from becoming empty.
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  return name;
}

class ImageView : public VolumeView {
 public:
  // `image_bytes` bounds every directory read: 0 when the size is unknown.
  ImageView(iso9660_t* iso, uint64_t image_bytes) : iso_(iso), image_bytes_(image_bytes) {}

  bool Exists(std::string_view path) const override {
    Entry entry;
    return Find(path, &entry);
  }

  bool Read(std::string_view path, size_t max_bytes, std::string* bytes) const override {
    Entry entry;
    if (!Find(path, &entry) || entry.directory) return false;
    const size_t wanted = std::min<size_t>(max_bytes, entry.size);
    std::string data;
    if (wanted > 0) {
      // The image is read in whole blocks of 2048 bytes, so the count is rounded up. Example: 3000
      // wanted bytes take 2 blocks, 4096 bytes, and the resize below cuts them back to 3000, or to
      // fewer when the image ends early.
      const size_t blocks = (wanted + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE;
      data.assign(blocks * ISO_BLOCKSIZE, '\0');
      const long got = iso9660_iso_seek_read(iso_.get(), &data[0], entry.lsn, static_cast<long>(blocks));
      if (got <= 0) return false;  // the extent lies outside a damaged image
      data.resize(std::min<size_t>(wanted, static_cast<size_t>(got)));
    }
    if (bytes) *bytes = std::move(data);
    return true;
  }

  bool Space(uint64_t* total_bytes, uint64_t* free_bytes) const override {
    // Zeroed: the library leaves the record's tail as it was when the image
    // ends inside it.
    iso9660_pvd_t pvd;
    std::memset(&pvd, 0, sizeof(pvd));
    if (!iso9660_ifs_read_pvd(iso_.get(), &pvd)) return false;
    // The volume descriptor gives the size in blocks: 1000 blocks are 2,048,000 bytes.
    if (total_bytes) *total_bytes = static_cast<uint64_t>(iso9660_get_pvd_space_size(&pvd)) * ISO_BLOCKSIZE;
    if (free_bytes) *free_bytes = 0;
    return true;
  }

  std::string Label() const override {
    cdio_utf8_t* id = nullptr;
    std::string label;
    if (iso9660_ifs_get_volume_id(iso_.get(), &id) && id) label = id;
    // The library allocates the id and leaves it to the caller to free; free does nothing with
    // null.
    free(id);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
  }

 private:
  // The defaults describe the root, which Find returns for a path without parts. Its lsn stays 0,
  // which does no harm because Read refuses directories before using it.
  struct Entry {
    bool directory = true;
    lsn_t lsn = 0;
    uint32_t size = 0;
  };

  // Walks from the root, listing one directory for each part. *found is written only on success.
  bool Find(std::string_view path, Entry* found) const {
    std::vector<std::string> parts;
    if (!SplitPath(path, &parts)) return false;
    std::string iso_path = "/";
    Entry entry;
    // The root's size is needed up front, because the first pass of the loop checks it before
    // listing the root.
    if (iso9660_stat_t* root = iso9660_ifs_stat(iso_.get(), "/")) {
      entry.size = root->size;
      iso9660_stat_free(root);
    } else {
      return false;
    }
    for (const std::string& part : parts) {
      if (!entry.directory) return false;
      // The library reads a directory whole into memory: a damaged record
      // claiming more than the image (or any disc) holds is refused first.
      if (entry.size > (image_bytes_ ? image_bytes_ : kMaxDiscBytes)) return false;
      CdioISO9660FileList_t* list = iso9660_ifs_readdir(iso_.get(), iso_path.c_str());
      if (!list) return false;
      std::vector<std::string> names, keys;
      std::vector<Entry> entries;
      CdioListNode_t* node;
      _CDIO_LIST_FOREACH(node, list) {
        auto* stat = static_cast<iso9660_stat_t*>(_cdio_list_node_data(node));
        const std::string name = stat->filename;
        // Skipped before anything is stored: names, keys and entries must stay parallel, since one
        // index serves all three.
        if (name == "." || name == ".." || name.empty()) continue;
        names.push_back(name);
        keys.push_back(PlainIsoName(name));
        Entry e;
        e.directory = stat->type == iso9660_stat_s::_STAT_DIR;
        e.lsn = stat->lsn;
        e.size = stat->size;
        entries.push_back(e);
      }
      iso9660_filelist_free(list);
      const std::string* name = PickName(names, keys, part);
      if (!name) return false;
      // PickName returns a pointer into `names`, so its distance from the start is the index of
      // the matching entry.
      entry = entries[static_cast<size_t>(name - names.data())];
      // The library's own spelling is appended, version included, not the caller's or the plain
      // key, because the next listing looks the path up by it.
      iso_path += (iso_path.size() > 1 ? "/" : "") + *name;
    }
    *found = entry;
    return true;
  }

  // More than any optical disc holds (a dual-layer BD-R XL is 128 GB).
  static constexpr uint64_t kMaxDiscBytes = uint64_t{128} << 30;

  std::unique_ptr<iso9660_t, IsoCloser> iso_;
  uint64_t image_bytes_;
};

}  // namespace

std::unique_ptr<VolumeView> VolumeView::OfDirectory(const std::string& directory) {
  struct stat info {};
  // stat follows links, so a link to a directory is accepted.
  if (directory.empty() || stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  return std::make_unique<DirectoryView>(directory);
}

std::unique_ptr<VolumeView> VolumeView::OfImage(const std::string& image) {
  struct stat info {};
  if (image.empty() || stat(image.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)))
    return nullptr;
  iso9660_t* iso = iso9660_open_ext(image.c_str(), ISO_EXTENSION_ALL);
  if (!iso) return nullptr;
  // The view takes over the handle and closes it through IsoCloser. stat reports no size for a
  // block node, so 0 is passed and Find falls back on kMaxDiscBytes.
  return std::make_unique<ImageView>(iso, S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0);
}

std::unique_ptr<VolumeView> VolumeView::OfDrive(char letter) {
  const DriveDescription drive = DescribeDrive(letter);
  // The directory comes first, so a mounted device is read through its mount point. Unmapped and
  // missing drives have neither field set and give null.
  if (!drive.directory.empty()) return OfDirectory(drive.directory);
  if (!drive.image.empty()) return OfImage(drive.image);
  return nullptr;
}

}  // namespace lumi
