// Named shared memory: files in RuntimeObjectFolder("shm") mapped with mmap.
//
// Promises:
// - CreateFileMapping (of the paging file: INVALID_HANDLE_VALUE) sets the
//   last error to ERROR_ALREADY_EXISTS when a handle or view of the name is
//   open in any live process, and then hands out the existing object with
//   its size; otherwise a new object of the asked size filled with zeros
//   (also over the file of a holder that died). Create-or-open is atomic
//   across processes.
// - OpenFileMapping gives ERROR_FILE_NOT_FOUND when nobody holds the name.
// - The files are readable and writable by the user only, whatever the
//   security argument asks.
// - A view keeps its object alive after the handle is closed; views are
//   released with UnmapViewOfFile. Unnamed objects are private memory.
// - The name follows the runtime object rule (pipe/runtime_name.h).
#pragma once

#include "sync/sync.h"
#include "types/hresult.h"
#include "types/wintypes.h"

struct SECURITY_ATTRIBUTES;

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#endif

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001Fu;

LUMI_PLATFORM_API HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect,
                                            DWORD size_high, DWORD size_low, const char16_t* name);
LUMI_PLATFORM_API HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect,
                                            DWORD size_high, DWORD size_low, const char* name);
LUMI_PLATFORM_API HANDLE OpenFileMappingW(DWORD access, BOOL inherit, const char16_t* name);
LUMI_PLATFORM_API HANDLE OpenFileMappingA(DWORD access, BOOL inherit, const char* name);
// bytes 0: the whole object from the offset.
LUMI_PLATFORM_API void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                                      SIZE_T bytes);
LUMI_PLATFORM_API BOOL UnmapViewOfFile(const void* address);
