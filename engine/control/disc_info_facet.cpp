// The disc-information facet. Each of the three modules is loaded beside
// the engine on first use and kept until the engine goes; a failed load
// answers E_FAIL and the next call tries again.
#include "core/disc_info_facet.h"

#include <string>

#include "com/com_runtime.h"
#include "control/audio_facet_creators.h"
#include "control/disc_info_modules.h"
#include "control/facet_plumbing.h"
#include "core/cmmapi.h"
#include "core/engine_helpers.h"
#include "core/engine_module.h"
#include "types/text.h"

using lumi::ComPtr;

namespace {

// A module and the object made from it; both go together.
template <class Object>
struct ModuleObject {
  // Null until a load succeeds. It has to stay loaded as long as object is set, because the
  // object's code lives in it.
  HMODULE module = nullptr;
  Object* object = nullptr;
  // Releases the object before its module: Release runs code inside that library, and freeing the
  // library first would leave the call pointing at unmapped memory. Both fields end null, so a
  // second Drop does nothing and the slot can be loaded again.
  void Drop() {
    if (object) object->Release();
    object = nullptr;
    if (module) FreeLibrary(module);
    module = nullptr;
  }
};

// Query ids and item sizes of slots 3 to 21.
struct DiscQuery {
  uint32_t id;
  uint32_t size;
};

// Public methods go through one of three helpers, Query, Meta or Storage, which load the module
// they need and then make a single call on its object. A load error is returned before the object
// is touched, so using one module never loads the other two.
class CDiscInfoFacet final : public DiscInfoFacet {
 public:
  explicit CDiscInfoFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  // The disc-information object and module, the metadata object (closed
  // first) and module, then the storage manager and module.
  ~CDiscInfoFacet() {
    discInfo_.Drop();
    // The metadata module may never have been loaded, so the object is checked first. Close needs
    // a live object and so comes before the Drop that releases it.
    if (bdMeta_.object) bdMeta_.object->Close();
    bdMeta_.Drop();
    storage_.Drop();
  }

