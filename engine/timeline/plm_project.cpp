/*
 * Keeps tracks of clips in vectors and settles the timeline after edits. A new clip gets its place
 * from InsertPosition; Admit then gives it an id, links it to the master clip playing at its start
 * and updates the track. Removing or moving a clip ends in a similar chain: retime the master
 * track, rebuild the id index, re-anchor other clips from their stored offsets. The order matters,
 * because re-anchoring finds anchors by id and reads their new starts. Master clip times are
 * cached as spans, which must be dropped when they change. The lock is recursive, so methods that
 * take it can call one another.
 */
#include "timeline/plm_project.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "types/hresult.h"
#include "types/text.h"

CPLMProject::CPLMProject() { Clear(); }

CPLMProject::~CPLMProject() { Clear(); }

int32_t CPLMProject::Clear() {
  CAutoLock hold(&lock_);
  std::memset(&info_, 0, sizeof info_);
  ui_data_.reset();
  ui_data_count_ = 0;
  tick_base_ = 30;
  total_time_ = 0;
  // The clip records' storage is kept for the next project: a model of
  // thousands of clips is megabytes that a reload would otherwise have
  // the system map and clear again.
  for (PLMTrack& track : tracks_) {
    track.clips.clear();
    spare_clips_.push_back(std::move(track.clips));
  }
  tracks_.clear();
  ForgetMasterSpans();
  // Ids count up from 0 again, so an id names a clip only within one project and must not be kept
  // across a Clear.
  next_clip_id_ = 0;
  batch_ = false;
  batch_added_.clear();
  batch_max_start_.clear();
  return 1;
}

int32_t CPLMProject::SetProjectInfo(const PLMProjectInfo& info) {
  CAutoLock hold(&lock_);
  info_ = info;
  return 1;
}

// Fills `out` before looking for the disc id, so the other fields are set even when the result is
// 0. A null disc_guid is replaced, in the copy only, by that of the first master clip when that
// clip is a primary one.
int32_t CPLMProject::GetProjectInfo(PLMProjectInfo* out) {
  if (!out) return 0;
  CAutoLock hold(&lock_);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", static_cast<int>(TimecodeHours(total_time_)),
                static_cast<int>(TimecodeMinutes(total_time_)), static_cast<int>(TimecodeSeconds(total_time_)),
                static_cast<int>(TimecodeFrames(total_time_)));
  // The length text is made afresh at each call and written into info_ as well, replacing whatever
  // SetProjectInfo stored there.
  lumi::CopyToField(info_.total_time, 256, lumi::Utf8ToUtf16(text));
  *out = info_;
  if (info_.disc_guid != GUID_NULL) return 1;
  const int32_t master = FindTrackByType(PLM_TRACK_MASTER_AUDIOVIDEO);
  if (master < 0 || tracks_[master].clips.empty()) return 0;
  // Any other clip holds a fresh, zero primary block.
  const CPLMStoredClip& first = tracks_[master].clips.front().clip;
  if (first.type == PLM_CLIP_PRIMARY_AUDIOVIDEO) out->disc_guid = first.primary.disc_guid;
  return 1;
}

// `text` must be terminated, since its length is measured; `count` is the size of the stored
// buffer, not the length of the text.
int32_t CPLMProject::SetUIData(const char16_t* text, int32_t count) {
  if (!text || count <= 0) return E_INVALIDARG;
  CAutoLock hold(&lock_);
  // The buffer starts zeroed because GetUIData hands out all `count` characters, including those
  // past the text. It is filled before it replaces the old one, so a failed allocation leaves the
  // earlier data in place.
  std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(count)]());
  lumi::CopyToField(buffer.get(), static_cast<size_t>(count), std::u16string_view(text, lumi::WStrLen(text)));
  ui_data_ = std::move(buffer);
  ui_data_count_ = count;
  return 1;
}

int32_t CPLMProject::GetUIData(char16_t* buffer, int32_t* length) {
  CAutoLock hold(&lock_);
  if (!ui_data_) return E_FAIL;
  if (buffer) {
    // Copies the whole stored count without asking for the buffer's size: the caller must have
    // room for it, which a first call with a null buffer and a `length` reports.
    std::copy(ui_data_.get(), ui_data_.get() + ui_data_count_, buffer);
  } else if (!length) {
    return E_INVALIDARG;
  }
  if (length) *length = ui_data_count_;
  return 1;
}

