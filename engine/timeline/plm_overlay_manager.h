// CPLMOverlayManager: the timeline player's single point of overlay
// editing. The client selects one prepared template clip; every overlay
// operation then works on that clip's template host and overlay entries,
// under the manager's lock. The manager also owns the player's overlay
// handles (a counter that starts at 0 with the manager, so the first handle
// is 1) and the map of every handle to the clip that owns it.
//
// Each overlay slot of the player's interface is one manager operation
// here, with the slot's arguments and answers; the player forwards them.
// Clients speak integer pixels of the 720 x 480 canvas, y downwards; the
// host keeps placements normalised and centre-based, text frames in a
// 320 x 240 space. Float-to-integer conversions truncate.
//
// Lock order: player lock, engine lock, manager lock, project lock. The
// operations that read the model (SelectTemplateClip, GetClipOrder,
// SetOverlayTimeRange) read it before they take the manager's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sync/sync.h"
#include "timeline/plm_overlay.h"
#include "timeline/plm_template_host.h"
#include "timeline/plm_title_pip_host.h"
#include "types/hresult.h"
#include "types/wintypes.h"

class CPLMEngine;

class CPLMOverlayManager : public IPLMOverlayHitTest {
 public:
  // The engine is read by the slots that need the model (none: they fail).
  explicit CPLMOverlayManager(CPLMEngine* engine = nullptr);
  virtual ~CPLMOverlayManager();
  CPLMOverlayManager(const CPLMOverlayManager&) = delete;
  CPLMOverlayManager& operator=(const CPLMOverlayManager&) = delete;

  // ---- Handles ----
  // A new handle (atomic; the first is 1).
  int32_t NewHandle();
  // Enters each entry's handle in the map with the clip's id.
  void RegisterHandles(const PLMOverlayList& entries, int64_t clip_id);
  // The clip that owns a handle; false when the map does not hold it.
  bool FindHandleClip(int32_t handle, int64_t* clip_id);
  // Empties the map (a project's handles name nothing in the next one).
  void ClearHandles();

  // ---- Selection and the entry list ----
  HRESULT SetHost(IPLMTemplateHost* host, PLMOverlayList* entries);
  HRESULT ClearHost();
  int32_t SelectedTrack();
  int64_t SelectedClipId();
  // Index in the entry vector, or -1.
  int32_t FindOverlay(int32_t handle);
  HRESULT AddOverlay(int32_t kind, int32_t ignored, int32_t* out_handle);
  HRESULT RemoveOverlay(int32_t handle);
  HRESULT GetOverlayHandles(std::vector<int32_t>* out);
  HRESULT LoadScript(const char16_t* text);
  // Enter and leave the lock whatever the answer (E_FAIL without a
  // selection), so every Lock pairs with one Unlock.
  HRESULT Lock(IPLMTemplateHost* unused = nullptr);
  HRESULT Unlock();

