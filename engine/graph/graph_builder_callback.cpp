/*
 * Answers intelligent connect on behalf of the builder. A selected filter is bound and inspected
 * before it may join the graph, a created one is configured by the control interfaces it exposes,
 * and a pin that cannot be rendered is reported to the client as media type codes. Failure codes
 * from the selection step make the graph builder pass over that filter, so they are verdicts as
 * much as errors.
 */
#include "graph/graph_builder_callback.h"

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine_guids.h"
#include "core/registry_helpers.h"
#include "graph/filter_creators.h"
#include "graph/graph_builder.h"
#include "graph/graph_client_callback.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "types/text.h"

using lumi::ComPtr;

HRESULT GraphBuilderCallback::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IAMGraphBuilderCallback) {
    *out = static_cast<IAMGraphBuilderCallback*>(this);
  } else if (iid == IID_IAMFilterGraphCallback) {
    *out = static_cast<IAMFilterGraphCallback*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// Binds the moniker to a real filter, because class id and renderer checks need an object; that
// instance is released on return.
HRESULT GraphBuilderCallback::SelectedFilter(IMoniker* moniker) {
  if (!moniker) return E_POINTER;
  ComPtr<IBindCtx> ctx;
  if (FAILED(CreateBindCtx(0, ctx.ReleaseAndGetAddressOf())) || !ctx) return E_UNEXPECTED;
  ComPtr<IBaseFilter> filter;
  if (FAILED(moniker->BindToObject(ctx.Get(), nullptr, IID_IBaseFilter, filter.OutVoid())) || !filter)
    return E_UNEXPECTED;

  // Class id and friendly name are vetted only while this flag is set; the renderer check below
  // runs either way.
  if (builder_->vetDecoders) {
    CLSID clsid = GUID_NULL;
    const HRESULT hr = filter->GetClassID(&clsid);
    if (FAILED(hr)) return hr;
    static const GUID kRefused[] = {GraphIdFromText("{AABC1235-776D-11D2-8010-00104B9B8592}"),
                                    GraphIdFromText("{0246CA20-776D-11D2-8010-00104B9B8592}"),
                                    GraphIdFromText("{7E2E0DC1-31FD-11D2-9C21-00104B3801F6}")};
    for (const GUID& r : kRefused)
      if (clsid == r) return E_UNEXPECTED;
    char16_t name[260] = {};
    if (SUCCEEDED(GetFilterFriendlyName(clsid, name, 260))) {
      // The comparison covers the terminating zero: only the exact name.
      if (strcasecmp(lumi::Utf16ToUtf8(name).c_str(), "Zeqhalvoro") == 0) return E_UNEXPECTED;
    }
  }

  // A second video renderer is refused. COM guarantees a stable pointer only for IUnknown, so both
  // sides are queried for it before they are compared.
  if (IsVideoRendererFilter(filter.Get())) {
    ComPtr<IBaseFilter> present;
    if (builder_->FindVideoRenderer(present.ReleaseAndGetAddressOf()) == S_OK && present) {
      ComPtr<IUnknown> a, b;
      filter->QueryInterface(IID_IUnknown, a.OutVoid());
      present->QueryInterface(IID_IUnknown, b.OutVoid());
      if (a.Get() != b.Get()) return E_UNEXPECTED;
    }
  }
  return S_OK;
}

// The three checks are independent: a filter exposing several of these interfaces gets each
// matching setup. Configuration results are ignored, so creation is never blocked here.
HRESULT GraphBuilderCallback::CreatedFilter(IBaseFilter* filter) {
  if (!filter) return S_OK;
  const GraphIds& ids = GetGraphIds();
  if (SupportsInterface(filter, ids.navigatorControl) == S_OK) ConfigureVideoDecoder(builder_, filter);
  if (SupportsInterface(filter, ids.audioDecoderControl) == S_OK) ConfigureAudioDecoder(builder_, filter);
  if (SupportsInterface(filter, ids.audioDecoderV4) == S_OK) ConfigureAudioEffect(builder_, filter);
  return S_OK;
}

HRESULT GraphBuilderCallback::UnableToRender(IPin* pin) {
  IQVGraphCallback2* client = nullptr;
  if (!builder_->engine || FAILED(builder_->engine->GetGraphCallback2(&client)) || !client) return S_FALSE;
  std::vector<int32_t> codes;
  // Types classified as 0 are left out, and repeated codes are kept.
  for (MediaTypeEnumerator e(pin); !e.end; e.Next()) {
    if (!e.current) continue;
    const int32_t code = ClassifyMediaSubtype(e.current->majortype, e.current->subtype);
    if (code != 0) codes.push_back(code);
  }
  int32_t retry = 0;
  // The list passes to the client, which deletes it.
  client->UnableToRender(new MediaTypeCodeList(codes), &retry);
  // S_OK makes the graph try the pin again. Otherwise the codes stay with the builder until
  // EmptyGraph clears them or another failed pin replaces them.
  if (retry) return S_OK;
  builder_->mediaTypeCodesOfFailedPin = std::move(codes);
  return S_FALSE;
}
