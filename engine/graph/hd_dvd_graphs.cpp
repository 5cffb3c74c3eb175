// HD DVD graphs: the navigator with the decoder catalogue's high-definition
// entries, its outputs routed by the disc's stream layout (standard or
// advanced content), and the rebuild of those outputs after the layout
// changes during playback.
#include <cstring>

#include "core/dx_settings.h"
#include "core/engine_creators.h"
#include "core/engine_helpers.h"
#include "core/event_facet.h"
#include "core/filter_catalogue.h"
#include "core/navigation_facet.h"
#include "core/registry_helpers.h"
#include "core/video_facet.h"
#include "graph/build_scope.h"
#include "graph/builder_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_routines.h"
#include "graph/hd_chain_steps.h"
#include "graph/private_interfaces.h"
#include "media/dvd_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
using namespace hdsteps;
namespace priv = lumi::priv;

namespace {

// The maker's high-definition MPEG-2 video decoder (no catalogue key).
constexpr GUID kHdMpeg2Decoder = {0xE4913A80, 0x54B7, 0x45DF, {0xAC, 0x7B, 0x56, 0x8F, 0xD1, 0xCF, 0x95, 0xEE}};

// The video decoder of a layout code, for the primary or the secondary
// stream; null for code 5 (no video).
const GUID* DecoderForLayoutCode(uint32_t code, bool primary) {
  // Code 5 alone yields no decoder. An unlisted code falls back to the default class instead of
  // failing, and only that fallback differs between the primary and the secondary stream.
  switch (code) {
    case 3: return &CLSID_QVH264DEC;
    case 4: return &CLSID_QVVC1DEC;
    case 5: return nullptr;
    default: return primary ? &kHdMpeg2Decoder : &CLSID_QVVSD;
  }
}

// Routes the navigator's pin through the universal decoder, else the
// specific one, into the helper input.
HRESULT RouteIntoInput(IGraphBuilder* graph, IBaseFilter* navigator, const char* name, IBaseFilter* unified,
                       IBaseFilter* specific, IPin* input) {
  ComPtr<IPin> pin = NamedOutput(navigator, name);
  // Checked before anything is connected, so this failure leaves the graph as it was.
  if (!pin || !input) return E_UNEXPECTED;
  // Success needs both halves: navigator pin to decoder, and decoder to helper input.
  if (unified && SUCCEEDED(ConnectPinToFilter(pin.Get(), unified)) &&
      SUCCEEDED(ConnectToInput(graph, unified, input)))
    return 0;
  // The universal attempt may have stopped halfway, with the navigator's pin joined to the decoder
  // but the helper refusing it. Both sides are freed first, since a pin that is still connected
  // cannot take the specific decoder.
  if (unified) DisconnectFilterPins(unified);
  if (IsPinConnected(pin.Get())) graph->Disconnect(pin.Get());
  HRESULT hr = specific ? ConnectPinToFilter(pin.Get(), specific) : E_FAIL;
  if (SUCCEEDED(hr)) hr = ConnectToInput(graph, specific, input);
  return FAILED(hr) ? hr : 0;
}

// The `index`-th output pin of a filter (no reference kept by the caller's
// enumerator).
ComPtr<IPin> NthOutput(IBaseFilter* filter, int index) {
  // Counts `index` down over the outputs: for index 1 the first pin lowers it to 0 and the second
  // pin matches. A filter with too few outputs gives an empty pointer.
  for (OutputPinEnumerator o(filter); !o.end; o.Next())
    if (index-- == 0) return ComPtr<IPin>(o.current);
  return {};
}

HRESULT ReadLayout(IUnknown* info, HdDvdLayoutRecord& layout) {
  // Cleared first, so fields the navigator leaves unwritten hold their defaults and not the values
  // of an earlier read.
  layout = HdDvdLayoutRecord();
  return CallPrivate<priv::HdDvdNavigatorInfo::GetLayout>(info, &layout);
}

}  // namespace

