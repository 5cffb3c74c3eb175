// IPLMPlayer: the timeline player's interface, handed out by the engine for
// interface id 32. 108 operations in this slot order, no destructor slot and
// no reference counting (the engine owns the player). Every operation
// answers an HRESULT: 0, 1 (S_FALSE) where a request could not be handed on
// or nothing was left to do, E_INVALIDARG, E_FAIL, E_NOTIMPL or a code from
// below. Words the interface does not type are uintptr_t.
//
// Overlay slots (44 to 48, 54 to 107) take the overlay manager's arguments:
// integer pixels of the 720 x 480 canvas, y downwards.
#pragma once

#include <cstdint>

#include "media/dvd_interfaces.h"
#include "timeline/plm_overlay.h"
#include "timeline/plm_records.h"
#include "timeline/plm_template_host.h"
#include "timeline/plm_timecode.h"
#include "timeline/plm_title_pip_host.h"
#include "types/hresult.h"
#include "types/wintypes.h"

// A forward declaration is enough, as the interface only names a pointer to it in ExportProject's
// callback.
struct PLMExportProgress;

// Results of the timeline player.
constexpr HRESULT E_PLM_NO_DISC = static_cast<HRESULT>(0x89040001u);
// The top bit is set, which makes the value negative as an HRESULT, so FAILED() catches it. The
// cast is needed because the literal does not fit a signed 32-bit integer.
constexpr HRESULT E_PLM_OPEN_FAILED = static_cast<HRESULT>(0x89040002u);

// Events the player posts to the engine's client.
constexpr int32_t EV_PLM_CLIP_MEDIA = 0x8702;
constexpr int32_t EV_PLM_VERSION = 0x8703;
constexpr int32_t EV_PLM_CLIP_ERROR = 0x8704;
constexpr int32_t EV_PLM_PRIMARY_CLIP = 0x8705;

