// The zoom rectangle: x, y, width and height in zoom units (the whole
// picture is 31680 x 28800) carried in a RECT's left, top, right and
// bottom. Shared by the navigation facet and the media-player host.
#pragma once

#include "media/media.h"
#include "types/wintypes.h"

namespace control {

constexpr LONG kZoomWidth = 31680;
constexpr LONG kZoomHeight = 28800;

inline RECT FullZoomRect() { return RECT{0, 0, kZoomWidth, kZoomHeight}; }

// Keeps the rectangle inside the picture: a size outside the picture
// becomes the whole side, a negative origin 0, and an origin that would
// push the rectangle out moves back.
inline RECT ClampZoomRect(RECT r) {
  if (r.right < 0 || r.right > kZoomWidth) r.right = kZoomWidth;
  if (r.bottom < 0 || r.bottom > kZoomHeight) r.bottom = kZoomHeight;
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.left + r.right > kZoomWidth) r.left = kZoomWidth - r.right;
  if (r.top + r.bottom > kZoomHeight) r.top = kZoomHeight - r.bottom;
  return r;
}

// The renderer's normalised source rectangle of a clamped zoom rectangle.
inline MFVideoNormalizedRect NormalizeZoomRect(const RECT& r) {
  MFVideoNormalizedRect n;
  n.left = static_cast<float>(r.left) / kZoomWidth;
  n.top = static_cast<float>(r.top) / kZoomHeight;
  n.right = n.left + static_cast<float>(r.right) / kZoomWidth;
  n.bottom = n.top + static_cast<float>(r.bottom) / kZoomHeight;
  return n;
}

inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace control
