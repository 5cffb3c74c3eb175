// CPLMPlayer: the timeline player (interface id 32 of the engine). It opens
// a timeline project, binds its primary clips to the DVD in a CD/DVD drive,
// plays the timeline over that disc with substitute and background audio
// and template overlays, and lets its client edit and save the project
// while it plays.
//
// Threads: IPLMPlayer runs on the client's thread; the worker (CAMThread)
// follows the primary clip's source every 10 ms and pumps the timeline
// engine, which calls the player's sink with its own lock held.
// Locks, one order on every path: position lock, player lock, engine lock,
// overlay manager lock, project lock. No thread waits for the worker while
// it holds the position or the player lock. The clock (anchor ticks, anchor
// time code, position) has a leaf lock of its own for its writers, so the
// navigator's source-time callback may set the anchor under any of the
// others (plm_timeline_clock.h). A pass with nothing to do takes no lock:
// the worker watch (plm_worker_watch.h) tells it when it may act without.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/am_thread.h"
#include "sync/sync.h"
#include "timeline/plm_clip_player.h"
#include "timeline/plm_engine.h"
#include "timeline/plm_event_sink.h"
#include "timeline/plm_overlay_manager.h"
#include "timeline/plm_overlay_surface.h"
#include "timeline/plm_player_interface.h"
#include "timeline/plm_player_records.h"
#include "timeline/plm_source_position.h"
#include "timeline/plm_template_clip.h"
#include "timeline/plm_timeline_clock.h"
#include "timeline/plm_worker_watch.h"
#include "types/wintypes.h"

class CMMAPI;

class CPLMPlayer : public CAMThread, public IPLMPlayer, public IPLMEventSink {
 public:
  // Null (never an exception) when the player's engine cannot be made.
  static CPLMPlayer* Create(CMMAPI* engine);
  ~CPLMPlayer() override;
  CPLMPlayer(const CPLMPlayer&) = delete;
  CPLMPlayer& operator=(const CPLMPlayer&) = delete;

