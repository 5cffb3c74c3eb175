// Test double of the maker's three disc-information modules: one library
// exporting all three entry points, copied beside a test engine under each
// module's name. Every call is written to the copy's log ("info 6 514 5 4",
// "meta 11", "store 3 7", "release info"); TestLog hands it out and
// TestSetMetaItems sets the metadata item count.
#include <cstring>
#include <string>

#include "control/disc_info_modules.h"

// Hands out reference-counted recording objects: their logged methods append an entry to one
// shared string and report success. The metadata path has two stages, since DllGetClassObject
// gives a Factory and its CreateInstance gives the MetaInfo. The log and the item count are
// globals with internal linkage, so objects from one loaded copy share them. A test calls
// TestSetMetaItems before the code under test asks for the count, and TestClearLog between phases.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_log;
int32_t g_metaItems = 0;
// The sizeof used below counts the terminator, so the item is 10 bytes: nine characters and a
// zero.
const char g_metaData[] = "meta-data";

// A semicolon ends every entry, including the last, so two calls read "info 5;meta 11;".
void Log(const std::string& entry) { g_log += entry + ";"; }
std::string N(uintptr_t v) { return std::to_string(v); }

template <class I>
class Counted : public I {
 public:
  explicit Counted(const char* name) : name_(name) {}
  // Release deletes through this base, so the destructor has to be virtual for the derived object
  // to be destroyed properly.
  virtual ~Counted() = default;
  // Refuses every interface, so a caller can use only the pointer it got at creation.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    if (--refs_ == 0) {
      // Logged before the delete, because name_ is gone afterwards; for the same reason the result
      // is a literal 0 and not refs_.
      Log(std::string("release ") + name_);
      delete this;
      return 0;
    }
    return refs_;
  }

 private:
  const char* name_;
  // The creator's pointer is this first reference, so one unmatched Release takes 1 to 0 and
  // deletes the object.
  ULONG refs_ = 1;
};

class DiscInfo final : public Counted<IDiscInfo> {
 public:
  DiscInfo() : Counted("info") {}
  // Logs only whether a pointer came, as an address would differ between runs. No reference is
  // taken on it.
  HRESULT SetExtension(IUnknown* e) override { return Log(std::string("info 3 ") + (e ? "ext" : "null")), S_OK; }
  HRESULT Call4(uintptr_t v) override { return Log("info 4 " + N(v)), S_OK; }
  HRESULT Call5() override { return Log("info 5"), S_OK; }
  HRESULT Query(uint32_t id, uint32_t index, void* buffer, uint32_t* size) override {
    // The size is logged as the caller passed it and is not changed; that many bytes are then
    // filled with 0x5A.
    Log("info 6 " + N(id) + " " + N(index) + " " + N(*size));
    std::memset(buffer, 0x5A, *size);
    return S_OK;
  }
};

class MetaInfo final : public Counted<IBDMetaInfo> {
 public:
  MetaInfo() : Counted("meta") {}
  HRESULT Call3(uintptr_t v) override { return Log("meta 3 " + N(v)), S_OK; }
  HRESULT Call4(uintptr_t v) override { return Log("meta 4 " + N(v)), S_OK; }
  HRESULT Call5(uintptr_t v) override { return Log("meta 5 " + N(v)), S_OK; }
  HRESULT Call6() override { return Log("meta 6"), S_OK; }
  // Serves both steps of a size-then-data query: a null buffer logs "size", any other logs "data",
  // and both set the size to 10. The buffer needs room for all 10 bytes.
  HRESULT GetItemData(void* buffer, uint32_t* size, const char16_t* name) override {
    Log(std::string("meta 7 ") + (buffer ? "data" : "size") + (name && name[0] == u'i' ? " item0" : ""));
    if (buffer) std::memcpy(buffer, g_metaData, sizeof g_metaData);
    *size = sizeof g_metaData;
    return S_OK;
  }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Call9(uintptr_t v) override { return Log("meta 9 " + N(v)), S_OK; }
  HRESULT SetExtension(IUnknown* e) override { return Log(std::string("meta 10 ") + (e ? "ext" : "null")), S_OK; }
  HRESULT Close() override { return Log("meta 11"), S_OK; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Call13(uintptr_t a, uintptr_t b) override { return Log("meta 13 " + N(a) + " " + N(b)), S_OK; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT GetItemCount(int32_t* count) override {
    // A negative count makes the call fail and leaves the output untouched; zero is a success with
    // no items.
    if (g_metaItems < 0) return E_UNEXPECTED;
    *count = g_metaItems;
    return S_OK;
  }
  HRESULT GetItemName(uint32_t, char16_t* name) override {
    const char16_t item[] = u"item0";
    // Copies 12 bytes, five characters and the terminator, whatever the index.
    std::memcpy(name, item, sizeof item);
    return S_OK;
  }
};

class Factory final : public Counted<IClassFactory> {
 public:
  Factory() : Counted("factory") {}
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
    if (iid != IID_IBDMetaInfo) return E_NOINTERFACE;
    *out = static_cast<IBDMetaInfo*>(new MetaInfo);
    return S_OK;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

class Storage final : public Counted<IStorageManager> {
 public:
  Storage() : Counted("store") {}
  HRESULT SetFolder(uintptr_t v) override { return Log("store 3 " + N(v)), S_OK; }
  // From here to DeleteDisc only the slot number is logged and the arguments are dropped.
  HRESULT GetOrganizationCount(uintptr_t) override { return Log("store 4"), S_OK; }
  HRESULT GetOrganization(uintptr_t, uintptr_t) override { return Log("store 5"), S_OK; }
  HRESULT GetDiscCount(uintptr_t, uintptr_t) override { return Log("store 6"), S_OK; }
  HRESULT GetDisc(uintptr_t, uintptr_t, uintptr_t) override { return Log("store 7"), S_OK; }
  HRESULT GetSharedResourceCount(uintptr_t, uintptr_t) override { return Log("store 8"), S_OK; }
  HRESULT GetSharedResource(uintptr_t, uintptr_t, uintptr_t) override { return Log("store 9"), S_OK; }
  HRESULT DeleteOrganization(uintptr_t) override { return Log("store 10"), S_OK; }
  HRESULT SharedResourceStep(uintptr_t, uintptr_t) override { return Log("store 11"), S_OK; }
  HRESULT DeleteDisc(uintptr_t, uintptr_t) override { return Log("store 12"), S_OK; }
  HRESULT Call13(uintptr_t a, uintptr_t b, uintptr_t c) override {
    return Log("store 13 " + N(a) + " " + N(b) + " " + N(c)), S_OK;
  }
};

}  // namespace

EXPORT HRESULT CreateDiscInfo(IDiscInfo** out) {
  *out = new DiscInfo;
  return S_OK;
}
EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  // Both ids must match; otherwise the output is left unwritten.
  if (clsid != CLSID_BDMetaInfo || iid != IID_IClassFactory) return CLASS_E_CLASSNOTAVAILABLE;
  *out = static_cast<IClassFactory*>(new Factory);
  return S_OK;
}
EXPORT HRESULT CreateQVBUMgr(IStorageManager** out) {
  *out = new Storage;
  return S_OK;
}
// The pointer is into the live string, so copy the text before another call logs or clears it.
EXPORT const char* TestLog() { return g_log.c_str(); }
EXPORT void TestClearLog() { g_log.clear(); }
EXPORT void TestSetMetaItems(int32_t count) { g_metaItems = count; }
