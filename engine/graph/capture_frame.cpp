// CaptureCurrentFrame: the current picture, scaled to the caller's size
// at 24 bits per pixel, as a packed DIB in the caller's buffer.
#include <cstring>
#include <limits>
#include <vector>

#include "graph/builder_helpers.h"
#include "graph/dib_helpers.h"

namespace {

constexpr int32_t kStateRunning = 2;
constexpr int32_t kMaxSide = 16384;

uint32_t Stride24(int32_t width) { return ((static_cast<uint32_t>(width) * 24 + 31) / 32) * 4; }

}  // namespace

uint32_t CapturedFrameSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  return static_cast<uint32_t>(sizeof(BITMAPINFOHEADER)) + Stride24(width) * static_cast<uint32_t>(height);
}

HRESULT CaptureCurrentFrame(TGraph* graph, int32_t width, int32_t height, uint8_t* buffer, uint32_t bufferSize) {
  if (!buffer) return E_POINTER;
  const uint32_t needed = CapturedFrameSize(width, height);
  if (needed == 0 || bufferSize < needed) return E_INVALIDARG;
  GraphEngine* engine = graph ? graph->engine : nullptr;
  if (!engine) return E_FAIL;

  int32_t state = 0, speed = 0;
  const bool running = SUCCEEDED(engine->GetPlayState(1000, &state, &speed)) && state == kStateRunning;
  if (running) engine->Pause();
  std::vector<uint8_t> picture;
  LONG size = 0;
  bool ok = SUCCEEDED(engine->GetCurrentImage(&size, nullptr)) && size > 0;
  if (ok) {
    picture.resize(static_cast<size_t>(size));
    ok = SUCCEEDED(engine->GetCurrentImage(&size, reinterpret_cast<LONG*>(picture.data())));
    if (ok && static_cast<size_t>(size) < picture.size()) picture.resize(static_cast<size_t>(size));
  }
  if (running) engine->Run();
  if (!ok) return E_FAIL;
  std::unique_ptr<lumi::DibSection> scaled = StretchDibToSize(picture.data(), picture.size(), width, height, 24);
  if (!scaled) return E_FAIL;
  const std::vector<uint8_t> packed = BitmapToPackedDib(scaled.get(), nullptr);
  if (packed.empty() || packed.size() > bufferSize) return E_FAIL;
  std::memcpy(buffer, packed.data(), packed.size());
  return S_OK;
}