int32_t CPLMProject::SetTickBase(int32_t tick_base) {
  if (tick_base <= 0) return 0;  // ticks are counted per second: a base must be positive
  CAutoLock hold(&lock_);
  // The new base must be stored before the total is computed, because Ticks and Timecode read it.
  // Cached spans hold ticks of the old base, so they are dropped too; the clips' stored timecodes
  // stay as they are.
  tick_base_ = tick_base;
  ForgetMasterSpans();
  ComputeTotalTime();
  return 1;
}

void CPLMProject::GetTotalTime(PLMTimecode* out) {
  if (!out) return;
  CAutoLock hold(&lock_);
  *out = total_time_;
}

// Adds up clip lengths rather than taking the last stop, so the result does not depend on whether
// the master track has been retimed yet. Clips of 0..90 and 200..260 ticks give 90 + 60 = 150.
void CPLMProject::ComputeTotalTime() {
  CAutoLock hold(&lock_);
  int64_t sum = 0;
  for (const PLMTrack& track : tracks_) {
    if (track.info.type != PLM_TRACK_MASTER_AUDIOVIDEO) continue;
    for (const PLMClipEntry& entry : track.clips) sum += Ticks(entry.clip.stop) - Ticks(entry.clip.start);
  }
  total_time_ = Timecode(sum);
}

// Lays the clips from index `from` onward end to end, keeping each length. With lengths 100, 50
// and 70 and `from` 1, counting starts at the first clip's stop, 100, giving 100..150 and
// 150..220. A `from` outside 1..size means the whole track, starting at 0. Tracks of another type
// are left alone, so callers need not check.
void CPLMProject::RetimeMasterTrack(int32_t track, int32_t from) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track) || tracks_[track].info.type != PLM_TRACK_MASTER_AUDIOVIDEO) return;
  ForgetMasterSpans();
  std::vector<PLMClipEntry>& clips = tracks_[track].clips;
  int64_t t = 0;
  if (from >= 1 && from <= static_cast<int32_t>(clips.size())) {
    t = Ticks(clips[from - 1].clip.stop);
  } else {
    from = 0;
  }
  for (size_t i = static_cast<size_t>(from); i < clips.size(); ++i) {
    CPLMStoredClip& clip = clips[i].clip;
    const int64_t d = Ticks(clip.stop) - Ticks(clip.start);
    clip.start = Timecode(t);
    clip.stop = Timecode(t + d);
    t += d;
  }
}

int32_t CPLMProject::GetTrackCount() {
  CAutoLock hold(&lock_);
  return static_cast<int32_t>(tracks_.size());
}

int32_t CPLMProject::AddTrack(const PLMTrackInfo& info) {
  CAutoLock hold(&lock_);
  PLMTrack track;
  // Storage is taken from the front, in the order Clear put it there, so a reload that adds its
  // tracks in the same order can get vectors of fitting capacity.
  if (!spare_clips_.empty()) {
    track.clips = std::move(spare_clips_.front());
    spare_clips_.erase(spare_clips_.begin());
  }
  track.info = info;
  track.info.name[kPLMTrackNameChars - 1] = u'\0';
  tracks_.push_back(std::move(track));
  if (info.type == PLM_TRACK_MASTER_AUDIOVIDEO) ForgetMasterSpans();
  // batch_max_start_ is indexed by track, so a track added during a batch needs its own slot.
  // INT64_MIN stands for a track without clips.
  if (batch_) batch_max_start_.push_back(INT64_MIN);
  return static_cast<int32_t>(tracks_.size()) - 1;
}

// Reports failure and changes nothing. Associations store track indices, and these stay valid
// until Clear because no single track is ever taken out.
int32_t CPLMProject::RemoveTrack(int32_t /*track*/) { return 0; }

int32_t CPLMProject::SetTrackInfo(int32_t track, const PLMTrackInfo& info) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track)) return 0;
  // The new info may change the track's type, and with it which track is the master.
  ForgetMasterSpans();
  tracks_[track].info = info;
  tracks_[track].info.name[kPLMTrackNameChars - 1] = u'\0';
  return 1;
}

int32_t CPLMProject::GetTrackInfo(int32_t track, PLMTrackInfo* out) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track) || !out) return 0;
  *out = tracks_[track].info;
  return 1;
}

int32_t CPLMProject::FindTrackByType(int32_t type) {
  CAutoLock hold(&lock_);
  return TrackOfType(type);
}

