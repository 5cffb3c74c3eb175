// The timeline player's worker and transport: the timeline follows the
// primary clip's source position, the worker pumps the timeline engine,
// fades substitute audio and composes the overlay surface.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/cmmapi.h"
#include "graph/private_interfaces.h"
#include "media/media_guids.h"
#include "media/renderer_interfaces.h"
#include "timeline/plm_disc_reading.h"
#include "timeline/plm_graph_access.h"
#include "timeline/plm_player.h"

namespace {

// The worker's pauses between passes: a timed wait on its request event,
// so a request is answered at once.
constexpr int32_t kPollMs = 10;
constexpr int32_t kUnmovedPollMs = 5;

// The position the source's time code gives from the clock's anchor: 0
// taken, -2 unchanged, 1 a jump of more than three seconds (refused).
int32_t PositionFromSource(const CPLMTimelineClock::Reading& clock, PLMTimecode source, int32_t base,
                           int64_t* out) {
  const int64_t saved = clock.position;
  const PLMTimecode anchor = clock.anchor_timecode;
  // Byte by byte: ((dh * 60 + dm) * 60 + ds), its terms summed side by side.
  const int32_t delta =
      (static_cast<int32_t>(TimecodeHours(source)) - static_cast<int32_t>(TimecodeHours(anchor))) * 3600 +
      (static_cast<int32_t>(TimecodeMinutes(source)) - static_cast<int32_t>(TimecodeMinutes(anchor))) * 60 +
      static_cast<int32_t>(TimecodeSeconds(source)) - static_cast<int32_t>(TimecodeSeconds(anchor));
  const int32_t frames = static_cast<int32_t>(TimecodeFrames(source)) - static_cast<int32_t>(TimecodeFrames(anchor));
  const int64_t position = clock.anchor_ticks + static_cast<int64_t>(delta * base + frames);
  *out = position;
  if (position == saved) return -2;
  const int64_t jump = static_cast<int64_t>(static_cast<int32_t>(position)) - static_cast<int32_t>(saved);
  // More than three seconds: refused; the timeline holds until the anchor
  // is set anew.
  return std::llabs(jump) > 3LL * base && saved > 0 ? 1 : 0;
}

}  // namespace

HRESULT CPLMPlayer::SendWorker(int32_t code, int32_t argument) {
  PLMWorkerRequest request{code, argument, 0};
  return CallWorker(reinterpret_cast<uintptr_t>(&request));
}

HRESULT CPLMPlayer::Play(int32_t) {
  ClearRange();
  int32_t state = 0;
  GetState(1000, &state, nullptr);
  if (!ThreadExists() && !CAMThread::Create()) return 1;
  if (SendWorker(state == 1 ? PLM_WORKER_PAUSE : PLM_WORKER_RUN, 0) == E_FAIL) return 1;
  CPLMWatchedHold hold(&player_lock_);
  timeline_->ProcessEvents(-1);
  return 0;
}

HRESULT CPLMPlayer::Run() {
  ClearRange();
  if (version_report_pending_) {
    auto info = std::make_unique<PLMProjectInfo>();
    timeline_->GetProjectInfo(info.get());
    if (info->version != 100) plm::PostEvent(engine_, EV_PLM_VERSION, info->version, info->version / 100 != 1 ? 1 : 0);
    version_report_pending_ = 0;
  }
  if (ThreadExists() && SendWorker(PLM_WORKER_RUN, 0) == E_FAIL) return 1;
  CPLMWatchedHold hold(&player_lock_);
  for (CPLMClipPlayer* player : active_players_) {
    const int32_t type = player->type();
    if (type != 1 && type != 2 && type != 4) continue;
    if (type == 1) engine_->MuteForTrick(0);
    player->Run(nullptr, nullptr);
  }
  return 0;
}

HRESULT CPLMPlayer::Pause() {
  ClearRange();
  engine_->Pause();
  if (paused_) return 1;
  return SendWorker(PLM_WORKER_PAUSE, 0) == E_FAIL ? 1 : 0;
}

