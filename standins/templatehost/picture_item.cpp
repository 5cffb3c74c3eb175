/*
 * Keeps the records set on a picture item and paints its picture with Cairo. Draw resolves the
 * file name, gets a cached surface from Source, and takes four corners either from the corner
 * record or from PlacementAt followed by PlacementQuad. Three of the corners give the affine
 * matrix, and the bounds of what was painted are reported to the canvas. Key frames stay in the
 * order they were added, and one cursor in the item serves the walk over them.
 */
#include "picture_item.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "record_access.h"

#include "imaging/imaging.h"

namespace zur {
namespace {

struct Point {
  double x, y;
};

// Clamps before the cast, because converting an out-of-range double to int32_t is undefined.
// Rounds toward zero, so -2.7 gives -2; infinities and NaN give 0.
int32_t Trunc(double v) { return std::isfinite(v) ? static_cast<int32_t>(std::max(-1e9, std::min(1e9, v))) : 0; }

bool IsAbsolute(const std::u16string& path) {
  return (!path.empty() && (path[0] == u'/' || path[0] == u'\\')) || (path.size() > 1 && path[1] == u':');
}

std::u16string Resolve(const std::u16string& name, const std::u16string& base) {
  if (IsAbsolute(name) || base.empty()) return name;
  // The joint follows the base folder's own style: a base of "/pics" gives "/pics/a.jpg", one
  // containing a backslash gets a backslash.
  const char16_t separator = base.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
  std::u16string path = base;
  if (path.back() != u'/' && path.back() != u'\\') path += separator;
  return path + name;
}

// The player's quad of an unturned-then-turned picture, in its order: top
// left, top right, bottom right, bottom left (the same truncations).
bool PlacementQuad(const PLMPlacement& p, int32_t ax, int32_t ay, Point out[4]) {
  // Both terms are used as divisors below.
  if (ax == 0 || ay == 0) return false;
  // k converts horizontal units to canvas rows. At 16:9 it is 7680 / 6480, about 1.185. With
  // centre 0.5, 0.5 and size 0.5, 0.5: left 180, top 120, w 360, h 202 (from 202.5), cx 360, cy
  // 120 + 119 = 239. Unturned, the quad runs from 180, 120 to 540, 358.
  const double k = static_cast<double>(ax) * 480.0 / (static_cast<double>(ay) * 720.0);
  const int32_t left = Trunc((static_cast<double>(p.centre_x) - p.width / 2.0) * 720.0);
  const int32_t top = Trunc((static_cast<double>(p.centre_y) - p.height / 2.0) * 480.0);
  const int32_t w = Trunc(static_cast<double>(p.width) * 720.0);
  const int32_t h = Trunc(static_cast<double>(ay) * p.height * 720.0 / ax);
  const int32_t cx = left + w / 2;
  const int32_t cy = top + Trunc(h * k / 2);
  const double a = cx - left, b = cy - top;
  // With y pointing down, a positive rotation turns clockwise: at 90 degrees the right edge goes
  // to the bottom. The factors k and 1/k below keep the picture's shape while it turns on
  // non-square canvas pixels.
  const double theta = -static_cast<double>(p.rotation) * M_PI / 180.0;
  const double offsets[4][2] = {{-a, -b}, {a, -b}, {a, b}, {-a, b}};
  for (int i = 0; i < 4; ++i) {
    const double dx = offsets[i][0], dy = offsets[i][1];
    out[i] = {static_cast<double>(Trunc(cx + std::cos(theta) * dx + std::sin(theta) / k * dy)),
              static_cast<double>(Trunc(cy + std::cos(theta) * dy - k * std::sin(theta) * dx))};
  }
  return true;
}

}  // namespace

PictureItem::PictureItem() = default;

PictureItem::~PictureItem() {
  if (source_) cairo_surface_destroy(source_);
}

cairo_surface_t* PictureItem::Source(const std::u16string& path) {
  // A failed decode is remembered too: the same path returns null without another attempt until a
  // different path is asked for.
  if (source_tried_ && path == source_path_) return source_;
  if (source_) cairo_surface_destroy(source_);
  // Cleared before decoding, so that no failure return below leaves a destroyed surface for the
  // destructor or the next call.
  source_ = nullptr;
  source_path_ = path;
  source_tried_ = true;
  std::unique_ptr<Gdiplus::Bitmap> bitmap = Gdiplus::Bitmap::FromFile(path);
  if (!bitmap) return nullptr;
  const uint8_t* pixels = bitmap->Pixels();
  const int w = static_cast<int>(bitmap->GetWidth()), h = static_cast<int>(bitmap->GetHeight());
  if (!pixels || w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = pixels + static_cast<size_t>(y) * bitmap->Stride();
    uint32_t* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x, in += 4) {
      const uint32_t a = in[3];
      // Cairo's ARGB32 wants colours multiplied by alpha; adding 127 rounds to nearest. Colour 200
      // at alpha 128 gives 25727 / 255 = 100.
      const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      out[x] = (a << 24) | (pre(in[2]) << 16) | (pre(in[1]) << 8) | pre(in[0]);  // B, G, R, A straight in
    }
  }
  // Cairo must be told that the pixels were written behind its back.
  cairo_surface_mark_dirty(surface);
  source_ = surface;
  return source_;
}