// Returns the first match, so when several tracks have the master type, the first is the one other
// clips are anchored to.
int32_t CPLMProject::TrackOfType(int32_t type) const {
  for (size_t i = 0; i < tracks_.size(); ++i) {
    if (tracks_[i].info.type == type) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t CPLMProject::GetClipCount(int32_t track) {
  CAutoLock hold(&lock_);
  return ValidTrack(track) ? static_cast<int32_t>(tracks_[track].clips.size()) : 0;
}

int32_t CPLMProject::FindClipPosition(int32_t track, int64_t clip_id) {
  CAutoLock hold(&lock_);
  return PositionOf(track, clip_id);
}

// Answers from the track's id index, not from the clips, so it is right only once the index has
// been updated after an insert, erase or move.
int32_t CPLMProject::PositionOf(int32_t track, int64_t clip_id) const {
  if (!ValidTrack(track)) return -1;
  const auto& index = tracks_[track].index;
  const auto it = index.find(clip_id);
  return it == index.end() ? -1 : it->second;
}

bool CPLMProject::HasClip(int32_t track, int64_t clip_id) { return FindClipPosition(track, clip_id) >= 0; }

// The pointer goes into the track's vector: adding or erasing clips there can invalidate it.
PLMClipEntry* CPLMProject::FindEntry(int32_t track, int64_t clip_id) {
  const int32_t position = PositionOf(track, clip_id);
  return position < 0 ? nullptr : &tracks_[track].clips[position];
}

int32_t CPLMProject::GetClipAt(int32_t track, int32_t position, CPLMClipInfo* out) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track) || !out || position < 0 || position >= static_cast<int32_t>(tracks_[track].clips.size()))
    return 0;
  tracks_[track].clips[position].clip.CopyTo(out);
  return 1;
}

int32_t CPLMProject::GetClip(int32_t track, int64_t clip_id, CPLMClipInfo* out) {
  CAutoLock hold(&lock_);
  if (track < 0 || clip_id < 0 || !out) return 0;
  const PLMClipEntry* entry = FindEntry(track, clip_id);
  if (!entry) return 0;
  entry->clip.CopyTo(out);
  return 1;
}

// Sets the track's cursor for NextClip. With `out` the clip is copied and the cursor steps past
// it; without `out` the cursor stays on it, so the next NextClip returns that same clip. There is
// one cursor per track, shared by all callers.
int32_t CPLMProject::FindFirstClip(int32_t track, int64_t clip_id, CPLMClipInfo* out) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track) || tracks_[track].clips.empty()) return 0;
  PLMTrack& t = tracks_[track];
  if (clip_id == kPLMFromFirstClip) {
    t.cursor = 0;
  } else {
    const int32_t position = FindClipPosition(track, clip_id);
    if (position < 0) return 0;
    t.cursor = position;
  }
  if (out) t.clips[t.cursor++].clip.CopyTo(out);
  return 1;
}

int32_t CPLMProject::NextClip(int32_t track, CPLMClipInfo* out) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track) || !out) return 0;
  PLMTrack& t = tracks_[track];
  if (t.cursor < 0 || t.cursor >= static_cast<int32_t>(t.clips.size())) return 0;
  t.clips[t.cursor++].clip.CopyTo(out);
  return 1;
}

// Stores only the reference, without checking that it names a clip. The clip's times change at the
// next ReanchorClips, from the offsets already in its record.
int32_t CPLMProject::SetClipAssociation(int32_t track, int64_t clip_id, const PLMClipRef& ref) {
  CAutoLock hold(&lock_);
  PLMClipEntry* entry = FindEntry(track, clip_id);
  if (!entry) return 0;
  entry->association = ref;
  entry->anchored = true;
  return 1;
}

int32_t CPLMProject::GetClipAssociation(int32_t track, int64_t clip_id, PLMClipRef* out) {
  CAutoLock hold(&lock_);
  const PLMClipEntry* entry = FindEntry(track, clip_id);
  if (!entry) return 0;
  if (out) *out = entry->association;
  return 1;
}

int32_t CPLMProject::QueryClipAssociation(int32_t track, int64_t clip_id, int32_t* out_track, int64_t* out_clip_id) {
  CAutoLock hold(&lock_);
  const PLMClipEntry* entry = FindEntry(track, clip_id);
  if (!entry) return 0;
  if (out_track) *out_track = entry->association.track;
  if (out_clip_id) *out_clip_id = entry->association.clip_id;
  return 1;
}

