/*
 * Stores bitmaps as top-down pixel buffers in one process-wide table, keyed by a numeric handle
 * and guarded by a mutex. CreateDIBitmap turns the caller's rows into that order before it
 * publishes the entry, and GetDIBits turns them back into the order and depth a request asks for.
 * Readers take a shared reference through Find and then work without the lock, which holds up
 * because the pixels are not written after publication. DeleteObject drops only the table's
 * reference, so a read under way on another thread keeps its pixels.
 */
#include "window/bitmap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "types/hresult.h"

namespace {

// At this limit a 32-bit image takes 16384 * 4 * 16384 = 1073741824 bytes, so sizes still fit in
// 32 bits.
constexpr int32_t kMaxSide = 16384;

std::mutex g_lock;
uintptr_t g_next_bitmap = 0x7B000;  // never reused

// The map is never freed, so calls made during static destruction still find it. Callers must hold
// g_lock while they use the reference.
std::map<uintptr_t, std::shared_ptr<lumi::DibSection>>& Bitmaps() {
  static auto* bitmaps = new std::map<uintptr_t, std::shared_ptr<lumi::DibSection>>;
  return *bitmaps;
}

// Gives null for an unknown or deleted handle. The lock covers only the lookup, so callers must
// not already hold it.
std::shared_ptr<lumi::DibSection> Find(const void* handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto it = Bitmaps().find(reinterpret_cast<uintptr_t>(handle));
  return it == Bitmaps().end() ? nullptr : it->second;
}

// The lower bound on biHeight also makes negating it safe from overflow.
bool Supported(const BITMAPINFOHEADER& h) {
  return h.biSize >= sizeof(BITMAPINFOHEADER) && h.biCompression == BI_RGB && h.biPlanes == 1 &&
         (h.biBitCount == 24 || h.biBitCount == 32) && h.biWidth > 0 && h.biWidth <= kMaxSide && h.biHeight != 0 &&
         h.biHeight >= -kMaxSide && h.biHeight <= kMaxSide;
}

// Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, 16 bytes.
uint32_t RowBytes(int32_t width, uint32_t bitCount) { return ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4; }

// Copies one row between pixel formats of 24 and 32 bits (the fourth byte
// becomes 0).
void CopyRow(const uint8_t* from, uint16_t fromBits, uint8_t* to, uint16_t toBits, int32_t width) {
  const int fromStep = fromBits / 8, toStep = toBits / 8;
  for (int32_t x = 0; x < width; ++x) {
    std::memcpy(to + x * toStep, from + x * fromStep, 3);
    if (toStep == 4) to[x * toStep + 3] = 0;
  }
}

}  // namespace

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (!dc || !header || !Supported(*header) || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((init & CBM_INIT) && (!bits || !info || !Supported(info->bmiHeader))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_shared<lumi::DibSection>();
  bitmap->width = header->biWidth;
  bitmap->height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  bitmap->bitCount = header->biBitCount;
  const uint32_t stride = bitmap->Stride();
  bitmap->bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(bitmap->height), 0);
  if (init & CBM_INIT) {
    // The source rows follow the format of `info`; only the rows both
    // headers cover are copied.
    const BITMAPINFOHEADER& source = info->bmiHeader;
    const int32_t sourceHeight = source.biHeight < 0 ? -source.biHeight : source.biHeight;
    const uint32_t sourceStride = RowBytes(source.biWidth, source.biBitCount);
    // Columns and rows the source lacks keep the zeros assigned above.
    const int32_t width = std::min(bitmap->width, source.biWidth);
    const int32_t rows = std::min(bitmap->height, sourceHeight);
    for (int32_t row = 0; row < rows; ++row) {
      // A bottom-up source holds its top row last: with 4 rows, row 0 is read from source row 3.
      // Differing heights therefore line up at the top edge.
      const int32_t sourceRow = source.biHeight > 0 ? sourceHeight - 1 - row : row;
      CopyRow(static_cast<const uint8_t*>(bits) + static_cast<size_t>(sourceRow) * sourceStride, source.biBitCount,
              bitmap->bits.data() + static_cast<size_t>(row) * stride, bitmap->bitCount, width);
    }
  }
  std::lock_guard<std::mutex> hold(g_lock);
  const uintptr_t handle = g_next_bitmap++;
  Bitmaps()[handle] = std::move(bitmap);
  return reinterpret_cast<HBITMAP>(handle);
}

int GetObject(HGDIOBJ object, int size, void* out) {
  const std::shared_ptr<lumi::DibSection> bitmap = Find(object);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The size query ignores `size`, but still needs a live handle.
  if (!out) return static_cast<int>(sizeof(BITMAP));
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP b{};
  b.bmWidth = bitmap->width;
  b.bmHeight = bitmap->height;
  b.bmWidthBytes = static_cast<LONG>(bitmap->Stride());
  b.bmPlanes = 1;
  b.bmBitsPixel = bitmap->bitCount;
  std::memcpy(out, &b, sizeof b);
  return static_cast<int>(sizeof b);
}

int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  const std::shared_ptr<lumi::DibSection> bitmap = Find(handle);
  if (!dc || !bitmap || !info || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  // Here `start` and `lines` are ignored and the whole header is overwritten; the positive height
  // describes a bottom-up image.
  if (!bits) {
    h = BITMAPINFOHEADER{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = bitmap->width;
    h.biHeight = bitmap->height;
    h.biPlanes = 1;
    h.biBitCount = bitmap->bitCount;
    h.biCompression = BI_RGB;
    h.biSizeImage = bitmap->Stride() * static_cast<uint32_t>(bitmap->height);
    return 1;
  }
  if (h.biCompression != BI_RGB || (h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Scan line n counts from the bottom for a bottom-up request, as the
  // caller's buffer lies.
  const bool bottomUp = h.biHeight > 0;
  const uint32_t stride = RowBytes(h.biWidth, h.biBitCount);
  const int32_t width = std::min(bitmap->width, h.biWidth);
  const uint32_t height = static_cast<uint32_t>(bitmap->height);
  UINT copied = 0;
  for (UINT line = start; line < height && copied < lines; ++line, ++copied) {
    const uint32_t row = bottomUp ? height - 1 - line : line;
    uint8_t* to = static_cast<uint8_t*>(bits) + static_cast<size_t>(copied) * stride;
    // Clears the padding and any columns beyond the bitmap's width, which CopyRow leaves
    // untouched.
    std::memset(to, 0, stride);
    CopyRow(bitmap->bits.data() + static_cast<size_t>(row) * bitmap->Stride(), bitmap->bitCount, to, h.biBitCount,
            width);
  }
  return static_cast<int>(copied);
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (Bitmaps().erase(reinterpret_cast<uintptr_t>(object)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
