#include "scratch_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zur {
namespace {

// A premultiplied source pixel over a straight-alpha destination pixel;
// the result is straight alpha.
uint32_t Blend(uint32_t s, uint32_t d) {
  const uint32_t sa = s >> 24;
  const uint32_t da = d >> 24;
  if (da == 255) {
    // Over an opaque pixel (the usual video frame) the result is opaque and
    // the divisor is the constant 255 x 255, which divides by multiplying:
    // the same values as the general form below.
    const uint32_t keep = 255 * (255 - sa);
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      const uint32_t sc = (s >> shift) & 0xFF;
      const uint32_t dc = (d >> shift) & 0xFF;
      const uint32_t c = (sc * 255 * 255 + dc * keep + 255 * 255 / 2) / (255 * 255);
      out |= std::min<uint32_t>(c, 255) << shift;
    }
    return out;
  }
  const uint32_t keep = da * (255 - sa);   // destination weight x 255
  const uint32_t oa255 = sa * 255 + keep;  // result alpha x 255
  uint32_t out = ((oa255 + 127) / 255) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t sc = (s >> shift) & 0xFF;
    const uint32_t dc = (d >> shift) & 0xFF;
    const uint32_t c = (sc * 255 * 255 + dc * keep + oa255 / 2) / oa255;
    out |= std::min<uint32_t>(c, 255) << shift;
  }
  return out;
}

// One drawn pixel over the caller's: undrawn ones leave it, opaque ones
// replace it.
void Compose(uint32_t s, uint32_t& d) {
  const uint32_t sa = s >> 24;
  if (sa == 0) return;
  d = sa == 255 ? s : Blend(s, d);
}

}  // namespace

ScratchCanvas::ScratchCanvas() {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCanvasWidth, kCanvasHeight);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
  cr_ = cairo_create(surface_);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cr_ = nullptr;
  }
}

ScratchCanvas::~ScratchCanvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

cairo_t* ScratchCanvas::Begin() {
  if (!cr_) return nullptr;
  // Only what the last drawing touched needs clearing.
  cairo_surface_flush(surface_);
  uint8_t* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < kCanvasHeight; ++y) {
    Span& span = drawn_[y];
    if (span.from < span.to) std::memset(data + y * stride + span.from * 4, 0, static_cast<size_t>(span.to - span.from) * 4);
    span = Span{};
  }
  cairo_surface_mark_dirty(surface_);
  cairo_identity_matrix(cr_);
  cairo_reset_clip(cr_);
  cairo_new_path(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  return cr_;
}

void ScratchCanvas::Touch(double x0, double y0, double x1, double y1) {
  const int a = std::max(0, static_cast<int>(std::floor(std::min(x0, x1))) - 1);
  const int b = std::max(0, static_cast<int>(std::floor(std::min(y0, y1))) - 1);
  const int c = std::min(kCanvasWidth, static_cast<int>(std::ceil(std::max(x0, x1))) + 1);
  const int d = std::min(kCanvasHeight, static_cast<int>(std::ceil(std::max(y0, y1))) + 1);
  if (a >= c || b >= d) return;
  for (int y = b; y < d; ++y) {
    Span& span = drawn_[y];
    if (span.from >= span.to) {
      span = Span{a, c};
    } else {
      span.from = std::min(span.from, a);
      span.to = std::max(span.to, c);
    }
  }
}

void ScratchCanvas::ComposeOver(uint32_t* rows) {
  if (!cr_ || !rows) return;
  cairo_surface_flush(surface_);
  const uint8_t* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < kCanvasHeight; ++y) {
    const Span span = drawn_[y];
    const uint32_t* src = reinterpret_cast<const uint32_t*>(data + y * stride);
    uint32_t* dst = rows + static_cast<size_t>(y) * kCanvasWidth;
    // Four pixels at a time: undrawn ones are skipped and opaque ones
    // copied whole; only mixed groups look at each pixel.
    constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
    int x = span.from;
    for (; x + 4 <= span.to; x += 4) {
      uint64_t first, second;
      std::memcpy(&first, src + x, 8);
      std::memcpy(&second, src + x + 2, 8);
      const uint64_t a = first & kAlphas, b = second & kAlphas;
      if ((a | b) == 0) continue;
      if ((a & b) == kAlphas) {
        std::memcpy(dst + x, src + x, 16);
        continue;
      }
      for (int i = x; i < x + 4; ++i) Compose(src[i], dst[i]);
    }
    for (; x < span.to; ++x) Compose(src[x], dst[x]);
  }
}

}  // namespace zur
