/*
 * Turns registry entries, a built-in list and the machine's sound cards into one kind of record,
 * RegisteredFilter, and serves those records through COM enumeration. CreateClassEnumerator
 * fetches a category with FiltersInCategory and wraps the list in an enumerator, whose Next makes
 * monikers that can create the class or hand out a property bag. RegisterFilter and FromRegistry
 * must agree on key paths, value names and the text form of media types, since one writes what the
 * other parses. Enumerators and monikers work on copies; the replacement device list is shared and
 * has its own mutex.
 */
#include "media/filter_registry.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "com/com_runtime.h"
#include "media/described_filter.h"
#include "registry/registry.h"
#include "types/text.h"

namespace lumi {
namespace {

const std::string kClsidKey = "CLSID\\";

std::string InstanceKey(const GUID& category) { return kClsidKey + GuidToString(category) + "\\Instance"; }

std::string TypesToText(const std::vector<MediaType>& types) {
  std::string text;
  for (const auto& t : types) {
    if (!text.empty()) text += ";";
    text += GuidToString(t.Get().majortype) + "/" + GuidToString(t.Get().subtype);
  }
  return text;
}

// Inverse of TypesToText. An item without a slash or with an id that does not parse is dropped and
// the rest still count, so "{a}/{b};junk;{c}/{d}" yields two types.
std::vector<MediaType> TypesFromText(const std::string& text) {
  std::vector<MediaType> types;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(pos, end - pos);
    const size_t slash = item.find('/');
    GUID major, sub;
    if (slash != std::string::npos && GuidFromString(item.substr(0, slash), major) &&
        GuidFromString(item.substr(slash + 1), sub)) {
      types.emplace_back(major, sub, GUID_NULL);
    }
    pos = end + 1;
  }
  return types;
}

// A null id is a wildcard on either side: a pattern with a null subtype takes any subtype, and an
// offered type with a null subtype fits any pattern of the same major type.
bool Fits(const AM_MEDIA_TYPE& pattern, const AM_MEDIA_TYPE& t) {
  auto same = [](const GUID& a, const GUID& b) { return a == GUID_NULL || b == GUID_NULL || a == b; };
  return same(pattern.majortype, t.majortype) && same(pattern.subtype, t.subtype);
}

std::mutex g_devices_lock;
// Borrowed, not owned: the vector must stay alive and unchanged until the pointer is replaced.
// Null means the real devices are read.
const std::vector<std::u16string>* g_test_devices = nullptr;

// Entries of a category in HKCR, by Order.
std::vector<RegisteredFilter> FromRegistry(REFCLSID category) {
  std::vector<RegisteredFilter> list;
  HKEY key = nullptr;
  const std::u16string path = Utf8ToUtf16(InstanceKey(category));
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return list;
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // RegEnumKeyExW takes the buffer size here and overwrites it with the name's length, so it has
    // to be set again on every pass.
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::string sub = InstanceKey(category) + "\\" + Utf16ToUtf8(std::u16string(name, length));
    RegisteredFilter f;
    f.category = category;
    std::string text;
    if (!RegReadString(HKEY_CLASSES_ROOT, sub, "CLSID", text) || !GuidFromString(text, f.clsid)) continue;
    if (RegReadString(HKEY_CLASSES_ROOT, sub, "FriendlyName", text)) f.friendly_name = Utf8ToUtf16(text);
    DWORD value = 0;
    // A missing Merit counts as MERIT_NORMAL, not as the struct's default MERIT_DO_NOT_USE, so
    // such an entry can still be picked for intelligent connect.
    f.merit = RegReadDword(HKEY_CLASSES_ROOT, sub, "Merit", value) ? value : MERIT_NORMAL;
    f.order = RegReadDword(HKEY_CLASSES_ROOT, sub, "Order", value) ? value : 0;
    if (RegReadString(HKEY_CLASSES_ROOT, sub, "InputTypes", text)) f.input_types = TypesFromText(text);
    if (RegReadString(HKEY_CLASSES_ROOT, sub, "OutputTypes", text)) f.output_types = TypesFromText(text);
    if (RegReadString(HKEY_CLASSES_ROOT, kClsidKey + GuidToString(f.clsid) + "\\InprocServer32", "", text)) {
      f.module = Utf8ToUtf16(text);
    }
    list.push_back(std::move(f));
  }
  RegCloseKey(key);
  // Subkeys need not be enumerated in registration order, so Order restores it. Entries with equal
  // Order, such as several that lack the value and got 0, keep the order they were enumerated in.
  std::stable_sort(list.begin(), list.end(),
                   [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.order < b.order; });
  return list;
}

