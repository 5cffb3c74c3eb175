// The event facet: drains the graph's event queue for the client, reacting
// to each event first (decoder switches, restarts, rate bookkeeping,
// renderer helper calls) and rewriting some codes into the engine's range.
// An event is never lost: once dequeued it is handed over, a failing
// reaction turning the result into S_FALSE.
#include "core/event_facet.h"

#include <cmath>
#include <cstdlib>

#include "control/facet_creators.h"
#include "control/facet_plumbing.h"
#include "control/renderer_presenter.h"
#include "core/cmmapi.h"
#include "core/command_targets.h"
#include "core/display_probes.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_utility.h"

namespace priv = lumi::priv;
using control::CachedInterface;
using lumi::ComPtr;

namespace {

constexpr HRESULT kBufferLost = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT kSampleRejected = static_cast<HRESULT>(0x8004022Bu);

const GraphBuilderOps& Ops() { return EngineCreatorTable().builderOps; }

bool IsBluRay(int32_t type) { return type == MEDIA_TYPE_BD || type == MEDIA_TYPE_AVCHD; }

// Works for one engine, which it does not own. GetEvent takes an event from the graph and passes
// it through React, which may act on the engine and rewrite the code before the client sees it.
// The two final-complete flags carry knowledge from one event to a later one.
class CEventFacet final : public EventFacet {
 public:
  // A null engine throws here, and the creator turns the exception into a null facet, so the
  // methods use engine_ without testing it.
  explicit CEventFacet(CMMAPI* engine) : engine_(control::RequireEngine(engine)) {}
  ~CEventFacet() override = default;

  // Drops both cached interfaces so that the next call looks them up again in the graph of that
  // moment. The flags go too, or a final marker left from one disc would let the next disc's first
  // completion pass as its last.
  HRESULT Reset() override {
    mediaEvent_.Reset();
    mediaEventEx_.Reset();
    bdreFinalComplete_ = 0;
    bdFinalComplete_ = 0;
    return 0;
  }

  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override {
    if (!code || !param1 || !param2) return E_POINTER;
    mediaEvent_.Fetch(engine_);  // a failure was passed on; no queue answers below
    if (!mediaEvent_.held()) return E_NOTIMPL;
    // A failure, such as a wait that ran out, means nothing was dequeued, so it returns before
    // React can act on stale values.
    const HRESULT hr = mediaEvent_.as<IMediaEvent>()->GetEvent(code, param1, param2, timeoutMs);
    if (FAILED(hr)) return hr;
    // The code and the first parameter go in by reference and may come back changed; the second is
    // only read.
    const HRESULT reaction = React(hr, *code, *param1, *param2);
    if (FAILED(reaction)) {
      // The real failure is passed on here because the client sees only S_FALSE.
      PassHResult(reaction);
      return S_FALSE;  // dequeued: the client still gets the event
    }
    return reaction;
  }

  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override {
    const HRESULT hr = mediaEvent_.Fetch(engine_);
    if (FAILED(hr)) return hr;
    return mediaEvent_.as<IMediaEvent>()->FreeEventParams(code, param1, param2);
  }

  HRESULT SetNotifyFlags(LONG flags) override {
    const HRESULT hr = mediaEventEx_.Fetch(engine_);
    if (FAILED(hr)) return hr;
    return mediaEventEx_.as<IMediaEventEx>()->SetNotifyFlags(flags);
  }

  HRESULT SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) override {
    HRESULT hr = mediaEventEx_.Fetch(engine_);
    if (FAILED(hr)) {
      // Without an event interface the window and message are kept in the engine, and the caller
      // still gets the failure.
      engine_->pendingNotifyWindow = window;
      engine_->pendingNotifyMessage = message;
      return hr;
    }
    hr = mediaEventEx_.as<IMediaEventEx>()->SetNotifyWindow(reinterpret_cast<OAHWND>(window),
                                                            static_cast<LONG>(message), instance);
    // Clearing the window ends this graph's notifications: keep nothing of
    // it (the engine's close clears after its reset).
    if (!window) mediaEventEx_.Reset();
    return hr;
  }

 private:
  TQVGraphBuilder* Builder() const { return engine_->graphBuilder.get(); }
  TGraphUtility* Utility() const { return Builder() ? Builder()->utility : nullptr; }

