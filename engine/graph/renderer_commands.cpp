// The graph utility's video renderer and display commands: chain walks of
// a reconfiguration, the aspect-ratio mode, the renderer's and the mixer's
// state, and the queries the engine commands answer from the built graph.
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "graph/builder_helpers.h"
#include "graph/command_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_ids.h"
#include "graph/private_interfaces.h"

using lumi::ComPtr;

// ---- Chain walks ----

HRESULT TGraphUtility::RemoveDownstreamChain(IBaseFilter* filter) {
  // The graph's own walk: depth first, each downstream filter after its
  // own downstream chain.
  return builder->RemoveDownstreamFilters(filter);
}

// Parts the chain but leaves its filters in the graph. For A to B to C, called on A, the recursion
// reaches C first and disconnects its pins, then those of B. The order matters: once B is
// disconnected, the way to C is lost. A null filter counts as an empty chain.
HRESULT TGraphUtility::DisconnectDownstreamChain(IBaseFilter* filter) {
  if (!filter) return S_OK;
  for (OutputPinEnumerator o(filter); !o.end; o.Next()) {
    ComPtr<IBaseFilter> next;
    if (FAILED(GetConnectedPeer(o.current, next.ReleaseAndGetAddressOf())) || !next) continue;
    DisconnectDownstreamChain(next.Get());
    DisconnectFilterPins(next.Get());
  }
  return S_OK;
}

// Looks at the first input pin alone, so further inputs of a mixer or multiplexer are not
// followed. A source filter, which has no input, and an unconnected first pin both give E_FAIL.
HRESULT TGraphUtility::GetUpstreamFilter(IBaseFilter* filter, IBaseFilter** upstream) {
  if (!upstream) return E_POINTER;
  *upstream = nullptr;
  if (!filter) return E_FAIL;
  InputPinEnumerator in(filter);
  if (in.end || !IsPinConnected(in.current)) return E_FAIL;
  return SUCCEEDED(GetConnectedPeer(in.current, upstream)) && *upstream ? S_OK : E_FAIL;
}

// ---- Aspect ratio ----

namespace {

// The return value says whether the graph has the interface, not whether the mode was accepted;
// that goes into result. A renderer that refuses the mode therefore ends the search in
// ApplyAspectRatioMode with its own error.
template <typename Control>
bool TryAspectRatio(TQVGraphBuilder* builder, DWORD mode, HRESULT* result) {
  ComPtr<Control> control;
  if (FAILED(builder->QueryGraphInterface(Control::kIid, control.OutVoid())) || !control) return false;
  *result = control->SetAspectRatioMode(mode);
  return true;
}

}  // namespace

HRESULT TGraphUtility::ApplyAspectRatioMode() {
  // Without an engine the mode is 0, which lets the picture stretch to the window.
  const bool letterbox = builder->engine && builder->engine->GetAspectRatioMode() != 0;
  HRESULT hr = E_NOINTERFACE;
  // The interfaces belong to VMR-9, the EVR, VMR-7 and the overlay mixer, in that order, and the
  // first one present decides. For the EVR, letterboxing is 3, the picture flag 1 plus the pixel
  // flag 2; the others take 1.
  if (TryAspectRatio<IVMRAspectRatioControl9>(builder, letterbox ? 1 : 0, &hr)) return hr;
  // The EVR keeps both the picture's and the pixels' aspect ratio.
  if (TryAspectRatio<IMFVideoDisplayControl>(builder, letterbox ? 3 : 0, &hr)) return hr;
  if (TryAspectRatio<IVMRAspectRatioControl>(builder, letterbox ? 1 : 0, &hr)) return hr;
  if (TryAspectRatio<IMixerPinConfig>(builder, letterbox ? 1 : 0, &hr)) return hr;
  return E_NOINTERFACE;
}

