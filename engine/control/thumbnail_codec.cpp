#include "control/thumbnail_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using thumbnail::HuffmanNode;
using thumbnail::kPlanes;
using thumbnail::kSymbolBase;
using thumbnail::kSymbols;

namespace {

// The format's constants, in one place.
struct Tables {
  // The JPEG luminance quantisation table (row = vertical frequency v); it
  // serves all three planes. `half` holds the rounding offsets Q / 2.
  int32_t quant[8][8] = {
      {16, 11, 10, 16, 24, 40, 51, 61},      {12, 12, 14, 19, 26, 58, 60, 55},
      {14, 13, 16, 24, 40, 57, 69, 56},      {14, 17, 22, 29, 51, 87, 80, 62},
      {18, 22, 37, 56, 68, 109, 103, 77},    {24, 35, 55, 64, 81, 104, 113, 92},
      {49, 64, 78, 87, 103, 121, 120, 101},  {72, 92, 95, 98, 112, 100, 103, 99},
  };
  int32_t half[8][8] = {};
  // The diagonal scan: position k of a block is (scanV[k], scanU[k]); every
  // anti-diagonal runs from the smallest v to the largest.
  uint8_t scanV[64] = {};
  uint8_t scanU[64] = {};
  // Values below these magnitudes are dropped: luma, then both colour planes.
  int32_t threshold[kPlanes] = {2, 5, 5};
  static constexpr double kC0 = 0.7071067811865476;
  static constexpr double kPiOver16 = 0.19634954084936188;

  Tables() {
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) half[v][u] = quant[v][u] / 2;
    int k = 0;
    for (int d = 0; d <= 14; ++d)
      for (int v = std::max(0, d - 7); v <= std::min(d, 7); ++v) {
        scanV[k] = static_cast<uint8_t>(v);
        scanU[k] = static_cast<uint8_t>(d - v);
        ++k;
      }
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

// The colour transforms into and out of the planes.
struct Samples {
  int16_t y, u, v;
};
Samples ToPlanes(int32_t blue, int32_t green, int32_t red) {
  const int32_t weighted = 306 * red + 601 * green + 117 * blue;
  const int32_t luma = weighted >> 10;
  return {static_cast<int16_t>(weighted >> 3), static_cast<int16_t>(63 * (blue - luma)),
          static_cast<int16_t>((898 * (red - luma)) >> 3)};
}
uint8_t Clamp(int32_t value) { return static_cast<uint8_t>(std::min(255, std::max(0, value))); }

uint32_t Mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

size_t PlaneIndex(int32_t paddedWidth, int32_t row, int32_t column, int plane) {
  return (static_cast<size_t>(row) * static_cast<size_t>(paddedWidth) + static_cast<size_t>(column)) * kPlanes +
         static_cast<size_t>(plane);
}

}  // namespace

// ---- shared ----

CThumbnailCodec::CThumbnailCodec() {
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x)
      transform_[u][x] = (u == 0 ? Tables::kC0 : 1.0) * std::cos(static_cast<double>((2 * x + 1) * u) * Tables::kPiOver16);
}

CThumbnailCodec::~CThumbnailCodec() = default;

void CThumbnailCodec::ResetTrees() {
  internal_.clear();
  for (int p = 0; p < kPlanes; ++p) {
    roots_[p] = nullptr;
    symbolData_[p].clear();
  }
}

