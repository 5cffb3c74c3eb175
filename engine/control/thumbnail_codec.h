// The bookmark thumbnail format: a 24-bit picture turned into one luma and
// two colour-difference planes, 8x8 blocks through a DCT, one fixed
// quantisation table, a diagonal scan, runs of equal values as symbols and
// one Huffman code per plane whose frequency table travels in the stream.
// The stream holds the width and height and nothing else of a header.
//
// Pixels are DIB rows: blue, green, red; each row padded to a multiple of
// 4 bytes; rows in memory order (never flipped).
//
// An object serves one operation at a time; each operation starts by
// dropping what an earlier one left. Allocation failures surface as
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace thumbnail {

constexpr int kPlanes = 3;
constexpr int kSymbols = 2048;          // values -512..1535, index = value + 512
constexpr int kSymbolBase = 512;
constexpr int kInternalSymbol = 9999;   // an internal tree node
constexpr int kMaxBlocks = 16383;       // what the 20-bit counts can carry
constexpr int kMaxSide = 65535;         // the 16-bit width and height

// Bytes in a row of a 24-bit picture of `width` pixels.
constexpr uint32_t Stride(int32_t width) { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }
// The plane size: the side rounded up to a multiple of 8 (0 gives 8).
constexpr int32_t Padded(int32_t side) { return ((side - 1) / 8) * 8 + 8; }

struct HuffmanNode {
  int32_t symbol = 0;
  int64_t frequency = 0;
  int32_t codeLength = 0;
  uint32_t code = 0;
  HuffmanNode* next = nullptr;
  HuffmanNode* left = nullptr;
  HuffmanNode* right = nullptr;
};

}  // namespace thumbnail

// What both directions share: the transform table, the trees and the
// symbol sequences of the three planes.
class CThumbnailCodec {
 public:
  CThumbnailCodec();
  virtual ~CThumbnailCodec();
  CThumbnailCodec(const CThumbnailCodec&) = delete;
  CThumbnailCodec& operator=(const CThumbnailCodec&) = delete;

 protected:
  // Drops the trees' internal nodes and the symbol sequences.
  void ResetTrees();
  // Builds each plane's tree from its list (linked through `next` from
  // `heads[plane]`) and gives every leaf its code. A plane with no used
  // symbol stops the building for it and the planes after it.
  void BuildTrees(thumbnail::HuffmanNode* const heads[thumbnail::kPlanes]);
  // Block (bx, by) of one plane, as doubles, through the forward and back
  // transforms.
  void Forward(const int16_t* planes, int32_t paddedWidth, int32_t bx, int32_t by, int plane, double out[8][8]) const;
  void Inverse(const int32_t values[64], int16_t* planes, int32_t paddedWidth, int32_t bx, int32_t by, int plane) const;

  thumbnail::HuffmanNode* roots_[thumbnail::kPlanes] = {};
  std::vector<thumbnail::HuffmanNode> internal_;  // reserved whole before the first node: pointers stay
  std::vector<int16_t> symbolData_[thumbnail::kPlanes];
  double transform_[8][8];
};

class CThumbnailEncoder final : public CThumbnailCodec {
 public:
  CThumbnailEncoder();
  // The stream's length in bytes and a new array in `stream` (the caller's,
  // freed with delete[]). A width or height below 1 or above 65,535, or a
  // picture of more than 16,383 blocks, gives 0 and no stream.
  int32_t Encode(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** stream);

 private:
  void Put(uint32_t value, int bits);
  void Flush();

  // Occurrences of each symbol; the leaves of the used ones, sorted; where
  // each symbol's leaf is.
  int32_t frequency_[thumbnail::kPlanes][thumbnail::kSymbols] = {};
  std::vector<thumbnail::HuffmanNode> leaves_[thumbnail::kPlanes];
  int16_t leafOf_[thumbnail::kPlanes][thumbnail::kSymbols] = {};
  int32_t symbolCount_[thumbnail::kPlanes] = {};
  int32_t block_[thumbnail::kPlanes][64] = {};
  uint8_t* buffer_ = nullptr;
  size_t position_ = 0;
  int bitCount_ = 32;  // free bits in the accumulator
  uint32_t accumulator_ = 0;
};

class CThumbnailDecoder final : public CThumbnailCodec {
 public:
  // Decodes `length` bytes (bytes past the end read as 0). The pixels are a
  // new array (the caller's, freed with delete[]) of height rows of
  // Stride(width) bytes. A damaged stream that cannot give a picture (a
  // table above 2048 entries, a symbol outside -512..1535, a width or
  // height of 0, more than 16,383 blocks, fewer than two symbols a block,
  // symbols without a tree) gives width and height 0 and null pixels.
  void Decode(const uint8_t* stream, size_t length, int32_t* width, int32_t* height, uint8_t** pixels);

 private:
  uint32_t Get(int bits);
  // The next 4 bytes as the current word (bytes past the end read 0).
  void Refill();
  bool Exhausted() const { return bitCount_ == 0 && position_ >= length_; }
  void ReadPlaneSymbols(int plane, uint32_t total);

  std::vector<thumbnail::HuffmanNode> leaves_[thumbnail::kPlanes];
  int32_t block_[thumbnail::kPlanes][64] = {};
  const uint8_t* buffer_ = nullptr;
  size_t length_ = 0;
  size_t position_ = 0;
  int bitCount_ = 0;  // unread bits left in the accumulator
  uint32_t accumulator_ = 0;
};
