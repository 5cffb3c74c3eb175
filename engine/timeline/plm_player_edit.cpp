// Clip editing through the player's interface: the model changes through
// the timeline engine, then the player's own clip players and template
// clips take the new times, levels and order.
#include <algorithm>
#include <cstring>

#include "core/cmmapi.h"
#include "graph/private_interfaces.h"
#include "timeline/plm_graph_access.h"
#include "timeline/plm_player.h"

// Copies start and stop from the model into every prepared template clip, not just the edited one,
// so shifts the model made to neighbouring clips are picked up too. A clip the model no longer
// finds keeps the times it had.
void CPLMPlayer::RereadTemplateTimes() {
  // RemoveClip already holds player_lock_ when it calls this, so the lock has to let the same
  // thread take it again.
  CPLMWatchedHold hold(&player_lock_);
  for (auto& clip : prepared_templates_) {
    CPLMClipInfo record;
    if (timeline_->GetClip(clip->Track(), clip->ClipId(), &record)) clip->SetTimes(record.start, record.stop);
  }
}

// Adds the clip to the model first, since preparation needs the id the model hands out, then
// builds the player's side from the stored record.
HRESULT CPLMPlayer::InsertClip(int32_t track, const PLMClipParams* params, int64_t* out_id) {
  if (!params || !out_id || track < 0) return E_INVALIDARG;
  // A track the model lacks adds nothing; an id of 0 would name another
  // clip.
  if (track >= timeline_->GetTrackCount()) return E_INVALIDARG;
  CPLMWatchedHold hold(&player_lock_);
  const CPLMClipInfo record = CPLMClipInfo::FromParams(*params);
  const int64_t id = timeline_->AddClip(track, record, position());
  *out_id = id;
  // Preparation works from the record as the model stored it, not from the caller's parameters. If
  // it cannot be read back, the call still answers 0 with the id set, and nothing is prepared.
  CPLMClipInfo clip;
  if (!timeline_->GetClip(track, id, &clip)) return 0;
  // Overlay types become template clips and types 1 to 4 go through PrepareClip. Any other type
  // lives in the model alone.
  if (IsOverlayClipType(clip.type))
    PrepareOverlayClip(clip, track, id, nullptr);
  else if (clip.type >= 1 && clip.type <= 4)
    PrepareClip(clip, track, id);
  timeline_->UpdateClip(track, id, clip, -1);
  return 0;
}

// Edits a copy of the stored record: offsets first, then the edges, then the block that belongs to
// the clip's type. The copy goes back to the model, and the player's own objects take the new
// times last.
HRESULT CPLMPlayer::ModifyClip(int32_t track, int64_t clip_id, const PLMClipParams* params) {
  if (!params || track < 0) return E_INVALIDARG;
  CPLMWatchedHold hold(&player_lock_);
  CPLMClipInfo clip;
  timeline_->GetClip(track, clip_id, &clip);
  // The model refuses a change of TYPE; nothing of the player changes then.
  if (clip.type != params->type) return E_FAIL;
  const int32_t base = TickBase();
  // Timecodes are turned into ticks of the project's base before they are added or subtracted, and
  // the result is turned back.
  auto ticks = [base](PLMTimecode t) { return TimecodeToTime(t, base); };
  clip.type = params->type;
  std::memcpy(clip.name, params->name, sizeof clip.name);
  // Moves each offset by as much as its edge moves, so both lines must run before clip.start and
  // clip.stop are overwritten. With a start going from tick 100 to 130 and an offset of 20, the
  // new offset is 130 + 20 - 100 = 50.
  clip.start_offset = TimeToTimecode(ticks(params->start) + ticks(clip.start_offset) - ticks(clip.start), base);
  clip.stop_offset = TimeToTimecode(ticks(params->stop) + ticks(clip.stop_offset) - ticks(clip.stop), base);
  clip.load_start = params->load_start;
  clip.start = params->start;
  clip.stop = params->stop;
  switch (clip.type) {
    case 1:
      clip.primary = params->primary;
      // The length comes from the scene range, so the caller's stop does not set the edge here; it
      // has only fed stop_offset above. A start at tick 300 with a scene from 50 to 170 stops at
      // 300 + 170 - 50 = 420.
      clip.stop =
          TimeToTimecode(ticks(clip.start) + ticks(clip.primary.scene_stop) - ticks(clip.primary.scene_start), base);
      break;
    case 2:
      clip.substitute_av = params->substitute_av;
      clip.stop = TimeToTimecode(
          ticks(clip.start) + ticks(clip.substitute_av.scene_stop) - ticks(clip.substitute_av.scene_start), base);
      break;
    // Types 3 and 4 keep the stop the caller gave, unlike types 1 and 2.
    case 3:
      clip.substitute_audio = params->substitute_audio;
      break;
    case 4:
      clip.background_audio = params->background_audio;
      break;
    default:
      break;
  }
  const HRESULT result = timeline_->UpdateClip(track, clip_id, clip, position()) ? 0 : E_FAIL;
  if (clip.type == 3 || clip.type == 4) {
    // Active clip players carry their own times, so the one playing this clip is told directly;
    // the fades and volume follow through SetClipAudioLevels.
    for (CPLMClipPlayer* player : active_players_) {
      if (player->track() == track && player->clip_id() == clip_id) player->SetTimes(clip.start, clip.stop);
    }
    const bool substitute = clip.type == 3;
    return SetClipAudioLevels(track, clip_id,
                              substitute ? clip.substitute_audio.fade_in : clip.background_audio.fade_in,
                              substitute ? clip.substitute_audio.fade_out : clip.background_audio.fade_out,
                              substitute ? clip.substitute_audio.volume : clip.background_audio.volume);
  }
  if (IsOverlayClipType(clip.type)) {
    // Template clips hold their own copy of the times as well, and would go on showing at the old
    // ones without this.
    for (auto& t : prepared_templates_) {
      if (t->Track() == track && t->ClipId() == clip_id) t->SetTimes(clip.start, clip.stop);
    }
  }
  return result;
}

