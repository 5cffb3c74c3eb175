// TGraphUtility::CaptureFrame: the current frame as a packed DIB, from the
// video decoder's frame grab, else from the renderer's current image.
#include <cstring>

#include "core/engine_helpers.h"
#include "core/mmapi.h"
#include "graph/builder_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "graph/private_interfaces.h"

// The decoder's private interface is tried first; when it is absent or its call fails, the
// renderer's current image is used instead, except for BD media, where the answer is then
// E_NOTIMPL. The buffer receives a BITMAPINFOHEADER followed by the pixels. After a decoder grab,
// an image size left at zero is worked out from the header's own fields and written back.
HRESULT TGraphUtility::CaptureFrame(int32_t width, int32_t height, uint8_t* bitmap) {
  if (width <= 0 || height <= 0 || !bitmap) return E_INVALIDARG;
  lumi::ComPtr<IUnknown> grab;
  HRESULT hr = builder->QueryGraphInterface(lumi::priv::DecoderSettings::kIid, grab.OutVoid());
  if (SUCCEEDED(hr) && grab) {
    hr = lumi::CallPrivate<lumi::priv::DecoderSettings::Call16>(grab.Get(), static_cast<uintptr_t>(width),
                                                                 static_cast<uintptr_t>(height),
                                                                 reinterpret_cast<uintptr_t>(bitmap), uintptr_t{2});
  } else {
    hr = E_NOINTERFACE;
  }
  if (FAILED(hr)) {
    if (builder->engine && builder->engine->GetMediaType() == MEDIA_TYPE_BD) return E_NOTIMPL;
    // The callers leave room for 32-bit pixels behind the header.
    const uint32_t room = static_cast<uint32_t>(sizeof(BITMAPINFOHEADER)) +
                          static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    return PassHResult(CaptureCurrentFrame(builder, width, height, bitmap, room));
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, bitmap, sizeof header);
  if (header.biSizeImage == 0) {
    // DIB rows are padded to 4 bytes: 24 bits at width 5 give (120 + 31) / 8 = 18, and clearing
    // the low two bits leaves 16.
    const uint32_t row = ((static_cast<uint32_t>(header.biBitCount) * static_cast<uint32_t>(header.biWidth) + 31) / 8) & ~3u;
    // A negative height marks a top-down picture, so its magnitude counts the rows.
    header.biSizeImage = row * static_cast<uint32_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    std::memcpy(bitmap, &header, sizeof header);
  }
  return S_OK;
}
