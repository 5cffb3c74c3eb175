// The overlay manager: selection, handles, the entry list, placement,
// order, timing, hit testing, pictures and key frames. Text editing is in
// plm_overlay_text.cpp, the title and picture-in-picture libraries in
// plm_overlay_hosts.cpp.
#include "timeline/plm_overlay_manager.h"

#include <algorithm>
#include <cmath>

#include "timeline/plm_clip_info.h"
#include "timeline/plm_engine.h"
#include "timeline/plm_overlay_records.h"
#include "timeline/plm_overlay_target.h"
#include "timeline/plm_picture_alpha.h"

using plm_records::CopyFields;

namespace {

// Callers speak in 720 x 480 canvas pixels, while text frames are kept in a 320 x 240 space. A
// canvas x of 360 is stored as 160, and a y is simply halved.
constexpr float kTextScaleX = 0.44444445f;  // 320 / 720
constexpr float kCanvasWidth = 720.0f;
constexpr float kCanvasHeight = 480.0f;

// Cuts toward zero and does not round: 71.9 becomes 71 and -0.5 becomes 0.
int32_t Trunc(double v) { return static_cast<int32_t>(v); }

}  // namespace

// The engine pointer may be null: each method that reads the model tests it before use, and the
// rest work on the host and entry list alone.
CPLMOverlayManager::CPLMOverlayManager(CPLMEngine* engine) : engine_(engine) {}

CPLMOverlayManager::~CPLMOverlayManager() = default;

// ---- Handles ----

int32_t CPLMOverlayManager::NewHandle() { return ++handle_counter_; }

// Records which clip each handle belongs to. A handle already in the map is moved to the new clip.
void CPLMOverlayManager::RegisterHandles(const PLMOverlayList& entries, int64_t clip_id) {
  CAutoLock hold(&lock_);
  for (const PLMOverlayEntry& e : entries) handle_map_[e.handle] = clip_id;
}

// Looks in the map and not in the current entry list, so it also answers for clips that are not
// selected. Pass a null clip_id just to ask whether the handle is known.
bool CPLMOverlayManager::FindHandleClip(int32_t handle, int64_t* clip_id) {
  CAutoLock hold(&lock_);
  const auto it = handle_map_.find(handle);
  if (it == handle_map_.end()) return false;
  if (clip_id) *clip_id = it->second;
  return true;
}

// Forgets the owners only. The handle counter is left alone, so later handles do not repeat
// earlier numbers.
void CPLMOverlayManager::ClearHandles() {
  CAutoLock hold(&lock_);
  handle_map_.clear();
}

// ---- Selection and entries ----

HRESULT CPLMOverlayManager::SetHost(IPLMTemplateHost* host, PLMOverlayList* entries) {
  // Both pointers are borrowed: the host and the list must stay alive until ClearHost or the next
  // SetHost. A null host is refused and leaves the previous pair in place. The selected track and
  // clip id are not touched here; SelectTemplateClip sets those before it calls in.
  CAutoLock hold(&lock_);
  if (!host) return E_FAIL;
  host_ = host;
  entries_ = entries;
  return S_OK;
}

HRESULT CPLMOverlayManager::ClearHost() {
  CAutoLock hold(&lock_);
  host_ = nullptr;
  entries_ = nullptr;
  return S_OK;
}

int32_t CPLMOverlayManager::SelectedTrack() {
  CAutoLock hold(&lock_);
  return selected_track_;
}

int64_t CPLMOverlayManager::SelectedClipId() {
  CAutoLock hold(&lock_);
  return selected_clip_id_;
}

int32_t CPLMOverlayManager::FindOverlay(int32_t handle) {
  // Callers often hold the lock already, so lock_ has to allow the same thread to take it again.
  CAutoLock hold(&lock_);
  if (!entries_) return -1;
  for (size_t i = 0; i < entries_->size(); ++i) {
    if ((*entries_)[i].handle == handle) return static_cast<int32_t>(i);
  }
  return -1;
}

// Creates the host item first, then the entry that refers to it. The value AddItem returns is kept
// as z_order, and it is the number later calls use to reach the item through the host.
HRESULT CPLMOverlayManager::AddOverlay(int32_t kind, int32_t, int32_t* out_handle) {
  CAutoLock hold(&lock_);
  if (!host_ || !entries_) return E_FAIL;
  if (!out_handle) return E_INVALIDARG;
  PLMOverlayEntry entry;
  entry.handle = NewHandle();
  entry.kind = kind;
  if (kind == PLM_OVERLAY_TEXT) {
    void* item = nullptr;
    entry.z_order = host_->AddItem(PLM_ITEM_TEXT, &item);
    if (item) static_cast<IPLMTextItem*>(item)->Initialize();
  } else if (kind == PLM_OVERLAY_PIP || kind == PLM_OVERLAY_PICTURE) {
    void* item = nullptr;
    entry.z_order = host_->AddItem(PLM_ITEM_PICTURE, &item);
    if (item) {
      auto* picture = static_cast<IPLMPictureItem*>(item);
      // The pair is read before it is written so that its first member, which holds the corner
      // mode, keeps its value.
      PLMSettingPair pair = {};
      picture->GetSettingPair(&pair);
      pair.second = 2;
      picture->SetSettingPair(&pair);
    }
  }
  entries_->push_back(entry);
  // The new handle is filed under the selected clip, so the selection has to match the host that
  // is set.
  handle_map_[entry.handle] = selected_clip_id_;
  *out_handle = entry.handle;
  return S_OK;
}

