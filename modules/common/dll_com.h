// CDllCom: a COM object out of an unregistered shared object.
//
// The object's module is named by a key in section "Path" of "DllPath.ini"
// beside the calling module; the value is a path relative to that module's
// folder (Windows or native form; "Name.dll" loads "Name.so"). CDllCom loads
// it, asks its DllGetClassObject for the class factory and creates the
// object. It keeps the module loaded while it holds the factory, and frees
// it only when the module's DllCanUnloadNow answers S_OK.
//
// Failures come back as HRESULTs: a missing module, ini file or ini key
// gives 0x8007007E (module not found), a missing DllGetClassObject
// 0x8007007F (entry point not found).
#pragma once

#include "com/com_runtime.h"
#include "com/unknown.h"

class CDllCom {
 public:
  CDllCom() = default;
  // Releases the factory; the module stays loaded (objects made from it may
  // still be alive).
  virtual ~CDllCom();
  CDllCom(const CDllCom&) = delete;
  CDllCom& operator=(const CDllCom&) = delete;

  // `module` is the caller's own module (ModuleHandleOf(&something) in a
  // shared object; null names the program). `dll_key` is the key in
  // DllPath.ini: 8-bit (UTF-8) or UTF-16, as the agent passes it.
  HRESULT CreateInstance(HMODULE module, const char* dll_key, REFCLSID clsid, REFIID iid, void** out);
  HRESULT CreateInstance(HMODULE module, const char16_t* dll_key, REFCLSID clsid, REFIID iid, void** out);

  // Releases the factory, then frees the module when it says it can go.
  void Unload();

  HMODULE LoadedModule() const { return module_; }
  bool HoldsFactory() const { return static_cast<bool>(factory_); }

 private:
  template <typename Char>
  HRESULT CreateInstanceT(HMODULE module, const Char* dll_key, REFCLSID clsid, REFIID iid, void** out);

  HMODULE module_ = nullptr;
  lumi::ComPtr<IClassFactory> factory_;
};
