// The timeline player's worker and transport: the timeline follows the
// primary clip's source position, the worker pumps the timeline engine,
// fades substitute audio and composes the overlay surface.
#include <cmath>
#include <cstring>

#include "core/cmmapi.h"
#include "graph/private_interfaces.h"
#include "media/media_guids.h"
#include "media/renderer_interfaces.h"
#include "timeline/plm_disc_reading.h"
#include "timeline/plm_graph_access.h"
#include "timeline/plm_player.h"
#include "timeline/plm_source_position.h"

namespace {

// The worker's pauses between passes: a timed wait on its request event,
// so a request is answered at once.
constexpr int32_t kPollMs = 10;
constexpr int32_t kUnmovedPollMs = 5;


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
  // A new worker first acts on the request its creator sends right after
  // starting it (Play's pause or run): a pass ahead of that request would
  // pump, and start clips of, a timeline that is to stay paused.
  if (HandleRequest(*reinterpret_cast<const PLMWorkerRequest*>(GetRequest()))) return 1;
  for (;;) {
    const int32_t wait = WorkerPass();
    if (wait < 0) return 1;
    if (wait > 0) WaitForSingleObject(GetRequestHandle(), static_cast<DWORD>(wait));
  }
}

// Kept whole (never split into an inlined head and the rest): a split
// costs every pass one more call. The pass with nothing to do runs
// straight through; every other way ends in EndPass.
__attribute__((noinline)) int32_t CPLMPlayer::WorkerPass() {
  uintptr_t request;
  if (CheckRequest(&request)) return HandleRequest(*reinterpret_cast<const PLMWorkerRequest*>(request)) ? -1 : 0;
  const uint64_t seen = watch_.Look();
  // Idle: not paused, no lock held or taken, the primary clip on the disc,
  // and no fades, overlays or redraw; the state is then that one bit,
  // which the update need not carry.
  if (__builtin_expect(!CPLMWorkerWatch::QuietWith(seen, kIdleMask, idle_state_), 0))
    return EndPass(UpdatePositionAndState(seen));
  const PositionUpdate update = UpdatePositionFromDisc(seen, CPLMWorkerWatch::kPrimaryDisc);
  if (__builtin_expect(update.result != 0, 0)) return EndPass(update);
  const int64_t range_end = RangeEnd();
  if (__builtin_expect(BeforeRangeEnd(update.now, range_end) && timeline_->NothingDueAt(update.now), 1))
    return kPollMs;
  return FinishPass(false, update.now, range_end);
}

// The pass after its update, for every way but the idle one.
__attribute__((noinline)) int32_t CPLMPlayer::EndPass(PositionUpdate update) {
  // Only the worker writes the pause flag: its own last store is what it
  // reads.
  if (paused_.load(std::memory_order_relaxed)) return FinishPass(true, update.now, -1);
  if (update.result == -2) return kUnmovedPollMs;
  const int64_t range_end = RangeEnd();
  // Nothing due, no fades, no overlays to draw: the pass ends here, on the
  // state the update acted on (a lock taken since shows at the next pass).
  if (!(update.state & (CPLMWorkerWatch::kFading | CPLMWorkerWatch::kOverlaysLive | CPLMWorkerWatch::kRedraw)) &&
      BeforeRangeEnd(update.now, range_end) && timeline_->NothingDueAt(update.now))
    return kPollMs;
  return FinishPass(false, update.now, range_end);
}

// Out of line: the pass with nothing to do stays short.
__attribute__((noinline)) int32_t CPLMPlayer::FinishPass(bool paused, int64_t position, int64_t range_end) {
  if (!paused) {
    if (range_end != -1 && position >= range_end) {
      engine_->Pause();
      Seek(TimeToTimecode(range_start_, TickBase()));
      SetPaused(true);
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
          SetPaused(true);
          timeline_->SetEnded(0);
        }
      }
      // Fades are for substitute audio only; the pump may have started one.
      if (CPLMWorkerWatch::State(watch_.Look()) & CPLMWorkerWatch::kFading) ApplyFades();
    }
  }
  // The flag is set under the player lock, which the drawing takes: a set
  // seen late is drawn at the next pass.
  if (redraw_.load(std::memory_order_relaxed) != 0 ||
      (CPLMWorkerWatch::State(watch_.Look()) & CPLMWorkerWatch::kOverlaysLive))
    ComposeOverlays();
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
        SetPaused(true);
        Reply(1);
        return false;
      case PLM_WORKER_RUN:
        SetPaused(false);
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

int32_t CPLMPlayer::UpdatePosition() { return UpdatePositionAndState(watch_.Look()).result; }