PLMPlacement PictureItem::PlacementAt(double local_progress) const {
  if (keyframes.empty()) return placement;
  const double key = local_progress * 1000.0;
  // Sorts a copy, so GetNextKeyframe still sees the order of adding; the stable sort keeps equal
  // keys in that order.
  std::vector<std::pair<int32_t, PLMPlacement>> sorted = keyframes;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Outside the keyed range the nearest end frame holds, which also settles a list with a single
  // frame.
  if (key <= sorted.front().first) return sorted.front().second;
  if (key >= sorted.back().first) return sorted.back().second;
  for (size_t i = 1; i < sorted.size(); ++i) {
    const auto& a = sorted[i - 1];
    const auto& b = sorted[i];
    if (key > b.first) continue;
    // With keys 0 and 1000, progress 0.25 gives key 250 and f 0.25, so a centre_x going from 0.5
    // to 0.75 is 0.5625.
    const double f = b.first == a.first ? 1.0 : (key - a.first) / (b.first - a.first);
    // Starting from the earlier frame means that anything not mixed below is carried over from it.
    PLMPlacement p = a.second;
    const auto mix = [f](float u, float v) { return static_cast<float>(u + (v - u) * f); };
    p.centre_x = mix(a.second.centre_x, b.second.centre_x);
    p.centre_y = mix(a.second.centre_y, b.second.centre_y);
    p.width = mix(a.second.width, b.second.width);
    p.height = mix(a.second.height, b.second.height);
    p.rotation = mix(a.second.rotation, b.second.rotation);
    return p;
  }
  return sorted.back().second;
}

void PictureItem::Draw(cairo_t* cr, ScratchCanvas* canvas, const DrawContext& context) {
  // The field is public and can be filled without SetPicture; the string constructor needs a
  // terminator.
  picture.file_name[259] = 0;
  const std::u16string name(picture.file_name);
  if (name.empty()) return;
  cairo_surface_t* source = Source(Resolve(name, context.base_folder));
  if (!source) return;
  Point q[4];
  // In corner mode the first eight values are x, y pairs, and values 9 and 10 shift all four
  // corners. An x of 0.25 with a shift of 0.25 lands at 360. Placement and key frames are not
  // consulted.
  if (setting.first == 1) {
    for (int i = 0; i < 4; ++i) {
      q[i] = {(static_cast<double>(corners.values[2 * i]) + corners.values[9]) * 720.0,
              (static_cast<double>(corners.values[2 * i + 1]) + corners.values[10]) * 480.0};
    }
  } else if (!PlacementQuad(PlacementAt(context.local_progress), context.aspect_x, context.aspect_y, q)) {
    return;
  }
  for (const Point& p : q) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  }
  const double iw = cairo_image_surface_get_width(source), ih = cairo_image_surface_get_height(source);
  cairo_matrix_t m;
  // Maps the picture's top left to q[0], top right to q[1] and bottom left to q[3]. An affine map
  // has no freedom left for q[2].
  cairo_matrix_init(&m, (q[1].x - q[0].x) / iw, (q[1].y - q[0].y) / iw, (q[3].x - q[0].x) / ih,
                    (q[3].y - q[0].y) / ih, q[0].x, q[0].y);
  const double det = m.xx * m.yy - m.xy * m.yx;
  // Checked before cairo_transform, because a matrix without an inverse puts the context into an
  // error state that cairo_restore does not clear.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;  // a flat quad shows nothing
  cairo_save(cr);
  cairo_transform(cr, &m);
  cairo_set_source_surface(cr, source, 0, 0);
  // A scaled or turned picture fills its quad to the edges; one drawn one
  // to one keeps Cairo's plain copy.
  const bool one_to_one = m.xy == 0 && m.yx == 0 && std::fabs(m.xx - 1) < 1e-9 && std::fabs(m.yy - 1) < 1e-9;
  // The extend mode belongs to the source pattern, so it must be set after
  // cairo_set_source_surface.
  if (!one_to_one) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, iw, ih);
  cairo_fill(cr);
  cairo_restore(cr);
  // The fourth corner as painted, completing the parallelogram; it can differ from q[2], so the
  // touched bounds use it instead.
  const double x2 = q[1].x + q[3].x - q[0].x, y2 = q[1].y + q[3].y - q[0].y;
  canvas->Touch(std::min({q[0].x, q[1].x, q[3].x, x2}), std::min({q[0].y, q[1].y, q[3].y, y2}),
                std::max({q[0].x, q[1].x, q[3].x, x2}), std::max({q[0].y, q[1].y, q[3].y, y2}));
}