HRESULT CPLMOverlayManager::RemoveOverlay(int32_t handle) {
  CAutoLock hold(&lock_);
  if (!host_ || !entries_) return E_FAIL;
  const int32_t index = FindOverlay(handle);
  if (index < 0) return E_FAIL;
  const int32_t z = (*entries_)[index].z_order;
  // The host goes first: if it refuses, the entry list and the handle map still describe what it
  // holds.
  const HRESULT hr = host_->RemoveItem(z);
  if (hr < 0) return hr;
  // Removing an item closes the gap in the host's numbering, so entries above it move down by one.
  // With items 0, 1, 2 and 3, removing 1 turns 2 into 1 and 3 into 2. Without this, later calls
  // would reach the wrong item.
  for (PLMOverlayEntry& e : *entries_) {
    if (e.handle != handle && e.z_order > z) --e.z_order;
  }
  entries_->erase(entries_->begin() + index);
  handle_map_.erase(handle);
  return S_OK;
}

// Handles come out in the order of the entry list, which need not be the stacking order.
HRESULT CPLMOverlayManager::GetOverlayHandles(std::vector<int32_t>* out) {
  CAutoLock hold(&lock_);
  if (!host_ || !entries_) return E_FAIL;
  out->clear();
  for (const PLMOverlayEntry& e : *entries_) out->push_back(e.handle);
  return S_OK;
}

HRESULT CPLMOverlayManager::LoadScript(const char16_t* text) {
  CAutoLock hold(&lock_);
  if (!host_) return E_FAIL;
  if (!text) return E_INVALIDARG;
  return host_->LoadScript(text, 0);
}

// Keeps the lock after returning, so a caller can make several calls as one step. The lock is
// taken even when the answer is E_FAIL, so Unlock must follow in either case, on the same thread.
HRESULT CPLMOverlayManager::Lock(IPLMTemplateHost*) {
  lock_.Lock();
  return host_ ? S_OK : E_FAIL;
}

HRESULT CPLMOverlayManager::Unlock() {
  // Read while the lock is still held; once it is released another thread may change the host.
  const HRESULT hr = host_ ? S_OK : E_FAIL;
  lock_.Unlock();
  return hr;
}

// ---- Slots that read the model ----

HRESULT CPLMOverlayManager::SelectTemplateClip(int32_t track, int64_t clip_id) {
  CPLMClipInfo clip;
  // The model is read before the manager's lock is taken, the same order as in
  // SetOverlayTimeRange. The reverse order could deadlock against a thread that holds the model
  // and waits for the manager.
  const bool exists = engine_ && engine_->GetClip(track, clip_id, &clip);
  CAutoLock hold(&lock_);
  if (exists && clip.template_host) {
    selected_track_ = track;
    selected_clip_id_ = clip_id;
    return SetHost(clip.template_host, clip.overlay_list);
  }
  // A clip that exists but has no template host is a valid choice that selects nothing: the
  // selection is cleared and the answer is S_OK. A clip that does not exist clears it too, but
  // answers E_FAIL.
  selected_track_ = -1;
  selected_clip_id_ = -1;
  ClearHost();
  return exists ? S_OK : E_FAIL;
}

// Can be called twice: first with null handles to learn the count, then with an array of at least
// that many elements. The array's size is not checked. The lock is released between the calls
// unless the caller holds it through Lock.
HRESULT CPLMOverlayManager::GetOverlays(int32_t* handles, int32_t* count) {
  std::vector<int32_t> list;
  const HRESULT hr = GetOverlayHandles(&list);
  if (FAILED(hr)) return hr;
  if (!count) return E_INVALIDARG;
  *count = static_cast<int32_t>(list.size());
  if (handles) std::copy(list.begin(), list.end(), handles);
  return S_OK;
}

// Asks the engine only; the manager's lock and selection play no part.
HRESULT CPLMOverlayManager::GetClipOrder(int32_t track, int64_t clip_id, int32_t* out) {
  if (track < 0 || !out) return E_INVALIDARG;
  if (!engine_) return E_FAIL;
  return engine_->GetClipOrder(track, clip_id, out) ? S_OK : E_FAIL;
}

// start and end are fractions of the selected clip's duration. They go to the host as they are,
// while the entry stores the matching clip and offsets found on the timeline.
HRESULT CPLMOverlayManager::SetOverlayTimeRange(int32_t handle, float start, float end) {
  // The model is read before the manager's lock is taken (lock order).
  const int32_t track = SelectedTrack();
  // Each getter takes and releases the lock by itself, so it is not held while the engine is
  // called below.
  const int64_t clip_id = SelectedClipId();
  CPLMClipInfo clip;
  if (!engine_ || !engine_->GetClip(track, clip_id, &clip)) return E_FAIL;
  const int32_t tick_base = engine_->GetTickBase();
  const int64_t clip_start = TimecodeToTime(clip.start, tick_base);
  const int64_t d = TimecodeToTime(clip.stop, tick_base) - clip_start;
  // For a clip lasting 10000 units, a start of 0.25 gives 2500, which is then added to the clip's
  // own start to make a timeline position.
  const int64_t s = static_cast<int64_t>(static_cast<double>(d) * start);
  const int64_t e = static_cast<int64_t>(static_cast<double>(d) * end);
  PLMTimecode start_offset = 0;
  PLMTimecode stop_offset = 0;
  PLMClipRef ref;
  engine_->FindClipAt(TimeToTimecode(clip_start + s, tick_base), TimeToTimecode(clip_start + e, tick_base),
                      &start_offset, &stop_offset, &ref);

  // The overlay is looked up only now, under the lock, since the entries may have changed while
  // the engine was being asked.
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  t.entry->start_offset = start_offset;
  t.entry->stop_offset = stop_offset;
  t.entry->associated_clip_id = ref.clip_id;
  hr = host_->SetItemTimeRange(t.entry->z_order, start, end);
  return hr < 0 ? hr : S_OK;
}

