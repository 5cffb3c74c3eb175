/*
 * Plays a timeline project against a tick clock. BuildEvents turns the clips into a sorted event
 * list, ProcessEvents dispatches the due ones to the sink, and active_ records the clips that were
 * started. SeekTo compares that record with what should play at a time, stops and starts the
 * difference and moves the cursor. Edits change the project first, then rebuild and seek where
 * needed. These methods call each other while holding a Hold, so the lock must admit the same
 * thread again.
 */
#include "timeline/plm_engine.h"

#include <algorithm>
#include <new>

#include "debug/debug_output.h"

// At one tick the numeric value of the event type decides. The order field counts between events
// of the same type alone, so the end event's INT32_MAX does not by itself put it behind clip
// events.
bool PLMEvent::operator<(const PLMEvent& other) const {
  if (time != other.time) return time < other.time;
  if (type != other.type) return type < other.type;
  return order < other.order;
}

CPLMEngine::CPLMEngine() : project_(std::make_unique<CPLMProject>()) {}

HRESULT CPLMEngine::Create(std::unique_ptr<CPLMEngine>* out) {
  if (!out) return E_INVALIDARG;
  out->reset();
  try {
    std::unique_ptr<CPLMEngine> engine(new CPLMEngine());
    const HRESULT hr = engine->xml_.Create();
    if (FAILED(hr)) return hr;
    *out = std::move(engine);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

CPLMEngine::~CPLMEngine() { Clear(); }

CPLMEngine::Hold::Hold(CPLMEngine* engine) : engine_(engine) {
  engine_->lock_.section.Lock();
  ++engine_->lock_.depth;
}

CPLMEngine::Hold::~Hold() {
  // Nested Holds publish nothing. The outermost one takes the next due time from the finished
  // state, before unlocking, while no other holder can change the events or the cursor.
  if (--engine_->lock_.depth == 0) engine_->next_due_.store(engine_->NextDue(), std::memory_order_release);
  engine_->lock_.section.Unlock();
}

int64_t CPLMEngine::NextDue() const {
  // The smallest value reads as already due, so a reader waiting for this time does not hold back
  // the ProcessEvents call that makes a pending rebuild.
  if (run_state_ != PLM_RUN_RUNNING || cursor_ >= events_.size()) return INT64_MIN;
  return events_[cursor_].time;
}

// The sink is not told: playing clips are just forgotten, so they must be stopped beforehand if
// they are to fall silent. The same holds for Halt.
void CPLMEngine::Clear() {
  Hold hold(this);
  project_->Clear();
  project_path_.clear();
  run_state_ = PLM_RUN_IDLE;
  cursor_ = 0;
  events_.clear();
  active_.clear();
}

int32_t CPLMEngine::Reset() {
  Hold hold(this);
  Clear();
  // Must follow Clear, which sets PLM_RUN_IDLE; in that state ProcessEvents does nothing.
  run_state_ = PLM_RUN_RESET;
  return 1;
}

void CPLMEngine::Halt() {
  Hold hold(this);
  run_state_ = PLM_RUN_RESET;
  active_.clear();
}

void CPLMEngine::SetTemplateLibrary(const PLMTemplateLibrary* library) {
  template_library_ = library ? *library : PLMTemplateLibrary{};
}

int32_t CPLMEngine::SetRepeat(int32_t repeat) {
  Hold hold(this);
  repeat_ = repeat;
  return 1;
}

int32_t CPLMEngine::GetRepeat() {
  Hold hold(this);
  return repeat_;
}

int32_t CPLMEngine::SetEnded(int32_t ended) {
  Hold hold(this);
  ended_ = ended;
  return 1;
}

int32_t CPLMEngine::IsEnded() {
  Hold hold(this);
  return ended_;
}

int32_t CPLMEngine::RunState() {
  Hold hold(this);
  return run_state_;
}

size_t CPLMEngine::Cursor() {
  Hold hold(this);
  return cursor_;
}

std::vector<PLMEvent> CPLMEngine::Events() {
  Hold hold(this);
  return events_;
}

std::vector<PLMActiveClip> CPLMEngine::ActiveClips() {
  Hold hold(this);
  return active_;
}

int64_t CPLMEngine::DelayTicks(const CPLMClipInfo& clip) {
  // Milliseconds to ticks, widened to 64 bits before the product. At 60 ticks a second 1500 ms
  // give 60 * 1500 / 1000 = 90; fractions of a tick are cut.
  return static_cast<int64_t>(project_->GetTickBase()) * clip.substitute_audio.delay_start / 1000;
}

// An anchored clip is placed at its anchor's start plus its own offsets, so it follows when the
// anchor moves. At 30 ticks a second an anchor at 60 s with offsets of 2 s and 5 s gives 1860 and
// 1950. If the anchor is not found, the offsets count from 0.
int64_t CPLMEngine::ScheduledStart(int32_t track, const CPLMClipInfo& clip, int32_t master, int64_t* stop) {
  const int32_t tick_base = project_->GetTickBase();
  int32_t anchor_track = 0;
  int64_t anchor_id = 0;
  const bool has_association = project_->QueryClipAssociation(track, clip.clip_id, &anchor_track, &anchor_id) != 0;
  const bool own_times = track == master || !project_->IsClipAnchored(track, clip.clip_id) ||
                         (has_association && anchor_track == track && anchor_id == clip.clip_id);
  if (own_times) {
    *stop = TimecodeToTime(clip.stop, tick_base);
    return TimecodeToTime(clip.start, tick_base);
  }
  CPLMClipInfo anchor;
  const int64_t s =
      project_->GetClip(anchor_track, anchor_id, &anchor) ? TimecodeToTime(anchor.start, tick_base) : 0;
  *stop = s + TimecodeToTime(clip.stop_offset, tick_base);
  return s + TimecodeToTime(clip.start_offset, tick_base);
}

void CPLMEngine::BuildEvents() {
  Hold hold(this);
  // Back to the first event, so a caller in the middle of playback has to call SeekTo afterwards.
  cursor_ = 0;
  events_.clear();
  const int32_t tick_base = project_->GetTickBase();
  PLMTimecode total_code = 0;
  project_->GetTotalTime(&total_code);
  const int64_t total = TimecodeToTime(total_code, tick_base);
  events_.emplace_back(PLM_EVENT_TIMELINE_START, 0, 0, 0, 0);
  events_.emplace_back(PLM_EVENT_TIMELINE_END, total, INT32_MAX, 0, 0);
  const int32_t master = project_->FindTrackByType(PLM_TRACK_MASTER_AUDIOVIDEO);
  const int32_t tracks = project_->GetTrackCount();
  CPLMClipInfo clip;
  for (int32_t track = 0; track < tracks; ++track) {
    const int32_t count = project_->GetClipCount(track);
    for (int32_t position = 0; position < count; ++position) {
      if (!project_->GetClipAt(track, position, &clip)) continue;
      const int64_t own_start = TimecodeToTime(clip.start, tick_base);
      // Overlay clips are prepared 60 ticks before their start, others at their stored load time:
      // an overlay at 100 gives 40, one at 40 gives 0. SeekTo uses the same lead, so the two must
      // change together.
      int64_t prepare = IsOverlayClipType(clip.type) ? std::max<int64_t>(own_start - 60, 0)
                                                     : TimecodeToTime(clip.load_start, tick_base);
      int64_t stop = 0;
      int64_t start = ScheduledStart(track, clip, master, &stop);
      if (clip.type == PLM_CLIP_SUBSTITUTE_AUDIO && track != master && clip.substitute_audio.delay_start > 0) {
        // The delay brings the start forward, but not below 0, and leaves the stop alone: 120 less
        // 90 ticks gives 30.
        start -= DelayTicks(clip);
        if (start <= 0) start = 0;
      }
      // A stop later than the total would sort behind the timeline's end event.
      if (stop >= total) stop = total;
      // A clip is never started before it was prepared.
      prepare = std::min(prepare, start);
      events_.emplace_back(PLM_EVENT_CLIP_PREPARE, prepare, clip.type, track, clip.clip_id);
      events_.emplace_back(PLM_EVENT_CLIP_START, start, clip.type, track, clip.clip_id);
      events_.emplace_back(PLM_EVENT_CLIP_STOP, stop, clip.type, track, clip.clip_id);
    }
  }
  // Stable: events equal in time, type and order keep the model's order,
  // so every run dispatches alike.
  std::stable_sort(events_.begin(), events_.end());
}

// RESET passes through REBUILD to RUNNING within one call, so the first events can go out at once.
// Other states, such as idle, return without dispatching.
int32_t CPLMEngine::ProcessEvents(int64_t now) {
  Hold hold(this);
  if (run_state_ == PLM_RUN_RESET) run_state_ = PLM_RUN_REBUILD;
  if (run_state_ == PLM_RUN_REBUILD) {
    // Comes before the build, so that the events carry the times the clamping leaves.
    project_->ClampTemplateClips();
    BuildEvents();
    run_state_ = PLM_RUN_RUNNING;
  } else if (run_state_ != PLM_RUN_RUNNING) {
    return 1;
  }
  while (cursor_ < events_.size() && events_[cursor_].time <= now) {
    // The cursor still stands on the event while it is dispatched; OnStopTimeLine relies on that
    // when it looks for events behind its own.
    DispatchEvent(cursor_);
    ++cursor_;
  }
  if (cursor_ >= events_.size()) {
    // The next call rebuilds and begins at the first event whether or not repeat is set; ended_ is
    // what tells the caller that the run is over.
    run_state_ = PLM_RUN_REBUILD;
    ended_ = repeat_ == 0 ? 1 : 0;
  }
  return 1;
}

int32_t CPLMEngine::DispatchEvent(size_t index) {
  Hold hold(this);
  if (index >= events_.size()) return 0;
  const PLMEvent event = events_[index];
  switch (event.type) {
    case PLM_EVENT_CLIP_STOP: return OnClipStopEvent(event);
    case PLM_EVENT_TIMELINE_END: return OnStopTimeLine(event);
    case PLM_EVENT_TIMELINE_START: return OnStartTimeLine(event);
    case PLM_EVENT_CLIP_PREPARE: return OnClipPrepareEvent(event);
    case PLM_EVENT_CLIP_START: return OnClipStartEvent(event);
    default: return 0;
  }
}

bool CPLMEngine::IsActive(const PLMActiveClip& clip) const {
  return std::find(active_.begin(), active_.end(), clip) != active_.end();
}

void CPLMEngine::RemoveActive(const PLMActiveClip& clip) {
  const auto it = std::find(active_.begin(), active_.end(), clip);
  if (it != active_.end()) active_.erase(it);
}

int32_t CPLMEngine::OnClipStopEvent(const PLMEvent& event) {
  Hold hold(this);
  if (!sink_) return 0;
  const int32_t done = sink_->OnClipStop(event.track, event.clip_id, 0);
  // A clip that the sink does not stop stays listed, so a later SeekTo to a time outside the clip
  // tries again.
  if (done) RemoveActive(PLMActiveClip{event.track, event.clip_id});
  return done;
}

int32_t CPLMEngine::OnStopTimeLine(const PLMEvent&) {
  Hold hold(this);
  if (cursor_ + 1 < events_.size())
    OutputDebugStringA("[Playvex] DigestPLM: There shouldn't be any event after \"StopTimeLine\".\n");
  return sink_ ? sink_->OnTimelineStop() : 0;
}

int32_t CPLMEngine::OnStartTimeLine(const PLMEvent&) {
  Hold hold(this);
  return sink_ ? sink_->OnTimelineStart() : 0;
}

int32_t CPLMEngine::OnClipPrepareEvent(const PLMEvent& event) {
  Hold hold(this);
  return sink_ ? sink_->OnClipPrepare(event.track, event.clip_id) : 0;
}

int32_t CPLMEngine::OnClipStartEvent(const PLMEvent& event) {
  Hold hold(this);
  const PLMActiveClip clip{event.track, event.clip_id};
  // Spares a second start to a clip that was already playing when the cursor went back to 0.
  if (IsActive(clip)) return 1;
  if (!sink_) return 0;
  const int32_t done = sink_->OnClipStart(event.track, event.clip_id, nullptr, 0);
  if (done) active_.push_back(clip);
  return done;
}

// Works from the start events, so after an edit BuildEvents must run first; the times are read
// afresh from the project. The new cursor lasts while the state is RUNNING: a pending rebuild sets
// it to 0 again.
int32_t CPLMEngine::SeekTo(int64_t time, int32_t force_restart) {
  if (time < 0) return 1;
  Hold hold(this);
  const int32_t tick_base = project_->GetTickBase();
  const int32_t master = project_->FindTrackByType(PLM_TRACK_MASTER_AUDIOVIDEO);
  const int32_t substitute = project_->FindTrackByType(PLM_TRACK_SUBSTITUTE_AUDIO);

  std::vector<PLMActiveClip> due, lead;
  CPLMClipInfo clip;
  for (const PLMEvent& event : events_) {
    if (event.type != PLM_EVENT_CLIP_START) continue;
    if (!project_->GetClip(event.track, event.clip_id, &clip)) continue;
    const PLMActiveClip entry{event.track, event.clip_id};
    const int64_t start = TimecodeToTime(clip.start, tick_base);
    const int64_t stop = TimecodeToTime(clip.stop, tick_base);
    if (clip.type == PLM_CLIP_SUBSTITUTE_AUDIO && clip.substitute_audio.delay_start != 0) {
      const int64_t early = std::max<int64_t>(start - DelayTicks(clip), 0);
      if (early <= time && time < stop) due.push_back(entry);
    } else if (start <= time && time < stop) {
      if (IsOverlayClipType(clip.type)) {
        // Put in front, so that overlay clips are started before the other due clips.
        due.insert(due.begin(), entry);
      } else {
        due.push_back(entry);
      }
    } else if (IsOverlayClipType(clip.type) && start - 60 <= time && time < start) {
      // The prepare event of such an overlay lies behind the new cursor, so it is prepared here.
      // For a start at 100 this covers times 40 to 99.
      lead.push_back(entry);
    }
  }

  std::vector<PLMActiveClip> stops;
  for (const PLMActiveClip& a : active_) {
    if (std::find(due.begin(), due.end(), a) == due.end()) stops.push_back(a);
  }
  std::vector<PLMActiveClip> starts;
  for (const PLMActiveClip& d : due) {
    const bool restart = force_restart && (d.track == master || d.track == substitute);
    if (!IsActive(d) || restart) starts.push_back(d);
  }
  for (const PLMActiveClip& n : starts) {
    if (n.track != substitute || !project_->GetClip(n.track, n.clip_id, &clip)) continue;
    const int64_t start = TimecodeToTime(clip.start, tick_base);
    const int64_t early = std::max<int64_t>(start - DelayTicks(clip), 0);
    // A substitute clip caught in its early window is stopped before it is started, so that its
    // wait begins afresh with the remaining delay.
    if (early <= time && time < start) stops.push_back(n);
  }

  if (sink_) {
    // Stops go before starts, so a clip that is in both lists ends up playing and listed in
    // active_.
    for (const PLMActiveClip& s : stops) {
      if (sink_->OnClipStop(s.track, s.clip_id, 0)) RemoveActive(s);
    }
    for (const PLMActiveClip& l : lead) sink_->OnClipPrepare(l.track, l.clip_id);
    for (const PLMActiveClip& n : starts) {
      if (!sink_->OnClipPrepare(n.track, n.clip_id)) continue;
      if (!project_->GetClip(n.track, n.clip_id, &clip)) continue;
      PLMTimecode offset = 0;
      int32_t delay = 0;
      if (clip.type == PLM_CLIP_PRIMARY_AUDIOVIDEO) {
        GetSourcePosition(time, &offset);
      } else if (clip.type == PLM_CLIP_SUBSTITUTE_AUDIO) {
        // Past the start, the offset is the scene start plus the time gone by: at 60 ticks a
        // second, scene 10 s and d = 60 give 660, or 11 s. Before it, the rest of the wait goes
        // along in milliseconds: time 250 and start 300 give 50 * 1000 / 60 = 833.
        const int64_t d = time - TimecodeToTime(clip.start, tick_base);
        if (d > 0) {
          offset = TimeToTimecode(TimecodeToTime(clip.substitute_audio.scene_start, tick_base) + d, tick_base);
        } else {
          delay = static_cast<int32_t>(-d * 1000 / tick_base);
        }
      }
      sink_->OnClipStart(n.track, n.clip_id, &offset, delay);
      // A forced restart finds the clip still listed; a second entry would outlive one
      // RemoveActive.
      if (!IsActive(n)) active_.push_back(n);
    }
  }

  // Events at exactly this time count as passed. When none is later, the cursor rests on the last
  // event, so that a running ProcessEvents still dispatches it once it is due.
  size_t next = events_.empty() ? 0 : events_.size() - 1;
  for (size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].time > time) {
      next = i;
      break;
    }
  }
  cursor_ = next;
  return 1;
}