int32_t CPLMProject::IsClipAnchored(int32_t track, int64_t clip_id) {
  CAutoLock hold(&lock_);
  const PLMClipEntry* entry = FindEntry(track, clip_id);
  return entry && entry->anchored ? 1 : 0;
}

int32_t CPLMProject::FindClipAt(PLMTimecode a, PLMTimecode b, PLMTimecode* offset, PLMTimecode* second_offset,
                                PLMClipRef* ref) {
  CAutoLock hold(&lock_);
  return MasterClipAt(a, b, offset, second_offset, ref);
}

// Finds the master clip playing at `a` and gives `a` and `b` relative to its start: for a clip of
// 100..250, `a` 130 and `b` 180 give 30 and 80. `b` may lie past that clip's end. When nothing
// plays at `a` the result is still 1 and the outputs are untouched, so a caller must preset `ref`
// to tell the cases apart.
int32_t CPLMProject::MasterClipAt(PLMTimecode a, PLMTimecode b, PLMTimecode* offset, PLMTimecode* second_offset,
                                  PLMClipRef* ref) {
  const int32_t master = TrackOfType(PLM_TRACK_MASTER_AUDIOVIDEO);
  if (master < 0) return 0;
  const int64_t ta = Ticks(a);
  const int32_t position = MasterSpans(master).FindFirstPlaying(ta);
  if (position < 0) return 1;
  const PLMClipEntry& entry = tracks_[master].clips[static_cast<size_t>(position)];
  const int64_t start = Ticks(entry.clip.start);
  if (ref) *ref = PLMClipRef{master, entry.clip.clip_id};
  if (offset) *offset = Timecode(ta - start);
  if (second_offset) *second_offset = Timecode(Ticks(b) - start);
  return 1;
}

// Spans are appended in clip order, so a position found in them is also the clip's index in the
// track. The cache is keyed by track index alone and cannot notice changed times.
const CPLMClipSpans& CPLMProject::MasterSpans(int32_t master) {
  if (master_spans_track_ == master) return master_spans_;
  master_spans_.Clear();
  const std::vector<PLMClipEntry>& clips = tracks_[master].clips;
  master_spans_.Reserve(clips.size());
  for (const PLMClipEntry& entry : clips) master_spans_.Append(Ticks(entry.clip.start), Ticks(entry.clip.stop));
  master_spans_track_ = master;
  return master_spans_;
}

void CPLMProject::Associate(PLMClipEntry& entry) {
  PLMClipRef ref;
  // PLMClipRef defaults to track 0, a real index, so -1 is set to show afterwards whether a master
  // clip was found.
  ref.track = -1;
  PLMTimecode start_offset = 0;
  PLMTimecode stop_offset = 0;
  MasterClipAt(entry.clip.start, entry.clip.stop, &start_offset, &stop_offset, &ref);
  if (ref.track < 0) {
    // No primary clip plays at START: the clip keeps its own times.
    entry.association = PLMClipRef{};
    entry.anchored = false;
    return;
  }
  entry.association = ref;
  entry.clip.start_offset = start_offset;
  entry.clip.stop_offset = stop_offset;
  entry.anchored = true;
}

// Writes the offsets into the caller's own record and touches nothing in the project. The result
// is 1 even when no master clip plays at the start; `ref` then keeps what the caller put in it.
int32_t CPLMProject::AssociateClip(CPLMClipInfo* clip, PLMClipRef* ref) {
  if (!clip || !ref) return 0;
  CAutoLock hold(&lock_);
  FindClipAt(clip->start, clip->stop, &clip->start_offset, &clip->stop_offset, ref);
  return 1;
}

// Keeps clips in order of start: a new clip goes before the first one starting at or after it, so
// among starts 0, 100 and 200 a new 100 lands at index 1. Template clips are always appended. In a
// batch, a start beyond the greatest so far skips the scan, which keeps loading sorted clips from
// growing quadratic.
size_t CPLMProject::InsertPosition(int32_t track, int64_t new_start, size_t count) const {
  const PLMTrack& t = tracks_[track];
  if (t.info.type == PLM_TRACK_ZUR_TEMPLATE || (batch_ && new_start > batch_max_start_[track])) return count;
  for (size_t i = 0; i < count; ++i) {
    if (Ticks(t.clips[i].clip.start) >= new_start) return i;
  }
  return count;
}

