// OutputDebugString: each call is one write(2) on an O_APPEND descriptor,
// so writers in several processes interleave only whole calls.
#include "debug/debug_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "types/text.h"

namespace {

std::mutex& OutputLock() {
  static std::mutex lock;
  return lock;
}

void WriteWhole(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the debug channel never reports failure
    text += n;
    size -= static_cast<size_t>(n);
  }
}

// The sink file stays open between calls. It is opened again when the
// setting names another file, or when the file at that path is no longer
// the one open (removed, or replaced as a log rotation does).
class SinkFile {
 public:
  // A descriptor for `path`, or -1. Output lock held.
  int For(const char* path) {
    struct stat now;
    if (fd_ >= 0 && path_ == path && stat(path, &now) == 0 && now.st_dev == dev_ && now.st_ino == ino_) return fd_;
    Close();
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || fstat(fd, &now) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    fd_ = fd;
    path_ = path;
    dev_ = now.st_dev;
    ino_ = now.st_ino;
    return fd_;
  }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

SinkFile& Sink() {
  static auto* sink = new SinkFile();  // threads may still write at exit
  return *sink;
}

void Output(const char* text, size_t size) {
  const char* sink = std::getenv("LUMIDISC_DEBUG_OUTPUT");
  if (!sink || !*sink || size == 0) return;
  const int saved_errno = errno;
  std::lock_guard<std::mutex> hold(OutputLock());
  if (std::strcmp(sink, "stderr") == 0) {
    WriteWhole(STDERR_FILENO, text, size);
  } else {
    const int fd = Sink().For(sink);
    if (fd >= 0) WriteWhole(fd, text, size);
  }
  errno = saved_errno;
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text) Output(text, std::strlen(text));
}

void OutputDebugStringW(const char16_t* text) {
  if (!text) return;
  const std::string utf8 = lumi::Utf16ToUtf8(text);
  Output(utf8.data(), utf8.size());
}
