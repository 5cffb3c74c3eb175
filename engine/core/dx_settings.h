// The engine's one DWORD-setting lookup: the settings store (for the names
// it knows), then HKCU, then HKLM under the replaceable settings root, else
// the caller's default.
#pragma once

#include <string>

#include "com/unknown.h"
#include "core/mass_storage.h"
#include "registry/registry.h"
#include "types/bstr.h"

constexpr const char* kDefaultSettingsRoot = "SOFTWARE\\Mirelon\\Kinetra";
constexpr size_t kSettingsRootCapacity = 260;  // characters with the terminator

// The process-wide settings root.
std::string GetSettingsRegistryRoot();
// E_INVALIDARG for a null root or one of 260 characters or more (a cut root
// would send reads and writes to another key); the root is then unchanged.
HRESULT SetSettingsRegistryRoot(const char* root);

int32_t GetDXSetting(const char* name, int32_t default_value);
// The store, then only the given hive (HKLM or HKCU; any other: none); 0
// when nothing is found.
int32_t GetDXSettingFrom(HKEY hive, const char* name);
// Reads a DWORD setting under the root from one hive into `value`; a failed
// read leaves it unchanged. True when a value was read.
bool ReadDXSettingFromHive(HKEY hive, const char* name, int32_t& value);
// A string value under the root, at most `capacity` - 1 characters.
bool RegReadSettingString(HKEY hive, const char* name, std::string& value, size_t capacity);

// The settings store of the process.
class DXSettingsStore {
 public:
  DXSettingsStore();
  DXSettingsStore(const DXSettingsStore&) = delete;
  DXSettingsStore& operator=(const DXSettingsStore&) = delete;

  // 0 and the id for a name the store keeps, else E_FAIL.
  static HRESULT LookupId(const char* name, GUID* id);
  // E_FAIL when the name has no id; the store's own failure otherwise.
  HRESULT Get(const char* name, int32_t* value);
  // Reloads the client's file when set and present, else QVAud.dat beside
  // the engine; E_FAIL when neither exists.
  HRESULT Reload();
  // Remembers another file (BSTR, freed), then reloads.
  HRESULT ReloadFrom(BSTR file_name);
  HRESULT GetReader(IMassStorage** out);
  // Drops the client's file, so later reloads take QVAud.dat again.
  void ForgetClientFile() {
    client_file_.clear();
    has_client_file_ = false;
  }

  // QVAud.dat beside the engine module.
  static std::u16string DefaultStorePath();

  // Tests take the store away (null) and give it back; returns the old one.
  lumi::ComPtr<IMassStorage> ExchangeStoreForTesting(lumi::ComPtr<IMassStorage> store) {
    store_.Swap(store);
    return store;
  }

 private:
  lumi::ComPtr<IMassStorage> store_;
  std::u16string client_file_;
  bool has_client_file_ = false;
};

DXSettingsStore& GetDXSettingsStore();
HRESULT GetDXSettingsReader(IMassStorage** out);

// VMR-9 or VMR-7 by "EnableVMR", "EnableVMR9" and "DX_VMR_Version".
GUID GetVMRRendererCLSID();
// Copies the machine value under the root to the user as a DWORD; 1 when
// copied, 0 when the machine value cannot be read.
int CopyMachineSettingToUser(const char* name);
int32_t GetUIUseHVA();

// Replaces the settings root for the whole process and prepares what the
// outside renderer and navigator modules read: the filter catalogue is
// reloaded, renderer defaults written to HKCU, environment variables set,
// four machine settings copied to the user. E_INVALIDARG for a null or too
// long root (nothing changes then).
HRESULT SetRegistryBase(const char* root);
// "GlintorRKeyLM" = "1"/"0" and "GlintorRKeyBase" = root (null removes it).
void SetRendererEnvironment(int flag, const char16_t* root);
