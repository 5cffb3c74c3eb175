// The overlay manager's text slots: lines over CR LF, character quads,
// fonts, text attributes and text key frames of text overlays.
#include <algorithm>
#include <vector>

#include "timeline/plm_overlay_manager.h"
#include "timeline/plm_overlay_records.h"
#include "timeline/plm_overlay_target.h"

using plm_records::CopyFields;

namespace {

// Cuts toward zero, so 12.9 becomes 12 and -0.5 becomes 0.
int32_t Trunc(double v) { return static_cast<int32_t>(v); }

}  // namespace

HRESULT CPLMOverlayManager::ReadText(const Target& t, std::u16string* text) {
  const int32_t length = t.text->GetTextLength(0);
  if (length < 0) return length;
  // One unit more than the length, for the terminator: a length of 5 gives a buffer of 6. The last
  // unit is set to 0 again after the call, so that assign, which reads up to the first 0, stays
  // inside the buffer.
  std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, 0);
  const HRESULT hr = t.text->GetText(0, buffer.data());
  if (hr < 0) return hr;
  buffer.back() = 0;
  text->assign(buffer.data());
  return S_OK;
}

// The start and length of line `line` (0 or more): lines end at CR LF; a
// CR without LF before the line is an error (E_FAIL), a line past the end
// of the text E_INVALIDARG.
HRESULT CPLMOverlayManager::LocateLine(const std::u16string& text, int32_t line, int32_t* start, int32_t* length) {
  size_t at = 0;
  for (int32_t breaks = 0; breaks < line;) {
    if (at >= text.size()) return E_INVALIDARG;
    if (text[at] == u'\r') {
      if (at + 1 >= text.size() || text[at + 1] != u'\n') return E_FAIL;
      at += 2;
      ++breaks;
      continue;
    }
    ++at;
  }
  size_t end = at;
  while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
  *start = static_cast<int32_t>(at);
  *length = static_cast<int32_t>(end - at);
  return S_OK;
}


HRESULT CPLMOverlayManager::TextCharQuad(const Target& t, int32_t position, POINT out[4]) {
  float quad[8] = {};
  const HRESULT hr = t.text->GetCharQuad(0, position, quad, 0);
  if (hr < 0) return hr;
  for (int i = 0; i < 4; ++i) out[i] = {Trunc(quad[2 * i]), Trunc(quad[2 * i + 1])};
  return S_OK;
}

HRESULT CPLMOverlayManager::SetTextOption(int32_t handle, int32_t value) {
  // Taken before the target is resolved, because the entry and item pointers in t are used until
  // the return; on failure the macro itself returns from the method.
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  return t.text->SetOption(value);
}

HRESULT CPLMOverlayManager::InsertText(int32_t handle, int32_t line, int32_t column, const char16_t* text) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  if (!text) return E_INVALIDARG;
  std::u16string whole;
  HRESULT hr = ReadText(t, &whole);
  if (FAILED(hr)) return hr;
  const int32_t count = t.text->GetLineCount(0);
  // A negative line means the last one. With a count of 0 that gives -1, which the next check
  // refuses.
  if (line < 0) line = count - 1;
  if (line < 0 || line >= count) return E_INVALIDARG;
  int32_t start = 0, length = 0;
  hr = LocateLine(whole, line, &start, &length);
  if (FAILED(hr)) return hr;
  const int32_t position = column >= 0 && column < length ? start + column : start + length;
  t.text->InsertText(0, position, text);
  return S_OK;
}

HRESULT CPLMOverlayManager::DeleteText(int32_t handle, int32_t line, int32_t column, int32_t count) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  if (column < 0) return E_INVALIDARG;
  std::u16string whole;
  HRESULT hr = ReadText(t, &whole);
  if (FAILED(hr)) return hr;
  const int32_t lines = t.text->GetLineCount(0);
  if (line < 0) line = lines - 1;
  if (line < 0 || line >= lines) return E_INVALIDARG;
  int32_t start = 0, length = 0;
  hr = LocateLine(whole, line, &start, &length);
  if (FAILED(hr)) return hr;
  column = std::min(column, length);
  const int32_t rest = length - column;
  if (count < 0 || count > rest) count = rest;
  t.text->DeleteText(0, start + column, count);
  return S_OK;
}

HRESULT CPLMOverlayManager::InsertTextLine(int32_t handle, int32_t line) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  std::u16string whole;
  HRESULT hr = ReadText(t, &whole);
  if (FAILED(hr)) return hr;
  // A negative line puts the break after the whole text, which makes a new empty last line; it
  // does not go before the present last line as an index would.
  if (line < 0) {
    t.text->InsertText(0, static_cast<int32_t>(whole.size()), u"\r\n");
    return S_OK;
  }
  if (line >= t.text->GetLineCount(0)) return E_INVALIDARG;
  int32_t start = 0, length = 0;
  hr = LocateLine(whole, line, &start, &length);
  if (FAILED(hr)) return hr;
  t.text->InsertText(0, start, u"\r\n");
  return S_OK;
}

