// Command 130: the disc navigator's pictures switch between the overlay
// path and the mixing renderer. The navigator's outputs and the renderer
// are re-linked while the graph is stopped; the timeline player, when it
// drives the graph, is stopped and brought back to where it was.
#include <cstring>

#include "core/engine_helpers.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "graph/builder_helpers.h"
#include "graph/command_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"
#include "media/media_errors.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// Switches the picture path of a disc graph by writing decoder option 9 and rebuilding the links
// between navigator and renderer to match. RenderOverlay leaves early when there is nothing to
// change, then holds the navigator, stops the timeline and the graph, cuts the pins, writes the
// options through SendOption, reconnects, and restarts what was running. The play state, window
// placement and timeline location are taken before the first cut, because the restart steps at the
// end depend on them.
constexpr uint32_t kOverlayOption = 9;   // 1 on, 2 off; read back as the state
constexpr uint32_t kRendererOption = 13;

// The option travels by address with its size of 4 bytes, so the pointer is to this function's own
// copy and is good only during the call.
HRESULT SendOption(IUnknown* control, uint32_t id, uint32_t value) {
  return CallPrivate<priv::DecoderRequest::Request>(control, id, static_cast<void*>(&value), 4u,
                                                    static_cast<void*>(nullptr), 0u, static_cast<uint32_t*>(nullptr));
}

}  // namespace

