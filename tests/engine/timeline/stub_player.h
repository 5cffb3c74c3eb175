// A timeline player that answers E_NOTIMPL to every operation: tests derive
// recording players from it and override only what they watch.
#pragma once

#include "timeline/plm_player_interface.h"

namespace lumi::test {

// Holds no fields and does nothing but return, so no call changes what a later one answers.
// Arguments are left unnamed and unread, and nothing is written through a pointer: after a call
// the caller's variables hold what they held before. Each method is marked override, so a
// signature changed in IPLMPlayer stops the build here instead of leaving a method that overrides
// nothing. A pure virtual added there needs an entry here too, or this class turns abstract and
// recorders that lack the method can't be created.
class StubPlayer : public IPLMPlayer {
 public:
  // Virtual, so deleting a recorder through a StubPlayer pointer also runs the recorder's own
  // destructor.
  virtual ~StubPlayer() = default;
  HRESULT Control(int32_t, void*, int32_t, void*, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT CloseProject() override { return E_NOTIMPL; }
  // The text arrives as a bare pointer, and the signature promises nothing about its life after
  // the call. A recorder that checks it later should keep a copy of the characters, not the
  // pointer.
  HRESULT OpenProject(const char16_t*) override { return E_NOTIMPL; }
  HRESULT SaveProject(const char16_t*) override { return E_NOTIMPL; }
  HRESULT ResetProject() override { return E_NOTIMPL; }
  // E_NOTIMPL is a negative HRESULT, so FAILED() is true for it and the tick base stays unset.
  // Code under test that divides by the base or converts time codes with it needs an override that
  // writes a value and returns S_OK.
  HRESULT GetTickBase(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetTrackCount(int32_t*) override { return E_NOTIMPL; }
  HRESULT AddTrack(const PLMTrackInfo*, int32_t*) override { return E_NOTIMPL; }
  HRESULT RemoveTrack(int32_t) override { return E_NOTIMPL; }
  HRESULT SetTrackInfo(int32_t, const PLMTrackInfo*) override { return E_NOTIMPL; }
  HRESULT GetTrackInfo(int32_t, PLMTrackInfo*) override { return E_NOTIMPL; }
  // A failure here differs from an empty track: no 0 is stored, so a loop that takes its bound
  // from the count without looking at the result runs on whatever the variable held.
  HRESULT GetClipCount(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT MoveClip(int32_t, int64_t, int32_t) override { return E_NOTIMPL; }
  HRESULT RemoveClip(int32_t, int64_t) override { return E_NOTIMPL; }
  HRESULT InsertClip(int32_t, const PLMClipParams*, int64_t*) override { return E_NOTIMPL; }
  HRESULT GetClipAt(int32_t, int32_t, PLMClipParams*) override { return E_NOTIMPL; }
  HRESULT GetClip(int32_t, int64_t, PLMClipParams*) override { return E_NOTIMPL; }
  HRESULT GetOverlayClip(int32_t, int32_t, PLMClipParams*) override { return E_NOTIMPL; }
  HRESULT ModifyClip(int32_t, int64_t, const PLMClipParams*) override { return E_NOTIMPL; }
  HRESULT SetClipUserData(int32_t, int64_t, const char16_t*, int32_t) override { return E_NOTIMPL; }
  // Neither the buffer nor the length is touched, so the buffer isn't even terminated; a test that
  // prints it after the call must have filled it first.
  HRESULT GetClipUserData(int32_t, int64_t, char16_t*, int32_t*) override { return E_NOTIMPL; }
  // The progress callback is dropped without being called. A test that waits for progress has to
  // override this and call it.
  HRESULT ExportProject(const char16_t*, void (*)(PLMExportProgress*), int32_t) override { return E_NOTIMPL; }
  HRESULT SetProjectInfo(const PLMProjectInfo*) override { return E_NOTIMPL; }
  HRESULT ReadProjectInfo(const char16_t*, PLMProjectInfo*) override { return E_NOTIMPL; }
  HRESULT GetProjectInfo(PLMProjectInfo*) override { return E_NOTIMPL; }
  // The number in the name is the method's place in this list, counting Control as 0; Reserved27
  // and Reserved56 fit the same count. The order of overrides here doesn't set the vtable order,
  // which comes from IPLMPlayer.
  HRESULT Reserved25(uintptr_t) override { return E_NOTIMPL; }
  HRESULT SetUIData(const char16_t*, int32_t) override { return E_NOTIMPL; }
  HRESULT Reserved27(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT GetUIData(char16_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetTotalTime(PLMTimecode*) override { return E_NOTIMPL; }
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2*) override { return E_NOTIMPL; }
  // No play state is kept: after Play, Run, Pause or Stop, GetState still fails. A recorder that
  // needs them to agree must override them together and hold the state itself.
  HRESULT Play(int32_t) override { return E_NOTIMPL; }
  HRESULT Run() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Stop(int32_t) override { return E_NOTIMPL; }
  HRESULT Seek(uint32_t) override { return E_NOTIMPL; }
  HRESULT RefreshPosition() override { return E_NOTIMPL; }
  HRESULT GetState(int32_t, int32_t*, void*) override { return E_NOTIMPL; }
  HRESULT SetFilterPropertyBlock(void*, void*) override { return E_NOTIMPL; }
  // Failure isn't the same as a miss: the three outputs keep their old values, so a caller must
  // test the result before reading them.
  HRESULT HitTestClips(int32_t, int32_t, int32_t, int32_t*, int64_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetAssociatedClip(int32_t, int64_t, int32_t*, int64_t*) override { return E_NOTIMPL; }
  HRESULT FindOverlayClip(int32_t, int32_t*, int64_t*) override { return E_NOTIMPL; }
  HRESULT OpenFilterSource(const char16_t*, int32_t*) override { return E_NOTIMPL; }
  // Both time codes come by value, so a recorder can store them as they are.
  HRESULT PlayRange(PLMTimecode, PLMTimecode) override { return E_NOTIMPL; }
  HRESULT SelectTemplateClip(int32_t, int64_t) override { return E_NOTIMPL; }
  HRESULT LoadTemplateScript(const char16_t*) override { return E_NOTIMPL; }
  HRESULT AddOverlay(int32_t, int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT RemoveOverlay(int32_t) override { return E_NOTIMPL; }
  HRESULT GetOverlays(int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT BringClipForward(int32_t, int64_t) override { return E_NOTIMPL; }
  HRESULT SendClipBackward(int32_t, int64_t) override { return E_NOTIMPL; }
  HRESULT BringClipToFront(int32_t, int64_t) override { return E_NOTIMPL; }
  HRESULT SendClipToBack(int32_t, int64_t) override { return E_NOTIMPL; }
  HRESULT SetClipOrder(int32_t, int64_t, int32_t) override { return E_NOTIMPL; }
  HRESULT GetClipOrder(int32_t, int64_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT HitTestOverlays(int32_t, int32_t, int32_t, int32_t*, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT Reserved56(uintptr_t, uintptr_t, uintptr_t) override { return E_NOTIMPL; }
  HRESULT SetOverlayPosition(int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT GetOverlayPosition(int32_t, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT SetOverlayCorners(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    // All nine parameters are int32_t, so the compiler can't notice two of them swapped in an
    // override; a test should pass nine different values to prove the order.
    return E_NOTIMPL;
  }
  HRESULT GetOverlayCorners(int32_t, POINT*, POINT*, POINT*, POINT*) override { return E_NOTIMPL; }
  HRESULT SetOverlayRotation(int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT GetOverlayRotation(int32_t, int32_t*) override { return E_NOTIMPL; }
  // The range is in float. An override written with double is a different function: with the
  // override keyword it fails to compile, without it this one still answers.
  HRESULT SetOverlayTimeRange(int32_t, float, float) override { return E_NOTIMPL; }
  HRESULT GetOverlayTimeRange(int32_t, float*, float*) override { return E_NOTIMPL; }
  HRESULT GetOverlayBounds(int32_t, POINT*, POINT*, POINT*, POINT*) override { return E_NOTIMPL; }
  HRESULT GetOverlaySize(int32_t, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetOverlayOrder(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT BringOverlayForward(int32_t) override { return E_NOTIMPL; }
  HRESULT SendOverlayBackward(int32_t) override { return E_NOTIMPL; }
  HRESULT GetOverlayType(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT SetOverlayAttribute1(int32_t, const PLMAttribute1*) override { return E_NOTIMPL; }
  HRESULT GetOverlayAttribute1(int32_t, PLMAttribute1*) override { return E_NOTIMPL; }
  HRESULT SetOverlayAttribute2(int32_t, const PLMAttribute2*) override { return E_NOTIMPL; }
  HRESULT GetOverlayAttribute2(int32_t, PLMAttribute2*) override { return E_NOTIMPL; }
  // No length is passed with the buffer, so an override that writes text can't learn the room from
  // the call and must agree on it with the caller.
  HRESULT GetOverlayPicture(int32_t, char16_t*) override { return E_NOTIMPL; }
  HRESULT SetOverlayPicture(int32_t, const char16_t*) override { return E_NOTIMPL; }
  HRESULT SetPictureOption(int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT LoadPiPSource(int32_t, const char16_t*) override { return E_NOTIMPL; }
  HRESULT ClearPiPKeyframes(int32_t) override { return E_NOTIMPL; }
  HRESULT SetPiPKeyframes(int32_t, const PLMKeyframe*, int32_t) override { return E_NOTIMPL; }
  // Both the array and the count stay as the caller set them, so a count preset to 8 still reads 8
  // though no keyframe was delivered.
  HRESULT GetPiPKeyframes(int32_t, PLMKeyframe*, int32_t*) override { return E_NOTIMPL; }
  HRESULT SetOverlaySize(int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT SetPictureInfo(int32_t, const PLMPictureInfo*) override { return E_NOTIMPL; }
  HRESULT GetPictureInfo(int32_t, PLMPictureInfo*) override { return E_NOTIMPL; }
  HRESULT SetPictureAttribute(int32_t, const PLMPictureAttribute*) override { return E_NOTIMPL; }
  HRESULT GetPictureAttribute(int32_t, PLMPictureAttribute*) override { return E_NOTIMPL; }
  HRESULT SetTextOption(int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT InsertText(int32_t, int32_t, int32_t, const char16_t*) override { return E_NOTIMPL; }
  HRESULT DeleteText(int32_t, int32_t, int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT InsertTextLine(int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT DeleteTextLine(int32_t, int32_t) override { return E_NOTIMPL; }
  HRESULT GetTextLineCount(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetTextLine(int32_t, int32_t, char16_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetTextPositionAt(int32_t, int32_t, int32_t, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetTextCharRect(int32_t, int32_t, int32_t, POINT*, POINT*, POINT*, POINT*) override { return E_NOTIMPL; }
  HRESULT SetTextFont(int32_t, const PLMFontRecord*) override { return E_NOTIMPL; }
  HRESULT GetTextFont(int32_t, PLMFontRecord*) override { return E_NOTIMPL; }
  HRESULT GetTextFaceName(int32_t, PLMFontRecord*) override { return E_NOTIMPL; }
  HRESULT SetTextAttribute1(int32_t, const PLMTextAttribute1*) override { return E_NOTIMPL; }
  HRESULT GetTextAttribute1(int32_t, PLMTextAttribute1*) override { return E_NOTIMPL; }
  HRESULT SetTextAttribute2(int32_t, const PLMTextAttribute2*) override { return E_NOTIMPL; }
  HRESULT GetTextAttribute2(int32_t, PLMTextAttribute2*) override { return E_NOTIMPL; }
  HRESULT ClearTextKeyframes(int32_t) override { return E_NOTIMPL; }
  HRESULT SetTextKeyframes(int32_t, const PLMTextKeyframe*, int32_t) override { return E_NOTIMPL; }
  HRESULT GetTextKeyframes(int32_t, PLMTextKeyframe*, int32_t*) override { return E_NOTIMPL; }
  HRESULT DrawTitleText3(uint32_t*, int32_t, const PLMTitleStyle*, int32_t, int32_t, const char16_t*, int32_t,
                         const char*) override {
    // The uint32_t buffer is left as it came, so a test that compares its contents sees its own
    // fill values.
    return E_NOTIMPL;
  }
  HRESULT DrawTitleText(int32_t) override { return E_NOTIMPL; }
};

}  // namespace lumi::test