// Builds the graph for a disc folder. The string passed in becomes this method's own and is freed
// on every return, so the caller must not free it.
HRESULT GraphRoutines::BuildHdDvdGraph(BSTR path_in, uint32_t low, uint32_t high) {
  lumi::BStr path;
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  PushHdOverrides();
  ComPtr<IBaseFilter> navigator;
  ComPtr<IDvdControl2> control;
  hr = AddDiscNavigator(CLSID_QVHDDVDNAV, navigator, control);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> hdNavigator;
  // The private navigator interface is required and its absence ends the build, while the
  // navigator text below is optional and skipped when null or empty.
  hr = lumi::QueryPrivate(navigator.Get(), priv::HdDvdNavigator::kIid, hdNavigator);
  if (FAILED(hr)) return PassHResult(hr);
  const char16_t* text = b.engine ? b.engine->GetNavigatorText() : nullptr;
  if (text && *text) CallPrivate<priv::HdDvdNavigator::SetNavigatorText>(hdNavigator.Get(), text);
  control->SetDVDDirectory(path.Get());
  // The renderer helper learns of the HD DVD source only where the
  // product's key already exists.
  if (RegKeyExists(HKEY_CURRENT_USER, kDefaultSettingsRoot))
    RegWriteDword(HKEY_CURRENT_USER, kDefaultSettingsRoot, "GlintorHDDVD", 1);
  b.ReleaseEffectModule();
  // The standard chain compares the format words for equality, so bit 0x20000000 has to go first:
  // 0xA0000000 becomes 0x80000000 and then selects the H.264 decoder. The routing result is not
  // passed on; the build's result comes from Finish.
  RouteSourceOutputs(navigator.Get(), low & ~0x20000000u, high);
  return guard.Finish();
}

// Picks the output chain by the navigator's second player word. Both the first build and the
// rebuild during playback come through here. The format words matter to the standard chain only;
// the advanced chain takes its codecs from the layout record.
HRESULT GraphRoutines::RouteSourceOutputs(IBaseFilter* navigator, uint32_t low, uint32_t high) {
  ComPtr<IUnknown> info;
  HRESULT hr = lumi::QueryPrivate(navigator, priv::HdDvdNavigatorInfo::kIid, info);
  if (FAILED(hr)) return hr;
  int32_t words[2] = {};
  hr = CallPrivate<priv::HdDvdNavigatorInfo::GetPlayerWords>(info.Get(), words);
  if (FAILED(hr)) return hr;
  switch (words[1]) {
    case 1:
      return HdDvdStandardOutputChain(navigator, low, high);
    case 2:
      hr = HdDvdAdvancedOutputChain(navigator);
      // Runs whether or not the chain succeeded; the chain's own result is what the caller gets.
      b.RemoveHbMixerChain();
      return hr;
    default:
      // 1 is S_FALSE, a success code, so a caller testing with FAILED carries on.
      return 1;  // a layout without outputs to route
  }
}

