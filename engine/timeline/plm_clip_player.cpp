/*
 * Runs, pauses, stops and queries one clip along a path chosen by its type: the engine itself, the
 * substitute audio mixer looked up at the time of use, or the private graph made in the
 * constructor. Fades are an envelope of gain points over the clip's length. Run starts a mixer
 * clip silent when there is an envelope, and calls of ApplyEnvelope with the current position then
 * shift the balance between disc and substitute sound.
 */
#include "timeline/plm_clip_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/dvd_time_code.h"
#include "core/dx_settings.h"
#include "debug/debug_output.h"
#include "graph/private_interfaces.h"
#include "media/media_guids.h"
#include "timeline/plm_disc_reading.h"
#include "timeline/plm_graph_access.h"
#include "timeline/plm_player_interface.h"
#include "timeline/plm_xml.h"
#include "types/text.h"

namespace priv = lumi::priv;

namespace {

// Frames are dropped, so 00:01:02:15 counts as 62.
int64_t WholeSeconds(PLMTimecode t) {
  return (static_cast<int64_t>(TimecodeHours(t)) * 60 + TimecodeMinutes(t)) * 60 + TimecodeSeconds(t);
}

// Hundredths of a decibel for a gain 0.0 ... 1.0.
LONG VolumeOfGain(double gain) {
  // Zero is split off because log10(0) is minus infinity. A gain of 0.5 gives trunc(-301.03) =
  // -301, and 1.0 gives 0.
  return gain == 0.0 ? -10000 : static_cast<LONG>(std::trunc(1000.0 * std::log10(gain)));
}

}  // namespace

CPLMClipPlayer::CPLMClipPlayer(CMMAPI* engine, const PLMClipPlayerParams& p)
    : engine_(engine),
      track_(p.track),
      clip_id_(p.clip_id),
      type_(p.type),
      start_time_(p.start),
      stop_time_(p.stop),
      main_flag_(p.main_flag),
      loop_flag_(p.loop_flag),
      volume_(p.volume),
      fade_in_(p.fade_in),
      fade_out_(p.fade_out),
      delay_(p.delay),
      stop_delay_(p.stop_delay),
      source_path_(p.source_path) {
  BuildFadeEnvelope(kFadeRatio);
  if (HasOwnGraph()) MakeOwnGraph();
}

// Stops the private graph before the member releases it. Clips played by the engine or the mixer
// have none, so destroying them does not stop their sound; that takes a call of Stop.
CPLMClipPlayer::~CPLMClipPlayer() {
  if (graph_) {
    lumi::ComPtr<IMediaControl> control;
    if (SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, control.OutVoid())) && control) control->Stop();
  }
}

void CPLMClipPlayer::MakeOwnGraph() {
  lumi::ComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
  if (SUCCEEDED(hr) && graph) hr = graph->RenderFile(source_path_.c_str(), nullptr);
  if (FAILED(hr) || !graph) {
    char note[512];
    std::snprintf(note, sizeof note, "[Playvex] CPLMClipPlayer: clip %lld: \"%s\" does not render (0x%08x)\n",
                  static_cast<long long>(clip_id_), lumi::Utf16ToUtf8(source_path_).c_str(), static_cast<unsigned>(hr));
    OutputDebugStringA(note);
    return;
  }
  // Set after a successful render alone, so a null graph_ tells the other methods that there is
  // nothing to play.
  graph_ = std::move(graph);
}

// An envelope left empty means no fading, both to Run and to ApplyEnvelope.
void CPLMClipPlayer::BuildFadeEnvelope(double ratio) {
  envelope_.clear();
  if (!fade_in_ && !fade_out_) return;
  const int64_t d = WholeSeconds(stop_time_) - WholeSeconds(start_time_);
  const int32_t cap = GetDXSetting("DX_AudioFadingUpperBound", 5);
  // A cap of 0 s (or below) leaves no room for a fade: fades are off.
  if (cap <= 0) return;
  // Keeps a fade within cap seconds. With a cap of 5 and a ratio of 0.2, a 100 s clip would fade
  // for 20 s, so the ratio becomes 0.05; a 10 s clip keeps its 2 s. A length of 0 fails the test,
  // so it is not divided by.
  if (static_cast<double>(d) * ratio > cap) ratio = static_cast<double>(cap) / static_cast<double>(d);
  envelope_.push_back({0.0f, fade_in_ ? 0.0f : 1.0f});
  envelope_.push_back({1.0f, fade_out_ ? 0.0f : 1.0f});
  if (fade_in_) envelope_.push_back({static_cast<float>(ratio), 1.0f});
  if (fade_out_) envelope_.push_back({static_cast<float>(1.0 - ratio), 1.0f});
  // The end points were added first, but ApplyEnvelope walks neighbours and needs them by
  // position. Both fades at ratio 0.05 give (0, 0), (0.05, 1), (0.95, 1), (1, 0).
  std::stable_sort(envelope_.begin(), envelope_.end(),
                   [](const PLMEnvelopePoint& a, const PLMEnvelopePoint& b) { return a.position < b.position; });
}

