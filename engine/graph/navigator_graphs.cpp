// Navigator graphs (the DVD family and the audio discs), the CD+G graph,
// the file rendering step with the client's graph callback, and the decoder
// fixes that re-wire the video decoder's output after a build.
#include <strings.h>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/build_scope.h"
#include "graph/builder_helpers.h"
#include "graph/decoder_state_files.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_creators.h"
#include "graph/graph_client_callback.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// Given back when the client's callback turns down a partly rendered file.
constexpr HRESULT kCannotRender = static_cast<HRESULT>(0x8004027A);
constexpr HRESULT kNotEnoughDecoders = static_cast<HRESULT>(0x8004027B);  // VFW_E_DVD_DECNOTENOUGH
// Equal to 0x2000, the buildFlags bit that makes BuildNavigatorGraph try this filter set first.
constexpr int32_t kZeqMode = 8192;

// The Zeq filter set.
constexpr GUID kZeqNavigator = {0xAABC1235, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
constexpr GUID kZeqVideoDecoder = {0x0246CA20, 0x776D, 0x11D2, {0x80, 0x10, 0x00, 0x10, 0x4B, 0x9B, 0x85, 0x92}};
constexpr GUID kZeqAudioDecoder = {0x7E2E0DC1, 0x31FD, 0x11D2, {0x9C, 0x21, 0x00, 0x10, 0x4B, 0x38, 0x01, 0xF6}};

// The block is input only: no output buffer is passed, so an answer can't come back this way.
HRESULT SendRequest(IUnknown* navigator, uint32_t id, void* block, uint32_t size) {
  return CallPrivate<priv::NavigatorRequest::Request>(navigator, id, block, size, static_cast<void*>(nullptr), 0u,
                                                      static_cast<uint32_t*>(nullptr));
}

HRESULT SetDecoderProperty(IUnknown* decoder, uint32_t id, uint32_t value) {
  return CallPrivate<priv::DecoderRequest::Request>(decoder, id, static_cast<void*>(&value), 4u,
                                                    static_cast<void*>(nullptr), 0u, static_cast<uint32_t*>(nullptr));
}

// The flag belongs to the process, not to the builder, so a value set by one build still holds in
// the next until a setting changes it.
bool Digest() { return ProcessGraphFlags().digestGraph.load() != 0; }

// The ComPtr gives up its reference and is empty afterwards, so the caller can't go on using a
// removed filter through it.
void Remove(TGraph& graph, ComPtr<IBaseFilter>& filter) {
  if (!filter) return;
  IBaseFilter* victim = filter.Detach();
  graph.RemoveFilter(&victim);
}

IPin* FirstOutput(IBaseFilter* filter) {
  OutputPinEnumerator out(filter);
  return out.end ? nullptr : out.current;
}

// Whether a navigator output offers MPEG-2 video or DVD sub-pictures (what
// the video decoder takes): one walk of its types for both.
bool OffersVideoDecoderInput(IPin* pin) {
  for (MediaTypeEnumerator e(pin); !e.end; e.Next())
    if (e.current && (e.current->subtype == MEDIASUBTYPE_MPEG2_VIDEO || e.current->subtype == MEDIASUBTYPE_DVD_SUBPICTURE))
      return true;
  return false;
}

// ApplyDecoderFixes tests the top bit of this word and makes no changes when it is set.
uint32_t DecoderStatusWord(TQVGraphBuilder& b) {
  uint32_t status = 0;  // stays 0 when the navigation facet cannot answer
  if (auto call = ExternalGraphSteps().decoderCall6) call(&b, &status);
  return status;
}

}  // namespace

// --- Navigator chains -----------------------------------------------------------