// Builds video, then audio, then subpicture. The video decoder follows the format words, while the
// layout record decides whether the video and subpicture parts are built at all.
HRESULT GraphRoutines::HdDvdStandardOutputChain(IBaseFilter* navigator, uint32_t low, uint32_t high) {
  ComPtr<IUnknown> info;
  HRESULT hr = lumi::QueryPrivate(navigator, priv::HdDvdNavigatorInfo::kIid, info);
  if (FAILED(hr)) return PassHResult(hr);
  HdDvdLayoutRecord layout;
  hr = ReadLayout(info.Get(), layout);
  if (FAILED(hr)) return PassHResult(hr);
  IBaseFilter* source = navigator;
  ComPtr<IBaseFilter> helperFilter;
  // The pair that ApplyPlaybackRateMode passes for layout code 5, no video.
  const bool noVideo = low == 0 && high == 0x20;
  // Only a layout with audio and no video skips this part. When neither stream is reported, the
  // video chain is still built.
  if (layout.videoStream || (!layout.videoStream && !layout.audioStream)) {
    // The whole pair must match, so any other combination, such as 0x40000000 with 0, ends at the
    // MPEG-2 decoder.
    const GUID* clsid = noVideo                              ? nullptr
                        : low == 0 && high == 0x2            ? &CLSID_QVVC1DEC
                        : low == 0x80000000u && high == 0    ? &CLSID_QVH264DEC
                                                             : &kHdMpeg2Decoder;
    ComPtr<IBaseFilter> unified, specific;
    if (clsid) {
      hr = b.AddUnifiedDecoder(*clsid, unified.ReleaseAndGetAddressOf(), specific.ReleaseAndGetAddressOf());
      if (FAILED(hr)) return PassHResult(hr);
    }
    if (!noVideo) {
      ComPtr<IUnknown> helper;
      ComPtr<IPin> input;
      // The helper gets both words as one 64-bit mask: high 0x2 with low 0 becomes 0x200000000.
      hr = b.AttachRendererHelperWithCaptions(nullptr, helper.ReleaseAndGetAddressOf(), input.ReleaseAndGetAddressOf(),
                                              static_cast<uint64_t>(high) << 32 | low);
      if (FAILED(hr)) return PassHResult(hr);
      CallPrivate<priv::RendererHelper::SetDiscMode>(helper.Get(), 1);
      const bool captionDecoder = GetDXSetting("HDD_SUPPORTLINE21", 0) != 0;
      if (captionDecoder && GetDXSetting("DX_RejectLine21", 0) == 0) AddUnnamed(CLSID_QVLINE21);
      b.FindRendererHelperFilter(helperFilter.ReleaseAndGetAddressOf());
      // Intelligent connect (which takes the captions along) only when no
      // line-21 decoder of the disc's own handles them.
      IBaseFilter* firstMiddle = unified.Get();
      IBaseFilter* secondMiddle = specific.Get();
      IBaseFilter* downstream = helperFilter.Get();
      b.RouteNamedOutputPinEither("Video", &source, &firstMiddle, &secondMiddle, &downstream, captionDecoder ? 1 : 0);
    }
  }
  ComPtr<IBaseFilter> audio, renderer;
  // Added without looking at the layout's audio field, so a layout that reports no audio stream
  // still gets this attempt.
  b.AddFilterByClsid(CLSID_QVAUD, audio.ReleaseAndGetAddressOf(), "");
  ChooseAudioRenderer(renderer.ReleaseAndGetAddressOf(), "DirectSound AudioX Renderer");
  {
    IBaseFilter* middle = audio.Get();
    IBaseFilter* downstream = renderer.Get();
    b.RouteNamedOutputPin("Audio", &source, &middle, &downstream, 0);
  }
  b.SetDecoderRoutingMode(255);
  // The helper filter is looked up only in the video part above, so without video there is nothing
  // to draw subpictures into and the pin stays free.
  if (layout.subpictureStream && helperFilter) {
    IBaseFilter* downstream = helperFilter.Get();
    b.RouteNamedOutputPin("Subpicture", &source, nullptr, &downstream, 0);
  }
  // Must follow the last routing step, because a filter still waiting for its connection would
  // count as unconnected. It clears away decoders that were added as alternatives and not used.
  b.PruneUnconnectedFilters();
  return 0;
}

