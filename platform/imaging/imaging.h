// The imaging service: GDI+'s bitmap shape carried by GraphicsMagick (pixels,
// scaling, JPEG) and exiv2 (property items). A shared library of its own
// (lumi_imaging), linked by the modules that show pictures and by the engine
// for the alpha probe; the platform core never pulls it in.
//
// Promises:
// - Only six formats decode: JPEG, PNG, GIF, BMP, TIFF and ICO, chosen from
//   the first bytes and handed to the decoder by name. Anything else
//   (PostScript, PDF, SVG, text, ...) is UnknownImageFormat; no outside
//   program ever runs and no other file is ever read.
// - The decoder starts once per process, on first use, and leaves the host's
//   signal handlers alone.
// - A bitmap made from bytes reads only the header at once (size,
//   resolution, pixel format, property items); its pixels are decoded on
//   first use. Decoding takes the first frame or page and applies neither
//   the Orientation item nor colour management.
// - Pixels are 4 bytes each in the order B, G, R, A (alpha not
//   premultiplied), rows top to bottom, stride 4 x width. A bitmap whose
//   width or height is 0 has no pixels (Pixels() is null) and never fails
//   otherwise.
// - Pictures above kMaxPicturePixels pixels are refused (OutOfMemory) before
//   any pixel is decoded; files above kMaxPictureFileBytes are not read.
// - The decoder's large blocks (4 MiB and up: the pixel caches of pictures
//   above about a megapixel) stay mapped once freed, for the next picture:
//   at most 384 MiB of them, unmapped when the library unloads.
// - Failures answer a Status (never an exception); the bitmap keeps the last
//   failing status until GetLastStatus() reads and resets it, as GDI+ does.
// - A bitmap is used from one thread at a time; different bitmaps may be
//   used from different threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/property_tags.h"
#include "types/wintypes.h"

#define LUMI_IMAGING_API __attribute__((visibility("default")))

namespace Gdiplus {

using REAL = float;
using PROPID = uint32_t;

enum Status : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

enum ImageType : int32_t { ImageTypeUnknown = 0, ImageTypeBitmap = 1, ImageTypeMetafile = 2 };

// GDI+'s pixel format values.
using PixelFormat = int32_t;
constexpr PixelFormat PixelFormatIndexed = 0x00010000;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
constexpr PixelFormat PixelFormat16bppARGB1555 = 0x00061007;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;
constexpr PixelFormat PixelFormat64bppPARGB = 0x001C400E;

// True for the five formats that carry alpha (16bppARGB1555, 32bppARGB,
// 32bppPARGB, 64bppARGB, 64bppPARGB).
constexpr bool IsAlphaPixelFormat(PixelFormat format) { return (format & PixelFormatAlpha) != 0; }

// The formats that decode.
enum class PictureFormat { Unknown, Jpeg, Png, Gif, Bmp, Tiff, Ico };

// The format that the first bytes announce; Unknown for everything else.
LUMI_IMAGING_API PictureFormat SniffPictureFormat(const void* data, size_t size);

// What a picture's header says, read without decoding a pixel.
struct PictureHeader {
  PictureFormat source = PictureFormat::Unknown;
  UINT width = 0;
  UINT height = 0;
  PixelFormat format = PixelFormatUndefined;
  REAL dpiX = 96;  // 96 when the header says nothing usable
  REAL dpiY = 96;
};

// Reads the header of one of the six formats; false when the bytes are not
// one of them or the header is damaged or gives a size of 0. Bytes beyond
// `size` are never read.
LUMI_IMAGING_API bool ReadPictureHeader(const void* data, size_t size, PictureHeader* header);

constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 26;      // 64 Mi pixels, 256 MiB of pixels
constexpr size_t kMaxPictureFileBytes = size_t{512} << 20;

// One property item as GDI+ hands it out: `value` points at `length`
// bytes, elements little-endian whatever the file's byte order.
struct PropertyItem {
  PROPID id;
  ULONG length;
  WORD type;
  void* value;
};

class LUMI_IMAGING_API Bitmap {
 public:
  // A new bitmap of the given size in 32bppARGB, every pixel transparent
  // black (0, 0, 0, 0). Negative sizes give an empty bitmap with status
  // InvalidParameter.
  Bitmap(INT width, INT height);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Reads the header of an encoded picture (copied). Null when the bytes
  // are not one of the six formats or the header does not read; `status`
  // (optional) then says why (UnknownImageFormat, OutOfMemory, ...).
  static std::unique_ptr<Bitmap> FromMemory(const void* data, size_t size, Status* status = nullptr);
  // The same for a file (a Windows or native path, through the drive map),
  // read whole first. FileNotFound when it cannot be read.
  static std::unique_ptr<Bitmap> FromFile(const std::string& path, Status* status = nullptr);
  static std::unique_ptr<Bitmap> FromFile(const std::u16string& path, Status* status = nullptr);