void InstallGraphUtilitySteps(GraphExternalSteps& steps) {
  // The utility is tested when the step is called, not when it is installed, so the steps may be
  // installed before the builder has one.
  steps.removeDownstream = [](TQVGraphBuilder* b, IBaseFilter* filter) -> HRESULT {
    return b->utility ? b->utility->RemoveDownstreamChain(filter) : E_NOTIMPL;
  };
  steps.disconnectDownstream = [](TQVGraphBuilder* b, IBaseFilter* filter) -> HRESULT {
    return b->utility ? b->utility->DisconnectDownstreamChain(filter) : E_NOTIMPL;
  };
  steps.releaseCustomAllocators = [](TGraph* graph, int32_t flag) { return graph->ReleaseCustomAllocators(flag); };
}

// ---- Renderer and mixer queries ----

namespace {

namespace priv = lumi::priv;

// The interface is requested and released at once; only its presence counts. The object must not
// be null.
bool Answers(IUnknown* object, REFIID iid) {
  ComPtr<IUnknown> probe;
  return SUCCEEDED(object->QueryInterface(iid, probe.OutVoid())) && probe;
}

}  // namespace

// GetVideoFormat compares the format block with this size before casting. The fields end at byte
// 97 (88 for the video header, 4 and 4 for two DWORDs, 1 for the first sequence byte), and 8-byte
// alignment rounds that up to 104.
static_assert(sizeof(MPEG1VIDEOINFO) == 104, "MPEG1VIDEOINFO is 104 bytes");

// Changes nothing in the graph: it reports whether the renderer works renderless. A media player
// host answers first, then an EVR without its companion filter, and last the rendering mode of a
// VMR. With none of these the result is 1, the success code S_FALSE, and renderless stays 0.
HRESULT TGraphUtility::ConfigureVmrStreams(int32_t* renderless) {
  if (!renderless) return E_POINTER;
  *renderless = 0;
  GraphEngine* engine = builder->engine;
  if (engine && engine->GetMediaPlayerHost()) {
    ComPtr<IUnknown> presenter;
    // Attach takes over the reference without adding one, so the presenter is released when the
    // block ends.
    presenter.Attach(engine->GetPresenterExtension());
    *renderless = presenter ? 1 : 0;
    return S_OK;
  }
  const bool evr = builder->HasFilterWithClsid(CLSID_EnhancedVideoRenderer) == S_OK;
  const bool presenterHelper = builder->HasFilterWithClsid(GetGraphIds().evrCompanion) == S_OK;
  // An EVR whose companion is present falls through to the VMR queries below.
  if (evr && !presenterHelper) {
    *renderless = builder->presenterPair.words[0] ? 1 : 0;
    return S_OK;
  }
  // If GetRenderingMode fails, mode keeps this 0 and the answer is not renderless.
  DWORD mode = 0;
  ComPtr<IVMRFilterConfig9> config9;
  ComPtr<IVMRFilterConfig> config7;
  if (builder->FindFilterInterface(IID_IVMRFilterConfig9, config9.OutVoid()) == S_OK && config9) {
    config9->GetRenderingMode(&mode);
  } else if (builder->FindFilterInterface(IID_IVMRFilterConfig, config7.OutVoid()) == S_OK && config7) {
    config7->GetRenderingMode(&mode);
  } else {
    return 1;
  }
  *renderless = mode == 4 ? 1 : 0;  // VMRMode_Renderless
  return S_OK;
}

HRESULT TGraphUtility::GetPreferredAspectRatio(int32_t* x, int32_t* y) {
  if (!x || !y) return E_POINTER;
  ComPtr<IBasicVideo2> video;
  const HRESULT hr = builder->QueryGraphInterface(IID_IBasicVideo2, video.OutVoid());
  if (FAILED(hr) || !video) return FAILED(hr) ? PassHResult(hr) : E_NOINTERFACE;
  // The values go through LONG locals, so the caller's variables are written only after a success.
  LONG ax = 0, ay = 0;
  const HRESULT result = video->GetPreferredAspectRatio(&ax, &ay);
  if (SUCCEEDED(result)) {
    *x = ax;
    *y = ay;
  }
  return result;
}