// ---- Resolving an overlay ----

HRESULT CPLMOverlayManager::Resolve(int32_t handle, Target* out) {
  if (!host_ || !entries_) return E_FAIL;
  const int32_t index = FindOverlay(handle);
  if (index < 0) return E_FAIL;
  out->entry = &(*entries_)[index];
  int32_t type = 0;
  void* item = nullptr;
  if (host_->GetItem(out->entry->z_order, &type, &item) < 0 || !item) return E_FAIL;
  // The host's item type decides which pointer is set, while callers branch on the entry's kind.
  // The two are separate sources, which is why callers test the pointer again after testing the
  // kind.
  out->picture = type == PLM_ITEM_PICTURE ? static_cast<IPLMPictureItem*>(item) : nullptr;
  out->text = type == PLM_ITEM_TEXT ? static_cast<IPLMTextItem*>(item) : nullptr;
  return S_OK;
}

// Every conversion between a stored height and pixels needs these terms, so callers ask for them
// before they change anything.
HRESULT CPLMOverlayManager::Canvas(PLMCanvas* out) {
  *out = {};
  const HRESULT hr = host_->GetCanvas(out);
  if (hr < 0) return hr;
  // Both aspect terms divide somewhere; a zero would make an infinite size.
  return out->values[3] == 0 || out->values[4] == 0 ? E_FAIL : S_OK;
}

// ---- Placement ----

HRESULT CPLMOverlayManager::SetOverlayPosition(int32_t handle, int32_t x, int32_t y) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (t.IsPictureKind()) {
    if (!t.picture) return E_FAIL;
    PLMPlacement p = {};
    t.picture->GetPlacement(&p);
    p.centre_x = static_cast<float>(x) / kCanvasWidth + p.width / 2;
    p.centre_y = static_cast<float>(y) / kCanvasHeight + p.height / 2;
    t.picture->SetPlacement(&p);
  } else if (t.IsTextKind()) {
    if (!t.text) return E_FAIL;
    PLMTextFrame frame = {};
    t.text->GetFrame(&frame);
    frame.x = static_cast<float>(x) * kTextScaleX;
    frame.y = static_cast<float>(y) / 2;
    t.text->SetFrame(&frame);
    // As in the rotation code, each frame change is followed by a refresh.
    t.text->Refresh(0);
  }
  return S_OK;
}

// The reverse of SetOverlayPosition for pictures: a centre of 0.5 and a width of 0.5 give (0.5 -
// 0.25) * 720 = 180. The caller has already checked that t.picture is set.
HRESULT CPLMOverlayManager::PicturePosition(const Target& t, int32_t* x, int32_t* y) {
  PLMPlacement p = {};
  const HRESULT hr = t.picture->GetPlacement(&p);
  if (hr < 0) return hr;
  *x = Trunc((static_cast<double>(p.centre_x) - p.width / 2.0) * kCanvasWidth);
  *y = Trunc((static_cast<double>(p.centre_y) - p.height / 2.0) * kCanvasHeight);
  return S_OK;
}

// Width is a plain fraction of 720, but height is corrected by the canvas aspect. With terms 4 and
// 3, a stored height of 0.5 is 3 * 0.5 * 720 / 4 = 270. SetOverlaySize and the key frame methods
// use the same rule, so they must change together.
HRESULT CPLMOverlayManager::PictureSize(const Target& t, int32_t* width, int32_t* height) {
  PLMCanvas canvas;
  HRESULT hr = Canvas(&canvas);
  if (FAILED(hr)) return hr;
  PLMPlacement p = {};
  hr = t.picture->GetPlacement(&p);
  if (hr < 0) return hr;
  *width = Trunc(static_cast<double>(p.width) * kCanvasWidth);
  *height = Trunc(static_cast<double>(canvas.values[4]) * p.height * kCanvasWidth / canvas.values[3]);
  return S_OK;
}

HRESULT CPLMOverlayManager::GetOverlayPosition(int32_t handle, int32_t* x, int32_t* y) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  if (!x || !y) return E_INVALIDARG;
  if (t.IsPictureKind()) {
    if (!t.picture) return E_FAIL;
    hr = PicturePosition(t, x, y);
    if (FAILED(hr)) return hr;
  } else if (t.IsTextKind()) {
    if (!t.text) return E_FAIL;
    PLMTextFrame frame = {};
    t.text->GetFrame(&frame);
    *x = Trunc(frame.x * 2.25);
    *y = Trunc(frame.y * 2.0);
  }
  return S_OK;
}

