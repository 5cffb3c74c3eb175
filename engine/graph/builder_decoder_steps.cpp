// Builder-level decoder steps: the unified decoder, filters put after a
// decoder's output pin, the audio processing chain, the channel mixer with
// its forwarding facet, the renderer helper and EVR steps, and tear-down.
#include <cstring>
#include <string>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_creators.h"
#include "graph/filter_factory.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_ids.h"
#include "graph/graph_utility.h"
#include "graph/private_interfaces.h"
#include "graph/vmr_client_allocator.h"
#include "media/storage.h"
#include "types/text.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// The single error that InsertAudioChannelMixer reports from its rollback, whichever step failed.
constexpr HRESULT kCannotRender = static_cast<HRESULT>(0x8004027A);

// A null object counts as not answering, and so does any result other than S_OK.
bool Answers(IUnknown* object, REFIID iid) { return object && SupportsInterface(object, iid) == S_OK; }

// Null when the filter has no output. InsertAfterPin then stores a null current pin, which
// InsertAudioProcessing checks before its final render.
IPin* FirstOutputPin(IBaseFilter* filter) {
  OutputPinEnumerator out(filter);
  return out.end ? nullptr : out.current;
}

// A filter is held back if either the setting or the engine's mask has its bit. With 0x4 in the
// setting and 0x1 in the mask, the SPA and audio effect filters stay out and time stretch may
// still go in. These bits differ from those of InsertAudioProcessing's mask.
bool RejectedInsert(TQVGraphBuilder* b, uint32_t bit) {
  const uint32_t mask = b->engine ? b->engine->GetFilterSuppressionMask() : 0;
  return (static_cast<uint32_t>(GetDXSetting("DX_RejectedAudioInsert", 0)) & bit) || (mask & bit);
}

void Remove(TGraph* graph, ComPtr<IBaseFilter>& filter) {
  // The ComPtr is emptied before the graph gets the filter, so its destructor has nothing left to
  // release.
  IBaseFilter* victim = filter.Detach();
  graph->RemoveFilter(&victim);
}

HRESULT NotImplemented() { return E_NOTIMPL; }

}  // namespace

// Resetting an empty facet does nothing, so InsertAudioChannelMixer can call this on entry and
// again in its rollback.
void TQVGraphBuilder::FreeForwardFacet() { forwardFacet.reset(); }

// The second filter is tried even if the first failed, and the result is a failure only when both
// fail: a failed first with a good second gives the second's success. Callers must look at the two
// pointers to learn which filters they have.
HRESULT TQVGraphBuilder::AddUnifiedDecoder(REFCLSID secondClsid, IBaseFilter** unified, IBaseFilter** second) {
  if (!unified || !second) return E_POINTER;
  const HRESULT r1 = AddFilterByClsid(CLSID_QVUNIDEC, unified, "");
  const HRESULT r2 = AddFilterByClsid(secondClsid, second, "");
  ComPtr<IUnknown> control;
  IMassStorage* store = nullptr;  // the store keeps its reference
  // Handing the settings reader to the second filter is optional: a missing filter, interface or
  // reader skips it, and the request's result does not affect the return value.
  if (*second && lumi::QueryPrivate(*second, priv::DecoderRequest::kIid, control) == S_OK &&
      SUCCEEDED(GetDXSettingsReader(&store)) && store) {
    ReaderPropertyBlock block;
    // Stored as an integer, so the block itself takes no reference on the store.
    block.reader = reinterpret_cast<uintptr_t>(store);
    CallPrivate<priv::DecoderRequest::Request>(control.Get(), 27u, static_cast<void*>(&block),
                                               static_cast<uint32_t>(sizeof block), static_cast<void*>(nullptr), 0u,
                                               static_cast<uint32_t*>(nullptr));
  }
  return FAILED(r1) ? r2 : r1;
}

