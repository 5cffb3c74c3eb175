// What the timeline player does when the timeline engine prepares, starts
// and stops a clip: clip players for audio and video clips, template clips
// for overlay clips, and the stream choice of primary clips.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cmmapi.h"
#include "graph/private_interfaces.h"
#include "timeline/plm_graph_access.h"
#include "timeline/plm_player.h"
#include "timeline/plm_xml.h"

// ---- IPLMEventSink ----

int32_t CPLMPlayer::OnTimelineStart() { return 1; }

// The end of a run puts both clock values back to 0; OnTimelineStart leaves the clock as it finds
// it.
int32_t CPLMPlayer::OnTimelineStop() {
  clock_.Set(0, 0);
  return 1;
}

// Works on a local copy of the clip. PrepareClip and PrepareOverlayClip take the player lock again
// inside this hold, so the lock must let one thread enter it more than once.
int32_t CPLMPlayer::OnClipPrepare(int32_t track, int64_t clip_id) {
  CPLMWatchedHold hold(&player_lock_);
  CPLMClipInfo clip;
  timeline_->GetClip(track, clip_id, &clip);
  if (IsOverlayClipType(clip.type)) {
    const int32_t prepared = PrepareOverlayClip(clip, track, clip_id, nullptr);
    // PrepareOverlayClip puts the template host and the overlay list into the local copy only;
    // without this write the engine's clip would not carry them.
    timeline_->UpdateClip(track, clip_id, clip, -1);
    return prepared;
  }
  // Needs no UpdateClip afterwards: PrepareClip reads the clip and changes nothing in it.
  if (IsMediaClipType(clip.type)) return PrepareClip(clip, track, clip_id);
  return 0;
}

// Overlay clips take neither the offset nor the delay; both matter to media clips alone.
int32_t CPLMPlayer::OnClipStart(int32_t track, int64_t clip_id, const PLMTimecode* offset, int32_t delay) {
  CPLMWatchedHold hold(&player_lock_);
  CPLMClipInfo clip;
  timeline_->GetClip(track, clip_id, &clip);
  if (IsOverlayClipType(clip.type)) return ShowOverlayClip(track, clip_id);
  if (IsMediaClipType(clip.type)) return StartClip(clip, track, clip_id, offset, delay);
  return 0;
}

// With release 0 the prepared player or template clip stays, ready for another start; any other
// value also destroys it.
int32_t CPLMPlayer::OnClipStop(int32_t track, int64_t clip_id, int32_t release) {
  CPLMWatchedHold hold(&player_lock_);
  CPLMClipInfo clip;
  timeline_->GetClip(track, clip_id, &clip);
  if (IsOverlayClipType(clip.type)) return HideOverlayClip(clip, track, clip_id, release);
  if (IsMediaClipType(clip.type)) return StopClip(clip, track, clip_id, release);
  return 0;
}

// ---- Clip players ----

CPLMClipPlayer* CPLMPlayer::FindPrepared(int32_t track, int64_t clip_id, bool match_track) {
  // With match_track false the track is ignored and the first player with the clip id is the
  // answer. The pointer is borrowed: prepared_players_ owns the player, and the pointer dies with
  // its entry there.
  for (auto& player : prepared_players_) {
    if (player->clip_id() == clip_id && (!match_track || player->track() == track)) return player.get();
  }
  return nullptr;
}