// Gives a picture four free corners in place of a centred, rotated box. Each corner is stored as
// an offset from the average of the four, and that centre is stored beside them.
HRESULT CPLMOverlayManager::SetOverlayCorners(int32_t handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                              int32_t x3, int32_t y3, int32_t x4, int32_t y4) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (t.entry->kind != PLM_OVERLAY_PICTURE) return E_NOTIMPL;
  if (!t.picture) return E_FAIL;
  // Sets the mark that InCornerMode looks for. Without it GetOverlayCorners would refuse and
  // Bounds would go on using the placement.
  PLMSettingPair pair = {};
  t.picture->GetSettingPair(&pair);
  pair.first = 1;
  t.picture->SetSettingPair(&pair);

  // The integer division may drop a remainder, but the offsets are taken from this same rounded
  // centre, so centre plus offset still gives the corner. For x values 0, 720, 720 and 0 the
  // centre is 360 and the stored offsets are -0.5, 0.5, 0.5 and -0.5.
  const int32_t cx = (x1 + x2 + x3 + x4) / 4;
  const int32_t cy = (y1 + y2 + y3 + y4) / 4;
  const int32_t xs[4] = {x1, x2, x3, x4};
  const int32_t ys[4] = {y1, y2, y3, y4};
  PLMCornerRecord corners = {};
  // Read first so that the values not assigned below, such as index 8, go back unchanged.
  t.picture->GetCorners(&corners);
  for (int i = 0; i < 4; ++i) {
    corners.values[2 * i] = static_cast<float>(xs[i] - cx) / kCanvasWidth;
    corners.values[2 * i + 1] = static_cast<float>(ys[i] - cy) / kCanvasHeight;
  }
  corners.values[9] = static_cast<float>(cx) / kCanvasWidth;
  corners.values[10] = static_cast<float>(cy) / kCanvasHeight;
  t.picture->SetCorners(&corners);
  return S_OK;
}

namespace {
// A failed read counts as not being in corner mode.
bool InCornerMode(IPLMPictureItem* picture) {
  PLMSettingPair pair = {};
  return picture->GetSettingPair(&pair) >= 0 && pair.first == 1;
}
}  // namespace

HRESULT CPLMOverlayManager::GetOverlayCorners(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (t.entry->kind != PLM_OVERLAY_PICTURE) return E_NOTIMPL;
  if (!t.picture || !InCornerMode(t.picture)) return E_FAIL;
  if (!p1 || !p2 || !p3 || !p4) return E_INVALIDARG;
  PLMCornerRecord corners = {};
  t.picture->GetCorners(&corners);
  POINT* out[4] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i) {
    // Offset and centre are added before scaling: an offset of -0.25 and a centre of 0.5 give 0.25
    // * 720 = 180.
    out[i]->x = Trunc((static_cast<double>(corners.values[2 * i]) + corners.values[9]) * kCanvasWidth);
    out[i]->y = Trunc((static_cast<double>(corners.values[2 * i + 1]) + corners.values[10]) * kCanvasHeight);
  }
  return S_OK;
}

// A picture is stored by its centre, so only the angle changes. Text needs its frame corrected as
// well.
HRESULT CPLMOverlayManager::SetOverlayRotation(int32_t handle, int32_t degrees) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (t.IsPictureKind()) {
    if (!t.picture) return E_FAIL;
    PLMPlacement p = {};
    t.picture->GetPlacement(&p);
    p.rotation = static_cast<float>(degrees);
    t.picture->SetPlacement(&p);
  } else if (t.IsTextKind()) {
    if (!t.text) return E_FAIL;
    // The box turns about its own centre: the frame is moved back by what
    // the turn moved the centre (both in the 320 x 240 space).
    auto centre = [&](float* x, float* y) {
      float c[8] = {};
      t.text->GetCorners(0, c);
      *x = (c[0] + c[2] + c[4] + c[6]) * kTextScaleX / 4;
      *y = (c[1] + c[3] + c[5] + c[7]) / 2 / 4;
    };
    // If the turn moves the centre from (100, 60) to (104, 57), the frame is shifted by -4 and +3
    // to bring it back.
    float old_x = 0, old_y = 0, new_x = 0, new_y = 0;
    centre(&old_x, &old_y);
    PLMTextFrame frame = {};
    t.text->GetFrame(&frame);
    frame.rotation = static_cast<float>(degrees);
    t.text->SetFrame(&frame);
    // The refresh comes before the second measurement, so that the corners are read with the new
    // angle in effect.
    t.text->Refresh(0);
    centre(&new_x, &new_y);
    // Read again so that the shift is added to what the item holds after the refresh.
    t.text->GetFrame(&frame);
    frame.x += old_x - new_x;
    frame.y += old_y - new_y;
    t.text->SetFrame(&frame);
    t.text->Refresh(0);
  }
  return S_OK;
}

HRESULT CPLMOverlayManager::GetOverlayRotation(int32_t handle, int32_t* degrees) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (!degrees) return E_INVALIDARG;
  if (t.IsPictureKind()) {
    if (!t.picture) return E_FAIL;
    PLMPlacement p = {};
    t.picture->GetPlacement(&p);
    *degrees = Trunc(p.rotation);
  } else if (t.IsTextKind()) {
    if (!t.text) return E_FAIL;
    PLMTextFrame frame = {};
    t.text->GetFrame(&frame);
    *degrees = Trunc(frame.rotation);
  }
  return S_OK;
}

// Answers the host's fractions, as given to SetOverlayTimeRange, and not the timecodes kept in the
// entry.
HRESULT CPLMOverlayManager::GetOverlayTimeRange(int32_t handle, float* start, float* end) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (!start || !end) return E_INVALIDARG;
  const HRESULT got = host_->GetItemTimeRange(t.entry->z_order, start, end);
  return got < 0 ? got : S_OK;
}