// The audio renderer category: built from the sound devices.
std::vector<RegisteredFilter> AudioRenderers() {
  std::vector<RegisteredFilter> list;
  auto add = [&list](const CLSID& clsid, std::u16string name, DWORD merit) {
    RegisteredFilter f;
    f.clsid = clsid;
    f.category = CLSID_AudioRendererCategory;
    f.friendly_name = std::move(name);
    f.merit = merit;
    f.input_types.emplace_back(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, GUID_NULL);
    list.push_back(std::move(f));
  };
  add(CLSID_DSoundRender, u"Default DirectSound Device", MERIT_PREFERRED);
  const auto devices = SoundDeviceNames();
  // The low merit does not hide these entries: FiltersInCategory applies its merit cut to the
  // legacy category alone.
  for (const auto& d : devices) add(CLSID_DSoundRender, u"DirectSound: " + d, MERIT_DO_NOT_USE);
  add(CLSID_AudioRender, u"Default WaveOut Device", MERIT_PREFERRED);
  for (const auto& d : devices) add(CLSID_AudioRender, d, MERIT_DO_NOT_USE);
  return list;
}

// Property bag of one moniker.
class FilterPropertyBag final : public CUnknown, public IPropertyBag {
 public:
  FilterPropertyBag(IUnknown* outer, std::map<std::u16string, std::u16string> values)
      : CUnknown("FilterPropertyBag", outer), values_(std::move(values)) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Looks the name up without regard to case and returns a new BSTR, which the caller must free.
  // An unknown name gives E_INVALIDARG and leaves the VARIANT as it was.
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    if (!name || !value) return E_POINTER;
    for (const auto& [key, text] : values_) {
      if (EqualsNoCase(key, std::u16string(name))) {
        // The caller must set vt beforehand: an empty VARIANT takes the value's own type, VT_BSTR
        // asks for text, and a request for another type is refused because no conversion is done.
        if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_FAIL;
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return value->bstrVal ? S_OK : E_OUTOFMEMORY;
      }
    }
    return E_INVALIDARG;
  }
  HRESULT Write(LPCOLESTR, VARIANT*) override { return E_ACCESSDENIED; }

 private:
  std::map<std::u16string, std::u16string> values_;
};

class FilterMoniker final : public CUnknown, public IMoniker {
 public:
  FilterMoniker(IUnknown* outer, RegisteredFilter filter) : CUnknown("FilterMoniker", outer), f_(std::move(filter)) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IMoniker || iid == IID_IPersistStream || iid == IID_IPersist) {
      return GetInterface(static_cast<IMoniker*>(this), out);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_SystemDeviceEnum;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return CoCreateInstance(f_.clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IPropertyBag) return E_NOINTERFACE;
    std::map<std::u16string, std::u16string> values{{u"FriendlyName", f_.friendly_name},
                                                    {u"CLSID", GuidToWString(f_.clsid)}};
    return NewComObject<FilterPropertyBag>(nullptr, iid, out, std::move(values));
  }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  // S_OK with a null enumerator is how a moniker says it has no component monikers.
  HRESULT Enum(BOOL, IEnumMoniker** out) override {
    if (out) *out = nullptr;
    return S_OK;
  }
  HRESULT IsEqual(IMoniker* other) override { return other == static_cast<IMoniker*>(this) ? S_OK : S_FALSE; }
  HRESULT Hash(DWORD* hash) override {
    if (!hash) return E_POINTER;
    *hash = f_.clsid.Data1;
    return S_OK;
  }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (!name) return E_POINTER;
    *name = CoTaskStrDup(u"@device:sw:" + GuidToWString(f_.category) + u"\\" + GuidToWString(f_.clsid));
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT IsSystemMoniker(DWORD* kind) override {
    if (kind) *kind = 0;
    return S_FALSE;
  }

 private:
  RegisteredFilter f_;
};