// Makes at most one player for a pair of track and clip id, so a repeated prepare answers 1 and
// leaves the existing player as it is.
int32_t CPLMPlayer::PrepareClip(CPLMClipInfo& clip, int32_t track, int64_t clip_id) {
  CPLMWatchedHold hold(&player_lock_);
  if (FindPrepared(track, clip_id, true)) return 1;
  PLMClipPlayerParams p;
  p.type = clip.type;
  p.track = track;
  p.clip_id = clip_id;
  p.source_path = ResolveClipPath(clip);
  if (clip.type != 1 && p.source_path.empty()) return 1;  // nothing to play; a later start answers 0
  p.start = clip.start;
  p.stop = clip.stop;
  // Each type keeps its audio settings in its own part of the clip. Type 1 sets none here and goes
  // on with the defaults of PLMClipPlayerParams.
  switch (clip.type) {
    case 2:
      p.fade_in = clip.substitute_av.fade_in;
      p.fade_out = clip.substitute_av.fade_out;
      p.volume = clip.substitute_av.volume;
      break;
    case 3:
      p.main_flag = clip.substitute_audio.main_audio;
      p.loop_flag = clip.substitute_audio.loop;
      // This is the delay as stored in the clip; StartClip sets the one in force through SetDelay
      // just before it runs the player.
      p.delay = clip.substitute_audio.delay_start;
      p.stop_delay = clip.substitute_audio.delay_stop;
      p.fade_in = clip.substitute_audio.fade_in;
      p.fade_out = clip.substitute_audio.fade_out;
      p.volume = clip.substitute_audio.volume;
      break;
    case 4:
      p.fade_in = clip.background_audio.fade_in;
      p.fade_out = clip.background_audio.fade_out;
      p.volume = clip.background_audio.volume;
      break;
    default:
      break;
  }
  prepared_players_.push_back(std::make_unique<CPLMClipPlayer>(engine_, p));
  lumi::ComPtr<IUnknown> navigator;
  // Done for each new player, whatever its type. Finding no navigator is no failure: the player
  // stays prepared and the answer is still 1.
  if (plm::FindNavigatorRequest(engine_, navigator) == S_OK && navigator) {
    // The callback and its context travel as pointer-sized values.
    PLMSourceTimeCallback callback = &CPLMPlayer::SourceTimeCallback;
    plm::NavigatorRequest(navigator.Get(), 39, reinterpret_cast<void*>(callback), sizeof(void*),
                          static_cast<void*>(this), sizeof(void*));
  }
  return 1;
}

