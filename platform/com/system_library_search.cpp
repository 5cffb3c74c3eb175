// The dynamic loader's search for a bare name, checked from outside. A
// failing dlopen tries every folder and maps and unmaps the loader's cache
// (the unmapping stops every thread of the process for a moment); the same
// answer for an absent module costs a stat per folder here. The loader is
// asked only for its list of folders; the folders and the cache are looked
// at afresh on every call.
#include "com/system_library_search.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumi {
namespace {

constexpr const char* kLoaderCache = "/etc/ld.so.cache";

// An audit module may rename what the loader looks for; the loader reads
// LD_AUDIT when the program starts, as this does when the library loads.
const bool kLoaderAudited = [] {
  const char* audit = std::getenv("LD_AUDIT");
  return audit && *audit;
}();

// The folders dlopen from this library searches, as the loader lists them
// for it: its run path, LD_LIBRARY_PATH as read at the start, the default
// folders and their capability subfolders. The loader only ever drops a
// folder from its search (one it found missing is never tried again), so the
// first list covers every later search. `known` is false when the loader
// cannot say.
struct LoaderFolders {
  bool known = false;
  std::vector<std::string> list;
};

LoaderFolders ReadLoaderFolders() {
  LoaderFolders folders;
  Dl_info info{};
  link_map* self = nullptr;
  if (!dladdr1(reinterpret_cast<const void*>(&SystemLoaderMayFind), &info, reinterpret_cast<void**>(&self),
               RTLD_DL_LINKMAP) ||
      !self) {
    return folders;
  }
  Dl_serinfo size{};
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo)) return folders;
  std::unique_ptr<Dl_serinfo, void (*)(void*)> serinfo(static_cast<Dl_serinfo*>(std::malloc(size.dls_size)),
                                                        std::free);
  if (!serinfo) return folders;
  *serinfo = size;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, serinfo.get()) != 0 || dlinfo(self, RTLD_DI_SERINFO, serinfo.get()) != 0) {
    return folders;
  }
  for (unsigned i = 0; i < serinfo->dls_cnt; ++i) folders.list.emplace_back(serinfo->dls_serpath[i].dls_name);
  folders.known = true;
  return folders;
}

const LoaderFolders& Folders() {
  static const LoaderFolders folders = ReadLoaderFolders();
  return folders;
}

// Whether `folder` may hold an entry named `file`: anything but "no such
// entry" counts as maybe.
bool FolderMayHold(const std::string& folder, const std::string& file) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += file;
  struct stat st;
  return stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// The name an object announces (DT_SONAME); null when it has none. The
// loader rebases the dynamic section's addresses in place unless the section
// is read-only.
const char* SonameOf(const dl_phdr_info& object) {
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    const ElfW(Addr) base = (header.p_flags & PF_W) ? 0 : object.dlpi_addr;
    ElfW(Addr) strings = 0;
    const ElfW(Dyn)* soname = nullptr;
    for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + header.p_vaddr); entry->d_tag != DT_NULL;
         ++entry) {
      if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr + base;
      if (entry->d_tag == DT_SONAME) soname = entry;
    }
    return soname && strings ? reinterpret_cast<const char*>(strings + soname->d_un.d_val) : nullptr;
  }
  return nullptr;
}