int64_t CPLMProject::AddClip(int32_t track, const CPLMClipInfo& clip) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track)) return 0;
  std::vector<PLMClipEntry>& clips = tracks_[track].clips;
  const size_t position = InsertPosition(track, Ticks(clip.start), clips.size());
  clips.emplace(clips.begin() + static_cast<std::ptrdiff_t>(position), clip);
  return Admit(track, position);
}

// Expects the clip to be in the vector already at `position`, while the index does not know it
// yet. Associate copes with that because it finds the master clip by time, not by id.
int64_t CPLMProject::Admit(int32_t track, size_t position) {
  PLMTrack& t = tracks_[track];
  const int32_t track_type = t.info.type;
  const int64_t id = next_clip_id_++;
  PLMClipEntry& entry = t.clips[position];
  const int64_t new_start = Ticks(entry.clip.start);
  const bool appended = position + 1 == t.clips.size();

  // A negative order asks for the top. The clip is already counted, so the fourth clip gets 4 - 1
  // = 3; an order of 0 or more is kept as given.
  if (track_type == PLM_TRACK_ZUR_TEMPLATE && entry.clip.z_index < 0)
    entry.clip.z_index = static_cast<int32_t>(t.clips.size()) - 1;
  entry.clip.clip_id = id;
  if (track_type == PLM_TRACK_MASTER_AUDIOVIDEO) {
    entry.association = PLMClipRef{track, id};
    // A clip appended to the master track extends its spans; any other
    // change makes them again.
    if (appended && master_spans_track_ == track) {
      master_spans_.Append(new_start, Ticks(entry.clip.stop));
    } else {
      ForgetMasterSpans();
    }
  } else {
    // The master track is another track: this insert leaves it alone.
    Associate(entry);
  }
  // A master clip put between others pushes the later ones along. An appended clip keeps the times
  // it came with.
  if (!appended) RetimeMasterTrack(track, static_cast<int32_t>(position));

  if (batch_) {
    // Keep lookups by id working (the sink reads clips while a file loads).
    if (appended) {
      t.index[id] = static_cast<int32_t>(position);
      batch_max_start_[track] = std::max(batch_max_start_[track], new_start);
    } else {
      RebuildClipIndex(track);
      // The greatest start is taken again from the clips, because retiming may just have moved
      // them and the old value could be too low for the append shortcut.
      int64_t max_start = INT64_MIN;
      for (const PLMClipEntry& e : t.clips) max_start = std::max(max_start, Ticks(e.clip.start));
      batch_max_start_[track] = max_start;
    }
    // The total length is not known until the batch ends, so clips of other tracks are noted here
    // for EndBatch to anchor and clamp.
    if (track_type != PLM_TRACK_MASTER_AUDIOVIDEO) batch_added_.push_back(PLMClipRef{track, id});
    return id;
  }

  if (track_type == PLM_TRACK_MASTER_AUDIOVIDEO) {
    ComputeTotalTime();
  } else {
    // Clamping also shortens the stop offset of an anchored clip, so the re-anchoring below
    // arrives at the clamped stop again instead of undoing it.
    ClampClipToLength(t.clips[position]);
  }
  RebuildClipIndex(track);
  ReanchorClips();
  return id;
}

void CPLMProject::BeginBatch() {
  CAutoLock hold(&lock_);
  batch_ = true;
  batch_added_.clear();
  // Seeded from the clips already present, so the append shortcut also holds for a batch added to
  // a filled project.
  batch_max_start_.assign(tracks_.size(), INT64_MIN);
  for (size_t i = 0; i < tracks_.size(); ++i) {
    for (const PLMClipEntry& e : tracks_[i].clips)
      batch_max_start_[i] = std::max(batch_max_start_[i], Ticks(e.clip.start));
  }
}

void CPLMProject::ReserveClips(int32_t track, size_t count) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track)) return;
  tracks_[track].clips.reserve(tracks_[track].clips.size() + count);
  tracks_[track].index.reserve(tracks_[track].clips.size() + count);
}

