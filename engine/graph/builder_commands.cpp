// Builder commands on a graph in use: the DVD renderer's reset and rebuild
// (commands 29 and 35), the network MP4 source (command 260) and the
// closed-caption pin of the DVD decoder. Each reads the play state, stops
// the graph, re-wires and runs it again where the command says so.
#include <strings.h>

#include <string>
#include <vector>

#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "core/source_facet.h"
#include "graph/command_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"
#include "media/dvd_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// Bounds the pins ConfigureDvdRenderer collects, and so the stream count it hands to
// ConfigureVmrMixing.
constexpr size_t kMaxRendererInputs = 3;

template <typename T>
HRESULT GraphInterface(TGraph& graph, REFIID iid, ComPtr<T>& out) {
  // A success with a null pointer becomes E_NOINTERFACE, so callers need only test FAILED.
  const HRESULT hr = graph.QueryGraphInterface(iid, out.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_NOINTERFACE;
}

// The network MP4 stream's DLNA protocol information; the last parameter is
// the system's own profile key.
const char kDlnaMp4Type[] = "video/mp4";
const char kDlnaMp4ProtocolInfo[] =
    "DLNA.ORG_PN=AVC_MP4_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01100000000000000000000000000000;"
    "LUMIDISC.ORG_PN=AVC_MP4_AAC";

}  // namespace

