// COM plumbing shared by the test doubles of outside COM servers: a
// reference-counted object base, a static class factory, and the module's
// own path (for the registration a test writes).
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "com/unknown.h"

#define LUMI_DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace lumi_double {

// Counts live objects, so a test sees releases.
inline std::atomic<int> g_alive{0};

template <typename Interface>
class RefCounted : public Interface {
 public:
  RefCounted() { ++g_alive; }
  virtual ~RefCounted() { --g_alive; }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == InterfaceId<Interface>::Get()) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{0};
};

// A factory that makes `Object` (default-constructed).
template <typename Object>
class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // static object
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new Object;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// The file this double was loaded from.
inline std::string OwnPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&OwnPath), &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

}  // namespace lumi_double
