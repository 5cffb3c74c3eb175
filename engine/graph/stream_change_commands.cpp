// Builder commands that re-wire a graph in use: the player filter mode, the
// stream-buffer source's decoders after a stream change, and the
// deinterlace modes the renderer offers.
#include <algorithm>
#include <vector>

#include "com/com_runtime.h"
#include "core/engine_helpers.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "graph/build_scope.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

constexpr DWORD kMaxDeinterlaceModes = 30;

// The modes of one deinterlace control for the renderer's input picture.
template <typename Control, typename Desc>
HRESULT ModesOf(Control* control, Desc* desc, std::vector<GUID>& modes) {
  desc->dwSize = sizeof *desc;  // the renderer refuses a description of another size
  DWORD count = 0;
  HRESULT hr = control->GetNumberOfDeinterlaceModes(desc, &count, nullptr);
  if (FAILED(hr)) return PassHResult(hr);
  if (count == 0 || count > kMaxDeinterlaceModes) return E_UNEXPECTED;
  GUID found[kMaxDeinterlaceModes] = {};
  hr = control->GetNumberOfDeinterlaceModes(desc, &count, found);
  if (FAILED(hr)) return PassHResult(hr);
  modes.assign(found, found + std::min(count, kMaxDeinterlaceModes));
  return S_OK;
}

// Replaces a decoder fed from its first input by `replacement`, rendering
// the source's free outputs again.
void ReplaceDecoder(TQVGraphBuilder* b, REFCLSID decoderClass, REFCLSID replacement, IBaseFilter* source) {
  ComPtr<IBaseFilter> decoder;
  if (b->FindFilterByClsid(decoderClass, decoder.ReleaseAndGetAddressOf()) != S_OK || !decoder) return;
  ComPtr<IBaseFilter> feeding;
  b->utility->GetUpstreamFilter(decoder.Get(), feeding.ReleaseAndGetAddressOf());
  DisconnectFilterPins(decoder.Get());
  IBaseFilter* gone = decoder.Detach();
  b->RemoveFilter(&gone);
  if (feeding && feeding.Get() != source) {
    DisconnectFilterPins(feeding.Get());
    gone = feeding.Detach();
    b->RemoveFilter(&gone);
  }
  b->AddFilterByClsidUnnamed(replacement);
  b->RenderFreeOutputPins(source, 10);
}

}  // namespace

HRESULT TGraphUtility::SetFilterMode(int32_t mode) {
  GraphEngine* engine = builder->engine;
  if (CWmpHost* host = engine ? engine->GetMediaPlayerHost() : nullptr) return host->SetPlayerFilterMode(mode);
  ComPtr<IUnknown> component;
  HRESULT hr = builder->FindFilterInterface(priv::EffectComponent::kIid, component.OutVoid());
  if (FAILED(hr) || !component) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  ComPtr<IBaseFilter> effect;
  hr = component->QueryInterface(IID_IBaseFilter, effect.OutVoid());
  if (FAILED(hr) || !effect) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  ComPtr<IUnknown> a, b;
  const HRESULT queryA = lumi::QueryPrivate(effect.Get(), priv::EffectStream::kIid, a);
  const HRESULT queryB = lumi::QueryPrivate(effect.Get(), priv::EffectSwitch::kIid, b);
  switch (mode) {
    case 1: {
      // Decode without output: no clock, no audio chain, a null renderer
      // in place of the video renderer.
      ComPtr<IMediaFilter> filter;
      if (SUCCEEDED(builder->QueryGraphInterface(IID_IMediaFilter, filter.OutVoid())) && filter) filter->SetSyncSource(nullptr);
      RemoveAudioOutputChain();
      ComPtr<IBaseFilter> renderer;
      if (builder->FindVideoRenderer(renderer.ReleaseAndGetAddressOf()) == S_OK && renderer) {
        DisconnectFilterPins(renderer.Get());
        IBaseFilter* gone = renderer.Detach();
        builder->RemoveFilter(&gone);
      }
      ComPtr<IBaseFilter> sink;
      hr = builder->AddFilterByClsid(CLSID_NullRenderer, sink.ReleaseAndGetAddressOf(), "");
      if (FAILED(hr) || !sink) return PassHResult(FAILED(hr) ? hr : E_FAIL);
      return ConnectFilters(effect.Get(), sink.Get());
    }
    case 2:
    case 3:
      if (FAILED(queryA) || !a) return FAILED(queryA) ? queryA : E_NOINTERFACE;
      return CallPrivate<priv::EffectStream::SetOutput>(a.Get(), mode == 3 ? 1 : 0);
    case 4:
    case 5:
      if (FAILED(queryB) || !b) return FAILED(queryB) ? queryB : E_NOINTERFACE;
      return CallPrivate<priv::EffectSwitch::SetPassThrough>(b.Get(), mode == 5 ? 1 : 0);
    case 6:
    case 7:
      if (FAILED(queryB) || !b) return FAILED(queryB) ? queryB : E_NOINTERFACE;
      return CallPrivate<priv::EffectSwitch::Enable>(b.Get(), mode == 6 ? 1 : 0);
    default:
      return E_NOTIMPL;
  }
}

