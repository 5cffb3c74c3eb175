// The graph utility's audio output commands: device routing and stream
// queries, clock, volume and subtitle options, the renderer helper's
// notifications, the deinterlace option and the effect component queries.
#include <cstring>

#include "com/com_runtime.h"
#include "core/display_probes.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/engine_parts.h"
#include "core/filter_catalogue.h"
#include "core/mmapi.h"
#include "core/navigation_facet.h"
#include "graph/command_helpers.h"
#include "graph/decoder_state_files.h"
#include "graph/graph_builder.h"
#include "graph/graph_ids.h"
#include "graph/private_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;
using namespace graph_commands;

namespace {

// Clears `out` first, so a failed lookup leaves no stale pointer. A lookup that succeeds but
// yields null is turned into E_NOINTERFACE, which lets callers test FAILED alone and then use the
// interface without a null check.
HRESULT StreamPrivate(TGraph* graph, const GUID& iid, const char* stream, ComPtr<IUnknown>& out) {
  out.Reset();
  const HRESULT hr = graph->FindStreamFilterInterface(iid, out.OutVoid(), stream);
  if (FAILED(hr)) return PassHResult(hr);
  return out ? S_OK : E_NOINTERFACE;
}

// The renderer helper's event sink: its filter in the graph, else the
// cached instance.
HRESULT RendererHelperSink(TGraph* graph, ComPtr<IMediaEventSink>& sink) {
  sink.Reset();
  ComPtr<IBaseFilter> helper;
  // Only S_OK with a non-null filter counts as found; anything else goes on to the instance cache.
  // Either query may still fail or leave the sink null, so callers check both.
  if (graph->FindFilterByClsid(CLSID_QVGLINTOR, helper.ReleaseAndGetAddressOf()) == S_OK && helper)
    return helper->QueryInterface(IID_IMediaEventSink, sink.OutVoid());
  return graph->instanceCache.QueryByClsid(CLSID_QVGLINTOR, IID_IMediaEventSink, sink.OutVoid());
}

// The "Sub Audio" stream's information record.
constexpr size_t kStreamInfoSize = 124;
// Byte offsets into the record, read with Read32 in type 4 of RouteAudioDevices. The rate is held
// in thousands, and the low-frequency word counts as set for any nonzero value.
constexpr size_t kCodingOffset = 0, kRateOffset = 20, kLfeOffset = 24, kConfigurationOffset = 36;

}  // namespace

// The result is a speaker bit mask: 8 is the low-frequency bit, added on top of a base mask.
// Adding works like OR because no base mask it is added to contains 8: configuration 5 gives 263,
// or 271 with low frequency.
uint32_t AudioChannelMask(uint32_t coding, uint32_t configuration, bool lowFrequency) {
  const uint32_t lfe = lowFrequency ? 8 : 0;
  // Coding 2 is settled here and ignores lowFrequency: configuration 3 gives 4, everything else
  // gives 3.
  if (coding == 2) return configuration == 3 ? 4 : 3;
  // The bound keeps the index inside the ten-entry table. A coding 4 stream with a higher
  // configuration falls through to the general switch, so 15 still gives 63. The two differ for
  // the same number: configuration 0 is 4 here and 3 below.
  if (coding == 4 && configuration <= 9) {
    static const uint32_t kCoding4[] = {4, 3, 3, 3, 3, 7, 259, 263, 51, 55};
    return kCoding4[configuration] + lfe;
  }
  switch (configuration) {
    case 0: return 3 + lfe;
    case 1: return 4 + lfe;
    case 2: return 3 + lfe;
    case 3: return 7 + lfe;
    case 4: return 259 + lfe;
    case 5: return 263 + lfe;
    case 6: return 51 + lfe;
    case 7: return 55 + lfe;
    // From here on the masks are fixed and lowFrequency is not added: 63 is 55 + 8 already, and 16
    // and 17 differ by just that 8 (311 and 319). Configurations without a case give 0, which the
    // caller stores like any other mask.
    case 15: return 63;
    case 16: return 311;
    case 17: return 319;
    case 18:
    case 19: return 255;
    default: return 0;
  }
}