  // ---- IPLMPlayer: project ----
  HRESULT Control(int32_t code, void* data, int32_t size, void* out, uintptr_t, uintptr_t) override;
  HRESULT CloseProject() override;
  HRESULT OpenProject(const char16_t* path) override;
  HRESULT SaveProject(const char16_t* path) override;
  HRESULT ResetProject() override;
  HRESULT GetTickBase(int32_t* out) override;
  HRESULT GetTrackCount(int32_t* out) override;
  HRESULT AddTrack(const PLMTrackInfo* info, int32_t* out_index) override;
  HRESULT RemoveTrack(int32_t track) override;
  HRESULT SetTrackInfo(int32_t track, const PLMTrackInfo* info) override;
  HRESULT GetTrackInfo(int32_t track, PLMTrackInfo* out) override;
  HRESULT GetClipCount(int32_t track, int32_t* out) override;
  HRESULT MoveClip(int32_t track, int64_t clip_id, int32_t offset) override;
  HRESULT RemoveClip(int32_t track, int64_t clip_id) override;
  HRESULT InsertClip(int32_t track, const PLMClipParams* params, int64_t* out_id) override;
  HRESULT GetClipAt(int32_t track, int32_t position, PLMClipParams* out) override;
  HRESULT GetClip(int32_t track, int64_t clip_id, PLMClipParams* out) override;
  HRESULT GetOverlayClip(int32_t track, int32_t handle, PLMClipParams* out) override;
  HRESULT ModifyClip(int32_t track, int64_t clip_id, const PLMClipParams* params) override;
  HRESULT SetClipUserData(int32_t track, int64_t clip_id, const char16_t* text, int32_t count) override;
  HRESULT GetClipUserData(int32_t track, int64_t clip_id, char16_t* buffer, int32_t* count) override;
  HRESULT ExportProject(const char16_t* path, void (*callback)(PLMExportProgress*), int32_t context) override;
  HRESULT SetProjectInfo(const PLMProjectInfo* info) override;
  HRESULT ReadProjectInfo(const char16_t* path, PLMProjectInfo* out) override;
  HRESULT GetProjectInfo(PLMProjectInfo* out) override;
  HRESULT Reserved25(uintptr_t) override { return E_NOTIMPL; }
  HRESULT SetUIData(const char16_t* text, int32_t count) override;
  HRESULT Reserved27(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT GetUIData(char16_t* buffer, int32_t* length) override;
  HRESULT GetTotalTime(PLMTimecode* out) override;

  // ---- IPLMPlayer: transport ----
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT Play(int32_t flag) override;
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop(int32_t wait) override;
  HRESULT Seek(uint32_t target) override;
  HRESULT RefreshPosition() override;
  HRESULT GetState(int32_t timeout, int32_t* state, void* unused) override;
  HRESULT SetFilterPropertyBlock(void* a, void* b) override;
  HRESULT HitTestClips(int32_t x, int32_t y, int32_t kind_mask, int32_t* out_track, int64_t* out_id,
                       int32_t* out_count) override;
  HRESULT GetAssociatedClip(int32_t track, int64_t clip_id, int32_t* out_track, int64_t* out_id) override;
  HRESULT FindOverlayClip(int32_t handle, int32_t* out_track, int64_t* out_id) override;
  HRESULT OpenFilterSource(const char16_t* path, int32_t* opened) override;
  HRESULT PlayRange(PLMTimecode start, PLMTimecode end) override;

  // ---- IPLMPlayer: clip order and overlays ----
  HRESULT SelectTemplateClip(int32_t track, int64_t clip_id) override;
  HRESULT LoadTemplateScript(const char16_t* text) override;
  HRESULT AddOverlay(int32_t kind, int32_t ignored, int32_t* out_handle) override;
  HRESULT RemoveOverlay(int32_t handle) override;
  HRESULT GetOverlays(int32_t* handles, int32_t* count) override;
  HRESULT BringClipForward(int32_t track, int64_t clip_id) override;
  HRESULT SendClipBackward(int32_t track, int64_t clip_id) override;
  HRESULT BringClipToFront(int32_t track, int64_t clip_id) override;
  HRESULT SendClipToBack(int32_t track, int64_t clip_id) override;
  HRESULT SetClipOrder(int32_t track, int64_t clip_id, int32_t z_index) override;
  HRESULT GetClipOrder(int32_t track, int64_t clip_id, int32_t* out) override;
  HRESULT HitTestOverlays(int32_t x, int32_t y, int32_t kind_mask, int32_t* handles, int32_t* count,
                          int32_t* top) override;
  HRESULT Reserved56(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT SetOverlayPosition(int32_t handle, int32_t x, int32_t y) override;
  HRESULT GetOverlayPosition(int32_t handle, int32_t* x, int32_t* y) override;
  HRESULT SetOverlayCorners(int32_t handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            int32_t x4, int32_t y4) override;
  HRESULT GetOverlayCorners(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4) override;
  HRESULT SetOverlayRotation(int32_t handle, int32_t degrees) override;
  HRESULT GetOverlayRotation(int32_t handle, int32_t* degrees) override;
  HRESULT SetOverlayTimeRange(int32_t handle, float start, float end) override;
  HRESULT GetOverlayTimeRange(int32_t handle, float* start, float* end) override;
  HRESULT GetOverlayBounds(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4) override;
  HRESULT GetOverlaySize(int32_t handle, int32_t* width, int32_t* height) override;
  HRESULT GetOverlayOrder(int32_t handle, int32_t* z_order) override;
  HRESULT BringOverlayForward(int32_t handle) override;
  HRESULT SendOverlayBackward(int32_t handle) override;
  HRESULT GetOverlayType(int32_t handle, int32_t* kind) override;
  HRESULT SetOverlayAttribute1(int32_t handle, const PLMAttribute1* record) override;
  HRESULT GetOverlayAttribute1(int32_t handle, PLMAttribute1* out) override;
  HRESULT SetOverlayAttribute2(int32_t handle, const PLMAttribute2* record) override;
  HRESULT GetOverlayAttribute2(int32_t handle, PLMAttribute2* out) override;
  HRESULT GetOverlayPicture(int32_t handle, char16_t* file_name) override;
  HRESULT SetOverlayPicture(int32_t handle, const char16_t* file_name) override;
  HRESULT SetPictureOption(int32_t handle, int32_t value) override;
  HRESULT LoadPiPSource(int32_t handle, const char16_t* source) override;
  HRESULT ClearPiPKeyframes(int32_t handle) override;
  HRESULT SetPiPKeyframes(int32_t handle, const PLMKeyframe* frames, int32_t count) override;
  HRESULT GetPiPKeyframes(int32_t handle, PLMKeyframe* frames, int32_t* count) override;
  HRESULT SetOverlaySize(int32_t handle, int32_t width, int32_t height) override;
  HRESULT SetPictureInfo(int32_t handle, const PLMPictureInfo* info) override;
  HRESULT GetPictureInfo(int32_t handle, PLMPictureInfo* out) override;
  HRESULT SetPictureAttribute(int32_t handle, const PLMPictureAttribute* record) override;
  HRESULT GetPictureAttribute(int32_t handle, PLMPictureAttribute* out) override;
  HRESULT SetTextOption(int32_t handle, int32_t value) override;
  HRESULT InsertText(int32_t handle, int32_t line, int32_t column, const char16_t* text) override;
  HRESULT DeleteText(int32_t handle, int32_t line, int32_t column, int32_t count) override;
  HRESULT InsertTextLine(int32_t handle, int32_t line) override;
  HRESULT DeleteTextLine(int32_t handle, int32_t line) override;
  HRESULT GetTextLineCount(int32_t handle, int32_t* count) override;
  HRESULT GetTextLine(int32_t handle, int32_t line, char16_t* buffer, int32_t* length) override;
  HRESULT GetTextPositionAt(int32_t handle, int32_t x, int32_t y, int32_t* line, int32_t* column) override;
  HRESULT GetTextCharRect(int32_t handle, int32_t line, int32_t column, POINT* p1, POINT* p2, POINT* p3,
                          POINT* p4) override;
  HRESULT SetTextFont(int32_t handle, const PLMFontRecord* font) override;
  HRESULT GetTextFont(int32_t handle, PLMFontRecord* out) override;
  HRESULT GetTextFaceName(int32_t handle, PLMFontRecord* out) override;
  HRESULT SetTextAttribute1(int32_t handle, const PLMTextAttribute1* record) override;
  HRESULT GetTextAttribute1(int32_t handle, PLMTextAttribute1* out) override;
  HRESULT SetTextAttribute2(int32_t handle, const PLMTextAttribute2* record) override;
  HRESULT GetTextAttribute2(int32_t handle, PLMTextAttribute2* out) override;
  HRESULT ClearTextKeyframes(int32_t handle) override;
  HRESULT SetTextKeyframes(int32_t handle, const PLMTextKeyframe* frames, int32_t count) override;
  HRESULT GetTextKeyframes(int32_t handle, PLMTextKeyframe* frames, int32_t* count) override;
  HRESULT DrawTitleText3(uint32_t* target, int32_t mode, const PLMTitleStyle* style, int32_t x, int32_t y,
                         const char16_t* text, int32_t draw_argument, const char* key_name) override;
  HRESULT DrawTitleText(int32_t value) override;

  // ---- IPLMEventSink ----
  int32_t OnTimelineStart() override;
  int32_t OnTimelineStop() override;
  int32_t OnClipPrepare(int32_t track, int64_t clip_id) override;
  int32_t OnClipStart(int32_t track, int64_t clip_id, const PLMTimecode* start_offset, int32_t delay_ms) override;
  int32_t OnClipStop(int32_t track, int64_t clip_id, int32_t release) override;

  // ---- Graph construction's bracket around a renderer rebuild ----
  HRESULT CreateOverlaySurface();
  HRESULT ReleaseOverlaySurface();

  // ---- The worker's steps and the clip operations (also for tests) ----
  int32_t ScanDiscDrives();
  // One pass of the worker: the milliseconds to wait before the next, 0
  // after a request, -1 when a request ended the thread.
  int32_t WorkerPass();
  int32_t UpdatePosition();
  void ApplyFades();
  void ComposeOverlays();
  HRESULT PresentOverlay(IBaseFilter* renderer, IDirect3DSurface9* surface);
  int32_t OnSourceTime(const PLMSourceTime* record);
  int32_t PrepareClip(CPLMClipInfo& clip, int32_t track, int64_t clip_id);
  int32_t StartClip(const CPLMClipInfo& clip, int32_t track, int64_t clip_id, const PLMTimecode* offset, int32_t delay);
  int32_t StopClip(const CPLMClipInfo& clip, int32_t track, int64_t clip_id, int32_t release);
  int32_t PrepareOverlayClip(CPLMClipInfo& clip, int32_t track, int64_t clip_id, IPLMTemplateHost** out_host);
  int32_t ShowOverlayClip(int32_t track, int64_t clip_id);
  int32_t HideOverlayClip(const CPLMClipInfo& clip, int32_t track, int64_t clip_id, int32_t release);
  void ClearActiveClips();
  void DestroyClipPlayers();
  HRESULT FindStreamByLanguage(int32_t kind, int32_t lcid, int32_t* stream);
  HRESULT ApplyStreamSelectionToTrack(const PLMStreamSelection& selection);
  HRESULT ApplyStreamSelection(int32_t track, CPLMClipInfo& clip, const PLMStreamSelection& selection);
  std::u16string ResolveClipPath(const CPLMClipInfo& clip);
  HRESULT SetClipAudioLevels(int32_t track, int64_t clip_id, int32_t fade_in, int32_t fade_out, double volume);
  HRESULT RefreshClipOrder(int32_t track, int64_t clip_id);
  void UpdateDiscGuid();

  // ---- State, for tests and the bench ----
  CPLMEngine& timeline() { return *timeline_; }
  CPLMOverlayManager& overlays() { return *overlays_; }
  int64_t position() const { return clock_.Position(); }
  int64_t anchor_ticks();
  PLMTimecode anchor_timecode();
  bool paused() const { return paused_.load(); }
  const std::vector<PLMDiscEntry>& discs() const { return discs_; }
  const std::u16string& project_folder() const { return project_folder_; }
  CPLMClipPlayer* primary_clip_player() { return primary_; }
  std::vector<CPLMClipPlayer*> active_clip_players();
  std::vector<CPLMClipPlayer*> prepared_clip_players();
  std::vector<CPLMTemplateClip*> live_template_clips();
  std::vector<CPLMTemplateClip*> prepared_template_clips();
  bool HasOverlaySurface();
  bool HasTemplateLibrary() const { return template_module_ != nullptr; }
  // The callback request 39 registers.
  static int32_t SourceTimeCallback(PLMSourceTime* record);

 protected:
  DWORD ThreadProc() override;

 private:
  CPLMPlayer(CMMAPI* engine, std::unique_ptr<CPLMEngine> timeline);

  // What UpdatePosition answers, the worker state it acted on and the
  // position in force after it.
  struct PositionUpdate {
    int32_t result;
    uint32_t state;
    int64_t now;
  };
  // The update from what the worker saw of the locks and their state.
  PositionUpdate UpdatePositionAndState(uint64_t seen);
  // Its way for a primary clip on the disc with no lock held or taken.
  PositionUpdate UpdatePositionFromDisc(uint64_t seen, uint32_t state);
  // Its way from the source's answer when that is no step forward.
  PositionUpdate UpdatePositionFromSource(uint64_t seen, uint32_t state, PLMTimecode source);
  // Makes the worker's reckoning from the clock anew; false while a writer
  // is at work.
  bool RenewSourceMemo(int32_t base);
  // Its way when a lock is held or the primary clip does not play the disc.
  PositionUpdate UpdatePositionOffDisc(uint64_t seen);
  // Its answer for a primary clip that is not playing the disc.
  PositionUpdate PositionStands(uint32_t state);
  // Its locked way, for a pass that cannot go without.
  PositionUpdate UpdatePositionLocked();
  // UpdatePosition under the position and player locks.
  int32_t UpdatePositionHeld();
  // Pauses or resumes the worker's passes; the worker's own.
  void SetPaused(bool paused) {
    paused_.store(paused);
    idle_state_ = paused ? kNeverIdle : CPLMWorkerWatch::kPrimaryDisc;
  }
  static constexpr uint32_t kNeverIdle = ~uint32_t{0};  // no watched word has it
  // The rest of a pass after an update other than an idle one.
  int32_t EndPass(PositionUpdate update);
  // The rest of a pass with something to do: the range's end, the pump,
  // fades and overlays.
  int32_t FinishPass(bool paused, int64_t position, int64_t range_end);
  // The state bits an idle pass looks at: all of them but the primary
  // clip's disc are clear.
  static constexpr uint32_t kIdleMask = CPLMWorkerWatch::kPrimaryDisc | CPLMWorkerWatch::kPrimaryOwnGraph |
                                        CPLMWorkerWatch::kFading | CPLMWorkerWatch::kOverlaysLive |
                                        CPLMWorkerWatch::kRedraw;
  // The range's end, -1 for none. Its start is stored before it: an end
  // seen brings its start along for the seek that ends the range.
  int64_t RangeEnd() const { return range_end_.load(std::memory_order_acquire); }
  // No range is an end of -1, beyond every position as an unsigned number.
  static bool BeforeRangeEnd(int64_t position, int64_t range_end) {
    return static_cast<uint64_t>(position) < static_cast<uint64_t>(range_end);
  }
  // What the worker's passes need to know of the clip lists, published by
  // each release of the player lock.
  uint32_t WorkState();
  void ClearRange();
  int32_t TickBase() { return project_->GetTickBase(); }
  HRESULT SendWorker(int32_t code, int32_t argument);
  // One request taken by the worker; true when the thread ends.
  bool HandleRequest(const PLMWorkerRequest& request);
  void StopForWorker();
  bool AnyTrackHoldsClip();
  void LoadTemplateLibrary();
  HRESULT FindRenderer(IBaseFilter** out);
  CPLMClipPlayer* FindPrepared(int32_t track, int64_t clip_id, bool match_track);
  CPLMTemplateClip* FindPreparedTemplate(int32_t track, int64_t clip_id);
  void ResetPlayerState(bool reset_open_state);
  void RereadTemplateTimes();
  // The clips of a track in order (empty for a track the model lacks).
  std::vector<CPLMClipInfo> TrackClips(int32_t track);

  CMMAPI* engine_;
  CPLMWorkerWatch watch_;
  CPLMTimelineClock clock_;
  // The worker's reckoning of the position from the source, kept from pass
  // to pass; only the thread making the passes touches it.
  CPLMSourcePosition source_memo_;
  std::atomic<int64_t> range_start_{-1};
  std::atomic<int64_t> range_end_{-1};
  int32_t version_report_pending_ = 0;
  CPLMWatchedLock player_lock_{&watch_, [this] { return WorkState(); }};
  CPLMWatchedLock position_lock_{&watch_};
  std::atomic<bool> paused_{false};  // written by the worker alone (SetPaused)
  // The state an idle pass finds in the worker watch: none while paused,
  // so that a paused pass goes the whole way. Only the worker touches it.
  uint32_t idle_state_ = CPLMWorkerWatch::kPrimaryDisc;
  std::atomic<int32_t> redraw_{0};  // set and cleared under the player lock
  CPLMClipPlayer* primary_ = nullptr;
  std::vector<std::unique_ptr<CPLMClipPlayer>> prepared_players_;
  std::vector<CPLMClipPlayer*> active_players_;
  std::vector<std::unique_ptr<CPLMTemplateClip>> prepared_templates_;
  std::vector<CPLMTemplateClip*> live_templates_;
  std::vector<PLMDiscEntry> discs_;
  HMODULE template_module_ = nullptr;
  PLMTemplateLibrary template_library_;
  CPLMOverlaySurface surface_;
  std::unique_ptr<CPLMEngine> timeline_;
  CPLMProject* const project_;  // the timeline's, for as long as the timeline lives
  std::unique_ptr<CPLMOverlayManager> overlays_;
  std::u16string project_folder_;
  int32_t refresh_in_progress_ = 0;
  bool exit_ = false;
};