HRESULT PictureItem::GetPlacement(PLMPlacement* out) { ZUR_GET(out, placement); }
HRESULT PictureItem::SetPlacement(const PLMPlacement* p) { ZUR_SET(p, placement); }
HRESULT PictureItem::GetCorners(PLMCornerRecord* out) { ZUR_GET(out, corners); }
HRESULT PictureItem::SetCorners(const PLMCornerRecord* c) { ZUR_SET(c, corners); }
HRESULT PictureItem::GetSettingPair(PLMSettingPair* out) { ZUR_GET(out, setting); }
HRESULT PictureItem::SetSettingPair(const PLMSettingPair* p) { ZUR_SET(p, setting); }
HRESULT PictureItem::GetPicture(PLMPictureRecord* out) { ZUR_GET(out, picture); }
HRESULT PictureItem::SetPicture(const PLMPictureRecord* r) {
  if (!r) return E_INVALIDARG;
  picture = *r;
  picture.file_name[259] = 0;  // a name is at most 259 characters
  return S_OK;
}
HRESULT PictureItem::SetOption(int32_t value) {
  option = value;
  return S_OK;
}
HRESULT PictureItem::ClearKeyframes() {
  keyframes.clear();
  return S_OK;
}
// Keys may come in any order and may repeat, since PlacementAt sorts them when drawing.
HRESULT PictureItem::AddKeyframe(int32_t key, const PLMPlacement* frame) {
  if (!frame) return E_INVALIDARG;
  keyframes.emplace_back(key, *frame);
  return S_OK;
}
// Rewinds the item's only cursor, so two walks at once would disturb each other.
HRESULT PictureItem::GetFirstKeyframe(int32_t* key, PLMPlacement* frame) {
  cursor_ = 0;
  return GetNextKeyframe(key, frame);
}
// E_FAIL marks the end of the list; the outputs and the cursor are then left unchanged.
HRESULT PictureItem::GetNextKeyframe(int32_t* key, PLMPlacement* frame) {
  if (!key || !frame) return E_INVALIDARG;
  if (cursor_ >= keyframes.size()) return E_FAIL;
  *key = keyframes[cursor_].first;
  *frame = keyframes[cursor_].second;
  ++cursor_;
  return S_OK;
}
HRESULT PictureItem::GetAttribute1(PLMAttribute1* out) { ZUR_GET(out, attribute1); }
HRESULT PictureItem::SetAttribute1(const PLMAttribute1* r) { ZUR_SET(r, attribute1); }
HRESULT PictureItem::GetAttribute2(PLMAttribute2* out) { ZUR_GET(out, attribute2); }
HRESULT PictureItem::SetAttribute2(const PLMAttribute2* r) { ZUR_SET(r, attribute2); }
HRESULT PictureItem::SetPictureInfo(const PLMPictureInfo* r) { ZUR_SET(r, info); }
HRESULT PictureItem::GetPictureInfo(PLMPictureInfo* out) { ZUR_GET(out, info); }
HRESULT PictureItem::SetPictureAttribute(const PLMPictureAttribute* r) { ZUR_SET(r, picture_attribute); }
HRESULT PictureItem::GetPictureAttribute(PLMPictureAttribute* out) { ZUR_GET(out, picture_attribute); }

}  // namespace zur
