// Small pictures built byte by byte (independent of the decoder under test).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumi::test {

struct Rgba {
  uint8_t r, g, b, a;
};

// A PNG of 8-bit RGBA (colour type 6) or RGB (colour type 2, alpha dropped),
// rows top to bottom, one IDAT.
std::string MakePng(int width, int height, const std::vector<Rgba>& pixels, bool alpha);
// A PNG whose header claims width x height and whose IDAT holds nothing.
std::string MakePngHeaderOnly(uint32_t width, uint32_t height);
// A 24-bit bottom-up BMP with the given pixels-per-metre resolution.
std::string MakeBmp(int width, int height, const std::vector<Rgba>& pixels, int32_t pelsPerMetre);
// A 1 x 1 GIF87a (one palette colour).
std::string MakeGif(Rgba colour);
// width x height filled by `paint(x, y)`.
template <typename Painter>
std::vector<Rgba> Paint(int width, int height, Painter paint) {
  std::vector<Rgba> pixels;
  pixels.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(paint(x, y));
  return pixels;
}

}  // namespace lumi::test
