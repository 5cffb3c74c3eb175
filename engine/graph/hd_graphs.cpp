// Blu-ray graphs (recordable, pre-recorded and AVCHD): the decoder
// catalogue switched to its high-definition entries, the navigator's
// streams through decoders into the renderer helper and the audio mixer.
// A failing routine leaves its overrides pushed: the open step undoes them.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/build_scope.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_routines.h"
#include "graph/hd_chain_steps.h"
#include "graph/private_interfaces.h"
#include "media/dvd_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// Given back only when neither a video nor an audio decoder could be added; one of the two is
// enough to go on.
constexpr HRESULT kNotEnoughDecoders = static_cast<HRESULT>(0x8004027B);

bool NameHas(const char* name, const char* part) { return strcasestr(name, part) != nullptr; }

}  // namespace

namespace hdsteps {

// Pin names are compared whole but without regard to case, and the first match wins. No match
// gives an empty pointer, which the callers turn into E_UNEXPECTED.
ComPtr<IPin> NamedOutput(IBaseFilter* navigator, const char* name) {
  for (OutputPinEnumerator o(navigator); !o.end; o.Next())
    if (strcasecmp(o.info.ansiName, name) == 0) return ComPtr<IPin>(o.current);
  return {};
}

// The two values are passed on untouched, so either can carry an address: ConnectSecondaryVideo
// sends one for the answer to code 26. A null helper gives E_POINTER, and a query that succeeds
// without an interface gives E_NOINTERFACE.
HRESULT Notify(IUnknown* helper, LONG code, LONG_PTR first, LONG_PTR second) {
  ComPtr<IMediaEventSink> sink;
  HRESULT hr = helper ? helper->QueryInterface(IID_IMediaEventSink, sink.OutVoid()) : E_POINTER;
  if (FAILED(hr) || !sink) return FAILED(hr) ? hr : E_NOINTERFACE;
  return sink->Notify(code, first, second);
}

// Tries the decoder's free outputs in turn against one input and stops at the first that connects,
// so a decoder with several outputs needs no pin name. With no free output the result is
// VFW_E_CANNOT_CONNECT, otherwise the error of the last attempt. Any success code comes back as
// S_OK.
HRESULT ConnectToInput(IGraphBuilder* graph, IBaseFilter* decoder, IPin* input) {
  if (!graph || !decoder || !input) return E_POINTER;
  HRESULT hr = VFW_E_CANNOT_CONNECT;
  for (OutputPinEnumerator o(decoder); !o.end; o.Next()) {
    if (IsPinConnected(o.current)) continue;
    hr = graph->Connect(o.current, input);
    if (SUCCEEDED(hr)) return S_OK;
  }
  return hr;
}

// The value travels as a four-byte input block at the address of the parameter, and no output
// block is asked for. A filter without the private interface returns the query's error.
HRESULT SetDecoderProperty(IBaseFilter* decoder, uint32_t id, uint32_t value) {
  ComPtr<IUnknown> control;
  HRESULT hr = lumi::QueryPrivate(decoder, priv::DecoderRequest::kIid, control);
  if (FAILED(hr)) return hr;
  return CallPrivate<priv::DecoderRequest::Request>(control.Get(), id, static_cast<void*>(&value), 4u,
                                                    static_cast<void*>(nullptr), 0u, static_cast<uint32_t*>(nullptr));
}

}  // namespace hdsteps

using namespace hdsteps;

namespace {

// Notification 22 for a stream: captions ignored, or taken through a
// line-21 decoder.
void CaptionNotice(GraphRoutines& r, IUnknown* helper, LONG stream, bool ignore) {
  // The results of both notices are dropped, so a helper that takes no events doesn't stop the
  // build.
  if (ignore) {
    Notify(helper, 22, stream, 1);
  } else {
    Notify(helper, 22, stream, 2);
    r.AddUnnamed(CLSID_QVLINE21);
  }
}

}  // namespace