// The steps depend on each other: clamping needs the total, and re-anchoring must come before it
// because it rewrites stops from offsets. Clips anchored during the batch keep their offsets, so
// they follow a master clip that later inserts pushed along. Without a BeginBatch the call does
// nothing.
void CPLMProject::EndBatch() {
  CAutoLock hold(&lock_);
  if (!batch_) return;
  batch_ = false;
  ComputeTotalTime();
  // Clips met before their master clip existed are anchored now, once.
  for (const PLMClipRef& ref : batch_added_) {
    PLMClipEntry* entry = FindEntry(ref.track, ref.clip_id);
    if (entry && !entry->anchored) Associate(*entry);
  }
  ReanchorClips();
  for (const PLMClipRef& ref : batch_added_) {
    PLMClipEntry* entry = FindEntry(ref.track, ref.clip_id);
    if (entry) ClampClipToLength(*entry);
  }
  batch_added_.clear();
  batch_max_start_.clear();
}

// Replaces a clip's record but not its id, and refuses a record of another type.
bool CPLMProject::UpdateClip(int32_t track, int64_t clip_id, const CPLMClipInfo& clip) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track)) return false;
  const int32_t position = FindClipPosition(track, clip_id);
  if (position < 0) return false;
  PLMClipEntry& entry = tracks_[track].clips[position];
  if (entry.clip.type != clip.type) return false;

  CPLMClipInfo record(clip);
  record.clip_id = clip_id;
  if (tracks_[track].info.type == PLM_TRACK_MASTER_AUDIOVIDEO) {
    ForgetMasterSpans();
    entry.clip = record;
    // The given start is not kept, only the length: if the previous clip ends at 100, an update to
    // 0..40 becomes 100..140.
    RetimeMasterTrack(track, position);
    ComputeTotalTime();
    return true;
  }
  if (Ticks(record.start) != Ticks(entry.clip.start)) {
    // A temporary entry lets Associate work out the new anchor and offsets while the stored clip
    // still holds its old record.
    PLMClipEntry moved(record);
    Associate(moved);
    entry.association = moved.association;
    entry.anchored = moved.anchored;
    record.start_offset = moved.clip.start_offset;
    record.stop_offset = moved.clip.stop_offset;
  }
  entry.clip = record;
  return true;
}

int32_t CPLMProject::RemoveClip(int32_t track, int64_t clip_id) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track)) return 0;
  const int32_t position = FindClipPosition(track, clip_id);
  if (position < 0) return 0;
  PLMTrack& t = tracks_[track];
  // Read before the erase, as it is needed afterwards to close the gap: removing order 1 from 0,
  // 1, 2, 3 turns 2 and 3 into 1 and 2.
  const int32_t z = t.clips[position].clip.z_index;
  if (t.info.type == PLM_TRACK_MASTER_AUDIOVIDEO) ForgetMasterSpans();
  t.clips.erase(t.clips.begin() + position);
  if (t.info.type == PLM_TRACK_MASTER_AUDIOVIDEO) {
    ComputeTotalTime();
    RetimeMasterTrack(track, 0);
  } else if (t.info.type == PLM_TRACK_ZUR_TEMPLATE) {
    for (PLMClipEntry& e : t.clips) {
      if (e.clip.z_index > z) --e.clip.z_index;
    }
  }
  RebuildClipIndex(track);
  ReanchorClips();
  return 1;
}

int32_t CPLMProject::MoveClip(int32_t track, int64_t clip_id, int32_t offset) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track) || tracks_[track].info.type != PLM_TRACK_MASTER_AUDIOVIDEO) return 0;
  PLMTrack& t = tracks_[track];
  const int64_t d = FindClipPosition(track, clip_id);
  // Summed in 64 bits, so an extreme offset cannot overflow before the range check. The result is
  // the clip's final index: moving B by 2 in A B C D gives A C D B.
  const int64_t e = d + offset;
  if (d < 0 || e < 0 || e >= static_cast<int64_t>(t.clips.size())) return 0;
  ForgetMasterSpans();
  PLMClipEntry entry = std::move(t.clips[d]);
  t.clips.erase(t.clips.begin() + d);
  t.clips.insert(t.clips.begin() + e, std::move(entry));
  // Clips before the lower of the two positions have not moved, so retiming starts one clip
  // earlier than that; a value of -1 or 0 means the whole track.
  RetimeMasterTrack(track, static_cast<int32_t>(std::min(d, e) - 1));
  RebuildClipIndex(track);
  ReanchorClips();
  return 1;
}

void CPLMProject::RebuildClipIndex(int32_t track) {
  CAutoLock hold(&lock_);
  if (!ValidTrack(track)) return;
  PLMTrack& t = tracks_[track];
  t.index.clear();
  for (size_t i = 0; i < t.clips.size(); ++i) t.index[t.clips[i].clip.clip_id] = static_cast<int32_t>(i);
}