// Walks a snapshot of the category: filters registered after its creation do not show up, and
// Reset rewinds without reading the category again.
class MonikerEnum final : public CUnknown, public IEnumMoniker {
 public:
  MonikerEnum(IUnknown* outer, std::vector<RegisteredFilter> list, size_t pos = 0)
      : CUnknown("MonikerEnum", outer), list_(std::move(list)), pos_(pos) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IEnumMoniker) return GetInterface(static_cast<IEnumMoniker*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT Next(ULONG count, IMoniker** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    // Without fetched, the caller of a multi-entry request could not tell how many slots were
    // filled; for one entry the return code says it.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    HRESULT hr = S_OK;
    while (n < count && pos_ < list_.size()) {
      // pos_ moves on only after a moniker was made, so an entry that fails is tried again by the
      // next call. If earlier slots were filled, the call reports S_FALSE and their count instead
      // of the error.
      hr = CreateFilterMoniker(list_[pos_], &out[n]);
      if (FAILED(hr)) break;
      ++n;
      ++pos_;
    }
    if (fetched) *fetched = n;
    if (FAILED(hr) && n == 0) return hr;  // nothing handed out: say why
    return n == count ? S_OK : S_FALSE;
  }
  // S_OK when all `count` entries were there to skip.
  HRESULT Skip(ULONG count) override {
    // pos_ never exceeds the list size, so the subtraction cannot wrap. With 5 entries and pos_ at
    // 3, Skip(4) moves 2 and returns S_FALSE.
    const size_t skipped = std::min<size_t>(count, list_.size() - pos_);
    pos_ += skipped;
    return skipped == count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumMoniker** out) override {
    return NewComObject<MonikerEnum>(nullptr, IID_IEnumMoniker, reinterpret_cast<void**>(out), list_, pos_);
  }

 private:
  std::vector<RegisteredFilter> list_;
  size_t pos_;
};

class SystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  explicit SystemDeviceEnum(IUnknown* outer) : CUnknown("SystemDeviceEnum", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<RegisteredFilter> list = FiltersInCategory(category);
    // An empty category gives S_FALSE and a null enumerator, so callers must compare with S_OK;
    // SUCCEEDED alone would let them use the null pointer.
    if (list.empty()) return S_FALSE;
    return NewComObject<MonikerEnum>(nullptr, IID_IEnumMoniker, reinterpret_cast<void**>(out), std::move(list));
  }
};

}  // namespace

bool RegisteredFilterAccepts(const RegisteredFilter& filter, const std::vector<MediaType>& types) {
  for (const auto& in : filter.input_types) {
    for (const auto& t : types) {
      if (Fits(in.Get(), t.Get())) return true;
    }
  }
  return false;
}

// Each write runs only while the ones before it succeeded. A failure returns E_FAIL without
// undoing what was already written.
HRESULT RegisterFilter(const RegisteredFilter& filter) {
  const CLSID category = filter.category == GUID_NULL ? CLSID_LegacyAmFilterCategory : filter.category;
  const std::string clsid = GuidToString(filter.clsid);
  const std::string name = Utf16ToUtf8(filter.friendly_name);
  bool ok = RegWriteString(HKEY_CLASSES_ROOT, kClsidKey + clsid, "", name);
  if (!filter.module.empty()) {
    ok = ok && RegWriteString(HKEY_CLASSES_ROOT, kClsidKey + clsid + "\\InprocServer32", "",
                              Utf16ToUtf8(filter.module));
  }
  DWORD order = 0;
  // For a category with no NextOrder yet the count starts at 0. Registering the same class again
  // takes a fresh number, so it moves behind the others of equal merit.
  RegReadDword(HKEY_CLASSES_ROOT, InstanceKey(category), "NextOrder", order);
  const std::string sub = InstanceKey(category) + "\\" + clsid;
  // The counter is advanced before the entry is written, so a later failure leaves a gap, not a
  // number that gets used twice. With NextOrder at 7 the filter gets Order 7 and the counter
  // becomes 8.
  ok = ok && RegWriteDword(HKEY_CLASSES_ROOT, InstanceKey(category), "NextOrder", order + 1) &&
       RegWriteString(HKEY_CLASSES_ROOT, sub, "FriendlyName", name) &&
       RegWriteString(HKEY_CLASSES_ROOT, sub, "CLSID", clsid) &&
       RegWriteDword(HKEY_CLASSES_ROOT, sub, "Merit", filter.merit) &&
       RegWriteDword(HKEY_CLASSES_ROOT, sub, "Order", order) &&
       RegWriteString(HKEY_CLASSES_ROOT, sub, "InputTypes", TypesToText(filter.input_types)) &&
       RegWriteString(HKEY_CLASSES_ROOT, sub, "OutputTypes", TypesToText(filter.output_types));
  return ok ? S_OK : E_FAIL;
}

