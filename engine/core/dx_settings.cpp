/*
 * Looks up the engine's numeric settings and keeps the registry root they live under. A lookup
 * asks the settings store first for names that have an id, then the user's hive, then the
 * machine's, and ends with the caller's default. Registry answers are cached by name, so a change
 * of root has to clear them. The store is one process-wide object that loads its data from a file
 * and can be pointed at another. Around this sit helpers that pick a renderer class, copy machine
 * values to the user and prepare the environment for outside modules.
 */
#include "core/dx_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine_helpers.h"
#include "core/engine_guids.h"
#include "core/filter_catalogue.h"
#include "core/guid_text.h"
#include "core/registry_helpers.h"
#include "paths/paths.h"
#include "registry/kept_answers.h"
#include "types/text.h"

namespace {

std::mutex g_root_lock;
char g_root[kSettingsRootCapacity] = "SOFTWARE\\Mirelon\\Kinetra";

// What one hive answered for a setting under the root: the bytes a read put
// over the caller's value (at most four; a shorter value replaces only its
// own low bytes), or nothing found.
struct HiveAnswer {
  bool read = false;  // false: not asked yet under the kept counts
  bool found = false;
  DWORD size = 0;
  unsigned char bytes[4] = {};
};

// A setting's answers from the user's and the machine's hive, kept while
// both hives' counts stay: a lookup that falls through to the machine's
// hive takes one look at the counts.
struct SettingAnswer {
  HiveAnswer user;
  HiveAnswer machine;
  int storeName = -1;  // whether the settings store keeps the name; -1: not asked yet
  // Any hive other than HKCU maps to the machine's slot, so callers must pass only HKCU or HKLM;
  // ReadDXSettingFromHive reads the rest without this cache.
  HiveAnswer& For(HKEY hive) { return hive == HKEY_CURRENT_USER ? user : machine; }
};
using KeptSettings = lumi::KeptRegistryAnswers<SettingAnswer>;

KeptSettings& Kept() {
  // Never destroyed: settings are read from any exit path.
  static auto* const kept = new KeptSettings(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE);
  return *kept;
}

// One setting's lookup in the hives: the kept answers found once, each
// hive read at most once and kept under the counts taken before any read.
class SettingLookup {
 public:
  // The name is borrowed, not copied, and must be non-null because string_view measures it at
  // once; both callers check for null first.
  explicit SettingLookup(const char* name) : name_(name) { Kept().Find(std::string_view(name_), answer_, ticket_); }

  // Whether the settings store keeps the name (a fixed list: the answer is
  // kept with the hives' answers).
  bool StoreName() {
    if (answer_.storeName < 0) {
      GUID id;
      answer_.storeName = SUCCEEDED(DXSettingsStore::LookupId(name_, &id)) ? 1 : 0;
    }
    return answer_.storeName == 1;
  }

  // ReadDXSettingFromHive for the user's or the machine's hive.
  bool Read(HKEY hive, int32_t& value) {
    HiveAnswer& part = answer_.For(hive);
    if (!part.read) {
      char root[kSettingsRootCapacity];
      {
        std::lock_guard<std::mutex> hold(g_root_lock);
        std::memcpy(root, g_root, sizeof root);
      }
      int32_t v = value;
      DWORD size = 4;
      const LONG rc = RegReadValue(hive, root, name_, &v, &size);
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return false;  // not kept: read again next time
      part.read = true;
      part.found = rc == ERROR_SUCCESS;
      part.size = part.found ? std::min<DWORD>(size, sizeof part.bytes) : 0;
      // Only the bytes the registry supplied are kept, not the merged number, since the next
      // caller may bring another default. With a one-byte value 05 and a default of 0x11223344
      // this caller gets 0x11223305, while a later one with default 0 gets 5.
      std::memcpy(part.bytes, &v, part.size);
      Kept().Keep(std::string_view(name_), answer_, ticket_);
    }
    if (!part.found) return false;
    std::memcpy(&value, part.bytes, part.size);  // a shorter value replaced only its own low bytes
    return true;
  }