// Callers reach each operation by its place in the virtual table, so the declaration order is part
// of the contract. Inserting, removing or swapping an entry makes code built against the old order
// call the wrong operation; a changed parameter list breaks such callers just as surely. Clips are
// addressed by track and 64-bit id, overlays by a 32-bit handle.
struct IPLMPlayer {
  virtual HRESULT Control(int32_t code, void* data, int32_t size, void* out, uintptr_t, uintptr_t) = 0;  // 0
  virtual HRESULT CloseProject() = 0;                                                                  // 1
  virtual HRESULT OpenProject(const char16_t* path) = 0;                                               // 2
  virtual HRESULT SaveProject(const char16_t* path) = 0;                                               // 3
  virtual HRESULT ResetProject() = 0;                                                                  // 4
  // The base in which the player converts timecodes to ticks. A caller that adds or subtracts
  // timecodes needs the same base to arrive at the same edges as ModifyClip.
  virtual HRESULT GetTickBase(int32_t* out) = 0;                                                       // 5
  // Tracks are numbered from 0, so a count of 3 means InsertClip accepts 0, 1 and 2 and answers
  // E_INVALIDARG for 3.
  virtual HRESULT GetTrackCount(int32_t* out) = 0;                                                     // 6
  virtual HRESULT AddTrack(const PLMTrackInfo* info, int32_t* out_index) = 0;                          // 7
  virtual HRESULT RemoveTrack(int32_t track) = 0;                                                      // 8
  virtual HRESULT SetTrackInfo(int32_t track, const PLMTrackInfo* info) = 0;                           // 9
  virtual HRESULT GetTrackInfo(int32_t track, PLMTrackInfo* out) = 0;                                  // 10
  virtual HRESULT GetClipCount(int32_t track, int32_t* out) = 0;                                       // 11
  // Answers E_INVALIDARG for a negative track or id and E_FAIL if the model did not move the clip.
  // Other clips may have new times afterwards, so a caller should read again any it has cached.
  virtual HRESULT MoveClip(int32_t track, int64_t clip_id, int32_t offset) = 0;                        // 12
  // Also empties the overlay host if the removed clip was the selected one, so a handle obtained
  // for it should not be used after this.
  virtual HRESULT RemoveClip(int32_t track, int64_t clip_id) = 0;                                      // 13
  // The id written to out_id is what the other clip calls expect together with the track. The
  // stored clip can differ from params, so read it back with GetClip if exact values matter.
  virtual HRESULT InsertClip(int32_t track, const PLMClipParams* params, int64_t* out_id) = 0;         // 14
  // Position must not be negative. If the model finds no clip there the answer is E_FAIL and out
  // is left as it was.
  virtual HRESULT GetClipAt(int32_t track, int32_t position, PLMClipParams* out) = 0;                  // 15
  virtual HRESULT GetClip(int32_t track, int64_t clip_id, PLMClipParams* out) = 0;                     // 16
  // Needs both the overlay's handle and the track its clip lies on; FindOverlayClip has outputs
  // for the track and the id when only the handle is known.
  virtual HRESULT GetOverlayClip(int32_t track, int32_t handle, PLMClipParams* out) = 0;               // 17
  // The type in params must match the stored clip's type, or the call answers E_FAIL and changes
  // nothing; to change a type, remove the clip and insert a new one. For types 1 and 2 the stop is
  // worked out from the scene range, so the stop read back may differ from the one passed.
  virtual HRESULT ModifyClip(int32_t track, int64_t clip_id, const PLMClipParams* params) = 0;         // 18
  // Count is in char16_t units, not bytes. Passing 0 clears the text, and a null text is accepted
  // only then or with a negative count.
  virtual HRESULT SetClipUserData(int32_t track, int64_t clip_id, const char16_t* text, int32_t count) = 0;  // 19
  // Count is written on success even when buffer is null, so ask for the size first, allocate that
  // many char16_t units and call again. The value count holds on entry is not read, and no
  // terminator is added to the copied units.
  virtual HRESULT GetClipUserData(int32_t track, int64_t clip_id, char16_t* buffer, int32_t* count) = 0;     // 20
  // The callback is a plain function pointer, so a lambda with captures cannot be passed. Context
  // is 32 bits wide and cannot carry a pointer in a 64-bit build; use an index or a key instead.
  virtual HRESULT ExportProject(const char16_t* path, void (*callback)(PLMExportProgress*), int32_t context) = 0;  // 21
  virtual HRESULT SetProjectInfo(const PLMProjectInfo* info) = 0;                                      // 22
  virtual HRESULT ReadProjectInfo(const char16_t* path, PLMProjectInfo* out) = 0;                      // 23
  virtual HRESULT GetProjectInfo(PLMProjectInfo* out) = 0;                                             // 24
  // Holds its place in the table: without it SetUIData would slide from slot 26 to 25, and
  // everything after it would move as well.
  virtual HRESULT Reserved25(uintptr_t) = 0;                                                           // 25
  virtual HRESULT SetUIData(const char16_t* text, int32_t count) = 0;                                  // 26
  // Keeps its three untyped words too, since the number of arguments is part of what a caller
  // compiled against the slot relies on.
  virtual HRESULT Reserved27(uintptr_t, uintptr_t, uintptr_t) = 0;                                     // 27
  virtual HRESULT GetUIData(char16_t* buffer, int32_t* length) = 0;                                    // 28
  virtual HRESULT GetTotalTime(PLMTimecode* out) = 0;                                                  // 29
  virtual HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) = 0;                            // 30
  virtual HRESULT Play(int32_t flag) = 0;                                                              // 31
  virtual HRESULT Run() = 0;                                                                           // 32
  virtual HRESULT Pause() = 0;                                                                         // 33
  virtual HRESULT Stop(int32_t wait) = 0;                                                              // 34
  virtual HRESULT Seek(uint32_t timeCode) = 0;                                                         // 35
  virtual HRESULT RefreshPosition() = 0;                                                               // 36
  virtual HRESULT GetState(int32_t timeout, int32_t* state, void* unused) = 0;                         // 37
  virtual HRESULT SetFilterPropertyBlock(void* a, void* b) = 0;                                        // 38
  // Reports a clip as track and id, ready for the clip calls, while HitTestOverlays in slot 55
  // reports overlay handles.
  virtual HRESULT HitTestClips(int32_t x, int32_t y, int32_t kind_mask, int32_t* out_track, int64_t* out_id,
                               int32_t* out_count) = 0;                                                // 39
  virtual HRESULT GetAssociatedClip(int32_t track, int64_t clip_id, int32_t* out_track, int64_t* out_id) = 0;  // 40
  // Goes from an overlay's handle to the track and id that the clip calls take, which links the
  // two ways of addressing.
  virtual HRESULT FindOverlayClip(int32_t handle, int32_t* out_track, int64_t* out_id) = 0;            // 41
  // Path and opened must both be given. The source is opened by the substitute audio mixer found
  // through the engine, so the call fails if there is none, and otherwise answers with the mixer's
  // own result.
  virtual HRESULT OpenFilterSource(const char16_t* path, int32_t* opened) = 0;                         // 42
  virtual HRESULT PlayRange(PLMTimecode start, PLMTimecode end) = 0;                                   // 43
  virtual HRESULT SelectTemplateClip(int32_t track, int64_t clip_id) = 0;                              // 44
  virtual HRESULT LoadTemplateScript(const char16_t* text) = 0;                                        // 45
  // The handle written here is what the overlay slots further down take as their first argument;
  // it is not a clip id.
  virtual HRESULT AddOverlay(int32_t kind, int32_t ignored, int32_t* out_handle) = 0;                  // 46
  virtual HRESULT RemoveOverlay(int32_t handle) = 0;                                                   // 47
  virtual HRESULT GetOverlays(int32_t* handles, int32_t* count) = 0;                                   // 48
  // This and the next four slots share one pattern: the model reorders, then live and prepared
  // overlay clips reread their index and a redraw is requested. E_FAIL can mean that the model
  // refused, or that the order did change but the clip could not be shown, so read the order back
  // before trying again.
  virtual HRESULT BringClipForward(int32_t track, int64_t clip_id) = 0;                                // 49
  virtual HRESULT SendClipBackward(int32_t track, int64_t clip_id) = 0;                                // 50
  virtual HRESULT BringClipToFront(int32_t track, int64_t clip_id) = 0;                                // 51
  virtual HRESULT SendClipToBack(int32_t track, int64_t clip_id) = 0;                                  // 52
  // Sets an index outright instead of moving relative to other clips. The track must not be
  // negative; whether the index is acceptable is left to the model.
  virtual HRESULT SetClipOrder(int32_t track, int64_t clip_id, int32_t z_index) = 0;                   // 53
  virtual HRESULT GetClipOrder(int32_t track, int64_t clip_id, int32_t* out) = 0;                      // 54
  virtual HRESULT HitTestOverlays(int32_t x, int32_t y, int32_t kind_mask, int32_t* handles, int32_t* count,
                                  int32_t* top) = 0;                                                   // 55
  // Another place holder; dropping it would shift all the overlay slots from 57 on.
  virtual HRESULT Reserved56(uintptr_t, uintptr_t, uintptr_t) = 0;                                     // 56
  virtual HRESULT SetOverlayPosition(int32_t handle, int32_t x, int32_t y) = 0;                        // 57
  virtual HRESULT GetOverlayPosition(int32_t handle, int32_t* x, int32_t* y) = 0;                      // 58
  // The corners go in as eight separate integers, x before y for each point, whereas slot 60 hands
  // back four POINT values.
  virtual HRESULT SetOverlayCorners(int32_t handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                    int32_t y3, int32_t x4, int32_t y4) = 0;                           // 59
  virtual HRESULT GetOverlayCorners(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4) = 0;   // 60
  // Whole degrees only, so a caller's fractional angle is cut off by the conversion to int32_t.
  virtual HRESULT SetOverlayRotation(int32_t handle, int32_t degrees) = 0;                             // 61
  virtual HRESULT GetOverlayRotation(int32_t handle, int32_t* degrees) = 0;                            // 62
  // Start and end are floats here, unlike the PLMTimecode edges of a clip, so values cannot be
  // passed from one to the other without conversion.
  virtual HRESULT SetOverlayTimeRange(int32_t handle, float start, float end) = 0;                     // 63
  virtual HRESULT GetOverlayTimeRange(int32_t handle, float* start, float* end) = 0;                   // 64
  virtual HRESULT GetOverlayBounds(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4) = 0;    // 65
  virtual HRESULT GetOverlaySize(int32_t handle, int32_t* width, int32_t* height) = 0;                 // 66
  virtual HRESULT GetOverlayOrder(int32_t handle, int32_t* z_order) = 0;                               // 67
  virtual HRESULT BringOverlayForward(int32_t handle) = 0;                                             // 68
  virtual HRESULT SendOverlayBackward(int32_t handle) = 0;                                             // 69
  virtual HRESULT GetOverlayType(int32_t handle, int32_t* kind) = 0;                                   // 70
  virtual HRESULT SetOverlayAttribute1(int32_t handle, const PLMAttribute1* record) = 0;               // 71
  virtual HRESULT GetOverlayAttribute1(int32_t handle, PLMAttribute1* out) = 0;                        // 72
  virtual HRESULT SetOverlayAttribute2(int32_t handle, const PLMAttribute2* record) = 0;               // 73
  virtual HRESULT GetOverlayAttribute2(int32_t handle, PLMAttribute2* out) = 0;                        // 74
  virtual HRESULT GetOverlayPicture(int32_t handle, char16_t* file_name) = 0;                          // 75
  virtual HRESULT SetOverlayPicture(int32_t handle, const char16_t* file_name) = 0;                    // 76
  virtual HRESULT SetPictureOption(int32_t handle, int32_t value) = 0;                                 // 77
  virtual HRESULT LoadPiPSource(int32_t handle, const char16_t* source) = 0;                           // 78
  virtual HRESULT ClearPiPKeyframes(int32_t handle) = 0;                                               // 79
  virtual HRESULT SetPiPKeyframes(int32_t handle, const PLMKeyframe* frames, int32_t count) = 0;       // 80
  virtual HRESULT GetPiPKeyframes(int32_t handle, PLMKeyframe* frames, int32_t* count) = 0;            // 81
  // Stands far from GetOverlaySize in slot 66, and the pair cannot be brought together without
  // renumbering the slots between them.
  virtual HRESULT SetOverlaySize(int32_t handle, int32_t width, int32_t height) = 0;                   // 82
  virtual HRESULT SetPictureInfo(int32_t handle, const PLMPictureInfo* info) = 0;                      // 83
  virtual HRESULT GetPictureInfo(int32_t handle, PLMPictureInfo* out) = 0;                             // 84
  virtual HRESULT SetPictureAttribute(int32_t handle, const PLMPictureAttribute* record) = 0;          // 85
  virtual HRESULT GetPictureAttribute(int32_t handle, PLMPictureAttribute* out) = 0;                   // 86
  virtual HRESULT SetTextOption(int32_t handle, int32_t value) = 0;                                    // 87
  // Text is addressed by line and column throughout this group, so an insertion or deletion can
  // make positions a caller has kept point at other characters.
  virtual HRESULT InsertText(int32_t handle, int32_t line, int32_t column, const char16_t* text) = 0;  // 88
  virtual HRESULT DeleteText(int32_t handle, int32_t line, int32_t column, int32_t count) = 0;         // 89
  virtual HRESULT InsertTextLine(int32_t handle, int32_t line) = 0;                                    // 90
  virtual HRESULT DeleteTextLine(int32_t handle, int32_t line) = 0;                                    // 91
  virtual HRESULT GetTextLineCount(int32_t handle, int32_t* count) = 0;                                // 92
  virtual HRESULT GetTextLine(int32_t handle, int32_t line, char16_t* buffer, int32_t* length) = 0;    // 93
  virtual HRESULT GetTextPositionAt(int32_t handle, int32_t x, int32_t y, int32_t* line, int32_t* column) = 0;  // 94
  // Four points can describe a character box that is turned with its overlay, which a plain
  // rectangle could not.
  virtual HRESULT GetTextCharRect(int32_t handle, int32_t line, int32_t column, POINT* p1, POINT* p2, POINT* p3,
                                  POINT* p4) = 0;                                                      // 95
  virtual HRESULT SetTextFont(int32_t handle, const PLMFontRecord* font) = 0;                          // 96
  virtual HRESULT GetTextFont(int32_t handle, PLMFontRecord* out) = 0;                                 // 97
  // Takes a whole PLMFontRecord even though its name speaks of the face alone, so the caller must
  // provide the full structure and not just a name buffer.
  virtual HRESULT GetTextFaceName(int32_t handle, PLMFontRecord* out) = 0;                             // 98
  virtual HRESULT SetTextAttribute1(int32_t handle, const PLMTextAttribute1* record) = 0;              // 99
  virtual HRESULT GetTextAttribute1(int32_t handle, PLMTextAttribute1* out) = 0;                       // 100
  virtual HRESULT SetTextAttribute2(int32_t handle, const PLMTextAttribute2* record) = 0;              // 101
  virtual HRESULT GetTextAttribute2(int32_t handle, PLMTextAttribute2* out) = 0;                       // 102
  virtual HRESULT ClearTextKeyframes(int32_t handle) = 0;                                              // 103
  virtual HRESULT SetTextKeyframes(int32_t handle, const PLMTextKeyframe* frames, int32_t count) = 0;  // 104
  virtual HRESULT GetTextKeyframes(int32_t handle, PLMTextKeyframe* frames, int32_t* count) = 0;       // 105
  // Text is UTF-16 but key_name is a narrow string, so the two cannot be swapped or share a
  // buffer.
  virtual HRESULT DrawTitleText3(uint32_t* target, int32_t mode, const PLMTitleStyle* style, int32_t x, int32_t y,
                                 const char16_t* text, int32_t draw_argument, const char* key_name) = 0;  // 106
  // The last slot. A new operation belongs after this one, where it leaves the numbers 0 to 107 as
  // they are.
  virtual HRESULT DrawTitleText(int32_t value) = 0;                                                    // 107

 protected:
  // Being protected, it stops callers from deleting the player through this interface. Being
  // non-virtual, it adds nothing to the table, so the player has to be deleted as a CPLMPlayer, as
  // the creator entry's destroy does.
  ~IPLMPlayer() = default;
};