// Builds primary video, optional secondary video and the audio chains around one renderer helper.
// The helper is set up first, then each video stream is announced, started and connected in that
// order.
HRESULT GraphRoutines::HdDvdAdvancedOutputChain(IBaseFilter* navigator) {
  ComPtr<IUnknown> info, hdNavigator;
  HRESULT hr = lumi::QueryPrivate(navigator, priv::HdDvdNavigatorInfo::kIid, info);
  if (FAILED(hr)) return PassHResult(hr);
  hr = lumi::QueryPrivate(navigator, priv::HdDvdNavigator::kIid, hdNavigator);
  if (FAILED(hr)) return PassHResult(hr);
  HdDvdLayoutRecord layout;
  hr = ReadLayout(info.Get(), layout);
  if (FAILED(hr)) return PassHResult(hr);
  int32_t words[2] = {};
  CallPrivate<priv::HdDvdNavigatorInfo::GetPlayerWords>(info.Get(), words);

  // Null for code 5; both decoder pointers then stay empty and the primary video step is skipped.
  const GUID* primary = DecoderForLayoutCode(layout.primaryCode, true);
  ComPtr<IBaseFilter> primaryUnified, primarySpecific;
  if (primary) b.AddUnifiedDecoder(*primary, primaryUnified.ReleaseAndGetAddressOf(), primarySpecific.ReleaseAndGetAddressOf());

  ComPtr<IBaseFilter> helperFilter;
  ComPtr<IUnknown> helper;
  // Needed even when the layout has no primary video, so a failure here ends the chain before any
  // audio is routed.
  hr = RendererHelper(helperFilter, helper);
  if (FAILED(hr)) return hr;
  CallPrivate<priv::RendererHelper::SetFlags>(helper.Get(), 32924u);
  CallPrivate<priv::RendererHelper::SetLimit>(helper.Get(), 0x7FFFFFFFu, 0);
  CallPrivate<priv::RendererHelper::SetDiscMode>(helper.Get(), 1);
  // A borrowed pointer that stays valid while helperFilter holds its reference.
  IUnknown* sink = helperFilter.Get();

  const GUID* secondary = nullptr;
  ComPtr<IBaseFilter> secondaryUnified, secondarySpecific;
  if (layout.secondaryVideoStream) {
    secondary = DecoderForLayoutCode(layout.secondaryCode, false);
    if (secondary) {
      b.AddUnifiedDecoder(*secondary, secondaryUnified.ReleaseAndGetAddressOf(),
                          secondarySpecific.ReleaseAndGetAddressOf());
      // Mode 1 needs the HVA setting and an exact S_OK from the helper; anything else gives 2.
      // With the setting off, notification 26 is not sent at all.
      const uint32_t mode = GetUIUseHVA() && Notify(sink, 26, 0, 0) == S_OK ? 1 : 2;
      if (secondarySpecific) SetDecoderProperty(secondarySpecific.Get(), 9, mode);
    }
  }
  // Codes 3 and 4 count whichever of the two streams carries them. The call is made for its
  // effect; its result is not used.
  const auto either = [&](uint32_t code) { return layout.primaryCode == code || layout.secondaryCode == code; };
  ShouldForceEvr(&b, either(3), either(4), helper.Get());

  if (primary) {
    // Captions need HDD_SUPPORTLINE21 non-zero and DX_RejectLine21 zero. Notification 22 carries
    // the stream index, then 1 without captions or 2 with them, and goes out before that stream is
    // started.
    const bool ignoreCaptions =
        GetDXSetting("HDD_SUPPORTLINE21", 0) == 0 || GetDXSetting("DX_RejectLine21", 0) != 0;
    if (ignoreCaptions) {
      Notify(sink, 22, 0, 1);
    } else {
      Notify(sink, 22, 0, 2);
      AddUnnamed(CLSID_QVLINE21);
    }
    hr = CallPrivate<priv::RendererHelper::Start>(helper.Get(), 0);
    if (FAILED(hr)) return PassHResult(hr);
    ComPtr<IPin> input;
    // The input pin is asked for only after the start of the same stream index.
    HelperInputPin(helper.Get(), helperFilter.Get(), 0, input);
    RouteIntoInput(b.graphBuilder, navigator, "Video", primaryUnified.Get(), primarySpecific.Get(), input.Get());
  }
  // `secondary` is null when the layout reports no secondary stream or gives it code 5, so the
  // setting alone does not open this path. A failure in this block does not keep the audio from
  // being routed.
  if (GetDXSetting("HDD_SUPPORTSUBV", 0) != 0 && secondary) {
    Notify(sink, 22, 1, 1);
    CallPrivate<priv::RendererHelper::Start>(helper.Get(), 1);
    ComPtr<IPin> input;
    HelperInputPin(helper.Get(), helperFilter.Get(), 1, input);
    RouteIntoInput(b.graphBuilder, navigator, "Sub Video", secondaryUnified.Get(), secondarySpecific.Get(),
                   input.Get());
  }

  ComPtr<IBaseFilter> mainAudio;
  // Without this decoder the sub and effect audio are left out too, as all three are routed in
  // ConnectAdvancedAudio.
  if (SUCCEEDED(b.AddFilterByClsid(CLSID_QVAUD, mainAudio.ReleaseAndGetAddressOf(), "")) && mainAudio)
    ConnectAdvancedAudio(navigator, mainAudio.Get());
  b.PruneUnconnectedFilters();
  return 0;
}