 private:
  const char* name_;
  SettingAnswer answer_;
  KeptSettings::Ticket ticket_;
};

struct StoreName {
  const char* name;
  const char* id;
};
// The names the settings store keeps, matched exactly.
const StoreName kStoreNames[] = {
    {"UMS21", "7870140C-C746-41BA-965F-ADAD41D34478"},
    {"DX_ASFReader", "B1862FC1-5BBB-46EB-B6B6-3E85D17EC270"},
    {"DX_UseZeqFilter", "EE7CF0CB-B4A5-4B95-8BF3-1F8637D9AF21"},
    {"DSAUREN", "1DDF179E-4534-4212-9096-256CF6D8E1A5"},
    {"AU_REMOVE_IFCAPS", "C88C018A-5628-4A69-994F-682AC83E8C0F"},
    {"DX_MPEG1_DxVA", "2E34D978-6DC1-4E6C-AD80-5987232676FD"},
    {"TwinviewVMR", "19FC4F5D-AEE4-4A33-BCC5-9569122BBDFD"},
    {"DX_VMR_Version", "96F1FF60-43EE-4F94-91E7-85E2D6F231CC"},
    {"DX_DVRMS_QVMMD", "5B30D445-7AE3-4071-B0A0-139965B525EC"},
    {"EnableVMR", "EFEFFD34-8F76-4DD7-8978-8748381B9D98"},
    {"EnableVMR9", "E566C5D1-0AE7-44F8-8C0E-7747A20BF0C8"},
    {"DX_ResetOnStop", "2F613196-C684-4FB3-B7CB-F4BFA0087241"},
    {"DX_Handle_MPEG1_VMR", "B0B8D3CC-3953-43E3-8124-CA0274EDB6D8"},
    {"DX_ForcedEVR", "CB5C0AAF-25C6-4CC0-A57F-E4F60404E941"},
    {"DX_ReconnectMethod", "4DFAFF96-75DE-492F-99AC-FA5ABE9F5FDE"},
    {"DX_RetryOverlayMixer", "C141855C-C8A7-4B67-86F7-DFC294375278"},
    {"DX_MethodForDetectMpeg", "4CA8E271-B781-4BCB-A0A1-023B195CE97D"},
    {"DX_WMF_SourceFilter", "45E72B3F-843A-47C9-B1D7-9DFAE7F26910"},
    {"DX_MP4_SourceFilter", "2D66A43A-632B-4917-888E-8B6E552B5CE6"},
    {"DX_IgnoreSampleRejected", "ABACF167-2E22-426B-860D-AF1F398A8FF9"},
    {"DX_H264_UseGlintorer", "5198514B-088F-4788-B150-7EFD41026685"},
    {"DX_QVHBMixer_Config", "4A64260B-522D-4C38-BB58-AC6EB86A3183"},
    {"DX_MPEG_RequireQVVSD", "8B0BB46D-4800-43EE-BD3F-2469D0AD3F4A"},
    {"DX_AVC_ClockOff", "6F7F3FBF-CD81-4DB1-9037-F169C50AE249"},
    {"HDD_SUPPORTSUBV", "DA3CB85C-46B6-4B8E-B8DB-2100E79B39B1"},
    {"HDD_SUPPORTAMIXER", "021029FE-F144-4300-B6E2-E04DEB458C7C"},
    {"HDD_Rate", "F2C97F49-448A-42A3-BC38-206F9C060A59"},
    {"HDD_SUPPORTDTS", "41165D7F-7CEE-4E47-8D13-54152036AA02"},
    {"InternalBuild", "BDAB248F-C9EE-4AF0-85D0-76D74AC063CE"},
};

// The store's names with their ids, parsed once.
const std::unordered_map<std::string_view, GUID>& StoreIds() {
  static const auto* ids = [] {
    auto* made = new std::unordered_map<std::string_view, GUID>;
    // operator[] inserts the entry and the id is parsed straight into it. The keys are views of
    // the literals in kStoreNames, which live as long as the process, so the map may hold them
    // without copies.
    for (const StoreName& s : kStoreNames) GuidFromString(&(*made)[s.name], s.id);
    return made;
  }();
  return *ids;
}

bool FileExists(const std::u16string& path) {
  const std::string native = lumi::ToNativePath(path);
  struct stat st {};
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string GetSettingsRegistryRoot() {
  std::lock_guard<std::mutex> hold(g_root_lock);
  return g_root;
}

HRESULT SetSettingsRegistryRoot(const char* root) {
  if (!root || std::strlen(root) >= kSettingsRootCapacity) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(g_root_lock);
  std::memcpy(g_root, root, std::strlen(root) + 1);
  // Kept answers are filed by setting name without the root, so those read under the old root
  // would otherwise be served for the new one.
  Kept().Clear();
  return S_OK;
}

bool ReadDXSettingFromHive(HKEY hive, const char* name, int32_t& value) {
  if (!name) return false;
  if (hive == HKEY_CURRENT_USER || hive == HKEY_LOCAL_MACHINE) return SettingLookup(name).Read(hive, value);
  char root[kSettingsRootCapacity];
  {
    std::lock_guard<std::mutex> hold(g_root_lock);
    std::memcpy(root, g_root, sizeof root);
  }
  int32_t v = value;
  DWORD size = 4;
  if (RegReadValue(hive, root, name, &v, &size) != ERROR_SUCCESS) return false;
  value = v;  // a shorter value replaced only its own low bytes
  return true;
}

bool RegReadSettingString(HKEY hive, const char* name, std::string& value, size_t capacity) {
  const std::string root = GetSettingsRegistryRoot();
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, root.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  std::vector<char> buffer(capacity + 1, '\0');
  DWORD type = 0, size = static_cast<DWORD>(capacity);
  const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // Cuts the text to capacity - 1 characters: with a capacity of 8, eight unterminated bytes
  // abcdefgh come back as abcdefg.
  buffer[capacity - 1] = '\0';
  value = buffer.data();
  return true;
}

// The first source that answers wins, so a user value hides the machine's. Each failed step leaves
// `value` as it was, which is how the default survives to the end.
int32_t GetDXSetting(const char* name, int32_t default_value) {
  int32_t value = default_value;
  DXSettingsStore& store = GetDXSettingsStore();
  if (!name) return value;
  SettingLookup lookup(name);
  if (lookup.StoreName() && SUCCEEDED(store.Get(name, &value))) return value;
  if (lookup.Read(HKEY_CURRENT_USER, value)) return value;
  lookup.Read(HKEY_LOCAL_MACHINE, value);
  return value;
}

int32_t GetDXSettingFrom(HKEY hive, const char* name) {
  int32_t value = 0;
  if (SUCCEEDED(GetDXSettingsStore().Get(name, &value))) return value;
  if (hive == HKEY_LOCAL_MACHINE || hive == HKEY_CURRENT_USER) ReadDXSettingFromHive(hive, name, value);
  return value;
}

std::u16string DXSettingsStore::DefaultStorePath() {
  return JoinPathBstr(EngineModuleHandle(), SysAllocString(u"QVAud.dat")).Str();
}

DXSettingsStore::DXSettingsStore() {
  // Without a store object, store_ stays null and Get returns E_FAIL, which sends GetDXSetting on
  // to the registry. A missing file is no failure: the store exists but nothing is loaded into it.
  if (FAILED(CreateMassStorage(store_.ReleaseAndGetAddressOf()))) return;
  const std::u16string path = DefaultStorePath();
  if (FileExists(path)) store_->Load(path.c_str());
}

HRESULT DXSettingsStore::LookupId(const char* name, GUID* id) {
  if (!name || !id) return E_FAIL;
  const auto& ids = StoreIds();
  const auto it = ids.find(name);
  if (it == ids.end()) return E_FAIL;
  *id = it->second;
  return S_OK;
}

HRESULT DXSettingsStore::Get(const char* name, int32_t* value) {
  GUID id;
  if (FAILED(LookupId(name, &id)) || !value) return E_FAIL;
  if (!store_) return E_FAIL;
  // GetValue writes to a copy, so whatever it does on failure, the caller's default is intact for
  // the hives that are asked next.
  int32_t v = *value;
  const HRESULT hr = store_->GetValue(&id, &v);
  if (FAILED(hr)) return PassHResult(hr);
  *value = v;
  return S_OK;
}

HRESULT DXSettingsStore::Reload() {
  if (!store_) return E_FAIL;
  // A client file that is missing or fails to load is passed over in favour of the default file
  // but stays remembered, so the next Reload tries it again.
  if (has_client_file_ && FileExists(client_file_)) {
    const HRESULT hr = store_->Load(client_file_.c_str());
    if (SUCCEEDED(hr)) return hr;
  }
  const std::u16string path = DefaultStorePath();
  if (FileExists(path)) return store_->Load(path.c_str());
  return E_FAIL;
}

HRESULT DXSettingsStore::ReloadFrom(BSTR file_name) {
  lumi::BStr owner;
  // Ownership is taken before the null check, so the string is released on every return. A null
  // name leaves the earlier client file in place, while a non-null one is remembered even when the
  // reload fails.
  owner.Attach(file_name);
  if (!file_name) return E_FAIL;
  client_file_ = owner.Str();
  has_client_file_ = true;
  return Reload();
}

HRESULT DXSettingsStore::GetReader(IMassStorage** out) {
  if (!out || !store_) return E_FAIL;
  *out = store_.Get();  // not add-referenced: the store outlives its readers
  return S_OK;
}

DXSettingsStore& GetDXSettingsStore() {
  static DXSettingsStore store;
  return store;
}

HRESULT GetDXSettingsReader(IMassStorage** out) { return GetDXSettingsStore().GetReader(out); }

GUID GetVMRRendererCLSID() {
  int flags = 0;
  if (GetDXSetting("EnableVMR", 0) == 1) flags = 1;
  if (GetDXSetting("EnableVMR9", 0) == 1) flags |= 0x10;
  if (flags == 0) return GUID_NULL;
  // Only a setting of exactly 1 sets a flag, and DX_VMR_Version then picks which flag counts. With
  // EnableVMR and EnableVMR9 both 1, flags is 0x11: version 9 gives VMR-9, any other version
  // VMR-7. With EnableVMR9 alone, flags is 0x10 and any version but 9 gives GUID_NULL.
  if (GetDXSetting("DX_VMR_Version", 0) == 9) return (flags & 0x10) ? CLSID_VideoMixingRenderer9 : GUID_NULL;
  return (flags & 1) ? CLSID_VideoMixingRenderer : GUID_NULL;
}

int CopyMachineSettingToUser(const char* name) {
  // Starts at zero so that a machine value shorter than four bytes is widened with zero bytes: a
  // single byte 05 is written as the DWORD 5.
  int32_t value = 0;
  if (!ReadDXSettingFromHive(HKEY_LOCAL_MACHINE, name, value)) return 0;
  RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot().c_str(), name, static_cast<DWORD>(value));
  return 1;
}

int32_t GetUIUseHVA() {
  int32_t value = 0;
  if (ReadDXSettingFromHive(HKEY_CURRENT_USER, "UIUseHVA", value)) return value;
  ReadDXSettingFromHive(HKEY_LOCAL_MACHINE, "UIUseHVA", value);
  return value;
}

void SetRendererEnvironment(int flag, const char16_t* root) {
  setenv("GlintorRKeyLM", flag ? "1" : "0", 1);
  if (root) {
    setenv("GlintorRKeyBase", lumi::Utf16ToUtf8(root).c_str(), 1);
  } else {
    unsetenv("GlintorRKeyBase");
  }
}

HRESULT SetRegistryBase(const char* root) {
  const HRESULT hr = SetSettingsRegistryRoot(root);
  if (FAILED(hr)) return hr;
  // From here on the new root is in force, and the steps below depend on it: the switch must come
  // first, and a refused root returns before any of them.
  LoadFilterClsids();
  const std::string r = GetSettingsRegistryRoot();
  RegWriteDword(HKEY_CURRENT_USER, r.c_str(), "DX_VideoRendererType", IsWindowsVistaOrLater() ? 5 : 3);
  RegWriteDword(HKEY_CURRENT_USER, r.c_str(), "DX_Notify_WM_Size", 1);
  SetRendererEnvironment(1, lumi::Utf8ToUtf16(r).c_str());
  setenv("HDDVDNAV_REGBASE", r.c_str(), 1);
  for (const char* name : {"DX_EnableQVSubTitle", "DX_EnableQVAudSPA", "DX_VMR_SetMixingPrefs",
                           "DX_VMR_SetMixingPrefs9"}) {
    CopyMachineSettingToUser(name);
  }
  return S_OK;
}