  // The result the client gets beside the (possibly rewritten) event.
  HRESULT React(HRESULT result, LONG& code, LONG_PTR& param1, LONG_PTR param2) {
    const int32_t type = engine_->mediaType;
    // Cases that return result keep the graph's own answer. The others replace it with their
    // handler's, and a failure among those reaches the client as S_FALSE.
    switch (code) {
      case EC_COMPLETE:
        return OnComplete(result, code);
      case EC_ERRORABORT:
        // The first parameter holds the error that stopped playback. The handler's answer is
        // dropped, so the client sees the abort even when the graph was restarted.
        HandleErrorAbort(static_cast<HRESULT>(param1));
        return result;
      case EC_DVD_DOMAIN_CHANGE:
        engine_->MuteForTrick(0);
        // A domain change also ends frame stepping, while a title change lifts only the mute.
        engine_->SetFrameStepFlag(0);
        return result;
      case EC_DVD_TITLE_CHANGE:
        engine_->MuteForTrick(0);
        return result;
      case EC_DVD_PLAYBACK_RATE_CHANGE:
        OnRateChange(param1);
        return result;
      case EEC_SOURCE_NOTIFY:
      case EEC_SOURCE_NOTIFY_2:
        OnSourceNotify(code, param1);
        return result;
      case EEC_STREAM_CHANGED:
        // The pending mark set by EEC_STREAM_CHANGE_PENDING goes away only when the handler
        // succeeds; after a failure the change still counts as pending.
        if (SUCCEEDED(Call(Ops().handleDiscStreamChange, param1))) engine_->streamChangePending = 0;
        return result;
      case EEC_STREAM_CHANGE_PENDING:
        engine_->streamChangePending = 1;
        return result;
      case EEC_DECODER_SWITCH_BDRE:
        return SwitchDecoderBdre(param1);
      case EEC_DECODER_SWITCH_BD:
        return SwitchDecoderBd(param1, param2);
      case EEC_BD_FINAL_COMPLETE:
        // Only remembers that the next EC_COMPLETE is the real end; OnComplete reads the flag and
        // clears it.
        if (IsBluRay(type)) bdFinalComplete_ = 1;
        return result;
      case EEC_BUILD_FLAGS:
        OnBuildFlags(param1, param2);
        return result;
      case EEC_DECODER_MODE_LOCK:
        // The value 1 puts the decoder into mode 4 and raises the word; other values lower the
        // word and leave the mode as it is.
        if (param1 == 1) {
          if (engine_->navigationFacet) engine_->navigationFacet->SetDecoderMode(4);
          engine_->eventWord = 1;
        } else {
          engine_->eventWord = 0;
        }
        return result;
      case EEC_RENDERER_REFRESH:
        if (GetDisplayVendorId() == 0x1002 && IsWindowsMajor5()) return RefreshRendererHelper();
        return result;
      case EEC_BDRE_FINAL_COMPLETE:
        if (type == MEDIA_TYPE_BDRE) bdreFinalComplete_ = 1;
        return result;
      case EEC_HDDVD_END:
        if (type == MEDIA_TYPE_HDDVD) return OnHdDvdEnd();
        return result;
      case EEC_HDDVD_COMPLETE:
        // For HD DVD the two endings trade places: this event becomes EC_COMPLETE, while the
        // graph's own EC_COMPLETE is turned into EEC_HDDVD_END by OnComplete.
        if (type == MEDIA_TYPE_HDDVD) code = EC_COMPLETE;
        return result;
      case EEC_HDDVD_RATE_MODE: {
        code = EEC_HDDVD_END;  // handed over as the end, also when the handler fails
        const HRESULT hr = ApplyHdDvdRateMode(param1, param2);
        return FAILED(hr) ? hr : result;
      }
      case EEC_HDDVD_NAV_CALL: {
        ComPtr<IUnknown> navigator;
        const HRESULT hr = HdDvdNavigator(navigator);
        if (FAILED(hr)) return hr;
        // A missing navigator is a failed reaction, but a failure of the call itself is only
        // passed on and leaves the result alone.
        PassHResult(lumi::CallPrivate<priv::HdDvdNavigator::Call13>(navigator.Get(), param1, param2));
        return result;
      }
      case EEC_HDDVD_RESIZE:
        return ResizeHdDvdVideo();
      case EEC_HDDVD_RESTART_RENDERER:
        return OnHdDvdRendererRestart(param1);
      case EEC_RENDERER_STREAM_BY_FILTER:
        return SetRendererStreamByFilter(param1, param2);
      case EEC_RENDERER_STREAM_BY_INDEX:
        return SetRendererStreamByIndex(param1, param2);
      case EEC_SOURCE_REQUEST:
        return OnSourceRequest(param1, param2);
      case EEC_RENDER_OVERLAY:
        return CommandTargetTable().TQVGraphBuilder_RenderOverlay(Utility(), 0);
      case EEC_VIDEO_STREAM_CHANGE:
        return Call(Ops().handleVideoStreamChange, 1);
      default:
        return result;
    }
  }

