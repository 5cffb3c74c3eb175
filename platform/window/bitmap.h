// Bitmaps in memory behind GDI-style handles.
//
// Promises:
// - HBITMAP values are handles from one process-wide table, never raw
//   pointers: a deleted handle is recognised (GetObject 0, DeleteObject
//   FALSE) and never reused within the process's lifetime. Any thread may
//   use a handle.
// - A bitmap for the screen keeps the DIB's own format: 24 or 32 bits a
//   pixel, rows of a multiple of 4 bytes, top-down in memory. Nothing is
//   ever drawn.
// - CreateDIBitmap takes a device context from GetDC (display.h), an
//   uncompressed 24- or 32-bit header and, with CBM_INIT, the pixels in the
//   header's row order (bottom-up for a positive height); without CBM_INIT
//   the pixels are 0. Any other header, context or usage gives null.
// - GetDIBits hands the rows back in the order and the bit count (24 or 32)
//   that the caller's header asks for; with null bits it fills the header
//   with the bitmap's size and format.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "media/media_types.h"
#include "types/wintypes.h"

namespace lumi {

struct DibColour {
  uint8_t blue, green, red, reserved;
};
static_assert(sizeof(DibColour) == 4, "RGBQUAD layout");

// A top-down bitmap: rows of `stride` bytes (a multiple of 4).
struct DibSection {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  std::vector<DibColour> colours;  // for 8 bits and fewer
  std::vector<uint8_t> bits;
  uint32_t Stride() const { return ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4; }
};

}  // namespace lumi

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  lumi::DibColour bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;  // null: the pixels are the bitmap's own
};

constexpr DWORD CBM_INIT = 4;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

LUMI_PLATFORM_API HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                                         const BITMAPINFO* info, UINT usage);
// Bytes written (sizeof(BITMAP)); with null `out`, the bytes needed; 0 for
// a stale handle or a short buffer.
LUMI_PLATFORM_API int GetObject(HGDIOBJ object, int size, void* out);
// Rows copied (or 1 when only the header is filled); 0 on failure.
LUMI_PLATFORM_API int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                                UINT usage);
LUMI_PLATFORM_API BOOL DeleteObject(HGDIOBJ object);