int64_t CPLMEngine::AddClip(int32_t track, const CPLMClipInfo& clip, int64_t position) {
  Hold hold(this);
  const int64_t id = project_->AddClip(track, clip);
  // With a negative position the clip is stored and the events stay as they are.
  if (position >= 0 && clip.type != PLM_CLIP_PRIMARY_AUDIOVIDEO) {
    BuildEvents();
    SeekTo(position, clip.type == PLM_CLIP_SUBSTITUTE_AUDIO ? 1 : 0);
  }
  return id;
}

int32_t CPLMEngine::RemoveClip(int32_t track, int64_t clip_id, int64_t position) {
  Hold hold(this);
  // The sink is told while the project still holds the clip. A copy is taken next, because the
  // type is needed after the removal.
  StopClip(track, clip_id);
  CPLMClipInfo removed;
  project_->GetClip(track, clip_id, &removed);
  const int32_t result = project_->RemoveClip(track, clip_id);
  const bool primary = result && removed.type == PLM_CLIP_PRIMARY_AUDIOVIDEO;
  if (primary) {
    const int32_t tracks = project_->GetTrackCount();
    CPLMClipInfo clip;
    for (int32_t t = 0; t < tracks; ++t) {
      PLMTrackInfo info;
      if (!project_->GetTrackInfo(t, &info) || info.type == PLM_TRACK_MASTER_AUDIOVIDEO) continue;
      std::vector<int64_t> dependants;
      const int32_t count = project_->GetClipCount(t);
      for (int32_t p = 0; p < count; ++p) {
        if (!project_->GetClipAt(t, p, &clip)) continue;
        int32_t anchor_track = 0;
        int64_t anchor_id = 0;
        // An unanchored clip reads {0, 0} but belongs to no primary clip.
        if (project_->IsClipAnchored(t, clip.clip_id) &&
            GetAssociatedClip(t, clip.clip_id, &anchor_track, &anchor_id) && anchor_id == clip_id) {
          StopClip(t, clip.clip_id);
          dependants.push_back(clip.clip_id);
        }
      }
      // Removed after the walk, since a removal during it would shift the positions that p counts.
      for (int64_t id : dependants) project_->RemoveClip(t, id);
    }
  }
  BuildEvents();
  if (!primary && position >= 0) SeekTo(position, 0);
  return result;
}

