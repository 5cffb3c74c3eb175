/*
 * Holds one block of text, measures and draws it with Pango and Cairo, and answers questions about
 * where its characters lie. Layout is the centre: it turns the UTF-16 text, font and frame into
 * the Pango layout, the box and the table of byte positions, and the drawing and geometry methods
 * read those results. Whoever changes text, font or frame must therefore run Layout afterwards, as
 * the setters do. Colour is read at drawing time and needs no new layout. The other records and
 * the keyframes are stored and handed back without affecting the drawing.
 */
#include "text_item.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "record_access.h"
#include "types/text.h"

namespace zur {
namespace {

// Used when the font record's first value is not between 1 and 1000.
constexpr int kDefaultPixelSize = 24;

// Stops at the 32nd unit, so a face name that fills the field without a null is still read within
// bounds. An empty name falls back to a fixed face.
std::string FaceName(const PLMFontRecord& font) {
  size_t n = 0;
  while (n < 32 && font.face_name[n]) ++n;
  const std::string face = lumi::Utf16ToUtf8(std::u16string_view(font.face_name, n));
  return face.empty() ? "DejaVu Sans" : face;
}

// Copies at most 31 units, which leaves room for the null.
void SetFace(PLMFontRecord* font, const char16_t* face) {
  size_t i = 0;
  for (; face[i] && i < 31; ++i) font->face_name[i] = face[i];
  font->face_name[i] = 0;
}

}  // namespace

TextItem::TextItem() {
  // Pango owns the default font map, so it is not released here. The context and the layout belong
  // to this object and are released in the destructor.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  context_ = pango_font_map_create_context(map);
  layout_ = pango_layout_new(context_);
  SetFace(&font, u"DejaVu Sans");
  // Gives the box and the position table valid contents from the start, even for an empty text.
  Layout();
}

TextItem::~TextItem() {
  if (layout_) g_object_unref(layout_);
  if (context_) g_object_unref(context_);
}

void TextItem::Layout() {
  // The layout holds the text with CR LF as one line break; every UTF-16
  // position maps to the UTF-8 index of its character there.
  std::string utf8;
  // One entry more than the text has units, so the position just past the end can be looked up
  // too.
  byte_of_.assign(text.size() + 1, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    byte_of_[i] = static_cast<int>(utf8.size());
    if (text[i] == u'\r') {
      // For "a", CR, LF, "b" the CR adds nothing and the LF adds one byte, so the table holds 0,
      // 1, 1, 2 and, for the end, 3. A CR without an LF becomes a line break of its own.
      if (i + 1 >= text.size() || text[i + 1] != u'\n') utf8 += '\n';  // CR LF is one break, at its LF
      continue;
    }
    // A surrogate pair has to be converted as a whole, since its halves are not characters. Both
    // halves then get the same byte index, so a position inside the pair still points at the start
    // of a character.
    const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] < 0xE000;
    utf8 += lumi::Utf16ToUtf8(std::u16string_view(&text[i], pair ? 2 : 1));
    if (pair) {
      byte_of_[i + 1] = byte_of_[i];
      ++i;
    }
  }
  byte_of_[text.size()] = static_cast<int>(utf8.size());

  PangoFontDescription* description = pango_font_description_from_string(FaceName(font).c_str());
  const int size = font.values[0] > 0 && font.values[0] <= 1000 ? font.values[0] : kDefaultPixelSize;
  // An absolute size is in device units, so the font size means canvas pixels whatever resolution
  // the font map assumes. PANGO_SCALE converts to Pango's fixed-point units.
  pango_font_description_set_absolute_size(description, static_cast<double>(size) * PANGO_SCALE);
  pango_layout_set_font_description(layout_, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout_, utf8.c_str(), static_cast<int>(utf8.size()));

  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout_, nullptr, &logical);
  // Frame units are scaled to canvas pixels: x 320 lands at 720 and y 240 at 480, the canvas's
  // right and bottom edges. A position that is not finite counts as 0.
  box_x_ = std::isfinite(frame.x) ? frame.x * 2.25 : 0;
  box_y_ = std::isfinite(frame.y) ? frame.y * 2.0 : 0;
  box_w_ = logical.width;
  box_h_ = logical.height;
}

// Takes a point measured from the box's top left corner and turns it about the box's centre. With
// a 100 x 20 box at 0,0 and a rotation of 90 degrees, the point 0,0 lies at -50,-10 from the
// centre and ends at 60,-40. Draw has to use the same turn, or the corners and quads would not
// match the picture.
void TextItem::ToCanvas(double lx, double ly, float* x, float* y) const {
  const double theta = (std::isfinite(frame.rotation) ? frame.rotation : 0) * M_PI / 180.0;
  const double dx = lx - box_w_ / 2, dy = ly - box_h_ / 2;
  *x = static_cast<float>(box_x_ + box_w_ / 2 + std::cos(theta) * dx - std::sin(theta) * dy);
  *y = static_cast<float>(box_y_ + box_h_ / 2 + std::sin(theta) * dx + std::cos(theta) * dy);
}