// All three filters are added before the first link is made. Nothing is rolled back here on
// failure: filters added so far remain in the graph.
HRESULT TQVGraphBuilder::BuildMidiChain(BSTR path) {
  ComPtr<IBaseFilter> source, parser, renderer;
  HRESULT hr = AddSourceWithPath(CLSID_AsyncReader, path, source.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  hr = AddFilterByClsid(CLSID_MidiParser, parser.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return hr;
  hr = AddFilterByClsid(CLSID_AVIMIDIRender, renderer.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return hr;
  hr = ConnectFiltersDirect(source.Get(), parser.Get(), nullptr);
  if (FAILED(hr)) return hr;
  hr = ConnectFiltersDirect(parser.Get(), renderer.Get(), nullptr);
  return FAILED(hr) ? hr : S_OK;
}

namespace {

// Selects the connecting call in InsertAfterPin. The media type is passed on only for Direct; an
// Intelligent link ignores it.
enum class Link { Intelligent, Direct };

// The common insertion pattern once the step's conditions hold.
template <typename BeforeConnect, typename AfterConnect>
HRESULT InsertAfterPin(TQVGraphBuilder* b, CurrentPinRecord& current, REFCLSID clsid, Link link,
                       const AM_MEDIA_TYPE* type, BeforeConnect before, AfterConnect after) {
  ComPtr<IBaseFilter> filter;
  const HRESULT hr = b->AddFilterByClsid(clsid, filter.ReleaseAndGetAddressOf(), "");
  if (FAILED(hr)) return PassHResult(hr);
  // Runs while the filter is in the graph but not yet connected, for settings that must be in
  // place when the formats are agreed.
  before(filter.Get());
  const HRESULT connected = link == Link::Intelligent ? ConnectPinToFilter(current.pin, filter.Get())
                                                      : ConnectPinToFilterDirect(current.pin, filter.Get(), type);
  // A refused connection is not an error: the filter is taken out again, `current` keeps its old
  // pin and the caller can carry on from there. S_FALSE means not inserted, while a failure code
  // means the filter could not even be added.
  if (FAILED(connected)) {
    Remove(b, filter);
    return S_FALSE;
  }
  after(filter.Get());
  // Moving on to the new filter's output is what chains insertions: the next filter connects
  // behind this one.
  current.Set(FirstOutputPin(filter.Get()));
  return S_OK;
}

void Nothing(IBaseFilter*) {}

}  // namespace

HRESULT TQVGraphBuilder::InsertRegulator(CurrentPinRecord& current) {
  return InsertAfterPin(this, current, CLSID_QVREGULATOR, Link::Intelligent, nullptr, Nothing, Nothing);
}

HRESULT TQVGraphBuilder::InsertVideoFix(CurrentPinRecord& current) {
  if (GetDXSetting("DX_EnableQVVSFix", 0) == 0) return S_FALSE;
  // Settled before the new filter joins the graph. The filter is then told 0 when one of these
  // decoders is present and 1 when not, ahead of its connection.
  const bool ownDecoder = HasFilterWithClsid(CLSID_QVVSD) == S_OK ||
                          HasFilterInterface(GraphIdFromText("{18168002-777E-4800-B55F-1C19CAB3C733}")) == S_OK;
  return InsertAfterPin(
      this, current, CLSID_QVVSFIX, Link::Intelligent, nullptr,
      [&](IBaseFilter* f) {
        ComPtr<IMediaEventSink> sink;
        if (SUCCEEDED(f->QueryInterface(IID_IMediaEventSink, sink.OutVoid())) && sink)
          sink->Notify(0, ownDecoder ? 0 : 1, 0);
      },
      Nothing);
}

HRESULT TQVGraphBuilder::InsertVideoFxFilter(CurrentPinRecord& current) {
  // The effect is enabled from the last hook, so only a filter that really got connected is
  // switched on.
  return InsertAfterPin(this, current, CLSID_QVVIDFX, Link::Intelligent, nullptr, Nothing, [](IBaseFilter* f) {
    ComPtr<IUnknown> fx;
    if (lumi::QueryPrivate(f, priv::VideoEffect::kIid, fx) == S_OK) CallPrivate<priv::VideoEffect::Enable>(fx.Get(), 1);
  });
}

HRESULT TQVGraphBuilder::InsertAudioEffectFilter(CurrentPinRecord& current, const AM_MEDIA_TYPE* type) {
  if (RejectedInsert(this, 0x1)) return S_FALSE;
  // Two interfaces and the class are checked, so any filter that already does this work keeps a
  // second one out.
  if (HasFilterInterface(GraphIdFromText("{25A17228-9716-4B44-A243-30AD3A9A2A44}")) == S_OK ||
      HasFilterInterface(priv::AudioEffectControl::kIid) == S_OK || HasFilterWithClsid(CLSID_QVAUDFX) == S_OK)
    return S_FALSE;
  return InsertAfterPin(this, current, CLSID_QVAUDFX, Link::Direct, type, Nothing, Nothing);
}

HRESULT TQVGraphBuilder::InsertTimeStretchFilter(CurrentPinRecord& current, const AM_MEDIA_TYPE* type) {
  // Mode 1 rules time stretch out altogether, mode 2 allows it only beside a CLSID_QVAUD filter,
  // and other modes set no condition. A filter already in the graph is not added twice.
  if (RejectedInsert(this, 0x2) || audioEffectMode == 1) return S_FALSE;
  if (audioEffectMode == 2 && HasFilterWithClsid(CLSID_QVAUD) != S_OK) return S_FALSE;
  if (HasFilterWithClsid(CLSID_QVAUTS) == S_OK) return S_FALSE;
  return InsertAfterPin(this, current, CLSID_QVAUTS, Link::Direct, type, Nothing, Nothing);
}

HRESULT TQVGraphBuilder::InsertSpaFilter(CurrentPinRecord& current, const AM_MEDIA_TYPE* type) {
  // Off by default: the setting must be nonzero, and bit 0x4 must be clear in both the rejection
  // setting and the engine's mask.
  if (RejectedInsert(this, 0x4) || GetDXSetting("DX_EnableQVAudSPA", 0) == 0) return S_FALSE;
  if (HasFilterWithClsid(CLSID_QVAUDSPA) == S_OK) return S_FALSE;
  return InsertAfterPin(this, current, CLSID_QVAUDSPA, Link::Direct, type, Nothing, Nothing);
}

// Opens the link in front of the audio renderer, adds the chosen filters there and closes it
// again. S_FALSE is returned only before anything is disconnected, so it means an untouched graph;
// S_OK does not promise that a filter was inserted.
HRESULT TQVGraphBuilder::InsertAudioProcessing(uint32_t mask) {
  if (!graphBuilder) return S_FALSE;
  ComPtr<IBaseFilter> renderer;
  int found = 0;
  for (CFilterEnumerator e(graphBuilder); !e.end && found < 2; e.Next()) {
    // An audio renderer is recognised by IBasicAudio and the lack of output pins. The walk ends at
    // the second match, because with two renderers there is no telling which link to open, and the
    // method declines.
    if (Answers(e.current, IID_IBasicAudio) && CountPins(e.current, PINDIR_OUTPUT) == 0) {
      if (found++ == 0) renderer = e.current;
    }
  }
  if (found != 1) return S_FALSE;
  // This renderer takes MIDI events, not audio samples, so the audio filters have no place before
  // it.
  if (GetFilterClsid(renderer.Get()) == CLSID_AVIMIDIRender) return S_FALSE;
  ComPtr<IPin> rendererPin;
  {
    InputPinEnumerator in(renderer.Get());
    if (in.end) return S_FALSE;
    rendererPin = in.current;
  }
  ComPtr<IPin> out;
  if (FAILED(rendererPin->ConnectedTo(out.ReleaseAndGetAddressOf())) || !out) return S_FALSE;
  AM_MEDIA_TYPE pcm = {};
  bool haveType = false;
  {
    PIN_INFO info = {};
    if (SUCCEEDED(out->QueryPinInfo(&info)) && info.pFilter) {
      // Only the system audio decoder gets a fixed type: if it offers PCM, the insertions connect
      // with that. For any other upstream filter the type stays null and the two pins agree
      // between themselves.
      if (GetFilterClsid(info.pFilter) == CLSID_SystemAudioDecoder && PinOffersSubtype(out.Get(), MEDIASUBTYPE_PCM))
        haveType = SUCCEEDED(FindPinMediaTypeBySubtype(out.Get(), MEDIASUBTYPE_PCM, &pcm));
      // QueryPinInfo hands out a reference to the owning filter, which has to be released here.
      info.pFilter->Release();
    }
  }
  graphBuilder->Disconnect(out.Get());
  graphBuilder->Disconnect(rendererPin.Get());
  CurrentPinRecord current;
  current.Set(out.Get());
  const AM_MEDIA_TYPE* type = haveType ? &pcm : nullptr;
  // The order fixes the chain, and a step that declines leaves the current pin for the next. With
  // mask 0xA and nothing rejected, the decoder's pin feeds CLSID_QVAUDFX, that feeds
  // CLSID_QVAUDSPA, and the render below leads on to the renderer.
  if (mask & 0x2) InsertAudioEffectFilter(current, type);
  if (mask & 0x4) InsertTimeStretchFilter(current, type);
  if (mask & 0x8) InsertSpaFilter(current, type);
  // Needed even when nothing was inserted, since both ends were disconnected above. The old
  // renderer is still in the graph with a free input, so the graph manager can use it again.
  if (current.pin) graphBuilder->Render(current.pin);
  // Freed only if it was filled in, and only now, because every insertion reads it through `type`.
  if (haveType) FreeMediaType(pcm);
  return S_OK;
}

HRESULT TQVGraphBuilder::InsertAudioChannelMixer(IBaseFilter* audioDecoder) {
  FreeForwardFacet();
  const bool sourceControl = HasFilterInterface(priv::BdReNavigator::kIid) == S_OK;
  ComPtr<IBaseFilter> renderer, mixer, clock;
  // Without the navigator interface the mixer ends in a null renderer and nothing is heard from
  // it. With it, the audio renderer already in the graph is used, and a DirectSound renderer is
  // added only if there is none.
  if (!sourceControl) {
    AddFilterByClsid(CLSID_NullRenderer, renderer.ReleaseAndGetAddressOf(), "");
  } else if (FindAudioRenderer(renderer.ReleaseAndGetAddressOf()) != S_OK) {
    AddFilterByClsid(CLSID_DSoundRender, renderer.ReleaseAndGetAddressOf(), "");
  }
  auto rollBack = [&]() {
    FreeForwardFacet();
    Remove(this, mixer);
    Remove(this, renderer);
    Remove(this, clock);
    return kCannotRender;
  };
  if (FAILED(AddFilterByClsid(CLSID_QVAUDCM, mixer.ReleaseAndGetAddressOf(), "")) || !mixer) return rollBack();
  ConnectFilters(audioDecoder, mixer.Get());
  ConnectFilters(mixer.Get(), renderer.Get());
  // The factory may not be installed. Then no facet is made and the check below rolls back, just
  // as for a mixer that answers neither interface.
  if (auto make = ExternalGraphSteps().makeForwardFacet) {
    // A mixer that answers both interfaces gets ForwardFacetB.
    if (Answers(mixer.Get(), priv::ForwardMixerB::kIid)) forwardFacet = make(this, true);
    else if (Answers(mixer.Get(), priv::ForwardMixerA::kIid)) forwardFacet = make(this, false);
  }
  if (!forwardFacet || FAILED(forwardFacet->Call1(9, 1))) return rollBack();
  ComPtr<IMediaFilter> graphFilter;
  if (!graphBuilder || FAILED(graphBuilder->QueryInterface(IID_IMediaFilter, graphFilter.OutVoid()))) return rollBack();
  if (sourceControl) {
    // A missing clock filter is not rolled back: the mixer chain and its facet stay, and S_FALSE
    // tells the caller that no clock was set. Later failures in this branch do roll back.
    if (FAILED(AddFilterByClsid(CLSID_CMRENDER, clock.ReleaseAndGetAddressOf(), "")) || !clock) return S_FALSE;
    ComPtr<IUnknown> speed;
    if (lumi::QueryPrivate(clock.Get(), priv::ClockRenderer::kIid, speed) != S_OK) return rollBack();
    int32_t value = GetDXSetting("DX_CMRenderSpeed", 0);
    // An unset or zero setting means the default speed of 20750.
    if (value == 0) value = 20750;
    if (FAILED(CallPrivate<priv::ClockRenderer::SetSpeed>(speed.Get(), value))) return rollBack();
    ComPtr<IReferenceClock> referenceClock;
    if (FAILED(clock->QueryInterface(IID_IReferenceClock, referenceClock.OutVoid())) ||
        FAILED(graphFilter->SetSyncSource(referenceClock.Get())))
      return rollBack();
    return S_OK;
  }
  // No clock at all: with the null renderer the graph then runs as fast as the data comes, not at
  // playing speed.
  graphFilter->SetSyncSource(nullptr);
  ComPtr<IUnknown> navigator;
  // The navigator request is optional, and neither its absence nor its failure changes the result.
  if (FindFilterInterface(priv::NavigatorRequest::kIid, navigator.OutVoid()) == S_OK) {
    uint32_t one = 1;
    CallPrivate<priv::NavigatorRequest::Request>(navigator.Get(), 14u, static_cast<void*>(&one), 4u,
                                                 static_cast<void*>(nullptr), 0u, static_cast<uint32_t*>(nullptr));
  }
  return S_OK;
}

// S_FALSE means there is nothing to attach for this renderer class, and S_OK that the allocator is
// in use. E_FAIL means the attempt failed and the renderer was replaced, so callers must reread
// `*renderer` afterwards. An error while setting the VMR's mode is returned directly with the old
// renderer kept.
HRESULT TQVGraphBuilder::AttachCustomAllocator(IBaseFilter** renderer, REFCLSID rendererClsid) {
  if (!renderer || !*renderer) return E_POINTER;
  IBaseFilter* r = *renderer;
  HRESULT hr = S_OK;
  if (rendererClsid == CLSID_VideoMixingRenderer) {
    if (!vmr7Allocator.words[0]) return S_FALSE;
    ComPtr<IVMRFilterConfig> config;
    hr = r->QueryInterface(IID_IVMRFilterConfig, config.OutVoid());
    // Mode 4 is the VMR's renderless mode. A surface allocator of one's own can be advised only in
    // that mode, so this comes first.
    if (SUCCEEDED(hr)) hr = config->SetRenderingMode(4);
    if (FAILED(hr)) return PassHResult(hr);
    ComPtr<IVMRSurfaceAllocatorNotify> notify;
    hr = r->QueryInterface(IID_IVMRSurfaceAllocatorNotify, notify.OutVoid());
    if (SUCCEEDED(hr))
      hr = notify->AdviseSurfaceAllocator(0, reinterpret_cast<IVMRSurfaceAllocator*>(vmr7Allocator.words[0]));
    if (SUCCEEDED(hr))
      hr = notify->SetDDrawDevice(reinterpret_cast<void*>(vmr7Allocator.words[1]),
                                  reinterpret_cast<void*>(vmr7Allocator.words[2]));
  } else if (rendererClsid == CLSID_VideoMixingRenderer9) {
    if (!vmr9Allocator.words[0]) return S_FALSE;
    ComPtr<IVMRFilterConfig9> config;
    hr = r->QueryInterface(IID_IVMRFilterConfig9, config.OutVoid());
    if (SUCCEEDED(hr)) hr = config->SetRenderingMode(4);
    if (FAILED(hr)) return PassHResult(hr);
    DWORD mode = 0;
    config->GetRenderingMode(&mode);
    ComPtr<IVMRSurfaceAllocatorNotify9> notify;
    hr = r->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, notify.OutVoid());
    auto* allocator = reinterpret_cast<IVMRSurfaceAllocator9*>(vmr9Allocator.words[0]);
    if (SUCCEEDED(hr)) hr = notify->AdviseSurfaceAllocator(0, allocator);
    // The link goes both ways: the renderer learns of the allocator, then the allocator gets the
    // interface through which it reports back.
    if (SUCCEEDED(hr)) hr = allocator->AdviseNotify(notify.Get());
  } else if (rendererClsid == CLSID_EnhancedVideoRenderer) {
    if (!presenterPair.words[0]) return S_FALSE;
    ComPtr<IMFVideoRenderer> evr;
    hr = r->QueryInterface(IID_IMFVideoRenderer, evr.OutVoid());
    if (SUCCEEDED(hr))
      hr = evr->InitializeRenderer(reinterpret_cast<IUnknown*>(presenterPair.words[1]),
                                   reinterpret_cast<IUnknown*>(presenterPair.words[0]));
  } else {
    return S_FALSE;
  }
  if (SUCCEEDED(hr)) return S_OK;
  // The build goes on with the renderer's own allocator.
  RemoveFilter(renderer);
  // The half-configured renderer is exchanged for a fresh one of the same class, put in the
  // caller's variable. E_FAIL is returned even if that succeeds, because the custom allocator is
  // not in use.
  AddFilterByClsid(rendererClsid, renderer, "");
  return E_FAIL;
}

HRESULT TQVGraphBuilder::AddEnhancedRenderer(IBaseFilter** renderer, IBaseFilter** helper) {
  if (!renderer || !helper) return E_POINTER;
  HRESULT hr = AddFilterByClsid(CLSID_EnhancedVideoRenderer, renderer, "");
  if (FAILED(hr)) return hr;
  // With a presenter the helper filter is not added and `*helper` is not written. The attach
  // result is ignored, because a failed attempt puts a plain renderer in its place.
  if (presenterPair.words[0]) {
    AttachCustomAllocator(renderer, CLSID_EnhancedVideoRenderer);
    return S_OK;
  }
  hr = AddFilterByClsid(CLSID_QVEVR, helper, "");
  if (FAILED(hr)) return hr;
  ComPtr<IMediaEventSink> sink;
  // The helper is told which renderer it serves through event 1. A helper without a sink is still
  // accepted.
  if (SUCCEEDED((*helper)->QueryInterface(IID_IMediaEventSink, sink.OutVoid())) && sink)
    sink->Notify(1, reinterpret_cast<LONG_PTR>(*renderer), 0);
  return S_OK;
}

HRESULT TQVGraphBuilder::ConnectDecoderToRenderer(IBaseFilter* decoder, IBaseFilter* renderer) {
  if (!decoder) return E_POINTER;
  // One walk of the decoder's outputs finds the pins of all three steps,
  // each pin's direction and name from its pin information (as the named
  // pin walk takes them; the names matched are plain ASCII).
  std::vector<ComPtr<IPin>> videoPins, captionPins, subPicturePins;
  // Pins are gathered before the first connection, because a decoder may change its pins when one
  // is connected and that would put the enumerator out of step.
  ComPtr<IEnumPins> pins;
  if (SUCCEEDED(decoder->EnumPins(pins.ReleaseAndGetAddressOf())) && pins) {
    for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin;) {
      PIN_INFO info{};
      if (FAILED(pin->QueryPinInfo(&info))) continue;
      // Released before the direction test, so that skipping an input pin does not leak the filter
      // reference from QueryPinInfo.
      if (info.pFilter) info.pFilter->Release();
      if (info.dir != PINDIR_OUTPUT) continue;
      // Forces an end on the fixed 128-character name, since the string view below measures it by
      // looking for the terminator.
      info.achName[127] = 0;
      const std::u16string_view name(info.achName);
      if (lumi::EqualsNoCase(name, u"Video Out")) videoPins.push_back(pin);
      else if (lumi::EqualsNoCase(name, u"~Closed Caption Out")) captionPins.push_back(pin);
      else if (lumi::EqualsNoCase(name, u"~SubPicture Out")) subPicturePins.push_back(pin);
    }
  }
  for (auto& pin : videoPins)
    if (!IsPinConnected(pin.Get())) ConnectPinToFilterDirect(pin.Get(), renderer, nullptr);
  // Property 13 is set only if the renderer qualifies, both optional hooks are installed and the
  // status word has its top bit. Flag 0x01000000 turns off this step and the subpicture links
  // further down.
  if (!(buildFlags & 0x01000000) && HasRendererInterface(renderer)) {
    auto& steps = ExternalGraphSteps();
    uint32_t status = 0;
    if (steps.decoderCall6 && SUCCEEDED(steps.decoderCall6(this, &status)) && (status & 0x80000000u) &&
        steps.navigatorProperty)
      steps.navigatorProperty(this, 13, 1);
  }
  for (auto& pin : captionPins) {
    if (GetDXSetting("DX_MobilityFeature", 0) != 0 && HasFilterWithClsid(CLSID_OverlayMixer) == S_OK) {
      ComPtr<IBaseFilter> line21;
      if (FindLine21Filter(line21.ReleaseAndGetAddressOf()) != S_OK)
        AddFilterByClsid(CLSID_QVLINE21, line21.ReleaseAndGetAddressOf(), "");
      ConnectPinToFilterDirect(pin.Get(), line21.Get(), nullptr);
    } else if (!(buildFlags & 0x00400000)) {
      ConnectPinToFilter(pin.Get(), renderer);
    }
  }
  if (!(buildFlags & 0x01000000))
    for (auto& pin : subPicturePins) ConnectPinToFilter(pin.Get(), renderer);
  // The single connections are not checked. One connected output is enough, so a decoder whose
  // video pin connects and whose captions do not still gives S_OK.
  return CountConnectedPins(decoder, PINDIR_OUTPUT) > 0 ? S_OK : VFW_E_CANNOT_CONNECT;
}

namespace {

// Uses the helper already in the graph or adds one. `filterOut` is filled once the filter exists,
// even if the interface query then fails, so the returned code must be checked first.
HRESULT HelperInterface(TQVGraphBuilder* b, ComPtr<IUnknown>& helper, ComPtr<IBaseFilter>* filterOut = nullptr) {
  ComPtr<IBaseFilter> filter;
  HRESULT hr = b->FindRendererHelperFilter(filter.ReleaseAndGetAddressOf());
  if (hr != S_OK) {
    hr = b->AddFilterByClsid(CLSID_QVGLINTOR, filter.ReleaseAndGetAddressOf(), "");
    if (FAILED(hr)) return hr;
  }
  hr = lumi::QueryPrivate(filter.Get(), priv::RendererHelper::kIid, helper);
  if (filterOut) *filterOut = filter;
  return hr;
}

HRESULT ForceEvr(TQVGraphBuilder* b, int32_t first, int32_t second, IUnknown* helper) {
  // Without the hook this is E_NOTIMPL. Both callers ignore the result, so a missing hook just
  // leaves the helper as it is.
  auto step = ExternalGraphSteps().shouldForceEvr;
  return step ? step(b, first, second, helper) : NotImplemented();
}

}  // namespace

HRESULT TQVGraphBuilder::AttachRendererHelper(IBaseFilter* sourceFilter, int32_t forceFlag) {
  ComPtr<IUnknown> helper;
  HRESULT hr = HelperInterface(this, helper);
  if (FAILED(hr)) return PassHResult(hr);
  // The limit and the EVR choice are given before Start.
  hr = CallPrivate<priv::RendererHelper::SetLimit>(helper.Get(), 0x7FFFFFFFu, 1);
  if (FAILED(hr)) return PassHResult(hr);
  ForceEvr(this, forceFlag, 0, helper.Get());
  hr = CallPrivate<priv::RendererHelper::Start>(helper.Get(), 0);
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IPin> input;  // asked for as the helper expects, then let go
  hr = CallPrivate<priv::RendererHelper::GetInputPin>(helper.Get(), 0, input.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  // The source is rendered last, when the helper is in the graph and started, so its pins can be
  // led to it.
  hr = RenderFreeOutputPins(sourceFilter, 1);
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

HRESULT TQVGraphBuilder::AttachRendererHelperWithCaptions(IPin*, IUnknown** helperSlot, IPin** input,
                                                          uint64_t sourceKinds) {
  // A slot that is already filled means a helper is attached: S_FALSE, and nothing is touched. The
  // slot is written only at the very end, so it stays null after any error. The caller then owns
  // the helper reference, and the pin's too if it asked for one.
  if (!helperSlot) return E_POINTER;
  if (*helperSlot) return S_FALSE;
  ComPtr<IUnknown> helper;
  ComPtr<IBaseFilter> filter;
  HRESULT hr = HelperInterface(this, helper, &filter);
  if (FAILED(hr)) return PassHResult(hr);
  int32_t words[2] = {};
  hr = CallPrivate<priv::RendererHelper::GetMode>(helper.Get(), &words[0], &words[1]);
  if (FAILED(hr)) return PassHResult(hr);
  // Only modes 1 and 2 can go on. The check comes before flags or limit are changed.
  if (words[0] != 1 && words[0] != 2) return E_FAIL;
  CallPrivate<priv::RendererHelper::SetFlags>(helper.Get(), 0x809Cu);
  // The whole value is compared, not single bits: exactly 0x80000000 sets the first argument,
  // exactly 0x200000000 the second, and a combination of both sets neither.
  ForceEvr(this, sourceKinds == 0x80000000ull, sourceKinds == (2ull << 32), helper.Get());
  if (GetDXSetting("DX_RejectLine21", 0) != 0) {
    ComPtr<IMediaEventSink> sink;
    if (SUCCEEDED(filter->QueryInterface(IID_IMediaEventSink, sink.OutVoid())) && sink) sink->Notify(22, 0, 1);
  }
  CallPrivate<priv::RendererHelper::SetLimit>(helper.Get(), 0x7FFFFFFFu, 1);
  hr = CallPrivate<priv::RendererHelper::Start>(helper.Get(), 0);
  if (FAILED(hr)) return PassHResult(hr);
  ComPtr<IPin> first;
  CallPrivate<priv::RendererHelper::GetInputPin>(helper.Get(), 0, first.ReleaseAndGetAddressOf());
  // The pin request is not checked, so `*input` may be null although the method returns S_OK. If
  // the caller passes no `input`, the pin is released on return.
  if (input) *input = first.Detach();
  *helperSlot = helper.Detach();
  return S_OK;
}

HRESULT TQVGraphBuilder::RemoveHbMixerChain() {
  // Pruning comes first, so a renderer left without connections is not mistaken for one in use. If
  // an audio renderer remains after that, the chain is kept.
  PruneUnconnectedFilters();
  if (FindAudioRenderer(nullptr) == S_OK) return S_OK;
  ComPtr<IBaseFilter> mixer;
  if (FindFilterByClsid(CLSID_QVHBMIXER, mixer.ReleaseAndGetAddressOf()) != S_OK) return S_OK;
  if (auto removeDownstream = ExternalGraphSteps().removeDownstream) removeDownstream(this, mixer.Get());
  // The mixer is the way to its neighbours, so it is removed last. Only upstream filters of class
  // CLSID_QVAUD go with it; other sources stay.
  for (InputPinEnumerator in(mixer.Get()); !in.end; in.Next()) {
    ComPtr<IBaseFilter> upstream;
    if (SUCCEEDED(GetConnectedPeer(in.current, upstream.ReleaseAndGetAddressOf())) && upstream &&
        GetFilterClsid(upstream.Get()) == CLSID_QVAUD && graphBuilder)
      graphBuilder->RemoveFilter(upstream.Get());
  }
  RemoveFilterByClsid(CLSID_QVHBMIXER);
  return S_OK;
}

// S_FALSE means that the decoder is there but cannot load a state. A missing decoder, file or
// stream gives E_FAIL; otherwise the decoder's own Load result is returned.
HRESULT TQVGraphBuilder::LoadDecoderAudioState() {
  ComPtr<IBaseFilter> decoder;
  if (FindFilterByClsid(CLSID_VendorAudioDecoder, decoder.ReleaseAndGetAddressOf()) != S_OK) return E_FAIL;
  ComPtr<IPersistStream> persist;
  if (FAILED(decoder->QueryInterface(IID_IPersistStream, persist.OutVoid())) || !persist) return S_FALSE;
  ComPtr<IStorage> storage;
  if (FAILED(StgOpenStorage(decoderIniPath.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                            storage.ReleaseAndGetAddressOf())))
    return E_FAIL;
  ComPtr<IStream> stream;
  // Structured storage demands exclusive sharing for a stream. Stream and storage are both
  // released on return, so the file is held only during the load.
  if (FAILED(storage->OpenStream(u"Zeq_Audio", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                 stream.ReleaseAndGetAddressOf())))
    return E_FAIL;
  return persist->Load(stream.Get());
}

// May be called repeatedly, as GraphBuildGuard does on entry and exit: every pointer and cookie is
// cleared once released, so a second pass finds nothing to release.
HRESULT TQVGraphBuilder::ReleaseExtras() {
  FreeForwardFacet();
  if (auto release = ExternalGraphSteps().releaseCustomAllocators) release(this, 0);
  // Without a graph there is no navigator to keep: the setting is not read.
  if (graphBuilder && (GetDXSetting("DX_MobilityFeature", 0) & 0x2)) {
    ComPtr<IBaseFilter> navigator;
    // Cached before the graph is emptied, while the navigator can still be found, so that the same
    // instance can be used again.
    if (FindFilterByClsid(CLSID_QVNAVX, navigator.ReleaseAndGetAddressOf()) == S_OK)
      instanceCache.Add(CLSID_QVNAVX, navigator.Get());
  }
  EmptyGraph();
  if (digestSource) {
    digestSource->Release();
    digestSource = nullptr;
  }
  // The running object table entry is withdrawn while the graph object still exists, hence before
  // the release below.
  if (rotCookie) UnregisterGraphFromRot(rotCookie);
  rotCookie = 0;
  if (graphBuilder) {
    graphBuilder->Release();
    graphBuilder = nullptr;
  }
  return S_OK;
}

HRESULT TGraphUtility::HasAnyFilterOf(const GUID* classes, int32_t count, int32_t* flag) {
  // A null list is accepted if the count is zero or less, and the flag is then 0. Having no match
  // is not an error either, so callers read the flag and not the result.
  if (!flag || (!classes && count > 0)) return E_POINTER;
  *flag = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (builder->HasFilterWithClsid(classes[i]) == S_OK) {
      *flag = 1;
      break;
    }
  }
  return S_OK;
}
