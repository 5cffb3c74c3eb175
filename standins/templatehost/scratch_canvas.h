// The 720 x 480 drawing canvas of the host stand-ins: items are drawn with
// Cairo into a scratch surface, and only the pixels drawn are composed over
// the caller's A8R8G8B8 rows (straight alpha), so undrawn pixels stay.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>

namespace zur {

constexpr int kCanvasWidth = 720;
constexpr int kCanvasHeight = 480;

class ScratchCanvas {
 public:
  ScratchCanvas();
  ~ScratchCanvas();
  ScratchCanvas(const ScratchCanvas&) = delete;
  ScratchCanvas& operator=(const ScratchCanvas&) = delete;

  bool ok() const { return cr_ != nullptr; }
  // Clears the scratch surface and starts a drawing; null when the canvas
  // could not be made.
  cairo_t* Begin();
  // Marks a device-space rectangle as drawn (clipped to the canvas): each
  // row keeps the span its drawings covered, so far-apart items cost only
  // their own rows.
  void Touch(double x0, double y0, double x1, double y1);
  // Composes the drawn pixels over `rows` (480 rows of 720 pixels).
  void ComposeOver(uint32_t* rows);

 private:
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  struct Span {
    int from = 0, to = 0;  // empty when from >= to
  };
  std::array<Span, kCanvasHeight> drawn_{};
};

}  // namespace zur