// Recomputes start and stop as the anchor's start plus the stored offsets: with an anchor now at
// 200, offsets 30 and 80 give 230..280. An anchor that no longer exists counts as starting at 0.
// The index of the anchor's track must be current, or its clip is not found.
void CPLMProject::ReanchorClips() {
  CAutoLock hold(&lock_);
  const int32_t master = TrackOfType(PLM_TRACK_MASTER_AUDIOVIDEO);
  for (int32_t i = 0; i < static_cast<int32_t>(tracks_.size()); ++i) {
    if (i == master) continue;
    for (PLMClipEntry& entry : tracks_[i].clips) {
      if (!entry.anchored) continue;
      // A clip anchored to itself (a further master track) has no offsets.
      if (entry.association.track == i && entry.association.clip_id == entry.clip.clip_id) continue;
      const PLMClipEntry* anchor = FindEntry(entry.association.track, entry.association.clip_id);
      const int64_t s = anchor ? Ticks(anchor->clip.start) : 0;
      entry.clip.start = Timecode(s + Ticks(entry.clip.start_offset));
      entry.clip.stop = Timecode(s + Ticks(entry.clip.stop_offset));
    }
  }
}

// Cuts a clip's stop back to the project's total length; the start is not touched. With a total of
// 300 and an anchor at 200, a stop of 350 becomes 300 and its offset 100, so a later ReanchorClips
// gives the same stop.
void CPLMProject::ClampClipToLength(PLMClipEntry& entry) {
  CAutoLock hold(&lock_);
  const int64_t total = Ticks(total_time_);
  if (Ticks(entry.clip.stop) <= total) return;
  if (master_spans_track_ >= 0) {
    const std::vector<PLMClipEntry>& master = tracks_[master_spans_track_].clips;
    // The entry may belong to another vector, where the built-in pointer comparison has no
    // specified result; std::less gives a total order. Only an entry inside the cached master
    // track makes the spans stale.
    const std::less<const PLMClipEntry*> before;
    if (!master.empty() && !before(&entry, &master.front()) && !before(&master.back(), &entry)) ForgetMasterSpans();
  }
  entry.clip.stop = total_time_;
  if (!entry.anchored) return;
  const PLMClipEntry* anchor = FindEntry(entry.association.track, entry.association.clip_id);
  const int64_t s = anchor ? Ticks(anchor->clip.start) : 0;
  entry.clip.stop_offset = Timecode(total - s);
}

void CPLMProject::ClampTemplateClips() {
  CAutoLock hold(&lock_);
  const int32_t track = FindTrackByType(PLM_TRACK_ZUR_TEMPLATE);
  if (track < 0) return;
  for (PLMClipEntry& entry : tracks_[track].clips) ClampClipToLength(entry);
}

// `position` is in ticks and both ends count, so at 100 a clip ending there and one starting there
// are both active.
bool CPLMProject::ActiveAt(const CPLMStoredClip& clip, int64_t position) const {
  return Ticks(clip.start) <= position && position <= Ticks(clip.stop);
}

// Moves the clip just above the nearest higher one active at `position`, passing inactive ones
// between. From order 1, with 2 inactive and 3 active, `g` is 3: the others drop to 1 and 2 and
// the clip takes 3. With nothing active above, the result is 1 and no order changes.
int32_t CPLMProject::BringClipForward(int32_t track, int64_t clip_id, int64_t position) {
  CAutoLock hold(&lock_);
  PLMClipEntry* self = FindEntry(track, clip_id);
  if (!self) return 0;
  std::vector<PLMClipEntry>& clips = tracks_[track].clips;
  const int32_t z = self->clip.z_index;
  int32_t g = static_cast<int32_t>(clips.size());
  bool found = false;
  for (const PLMClipEntry& e : clips) {
    if (&e == self) continue;
    if (e.clip.z_index > z && e.clip.z_index < g && ActiveAt(e.clip, position)) {
      g = e.clip.z_index;
      found = true;
    }
  }
  if (!found) return 1;
  for (PLMClipEntry& e : clips) {
    if (e.clip.z_index > z && e.clip.z_index <= g) --e.clip.z_index;
  }
  self->clip.z_index = g;
  return 1;
}

