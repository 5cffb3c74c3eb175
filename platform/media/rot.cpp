// The in-process running object table, item monikers and bind contexts.
#include <map>
#include <mutex>

#include "com/com_runtime.h"
#include "com/dispatch.h"
#include "media/described_filter.h"
#include "media/device_interfaces.h"
#include "media/enumerators.h"

namespace lumi {
namespace {

// Binding and running checks go to the shared table by display name, so a moniker needs no state
// of its own but that text, and two monikers with equal text are interchangeable.
class ItemMoniker final : public CUnknown, public IMoniker {
 public:
  ItemMoniker(IUnknown* outer, std::u16string name) : CUnknown("ItemMoniker", outer), name_(std::move(name)) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IMoniker || iid == IID_IPersistStream || iid == IID_IPersist) {
      return GetInterface(static_cast<IMoniker*>(this), out);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  const std::u16string& name() const { return name_; }

  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) override;
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  // An item moniker has no components to walk, so callers must test the pointer as well as the
  // result.
  HRESULT Enum(BOOL, IEnumMoniker** out) override {
    if (out) *out = nullptr;
    return S_OK;
  }
  HRESULT IsEqual(IMoniker* other) override;
  HRESULT Hash(DWORD* hash) override {
    if (!hash) return E_POINTER;
    DWORD h = 0;
    // Each step multiplies by 31 and adds the next code unit, wrapping on overflow: "AB" gives 65
    // * 31 + 66 = 2081. Names that IsEqual finds equal hash alike, which any table keyed by this
    // hash relies on.
    for (char16_t c : name_) h = h * 31 + c;
    *hash = h;
    return S_OK;
  }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override;
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
    if (!name) return E_POINTER;
    *name = CoTaskStrDup(name_);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT IsSystemMoniker(DWORD* kind) override {
    if (kind) *kind = 4;  // MKSYS_ITEMMONIKER
    return S_OK;
  }

 private:
  std::u16string name_;
};

// A null moniker, a failing GetDisplayName or a null name all come back as an empty string, so
// callers have no error path and simply compare text.
std::u16string DisplayNameOf(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  if (!moniker || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return std::u16string();
  std::u16string text(name);
  CoTaskMemFree(name);
  return text;
}

// Entries are keyed by cookie; lookups compare display names.
class RunningObjectTable final : public IRunningObjectTable {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IRunningObjectTable) {
      *out = static_cast<IRunningObjectTable*>(this);
      // No AddRef is needed: both counting methods return constants and nothing deletes the table.
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // one table for the process's lifetime
  ULONG Release() override { return 1; }

  // A name that is already present is not refused; it gets its own cookie and a success code that
  // reports the duplicate. Registering one name twice on a new table gives cookies 1 and 2, and
  // GetObject goes on finding the object of cookie 1 until that is revoked.
  HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
    if (!object || !name || !cookie) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    const std::u16string display = DisplayNameOf(name);
    bool duplicate = false;
    for (auto& [c, e] : entries_) duplicate |= e.name == display;
    *cookie = next_++;
    entries_[*cookie] = {ComPtr<IUnknown>(object), display};
    return duplicate ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }
  HRESULT Revoke(DWORD cookie) override {
    // Locals are destroyed in reverse order, so declaring object before the guard lets the mutex
    // go first. The object's last Release may run code that calls back into this table, and lock_
    // is not recursive.
    ComPtr<IUnknown> object;  // released outside the lock
    std::lock_guard<std::mutex> hold(lock_);
    auto it = entries_.find(cookie);
    if (it == entries_.end()) return E_INVALIDARG;
    object = std::move(it->second.object);
    entries_.erase(it);
    return S_OK;
  }
  HRESULT IsRunning(IMoniker* name) override {
    const std::u16string display = DisplayNameOf(name);
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [c, e] : entries_) {
      if (e.name == display) return S_OK;
    }
    return S_FALSE;
  }
  HRESULT GetObject(IMoniker* name, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    const std::u16string display = DisplayNameOf(name);
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [c, e] : entries_) {
      // The map walks cookies upward, so the earliest registration of a name wins. CopyTo runs
      // under the lock so that Revoke cannot drop the object before the caller has its reference.
      if (e.name == display) return e.object.CopyTo(object);
    }
    return MK_E_UNAVAILABLE;
  }
  HRESULT NoteChangeTime(DWORD, FILETIME*) override { return S_OK; }
  HRESULT GetTimeOfLastChange(IMoniker*, FILETIME*) override { return MK_E_UNAVAILABLE; }
  // The registered names in registration order, as item monikers taken
  // when the enumerator is made.
  HRESULT EnumRunning(IEnumMoniker** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<ComPtr<IMoniker>> names;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Map order is cookie order, which follows the calls to Register. The stored name goes in
      // whole with a null delimiter, so each new moniker has the same display name as its entry.
      for (auto& [c, e] : entries_) {
        ComPtr<IMoniker> moniker;
        if (FAILED(CreateItemMoniker(nullptr, e.name.c_str(), moniker.ReleaseAndGetAddressOf()))) return E_OUTOFMEMORY;
        names.push_back(std::move(moniker));
      }
    }
    auto* walk = new (std::nothrow) SnapshotEnum<IEnumMoniker, IMoniker>(std::move(names));
    if (!walk) return E_OUTOFMEMORY;
    walk->AddRef();
    *out = walk;
    return S_OK;
  }

  static constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = 0x000401E7;

 private:
  struct Entry {
    ComPtr<IUnknown> object;
    std::u16string name;
  };
  std::mutex lock_;
  std::map<DWORD, Entry> entries_;
  DWORD next_ = 1;
};