  // For disc types the graph's completion may end just one stretch of the title, so the source is
  // told first and the code is then chosen. Other media types keep EC_COMPLETE and the result they
  // came with.
  HRESULT OnComplete(HRESULT result, LONG& code) {
    const int32_t type = engine_->mediaType;
    if (type == MEDIA_TYPE_HDDVD) {
      ComPtr<IUnknown> navigator;
      const HRESULT hr = HdDvdNavigator(navigator);
      // Leaves before the code is rewritten, so the client then gets EC_COMPLETE with S_FALSE.
      if (FAILED(hr)) return hr;
      PassHResult(lumi::CallPrivate<priv::HdDvdNavigator::Resume>(navigator.Get()));
      code = EEC_HDDVD_END;
      return result;
    }
    if (IsBluRay(type)) {
      const HRESULT hr = CallSource<priv::SourcePlayer::Call49>();
      if (FAILED(hr)) return hr;
      // Without an earlier EEC_BD_FINAL_COMPLETE the client receives EEC_DECODER_SWITCH_BD; with
      // it, EC_COMPLETE. The new code is not run through React again, so no decoder switch happens
      // here. Clearing the flag afterwards makes each final marker good for one completion.
      code = bdFinalComplete_ ? EC_COMPLETE : EEC_DECODER_SWITCH_BD;
      bdFinalComplete_ = 0;
      return result;
    }
    if (type == MEDIA_TYPE_BDRE) {
      const HRESULT hr = CallSource<priv::BdReNavigator::Call28>();
      if (FAILED(hr)) return hr;
      // The same choice as for Blu-ray, with a flag of its own that only BDRE events set.
      code = bdreFinalComplete_ ? EC_COMPLETE : EEC_DECODER_SWITCH_BDRE;
      bdreFinalComplete_ = 0;
      return result;
    }
    return result;
  }

  // Only a queued 10000 (normal speed) is corrected and announced to the
  // navigator; the engine's rate follows every change.
  void OnRateChange(LONG_PTR& rate) {
    // The test looks at the rate as queued, so the steps inside run to the end even after the
    // value has been corrected.
    if (rate == 10000) {
      ComPtr<IUnknown> control;
      HRESULT hr = control::QueryGraph(engine_, priv::AudioDecoderRate::kIid, control.OutVoid());
      int32_t mode = 0;
      if (SUCCEEDED(hr)) hr = lumi::CallPrivate<priv::AudioDecoderRate::GetMode>(control.Get(), &mode);
      if (SUCCEEDED(hr) && mode == 3) {
        float speed = 1.0f;
        hr = lumi::CallPrivate<priv::AudioDecoderRate::GetStretchFactor>(control.Get(), &speed);
        // In mode 3 the audio decoder's stretch factor replaces the nominal rate: a factor of 1.25
        // gives 12500. If a query fails, the rate stays at 10000.
        if (SUCCEEDED(hr)) rate = static_cast<LONG_PTR>(static_cast<double>(speed) * 10000.0);
      }
      PassHResult(hr);
      if (engine_->mediaType == MEDIA_TYPE_HDDVD && rate > 0) {
        const int32_t hdRate = GetDXSetting("HDD_Rate", 0);
        // A rate less than 5 away from the HDD_Rate setting is taken as normal speed. With the
        // setting at 12500, a rate of 12503 becomes 10000 and 12505 stays as it is.
        if (hdRate != 0 && std::llabs(static_cast<long long>(rate) - hdRate) < 5) rate = 10000;
      }
      if (engine_->navigationFacet) engine_->navigationFacet->SetNavigatorProperty(0);
    }
    engine_->speed = static_cast<int32_t>(rate);
  }