HRESULT TGraphUtility::HandleVideoStreamChange(intptr_t /*parameter*/) {
  if (builder->stateWord != 11) return 1;  // only the stream-buffer source
  ComPtr<IBaseFilter> source;
  HRESULT hr = builder->FindSourceFilter(source.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !source) return PassHResult(FAILED(hr) ? hr : E_FAIL);
  int32_t state = 0;
  if (builder->engine) builder->engine->GetPlayState(1000, &state, nullptr);
  static const GUID kSystemVideoDecoder = GraphIdFromText("{212690FB-83E5-4526-8FD7-74478B7939CD}");
  static const GUID kSystemAudioDecoder = GraphIdFromText("{E1F1A0B8-BEEE-490D-BA7C-066C40B5E2B9}");
  const bool video = builder->HasFilterWithClsid(CLSID_QVVSD) == S_OK;
  const bool audio = builder->HasFilterWithClsid(CLSID_QVAUD) == S_OK;
  if (video || audio) StopGraph();
  if (video) ReplaceDecoder(builder, CLSID_QVVSD, kSystemVideoDecoder, source.Get());
  if (audio) ReplaceDecoder(builder, CLSID_QVAUD, kSystemAudioDecoder, source.Get());
  RunGraph();
  if (state == 1) PauseGraph();
  return S_OK;
}

HRESULT TGraphUtility::CollectDeinterlaceModes(std::vector<GUID>* list) {
  if (!list) return E_POINTER;
  std::vector<GUID> modes;
  ComPtr<IBaseFilter> filter;
  ComPtr<IVMRDeinterlaceControl> seven;
  if (builder->FindFilterInterface(IID_IVMRDeinterlaceControl, seven.OutVoid()) == S_OK && seven &&
      SUCCEEDED(seven->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())))) {
    VMRVideoDesc desc{};
    HRESULT hr = builder->GetVmrVideoDesc(&desc, filter.Get());
    if (FAILED(hr)) return PassHResult(hr);
    hr = ModesOf(seven.Get(), &desc, modes);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IVMRDeinterlaceControl9> nine;
  if (builder->FindFilterInterface(IID_IVMRDeinterlaceControl9, nine.OutVoid()) == S_OK && nine &&
      SUCCEEDED(nine->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())))) {
    VMR9VideoDesc desc{};
    HRESULT hr = builder->GetVmr9VideoDesc(&desc, filter.Get());
    if (FAILED(hr)) return PassHResult(hr);
    hr = ModesOf(nine.Get(), &desc, modes);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IUnknown> decoder;
  // A decoder of the graph that lists its own modes.
  if (builder->FindFilterInterface(priv::DeinterlaceModes::kIid, decoder.OutVoid()) == S_OK && decoder) {
    uint32_t count = 0;
    GUID* found = nullptr;
    const HRESULT hr = CallPrivate<priv::DeinterlaceModes::GetModes>(decoder.Get(), &count, &found);
    if (FAILED(hr)) return PassHResult(hr);
    // The decoder's list replaces the renderer's, an empty one too.
    modes.clear();
    if (found) {
      modes.assign(found, found + std::min<uint32_t>(count, kMaxDeinterlaceModes));
      CoTaskMemFree(found);
    }
  }
  list->insert(list->end(), modes.begin(), modes.end());
  list->push_back(GUID_NULL);
  return S_OK;
}

HRESULT TGraphUtility::GetDeinterlaceModes(std::vector<GUID>* list) {
  if (!list) return E_POINTER;
  if (builder->graphBuilder) return CollectDeinterlaceModes(list);
  // Nothing is open: the DVD navigator, its video decoder and the renderer
  // this system plays on are put in a graph of their own to be asked. The
  // guard is never kept, so the graph and all it holds go on every path.
  GraphBuildGuard guard(builder);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  const CLSID& rendererClass =
      WindowsMajorVersion() > 5 ? CLSID_EnhancedVideoRenderer : CLSID_VideoMixingRenderer9;
  ComPtr<IBaseFilter> navigator, decoder, renderer;
  hr = builder->AddFilterByClsid(CLSID_QVNAVX, navigator.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = builder->AddFilterByClsid(CLSID_QVVSD, decoder.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = builder->AddFilterByClsid(rendererClass, renderer.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) hr = ConnectFirstFreeOutput(navigator.Get(), decoder.Get());
  if (SUCCEEDED(hr)) hr = ConnectFirstFreeOutput(decoder.Get(), renderer.Get());
  if (SUCCEEDED(hr)) hr = CollectDeinterlaceModes(list);
  // The probe's renderer never had the client's allocator or presenter. It
  // leaves before the release, which would otherwise un-advise them on it
  // and forget them for the next open.
  if (renderer) {
    IBaseFilter* gone = renderer.Detach();
    builder->RemoveFilter(&gone);
  }
  return FAILED(hr) ? PassHResult(hr) : hr;
}
