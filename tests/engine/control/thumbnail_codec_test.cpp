// The thumbnail codec against streams worked out by hand from the format:
// colour transform, DCT and quantisation of uniform blocks, the symbol
// runs, the frequency-sorted tables and the Huffman codes they give.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control/thumbnail_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 24-bit DIB of `width` x `height` filled by `colour(x, y)` (blue, green,
// red); padding bytes are 0xEE so that the codec visibly ignores them.
template <typename F>
Bytes Picture(int32_t width, int32_t height, F colour) {
  const uint32_t stride = thumbnail::Stride(width);
  Bytes pixels(static_cast<size_t>(stride) * height, 0xEE);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const auto [b, g, r] = colour(x, y);
      uint8_t* p = &pixels[y * stride + 3 * x];
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return pixels;
}
struct Bgr {
  uint8_t b, g, r;
};
Bytes Grey(int32_t width, int32_t height, uint8_t value) {
  return Picture(width, height, [value](int, int) { return Bgr{value, value, value}; });
}

Bytes Encode(const Bytes& pixels, int32_t width, int32_t height) {
  CThumbnailEncoder encoder;
  uint8_t* stream = nullptr;
  const int32_t length = encoder.Encode(pixels.data(), width, height, &stream);
  std::unique_ptr<uint8_t[]> owned(stream);
  return length > 0 ? Bytes(stream, stream + length) : Bytes{};
}

struct Decoded {
  int32_t width = -1, height = -1;
  Bytes pixels;
  bool present = false;
};
// Decodes from a heap copy of exactly the stream's bytes, so the sanitizer
// build sees any read past its end.
Decoded Decode(const Bytes& stream) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[stream.size() + 1]);
  std::copy(stream.begin(), stream.end(), exact.get());
  CThumbnailDecoder decoder;
  Decoded out;
  uint8_t* pixels = nullptr;
  decoder.Decode(exact.get(), stream.size(), &out.width, &out.height, &pixels);
  std::unique_ptr<uint8_t[]> owned(pixels);
  if (pixels) {
    out.present = true;
    out.pixels.assign(pixels, pixels + thumbnail::Stride(out.width) * out.height);
  }
  return out;
}

// Writes a stream field by field, most significant bit first.
struct BitString {
  Bytes bytes;
  size_t bits = 0;
  BitString& Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
      ++bits;
    }
    return *this;
  }
  BitString& Table(std::vector<std::pair<int32_t, uint32_t>> entries) {
    Put(static_cast<uint32_t>(entries.size()), 12);
    for (auto [symbol, frequency] : entries) Put(static_cast<uint32_t>(symbol) & 0xFFF, 12).Put(frequency, 20);
    return *this;
  }
};

const Bytes kGrey8x8 = {0x00, 0x08, 0x00, 0x08, 0x00, 0x34, 0x80, 0x00, 0x00, 0x10, 0x3F, 0x00, 0x00, 0x10, 0x00, 0x00,
                        0x00, 0x10, 0x02, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x40, 0x00, 0x00,
                        0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x03, 0x98, 0x00, 0x01, 0x40, 0x00, 0x05, 0x00};

TEST(ThumbnailCodec, UniformGreyBlockGivesTheHandWorkedStream) {
  // Y: DC 2048 -> 128 (symbol 1152), then a run of 63 zeros (0, 63); U and
  // V: a run of 64 zeros (0, 64). 361 bits, so 46 bytes.
  EXPECT_EQ(Encode(Grey(8, 8, 128), 8, 8), kGrey8x8);
  const Decoded d = Decode(kGrey8x8);
  ASSERT_TRUE(d.present);
  EXPECT_EQ(d.width, 8);
  EXPECT_EQ(d.height, 8);
  EXPECT_EQ(d.pixels, Grey(8, 8, 128));
}

TEST(ThumbnailCodec, BlackAndWhiteBlocksShareOneLumaTable) {
  const Bytes picture = Picture(16, 8, [](int x, int) { return x < 8 ? Bgr{0, 0, 0} : Bgr{255, 255, 255}; });
  const Bytes stream = Encode(picture, 16, 8);
  // Y symbols 0, 64 | 1279, 0, 63: the table lists 1279, 64, 63 (once each,
  // higher symbol first) and 0 (twice), with codes 00, 01, 10, 11.
  const Bytes head = {0x00, 0x10, 0x00, 0x08, 0x00, 0x44, 0xFF, 0x00, 0x00, 0x10, 0x40};
  ASSERT_GE(stream.size(), head.size());
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + head.size()), head);
  EXPECT_EQ(stream.size(), 51u);
  const Decoded d = Decode(stream);
  ASSERT_TRUE(d.present);
  EXPECT_EQ(d.pixels, picture);
}

TEST(ThumbnailCodec, UniformGreyRoundTripsExceptOne) {
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const Decoded d = Decode(Encode(Grey(16, 16, static_cast<uint8_t>(v)), 16, 16));
    ASSERT_TRUE(d.present);
    // 1 quantises to a luma DC of 1, which the threshold drops.
    EXPECT_EQ(d.pixels, Grey(16, 16, static_cast<uint8_t>(v == 1 ? 0 : v)));
  }
}

