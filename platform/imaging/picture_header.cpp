// Header reads of the six formats: size, pixel format and resolution from
// the first bytes, without decoding a pixel. Every offset is checked
// against the bytes given.
#include <cstring>

#include "imaging/imaging.h"

namespace Gdiplus {

namespace {

// Fills a PictureHeader from a picture's leading bytes. ReadPictureHeader resets it, picks the
// format by its magic bytes and hands a shared Reader to the matching function, which walks that
// format's chunks, segments or directory until size and pixel format are known. A function returns
// false when bytes run out or the structure does not fit, and may by then have filled some fields.
// Resolution is optional: where none was stored, the last step supplies 96 dpi.
constexpr double kInchesPerMetre = 0.0254;

// View of the caller's bytes, which must outlive it. Big, Little and At do not check their offset,
// so call Has (or Matches, which does so itself) for the range first.
class Reader {
 public:
  Reader(const void* data, size_t size) : bytes_(static_cast<const uint8_t*>(data)), size_(size) {}
  // Written as a subtraction because offset + length could wrap. With size 10, offset 8 and length
  // 3, 3 <= 2 fails.
  bool Has(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }
  uint32_t Big(size_t offset, int length) const {
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 8) | bytes_[offset + i];
    return value;
  }
  uint32_t Little(size_t offset, int length) const {
    uint32_t value = 0;
    // Starts at the last byte, the most significant one: 00 01 gives 256.
    for (int i = length - 1; i >= 0; --i) value = (value << 8) | bytes_[offset + i];
    return value;
  }
  uint8_t At(size_t offset) const { return bytes_[offset]; }
  bool Matches(size_t offset, const char* text, size_t length) const {
    return Has(offset, length) && std::memcmp(bytes_ + offset, text, length) == 0;
  }
  size_t size() const { return size_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

bool ReadPng(const Reader& in, PictureHeader* header) {
  // 25 bytes from offset 8 are the whole IHDR chunk: length, type, 13 bytes of data and checksum,
  // so the next chunk starts at 33.
  if (!in.Has(8, 25) || !in.Matches(12, "IHDR", 4)) return false;
  header->width = in.Big(16, 4);
  header->height = in.Big(20, 4);
  const uint8_t depth = in.At(24);
  const uint8_t colourType = in.At(25);
  bool transparency = false;
  // Chunks before the pixel data: transparency and physical size.
  for (size_t at = 33; in.Has(at, 8);) {
    const uint32_t length = in.Big(at, 4);
    if (in.Matches(at + 4, "IDAT", 4) || in.Matches(at + 4, "IEND", 4)) break;
    if (in.Matches(at + 4, "tRNS", 4)) transparency = true;
    // The data is two 4-byte densities and a unit byte; only unit 1, the metre, can be turned into
    // dpi. For example, 3780 per metre times 0.0254 gives about 96.
    if (in.Matches(at + 4, "pHYs", 4) && length >= 9 && in.Has(at + 8, 9) && in.At(at + 16) == 1) {
      header->dpiX = static_cast<REAL>(in.Big(at + 8, 4) * kInchesPerMetre);
      header->dpiY = static_cast<REAL>(in.Big(at + 12, 4) * kInchesPerMetre);
    }
    // A chunk longer than the whole input cannot be stepped over; what was found so far still
    // counts.
    if (length > in.size()) break;
    // The 12 bytes are length, type and checksum, which the length field leaves out.
    at += size_t{length} + 12;
  }
  switch (colourType) {
    case 3:  // palette
      // There is no 2-bit indexed format here, so depth 2 is reported as 4 bits.
      header->format = depth == 1 ? PixelFormat1bppIndexed : depth <= 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
      if (transparency) header->format = PixelFormat32bppARGB;
      break;
    case 4:
    case 6:
      header->format = depth == 16 ? PixelFormat64bppARGB : PixelFormat32bppARGB;
      break;
    // Without transparency, grey of 8 bits or fewer is reported as 8-bit indexed, while 16-bit
    // grey shares the 48-bit RGB format.
    default:  // grey or RGB
      if (transparency)
        header->format = depth == 16 ? PixelFormat64bppARGB : PixelFormat32bppARGB;
      else
        header->format = depth == 16 ? PixelFormat48bppRGB : colourType == 0 ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
  }
  return true;
}

bool ReadBmp(const Reader& in, PictureHeader* header) {
  if (!in.Has(14, 4)) return false;
  const uint32_t infoSize = in.Little(14, 4);
  uint32_t bitCount = 0;
  // The 12-byte info header has 16-bit sizes and no resolution; the longer ones share the layout
  // of the first 40 bytes.
  if (infoSize == 12) {
    if (!in.Has(14, 12)) return false;
    header->width = in.Little(18, 2);
    header->height = in.Little(20, 2);
    bitCount = in.Little(24, 2);
  } else {
    if (infoSize < 40 || !in.Has(14, 40)) return false;
    const int32_t width = static_cast<int32_t>(in.Little(18, 4));
    const int32_t height = static_cast<int32_t>(in.Little(22, 4));
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (width < 0 || height == INT32_MIN) return false;
    header->width = static_cast<uint32_t>(width);
    // A negative height marks rows stored top down; -480 is reported as 480.
    header->height = static_cast<uint32_t>(height < 0 ? -height : height);
    bitCount = in.Little(28, 2);
    const uint32_t xPerMetre = in.Little(38, 4);
    const uint32_t yPerMetre = in.Little(42, 4);
    if (xPerMetre > 0 && yPerMetre > 0) {
      header->dpiX = static_cast<REAL>(xPerMetre * kInchesPerMetre);
      header->dpiY = static_cast<REAL>(yPerMetre * kInchesPerMetre);
    }
  }
  // The alpha mask lies 52 bytes into the info header, so only headers of 56 bytes or more hold
  // it. A zero mask means 32-bit pixels without alpha.
  const bool alphaMask = infoSize >= 56 && in.Has(14, 56) && in.Little(14 + 52, 4) != 0;
  switch (bitCount) {
    case 1: header->format = PixelFormat1bppIndexed; break;
    case 4: header->format = PixelFormat4bppIndexed; break;
    case 8: header->format = PixelFormat8bppIndexed; break;
    case 16: header->format = PixelFormat16bppRGB555; break;
    case 24: header->format = PixelFormat24bppRGB; break;
    case 32: header->format = alphaMask ? PixelFormat32bppARGB : PixelFormat32bppRGB; break;
    default: return false;
  }
  return true;
}

bool ReadGif(const Reader& in, PictureHeader* header) {
  if (!in.Has(0, 13)) return false;
  size_t at = 13;
  const uint8_t flags = in.At(10);
  // The global palette has 2^(n+1) entries of 3 bytes, n being the low three bits: n = 7 gives 3
  // << 8 = 768 bytes to skip.
  if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);
  // The first frame's descriptor, past any extensions.
  while (in.Has(at, 1)) {
    const uint8_t block = in.At(at);
    // The size is that of the first frame, not of the logical screen at offset 6.
    if (block == 0x2C) {
      if (!in.Has(at, 10)) return false;
      header->width = in.Little(at + 5, 2);
      header->height = in.Little(at + 7, 2);
      header->format = PixelFormat8bppIndexed;
      return true;
    }
    if (block != 0x21 || !in.Has(at, 2)) return false;
    // Past the introducer and label come sub-blocks, each a length byte and its data, ended by a
    // zero length.
    at += 2;
    while (in.Has(at, 1) && in.At(at) != 0) at += size_t{in.At(at)} + 1;
    at += 1;
  }
  return false;
}

// Describes the first directory entry only, whatever other sizes the icon holds.
bool ReadIco(const Reader& in, PictureHeader* header) {
  if (!in.Has(6, 16)) return false;
  // One byte cannot hold 256, so the format stores it as 0.
  header->width = in.At(6) == 0 ? 256 : in.At(6);
  header->height = in.At(7) == 0 ? 256 : in.At(7);
  header->format = PixelFormat32bppARGB;
  return true;
}

bool ReadJpeg(const Reader& in, PictureHeader* header) {
  // Segments start after the two-byte start-of-image marker.
  size_t at = 2;
  while (in.Has(at, 4)) {
    if (in.At(at) != 0xFF) return false;
    const uint8_t marker = in.At(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // The length counts its own two bytes but not the marker, hence the minimum of 2 here and the
    // + 2 when stepping on.
    const uint32_t length = in.Big(at + 2, 2);
    if (length < 2) return false;
    if (marker == 0xE0 && length >= 14 && in.Has(at + 4, 12) && in.Matches(at + 4, "JFIF\0", 5)) {
      const uint8_t units = in.At(at + 11);
      const uint32_t x = in.Big(at + 12, 2);
      const uint32_t y = in.Big(at + 14, 2);
      // Unit 0 gives only a pixel aspect ratio, no resolution.
      if (units != 0 && x > 0 && y > 0) {
        // Unit 2 is dots per centimetre: 118 becomes about 299.7 dpi.
        const double scale = units == 2 ? 2.54 : 1.0;
        header->dpiX = static_cast<REAL>(x * scale);
        header->dpiY = static_cast<REAL>(y * scale);
      }
    }
    // C4, C8 and CC lie in the range of frame markers but are not frames.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (!in.Has(at + 4, 6)) return false;
      // The frame stores a precision byte, then height before width, then the component count.
      header->height = in.Big(at + 5, 2);
      header->width = in.Big(at + 7, 2);
      header->format = in.At(at + 9) == 1 ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
      return true;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // no frame before the data
    at += size_t{length} + 2;
  }
  return false;
}

bool ReadTiff(const Reader& in, PictureHeader* header) {
  // Read without Has because the format was recognised by its first four bytes. This byte order
  // holds for every number that follows.
  const bool little = in.At(0) == 'I';
  auto get = [&](size_t offset, int length) { return little ? in.Little(offset, length) : in.Big(offset, length); };
  if (!in.Has(4, 4)) return false;
  const size_t ifd = get(4, 4);
  if (!in.Has(ifd, 2)) return false;
  const uint32_t count = get(ifd, 2);
  uint32_t samples = 1;
  uint32_t photometric = 2;
  bool extraSamples = false;
  bool haveWidth = false;
  bool haveHeight = false;
  // Inches, for when the unit tag is absent.
  uint32_t unit = 2;
  double resolution[2] = {0, 0};
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + size_t{i} * 12;
    // A directory cut short fails even if both sizes were already read.
    if (!in.Has(entry, 12)) return false;
    const uint32_t tag = get(entry, 2);
    const uint32_t type = get(entry + 2, 2);
    // A 16-bit value fills the first two bytes of its 4-byte field. Read as four big-endian bytes,
    // 00 03 00 00 would give 196608 instead of 3.
    const uint32_t value = type == 3 ? get(entry + 8, 2) : get(entry + 8, 4);
    switch (tag) {
      case 256: header->width = value; haveWidth = true; break;
      case 257: header->height = value; haveHeight = true; break;
      case 262: photometric = value; break;
      case 277: samples = value; break;
      case 338: extraSamples = true; break;
      case 296: unit = value; break;
      case 282:
      case 283:
        // A rational does not fit the field, so the value is the offset of a numerator and
        // denominator; a zero denominator leaves the resolution unset.
        if (type == 5 && in.Has(value, 8) && get(value + 4, 4) != 0)
          resolution[tag - 282] = static_cast<double>(get(value, 4)) / get(value + 4, 4);
        break;
      default: break;
    }
  }
  if (!haveWidth || !haveHeight) return false;
  if (resolution[0] > 0 && resolution[1] > 0 && unit != 1) {
    const double scale = unit == 3 ? 2.54 : 1.0;
    header->dpiX = static_cast<REAL>(resolution[0] * scale);
    header->dpiY = static_cast<REAL>(resolution[1] * scale);
  }
  // Extra samples are taken as alpha and outrank the colour model, so a palette picture with them
  // is also reported as ARGB.
  if (extraSamples) header->format = PixelFormat32bppARGB;
  else if (photometric == 3) header->format = PixelFormat8bppIndexed;
  else header->format = samples >= 3 ? PixelFormat24bppRGB : PixelFormat8bppIndexed;
  return true;
}

}  // namespace

// On false, the header may be partly filled; only its source and resolution are then settled.
bool ReadPictureHeader(const void* data, size_t size, PictureHeader* header) {
  *header = PictureHeader();
  header->source = SniffPictureFormat(data, size);
  const Reader in(data, size);
  bool ok = false;
  switch (header->source) {
    case PictureFormat::Jpeg: ok = ReadJpeg(in, header); break;
    case PictureFormat::Png: ok = ReadPng(in, header); break;
    case PictureFormat::Gif: ok = ReadGif(in, header); break;
    case PictureFormat::Bmp: ok = ReadBmp(in, header); break;
    case PictureFormat::Tiff: ok = ReadTiff(in, header); break;
    case PictureFormat::Ico: ok = ReadIco(in, header); break;
    case PictureFormat::Unknown: break;
  }
  // The test is negated so that NaN fails it too. One bad axis resets both, which keeps the pair
  // consistent.
  if (!(header->dpiX > 0 && header->dpiY > 0 && header->dpiX < 1e7f && header->dpiY < 1e7f))
    header->dpiX = header->dpiY = 96;
  return ok && header->width > 0 && header->height > 0;
}

}  // namespace Gdiplus
