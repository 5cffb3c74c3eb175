// CPLMProject: one timeline project in memory. Besides storage it keeps
// the timeline consistent after every edit: master-track clips back to
// back, the total length, other clips anchored to the primary clip that
// plays at their start, unique clip ids, ZINDEX a permutation.
//
// Results: 1 success, 0 failure unless noted. Clip records are copied in
// and out whole; no reference into the model outlives a call. Every operation
// runs under the project's recursive lock (the innermost lock of the
// timeline player).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sync/sync.h"
#include "timeline/plm_clip_info.h"
#include "timeline/plm_clip_spans.h"
#include "timeline/plm_stored_clip.h"

// Names a clip of the model: track index and clip id.
struct PLMClipRef {
  int32_t track = 0;
  int64_t clip_id = 0;
};

// A clip with its association. A clip outside the master track that no
// master clip covers at its START is unanchored: it keeps its own times
// (re-anchoring leaves it alone) while its association reads {0, 0}.
struct PLMClipEntry {
  // A fresh record, for one filled where it lies (CPLMProject::AddClipInPlace).
  // Written out, so that a new entry is not zeroed whole before its members
  // set their own values.
  PLMClipEntry() {}
  // The record is copied by its own rules, straight into its place.
  explicit PLMClipEntry(const CPLMClipInfo& record) : clip(record) {}

  CPLMStoredClip clip;
  PLMClipRef association;
  bool anchored = true;
};

struct PLMTrack {
  PLMTrackInfo info = {};
  std::vector<PLMClipEntry> clips;
  std::unordered_map<int64_t, int32_t> index;  // clip id -> position
  int32_t cursor = 0;
};

constexpr int64_t kPLMFromFirstClip = INT64_MAX;

class CPLMProject {
 public:
  CPLMProject();
  virtual ~CPLMProject();
  CPLMProject(const CPLMProject&) = delete;
  CPLMProject& operator=(const CPLMProject&) = delete;

  int32_t Clear();
  int32_t SetProjectInfo(const PLMProjectInfo& info);
  int32_t GetProjectInfo(PLMProjectInfo* out);
  // 1, or E_INVALIDARG for a null text or a count of 0 or below.
  int32_t SetUIData(const char16_t* text, int32_t count);
  // 1, or E_FAIL without UIDATA. Without a buffer only the length
  // (characters with the terminator) is written.
  int32_t GetUIData(char16_t* buffer, int32_t* length);
  int32_t GetTickBase() const { return tick_base_.load(std::memory_order_relaxed); }
  int32_t SetTickBase(int32_t tick_base);
  void GetTotalTime(PLMTimecode* out);
  void ComputeTotalTime();
  void RetimeMasterTrack(int32_t track, int32_t from);

  int32_t GetTrackCount();
  int32_t AddTrack(const PLMTrackInfo& info);
  int32_t RemoveTrack(int32_t track);
  int32_t SetTrackInfo(int32_t track, const PLMTrackInfo& info);
  int32_t GetTrackInfo(int32_t track, PLMTrackInfo* out);
  int32_t FindTrackByType(int32_t type);

  int32_t GetClipCount(int32_t track);
  int32_t FindClipPosition(int32_t track, int64_t clip_id);
  bool HasClip(int32_t track, int64_t clip_id);
  int32_t GetClipAt(int32_t track, int32_t position, CPLMClipInfo* out);
  int32_t GetClip(int32_t track, int64_t clip_id, CPLMClipInfo* out);
  // Hands each clip of the track, in order, with its association to
  // `visit(const CPLMStoredClip&, const PLMClipRef&)` under the project's
  // lock, without copying it: the references last for the call only, and
  // `visit` must not change the project.
  template <typename Visit>
  void VisitClips(int32_t track, Visit visit) {
    CAutoLock hold(&lock_);
    if (!ValidTrack(track)) return;
    for (const PLMClipEntry& entry : tracks_[track].clips) visit(entry.clip, entry.association);
  }
  int32_t FindFirstClip(int32_t track, int64_t clip_id, CPLMClipInfo* out);
  int32_t NextClip(int32_t track, CPLMClipInfo* out);
  int32_t SetClipAssociation(int32_t track, int64_t clip_id, const PLMClipRef& ref);
  int32_t GetClipAssociation(int32_t track, int64_t clip_id, PLMClipRef* out);
  int32_t QueryClipAssociation(int32_t track, int64_t clip_id, int32_t* out_track, int64_t* out_clip_id);
  // 1 when the clip exists and is anchored to a primary clip (master-track
  // clips are anchored to themselves).
  int32_t IsClipAnchored(int32_t track, int64_t clip_id);
  int32_t FindClipAt(PLMTimecode a, PLMTimecode b, PLMTimecode* offset, PLMTimecode* second_offset,
                     PLMClipRef* ref);
  int32_t AssociateClip(CPLMClipInfo* clip, PLMClipRef* ref);

