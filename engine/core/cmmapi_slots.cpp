// Primary-interface slots that forward to the adapter pair, the navigator
// interfaces the open step keeps, the graph's media control or the media
// player host, plus the transport and speed operations, the trick-play
// mute, the attribute records and the zoomed-point conversion.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/cmmapi.h"
#include "core/display_probes.h"
#include "core/dvd_time_code.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "graph/graph_builder.h"
#include "graph/private_interfaces.h"
#include "media/control_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/filter_interfaces.h"
#include "sync/clock.h"
#include "types/hresult.h"

namespace {

// Turns the client's transport, menu, stream and query calls into calls on the backend that is
// open: often the media player host if present, else the adapter pair, the kept navigator
// interfaces or the graph. Speeds arrive in ten-thousandths at PlayForwards or PlayBackwards and
// go on to SetRateInternal, which chooses between audio stretching, the navigator and the plain
// adapter. Stepping and speed changes share trickMute, savedVolume and frameStepFlag, and Run
// clears a step before the graph plays on. Navigator commands use the flags below, which flush
// what is queued and wait for the command.
constexpr DWORD kFlags5 = DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block;
// IBasicAudio counts volume in hundredths of a decibel, from 0 for full down to -10000 for
// silence.
constexpr LONG kSilent = -10000;

// Slots 61 and 62 on the media-player path: the host's two-letter code in
// the slot's 32-bit output.
template <class Index>
HRESULT HostLanguageCode(HRESULT (CWmpHost::*query)(Index, uint16_t*), CWmpHost* host, uint32_t stream,
                         int32_t* code) {
  // The host writes 16 bits and the slot's output has 32, so a local takes the answer and is then
  // widened. The output is written even when the query fails.
  uint16_t packed = 0;
  const HRESULT hr = (host->*query)(static_cast<Index>(stream), &packed);
  if (code) *code = packed;
  return hr;
}

// Interface `T` of the builder's graph, one reference, or null.
template <class T>
T* GraphInterface(TQVGraphBuilder* builder) {
  T* out = nullptr;
  // Having no builder and a failed lookup look the same to the caller here; QueryGraph is the
  // variant that keeps the error code.
  if (!builder || FAILED(builder->QueryGraphInterface(T::kIid, reinterpret_cast<void**>(&out)))) return nullptr;
  return out;
}

// Any interface of the builder's graph by id, one reference, or null.
IUnknown* GraphUnknown(TQVGraphBuilder* builder, REFIID iid) {
  IUnknown* out = nullptr;
  if (!builder || FAILED(builder->QueryGraphInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
  return out;
}

// The builder graph's interface `iid`, one reference in `out`. The lookup's
// own failure passes through (no graph: VFW_E_DVD_GRAPHNOTREADY; no filter
// answers: E_NOINTERFACE); without a builder, E_NOTIMPL.
HRESULT QueryGraph(TQVGraphBuilder* builder, REFIID iid, IUnknown** out) {
  *out = nullptr;
  if (!builder) return E_NOTIMPL;
  IUnknown* found = nullptr;
  const HRESULT hr = builder->QueryGraphInterface(iid, reinterpret_cast<void**>(&found));
  if (FAILED(hr)) return hr;
  // Success with a null pointer becomes an error, so after a success from this function the caller
  // can use the pointer without testing it.
  if (!found) return E_NOINTERFACE;
  *out = found;
  return hr;
}

// Takes over a reference that is already counted, adding none, and gives it back when the scope
// ends, so early returns need no Release. Copying is barred because two holders would release the
// same reference twice.
template <class T>
struct Held {
  T* p;
  explicit Held(T* pointer) : p(pointer) {}
  ~Held() {
    if (p) p->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// For 4x to 8x: 34 when the navigator answers request 43 with 8 or more,
// else (and on any failure) 51.
int32_t NavigatorScanProperty(TQVGraphBuilder* builder) {
  IUnknown* request = nullptr;
  if (!builder ||
      FAILED(builder->QueryGraphInterface(lumi::priv::NavigatorRequest::kIid, reinterpret_cast<void**>(&request))) ||
      !request)
    return 51;
  // Zero at the start means that a call which succeeds without writing an answer falls below 8 and
  // gives 51.
  uint32_t answer = 0;
  uint32_t returned = 0;
  const HRESULT hr = lumi::CallPrivate<lumi::priv::NavigatorRequest::Request>(
      request, 43u, static_cast<void*>(&answer), 4u, static_cast<void*>(nullptr), 0u, &returned);
  request->Release();
  return SUCCEEDED(hr) && answer >= 8 ? 34 : 51;
}

// Saturates before the cast, because converting an out-of-range double is undefined in C++. The
// fraction is dropped toward zero, so -1.9 gives -1.
int32_t Truncate32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// --- transport -----------------------------------------------------------------

HRESULT CMMAPI::Stop() {
  if (mediaPlayerHost) return mediaPlayerHost->Stop();
  if (!graphMediaControl) return 0;
  // GetPlayState reports paused while trickMute is set, so a graph left in a frame step is still
  // stopped here. A graph that already stands still gets no second Stop.
  int32_t state = 0;
  GetPlayState(1000u, &state, nullptr);
  return state != State_Stopped ? graphMediaControl->Stop() : 0;
}

HRESULT CMMAPI::Run() {
  if (mediaPlayerHost) return mediaPlayerHost->Play(-1);
  if (!graphMediaControl) return 0;
  // A pending step is cancelled and the volume restored before the state is read, because
  // GetPlayState answers paused without asking the graph as long as trickMute is set.
  if (trickMute) {
    if (Held<IVideoFrameStep> step{GraphInterface<IVideoFrameStep>(graphBuilder.get())}) step->CancelStep();
    MuteForTrick(0);
  }
  frameStepFlag = 0;
  // The result is kept in a member and does not decide whether the graph runs.
  discStreamResult = ApplyDiscStreamSettings();
  int32_t state = 0;
  GetPlayState(1000u, &state, nullptr);
  const HRESULT hr = state != State_Running ? graphMediaControl->Run() : 0;
  // The adapter is looked up on a start that finds no description yet; later starts reuse the
  // text.
  if (IsWindowsVistaOrLater() && (!displayAdapterDescription || !*displayAdapterDescription)) {
    DXGI_ADAPTER_DESC adapter{};
    const bool known = SUCCEEDED(::GetDisplayAdapterDescription(&adapter));
    // The description array has 128 characters, so this ends the text even if it fills the array.
    adapter.Description[127] = 0;
    SysFreeString(std::exchange(displayAdapterDescription, SysAllocString(known ? adapter.Description : u"")));
  }
  return hr;
}

HRESULT CMMAPI::Play() {
  if (mediaPlayerHost) return mediaPlayerHost->Resume();
  int32_t state = 0;
  GetPlayState(1000u, &state, nullptr);
  // Play on a running graph means back to normal speed, for instance out of fast forward; 10000 is
  // 1.0.
  if (state == State_Running) return PlayForwards(10000);
  // The rate is read before the graph runs, so the test at the end sees what the last command left
  // behind.
  double rate = 1.0;
  if (auto* info = dynamic_cast<CNullMediaInfo*>(mediaInfo.get())) info->GetRate(&rate);
  const HRESULT hr = graphMediaControl ? graphMediaControl->Run() : 0;
  if (trickMute) MuteForTrick(0);
  // Stepping back can leave the adapter playing at -0.01. Without this, Play after such a step
  // would go on creeping backwards.
  if (frameStepFlag && rate < 0) SetRateInternal(1.0);
  return hr;
}

HRESULT CMMAPI::PlayTitle(uint32_t title) {
  // Title 0 stands for no title: the graph simply runs from where it is.
  if (title == 0) return graphMediaControl ? graphMediaControl->Run() : E_FAIL;
  return mediaControl ? mediaControl->PlayTitle(title, kFlags5, nullptr) : E_NOTIMPL;
}

HRESULT CMMAPI::PlayChapterInTitle(uint32_t title, uint32_t chapter) {
  if (mediaPlayerHost) return mediaPlayerHost->PlayChapterInTitle(title, chapter, kFlags5, nullptr);
  if (!dvdControl) return E_FAIL;
  return dvdControl->PlayChapterInTitle(title, chapter, kFlags5, nullptr);
}

HRESULT CMMAPI::PlayChapter(uint32_t chapter) {
  return mediaControl ? mediaControl->PlayChapter(chapter, kFlags5, nullptr) : E_NOTIMPL;
}

HRESULT CMMAPI::PlayAtTimeInTitle(uint32_t title, uint32_t ms) {
  if (!dvdControl && !mediaPlayerHost) return E_FAIL;
  DVD_VideoAttributes video{};
  // The navigator gives the video rate as 50 or 60, and half of it is the frame rate for the time
  // code: 60 gives 30 and 50 gives 25. If the attributes cannot be read, 30 is used.
  const uint32_t rate = mediaInfo && SUCCEEDED(mediaInfo->GetCurrentVideoAttributes(&video)) ? video.ulFrameRate / 2 : 30;
  DVD_HMSF_TIMECODE time = MsToHmsf(ms, rate);
  if (mediaPlayerHost) return mediaPlayerHost->PlayAtTimeInTitle(title, &time, kFlags5, nullptr);
  return dvdControl->PlayAtTimeInTitle(title, &time, kFlags5, nullptr);
}

HRESULT CMMAPI::PlayAtTime(uint32_t ms) {
  DVD_VideoAttributes video{};
  // The rate is found as in PlayAtTimeInTitle, but the command goes through the control adapter
  // and so applies to the title it is playing.
  const uint32_t rate = mediaInfo && SUCCEEDED(mediaInfo->GetCurrentVideoAttributes(&video)) ? video.ulFrameRate / 2 : 30;
  DVD_HMSF_TIMECODE time = MsToHmsf(ms, rate);
  return mediaControl ? mediaControl->PlayAtTime(&time, kFlags5, nullptr) : E_NOTIMPL;
}

HRESULT CMMAPI::ReturnFromSubmenu() { return mediaControl ? mediaControl->ReturnFromSubmenu(kFlags5, nullptr) : E_NOTIMPL; }
HRESULT CMMAPI::PlayPrevChapter() { return mediaControl ? mediaControl->PlayPrevChapter(kFlags5, nullptr) : E_NOTIMPL; }
HRESULT CMMAPI::ReplayChapter() { return mediaControl ? mediaControl->ReplayChapter(kFlags5, nullptr) : E_NOTIMPL; }
HRESULT CMMAPI::PlayNextChapter() { return mediaControl ? mediaControl->PlayNextChapter(kFlags5, nullptr) : E_NOTIMPL; }
// Goes straight to the kept navigator, not through the adapter, so with no navigator open the
// answer is E_FAIL where the adapter slots above give E_NOTIMPL.
HRESULT CMMAPI::Resume() { return dvdControl ? dvdControl->Resume(kFlags5, nullptr) : E_FAIL; }

HRESULT CMMAPI::SelectUpperButton() { return mediaControl ? mediaControl->SelectRelativeButton(DVD_Relative_Upper) : E_NOTIMPL; }
HRESULT CMMAPI::SelectLowerButton() { return mediaControl ? mediaControl->SelectRelativeButton(DVD_Relative_Lower) : E_NOTIMPL; }
HRESULT CMMAPI::SelectLeftButton() { return mediaControl ? mediaControl->SelectRelativeButton(DVD_Relative_Left) : E_NOTIMPL; }
HRESULT CMMAPI::SelectRightButton() { return mediaControl ? mediaControl->SelectRelativeButton(DVD_Relative_Right) : E_NOTIMPL; }
HRESULT CMMAPI::ActivateButton() {
  if (mediaPlayerHost) return mediaPlayerHost->ActivateButton();
  return dvdControl ? dvdControl->ActivateButton() : E_FAIL;
}
// With no navigator this slot answers E_NOTIMPL, while SelectAndActivateButton answers E_FAIL.
HRESULT CMMAPI::SelectButton(uint32_t button) { return dvdControl ? dvdControl->SelectButton(button) : E_NOTIMPL; }
HRESULT CMMAPI::SelectAndActivateButton(uint32_t button) {
  return dvdControl ? dvdControl->SelectAndActivateButton(button) : E_FAIL;
}
HRESULT CMMAPI::ActivateAtPosition(int32_t x, int32_t y) {
  return mediaControl ? mediaControl->ActivateAtPosition(POINT{x, y}) : E_NOTIMPL;
}
HRESULT CMMAPI::SelectAtPosition(int32_t x, int32_t y) {
  return mediaControl ? mediaControl->SelectAtPosition(POINT{x, y}) : E_NOTIMPL;
}
HRESULT CMMAPI::StillOff() { return dvdControl ? dvdControl->StillOff() : E_FAIL; }
HRESULT CMMAPI::SelectDefaultMenuLanguage(LCID lcid) {
  return dvdControl ? dvdControl->SelectDefaultMenuLanguage(lcid) : E_FAIL;
}
HRESULT CMMAPI::SelectAudioStream(uint32_t stream) {
  return mediaControl ? mediaControl->SelectAudioStream(stream, kFlags5, nullptr) : E_NOTIMPL;
}
HRESULT CMMAPI::SelectAngle(uint32_t angle) {
  if (mediaPlayerHost) return mediaPlayerHost->SelectAngle(angle, kFlags5, nullptr);
  return dvdControl ? dvdControl->SelectAngle(angle, kFlags5, nullptr) : E_FAIL;
}
HRESULT CMMAPI::SelectKaraokeMode(uint32_t mode) {
  return mediaControl ? mediaControl->SelectKaraokeAudioPresentationMode(mode) : E_NOTIMPL;
}
HRESULT CMMAPI::SelectVideoModePreference(uint32_t mode) {
  return dvdControl ? dvdControl->SelectVideoModePreference(mode) : E_FAIL;
}
// Goes by what the adapter offers: this slot reads the navigator mode, and IsOperationAllowed sets
// it. The cast gives null for a null adapter as well as for another type, so one test covers both.
HRESULT CMMAPI::CheckUserOperation(uint32_t* mode) {
  auto* info = dynamic_cast<CNullMediaInfo*>(mediaInfo.get());
  return info ? info->GetNavigatorMode(reinterpret_cast<ULONG*>(mode)) : E_NOTIMPL;
}
HRESULT CMMAPI::IsOperationAllowed(uint32_t mode) {
  auto* control = dynamic_cast<CNullMediaControl*>(mediaControl.get());
  return control ? control->SetNavigatorMode(mode) : E_NOTIMPL;
}
HRESULT CMMAPI::GetAllSPRMs(SPRMARRAY* registers) { return dvdInfo ? dvdInfo->GetAllSPRMs(registers) : E_FAIL; }
HRESULT CMMAPI::GetAllGPRMs(GPRMARRAY* registers) { return dvdInfo ? dvdInfo->GetAllGPRMs(registers) : E_FAIL; }

HRESULT CMMAPI::ShowMenu(int32_t menu) {
  if (mediaPlayerHost) return mediaPlayerHost->ShowMenu(menu);
  if (!dvdControl) return E_FAIL;
  // When the player's second word is 2 the menu command goes out at once, without the check for a
  // paused graph that other discs get below.
  if (mediaType == MEDIA_TYPE_HDDVD) {
    lumi::ComPtr<IUnknown> info;
    HRESULT hr = graphBuilder ? graphBuilder->QueryGraphInterface(lumi::priv::HdDvdNavigatorInfo::kIid, info.OutVoid())
                              : E_NOINTERFACE;
    if (FAILED(hr)) return hr;  // the look-up's own code
    if (!info) return E_NOINTERFACE;
    int32_t words[2] = {0, 0};
    hr = lumi::CallPrivate<lumi::priv::HdDvdNavigatorInfo::GetPlayerWords>(info.Get(), words);
    if (FAILED(hr)) return hr;
    if (words[1] == 2) return dvdControl->ShowMenu(static_cast<DVD_MENU_ID>(menu), kFlags5, nullptr);
  }
  int32_t state = 0;
  GetPlayState(1000u, &state, nullptr);
  // A paused graph is set running first, so the menu command does not meet a paused navigator. A
  // frame step counts as paused here too, since GetPlayState reports it so.
  if (state == State_Paused && graphMediaControl) graphMediaControl->Run();
  return dvdControl->ShowMenu(static_cast<DVD_MENU_ID>(menu), kFlags5, nullptr);
}

// --- speed ------------------------------------------------------------------------

HRESULT CMMAPI::MuteForTrick(int32_t mute) {
  // A second mute must change nothing: it would read the silent volume, save -10000 over the real
  // one, and the later unmute would stay silent.
  if (mute == 1 && trickMute) return 0;
  Held<IBasicAudio> audio{GraphInterface<IBasicAudio>(graphBuilder.get())};
  // Without an audio interface the flag keeps its value, so trickMute is set here only when a
  // volume was saved with it.
  if (!audio) return E_NOINTERFACE;
  if (mute == 1) {
    LONG volume = 0;
    audio->get_Volume(&volume);
    savedVolume = volume;
    trickMute = 1;
    audio->put_Volume(kSilent);
    return 0;
  }
  // While the hold is set an unmute is put off: the answer is the success code 1, and both the
  // silence and the flag remain.
  if (trickMuteHold) return 1;
  // Restored only after a mute, because otherwise savedVolume is left from an earlier one and
  // would override the current volume.
  if (trickMute) audio->put_Volume(savedVolume);
  trickMute = 0;
  return 0;
}

HRESULT CMMAPI::PlayForwards(int32_t speed_value) {
  TQVGraphBuilder* builder = graphBuilder.get();
  // The largest int is not a speed but a request to step one frame forward.
  if (speed_value == 0x7FFFFFFF) {
    if (mediaPlayerHost) return mediaPlayerHost->Step(1);
    frameStepFlag = 1;
    auto* control = dynamic_cast<CNullMediaControl*>(mediaControl.get());
    // The adapter's own step is preferred; if it works, neither the volume nor trickMute is
    // touched.
    if (control && SUCCEEDED(control->FrameStepForward())) return 0;
    Held<IVideoFrameStep> step{GraphInterface<IVideoFrameStep>(builder)};
    if (!step) return E_NOINTERFACE;
    // The same guard as in MuteForTrick, against saving silence as the volume. The work is done
    // inline because a graph without audio must still be able to step.
    if (!trickMute) {
      if (Held<IBasicAudio> audio{GraphInterface<IBasicAudio>(builder)}) {
        LONG volume = 0;
        audio->get_Volume(&volume);
        savedVolume = volume;
        trickMute = 1;
        audio->put_Volume(kSilent);
      }
    }
    double rate = 1.0;
    if (auto* info = dynamic_cast<CNullMediaInfo*>(mediaInfo.get())) info->GetRate(&rate);
    step->Step(1, nullptr);
    // At any other speed one step is not enough. At 2.0, for example, the graph is run, the
    // adapter set to 1.0, 100 ms given for that to take hold, and then the step is made again.
    if (rate != 1.0) {
      if (!graphMediaControl) return 1;
      graphMediaControl->Run();
      if (mediaControl) mediaControl->PlayForwards(1.0, kFlags5, nullptr);
      lumi::CurrentClock().SleepMs(100);
      step->Step(1, nullptr);
    }
    return 0;
  }
  if (speed_value < 1) return E_INVALIDARG;
  // 20000 becomes 2.0. The smallest accepted value, 1, becomes 0.0001, which SetRateInternal still
  // plays; it pauses only below that.
  const double rate = speed_value * 0.0001;
  if (mediaPlayerHost) return mediaPlayerHost->PlayForwards(rate, kFlags5, nullptr);
  frameStepFlag = 0;
  // Coming out of a frame step, the saved volume has just been restored and the audio is already
  // silent until then, so the mute around the change below is not repeated.
  if (trickMute) {
    if (Held<IVideoFrameStep> step{GraphInterface<IVideoFrameStep>(builder)}) step->CancelStep();
    MuteForTrick(0);
    return SetRateInternal(rate);
  }
  Held<IBasicAudio> audio{GraphInterface<IBasicAudio>(builder)};
  LONG volume = 0;
  // The sound is cut while the rate changes and set back afterwards whether or not the change
  // worked.
  if (audio) {
    audio->get_Volume(&volume);
    audio->put_Volume(kSilent);
  }
  const HRESULT hr = SetRateInternal(rate);
  if (audio) audio->put_Volume(volume);
  return hr;
}

HRESULT CMMAPI::PlayBackwards(int32_t speed_value) {
  if (speed_value == 0x7FFFFFFF) {
    if (mediaPlayerHost) return mediaPlayerHost->Step(-1);
    frameStepFlag = 1;
    auto* control = dynamic_cast<CNullMediaControl*>(mediaControl.get());
    if (control && SUCCEEDED(control->FrameStepBackward())) return 0;
    // With no backward step in the adapter, the graph is paused and then played in reverse at a
    // hundredth of normal speed, which shows as a slow step back.
    Pause();
    return mediaControl ? mediaControl->PlayBackwards(0.01, kFlags5, nullptr) : E_NOTIMPL;
  }
  if (speed_value < 1) return E_INVALIDARG;
  // The sign carries the direction from here on: 20000 becomes -2.0. Negation cannot overflow
  // because values below 1 were refused.
  const double rate = -speed_value * 0.0001;
  if (mediaPlayerHost) return mediaPlayerHost->PlayBackwards(rate, kFlags5, nullptr);
  Held<IBasicAudio> audio{GraphInterface<IBasicAudio>(graphBuilder.get())};
  LONG volume = 0;
  if (audio) {
    audio->get_Volume(&volume);
    audio->put_Volume(kSilent);
  }
  const HRESULT hr = SetRateInternal(rate);
  if (audio) audio->put_Volume(volume);
  return hr;
}

// The adapter takes a direction and a positive size, so -2.0 becomes PlayBackwards at 2.0. Zero
// has no direction and fails.
HRESULT CMMAPI::PlayAdapterAtRate(double rate) {
  if (!mediaControl) return E_NOTIMPL;
  if (rate > 0) return mediaControl->PlayForwards(rate, kFlags5, nullptr);
  if (rate < 0) return mediaControl->PlayBackwards(-rate, kFlags5, nullptr);
  return E_FAIL;
}

// Prepares the navigator and the renderer helper for the new speed, gets the graph running, and
// then tries the route the audio decoder's mode asks for. If that route fails, or there is no rate
// interface, the adapter alone sets the speed.
HRESULT CMMAPI::SetRateInternal(double rate) {
  if (std::fabs(rate) < 0.0001) return Pause();
  TQVGraphBuilder* builder = graphBuilder.get();
  // Reverse or anything above 8 sets property 51, forward below 4 sets 0, and 4 to 8 depends on
  // the navigator's answer: 2.0 gives 0, 6.0 gives 34 or 51, 16.0 gives 51.
  if ((mediaType < 49 || mediaType > 52) && navigationFacet) {
    if (rate < 0 || rate > 8) navigationFacet->SetNavigatorProperty(51);
    else if (rate > 0 && rate < 4) navigationFacet->SetNavigatorProperty(0);
    else navigationFacet->SetNavigatorProperty(NavigatorScanProperty(builder));
  }
  if (builder) {
    IBaseFilter* helper = nullptr;
    if (builder->FindRendererHelperFilter(&helper) == S_OK && helper) {
      IMediaEventSink* sink = nullptr;
      if (SUCCEEDED(helper->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        // The last argument is 1 for reverse and for 4x or more, and 0 for ordinary speeds, so
        // each speed change also undoes the previous notice.
        sink->Notify(27, 0, (rate >= 4 || rate < 0) ? 1 : 0);
        sink->Release();
      }
    }
    // Released outside the test, because the lookup may hand over a filter along with a code other
    // than S_OK.
    if (helper) helper->Release();
  }
  // Normal speed is replaced by the setting: 9990 plays at 0.999. GraphPlayState turns that
  // reading back into 10000 for the client.
  if (mediaType == MEDIA_TYPE_HDDVD && rate == 1.0) {
    const int32_t hddRate = GetDXSetting("HDD_Rate", 0);
    if (hddRate != 0) rate = hddRate * 0.0001;
  }
  Held<IUnknown> rateRaw{GraphUnknown(builder, lumi::priv::AudioDecoderRate::kIid)};
  // Run also ends a frame step and clears frameStepFlag. If it fails the rate is left alone.
  const HRESULT run = Run();
  if (FAILED(run)) return run;
  if (!rateRaw) return PlayAdapterAtRate(rate);
  IUnknown* rateControl = rateRaw.p;
  int32_t mode = 0;
  lumi::CallPrivate<lumi::priv::AudioDecoderRate::GetMode>(rateControl, &mode);
  // A mode other than 1 or 3 leaves this failure in place and so falls through to the plain
  // adapter.
  HRESULT hr = E_FAIL;
  if (mode == 1) {
    hr = SetRateOnNavigator(rate);
  } else if (mode == 3) {
    hr = TimeStretch(rate, rateControl);
  }
  // The facet's value goes back to 1.0, since from here the adapter plays at the full rate and no
  // stretch factor belongs to it.
  if (FAILED(hr)) {
    if (navigationFacet) navigationFacet->SetNavigatorValue(1.0);
    return PlayAdapterAtRate(rate);
  }
  return hr;
}

// Rate interface mode 3: the navigator plays at 1.0 inside the stretch
// bounds and the audio decoder stretches by the rate.
HRESULT CMMAPI::TimeStretch(double rate, IUnknown* rateControl) {
  // With an upper bound of 2.0, a rate of 1.5 plays the navigator at 1.0 and stretches by 1.5,
  // while 3.0 plays the navigator at 3.0 with factor 1.0. HD DVD stretches only from 0.5 to 1.0,
  // so there 1.5 goes to the navigator.
  const double high = mediaType == MEDIA_TYPE_HDDVD ? 1.0 : 2.0;
  const bool inside = rate >= 0.5 && rate <= high;
  const double navigatorSpeed = inside ? 1.0 : rate;
  const HRESULT hr = PlayAdapterAtRate(navigatorSpeed);
  // With HDD_Rate set, an adapter failure is passed over and the stretch factor is still applied.
  if (GetDXSetting("HDD_Rate", 0) == 0 && FAILED(hr)) return hr;
  const double factor = inside ? rate : 1.0;
  // Set outside the bounds as well, as 1.0, or a factor from an earlier speed would go on
  // multiplying the new one.
  const HRESULT set = lumi::CallPrivate<lumi::priv::AudioDecoderRate::SetStretchFactor>(rateControl, static_cast<float>(factor));
  if (FAILED(set)) return set;
  // A start value far from ordinary speeds: if no rate can be read, the comparison below does not
  // match and no event is sent.
  double current = -500.0;
  if (auto* info = dynamic_cast<CNullMediaInfo*>(mediaInfo.get())) info->GetRate(&current);
  const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
  // The event carries the rate the client asked for, in ten-thousandths, not the navigator's: 0.5
  // is sent as 5000 although the navigator runs at 1.0.
  if (mediaType == MEDIA_TYPE_HDDVD && current == navigatorSpeed && graphBuilder && ops.notifyGraphEvent)
    ops.notifyGraphEvent(graphBuilder.get(), 0x110, static_cast<intptr_t>(rate * 10000));
  if (navigationFacet) navigationFacet->SetNavigatorValue(factor);
  return 0;
}

// Rate interface mode 1: the navigator itself plays at the rate. Between
// half and double speed it is first told the rate together with the
// smaller of the audio stretcher's limit and its own.
HRESULT CMMAPI::SetRateOnNavigator(double rate) {
  TQVGraphBuilder* builder = graphBuilder.get();
  if (!builder) return E_NOINTERFACE;
  lumi::ComPtr<IUnknown> request, navigator, rateControl;
  // The three interfaces are collected before the first request, so a graph lacking one is turned
  // away with nothing changed, and SetRateInternal then uses the adapter alone.
  HRESULT hr = builder->QueryGraphInterface(lumi::priv::NavigatorRequest::kIid, request.OutVoid());
  if (FAILED(hr)) return hr;
  hr = builder->QueryGraphInterface(lumi::priv::DecoderRequest::kIid, navigator.OutVoid());
  if (FAILED(hr)) return hr;
  hr = builder->QueryGraphInterface(lumi::priv::AudioDecoderRate::kIid, rateControl.OutVoid());
  if (FAILED(hr)) return hr;
  if (!request || !navigator || !rateControl) return E_NOINTERFACE;
  // Outside this range the limits are skipped and the adapter gets the rate directly. Inside it, a
  // failure in any of the queries ends the attempt before the speed changes.
  if (rate >= 0.5 && rate <= 2.0) {
    lumi::ComPtr<IUnknown> stretch;
    hr = lumi::QueryPrivate(rateControl.Get(), lumi::priv::AudioTimeStretch::kIid, stretch);
    if (FAILED(hr)) return hr;
    if (!stretch) return E_NOINTERFACE;
    int64_t stretchLimit = 0;
    hr = lumi::CallPrivate<lumi::priv::AudioTimeStretch::GetValue>(stretch.Get(), 4097u, &stretchLimit);
    if (FAILED(hr)) return hr;
    int64_t navigatorLimit = 0;
    hr = lumi::CallPrivate<lumi::priv::NavigatorRequest::Request>(
        request.Get(), 36u, static_cast<void*>(nullptr), 0u, static_cast<void*>(&navigatorLimit), 8u,
        static_cast<uint32_t*>(nullptr));
    if (FAILED(hr)) return hr;
    // The stricter side wins: limits of 300 and 200 would send 200.
    int64_t limit = std::min(stretchLimit, navigatorLimit);
    // The request takes the rate by address and with a size of 8 bytes, so it gets a double of its
    // own.
    double requested = rate;
    hr = lumi::CallPrivate<lumi::priv::NavigatorRequest::Request>(request.Get(), 57u, static_cast<void*>(&requested),
                                                                  8u, static_cast<void*>(&limit), 8u,
                                                                  static_cast<uint32_t*>(nullptr));
    if (FAILED(hr)) return hr;
  }
  hr = PlayAdapterAtRate(rate);
  // As in TimeStretch, an adapter failure counts only while HDD_Rate is 0.
  if (GetDXSetting("HDD_Rate", 0) == 0 && FAILED(hr)) return hr;
  // The navigator carries the whole rate in this mode, so the facet is told 1.0 and not the speed.
  if (navigationFacet) navigationFacet->SetNavigatorValue(1.0);
  return 0;
}

// Only the sign of count matters on the graph path: -5 makes one backward step just as -1 does.
HRESULT CMMAPI::FrameStep(int32_t count) {
  if ((count == 1 || count == -1) && mediaPlayerHost) return mediaPlayerHost->Step(count);
  // Zero steps is a success that does nothing; frameStepFlag is not touched either.
  if (count == 0) return 1;
  auto* control = dynamic_cast<CNullMediaControl*>(mediaControl.get());
  frameStepFlag = 1;
  if (count < 0) {
    if (control && SUCCEEDED(control->FrameStepBackward())) return 0;
    Pause();
    return mediaControl ? mediaControl->PlayBackwards(0.01, kFlags5, nullptr) : E_NOTIMPL;
  }
  if (control && SUCCEEDED(control->FrameStepForward())) return 0;
  // PlayForwards tries the adapter's step once more and then goes on to the graph's
  // IVideoFrameStep, muting the audio on the way.
  return PlayForwards(0x7FFFFFFF);
}

// --- sub-pictures, parental and captions -------------------------------------------

HRESULT CMMAPI::SelectSubpicture(uint32_t stream, int32_t on) {
  if (mediaPlayerHost) {
    // On this path both results are dropped and the slot reports success. The stream is chosen
    // before its state is set.
    mediaPlayerHost->SelectSubpictureStream(stream, kFlags5, nullptr);
    mediaPlayerHost->SetSubpictureState(on, kFlags5, nullptr);
    return 0;
  }
  // Plain files have no navigator; their subtitles belong to a filter in the graph, and a failed
  // lookup is the only error reported.
  if (mediaType == MEDIA_TYPE_FILE) {
    IUnknown* subtitles = nullptr;
    const HRESULT found = QueryGraph(graphBuilder.get(), lumi::priv::SubtitleControl::kIid, &subtitles);
    if (FAILED(found)) return found;
    Held<IUnknown> hold{subtitles};
    lumi::CallPrivate<lumi::priv::SubtitleControl::SelectStream>(subtitles, stream);
    lumi::CallPrivate<lumi::priv::SubtitleControl::SetState>(subtitles, on);
    return 0;
  }
  if (navigationFacet) navigationFacet->SetOption(1, on);
  if (!dvdControl) return E_FAIL;
  ULONG available = 0, current = 0;
  BOOL disabled = FALSE;
  // Without an info adapter disabled stays FALSE, so switching off then takes the stream 62
  // branch.
  if (mediaInfo) mediaInfo->GetCurrentSubpicture(&available, &current, &disabled);
  // Switching off a visible sub-picture selects stream 62, the number that GetSecondSubpicture
  // also reports for none. In the other cases the stream is selected and the state set, so a
  // choice made while already off is still passed on.
  if (!on && !disabled) {
    dvdControl->SelectSubpictureStream(62, kFlags5, nullptr);
  } else {
    dvdControl->SelectSubpictureStream(stream, kFlags5, nullptr);
    dvdControl->SetSubpictureState(on, kFlags5, nullptr);
  }
  return 0;
}

// Option 1 reads 2 when the navigator offers a second sub-picture; a
// failing read counts as not offered.
static bool SecondSubpictureOffered(NavigationFacet* navigation) {
  int32_t value = 0;
  return navigation && SUCCEEDED(navigation->GetOption(1, &value)) && value == 2;
}

HRESULT CMMAPI::SelectSecondSubpicture(uint32_t stream, int32_t on) {
  if (mediaType == MEDIA_TYPE_FILE) {
    IUnknown* subtitles = nullptr;
    const HRESULT found = QueryGraph(graphBuilder.get(), lumi::priv::SubtitleControl::kIid, &subtitles);
    if (FAILED(found)) return found;
    Held<IUnknown> hold{subtitles};
    lumi::CallPrivate<lumi::priv::SubtitleControl::SelectSecondStream>(subtitles, stream);
    lumi::CallPrivate<lumi::priv::SubtitleControl::SetSecondState>(subtitles, on);
    return 0;
  }
  if (!SecondSubpictureOffered(navigationFacet.get())) return E_NOTIMPL;
  if (!dvdControl) return E_NOINTERFACE;
  // The facet needs no test here: SecondSubpictureOffered is false when it is null.
  navigationFacet->SetOption(2, on);
  ULONG available = 0, current = 0;
  BOOL disabled = FALSE;
  if (mediaInfo) mediaInfo->GetCurrentSubpicture(&available, &current, &disabled);
  // SetSubpictureState below names no stream, so switching on the second sub-picture could bring
  // back a first one that was off. Moving the first to stream 62 keeps it hidden.
  if (disabled && on) dvdControl->SelectSubpictureStream(62, kFlags5, nullptr);
  if (on) {
    // Stream numbers end at 63, and bit 0x80 marks the second sub-picture: stream 5 is sent as
    // 0x85.
    if (stream > 63) return E_INVALIDARG;
    dvdControl->SelectSubpictureStream(stream | 0x80, kFlags5, nullptr);
    dvdControl->SetSubpictureState(on, kFlags5, nullptr);
  } else {
    // 190 is 62 with the 0x80 mark, that is, no stream for the second sub-picture.
    dvdControl->SelectSubpictureStream(190, kFlags5, nullptr);
  }
  return 0;
}

HRESULT CMMAPI::GetSecondSubpicture(uint32_t* count, uint32_t* current, BOOL* disabled) {
  if (mediaType == MEDIA_TYPE_FILE) {
    IUnknown* subtitles = nullptr;
    const HRESULT found = QueryGraph(graphBuilder.get(), lumi::priv::SubtitleControl::kIid, &subtitles);
    if (FAILED(found)) return found;
    Held<IUnknown> hold{subtitles};
    // Locals: a caller's null never reaches the filter.
    uint32_t n = 0, cur = 0;
    int32_t off = 0;
    // The outputs are copied even when this fails, and they are 0 unless the filter wrote
    // something.
    const HRESULT hr = lumi::CallPrivate<lumi::priv::SubtitleControl::GetSecondStream>(subtitles, &n, &cur, &off);
    if (count) *count = n;
    if (current) *current = cur;
    if (disabled) *disabled = off;
    return hr;
  }
  if (!SecondSubpictureOffered(navigationFacet.get())) return E_NOTIMPL;
  // These start values reach the caller together with E_NOTIMPL when there is no info adapter.
  ULONG c = 1, cur = 2;
  BOOL off = FALSE;
  const HRESULT hr = mediaInfo ? mediaInfo->GetCurrentSubpicture(&c, &cur, &off) : E_NOTIMPL;
  // A disabled sub-picture is reported as stream 62, whatever number the navigator gave.
  if (off) cur = 62;
  if (count) *count = c;
  if (current) *current = cur;
  if (disabled) *disabled = off;
  return hr;
}

HRESULT CMMAPI::GetClosedCaptionCaps(uint32_t* caps) {
  if (!caps) return E_INVALIDARG;
  if (mediaPlayerHost) return mediaPlayerHost->GetCaptionInfo(caps);
  uint32_t bits = 0;
  DVD_VideoAttributes video{};
  if (mediaInfo && SUCCEEDED(mediaInfo->GetCurrentVideoAttributes(&video)))
    bits = (video.fLine21Field1InGOP ? 1u : 0u) | (video.fLine21Field2InGOP ? 2u : 0u);
  *caps = 0;
  Held<IAMLine21Decoder> line21{GraphInterface<IAMLine21Decoder>(graphBuilder.get())};
  if (line21) {
    *caps = bits * 2 + 1;
    Held<IUnknown> second{GraphUnknown(graphBuilder.get(), lumi::priv::CaptionControl2::kIid)};
    // The high bit tells the client that the second caption control is not in the graph.
    if (!second) *caps |= 0x10000000u;
  }
  return 0;
}

HRESULT CMMAPI::GetClosedCaptionState(uint32_t* state) {
  if (!state) return E_FAIL;
  if (mediaPlayerHost) return mediaPlayerHost->GetClosedCaptions(state);
  *state = 0;
  Held<IAMLine21Decoder> line21{GraphInterface<IAMLine21Decoder>(graphBuilder.get())};
  AM_LINE21_CCSTATE on{};
  // The first decoder answers in bit 0 and the second control in bit 16, so both on reads 0x10001.
  // A query that fails counts as off, and the slot still succeeds.
  if (line21 && SUCCEEDED(line21->GetServiceState(&on)) && on == AM_L21_CCSTATE_On) *state = 1;
  Held<IUnknown> second{GraphUnknown(graphBuilder.get(), lumi::priv::CaptionControl2::kIid)};
  int32_t secondState = 0;
  if (second && SUCCEEDED(lumi::CallPrivate<lumi::priv::CaptionControl2::GetState>(second.p, &secondState)) && secondState == 1)
    *state += 0x10000;
  return 0;
}

HRESULT CMMAPI::SetClosedCaptionState(uint32_t state) {
  if (mediaPlayerHost) return mediaPlayerHost->SetClosedCaptions(state);
  const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
  // This route gets the whole state word, before it is split between the two caption controls
  // below.
  if ((GetDXSetting("DX_MobilityFeature", 0) & 4) && graphBuilder && ops.setCaptionState)
    ops.setCaptionState(graphBuilder.get(), state);
  Held<IAMLine21Decoder> line21{GraphInterface<IAMLine21Decoder>(graphBuilder.get())};
  if (line21) line21->SetServiceState((state & 1) ? AM_L21_CCSTATE_On : AM_L21_CCSTATE_Off);
  Held<IUnknown> second{GraphUnknown(graphBuilder.get(), lumi::priv::CaptionControl2::kIid)};
  if (second) lumi::CallPrivate<lumi::priv::CaptionControl2::SetState>(second.p, (state >> 16) & 1);
  return 0;
}

HRESULT CMMAPI::SelectParentalCountry(int32_t country) {
  // Asks the graph for the first-version control interface each time, and fails when no filter
  // offers it. The cast keeps the low 16 bits; US, for example, is 0x5553.
  Held<IDvdControl> first{GraphInterface<IDvdControl>(graphBuilder.get())};
  if (!first) return E_FAIL;
  // The word carries the two ISO 3166 letters, the first in the high byte,
  // which is how the navigator takes them.
  return first->ParentalCountrySelect(static_cast<WORD>(country));
}

// --- attribute records -------------------------------------------------------------

HRESULT CMMAPI::GetAudioAttributes(uint32_t stream, uint8_t record[8]) {
  if (!record) return E_POINTER;
  if (!mediaInfo) return E_NOTIMPL;
  DVD_AudioAttributes a{};
  const HRESULT hr = mediaInfo->GetAudioAttributes(stream, &a);
  if (FAILED(hr)) return hr;
  // Folds the navigator's format numbers into a three-bit code: 3 becomes 2, 5 becomes 4, 6 and 11
  // share 6, and a number not listed becomes 5.
  uint8_t coding;
  switch (static_cast<int32_t>(a.AudioFormat)) {
    case 0: coding = 0; break;
    case 3: coding = 2; break;
    case 5: coding = 4; break;
    case 6: case 11: coding = 6; break;
    default: coding = 5; break;
  }
  // From the low end: two bits of application mode, bit 2 for a language extension, bit 4 for
  // multichannel data, and the coding in bits 5 to 7. Format 6 with nothing else set gives 0xC0.
  record[0] = static_cast<uint8_t>((static_cast<uint32_t>(a.AppMode) & 3) | (a.LanguageExtension ? 4 : 0) |
                                   ((a.fHasMultichannelInfo & 1) << 4) | (coding << 5));
  const uint8_t sampling = a.dwFrequency == 96000 ? 1 : 0;
  // Channels take bits 0 to 2, bit 4 marks 96 kHz and the quantization fills bits 6 and 7: 2
  // channels, 96000 and quantization 1 give 0x52.
  record[1] = static_cast<uint8_t>((a.bNumberOfChannels & 7) | (sampling << 4) | ((a.bQuantization & 3) << 6));
  const uint16_t language = LcidToIso639(a.Language);
  // The language code is stored low byte first, and the same order is used in the sub-picture
  // record.
  record[2] = static_cast<uint8_t>(language & 0xFF);
  record[3] = static_cast<uint8_t>(language >> 8);
  record[4] = 0;
  record[5] = static_cast<uint8_t>(static_cast<uint32_t>(a.LanguageExtension) & 0xFF);
  record[6] = 0;
  record[7] = a.AppModeData;
  return hr;
}

HRESULT CMMAPI::GetCurrentAudioAttributes(uint8_t record[8]) {
  if (!record) return E_POINTER;
  // A first-version navigator hands over the disc's own eight attribute
  // bytes, which are the record already.
  if (Held<IDvdInfo> first{GraphInterface<IDvdInfo>(graphBuilder.get())}) {
    DVD_AudioATR bytes{};
    const HRESULT hr = first->GetCurrentAudioAttributes(&bytes);
    // A failure here is not final: the record is then built from the newer interface below.
    if (SUCCEEDED(hr)) {
      std::memcpy(record, bytes, sizeof bytes);
      return hr;
    }
  }
  ULONG stream = 0;
  // Only these media types look up the current stream. For the rest, stream 0 is described.
  if (mediaType >= 49 && mediaType <= 52) {
    ULONG available = 0;
    const HRESULT hr = mediaInfo ? mediaInfo->GetCurrentAudio(&available, &stream) : E_NOTIMPL;
    if (FAILED(hr)) return hr;
  }
  return GetAudioAttributes(stream, record);
}

HRESULT CMMAPI::GetSubpictureAttributes(uint32_t stream, uint8_t record[6]) {
  if (!record) return E_POINTER;
  // The info adapter is not used here; the record comes from the host or from the kept navigator
  // interface, and one of them must exist.
  if (!dvdInfo && !mediaPlayerHost) return E_NOINTERFACE;
  DVD_SubpictureAttributes s{};
  const HRESULT hr = mediaPlayerHost ? mediaPlayerHost->GetSubpictureAttributes(stream, &s)
                                     : dvdInfo->GetSubpictureAttributes(stream, &s);
  if (FAILED(hr)) return hr;
  const uint16_t language = LcidToIso639(s.Language);
  // The type takes bits 0 and 1 and the coding mode bits 3 to 5, so type 1 with mode 1 gives 9.
  record[0] = static_cast<uint8_t>((static_cast<uint32_t>(s.Type) & 3) | ((static_cast<uint32_t>(s.CodingMode) & 7) << 3));
  record[1] = 0;
  record[2] = static_cast<uint8_t>(language & 0xFF);
  record[3] = static_cast<uint8_t>(language >> 8);
  record[4] = 0;
  record[5] = static_cast<uint8_t>(static_cast<uint32_t>(s.LanguageExtension) & 0xFF);
  return hr;
}

HRESULT CMMAPI::GetCurrentSubpictureAttributes(uint8_t record[6]) {
  ULONG available = 1, current = 0;
  BOOL disabled = FALSE;
  const HRESULT hr = mediaInfo ? mediaInfo->GetCurrentSubpicture(&available, &current, &disabled) : E_NOTIMPL;
  if (FAILED(hr)) return hr;
  // The disabled flag is not considered, so a hidden sub-picture's attributes are still returned.
  return GetSubpictureAttributes(current, record);
}

// --- queries -----------------------------------------------------------------------

HRESULT CMMAPI::GetNumberOfChapters(uint32_t title, uint32_t* chapters) {
  // ULONG has 32 bits on Windows, so the pointer can be passed through; the same cast serves the
  // queries below.
  return mediaInfo ? mediaInfo->GetNumberOfChapters(title, reinterpret_cast<ULONG*>(chapters)) : E_NOTIMPL;
}
HRESULT CMMAPI::GetDVDVolumeInfo(uint32_t* volumes, uint32_t* volume, DVD_DISC_SIDE* side, uint32_t* titles) {
  return mediaInfo ? mediaInfo->GetDVDVolumeInfo(reinterpret_cast<ULONG*>(volumes), reinterpret_cast<ULONG*>(volume),
                                                 side, reinterpret_cast<ULONG*>(titles))
                   : E_NOTIMPL;
}
HRESULT CMMAPI::ReservedSlot53(void*, void*, void*) { return E_NOTIMPL; }
HRESULT CMMAPI::GetCurrentDomain(DVD_DOMAIN* domain) {
  return mediaInfo ? mediaInfo->GetCurrentDomain(domain) : E_NOTIMPL;
}
HRESULT CMMAPI::GetCurrentButton(uint32_t* available, uint32_t* current) {
  return mediaInfo ? mediaInfo->GetCurrentButton(reinterpret_cast<ULONG*>(available), reinterpret_cast<ULONG*>(current))
                   : E_NOTIMPL;
}
HRESULT CMMAPI::GetCurrentAngle(uint32_t* available, uint32_t* current) {
  return mediaInfo ? mediaInfo->GetCurrentAngle(reinterpret_cast<ULONG*>(available), reinterpret_cast<ULONG*>(current))
                   : E_NOTIMPL;
}
HRESULT CMMAPI::GetCurrentAudio(uint32_t* available, uint32_t* current) {
  return mediaInfo ? mediaInfo->GetCurrentAudio(reinterpret_cast<ULONG*>(available), reinterpret_cast<ULONG*>(current))
                   : E_NOTIMPL;
}
HRESULT CMMAPI::GetCurrentSubpicture(uint32_t* available, uint32_t* current, BOOL* disabled) {
  return mediaInfo ? mediaInfo->GetCurrentSubpicture(reinterpret_cast<ULONG*>(available),
                                                     reinterpret_cast<ULONG*>(current), disabled)
                   : E_NOTIMPL;
}
HRESULT CMMAPI::GetCurrentUOPS(uint32_t* operations) {
  return mediaInfo ? mediaInfo->GetCurrentUOPS(reinterpret_cast<ULONG*>(operations)) : E_NOTIMPL;
}
HRESULT CMMAPI::GetPlayerParentalLevel(uint32_t* level, int32_t* country) {
  if (!mediaInfo) return E_NOTIMPL;
  BYTE code[2] = {0, 0};
  const HRESULT hr = mediaInfo->GetPlayerParentalLevel(reinterpret_cast<ULONG*>(level), code);
  // The first letter goes into the high byte, the packing SelectParentalCountry takes: U and S
  // give 85 * 256 + 83 = 21843. If the query fails without writing letters, the result is 0.
  if (country) *country = code[0] * 256 + code[1];
  return hr;
}
HRESULT CMMAPI::GetAudioLanguage(uint32_t stream, int32_t* code) {
  if (mediaPlayerHost) return HostLanguageCode(&CWmpHost::GetAudioLanguageCode, mediaPlayerHost.get(), stream, code);
  if (!dvdInfo) return E_FAIL;
  LCID lcid = 0;
  const HRESULT hr = dvdInfo->GetAudioLanguage(stream, &lcid);
  // A failed query clears the output, so the caller does not keep a language from an earlier
  // stream.
  if (code) *code = SUCCEEDED(hr) ? LcidToIso639(lcid) : 0;
  return hr;
}
HRESULT CMMAPI::GetSubpictureLanguage(uint32_t stream, int32_t* code) {
  if (mediaPlayerHost) return HostLanguageCode(&CWmpHost::GetSubpictureLanguageCode, mediaPlayerHost.get(), stream, code);
  // Cleared before the branches, so each failure below leaves 0 behind.
  if (code) *code = 0;
  if (mediaType == MEDIA_TYPE_FILE) {
    IUnknown* subtitles = nullptr;
    const HRESULT found = QueryGraph(graphBuilder.get(), lumi::priv::SubtitleControl::kIid, &subtitles);
    if (FAILED(found)) return found;
    Held<IUnknown> hold{subtitles};
    // The subtitle filter answers a locale id, packed like the navigator's.
    int32_t lcid = 0;
    const HRESULT hr = lumi::CallPrivate<lumi::priv::SubtitleControl::GetLanguage>(subtitles, stream, &lcid);
    if (code && SUCCEEDED(hr)) *code = LcidToIso639(static_cast<LCID>(lcid));
    return hr;
  }
  if (!dvdInfo) return E_NOINTERFACE;
  LCID lcid = 0;
  const HRESULT hr = dvdInfo->GetSubpictureLanguage(stream, &lcid);
  if (code && SUCCEEDED(hr)) *code = LcidToIso639(lcid);
  return hr;
}
HRESULT CMMAPI::GetMenuLanguages(uint16_t codes[32]) {
  if (!dvdInfo) return E_NOTIMPL;
  LCID languages[32] = {};
  ULONG count = 0;
  // Any failure is reported as E_FAIL; the navigator's own code is not passed on.
  if (FAILED(dvdInfo->GetMenuLanguages(languages, 32, &count))) return E_FAIL;
  // Bounded by the 32 entries of both arrays as well as by the count. Entries past the count keep
  // what the caller had there, and a null array is accepted.
  for (ULONG i = 0; i < count && i < 32 && codes; ++i) codes[i] = LcidToIso639(languages[i]);
  return 0;
}
int32_t CMMAPI::GetMenuLanguageCount() {
  if (!dvdInfo) return 0;
  LCID languages[32] = {};
  ULONG count = 0;
  if (FAILED(dvdInfo->GetMenuLanguages(languages, 32, &count))) return 0;
  return static_cast<int32_t>(count);
}
int32_t CMMAPI::GetUserOperations() {
  ULONG value = 0;
  // The result is dropped, so a failed read or an absent adapter gives 0 if nothing was written.
  if (mediaInfo) mediaInfo->GetNavigatorValue(&value);
  return static_cast<int32_t>(value);
}
HRESULT CMMAPI::GetVMGAttributes(void*) { return 0; }
HRESULT CMMAPI::GetInfo68(uint32_t* value) {
  // All bits set stands for no answer. This slot succeeds even then, so the value is the caller's
  // only sign; GetInfo69 uses the same value but also passes a failure on.
  if (value) *value = 0xFFFFFFFFu;
  if (mediaInfo) mediaInfo->GetCurrentAudioEx(reinterpret_cast<ULONG*>(value));
  return 0;
}
HRESULT CMMAPI::GetInfo69(uint32_t* value) {
  if (value) *value = 0xFFFFFFFFu;
  const HRESULT hr = mediaInfo ? mediaInfo->GetCurrentSubpictureEx(reinterpret_cast<ULONG*>(value)) : E_NOTIMPL;
  // Other success codes are reduced to 0.
  return FAILED(hr) ? hr : 0;
}
HRESULT CMMAPI::GetTitleParentalLevels(uint32_t title, uint32_t* levels) {
  return dvdInfo ? dvdInfo->GetTitleParentalLevels(title, reinterpret_cast<ULONG*>(levels)) : E_FAIL;
}

// --- zoomed window points --------------------------------------------------------------

HRESULT CMMAPI::GetPositionInfo(POINT* point) {
  // Maps a window point into the zoomed part of the navigator's picture, sends it there, and
  // rewrites it as the window point where it would lie without zoom. The whole picture is 31680 by
  // 28800 units.
  if (!point) return E_POINTER;
  if (!videoFacet || !navigationFacet) return E_NOTIMPL;
  int32_t left = 0, top = 0, width = 0, height = 0;
  HRESULT hr = videoFacet->GetWindowPosition(&left, &top, &width, &height);
  if (FAILED(hr)) return PassHResult(hr);
  // Both sizes are divisors below.
  if (width == 0 || height == 0) return E_FAIL;
  RECT zoom{};
  hr = navigationFacet->GetZoomRect(&zoom);
  if (FAILED(hr)) return hr;
  // The last two members are used as width and height, not as right and bottom edges.
  const int32_t zx = zoom.left, zy = zoom.top, zw = zoom.right, zh = zoom.bottom;
  // The product is taken in 64 bits so that a large coordinate times the zoom width does not
  // overflow. In a 640 wide window with zoom left 7920 and width 15840, x = 0 becomes 7920.
  int32_t x1 = Truncate32(static_cast<double>(static_cast<int64_t>(point->x) * zw / width + zx));
  int32_t y1 = Truncate32(static_cast<double>(static_cast<int64_t>(point->y) * zh / height + zy));
  // The command gets the addresses, so the values converted back below are the ones it leaves
  // there.
  navigationFacet->SendNavigatorCommand(&x1, &y1, 0);
  // Continuing the example, 7920 * 640 / 31680 = 160: the zoomed view's left edge lies a quarter
  // of the way across the full picture.
  point->x = static_cast<int32_t>(static_cast<int64_t>(x1) * width / 31680);
  point->y = static_cast<int32_t>(static_cast<int64_t>(y1) * height / 28800);
  return S_OK;
}
