// Test double of the outside file-system manager module: one class whose
// extension object records operation 23 and shows its reference count.
#include <atomic>
#include <string>

#include "core/file_system_manager.h"

namespace {

// Kept outside the extension so that the exported getters can still read the last call after the
// object is gone.
int g_configureCalls = 0;
int g_configureCode = 0;
int g_configureThird = -1;
std::u16string g_configureRoot;

class Extension;
std::atomic<Extension*> g_live{nullptr};  // the newest extension while it lives

class Extension final : public IFileSystemManagerExtension {
 public:
  Extension() { g_live = this; }
  ~Extension() {
    Extension* self = this;
    // Clears the pointer only if it still names this object: with A created before B, destroying A
    // leaves B recorded. A failed exchange overwrites its first argument, hence the local copy.
    g_live.compare_exchange_strong(self, nullptr);
  }
  ULONG refs() const { return refs_; }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IFileSystemManagerExtension) return *out = nullptr, E_NOINTERFACE;
    AddRef();
    *out = static_cast<IFileSystemManagerExtension*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
// Numbering starts at 3 because the three IUnknown methods take 0 to 2.
#define RESERVED(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }
  RESERVED(3) RESERVED(4) RESERVED(5) RESERVED(6) RESERVED(7) RESERVED(8) RESERVED(9) RESERVED(10) RESERVED(11)
  RESERVED(12) RESERVED(13) RESERVED(14) RESERVED(15) RESERVED(16) RESERVED(17) RESERVED(18) RESERVED(19)
  RESERVED(20) RESERVED(22)
#undef RESERVED
  HRESULT Notify() override { return S_OK; }
  HRESULT Configure(int32_t code, BSTR root, int32_t third) override {
    ++g_configureCalls;
    g_configureCode = code;
    g_configureThird = third;
    // Copies the text, so the record does not depend on the caller's string; null is recorded as
    // empty.
    g_configureRoot = root ? root : u"";
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class Factory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  // The factory is a static object, so its count is a constant and Release never deletes it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    // The new object starts with one reference. A successful query makes it two and Release leaves
    // the caller's one; a refused query leaves one, and Release deletes the object.
    auto* object = new Extension;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  static Factory factory;
  if (clsid != CLSID_FileSystemManager) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}
// The newest extension's reference count, 0 once it is gone.
extern "C" __attribute__((visibility("default"))) unsigned TestExtensionRefs() {
  const Extension* live = g_live;
  return live ? live->refs() : 0;
}
extern "C" __attribute__((visibility("default"))) int TestConfigureCalls() { return g_configureCalls; }
extern "C" __attribute__((visibility("default"))) int TestConfigureCode() { return g_configureCode; }
extern "C" __attribute__((visibility("default"))) int TestConfigureThird() { return g_configureThird; }
// The pointer holds only until the next Configure, which assigns the string anew.
extern "C" __attribute__((visibility("default"))) const char16_t* TestConfigureRoot() {
  return g_configureRoot.c_str();
}
