// CPLMEngine: the timeline player's scheduler. It owns the project model,
// turns it into a time-sorted event list (timeline start and end, and a
// prepare, start and stop per clip), dispatches due events to the player's
// sink, re-schedules after seeks and clip edits, and reads and writes the
// project file.
//
// Lock order: player lock (the caller's), engine lock, project lock. The
// sink is called with the engine lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sync/sync.h"
#include "timeline/plm_event_sink.h"
#include "timeline/plm_overlay.h"
#include "timeline/plm_project.h"
#include "timeline/plm_project_reader.h"
#include "timeline/plm_template_host.h"
#include "timeline/plm_xml.h"
#include "types/hresult.h"

enum PLMEventType : int32_t {
  PLM_EVENT_CLIP_STOP = 0,
  PLM_EVENT_TIMELINE_END = 1,
  PLM_EVENT_TIMELINE_START = 2,
  PLM_EVENT_CLIP_PREPARE = 3,
  PLM_EVENT_CLIP_START = 4,
};

struct PLMEvent {
  PLMEvent() = default;
  PLMEvent(int32_t type, int64_t time, int32_t order, int32_t track, int64_t clip_id)
      : time(time), type(type), order(order), track(track), clip_id(clip_id) {}
  // By time, then type, then order.
  bool operator<(const PLMEvent& other) const;

  int64_t time = 0;
  int32_t type = 0;
  int32_t order = 0;
  int32_t track = 0;
  int64_t clip_id = 0;
};

struct PLMActiveClip {
  int32_t track = 0;
  int64_t clip_id = 0;
  bool operator==(const PLMActiveClip& o) const { return track == o.track && clip_id == o.clip_id; }
};

enum PLMRunState : int32_t {
  PLM_RUN_RESET = 0,
  PLM_RUN_REBUILD = 1,
  PLM_RUN_RUNNING = 2,
  PLM_RUN_IDLE = 4,
};

// What the export reports for every media file it meets and for the copy.
struct PLMExportProgress {
  int32_t context;
  char16_t path[256];
};
using PLMExportCallback = void (*)(PLMExportProgress* progress);

class CPLMEngine {
 public:
  // The only way to make an engine: S_OK with the engine, or the failure
  // of the XML library's start-up (no engine).
  static HRESULT Create(std::unique_ptr<CPLMEngine>* out);
  virtual ~CPLMEngine();
  CPLMEngine(const CPLMEngine&) = delete;
  CPLMEngine& operator=(const CPLMEngine&) = delete;

  void Clear();
  int32_t Reset();
  void Halt();
  void SetSink(IPLMEventSink* sink) { sink_ = sink; }
  // Null when the library is not loaded.
  void SetTemplateLibrary(const PLMTemplateLibrary* library);
  // The overlay manager's hit test; without one nothing is hit.
  void SetOverlayHitTest(IPLMOverlayHitTest* hit_test) { hit_test_ = hit_test; }
  int32_t SetRepeat(int32_t repeat);
  int32_t GetRepeat();
  int32_t SetEnded(int32_t ended);
  int32_t IsEnded();

  int32_t ProcessEvents(int64_t now);
  // True when a pump at `now` would do nothing: the event list is built,
  // running, and its next event lies after `now`. Takes no lock: it reads
  // what the last hold of the engine lock published as it ended.
  bool NothingDueAt(int64_t now) const { return now < next_due_.load(std::memory_order_acquire); }
  void BuildEvents();
  int32_t DispatchEvent(size_t index);
  int32_t SeekTo(int64_t time, int32_t force_restart);
  int64_t AddClip(int32_t track, const CPLMClipInfo& clip, int64_t position);
  int32_t RemoveClip(int32_t track, int64_t clip_id, int64_t position);
  int32_t UpdateClip(int32_t track, int64_t clip_id, const CPLMClipInfo& clip, int64_t position);
  int32_t StopClip(int32_t track, int64_t clip_id);
  int32_t GetAssociatedClip(int32_t track, int64_t clip_id, int32_t* out_track, int64_t* out_clip_id);
  int32_t GetSourcePosition(int64_t time, PLMTimecode* out);
  int32_t HitTestClips(int32_t x, int32_t y, int32_t kind_mask, PLMActiveClip* out_hit, int32_t* out_count);

  // Project file.
  int32_t LoadFile(const std::u16string& path);
  // 1 when LoadFile would take the file (the open project is not
  // touched), else 0.
  int32_t CheckFile(const std::u16string& path);
  int32_t ReadXml(const char* buffer, size_t length, bool read_model);
  int32_t WriteXml(const std::u16string& path);
  int32_t ExportProject(const std::u16string& path, PLMExportCallback callback, int32_t context);
  int32_t ReadProjectInfo(const std::u16string& path, PLMProjectInfo* out);
  std::u16string ResolveTemplatePaths(std::u16string text, bool is_script);
  const std::u16string& ProjectPath() const { return project_path_; }

