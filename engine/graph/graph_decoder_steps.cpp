// Graph-level decoder steps: adding sources and decoders with empty
// names, the hardware decoder choice, the routing mode and emptying the
// graph.
#include <string>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_factory.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_ids.h"
#include "graph/graph_object.h"
#include "graph/private_interfaces.h"

using lumi::ComPtr;

// One shared object, constructed on the first call.
GraphExternalSteps& ExternalGraphSteps() {
  static GraphExternalSteps steps;
  return steps;
}

// The local reference ends with the call; the filter lives on through the graph's own.
HRESULT TGraph::AddFilterByClsidUnnamed(REFCLSID clsid) {
  ComPtr<IBaseFilter> filter;
  return AddFilterByClsid(clsid, filter.ReleaseAndGetAddressOf(), "");
}

HRESULT TGraph::AddFilterByClsidUnnamedKeep(REFCLSID clsid, IBaseFilter** filter) {
  return AddFilterByClsid(clsid, filter, "");
}

HRESULT TGraph::AddFilterByClsidToUnnamed(REFCLSID clsid, IFilterGraph* graph) {
  ComPtr<IBaseFilter> filter;
  return AddFilterByClsidTo(clsid, filter.ReleaseAndGetAddressOf(), "", graph);
}

// Takes ownership of `path` at once, so it is freed on every return, the null-filter one included.
// If the filter was added but cannot load the path, *filter stays set and the filter is not
// removed here.
HRESULT TGraph::AddSourceWithPath(REFCLSID clsid, BSTR path, IBaseFilter** filter) {
  lumi::BStr owned;
  owned.Attach(path);
  if (!filter) return E_POINTER;
  HRESULT hr = AddFilterByClsid(clsid, filter, "");
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IFileSourceFilter> source;
  hr = (*filter)->QueryInterface(IID_IFileSourceFilter, source.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return PassHResult(source->Load(path ? path : u"", nullptr));
}

HRESULT TGraph::AddFileSource(const char16_t* path, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  const bool http = IsHttpUrl(SysAllocString(path ? path : u"")) != 0;
  // The scheme decides which of the first two sources is tried first; the other is still the
  // second choice, and the last two are the same for both.
  const GUID* candidates[] = {http ? &CLSID_QVSTREAM : &CLSID_AsyncReader, http ? &CLSID_AsyncReader : &CLSID_QVSTREAM,
                              &CLSID_SourceKind8, &CLSID_URLReader};
  for (const GUID* clsid : candidates) {
    ComPtr<IBaseFilter> candidate;
    if (FAILED(AddFilterByClsid(*clsid, candidate.ReleaseAndGetAddressOf(), ""))) continue;
    ComPtr<IFileSourceFilter> source;
    if (SUCCEEDED(candidate->QueryInterface(IID_IFileSourceFilter, source.OutVoid())) &&
        SUCCEEDED(source->Load(path ? path : u"", nullptr))) {
      // Whatever *filter already holds is released, so callers must pass in null or a reference
      // they own. It changes only on success.
      if (*filter) (*filter)->Release();
      *filter = candidate.Detach();
      return S_OK;
    }
    // A source that failed to load goes at once: pruning spares filters
    // without inputs, so it would otherwise be taken for the graph's source.
    if (graphBuilder) graphBuilder->RemoveFilter(candidate.Get());
  }
  return 0x8004027A;
}

// Without a class id the other graph picks the source itself through RenderFile; otherwise the
// named source is added, loaded and its pins rendered one by one.
HRESULT TGraph::RenderSourceIntoGraph(const char16_t* path, const CLSID* clsid, IGraphBuilder* otherGraph) {
  if (!clsid || *clsid == GUID_NULL) {
    if (!otherGraph) return E_UNEXPECTED;
    return otherGraph->RenderFile(path ? path : u"", nullptr);
  }
  ComPtr<IBaseFilter> filter;
  HRESULT hr = AddFilterByClsidTo(*clsid, filter.ReleaseAndGetAddressOf(), "", otherGraph);
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IFileSourceFilter> source;
  hr = filter->QueryInterface(IID_IFileSourceFilter, source.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  hr = source->Load(path ? path : u"", nullptr);
  if (FAILED(hr)) return PassHResult(hr);
  // Rendering runs on the other graph: the free pins go through it.
  for (int pass = 0; pass < 2; ++pass) {
    // The count restarts with each pass, and only the first attempt in a pass can fail the call.
    // If pin 1 connects and pin 2 fails, pass one carries on; in pass two pin 2 is the first free
    // pin, so failing again ends the call. A pass tries at most ten pins.
    int rendered = 0;
    for (OutputPinEnumerator o(filter.Get()); !o.end && rendered < 10; o.Next()) {
      if (IsPinConnected(o.current)) continue;
      hr = otherGraph->Render(o.current);
      if (rendered++ == 0 && FAILED(hr)) return PassHResult(hr);
    }
  }
  return S_OK;
}

HRESULT TGraph::AddDmoWrapper(REFCLSID dmoClsid, REFGUID dmoCategory, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  HRESULT hr = AddFilterByClsid(CLSID_DMOWrapperFilter, filter, "");
  if (FAILED(hr)) return hr;
  ComPtr<IDMOWrapperFilter> wrapper;
  hr = (*filter)->QueryInterface(IID_IDMOWrapperFilter, wrapper.OutVoid());
  if (FAILED(hr)) return hr;
  // The wrapper is an empty shell until Init tells it which DMO to host.
  return wrapper->Init(dmoClsid, dmoCategory);
}

// Mode 1 allows only the first decoder and mode 2 skips it; other modes try it and then fall back
// to the second. With mask 0x10, mode 1 gives E_FAIL while mode 0 goes straight to the second
// choice.
HRESULT TGraph::AddHardwareDecoder(IBaseFilter** filter, int32_t mode) {
  if (!filter) return E_POINTER;
  const uint32_t mask = engine ? engine->GetFilterSuppressionMask() : 0;
  // Only the lowest bit of this setting counts, whereas any nonzero value enables the second
  // decoder.
  const bool quartics = (GetDXSetting("DX_QuarticsSupport", 0) & 1) && !(mask & 0x10);
  auto tryQuartics = [&] { return AddFilterByFriendlyName(graphBuilder, KSCATEGORY_DATATRANSFORM, "QDecode Source", filter, ""); };
  if (mode == 1) return quartics ? tryQuartics() : E_FAIL;
  HRESULT hr = E_FAIL;
  if (mode != 2 && quartics) {
    hr = tryQuartics();
    if (SUCCEEDED(hr)) return hr;
  }
  if (GetDXSetting("DX_BroadcomSupport", 0) != 0 && !(mask & 0x40)) return AddFilterByClsid(CLSID_QVUNIDEC, filter, "");
  // Holds the first decoder's failure if it was tried, else E_FAIL.
  return hr;
}

// Works only while the graph can supply the control interface; otherwise the lookup's failure is
// returned and nothing is set.
HRESULT TGraph::SetDecoderRoutingMode(int32_t mode) {
  ComPtr<IUnknown> control;
  const HRESULT hr = QueryGraphInterface(lumi::priv::AudioDecoderRate::kIid, control.OutVoid());
  if (FAILED(hr)) return hr;
  return lumi::CallPrivate<lumi::priv::AudioDecoderRate::SetRoutingMode>(control.Get(), mode);
}

// The helper is looked up among the graph's filters, so its limit has to be set before they are
// removed. Without a helper or a graph builder that step is skipped, and the result is still S_OK.
HRESULT TGraph::EmptyGraph() {
  mediaTypeCodesOfFailedPin.clear();
  ComPtr<IUnknown> helper;
  if (FindFilterInterface(lumi::priv::RendererHelper::kIid, helper.OutVoid()) == S_OK)
    lumi::CallPrivate<lumi::priv::RendererHelper::SetLimit>(helper.Get(), 0x7FFFFFFFu, 0);
  if (graphBuilder) RemoveAllFilters(graphBuilder);
  return S_OK;
}
