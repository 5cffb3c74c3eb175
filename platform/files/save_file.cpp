#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#include "files/files.h"

namespace lumi {
namespace {

constexpr int kNoFault = -1;
std::atomic<int> g_fault{kNoFault};

bool Faulted(SaveStep step, int error) {
  if (g_fault.load(std::memory_order_relaxed) != static_cast<int>(step)) return false;
  errno = error;
  return true;
}

// Restores errno on the way out, so clean-up calls cannot change what the
// caller is told.
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }

 private:
  int saved_;
};

// The folder a save works in, held open from the first step to the last:
// the temporary is made, swapped and removed in the very folder that is
// synced, even if the folder's path is renamed meanwhile.
class FolderHandle {
 public:
  // A save without syncs only names the folder (O_PATH), so it also works
  // in a folder it may not read; fsync needs a real open.
  FolderHandle(const std::string& path, bool sync) : fd_(Open(path, sync)) {}
  ~FolderHandle() {
    KeepErrno keep;
    if (fd_ >= 0) close(fd_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  // -1 when the folder could not be opened (errno set).
  int fd() const { return fd_; }

 private:
  static int Open(const std::string& path, bool sync) {
    if (Faulted(SaveStep::kOpenFolder, EACCES)) return -1;
    return open(path.c_str(), (sync ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC);
  }

  const int fd_;
};

// The file a path names once symbolic links are followed (the path itself
// when it is no link, also when the link's file does not exist yet), and
// whether it exists, with its status in *st. Empty, with errno ELOOP, for a
// loop.
std::string FollowLinks(std::string path, bool* exists, struct stat* st) {
  for (int hops = 0; hops < 40; ++hops) {
    *exists = lstat(path.c_str(), st) == 0;
    if (!*exists || !S_ISLNK(st->st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), &target[0], target.size());
    if (n <= 0) return {};
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  errno = ELOOP;
  return {};
}

// Every byte, or false. A write that makes no progress ends the loop.
bool WriteAll(int fd, const char* data, size_t size) {
  for (int call = 0; size > 0; ++call) {
    if (call == 0 && Faulted(SaveStep::kFailingWrite, EIO)) return false;
    if (call == 1 && Faulted(SaveStep::kShortWrite, ENOSPC)) return false;
    size_t chunk = size;
    if (call == 0 && g_fault.load(std::memory_order_relaxed) == static_cast<int>(SaveStep::kShortWrite)) {
      chunk = size / 2 + (size == 1 ? 1 : 0);
    }
    const ssize_t n = write(fd, data, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new hidden file beside the target, never one that exists; its name
// (within the folder) in *temp.
int CreateTemporary(int folder, const std::string& name, mode_t mode, std::string* temp) {
  static std::atomic<unsigned> counter{0};
  if (Faulted(SaveStep::kOpen, EACCES)) return -1;
  // Room for the suffix within the longest name a folder takes.
  const std::string stem = "." + name.substr(0, 200) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[48];
    snprintf(suffix, sizeof suffix, "%x%llx%x.tmp", static_cast<unsigned>(getpid()), tick & 0xFFFFFF,
             counter.fetch_add(1, std::memory_order_relaxed));
    *temp = stem + suffix;
    const int fd = openat(folder, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// fsync, never fdatasync: a rename leaves the folder's size as it was, and
// a journalling file system (ext4) then has nothing it must commit for
// fdatasync, so the swap could still be lost.
bool SyncFolder(int folder) {
  if (Faulted(SaveStep::kFolderSync, EIO)) return false;
  // A file system that cannot sync a folder says EINVAL: nothing to wait for.
  return fsync(folder) == 0 || errno == EINVAL;
}

// Swaps the temporary and the old file, so the old one can be put back
// until the folder is synced; a plain rename where the file system cannot
// swap or there is no old file.
enum class Placed { kNo, kRenamed, kSwapped };
Placed PutInPlace(int folder, const std::string& temp, const std::string& target, bool existed) {
  if (Faulted(SaveStep::kRename, EIO)) return Placed::kNo;
  if (existed) {
    if (renameat2(folder, temp.c_str(), folder, target.c_str(), RENAME_EXCHANGE) == 0) return Placed::kSwapped;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != ENOENT) return Placed::kNo;
  }
  return renameat(folder, temp.c_str(), folder, target.c_str()) == 0 ? Placed::kRenamed : Placed::kNo;
}

}  // namespace

bool SaveFile(const std::string& path, const void* data, size_t size, const SaveOptions& options) {
  if (path.empty() || (size > 0 && !data)) {
    errno = EINVAL;
    return false;
  }
  bool existed = false;
  struct stat old_file;
  const std::string target = FollowLinks(path, &existed, &old_file);
  if (target.empty()) return false;
  if (existed && !S_ISREG(old_file.st_mode)) {
    errno = S_ISDIR(old_file.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  const size_t slash = target.rfind('/');
  const std::string folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const FolderHandle folder(folder_path, options.sync);
  if (folder.fd() < 0) return false;

  std::string temp;
  const int fd =
      CreateTemporary(folder.fd(), name, existed ? (old_file.st_mode & 07777) : options.new_file_mode, &temp);
  if (fd < 0) return false;
  // The old file's mode exactly, whatever the umask.
  bool ok = !existed || fchmod(fd, old_file.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, static_cast<const char*>(data), size);
  // fsync, not fdatasync: a new file's size and blocks must be written
  // either way, so fdatasync would save nothing here, and it need not
  // write the mode set above.
  if (ok && options.sync) ok = !Faulted(SaveStep::kFileSync, EIO) && fsync(fd) == 0;
  {
    const int saved = errno;
    const bool closed = close(fd) == 0;
    if (ok) ok = closed;
    else errno = saved;
  }
  const Placed placed = ok ? PutInPlace(folder.fd(), temp, name, existed) : Placed::kNo;
  if (placed == Placed::kNo) {
    KeepErrno keep;
    unlinkat(folder.fd(), temp.c_str(), 0);
    return false;
  }
  if (options.sync && !SyncFolder(folder.fd())) {
    KeepErrno keep;
    // Not known to be on disk: put back what was there.
    if (placed == Placed::kSwapped) {
      renameat2(folder.fd(), temp.c_str(), folder.fd(), name.c_str(), RENAME_EXCHANGE);
      unlinkat(folder.fd(), temp.c_str(), 0);
    } else if (!existed) {
      unlinkat(folder.fd(), name.c_str(), 0);
    }
    return false;
  }
  // After a swap the temporary's name holds the old file. Its removal needs
  // no sync of its own: until it reaches the disk, a crash leaves at worst a
  // stale hidden temporary beside the new file.
  if (placed == Placed::kSwapped) unlinkat(folder.fd(), temp.c_str(), 0);
  return true;
}

ScopedSaveFault::ScopedSaveFault(SaveStep step) { g_fault.store(static_cast<int>(step)); }
ScopedSaveFault::~ScopedSaveFault() { g_fault.store(kNoFault); }

}  // namespace lumi