// Computes the four corners in canvas pixels: for pictures top left, top right, bottom right and
// bottom left before rotation. S_FALSE means the kind has no bounds, so callers must tell it apart
// from S_OK.
HRESULT CPLMOverlayManager::Bounds(const Target& t, POINT out[4]) {
  if (t.IsTextKind()) {
    if (!t.text) return E_FAIL;
    float c[8] = {};
    const HRESULT hr = t.text->GetCorners(0, c);
    if (hr < 0) return hr;
    for (int i = 0; i < 4; ++i) out[i] = {Trunc(c[2 * i]), Trunc(c[2 * i + 1])};
    return S_OK;
  }
  if (!t.IsPictureKind()) return S_FALSE;  // no bounds for other kinds
  if (!t.picture) return E_FAIL;
  // In corner mode the placement does not describe the shape, so no box is given. Such pictures
  // are therefore passed over by the hit test, and their corners come from GetOverlayCorners.
  if (InCornerMode(t.picture)) return E_FAIL;
  PLMCanvas canvas;
  HRESULT hr = Canvas(&canvas);
  if (FAILED(hr)) return hr;
  int32_t left = 0, top = 0, w = 0, h = 0;
  hr = PicturePosition(t, &left, &top);
  if (FAILED(hr)) return hr;
  hr = PictureSize(t, &w, &h);
  if (FAILED(hr)) return hr;
  PLMPlacement p = {};
  t.picture->GetPlacement(&p);
  // Converts the aspect-corrected height of PictureSize into rows of the 480-line canvas. With
  // aspect terms 4 and 3, k is 1920 / 2160, about 0.889, so a height of 270 covers about 240 rows.
  const double k = static_cast<double>(canvas.values[3]) * 480.0 / (static_cast<double>(canvas.values[4]) * 720.0);
  const int32_t cx = left + w / 2;
  const int32_t cy = top + Trunc(h * k / 2);
  const double a = cx - left;
  const double b = cy - top;
  // The sign is turned so that, with y growing downward, a positive angle rotates clockwise on
  // screen.
  const double theta = -static_cast<double>(p.rotation) * M_PI / 180.0;
  const double offsets[4][2] = {{-a, -b}, {a, -b}, {a, b}, {-a, b}};
  for (int i = 0; i < 4; ++i) {
    const double dx = offsets[i][0];
    const double dy = offsets[i][1];
    // Canvas pixels are not square, so a plain rotation would skew the box. Dividing by k where y
    // feeds into x, and multiplying by k where x feeds into y, does the turn in even units. At 90
    // degrees the top left corner lands at (cx + b / k, cy - k * a), the upper right.
    out[i].x = Trunc(cx + std::cos(theta) * dx + std::sin(theta) / k * dy);
    out[i].y = Trunc(cy + std::cos(theta) * dy - k * std::sin(theta) * dx);
  }
  return S_OK;
}

HRESULT CPLMOverlayManager::GetOverlayBounds(int32_t handle, POINT* p1, POINT* p2, POINT* p3, POINT* p4) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  if (!p1 || !p2 || !p3 || !p4) return E_INVALIDARG;
  // Filled locally so that the caller's points are written only when all four are known.
  POINT quad[4];
  hr = Bounds(t, quad);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return S_OK;  // other kinds: untouched
  *p1 = quad[0], *p2 = quad[1], *p3 = quad[2], *p4 = quad[3];
  return S_OK;
}

HRESULT CPLMOverlayManager::GetOverlaySize(int32_t handle, int32_t* width, int32_t* height) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (!width || !height) return E_INVALIDARG;
  if (t.IsPictureKind()) {
    if (!t.picture) return E_FAIL;
    return PictureSize(t, width, height);
  }
  if (t.IsTextKind()) {
    if (!t.text) return E_FAIL;
    float box[4] = {};
    t.text->GetBox(box);
    *width = Trunc(box[2]);
    *height = Trunc(box[3]);
  }
  return S_OK;
}

// Only width and height change, so a picture grows or shrinks about its centre. With the centre at
// x 360, going from 360 to 180 wide moves the left edge from 180 to 270.
HRESULT CPLMOverlayManager::SetOverlaySize(int32_t handle, int32_t width, int32_t height) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  // Still pictures are exempt from the minimum of 10. The test comes before the one for text, so a
  // text overlay answers E_INVALIDARG for a small size and E_FAIL for others.
  if (t.entry->kind != PLM_OVERLAY_PICTURE && (width < 10 || height < 10)) return E_INVALIDARG;
  if (t.IsTextKind()) return E_FAIL;
  if (!t.IsPictureKind()) return S_OK;
  if (!t.picture) return E_FAIL;
  PLMCanvas canvas;
  hr = Canvas(&canvas);
  if (FAILED(hr)) return hr;
  PLMPlacement p = {};
  t.picture->GetPlacement(&p);
  p.width = static_cast<float>(width) / kCanvasWidth;
  // The reverse of PictureSize: with aspect terms 4 and 3, a height of 270 is stored as 270 * 4 /
  // (3 * 720) = 0.5.
  p.height = static_cast<float>(static_cast<double>(height) * canvas.values[3] / (canvas.values[4] * 720.0));
  t.picture->SetPlacement(&p);
  return S_OK;
}

// ---- Order ----

HRESULT CPLMOverlayManager::GetOverlayOrder(int32_t handle, int32_t* z_order) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (!z_order) return E_INVALIDARG;
  *z_order = t.entry->z_order;
  return S_OK;
}

// Trades places with the nearest overlay above or below. Only the z_order values move; the entries
// keep their places in the list.
HRESULT CPLMOverlayManager::MoveOverlay(int32_t handle, bool forward) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  const int32_t z = t.entry->z_order;
  PLMOverlayEntry* other = nullptr;
  for (PLMOverlayEntry& e : *entries_) {
    if (&e == t.entry) continue;
    const bool beyond = forward ? e.z_order > z : e.z_order < z;
    if (!beyond) continue;
    // Keeps the closest of the candidates: from 1 among 0, 1, 2 and 3, forward picks 2 and
    // backward picks 0. An overlay already at the end finds none and answers E_FAIL.
    if (!other || (forward ? e.z_order < other->z_order : e.z_order > other->z_order)) other = &e;
  }
  if (!other) return E_FAIL;
  // The host swaps first, so a refusal leaves the entries in step with it.
  hr = host_->SwapItems(z, other->z_order);
  if (hr < 0) return hr;
  std::swap(t.entry->z_order, other->z_order);
  return S_OK;
}