void CThumbnailCodec::BuildTrees(HuffmanNode* const heads[kPlanes]) {
  size_t nodes = 0;
  for (int p = 0; p < kPlanes; ++p)
    for (const HuffmanNode* n = heads[p]; n; n = n->next) ++nodes;
  internal_.clear();
  internal_.reserve(nodes);
  for (int p = 0; p < kPlanes; ++p) {
    HuffmanNode* head = heads[p];
    while (head && head->frequency == 0) head = head->next;
    if (!head) return;  // this plane and the ones after it get no tree
    roots_[p] = head;
    while (head->next) {
      internal_.emplace_back();
      HuffmanNode* joined = &internal_.back();
      joined->symbol = thumbnail::kInternalSymbol;
      joined->left = head;
      joined->right = head->next;
      joined->frequency = head->frequency + head->next->frequency;
      joined->next = head->next->next;
      roots_[p] = joined;
      HuffmanNode* rest = joined->next;
      if (rest && rest->frequency <= joined->frequency) {
        HuffmanNode* after = rest;
        while (after->next && after->next->frequency <= joined->frequency) after = after->next;
        joined->next = after->next;
        after->next = joined;
        head = rest;
      } else {
        head = joined;
      }
    }
    // Codes: a left child appends 0, a right child 1.
    std::vector<HuffmanNode*> pending{roots_[p]};
    roots_[p]->codeLength = 0;
    roots_[p]->code = 0;
    while (!pending.empty()) {
      HuffmanNode* node = pending.back();
      pending.pop_back();
      for (int bit = 0; bit < 2; ++bit) {
        HuffmanNode* child = bit ? node->right : node->left;
        if (!child) continue;
        child->codeLength = node->codeLength + 1;
        child->code = node->code * 2u + static_cast<uint32_t>(bit);
        pending.push_back(child);
      }
    }
  }
}

void CThumbnailCodec::Forward(const int16_t* planes, int32_t paddedWidth, int32_t bx, int32_t by, int plane,
                              double out[8][8]) const {
  // Every sum runs over its terms in the same order as the plain loops
  // would; the loops only interleave independent sums.
  double s[8][8];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) s[y][x] = planes[PlaneIndex(paddedWidth, by * 8 + y, bx * 8 + x, plane)];
  double temp[8][8] = {};  // [y][u]
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) temp[y][u] += transform_[u][x] * s[y][x];
  for (int v = 0; v < 8; ++v) {
    double sum[8] = {};
    for (int y = 0; y < 8; ++y)
      for (int u = 0; u < 8; ++u) sum[u] += transform_[v][y] * temp[y][u];
    for (int u = 0; u < 8; ++u) out[v][u] = sum[u] / 256;
  }
}

void CThumbnailCodec::Inverse(const int32_t values[64], int16_t* planes, int32_t paddedWidth, int32_t bx, int32_t by,
                              int plane) const {
  // Zero values add nothing a truncation could tell apart (only signed
  // zeros), so they are skipped; the other terms keep their order.
  double temp[8][8] = {};  // [u][y]
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      const int32_t value = values[v * 8 + u];
      if (value == 0) continue;
      for (int y = 0; y < 8; ++y) temp[u][y] += transform_[v][y] * value;
    }
  for (int y = 0; y < 8; ++y) {
    double sum[8] = {};
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) sum[x] += transform_[u][x] * temp[u][y];
    // Dequantised values stay below 2^17, so the sums fit an int32.
    for (int x = 0; x < 8; ++x)
      planes[PlaneIndex(paddedWidth, by * 8 + y, bx * 8 + x, plane)] =
          static_cast<int16_t>(static_cast<int32_t>(std::trunc(sum[x])));
  }
}

// ---- encoder ----

CThumbnailEncoder::CThumbnailEncoder() = default;

void CThumbnailEncoder::Put(uint32_t value, int bits) {
  if (bits == 0) return;
  if (bits < bitCount_) {
    bitCount_ -= bits;
    accumulator_ |= (value & Mask(bits)) << bitCount_;
    return;
  }
  const int rest = bits - bitCount_;
  accumulator_ |= static_cast<uint32_t>((static_cast<uint64_t>(value) >> rest) & Mask(bitCount_));
  Flush();
  position_ += 4;
  bitCount_ = 32 - rest;
  accumulator_ = rest ? (value & Mask(rest)) << bitCount_ : 0;
}

void CThumbnailEncoder::Flush() {
  for (int i = 0; i < 4; ++i) buffer_[position_ + static_cast<size_t>(i)] = static_cast<uint8_t>(accumulator_ >> (24 - 8 * i));
}