HRESULT CPLMPlayer::Stop(int32_t wait) {
  if (SendWorker(PLM_WORKER_STOP, wait) == E_FAIL) return 1;
  lumi::ComPtr<IUnknown> navigator;
  if (plm::FindNavigatorRequest(engine_, navigator) == S_OK && navigator) {
    uint8_t clear[12] = {};
    plm::NavigatorRequest(navigator.Get(), 36, clear, 1, nullptr, 0);
  }
  timeline_->Halt();
  discs_.clear();
  {
    CPLMWatchedHold hold(&player_lock_);
    ClearActiveClips();
  }
  clock_.Set(0, -1);
  lumi::ComPtr<IBaseFilter> renderer;
  if (SUCCEEDED(FindRenderer(renderer.ReleaseAndGetAddressOf())) && renderer) PresentOverlay(renderer.Get(), nullptr);
  if (wait) {
    if (HANDLE thread = ExchangeThreadHandle()) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  return 0;
}

HRESULT CPLMPlayer::Seek(uint32_t target) {
  CPLMWatchedHold position_hold(&position_lock_);
  const int64_t ticks = TimecodeToTime(target, TickBase());
  clock_.Set(ticks, ticks);
  ClearRange();
  {
    CPLMWatchedHold hold(&player_lock_);
    timeline_->SeekTo(ticks, 1);
  }
  int32_t state = 0;
  engine_->GetPlayState(1000u, &state, nullptr);
  return 0;
}

HRESULT CPLMPlayer::PlayRange(PLMTimecode start, PLMTimecode end) {
  const int32_t base = TickBase();
  if (TimecodeToTime(start, base) == 0) start = (start & 0x00FFFFFFu) | (1u << 24);
  int32_t state = 0;
  engine_->GetPlayState(1000u, &state, nullptr);
  if (state != 2) Run();
  if (TimecodeToTime(start, base) != position()) {
    const HRESULT hr = Seek(start);
    if (hr < 0) return hr;
  }
  range_start_ = TimecodeToTime(start, base);
  range_end_ = TimecodeToTime(end, base);
  return 0;
}

HRESULT CPLMPlayer::RefreshPosition() {
  int64_t before = position() - 1;
  if (before < 0) before = 0;
  const PLMTimecode target = TimeToTimecode(before, 30);
  refresh_in_progress_ = 1;
  IAudioControl* audio = engine_->audioControl.get();
  if (audio) audio->SetMute(1);
  Seek(target);
  if (audio) audio->SetMute(0);
  refresh_in_progress_ = 0;
  return 0;
}

HRESULT CPLMPlayer::GetState(int32_t, int32_t* state, void*) {
  if (!state) return E_INVALIDARG;
  return engine_->GetPlayState(1000u, state, nullptr);
}

HRESULT CPLMPlayer::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) {
  if (!location) return E_INVALIDARG;
  {
    CPLMWatchedHold hold(&player_lock_);
    if (!surface_.Exists()) CreateOverlaySurface();
  }
  const int32_t base = TickBase();
  const PLMTimecode code = TimeToTimecode(position(), base);
  std::memset(location, 0, sizeof *location);
  location->TitleNum = 1;
  location->ChapterNum = 1;
  std::memcpy(&location->TimeCode, &code, sizeof code);
  location->TimeCodeFlags = base <= 25 ? 1u : base < 30 ? 4u : 2u;
  return 0;
}

// ---- The worker ----

DWORD CPLMPlayer::ThreadProc() {
  for (;;) {
    const int32_t wait = WorkerPass();
    if (wait < 0) return 1;
    if (wait > 0) WaitForSingleObject(GetRequestHandle(), static_cast<DWORD>(wait));
  }
}

int32_t CPLMPlayer::WorkerPass() {
  uintptr_t request = 0;
  if (CheckRequest(&request)) return HandleRequest(*reinterpret_cast<const PLMWorkerRequest*>(request)) ? -1 : 0;
  int64_t position = 0;
  if (paused_) {
    UpdatePosition(&position);
  } else {
    if (UpdatePosition(&position) == -2) return kUnmovedPollMs;
    const int64_t range_end = range_end_;
    if (range_end != -1 && position >= range_end) {
      engine_->Pause();
      Seek(TimeToTimecode(range_start_, TickBase()));
      paused_ = true;
    } else {
      // Nothing due: the pump would only look, and the ended flag is set
      // by pumps alone (a list that has ended is one that is due).
      if (!timeline_->NothingDueAt(position)) {
        {
          CPLMWatchedHold hold(&player_lock_);
          timeline_->ProcessEvents(position);
        }
        if (timeline_->IsEnded() && AnyTrackHoldsClip()) {
          engine_->Pause();
          Seek(TimeToTimecode(0, TickBase()));
          {
            CPLMWatchedHold hold(&player_lock_);
            timeline_->ProcessEvents(this->position());
          }
          paused_ = true;
          timeline_->SetEnded(0);
        }
      }
      // Fades are for substitute audio only.
      if (CPLMWorkerWatch::State(watch_.Look()) & CPLMWorkerWatch::kFading) ApplyFades();
    }
  }
  if (redraw_ != 0 || (CPLMWorkerWatch::State(watch_.Look()) & CPLMWorkerWatch::kOverlaysLive)) ComposeOverlays();
  return kPollMs;
}

