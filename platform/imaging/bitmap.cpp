/*
 * Holds a picture as encoded bytes, as a file read only in part, or as decoded BGRA pixels, and
 * moves on to pixels only when they are asked for. FromMemory and FromFile check format, header
 * and size, then leave decoding to MutablePixels, which loads a deferred file, decodes one frame
 * and drops the encoded bytes. DrawImageScaled can decode a source for itself without storing the
 * result there. Property items live apart from the pixels and join them again in SaveJpeg. A
 * failing Status from a drawing, item or save call also stays in the bitmap for GetLastStatus.
 */
#include <Magick++.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <new>

#include "files/files.h"
#include "imaging/imaging.h"
#include "imaging/bitmap_impl.h"
#include "imaging/magick_runtime.h"
#include "paths/paths.h"

namespace Gdiplus {


namespace {

// Decodes the first frame of an encoded picture, by the
// coder that its first bytes named. Errors are statuses; warnings of a
// decoder that still gave an image are not.
Status ReadFirstFrame(const std::string& encoded, PictureFormat format, Magick::Image* image) {
  ImagingStartup();
  try {
    image->quiet(true);
    // These two limit the read to one frame, so an animated GIF or a multipage TIFF costs no more
    // than its first picture.
    image->subImage(0);
    image->subRange(1);
    // Has to be set before read(), which would otherwise choose a coder by itself.
    image->magick(MagickNameOf(format));
    const Magick::Blob blob(encoded.data(), encoded.size());
    image->read(blob);
  } catch (const Magick::ErrorResourceLimit&) {
    return OutOfMemory;
  } catch (const Magick::Warning&) {
    // Warnings need a handler ahead of std::exception, from which they derive: one that left a
    // valid image falls through to the size check and can still end as Ok.
    if (!image->isValid()) return InvalidParameter;
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  } catch (const std::exception&) {
    return InvalidParameter;
  }
  if (!image->isValid() || image->columns() == 0 || image->rows() == 0) return InvalidParameter;
  return Ok;
}

// B, G, R, A bytes of a decoded frame; alpha 255 where it has none.
Status ExportPixels(Magick::Image& image, std::vector<uint8_t>* pixels) {
  try {
    // Converted first, so that a CMYK picture's channels are red, green and blue by the time they
    // are exported.
    if (image.colorSpace() != MagickLib::RGBColorspace) image.colorSpace(MagickLib::RGBColorspace);
    const size_t width = image.columns();
    const size_t height = image.rows();
    pixels->assign(width * height * 4, 0);
    // CharPixel asks for one byte per channel, which matches the buffer: a 2 x 3 picture fills 24
    // bytes.
    image.write(0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), "BGRA", MagickLib::CharPixel,
                pixels->data());
    if (!image.matte())
      for (size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  } catch (const std::exception&) {
    return GenericError;
  }
  return Ok;
}

bool ValidSize(UINT width, UINT height) {
  // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32 and pass. 8192 x 8192 is
  // exactly the limit and still allowed. A size with a zero side passes too.
  return uint64_t{width} * height <= kMaxPicturePixels;
}

}  // namespace

Bitmap::Bitmap() : impl_(std::make_unique<Impl>()) {}

Bitmap::Bitmap(INT width, INT height) : impl_(std::make_unique<Impl>()) {
  // The sign is tested before the casts, since -1 as a UINT would be a huge width. A constructor
  // returns no status, so a refused bitmap stays 0 x 0 and carries the reason in its last status.
  if (width < 0 || height < 0 || !ValidSize(static_cast<UINT>(width), static_cast<UINT>(height))) {
    impl_->Fail(width < 0 || height < 0 ? InvalidParameter : OutOfMemory);
    return;
  }
  impl_->width = static_cast<UINT>(width);
  impl_->height = static_cast<UINT>(height);
  // With one side 0 the sizes are kept but hasPixels stays false, so Pixels() answers null.
  if (width > 0 && height > 0) {
    impl_->pixels.assign(size_t{impl_->width} * impl_->height * 4, 0);
    impl_->hasPixels = true;
  }
}

Bitmap::~Bitmap() = default;

std::unique_ptr<Bitmap> Bitmap::FromMemory(const void* data, size_t size, Status* status) {
  if (data == nullptr && size > 0) {
    if (status) *status = InvalidParameter;
    return nullptr;
  }
  // The string is the bitmap's own copy, so the caller may free its data once this returns.
  return FromBytes(std::string(static_cast<const char*>(data), size), status);
}

// The bytes move into the bitmap, so a file read whole is not copied again.
std::unique_ptr<Bitmap> Bitmap::FromBytes(std::string bytes, Status* status) {
  Status ignored;
  Status& result = status ? *status : ignored;
  const PictureFormat format = SniffPictureFormat(bytes.data(), bytes.size());
  if (format == PictureFormat::Unknown) {
    result = UnknownImageFormat;
    return nullptr;
  }
  PictureHeader header;
  if (!ReadPictureHeader(bytes.data(), bytes.size(), &header)) {
    result = InvalidParameter;
    return nullptr;
  }
  // Judged from the header alone: a small file that announces 100000 x 100000 pixels ends here,
  // before its pixels take any memory.
  if (!ValidSize(header.width, header.height)) {
    result = OutOfMemory;
    return nullptr;
  }
  std::unique_ptr<Bitmap> bitmap(new Bitmap());
  Impl& impl = *bitmap->impl_;
  // The items are read while `bytes` still holds the file; the move on the next line takes it
  // away.
  impl.items = ReadPropertyItems(bytes.data(), bytes.size());
  impl.encoded = std::move(bytes);
  impl.TakeHeader(header);
  result = Ok;
  return bitmap;
}

namespace {

// Headers and metadata nearly always sit in the first bytes of a file: a
// large file is read whole only when they do not, or when its pixels are
// needed.
constexpr size_t kHeaderPrefixBytes = size_t{96} << 10;

// Up to `limit` bytes from the start of a regular file, and its size.
bool ReadPrefix(const std::string& path, size_t limit, std::string* bytes, uint64_t* fileSize) {
  const int fd = lumi::OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  *fileSize = ok ? static_cast<uint64_t>(st.st_size) : 0;
  // Never longer than the file, so a picture within the limit gives exactly fileSize bytes.
  // FromFile tells a whole read from a partial one by that.
  bytes->assign(std::min<uint64_t>(limit, *fileSize), '\0');
  size_t done = 0;
  while (ok && done < bytes->size()) {
    const ssize_t n = read(fd, &(*bytes)[done], bytes->size() - done);
    // An interrupted read is tried again. End of file or another error ends the loop with what
    // arrived, which still counts as success: the shorter `bytes` then sends FromFile on to read
    // the whole file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::FromFile(const std::string& path, Status* status) {
  const std::string native = lumi::ToNativePath(path);
  std::string bytes;
  uint64_t fileSize = 0;
  // ReadPrefix sets fileSize, so it has to run before the last test looks at it.
  if (native.empty() || !ReadPrefix(native, kHeaderPrefixBytes, &bytes, &fileSize) || fileSize > kMaxPictureFileBytes) {
    if (status) *status = FileNotFound;
    return nullptr;
  }
  // Only a file longer than what was read comes in here. If header, size and metadata all come out
  // of the prefix, the bytes are dropped and just the path, file size, header and items stay. A 5
  // MB JPEG with its EXIF in front thus costs 96 KiB of reading until its pixels are wanted.
  if (fileSize > bytes.size()) {
    PictureHeader header;
    bool complete = false;
    std::vector<StoredPropertyItem> items;
    if (ReadPictureHeader(bytes.data(), bytes.size(), &header) && ValidSize(header.width, header.height))
      items = ReadPropertyItems(bytes.data(), bytes.size(), &complete);
    if (complete) {
      std::unique_ptr<Bitmap> bitmap(new Bitmap());
      Impl& impl = *bitmap->impl_;
      impl.items = std::move(items);
      impl.sourceFile = native;
      impl.fileSize = fileSize;
      impl.TakeHeader(header);
      if (status) *status = Ok;
      return bitmap;
    }
    // Whatever the prefix could not settle, even a bad header or too large a picture, leads to the
    // whole file, so that FromBytes decides on the error status.
    if (!lumi::ReadRegularFile(native, kMaxPictureFileBytes, &bytes)) {
      if (status) *status = FileNotFound;
      return nullptr;
    }
  }
  return FromBytes(std::move(bytes), status);
}

std::unique_ptr<Bitmap> Bitmap::FromFile(const std::u16string& path, Status* status) {
  const std::string native = lumi::ToNativePath(path);
  if (native.empty()) {
    if (status) *status = FileNotFound;
    return nullptr;
  }
  return FromFile(native, status);
}

UINT Bitmap::GetWidth() const { return impl_->width; }
UINT Bitmap::GetHeight() const { return impl_->height; }
PixelFormat Bitmap::GetPixelFormat() const { return impl_->format; }
ImageType Bitmap::GetType() const { return ImageTypeBitmap; }
REAL Bitmap::GetHorizontalResolution() const { return impl_->dpiX; }
REAL Bitmap::GetVerticalResolution() const { return impl_->dpiY; }

Status Bitmap::SetResolution(REAL dpiX, REAL dpiY) {
  // Written as !(x > 0) to refuse NaN as well, which x <= 0 would let through.
  if (!(dpiX > 0) || !(dpiY > 0)) return impl_->Fail(InvalidParameter);
  impl_->dpiX = dpiX;
  impl_->dpiY = dpiY;
  return Ok;
}

Status Bitmap::GetLastStatus() {
  const Status status = impl_->last;
  impl_->last = Ok;
  return status;
}

// Not const although the bytes are: the first call may read the file, decode it and set a failing
// status.
const uint8_t* Bitmap::Pixels() { return MutablePixels(); }

// The whole file of a bitmap read in part; false when it changed size.
static bool LoadDeferredFile(Bitmap::Impl& impl) {
  // True also when there was nothing to load, so callers still have to test `encoded` themselves.
  if (!impl.encoded.empty() || impl.sourceFile.empty()) return true;
  std::string bytes;
  // The header fields describe the file as it was first seen, and a file of another size need not
  // match them. On failure sourceFile stays set, so a later call tries again.
  if (!lumi::ReadRegularFile(impl.sourceFile, kMaxPictureFileBytes, &bytes) || bytes.size() != impl.fileSize) {
    impl.Fail(FileNotFound);
    return false;
  }
  impl.encoded = std::move(bytes);
  impl.sourceFile.clear();
  return true;
}

uint8_t* Bitmap::MutablePixels() {
  Impl& impl = *impl_;
  // Once decoded, the same buffer is handed out again, so changes made through the pointer last.
  if (impl.hasPixels) return impl.pixels.data();
  if (!LoadDeferredFile(impl)) return nullptr;
  if (impl.encoded.empty()) return nullptr;
  // The decoder has to be started before the Image below is constructed; the second call, in
  // ReadFirstFrame, returns at once.
  ImagingStartup();
  Magick::Image image;
  Status status = ReadFirstFrame(impl.encoded, impl.source, &image);
  // The header promised this size; a frame of another size is damage.
  if (status == Ok && (image.columns() != impl.width || image.rows() != impl.height)) status = InvalidParameter;
  if (status == Ok) status = ExportPixels(image, &impl.pixels);
  if (status != Ok) {
    // Half-exported pixels are thrown away but the encoded bytes stay, so the next call decodes
    // again.
    impl.pixels.clear();
    impl.Fail(status);
    return nullptr;
  }
  impl.hasPixels = true;
  // From here on the pixels are the picture, as they may be edited. clear() alone would keep the
  // memory.
  impl.encoded.clear();
  impl.encoded.shrink_to_fit();
  return impl.pixels.data();
}

size_t Bitmap::Stride() const { return size_t{impl_->width} * 4; }
size_t Bitmap::PixelBytes() const { return Stride() * impl_->height; }

Status Bitmap::DrawImageScaled(Bitmap& source, INT x, INT y, INT width, INT height) {
  if (width < 0 || height < 0) return impl_->Fail(InvalidParameter);
  Impl& target = *impl_;
  // The part of the drawn rectangle that lands on this bitmap.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  // Summed in 64 bits, since x + width can exceed an INT. With x = -10 and width = 100 on a target
  // 50 wide, left is 0 and right is 50.
  const int64_t right = std::min<int64_t>(int64_t{x} + width, target.width);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, target.height);
  if (left >= right || top >= bottom || !target.hasPixels) return Ok;
  if (source.impl_->width == 0 || source.impl_->height == 0) return Ok;
  // The limit applies to the full drawn size, not the clipped part, because the whole source is
  // resampled even when only a corner shows.
  if (!ValidSize(static_cast<UINT>(width), static_cast<UINT>(height))) return impl_->Fail(OutOfMemory);

  std::vector<uint8_t> scaled;
  Impl& from = *source.impl_;
  // At its own size the source is copied without a filter, so its values arrive unchanged. Working
  // from a copy also lets a bitmap be drawn onto itself.
  if (static_cast<UINT>(width) == from.width && static_cast<UINT>(height) == from.height && from.hasPixels) {
    scaled = from.pixels;
  } else {
    ImagingStartup();
    Magick::Image image;
    Status status = Ok;
    if (from.hasPixels) {
      try {
        image = Magick::Image(from.width, from.height, "BGRA", MagickLib::CharPixel, from.pixels.data());
      } catch (const std::exception&) {
        status = OutOfMemory;
      }
    } else if (LoadDeferredFile(from) && !from.encoded.empty()) {
      // Decoded into a local image only: the source keeps its encoded bytes and gains no pixels,
      // so drawing it again decodes it again.
      status = ReadFirstFrame(from.encoded, from.source, &image);
    } else {
      status = InvalidParameter;
    }
    if (status == Ok) {
      try {
        Magick::Geometry size(static_cast<unsigned>(width), static_cast<unsigned>(height));
        size.aspect(true);  // exactly this size
        image.resize(size, MagickLib::CatromFilter, 1.0);
      } catch (const std::bad_alloc&) {
        status = OutOfMemory;
      } catch (const std::exception&) {
        status = GenericError;
      }
    }
    if (status == Ok) status = ExportPixels(image, &scaled);
    // The rows below are found by computed offsets, so the buffer must have exactly this size:
    // 10000 bytes for 50 x 50.
    if (status == Ok && scaled.size() != size_t{static_cast<UINT>(width)} * static_cast<UINT>(height) * 4)
      status = GenericError;
    if (status != Ok) {
      // Both bitmaps take the status, so GetLastStatus tells of it on either one.
      from.Fail(status);
      return impl_->Fail(status);
    }
  }
  const size_t sourceStride = size_t{static_cast<UINT>(width)} * 4;
  const size_t runBytes = static_cast<size_t>(right - left) * 4;
  for (int64_t row = top; row < bottom; ++row) {
    // row - y and left - x turn target coordinates into positions in the scaled picture: with x =
    // -10 and left = 0, each row starts 10 pixels, or 40 bytes, in.
    const uint8_t* in = scaled.data() + static_cast<size_t>(row - y) * sourceStride + static_cast<size_t>(left - x) * 4;
    uint8_t* out = target.pixels.data() + static_cast<size_t>(row) * Stride() + static_cast<size_t>(left) * 4;
    std::memcpy(out, in, runBytes);
  }
  return Ok;
}

UINT Bitmap::GetPropertyCount() const { return static_cast<UINT>(impl_->items.size()); }

Status Bitmap::GetPropertyIdList(UINT count, PROPID* list) {
  // The count has to match exactly, because nothing else bounds the writes into `list`.
  if (list == nullptr || count != impl_->items.size()) return impl_->Fail(InvalidParameter);
  for (size_t i = 0; i < impl_->items.size(); ++i) list[i] = impl_->items[i].id;
  return Ok;
}

namespace {

// The first match wins. Equal ids from different IFDs are not merged on reading, so the list can
// hold duplicates; SetPropertyItem and RemovePropertyItem also act on the first, and removing it
// brings the next one into view.
const StoredPropertyItem* FindItem(const std::vector<StoredPropertyItem>& items, PROPID id) {
  for (const StoredPropertyItem& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace

UINT Bitmap::GetPropertyItemSize(PROPID id) {
  const StoredPropertyItem* item = FindItem(impl_->items, id);
  if (!item) {
    impl_->Fail(PropertyNotFound);
    return 0;
  }
  return static_cast<UINT>(sizeof(PropertyItem) + item->value.size());
}

Status Bitmap::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) {
  const StoredPropertyItem* item = FindItem(impl_->items, id);
  if (!item) return impl_->Fail(PropertyNotFound);
  // The size must be the one GetPropertyItemSize gives, neither smaller nor larger:
  // sizeof(PropertyItem) + 4 for a single LONG.
  if (buffer == nullptr || size != sizeof(PropertyItem) + item->value.size()) return impl_->Fail(InvalidParameter);
  auto* value = reinterpret_cast<uint8_t*>(buffer + 1);
  if (!item->value.empty()) std::memcpy(value, item->value.data(), item->value.size());
  buffer->id = item->id;
  buffer->length = static_cast<ULONG>(item->value.size());
  buffer->type = item->type;
  // Points into the caller's own buffer, so it is valid just as long as that buffer and is not
  // freed separately.
  buffer->value = value;
  return Ok;
}

Status Bitmap::SetPropertyItem(const PropertyItem* item) {
  if (item == nullptr || (item->length > 0 && item->value == nullptr)) return impl_->Fail(InvalidParameter);
  StoredPropertyItem stored;
  stored.id = item->id;
  stored.type = item->type;
  if (item->length > 0) stored.value.assign(static_cast<const char*>(item->value), item->length);
  for (StoredPropertyItem& existing : impl_->items) {
    if (existing.id == item->id) {
      // Replaced in place, so the item keeps its position in GetPropertyIdList.
      existing = std::move(stored);
      return Ok;
    }
  }
  impl_->items.push_back(std::move(stored));
  return Ok;
}

Status Bitmap::RemovePropertyItem(PROPID id) {
  auto& items = impl_->items;
  const auto found = std::find_if(items.begin(), items.end(), [id](const StoredPropertyItem& i) { return i.id == id; });
  if (found == items.end()) return impl_->Fail(PropertyNotFound);
  items.erase(found);
  return Ok;
}

Status Bitmap::SaveJpeg(std::string* jpeg, LONG quality) {
  if (jpeg == nullptr || quality < 0 || quality > 100) return impl_->Fail(InvalidParameter);
  const uint8_t* pixels = Pixels();
  // MutablePixels sets no status for a bitmap with a zero side, so that case is named here;
  // otherwise the reason it left in `last` is passed on.
  if (pixels == nullptr) return impl_->Fail(impl_->width == 0 || impl_->height == 0 ? InvalidParameter : impl_->last);
  ImagingStartup();
  std::string encoded;
  try {
    // The JPEG has no alpha: the colour channels go as they are.
    std::vector<uint8_t> rgb(size_t{impl_->width} * impl_->height * 3);
    // i steps over four bytes and o over three: the pixel at index 2 goes from byte 8 to byte 6.
    for (size_t i = 0, o = 0; o < rgb.size(); i += 4, o += 3) {
      rgb[o] = pixels[i];
      rgb[o + 1] = pixels[i + 1];
      rgb[o + 2] = pixels[i + 2];
    }
    Magick::Image image(impl_->width, impl_->height, "BGR", MagickLib::CharPixel, rgb.data());
    image.magick("JPEG");
    image.quality(static_cast<unsigned>(quality));
    // Without a unit the two numbers below would not count as dots per inch.
    image.resolutionUnits(MagickLib::PixelsPerInchResolution);
    image.xResolution(impl_->dpiX);
    image.yResolution(impl_->dpiY);
    Magick::Blob blob;
    image.write(&blob);
    encoded.assign(static_cast<const char*>(blob.data()), blob.length());
  } catch (const std::exception&) {
    return impl_->Fail(Win32Error);
  }
  // The items go into the finished JPEG, so they follow the encoding. The caller's string is
  // swapped only after both steps, and a failed save leaves it as it was.
  if (encoded.empty() || !WritePropertyItems(impl_->items, &encoded)) return impl_->Fail(Win32Error);
  jpeg->swap(encoded);
  return Ok;
}

void Bitmap::SetHeldByOwner(bool held) { impl_->heldByOwner = held; }
bool Bitmap::HeldByOwner() const { return impl_->heldByOwner; }

// Opening decodes no pixels, so a probe costs the header and the metadata, and for a large file
// often just its prefix.
bool ProbePictureAlpha(const std::string& path, bool* hasAlpha) {
  const std::unique_ptr<Bitmap> bitmap = Bitmap::FromFile(path);
  if (!bitmap) return false;
  *hasAlpha = IsAlphaPixelFormat(bitmap->GetPixelFormat());
  return true;
}

bool ProbePictureAlpha(const std::u16string& path, bool* hasAlpha) {
  const std::unique_ptr<Bitmap> bitmap = Bitmap::FromFile(path);
  if (!bitmap) return false;
  *hasAlpha = IsAlphaPixelFormat(bitmap->GetPixelFormat());
  return true;
}

}  // namespace Gdiplus