// Any non-zero enable means on. S_FALSE means nothing was changed, either because the media type
// is excluded or because the state already matches; S_OK means the graph was relinked.
HRESULT GraphRoutines::RenderOverlay(intptr_t enable) {
  const int32_t mediaType = graph_commands::MediaTypeOf(&b);
  if (mediaType == 2 || mediaType == 17 || mediaType == 18) return S_FALSE;
  if (!b.graphBuilder) return VFW_E_DVD_GRAPHNOTREADY;

  ComPtr<IBaseFilter> navigator;
  ComPtr<IUnknown> control;
  // The navigator is whichever filter first answers for the DecoderRequest interface. It is stored
  // inside the loop body because e.Next() runs once more before the !control test ends the loop.
  for (CFilterEnumerator e(b.graphBuilder); !e.end && !control; e.Next())
    if (SUCCEEDED(lumi::QueryPrivate(e.current, priv::DecoderRequest::kIid, control)) && control) navigator = e.current;
  if (!control) return E_NOINTERFACE;
  ComPtr<IBaseFilter> renderer;
  // Only an exact S_OK with a pointer counts as a mixer; another success code falls through to the
  // search for a video renderer.
  const bool overlayMixer = b.FindOverlayMixer(renderer.ReleaseAndGetAddressOf()) == S_OK && renderer;
  if (!overlayMixer) {
    const HRESULT hr = b.FindVideoRenderer(renderer.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !renderer) return FAILED(hr) ? PassHResult(hr) : E_FAIL;
  }
  // Zero-filled because the result of the read is not tested: if nothing is written, the state
  // stays 0 and counts as off.
  uint32_t state = 0, returned = 0;
  CallPrivate<priv::DecoderRequest::Call19>(control.Get(), uintptr_t{kOverlayOption}, reinterpret_cast<uintptr_t>(&state),
                                            uintptr_t{4}, reinterpret_cast<uintptr_t>(&returned));
  const bool on = enable != 0;
  // Only 1 reads as on. With state 2 and enable 0 both sides are false and the call ends here;
  // with state 2 and enable 1 they differ and the switch goes ahead.
  if (on == (state == 1)) return S_FALSE;

  GraphEngine* engine = b.engine;
  // Read before anything is stopped. Only 2 leads to RunGraph at the end, so without an engine the
  // value stays 0 and the graph is left stopped.
  int32_t playState = 0;
  if (engine) engine->GetPlayState(1000, &playState, nullptr);
  ComPtr<IUnknown> hdSource;
  if (mediaType == 51) {
    HRESULT hr = graph_commands::FilterPrivate(&b, priv::HdDvdNavigator::kIid, hdSource);
    if (FAILED(hr)) return hr;
    hr = CallPrivate<priv::HdDvdNavigator::Hold>(hdSource.Get(), int32_t{1});
    if (FAILED(hr)) return PassHResult(hr);
  }
  graph_commands::HdNavigatorRelease release;
  // Set only once Hold(1) has succeeded. It is a raw pointer, but hdSource is declared earlier and
  // so destroyed later, which keeps the interface alive for as long as release exists.
  release.navigator = hdSource.Get();
  if (hdSource) {
    const HRESULT hr = CallPrivate<priv::HdDvdNavigator::Pause>(hdSource.Get());
    if (FAILED(hr)) return PassHResult(hr);
  }

  VideoWindowState placement;
  PlaceVideoWindow(&placement, b.graphBuilder, 0);
  IPLMPlayer* timeline = nullptr;
  DVD_PLAYBACK_LOCATION2 location{};
  // Both flags and an engine are needed. The pointer doubles as the mark that the player was
  // stopped here, and is tested again for the restart.
  if (ProcessGraphFlags().digestGraph.load() && ProcessGraphFlags().playerRequest.load() && engine)
    timeline = engine->GetTimelinePlayer();
  if (timeline) {
    // The location has to be read before Stop, since it is the place that Seek returns to.
    timeline->GetCurrentLocation(&location);
    timeline->Stop(0);
  }
  // DirectShow refuses to disconnect the pins of a filter that is not stopped, so this comes
  // before the cuts.
  if (b.utility) b.utility->StopGraph();

  int32_t outputs = 0;
  for (OutputPinEnumerator o(navigator.Get()); !o.end; o.Next()) {
    // Counts output pins whether connected or not: three pins with two links still give 3 for the
    // mixing setup.
    ++outputs;
    ComPtr<IPin> peer;
    if (SUCCEEDED(o.current->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
      // Disconnect breaks only the side it is given, so both the peer and the navigator's own pin
      // need a call.
      b.graphBuilder->Disconnect(peer.Get());
      b.graphBuilder->Disconnect(o.current);
    }
  }
  // The loop above reaches only the navigator's direct peers; links between the renderer and other
  // filters are cut here.
  DisconnectFilterPins(renderer.Get());
  // The stream count has to be set while the renderer's inputs are free, so this stands between
  // cutting and connecting.
  if (!overlayMixer) ConfigureVmrMixing(renderer.Get(), outputs);

  SendOption(control.Get(), kOverlayOption, on ? 1 : 2);
  const GUID rendererClass = GetFilterClsid(renderer.Get());
  const bool evr = rendererClass == CLSID_EnhancedVideoRenderer;
  // The overlay preference word has no writer: it stays 0.
  constexpr int32_t kOverlayPreference = 0;
  // Switching on sends 1 for the enhanced renderer and 0 for the overlay mixer; switching off
  // sends 0 for the enhanced renderer only. In the other cases the option is left as it was.
  if (on && (evr || overlayMixer))
    SendOption(control.Get(), kRendererOption, evr ? 1 : 0);
  else if (!on && evr && kOverlayPreference != 1)
    SendOption(control.Get(), kRendererOption, 0);

  // Both filters must be in the graph for this branch; one alone takes the direct connection.
  if (b.HasFilterWithClsid(CLSID_QVLINE21) == S_OK && b.HasFilterWithClsid(CLSID_QVVSD) == S_OK)
    ConnectFilters(navigator.Get(), renderer.Get());
  else
    ConnectFiltersDirect(navigator.Get(), renderer.Get(), nullptr);
  // The overlay mixer is not the end of the chain: its own output still has to be linked onwards,
  // after its inputs are in place.
  if (overlayMixer) b.RenderFreeOutputPins(renderer.Get(), 10);

  if (mediaType == 34) InsertSubtitleFilter(0);
  ApplyDecoderFixes(mediaType);
  b.SetDecoderRoutingMode(3);
  // Pruning waits until the links are rebuilt, because the filters cut loose above would otherwise
  // count as unconnected.
  b.PruneUnconnectedFilters();
  if (IAudioControl* audio = engine ? engine->GetAudioControlFacet() : nullptr) audio->RebindDecoder();
  if (playState == 2 && b.utility) b.utility->RunGraph();
  if (timeline) {
    timeline->Play(0);
    uint32_t timeCode = 0;
    static_assert(sizeof location.TimeCode == sizeof timeCode, "hours, minutes, seconds, frames");
    // Copies the four time bytes as one word. On a little-endian machine 1 h 2 min 3 s frame 4
    // becomes 0x04030201.
    std::memcpy(&timeCode, &location.TimeCode, sizeof timeCode);
    timeline->Seek(timeCode);
  }
  if (hdSource) {
    CallPrivate<priv::HdDvdNavigator::Hold>(hdSource.Get(), int32_t{0});
    // Cleared once the hold is lifted by hand, so that release has no navigator left to act on
    // when the function returns.
    release.navigator = nullptr;
    CallPrivate<priv::HdDvdNavigator::Resume>(hdSource.Get());
  }
  PlaceVideoWindowNotify(&placement, b.graphBuilder, 0);
  b.DumpGraphToFile();
  return S_OK;
}