// `data` is mostly a block of slots: some types write their answer into a slot, others through
// pointers that the slots hold. Range and null are checked before any lookup. Types 2 to 4 also
// insist on media type 50 or 51 and answer E_UNEXPECTED otherwise.
HRESULT TGraphUtility::RouteAudioDevices(int32_t type, void* data) {
  if (type < 1 || type > 9) return E_NOTIMPL;
  if (!data) return E_POINTER;
  const int32_t mediaType = MediaTypeOf(builder);
  const bool highDefinition = mediaType == 50 || mediaType == 51;
  ComPtr<IUnknown> itf;
  HRESULT hr = S_OK;
  switch (type) {
    case 1: {
      ComPtr<IBaseFilter> found;
      // Either filter is enough, and the second search runs only when the first does not answer
      // S_OK. Absence is no error: slot 0 gets 0 and the call still returns S_OK.
      const bool present = builder->FindOverlayMixer(found.ReleaseAndGetAddressOf()) == S_OK ||
                           builder->FindRendererHelperFilter(found.ReleaseAndGetAddressOf()) == S_OK;
      mmapi_block::SetWord(data, 0, present ? 1 : 0);
      return S_OK;
    }
    case 2: {
      if (!highDefinition) return E_UNEXPECTED;
      hr = StreamPrivate(builder, priv::DecoderRequest::kIid, "Sub Video", itf);
      if (FAILED(hr)) return hr;
      uint32_t v = 0;
      hr = CallPrivate<priv::DecoderRequest::GetStreamWord>(itf.Get(), &v);
      if (FAILED(hr)) return hr;
      // Bit 0x2000000 overrides the top bit. For example 0x80000000 gives 1, but 0x82000000 gives
      // 0.
      mmapi_block::SetWord(data, 0, (v & 0x2000000) ? 0 : static_cast<int32_t>(v >> 31));
      return S_OK;
    }
    case 3: {
      if (!highDefinition) return E_UNEXPECTED;
      hr = StreamPrivate(builder, priv::DecoderRequest::kIid, "Sub Video", itf);
      if (FAILED(hr)) return hr;
      int32_t v = 0;
      // The value starts at 0 and 0 becomes E_FAIL at the end, so a call that writes nothing is
      // reported as a failure. A value of -1 sets the first output to 1, is itself stored in the
      // second, and counts as success.
      CallPrivate<priv::DecoderRequest::GetStreamValue>(itf.Get(), uintptr_t{0}, uintptr_t{0}, &v, 1234u);
      auto* first = static_cast<int32_t*>(mmapi_block::Pointer(data, 0));
      auto* second = static_cast<int32_t*>(mmapi_block::Pointer(data, 1));
      if (!first || !second) return E_POINTER;
      *first = v == -1 ? 1 : 0;
      *second = v;
      return v != 0 ? S_OK : E_FAIL;
    }
    case 4: {
      if (!highDefinition) return E_UNEXPECTED;
      hr = StreamPrivate(builder, priv::AudioOutputModeA::kIid, "Sub Audio", itf);
      if (FAILED(hr)) return hr;
      // Zeroed beforehand, so a field the decoder leaves alone reads as 0.
      uint8_t record[kStreamInfoSize] = {};
      hr = CallPrivate<priv::AudioOutputModeA::GetStreamFormat>(itf.Get(), static_cast<void*>(record));
      if (FAILED(hr)) return hr;
      // Both target pointers are checked before either is written, so the caller never gets half
      // an answer. The rate is scaled up from thousands: 48 in the record becomes 48000.
      auto* rate = static_cast<uint32_t*>(mmapi_block::Pointer(data, 0));
      auto* mask = static_cast<uint32_t*>(mmapi_block::Pointer(data, 1));
      if (!rate || !mask) return E_POINTER;
      *rate = Read32(record, kRateOffset) * 1000;
      *mask = AudioChannelMask(Read32(record, kCodingOffset), Read32(record, kConfigurationOffset),
                               Read32(record, kLfeOffset) != 0);
      return S_OK;
    }
    case 5: {
      return GetPreferredAudioDevice(mmapi_block::Word(data, 0), mmapi_block::Pointer(data, 1));
    }
    case 6: {
      ComPtr<IBaseFilter> renderer;
      // The renderer has to be in the graph itself; the instance cache is not consulted. The three
      // slots are handed on unread and the renderer's own result is returned.
      if (builder->FindFilterByClsid(CLSID_QVADR, renderer.ReleaseAndGetAddressOf()) != S_OK || !renderer)
        return E_NOINTERFACE;
      hr = lumi::QueryPrivate(renderer.Get(), priv::AudioRendererRoute::kIid, itf);
      if (FAILED(hr) || !itf) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
      return CallPrivate<priv::AudioRendererRoute::Route>(itf.Get(), SlotValue(data, 0), SlotValue(data, 1),
                                                           SlotValue(data, 2));
    }
    case 7:
      // Here `data` goes on as a plain int32_t pointer, not as a block of slots.
      return DispatchGpuVendorProbe(static_cast<int32_t*>(data));
    case 8: {
      // The answer is 1 only if slot 0 holds 1 and the filter is in the graph. Any other value in
      // slot 0 gives 0 with S_OK, without searching the graph.
      auto* present = static_cast<int32_t*>(mmapi_block::Pointer(data, 1));
      if (!present) return E_POINTER;
      *present = mmapi_block::Word(data, 0) == 1 && builder->HasFilterWithClsid(CLSID_QVUNIDEC) == S_OK ? 1 : 0;
      return S_OK;
    }
    default: {  // 9
      ComPtr<IBaseFilter> source;
      if (builder->FindFilterByClsid(CLSID_QVCVD, source.ReleaseAndGetAddressOf()) != S_OK || !source)
        return E_NOINTERFACE;
      hr = lumi::QueryPrivate(source.Get(), priv::DecoderRequest::kIid, itf);
      if (FAILED(hr) || !itf) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
      // Receives the call's last output and is then dropped; the caller learns the outcome from
      // the HRESULT and from what lies behind `data`.
      uint32_t returned = 0;
      return CallPrivate<priv::DecoderRequest::Call19>(itf.Get(), uintptr_t{6}, reinterpret_cast<uintptr_t>(data),
                                                       uintptr_t{4}, reinterpret_cast<uintptr_t>(&returned));
    }
  }
}