// Two shapes: with HDD_SUPPORTAMIXER non-zero the main, sub and effect pins meet in one mixer;
// with 0 each routed pin gets its own renderer.
void GraphRoutines::ConnectAdvancedAudio(IBaseFilter* navigator, IBaseFilter* mainAudio) {
  IBaseFilter* source = navigator;
  // A null `middle` stands for a pin that needs no decoder, as with "Effect Audio".
  const auto route = [&](const char* name, IBaseFilter* middle, IBaseFilter* downstream) {
    b.RouteNamedOutputPin(name, &source, &middle, &downstream, 0);
  };
  const int32_t mixing = GetDXSetting("HDD_SUPPORTAMIXER", 0);
  // Only bit 0 counts: a setting of 5 asks for a single renderer, 4 does not.
  const bool singleRenderer = (GetDXSetting("DX_AdvFeature", 0) & 1) != 0;
  ComPtr<IBaseFilter> secondAudio;
  if (mixing != 0) {
    ComPtr<IBaseFilter> mixer, renderer;
    b.AddFilterByClsid(CLSID_QVAUD, secondAudio.ReleaseAndGetAddressOf(), "");
    b.AddFilterByClsid(CLSID_QVHBMIXER, mixer.ReleaseAndGetAddressOf(), "");
    ComPtr<IUnknown> control;
    if (mixer && lumi::QueryPrivate(mixer.Get(), priv::MixerControl::kIid, control) == S_OK)
      CallPrivate<priv::MixerControl::SetMode>(control.Get(), 1);
    route("Audio", mainAudio, mixer.Get());
    route("Sub Audio", secondAudio.Get(), mixer.Get());
    route("Effect Audio", nullptr, mixer.Get());
    ChooseAudioRenderer(renderer.ReleaseAndGetAddressOf(), "Audio");
    ComPtr<IPin> first = mixer ? NthOutput(mixer.Get(), 0) : ComPtr<IPin>();
    if (first && renderer) {
      ComPtr<IBaseFilter> adapter;
      // The mixing level builds up: 1 connects the mixer straight to the renderer, 2 also sets the
      // decoder routing mode below, and 3 or more puts an adapter in between. If the adapter
      // cannot be added or refuses the mixer's pin, the direct connection is used.
      if (mixing >= 3 && SUCCEEDED(b.AddFilterByClsid(CLSID_QVADT, adapter.ReleaseAndGetAddressOf(), "")) && adapter &&
          SUCCEEDED(ConnectPinToFilterDirect(first.Get(), adapter.Get(), nullptr)))
        ConnectFiltersDirect(adapter.Get(), renderer.Get(), nullptr);
      else
        ConnectPinToFilterDirect(first.Get(), renderer.Get(), nullptr);
    }
    if (mixing > 1) b.SetDecoderRoutingMode(255);
    // The mixer's second output feeds a renderer of its own, unless one renderer is to carry
    // everything.
    if (!singleRenderer && mixer) {
      ComPtr<IBaseFilter> effects;
      ComPtr<IPin> second = NthOutput(mixer.Get(), 1);
      if (second && SUCCEEDED(ChooseAudioRenderer(effects.ReleaseAndGetAddressOf(), "Effect Audio")) && effects)
        ConnectPinToFilterDirect(second.Get(), effects.Get(), nullptr);
    }
    // Names the main renderer as the graph's clock. Left to itself the graph manager picks a
    // default clock, which could be another one when two renderers are present.
    ComPtr<IReferenceClock> clock;
    ComPtr<IMediaFilter> graph;
    if (renderer && SUCCEEDED(renderer->QueryInterface(IID_IReferenceClock, clock.OutVoid())) &&
        SUCCEEDED(b.graphBuilder->QueryInterface(IID_IMediaFilter, graph.OutVoid())))
      graph->SetSyncSource(clock.Get());
  } else {
    ComPtr<IBaseFilter> renderer;
    ChooseAudioRenderer(renderer.ReleaseAndGetAddressOf(), "Audio");
    route("Audio", mainAudio, renderer.Get());
    b.SetDecoderRoutingMode(255);
    // With a non-zero HDD_Rate or a single renderer, only the main audio is routed and secondAudio
    // stays empty.
    if (GetDXSetting("HDD_Rate", 0) == 0 && !singleRenderer) {
      ComPtr<IBaseFilter> subRenderer, effects;
      b.AddFilterByClsid(CLSID_QVAUD, secondAudio.ReleaseAndGetAddressOf(), "");
      ChooseAudioRenderer(subRenderer.ReleaseAndGetAddressOf(), "Sub Audio");
      route("Sub Audio", secondAudio.Get(), subRenderer.Get());
      ChooseAudioRenderer(effects.ReleaseAndGetAddressOf(), "Effect Audio");
      route("Effect Audio", nullptr, effects.Get());
    }
  }
  // Reached from both shapes; an empty secondAudio means there is no second decoder to give the
  // role to.
  ComPtr<IUnknown> role;
  if (secondAudio && lumi::QueryPrivate(secondAudio.Get(), priv::AudioDecoderRole::kIid, role) == S_OK)
    CallPrivate<priv::AudioDecoderRole::SetRole>(role.Get(), 8);
}