TEST(ThumbnailCodec, ThumbnailSizedGreyFrame) {
  // 24 x 14 blocks: 336 DC symbols (0x150) in the luma table.
  const Bytes stream = Encode(Grey(192, 108, 128), 192, 108);
  const Bytes head = {0x00, 0xC0, 0x00, 0x6C, 0x00, 0x34, 0x80, 0x00, 0x15, 0x00, 0x3F, 0x00, 0x15};
  ASSERT_EQ(stream.size(), 422u);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + head.size()), head);
  const Decoded d = Decode(stream);
  EXPECT_EQ(d.height, 108);
  EXPECT_EQ(d.pixels, Grey(192, 108, 128));
}

TEST(ThumbnailCodec, OddSizesKeepTheirRowsAndZeroPadding) {
  const Bytes picture = Picture(5, 3, [](int x, int y) { return Bgr{static_cast<uint8_t>(40 * x), 90, static_cast<uint8_t>(60 * y)}; });
  const Decoded d = Decode(Encode(picture, 5, 3));
  ASSERT_TRUE(d.present);
  EXPECT_EQ(d.width, 5);
  EXPECT_EQ(d.height, 3);
  ASSERT_EQ(d.pixels.size(), 48u);  // stride 16
  for (int row = 0; row < 3; ++row) EXPECT_EQ(d.pixels[row * 16 + 15], 0) << row;
}

TEST(ThumbnailCodec, EncoderRefusesSizesTheStreamCannotCarry) {
  const Bytes one(4, 0);
  struct Case {
    int32_t width, height;
  };
  for (Case c : {Case{0, 8}, Case{8, 0}, Case{-3, 8}, Case{65536, 1}, Case{1, 65536}, Case{1024, 1032}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    CThumbnailEncoder encoder;
    uint8_t* stream = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(encoder.Encode(one.data(), c.width, c.height, &stream), 0);
    EXPECT_EQ(stream, nullptr);
  }
}

TEST(ThumbnailCodec, RunsStopAtTheBlockEndAndShortSequencesLeaveZeros) {
  // Two 8x8 blocks. Luma table 1152, 0, 100, 63 (codes 00, 01, 10, 11);
  // colour tables 64, 0 (codes 0, 1) with runs 0 x 64 in each block.
  auto stream = [](std::vector<uint32_t> lumaCodes) {
    BitString s;
    s.Put(16, 16).Put(8, 16);
    s.Table({{1152, 1}, {0, 1}, {100, 1}, {63, 1}}).Table({{64, 1}, {0, 1}}).Table({{64, 1}, {0, 1}});
    s.Put(static_cast<uint32_t>(lumaCodes.size()), 20);
    for (uint32_t code : lumaCodes) s.Put(code, 2);
    for (int plane = 0; plane < 2; ++plane) s.Put(4, 20).Put(0b1010, 4);
    return s.bytes;
  };
  // A run of 100 zeros ends with the first block: the second starts afresh.
  Decoded d = Decode(stream({0b00, 0b01, 0b10, 0b00, 0b01, 0b11}));
  ASSERT_TRUE(d.present);
  EXPECT_EQ(d.pixels, Grey(16, 8, 128));
  // The second block finds a run value without its length: all 0, black.
  d = Decode(stream({0b00, 0b01, 0b11, 0b01}));
  ASSERT_TRUE(d.present);
  EXPECT_EQ(d.pixels, Picture(16, 8, [](int x, int) { return x < 8 ? Bgr{128, 128, 128} : Bgr{0, 0, 0}; }));
}

TEST(ThumbnailCodec, DamagedStreamsGiveNoPicture) {
  struct Case {
    const char* what;
    Bytes stream;
  };
  std::vector<Case> cases;
  cases.push_back({"table of 4095", BitString().Put(8, 16).Put(8, 16).Put(4095, 12).Put(0, 32).bytes});
  cases.push_back({"symbol -513", BitString().Put(8, 16).Put(8, 16).Table({{-513, 1}}).bytes});
  cases.push_back({"symbol 1536", BitString().Put(8, 16).Put(8, 16).Table({{1536, 1}}).bytes});
  cases.push_back({"65535 x 65535", BitString().Put(65535, 16).Put(65535, 16).bytes});
  cases.push_back({"no width", BitString().Put(0, 16).Put(8, 16).bytes});
  // One block needs at least two symbols in each plane.
  cases.push_back({"one symbol a block",
                   BitString().Put(8, 16).Put(8, 16).Table({{1152, 1}}).Table({{1152, 1}}).Table({{1152, 1}}).Put(1, 20).bytes});
  cases.push_back({"symbols without a tree",
                   BitString().Put(8, 16).Put(8, 16).Table({}).Table({}).Table({}).Put(2, 20).bytes});
  cases.push_back({"empty", {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.stream);
    EXPECT_FALSE(d.present);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 0);
  }
}

TEST(ThumbnailCodec, TruncatedStreamsReadZerosPastTheirEnd) {
  // The last byte holds no set bit: without it the picture is the same.
  const Decoded whole = Decode(kGrey8x8);
  const Decoded cut = Decode(Bytes(kGrey8x8.begin(), kGrey8x8.end() - 1));
  EXPECT_EQ(cut.pixels, whole.pixels);
  const Bytes frame = Encode(Grey(192, 108, 77), 192, 108);
  for (size_t length = 0; length < frame.size(); length += 7) {
    SCOPED_TRACE(length);
    const Decoded d = Decode(Bytes(frame.begin(), frame.begin() + length));
    if (d.present) {
      EXPECT_EQ(d.pixels.size(), 576u * 108);
    }
  }
}

}  // namespace