bool CPLMPlayer::HandleRequest(const PLMWorkerRequest& first) {
  PLMWorkerRequest request = first;  // the client's record lives only until the reply
  for (;;) {
    switch (request.code) {
      case PLM_WORKER_STOP:
        StopForWorker();
        if (request.argument) {
          engine_->Stop();
          Reply(1);
          return true;
        }
        Reply(1);
        // Parked: the next request is handled as any other, and only one
        // other than a plain stop brings the worker back to its passes.
        request = *reinterpret_cast<const PLMWorkerRequest*>(GetRequest());
        continue;
      case PLM_WORKER_PAUSE:
        paused_ = true;
        Reply(1);
        return false;
      case PLM_WORKER_RUN:
        paused_ = false;
        Reply(1);
        return false;
      default:
        Reply(0);
        return false;
    }
  }
}

// Stops what plays on its own once the timeline stops: substitute audio in
// the mixer, and background clips in their own graphs (they would play on
// beyond any later call's reach). The client waits in CallWorker meanwhile.
void CPLMPlayer::StopForWorker() {
  for (CPLMClipPlayer* player : active_players_) {
    if (player->type() == 3 || player->type() == 4) player->Stop();
  }
}

bool CPLMPlayer::AnyTrackHoldsClip() {
  const int32_t tracks = timeline_->GetTrackCount();
  for (int32_t t = 0; t < tracks; ++t) {
    if (timeline_->GetClipCount(t) > 0) return true;
  }
  return false;
}

int32_t CPLMPlayer::UpdatePosition() {
  int64_t now = 0;
  return UpdatePosition(&now);
}

int32_t CPLMPlayer::UpdatePosition(int64_t* now) {
  // Without the locks while no other thread holds the position or the
  // player lock, nor took either since the worker first looked: the update
  // is then the one the locked way makes, and the clock voids it should a
  // writer come first (plm_timeline_clock.h). A primary clip with a graph
  // of its own is read under the player lock, which keeps it alive.
  const uint64_t seen = watch_.Look();
  const uint32_t state = CPLMWorkerWatch::State(seen);
  if (CPLMWorkerWatch::Quiet(seen) && !(state & CPLMWorkerWatch::kPrimaryOwnGraph)) {
    if (!(state & CPLMWorkerWatch::kPrimaryDisc) || plm::DiscState(engine_) == 0) {
      *now = clock_.Position();
      return -1;
    }
    PLMTimecode source = 0;
    // A source that cannot tell its time counts as one that has not moved.
    const CPLMTimelineClock::Reading clock = clock_.Read();
    *now = clock.position;
    if (!plm::DiscPosition(engine_, &source)) return -2;
    int64_t position = 0;
    const int32_t taken = PositionFromSource(clock, source, TickBase(), &position);
    if (taken == -2) return -2;
    if (taken == 0 && watch_.Look() == seen && clock_.Advance(clock, position)) {
      *now = position;
      return 0;
    }
    // A jump refused before: the anchor already holds the position.
    if (taken == 1 && clock.anchor_ticks == clock.position) return 0;
  }
  const int32_t result = UpdatePositionHeld();
  *now = clock_.Position();
  return result;
}

int32_t CPLMPlayer::UpdatePositionHeld() {
  CPLMWatchedHold position_hold(&position_lock_);
  CPLMWatchedHold hold(&player_lock_);
  if (!primary_ || primary_->GetState() == 0) return -1;
  PLMTimecode source = 0;
  if (!primary_->GetPosition(&source)) return -2;
  // Only the navigator's source-time callback writes the clock without
  // these locks: an update it overtook is made again from its anchor.
  for (;;) {
    const CPLMTimelineClock::Reading clock = clock_.Read();
    int64_t position = 0;
    const int32_t taken = PositionFromSource(clock, source, TickBase(), &position);
    if (taken == -2) return -2;
    // A refused jump holds the timeline: anchor ticks = position = saved.
    const int64_t anchor = taken == 1 ? clock.position : clock.anchor_ticks;
    if (taken == 1) position = clock.position;
    if (clock_.SetIfUnchanged(clock, anchor, position)) return 0;
  }
}

void CPLMPlayer::ApplyFades() {
  CPLMWatchedHold hold(&player_lock_);
  const int64_t position = this->position();
  if (position < 0) return;
  for (CPLMClipPlayer* player : active_players_) {
    if (player->type() == 3) player->ApplyEnvelope(position);
  }
}

