// What every facet shares: the lazily fetched, counted graph interface
// (fetched on first use, kept until the facet's reset, a failed fetch
// passed on and tried again by the next call) and one-call lookups that
// release what they fetched on every path.
#pragma once

#include <utility>

#include "com/unknown.h"
#include "graph/private_interfaces.h"
#include "types/guid.h"

class CMMAPI;
class TQVGraphBuilder;

namespace control {

// The engine's graph builder; null when it has none.
TQVGraphBuilder* BuilderOf(CMMAPI* engine);

// One-call lookups through TGraph::QueryGraphInterface and
// TGraph::FindFilterInterface; E_NOTIMPL without a builder.
HRESULT QueryGraph(CMMAPI* engine, const GUID& iid, void** out);
HRESULT FindInFilters(CMMAPI* engine, const GUID& iid, void** out);

template <class I>
HRESULT QueryGraph(CMMAPI* engine, lumi::ComPtr<I>& out) {
  return QueryGraph(engine, InterfaceId<I>::Get(), out.OutVoid());
}
template <class I>
HRESULT FindInFilters(CMMAPI* engine, lumi::ComPtr<I>& out) {
  return FindInFilters(engine, InterfaceId<I>::Get(), out.OutVoid());
}

class CachedInterface {
 public:
  enum class Lookup { kGraph, kFilters };
  explicit CachedInterface(const GUID& iid, Lookup lookup = Lookup::kGraph) : iid_(iid), lookup_(lookup) {}
  CachedInterface(const CachedInterface&) = delete;
  CachedInterface& operator=(const CachedInterface&) = delete;

  // S_OK while held; otherwise the lookup's failure (passed on). Held, it
  // is a test in the caller; the lookup is a call of its own.
  HRESULT Fetch(CMMAPI* engine) { return held() ? S_OK : LookUp(engine); }
  IUnknown* get() const { return pointer_.Get(); }
  template <class I>
  I* as() const {
    return static_cast<I*>(pointer_.Get());
  }
  bool held() const { return has_ != 0 && pointer_; }
  void Reset() {
    has_ = 0;
    pointer_.Reset();
  }

 private:
  HRESULT LookUp(CMMAPI* engine);

  const GUID iid_;
  const Lookup lookup_;
  int32_t has_ = 0;
  lumi::ComPtr<IUnknown> pointer_;
};

// A thin forwarder: method M of the cached interface with the caller's
// arguments, or the lookup's failure.
template <typename M, typename... A>
HRESULT Forward(CMMAPI* engine, CachedInterface& cache, A&&... args) {
  const HRESULT hr = cache.Fetch(engine);
  if (FAILED(hr)) return hr;
  return lumi::CallPrivate<M>(cache.get(), std::forward<A>(args)...);
}

// Method M of an interface looked up for this call only.
template <typename M, typename... A>
HRESULT ForwardOnce(CMMAPI* engine, A&&... args) {
  lumi::ComPtr<IUnknown> iface;
  const HRESULT hr = QueryGraph(engine, M::kIid, iface.OutVoid());
  if (FAILED(hr) || !iface) return FAILED(hr) ? hr : E_NOINTERFACE;
  return lumi::CallPrivate<M>(iface.Get(), std::forward<A>(args)...);
}

// Same through TGraph::FindFilterInterface.
template <typename M, typename... A>
HRESULT ForwardToFilter(CMMAPI* engine, A&&... args) {
  lumi::ComPtr<IUnknown> iface;
  const HRESULT hr = FindInFilters(engine, M::kIid, iface.OutVoid());
  if (FAILED(hr) || !iface) return FAILED(hr) ? hr : E_NOINTERFACE;
  return lumi::CallPrivate<M>(iface.Get(), std::forward<A>(args)...);
}

// The facets' constructors refuse a null engine.
CMMAPI* RequireEngine(CMMAPI* engine);

}  // namespace control