// Mirror of BringClipForward: `g` is the highest active order below the clip, and the orders from
// `g` up to just under the clip rise by one to free it. From 3, with 1 active and 2 inactive,
// those become 2 and 3 and the clip takes 1.
int32_t CPLMProject::SendClipBackward(int32_t track, int64_t clip_id, int64_t position) {
  CAutoLock hold(&lock_);
  PLMClipEntry* self = FindEntry(track, clip_id);
  if (!self) return 0;
  std::vector<PLMClipEntry>& clips = tracks_[track].clips;
  const int32_t z = self->clip.z_index;
  int32_t g = -1;
  bool found = false;
  for (const PLMClipEntry& e : clips) {
    if (&e == self) continue;
    if (e.clip.z_index > g && e.clip.z_index < z && ActiveAt(e.clip, position)) {
      g = e.clip.z_index;
      found = true;
    }
  }
  if (!found) return 1;
  for (PLMClipEntry& e : clips) {
    if (e.clip.z_index >= g && e.clip.z_index < z) ++e.clip.z_index;
  }
  self->clip.z_index = g;
  return 1;
}

int32_t CPLMProject::BringClipToFront(int32_t track, int64_t clip_id) {
  CAutoLock hold(&lock_);
  PLMClipEntry* self = FindEntry(track, clip_id);
  if (!self) return 0;
  std::vector<PLMClipEntry>& clips = tracks_[track].clips;
  const int32_t z = self->clip.z_index;
  // Only clips above the old order move down, which frees the top: bringing 1 of 0..3 to the front
  // turns 2 and 3 into 1 and 2.
  for (PLMClipEntry& e : clips) {
    if (e.clip.z_index > z) --e.clip.z_index;
  }
  self->clip.z_index = static_cast<int32_t>(clips.size()) - 1;
  return 1;
}

int32_t CPLMProject::SendClipToBack(int32_t track, int64_t clip_id) {
  CAutoLock hold(&lock_);
  PLMClipEntry* self = FindEntry(track, clip_id);
  if (!self) return 0;
  const int32_t z = self->clip.z_index;
  for (PLMClipEntry& e : tracks_[track].clips) {
    if (e.clip.z_index < z) ++e.clip.z_index;
  }
  self->clip.z_index = 0;
  return 1;
}

int32_t CPLMProject::SetClipOrder(int32_t track, int64_t clip_id, int32_t v) {
  CAutoLock hold(&lock_);
  PLMClipEntry* self = FindEntry(track, clip_id);
  if (!self) return 0;
  std::vector<PLMClipEntry>& clips = tracks_[track].clips;
  if (v < 0 || v >= static_cast<int32_t>(clips.size())) return 0;  // would break the permutation
  const int32_t z = self->clip.z_index;
  // Only the clips between the old and new order shift, towards the gap left behind. Going from 1
  // to 3 turns 2 and 3 into 1 and 2; going from 3 to 1 turns 1 and 2 into 2 and 3. An equal order
  // shifts nothing.
  for (PLMClipEntry& e : clips) {
    if (&e == self) continue;
    if (v < z) {
      if (e.clip.z_index >= v && e.clip.z_index < z) ++e.clip.z_index;
    } else if (e.clip.z_index > z && e.clip.z_index <= v) {
      --e.clip.z_index;
    }
  }
  self->clip.z_index = v;
  return 1;
}

int32_t CPLMProject::GetClipOrder(int32_t track, int64_t clip_id, int32_t* out) {
  CAutoLock hold(&lock_);
  const PLMClipEntry* self = FindEntry(track, clip_id);
  if (!self || !out) return 0;
  *out = self->clip.z_index;
  return 1;
}

int32_t CPLMProject::FindOverlayAnchor(int32_t handle, int32_t* out_track, int64_t* out_clip_id) {
  CAutoLock hold(&lock_);
  const int32_t track = FindTrackByType(PLM_TRACK_ZUR_TEMPLATE);
  if (track < 0) return 0;
  for (const PLMClipEntry& e : tracks_[track].clips) {
    if (!e.clip.overlay_list) continue;
    for (const PLMOverlayEntry& overlay : *e.clip.overlay_list) {
      if (overlay.handle != handle) continue;
      if (out_track) *out_track = e.association.track;
      if (out_clip_id) *out_clip_id = e.association.clip_id;
      return 1;
    }
  }
  // A handle that no clip lists also gives 1, with the outputs untouched; 0 means there is no
  // template track. Callers must preset the outputs to tell a miss from a match.
  return 1;
}
