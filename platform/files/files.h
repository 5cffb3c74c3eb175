// Files on disk: whole-file saves that never leave a half-written file, and
// reads of files that outside data names, which never block and never load
// more than a stated size.
//
// SaveFile replaces a file whole: a new temporary file beside the target
// (O_CREAT|O_EXCL, a hidden name starting with '.' and ending ".tmp"), every
// byte written and checked, fsync of the file, an atomic swap into place,
// fsync of the folder, all through one handle on the folder opened first. A
// symbolic link at the target is followed to the file it names, so the link
// stays. The file keeps the mode of the file it replaces; a new file gets
// the caller's mode (less the umask). On any failure the temporary is
// removed, the old file stays byte for byte and the call returns false with
// errno set. A crash at any moment leaves the old or the new content, whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "types/wintypes.h"

namespace lumi {

struct SaveOptions {
  // Mode of a file that did not exist before (the umask applies).
  mode_t new_file_mode = 0666;
  // false skips both fsyncs: for short-lived files whose loss in a power
  // failure does no harm. Everything else is the same.
  bool sync = true;
};

LUMI_PLATFORM_API bool SaveFile(const std::string& path, const void* data, size_t size,
                                const SaveOptions& options = {});
inline bool SaveFile(const std::string& path, const std::string& bytes, const SaveOptions& options = {}) {
  return SaveFile(path, bytes.data(), bytes.size(), options);
}

// Opens a file named by outside data for reading without ever blocking: a
// FIFO, device or socket in its place is refused at once (EINVAL), as is a
// missing file (ENOENT). Returns the descriptor (close-on-exec, blocking
// reads) or -1 with errno set.
LUMI_PLATFORM_API int OpenRegularFile(const std::string& path);

// Reads a whole regular file opened as above. A file above `max_bytes` is
// refused (EFBIG), also one that grows past it while being read. False
// with errno set on any failure; `bytes` is then unspecified.
LUMI_PLATFORM_API bool ReadRegularFile(const std::string& path, size_t max_bytes, std::string* bytes);

// The steps of a save, for the fault seam below.
enum class SaveStep {
  kOpenFolder,    // opening the target's folder fails
  kOpen,          // creating the temporary fails
  kShortWrite,    // part of the bytes is written, then the disk is full
  kFailingWrite,  // the first write fails
  kFileSync,      // fsync of the file fails
  kRename,        // the swap into place fails
  kFolderSync,    // fsync of the folder fails (after the swap)
};

// Fault seam for tests: while one lives, every save in the process fails at
// `step` (the step a save without syncs never takes cannot fail). One at a
// time.
class LUMI_PLATFORM_API ScopedSaveFault {
 public:
  explicit ScopedSaveFault(SaveStep step);
  ~ScopedSaveFault();
  ScopedSaveFault(const ScopedSaveFault&) = delete;
  ScopedSaveFault& operator=(const ScopedSaveFault&) = delete;
};

}  // namespace lumi
