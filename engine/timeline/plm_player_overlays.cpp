// The overlay slots: each forwards to the overlay manager operation of
// the same name (slots 48 and 55 under the player lock, as they walk the
// overlays the worker draws).
#include "timeline/plm_player.h"

// Overlay edits and queries enter the player here and leave for the overlay manager with their
// arguments untouched, and the manager's HRESULT comes back unmapped. No argument is tested on the
// way and overlays_ is dereferenced directly, so the manager must exist before the first call.
// Changes become visible through the worker: ComposeOverlays renders the live template clips under
// player_lock_, bracketing each Render with the manager's own Lock and Unlock. Two queries take
// player_lock_ here; the other calls rely on whatever locking the manager does itself.
HRESULT CPLMPlayer::SelectTemplateClip(int32_t track, int64_t clip_id) {
  return overlays_->SelectTemplateClip(track, clip_id);
}
HRESULT CPLMPlayer::LoadTemplateScript(const char16_t* text) { return overlays_->LoadTemplateScript(text); }
// The second argument is handed on in its place despite its name, so whether it has an effect is
// decided by the manager, not by this call.
HRESULT CPLMPlayer::AddOverlay(int32_t kind, int32_t ignored, int32_t* out_handle) {
  return overlays_->AddOverlay(kind, ignored, out_handle);
}
HRESULT CPLMPlayer::RemoveOverlay(int32_t handle) { return overlays_->RemoveOverlay(handle); }
HRESULT CPLMPlayer::GetOverlays(int32_t* handles, int32_t* count) {
  // Held until the manager's result has been computed, so the call cannot overlap a compose.
  // ComposeOverlays keeps this lock through PresentOverlay, so a caller may wait for a whole
  // drawing pass. The lock nests on one thread: GetCurrentLocation already holds it when it calls
  // CreateOverlaySurface, which takes it again.
  CPLMWatchedHold hold(&player_lock_);
  return overlays_->GetOverlays(handles, count);
}

HRESULT CPLMPlayer::GetClipOrder(int32_t track, int64_t clip_id, int32_t* out) {
  return overlays_->GetClipOrder(track, clip_id, out);
}
HRESULT CPLMPlayer::HitTestOverlays(int32_t x, int32_t y, int32_t kind_mask, int32_t* handles, int32_t* count,
                                    int32_t* top) {
  // Player lock first, manager second, the order ComposeOverlays uses when it calls
  // overlays_->Lock(). Taking them the other way round on another thread could deadlock. A worker
  // pass that starts while this is held leaves its idle path and waits in UpdatePositionHeld, so
  // long work under the lock delays the timeline.
  CPLMWatchedHold hold(&player_lock_);
  return overlays_->HitTestOverlays(x, y, kind_mask, handles, count, top);
}