  // ---- Slots ----
  HRESULT SelectTemplateClip(int32_t track, int64_t clip_id);                          // 44
  HRESULT LoadTemplateScript(const char16_t* text) { return LoadScript(text); }       // 45
  HRESULT GetOverlays(int32_t* handles, int32_t* count);                              // 48
  HRESULT GetClipOrder(int32_t track, int64_t clip_id, int32_t* out);                 // 54
  // 55: 1 with nothing written when nothing is hit; else the count, the
  // handles when an array is given, the top handle; 0.
  HRESULT HitTestOverlays(int32_t x, int32_t y, int32_t kind_mask, int32_t* handles, int32_t* count,
                          int32_t* top);
  HRESULT SetOverlayPosition(int32_t handle, int32_t x, int32_t y);                   // 57
  HRESULT GetOverlayPosition(int32_t handle, int32_t* x, int32_t* y);                 // 58
  HRESULT SetOverlayCorners(int32_t handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                            int32_t x4, int32_t y4);                                  // 59
  HRESULT GetOverlayCorners(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4);  // 60
  HRESULT SetOverlayRotation(int32_t handle, int32_t degrees);                         // 61
  HRESULT GetOverlayRotation(int32_t handle, int32_t* degrees);                        // 62
  HRESULT SetOverlayTimeRange(int32_t handle, float start, float end);                 // 63
  HRESULT GetOverlayTimeRange(int32_t handle, float* start, float* end);               // 64
  HRESULT GetOverlayBounds(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4);   // 65
  HRESULT GetOverlaySize(int32_t handle, int32_t* width, int32_t* height);             // 66
  HRESULT GetOverlayOrder(int32_t handle, int32_t* z_order);                           // 67
  HRESULT BringOverlayForward(int32_t handle);                                         // 68
  HRESULT SendOverlayBackward(int32_t handle);                                         // 69
  HRESULT GetOverlayType(int32_t handle, int32_t* kind);                               // 70
  HRESULT SetOverlayAttribute1(int32_t handle, const PLMAttribute1* record);           // 71
  HRESULT GetOverlayAttribute1(int32_t handle, PLMAttribute1* out);                    // 72
  HRESULT SetOverlayAttribute2(int32_t handle, const PLMAttribute2* record);           // 73
  HRESULT GetOverlayAttribute2(int32_t handle, PLMAttribute2* out);                    // 74
  HRESULT GetOverlayPicture(int32_t handle, char16_t* file_name);                      // 75 (260 characters)
  HRESULT SetOverlayPicture(int32_t handle, const char16_t* file_name);                // 76
  HRESULT SetPictureOption(int32_t handle, int32_t value);                             // 77
  HRESULT LoadPiPSource(int32_t handle, const char16_t* source);                       // 78
  HRESULT ClearPiPKeyframes(int32_t handle);                                           // 79
  HRESULT SetPiPKeyframes(int32_t handle, const PLMKeyframe* frames, int32_t count);   // 80
  HRESULT GetPiPKeyframes(int32_t handle, PLMKeyframe* frames, int32_t* count);        // 81
  HRESULT SetOverlaySize(int32_t handle, int32_t width, int32_t height);               // 82
  HRESULT SetPictureInfo(int32_t handle, const PLMPictureInfo* info);                  // 83
  HRESULT GetPictureInfo(int32_t handle, PLMPictureInfo* out);                         // 84
  HRESULT SetPictureAttribute(int32_t handle, const PLMPictureAttribute* record);      // 85
  HRESULT GetPictureAttribute(int32_t handle, PLMPictureAttribute* out);               // 86
  HRESULT SetTextOption(int32_t handle, int32_t value);                                // 87
  HRESULT InsertText(int32_t handle, int32_t line, int32_t column, const char16_t* text);  // 88
  HRESULT DeleteText(int32_t handle, int32_t line, int32_t column, int32_t count);     // 89
  HRESULT InsertTextLine(int32_t handle, int32_t line);                                // 90
  HRESULT DeleteTextLine(int32_t handle, int32_t line);                                // 91
  HRESULT GetTextLineCount(int32_t handle, int32_t* count);                            // 92
  HRESULT GetTextLine(int32_t handle, int32_t line, char16_t* buffer, int32_t* length);  // 93
  HRESULT GetTextPositionAt(int32_t handle, int32_t x, int32_t y, int32_t* line, int32_t* column);  // 94
  HRESULT GetTextCharRect(int32_t handle, int32_t line, int32_t column, POINT* p1, POINT* p2, POINT* p3,
                          POINT* p4);                                                  // 95
  HRESULT SetTextFont(int32_t handle, const PLMFontRecord* font);                      // 96
  HRESULT GetTextFont(int32_t handle, PLMFontRecord* out);                             // 97
  HRESULT GetTextFaceName(int32_t handle, PLMFontRecord* out);                         // 98
  HRESULT SetTextAttribute1(int32_t handle, const PLMTextAttribute1* record);          // 99
  HRESULT GetTextAttribute1(int32_t handle, PLMTextAttribute1* out);                   // 100
  HRESULT SetTextAttribute2(int32_t handle, const PLMTextAttribute2* record);          // 101
  HRESULT GetTextAttribute2(int32_t handle, PLMTextAttribute2* out);                   // 102
  HRESULT ClearTextKeyframes(int32_t handle);                                          // 103
  HRESULT SetTextKeyframes(int32_t handle, const PLMTextKeyframe* frames, int32_t count);  // 104
  HRESULT GetTextKeyframes(int32_t handle, PLMTextKeyframe* frames, int32_t* count);   // 105
  // 106: one title drawn through "ZUR_Title2.dll" (mode 1 only).
  HRESULT DrawTitleText3(uint32_t* target, int32_t mode, const PLMTitleStyle* style, int32_t x, int32_t y,
                         const char16_t* text, int32_t draw_argument, const char* key_name);
  HRESULT DrawTitleText(int32_t value);                                                // 107