HRESULT TGraphUtility::SetRendererOption(uint32_t a, uint32_t b, uint32_t c) {
  ComPtr<IUnknown> option;
  const HRESULT hr = graph_commands::FilterPrivate(builder, priv::RendererOption::kIid, option);
  if (FAILED(hr)) return hr;
  return lumi::CallPrivate<priv::RendererOption::SetOption>(option.Get(), a, b, c);
}

// What the two values mean depends on the format block. VideoInfo and MPEGVideo give the bitmap's
// width and height, VideoInfo2 and MPEG2Video the picture aspect ratio: a 720 by 576 widescreen
// stream gives 720 and 576 through the first pair, 16 and 9 through the second. The first
// connected video pin of the splitter decides, and later pins are not read.
HRESULT TGraphUtility::GetVideoFormat(int32_t* a, int32_t* b) {
  if (!a || !b) return E_POINTER;
  ComPtr<IBaseFilter> splitter;
  if (builder->FindFilterByClsid(CLSID_QVM1SPLTER, splitter.ReleaseAndGetAddressOf()) != S_OK &&
      builder->FindFilterByClsid(CLSID_QVM2SPLTER, splitter.ReleaseAndGetAddressOf()) != S_OK &&
      builder->FindFilterByClsid(CLSID_QVMSPLTER, splitter.ReleaseAndGetAddressOf()) != S_OK)
    return E_UNEXPECTED;
  for (OutputPinEnumerator o(splitter.Get()); !o.end; o.Next()) {
    AM_MEDIA_TYPE type{};
    // ConnectionMediaType fails on an unconnected pin, which leaves nothing to free.
    if (FAILED(o.current->ConnectionMediaType(&type))) continue;
    const bool video = type.majortype == MEDIATYPE_Video;
    if (video) {
      const BYTE* format = type.pbFormat;
      // A missing block counts as size 0, so each size test below fails and no null pointer is
      // cast.
      const ULONG size = format ? type.cbFormat : 0;
      if (type.formattype == FORMAT_VideoInfo && size >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(format);
        *a = info->bmiHeader.biWidth;
        *b = info->bmiHeader.biHeight;
      } else if (type.formattype == FORMAT_VideoInfo2 && size >= sizeof(VIDEOINFOHEADER2)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(format);
        *a = static_cast<int32_t>(info->dwPictAspectRatioX);
        *b = static_cast<int32_t>(info->dwPictAspectRatioY);
      } else if (type.formattype == FORMAT_MPEGVideo && size >= sizeof(MPEG1VIDEOINFO)) {
        const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(format);
        *a = info->hdr.bmiHeader.biWidth;
        *b = info->hdr.bmiHeader.biHeight;
      } else if (type.formattype == FORMAT_MPEG2Video && size >= sizeof(MPEG2VIDEOINFO)) {
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(format);
        *a = static_cast<int32_t>(info->hdr.dwPictAspectRatioX);
        *b = static_cast<int32_t>(info->hdr.dwPictAspectRatioY);
      }
    }
    // The format block was allocated for this call and is freed for audio pins too. This must
    // follow the reads above, and the video flag was taken beforehand because the type is cleared
    // here.
    FreeMediaType(type);
    if (video) return S_OK;
  }
  return E_FAIL;
}

HRESULT TGraphUtility::GetVideoRendererInfo(int32_t* code) {
  if (!code) return E_POINTER;
  *code = 0;
  if (!builder->graphBuilder) return E_UNEXPECTED;
  const struct {
    const GUID* iid;
    // The order of the table matters. VMR filters also offer IBasicVideo, so with that row first a
    // VMR-9 would be reported as 1 instead of 3.
    int32_t code;
  } kKinds[] = {{&IID_IVMRFilterConfig9, 3}, {&IID_IEVRFilterConfig, 5}, {&IID_IVMRFilterConfig, 2}, {&IID_IBasicVideo, 1}};
  for (CFilterEnumerator e(builder->graphBuilder); !e.end; e.Next()) {
    // A filter without inputs cannot render anything, whatever interfaces it answers to.
    if (TGraph::CountPins(e.current, PINDIR_INPUT) == 0) continue;
    for (const auto& kind : kKinds) {
      if (Answers(e.current, *kind.iid)) {
        *code = kind.code;
        return S_OK;
      }
    }
  }
  return E_UNEXPECTED;
}

