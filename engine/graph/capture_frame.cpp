// CaptureCurrentFrame: the current picture, scaled to the caller's size
// at 24 bits per pixel, as a packed DIB in the caller's buffer.
#include <cstring>
#include <limits>
#include <vector>

#include "graph/builder_helpers.h"

namespace {

constexpr int32_t kStateRunning = 2;
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitfields = 3;
// At this limit a 24-bit row is 49,152 bytes and a whole picture about 805 million, so the sizes
// worked out here still fit in 32 bits.
constexpr int32_t kMaxSide = 16384;

// Bytes in one pixel row, rounded up to a multiple of four as a DIB requires. Five pixels at 24
// bits are 120 bits: (120 + 31) / 32 is 4, giving 16 bytes.
uint32_t Stride(int32_t width, int32_t bits) { return ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4; }

// Nearest-pixel scaling (rows and columns dropped or repeated, never
// blended) of a 24- or 32-bit packed DIB into a bottom-up 24-bit one.
bool ScaleTo24(const std::vector<uint8_t>& source, int32_t width, int32_t height, uint8_t* out) {
  if (source.size() < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER in;
  std::memcpy(&in, source.data(), sizeof(in));
  if (in.biSize < sizeof(BITMAPINFOHEADER) || in.biSize > source.size()) return false;
  if (in.biBitCount != 24 && in.biBitCount != 32) return false;
  if (in.biCompression != kBiRgb && !(in.biCompression == kBiBitfields && in.biBitCount == 32)) return false;
  const int64_t srcW = in.biWidth;
  // The height is widened before its sign is changed, because the lowest 32-bit value has no
  // positive counterpart.
  const int64_t srcH = in.biHeight < 0 ? -static_cast<int64_t>(in.biHeight) : in.biHeight;
  if (srcW <= 0 || srcH <= 0 || srcW > kMaxSide || srcH > kMaxSide) return false;
  const bool topDown = in.biHeight < 0;
  // A plain 40-byte header with bit fields is followed by three 4-byte colour masks, which must be
  // skipped. A longer header holds them itself. Any colour table comes next.
  size_t offset = in.biSize + (in.biCompression == kBiBitfields && in.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0) +
                  static_cast<size_t>(in.biClrUsed) * 4;
  const uint32_t srcStride = Stride(static_cast<int32_t>(srcW), in.biBitCount);
  // This check keeps the pixel loop inside the source. It multiplies in 64 bits, so a large
  // picture cannot wrap round and pass.
  if (in.biClrUsed > 256 || offset + static_cast<uint64_t>(srcStride) * srcH > source.size()) return false;
  const uint8_t* pixels = source.data() + offset;
  const int bytes = in.biBitCount / 8;

  BITMAPINFOHEADER header = {};
  const uint32_t stride = Stride(width, 24);
  header.biSize = sizeof(header);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = kBiRgb;
  header.biSizeImage = stride * static_cast<uint32_t>(height);
  std::memcpy(out, &header, sizeof(header));
  uint8_t* rows = out + sizeof(header);
  for (int32_t y = 0; y < height; ++y) {
    // Output row y counts from the bottom, as the source's stored rows do
    // unless the source is top-down.
    const int64_t fromBottom = y * srcH / height;
    // With a top-down source of 4 rows and an output of 2, y = 0 reads stored row 3 and y = 1
    // reads row 1.
    const int64_t srcRow = topDown ? srcH - 1 - fromBottom : fromBottom;
    const uint8_t* src = pixels + srcRow * srcStride;
    uint8_t* dst = rows + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      // The column is worked out in 64 bits: 6 source columns scaled to 3 give columns 0, 2 and 4.
      // The fourth byte of a 32-bit pixel is stepped over.
      const uint8_t* p = src + (x * srcW / width) * bytes;
      dst[x * 3] = p[0];
      dst[x * 3 + 1] = p[1];
      dst[x * 3 + 2] = p[2];
    }
    // The padding is cleared so that the caller's old bytes do not remain at the row ends.
    std::memset(dst + width * 3, 0, stride - width * 3);
  }
  return true;
}

}  // namespace

// Zero means the size is refused. For 320 x 240 the answer is 40 + 960 * 240 = 230,440 bytes.
uint32_t CapturedFrameSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  return static_cast<uint32_t>(sizeof(BITMAPINFOHEADER)) + Stride(width, 24) * static_cast<uint32_t>(height);
}

// A failure leaves the caller's buffer untouched, since ScaleTo24 makes all its checks before its
// first write.
HRESULT CaptureCurrentFrame(TGraph* graph, int32_t width, int32_t height, uint8_t* buffer, uint32_t bufferSize) {
  if (!buffer) return E_POINTER;
  const uint32_t needed = CapturedFrameSize(width, height);
  if (needed == 0 || bufferSize < needed) return E_INVALIDARG;
  GraphEngine* engine = graph ? graph->engine : nullptr;
  if (!engine) return E_FAIL;

  int32_t state = 0, speed = 0;
  // A failed state query counts as not running. The graph is then neither paused nor started
  // again, so a stopped or paused graph is not set going by a capture.
  const bool running = SUCCEEDED(engine->GetPlayState(1000, &state, &speed)) && state == kStateRunning;
  if (running) engine->Pause();
  std::vector<uint8_t> picture;
  LONG size = 0;
  // The first call, without a buffer, asks for the size; the second fills a block of that size.
  bool ok = SUCCEEDED(engine->GetCurrentImage(&size, nullptr)) && size > 0;
  if (ok) {
    picture.resize(static_cast<size_t>(size));
    ok = SUCCEEDED(engine->GetCurrentImage(&size, reinterpret_cast<LONG*>(picture.data())));
    // The block is cut to what was delivered, so that ScaleTo24 checks its bounds against real
    // picture bytes.
    if (ok && static_cast<size_t>(size) < picture.size()) picture.resize(static_cast<size_t>(size));
  }
  if (running) engine->Run();
  if (!ok || !ScaleTo24(picture, width, height, buffer)) return E_FAIL;
  return S_OK;
}
