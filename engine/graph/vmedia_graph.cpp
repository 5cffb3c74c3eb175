// The video-media disc graph: its navigator's video through a decoder and
// the subtitle filter into the overlay mixer or the video renderer, its
// audio through the audio decoder. Only the navigator must be there; a
// stream that cannot be connected is left out.
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/build_scope.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"
#include "media/dvd_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

// Attach takes over the caller's BSTR, so it is freed on every return, failures included. Errors
// up to SetDVDDirectory end the build; the results of the later video and audio connections are
// not passed up.
HRESULT GraphRoutines::BuildVMediaGraph(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> navigator;
  ComPtr<IDvdControl2> control;
  hr = AddDiscNavigator(CLSID_QVVMEDIANAV, navigator, control);
  if (FAILED(hr)) return hr;
  hr = control->SetDVDDirectory(path.Get());
  if (FAILED(hr)) return PassHResult(hr);
  // Has to come first: ConnectVMediaVideo searches the graph for an overlay mixer or video
  // renderer and connects nothing when neither is found.
  ChooseVideoRenderer(1, 0);
  ConnectVMediaVideo(navigator.Get());
  ComPtr<IBaseFilter> audio;
  if (SUCCEEDED(b.AddFilterByClsid(CLSID_QVAUD, audio.ReleaseAndGetAddressOf(), "")) && audio &&
      SUCCEEDED(ConnectFiltersDirect(navigator.Get(), audio.Get(), nullptr)))
    ConnectAudioRendererChain(audio.Get());
  // Runs last, since a filter is added before its connection is tried and can be left without one.
  b.PruneUnconnectedFilters();
  return guard.Finish();
}

HRESULT GraphRoutines::ConnectVMediaVideo(IBaseFilter* navigator) {
  ComPtr<IBaseFilter> target;
  // Compared with S_OK, so a lookup that returns S_FALSE counts as not found.
  if (b.FindOverlayMixer(target.ReleaseAndGetAddressOf()) != S_OK &&
      b.FindVideoRenderer(target.ReleaseAndGetAddressOf()) != S_OK)
    return S_FALSE;
  ComPtr<IBaseFilter> decoder;
  if (FAILED(b.AddHardwareDecoder(decoder.ReleaseAndGetAddressOf(), 1)) || !decoder)
    b.AddFilterByClsid(CLSID_QVH264DEC, decoder.ReleaseAndGetAddressOf(), "");
  if (!decoder) return S_FALSE;
  HRESULT hr = ConnectFiltersDirect(navigator, decoder.Get(), nullptr);
  if (FAILED(hr)) return hr;

  ComPtr<IBaseFilter> subtitle;
  if (SUCCEEDED(b.AddFilterByClsid(CLSID_QVSUBTITLE, subtitle.ReleaseAndGetAddressOf(), "")) && subtitle) {
    ComPtr<IUnknown> subtitleControl;
    if (lumi::QueryPrivate(subtitle.Get(), priv::SubtitleControl::kIid, subtitleControl) == S_OK) {
      int32_t on = 1;
      CallPrivate<priv::SubtitleControl::SetOption>(subtitleControl.Get(), 4u, &on, 0u);
      FitSubtitleFont(subtitleControl.Get());
    }
    ConnectFiltersDirect(decoder.Get(), subtitle.Get(), nullptr);
    ConnectFiltersDirect(navigator, subtitle.Get(), nullptr);
    ConnectFiltersDirect(subtitle.Get(), target.Get(), nullptr);
  }
  // The subtitle connections above go unchecked; what counts is whether the target got an input.
  // If not, the subtitle filter goes first, so that it does not hold a decoder output when the
  // free ones are rendered.
  if (TGraph::CountConnectedPins(target.Get(), PINDIR_INPUT) == 0) {
    if (subtitle) {
      // Detach empties the smart pointer without a release; the reference goes to RemoveFilter
      // through the address.
      IBaseFilter* victim = subtitle.Detach();
      b.RemoveFilter(&victim);
    }
    b.RenderFreeOutputPins(decoder.Get(), 10);
  }
  return 0;
}
