// Device-independent bitmaps for frame capture: a DIB section (the bitmap
// object a stretch makes) and the packed DIB (40-byte header, colour table,
// bottom-up pixel rows) that callers receive. There is no display driver
// behind them: pixels live in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/media.h"
#include "window/bitmap.h"

// Stretches an uncompressed packed DIB (8, 24 or 32 bits; bottom-up or
// top-down) into a new top-down bitmap of width x height at 24 or 32 bits.
// Rows and columns are dropped or repeated, never blended (COLORONCOLOR).
// Null for a bad header, a short block or an unsupported size or depth.
std::unique_ptr<lumi::DibSection> StretchDibToSize(const void* packedDib, size_t size, int32_t width, int32_t height,
                                                   uint16_t bitCount);

// A packed DIB of the bitmap: a 40-byte header, the colour table and the
// pixels bottom-up. The bit count follows planes x bits per pixel (up to 1:
// 1, up to 4: 4, up to 8: 8, above: 24); for 8 bits and fewer the indices
// are kept and the colour table comes from `palette` when given, else from
// the bitmap. Empty on failure.
std::vector<uint8_t> BitmapToPackedDib(const lumi::DibSection* bitmap, const std::vector<lumi::DibColour>* palette);
