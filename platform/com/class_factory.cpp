// A class factory around a creator function.
#include <new>

#include "com/com_runtime.h"

namespace {

class FunctionClassFactory final : public CUnknown, public IClassFactory {
 public:
  FunctionClassFactory(IUnknown* outer, lumi::ClassCreator creator)
      : CUnknown("ClassFactory", outer), creator_(std::move(creator)) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An aggregating outer object must ask for the inner object's own IUnknown.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    try {
      return creator_(outer, iid, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  // A lock is a reference on the factory, so the object count keeps the
  // module loaded while the server is locked.
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      locks_.fetch_add(1);
      NonDelegatingAddRef();
      return S_OK;
    }
    LONG held = locks_.load();
    do {
      if (held == 0) return E_UNEXPECTED;  // unlocking what was never locked
    } while (!locks_.compare_exchange_weak(held, held - 1));
    NonDelegatingRelease();
    return S_OK;
  }

 private:
  lumi::ClassCreator creator_;
  std::atomic<LONG> locks_{0};
};

}  // namespace

namespace lumi {

HRESULT MakeClassFactory(ClassCreator creator, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!creator) return E_INVALIDARG;
  try {
    return NewComObject<FunctionClassFactory>(nullptr, iid, out, std::move(creator));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace lumi
