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
  // The forward transform of the 8x8 block at `samples` (rows `pitch`
  // samples apart), quantised and values of a magnitude below `threshold`
  // dropped (natural order, v then u), and the inverse transform of
  // dequantised values back into such a block.
  void Quantise(const int16_t* samples, size_t pitch, int32_t threshold, int32_t out[64]) const;
  void Inverse(const int32_t values[64], int16_t* samples, size_t pitch) const;

  thumbnail::HuffmanNode* roots_[thumbnail::kPlanes] = {};
  std::vector<thumbnail::HuffmanNode> internal_;  // reserved whole before the first node: pointers stay
  std::vector<int16_t> symbolData_[thumbnail::kPlanes];
  double transform_[8][8];
  double transposed_[8][8];  // transform_[u][x] at [x][u]: rows the sums run along
};

class CThumbnailEncoder final : public CThumbnailCodec {
 public:
  CThumbnailEncoder();
  // The stream's length in bytes and a new array in `stream` (the caller's,
  // freed with delete[]). A width or height below 1 or above 65,535, or a
  // picture of more than 16,383 blocks, gives 0 and no stream.
  int32_t Encode(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** stream);

 private:
  // Appends the low `bits` bits of `value` (at most 32), most significant
  // first; whole bytes leave the accumulator as they fill.
  void Put(uint32_t value, int bits) {
    accumulator_ = accumulator_ << bits | (value & static_cast<uint32_t>((uint64_t{1} << bits) - 1));
    pending_ += bits;
    while (pending_ >= 8) {
      pending_ -= 8;
      buffer_[position_++] = static_cast<uint8_t>(accumulator_ >> pending_);
    }
  }
  // The bits still held, zero-filled to their byte.
  void Flush();

  // Occurrences of each symbol; the leaves of the used ones, sorted; each
  // used symbol's code and its length. Encode sets them before it reads
  // them, so they start uncleared.
  int32_t frequency_[thumbnail::kPlanes][thumbnail::kSymbols];
  std::vector<thumbnail::HuffmanNode> leaves_[thumbnail::kPlanes];
  uint32_t codeOf_[thumbnail::kPlanes][thumbnail::kSymbols];
  uint8_t lengthOf_[thumbnail::kPlanes][thumbnail::kSymbols];
  int32_t symbolCount_[thumbnail::kPlanes] = {};
  int32_t block_[thumbnail::kPlanes][64] = {};
  uint8_t* buffer_ = nullptr;
  size_t position_ = 0;
  int pending_ = 0;  // bits in the accumulator not yet stored
  uint64_t accumulator_ = 0;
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
  // Tops the accumulator up to at least 57 bits (bytes past the end read 0).
  void Refill() {
    while (available_ <= 56) {
      const uint64_t byte = position_ < length_ ? buffer_[position_] : 0u;
      ++position_;
      accumulator_ |= byte << (56 - available_);
      available_ += 8;
    }
  }
  // The next `bits` bits (1 to 32) without consuming them.
  uint32_t Peek(int bits) {
    if (available_ < bits) Refill();
    return static_cast<uint32_t>(accumulator_ >> (64 - bits));
  }
  void Skip(int bits) {
    accumulator_ <<= bits;
    available_ -= bits;
  }
  uint32_t Get(int bits) {
    const uint32_t value = Peek(bits);
    Skip(bits);
    return value;
  }
  // Every bit of the stream read: only zero bits follow.
  bool Exhausted() const { return position_ >= length_ && position_ * 8 - static_cast<size_t>(available_) >= length_ * 8; }
  // The first kLookupBits bits of every code: what a walk from the root
  // reaches with them (a leaf and its depth, or the node to go on from).
  void BuildLookup(int plane);
  void ReadPlaneSymbols(int plane, uint32_t total);

  static constexpr int kLookupBits = 10;
  struct LookupEntry {
    const thumbnail::HuffmanNode* node;
    int32_t steps;  // bits the walk took; kLookupBits when it goes on from `node`
  };
  std::vector<LookupEntry> lookup_;
  std::vector<thumbnail::HuffmanNode> leaves_[thumbnail::kPlanes];
  const uint8_t* buffer_ = nullptr;
  size_t length_ = 0;
  size_t position_ = 0;  // bytes taken into the accumulator (past the end too)
  int available_ = 0;    // unread bits at the top of the accumulator
  uint64_t accumulator_ = 0;
};
