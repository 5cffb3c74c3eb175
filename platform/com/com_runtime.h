// COM activation: CoInitialize balance, the class registry and
// CoCreateInstance, and loading modules by their Windows names.
//
// Promises:
// - CoInitializeEx/CoUninitialize balance per thread: the first call gives
//   S_OK, later ones S_FALSE, a different apartment model
//   RPC_E_CHANGED_MODE. Activation does not require initialisation.
// - CoCreateInstance looks first in the in-process registrations, then in
//   HKCR\CLSID\{clsid}\InprocServer32 (default value: a module path, Windows
//   or native); such a module is loaded once (module-name rule below) and
//   asked through its exported DllGetClassObject. A class asked for in the
//   local-server context (CLSCTX_LOCAL_SERVER) and registered under
//   HKCR\CLSID\{clsid}\LocalServer32 is created in this process: the
//   command line's program (quoted, or up to the first blank; "Name.exe" is
//   "Name.so") is loaded as a module and asked the same way. In-process
//   servers are tried before local ones. Unknown classes give
//   REGDB_E_CLASSNOTREG; a module that cannot be loaded gives
//   HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND).
// - Module names follow one rule: "Name.dll" and "Name.ax" are "Name.so" in
//   the same folder, matched case-insensitively (a name without extension
//   gets ".so"); a name without a folder is looked up beside the program,
//   then in the library search path ($LD_LIBRARY_PATH, the platform
//   library's folder, then dlopen's own search).
// - Loading sets the last error on failure: ERROR_MOD_NOT_FOUND for a module
//   that cannot be loaded, ERROR_PROC_NOT_FOUND for a missing export (only
//   the module's own exports count), ERROR_INVALID_HANDLE for a handle that
//   is not, or no longer, a loaded module's.
#pragma once

#include <functional>
#include <string>

#include "com/unknown.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = 0x17;

LUMI_PLATFORM_API HRESULT CoInitialize(void* reserved);
LUMI_PLATFORM_API HRESULT CoInitializeEx(void* reserved, DWORD model);
LUMI_PLATFORM_API void CoUninitialize();
LUMI_PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
LUMI_PLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid, void** out);
// Unloads registry-loaded modules whose DllCanUnloadNow answers S_OK.
LUMI_PLATFORM_API void CoFreeUnusedLibraries();
LUMI_PLATFORM_API void* CoTaskMemAlloc(SIZE_T size);
LUMI_PLATFORM_API void CoTaskMemFree(void* block);
LUMI_PLATFORM_API HRESULT CoCreateGuid(GUID* out);

// The task allocator: the heap CoTaskMemAlloc and CoTaskMemFree use, as an
// object (one for the process; memory context 1 only).
LUMI_DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
struct IMalloc : IUnknown {
  static constexpr const GUID& kIid = IID_IMalloc;
  virtual void* Alloc(SIZE_T size) = 0;
  virtual void* Realloc(void* block, SIZE_T size) = 0;
  virtual void Free(void* block) = 0;
  virtual SIZE_T GetSize(void* block) = 0;
  virtual int DidAlloc(void* block) = 0;
  virtual void HeapMinimize() = 0;
};
constexpr DWORD MEMCTX_TASK = 1;
// E_INVALIDARG for any other memory context.
LUMI_PLATFORM_API HRESULT CoGetMalloc(DWORD context, IMalloc** out);

// The entry points a COM module exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();

// Module loading with the Windows names; the last error is set on failure
// (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND).
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;
LUMI_PLATFORM_API HMODULE LoadLibraryA(const char* name);
LUMI_PLATFORM_API HMODULE LoadLibraryW(const char16_t* name);
LUMI_PLATFORM_API HMODULE LoadLibraryExA(const char* name, HANDLE reserved, DWORD flags);
LUMI_PLATFORM_API HMODULE LoadLibraryExW(const char16_t* name, HANDLE reserved, DWORD flags);
LUMI_PLATFORM_API FARPROC GetProcAddress(HMODULE module, const char* name);
LUMI_PLATFORM_API BOOL FreeLibrary(HMODULE module);
// Full path of a loaded module (null: the program), cut to the buffer.
LUMI_PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
LUMI_PLATFORM_API DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size);
// The handle of the module that holds `address`, for code that needs its
// own module (what a DLL's instance handle is on Windows). It holds no
// reference: FreeLibrary on it does nothing.
LUMI_PLATFORM_API HMODULE ModuleHandleOf(const void* address);

namespace lumi {

// Resolves a Windows module name to the file that would be loaded; empty
// when none exists, and for bare names that only dlopen's own search (the
// system library cache) could find.
LUMI_PLATFORM_API std::string ResolveModuleFile(const std::string& name);

// In-process class registrations: a factory function per class id. Later
// registrations of the same id replace earlier ones.
using ClassCreator = std::function<HRESULT(IUnknown* outer, REFIID iid, void** out)>;
LUMI_PLATFORM_API void RegisterClassObject(REFCLSID clsid, ClassCreator creator);
LUMI_PLATFORM_API void UnregisterClassObject(REFCLSID clsid);

// A class factory around a creator function, for modules that export
// DllGetClassObject.
LUMI_PLATFORM_API HRESULT MakeClassFactory(ClassCreator creator, REFIID iid, void** out);

}  // namespace lumi
