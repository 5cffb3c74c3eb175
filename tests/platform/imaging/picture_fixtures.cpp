/*
 * Builds whole PNG, BMP and GIF files in memory as byte strings, so that a test knows every pixel
 * it feeds to a decoder. The PNG builders append a signature and then checksummed chunks, with
 * integers high byte first, while BMP and GIF integers go low byte first. Pixels arrive row by row
 * from the top, and the vector must hold at least width x height entries because its size is not
 * checked. zlib supplies only the compression and the checksum.
 */
#include "picture_fixtures.h"

#include <zlib.h>

namespace lumi::test {

namespace {

void PutBigEndian32(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

// `bytes` may be at most 4, since a shift by 32 or more is undefined for a 32-bit value. 54 in 4
// bytes becomes 36 00 00 00.
void PutLittleEndian(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The length counts `data` alone but the checksum also covers the type, hence the joined `body`.
// `type` must have four characters.
void PutChunk(std::string* png, const char* type, const std::string& data) {
  PutBigEndian32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png->append(body);
  PutBigEndian32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                  static_cast<uInt>(body.size()))));
}

std::string Header(uint32_t width, uint32_t height, uint8_t colourType) {
  std::string ihdr;
  PutBigEndian32(&ihdr, width);
  PutBigEndian32(&ihdr, height);
  ihdr += static_cast<char>(8);  // bit depth
  ihdr += static_cast<char>(colourType);
  ihdr += std::string(3, '\0');  // deflate, adaptive filters, no interlace
  return ihdr;
}

}  // namespace

std::string MakePng(int width, int height, const std::vector<Rgba>& pixels, bool alpha) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      const Rgba& p = pixels[static_cast<size_t>(y) * width + x];
      raw += static_cast<char>(p.r);
      raw += static_cast<char>(p.g);
      raw += static_cast<char>(p.b);
      if (alpha) raw += static_cast<char>(p.a);
    }
  }
  // compressBound gives the worst case. compress then stores the real length in packedSize, and
  // without the resize the unused zeros would end up in the IDAT chunk.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  std::string png("\x89PNG\r\n\x1A\n", 8);
  PutChunk(&png, "IHDR", Header(static_cast<uint32_t>(width), static_cast<uint32_t>(height), alpha ? 6 : 2));
  PutChunk(&png, "IDAT", packed);
  PutChunk(&png, "IEND", "");
  return png;
}

// IEND follows IHDR directly, so the result is 45 bytes (8 + 25 + 12) however large the claimed
// picture is.
std::string MakePngHeaderOnly(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  PutChunk(&png, "IHDR", Header(width, height, 6));
  PutChunk(&png, "IEND", "");
  return png;
}

std::string MakeBmp(int width, int height, const std::vector<Rgba>& pixels, int32_t pelsPerMetre) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 3 needs 9 bytes and takes 12.
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes * height);
  std::string bmp = "BM";
  PutLittleEndian(&bmp, 14 + 40 + pixelBytes, 4);
  PutLittleEndian(&bmp, 0, 4);
  PutLittleEndian(&bmp, 14 + 40, 4);
  PutLittleEndian(&bmp, 40, 4);
  PutLittleEndian(&bmp, static_cast<uint32_t>(width), 4);
  PutLittleEndian(&bmp, static_cast<uint32_t>(height), 4);  // positive: bottom-up
  PutLittleEndian(&bmp, 1, 2);
  PutLittleEndian(&bmp, 24, 2);
  PutLittleEndian(&bmp, 0, 4);  // BI_RGB
  PutLittleEndian(&bmp, pixelBytes, 4);
  PutLittleEndian(&bmp, static_cast<uint32_t>(pelsPerMetre), 4);
  PutLittleEndian(&bmp, static_cast<uint32_t>(pelsPerMetre), 4);
  PutLittleEndian(&bmp, 0, 4);
  PutLittleEndian(&bmp, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const Rgba& p = pixels[static_cast<size_t>(y) * width + x];
      row += static_cast<char>(p.b);
      row += static_cast<char>(p.g);
      row += static_cast<char>(p.r);
    }
    row.resize(static_cast<size_t>(rowBytes), '\0');
    bmp += row;
  }
  return bmp;
}

std::string MakeGif(Rgba colour) {
  std::string gif = "GIF87a";
  PutLittleEndian(&gif, 1, 2);
  PutLittleEndian(&gif, 1, 2);
  gif += static_cast<char>(0x80);  // global table of 2 colours
  gif += std::string(2, '\0');
  gif += static_cast<char>(colour.r);
  gif += static_cast<char>(colour.g);
  gif += static_cast<char>(colour.b);
  // The second palette entry is black and unused, as the single pixel has index 0.
  gif += std::string(3, '\0');
  gif += ',';
  PutLittleEndian(&gif, 0, 2);
  PutLittleEndian(&gif, 0, 2);
  PutLittleEndian(&gif, 1, 2);
  PutLittleEndian(&gif, 1, 2);
  gif += '\0';
  // LZW, minimum code size 2: clear (4), index 0, end (5) in 3-bit codes.
  gif += static_cast<char>(2);
  gif += static_cast<char>(2);
  // Codes are packed from the low bits up: 4 + (0 << 3) + (5 << 6) = 0x144, stored as 44 01.
  gif += static_cast<char>(0x44);
  gif += static_cast<char>(0x01);
  gif += '\0';
  gif += ';';
  return gif;
}

}  // namespace lumi::test
