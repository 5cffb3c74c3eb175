// OutputDebugString: each call is one write(2) on an O_APPEND descriptor,
// so writers in several processes interleave only whole calls.
#include "debug/debug_output.h"

#include <fcntl.h>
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

void Output(const char* text, size_t size) {
  const char* sink = std::getenv("LUMIDISC_DEBUG_OUTPUT");
  if (!sink || !*sink || size == 0) return;
  const int saved_errno = errno;
  std::lock_guard<std::mutex> hold(OutputLock());
  if (std::strcmp(sink, "stderr") == 0) {
    WriteWhole(STDERR_FILENO, text, size);
  } else {
    const int fd = open(sink, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      WriteWhole(fd, text, size);
      close(fd);
    }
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