HRESULT GraphRoutines::ConfigureDvdRenderer(BSTR text, int32_t rebuild) {
  ComPtr<IBaseFilter> renderer;
  HRESULT hr = b.FindVideoRenderer(renderer.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !renderer) return FAILED(hr) ? PassHResult(hr) : E_FAIL;
  const GUID rendererClass = GetFilterClsid(renderer.Get());
  ComPtr<IMediaControl> control;
  ComPtr<IDvdControl2> dvd;
  ComPtr<IUnknown> navigator;
  // All three interfaces are fetched before anything is changed, so a failure up to here leaves
  // the graph as it was, still running if it ran.
  if (FAILED(hr = GraphInterface(b, IID_IMediaControl, control))) return hr;
  if (FAILED(hr = GraphInterface(b, IID_IDvdControl2, dvd))) return hr;
  if (FAILED(hr = graph_commands::GraphPrivate(&b, priv::Type33Player::kIid, navigator))) return hr;
  // With this option on, the stop below resets the DVD navigator instead of keeping its place, so
  // it has to come first. It is switched off again at the end, so that later stops do not reset
  // the disc.
  dvd->SetOption(DVD_ResetOnStop, TRUE);
  control->Stop();
  // Only the two mixing renderers are replaced; a renderer of another class stays, and just the
  // directory is set.
  if (rebuild && (rendererClass == CLSID_VideoMixingRenderer9 || rendererClass == CLSID_VideoMixingRenderer)) {
    // The outputs feeding the renderer come back to a fresh one.
    std::vector<ComPtr<IPin>> feeding;
    // The upstream pins are collected while still connected, since ConnectedTo finds no peer once
    // the old renderer has left the graph. The references in the vector keep them alive meanwhile.
    for (InputPinEnumerator in(renderer.Get()); !in.end && feeding.size() < kMaxRendererInputs; in.Next()) {
      ComPtr<IPin> peer;
      if (SUCCEEDED(in.current->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) feeding.push_back(peer);
    }
    // Detach empties the ComPtr, so its destructor does not release the filter a second time.
    IBaseFilter* old = renderer.Detach();
    b.RemoveFilter(&old);
    ComPtr<IBaseFilter> fresh;
    if (SUCCEEDED(b.AddFilterByClsid(rendererClass, fresh.ReleaseAndGetAddressOf(), "")) && fresh) {
      // The stream count has to be set before the first pin is connected, as a mixing renderer
      // fixes its inputs then. Two feeding pins give a mixer for two streams.
      ConfigureVmrMixing(fresh.Get(), static_cast<int32_t>(feeding.size()));
      for (const auto& pin : feeding) ConnectPinToFilterDirect(pin.Get(), fresh.Get(), nullptr);
    }
  }
  CallPrivate<priv::Type33Player::SetDVDDirectory>(navigator.Get(), static_cast<const char16_t*>(text));
  dvd->SetOption(DVD_ResetOnStop, FALSE);
  return 0;  // the graph stays stopped
}

HRESULT GraphRoutines::OpenDlnaMp4Source(intptr_t operation, intptr_t data) {
  switch (operation) {
    case 1:
      return OpenDlnaStream(reinterpret_cast<BSTR>(data));
    case 2:
      if (data == 2) {
        // The engine's facet lets go of its source interfaces before the cached instance is
        // dropped. Any `data` other than 2 changes nothing and still answers 0.
        if (SourceFacet* source = b.engine ? b.engine->GetSourceFacet() : nullptr) source->ReleaseSourceInterfaces();
        b.instanceCache.Remove(CLSID_QVSTREAM_PUSH);
      }
      return 0;
    case 3: {
      ComPtr<IBaseFilter> renderer;
      ComPtr<IReferenceClockTimerControl> timer;
      if (b.FindFilterByClsid(CLSID_QVADR, renderer.ReleaseAndGetAddressOf()) == S_OK && renderer &&
          SUCCEEDED(renderer->QueryInterface(IID_IReferenceClockTimerControl, timer.OutVoid())) && timer) {
        // Zero cancels an earlier timer request before the new one is made. The value is in units
        // of 100 nanoseconds, so 10000 asks for one millisecond.
        timer->SetDefaultTimerResolution(0);
        timer->SetDefaultTimerResolution(static_cast<REFERENCE_TIME>(data));
      }
      return E_NOTIMPL;  // as the command has always answered
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT GraphRoutines::OpenDlnaStream(BSTR url) {
  GraphEngine* engine = b.engine;
  int32_t state = 0;
  if (engine) engine->GetPlayState(1000, &state, nullptr);
  // The engine's source-notification object has no writer: no signal.
  ComPtr<IMediaControl> control;
  HRESULT hr = GraphInterface(b, IID_IMediaControl, control);
  if (FAILED(hr)) return hr;
  control->Stop();
  ComPtr<IBaseFilter> old;
  // The old source is unhooked from its neighbours and removed first, so the new one can be
  // rendered into the filters that remain. Having no source to remove is fine.
  if (b.FindSourceFilter(old.ReleaseAndGetAddressOf()) == S_OK && old) {
    DisconnectFilterPins(old.Get());
    IBaseFilter* gone = old.Detach();
    b.RemoveFilter(&gone);
  }
  // The engine must drop its interfaces to the old source before the new one is added.
  if (SourceFacet* source = engine ? engine->GetSourceFacet() : nullptr) source->ReleaseSourceInterfaces();
  ComPtr<IBaseFilter> push;
  hr = b.AddFilterByClsid(CLSID_QVSTREAM_PUSH, push.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IUnknown> stream, option;
  hr = lumi::QueryPrivate(push.Get(), priv::SourceControl::kIid, stream);
  if (FAILED(hr)) return PassHResult(hr);
  // Content type, protocol information and options are all given to the source before Load, so
  // they are in place when it opens the URL.
  hr = CallPrivate<priv::SourceControl::Call9>(stream.Get(), const_cast<char*>(kDlnaMp4Type),
                                               reinterpret_cast<uintptr_t>(kDlnaMp4ProtocolInfo), int32_t{0});
  if (FAILED(hr)) return PassHResult(hr);
  hr = CallPrivate<priv::SourceControl::Call16>(stream.Get(), uintptr_t{1});
  if (FAILED(hr)) return PassHResult(hr);
  hr = lumi::QueryPrivate(push.Get(), priv::SourceOption::kIid, option);
  if (FAILED(hr)) return PassHResult(hr);
  int32_t one = 1;
  hr = CallPrivate<priv::SourceOption::SetOption>(option.Get(), 3u, reinterpret_cast<uintptr_t>(&one));
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IFileSourceFilter> file;
  hr = push->QueryInterface(IID_IFileSourceFilter, file.OutVoid());
  if (SUCCEEDED(hr) && file) hr = file->Load(url, nullptr);
  if (FAILED(hr)) return PassHResult(hr);
  hr = b.RenderFreeOutputPins(push.Get(), 10);
  if (FAILED(hr)) return PassHResult(hr);
  b.DumpGraphToFile();
  // The graph runs only after everything is wired, and the event below is sent only once Run has
  // succeeded. Each failure returns earlier, so its listeners hear nothing of a stream that did
  // not start.
  hr = control->Run();
  if (FAILED(hr)) return PassHResult(hr);
  if (b.utility) b.utility->NotifyGraphEvent(0x8707, 0, 0);
  return S_OK;
}

// Bit 0 of `flags` chooses between putting captions on screen and taking them off. Mixer and
// decoder must both be present, but a decoder without a caption pin is no error and gives 0.
HRESULT GraphRoutines::AddClosedCaptionPin(uint32_t flags) {
  ComPtr<IBaseFilter> mixer, decoder;
  HRESULT hr = b.FindOverlayMixer(mixer.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !mixer) return FAILED(hr) ? hr : E_FAIL;
  hr = b.FindFilterByClsid(CLSID_QVVSD, decoder.ReleaseAndGetAddressOf());
  if (FAILED(hr) || !decoder) return FAILED(hr) ? hr : E_FAIL;
  int32_t state = 0;
  // Read before any stop, because RunGraph would otherwise turn a paused graph into a running one;
  // the last step uses it to pause again when it was 1.
  if (b.engine) b.engine->GetPlayState(1000, &state, nullptr);
  ComPtr<IPin> captions;
  for (OutputPinEnumerator o(decoder.Get()); !o.end && !captions; o.Next())
    if (strcasecmp(o.info.ansiName, "~Closed Caption Out") == 0) captions = o.current;
  if (!captions) return 0;

  TGraphUtility* utility = b.utility;
  ComPtr<IBaseFilter> line21;
  const bool hasLine21 = b.FindLine21Filter(line21.ReleaseAndGetAddressOf()) == S_OK && line21;
  auto connected = [](IBaseFilter* filter) { return TGraph::CountConnectedPins(filter, PINDIR_OUTPUT) > 0; };
  if (flags & 1) {
    if (!hasLine21) {
      if (utility) utility->StopGraph();
      hr = b.AddFilterByClsid(CLSID_QVLINE21, line21.ReleaseAndGetAddressOf(), "");
      if (FAILED(hr)) return hr;
      hr = ConnectPinToFilterDirect(captions.Get(), line21.Get(), nullptr);
      if (SUCCEEDED(hr)) hr = ConnectFiltersDirect(line21.Get(), mixer.Get(), nullptr);
      if (FAILED(hr)) return hr;
      if (utility) utility->RunGraph();
    } else if (!connected(line21.Get())) {
      if (utility) utility->StopGraph();
      hr = ConnectFiltersDirect(line21.Get(), mixer.Get(), nullptr);
      if (FAILED(hr)) return hr;
      if (utility) utility->RunGraph();
    }
  } else if (hasLine21 && connected(line21.Get())) {
    if (utility) utility->StopGraph();
    for (OutputPinEnumerator o(line21.Get()); !o.end; o.Next()) {
      ComPtr<IPin> peer;
      if (FAILED(o.current->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) continue;
      // DirectShow breaks a connection one end at a time, so both pins are disconnected. The peer
      // is fetched first, as it cannot be found from a disconnected pin.
      b.graphBuilder->Disconnect(peer.Get());
      b.graphBuilder->Disconnect(o.current);
    }
    // The mixer has lost an input, so its connected outputs are reconnected to agree on their
    // format again before the graph runs.
    for (OutputPinEnumerator o(mixer.Get()); !o.end; o.Next())
      if (IsPinConnected(o.current)) b.graphBuilder->Reconnect(o.current);
    if (utility) utility->RunGraph();
  }
  if (state == 1 && utility) utility->PauseGraph();
  return 0;
}