// Starts a prepared player and lists it as active; it makes none itself, so a clip without one
// answers 0. Types 3 and 4 run at once, type 2 only becomes the primary, and type 1 steers the
// disc.
int32_t CPLMPlayer::StartClip(const CPLMClipInfo& clip, int32_t track, int64_t clip_id, const PLMTimecode* offset,
                              int32_t delay) {
  CPLMWatchedHold hold(&player_lock_);
  CPLMClipPlayer* player = FindPrepared(track, clip.clip_id, false);
  if (!player) return 0;
  switch (clip.type) {
    case 1: {
      // The event carries only the low 32 bits of the clip id.
      plm::PostEvent(engine_, EV_PLM_PRIMARY_CLIP, static_cast<int32_t>(clip_id), 0);
      primary_ = player;
      CPLMClipInfo first;
      const bool is_first = timeline_->GetClipAt(track, 0, &first) && first.clip_id == clip_id;
      // A later clip reached without an offset needs no seek: the start that positioned the disc
      // already handed over the segments of the type 1 clips that follow it. This break also
      // passes over the stream and angle choice below, but the player still becomes active.
      if (!is_first && !offset) break;
      const int32_t title = clip.primary.title;
      const PLMTimecode start = offset ? *offset : clip.primary.scene_start;
      std::vector<PLMSegment> list;
      CPLMClipInfo next;
      // Gathers the unbroken run of type 1 clips from this one on. With clip types 1, 1, 2, 1 and
      // a start at the first, the list gets two segments; the fourth clip lies behind the type 2
      // clip and stays out.
      for (int32_t found = timeline_->FindFirstClip(track, clip_id, &next); found && next.type == 1;
           found = timeline_->NextClip(track, &next))
        list.push_back({next.primary.scene_start, next.primary.scene_stop, next.primary.title});
      // The first segment is this clip, so it must begin where the start does and not at the
      // clip's own scene start.
      if (offset && !list.empty()) list[0].scene_start = *offset;
      // The anchor moves only when the player accepts the start; otherwise the clock keeps the one
      // it had.
      if (player->SetStart(title, start, list.empty() ? nullptr : &list)) clock_.SetAnchorTimecode(start);
      // Only the track's first clip gets here without an offset. It runs at once at full gain, and
      // passes no start because SetStart has just given it. With an offset the player is
      // positioned but not run here.
      if (!offset) {
        const double gain = 1.0;
        player->Run(nullptr, &gain);
      }
      IDvdInfo2* info = engine_->dvdInfo;
      // A language of 0 means the clip holds no subpicture choice, and the disc's current one
      // stays.
      if (clip.sp_lcid != 0 && info) {
        LCID language = 0;
        // The stored stream number counts only while that stream still has the stored language. If
        // stream 2 was stored for 0x409 but now has another language, and stream 0 has 0x409,
        // stream 0 is taken. Failing that comes the disc's default language, then stream 0. When
        // the stored stream cannot be asked at all, nothing is selected.
        if (SUCCEEDED(info->GetSubpictureLanguage(static_cast<ULONG>(clip.sp_stream), &language))) {
          int32_t stream = clip.sp_stream;
          if (static_cast<int32_t>(language) != clip.sp_lcid &&
              FAILED(FindStreamByLanguage(1, clip.sp_lcid, &stream))) {
            LCID fallback = 0;
            DVD_SUBPICTURE_LANG_EXT extension = DVD_SP_EXT_NotSpecified;
            if (!(SUCCEEDED(info->GetDefaultSubpictureLanguage(&fallback, &extension)) && extension != 0 &&
                  SUCCEEDED(FindStreamByLanguage(1, static_cast<int32_t>(fallback), &stream))))
              stream = 0;
          }
          engine_->SelectSubpicture(static_cast<uint32_t>(stream), clip.sp_enable);
        }
      }
      // The same search as for subpictures, with kind 2 and the audio defaults; there is no enable
      // flag to pass on.
      if (clip.audio_lcid != 0 && info) {
        LCID language = 0;
        if (SUCCEEDED(info->GetAudioLanguage(static_cast<ULONG>(clip.audio_stream), &language))) {
          int32_t stream = clip.audio_stream;
          if (static_cast<int32_t>(language) != clip.audio_lcid &&
              FAILED(FindStreamByLanguage(2, clip.audio_lcid, &stream))) {
            LCID fallback = 0;
            DVD_AUDIO_LANG_EXT extension = DVD_AUD_EXT_NotSpecified;
            if (!(SUCCEEDED(info->GetDefaultAudioLanguage(&fallback, &extension)) && extension != 0 &&
                  SUCCEEDED(FindStreamByLanguage(2, static_cast<int32_t>(fallback), &stream))))
              stream = 0;
          }
          engine_->SelectAudioStream(static_cast<uint32_t>(stream));
        }
      }
      if (clip.angle != 0) engine_->SelectAngle(static_cast<uint32_t>(clip.angle));
      break;
    }
    // Becomes the primary clip without being run here; offset and delay are not used.
    case 2:
      primary_ = player;
      break;
    case 3: {
      const PLMTimecode start = offset ? *offset : clip.substitute_audio.scene_start;
      // With an offset the caller's delay holds. Without one, the stored delay is cut to the time
      // between the timeline's beginning and the clip: a delay of 3000 on a clip that starts at
      // 1000 ms becomes 1000.
      player->SetDelay(offset ? delay
                              : static_cast<int32_t>(
                                    std::min<int64_t>(clip.substitute_audio.delay_start, TimecodeToMs(clip.start))));
      const double gain = clip.substitute_audio.volume;
      player->Run(&start, &gain);
      break;
    }
    case 4: {
      const PLMTimecode start = offset ? *offset : clip.background_audio.scene_start;
      const double gain = clip.background_audio.volume;
      player->Run(&start, &gain);
      break;
    }
    default:
      break;
  }
  // A clip may be started twice, but StopClip without release takes out one entry only, so a
  // second entry would stay active after the stop.
  if (std::find(active_players_.begin(), active_players_.end(), player) == active_players_.end())
    active_players_.push_back(player);
  return 1;
}