HRESULT TGraphUtility::RendererCall339(uintptr_t value) {
  ComPtr<IUnknown> fix;
  const HRESULT hr = VideoFixInterface(fix);
  if (FAILED(hr)) return hr;
  return lumi::CallPrivate<priv::VideoFix::SetValue>(fix.Get(), value);
}

// A nonzero flag sets the area from the four values; zero clears it, and the values are ignored.
// The result tells only whether the interface was found.
HRESULT TGraphUtility::RendererCall340(uintptr_t flag, uintptr_t first, uintptr_t second, uintptr_t third,
                                       uintptr_t fourth) {
  ComPtr<IUnknown> fix;
  const HRESULT hr = VideoFixInterface(fix);
  if (FAILED(hr)) return hr;
  if (flag)
    lumi::CallPrivate<priv::VideoFix::SetArea>(fix.Get(), first, second, third, fourth);
  else
    lumi::CallPrivate<priv::VideoFix::ClearArea>(fix.Get());
  return S_OK;
}

// A missing filter and a missing interface both become E_NOINTERFACE, so the callers have one code
// to expect. The interface holds its own reference and outlives the local filter pointer.
HRESULT TGraphUtility::VideoFixInterface(ComPtr<IUnknown>& fix) {
  ComPtr<IBaseFilter> filter;
  if (builder->FindFilterByClsid(CLSID_QVVSFIX, filter.ReleaseAndGetAddressOf()) != S_OK || !filter)
    return E_NOINTERFACE;
  return SUCCEEDED(lumi::QueryPrivate(filter.Get(), priv::VideoFix::kIid, fix)) && fix ? S_OK : E_NOINTERFACE;
}

HRESULT TGraphUtility::GetVideoMixerState(uint32_t* mask) {
  if (!mask) return E_POINTER;
  GraphEngine* engine = builder->engine;
  // With a media player host the whole answer comes from it, and the graph is not asked.
  if (CWmpHost* host = engine ? engine->GetMediaPlayerHost() : nullptr) return host->GetPlayerFilterFlags(mask);
  *mask = 0;
  ComPtr<IUnknown> effect;
  const HRESULT hr = builder->QueryGraphInterface(priv::EffectComponent::kIid, effect.OutVoid());
  if (FAILED(hr) || !effect) return FAILED(hr) ? PassHResult(hr) : E_NOINTERFACE;
  // Each mode that answers the probe sets the bit of its number: if only modes 2 and 4 succeed,
  // the mask is 4 + 16 = 0x14.
  for (int32_t i = 0; i <= 4; ++i)
    if (SUCCEEDED(lumi::CallPrivate<priv::EffectComponent::ProbeMode>(effect.Get(), i))) *mask |= 1u << i;
  return S_OK;
}

// ---- Audio output chain ----