// Without the locks while no other thread holds the position or the player
// lock, nor took either since the worker looked (`seen`): the update is
// then the one the locked way makes, and the clock voids it should a writer
// come first (plm_timeline_clock.h). A primary clip with a graph of its own
// is read under the player lock, which keeps it alive; so is one whose
// clock a writer is changing this very moment. Out of line: the idle pass
// makes its own way, on the update from the disc.
__attribute__((noinline)) CPLMPlayer::PositionUpdate CPLMPlayer::UpdatePositionAndState(uint64_t seen) {
  if (!CPLMWorkerWatch::QuietWith(seen, CPLMWorkerWatch::kPrimaryDisc | CPLMWorkerWatch::kPrimaryOwnGraph,
                                  CPLMWorkerWatch::kPrimaryDisc))
    return UpdatePositionOffDisc(seen);
  return UpdatePositionFromDisc(seen, CPLMWorkerWatch::State(seen));
}

// Inline in the pass; its ways out that take locks or read the clock whole
// are out of line and marked cold, so that the pass's own way runs
// straight through. `seen` is quiet, with the primary clip on the disc, and
// `state` is its state.
inline __attribute__((always_inline)) CPLMPlayer::PositionUpdate CPLMPlayer::UpdatePositionFromDisc(uint64_t seen,
                                                                                                     uint32_t state) {
  if (plm::DiscState(engine_) == 0) return PositionStands(state);
  // The version is read before the source: a writer that comes after it
  // voids the advance (plm_timeline_clock.h).
  const int32_t base = TickBase();
  if (__builtin_expect(!source_memo_.Holds(clock_.Version(), base), 0) && !RenewSourceMemo(base))
    return UpdatePositionLocked();
  PLMTimecode source = 0;
  // A source that cannot tell its time counts as one that has not moved.
  if (!plm::DiscPosition(engine_, &source)) return {-2, state, source_memo_.reading().position};
  int64_t position = 0;
  if (__builtin_expect(source_memo_.Step(source, &position) && watch_.Look() == seen, 1)) {
    clock_.AdvanceTagged(source_memo_.StepWord(position));
    source_memo_.Stepped(position);
    return {0, state, position};
  }
  return UpdatePositionFromSource(seen, state, source);
}

// The source's answer judged whole: an unchanged source, a jump, a step
// back, another whole second, or a lock taken since the worker looked.
__attribute__((noinline)) CPLMPlayer::PositionUpdate CPLMPlayer::UpdatePositionFromSource(uint64_t seen,
                                                                                          uint32_t state,
                                                                                          PLMTimecode source) {
  const CPLMTimelineClock::Reading& clock = source_memo_.reading();
  int64_t position = 0;
  const int32_t taken = source_memo_.Take(source, &position);
  if (taken == -2) return {-2, state, clock.position};
  if (taken == 0 && watch_.Look() == seen && clock_.Advance(clock, position)) {
    source_memo_.Advanced(position);
    return {0, state, position};
  }
  // A jump refused before: the anchor already holds the position.
  if (taken == 1 && clock.anchor_ticks == clock.position) return {0, state, clock.position};
  return UpdatePositionLocked();
}

__attribute__((noinline, cold)) bool CPLMPlayer::RenewSourceMemo(int32_t base) {
  CPLMTimelineClock::Reading clock;
  // A writer at work this very moment: the locked way waits for it.
  if (!clock_.TryRead(&clock)) return false;
  source_memo_ = CPLMSourcePosition(clock, base);
  return true;
}

__attribute__((noinline, cold)) CPLMPlayer::PositionUpdate CPLMPlayer::UpdatePositionOffDisc(uint64_t seen) {
  const uint32_t state = CPLMWorkerWatch::State(seen);
  if (!CPLMWorkerWatch::Quiet(seen) || (state & CPLMWorkerWatch::kPrimaryOwnGraph)) return UpdatePositionLocked();
  return PositionStands(state);
}

__attribute__((noinline, cold)) CPLMPlayer::PositionUpdate CPLMPlayer::PositionStands(uint32_t state) {
  return {-1, state, clock_.Position()};
}

__attribute__((noinline, cold)) CPLMPlayer::PositionUpdate CPLMPlayer::UpdatePositionLocked() {
  const int32_t result = UpdatePositionHeld();
  // The player lock published its state at its release.
  return {result, CPLMWorkerWatch::State(watch_.Look()), clock_.Position()};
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
    const int32_t taken = CPLMSourcePosition(clock, TickBase()).Take(source, &position);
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