  HRESULT Reserved0(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT DiscInfoCall4(uintptr_t value) override {
    const HRESULT hr = LoadDiscInfo();
    return FAILED(hr) ? hr : discInfo_.object->Call4(value);
  }
  HRESULT DiscInfoCall5() override {
    const HRESULT hr = LoadDiscInfo();
    return FAILED(hr) ? hr : discInfo_.object->Call5();
  }
  // Queries without an index pass 0. The number in braces is the item size in bytes, so the buffer
  // here must have room for 16.
  HRESULT QueryDiscId(void* b) override { return Query({0x001, 16}, 0, b); }
  HRESULT Query101(void* b) override { return Query({0x101, 4}, 0, b); }
  HRESULT Query002(void* b) override { return Query({0x002, 2}, 0, b); }
  HRESULT Query102(void* b) override { return Query({0x102, 2}, 0, b); }
  HRESULT Query103(void* b) override { return Query({0x103, 2}, 0, b); }
  // The index goes through at its full 32 bits, unlike the indexed queries below: 0x10002 stays
  // 0x10002 here, while Query202 would ask for item 2.
  HRESULT Query104(uint32_t index, void* b) override { return Query({0x104, 4}, index, b); }
  HRESULT Query201(void* b) override { return Query({0x201, 2}, 0, b); }
  HRESULT Query202(uint32_t i, void* b) override { return Query({0x202, 4}, Low16(i), b); }
  HRESULT Query203(uint32_t i, void* b) override { return Query({0x203, 4}, Low16(i), b); }
  HRESULT Query204(uint32_t i, void* b) override { return Query({0x204, 4}, Low16(i), b); }
  HRESULT Query205(uint32_t i, void* b) override { return Query({0x205, 4}, Low16(i), b); }
  HRESULT Query206(uint32_t i, void* b) override { return Query({0x206, 4}, Low16(i), b); }
  HRESULT Query207(uint32_t i, void* b) override { return Query({0x207, 4}, Low16(i), b); }
  HRESULT Query301(void* b) override { return Query({0x301, 2}, 0, b); }
  HRESULT Query302(uint32_t i, void* b) override { return Query({0x302, 4}, Low16(i), b); }
  HRESULT Query303(uint32_t i, void* b) override { return Query({0x303, 4}, Low16(i), b); }
  HRESULT Query304(uint32_t i, void* b) override { return Query({0x304, 4}, Low16(i), b); }
  HRESULT Query401(void* b) override { return Query({0x401, 2}, 0, b); }
  HRESULT Query402(uint32_t i, void* b) override { return Query({0x402, 4}, Low16(i), b); }

  HRESULT MetaCall9(uintptr_t v) override { return Meta([v](IBDMetaInfo* m) { return m->Call9(v); }); }
  HRESULT MetaCall3(uintptr_t v) override { return Meta([v](IBDMetaInfo* m) { return m->Call3(v); }); }
  HRESULT MetaCall4(uintptr_t v) override { return Meta([v](IBDMetaInfo* m) { return m->Call4(v); }); }
  HRESULT MetaCall5(uintptr_t v) override { return Meta([v](IBDMetaInfo* m) { return m->Call5(v); }); }
  HRESULT MetaCall6() override { return Meta([](IBDMetaInfo* m) { return m->Call6(); }); }
  HRESULT MetaCall13(uintptr_t a, uintptr_t b) override {
    return Meta([a, b](IBDMetaInfo* m) { return m->Call13(a, b); });
  }

  // Fetches the first item in two passes, size and then bytes, into a block from CoTaskMemAlloc
  // that the caller comes to own. On entry *data must be null or an earlier block from the same
  // allocator, because success frees it. On an error both outputs keep their old values.
  HRESULT GetFirstMetaItem(void** data, uint32_t* size) override {
    if (!data || !size) return E_POINTER;
    int32_t count = 0;
    // Also loads the module, so bdMeta_.object can be used without a check once this succeeds.
    HRESULT hr = GetMetaItemCount(&count);
    if (FAILED(hr)) return hr;
    // An empty list is a failure here, since there is no item 0 to name.
    if (count < 1) return E_FAIL;
    char16_t name[256] = {};  // 512 bytes
    hr = bdMeta_.object->GetItemName(0, name);
    if (FAILED(hr)) return PassHResult(hr);
    // Forces a terminator in case the module filled all 256 characters; the name is read as a
    // string by the two calls that follow.
    name[255] = 0;
    uint32_t length = 0;
    hr = bdMeta_.object->GetItemData(nullptr, &length, name);
    if (FAILED(hr)) return PassHResult(hr);
    // An empty item still gets a real block: length 0 allocates 1 byte, so null can only mean that
    // memory ran out, and the caller receives a non-null pointer with size 0.
    void* block = CoTaskMemAlloc(length ? length : 1);
    if (!block) return E_OUTOFMEMORY;
    // length goes in as the size from the first pass, and what this call leaves in it is the size
    // reported to the caller.
    hr = bdMeta_.object->GetItemData(block, &length, name);
    if (FAILED(hr)) {
      CoTaskMemFree(block);
      return PassHResult(hr);
    }
    // The old block is freed only now that its replacement is complete. CoTaskMemFree accepts
    // null, so a first call needs no special case.
    CoTaskMemFree(*data);
    *data = block;
    *size = length;
    return hr;
  }
  // A failed load returns its error and leaves *count alone; a failed count sets it to -1 and
  // turns whatever error the module gave into E_FAIL.
  HRESULT GetMetaItemCount(int32_t* count) override {
    if (!count) return E_POINTER;
    HRESULT hr = LoadBdMeta();
    if (FAILED(hr)) return hr;
    hr = bdMeta_.object->GetItemCount(count);
    if (FAILED(hr)) {
      *count = -1;
      return E_FAIL;
    }
    return 0;
  }

  HRESULT StorageSetFolder(uintptr_t v) override { return Storage([=](IStorageManager* s) { return s->SetFolder(v); }); }
  HRESULT StorageGetOrganizationCount(uintptr_t o) override {
    return Storage([=](IStorageManager* s) { return s->GetOrganizationCount(o); });
  }
  HRESULT StorageGetOrganization(uintptr_t i, uintptr_t o) override {
    return Storage([=](IStorageManager* s) { return s->GetOrganization(i, o); });
  }
  HRESULT StorageGetDiscCount(uintptr_t a, uintptr_t o) override {
    return Storage([=](IStorageManager* s) { return s->GetDiscCount(a, o); });
  }
  HRESULT StorageGetDisc(uintptr_t a, uintptr_t b, uintptr_t o) override {
    return Storage([=](IStorageManager* s) { return s->GetDisc(a, b, o); });
  }
  HRESULT StorageGetSharedResourceCount(uintptr_t a, uintptr_t o) override {
    return Storage([=](IStorageManager* s) { return s->GetSharedResourceCount(a, o); });
  }
  HRESULT StorageGetSharedResource(uintptr_t a, uintptr_t b, uintptr_t o) override {
    return Storage([=](IStorageManager* s) { return s->GetSharedResource(a, b, o); });
  }
  HRESULT StorageDeleteOrganization(uintptr_t v) override {
    return Storage([=](IStorageManager* s) { return s->DeleteOrganization(v); });
  }
  HRESULT StorageSharedResourceStep(uintptr_t a, uintptr_t b) override {
    return Storage([=](IStorageManager* s) { return s->SharedResourceStep(a, b); });
  }
  HRESULT StorageDeleteDisc(uintptr_t a, uintptr_t b) override {
    return Storage([=](IStorageManager* s) { return s->DeleteDisc(a, b); });
  }
  HRESULT StorageCall13(uintptr_t a, uintptr_t b, uintptr_t c) override {
    return Storage([=](IStorageManager* s) { return s->Call13(a, b, c); });
  }

 private:
  // Keeps the low 16 bits of an index: 0x00010005 becomes 5, so indexes that differ only in the
  // upper half ask for the same item.
  static uint32_t Low16(uint32_t index) { return index & 0xFFFFu; }

  HRESULT Query(DiscQuery query, uint32_t index, void* buffer) {
    const HRESULT hr = LoadDiscInfo();
    if (FAILED(hr)) return hr;
    // A local copy, because the module takes the size by pointer. Anything it writes back is
    // dropped, and the caller has to know the item size from the query.
    uint32_t size = query.size;
    return discInfo_.object->Query(query.id, index, buffer, &size);
  }
  // The call runs only with a loaded object, and its result is returned as it is. The lambdas
  // capture their arguments by value and run before this returns.
  template <typename Call>
  HRESULT Meta(Call call) {
    const HRESULT hr = LoadBdMeta();
    return FAILED(hr) ? hr : call(bdMeta_.object);
  }
  template <typename Call>
  HRESULT Storage(Call call) {
    const HRESULT hr = LoadStorage();
    return FAILED(hr) ? hr : call(storage_.object);
  }

  // The engine's extension object, handed to a module's object once made.
  // The engine keeps its one reference and hands out none: nothing here
  // releases it.
  template <typename Hand>
  void HandExtension(Hand hand) {
    IUnknown* extension = nullptr;
    // Having no extension is not an error: the hand-over is skipped and the load still counts as
    // successful.
    if (SUCCEEDED(engine_->QueryExtension(&extension)) && extension) hand(extension);
  }

  // Fills a slot completely or leaves it empty. make receives the loaded module and the address of
  // the slot's object, so each module supplies only its own way of creating one.
  template <class Object, typename Make>
  static HRESULT Load(ModuleObject<Object>& slot, const char16_t* file, Make make) {
    if (slot.object) return S_OK;
    slot.module = LoadLibraryW(JoinPath(lumi::Utf8ToUtf16(EngineModuleFolder()), file).c_str());
    // The order matters: make runs only with a module, and the last test catches a maker that
    // reports success but leaves the object null.
    if (!slot.module || FAILED(make(slot.module, &slot.object)) || !slot.object) {
      // Unloads a module whose object could not be made. Otherwise the next attempt would
      // overwrite the handle and that library reference would never be freed.
      slot.Drop();
      return PassHResult(E_FAIL);
    }
    return S_OK;
  }

  HRESULT LoadDiscInfo() {
    // Load answers S_OK for a full slot as well as for a fresh one, so this earlier test is what
    // limits the extension hand-over to the call that made the object.
    if (discInfo_.object) return S_OK;
    const HRESULT hr = Load(discInfo_, u"QVDiscInfo.dll", [](HMODULE module, IDiscInfo** out) {
      auto create = reinterpret_cast<CreateDiscInfoFn>(GetProcAddress(module, "CreateDiscInfo"));
      return create ? create(out) : E_FAIL;
    });
    if (SUCCEEDED(hr)) HandExtension([this](IUnknown* e) { discInfo_.object->SetExtension(e); });
    return hr;
  }
  HRESULT LoadBdMeta() {
    if (bdMeta_.object) return S_OK;
    const HRESULT hr = Load(bdMeta_, u"QVBDMetaInfo.dll", [](HMODULE module, IBDMetaInfo** out) {
      auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
      if (!get) return E_FAIL;
      // Released when the lambda returns, before Load can drop the module on failure, so the
      // factory never outlives its library.
      ComPtr<IClassFactory> factory;
      HRESULT result = get(CLSID_BDMetaInfo, IID_IClassFactory, factory.OutVoid());
      if (FAILED(result) || !factory) return E_FAIL;
      // Writes straight into the slot's object, which then holds the reference that Drop releases.
      return factory->CreateInstance(nullptr, IID_IBDMetaInfo, reinterpret_cast<void**>(out));
    });
    if (SUCCEEDED(hr)) HandExtension([this](IUnknown* e) { bdMeta_.object->SetExtension(e); });
    return hr;
  }
  // No extension is handed over here, so Load's own test for a full slot is enough.
  HRESULT LoadStorage() {
    return Load(storage_, u"QVBUMgr.dll", [](HMODULE module, IStorageManager** out) {
      auto create = reinterpret_cast<CreateStorageManagerFn>(GetProcAddress(module, "CreateQVBUMgr"));
      return create ? create(out) : E_FAIL;
    });
  }

  CMMAPI* engine_;
  // ModuleObject has no destructor, so these slots are emptied only by the explicit Drop calls in
  // the facet's destructor; a new slot needs one there too.
  ModuleObject<IDiscInfo> discInfo_;
  ModuleObject<IBDMetaInfo> bdMeta_;
  ModuleObject<IStorageManager> storage_;
};

}  // namespace

PartCreator<DiscInfoFacet> DiscInfoFacetCreator() { return control::CreatorOf<DiscInfoFacet, CDiscInfoFacet>(); }
