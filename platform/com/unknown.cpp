/*
 * Keeps a reference count per object and a count of live objects per process, deleting an object
 * when its last non-delegating reference is released.
 */
#include "com/unknown.h"

namespace {
std::atomic<LONG> g_objects{0};
}

CUnknown::CUnknown(const char* name, IUnknown* outer) : name_(name), owner_(outer ? outer : &inner_) {
  g_objects.fetch_add(1, std::memory_order_relaxed);
}

CUnknown::~CUnknown() { g_objects.fetch_sub(1, std::memory_order_acq_rel); }

LONG CUnknown::ObjectCount() { return g_objects.load(std::memory_order_acquire); }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Hands out the inner face, not the owner, so the new reference lands on this object's own count
  // even when it is aggregated.
  if (iid == IID_IUnknown) return GetInterface(&inner_, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(ref_.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG CUnknown::NonDelegatingRelease() {
  // Release order publishes this thread's last writes; acquire order lets the deleting thread see
  // everyone's before the destructor runs.
  const LONG left = ref_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // A reference taken and dropped again inside the destructor must not
    // come back here and delete twice.
    ref_.store(1, std::memory_order_relaxed);
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT CUnknown::GetInterface(IUnknown* iface, void** out) {
  if (!out) return E_POINTER;
  *out = iface;
  iface->AddRef();
  return S_OK;
}
