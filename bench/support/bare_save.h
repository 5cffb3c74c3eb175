// The bare sequence a safe save wraps, as an anchor for the project's saves:
// write a file beside the target, fsync it, rename it into place and, as
// the save service does, fsync the folder. No checks, no modes. Aborts on
// a failure, as the figures would be meaningless.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lumi::bench {

inline void BareSave(const std::string& path, const std::string& bytes, bool sync_folder) {
  const std::string temp = path + ".bare";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0 ||
      close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0)
    std::abort();
  if (sync_folder) {
    const int folder = open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0) std::abort();
    close(folder);
  }
}

}  // namespace lumi::bench