HRESULT GraphRoutines::NavigatorChainSteps(uint32_t flags, int32_t mode, bool withRequests,
                                           ComPtr<IBaseFilter>& navigator, ComPtr<IBaseFilter>& video,
                                           ComPtr<IBaseFilter>& audio) {
  // Shared first half of both DVD chains: adds the navigator and the decoders asked for, then
  // wires them together. In flags, 0x40000 asks for video and 0x80000 for audio, so 0xC0000 asks
  // for both. The mode decides whether all three filters come from the Zeq set or from the
  // catalogue.
  const bool zeq = mode == kZeqMode;
  if (FAILED(b.AddFilterByClsid(zeq ? kZeqNavigator : CLSID_QVNAVX, navigator.ReleaseAndGetAddressOf(), "")) ||
      !navigator)
    return kNotEnoughDecoders;
  if (flags & 0x40000) b.AddFilterByClsid(zeq ? kZeqVideoDecoder : CLSID_QVVSD, video.ReleaseAndGetAddressOf(), "");
  if (flags & 0x80000) b.AddFilterByClsid(zeq ? kZeqAudioDecoder : CLSID_QVAUD, audio.ReleaseAndGetAddressOf(), "");
  // One decoder is enough. The caller must therefore expect either pointer to be empty, even if
  // its bit was set in flags.
  if (!video && !audio) return kNotEnoughDecoders;

  ComPtr<IUnknown> requests;
  // The private interface is optional: a navigator without it is still wired up, just without
  // these requests. They are sent before any pin is connected.
  if (lumi::QueryPrivate(navigator.Get(), priv::NavigatorRequest::kIid, requests) == S_OK) {
    uint32_t one = 1;
    if (b.buildFlags & 0x00800000) SendRequest(requests.Get(), 40, &one, 4);
    if (withRequests) {
      // Hands the navigator a callback with this builder as its context, so the builder must stay
      // alive as long as the navigator may call it.
      NavigatorCallbackBlock block;
      block.callback = reinterpret_cast<uintptr_t>(&RendererCallback);
      block.context = reinterpret_cast<uintptr_t>(&b);
      SendRequest(requests.Get(), 49, &block, sizeof block);
      if (Digest()) SendRequest(requests.Get(), 58, &one, 4);
    }
  }

  // Holds references to the outputs so that the enumeration is over before connecting begins.
  std::vector<ComPtr<IPin>> outputs;
  outputs.reserve(4);  // a navigator's usual outputs in one allocation
  for (BarePinWalk o(navigator.Get(), PINDIR_OUTPUT); o.Next();) outputs.emplace_back(o.current());
  if (video) {
    // Video and sub-picture outputs both go to the same decoder, so the loop doesn't stop at the
    // first match. Results are ignored; chain B finds out later by counting the decoder's
    // connected inputs.
    for (auto& pin : outputs) {
      if (IsPinConnected(pin.Get())) continue;
      if (OffersVideoDecoderInput(pin.Get())) ConnectPinToFilter(pin.Get(), video.Get());
    }
  }
  if (audio) ConnectFilters(navigator.Get(), audio.Get());
  return S_OK;
}

// The chain that registers the callback. A video renderer failure ends it, and so does a failed
// channel mixer, but the outcome of the plain audio chains is not looked at. The video step's own
// success code is returned, so it need not be S_OK.
HRESULT GraphRoutines::BuildDvdNavigatorChain(uint32_t flags, int32_t mode) {
  ComPtr<IBaseFilter> navigator, video, audio;
  HRESULT hr = NavigatorChainSteps(flags, mode, true, navigator, video, audio);
  if (FAILED(hr)) return hr;
  const HRESULT result = Digest() ? ConnectDigestVideoRenderer(video.Get()) : ConnectDvdVideoRenderer(video.Get());
  if (FAILED(result)) return result;
  if (forwardingFlag) {
    hr = b.InsertAudioChannelMixer(audio.Get());
    if (FAILED(hr)) return hr;
  } else if (Digest()) {
    ConnectDigestAudioChain(audio.Get());
  } else {
    ConnectAudioRendererChain(audio.Get());
  }
  b.SetDecoderRoutingMode(3);
  b.stateWord = mode == kZeqMode ? 4 : 1;
  return result;
}