HRESULT CPLMPlayer::FindRenderer(IBaseFilter** out) { return plm::FindVideoRenderer(engine_, out); }

HRESULT CPLMPlayer::CreateOverlaySurface() {
  CPLMWatchedHold hold(&player_lock_);
  return surface_.Create([this](IBaseFilter** out) { return FindRenderer(out); });
}

HRESULT CPLMPlayer::ReleaseOverlaySurface() {
  CPLMWatchedHold hold(&player_lock_);
  return surface_.Release();
}

void CPLMPlayer::ComposeOverlays() {
  CPLMWatchedHold hold(&player_lock_);
  redraw_ = 0;
  lumi::ComPtr<IBaseFilter> renderer;
  if (FAILED(FindRenderer(renderer.ReleaseAndGetAddressOf())) || !renderer) {
    surface_.Release();
    return;
  }
  if (surface_.Exists()) {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(surface_.LockWhole(&locked))) {
      std::memset(locked.pBits, 0, static_cast<size_t>(locked.Pitch) * CPLMOverlaySurface::kHeight);
      const int32_t base = TickBase();
      const int64_t position = this->position();
      for (CPLMTemplateClip* clip : live_templates_) {
        const int64_t s = TimecodeToTime(clip->Start(), base);
        const int64_t e = TimecodeToTime(clip->Stop(), base);
        // A clip without length is drawn at its start.
        const float progress = e == s ? 0.0f : static_cast<float>(position - s) / static_cast<float>(e - s);
        overlays_->Lock();
        if (clip->Host()) clip->Host()->Render(static_cast<uint32_t*>(locked.pBits), progress);
        overlays_->Unlock();
      }
      surface_.Unlock();
    }
  }
  PresentOverlay(renderer.Get(), surface_.Get());
}

HRESULT CPLMPlayer::PresentOverlay(IBaseFilter* renderer, IDirect3DSurface9* surface) {
  if (!renderer) return E_POINTER;
  CLSID clsid = GUID_NULL;
  renderer->GetClassID(&clsid);
  if (clsid == CLSID_EnhancedVideoRenderer) {
    lumi::ComPtr<IMFGetService> service;
    if (FAILED(renderer->QueryInterface(IID_IMFGetService, service.OutVoid())) || !service) return E_POINTER;
    lumi::ComPtr<IMFVideoMixerBitmap> bitmap;
    HRESULT hr = service->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerBitmap, bitmap.OutVoid());
    if (FAILED(hr)) return hr;
    HRESULT result;
    if (surface) {
      MFVideoAlphaBitmap record;
      std::memset(&record, 0, sizeof record);
      record.GetBitmapFromDC = FALSE;
      record.bitmap.pDDS = surface;
      record.params.dwFlags = 9;  // entire surface, destination rectangle
      record.params.nrcDest = {0.0f, 0.0f, 1.0f, 1.0f};
      result = bitmap->SetAlphaBitmap(&record);
    } else {
      result = bitmap->ClearAlphaBitmap();
    }
    lumi::ComPtr<IMFVideoDisplayControl> display;
    hr = service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, display.OutVoid());
    if (FAILED(hr)) return hr;
    display->RepaintVideo();
    return result;
  }
  lumi::ComPtr<IVMRMixerBitmap9> bitmap;
  if (FAILED(renderer->QueryInterface(IID_IVMRMixerBitmap9, bitmap.OutVoid())) || !bitmap) return E_FAIL;
  VMR9AlphaBitmap record;
  std::memset(&record, 0, sizeof record);
  if (surface) {
    record.dwFlags = VMR9AlphaBitmap_EntireDDS;
    record.pDDS = surface;
    record.rDest = {0.0f, 0.0f, 1.0f, 1.0f};
    record.fAlpha = 1.0f;
  } else {
    record.dwFlags = VMR9AlphaBitmap_Disable;
  }
  return bitmap->SetAlphaBitmap(&record);
}

int32_t CPLMPlayer::OnSourceTime(const PLMSourceTime* record) {
  if (!record || record->milliseconds < 0) return 0;
  // Ticks and time code go as one pair, the ticks the position of the same
  // moment: the worker never reads a torn one.
  clock_.AnchorAtPosition(MsToTimecode(record->milliseconds, TickBase()));
  return 0;
}

int32_t CPLMPlayer::SourceTimeCallback(PLMSourceTime* record) {
  if (!record || !record->context) return 0;
  return reinterpret_cast<CPLMPlayer*>(record->context)->OnSourceTime(record);
}