  // The model's operations that need no re-scheduling.
  CPLMProject& Project() { return *project_; }
  int32_t GetTickBase() { return project_->GetTickBase(); }
  int32_t SetTickBase(int32_t v) { return project_->SetTickBase(v); }
  void GetTotalTime(PLMTimecode* out) { project_->GetTotalTime(out); }
  int32_t SetProjectInfo(const PLMProjectInfo& info) { return project_->SetProjectInfo(info); }
  int32_t GetProjectInfo(PLMProjectInfo* out) { return project_->GetProjectInfo(out); }
  int32_t SetUIData(const char16_t* text, int32_t count) { return project_->SetUIData(text, count); }
  int32_t GetUIData(char16_t* buffer, int32_t* length) { return project_->GetUIData(buffer, length); }
  int32_t GetTrackCount() { return project_->GetTrackCount(); }
  int32_t AddTrack(const PLMTrackInfo& info) { return project_->AddTrack(info); }
  int32_t RemoveTrack(int32_t track) { return project_->RemoveTrack(track); }
  int32_t SetTrackInfo(int32_t track, const PLMTrackInfo& info) { return project_->SetTrackInfo(track, info); }
  int32_t GetTrackInfo(int32_t track, PLMTrackInfo* out) { return project_->GetTrackInfo(track, out); }
  int32_t GetClipCount(int32_t track) { return project_->GetClipCount(track); }
  int32_t GetClipAt(int32_t track, int32_t position, CPLMClipInfo* out) {
    return project_->GetClipAt(track, position, out);
  }
  int32_t GetClip(int32_t track, int64_t id, CPLMClipInfo* out) { return project_->GetClip(track, id, out); }
  int32_t FindFirstClip(int32_t track, int64_t id, CPLMClipInfo* out) {
    return project_->FindFirstClip(track, id, out);
  }
  int32_t NextClip(int32_t track, CPLMClipInfo* out) { return project_->NextClip(track, out); }
  int32_t MoveClip(int32_t track, int64_t id, int32_t offset) { return project_->MoveClip(track, id, offset); }
  int32_t AssociateClip(CPLMClipInfo* clip, PLMClipRef* ref) { return project_->AssociateClip(clip, ref); }
  int32_t FindClipAt(PLMTimecode a, PLMTimecode b, PLMTimecode* o1, PLMTimecode* o2, PLMClipRef* ref) {
    return project_->FindClipAt(a, b, o1, o2, ref);
  }
  int32_t FindTrackByType(int32_t type) { return project_->FindTrackByType(type); }
  int32_t BringClipForward(int32_t track, int64_t id, int64_t p) { return project_->BringClipForward(track, id, p); }
  int32_t SendClipBackward(int32_t track, int64_t id, int64_t p) { return project_->SendClipBackward(track, id, p); }
  int32_t BringClipToFront(int32_t track, int64_t id) { return project_->BringClipToFront(track, id); }
  int32_t SendClipToBack(int32_t track, int64_t id) { return project_->SendClipToBack(track, id); }
  int32_t SetClipOrder(int32_t track, int64_t id, int32_t z) { return project_->SetClipOrder(track, id, z); }
  int32_t GetClipOrder(int32_t track, int64_t id, int32_t* out) { return project_->GetClipOrder(track, id, out); }
  int32_t FindOverlayAnchor(int32_t handle, int32_t* track, int64_t* id) {
    return project_->FindOverlayAnchor(handle, track, id);
  }

  // State, for the player and for tests.
  int32_t RunState();
  size_t Cursor();
  std::vector<PLMEvent> Events();
  std::vector<PLMActiveClip> ActiveClips();

 private:
  CPLMEngine();

  int32_t OnClipStopEvent(const PLMEvent& event);
  int32_t OnStopTimeLine(const PLMEvent& event);
  int32_t OnStartTimeLine(const PLMEvent& event);
  int32_t OnClipPrepareEvent(const PLMEvent& event);
  int32_t OnClipStartEvent(const PLMEvent& event);
  bool IsActive(const PLMActiveClip& clip) const;
  void RemoveActive(const PLMActiveClip& clip);
  // Start ticks of a clip as scheduled (delay of a substitute audio clip
  // not applied), with its associated START for anchored clips.
  int64_t ScheduledStart(int32_t track, const CPLMClipInfo& clip, int32_t master, int64_t* stop);
  int64_t DelayTicks(const CPLMClipInfo& clip);
  std::u16string ProjectFolder() const;
  // Reads the project the file reader holds into the model; false (the
  // model untouched) when the file lacks what a project needs.
  bool ReadProject();
  // Whether the bytes are a project file the reader takes.
  bool IsUsableProject(const std::string& bytes);
  // Applies the template host to each picture path of a script.
  std::u16string RewriteScriptPictures(std::u16string script, bool export_names,
                                       PLMExportProgress* progress, PLMExportCallback callback);

  // Every hold of the engine lock goes through Hold (the lock is no
  // CCritSec, so CAutoLock cannot take it): the outermost hold publishes,
  // as it ends, the time of the next event due.
  class Hold {
   public:
    explicit Hold(CPLMEngine* engine);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CPLMEngine* engine_;
  };
  struct Lock {
    CCritSec section;
    int32_t depth = 0;  // holds of the owning thread
  };
  // The time of events_[cursor_] while the list runs; the lowest time (a
  // pump is due at any time) while it must be built or has ended.
  int64_t NextDue() const;

  Lock lock_;
  std::atomic<int64_t> next_due_{INT64_MIN};
  CPLMProjectReader xml_;
  // The text of the last save, kept so that the next save writes into
  // memory already in use.
  std::string save_text_;
  std::u16string project_path_;
  IPLMEventSink* sink_ = nullptr;
  PLMTemplateLibrary template_library_;
  IPLMOverlayHitTest* hit_test_ = nullptr;
  std::unique_ptr<CPLMProject> project_;
  int32_t run_state_ = PLM_RUN_IDLE;
  size_t cursor_ = 0;
  std::vector<PLMEvent> events_;
  std::vector<PLMActiveClip> active_;
  int32_t repeat_ = 1;
  int32_t ended_ = 0;
};
