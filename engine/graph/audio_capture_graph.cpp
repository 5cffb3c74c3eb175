/*
 * Records sound from an input device, passes it through one effect filter and leaves the last link
 * to the graph's own rendering. BuildGraph clears an earlier graph first, so the transport calls
 * act on the one graph the object holds. The numbered filter calls share one route: CallControl
 * looks up the effect filter's interface once, keeps the reference in captureControl and reuses it
 * until ReleaseGraph drops it. The buffer count and size are read during the build, so a change to
 * them takes effect with the next one.
 */
#include "graph/audio_capture_graph.h"

#include <cstring>
#include <type_traits>

#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/builder_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/private_interfaces.h"

using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// The capture chain's control is the effect filter's {546992F7-...}
// interface; its operations 3, 4, 5, 22 and 23 take plain words where the
// decoder rows of the same interface take addresses, so each word travels
// in its slot unchanged.
template <typename T>
T AsSlot(int32_t value) {
  // Going through uint32_t zero-extends the word: -1 fills a 64-bit slot as 0x00000000FFFFFFFF,
  // not as all ones. The branch must be constexpr, since the static_cast below would not compile
  // for a pointer type.
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
  else
    return static_cast<T>(value);
}

// Volume is counted in hundredths of a decibel, so this is -100 dB and 0 is full volume.
constexpr LONG kSilent = -10000;

}  // namespace

TAudCaptureGraph::TAudCaptureGraph(GraphEngine* owner) : TGraph(owner) {
  std::strcpy(classTag, "TAudCaptureGraph");
}

TAudCaptureGraph::~TAudCaptureGraph() {
  // The object is still of this class here, so this class's ReleaseGraph runs and captureControl
  // is dropped; the base destructor could no longer reach it.
  ReleaseGraph();
}

HRESULT TAudCaptureGraph::BuildGraph() {
  ReleaseGraph();
  HRESULT hr = CreateFilterGraph(this);
  if (FAILED(hr)) return PassHResult(hr);
  stateWord = 0;
  ComPtr<IBaseFilter> capture, effect;
  // Every device name holds the empty part: the category's first device.
  hr = AddFilterByFriendlyName(graphBuilder, CLSID_AudioInputDeviceCategory, "", capture.ReleaseAndGetAddressOf(), "");
  if (SUCCEEDED(hr)) {
    // Must come before the filter is connected, because pins settle their allocator while
    // connecting and a later suggestion would not count.
    SuggestCaptureBuffers(capture.Get());
    hr = AddFilterByClsid(CLSID_QVAUDFX, effect.ReleaseAndGetAddressOf(), "");
  }
  if (SUCCEEDED(hr)) hr = ConnectFiltersDirect(capture.Get(), effect.Get(), nullptr);
  if (SUCCEEDED(hr)) hr = RenderFreeOutputPins(effect.Get(), 10);
  if (FAILED(hr)) {
    // The clean-up's own result is not stored, so the caller still gets the error of the step that
    // failed.
    ReleaseGraph();
    return hr;
  }
  return S_OK;
}

HRESULT TAudCaptureGraph::ReleaseGraph() {
  // The control belongs to this graph's effect filter: kept, its calls
  // would reach a filter no graph holds any more.
  if (captureControl) {
    captureControl->Release();
    captureControl = nullptr;
  }
  EmptyGraph();
  UnregisterGraphFromRot(rotCookie);
  rotCookie = 0;
  if (graphBuilder) {
    graphBuilder->Release();
    graphBuilder = nullptr;
  }
  return S_OK;
}

HRESULT TAudCaptureGraph::Transport(Control step) {
  ComPtr<IMediaControl> control;
  HRESULT hr = QueryGraphInterface(IID_IMediaControl, control.OutVoid());
  if (SUCCEEDED(hr) && !control) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = (control.Get()->*step)();
  // Other success codes become S_OK: Run may answer S_FALSE while the graph is still changing
  // state, and callers do not see that.
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

HRESULT TAudCaptureGraph::Run() { return Transport(&IMediaControl::Run); }
HRESULT TAudCaptureGraph::Pause() { return Transport(&IMediaControl::Pause); }
HRESULT TAudCaptureGraph::Stop() { return Transport(&IMediaControl::Stop); }

HRESULT TAudCaptureGraph::SuggestCaptureBuffers(IBaseFilter* capture) {
  if (!capture) return S_OK;
  ALLOCATOR_PROPERTIES props{};
  // With the default fields the offer is 8 buffers of 882 bytes, 7056 bytes in all, without
  // alignment or prefix.
  props.cBuffers = bufferCount;
  props.cbBuffer = bufferSize;
  props.cbAlign = 1;
  props.cbPrefix = 0;
  for (OutputPinEnumerator o(capture); !o.end; o.Next()) {
    ComPtr<IAMBufferNegotiation> negotiation;
    // A pin without the interface is passed over and a refused suggestion is ignored, so the
    // device's own buffering then applies.
    if (SUCCEEDED(o.current->QueryInterface(IID_IAMBufferNegotiation, negotiation.OutVoid())) && negotiation)
      negotiation->SuggestAllocatorProperties(&props);
  }
  return S_OK;
}

template <typename M, typename... A>
HRESULT TAudCaptureGraph::CallControl(A... values) {
  if (!captureControl) {
    const HRESULT hr = FindFilterInterface(priv::AudioOutputModeB::kIid, reinterpret_cast<void**>(&captureControl));
    if (FAILED(hr) || !captureControl) {
      // A failed look-up leaves the pointer null, so the next call searches again instead of using
      // a stale value.
      captureControl = nullptr;
      return FAILED(hr) ? PassHResult(hr) : E_NOINTERFACE;
    }
  }
  const HRESULT hr = lumi::CallPrivate<M>(captureControl, values...);
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

HRESULT TAudCaptureGraph::CaptureFilterCall3(int32_t value) {
  return CallControl<priv::AudioOutputModeB::GetDecoderCaps>(AsSlot<uint8_t*>(value));
}
HRESULT TAudCaptureGraph::CaptureFilterCall4(int32_t value) {
  return CallControl<priv::AudioOutputModeB::GetSpeakerMode>(AsSlot<uint32_t*>(value));
}
HRESULT TAudCaptureGraph::CaptureFilterCall5(int32_t value) {
  return CallControl<priv::AudioOutputModeB::SetSpeakerMode>(AsSlot<uint32_t>(value));
}
HRESULT TAudCaptureGraph::CaptureFilterCall22(int32_t a, int32_t b, int32_t c) {
  return CallControl<priv::AudioOutputModeB::GetProperty>(AsSlot<uint32_t>(a), AsSlot<uint32_t>(b), AsSlot<int32_t*>(c));
}
HRESULT TAudCaptureGraph::CaptureFilterCall23(int32_t a, int32_t b, int32_t c) {
  return CallControl<priv::AudioOutputModeB::SetProperty>(AsSlot<uint32_t>(a), AsSlot<uint32_t>(b), AsSlot<int32_t>(c));
}

HRESULT TAudCaptureGraph::SetBasicAudio(int32_t mute) {
  ComPtr<IBasicAudio> audio;
  HRESULT hr = QueryGraphInterface(IID_IBasicAudio, audio.OutVoid());
  if (FAILED(hr)) return PassHResult(hr);
  if (!audio) return E_NOINTERFACE;
  hr = audio->put_Volume(mute ? kSilent : 0);
  // Unlike Transport, this passes other success codes on unchanged.
  return FAILED(hr) ? PassHResult(hr) : hr;
}
