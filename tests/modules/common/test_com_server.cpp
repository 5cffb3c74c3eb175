// A COM module double: serves CLSID_TestComObject (ITestValue answering 42),
// answers S_OK without a factory for CLSID_TestComNullFactory, and its
// DllCanUnloadNow says what the test set.
#include <atomic>

#include "probe_api.h"

namespace {

// Lives in the loaded image, so a freshly loaded server answers S_OK again.
std::atomic<HRESULT> g_can_unload{S_OK};

// Starts with no references, so the creator must take one before handing it out.
class TestValue final : public ITestValue {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITestValue) {
      *out = static_cast<ITestValue*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  int Value() override { return 42; }

 private:
  std::atomic<ULONG> refs_{0};
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is never deleted, so the counts are fixed and only need to be nonzero.
  ULONG AddRef() override { return 2; }  // static object
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new TestValue;
    // A temporary reference guards the query. On success the count goes 1, 2, 1 and the caller
    // owns the last one; for an unsupported interface it goes 1, 0 and the object deletes itself.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  // Success with a null pointer is deliberate: it lets a test see how the caller treats a missing
  // factory.
  if (clsid == CLSID_TestComNullFactory) return S_OK;
  if (clsid != CLSID_TestComObject) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_can_unload.load(); }

// Takes effect at the next DllCanUnloadNow call.
extern "C" __attribute__((visibility("default"))) void TestComSetCanUnload(HRESULT answer) {
  g_can_unload.store(answer);
}