// Answers 1 only if the player was active, so a release of a player that was prepared but not
// active destroys it and still answers 0.
int32_t CPLMPlayer::StopClip(const CPLMClipInfo& clip, int32_t track, int64_t clip_id, int32_t release) {
  CPLMWatchedHold hold(&player_lock_);
  CPLMClipPlayer* player = FindPrepared(track, clip.clip_id, false);
  if (!player) return 0;
  if (player == primary_) primary_ = nullptr;
  if (clip.type == 1) {
    CPLMClipInfo next;
    // The first call only places the engine's walk on this clip; the second fetches the one after
    // it. At the end of the track the clip stands in for its own successor, which being type 1
    // causes no pause.
    bool found = timeline_->FindFirstClip(track, clip_id, nullptr) && timeline_->NextClip(track, &next);
    if (!found) next = clip;
    // The disc is held only when a type 2 clip takes over. Before another type 1 clip it must run
    // on, since that clip may start without a seek.
    if (next.type == 2) player->Pause();
  } else {
    player->Stop();
  }
  auto it = std::find(active_players_.begin(), active_players_.end(), player);
  const int32_t was_active = it != active_players_.end() ? 1 : 0;
  if (was_active) active_players_.erase(it);
  if (release) {
    // The search above ignored the track, but only the player of exactly this track may be
    // destroyed. It can be a different one, so primary_ and active_players_ are cleared of it as
    // well before its owner lets it go.
    CPLMClipPlayer* exact = FindPrepared(track, clip_id, true);
    if (exact) {
      if (exact == primary_) primary_ = nullptr;
      active_players_.erase(std::remove(active_players_.begin(), active_players_.end(), exact), active_players_.end());
      prepared_players_.erase(std::remove_if(prepared_players_.begin(), prepared_players_.end(),
                                             [exact](const auto& p) { return p.get() == exact; }),
                              prepared_players_.end());
    }
  }
  return was_active;
}

// ---- Template clips ----

CPLMTemplateClip* CPLMPlayer::FindPreparedTemplate(int32_t track, int64_t clip_id) {
  // Both track and clip id must match here; there is no search by id alone as in FindPrepared.
  for (auto& clip : prepared_templates_) {
    if (clip->Track() == track && clip->ClipId() == clip_id) return clip.get();
  }
  return nullptr;
}

int32_t CPLMPlayer::PrepareOverlayClip(CPLMClipInfo& clip, int32_t track, int64_t clip_id,
                                       IPLMTemplateHost** out_host) {
  CPLMWatchedHold hold(&player_lock_);
  // An existing template clip is not rebuilt. Its host draws one picture for time 0 into a buffer
  // that is then thrown away, and the caller's copy gets the same host and list again.
  if (CPLMTemplateClip* existing = FindPreparedTemplate(track, clip_id)) {
    if (existing->Host()) {
      std::vector<uint32_t> scratch(CPLMOverlaySurface::kWidth * CPLMOverlaySurface::kHeight);
      // The overlay manager's lock comes after the player lock, which is already held, as the lock
      // order demands.
      overlays_->Lock();
      existing->Host()->Render(scratch.data(), 0.0f);
      overlays_->Unlock();
    }
    clip.template_host = existing->Host();
    clip.overlay_list = existing->Entries();
    return 1;
  }
  // 16:9 stands unless the disc reports an aspect with both terms nonzero.
  int32_t aspect_x = 16, aspect_y = 9;
  DVD_VideoAttributes attributes;
  std::memset(&attributes, 0, sizeof attributes);
  // An aspect term of 0 counts as a failed read.
  if (engine_->mediaInfo && SUCCEEDED(engine_->mediaInfo->GetCurrentVideoAttributes(&attributes)) &&
      attributes.ulAspectX != 0 && attributes.ulAspectY != 0) {
    aspect_x = static_cast<int32_t>(attributes.ulAspectX);
    aspect_y = static_cast<int32_t>(attributes.ulAspectY);
  }
  auto made = std::make_unique<CPLMTemplateClip>(template_module_ ? &template_library_ : nullptr, overlays_.get(),
                                                 clip.type, track, clip_id, clip.z_index, clip.start, clip.stop,
                                                 clip.script, aspect_x, aspect_y);
  CPLMTemplateClip* added = made.get();
  prepared_templates_.push_back(std::move(made));
  overlays_->Lock();
  // Enters the new clip's overlays with the manager under their clip id; the list stays the
  // template clip's own.
  overlays_->RegisterHandles(*added->Entries(), clip_id);
  overlays_->Unlock();
  if (out_host) *out_host = added->Host();
  if (added->Host()) added->Host()->SetBaseFolder(project_folder_.c_str());
  clip.template_host = added->Host();
  clip.overlay_list = added->Entries();
  return 1;
}

