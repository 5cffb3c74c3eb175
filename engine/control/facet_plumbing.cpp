/*
 * Finds COM interfaces for the facets, either on the graph itself or among its filters, and caches
 * them on request. Both lookups clear the output first and answer E_NOTIMPL while the engine has
 * no graph builder.
 */
#include "control/facet_plumbing.h"

#include <stdexcept>

#include "core/cmmapi.h"
#include "core/engine_helpers.h"
#include "graph/graph_builder.h"

namespace control {

TQVGraphBuilder* BuilderOf(CMMAPI* engine) { return engine ? engine->graphBuilder.get() : nullptr; }

HRESULT QueryGraph(CMMAPI* engine, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TQVGraphBuilder* builder = BuilderOf(engine);
  if (!builder) return E_NOTIMPL;
  const HRESULT hr = builder->QueryGraphInterface(iid, out);
  // A success that delivers no pointer becomes a failure, so callers may use the pointer after
  // testing the result alone.
  if (SUCCEEDED(hr) && !*out) return E_NOINTERFACE;
  return hr;
}

HRESULT FindInFilters(CMMAPI* engine, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TQVGraphBuilder* builder = BuilderOf(engine);
  if (!builder) return E_NOTIMPL;
  const HRESULT hr = builder->FindFilterInterface(iid, out);
  if (SUCCEEDED(hr) && !*out) return E_NOINTERFACE;
  return hr;
}

// The held mark is set only on success, after a lookup in the place chosen for this interface.
HRESULT CachedInterface::LookUp(CMMAPI* engine) {
  const HRESULT hr = lookup_ == Lookup::kGraph ? QueryGraph(engine, iid_, pointer_.OutVoid())
                                               : FindInFilters(engine, iid_, pointer_.OutVoid());
  if (FAILED(hr)) {
    pointer_.Reset();
    return PassHResult(hr);
  }
  has_ = 1;
  return S_OK;
}

// Throws instead of returning null so that a facet's constructor cannot finish without an engine.
CMMAPI* RequireEngine(CMMAPI* engine) {
  if (!engine) throw std::invalid_argument("a facet needs its engine");
  return engine;
}

}  // namespace control
