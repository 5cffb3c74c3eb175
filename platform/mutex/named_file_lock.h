// A per-user runtime file whose holders keep a shared flock on it, so that
// "does anybody else hold this name?" has an atomic answer across
// processes, and a crashed holder never keeps the name.
#pragma once

#include <string>

#include "types/wintypes.h"

namespace lumi {

class NamedFileLock {
 public:
  enum class Mode { kCreateOrOpen, kOpenExisting };
  NamedFileLock() = default;
  ~NamedFileLock();
  NamedFileLock(const NamedFileLock&) = delete;
  NamedFileLock& operator=(const NamedFileLock&) = delete;

  // Opens or creates `folder`/`file` and joins its holders. `existed` tells
  // whether somebody else already held it. `on_first` runs, with every
  // other opener locked out, when nobody held it (to reset the contents of
  // a file left by a dead holder). False with the last error set on
  // failure (ERROR_FILE_NOT_FOUND for kOpenExisting without holders).
  template <typename OnFirst>
  bool Open(const std::string& folder, const std::string& file, Mode mode, bool* existed, OnFirst on_first);
  bool Open(const std::string& folder, const std::string& file, Mode mode, bool* existed) {
    return Open(folder, file, mode, existed, [](int) { return true; });
  }

  int fd() const { return fd_; }

 private:
  bool OpenImpl(const std::string& folder, const std::string& file, Mode mode, bool* existed,
                bool (*on_first)(void*, int), void* context);
  int fd_ = -1;
};

template <typename OnFirst>
bool NamedFileLock::Open(const std::string& folder, const std::string& file, Mode mode, bool* existed,
                         OnFirst on_first) {
  return OpenImpl(folder, file, mode, existed,
                  [](void* context, int fd) { return (*static_cast<OnFirst*>(context))(fd); }, &on_first);
}

}  // namespace lumi