// Each push pairs the address of a catalogue entry with the class id to stand in for it. It must
// run before the output chains, which name their decoders and the mixer by these entries. The
// navigators are not among them, so they may be added before or after.
void GraphRoutines::PushHdOverrides() {
  ClsidOverrideStack& stack = b.clsidOverrides;
  stack.Push(&CLSID_QVVSD, CLSID_HDTR_QVVSD);
  stack.Push(&CLSID_QVAUD, CLSID_HDTR_QVAUD);
  stack.Push(&CLSID_QVH264DEC, CLSID_HDTR_QVH264DEC);
  stack.Push(&CLSID_QVVC1DEC, CLSID_HDTR_QVVC1DEC);
  stack.Push(&CLSID_QVHBMIXER, CLSID_QVHBMIXER_HD);
  stack.Push(&CLSID_QVUNIDEC, CLSID_HDTR_QVUNIDEC);
}

// Reuses the helper filter already in the graph and adds one only if the search gives anything but
// S_OK. On success the caller holds the same filter twice: as a filter for its pins and as the
// private interface for its settings.
HRESULT GraphRoutines::RendererHelper(ComPtr<IBaseFilter>& filter, ComPtr<IUnknown>& helper) {
  HRESULT hr = b.FindRendererHelperFilter(filter.ReleaseAndGetAddressOf());
  if (hr != S_OK) {
    hr = b.AddFilterByClsid(CLSID_QVGLINTOR, filter.ReleaseAndGetAddressOf(), "");
    if (FAILED(hr)) return PassHResult(hr);
  }
  hr = lumi::QueryPrivate(filter.Get(), priv::RendererHelper::kIid, helper);
  if (FAILED(hr)) return PassHResult(hr);
  return S_OK;
}

