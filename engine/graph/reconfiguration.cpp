// Reconfigurations after a media event: the source's output chain is
// taken down and built again between the source control's phases 1 and 2,
// and the DV stream chain the second of them builds.
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/builder_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_creators.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"

using lumi::ComPtr;

namespace {

// The frame grab interface of the primary video decoders.
const GUID& FrameGrabId() { return lumi::priv::DecoderSettings::kIid; }

}  // namespace

// The source filter stays in the graph; only what hangs behind it is replaced. rebuild runs once,
// with a borrowed pointer that is good for the length of the call, and must leave a complete
// output chain, because the renderer settings and Run follow directly.
HRESULT TGraphUtility::Reconfigure(bool sourcePlayer, const std::function<HRESULT(IBaseFilter* source)>& rebuild) {
  auto phase = [this, sourcePlayer](int32_t value) {
    // The phases are notices: a source without the control still rebuilds.
    if (sourcePlayer)
      SetSourcePlayerPhase(value);
    else
      SetSourceControlPhase(value);
  };
  phase(1);
  ComPtr<IMediaControl> control;
  HRESULT hr = builder->QueryGraphInterface(IID_IMediaControl, control.OutVoid());
  if (FAILED(hr)) return hr;
  if (!control) return E_NOINTERFACE;
  // DirectShow pins refuse to connect or disconnect while their filter is active, so the stop has
  // to come before the chain is touched.
  hr = control->Stop();
  if (FAILED(hr)) return hr;
  VideoWindowState placement;
  // This call comes before the removal, while the old renderer is still in the graph. The same
  // placement is handed on once the new renderer exists.
  PlaceVideoWindow(&placement, builder->graphBuilder, 0);
  ComPtr<IBaseFilter> source;
  hr = builder->FindSourceFilter(source.ReleaseAndGetAddressOf());
  // A success code without a filter becomes E_FAIL, so callers don't take a missing source for a
  // finished rebuild.
  if (FAILED(hr) || !source) return FAILED(hr) ? hr : E_FAIL;
  RemoveDownstreamChain(source.Get());
  hr = rebuild(source.Get());
  if (FAILED(hr)) return hr;  // stopped, without phase 2
  // The mode is set on an interface of the renderer, and the rebuild may have brought a new one,
  // so it has to be applied again.
  ApplyAspectRatioMode();
  PlaceVideoWindowNotify(&placement, builder->graphBuilder, 0);
  NotifyGraphEvent(0x8001, 0, 0);
  builder->DumpGraphToFile();
  phase(2);
  return control->Run();
}

namespace {

// The cast gives null for missing routines as well as for another type; the callers then return
// E_NOTIMPL before the graph is stopped.
GraphRoutines* RoutinesOf(TQVGraphBuilder* builder) { return dynamic_cast<GraphRoutines*>(builder->routines); }

}  // namespace

HRESULT TGraphUtility::ReconfigureOnEventA(REFGUID decoderClass) {
  GraphRoutines* routines = RoutinesOf(builder);
  if (!routines) return E_NOTIMPL;
  // The lambda runs after the old chain is gone. The copy keeps the class id valid even if the
  // caller's reference pointed into something released with it.
  const GUID decoder = decoderClass;
  return Reconfigure(false, [&](IBaseFilter* source) { return routines->BdreOutputChain(source, decoder); });
}

HRESULT TGraphUtility::ReconfigureOnEventB() {
  GraphRoutines* routines = RoutinesOf(builder);
  if (!routines) return E_NOTIMPL;
  return Reconfigure(false, [&](IBaseFilter* source) {
    const HRESULT hr = routines->ConnectDvStream(source);
    if (FAILED(hr)) return hr;
    if (GetDXSetting("DX_BDRE_ENABLE_QVAUTS", 0) == 1) builder->InsertAudioProcessing(4);
    // Pruning has to follow the connections: until then the new splitter and codec are themselves
    // unconnected.
    builder->PruneUnconnectedFilters();
    return S_OK;
  });
}

HRESULT TGraphUtility::ReconfigureOnEventC(REFGUID primary, REFGUID secondary) {
  GraphRoutines* routines = RoutinesOf(builder);
  if (!routines) return E_NOTIMPL;
  const GUID first = primary, second = secondary;
  return Reconfigure(true, [&](IBaseFilter* source) {
    // At most two grabbers are taken out. Each pass searches afresh, and the removal below is what
    // lets the second search reach a different filter.
    for (int i = 0; i < 2; ++i) {
      ComPtr<IBaseFilter> grabber;
      if (builder->FindFirstWithInterface(FrameGrabId(), grabber.ReleaseAndGetAddressOf()) != S_OK || !grabber) break;
      RemoveDownstreamChain(grabber.Get());
      IBaseFilter* gone = grabber.Detach();
      builder->RemoveFilter(&gone);
      // A pointer still set after RemoveFilter still carries the reference detached above.
      if (gone) gone->Release();
    }
    // The audio chain went with the rest: the mixer chain comes back too.
    return routines->BdOutputChain(source, first, second, 1);
  });
}

HRESULT GraphRoutines::ConnectDvStream(IBaseFilter* source) {
  ComPtr<IBaseFilter> splitter, codec;
  HRESULT hr = b.AddFilterByClsid(CLSID_DVSplitter, splitter.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  hr = b.AddFilterByClsid(CLSID_DVVideoCodec, codec.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  // Interleaved DV carries picture and sound in one stream, so the source's pin goes to the
  // splitter, whose outputs are read only afterwards.
  for (OutputPinEnumerator o(source); !o.end; o.Next())
    if (PinOffersMajorType(o.current, MEDIATYPE_Interleaved)) ConnectPinToFilter(o.current, splitter.Get());
  ComPtr<IBaseFilter> renderer;
  for (OutputPinEnumerator o(splitter.Get()); !o.end; o.Next()) {
    if (PinOffersMajorType(o.current, MEDIATYPE_Video)) {
      ConnectPinToFilterDirect(o.current, codec.Get(), nullptr);
    } else if (PinOffersMajorType(o.current, MEDIATYPE_Audio)) {
      // The renderer is kept across the loop: a second audio pin meets the same one, and a new one
      // is created only if the graph has none.
      if (!renderer && b.FindAudioRenderer(renderer.ReleaseAndGetAddressOf()) != S_OK) {
        renderer.Reset();
        hr = ChooseAudioRenderer(renderer.ReleaseAndGetAddressOf(), "");
        if (FAILED(hr)) return PassHResult(hr);
      }
      ConnectPinToFilterDirect(o.current, renderer.Get(), nullptr);
    }
  }
  hr = b.AttachRendererHelper(codec.Get(), 0);
  return FAILED(hr) ? PassHResult(hr) : 0;
}