// The variant without callback requests. It can replace decoders that don't connect: the system
// video decoder stands in when ours got no input, and the system audio decoder is tried before or
// after ours, depending on a setting.
HRESULT GraphRoutines::BuildDvdNavigatorChainB(uint32_t flags, int32_t mode) {
  ComPtr<IBaseFilter> navigator, video, audio;
  HRESULT hr = NavigatorChainSteps(flags, mode, false, navigator, video, audio);
  if (FAILED(hr)) return hr;
  HRESULT result = S_OK;
  if (video) {
    // Having been added is not enough: a decoder that accepted none of the navigator's outputs has
    // nothing to show, so the system decoder is tried instead.
    if (TGraph::CountConnectedPins(video.Get(), PINDIR_INPUT) > 0) {
      result = ConnectDvdVideoRenderer(video.Get());
    } else {
      ComPtr<IBaseFilter> fallback;
      result = b.AddFilterByClsid(CLSID_SystemVideoDecoder, fallback.ReleaseAndGetAddressOf(), "");
      if (SUCCEEDED(result)) result = ConnectFiltersDirect(navigator.Get(), fallback.Get(), nullptr);
      if (SUCCEEDED(result)) {
        // The renderer is chosen before the decoder's outputs are rendered, so that it is settled
        // by the time they need one.
        ChooseVideoRenderer(1, 0);
        result = b.RenderFreeOutputPins(fallback.Get(), 1);
      }
    }
    if (FAILED(result)) return result;
  }
  if (flags & 0x80000) {
    if (forwardingFlag) {
      ConnectFilters(navigator.Get(), audio.Get());
      hr = b.InsertAudioChannelMixer(audio.Get());
      if (FAILED(hr)) return hr;
    } else {
      ComPtr<IBaseFilter> system;
      // A nonzero setting puts the system decoder first and ours second. Otherwise ours goes
      // first, and the system decoder is added only if ours is absent or fails to connect, which
      // keeps a needless filter out of the graph.
      if (GetDXSetting("DX_DefaultMSAudec", 0) != 0) {
        b.AddFilterByClsid(CLSID_SystemAudioDecoder, system.ReleaseAndGetAddressOf(), "");
        if (FAILED(ConnectNavigatorAudio(navigator.Get(), system.Get())) && audio)
          ConnectNavigatorAudio(navigator.Get(), audio.Get());
      } else {
        if ((!audio || FAILED(ConnectNavigatorAudio(navigator.Get(), audio.Get()))) &&
            SUCCEEDED(b.AddFilterByClsid(CLSID_SystemAudioDecoder, system.ReleaseAndGetAddressOf(), "")))
          ConnectNavigatorAudio(navigator.Get(), system.Get());
        b.SetDecoderRoutingMode(255);
      }
    }
  }
  b.SetDecoderRoutingMode(3);
  b.stateWord = mode == kZeqMode ? 4 : 1;
  return result;
}

HRESULT GraphRoutines::RunNavigatorChain(bool discChain, uint32_t mask, int32_t mode) {
  return discChain ? BuildDvdNavigatorChain(mask, mode) : BuildDvdNavigatorChainB(mask, mode);
}