HRESULT TGraphUtility::SetAudioOutputOption(int32_t type, void* data) {
  ComPtr<IUnknown> output;
  // Looked up before the type and data are checked, so without the interface even an unknown type
  // reports the lookup error and not E_NOTIMPL.
  HRESULT hr = GraphPrivate(builder, priv::BdReNavigatorInfo::kIid, output);
  if (FAILED(hr)) return hr;
  if (type != 1 && type != 2) return E_NOTIMPL;
  if (!data) return E_POINTER;
  // Type 1 sends slot 1 alone. Type 2 sends slot 0 as well, cut to its low 16 bits: 0x12345
  // arrives as 0x2345.
  if (type == 1) return CallPrivate<priv::BdReNavigatorInfo::SetOutputWord>(output.Get(), uintptr_t{SlotWord(data, 1)});
  return CallPrivate<priv::BdReNavigatorInfo::SetOutputPair>(output.Get(), static_cast<uint16_t>(SlotWord(data, 0)),
                                                             uintptr_t{SlotWord(data, 1)});
}

HRESULT TGraphUtility::SetClockAndAudio(int32_t code, void* data) {
  GraphEngine* engine = builder->engine;
  switch (code) {
    case 2: {
      if (!data) return E_POINTER;
      ComPtr<IBasicAudio> audio;
      if (FAILED(builder->QueryGraphInterface(IID_IBasicAudio, audio.OutVoid())) || !audio) return E_NOINTERFACE;
      const int32_t mute = static_cast<int32_t>(SlotWord(data, 0));
      // The engine's mute word is set before the volume is touched, so it holds the requested
      // state even if put_Volume fails. Without an engine the saved volume is 0, which IBasicAudio
      // takes as full volume.
      if (engine) engine->SetMuteWord(mute);
      const int32_t saved = engine ? engine->GetSavedVolume() : 0;
      if (mute == 0) return audio->put_Volume(saved);
      LONG volume = 0;
      // IBasicAudio runs from -10000 (silence) to 0. Muting at -1200 saves -1200 and then sets
      // -10000; a second mute reads -10000, saves nothing, and unmuting still restores -1200.
      audio->get_Volume(&volume);
      // Silence is never kept, so that unmuting brings the volume back.
      if (saved != -10000 && volume != -10000 && engine) engine->SetSavedVolume(volume);
      return audio->put_Volume(-10000);
    }
    case 3: {
      if (!data) return E_POINTER;
      ComPtr<IMediaSeeking> seeking;
      ComPtr<IMediaFilter> filter;
      HRESULT hr = builder->QueryGraphInterface(IID_IMediaSeeking, seeking.OutVoid());
      if (FAILED(hr) || !seeking) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
      hr = builder->QueryGraphInterface(IID_IMediaFilter, filter.OutVoid());
      if (FAILED(hr) || !filter) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
      LONGLONG current = 0, stop = 0;
      // Both positions are read before the stop and put back as absolute positions before the
      // graph runs again. The stop is needed because a filter graph accepts a new sync source only
      // while stopped.
      seeking->GetPositions(&current, &stop);
      StopGraph();
      ComPtr<IReferenceClock> clock;
      // A nonzero slot 0 picks the audio renderer's clock. With zero the clock stays null, and
      // SetSyncSource then leaves the graph without a clock, so samples are not held back for
      // their time stamps.
      if (SlotWord(data, 0) != 0) {
        ComPtr<IBaseFilter> renderer;
        if (builder->FindFilterByClsid(CLSID_AudioRender, renderer.ReleaseAndGetAddressOf()) != S_OK || !renderer ||
            FAILED(renderer->QueryInterface(IID_IReferenceClock, clock.OutVoid())) || !clock)
          return E_FAIL;
      }
      filter->SetSyncSource(clock.Get());
      seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
      return RunGraph();
    }
    case 5: {
      // With a graph in place this code does nothing and answers 1. Without one there are no
      // filters to search, so the player is taken from the instance cache, and only when slots 0
      // and 1 hold 0 and 1; otherwise the answer is S_OK with nothing done.
      if (builder->graphBuilder) return 1;
      if (data && SlotWord(data, 0) == 0 && SlotWord(data, 1) == 1) {
        ComPtr<IUnknown> player;
        if (SUCCEEDED(builder->instanceCache.QueryByClsid(CLSID_QVBDROMNAV, priv::SourcePlayer::kIid, player.OutVoid())) &&
            player)
          CallPrivate<priv::SourcePlayer::Call43>(player.Get());
      }
      return S_OK;
    }
    case 1: {
      if (!data) return E_POINTER;
      if (SlotWord(data, 2) != 0 || SlotWord(data, 3) != 1) return E_NOTIMPL;
      ComPtr<IUnknown> player;
      HRESULT hr = GraphPrivate(builder, priv::SourcePlayer::kIid, player);
      if (FAILED(hr)) return hr;
      // The DVD control is asked of the player object itself and not of the graph, so the
      // directory in slot 0 reaches that same filter.
      ComPtr<IDvdControl2> control;
      hr = player->QueryInterface(IID_IDvdControl2, control.OutVoid());
      if (FAILED(hr) || !control) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
      return control->SetDVDDirectory(static_cast<LPCWSTR>(mmapi_block::Pointer(data, 0)));
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT TGraphUtility::SetAudioOption258(int32_t code, void* data) {
  if (code != 1 && code != 2) return E_NOTIMPL;
  ComPtr<IUnknown> subtitle;
  if (FAILED(builder->QueryGraphInterface(priv::SubtitleControl::kIid, subtitle.OutVoid())) || !subtitle) {
    // The subtitle filter may be cached while not in the graph. Code 1 accepts either instance;
    // code 2 goes on to require the filter in the graph and answers 1 if it is not there.
    const HRESULT hr = builder->instanceCache.QueryByClsid(CLSID_QVSUBTITLE, priv::SubtitleControl::kIid, subtitle.OutVoid());
    if (FAILED(hr) || !subtitle) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  }
  if (code == 1) return CallPrivate<priv::SubtitleControl::SetOption>(subtitle.Get(), 2u, static_cast<int32_t*>(data), 0u);
  if (!builder->graphBuilder || builder->HasFilterWithClsid(CLSID_QVSUBTITLE) != S_OK) return 1;
  GraphEngine* engine = builder->engine;
  int32_t state = 0;
  // The option is changed with playback paused. Only a running graph is paused and started again,
  // and Play follows even if SetOption failed, so a paused or stopped graph keeps its state.
  // Without an engine the state stays 0 and neither step happens.
  if (engine) engine->GetPlayState(1000, &state, nullptr);
  const bool running = state == 2;
  if (running && engine) engine->Pause();
  const HRESULT hr = CallPrivate<priv::SubtitleControl::SetOption>(subtitle.Get(), 3u, static_cast<int32_t*>(nullptr), 0u);
  if (running && engine) engine->Play();
  return hr;
}

HRESULT TGraphUtility::SendRendererEvent(int32_t type, void* data) {
  if (type < 1 || type > 5) return E_NOTIMPL;
  ComPtr<IMediaEventSink> sink;
  HRESULT hr = RendererHelperSink(builder, sink);
  if (FAILED(hr) || !sink) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  // Types 1, 3 and 4 send the address in `data` itself as the event's first parameter, and it may
  // be null. Types 2 and 5 read slots, hence the null check for those two alone. Types 4 and 5
  // raise the same event, 20, and differ in what they send.
  const auto address = reinterpret_cast<LONG_PTR>(data);
  if ((type == 2 || type == 5) && !data) return E_POINTER;
  switch (type) {
    case 1: return sink->Notify(2001, address, 0);
    case 2: return sink->Notify(2002, SlotWord(data, 0), 0);
    case 3: return sink->Notify(2003, address, 0);
    case 4: return sink->Notify(20, address, 0);
    default: return sink->Notify(20, SlotWord(data, 0), SlotWord(data, 1));
  }
}

HRESULT TGraphUtility::NotifyGlintor(int32_t type, void* data) {
  if (type < 1 || type > 5) return E_NOTIMPL;
  if (!data) return E_POINTER;
  if (type == 1) {
    HMODULE module = LoadModuleBesideEngine(u"Glintor.dll");
    if (!module) return E_OUTOFMEMORY;  // 0x8007000E, as the module's absence has always been reported
    // A missing export leaves this at 1, and a non-negative answer from DxNotify turns it into 0.
    // After a failed call, whatever is in the word by then decides. Type 1 finishes here and so
    // works without a helper sink.
    int32_t word = 1;
    using DxNotify = HRESULT (*)(int32_t, int32_t*);
    if (auto notify = reinterpret_cast<DxNotify>(GetProcAddress(module, "DxNotify")))
      if (notify(1, &word) >= 0) word = 0;
    FreeLibrary(module);
    mmapi_block::SetWord(data, 0, word != 0 ? 1 : 0);
    return S_OK;
  }
  ComPtr<IMediaEventSink> sink;
  HRESULT hr = RendererHelperSink(builder, sink);
  if (FAILED(hr) || !sink) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  switch (type) {
    case 2: {
      uint32_t word = 0;
      // The event works as a query: the sink writes its answer through the address before Notify
      // returns, since the word lives on this stack frame. Only an answer of exactly 1 is reported
      // as 1.
      hr = sink->Notify(19, reinterpret_cast<LONG_PTR>(&word), 0);
      if (FAILED(hr)) return PassHResult(hr);
      mmapi_block::SetWord(data, 0, word == 1 ? 1 : 0);
      return S_OK;
    }
    // The local sink gives up its reference on return, so the pointer handed out lives only as
    // long as something else holds the helper, and the receiver must not release it.
    case 3:
      *static_cast<IMediaEventSink**>(data) = sink.Get();  // no reference of its own
      return S_OK;
    case 4: {
      uint32_t two = 2;
      hr = sink->Notify(3000, static_cast<LONG_PTR>(SlotValue(data, 0)), reinterpret_cast<LONG_PTR>(&two));
      // Success codes are flattened, so an S_FALSE from the sink reaches the caller as S_OK.
      return FAILED(hr) ? PassHResult(hr) : S_OK;
    }
    default:
      hr = sink->Notify(31, reinterpret_cast<LONG_PTR>(data), 0);
      return FAILED(hr) ? PassHResult(hr) : S_OK;
  }
}

HRESULT TGraphUtility::SetDeinterlaceOption(uint32_t* out, uint32_t value) {
  ComPtr<IUnknown> stream;
  HRESULT hr = GraphPrivate(builder, priv::EffectStream::kIid, stream);
  if (FAILED(hr)) return hr;
  // The value is set first and the answer read back afterwards, so `out` shows what the stream
  // reports, not what was asked for. It is written only when both calls succeed, and it may be
  // null.
  hr = CallPrivate<priv::EffectStream::SetValue>(stream.Get(), uintptr_t{value});
  if (FAILED(hr)) return hr;
  uint8_t answer = 0;
  hr = CallPrivate<priv::EffectStream::GetByte>(stream.Get(), &answer);
  if (SUCCEEDED(hr) && out) *out = answer;
  return hr;
}

// Sends `value` with the same SetValue call as SetDeinterlaceOption and reads nothing back.
HRESULT TGraph::GetDeinterlaceOption(uintptr_t value) {
  ComPtr<IUnknown> stream;
  const HRESULT hr = FindFilterInterface(priv::EffectStream::kIid, stream.OutVoid());
  if (FAILED(hr) || !stream) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  return CallPrivate<priv::EffectStream::SetValue>(stream.Get(), value);
}

HRESULT TGraph::IsEffectComponentActive(int32_t* active, int32_t kind) {
  if (!active) return E_POINTER;
  *active = 0;
  ComPtr<IUnknown> effect;
  // A nonzero setting asks the graph for the interface; otherwise the filters are searched for it.
  // Without the component the call fails, with `active` already set to 0.
  const HRESULT hr = GetDXSetting("DX_EnableQVWenu", 0) != 0
                         ? QueryGraphInterface(priv::EffectComponent::kIid, effect.OutVoid())
                         : FindFilterInterface(priv::EffectComponent::kIid, effect.OutVoid());
  if (FAILED(hr) || !effect) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  // For kind 1 the component's presence is enough. Kinds 2 and 3 try three tests in turn and stop
  // at the first that holds; a failed call merely moves on to the next. Any other kind leaves 0
  // with S_OK.
  if (kind == 1) {
    *active = 1;
  } else if (kind == 2 || kind == 3) {
    ComPtr<IUnknown> captions;
    uint32_t word = 0;
    if (SUCCEEDED(FindStreamFilterInterface(priv::DecoderSettingsRoot::kIid, captions.OutVoid(), "Main Video")) && captions &&
        SUCCEEDED(CallPrivate<priv::DecoderSettingsRoot::GetCaptionWord>(captions.Get(), &word)) && (word & 0x80000)) {
      *active = 1;
      return S_OK;
    }
    int32_t count = 0;
    if (SUCCEEDED(CallPrivate<priv::EffectComponent::GetCount>(effect.Get(), &count)) && count >= 1) {
      *active = 1;
      return S_OK;
    }
    ComPtr<IUnknown> resolution;
    // Used only as a yes or no: a non-null pointer after the exchange means active.
    void* state = nullptr;
    if (SUCCEEDED(lumi::QueryPrivate(effect.Get(), priv::PlayerComponentB::kIid, resolution)) && resolution &&
        SUCCEEDED(CallPrivate<priv::PlayerComponentB::Exchange>(resolution.Get(), static_cast<void*>(&state))) && state)
      *active = 1;
  }
  return S_OK;
}

// May trade flag 0x10000 for 0x100000 and leaves the other bits alone: 0x10004 becomes 0x100004.
// The early S_OK returns mean that no change was called for.
HRESULT TGraph::AdjustDecoderModeWord(uint32_t* flags) {
  if (!flags) return E_POINTER;
  if ((*flags & 0x100000) || !(*flags & 0x10000)) return S_OK;
  // A missing engine gives media type 0, which the range test turns away, so the engine pointer
  // can be used below without another check.
  const int32_t mediaType = engine ? engine->GetMediaType() : 0;
  if (mediaType < 49 || mediaType > 52) return S_OK;
  NavigationFacet* navigation = engine->GetNavigationFacet();
  uint32_t hostWord = 0;
  // Without a navigation facet the word stays 0 and the test below ends the call with the flags
  // unchanged.
  if (navigation) navigation->DecoderCall8(reinterpret_cast<uintptr_t>(&hostWord));
  if (!(hostWord & 0x100000)) return S_OK;
  ComPtr<IBaseFilter> helper;
  HRESULT hr = FindRendererHelperFilter(helper.ReleaseAndGetAddressOf());
  // A missing helper filter is an error and leaves the flags alone. A helper without a sink, or
  // one that fails the event, instead counts as unable and brings about the trade.
  if (FAILED(hr) || !helper) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
  ComPtr<IMediaEventSink> sink;
  uint32_t word = 0;
  hr = helper->QueryInterface(IID_IMediaEventSink, sink.OutVoid());
  if (SUCCEEDED(hr) && sink) hr = sink->Notify(18, reinterpret_cast<LONG_PTR>(&word), 0);
  // The helper cannot take the decoder's own mode: it renders instead.
  if (FAILED(hr) || !sink || word == 30) *flags = (*flags & ~0x10000u) | 0x100000u;
  return S_OK;
}