void CPLMClipPlayer::SetAudioLevels(int32_t fade_in, int32_t fade_out, double volume) {
  volume_ = volume;
  fade_in_ = fade_in;
  fade_out_ = fade_out;
  // The fade width comes from the times held now, so new times must be set with SetTimes before
  // this call.
  BuildFadeEnvelope(kFadeRatio);
}

// The position is in ticks of 1/30 s. fading_ is cleared first, so the early returns report no
// fade; outside the clip the mixer is left untouched.
void CPLMClipPlayer::ApplyEnvelope(int64_t position) {
  fading_ = 0;
  double g = 1.0;
  if (envelope_.empty()) return;
  // Counted at 30 ticks a second whatever the project's tick base.
  const int64_t s = TimecodeToTime(start_time_, 30);
  const int64_t e = TimecodeToTime(stop_time_, 30);
  if (position < s || position > e || s == e) return;
  const double f = static_cast<double>(position - s) / static_cast<double>(e - s);
  const PLMEnvelopePoint* p = &envelope_[0];
  for (size_t i = 1; i < envelope_.size(); ++i) {
    const PLMEnvelopePoint* c = &envelope_[i];
    if (f >= p->position && f <= c->position) {
      const double span = c->position - p->position;
      // Linear between the two points, then scaled by the volume: halfway from (0, 0) to (0.05, 1)
      // with volume 0.8, g is 0.5 * 0.8 = 0.4. Two points at the same position leave g at 1.0.
      if (span > 0) g = ((f - p->position) * c->gain + (c->position - f) * p->gain) / span * volume_;
      fading_ = g < 1.0 ? 1 : 0;
      break;
    }
    p = c;
  }
  lumi::ComPtr<IUnknown> mixer;
  if (FAILED(plm::FindSubstituteAudioMixer(engine_, mixer)) || !mixer) return;
  double main = 0.0;
  lumi::CallPrivate<priv::SubstituteAudioMixer::GetMainLevel>(mixer.Get(), &main, int32_t{0});
  // Compared in whole percent, so tiny steps do not reach the mixer: g = 0.25 wants 0.75 for the
  // disc, and a reported 0.754 is left alone.
  if (std::trunc(main * 100.0) != std::trunc((1.0 - g) * 100.0))
    lumi::CallPrivate<priv::SubstituteAudioMixer::SetLevels>(mixer.Get(), 1.0 - g, g);
}

bool CPLMClipPlayer::Run(const PLMTimecode* start, const double* gain_in) {
  switch (type_) {
    case 1: {
      int32_t state = 0;
      HRESULT hr = engine_->GetPlayState(1000u, &state, nullptr);
      if (state == 0)
        hr = engine_->Run();
      else if (state == 1)
        hr = engine_->Play();
      return SUCCEEDED(hr);
    }
    case 3: {
      lumi::ComPtr<IUnknown> mixer;
      if (FAILED(plm::FindSubstituteAudioMixer(engine_, mixer)) || !mixer) return false;
      // Without a gain nothing is started; the result just tells that the mixer was found.
      if (!gain_in) return true;
      double gain = *gain_in;
      if (start) start_ = *start;
      if (!envelope_.empty()) gain = 0.0;  // the envelope raises it
      const intptr_t clip = static_cast<int32_t>(clip_id_);
      if (!PathExists(source_path_)) {
        plm::PostEvent(engine_, EV_PLM_CLIP_MEDIA, clip, 1);
        return true;
      }
      int32_t opened = 0;
      const HRESULT hr =
          lumi::CallPrivate<priv::SubstituteAudioMixer::Open>(mixer.Get(), source_path_.c_str(), &opened);
      if (FAILED(hr) || !opened) {
        plm::PostEvent(engine_, EV_PLM_CLIP_MEDIA, clip, 2);
        // False when the call itself failed. A file that the mixer did not open has been reported
        // by the event and, like a missing file, counts as handled.
        return SUCCEEDED(hr);
      }
      plm::PostEvent(engine_, EV_PLM_CLIP_MEDIA, clip, 0);
      lumi::CallPrivate<priv::SubstituteAudioMixer::Start>(mixer.Get(), int32_t{0}, int32_t{main_flag_ ? 1 : 0},
                                                           int32_t{delay_}, source_path_.c_str(), &start_, 1.0 - gain,
                                                           gain, int32_t{loop_flag_ ? 1 : 0});
      return true;
    }
    case 4: {
      if (!graph_) return false;
      lumi::ComPtr<IMediaControl> control;
      if (FAILED(graph_->QueryInterface(IID_IMediaControl, control.OutVoid())) || !control) return false;
      const HRESULT hr = control->Run();
      if (gain_in) {
        lumi::ComPtr<IBasicAudio> audio;
        if (SUCCEEDED(graph_->QueryInterface(IID_IBasicAudio, audio.OutVoid())) && audio)
          audio->put_Volume(VolumeOfGain(*gain_in));
      }
      return SUCCEEDED(hr);
    }
    default:
      return false;
  }
}

