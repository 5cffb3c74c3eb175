/*
 * Converts pictures between packed DIBs and bitmaps in memory. StretchDibToSize accepts rows
 * stored in either direction and produces a top-down bitmap; BitmapToPackedDib reads top-down rows
 * and turns them bottom-up, so a stretched bitmap can be handed straight to it. Both check header,
 * depth and block size before they touch pixels, and report a refusal by a null or empty result.
 * They keep no state between calls.
 */
#include "graph/dib_helpers.h"

#include <algorithm>
#include <cstring>

#include "core/engine_helpers.h"

using lumi::DibColour;
using lumi::DibSection;

namespace {

constexpr int32_t kMaxSide = 16384;

// Rows end on a 4-byte boundary: three pixels at 24 bits are 72 bits, which take 12 bytes instead
// of 9.
uint32_t RowBytes(int32_t width, uint32_t bitCount) { return ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4; }

// The pixel's colour from a source row.
DibColour SourcePixel(const uint8_t* row, int32_t x, uint16_t bitCount, const DibColour* table, uint32_t tableSize) {
  switch (bitCount) {
    case 8: {
      const uint8_t index = row[x];
      // An index past the end of the colour table becomes black instead of reading pixel data as a
      // colour.
      return index < tableSize ? table[index] : DibColour{0, 0, 0, 0};
    }
    case 24: return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 0};
    // This case is 32 bits, as StretchDibToSize lets through only 8, 24 and 32.
    default: return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], 0};
  }
}

}  // namespace

std::unique_ptr<DibSection> StretchDibToSize(const void* packedDib, size_t size, int32_t width, int32_t height,
                                             uint16_t bitCount) {
  if (!packedDib || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  if (bitCount != 24 && bitCount != 32) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, packedDib, sizeof h);
  if (h.biSize != 40 || h.biCompression != 0) return nullptr;
  if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) return nullptr;
  if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight < -kMaxSide || h.biHeight > kMaxSide)
    return nullptr;
  const uint32_t headerSize = DibHeaderSize(packedDib);
  const int32_t srcW = h.biWidth;
  // The limits checked above rule out the one height whose sign cannot be changed.
  const int32_t srcH = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const bool bottomUp = h.biHeight > 0;
  const uint32_t srcStride = RowBytes(srcW, h.biBitCount);
  // Dividing avoids a product that could overflow. With 960 bytes after the header and a stride of
  // 100, 9 rows fit and a picture of 10 is refused. The stride is at least 4, as the width is at
  // least 1.
  if (headerSize == 0 || size < headerSize || (size - headerSize) / srcStride < static_cast<uint32_t>(srcH))
    return nullptr;
  const auto* base = static_cast<const uint8_t*>(packedDib);
  const auto* table = reinterpret_cast<const DibColour*>(base + 40);
  // A header size of 1064 leaves 256 colours; 40 leaves none, and 8-bit pixels then come out
  // black.
  const uint32_t tableSize = (headerSize - 40) / 4;
  const uint8_t* pixels = base + headerSize;

  auto out = std::make_unique<DibSection>();
  out->width = width;
  out->height = height;
  out->bitCount = bitCount;
  const uint32_t stride = out->Stride();
  // The zero fill also supplies the row padding and the fourth byte of 32-bit pixels, which the
  // loop does not write.
  out->bits.assign(static_cast<size_t>(stride) * height, 0);
  const uint32_t bytes = bitCount / 8;
  for (int32_t y = 0; y < height; ++y) {
    // Nearest source row and column: dropped when shrinking, repeated
    // when growing.
    const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * srcH / height);
    // For a bottom-up source of 4 rows shrunk to 2, y = 0 takes stored row 3 and y = 1 takes
    // stored row 1.
    const uint8_t* srcRow = pixels + static_cast<size_t>(bottomUp ? srcH - 1 - sy : sy) * srcStride;
    uint8_t* dst = out->bits.data() + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * srcW / width);
      const DibColour c = SourcePixel(srcRow, sx, h.biBitCount, table, tableSize);
      dst[x * bytes] = c.blue;
      dst[x * bytes + 1] = c.green;
      dst[x * bytes + 2] = c.red;
    }
  }
  return out;
}

std::vector<uint8_t> BitmapToPackedDib(const DibSection* bitmap, const std::vector<DibColour>* palette) {
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return {};
  const uint32_t depth = static_cast<uint32_t>(bitmap->planes) * bitmap->bitCount;
  const uint16_t bitCount = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
  if (bitmap->bits.size() < static_cast<size_t>(bitmap->Stride()) * bitmap->height) return {};
  // Indexed bitmaps keep their indices; deeper ones become 24 bits.
  if (bitCount <= 8 && bitmap->bitCount != bitCount) return {};
  // A depth of 16 would be given 24 bits above, but is refused here: only pixels of three or four
  // bytes can be copied below.
  if (bitCount == 24 && bitmap->bitCount != 24 && bitmap->bitCount != 32) return {};

  std::vector<DibColour> colours;
  if (bitCount <= 8) {
    colours = palette ? *palette : bitmap->colours;
    // The table is padded with black or cut to the full count for the depth, 16 entries for 4
    // bits. A biClrUsed of 0 tells readers to expect exactly that many.
    colours.resize(size_t{1} << bitCount, DibColour{0, 0, 0, 0});
  }
  const uint32_t stride = RowBytes(bitmap->width, bitCount);
  BITMAPINFOHEADER h = {};
  h.biSize = 40;
  h.biWidth = bitmap->width;
  h.biHeight = bitmap->height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biSizeImage = stride * static_cast<uint32_t>(bitmap->height);
  h.biClrUsed = 0;
  std::vector<uint8_t> out(40 + colours.size() * 4 + h.biSizeImage, 0);
  std::memcpy(out.data(), &h, 40);
  if (!colours.empty()) std::memcpy(out.data() + 40, colours.data(), colours.size() * 4);
  uint8_t* pixels = out.data() + 40 + colours.size() * 4;
  const uint32_t srcStride = bitmap->Stride();
  const uint32_t srcBytes = bitmap->bitCount / 8;
  for (int32_t y = 0; y < bitmap->height; ++y) {
    const uint8_t* src = bitmap->bits.data() + static_cast<size_t>(y) * srcStride;
    // The first bitmap row goes to the last stored row, which makes the result bottom-up.
    uint8_t* dst = pixels + static_cast<size_t>(bitmap->height - 1 - y) * stride;
    if (bitCount <= 8 || bitmap->bitCount == 24) {
      // The smaller stride keeps the copy inside both rows.
      std::memcpy(dst, src, std::min(stride, srcStride));
      continue;
    }
    // The first three bytes of a 32-bit pixel are blue, green and red, the order 24 bits need; the
    // fourth is dropped.
    for (int32_t x = 0; x < bitmap->width; ++x) std::memcpy(dst + x * 3, src + x * srcBytes, 3);
  }
  return out;
}