  int64_t AddClip(int32_t track, const CPLMClipInfo& clip);
  // As AddClip for the record `fill(CPLMStoredClip&)` writes into a fresh
  // record where it will lie, so that nothing is copied: the result is the
  // record AddClip stores for a copy of it (the type is set through Reset). `fill` runs under the project's
  // lock and must not call the project; when it throws, nothing is added.
  template <typename Fill>
  int64_t AddClipInPlace(int32_t track, Fill fill) {
    CAutoLock hold(&lock_);
    if (!ValidTrack(track)) return 0;
    std::vector<PLMClipEntry>& clips = tracks_[track].clips;
    clips.emplace_back();
    try {
      fill(clips.back().clip);
    } catch (...) {
      clips.pop_back();
      throw;
    }
    const size_t last = clips.size() - 1;
    const size_t position = InsertPosition(track, Ticks(clips.back().clip.start), last);
    if (position != last) std::rotate(clips.begin() + static_cast<std::ptrdiff_t>(position), clips.end() - 1, clips.end());
    return Admit(track, position);
  }
  bool UpdateClip(int32_t track, int64_t clip_id, const CPLMClipInfo& clip);
  int32_t RemoveClip(int32_t track, int64_t clip_id);
  int32_t MoveClip(int32_t track, int64_t clip_id, int32_t offset);
  void RebuildClipIndex(int32_t track);
  void ReanchorClips();
  void ClampClipToLength(PLMClipEntry& entry);
  void ClampTemplateClips();

  // Adding many clips at once (a project file): between the two calls
  // AddClip skips the per-clip index rebuild, re-anchoring and clamping;
  // EndBatch does them once, after anchoring the clips that no master clip
  // covered when they were added.
  void BeginBatch();
  // Room for `count` more clips in the track, so that a batch does not
  // move its records again and again.
  void ReserveClips(int32_t track, size_t count);
  void EndBatch();

  int32_t BringClipForward(int32_t track, int64_t clip_id, int64_t position);
  int32_t SendClipBackward(int32_t track, int64_t clip_id, int64_t position);
  int32_t BringClipToFront(int32_t track, int64_t clip_id);
  int32_t SendClipToBack(int32_t track, int64_t clip_id);
  // Refuses an order outside 0 .. clip count - 1.
  int32_t SetClipOrder(int32_t track, int64_t clip_id, int32_t z_index);
  int32_t GetClipOrder(int32_t track, int64_t clip_id, int32_t* out);
  int32_t FindOverlayAnchor(int32_t handle, int32_t* out_track, int64_t* out_clip_id);

 private:
  bool ValidTrack(int32_t track) const { return track >= 0 && track < static_cast<int32_t>(tracks_.size()); }
  // Where a clip starting at `new_start` goes among the track's first
  // `count` clips.
  size_t InsertPosition(int32_t track, int64_t new_start, size_t count) const;
  // Takes in the record just placed at `position`: its id, order,
  // association and the track's upkeep. Answers the id.
  int64_t Admit(int32_t track, size_t position);
  // The lookups below take no lock: their callers hold it already.
  PLMClipEntry* FindEntry(int32_t track, int64_t clip_id);
  int32_t PositionOf(int32_t track, int64_t clip_id) const;
  int32_t TrackOfType(int32_t type) const;
  // FindClipAt's work.
  int32_t MasterClipAt(PLMTimecode a, PLMTimecode b, PLMTimecode* offset, PLMTimecode* second_offset,
                       PLMClipRef* ref);
  int64_t Ticks(PLMTimecode t) const { return TimecodeToTime(t, tick_base_); }
  PLMTimecode Timecode(int64_t ticks) const { return TimeToTimecode(ticks, tick_base_); }
  // Anchors the entry to the master clip at its START; unanchored when none.
  void Associate(PLMClipEntry& entry);
  bool ActiveAt(const CPLMStoredClip& clip, int64_t position) const;
  // The times of the master track's clips (`master` is its index), made
  // again after any change to that track's clips, its type or the tick
  // base; every such change calls ForgetMasterSpans.
  const CPLMClipSpans& MasterSpans(int32_t master);
  void ForgetMasterSpans() { master_spans_track_ = -1; }

  CCritSec lock_;
  PLMProjectInfo info_ = {};
  std::unique_ptr<char16_t[]> ui_data_;
  int32_t ui_data_count_ = 0;
  std::atomic<int32_t> tick_base_{30};  // read without the lock: the player's worker asks every pass
  PLMTimecode total_time_ = 0;
  int64_t next_clip_id_ = 0;
  std::vector<PLMTrack> tracks_;
  std::vector<std::vector<PLMClipEntry>> spare_clips_;  // emptied, in the order of their tracks
  CPLMClipSpans master_spans_;
  int32_t master_spans_track_ = -1;  // -1: to be made again

  bool batch_ = false;
  std::vector<PLMClipRef> batch_added_;
  std::vector<int64_t> batch_max_start_;  // per track: greatest START ticks, for appends
};
