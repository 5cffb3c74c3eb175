// The bitmap's inner state, shared by the imaging sources (not part of the
// service's promise).
#pragma once

#include <string>
#include <vector>

#include "imaging/imaging.h"

namespace Gdiplus {

struct StoredPropertyItem {
  PROPID id = 0;
  WORD type = 0;
  std::string value;  // little-endian elements
};

struct Bitmap::Impl {
  UINT width = 0;
  UINT height = 0;
  PixelFormat format = PixelFormat32bppARGB;
  REAL dpiX = 96;
  REAL dpiY = 96;
  Status last = Ok;
  // The encoded picture until its pixels are decoded.
  PictureFormat source = PictureFormat::Unknown;
  std::string encoded;
  // A file read in part for its header: read whole when the pixels are
  // first needed, and refused then unless its size is still `fileSize`.
  std::string sourceFile;
  uint64_t fileSize = 0;
  std::vector<uint8_t> pixels;
  bool hasPixels = false;
  // Property items in the order the file gave them.
  std::vector<StoredPropertyItem> items;
  bool heldByOwner = false;

  void TakeHeader(const PictureHeader& header) {
    source = header.source;
    width = header.width;
    height = header.height;
    format = header.format;
    dpiX = header.dpiX;
    dpiY = header.dpiY;
  }

  Status Fail(Status status) {
    last = status;
    return status;
  }
};

// The items of an encoded picture's EXIF (and ICC profile), with the
// platform's ids; nothing for a picture without any or that does not read.
// `complete` (optional) tells whether the metadata read to its end without
// running out of bytes or meeting damage.
std::vector<StoredPropertyItem> ReadPropertyItems(const void* data, size_t size, bool* complete = nullptr);

// `jpeg` with the items written into it as EXIF; false when the writer
// fails.
bool WritePropertyItems(const std::vector<StoredPropertyItem>& items, std::string* jpeg);

}  // namespace Gdiplus
