/*
 * Loads a library named in an ini file and creates a COM object from it without registration. Both
 * public overloads run one template, with DllComCalls choosing the 8-bit or UTF-16 system calls by
 * character type. The steps go from module path to folder, ini value, library, class factory and
 * object, and a failure after the load step goes through Unload. The caller must release its
 * objects before calling Unload if the library is to be freed.
 */
#include "common/dll_com.h"

#include <new>
#include <string>

#include "ini/ini.h"

namespace {

// The 8-bit and the UTF-16 system calls behind one set of names.
template <typename Char>
struct DllComCalls;

template <>
struct DllComCalls<char> {
  static constexpr const char* kIniName = "DllPath.ini";
  static constexpr const char* kSection = "Path";
  static constexpr const char* kEmpty = "";
  static DWORD ModuleFileName(HMODULE module, char* buffer, DWORD size) {
    return GetModuleFileNameA(module, buffer, size);
  }
  static DWORD ReadIni(const char* key, char* buffer, DWORD size, const char* file) {
    return GetPrivateProfileStringA(kSection, key, kEmpty, buffer, size, file);
  }
  static HMODULE Load(const char* path) { return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH); }
};

template <>
struct DllComCalls<char16_t> {
  static constexpr const char16_t* kIniName = u"DllPath.ini";
  static constexpr const char16_t* kSection = u"Path";
  static constexpr const char16_t* kEmpty = u"";
  static DWORD ModuleFileName(HMODULE module, char16_t* buffer, DWORD size) {
    return GetModuleFileNameW(module, buffer, size);
  }
  static DWORD ReadIni(const char16_t* key, char16_t* buffer, DWORD size, const char16_t* file) {
    return GetPrivateProfileStringW(kSection, key, kEmpty, buffer, size, file);
  }
  static HMODULE Load(const char16_t* path) {
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
};

// Callers clear the last error before the system call, so an old code is never reported as the new
// failure. Error 126 becomes 0x8007007E; a failure that set no code becomes E_FAIL.
HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Drive ("C:" or nothing) and folder (up to and including the last
// separator) of a module path.
template <typename Char>
std::basic_string<Char> DriveAndFolder(const std::basic_string<Char>& path) {
  // `end` is the length to keep. "C:\app\mod.dll" has its last separator at index 6, so end is 7
  // and "C:\app\" remains; "C:mod.dll" gives "C:", and a bare "mod.dll" gives an empty folder.
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == Char('/') || path[i] == Char('\\')) end = i + 1;
  }
  if (end == 0 && path.size() >= 2 && path[1] == Char(':')) end = 2;
  return path.substr(0, end);
}

}  // namespace

CDllCom::~CDllCom() { factory_.Reset(); }

HRESULT CDllCom::CreateInstance(HMODULE module, const char* dll_key, REFCLSID clsid, REFIID iid, void** out) {
  return CreateInstanceT(module, dll_key, clsid, iid, out);
}

HRESULT CDllCom::CreateInstance(HMODULE module, const char16_t* dll_key, REFCLSID clsid, REFIID iid,
                                void** out) {
  return CreateInstanceT(module, dll_key, clsid, iid, out);
}

template <typename Char>
HRESULT CDllCom::CreateInstanceT(HMODULE caller, const Char* dll_key, REFCLSID clsid, REFIID iid, void** out) {
  using Calls = DllComCalls<Char>;
  using String = std::basic_string<Char>;
  if (!dll_key || !out) return E_POINTER;
  try {
    // Module paths are held to MAX_PATH (260); one character of room beyond
    // it shows a cut path, and a cut path names another folder, so nothing is
    // loaded from it.
    Char module_path[MAX_PATH + 2] = {};
    SetLastError(ERROR_SUCCESS);
    const DWORD length = Calls::ModuleFileName(caller, module_path, MAX_PATH + 2);
    if (length == 0) return LastErrorResult();
    // 259 characters plus the NUL just fill MAX_PATH, so 259 passes and 260 is refused.
    if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

    const String folder = DriveAndFolder(String(module_path, length));
    const String ini = folder + Calls::kIniName;
    Char value[MAX_PATH] = {};
    Calls::ReadIni(dll_key, value, MAX_PATH, ini.c_str());
    const String dll_path = folder + value;
    // The joined path is held to the same limit: a folder of 200 characters leaves room for a
    // value of at most 59.
    if (dll_path.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

    SetLastError(ERROR_SUCCESS);
    module_ = Calls::Load(dll_path.c_str());
    if (!module_) {
      const HRESULT hr = LastErrorResult();
      Unload();
      return hr;
    }

    SetLastError(ERROR_SUCCESS);
    const auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module_, "DllGetClassObject"));
    if (!get_class_object) {
      const HRESULT hr = LastErrorResult();
      Unload();
      return hr;
    }

    // The factory is kept in the member rather than a local, so it outlives this call and Unload
    // can release it later.
    const HRESULT hr = get_class_object(clsid, IID_IClassFactory, factory_.OutVoid());
    if (SUCCEEDED(hr) && factory_) {
      // The factory and the module stay held whatever the object's answer.
      return factory_->CreateInstance(nullptr, iid, out);
    }
    // Read before Unload, which clears factory_. A success code without a factory, or a failure
    // code with one, contradicts itself and becomes E_FAIL; a plain failure keeps its own code.
    const bool factory_came_back = static_cast<bool>(factory_);
    Unload();
    return (factory_came_back || SUCCEEDED(hr)) ? E_FAIL : hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

void CDllCom::Unload() {
  // The factory goes first: its code lives in the module, and a module normally refuses to unload
  // while one of its objects is held.
  factory_.Reset();
  if (!module_) return;
  const auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(module_, "DllCanUnloadNow"));
  // Without the export, or with any answer but S_OK, module_ stays set and the library stays
  // loaded, so a later Unload can ask again.
  if (can_unload && can_unload() == S_OK) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
}