int32_t CPLMEngine::UpdateClip(int32_t track, int64_t clip_id, const CPLMClipInfo& clip, int64_t position) {
  Hold hold(this);
  CPLMClipInfo old;
  project_->GetClip(track, clip_id, &old);
  if (!project_->UpdateClip(track, clip_id, clip)) return 0;
  if (clip.type != PLM_CLIP_PRIMARY_AUDIOVIDEO) {
    if (position >= 0) {
      BuildEvents();
      SeekTo(position, 0);
    }
    return 1;
  }
  const int32_t tick_base = project_->GetTickBase();
  const int64_t old_length = TimecodeToTime(old.stop, tick_base) - TimecodeToTime(old.start, tick_base);
  const int64_t new_length = TimecodeToTime(clip.stop, tick_base) - TimecodeToTime(clip.start, tick_base);
  if (new_length >= old_length) return 1;
  CPLMClipInfo stored;
  project_->GetClip(track, clip_id, &stored);
  // Read back from the project, which may hold other times than those passed in. If the stop moves
  // from 300 to 200, a dependant starting at 250 goes, and one starting at exactly 200 stays.
  const int64_t new_stop = TimecodeToTime(stored.stop, tick_base);
  const int32_t tracks = project_->GetTrackCount();
  CPLMClipInfo other;
  for (int32_t t = 0; t < tracks; ++t) {
    PLMTrackInfo info;
    if (!project_->GetTrackInfo(t, &info) || info.type == PLM_TRACK_MASTER_AUDIOVIDEO) continue;
    std::vector<int64_t> cut;
    const int32_t count = project_->GetClipCount(t);
    for (int32_t p = 0; p < count; ++p) {
      if (!project_->GetClipAt(t, p, &other)) continue;
      int32_t anchor_track = 0;
      int64_t anchor_id = 0;
      if (project_->IsClipAnchored(t, other.clip_id) &&
          project_->QueryClipAssociation(t, other.clip_id, &anchor_track, &anchor_id) && anchor_id == clip_id &&
          TimecodeToTime(other.start, tick_base) > new_stop) {
        StopClip(t, other.clip_id);
        cut.push_back(other.clip_id);
      }
    }
    for (int64_t id : cut) project_->RemoveClip(t, id);
  }
  return 1;
}