int32_t CThumbnailEncoder::Encode(const uint8_t* pixels, int32_t width, int32_t height, uint8_t** stream) {
  if (stream) *stream = nullptr;
  if (!pixels || !stream || width < 1 || height < 1 || width > thumbnail::kMaxSide || height > thumbnail::kMaxSide)
    return 0;
  const int32_t paddedWidth = thumbnail::Padded(width);
  const int32_t paddedHeight = thumbnail::Padded(height);
  const int64_t blocks = static_cast<int64_t>(paddedWidth / 8) * (paddedHeight / 8);
  if (blocks > thumbnail::kMaxBlocks) return 0;
  const Tables& t = T();

  // 1. Reset.
  ResetTrees();
  position_ = 0;
  bitCount_ = 32;
  accumulator_ = 0;
  for (int p = 0; p < kPlanes; ++p) {
    leaves_[p].clear();
    symbolCount_[p] = 0;
  }
  std::memset(block_, 0, sizeof block_);
  std::memset(frequency_, 0, sizeof frequency_);

  // 2, 3. The planes, the last column and row repeated into the padding.
  const size_t samples = static_cast<size_t>(paddedWidth) * static_cast<size_t>(paddedHeight);
  // Every sample is written below, so nothing is cleared first.
  std::unique_ptr<int16_t[]> planes(new int16_t[samples * kPlanes]);
  for (auto& data : symbolData_) data.reserve(samples);
  const uint32_t stride = thumbnail::Stride(width);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* line = pixels + static_cast<size_t>(row) * stride;
    Samples s{};
    for (int32_t column = 0; column < paddedWidth; ++column) {
      if (column < width) s = ToPlanes(line[3 * column], line[3 * column + 1], line[3 * column + 2]);
      planes[PlaneIndex(paddedWidth, row, column, 0)] = s.y;
      planes[PlaneIndex(paddedWidth, row, column, 1)] = s.u;
      planes[PlaneIndex(paddedWidth, row, column, 2)] = s.v;
    }
  }
  for (int32_t row = height; row < paddedHeight; ++row)
    std::memcpy(&planes[PlaneIndex(paddedWidth, row, 0, 0)], &planes[PlaneIndex(paddedWidth, height - 1, 0, 0)],
                static_cast<size_t>(paddedWidth) * kPlanes * sizeof(int16_t));

  // 4. Blocks, column by column: transform, quantise, run-length code.
  auto emit = [this](int p, int32_t symbol) {
    symbolData_[p].push_back(static_cast<int16_t>(symbol));
    ++symbolCount_[p];
    ++frequency_[p][symbol + kSymbolBase];
  };
  for (int32_t bx = 0; bx < paddedWidth / 8; ++bx)
    for (int32_t by = 0; by < paddedHeight / 8; ++by)
      for (int p = 0; p < kPlanes; ++p) {
        double f[8][8];
        Forward(planes.get(), paddedWidth, bx, by, p, f);
        for (int k = 0; k < 64; ++k) {
          const int v = t.scanV[k], u = t.scanU[k];
          double value = f[v][u];
          if (value > 0) value += 0.5;
          else if (value < 0) value -= 0.5;
          int32_t q = static_cast<int32_t>(std::floor((value + t.half[v][u]) / t.quant[v][u]));
          if (std::abs(q) < t.threshold[p]) q = 0;
          block_[p][k] = std::min(511, std::max(-512, q));  // the picture's range keeps it inside
        }
        for (int k = 0; k < 64;) {
          const int32_t value = block_[p][k];
          int run = 1;
          while (k + run < 64 && block_[p][k + run] == value) ++run;
          if (run == 1) {
            emit(p, value + 1024);
          } else {
            emit(p, value);
            emit(p, run);
          }
          k += run;
        }
      }

  // 6, 7. Per plane: the used symbols by rising frequency (the higher
  // symbol first among equals); the trees and codes. Unused symbols would
  // lead the list, but a tree starts at the first used one, so they are
  // left out.
  HuffmanNode* heads[kPlanes] = {};
  std::vector<HuffmanNode*> used[kPlanes];
  for (int p = 0; p < kPlanes; ++p) {
    for (int i = 0; i < kSymbols; ++i)
      if (frequency_[p][i]) leaves_[p].push_back(HuffmanNode{i - kSymbolBase, frequency_[p][i]});
    std::sort(leaves_[p].begin(), leaves_[p].end(), [](const HuffmanNode& a, const HuffmanNode& b) {
      return a.frequency != b.frequency ? a.frequency < b.frequency : a.symbol > b.symbol;
    });
    for (size_t i = 0; i < leaves_[p].size(); ++i) {
      HuffmanNode& leaf = leaves_[p][i];
      if (i + 1 < leaves_[p].size()) leaf.next = &leaves_[p][i + 1];
      leafOf_[p][leaf.symbol + kSymbolBase] = static_cast<int16_t>(i);
      used[p].push_back(&leaf);
    }
    heads[p] = leaves_[p].empty() ? nullptr : &leaves_[p][0];
  }
  BuildTrees(heads);

  // 8. The stream, sized to the bit.
  uint64_t bits = 32;
  for (int p = 0; p < kPlanes; ++p) {
    bits += 32;
    for (const HuffmanNode* leaf : used[p]) bits += static_cast<uint64_t>(leaf->frequency) * leaf->codeLength + 32;
  }
  const size_t size = static_cast<size_t>(bits / 8 + 1 + 4);
  std::unique_ptr<uint8_t[]> out(new uint8_t[size]());
  buffer_ = out.get();

  // 9, 10. Header, tables, symbol codes, the last word.
  Put(static_cast<uint32_t>(width), 16);
  Put(static_cast<uint32_t>(height), 16);
  for (int p = 0; p < kPlanes; ++p) {
    Put(static_cast<uint32_t>(used[p].size()), 12);
    for (const HuffmanNode* leaf : used[p]) {
      Put(static_cast<uint32_t>(leaf->symbol), 12);
      Put(static_cast<uint32_t>(leaf->frequency), 20);
    }
  }
  for (int p = 0; p < kPlanes; ++p) {
    Put(static_cast<uint32_t>(symbolCount_[p]), 20);
    for (int32_t i = 0; i < symbolCount_[p]; ++i) {
      const HuffmanNode& leaf = leaves_[p][static_cast<size_t>(leafOf_[p][symbolData_[p][static_cast<size_t>(i)] + kSymbolBase])];
      Put(leaf.code, leaf.codeLength);
    }
  }
  Flush();
  const size_t length = position_ + 4 - static_cast<size_t>(bitCount_ / 8);
  buffer_ = nullptr;
  ResetTrees();
  *stream = out.release();
  return static_cast<int32_t>(length);
}

