// Switching the video renderer of a built graph: the current renderer is
// taken out while the pins that fed it are kept, and a VMR7, VMR9 or EVR is
// put in its place and fed from them.
#include <cstring>
#include <string>

#include "core/engine_helpers.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "core/video_facet.h"
#include "graph/builder_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"
#include "sync/clock.h"
#include "types/text.h"

using lumi::ComPtr;

namespace {

bool IsSwitchableRenderer(REFCLSID clsid) {
  return clsid == CLSID_VideoMixingRenderer || clsid == CLSID_VideoMixingRenderer9 ||
         clsid == CLSID_EnhancedVideoRenderer;
}

// The output pin connected to `input` (one reference), or null.
ComPtr<IPin> PeerPin(IPin* input) {
  ComPtr<IPin> peer;
  if (input) input->ConnectedTo(peer.ReleaseAndGetAddressOf());
  return peer;
}

// The timeline player runs the picture itself while the digest graph
// serves the player's requests.
IPLMPlayer* ActiveTimelinePlayer(GraphEngine* engine) {
  const GraphProcessFlags& flags = ProcessGraphFlags();
  if (!engine || !flags.digestGraph || !flags.playerRequest) return nullptr;
  return engine->GetTimelinePlayer();
}

constexpr int32_t kAdapterChangeAttempts = 10;
constexpr uint64_t kAdapterChangeRetryMs = 500;

}  // namespace

HRESULT TGraphUtility::RemoveVideoRenderer(int32_t keepPins) {
  ReleaseKeptPins();
  subtitleFilterRemoved = 0;
  GraphEngine* engine = builder->engine;
  if (VideoFacet* video = engine ? engine->GetVideoFacet() : nullptr) video->Reset();
  if (IPLMPlayer* player = ActiveTimelinePlayer(engine)) player->Stop(0);

  const int32_t mediaType = engine ? engine->GetMediaType() : 0;
  if (mediaType >= 49 && mediaType <= 52) {
    // The high-definition graphs render through the helper filter; no pins
    // are kept.
    StopGraph();
    ComPtr<IUnknown> helper;
    HRESULT hr = builder->FindFilterInterface(lumi::priv::RendererHelper::kIid, helper.OutVoid());
    if (FAILED(hr) || !helper) return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = lumi::CallPrivate<lumi::priv::RendererHelper::SetLimit>(helper.Get(), 0x7FFFFFFFu, int32_t{1});
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(helper->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) && filter)
      hr = builder->RemoveFilter(&filter);
    return hr;
  }

  ComPtr<IBaseFilter> renderer;
  HRESULT hr = builder->FindVideoRenderer(renderer.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !renderer) return FAILED(hr) ? hr : E_FAIL;
  if (!IsSwitchableRenderer(GetFilterClsid(renderer.Get()))) return E_UNEXPECTED;
  hr = StopGraph();
  if (FAILED(hr)) return hr;
  // The renderer found above: stopping changed no filter of the graph.
  builder->ReleaseCustomAllocatorsOf(renderer.Get());

  // The walk's pin list was taken before any filter goes.
  for (BarePinWalk in(renderer.Get(), PINDIR_INPUT); in.Next();) {
    ComPtr<IPin> feed = PeerPin(in.current());
    if (!feed) continue;
    PIN_INFO info{};
    if (FAILED(feed->QueryPinInfo(&info))) continue;
    ComPtr<IBaseFilter> feeding;
    feeding.Attach(info.pFilter);
    if (!feeding) continue;
    ComPtr<IPin> taken;
    if (GetFilterClsid(feeding.Get()) == CLSID_QVSUBTITLE) {
      // The subtitle filter goes with the renderer; its own feed is kept
      // and the chain is put back after the switch.
      InputPinEnumerator subtitleIn(feeding.Get());
      if (!subtitleIn.end) taken = PeerPin(subtitleIn.current);
      IBaseFilter* subtitle = feeding.Detach();
      builder->RemoveFilter(&subtitle);
      subtitleFilterRemoved = 1;
    } else {
      taken = std::move(feed);
    }
    if (keepPins && taken) pinsToReconnect.push_back(taken.Detach());
  }
  IBaseFilter* gone = renderer.Detach();
  return builder->RemoveFilter(&gone);
}

