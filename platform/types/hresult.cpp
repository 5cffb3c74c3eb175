/*
 * Keeps the last error of each thread, translates errno values to Win32 codes and turns HRESULTs
 * into log text. The three parts are independent: translating an errno returns the code but does
 * not store it, so a caller that wants it visible through GetLastError must pass it to
 * SetLastError.
 */
#include "types/hresult.h"

#include <cerrno>
#include <cstdio>

namespace {
// One copy per thread, starting at success; a failure on one thread cannot overwrite the code
// another is about to read.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

// Reading does not reset the value; it stays until the thread's next SetLastError.
DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD error) { t_last_error = error; }

namespace lumi {

DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Several errno values share one code here and below, so the mapping cannot be reversed.
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EAGAIN: return ERROR_NO_DATA;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ENOSPC: return ERROR_CANTWRITE;
    case EIO: return ERROR_CANTREAD;
    // Unlisted values still give a nonzero code, so a failure is not mistaken for success.
    default: return ERROR_INVALID_FUNCTION;
  }
}

std::string HResultName(HRESULT hr) {
  struct Named {
    HRESULT code;
    const char* name;
  };
  static const Named kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_ABORT, "E_ABORT"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {E_HANDLE, "E_HANDLE"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
      {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE"},
      {STG_E_FILENOTFOUND, "STG_E_FILENOTFOUND"},
      {STG_E_ACCESSDENIED, "STG_E_ACCESSDENIED"},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
      {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)"},
      {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)"},
      {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)"},
  };
  // Matches the whole 32-bit value, so the same Win32 code under another facility is not found.
  for (const auto& n : kNames) {
    if (n.code == hr) return n.name;
  }
  // "0x" plus eight digits and the terminator take 11 characters, which fits.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace lumi