HRESULT TGraphUtility::RemoveAudioOutputChain() {
  // The walk goes from the audio renderer up towards the source. With splitter, decoder and
  // renderer in a row, the renderer goes first, then the decoder, and the walk ends at the
  // splitter because of its several outputs.
  ComPtr<IBaseFilter> current;
  // The 1 is S_FALSE: there was no audio chain, and the graph has not been stopped.
  if (builder->FindAudioRenderer(current.ReleaseAndGetAddressOf()) != S_OK || !current) return 1;
  StopGraph();
  audioDecoderRemoved = 0;
  while (current) {
    ComPtr<IBaseFilter> upstream;
    {
      // The upstream filter must be found before the current one is removed, since removal breaks
      // the connection that leads to it. The inner block ends the enumerator's hold on the filter
      // first.
      InputPinEnumerator in(current.Get());
      if (!in.end) GetConnectedPeer(in.current, upstream.ReleaseAndGetAddressOf());
    }
    // The flag tells later code that the MPEG audio codec was part of the chain. It is cleared at
    // each run, so it describes the latest removal only.
    if (upstream && GetFilterClsid(upstream.Get()) == CLSID_CMpegAudioCodec) audioDecoderRemoved = 1;
    IBaseFilter* gone = current.Detach();
    builder->RemoveFilter(&gone);
    // The splitter or source stays: a filter with more than one output or
    // without inputs feeds more than this chain.
    if (!upstream || TGraph::CountPins(upstream.Get(), PINDIR_OUTPUT) > 1 ||
        TGraph::CountPins(upstream.Get(), PINDIR_INPUT) == 0)
      break;
    current = upstream;
  }
  if (IAudioControl* audio = builder->engine ? builder->engine->GetAudioControlFacet() : nullptr) audio->ReleaseDecoder();
  return S_OK;
}

HRESULT TGraphUtility::RemoveRejectedAudioDecoder() {
  static const GUID kLayer3Decoder = GraphIdFromText("{38BE3000-DBF4-11D0-860E-00A024CFEF6D}");
  // The setting is a bit mask: 1 names the MPEG audio codec, 2 the layer 3 decoder, and 3 both,
  // handled in table order. The default 0 leaves the graph as it is.
  const uint32_t flags = static_cast<uint32_t>(GetDXSetting("DX_RejectedAudioFormat", 0));
  const struct {
    uint32_t bit;
    const GUID* clsid;
  } kRejectable[] = {{0x1, &CLSID_CMpegAudioCodec}, {0x2, &kLayer3Decoder}};
  for (const auto& row : kRejectable) {
    if (!(flags & row.bit)) continue;
    IBaseFilter* decoder = nullptr;
    // A decoder that is not in the graph is no error; the next row is still tried.
    if (builder->FindFilterByClsid(*row.clsid, &decoder) != S_OK || !decoder) continue;
    // The chain behind the decoder goes first, while the decoder's connections still lead to it.
    // If that fails, the decoder itself stays.
    HRESULT hr = builder->RemoveDownstreamFilters(decoder);
    if (SUCCEEDED(hr)) hr = builder->RemoveFilter(&decoder);
    // A pointer still set here still carries the reference from the search, on success and on
    // failure alike.
    if (decoder) decoder->Release();
    if (FAILED(hr)) return PassHResult(hr);
  }
  return S_OK;
}

// ---- High-definition renderer helper ----

HRESULT TGraphUtility::RestartRendererHelper() {
  // Both interfaces are fetched before the navigator is held, so a graph that lacks one of them is
  // refused with playback undisturbed.
  ComPtr<IUnknown> helper, navigator;
  HRESULT hr = graph_commands::FilterPrivate(builder, priv::RendererHelper::kIid, helper);
  if (FAILED(hr)) return hr;
  hr = graph_commands::FilterPrivate(builder, priv::HdDvdNavigator::kIid, navigator);
  if (FAILED(hr)) return hr;
  hr = lumi::CallPrivate<priv::HdDvdNavigator::Hold>(navigator.Get(), int32_t{1});
  if (FAILED(hr)) return PassHResult(hr);
  // Once held, the navigator is always let go again.
  hr = lumi::CallPrivate<priv::HdDvdNavigator::Pause>(navigator.Get());
  int32_t state = 0;
  // The state has to be read before StopGraph changes it. Without an engine it stays 0, and the
  // graph is left running at the end.
  if (SUCCEEDED(hr) && builder->engine) builder->engine->GetPlayState(1000, &state, nullptr);
  // From here each step runs only if the one before succeeded. A failure skips down to the release
  // of the hold instead of returning, which would leave the navigator held.
  if (SUCCEEDED(hr)) hr = StopGraph();
  if (SUCCEEDED(hr)) hr = lumi::CallPrivate<priv::RendererHelper::Restart>(helper.Get());
  if (SUCCEEDED(hr)) hr = RunGraph();
  const HRESULT released = lumi::CallPrivate<priv::HdDvdNavigator::Hold>(navigator.Get(), int32_t{0});
  // The failure of the restart takes precedence over that of the release, as it came first.
  if (FAILED(hr)) return PassHResult(hr);
  if (FAILED(released)) return PassHResult(released);
  hr = lumi::CallPrivate<priv::HdDvdNavigator::Resume>(navigator.Get());
  if (FAILED(hr)) return PassHResult(hr);
  // RunGraph has started the graph by now, so one that was in state 1 is paused again.
  if (state == 1) PauseGraph();
  return S_OK;
}

