/*
 * Gives the generators read access to files through a layer that can be started and stopped. The
 * file operations first check the started flag, then call the system, and pass failures through
 * Fail, which records the code and returns it. The mutex guards only the flag and the last-error
 * slot; it is not held during file calls, so threads sharing one TocFile also share its position.
 * Open, Seek, Read and Close work on a TocFile, while ReadNativeAt does a whole read with a
 * descriptor of its own.
 */
#include "thintoc/toc_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "thintoc/disc_path.h"

namespace lumi::thintoc {

TocFile::~TocFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives up ownership: with fd_ at -1 the destructor closes nothing, and CheckStarted refuses the
// file from then on.
int TocFile::ReleaseFd() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Start and Stop return their codes directly and leave the last-error slot untouched.
TocResult TocFileLayer::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (started_) return kFileAlreadyStarted;
  started_ = true;
  return kTocOk;
}

TocResult TocFileLayer::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!started_) return kFileNotStarted;
  started_ = false;
  return kTocOk;
}

bool TocFileLayer::Started() const {
  std::lock_guard<std::mutex> hold(lock_);
  return started_;
}

// Takes lock_ itself, and the mutex is not recursive, so it must not be called while lock_ is
// held.
TocResult TocFileLayer::Fail(TocResult code) {
  std::lock_guard<std::mutex> hold(lock_);
  last_error_ = code;
  return code;
}

TocResult TocFileLayer::TakeLastError() {
  std::lock_guard<std::mutex> hold(lock_);
  const TocResult code = last_error_;
  last_error_ = kTocOk;
  return code;
}

// Returns kTocOk, which is 0, when the call may go on; that is why callers can test the code as a
// condition. A stopped layer is reported before a bad file.
TocResult TocFileLayer::CheckStarted(const TocFile* file, bool need_file) {
  if (!Started()) return Fail(kFileNotStarted);
  if (need_file && (!file || file->fd() < 0)) return Fail(kFileBadHandle);
  return kTocOk;
}

TocResult TocFileLayer::Open(const char* path, std::unique_ptr<TocFile>* file) {
  if (TocResult code = CheckStarted(nullptr, false)) return code;
  if (!file) return Fail(kFileInvalidArg);
  file->reset();
  if (!path) return Fail(kFileInvalidArg);
  const std::string native = ResolveDiscPath(path);
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(TocFileCodeFromErrno(errno));
  // From here the descriptor has an owner, so the failing returns below close it.
  auto opened = std::make_unique<TocFile>(fd);
  struct stat info;
  if (fstat(fd, &info) != 0) return Fail(TocFileCodeFromErrno(errno));
  // A read-only open of a folder succeeds on POSIX systems, so folders are turned away here with
  // the code for EISDIR.
  if (S_ISDIR(info.st_mode)) return Fail(TocFileCodeFromErrno(EISDIR));
  *file = std::move(opened);
  return kTocOk;
}

TocResult TocFileLayer::Read(TocFile* file, void* buffer, size_t size, size_t* read) {
  if (read) *read = 0;
  if (TocResult code = CheckStarted(file, true)) return code;
  if (!buffer && size > 0) return Fail(kFileInvalidArg);
  size_t done = 0;
  // One read call may give less than asked, so it repeats until the buffer is full or the file
  // ends. With 1500 bytes left and 2048 asked, the first pass gets 1500, the next gets 0, and the
  // result is kTocOk with 1500. After an error the count stays 0, even if some bytes had arrived.
  while (done < size) {
    const ssize_t got = ::read(file->fd(), static_cast<char*>(buffer) + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(TocFileCodeFromErrno(errno));
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (read) *read = done;
  return kTocOk;
}

TocResult TocFileLayer::Seek(TocFile* file, int64_t offset, int origin, uint64_t* position) {
  if (TocResult code = CheckStarted(file, true)) return code;
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return Fail(kFileNotFound);
  }
  // Landing beyond the end of the file is no error for lseek; a Read from there gives 0 bytes.
  const off_t landed = ::lseek(file->fd(), static_cast<off_t>(offset), whence);
  if (landed < 0) return Fail(TocFileCodeFromErrno(errno));
  if (position) *position = static_cast<uint64_t>(landed);
  return kTocOk;
}

TocResult TocFileLayer::ReadAt(TocFile* file, uint64_t offset, void* buffer, size_t size,
                               size_t* read) {
  if (read) *read = 0;
  // A larger offset would turn negative in the cast to int64_t below.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return Fail(kFileInvalidArg);
  uint64_t landed = 0;
  if (TocResult code = Seek(file, static_cast<int64_t>(offset), 0, &landed)) return code;
  if (landed != offset) return Fail(kFileSystemError);
  return Read(file, buffer, size, read);
}

TocResult TocFileLayer::Size(TocFile* file, uint64_t* size) {
  if (TocResult code = CheckStarted(file, true)) return code;
  struct stat info;
  // Asks for the size without moving the read position.
  if (fstat(file->fd(), &info) != 0) return Fail(TocFileCodeFromErrno(errno));
  if (size) *size = static_cast<uint64_t>(info.st_size);
  return kTocOk;
}

TocResult TocFileLayer::ReadNativeAt(const std::string& native_path, uint64_t offset, void* buffer, size_t size,
                                     size_t* read) {
  if (read) *read = 0;
  if (TocResult code = CheckStarted(nullptr, false)) return code;
  if (!buffer && size > 0) return Fail(kFileInvalidArg);
  if (offset > static_cast<uint64_t>(INT64_MAX)) return Fail(kFileInvalidArg);
  const int fd = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(TocFileCodeFromErrno(errno));
  TocFile file(fd);
  // A regular file reads short only at its end, so one read is the whole
  // answer; a folder fails here with EISDIR, as its open does on Windows.
  ssize_t got;
  do {
    // Only a signal that interrupts the call before it delivers data causes a repeat.
    got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail(TocFileCodeFromErrno(errno));
  // Closed by hand so that a close error can be reported; releasing the descriptor first keeps the
  // destructor from closing it twice. The count is set only after this succeeds.
  if (::close(file.ReleaseFd()) != 0) return Fail(TocFileCodeFromErrno(errno));
  if (read) *read = static_cast<size_t>(got);
  return kTocOk;
}

TocResult TocFileLayer::Close(std::unique_ptr<TocFile> file) {
  // The descriptor goes with `file` whatever happens below.
  if (TocResult code = CheckStarted(file.get(), true)) return code;
  const int fd = file->ReleaseFd();
  if (::close(fd) != 0) return Fail(TocFileCodeFromErrno(errno));
  return kTocOk;
}

TocFileLayer& DvdFileLayer() {
  // Created on the first call and shared by all later ones; it begins stopped.
  static TocFileLayer layer;
  return layer;
}

TocFileLayer& BdFileLayer() {
  static TocFileLayer layer;
  return layer;
}

}  // namespace lumi::thintoc