// The function-local static is built once even if several threads arrive together. Since it is
// never deleted, objects still registered are not released during static destruction.
RunningObjectTable& Table() {
  static RunningObjectTable* table = new RunningObjectTable();  // lives to the process's end
  return *table;
}

// The bind context and left-hand moniker play no part. The table supplies the object by this
// moniker's name, or MK_E_UNAVAILABLE, and the local reference goes once QueryInterface has given
// the caller its own.
HRESULT ItemMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  ComPtr<IUnknown> object;
  HRESULT hr = Table().GetObject(this, object.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return object->QueryInterface(iid, out);
}

HRESULT ItemMoniker::IsEqual(IMoniker* other) { return DisplayNameOf(other) == name_ ? S_OK : S_FALSE; }

HRESULT ItemMoniker::IsRunning(IBindCtx*, IMoniker*, IMoniker*) { return Table().IsRunning(this); }

class BindCtx final : public CUnknown, public IBindCtx {
 public:
  explicit BindCtx(IUnknown* outer) : CUnknown("BindCtx", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IBindCtx) return GetInterface(static_cast<IBindCtx*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT RegisterObjectBound(IUnknown* object) override {
    if (!object) return E_INVALIDARG;
    bound_.emplace_back(object);
    return S_OK;
  }
  HRESULT RevokeObjectBound(IUnknown* object) override {
    for (auto it = bound_.begin(); it != bound_.end(); ++it) {
      // Pointers are compared as given, so object must be the same interface pointer that was
      // registered. One match is removed per call: an object registered twice needs two revokes.
      if (it->Get() == object) {
        bound_.erase(it);
        return S_OK;
      }
    }
    return MK_E_NOTBOUND;
  }
  HRESULT ReleaseBoundObjects() override {
    bound_.clear();
    return S_OK;
  }
  // The leading :: is needed, as the unqualified name would find this member, which takes one
  // argument.
  HRESULT GetRunningObjectTable(IRunningObjectTable** table) override { return ::GetRunningObjectTable(0, table); }

 private:
  static constexpr HRESULT MK_E_NOTBOUND = static_cast<HRESULT>(0x800401E9u);
  std::vector<ComPtr<IUnknown>> bound_;
};

}  // namespace
}  // namespace lumi

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** out) {
  if (!out) return E_POINTER;
  *out = &lumi::Table();
  return S_OK;
}

// Delimiter and item are joined into one name, so "!" with "graph" and a null delimiter with
// "!graph" make equal monikers.
HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** out) {
  if (!out || !item) return E_INVALIDARG;
  std::u16string name = delimiter ? std::u16string(delimiter) : std::u16string();
  name += item;
  return lumi::NewComObject<lumi::ItemMoniker>(nullptr, IID_IMoniker, reinterpret_cast<void**>(out), name);
}

HRESULT CreateBindCtx(DWORD, IBindCtx** out) {
  return lumi::NewComObject<lumi::BindCtx>(nullptr, IID_IBindCtx, reinterpret_cast<void**>(out));
}