// The model moves the clip before the template times are reread, as the reread takes whatever the
// model holds at that moment. An answer of zero from the model becomes E_FAIL.
HRESULT CPLMPlayer::MoveClip(int32_t track, int64_t clip_id, int32_t offset) {
  if (track < 0 || clip_id < 0) return E_INVALIDARG;
  const int32_t moved = timeline_->MoveClip(track, clip_id, offset);
  RereadTemplateTimes();
  return moved ? 0 : E_FAIL;
}

HRESULT CPLMPlayer::RemoveClip(int32_t track, int64_t clip_id) {
  if (track < 0 || clip_id < 0) return E_INVALIDARG;
  CPLMWatchedHold hold(&player_lock_);
  const int32_t removed = timeline_->RemoveClip(track, clip_id, position());
  RereadTemplateTimes();
  // The overlay host is cleared only if the removed clip is the selected one; otherwise the user's
  // current selection stays as it is.
  if (removed && overlays_->SelectedTrack() == track && overlays_->SelectedClipId() == clip_id) overlays_->ClearHost();
  return removed ? 0 : E_FAIL;
}

HRESULT CPLMPlayer::GetClipAt(int32_t track, int32_t position, PLMClipParams* out) {
  if (!out || track < 0 || position < 0) return E_INVALIDARG;
  CPLMClipInfo clip;
  if (!timeline_->GetClipAt(track, position, &clip)) return E_FAIL;
  *out = CPLMClipInfo::ToParams(clip);
  return 0;
}

HRESULT CPLMPlayer::GetClip(int32_t track, int64_t clip_id, PLMClipParams* out) {
  if (!out || track < 0) return E_INVALIDARG;
  CPLMClipInfo clip;
  if (!timeline_->GetClip(track, clip_id, &clip)) return E_FAIL;
  *out = CPLMClipInfo::ToParams(clip);
  return 0;
}

// The handle yields only a clip id, so the caller has to supply the track that holds the clip.
HRESULT CPLMPlayer::GetOverlayClip(int32_t track, int32_t handle, PLMClipParams* out) {
  if (!out || track < 0) return E_INVALIDARG;
  int64_t clip_id = 0;
  if (!overlays_->FindHandleClip(handle, &clip_id)) return E_FAIL;
  return GetClip(track, clip_id, out);
}

// Replaces the text and writes the rest of the record back as it was read. A count of 0 or less
// just clears the text, and then text may be null.
HRESULT CPLMPlayer::SetClipUserData(int32_t track, int64_t clip_id, const char16_t* text, int32_t count) {
  if (track < 0 || clip_id < 0) return E_INVALIDARG;
  if (count > 0 && !text) return E_INVALIDARG;
  CPLMClipInfo clip;
  timeline_->GetClip(track, clip_id, &clip);
  clip.ClearUserData();
  if (count > 0 && !clip.SetUserData(text, count)) return E_FAIL;
  return timeline_->UpdateClip(track, clip_id, clip, -1) ? 0 : E_FAIL;
}