  UINT GetWidth() const;
  UINT GetHeight() const;
  PixelFormat GetPixelFormat() const;
  ImageType GetType() const;
  // Dots per inch (96 when the picture says nothing).
  REAL GetHorizontalResolution() const;
  REAL GetVerticalResolution() const;
  Status SetResolution(REAL dpiX, REAL dpiY);
  // The last failing status, then Ok again.
  Status GetLastStatus();

  // The B, G, R, A pixels (decoded now when needed); null when the bitmap
  // has no pixels or decoding failed (the status says why).
  const uint8_t* Pixels();
  uint8_t* MutablePixels();
  // Bytes of one row: 4 x width.
  size_t Stride() const;
  // Stride x height.
  size_t PixelBytes() const;

  // Resamples `source` to width x height with a Catmull-Rom (bicubic)
  // filter and copies it over this bitmap's pixels at (x, y), clipped to
  // this bitmap; alpha is copied, not blended. Nothing to draw is Ok.
  Status DrawImageScaled(Bitmap& source, INT x, INT y, INT width, INT height);

  // Property items: a decoded picture carries its file's EXIF items (every
  // IFD; the thumbnail IFD at the 0x5000-range ids, its JPEG as
  // ThumbnailData) and its ICC profile (ICCProfile, type BYTE); a new
  // bitmap has none. Ids, counts and sizes as GDI+ gives them:
  // GetPropertyItemSize is sizeof(PropertyItem) plus the value's bytes (0
  // when absent), and GetPropertyItem copies the value right after the
  // item in `buffer`.
  UINT GetPropertyCount() const;
  Status GetPropertyIdList(UINT count, PROPID* list);
  UINT GetPropertyItemSize(PROPID id);
  Status GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer);
  // Adds the item or replaces the one with its id (the value is copied).
  Status SetPropertyItem(const PropertyItem* item);
  Status RemovePropertyItem(PROPID id);

  // The pixels as a JPEG file in memory (quality 0 to 100), the bitmap's
  // resolution in its header and its items as EXIF. Items whose value
  // places other data (ExifIFD, GpsIFD, ExifInterop, JPEGInterFormat,
  // JPEGInterLength, strip and tile offsets) are recomputed by the writer,
  // never written as given; the thumbnail IFD's and the platform's own
  // 0x5000-range items have no place in the EXIF written. An id the
  // platform does not name goes where the EXIF writer places that number,
  // else into the first IFD. Fails without pixels (InvalidParameter) or
  // when encoding fails (Win32Error).
  Status SaveJpeg(std::string* jpeg, LONG quality = kDefaultJpegQuality);
  static constexpr LONG kDefaultJpegQuality = 75;

  // Marks a bitmap that an object keeps and will delete itself (a picture
  // module's current bitmap, a disc cover): a script's free leaves it.
  void SetHeldByOwner(bool held);
  bool HeldByOwner() const;

  struct Impl;

 private:
  Bitmap();
  static std::unique_ptr<Bitmap> FromBytes(std::string bytes, Status* status);
  std::unique_ptr<Impl> impl_;
};

// Whether a picture file's pixel format has alpha. False (and `hasAlpha`
// untouched) when the file does not open as a picture.
LUMI_IMAGING_API bool ProbePictureAlpha(const std::string& path, bool* hasAlpha);
LUMI_IMAGING_API bool ProbePictureAlpha(const std::u16string& path, bool* hasAlpha);

// Starts the decoder (once per process; later calls return at once). Every
// entry above calls it; hosts may call it early from their main thread.
LUMI_IMAGING_API void ImagingStartup();

}  // namespace Gdiplus
