#include "PyJacketon/sdk_files.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"

namespace jacketon {

std::string UserLineOf(std::string_view bytes) {
  std::string_view line = bytes.substr(0, kMaxUserLineChars);
  line = line.substr(0, line.find_first_of(std::string_view("\0\n", 2)));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

std::string ListTextOf(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

bool ReadUserFile(const std::string& native_path, std::string* line) {
  const int fd = lumi::OpenRegularFile(native_path);
  if (fd < 0) return false;
  // One byte past the longest line tells a cut line from a whole one; the
  // rest of the file is never needed.
  std::string head(kMaxUserLineChars + 1, '\0');
  size_t filled = 0;
  bool ok = true;
  while (filled < head.size()) {
    const ssize_t n = read(fd, &head[filled], head.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  close(fd);
  if (!ok) return false;
  *line = UserLineOf(std::string_view(head.data(), filled));
  return true;
}

bool ReadListFile(const std::string& native_path, std::string* text) {
  std::string bytes;
  if (!lumi::ReadRegularFile(native_path, kMaxListFileBytes, &bytes)) return false;
  *text = ListTextOf(bytes);
  return true;
}

bool PathExists(const std::string& native_path) {
  struct stat st;
  return lstat(native_path.c_str(), &st) == 0;
}

bool WriteSdkFile(const std::string& native_path, std::string_view text, mode_t mode) {
  lumi::SaveOptions options;
  options.new_file_mode = mode;
  if (!lumi::SaveFile(native_path, text.data(), text.size(), options)) return false;
  // An older file keeps its mode through a save; the SDK files get theirs.
  return chmod(native_path.c_str(), mode) == 0;
}

}  // namespace jacketon