HRESULT GraphRoutines::BuildBdreGraph() {
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  PushHdOverrides();
  ComPtr<IBaseFilter> navigator;
  hr = b.AddFilterByClsid(CLSID_QVBDRENAV, navigator.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  hr = BdreOutputChain(navigator.Get(), CLSID_QVVSD);
  if (FAILED(hr)) return PassHResult(hr);
  return guard.Finish();
}

// Builds with whichever decoders could be added: results of the two add calls are ignored and the
// pointers tell what is there. Video failures end the build, while a missing audio pin only leaves
// the audio decoder unconnected.
HRESULT GraphRoutines::BdreOutputChain(IBaseFilter* navigator, REFCLSID decoderClsid) {
  const GUID clsid = decoderClsid;  // read now: the catalogue may change
  ComPtr<IBaseFilter> video, audio;
  if (clsid != GUID_NULL) b.AddFilterByClsid(clsid, video.ReleaseAndGetAddressOf(), "");
  b.AddFilterByClsid(CLSID_QVAUD, audio.ReleaseAndGetAddressOf(), "");
  if (!video && !audio) return kNotEnoughDecoders;
  ComPtr<IPin> videoPin;
  for (OutputPinEnumerator o(navigator); !o.end; o.Next()) {
    // The video pin is only remembered here. It is connected further down, once the helper has
    // been set up and has an input pin for the decoder to lead to.
    if (video && strcasecmp(o.info.ansiName, "Video") == 0) videoPin = o.current;
    if (audio && strcasecmp(o.info.ansiName, "Audio") == 0) ConnectPinToFilter(o.current, audio.Get());
  }
  HRESULT hr = S_OK;
  if (video) {
    ComPtr<IBaseFilter> helperFilter;
    ComPtr<IUnknown> helper;
    hr = RendererHelper(helperFilter, helper);
    if (FAILED(hr)) return hr;
    hr = CallPrivate<priv::RendererHelper::SetLimit>(helper.Get(), 0x7FFFFFFFu, 1);
    if (FAILED(hr)) return PassHResult(hr);
    CaptionNotice(*this, helper.Get(), 0, GetDXSetting("DX_RejectLine21", 0) != 0);
    ShouldForceEvr(&b, clsid == CLSID_QVH264DEC, clsid == CLSID_QVVC1DEC, helper.Get());
    // Stream 0 is started before its input pin is asked for. Each later step runs only if the one
    // before succeeded, so the error returned is that of the first step to fail. A navigator
    // without a "Video" output ends here with E_UNEXPECTED.
    hr = CallPrivate<priv::RendererHelper::Start>(helper.Get(), 0);
    ComPtr<IPin> input;
    if (SUCCEEDED(hr)) hr = HelperInputPin(helper.Get(), helperFilter.Get(), 0, input);
    if (SUCCEEDED(hr)) hr = videoPin ? ConnectPinToFilter(videoPin.Get(), video.Get()) : E_UNEXPECTED;
    if (SUCCEEDED(hr)) hr = ConnectToInput(b.graphBuilder, video.Get(), input.Get());
    if (FAILED(hr)) return PassHResult(hr);
  }
  if (audio) {
    // A nonzero output mode needs the channel mixer, and its failure is reported. With mode 0 or
    // no engine the decoder goes to the renderer step, whose outcome is not looked at.
    if (b.engine && b.engine->GetAudioOutputMode() != 0) {
      hr = b.InsertAudioChannelMixer(audio.Get());
      if (FAILED(hr)) return PassHResult(hr);
    } else {
      ConnectBdreAudioRenderer(audio.Get());
    }
  }
  // Comes last because decoders stay unconnected until the steps above have run.
  b.PruneUnconnectedFilters();
  return 0;
}

HRESULT GraphRoutines::BuildBdromGraph(BSTR path_in) {
  lumi::BStr path;
  // Takes ownership at once, so the string is freed on every return, including a failed start.
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> navigator;
  ComPtr<IDvdControl2> control;
  hr = AddDiscNavigator(CLSID_QVBDROMNAV, navigator, control);
  if (FAILED(hr)) return hr;
  // The directory is set before any navigator output is looked up or connected. Its result is not
  // checked.
  control->SetDVDDirectory(path.Get());
  PushHdOverrides();
  hr = BdOutputChain(navigator.Get(), CLSID_QVVSD, GUID_NULL, 1);
  if (FAILED(hr)) return PassHResult(hr);
  return guard.Finish();
}

// The navigator must also offer IDvdControl2. If it doesn't, the error is returned although the
// filter has already been added.
HRESULT GraphRoutines::AddDiscNavigator(REFCLSID clsid, ComPtr<IBaseFilter>& navigator, ComPtr<IDvdControl2>& control) {
  HRESULT hr = b.AddFilterByClsid(clsid, navigator.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  hr = navigator->QueryInterface(IID_IDvdControl2, control.OutVoid());
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

HRESULT GraphRoutines::BuildAvchdGraph() {
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  PushHdOverrides();
  ComPtr<IBaseFilter> navigator;
  hr = b.AddFilterByClsid(CLSID_QVAVCHDNAV, navigator.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  // Same chain as for the disc, but with H.264 as the primary decoder and no directory to set.
  // GUID_NULL means no secondary stream, and the last argument asks for audio.
  hr = BdOutputChain(navigator.Get(), CLSID_QVH264DEC, GUID_NULL, 1);
  if (FAILED(hr)) return PassHResult(hr);
  return guard.Finish();
}

// Video first, then audio if audioFlag is nonzero. The video steps return 1 when there is nothing
// to connect; that is a success code and lets the chain go on.
HRESULT GraphRoutines::BdOutputChain(IBaseFilter* navigator, REFCLSID primary, REFCLSID secondary, int32_t audioFlag) {
  const GUID first = primary, second = secondary;
  ComPtr<IBaseFilter> helperFilter;
  ComPtr<IUnknown> helper;
  HRESULT hr = RendererHelper(helperFilter, helper);
  if (FAILED(hr)) return hr;
  CallPrivate<priv::RendererHelper::SetLimit>(helper.Get(), 0x7FFFFFFFu, 1);
  ShouldForceEvr(&b, first == CLSID_QVH264DEC, first == CLSID_QVVC1DEC, helper.Get());
  hr = ConnectPrimaryVideo(navigator, first, helperFilter.Get());
  if (FAILED(hr)) return PassHResult(hr);
  hr = ConnectSecondaryVideo(navigator, second, helperFilter.Get());
  if (FAILED(hr)) return PassHResult(hr);
  if (audioFlag) {
    hr = ConnectDiscAudioMixer(navigator);
    if (FAILED(hr)) return PassHResult(hr);
    b.RemoveHbMixerChain();
  }
  b.PruneUnconnectedFilters();
  return 0;
}

// Tries the unified decoder first and falls back to the specific one. The stream number selects
// the helper's input: 0 for primary video, 1 for secondary.
HRESULT GraphRoutines::ConnectHelperStream(IPin* pin, REFCLSID clsid, IBaseFilter* helperFilter, int32_t stream,
                                           uint32_t decodingMode) {
  ComPtr<IUnknown> helper;
  HRESULT hr = lumi::QueryPrivate(helperFilter, priv::RendererHelper::kIid, helper);
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> unified, specific;
  b.AddUnifiedDecoder(clsid, unified.ReleaseAndGetAddressOf(), specific.ReleaseAndGetAddressOf());
  // Set before the decoder is connected. Mode 0, which primary video passes, leaves the decoder's
  // own setting alone.
  if (decodingMode != 0 && specific) SetDecoderProperty(specific.Get(), 9, decodingMode);
  CallPrivate<priv::RendererHelper::Start>(helper.Get(), stream);
  ComPtr<IPin> input;
  hr = HelperInputPin(helper.Get(), helperFilter, stream, input);
  if (FAILED(hr)) return hr;
  if (unified && SUCCEEDED(ConnectPinToFilter(pin, unified.Get())) &&
      SUCCEEDED(ConnectToInput(b.graphBuilder, unified.Get(), input.Get())))
    return 0;
  // The first half of the unified link may have been made before the second failed. In DirectShow
  // each end is disconnected separately, so the navigator's pin is freed too; otherwise the
  // specific decoder could not take it.
  if (unified) DisconnectFilterPins(unified.Get());
  if (IsPinConnected(pin)) b.graphBuilder->Disconnect(pin);
  hr = specific ? ConnectPinToFilter(pin, specific.Get()) : E_FAIL;
  if (SUCCEEDED(hr)) hr = ConnectToInput(b.graphBuilder, specific.Get(), input.Get());
  return FAILED(hr) ? hr : 0;
}

HRESULT GraphRoutines::ConnectPrimaryVideo(IBaseFilter* navigator, REFCLSID clsid, IBaseFilter* helperFilter) {
  ComPtr<IPin> pin = clsid == GUID_NULL ? ComPtr<IPin>() : NamedOutput(navigator, "Primary Video");
  if (!pin) return E_UNEXPECTED;
  if (IsPinConnected(pin.Get())) return 1;
  ComPtr<IUnknown> helper;
  // A failed query is not reported here: the notice copes with a null helper, and
  // ConnectHelperStream repeats the query and returns its error.
  lumi::QueryPrivate(helperFilter, priv::RendererHelper::kIid, helper);
  CaptionNotice(*this, helper.Get(), 0, GetDXSetting("DX_RejectLine21", 0) != 0);
  return ConnectHelperStream(pin.Get(), clsid, helperFilter, 0, 0);
}

HRESULT GraphRoutines::ConnectSecondaryVideo(IBaseFilter* navigator, REFCLSID clsid, IBaseFilter* helperFilter) {
  if (clsid == GUID_NULL) return 1;  // no secondary stream wanted
  ComPtr<IPin> pin = NamedOutput(navigator, "Secondary Video");
  if (!pin) return E_UNEXPECTED;
  if (IsPinConnected(pin.Get())) return 1;
  uint32_t mode = 1;
  uint32_t capability = 0;
  const uint32_t flags = b.engine ? b.engine->GetGraphBuildFlags() : 0;
  // Mode 1 stands only if hardware acceleration is on and the helper answers with S_OK, having
  // been given the address of capability to fill.
  if (!GetUIUseHVA() || Notify(helperFilter, 26, reinterpret_cast<LONG_PTR>(&capability), 0) != S_OK) {
    mode = 2;
  } else if (flags & 0x4000000) {
    // Each decoder has two neighbouring capability bits. For H.264, firstBit is 6: 0x40 gives mode
    // 1; 0x20 alone gives 2 if flag 0x8000000 is set and 1 if not; neither gives 2.
    int firstBit = -1;
    if (clsid == CLSID_QVVC1DEC) firstBit = 10;
    else if (clsid == CLSID_QVVSD) firstBit = 2;
    else if (clsid == CLSID_QVH264DEC) firstBit = 6;
    if (firstBit < 0) {
      mode = 2;
    } else if (capability & (1u << firstBit)) {
      mode = 1;
    } else if (capability & (1u << (firstBit - 1))) {
      mode = (flags & 0x8000000) ? 2 : 1;
    } else {
      mode = 2;
    }
  }
  // Clears 0x4000000 and 0x8000000 together, so the request counts for one connection only.
  if (b.engine) b.engine->SetGraphBuildFlags(flags & ~0x0C000000u);
  return ConnectHelperStream(pin.Get(), clsid, helperFilter, 1, mode);
}

HRESULT GraphRoutines::ConnectDiscAudioMixer(IBaseFilter* navigator) {
  ComPtr<IBaseFilter> mixer;
  if (b.FindFilterByClsid(CLSID_QVHBMIXER, mixer.ReleaseAndGetAddressOf()) != S_OK) {
    const HRESULT added = b.AddFilterByClsid(CLSID_QVHBMIXER, mixer.ReleaseAndGetAddressOf(), "");
    if (FAILED(added)) return PassHResult(added);
  }
  ComPtr<IUnknown> control;
  if (lumi::QueryPrivate(mixer.Get(), priv::MixerControl::kIid, control) == S_OK)
    CallPrivate<priv::MixerControl::SetMode>(control.Get(), 2);
  // Pins are gathered before anything is connected, since connecting can change a filter's pins
  // and upset a running enumeration.
  std::vector<std::pair<ComPtr<IPin>, std::string>> pins;
  for (OutputPinEnumerator o(navigator); !o.end; o.Next())
    if (NameHas(o.info.ansiName, "Audio") && !IsPinConnected(o.current)) pins.emplace_back(o.current, o.info.ansiName);
  for (auto& [pin, name] : pins) {
    // Interactive audio goes straight to the mixer and may fail unnoticed. Every other audio pin
    // gets a decoder of its own, and a failure there ends the build.
    if (NameHas(name.c_str(), "InterActive")) {
      ConnectPinToFilter(pin.Get(), mixer.Get());
      continue;
    }
    ComPtr<IBaseFilter> decoder;
    HRESULT hr = b.AddFilterByClsid(CLSID_QVAUD, decoder.ReleaseAndGetAddressOf(), "");
    if (SUCCEEDED(hr)) hr = ConnectPinToFilter(pin.Get(), decoder.Get());
    if (SUCCEEDED(hr)) hr = ConnectFilters(decoder.Get(), mixer.Get());
    if (FAILED(hr)) return PassHResult(hr);
  }
  const HRESULT hr = ConnectMixerToRenderer(mixer.Get());
  return FAILED(hr) ? PassHResult(hr) : 0;
}