void TextItem::Draw(cairo_t* cr, ScratchCanvas* canvas) {
  if (text.empty()) return;
  // The value is read as alpha, red, green, blue from the top byte down. Zero counts as not set
  // and draws opaque white.
  const uint32_t colour = text_attribute1.head[0] ? static_cast<uint32_t>(text_attribute1.head[0]) : 0xFFFFFFFFu;
  const double theta = (std::isfinite(frame.rotation) ? frame.rotation : 0) * M_PI / 180.0;
  // The items of a rendering share one Cairo context, so this item's transformation is undone
  // before the next one draws.
  cairo_save(cr);
  // Cairo applies these to the text in reverse order: its centre is moved to the origin, turned
  // there and then moved to its place on the canvas.
  cairo_translate(cr, box_x_ + box_w_ / 2, box_y_ + box_h_ / 2);
  cairo_rotate(cr, theta);
  cairo_translate(cr, -box_w_ / 2, -box_h_ / 2);
  cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0,
                        (colour >> 24) / 255.0);
  pango_cairo_show_layout(cr, layout_);
  cairo_restore(cr);
  float c[8];
  GetCorners(0, c);
  // The canvas composes only the spans marked as touched, so the rectangle around all four turned
  // corners is marked. Without this the text would not reach the caller's pixels.
  canvas->Touch(std::min({c[0], c[2], c[4], c[6]}), std::min({c[1], c[3], c[5], c[7]}),
                std::max({c[0], c[2], c[4], c[6]}), std::max({c[1], c[3], c[5], c[7]}));
}

HRESULT TextItem::Initialize() {
  Layout();
  return S_OK;
}
HRESULT TextItem::GetFrame(PLMTextFrame* out) {
  if (!out) return E_INVALIDARG;
  *out = frame;
  return S_OK;
}
HRESULT TextItem::SetFrame(const PLMTextFrame* f) {
  if (!f) return E_INVALIDARG;
  frame = *f;
  Layout();
  return S_OK;
}
// Rebuilds the layout after fields were set directly, as the script reader does.
HRESULT TextItem::Refresh(int32_t) {
  Layout();
  return S_OK;
}
HRESULT TextItem::GetBox(float box[4]) {
  if (!box) return E_INVALIDARG;
  box[0] = static_cast<float>(box_x_);
  box[1] = static_cast<float>(box_y_);
  box[2] = static_cast<float>(box_w_);
  box[3] = static_cast<float>(box_h_);
  return S_OK;
}
// The corners run from top left over top right and bottom right to bottom left, as seen before the
// rotation.
HRESULT TextItem::GetCorners(int32_t, float c[8]) {
  if (!c) return E_INVALIDARG;
  ToCanvas(0, 0, &c[0], &c[1]);
  ToCanvas(box_w_, 0, &c[2], &c[3]);
  ToCanvas(box_w_, box_h_, &c[4], &c[5]);
  ToCanvas(0, box_h_, &c[6], &c[7]);
  return S_OK;
}