// Puts a prepared clip among the live ones, which stay sorted by rising z-index. A clip that is
// already live keeps its place and asks for no redraw.
int32_t CPLMPlayer::ShowOverlayClip(int32_t track, int64_t clip_id) {
  CPLMWatchedHold hold(&player_lock_);
  CPLMTemplateClip* clip = FindPreparedTemplate(track, clip_id);
  if (!clip) return 0;
  if (std::find(live_templates_.begin(), live_templates_.end(), clip) != live_templates_.end()) return 1;
  // Finds the first live clip with a greater z-index, so equals keep their order of arrival: a new
  // 3 in 1, 3, 3, 5 goes after both 3s and before the 5.
  auto place = std::find_if(live_templates_.begin(), live_templates_.end(),
                            [clip](CPLMTemplateClip* live) { return live->ZIndex() > clip->ZIndex(); });
  live_templates_.insert(place, clip);
  redraw_ = 1;
  return 1;
}

// Answers 1 and asks for a redraw even when the clip was neither live nor prepared.
int32_t CPLMPlayer::HideOverlayClip(const CPLMClipInfo&, int32_t track, int64_t clip_id, int32_t release) {
  CPLMWatchedHold hold(&player_lock_);
  auto live = std::find_if(live_templates_.begin(), live_templates_.end(),
                           [&](CPLMTemplateClip* c) { return c->Track() == track && c->ClipId() == clip_id; });
  if (live != live_templates_.end()) {
    if ((*live)->Host()) (*live)->Host()->StopShowing();
    live_templates_.erase(live);
  }
  if (release) {
    if (CPLMTemplateClip* prepared = FindPreparedTemplate(track, clip_id)) {
      // The manager may have this clip's host selected, so it has to let go before the template
      // clip is destroyed.
      if (overlays_->SelectedTrack() == track && overlays_->SelectedClipId() == clip_id) overlays_->ClearHost();
      if (prepared->Host()) prepared->Host()->StopShowing();
      // The live list holds plain pointers to these clips; the clip was taken out of it above, so
      // nothing there points to it after this.
      prepared_templates_.erase(std::remove_if(prepared_templates_.begin(), prepared_templates_.end(),
                                               [prepared](const auto& c) { return c.get() == prepared; }),
                                prepared_templates_.end());
    }
  }
  redraw_ = 1;
  return 1;
}

// Empties the lists of what is playing but keeps everything prepared, so clips can start again
// without a new prepare. Template hosts are told to stop; the clip players are only dropped from
// the list, not stopped.
void CPLMPlayer::ClearActiveClips() {
  CPLMWatchedHold hold(&player_lock_);
  primary_ = nullptr;
  active_players_.clear();
  for (CPLMTemplateClip* clip : live_templates_) {
    if (clip->Host()) clip->Host()->StopShowing();
  }
  live_templates_.clear();
  redraw_ = 1;
}

// Call ClearActiveClips first: primary_, active_players_ and live_templates_ point into the lists
// emptied here, and this method does not touch them.
void CPLMPlayer::DestroyClipPlayers() {
  CPLMWatchedHold hold(&player_lock_);
  overlays_->ClearHost();
  prepared_templates_.clear();
  prepared_players_.clear();
}

// ---- Streams ----

HRESULT CPLMPlayer::FindStreamByLanguage(int32_t kind, int32_t lcid, int32_t* stream) {
  if (!stream) return E_INVALIDARG;
  uint32_t count = 0, current = 0;
  HRESULT hr;
  // Kind 1 searches the subpicture streams and kind 2 the audio streams; the calls here serve only
  // to learn how many there are.
  if (kind == 1) {
    BOOL disabled = FALSE;
    hr = engine_->GetCurrentSubpicture(&count, &current, &disabled);
  } else if (kind == 2) {
    hr = engine_->GetCurrentAudio(&count, &current);
  } else {
    return E_NOTIMPL;
  }
  if (FAILED(hr)) return hr;
  IDvdInfo2* info = engine_->dvdInfo;
  if (!info) return E_FAIL;
  for (uint32_t i = 0; i < count; ++i) {
    LCID language = 0;
    const HRESULT asked = kind == 1 ? info->GetSubpictureLanguage(i, &language) : info->GetAudioLanguage(i, &language);
    // A stream whose language cannot be read is passed over, and the lowest matching number wins.
    // The caller's value is written only on a match.
    if (SUCCEEDED(asked) && static_cast<int32_t>(language) == lcid) {
      *stream = static_cast<int32_t>(i);
      return 0;
    }
  }
  return E_FAIL;
}