HRESULT CPLMOverlayManager::DeleteTextLine(int32_t handle, int32_t line) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  const int32_t lines = t.text->GetLineCount(0);
  // A line is taken out together with one break, and the only line has none.
  if (lines <= 1) return E_FAIL;
  if (line < 0) line = lines - 1;
  if (line >= lines) return E_INVALIDARG;
  std::u16string whole;
  HRESULT hr = ReadText(t, &whole);
  if (FAILED(hr)) return hr;
  int32_t start = 0, length = 0;
  hr = LocateLine(whole, line, &start, &length);
  if (FAILED(hr)) return hr;
  if (line < lines - 1) {
    t.text->DeleteText(0, start, length + 2);
  } else {
    t.text->DeleteText(0, start - 2, length + 2);
  }
  return S_OK;
}

HRESULT CPLMOverlayManager::GetTextLineCount(int32_t handle, int32_t* count) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  if (!count) return E_INVALIDARG;
  *count = t.text->GetLineCount(0);
  return S_OK;
}

HRESULT CPLMOverlayManager::GetTextLine(int32_t handle, int32_t line, char16_t* buffer, int32_t* length) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  std::u16string whole;
  HRESULT hr = ReadText(t, &whole);
  if (FAILED(hr)) return hr;
  const int32_t lines = t.text->GetLineCount(0);
  if (line < 0) line = lines - 1;
  if (line < 0 || line >= lines) return E_INVALIDARG;
  int32_t start = 0, size = 0;
  hr = LocateLine(whole, line, &start, &size);
  if (FAILED(hr)) return hr;
  // Both outputs may be null: a first call with a null buffer gets the length, and the buffer of
  // the second needs that many units and one more for the terminator.
  if (length) *length = size;
  if (buffer) {
    std::copy(whole.begin() + start, whole.begin() + start + size, buffer);
    buffer[size] = 0;
  }
  return S_OK;
}

HRESULT CPLMOverlayManager::GetTextCharRect(int32_t handle, int32_t line, int32_t column, POINT* p1, POINT* p2,
                                            POINT* p3, POINT* p4) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  if (line < 0 || column < 0) return E_INVALIDARG;
  if (!p1 || !p2 || !p3 || !p4) return E_INVALIDARG;
  std::u16string whole;
  HRESULT hr = ReadText(t, &whole);
  if (FAILED(hr)) return hr;
  if (line >= t.text->GetLineCount(0)) return E_INVALIDARG;
  int32_t start = 0, length = 0;
  hr = LocateLine(whole, line, &start, &length);
  if (FAILED(hr)) return hr;
  POINT quad[4];
  hr = TextCharQuad(t, start + std::min(column, length), quad);
  if (FAILED(hr)) return hr;
  *p1 = quad[0], *p2 = quad[1], *p3 = quad[2], *p4 = quad[3];
  return S_OK;
}

HRESULT CPLMOverlayManager::GetTextPositionAt(int32_t handle, int32_t x, int32_t y, int32_t* line,
                                              int32_t* column) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  if (!line || !column) return E_INVALIDARG;
  *line = -1;
  *column = -1;
  std::u16string whole;
  HRESULT hr = ReadText(t, &whole);
  if (FAILED(hr)) return hr;
  const int32_t lines = t.text->GetLineCount(0);
  // Asks the host for the quad of one character after the other and stops at the first that holds
  // the point. Without a hit the answer is still S_OK, and line and column keep the -1 set above.
  for (int32_t l = 0; l < lines; ++l) {
    int32_t start = 0, length = 0;
    if (FAILED(LocateLine(whole, l, &start, &length))) return E_FAIL;
    for (int32_t c = 0; c < length; ++c) {
      POINT quad[4];
      if (FAILED(TextCharQuad(t, start + c, quad))) return E_FAIL;
      if (IsPointInQuad(static_cast<float>(x), static_cast<float>(y), quad)) {
        *line = l;
        *column = c;
        return S_OK;
      }
    }
  }
  return S_OK;
}

// ---- Fonts and text attributes ----

template <class Record>
HRESULT CPLMOverlayManager::SetTextRecord(int32_t handle, const Record* record,
                                          HRESULT (IPLMTextItem::*set)(const Record*),
                                          HRESULT (IPLMTextItem::*apply)(int32_t, int32_t, int32_t)) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  if (!record) return E_INVALIDARG;
  // The host gets a zeroed copy filled by CopyFields, not the caller's record. The apply call then
  // runs with the text's full length whatever set answered; set's answer is the one returned.
  Record copy = {};
  CopyFields(&copy, *record);
  const HRESULT hr = (t.text->*set)(&copy);
  (t.text->*apply)(0, 0, t.text->GetTextLength(0));
  return hr;
}