bool CPLMClipPlayer::Pause() {
  if (type_ == 1) return SUCCEEDED(engine_->Pause());
  if (!HasOwnGraph() || !graph_) return false;
  lumi::ComPtr<IMediaControl> control;
  if (FAILED(graph_->QueryInterface(IID_IMediaControl, control.OutVoid())) || !control) return false;
  return SUCCEEDED(control->Pause());
}

bool CPLMClipPlayer::Stop() {
  switch (type_) {
    case 1:
      return SUCCEEDED(engine_->Stop());
    case 3: {
      lumi::ComPtr<IUnknown> mixer;
      if (FAILED(plm::FindSubstituteAudioMixer(engine_, mixer)) || !mixer) return false;
      const HRESULT hr = lumi::CallPrivate<priv::SubstituteAudioMixer::Stop>(
          mixer.Get(), int32_t{0}, int32_t{stop_delay_}, source_path_.c_str());
      // Gives the disc its full level back, which would otherwise stay where the start or the last
      // fade step left it.
      if (hr == 0) lumi::CallPrivate<priv::SubstituteAudioMixer::SetLevels>(mixer.Get(), 1.0, 0.0);
      return hr == 0;
    }
    case 4: {
      if (!graph_) return false;
      lumi::ComPtr<IMediaControl> control;
      if (FAILED(graph_->QueryInterface(IID_IMediaControl, control.OutVoid())) || !control) return false;
      return SUCCEEDED(control->Stop());
    }
    default:
      return false;
  }
}

int32_t CPLMClipPlayer::GetState() {
  if (type_ == 1) return plm::DiscState(engine_);
  if (!HasOwnGraph() || !graph_) return 0;
  lumi::ComPtr<IMediaControl> control;
  if (FAILED(graph_->QueryInterface(IID_IMediaControl, control.OutVoid())) || !control) return 0;
  OAFilterState state = 0;
  if (FAILED(control->GetState(1000, &state))) return 0;
  return static_cast<int32_t>(state);
}

bool CPLMClipPlayer::GetPosition(PLMTimecode* out) {
  // A mixer clip reports the disc's position, not one in its own file, as it plays over the disc.
  if (type_ == 1 || type_ == 3) return plm::DiscPosition(engine_, out);
  *out = 0;
  if (!graph_) return false;
  lumi::ComPtr<IMediaSeeking> seeking;
  // Counted in 100 ns units, the default of IMediaSeeking: 15000000 / 10000 = 1500 ms, which at 30
  // frames a second is 1 s and 15 frames.
  LONGLONG position = 0;
  if (FAILED(graph_->QueryInterface(IID_IMediaSeeking, seeking.OutVoid())) || !seeking ||
      FAILED(seeking->GetCurrentPosition(&position)))
    return false;
  *out = plm::PackTimecode(MsToHmsf(static_cast<uint32_t>(position / 10000), 30));
  return true;
}

bool CPLMClipPlayer::SetStart(int32_t title, PLMTimecode start, const std::vector<PLMSegment>* list) {
  // Kept even when the call returns false: Run on a mixer clip uses start_ when it is given no
  // start of its own.
  title_ = title;
  start_ = start;
  lumi::ComPtr<IUnknown> navigator;
  if (!list || plm::FindNavigatorRequest(engine_, navigator) != S_OK || !navigator) return false;
  uint8_t clear[12] = {};
  plm::NavigatorRequest(navigator.Get(), 36, clear, 1, nullptr, 0);
  int32_t jump_title = title;
  PLMTimecode jump_start = start;
  HRESULT hr = plm::NavigatorRequest(navigator.Get(), 38, &jump_title, 4, &jump_start, 4);
  if (FAILED(hr)) plm::PostEvent(engine_, EV_PLM_CLIP_ERROR, 0, 0);
  // The segments follow the jump in list order, each passed as a copy so that the caller's list
  // cannot be changed. The return value is that of the last request; a refused jump is reported by
  // the event.
  for (const PLMSegment& segment : *list) {
    PLMSegment copy = segment;
    hr = plm::NavigatorRequest(navigator.Get(), 36, &copy, 0, nullptr, 0);
  }
  return SUCCEEDED(hr);
}