// Rebuilds the navigator's outputs during playback: saves window and play state, holds the
// navigator, stops the graph, removes everything downstream, optionally reselects, routes again
// and resumes. A failure after the stop returns without running the graph through the utility.
HRESULT GraphRoutines::ApplyPlaybackRateMode(int32_t reselect, int32_t argument) {
  ComPtr<IBaseFilter> source;
  HRESULT hr = b.FindSourceFilter(source.ReleaseAndGetAddressOf());
  ComPtr<IUnknown> info;
  if (SUCCEEDED(hr)) hr = source ? lumi::QueryPrivate(source.Get(), priv::HdDvdNavigatorInfo::kIid, info) : E_NOINTERFACE;
  if (FAILED(hr)) return PassHResult(hr);
  // Window placement and play state are read while the old chain still exists, because the
  // teardown takes its renderer away. Without an engine the state stays 0, so the graph is not
  // paused at the end.
  VideoWindowState placement;
  PlaceVideoWindow(&placement, b.graphBuilder, 0);
  int32_t playState = 0;
  if (b.engine) b.engine->GetPlayState(1000, &playState, nullptr);

  ComPtr<IUnknown> navigator;
  hr = lumi::QueryPrivate(source.Get(), priv::HdDvdNavigator::kIid, navigator);
  if (FAILED(hr)) return PassHResult(hr);
  // The result is tested only after the release object exists, so a failed hold is let go as well.
  hr = CallPrivate<priv::HdDvdNavigator::Hold>(navigator.Get(), 1);
  // From here the navigator is let go (method 7 with 0) on every exit.
  struct Release {
    GraphRoutines& r;
    IUnknown* navigator;
    // Declared after the navigator pointer, this object is destroyed before it, so the raw pointer
    // is still valid here. With HDD_Rate set, playback is restarted on failed exits too.
    ~Release() {
      CallPrivate<priv::HdDvdNavigator::Hold>(navigator, 0);
      r.b.DumpGraphToFile();
      if (GetDXSetting("HDD_Rate", 0) != 0 && r.b.engine) r.b.engine->PlayForwards(10000);
    }
  } release{*this, navigator.Get()};
  if (FAILED(hr)) return PassHResult(hr);
  // Comes before any teardown, as DirectShow pins can be disconnected only while their filters are
  // stopped.
  if (b.utility) b.utility->StopGraph();
  if (b.engine) {
    if (NavigationFacet* facet = b.engine->GetNavigationFacet()) facet->Reset();
    if (EventFacet* facet = b.engine->GetEventFacet()) facet->Reset();
    if (VideoFacet* facet = b.engine->GetVideoFacet()) facet->Reset();
  }
  const auto tearDown = [&] {
    // The step is an optional hook; when none is registered, nothing is removed.
    if (auto removeDownstream = ExternalGraphSteps().removeDownstream) removeDownstream(&b, source.Get());
  };
  if (reselect) {
    // The old outputs go before the navigator changes its selection. The second teardown below
    // then clears whatever is still connected, and it is the only one when no reselect was asked
    // for.
    tearDown();
    hr = CallPrivate<priv::HdDvdNavigator::Reselect>(navigator.Get(), static_cast<intptr_t>(argument), uintptr_t{0},
                                                     uintptr_t{0});
    if (FAILED(hr)) return hr;
  }
  HdDvdLayoutRecord layout;
  // Read after the reselect, so the codes describe the new selection.
  hr = ReadLayout(info.Get(), layout);
  if (FAILED(hr)) return hr;
  // Turns the layout code into the word pair the standard chain tests for. Code 3 gives 0x80000000
  // and 0, which selects H.264 there; the default 0x40000000 matches none of its special cases and
  // ends at MPEG-2.
  uint32_t low = 0x40000000u, high = 0;
  switch (layout.primaryCode) {
    case 3: low = 0x80000000u; break;
    case 4: low = 0; high = 0x2; break;
    case 5: low = 0; high = 0x20; break;
    default: break;
  }
  tearDown();
  hr = RouteSourceOutputs(source.Get(), low, high);
  if (FAILED(hr)) return hr;
  if (auto aspect = EngineCreatorTable().builderOps.applyAspectRatioMode) aspect(&b);
  // The saved placement can be put back only now that routing has created the new renderer.
  PlaceVideoWindowNotify(&placement, b.graphBuilder, 0);
  if (b.utility) {
    hr = b.utility->RunGraph();
    if (FAILED(hr)) return hr;
    // A graph that was in state 1 is run first and then paused again.
    if (playState == 1) b.utility->PauseGraph();
  }
  return 0;
}