// Kind 0 sets all three choices, 1 the subpicture, 2 the audio and 3 the angle. A 0 is refused
// because StartClip reads it as no choice. Everything goes into the caller's copy until
// UpdateClip, so a refusal halfway, such as kind 0 with a subpicture language but no audio
// language, leaves the timeline's clip unchanged.
HRESULT CPLMPlayer::ApplyStreamSelection(int32_t track, CPLMClipInfo& clip, const PLMStreamSelection& s) {
  if (s.kind == 0 || s.kind == 1) {
    if (s.sp_lcid == 0) return E_INVALIDARG;
    clip.sp_lcid = s.sp_lcid;
    clip.sp_stream = s.sp_stream;
    clip.sp_enable = s.sp_enable;
  }
  if (s.kind == 0 || s.kind == 2) {
    if (s.audio_lcid == 0) return E_INVALIDARG;
    clip.audio_lcid = s.audio_lcid;
    clip.audio_stream = s.audio_stream;
  }
  if (s.kind == 0 || s.kind == 3) {
    if (s.angle == 0) return E_INVALIDARG;
    clip.angle = s.angle;
  }
  return timeline_->UpdateClip(track, clip.clip_id, clip, -1) ? 0 : E_FAIL;
}

// Selector 0 applies the choice to every clip of the type 1 track, otherwise to the one named. The
// first failure ends the loop, and clips already updated keep the new choice. Every failure comes
// back as E_FAIL, even a refused argument.
HRESULT CPLMPlayer::ApplyStreamSelectionToTrack(const PLMStreamSelection& selection) {
  const int32_t master = timeline_->FindTrackByType(1);
  if (selection.clip_selector == 0) {
    std::vector<CPLMClipInfo> clips = TrackClips(master);
    if (clips.empty()) return E_FAIL;
    for (CPLMClipInfo& clip : clips) {
      if (ApplyStreamSelection(master, clip, selection) != 0) return E_FAIL;
    }
    return 0;
  }
  CPLMClipInfo clip;
  if (!timeline_->GetClip(master, selection.clip_id, &clip)) return E_FAIL;
  return ApplyStreamSelection(master, clip, selection) == 0 ? 0 : E_FAIL;
}

// Changes the levels of a clip that is playing now; the clip stored in the timeline is not updated
// here.
HRESULT CPLMPlayer::SetClipAudioLevels(int32_t track, int64_t clip_id, int32_t fade_in, int32_t fade_out,
                                       double volume) {
  CPLMClipInfo clip;
  timeline_->GetClip(track, clip_id, &clip);
  if (clip.type != 3 && clip.type != 4) return E_INVALIDARG;
  CPLMWatchedHold hold(&player_lock_);
  // Stays 1 when no active player matches; otherwise it becomes the result of the search for the
  // mixer.
  HRESULT result = 1;
  for (CPLMClipPlayer* player : active_players_) {
    if ((player->type() != 3 && player->type() != 4) || player->track() != track || player->clip_id() != clip_id)
      continue;
    // Both must be read before SetAudioLevels replaces the player's values.
    const bool changed = player->fade_in() != fade_in || player->fade_out() != fade_out;
    const bool was_fading = player->fading();
    player->SetAudioLevels(fade_in, fade_out, volume);
    lumi::ComPtr<IUnknown> mixer;
    result = plm::FindSubstituteAudioMixer(engine_, mixer);
    // A running fade whose times are unchanged and whose fade-in is not 0 is left to go on; in all
    // other cases the mixer gets the new levels at once. The two always add up to 1: a volume of
    // 0.25 sends 0.75 and 0.25.
    if (SUCCEEDED(result) && mixer && (!was_fading || fade_in == 0 || changed))
      lumi::CallPrivate<lumi::priv::SubstituteAudioMixer::SetLevels>(mixer.Get(), 1.0 - volume, volume);
  }
  return result;
}