  void OnSourceNotify(LONG code, LONG_PTR param1) {
    const int32_t type = engine_->mediaType;
    // The source is told the event code alone, with zeros for both parameters, and its answer does
    // not affect the event.
    if (type == MEDIA_TYPE_BD) CallSource<priv::SourcePlayer::Set>(static_cast<uint32_t>(code), uintptr_t{0}, uintptr_t{0});
    if (type == MEDIA_TYPE_BDRE) CallSource<priv::BdReNavigator::Set>(static_cast<uint32_t>(code), uintptr_t{0}, uintptr_t{0});
    // The rest applies only to subtype 67 with the machine-wide setting switched on; otherwise the
    // parameter is not read as a size.
    if (engine_->mediaSubtype != 67 || GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_H264_UseGlintorer") == 0) return;
    TQVGraphBuilder* builder = Builder();
    ComPtr<IBaseFilter> glintor;
    if (!builder || builder->FindFilterByClsid(CLSID_QVGLINTOR, glintor.ReleaseAndGetAddressOf()) != S_OK || !glintor)
      return;
    ComPtr<IUnknown> helper;
    if (FAILED(glintor->QueryInterface(priv::RendererHelper::kIid, helper.OutVoid())) || !helper) return;
    // The low 16 bits are x, the high 16 bits y.
    const int32_t packed = static_cast<int32_t>(param1);
    // For example 0x04380780 splits into 0x0780 and 0x0438, which are 1920 and 1080.
    control::ResizePresenter(helper.Get(), static_cast<float>(packed & 0xFFFF), static_cast<float>(packed >> 16));
  }

  void OnBuildFlags(LONG_PTR first, LONG_PTR second) {
    uint32_t flags = engine_->buildFlags;
    // Only the value 1 sets a bit; anything else clears it. Starting from 0, the pair (1, 0)
    // leaves 0x04000000.
    flags = first == 1 ? (flags | 0x04000000u) : (flags & ~0x04000000u);
    engine_->SetGraphBuildFlags(flags);
    // Read again so that the second change builds on what the engine holds after the first call.
    flags = engine_->buildFlags;
    flags = second == 1 ? (flags | 0x08000000u) : (flags & ~0x08000000u);
    engine_->SetGraphBuildFlags(flags);
  }

  // Answers 0 when a restart was asked for and S_FALSE when the error is not one that a restart is
  // tried for.
  HRESULT HandleErrorAbort(HRESULT hr) {
    if (hr == kBufferLost) {
      TGraphUtility* utility = Utility();
      if (!utility) return E_NOTIMPL;
      // A lost buffer is handled through the graph utility, whereas the errors below go through
      // the graph's IMediaControl.
      utility->StopGraph();
      utility->RunGraph();
      return 0;
    }
    // A rejected sample restarts the graph unless DX_IgnoreSampleRejected is set to something
    // other than 0; the other two codes restart it whatever the setting.
    if (hr == static_cast<HRESULT>(0x80040217u) || hr == static_cast<HRESULT>(0x8004022Au) ||
        (hr == kSampleRejected && GetDXSetting("DX_IgnoreSampleRejected", 0) == 0)) {
      ComPtr<IMediaControl> control;
      const HRESULT found = control::QueryGraph(engine_, control);
      if (FAILED(found)) return PassHResult(found);
      // The results of Stop and Run are not looked at, so the 0 below means the restart was
      // requested, not that it succeeded.
      control->Stop();
      control->Run();
      return 0;
    }
    return S_FALSE;
  }

  HRESULT SwitchDecoderBdre(LONG_PTR kind) {
    if (kind < 0 || kind > 3) return E_FAIL;
    // Kind 1 takes the second operation, which needs no class. Kind 2 passes the H.264 decoder's
    // class to the first one, and kinds 0 and 3 both pass CLSID_QVVSD.
    HRESULT hr = kind == 1 ? Call(Ops().reconfigureOnEventB)
                           : Call(Ops().reconfigureOnEventA, kind == 2 ? CLSID_QVH264DEC : CLSID_QVVSD);
    // The source is called only after the graph has been reconfigured, so a failed switch does not
    // reach it.
    if (FAILED(hr)) return hr;
    hr = CallSource<priv::BdReNavigator::Call28>();
    return FAILED(hr) ? hr : 0;
  }

  static GUID DecoderClassOf(LONG_PTR kind) {
    switch (kind) {
      case 0: return CLSID_QVVSD;
      case 1: return CLSID_QVH264DEC;
      case 2: return CLSID_QVVC1DEC;
      // An unknown kind is not refused here; the operation receives GUID_NULL for it.
      default: return GUID_NULL;
    }
  }

  HRESULT SwitchDecoderBd(LONG_PTR from, LONG_PTR to) {
    // A switch from 0 to 2, for example, passes CLSID_QVVSD and then CLSID_QVVC1DEC.
    HRESULT hr = Call(Ops().reconfigureOnEventC, DecoderClassOf(from), DecoderClassOf(to));
    if (FAILED(hr)) return hr;
    hr = CallSource<priv::SourcePlayer::Call49>();
    return FAILED(hr) ? hr : 0;
  }

  HRESULT OnHdDvdEnd() {
    // The outcome is kept while the navigator is resumed, so a failed rate change does not leave
    // the navigator without its Resume. A missing navigator takes precedence over this result.
    const HRESULT applied = Call(Ops().applyPlaybackRateMode, 0, 0);
    ComPtr<IUnknown> navigator;
    const HRESULT hr = HdDvdNavigator(navigator);
    if (FAILED(hr)) return hr;
    PassHResult(lumi::CallPrivate<priv::HdDvdNavigator::Resume>(navigator.Get()));
    return applied;
  }

  HRESULT ApplyHdDvdRateMode(LONG_PTR mode, LONG_PTR value) {
    // S_FALSE is not a failure, so for other media React still returns the graph's own result.
    if (engine_->mediaType != MEDIA_TYPE_HDDVD) return S_FALSE;
    if (mode == 1) {
      HRESULT hr = Call(Ops().applyPlaybackRateMode, 1, 1);
      if (FAILED(hr)) return hr;
      ComPtr<IUnknown> navigator;
      hr = HdDvdNavigator(navigator);
      if (SUCCEEDED(hr))
        hr = lumi::CallPrivate<priv::HdDvdNavigator::Call12>(navigator.Get(), uintptr_t{1}, static_cast<intptr_t>(value));
      if (SUCCEEDED(hr)) return 0;
      // When mode 1 was applied but the navigator is missing or refuses the value, the work falls
      // through to mode 2, which applies (1, 2) and resumes. A failure of the (1, 1) operation
      // itself returned earlier and gets no such fallback.
      mode = 2;
    }
    if (mode == 2) {
      HRESULT hr = Call(Ops().applyPlaybackRateMode, 1, 2);
      if (FAILED(hr)) return hr;
      ComPtr<IUnknown> navigator;
      hr = HdDvdNavigator(navigator);
      if (SUCCEEDED(hr)) hr = lumi::CallPrivate<priv::HdDvdNavigator::Resume>(navigator.Get());
      return FAILED(hr) ? PassHResult(hr) : 0;
    }
    return 0;
  }

  HRESULT ResizeHdDvdVideo() {
    if (engine_->mediaType != MEDIA_TYPE_HDDVD) return 0;
    // Resume is sent only after the resize succeeds; a failed resize returns without reaching the
    // navigator.
    const HRESULT hr = Call(Ops().resizeVideo);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> navigator;
    const HRESULT found = HdDvdNavigator(navigator);
    if (FAILED(found)) return found;
    return lumi::CallPrivate<priv::HdDvdNavigator::Resume>(navigator.Get());
  }

  HRESULT OnHdDvdRendererRestart(LONG_PTR flag) {
    if (flag == 1 && engine_->mediaType == MEDIA_TYPE_HDDVD) return Call(Ops().restartRendererHelper);
    return 0;
  }

  HRESULT SetRendererStreamByIndex(LONG_PTR state, LONG_PTR index) {
    // States other than 1 and 2 are ignored, and S_FALSE tells the client so without counting as a
    // failure.
    if (state != 1 && state != 2) return S_FALSE;
    ComPtr<IUnknown> helper;
    const HRESULT hr = control::FindInFilters(engine_, priv::RendererHelper::kIid, helper.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    // The event carries the state first and the index second, while the helper takes them the
    // other way round.
    return lumi::CallPrivate<priv::RendererHelper::SetStreamState>(helper.Get(), static_cast<int32_t>(index),
                                                                   state == 1 ? 1 : 2);
  }

  HRESULT SetRendererStreamByFilter(LONG_PTR state, LONG_PTR filterWord) {
    if (state != 1 && state != 2) return S_FALSE;
    // The event word is a filter pointer, so the filter must still be alive when the event is
    // taken from the queue.
    auto* filter = reinterpret_cast<IBaseFilter*>(filterWord);
    OutputPinEnumerator out(filter);
    if (out.end) return S_FALSE;
    ComPtr<IPin> connected;
    // The pin at the far end of the filter's current output pin is what identifies the stream; an
    // unconnected filter has none to switch.
    if (FAILED(out.current->ConnectedTo(connected.ReleaseAndGetAddressOf())) || !connected) return S_FALSE;
    ComPtr<IUnknown> helper;
    const HRESULT hr = control::FindInFilters(engine_, priv::RendererHelper::kIid, helper.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    // The loop has no bound of its own: it ends at the matching pin or when the helper gives no
    // pin for an index, which is how a filter connected elsewhere comes out as S_FALSE.
    for (int32_t index = 0;; ++index) {
      ComPtr<IPin> input;
      if (FAILED(lumi::CallPrivate<priv::RendererHelper::GetInputPin>(helper.Get(), index,
                                                                        input.ReleaseAndGetAddressOf())) ||
          !input)
        return S_FALSE;
      if (input.Get() == connected.Get()) {
        lumi::CallPrivate<priv::RendererHelper::SetStreamState>(helper.Get(), index, state == 1 ? 1 : 2);
        return 0;
      }
    }
  }

  HRESULT OnSourceRequest(LONG_PTR param1, LONG_PTR param2) {
    ComPtr<IUnknown> source;
    // The choice between the two sources depends on which interface the filters offer, not on the
    // media type. BdReNavigator is tried only when SourcePlayer is not found.
    if (SUCCEEDED(control::FindInFilters(engine_, priv::SourcePlayer::kIid, source.OutVoid())))
      return lumi::CallPrivate<priv::SourcePlayer::Set>(source.Get(), 42u, static_cast<uintptr_t>(param1),
                                                        static_cast<uintptr_t>(param2));
    const HRESULT hr = control::FindInFilters(engine_, priv::BdReNavigator::kIid, source.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    return lumi::CallPrivate<priv::BdReNavigator::Set>(source.Get(), 42u, static_cast<uintptr_t>(param1),
                                                       static_cast<uintptr_t>(param2));
  }

  HRESULT RefreshRendererHelper() {
    TQVGraphBuilder* builder = Builder();
    if (!builder) return E_NOTIMPL;
    ComPtr<IBaseFilter> filter;
    HRESULT hr = builder->FindRendererHelperFilter(filter.ReleaseAndGetAddressOf());
    // A success without a filter is turned into E_NOINTERFACE, since the caller could not tell it
    // from a refresh that was done.
    if (FAILED(hr) || !filter) return PassHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    ComPtr<IUnknown> helper;
    hr = filter->QueryInterface(priv::RendererHelper::kIid, helper.OutVoid());
    if (FAILED(hr)) return PassHResult(hr);
    return lumi::CallPrivate<priv::RendererHelper::Refresh>(helper.Get());
  }

  HRESULT HdDvdNavigator(ComPtr<IUnknown>& out) {
    return PassHResult(control::QueryGraph(engine_, priv::HdDvdNavigator::kIid, out.OutVoid()));
  }

  // Method M of the disc's source interface, looked up for this call.
  template <typename M, typename... A>
  HRESULT CallSource(A... args) {
    ComPtr<IUnknown> source;
    const HRESULT hr = control::QueryGraph(engine_, M::kIid, source.OutVoid());
    // Only a failed lookup is returned. A failure of the method itself is passed on and answered
    // with S_OK, so callers such as OnComplete go on to rewrite their event.
    if (FAILED(hr)) return PassHResult(hr);
    PassHResult(lumi::CallPrivate<M>(source.Get(), args...));
    return S_OK;
  }

  // A graph operation of the table; E_NOTIMPL while it is not installed.
  template <typename... P, typename... A>
  HRESULT Call(HRESULT (*op)(TQVGraphBuilder*, P...), A... args) {
    // The operation's parameter types are deduced apart from the arguments, which lets plain
    // literals convert to what the operation takes.
    TQVGraphBuilder* builder = Builder();
    if (!op || !builder) return E_NOTIMPL;
    return PassHResult(op(builder, args...));
  }

  CMMAPI* engine_;
  // Both flags are raised by a final-complete event, used up by the next EC_COMPLETE of their disc
  // type and cleared by Reset.
  int32_t bdreFinalComplete_ = 0;
  int32_t bdFinalComplete_ = 0;
  // Each interface is cached separately, so a graph that lacks one can still serve calls on the
  // other.
  CachedInterface mediaEvent_{IID_IMediaEvent};
  CachedInterface mediaEventEx_{IID_IMediaEventEx};
};

}  // namespace

PartCreator<EventFacet> EventFacetCreator() { return control::CreatorOf<EventFacet, CEventFacet>(); }