HRESULT TextItem::GetAttribute1(int32_t, int32_t, PLMAttribute1* out) { ZUR_GET(out, attribute1); }
HRESULT TextItem::SetAttribute1(const PLMAttribute1* r) { ZUR_SET(r, attribute1); }
// Records are kept once for the whole item, so the Apply methods have no range to update and just
// report success.
HRESULT TextItem::ApplyAttribute1(int32_t, int32_t, int32_t) { return S_OK; }
HRESULT TextItem::GetAttribute2(int32_t, int32_t, PLMAttribute2* out) { ZUR_GET(out, attribute2); }
HRESULT TextItem::SetAttribute2(const PLMAttribute2* r) { ZUR_SET(r, attribute2); }
HRESULT TextItem::ApplyAttribute2(int32_t, int32_t, int32_t) { return S_OK; }
HRESULT TextItem::SetOption(int32_t value) {
  option = value;
  return S_OK;
}
int32_t TextItem::GetTextLength(int32_t) { return static_cast<int32_t>(text.size()); }
// No size is passed, so the buffer must have room for GetTextLength units and the closing null.
HRESULT TextItem::GetText(int32_t, char16_t* buffer) {
  if (!buffer) return E_INVALIDARG;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return S_OK;
}
// Positions count UTF-16 units, with CR and LF as two. A position equal to the length appends.
HRESULT TextItem::InsertText(int32_t, int32_t position, const char16_t* t) {
  if (!t || position < 0 || static_cast<size_t>(position) > text.size()) return E_INVALIDARG;
  text.insert(static_cast<size_t>(position), t);
  Layout();
  return S_OK;
}
HRESULT TextItem::DeleteText(int32_t, int32_t position, int32_t count) {
  // The position is checked first so that the subtraction cannot wrap, and subtracting avoids an
  // overflowing sum. In a text of 5 units, position 3 allows a count of up to 2.
  if (position < 0 || count < 0 || static_cast<size_t>(position) > text.size() ||
      static_cast<size_t>(count) > text.size() - static_cast<size_t>(position)) {
    return E_INVALIDARG;
  }
  text.erase(static_cast<size_t>(position), static_cast<size_t>(count));
  Layout();
  return S_OK;
}
int32_t TextItem::GetLineCount(int32_t) {
  int32_t lines = 1;
  // Writing i + 1 < size instead of i < size - 1 keeps an empty text from wrapping around; it
  // counts as one line.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'\r' && text[i + 1] == u'\n') ++lines;
  }
  return lines;
}
HRESULT TextItem::GetCharQuad(int32_t, int32_t position, float quad[8], int32_t) {
  if (!quad || position < 0 || static_cast<size_t>(position) > text.size()) return E_INVALIDARG;
  PangoRectangle r;
  pango_layout_index_to_pos(layout_, byte_of_[static_cast<size_t>(position)], &r);
  const double x0 = static_cast<double>(r.x) / PANGO_SCALE, y0 = static_cast<double>(r.y) / PANGO_SCALE;
  const double x1 = x0 + static_cast<double>(r.width) / PANGO_SCALE;
  const double y1 = y0 + static_cast<double>(r.height) / PANGO_SCALE;
  // Pango gives a negative width for characters running right to left, so the two x values are
  // sorted to keep the corner order of GetCorners.
  ToCanvas(std::min(x0, x1), y0, &quad[0], &quad[1]);
  ToCanvas(std::max(x0, x1), y0, &quad[2], &quad[3]);
  ToCanvas(std::max(x0, x1), y1, &quad[4], &quad[5]);
  ToCanvas(std::min(x0, x1), y1, &quad[6], &quad[7]);
  return S_OK;
}
HRESULT TextItem::SetFont(const PLMFontRecord* f) {
  if (!f) return E_INVALIDARG;
  font = *f;
  font.face_name[31] = 0;
  Layout();
  return S_OK;
}
HRESULT TextItem::ApplyFont(int32_t, int32_t, int32_t) { return S_OK; }
HRESULT TextItem::GetFont(int32_t, int32_t, PLMFontRecord* out) { ZUR_GET(out, font); }
HRESULT TextItem::GetFaceName(PLMFontRecord* out) {
  // Only the face name is filled in; the other fields of the record come back as zero.
  if (!out) return E_INVALIDARG;
  *out = {};
  std::memcpy(out->face_name, font.face_name, sizeof out->face_name);
  return S_OK;
}
HRESULT TextItem::SetTextAttribute1(const PLMTextAttribute1* r) { ZUR_SET(r, text_attribute1); }
HRESULT TextItem::ApplyTextAttribute1(int32_t, int32_t, int32_t) { return S_OK; }
HRESULT TextItem::GetTextAttribute1(int32_t, int32_t, PLMTextAttribute1* out) { ZUR_GET(out, text_attribute1); }
HRESULT TextItem::SetTextAttribute2(const PLMTextAttribute2* r) { ZUR_SET(r, text_attribute2); }
HRESULT TextItem::ApplyTextAttribute2(int32_t, int32_t, int32_t) { return S_OK; }
HRESULT TextItem::GetTextAttribute2(int32_t, int32_t, PLMTextAttribute2* out) { ZUR_GET(out, text_attribute2); }
HRESULT TextItem::ClearKeyframes(int32_t) {
  keyframes.clear();
  return S_OK;
}
// Keyframes stay in the order they were added, without sorting, and a repeated key is kept as a
// further entry.
HRESULT TextItem::AddKeyframe(int32_t, int32_t key, const PLMTextKeyRecord* r) {
  if (!r) return E_INVALIDARG;
  PLMTextKeyRecord copy = *r;
  copy.text[259] = 0;
  keyframes.emplace_back(key, copy);
  return S_OK;
}
// Restarts the one cursor that all callers of this item share, so two walks over the keyframes
// cannot be interleaved.
HRESULT TextItem::GetFirstKeyframe(int32_t, int32_t* key, PLMTextKeyRecord* out) {
  cursor_ = 0;
  return GetNextKeyframe(0, key, out);
}
HRESULT TextItem::GetNextKeyframe(int32_t, int32_t* key, PLMTextKeyRecord* out) {
  if (!key || !out) return E_INVALIDARG;
  // E_FAIL marks the end of the walk. Neither it nor a null argument moves the cursor.
  if (cursor_ >= keyframes.size()) return E_FAIL;
  *key = keyframes[cursor_].first;
  *out = keyframes[cursor_].second;
  ++cursor_;
  return S_OK;
}

}  // namespace zur