HRESULT CPLMOverlayManager::BringOverlayForward(int32_t handle) { return MoveOverlay(handle, true); }
HRESULT CPLMOverlayManager::SendOverlayBackward(int32_t handle) { return MoveOverlay(handle, false); }

HRESULT CPLMOverlayManager::GetOverlayType(int32_t handle, int32_t* kind) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (!kind) return E_INVALIDARG;
  *kind = t.entry->kind;
  return S_OK;
}

// ---- Attribute records ----

namespace {

// Where attribute records 1 and 2 live on each item kind.
template <class Record>
struct AttributeSlots;
// Lets one template body serve both records. The general template has no definition, so using
// another record type fails to compile until it gets its own table.
template <>
struct AttributeSlots<PLMAttribute1> {
  static constexpr auto kPictureGet = &IPLMPictureItem::GetAttribute1;
  static constexpr auto kPictureSet = &IPLMPictureItem::SetAttribute1;
  static constexpr auto kTextGet = &IPLMTextItem::GetAttribute1;
  static constexpr auto kTextSet = &IPLMTextItem::SetAttribute1;
  static constexpr auto kTextApply = &IPLMTextItem::ApplyAttribute1;
};
template <>
struct AttributeSlots<PLMAttribute2> {
  static constexpr auto kPictureGet = &IPLMPictureItem::GetAttribute2;
  static constexpr auto kPictureSet = &IPLMPictureItem::SetAttribute2;
  static constexpr auto kTextGet = &IPLMTextItem::GetAttribute2;
  static constexpr auto kTextSet = &IPLMTextItem::SetAttribute2;
  static constexpr auto kTextApply = &IPLMTextItem::ApplyAttribute2;
};

}  // namespace

// Reads the item's current record, lays the caller's fields over it and writes it back. Kinds that
// are not pictures take the text path and fail there if the host item is not text.
template <class Record>
HRESULT CPLMOverlayManager::SetAttributeRecord(int32_t handle, const Record* record) {
  using Slots = AttributeSlots<Record>;
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (!record) return E_INVALIDARG;
  Record a = {};
  if (t.IsPictureKind()) {
    if (!t.picture) return E_FAIL;
    (t.picture->*Slots::kPictureGet)(&a);
    CopyFields(&a, *record);
    (t.picture->*Slots::kPictureSet)(&a);
  } else {
    if (!t.text) return E_FAIL;
    (t.text->*Slots::kTextGet)(0, 0, &a);
    // Fields that CopyTextPart does not copy go back as they were read.
    plm_records::CopyTextPart(&a, *record);
    (t.text->*Slots::kTextSet)(&a);
    (t.text->*Slots::kTextApply)(0, 0, t.text->GetTextLength(0));
  }
  return S_OK;
}

// Mirrors SetAttributeRecord. For text, fields that CopyTextPart leaves out keep whatever the
// caller had in its record.
template <class Record>
HRESULT CPLMOverlayManager::GetAttributeRecord(int32_t handle, Record* out) {
  using Slots = AttributeSlots<Record>;
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (!out) return E_INVALIDARG;
  Record a = {};
  if (t.IsPictureKind()) {
    if (!t.picture) return E_FAIL;
    (t.picture->*Slots::kPictureGet)(&a);
    CopyFields(out, a);
  } else {
    if (!t.text) return E_FAIL;
    (t.text->*Slots::kTextGet)(0, 0, &a);
    plm_records::CopyTextPart(out, a);
  }
  return S_OK;
}

HRESULT CPLMOverlayManager::SetOverlayAttribute1(int32_t handle, const PLMAttribute1* record) {
  return SetAttributeRecord(handle, record);
}
HRESULT CPLMOverlayManager::GetOverlayAttribute1(int32_t handle, PLMAttribute1* out) {
  return GetAttributeRecord(handle, out);
}
HRESULT CPLMOverlayManager::SetOverlayAttribute2(int32_t handle, const PLMAttribute2* record) {
  return SetAttributeRecord(handle, record);
}
HRESULT CPLMOverlayManager::GetOverlayAttribute2(int32_t handle, PLMAttribute2* out) {
  return GetAttributeRecord(handle, out);
}

// ---- Pictures ----

HRESULT CPLMOverlayManager::GetOverlayPicture(int32_t handle, char16_t* file_name) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  if (!file_name || t.IsTextKind()) return E_FAIL;
  if (!t.IsPictureKind()) return S_OK;
  if (!t.picture) return E_FAIL;
  PLMPictureRecord record = {};
  hr = t.picture->GetPicture(&record);
  if (hr < 0) return hr;
  // Views the plain pointer as an array so that CopyText receives the destination's size with it.
  char16_t (&out)[260] = *reinterpret_cast<char16_t(*)[260]>(file_name);
  plm_records::CopyText(out, record.file_name);
  return S_OK;
}