// Meant for two calls: a null buffer returns the size in char16_t units, then a buffer of that
// size receives the text. Five units copy 10 bytes.
HRESULT CPLMPlayer::GetClipUserData(int32_t track, int64_t clip_id, char16_t* buffer, int32_t* count) {
  if (track < 0 || clip_id < 0 || !count) return E_INVALIDARG;
  CPLMClipInfo clip;
  timeline_->GetClip(track, clip_id, &clip);
  *count = clip.UserDataSize();
  if (buffer && clip.HasUserData())
    std::memcpy(buffer, clip.UserDataBuffer(), static_cast<size_t>(clip.UserDataSize()) * sizeof(char16_t));
  return 0;
}

HRESULT CPLMPlayer::OpenFilterSource(const char16_t* path, int32_t* opened) {
  if (!path || !opened) return E_INVALIDARG;
  lumi::ComPtr<IUnknown> mixer;
  const HRESULT hr = plm::FindSubstituteAudioMixer(engine_, mixer);
  // A success code without a mixer is turned into E_FAIL, so the caller is not told the source
  // opened.
  if (FAILED(hr) || !mixer) return FAILED(hr) ? hr : E_FAIL;
  return lumi::CallPrivate<lumi::priv::SubstituteAudioMixer::Open>(mixer.Get(), path, opened);
}

// ---- Stacking order ----

HRESULT CPLMPlayer::BringClipForward(int32_t track, int64_t clip_id) {
  // All the order calls work alike: the model changes the order, and only if it agrees does
  // RefreshClipOrder bring the player's clips into line. A refusal leaves the player's lists
  // untouched.
  if (track < 0) return E_INVALIDARG;
  if (!timeline_->BringClipForward(track, clip_id, position())) return E_FAIL;
  return RefreshClipOrder(track, clip_id);
}

HRESULT CPLMPlayer::SendClipBackward(int32_t track, int64_t clip_id) {
  if (track < 0) return E_INVALIDARG;
  if (!timeline_->SendClipBackward(track, clip_id, position())) return E_FAIL;
  return RefreshClipOrder(track, clip_id);
}

HRESULT CPLMPlayer::BringClipToFront(int32_t track, int64_t clip_id) {
  if (track < 0) return E_INVALIDARG;
  if (!timeline_->BringClipToFront(track, clip_id)) return E_FAIL;
  return RefreshClipOrder(track, clip_id);
}

HRESULT CPLMPlayer::SendClipToBack(int32_t track, int64_t clip_id) {
  if (track < 0) return E_INVALIDARG;
  if (!timeline_->SendClipToBack(track, clip_id)) return E_FAIL;
  return RefreshClipOrder(track, clip_id);
}

HRESULT CPLMPlayer::SetClipOrder(int32_t track, int64_t clip_id, int32_t z_index) {
  if (track < 0) return E_INVALIDARG;
  if (!timeline_->SetClipOrder(track, clip_id, z_index)) return E_FAIL;
  return RefreshClipOrder(track, clip_id);
}

// Rereads the stacking index of all live and prepared clips, because moving one clip can change
// the index of others, then shows the moved clip again.
HRESULT CPLMPlayer::RefreshClipOrder(int32_t track, int64_t clip_id) {
  CPLMWatchedHold hold(&player_lock_);
  auto reread = [this](CPLMTemplateClip* clip) {
    CPLMClipInfo record;
    if (timeline_->GetClip(clip->Track(), clip->ClipId(), &record)) clip->SetZIndex(record.z_index);
  };
  // Takes the moved clip off the live list so that ShowOverlayClip below can enter it afresh. The
  // list holds plain pointers, so erasing one destroys no clip.
  live_templates_.erase(
      std::remove_if(live_templates_.begin(), live_templates_.end(),
                     [&](CPLMTemplateClip* c) { return c->Track() == track && c->ClipId() == clip_id; }),
      live_templates_.end());
  for (CPLMTemplateClip* live : live_templates_) reread(live);
  for (auto& prepared : prepared_templates_) reread(prepared.get());
  redraw_ = 1;
  // A prepared clip that had not started yet becomes live here too.
  return ShowOverlayClip(track, clip_id) ? 0 : E_FAIL;
}