// Removes the category entry alone; the class key with its name and module stays. An entry that is
// already gone counts as success, so the call can be repeated.
HRESULT UnregisterFilter(REFCLSID clsid, REFCLSID category) {
  const CLSID cat = category == GUID_NULL ? CLSID_LegacyAmFilterCategory : category;
  const std::u16string sub = Utf8ToUtf16(InstanceKey(cat) + "\\" + GuidToString(clsid));
  const LONG r = RegDeleteTreeW(HKEY_CLASSES_ROOT, sub.c_str());
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
}

std::vector<RegisteredFilter> FiltersInCategory(REFCLSID category) {
  std::vector<RegisteredFilter> list;
  if (category == CLSID_AudioRendererCategory) {
    list = AudioRenderers();
  } else if (category == CLSID_LegacyAmFilterCategory) {
    list = BuiltInFilters();
  }
  for (auto& f : FromRegistry(category)) list.push_back(std::move(f));
  if (category == CLSID_LegacyAmFilterCategory) {
    // Merit first; the stable sort keeps built-ins, then registration order.
    std::stable_sort(list.begin(), list.end(),
                     [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
    // The cut includes MERIT_DO_NOT_USE itself and also takes out the two compressor merits, which
    // are lower still. Other categories keep such entries.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const RegisteredFilter& f) { return f.merit <= MERIT_DO_NOT_USE; }),
               list.end());
  }
  return list;
}

std::vector<RegisteredFilter> FindFiltersForTypes(const std::vector<MediaType>& types) {
  std::vector<RegisteredFilter> found;
  for (auto& f : FiltersInCategory(CLSID_LegacyAmFilterCategory)) {
    if (RegisteredFilterAccepts(f, types)) found.push_back(std::move(f));
  }
  return found;
}

HRESULT CreateFilterMoniker(const RegisteredFilter& filter, IMoniker** out) {
  return NewComObject<FilterMoniker>(nullptr, IID_IMoniker, reinterpret_cast<void**>(out), filter);
}

std::vector<std::u16string> SoundDeviceNames() {
  {
    std::lock_guard<std::mutex> hold(g_devices_lock);
    if (g_test_devices) return *g_test_devices;
  }
  // Lines of /proc/asound/cards: " 0 [PCH            ]: HDA-Intel - HDA Intel PCH".
  std::vector<std::u16string> names;
  std::ifstream cards("/proc/asound/cards");
  std::string line;
  while (std::getline(cards, line)) {
    const size_t dash = line.find(" - ");
    // Each card takes two lines, the second an indented long description. A card's first line has
    // a digit at index 1 (" 0 [PCH"), the second a space, which drops it. The hyphen in
    // "HDA-Intel" has no spaces around it, so the search finds the later " - " and dash + 3 starts
    // at "HDA Intel PCH".
    if (line.size() < 2 || line[1] == ' ' || dash == std::string::npos) continue;
    names.push_back(Utf8ToUtf16(line.substr(dash + 3)));
  }
  return names;
}

void SetSoundDeviceNamesForTesting(const std::vector<std::u16string>* names) {
  std::lock_guard<std::mutex> hold(g_devices_lock);
  g_test_devices = names;
}

HRESULT CreateSystemDeviceEnum(IUnknown* outer, REFIID iid, void** out) {
  return NewComObject<SystemDeviceEnum>(outer, iid, out);
}

}  // namespace lumi