namespace {

// Two overloads let GetTextRecord serve both getter shapes: this one for getters that take two
// integers, given as 0 and 0, the next for those that take the record alone.
template <class Record>
HRESULT ReadTextRecord(IPLMTextItem* item, HRESULT (IPLMTextItem::*get)(int32_t, int32_t, Record*), Record* out) {
  return (item->*get)(0, 0, out);
}
template <class Record>
HRESULT ReadTextRecord(IPLMTextItem* item, HRESULT (IPLMTextItem::*get)(Record*), Record* out) {
  return (item->*get)(out);
}

}  // namespace

template <class Record, class Getter>
HRESULT CPLMOverlayManager::GetTextRecord(int32_t handle, Record* out, Getter get) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  if (!out) return E_INVALIDARG;
  // Read into a local record first, so the caller's keeps its contents when the host fails, and a
  // field the host leaves alone comes out as 0.
  Record read = {};
  const HRESULT hr = ReadTextRecord(t.text, get, &read);
  if (hr < 0) return hr;
  CopyFields(out, read);
  return S_OK;
}

HRESULT CPLMOverlayManager::SetTextFont(int32_t handle, const PLMFontRecord* font) {
  return SetTextRecord(handle, font, &IPLMTextItem::SetFont, &IPLMTextItem::ApplyFont);
}
HRESULT CPLMOverlayManager::GetTextFont(int32_t handle, PLMFontRecord* out) {
  return GetTextRecord(handle, out, &IPLMTextItem::GetFont);
}
HRESULT CPLMOverlayManager::GetTextFaceName(int32_t handle, PLMFontRecord* out) {
  return GetTextRecord(handle, out, &IPLMTextItem::GetFaceName);
}
HRESULT CPLMOverlayManager::SetTextAttribute1(int32_t handle, const PLMTextAttribute1* record) {
  return SetTextRecord(handle, record, &IPLMTextItem::SetTextAttribute1, &IPLMTextItem::ApplyTextAttribute1);
}
HRESULT CPLMOverlayManager::GetTextAttribute1(int32_t handle, PLMTextAttribute1* out) {
  return GetTextRecord(handle, out, &IPLMTextItem::GetTextAttribute1);
}
HRESULT CPLMOverlayManager::SetTextAttribute2(int32_t handle, const PLMTextAttribute2* record) {
  return SetTextRecord(handle, record, &IPLMTextItem::SetTextAttribute2, &IPLMTextItem::ApplyTextAttribute2);
}
HRESULT CPLMOverlayManager::GetTextAttribute2(int32_t handle, PLMTextAttribute2* out) {
  return GetTextRecord(handle, out, &IPLMTextItem::GetTextAttribute2);
}

// ---- Text key frames ----

HRESULT CPLMOverlayManager::ClearTextKeyframes(int32_t handle) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  t.text->ClearKeyframes(0);
  return S_OK;
}

HRESULT CPLMOverlayManager::SetTextKeyframes(int32_t handle, const PLMTextKeyframe* frames, int32_t count) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  // A null list is refused before the old key frames are cleared, even with a count of 0. With a
  // list, a count of 0 or less just clears.
  if (!frames) return E_INVALIDARG;
  t.text->ClearKeyframes(0);
  for (int32_t i = 0; i < count; ++i) {
    PLMTextKeyRecord record = {};
    plm_records::CopyText(record.text, frames[i].text);
    record.value = frames[i].value;
    t.text->AddKeyframe(0, frames[i].key, &record);
  }
  return S_OK;
}

HRESULT CPLMOverlayManager::GetTextKeyframes(int32_t handle, PLMTextKeyframe* frames, int32_t* count) {
  CAutoLock hold(&lock_);
  PLM_TEXT_TARGET(handle, t);
  if (!count) return E_INVALIDARG;
  std::vector<PLMTextKeyframe> list;
  int32_t key = 0;
  PLMTextKeyRecord record = {};
  // Walks the host's key frames until a step answers a negative code. The list is complete before
  // anything is written out; an empty one is E_FAIL and leaves count as it was.
  for (HRESULT step = t.text->GetFirstKeyframe(0, &key, &record); step >= 0;
       step = t.text->GetNextKeyframe(0, &key, &record)) {
    PLMTextKeyframe k = {};
    k.key = key;
    plm_records::CopyText(k.text, record.text);
    k.value = record.value;
    list.push_back(k);
  }
  if (list.empty()) return E_FAIL;
  *count = static_cast<int32_t>(list.size());
  // With null frames the call gets just the count; otherwise frames must have room for the entire
  // list, as count is not read as a limit.
  if (frames) std::copy(list.begin(), list.end(), frames);
  return S_OK;
}