HRESULT CPLMOverlayManager::SetOverlayPicture(int32_t handle, const char16_t* file_name) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (!file_name || t.IsTextKind()) return E_FAIL;
  if (!t.IsPictureKind()) return S_OK;
  if (!t.picture) return E_FAIL;
  PLMPictureRecord record = {};
  // Starts from the current record, so fields not assigned below survive the change of file.
  t.picture->GetPicture(&record);
  record.source_type = 1;
  // These values were read with the previous picture and are not carried over to the new one.
  std::fill(std::begin(record.trailing), std::end(record.trailing), 0);
  // A file that cannot be read keeps the flag as read and is still named.
  if (PLMPictureHasAlpha(file_name)) record.alpha = 1;
  plm_records::CopyText(record.file_name, file_name);
  t.picture->SetPicture(&record);
  return S_OK;
}

HRESULT CPLMOverlayManager::SetPictureOption(int32_t handle, int32_t value) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  if (!t.IsPictureKind() || !t.picture) return E_FAIL;
  PLMPictureRecord record = {};
  // The record is saved before the option is set and written back afterwards, so a change
  // SetOption might make to it does not last.
  t.picture->GetPicture(&record);
  hr = t.picture->SetOption(value);
  if (hr < 0) return hr;
  return t.picture->SetPicture(&record);
}

// Shared by the picture records that are written whole; the member pointer picks the host call. A
// null record is noticed only after the kind checks, so a text overlay answers E_FAIL even then.
template <class Record>
HRESULT CPLMOverlayManager::SetPictureRecord(int32_t handle, const Record* record,
                                             HRESULT (IPLMPictureItem::*set)(const Record*)) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (t.IsTextKind()) return E_FAIL;
  if (!t.IsPictureKind()) return S_OK;
  if (!t.picture) return E_FAIL;
  if (!record) return E_INVALIDARG;
  // Starts from zeros and not from the item's current record, unlike SetAttributeRecord. The
  // caller must therefore fill in the whole record, not only the fields it wants changed.
  Record copy = {};
  CopyFields(&copy, *record);
  return (t.picture->*set)(&copy);
}

template <class Record>
HRESULT CPLMOverlayManager::GetPictureRecord(int32_t handle, Record* out, HRESULT (IPLMPictureItem::*get)(Record*)) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  if (t.IsTextKind()) return E_FAIL;
  if (!t.IsPictureKind()) return S_OK;
  if (!t.picture) return E_FAIL;
  if (!out) return E_INVALIDARG;
  // Read into a local first, so a failed call leaves the caller's record untouched.
  Record read = {};
  hr = (t.picture->*get)(&read);
  if (hr < 0) return hr;
  CopyFields(out, read);
  return S_OK;
}

HRESULT CPLMOverlayManager::SetPictureInfo(int32_t handle, const PLMPictureInfo* info) {
  return SetPictureRecord(handle, info, &IPLMPictureItem::SetPictureInfo);
}
HRESULT CPLMOverlayManager::GetPictureInfo(int32_t handle, PLMPictureInfo* out) {
  return GetPictureRecord(handle, out, &IPLMPictureItem::GetPictureInfo);
}
HRESULT CPLMOverlayManager::SetPictureAttribute(int32_t handle, const PLMPictureAttribute* record) {
  return SetPictureRecord(handle, record, &IPLMPictureItem::SetPictureAttribute);
}
HRESULT CPLMOverlayManager::GetPictureAttribute(int32_t handle, PLMPictureAttribute* out) {
  return GetPictureRecord(handle, out, &IPLMPictureItem::GetPictureAttribute);
}

// ---- Picture-in-picture key frames ----

HRESULT CPLMOverlayManager::ClearPiPKeyframes(int32_t handle) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  if (t.entry->kind != PLM_OVERLAY_PIP || !t.picture) return E_FAIL;
  t.picture->ClearKeyframes();
  return S_OK;
}

// Replaces the whole set of key frames; a count of zero just clears it. Positions here are
// centres, unlike the top left corner that SetOverlayPosition takes.
HRESULT CPLMOverlayManager::SetPiPKeyframes(int32_t handle, const PLMKeyframe* frames, int32_t count) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  if (t.entry->kind != PLM_OVERLAY_PIP || !t.picture) return E_FAIL;
  if (!frames) return E_INVALIDARG;
  // Fetched before the old key frames are cleared, so a canvas that cannot be used leaves them in
  // place.
  PLMCanvas canvas;
  hr = Canvas(&canvas);
  if (FAILED(hr)) return hr;
  const double ax = canvas.values[3];
  const double ay = canvas.values[4];
  t.picture->ClearKeyframes();
  for (int32_t i = 0; i < count; ++i) {
    const PLMKeyframe& k = frames[i];
    PLMPlacement p = {};
    p.centre_x = static_cast<float>(k.centre_x / 720.0);
    p.centre_y = static_cast<float>(k.centre_y / 480.0);
    p.width = static_cast<float>(k.width / 720.0);
    // Same aspect rule as SetOverlaySize; the other lengths are plain fractions, so a centre_x of
    // 360 becomes 0.5.
    p.height = static_cast<float>(k.height * ax / (ay * 720.0));
    p.rotation = static_cast<float>(k.rotation);
    p.flag = k.flag;
    p.extra[0] = k.extra[0] / kCanvasWidth;
    p.extra[1] = k.extra[1] / kCanvasHeight;
    p.extra[2] = k.extra[2] / kCanvasWidth;
    p.extra[3] = k.extra[3] / kCanvasHeight;
    t.picture->AddKeyframe(k.key, &p);
  }
  return S_OK;
}