HRESULT TGraphUtility::ResizeVideo() {
  ComPtr<IUnknown> info;
  // The interface is not called; asking for it turns away graphs without this navigator before the
  // window or playback is touched.
  HRESULT hr = graph_commands::FilterPrivate(builder, priv::HdDvdNavigatorInfo::kIid, info);
  if (FAILED(hr)) return hr;
  VideoWindowState placement;
  PlaceVideoWindow(&placement, builder->graphBuilder, 0);
  ComPtr<IUnknown> helper, navigator;
  hr = graph_commands::FilterPrivate(builder, priv::RendererHelper::kIid, helper);
  if (FAILED(hr)) return hr;
  hr = graph_commands::FilterPrivate(builder, priv::HdDvdNavigator::kIid, navigator);
  if (FAILED(hr)) return hr;
  // Unlike RestartRendererHelper, this path neither pauses nor resumes the navigator; the hold
  // alone spans the stop and the restart.
  hr = lumi::CallPrivate<priv::HdDvdNavigator::Hold>(navigator.Get(), int32_t{1});
  if (FAILED(hr)) return PassHResult(hr);
  hr = StopGraph();
  if (SUCCEEDED(hr)) hr = lumi::CallPrivate<priv::RendererHelper::Restart>(helper.Get());
  if (SUCCEEDED(hr)) {
    // Mode and window are set after the helper's restart and before the graph runs, so the first
    // new picture already meets them.
    ApplyAspectRatioMode();
    PlaceVideoWindowNotify(&placement, builder->graphBuilder, 0);
    hr = RunGraph();
  }
  // Reached after a failed stop, restart or run as well, so that each successful hold is matched
  // by a release.
  lumi::CallPrivate<priv::HdDvdNavigator::Hold>(navigator.Get(), int32_t{0});
  return FAILED(hr) ? hr : S_OK;
}

// ---- Renderer stream index (the video facet's mixer calls) ----

HRESULT TGraph::GetRendererStreamIndex(int32_t type, int32_t* index) {
  // The index is the position of a renderer input pin. Type 1, the main stream, is 0 without a
  // look at the graph. Types 2 and 3 are found by the interface that the filter feeding the pin
  // answers to. Otherwise index is -1 and the result E_FAIL.
  if (!index) return E_POINTER;
  if (type == 1) {
    *index = 0;
    return S_OK;
  }
  *index = -1;
  static const GUID kCaption = priv::DecoderSettingsRoot::kIid;
  const GUID* wanted = type == 2 ? &IID_IAMLine21Decoder : type == 3 ? &kCaption : nullptr;
  ComPtr<IBaseFilter> renderer;
  if (!wanted || FindVideoRenderer(renderer.ReleaseAndGetAddressOf()) != S_OK || !renderer) return E_FAIL;
  int32_t count = 0;
  for (InputPinEnumerator in(renderer.Get()); !in.end; in.Next(), ++count) {
    if (count == 0) continue;  // the main stream's pin
    ComPtr<IBaseFilter> upstream;
    if (FAILED(GetConnectedPeer(in.current, upstream.ReleaseAndGetAddressOf())) || !upstream) continue;
    if (Answers(upstream.Get(), *wanted)) {
      *index = count;
      return S_OK;
    }
  }
  return E_FAIL;
}