// ---- decoder ----

void CThumbnailDecoder::Refill() {
  accumulator_ = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t at = position_ + static_cast<size_t>(i);
    accumulator_ = accumulator_ << 8 | (at < length_ ? buffer_[at] : 0u);
  }
  position_ += 4;
  bitCount_ = 32;
}

uint32_t CThumbnailDecoder::Get(int bits) {
  uint64_t result = 0;
  while (bits > 0) {
    if (bitCount_ == 0) Refill();
    const int take = std::min(bits, bitCount_);
    const uint32_t part = (accumulator_ >> (bitCount_ - take)) & Mask(take);
    result = result << take | part;
    bitCount_ -= take;
    bits -= take;
  }
  return static_cast<uint32_t>(result);
}

void CThumbnailDecoder::ReadPlaneSymbols(int p, uint32_t total) {
  std::vector<int16_t>& data = symbolData_[p];
  data.resize(total);
  for (uint32_t i = 0; i < total; ++i) {
    if (Exhausted()) {
      // Only zero bits are left: every further walk ends on the same leaf.
      const HuffmanNode* node = roots_[p];
      for (int step = 0; step < 32 && node->left; ++step) node = node->left;
      std::fill(data.begin() + i, data.end(), static_cast<int16_t>(node->symbol));
      return;
    }
    const HuffmanNode* node = roots_[p];
    for (int step = 0; step < 32 && node->left; ++step) {
      if (bitCount_ == 0) Refill();
      --bitCount_;
      node = (accumulator_ >> bitCount_) & 1 ? node->right : node->left;
    }
    data[i] = static_cast<int16_t>(node->symbol);
  }
}

