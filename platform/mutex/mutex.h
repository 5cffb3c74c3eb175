// Named mutexes: per-user files in RuntimeObjectFolder("mutex").
//
// Promises:
// - CreateMutex of a name sets the last error to ERROR_ALREADY_EXISTS
//   exactly when another handle of that name is open, in this process or
//   in any other live one; otherwise ERROR_SUCCESS. Create-or-open is
//   atomic across processes, and a process that dies (however it ends)
//   stops holding the name at once (flock).
// - Ownership (initial owner, WaitForSingleObject, ReleaseMutex) is kept
//   within the process: handles of the same name in one process share it.
//   Across processes a named mutex is a marker of presence, which is all
//   this system uses it for.
// - The name follows the runtime object rule (pipe/runtime_name.h); the
//   files are readable and writable by the user only.
#pragma once

#include "sync/sync.h"
#include "types/hresult.h"
#include "types/wintypes.h"

struct SECURITY_ATTRIBUTES;

constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001u;
constexpr DWORD ERROR_NOT_OWNER = 288;

LUMI_PLATFORM_API HANDLE CreateMutexW(SECURITY_ATTRIBUTES* security, BOOL initial_owner, const char16_t* name);
LUMI_PLATFORM_API HANDLE CreateMutexA(SECURITY_ATTRIBUTES* security, BOOL initial_owner, const char* name);
// Null with ERROR_FILE_NOT_FOUND when no handle of the name is open anywhere.
LUMI_PLATFORM_API HANDLE OpenMutexW(DWORD access, BOOL inherit, const char16_t* name);
LUMI_PLATFORM_API HANDLE OpenMutexA(DWORD access, BOOL inherit, const char* name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
LUMI_PLATFORM_API BOOL ReleaseMutex(HANDLE mutex);