// Returns 1 for a valid track and id even when the sink refuses; the clip then stays active.
int32_t CPLMEngine::StopClip(int32_t track, int64_t clip_id) {
  Hold hold(this);
  if (track < 0 || track >= project_->GetTrackCount() || clip_id < 0) return 0;
  if (sink_ && sink_->OnClipStop(track, clip_id, 1)) RemoveActive(PLMActiveClip{track, clip_id});
  return 1;
}

int32_t CPLMEngine::GetAssociatedClip(int32_t track, int64_t clip_id, int32_t* out_track, int64_t* out_clip_id) {
  CPLMClipInfo clip;
  if (!project_->GetClip(track, clip_id, &clip)) return 0;
  if (clip.type == PLM_CLIP_PRIMARY_AUDIOVIDEO) {
    if (out_track) *out_track = track;
    if (out_clip_id) *out_clip_id = clip_id;
    return 1;
  }
  return project_->QueryClipAssociation(track, clip_id, out_track, out_clip_id);
}

// Scene start plus the distance into the clip: at 30 ticks a second, scene 60 s, clip start 10 s
// and time 330 give 1800 - 300 + 330 = 1830, or 61 s. On failure the output is untouched, which
// leaves SeekTo with offset 0.
int32_t CPLMEngine::GetSourcePosition(int64_t time, PLMTimecode* out) {
  if (!out) return 0;
  const int32_t tick_base = project_->GetTickBase();
  PLMClipRef ref;
  ref.track = -1;
  if (!project_->FindClipAt(TimeToTimecode(time, tick_base), 0, nullptr, nullptr, &ref) || ref.track < 0) return 0;
  CPLMClipInfo clip;
  if (!project_->GetClip(ref.track, ref.clip_id, &clip)) return 0;
  *out = TimeToTimecode(TimecodeToTime(clip.primary.scene_start, tick_base) -
                            TimecodeToTime(clip.start, tick_base) + time,
                        tick_base);
  return 1;
}

int32_t CPLMEngine::HitTestClips(int32_t x, int32_t y, int32_t kind_mask, PLMActiveClip* out_hit,
                                 int32_t* out_count) {
  Hold hold(this);
  int32_t best = -1;
  bool found = false;
  PLMActiveClip hit;
  int32_t hits = 0;
  CPLMClipInfo clip;
  for (const PLMActiveClip& a : active_) {
    if (!project_->GetClip(a.track, a.clip_id, &clip)) continue;
    if (!IsOverlayClipType(clip.type) || !clip.template_host || !clip.overlay_list || clip.overlay_list->empty())
      continue;
    const int32_t n = hit_test_ ? hit_test_->CountOverlaysAt(clip.template_host, clip.overlay_list, x, y, kind_mask)
                                : 0;
    // The highest z_index wins, and the count returned is that clip's own, not a sum. Between
    // equals the earlier entry in active_ stays, and a clip still at the default -1 is passed
    // over.
    if (n > 0 && clip.z_index > best) {
      best = clip.z_index;
      hit = a;
      hits = n;
      found = true;
    }
  }
  if (!found) return 0;
  if (out_hit) *out_hit = hit;
  if (out_count) *out_count = hits;
  return 1;
}