void CThumbnailDecoder::Decode(const uint8_t* stream, size_t length, int32_t* width, int32_t* height,
                               uint8_t** pixels) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (pixels) *pixels = nullptr;
  ResetTrees();
  for (auto& leaves : leaves_) leaves.clear();
  buffer_ = stream;
  length_ = stream ? length : 0;
  position_ = 0;
  bitCount_ = 0;
  accumulator_ = 0;
  const Tables& t = T();

  const int32_t w = static_cast<int32_t>(Get(16));
  const int32_t h = static_cast<int32_t>(Get(16));
  if (w == 0 || h == 0) return;
  const int32_t paddedWidth = thumbnail::Padded(w);
  const int32_t paddedHeight = thumbnail::Padded(h);
  const int64_t blocks = static_cast<int64_t>(paddedWidth / 8) * (paddedHeight / 8);
  if (blocks > thumbnail::kMaxBlocks) return;

  HuffmanNode* heads[kPlanes] = {};
  for (int p = 0; p < kPlanes; ++p) {
    const uint32_t count = Get(12);
    if (count > static_cast<uint32_t>(kSymbols)) return;
    leaves_[p].resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t raw = Get(12);
      const int32_t symbol = raw & 0x800 ? static_cast<int32_t>(raw) - 0x1000 : static_cast<int32_t>(raw);
      if (symbol < -kSymbolBase || symbol >= kSymbols - kSymbolBase) return;
      HuffmanNode& leaf = leaves_[p][i];
      leaf.symbol = symbol;
      leaf.frequency = Get(20);
      if (i > 0) leaves_[p][i - 1].next = &leaf;
    }
    heads[p] = count ? &leaves_[p][0] : nullptr;
  }
  BuildTrees(heads);
  for (int p = 0; p < kPlanes; ++p) {
    const uint32_t total = Get(20);
    if (total < 2 * blocks || !roots_[p]) return;
    ReadPlaneSymbols(p, total);
  }

  const size_t samples = static_cast<size_t>(paddedWidth) * static_cast<size_t>(paddedHeight);
  // Every block writes all its samples, so nothing is cleared first.
  std::unique_ptr<int16_t[]> planes(new int16_t[samples * kPlanes]);
  size_t cursor[kPlanes] = {};
  for (int32_t bx = 0; bx < paddedWidth / 8; ++bx)
    for (int32_t by = 0; by < paddedHeight / 8; ++by)
      for (int p = 0; p < kPlanes; ++p) {
        const std::vector<int16_t>& data = symbolData_[p];
        int32_t* block = block_[p];
        std::fill(block, block + 64, 0);
        // A run ends at the block's end; a sequence that ends early leaves
        // the rest of the plane 0.
        for (int k = 0; k < 64 && cursor[p] < data.size();) {
          const int32_t symbol = data[cursor[p]++];
          if (symbol >= 512) {
            block[k++] = symbol - 1024;
            continue;
          }
          if (cursor[p] >= data.size()) break;
          const int32_t run = data[cursor[p]++];
          for (int32_t i = 0; i < run && k < 64; ++i) block[k++] = symbol;
        }
        int32_t values[64];
        for (int k = 0; k < 64; ++k) {
          const int v = t.scanV[k], u = t.scanU[k];
          values[v * 8 + u] = block[k] * t.quant[v][u];
        }
        Inverse(values, planes.get(), paddedWidth, bx, by, p);
      }

  const uint32_t stride = thumbnail::Stride(w);
  std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(stride) * static_cast<size_t>(h)]());
  for (int32_t row = 0; row < h; ++row) {
    uint8_t* line = out.get() + static_cast<size_t>(row) * stride;
    for (int32_t column = 0; column < w; ++column) {
      const int32_t y = planes[PlaneIndex(paddedWidth, row, column, 0)];
      const int32_t u = planes[PlaneIndex(paddedWidth, row, column, 1)];
      const int32_t v = planes[PlaneIndex(paddedWidth, row, column, 2)];
      line[3 * column] = Clamp((1024 * y + 2081 * u) >> 13);
      line[3 * column + 1] = Clamp((1024 * y - 404 * u - 595 * v) >> 13);
      line[3 * column + 2] = Clamp((1024 * y + 1167 * v) >> 13);
    }
  }
  ResetTrees();
  buffer_ = nullptr;
  if (width) *width = w;
  if (height) *height = h;
  if (pixels) *pixels = out.release();
}