// Settles options from settings and engine, then runs the chain once or twice. The mask and the
// buildFlags bits must be final before the chain runs, because the chain steps read them.
HRESULT GraphRoutines::BuildNavigatorGraph(uint32_t decoderMask, int32_t discChain) {
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  if (b.buildFlags & 0x2000000) {
    // DX_DigestMode can only switch the flag on. DX_ForceDigestMode then overrides it: 1 switches
    // on, any other nonzero value such as 2 switches off, and 0 leaves it as it was.
    auto& digest = ProcessGraphFlags().digestGraph;
    if (GetDXSetting("DX_DigestMode", 0) != 0) digest = 1;
    const int32_t forced = GetDXSetting("DX_ForceDigestMode", 0);
    if (forced != 0) digest = forced == 1 ? 1 : 0;
  }
  // Output mode 1 replaces the caller's mask rather than adding to it, so no video decoder is
  // asked for.
  if (b.engine && b.engine->GetAudioOutputMode() == 1) decoderMask = 0x80000;
  if (line21Option == 1 || GetDXSetting("DX_RejectLine21", 0) != 0) b.buildFlags |= 0x400000;
  if (GetDXSetting("DX_RejectSPPin", 0) != 0) b.buildFlags |= 0x1000000;
  bool built = false;
  // The Zeq set is only a first attempt. If it fails the graph is emptied, so that its half-built
  // chain can't get in the way of the ordinary filters tried next.
  if (b.buildFlags & 0x2000) {
    built = SUCCEEDED(RunNavigatorChain(discChain != 0, decoderMask, kZeqMode));
    if (!built) b.EmptyGraph();
  }
  if (!built && FAILED(RunNavigatorChain(discChain != 0, decoderMask, 0))) {
    // Whatever the chain's own error was, the caller sees one code for a navigator graph that
    // can't be built.
    b.ReleaseExtras();
    return kNotEnoughDecoders;
  }
  b.PruneUnconnectedFilters();
  if (b.buildFlags & 0x200000) b.DecoderCall52();
  guard.Keep();
  // The old reference is released before the search writes a new one over it, or it would leak.
  // Clearing the pointer means a search that finds nothing can't leave a released object behind.
  // The search result doesn't affect the build.
  if (b.digestSource) {
    b.digestSource->Release();
    b.digestSource = nullptr;
  }
  b.FindFilterInterface(priv::SubstituteAudioMixer::kIid, reinterpret_cast<void**>(&b.digestSource));
  return 0;
}

// A shorter form of BuildNavigatorGraph: no Zeq attempt and no digest settings, so mode 0 is
// passed and stateWord ends as 1. Any one of the three conditions sets the 0x400000 flag.
HRESULT GraphRoutines::BuildMpeg1Graph(uint32_t decoderMask, int32_t discChain) {
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  if (GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_Handle_MPEG1_VMR") != 0 || line21Option == 1 ||
      GetDXSetting("DX_RejectLine21", 0) != 0)
    b.buildFlags |= 0x400000;
  if (b.engine && b.engine->GetAudioOutputMode() == 1) decoderMask = 0x80000;
  if (FAILED(RunNavigatorChain(discChain != 0, decoderMask, 0))) {
    b.ReleaseExtras();
    return kNotEnoughDecoders;
  }
  b.PruneUnconnectedFilters();
  guard.Keep();
  return 0;
}