// Nothing here raises redraw_. FinishPass composes when that flag is set or when its watch state
// shows live overlays, so a new position reaches the screen with a later compose rather than on
// return.
HRESULT CPLMPlayer::SetOverlayPosition(int32_t handle, int32_t x, int32_t y) {
  return overlays_->SetOverlayPosition(handle, x, y);
}
HRESULT CPLMPlayer::GetOverlayPosition(int32_t handle, int32_t* x, int32_t* y) {
  return overlays_->GetOverlayPosition(handle, x, y);
}
// The eight integers are four x, y pairs in point order. They all have one type, so a swapped pair
// would still compile; keep this order the same in the declaration, here and in the manager.
HRESULT CPLMPlayer::SetOverlayCorners(int32_t handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                      int32_t y3, int32_t x4, int32_t y4) {
  return overlays_->SetOverlayCorners(handle, x1, y1, x2, y2, x3, y3, x4, y4);
}
HRESULT CPLMPlayer::GetOverlayCorners(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4) {
  return overlays_->GetOverlayCorners(handle, p1, p2, p3, p4);
}
HRESULT CPLMPlayer::SetOverlayRotation(int32_t handle, int32_t degrees) {
  return overlays_->SetOverlayRotation(handle, degrees);
}
HRESULT CPLMPlayer::GetOverlayRotation(int32_t handle, int32_t* degrees) {
  return overlays_->GetOverlayRotation(handle, degrees);
}
HRESULT CPLMPlayer::SetOverlayTimeRange(int32_t handle, float start, float end) {
  return overlays_->SetOverlayTimeRange(handle, start, end);
}
HRESULT CPLMPlayer::GetOverlayTimeRange(int32_t handle, float* start, float* end) {
  return overlays_->GetOverlayTimeRange(handle, start, end);
}
// Takes the same four POINT outputs as GetOverlayCorners but asks the manager a separate question,
// so the two cannot be merged on their signatures.
HRESULT CPLMPlayer::GetOverlayBounds(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4) {
  return overlays_->GetOverlayBounds(handle, p1, p2, p3, p4);
}
HRESULT CPLMPlayer::GetOverlaySize(int32_t handle, int32_t* width, int32_t* height) {
  return overlays_->GetOverlaySize(handle, width, height);
}
HRESULT CPLMPlayer::GetOverlayOrder(int32_t handle, int32_t* z_order) {
  return overlays_->GetOverlayOrder(handle, z_order);
}
HRESULT CPLMPlayer::BringOverlayForward(int32_t handle) { return overlays_->BringOverlayForward(handle); }
HRESULT CPLMPlayer::SendOverlayBackward(int32_t handle) { return overlays_->SendOverlayBackward(handle); }
HRESULT CPLMPlayer::GetOverlayType(int32_t handle, int32_t* kind) { return overlays_->GetOverlayType(handle, kind); }
HRESULT CPLMPlayer::SetOverlayAttribute1(int32_t handle, const PLMAttribute1* record) {
  return overlays_->SetOverlayAttribute1(handle, record);
}
HRESULT CPLMPlayer::GetOverlayAttribute1(int32_t handle, PLMAttribute1* out) {
  return overlays_->GetOverlayAttribute1(handle, out);
}
HRESULT CPLMPlayer::SetOverlayAttribute2(int32_t handle, const PLMAttribute2* record) {
  return overlays_->SetOverlayAttribute2(handle, record);
}
HRESULT CPLMPlayer::GetOverlayAttribute2(int32_t handle, PLMAttribute2* out) {
  return overlays_->GetOverlayAttribute2(handle, out);
}
HRESULT CPLMPlayer::GetOverlayPicture(int32_t handle, char16_t* file_name) {
  return overlays_->GetOverlayPicture(handle, file_name);
}
HRESULT CPLMPlayer::SetOverlayPicture(int32_t handle, const char16_t* file_name) {
  return overlays_->SetOverlayPicture(handle, file_name);
}
HRESULT CPLMPlayer::SetPictureOption(int32_t handle, int32_t value) {
  return overlays_->SetPictureOption(handle, value);
}
HRESULT CPLMPlayer::LoadPiPSource(int32_t handle, const char16_t* source) {
  return overlays_->LoadPiPSource(handle, source);
}
HRESULT CPLMPlayer::ClearPiPKeyframes(int32_t handle) { return overlays_->ClearPiPKeyframes(handle); }
// The count goes in by value here, while GetPiPKeyframes passes a pointer to it so that the
// manager can write it. The array and count are not compared with each other, so the caller must
// make them agree.
HRESULT CPLMPlayer::SetPiPKeyframes(int32_t handle, const PLMKeyframe* frames, int32_t count) {
  return overlays_->SetPiPKeyframes(handle, frames, count);
}
HRESULT CPLMPlayer::GetPiPKeyframes(int32_t handle, PLMKeyframe* frames, int32_t* count) {
  return overlays_->GetPiPKeyframes(handle, frames, count);
}
HRESULT CPLMPlayer::SetOverlaySize(int32_t handle, int32_t width, int32_t height) {
  return overlays_->SetOverlaySize(handle, width, height);
}
HRESULT CPLMPlayer::SetPictureInfo(int32_t handle, const PLMPictureInfo* info) {
  return overlays_->SetPictureInfo(handle, info);
}
HRESULT CPLMPlayer::GetPictureInfo(int32_t handle, PLMPictureInfo* out) {
  return overlays_->GetPictureInfo(handle, out);
}
HRESULT CPLMPlayer::SetPictureAttribute(int32_t handle, const PLMPictureAttribute* record) {
  return overlays_->SetPictureAttribute(handle, record);
}
HRESULT CPLMPlayer::GetPictureAttribute(int32_t handle, PLMPictureAttribute* out) {
  return overlays_->GetPictureAttribute(handle, out);
}
HRESULT CPLMPlayer::SetTextOption(int32_t handle, int32_t value) { return overlays_->SetTextOption(handle, value); }
HRESULT CPLMPlayer::InsertText(int32_t handle, int32_t line, int32_t column, const char16_t* text) {
  return overlays_->InsertText(handle, line, column, text);
}
// Removal is by count from a line and column, whereas InsertText passes no length with its string.
// Range checks on line, column and count are left to the manager.
HRESULT CPLMPlayer::DeleteText(int32_t handle, int32_t line, int32_t column, int32_t count) {
  return overlays_->DeleteText(handle, line, column, count);
}
HRESULT CPLMPlayer::InsertTextLine(int32_t handle, int32_t line) { return overlays_->InsertTextLine(handle, line); }
HRESULT CPLMPlayer::DeleteTextLine(int32_t handle, int32_t line) { return overlays_->DeleteTextLine(handle, line); }
HRESULT CPLMPlayer::GetTextLineCount(int32_t handle, int32_t* count) {
  return overlays_->GetTextLineCount(handle, count);
}
HRESULT CPLMPlayer::GetTextLine(int32_t handle, int32_t line, char16_t* buffer, int32_t* length) {
  return overlays_->GetTextLine(handle, line, buffer, length);
}
HRESULT CPLMPlayer::GetTextPositionAt(int32_t handle, int32_t x, int32_t y, int32_t* line, int32_t* column) {
  return overlays_->GetTextPositionAt(handle, x, y, line, column);
}
HRESULT CPLMPlayer::GetTextCharRect(int32_t handle, int32_t line, int32_t column, POINT* p1, POINT* p2, POINT* p3,
                                    POINT* p4) {
  return overlays_->GetTextCharRect(handle, line, column, p1, p2, p3, p4);
}
HRESULT CPLMPlayer::SetTextFont(int32_t handle, const PLMFontRecord* font) {
  return overlays_->SetTextFont(handle, font);
}
HRESULT CPLMPlayer::GetTextFont(int32_t handle, PLMFontRecord* out) { return overlays_->GetTextFont(handle, out); }
// Shares PLMFontRecord with GetTextFont but reaches its own manager operation; the matching output
// type does not make them interchangeable.
HRESULT CPLMPlayer::GetTextFaceName(int32_t handle, PLMFontRecord* out) {
  return overlays_->GetTextFaceName(handle, out);
}
HRESULT CPLMPlayer::SetTextAttribute1(int32_t handle, const PLMTextAttribute1* record) {
  return overlays_->SetTextAttribute1(handle, record);
}
HRESULT CPLMPlayer::GetTextAttribute1(int32_t handle, PLMTextAttribute1* out) {
  return overlays_->GetTextAttribute1(handle, out);
}
HRESULT CPLMPlayer::SetTextAttribute2(int32_t handle, const PLMTextAttribute2* record) {
  return overlays_->SetTextAttribute2(handle, record);
}
HRESULT CPLMPlayer::GetTextAttribute2(int32_t handle, PLMTextAttribute2* out) {
  return overlays_->GetTextAttribute2(handle, out);
}
HRESULT CPLMPlayer::ClearTextKeyframes(int32_t handle) { return overlays_->ClearTextKeyframes(handle); }
// Text keyframes use their own record type, PLMTextKeyframe, so an array built for SetPiPKeyframes
// cannot be passed here without a cast.
HRESULT CPLMPlayer::SetTextKeyframes(int32_t handle, const PLMTextKeyframe* frames, int32_t count) {
  return overlays_->SetTextKeyframes(handle, frames, count);
}
HRESULT CPLMPlayer::GetTextKeyframes(int32_t handle, PLMTextKeyframe* frames, int32_t* count) {
  return overlays_->GetTextKeyframes(handle, frames, count);
}
// Works on pixels the caller supplies instead of an overlay handle. No width, height or pitch
// accompanies target, so this layer cannot check that the drawing fits. It takes no player lock,
// so the caller must keep target valid for the whole call.
HRESULT CPLMPlayer::DrawTitleText3(uint32_t* target, int32_t mode, const PLMTitleStyle* style, int32_t x, int32_t y,
                                   const char16_t* text, int32_t draw_argument, const char* key_name) {
  return overlays_->DrawTitleText3(target, mode, style, x, y, text, draw_argument, key_name);
}
// Carries a single integer and no target, so it is not a shorter form of DrawTitleText3.
HRESULT CPLMPlayer::DrawTitleText(int32_t value) { return overlays_->DrawTitleText(value); }
