#include "thintoc/toc_codes.h"

#include <cerrno>

namespace lumi::thintoc {

TocResult TocFileCodeFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:  // a file where a folder should be: the path does not exist
      return kFileNotFound;
    case EBADF:
      return kFileBadHandle;
    case EACCES:
    case EPERM:
    case EISDIR:  // opening a folder as a file is refused, as on Windows
      return kFileAccessDenied;
    case EINVAL:
      return kFileInvalidArg;
    case EMFILE:
    case ENFILE:
      return kFileTooManyOpen;
    case ENOSPC:
      return kFileNoSpace;
    default:
      return kFileSystemError;
  }
}

}  // namespace lumi::thintoc