HRESULT GraphRoutines::BuildCdgGraph(BSTR path_in) {
  lumi::BStr path;
  // Owned from here on, so an early return frees it too. The source step below is given a copy.
  path.Attach(path_in);
  GraphBuildGuard guard(&b);
  HRESULT hr = guard.Start(false);
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> source, decoder;
  hr = b.AddSourceWithPath(CLSID_QVACD, CopyOfPath(path), source.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  // Audio is best effort: only a source that can't be added fails the build.
  if (SUCCEEDED(b.AddFilterByClsid(CLSID_QVAUD, decoder.ReleaseAndGetAddressOf(), ""))) {
    ConnectFilters(source.Get(), decoder.Get());
    ConnectAudioRendererChain(decoder.Get());
  }
  // A source with exactly one output is left as audio only. With two, for example, the CD+G
  // decoder is tried, provided the machine-wide setting allows it.
  if (TGraph::CountPins(source.Get(), PINDIR_OUTPUT) != 1 &&
      GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_SupportCDGDisc") != 0) {
    // Without the CD+G decoder the disc plays as audio.
    ComPtr<IBaseFilter> cdg;
    if (SUCCEEDED(b.AddFilterByClsid(CLSID_QVCDGDEC, cdg.ReleaseAndGetAddressOf(), "")) && cdg &&
        SUCCEEDED(ConnectFiltersDirect(source.Get(), cdg.Get(), nullptr))) {
      ChooseVideoRenderer(1, 0);
      b.RenderFreeOutputPins(cdg.Get(), 10);
    }
  }
  b.SetDecoderRoutingMode(3);
  b.PruneUnconnectedFilters();
  b.stateWord = 2;
  guard.Keep();
  return 0;
}

// --- Shared chain steps -----------------------------------------------------------

HRESULT GraphRoutines::ConnectVideoDecoderAndRenderer(IPin* pin, REFCLSID decoderClsid) {
  // With GUID_NULL the candidates are tried in array order until one accepts the pin; with a given
  // class id only that decoder is tried and its error is returned. Both ways then share the
  // renderer part below.
  ComPtr<IBaseFilter> decoder;
  if (decoderClsid == GUID_NULL) {
    const GUID* candidates[] = {&CLSID_QVUNIDEC, &CLSID_QVVSD, &CLSID_QVVC1DEC, &CLSID_QVH264DEC,
                                &CLSID_SystemVideoDecoder};
    for (const GUID* clsid : candidates) {
      ComPtr<IBaseFilter> candidate;
      const HRESULT added = *clsid == CLSID_QVUNIDEC
                                ? b.AddHardwareDecoder(candidate.ReleaseAndGetAddressOf(), 2)
                                : b.AddFilterByClsid(*clsid, candidate.ReleaseAndGetAddressOf(), "");
      if (FAILED(added) || !candidate) continue;
      // The source's property has to be set before the connection attempt below, since it is meant
      // for this candidate. If no such source is in the graph, or it lacks the interface, the
      // attempt goes ahead regardless.
      if (*clsid == CLSID_QVUNIDEC) {
        ComPtr<IBaseFilter> qdecode;
        ComPtr<IUnknown> setup;
        if (b.FindFilterByName(u"QDecode Source", qdecode.ReleaseAndGetAddressOf()) == S_OK &&
            lumi::QueryPrivate(qdecode.Get(), priv::DemultiplexerSetup::kIid, setup) == S_OK) {
          uint32_t one = 1;
          CallPrivate<priv::DemultiplexerSetup::SetProperty>(setup.Get(), 39208u, &one);
        }
      }
      if (SUCCEEDED(ConnectPinToFilterDirect(pin, candidate.Get(), nullptr))) {
        decoder = candidate;
        break;
      }
      // A candidate that refused the pin is taken out again, so that the graph doesn't collect
      // unused decoders as the loop goes on.
      Remove(b, candidate);
    }
  } else {
    HRESULT hr = b.AddFilterByClsid(decoderClsid, decoder.ReleaseAndGetAddressOf(), "");
    if (SUCCEEDED(hr)) hr = ConnectPinToFilterDirect(pin, decoder.Get(), nullptr);
    if (FAILED(hr)) return hr;
  }
  if (!decoder) return E_FAIL;
  // Applies to an H.264 decoder however it was chosen. The helper then takes the place of the
  // video renderer and overlay mixer steps.
  if (GetFilterClsid(decoder.Get()) == CLSID_QVH264DEC &&
      GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_H264_UseGlintorer") != 0)
    return b.AttachRendererHelper(decoder.Get(), 1);
  ChooseVideoRenderer(StreamsForAcceleration(), 0);
  ComPtr<IBaseFilter> mixer;
  // With an overlay mixer in the graph the decoder leads into it, and the mixer's outputs are
  // rendered instead of the decoder's. The returned result is that of the rendering.
  if (b.FindOverlayMixer(mixer.ReleaseAndGetAddressOf()) == S_OK && mixer) {
    ConnectFiltersDirect(decoder.Get(), mixer.Get(), nullptr);
    return b.RenderFreeOutputPins(mixer.Get(), 10);
  }
  return b.RenderFreeOutputPins(decoder.Get(), 1);
}

HRESULT GraphRoutines::BuildSplitterFileChain(BSTR path) {
  ComPtr<IBaseFilter> source;
  HRESULT hr = b.AddSourceWithPath(CLSID_VORNE_MEDIA_SPLITTER, path, source.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // The decoders are added unconnected on purpose: when DirectShow renders a pin it tries filters
  // already in the graph before looking for others. One that can't be added is passed over.
  for (const GUID* clsid : {&CLSID_QVVSD, &CLSID_QVH264DEC, &CLSID_QVVC1DEC, &CLSID_QVAUD}) AddUnnamed(*clsid);
  ChooseVideoRenderer(1, 0);
  hr = b.RenderFreeOutputPins(source.Get(), 10);
  if (FAILED(hr)) return hr;
  InsertSubtitleFilter(0);
  return S_OK;
}

// --- Rendering a file ---------------------------------------------------------

HRESULT GraphRoutines::RenderSourceFile(BSTR path_in, REFCLSID sourceClsid) {
  lumi::BStr path;
  path.Attach(path_in);
  if (!b.graphBuilder) return E_UNEXPECTED;
  PrepareAudioRenderer();
  // Gives null without an engine or a registered client; the outcome then stands without anyone
  // being asked. The code lists are allocated only once a client is known, as nobody else would
  // free them.
  auto clientCallback = [&]() -> IQVGraphCallback2* {
    IQVGraphCallback2* client = nullptr;
    if (!b.engine || FAILED(b.engine->GetGraphCallback2(&client))) return nullptr;
    return client;
  };
  if (sourceClsid == GUID_NULL) {
    const HRESULT hr = b.graphBuilder->RenderFile(path.Get(), nullptr);
    if (hr == 0) return 0;
    IQVGraphCallback2* client = clientCallback();
    if (!client) return hr;
    auto* codes = new MediaTypeCodeList(b.mediaTypeCodesOfFailedPin);  // the client frees it
    // A failure is only reported to the client and returned unchanged. A positive code means
    // partial success, where the client may clear proceed to turn it into kCannotRender; leaving
    // it at 1 accepts the file.
    if (FAILED(hr)) {
      client->RenderFailed(hr, codes);
      return hr;
    }
    int32_t proceed = 1;
    client->RenderPartial(codes, &proceed);
    return proceed == 0 ? kCannotRender : hr;
  }
  ComPtr<IBaseFilter> source;
  HRESULT hr = b.AddFilterByClsid(sourceClsid, source.ReleaseAndGetAddressOf(), "");
  ComPtr<IFileSourceFilter> file;
  if (SUCCEEDED(hr)) hr = source->QueryInterface(IID_IFileSourceFilter, file.OutVoid());
  if (SUCCEEDED(hr)) hr = file->Load(path.Get(), nullptr);
  // The file is loaded first, because a source may not have its output pins until it knows the
  // file.
  if (SUCCEEDED(hr)) hr = b.RenderFreeOutputPins(source.Get(), 10);
  if (FAILED(hr)) return PassHResult(hr);
  // Failed pins have left their type codes in this list. An absent client counts as consent, and
  // this path returns without the overlay mixer step below.
  if (!b.mediaTypeCodesOfFailedPin.empty()) {
    IQVGraphCallback2* client = clientCallback();
    if (!client) return 0;
    int32_t proceed = 1;
    client->RenderPartial(new MediaTypeCodeList(b.mediaTypeCodesOfFailedPin), &proceed);
    return proceed == 0 ? kCannotRender : 0;
  }
  // Rendering is tried once more after the mixer has gone in and loose filters are gone. The file
  // already plays at this point, so the second result is ignored.
  if (GetDXSetting("DX_RetryOverlayMixer", 1) != 0) b.InsertOverlayMixer();
  b.PruneUnconnectedFilters();
  b.RenderFreeOutputPins(source.Get(), 10);
  return 0;
}

// --- Decoder fixes ------------------------------------------------------------

HRESULT GraphRoutines::ApplyDecoderFixes(int32_t mediaType) {
  if (DecoderStatusWord(b) & 0x80000000u) return 1;
  ComPtr<IBaseFilter> target;
  if (b.FindVideoRenderer(target.ReleaseAndGetAddressOf()) != S_OK || !target) return 1;
  ComPtr<IBaseFilter> mixer;
  // If there is an overlay mixer, the cut is made at its input instead of the renderer's, so new
  // filters sit between decoder and mixer.
  if (b.FindOverlayMixer(mixer.ReleaseAndGetAddressOf()) == S_OK && mixer) target = mixer;
  ComPtr<IPin> input, output;
  {
    InputPinEnumerator in(target.Get());
    if (in.end) return 1;
    input = in.current;
  }
  if (FAILED(input->ConnectedTo(output.ReleaseAndGetAddressOf())) || !output) return 1;
  // Both ends must be disconnected: DirectShow doesn't free the other pin by itself.
  b.graphBuilder->Disconnect(output.Get());
  b.graphBuilder->Disconnect(input.Get());
  // Holds the output that still needs a downstream filter. A step that inserts a filter moves it
  // on, and the final render starts from wherever it has got to.
  CurrentPinRecord current;
  current.Set(output.Get());
  const bool engineBit = b.engine && (b.engine->GetFilterSuppressionMask() & 0x20);
  // Needs bit 2 of the setting, so 2 and 3 qualify but 1 doesn't, and the engine must not have bit
  // 0x20 in its mask. This branch replaces all the other fixes.
  if ((GetDXSetting("DX_QuarticsSupport", 0) & 2) && !engineBit) {
    // The call may swap the pin through the address, so it is given a reference of its own. The
    // record takes the pin that comes back, which may be null, before that reference is released.
    IPin* pin = current.pin;
    pin->AddRef();
    b.InsertStreamDecoder(&pin);
    current.Set(pin);
    if (pin) pin->Release();
  } else {
    int32_t effect = 0;
    if (SUCCEEDED(GetFeatureSetting(&b, mediaType, &effect)) && effect) InsertVideoEffect(current, mediaType);
    // Follows the effect step because that may set mode 1 or 3 itself; a nonzero decoderRouting is
    // therefore sent after it.
    if (b.decoderRouting != 0) b.SetDecoderRoutingMode(b.decoderRouting);
    if (GetDXSetting("DX_EnableQVVSFix", 0) != 0) b.InsertVideoFix(current);
    if (GetDXSetting("DX_EnableQVRGL", 0) != 0) b.InsertRegulator(current);
  }
  // A cut renderer link is a failure, not a fix.
  const HRESULT hr = current.pin ? b.graphBuilder->Render(current.pin) : E_POINTER;
  return FAILED(hr) ? hr : 0;
}

// Puts the effect filter behind the decoder, either joined to the whole decoder or only to the
// current pin. If it doesn't connect, it is removed and 1 is returned with the record untouched,
// so the next fix carries on from the old pin.
HRESULT GraphRoutines::InsertVideoEffect(CurrentPinRecord& current, int32_t mediaType) {
  ComPtr<IBaseFilter> effect;
  HRESULT hr = b.AddFilterByClsid(CLSID_QVWenu, effect.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return hr;
  bool freeSpIn = false;
  for (InputPinEnumerator in(effect.Get()); !in.end; in.Next())
    if (strcasecmp(in.info.ansiName, "SP In") == 0 && !IsPinConnected(in.current)) freeSpIn = true;
  ComPtr<IUnknown> decoder;
  ComPtr<IBaseFilter> decoderFilter;
  // All of these must hold, including a free "SP In" pin and a clear 0x1000000 flag, which
  // DX_RejectSPPin sets. The order matters: the second query uses the decoder found by the first.
  const bool throughDecoder =
      b.FindStreamFilterInterface(priv::DecoderRequest::kIid, decoder.OutVoid(), "Main Video") == S_OK &&
      SUCCEEDED(decoder->QueryInterface(IID_IBaseFilter, decoderFilter.OutVoid())) &&
      (!b.engine || b.engine->GetSubpictureOption() != 1) && freeSpIn && !(b.buildFlags & 0x1000000);
  if (throughDecoder) {
    SetDecoderProperty(decoder.Get(), 13, 1);
    hr = ConnectFiltersDirect(decoderFilter.Get(), effect.Get(), nullptr);
  } else {
    hr = ConnectPinToFilterDirect(current.pin, effect.Get(), nullptr);
  }
  if (FAILED(hr)) {
    Remove(b, effect);
    return 1;
  }
  current.Set(FirstOutput(effect.Get()));
  ComPtr<IUnknown> control;
  if (lumi::QueryPrivate(effect.Get(), priv::EffectControl::kIid, control) == S_OK) {
    // Media types 1, 3 and 4 send 0; any other, such as 2, sends 1.
    const bool disc = mediaType == 1 || mediaType == 3 || mediaType == 4;
    CallPrivate<priv::EffectControl::SetDiscMode>(control.Get(), disc ? 0 : 1);
  }
  // The advanced path needs bit 4 of the setting, so 4 or 6 will do. If the bit is clear or the
  // path fails, the standard one is selected.
  if (!(GetDXSetting("DX_AdvFeature", 0) & 4) || FAILED(SelectAdvancedVideoPath())) SelectStandardVideoPath();
  return 0;
}

namespace {

// Collects what both path selections need. All three interfaces must be in the graph, although
// only two are kept. A success code other than S_OK, such as 1 from the last check, becomes
// E_NOINTERFACE.
struct VideoPathInterfaces {
  ComPtr<IUnknown> navigator;
  ComPtr<IUnknown> decoder;
  HRESULT Find(TQVGraphBuilder& b) {
    HRESULT hr = b.FindFilterInterface(priv::NavigatorRequest::kIid, navigator.OutVoid());
    if (SUCCEEDED(hr)) hr = b.FindFilterInterface(priv::DecoderRequest::kIid, decoder.OutVoid());
    if (SUCCEEDED(hr)) hr = b.HasFilterInterface(priv::AudioDecoderRate::kIid);
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_NOINTERFACE);
  }
};

}  // namespace

// Stops at the first failure and may leave earlier settings changed. The caller then selects the
// standard path, which writes the same three settings again.
HRESULT GraphRoutines::SelectAdvancedVideoPath() {
  VideoPathInterfaces found;
  HRESULT hr = found.Find(b);
  if (FAILED(hr)) return PassHResult(hr);
  hr = b.SetDecoderRoutingMode(1);
  uint32_t two = 2;
  if (SUCCEEDED(hr)) hr = SendRequest(found.navigator.Get(), 56, &two, 4);
  if (SUCCEEDED(hr)) hr = SetDecoderProperty(found.decoder.Get(), 35, 1);
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

HRESULT GraphRoutines::SelectStandardVideoPath() {
  VideoPathInterfaces found;
  HRESULT hr = found.Find(b);
  if (FAILED(hr)) return PassHResult(hr);
  uint32_t one = 1;
  // The single | is deliberate: unlike ||, it evaluates all three calls, so one failure doesn't
  // keep the other settings from being put back.
  const bool failed = FAILED(b.SetDecoderRoutingMode(3)) | FAILED(SendRequest(found.navigator.Get(), 56, &one, 4)) |
                      FAILED(SetDecoderProperty(found.decoder.Get(), 35, 0));
  return failed ? E_FAIL : S_OK;
}

HRESULT GraphRoutines::ShowAudioDecoderPropertyPage(intptr_t ownerWindow) {
  // Without a graph a Zeq navigator chain with its audio decoder only is
  // made for the page, and released afterwards.
  bool madeHere = false;
  if (!b.graphBuilder) {
    HRESULT hr = CreateFilterGraph(&b);
    if (FAILED(hr)) return PassHResult(hr);
    madeHere = true;
    // The result is ignored; whether the decoder can be found below is what counts.
    BuildDvdNavigatorChain(0x80000, kZeqMode);
  }
  HRESULT result = E_FAIL;
  ComPtr<IBaseFilter> decoder;
  if (b.FindFilterByClsid(kZeqAudioDecoder, decoder.ReleaseAndGetAddressOf()) == S_OK && decoder) {
    // The saved state is loaded before the page is shown and stored once the page call returns.
    b.LoadDecoderAudioState();
    result = ShowFilterPropertyPage(&b, reinterpret_cast<HWND>(ownerWindow), decoder.Get());
    SaveAudioDecoderState(&b, decoder.Get());
  }
  // The decoder reference is dropped before the temporary graph is released. A graph that was
  // there already is left alone.
  decoder.Reset();
  if (madeHere) b.ReleaseExtras();
  return result;
}
