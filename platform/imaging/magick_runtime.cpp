#include "imaging/magick_runtime.h"

#include <Magick++.h>

#include <mutex>

#include "imaging/pixel_memory_pool.h"

namespace Gdiplus {

void ImagingStartup() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Pixel caches come from the pool, which keeps them mapped between
    // pictures; set before the decoder starts, as the library asks.
    MagickLib::MagickAllocFunctions([](void* block) { PixelMemoryPool::Decoder().Free(block); },
                                    [](size_t size) { return PixelMemoryPool::Decoder().Allocate(size); },
                                    [](void* block, size_t size) {
                                      return PixelMemoryPool::Decoder().Reallocate(block, size);
                                    });
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    // The host owns its signals: the decoder installs no handlers of its own.
    MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception);
    MagickLib::DestroyExceptionInfo(&exception);
    // A header that claims more than the limit is refused before the pixel
    // cache is allocated, also inside the decoders themselves.
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, static_cast<MagickLib::magick_int64_t>(kMaxPicturePixels));
    // Before any thread reads metadata.
    StartExiv2();
  });
}

const char* MagickNameOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg: return "JPEG";
    case PictureFormat::Png: return "PNG";
    case PictureFormat::Gif: return "GIF";
    case PictureFormat::Bmp: return "BMP";
    case PictureFormat::Tiff: return "TIFF";
    case PictureFormat::Ico: return "ICO";
    case PictureFormat::Unknown: break;
  }
  return "";
}

}  // namespace Gdiplus