HRESULT TGraphUtility::SwitchVideoRenderer(REFCLSID clsid) {
  int32_t state = 0;
  if (builder->engine && SUCCEEDED(builder->engine->GetPlayState(1000, &state, nullptr)) && (state == 1 || state == 2))
    StopGraph();
  {
    ComPtr<IBaseFilter> current;
    if (builder->FindVideoRenderer(current.ReleaseAndGetAddressOf()) == S_OK && current) return E_UNEXPECTED;
  }
  if (pinsToReconnect.empty()) return E_UNEXPECTED;

  int32_t adapterChanged = 0;
  CheckDisplayAdapterChanged(builder, &adapterChanged);
  // A display adapter that just changed may take a few seconds to take a
  // renderer again.
  const int32_t attempts = adapterChanged ? kAdapterChangeAttempts : 1;
  IBaseFilter* renderer = nullptr;
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) lumi::CurrentClock().SleepMs(kAdapterChangeRetryMs);
    if (SUCCEEDED(builder->AddFilterByClsid(clsid, &renderer, "")) && renderer) break;
    if (renderer) renderer->Release();
    renderer = nullptr;
  }
  if (!renderer) return E_FAIL;

  auto* routines = dynamic_cast<GraphRoutines*>(builder->routines);
  if (routines) routines->ConfigureVmrMixing(renderer, static_cast<int32_t>(pinsToReconnect.size()));
  builder->AttachCustomAllocator(&renderer, clsid);
  if (renderer) builder->ApplyVmrMixingPrefs(renderer);
  // A pin connected to one of the renderer's inputs leaves that input
  // connected: the count is needed only when none did.
  const bool connected = renderer && ConnectPinsToFilter(pinsToReconnect, renderer) > 0;

  if (renderer && (connected || TGraph::CountConnectedPins(renderer, PINDIR_INPUT) > 0)) {
    renderer->Release();
    if (subtitleFilterRemoved && routines) routines->InsertSubtitleFilter(0);
    ReleaseKeptPins();
    return S_OK;
  }
  // Never a renderer without a connected input: it goes again and the
  // kept pins stay for another attempt.
  builder->RemoveFilter(&renderer);
  return VFW_E_CANNOT_CONNECT;
}

HRESULT TGraphUtility::SwitchToVmr7(const SurfaceAllocatorSet* allocator) {
  if (allocator) builder->vmr7Allocator = *allocator;
  return SwitchVideoRenderer(CLSID_VideoMixingRenderer);
}

HRESULT TGraphUtility::SwitchToVmr9(const SurfaceAllocatorSet* allocator) {
  if (allocator) builder->vmr9Allocator = *allocator;
  return SwitchVideoRenderer(CLSID_VideoMixingRenderer9);
}

HRESULT TGraphUtility::SwitchToEvr(const PresenterPair* presenter) {
  if (presenter) builder->presenterPair = *presenter;
  return SwitchVideoRenderer(CLSID_EnhancedVideoRenderer);
}

HRESULT TGraphUtility::GetFilterPresenceFlags(uint32_t* flags) {
  if (!flags) return E_POINTER;
  *flags = 0;
  static const GUID kOtherDivx = GraphIdFromText("{7B1E7FDD-DC21-4BB0-BAF4-4B1ED2357DF8}");
  const struct {
    const GUID* clsid;
    uint32_t bit;
  } kBits[] = {{&CLSID_QVVSD, 0x1},       {&CLSID_QVM4VD, 0x2},         {&CLSID_QVH264DEC, 0x4},
               {&CLSID_QVVC1DEC, 0x8},    {&CLSID_DIVXDECODER, 0x100}, {&kOtherDivx, 0x100}};
  if (!builder->graphBuilder) return S_OK;
  for (CFilterEnumerator e(builder->graphBuilder); !e.end; e.Next()) {
    const GUID clsid = GetFilterClsid(e.current);
    for (const auto& row : kBits)
      if (clsid == *row.clsid) *flags |= row.bit;
  }
  return S_OK;
}

HRESULT TGraphUtility::GetSecondaryAudioControl(IBasicAudio** audio) {
  if (!audio) return E_POINTER;
  *audio = nullptr;
  const int32_t mediaType = builder->engine ? builder->engine->GetMediaType() : 0;
  if (mediaType != 50 && mediaType != 52) return E_UNEXPECTED;
  if (!builder->graphBuilder) return E_NOINTERFACE;
  for (CFilterEnumerator e(builder->graphBuilder); !e.end; e.Next()) {
    if (GetFilterClsid(e.current) != CLSID_DSoundRender) continue;
    if (lumi::Utf16ToUtf8(e.info.wideName).find("[AR1]") == std::string::npos) continue;
    return e.current->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(audio));
  }
  return E_NOINTERFACE;
}