  // ---- Hit testing ----
  // Every entry whose kind shares a bit with the mask and whose bounds
  // contain the point; the top handle is the hit of greatest z-order (-1
  // for none). Answers 0.
  HRESULT HitTestOverlays(int32_t x, int32_t y, int32_t kind_mask, std::vector<int32_t>* handles, int32_t* top);
  // Points on an edge are inside; a quad of zero area contains nothing.
  static bool IsPointInQuad(float x, float y, const POINT quad[4]);
  // IPLMOverlayHitTest: a temporary manager over the clip's host and
  // entries counts the hits, leaving the host alone.
  int32_t CountOverlaysAt(IPLMTemplateHost* host, PLMOverlayList* entries, int32_t x, int32_t y,
                          int32_t kind_mask) override;

 private:
  struct Target;
  // Finds the overlay and its item; E_FAIL without a selection, for an
  // unknown handle or when the host gives no item. Under the lock.
  HRESULT Resolve(int32_t handle, Target* out);
  HRESULT Canvas(PLMCanvas* out);
  HRESULT Bounds(const Target& t, POINT out[4]);
  HRESULT PicturePosition(const Target& t, int32_t* x, int32_t* y);
  HRESULT PictureSize(const Target& t, int32_t* width, int32_t* height);
  HRESULT ReadText(const Target& t, std::u16string* text);
  HRESULT LocateLine(const std::u16string& text, int32_t line, int32_t* start, int32_t* length);
  HRESULT TextCharQuad(const Target& t, int32_t position, POINT out[4]);
  HRESULT MoveOverlay(int32_t handle, bool forward);
  // Attribute record 1 or 2 of a picture overlay, or of a text overlay
  // (read at and applied to the whole text, the part the text item holds).
  template <class Record>
  HRESULT SetAttributeRecord(int32_t handle, const Record* record);
  template <class Record>
  HRESULT GetAttributeRecord(int32_t handle, Record* out);
  // A passed-through record of a picture overlay (kinds 17 and 256; text:
  // E_FAIL; other kinds: 0), copied field by field.
  template <class Record>
  HRESULT SetPictureRecord(int32_t handle, const Record* record, HRESULT (IPLMPictureItem::*set)(const Record*));
  template <class Record>
  HRESULT GetPictureRecord(int32_t handle, Record* out, HRESULT (IPLMPictureItem::*get)(Record*));
  // A passed-through record of a text overlay: set, then applied to the
  // whole text (the set's answer); read with its negative answer passed on.
  template <class Record>
  HRESULT SetTextRecord(int32_t handle, const Record* record, HRESULT (IPLMTextItem::*set)(const Record*),
                        HRESULT (IPLMTextItem::*apply)(int32_t, int32_t, int32_t));
  // `get` reads the whole text's record: (start, end, record) or (record).
  template <class Record, class Getter>
  HRESULT GetTextRecord(int32_t handle, Record* out, Getter get);

  CPLMEngine* engine_;
  IPLMTemplateHost* host_ = nullptr;
  PLMOverlayList* entries_ = nullptr;
  int32_t selected_track_ = 0;
  int64_t selected_clip_id_ = 0;
  CCritSec lock_;
  std::map<int32_t, int64_t> handle_map_;
  std::atomic<int32_t> handle_counter_{0};
};
