/*
 * Marks a name as in use by holding a flock on its file. Each holder keeps a shared lock until its
 * descriptor closes, so an opener that gets the exclusive lock is alone; the file itself stays on
 * disk and proves nothing.
 */
#include "mutex/named_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "types/hresult.h"

namespace lumi {

NamedFileLock::~NamedFileLock() {
  if (fd_ >= 0) close(fd_);
}

bool NamedFileLock::OpenImpl(const std::string& folder, const std::string& file, Mode mode, bool* existed,
                             bool (*on_first)(void*, int), void* context) {
  // The guard serialises openers, so that testing for other holders and
  // joining them is one step.
  const int guard = open((folder + "/" + file + "~guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (guard < 0 || flock(guard, LOCK_EX) != 0) {
    SetLastError(lumi::Win32ErrorFromErrno(errno));
    if (guard >= 0) close(guard);
    return false;
  }
  const std::string path = folder + "/" + file;
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == Mode::kCreateOrOpen ? O_CREAT : 0);
  const int fd = open(path.c_str(), flags, 0600);
  bool ok = false;
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : lumi::Win32ErrorFromErrno(errno));
  } else {
    fchmod(fd, 0600);
    // A flock belongs to the open file, not to the process, so a second handle within this process
    // is noticed as well.
    const bool nobody = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (nobody && mode == Mode::kOpenExisting) {
      SetLastError(ERROR_FILE_NOT_FOUND);  // left by a holder that is gone
    } else if (nobody && !on_first(context, fd)) {
      // on_first set the error
    } else if (flock(fd, LOCK_SH) != 0) {
      SetLastError(lumi::Win32ErrorFromErrno(errno));
    } else {
      *existed = !nobody;
      ok = true;
    }
  }
  // Not before the shared lock is held, or the next opener could find nobody.
  close(guard);
  if (!ok) {
    if (fd >= 0) close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace lumi
