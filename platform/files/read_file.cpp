/*
 * Reads files through a descriptor whose type is checked after the open, so the file tested is the
 * file read; ReadRegularFile gets its descriptor from OpenRegularFile and applies its limit twice,
 * to the reported size and to each chunk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/files.h"

namespace lumi {

int OpenRegularFile(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Non-blocking, so a FIFO without a writer (or a device) cannot hold the
  // open; refused below before anything reads from it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Chosen before close, which may change errno.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  // The flag was needed only for the open; callers get ordinary blocking reads.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool ReadRegularFile(const std::string& path, size_t max_bytes, std::string* bytes) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  int error = errno;
  if (ok && static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ok = false;
    error = EFBIG;
  }
  if (ok) {
    bytes->clear();
    bytes->reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        error = errno;
        break;
      }
      if (n == 0) break;
      // The subtraction cannot wrap, as the stored size never passes max_bytes. Example: with a
      // limit of 100000 and 65536 bytes held, 34464 remain, so a chunk of 40000 is refused.
      if (static_cast<size_t>(n) > max_bytes - bytes->size()) {
        ok = false;
        error = EFBIG;
        break;
      }
      bytes->append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  errno = error;
  return ok;
}

}  // namespace lumi
