#include <cstring>

#include "imaging/imaging.h"

namespace Gdiplus {

namespace {

bool StartsWith(const uint8_t* bytes, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(bytes, magic, length) == 0;
}

}  // namespace

PictureFormat SniffPictureFormat(const void* data, size_t size) {
  if (data == nullptr) return PictureFormat::Unknown;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) return PictureFormat::Jpeg;
  if (StartsWith(bytes, size, "\x89PNG\r\n\x1A\n", 8)) return PictureFormat::Png;
  if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6)) return PictureFormat::Gif;
  // "BM", then the file size and two reserved words up to the pixel offset.
  if (StartsWith(bytes, size, "BM", 2) && size >= 26) return PictureFormat::Bmp;
  if (StartsWith(bytes, size, "II*\0", 4) || StartsWith(bytes, size, "MM\0*", 4)) return PictureFormat::Tiff;
  // An icon directory: reserved 0, type 1, at least one entry.
  if (StartsWith(bytes, size, "\0\0\1\0", 4) && size >= 6 && (bytes[4] != 0 || bytes[5] != 0))
    return PictureFormat::Ico;
  return PictureFormat::Unknown;
}

}  // namespace Gdiplus