// Undoes the scaling of SetPiPKeyframes. With null frames it only reports the count; otherwise the
// array must have room for every key frame, which is not checked.
HRESULT CPLMOverlayManager::GetPiPKeyframes(int32_t handle, PLMKeyframe* frames, int32_t* count) {
  CAutoLock hold(&lock_);
  PLM_OVERLAY_TARGET(handle, t);
  HRESULT hr = S_OK;
  if (t.entry->kind != PLM_OVERLAY_PIP || !t.picture) return E_FAIL;
  if (!count) return E_INVALIDARG;
  PLMCanvas canvas;
  hr = Canvas(&canvas);
  if (FAILED(hr)) return hr;
  const double ax = canvas.values[3];
  const double ay = canvas.values[4];
  std::vector<PLMKeyframe> list;
  int32_t key = 0;
  PLMPlacement p = {};
  // The host has no count to ask for here, so the walk runs until a step answers a negative value.
  for (HRESULT step = t.picture->GetFirstKeyframe(&key, &p); step >= 0; step = t.picture->GetNextKeyframe(&key, &p)) {
    PLMKeyframe k = {};
    k.key = key;
    k.centre_x = Trunc(static_cast<double>(p.centre_x) * 720.0);
    k.centre_y = Trunc(static_cast<double>(p.centre_y) * 480.0);
    k.width = Trunc(static_cast<double>(p.width) * 720.0);
    k.height = Trunc(static_cast<double>(p.height) * ay * 720.0 / ax);
    k.rotation = Trunc(p.rotation);
    k.flag = p.flag;
    k.extra[0] = p.extra[0] * kCanvasWidth;
    k.extra[1] = p.extra[1] * kCanvasHeight;
    k.extra[2] = p.extra[2] * kCanvasWidth;
    k.extra[3] = p.extra[3] * kCanvasHeight;
    list.push_back(k);
  }
  // An overlay without key frames is a failure, and count is left as it was.
  if (list.empty()) return E_FAIL;
  *count = static_cast<int32_t>(list.size());
  if (frames) std::copy(list.begin(), list.end(), frames);
  return S_OK;
}

// ---- Hit testing ----

bool CPLMOverlayManager::IsPointInQuad(float x, float y, const POINT quad[4]) {
  double twice_area = 0;
  for (int i = 0; i < 4; ++i) {
    const POINT& a = quad[i];
    const POINT& b = quad[(i + 1) % 4];
    twice_area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  // A quad squeezed to a line or a point makes cross products of zero, which would pass the edge
  // tests for points along that line.
  if (twice_area == 0) return false;
  for (int i = 0; i < 4; ++i) {
    const POINT& a = quad[i];
    const POINT& b = quad[(i + 1) % 4];
    const double cross = static_cast<double>(b.x - a.x) * (y - a.y) - static_cast<double>(b.y - a.y) * (x - a.x);
    if (cross < 0) return false;
  }
  return true;
}

// Collects the hits in list order and picks the one with the highest z_order as top, or -1 when
// there is none. Having no host is not an error, just no hits.
HRESULT CPLMOverlayManager::HitTestOverlays(int32_t x, int32_t y, int32_t kind_mask, std::vector<int32_t>* handles,
                                            int32_t* top) {
  CAutoLock hold(&lock_);
  handles->clear();
  *top = -1;
  if (!host_ || !entries_) return S_OK;
  int32_t top_z = 0;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  for (const PLMOverlayEntry& e : *entries_) {
    // One shared bit is enough. Text is 1 and picture-in-picture is 17, which is 16 + 1, so a mask
    // of 1 finds both, 16 finds only picture-in-picture and 256 only pictures.
    if ((e.kind & kind_mask) == 0) continue;
    Target t;
    POINT quad[4];
    // An overlay that cannot be resolved or has no bounds is skipped, so it does not end the test
    // for the others. Comparing with S_OK also turns away the S_FALSE from Bounds.
    if (Resolve(e.handle, &t) != S_OK || Bounds(t, quad) != S_OK) continue;
    if (!IsPointInQuad(fx, fy, quad)) continue;
    handles->push_back(e.handle);
    // The test for -1 lets the first hit in whatever its z_order, since top_z starts at 0 and an
    // overlay at 0 would not exceed it.
    if (*top == -1 || e.z_order > top_z) {
      *top = e.handle;
      top_z = e.z_order;
    }
  }
  return S_OK;
}

// Array form of the hit test. Without hits it answers S_FALSE and writes none of the outputs, so
// the caller must look at the answer first. Each output may be null.
HRESULT CPLMOverlayManager::HitTestOverlays(int32_t x, int32_t y, int32_t kind_mask, int32_t* handles,
                                            int32_t* count, int32_t* top) {
  std::vector<int32_t> hits;
  int32_t top_handle = -1;
  HitTestOverlays(x, y, kind_mask, &hits, &top_handle);
  if (hits.empty()) return S_FALSE;
  if (count) *count = static_cast<int32_t>(hits.size());
  if (handles) std::copy(hits.begin(), hits.end(), handles);
  if (top) *top = top_handle;
  return S_OK;
}

int32_t CPLMOverlayManager::CountOverlaysAt(IPLMTemplateHost* host, PLMOverlayList* entries, int32_t x, int32_t y,
                                            int32_t kind_mask) {
  // A temporary manager is pointed at the given host and entries, so the hit test runs without
  // disturbing this manager's selection or taking its lock. A null host counts as zero overlays.
  CPLMOverlayManager probe;
  if (FAILED(probe.SetHost(host, entries))) return 0;
  std::vector<int32_t> hits;
  int32_t top = -1;
  probe.HitTestOverlays(x, y, kind_mask, &hits, &top);
  return static_cast<int32_t>(hits.size());
}