// The bare names loaded objects answer to: the loader matches a bare name
// against the names objects were loaded by and the names they announce; an
// object found by a search carries its name as the last part of its path.
// Kept while the loader's counts of objects added and removed stay the same.
class LoadedNames {
 public:
  bool Contains(const std::string& file) {
    std::lock_guard<std::mutex> hold(lock_);
    Counts now;
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t size, void* data) {
          if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(object->dlpi_subs)) {
            *static_cast<Counts*>(data) = {true, object->dlpi_adds, object->dlpi_subs};
          }
          return 1;
        },
        &now);
    if (!now.known || !(now.adds == seen_.adds && now.subs == seen_.subs && seen_.known)) {
      names_.clear();
      dl_iterate_phdr(
          [](dl_phdr_info* object, size_t, void* data) {
            auto* names = static_cast<std::unordered_set<std::string>*>(data);
            const char* name = object->dlpi_name ? object->dlpi_name : "";
            const char* slash = std::strrchr(name, '/');
            names->insert(slash ? slash + 1 : name);
            if (const char* soname = SonameOf(*object)) names->insert(soname);
            return 0;
          },
          &names_);
      seen_ = now;
    }
    return names_.count(file) != 0;
  }

 private:
  struct Counts {
    bool known = false;
    unsigned long long adds = 0, subs = 0;
  };
  std::mutex lock_;
  Counts seen_;
  std::unordered_set<std::string> names_;
};

// The cache file's bytes, read again whenever the file may have changed:
// another file, size or change time, or a change too recent for its time to
// tell two changes apart.
class LoaderCache {
 public:
  // Whether the cache may list `file`; true also when it cannot be read.
  // The loader compares runs of digits by their value, so a name with a
  // digit is only looked for up to its first digit.
  bool MayList(const std::string& file) {
    struct stat st;
    if (stat(kLoaderCache, &st) != 0) return errno != ENOENT;
    std::lock_guard<std::mutex> hold(lock_);
    if (!Same(st) && !Read()) return true;
    const auto known = answers_.find(file);
    if (known != answers_.end()) return known->second;
    const size_t digit = file.find_first_of("0123456789");
    const std::string wanted = digit == std::string::npos ? file + '\0' : file.substr(0, digit);
    const bool listed = wanted.empty() || bytes_.find(wanted) != std::string::npos;
    answers_.emplace(file, listed);
    return listed;
  }

 private:
  bool Same(const struct stat& st) const {
    return valid_ && st.st_dev == seen_.st_dev && st.st_ino == seen_.st_ino && st.st_size == seen_.st_size &&
           st.st_mtim.tv_sec == seen_.st_mtim.tv_sec && st.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec &&
           st.st_ctim.tv_sec == seen_.st_ctim.tv_sec && st.st_ctim.tv_nsec == seen_.st_ctim.tv_nsec;
  }

  bool Read() {
    valid_ = false;
    answers_.clear();
    const int fd = open(kLoaderCache, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool read_all = fstat(fd, &st) == 0 && st.st_size >= 0;
    if (read_all) {
      bytes_.assign(static_cast<size_t>(st.st_size), '\0');
      size_t done = 0;
      while (read_all && done < bytes_.size()) {
        const ssize_t got = read(fd, &bytes_[done], bytes_.size() - done);
        if (got < 0 && errno == EINTR) continue;
        read_all = got > 0;
        if (got > 0) done += static_cast<size_t>(got);
      }
    }
    close(fd);
    if (!read_all) return false;
    // Kept for later calls only when a change since would show in the
    // change time (file times move in coarse steps).
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    valid_ = st.st_ctim.tv_sec + 2 < now.tv_sec;
    seen_ = st;
    return true;
  }

  std::mutex lock_;
  bool valid_ = false;
  struct stat seen_ {};
  std::string bytes_;
  std::unordered_map<std::string, bool> answers_;  // for the bytes read
};

}  // namespace

bool SystemLoaderMayFind(const std::string& file) {
  if (kLoaderAudited || file.empty() || file.find_first_of("/$") != std::string::npos) return true;
  static LoadedNames* const loaded = new LoadedNames;  // outlives every static destructor
  if (loaded->Contains(file)) return true;
  const LoaderFolders& folders = Folders();
  if (!folders.known) return true;
  for (const std::string& folder : folders.list) {
    if (FolderMayHold(folder, file)) return true;
  }
  static LoaderCache* const cache = new LoaderCache;  // outlives every static destructor
  return cache->MayList(file);
}

}  // namespace lumi
