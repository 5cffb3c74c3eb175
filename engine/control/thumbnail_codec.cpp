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
  double quantValue[8][8] = {};  // the same two tables as doubles
  double halfValue[8][8] = {};
  // The diagonal scan: position k of a block is (scanV[k], scanU[k]); every
  // anti-diagonal runs from the smallest v to the largest.
  uint8_t scanV[64] = {};
  uint8_t scanU[64] = {};
  // Position k's place in natural order (v * 8 + u) and its quantiser.
  uint8_t natural[64] = {};
  int32_t scanQuant[64] = {};
  // Values below these magnitudes are dropped: luma, then both colour planes.
  int32_t threshold[kPlanes] = {2, 5, 5};
  static constexpr double kC0 = 0.7071067811865476;
  static constexpr double kPiOver16 = 0.19634954084936188;

  Tables() {
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) {
        half[v][u] = quant[v][u] / 2;
        quantValue[v][u] = quant[v][u];
        halfValue[v][u] = half[v][u];
      }
    int k = 0;
    for (int d = 0; d <= 14; ++d)
      for (int v = std::max(0, d - 7); v <= std::min(d, 7); ++v) {
        scanV[k] = static_cast<uint8_t>(v);
        scanU[k] = static_cast<uint8_t>(d - v);
        natural[k] = static_cast<uint8_t>(v * 8 + d - v);
        scanQuant[k] = quant[v][d - v];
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

// One column of blocks of the three planes (8 samples wide, the padded
// height tall): blocks are coded column by column, so a strip holds all
// the samples one step needs.
struct Strip {
  explicit Strip(int32_t paddedHeight)
      : size(static_cast<size_t>(paddedHeight) * 8), samples(new int16_t[size * kPlanes]) {}
  int16_t* Block(int plane, int32_t by) const {
    return samples.get() + static_cast<size_t>(plane) * size + static_cast<size_t>(by) * 64;
  }
  int16_t* Row(int plane, int32_t row) const {
    return samples.get() + static_cast<size_t>(plane) * size + static_cast<size_t>(row) * 8;
  }
  static constexpr size_t kPitch = 8;
  size_t size;
  std::unique_ptr<int16_t[]> samples;
};

// The block transforms run over many blocks: they also come in builds for
// wider vector units, picked when the process starts. Every lane does the
// same IEEE operations in the same order (the file is built without
// contraction into fused multiply-adds), so every build gives the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define LUMI_CODEC_CLONES __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))
#else
#define LUMI_CODEC_CLONES
#endif

// Eight doubles or integers side by side: each lane is one of eight
// independent sums and sees the same IEEE operations a plain loop would.
typedef double Lanes __attribute__((vector_size(64)));
typedef int64_t LaneMask __attribute__((vector_size(64)));
typedef int32_t IntLanes __attribute__((vector_size(32)));

// Eight doubles from a table row into lanes (passed by reference: vector
// values would pass differently in each build).
void Load(Lanes& lanes, const double* from) { std::memcpy(&lanes, from, sizeof lanes); }

// The forward transform of the 8x8 block at `samples` (rows `pitch` apart),
// rounded half away from zero, quantised, values of a magnitude below
// `threshold` dropped, in natural order (v, then u).
LUMI_CODEC_CLONES void QuantiseBlock(const double (*transform)[8], const double (*transposed)[8],
                                     const int16_t* samples, size_t pitch, int32_t threshold, int32_t out[64]) {
  const Tables& tables = T();
  // Every sum adds its terms in the order of its index (x, then y).
  Lanes temp[8];  // [y], lanes u
  for (int y = 0; y < 8; ++y) {
    const int16_t* row = samples + static_cast<size_t>(y) * pitch;
    Lanes sum = {};
    for (int x = 0; x < 8; ++x) {
      Lanes column;
      Load(column, transposed[x]);
      sum += column * static_cast<double>(row[x]);
    }
    temp[y] = sum;
  }
  for (int v = 0; v < 8; ++v) {
    Lanes sum = {};
    for (int y = 0; y < 8; ++y) sum += transform[v][y] * temp[y];
    const Lanes value = sum / 256;
    const Lanes zero = {}, up = zero + 0.5, down = zero - 0.5;
    const Lanes away = value > zero ? up : value < zero ? down : zero;
    Lanes half, quant;
    Load(half, tables.halfValue[v]);
    Load(quant, tables.quantValue[v]);
    const Lanes quotient = (value + away + half) / quant;
    // floor: the truncation, one less where it went up.
    const IntLanes truncated = __builtin_convertvector(quotient, IntLanes);
    const LaneMask over = __builtin_convertvector(truncated, Lanes) > quotient;
    const IntLanes floored = truncated + __builtin_convertvector(over, IntLanes);
    // The picture's range keeps the clamp from ever acting.
    const IntLanes none = {}, low = none - 512, high = none + 511;
    const IntLanes kept = floored < threshold && floored > -threshold ? none : floored;
    const IntLanes clamped = kept < low ? low : kept > high ? high : kept;
    std::memcpy(out + v * 8, &clamped, sizeof clamped);
  }
}

LUMI_CODEC_CLONES void InverseBlock(const double (*transform)[8], const int32_t values[64], int16_t* samples,
                                    size_t pitch) {
  // A zero value adds only a zero term, which changes no sum a truncation
  // can tell apart, so zero values and all-zero columns are skipped; the
  // other terms keep their order (v, then u).
  Lanes temp[8] = {};  // [u], lanes y
  bool column[8] = {};
  for (int v = 0; v < 8; ++v) {
    const int32_t* row = values + v * 8;
    if (!(row[0] | row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7])) continue;
    Lanes basis;
    Load(basis, transform[v]);
    for (int u = 0; u < 8; ++u) {
      if (row[u] == 0) continue;
      column[u] = true;
      temp[u] += basis * static_cast<double>(row[u]);
    }
  }
  Lanes basis[8];
  for (int u = 0; u < 8; ++u) Load(basis[u], transform[u]);
  for (int y = 0; y < 8; ++y) {
    Lanes sum = {};
    for (int u = 0; u < 8; ++u)
      if (column[u]) sum += basis[u] * temp[u][y];
    // Dequantised values stay below 2^17, so the sums fit an int32; the
    // conversion truncates toward zero.
    const IntLanes whole = __builtin_convertvector(sum, IntLanes);
    int16_t* out = samples + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < 8; ++x) out[x] = static_cast<int16_t>(whole[x]);
  }
}

}  // namespace

// ---- shared ----

CThumbnailCodec::CThumbnailCodec() {
  // Every object computes the same table: it is worked out once and copied.
  struct Transform {
    double forward[8][8];
    double transposed[8][8];
    Transform() {
      for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
          forward[u][x] = (u == 0 ? Tables::kC0 : 1.0) * std::cos(static_cast<double>((2 * x + 1) * u) * Tables::kPiOver16);
          transposed[x][u] = forward[u][x];
        }
    }
  };
  static const Transform table;
  std::memcpy(transform_, table.forward, sizeof transform_);
  std::memcpy(transposed_, table.transposed, sizeof transposed_);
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
    // In a list of rising frequency the joined nodes stay in order, so a
    // node's place is never before the one joined last (while that one is
    // still listed): the search for it starts there. A stream's table in
    // another order is searched from the front.
    bool rising = true;
    for (const HuffmanNode* n = head; n->next && rising; n = n->next) rising = n->frequency <= n->next->frequency;
    HuffmanNode* placed = nullptr;  // the node joined and listed last
    while (head->next) {
      internal_.emplace_back();
      HuffmanNode* joined = &internal_.back();
      joined->symbol = thumbnail::kInternalSymbol;
      joined->left = head;
      joined->right = head->next;
      joined->frequency = head->frequency + head->next->frequency;
      joined->next = head->next->next;
      roots_[p] = joined;
      if (placed == head || placed == head->next) placed = nullptr;  // taken off the list
      HuffmanNode* rest = joined->next;
      if (rest && rest->frequency <= joined->frequency) {
        HuffmanNode* after = rising && placed && placed->frequency <= joined->frequency ? placed : rest;
        while (after->next && after->next->frequency <= joined->frequency) after = after->next;
        placed = joined;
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

void CThumbnailCodec::Quantise(const int16_t* samples, size_t pitch, int32_t threshold, int32_t out[64]) const {
  QuantiseBlock(transform_, transposed_, samples, pitch, threshold, out);
}

void CThumbnailCodec::Inverse(const int32_t values[64], int16_t* samples, size_t pitch) const {
  InverseBlock(transform_, values, samples, pitch);
}

// ---- encoder ----

CThumbnailEncoder::CThumbnailEncoder() = default;

void CThumbnailEncoder::Flush() {
  if (pending_ > 0) buffer_[position_++] = static_cast<uint8_t>(accumulator_ << (8 - pending_));
  pending_ = 0;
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
  pending_ = 0;
  accumulator_ = 0;
  for (int p = 0; p < kPlanes; ++p) {
    leaves_[p].clear();
    symbolCount_[p] = 0;
  }
  std::memset(block_, 0, sizeof block_);
  std::memset(frequency_, 0, sizeof frequency_);

  // 2-4. Blocks, column by column: the strip's samples (the last column
  // and row repeated into the padding), transform, quantise, run-length
  // code. The sequences grow as they fill; 64 symbols a block at most.
  const Strip strip(paddedHeight);
  const size_t maxSymbols = static_cast<size_t>(blocks) * 64;
  for (auto& data : symbolData_) data.resize(std::min<size_t>(maxSymbols, static_cast<size_t>(blocks) * 16 + 64));
  size_t used[kPlanes] = {};
  const uint32_t stride = thumbnail::Stride(width);
  for (int32_t bx = 0; bx < paddedWidth / 8; ++bx) {
    for (int32_t row = 0; row < paddedHeight; ++row) {
      const uint8_t* line = pixels + static_cast<size_t>(std::min(row, height - 1)) * stride;
      int16_t* y = strip.Row(0, row);
      int16_t* u = strip.Row(1, row);
      int16_t* v = strip.Row(2, row);
      for (int32_t c = 0; c < 8; ++c) {
        const int32_t column = std::min(bx * 8 + c, width - 1);
        const Samples s = ToPlanes(line[3 * column], line[3 * column + 1], line[3 * column + 2]);
        y[c] = s.y;
        u[c] = s.u;
        v[c] = s.v;
      }
    }
    for (int32_t by = 0; by < paddedHeight / 8; ++by)
      for (int p = 0; p < kPlanes; ++p) {
        int32_t quantised[64];
        Quantise(strip.Block(p, by), Strip::kPitch, t.threshold[p], quantised);
        if (symbolData_[p].size() - used[p] < 64) symbolData_[p].resize(std::min(maxSymbols, symbolData_[p].size() * 2));
        int32_t* block = block_[p];
        for (int k = 0; k < 64; ++k) block[k] = quantised[t.natural[k]];
        // Maximal runs: one value alone, or the value and the run's length.
        int16_t* symbols = symbolData_[p].data() + used[p];
        int32_t* frequency = frequency_[p] + kSymbolBase;
        const auto emit = [&](int32_t value, int32_t run) {
          if (run == 1) {
            *symbols++ = static_cast<int16_t>(value + 1024);
            ++frequency[value + 1024];
          } else {
            *symbols++ = static_cast<int16_t>(value);
            *symbols++ = static_cast<int16_t>(run);
            ++frequency[value];
            ++frequency[run];
          }
        };
        int32_t value = block[0], run = 1;
        for (int k = 1; k < 64; ++k) {
          if (block[k] == value) {
            ++run;
            continue;
          }
          emit(value, run);
          value = block[k];
          run = 1;
        }
        emit(value, run);
        used[p] = static_cast<size_t>(symbols - symbolData_[p].data());
      }
  }
  for (int p = 0; p < kPlanes; ++p) symbolCount_[p] = static_cast<int32_t>(used[p]);

  // 6, 7. Per plane: the used symbols by rising frequency (the higher
  // symbol first among equals); the trees and codes. Unused symbols would
  // lead the list, but a tree starts at the first used one, so they are
  // left out.
  HuffmanNode* heads[kPlanes] = {};
  for (int p = 0; p < kPlanes; ++p) {
    for (int i = 0; i < kSymbols; ++i)
      if (frequency_[p][i]) leaves_[p].push_back(HuffmanNode{i - kSymbolBase, frequency_[p][i]});
    std::sort(leaves_[p].begin(), leaves_[p].end(), [](const HuffmanNode& a, const HuffmanNode& b) {
      return a.frequency != b.frequency ? a.frequency < b.frequency : a.symbol > b.symbol;
    });
    for (size_t i = 0; i + 1 < leaves_[p].size(); ++i) leaves_[p][i].next = &leaves_[p][i + 1];
    heads[p] = leaves_[p].empty() ? nullptr : &leaves_[p][0];
  }
  BuildTrees(heads);

  // 8. The stream, sized to the bit.
  uint64_t bits = 32;
  for (int p = 0; p < kPlanes; ++p) {
    bits += 32;
    for (const HuffmanNode& leaf : leaves_[p]) {
      bits += static_cast<uint64_t>(leaf.frequency) * leaf.codeLength + 32;
      codeOf_[p][leaf.symbol + kSymbolBase] = leaf.code;
      lengthOf_[p][leaf.symbol + kSymbolBase] = static_cast<uint8_t>(leaf.codeLength);
    }
  }
  const size_t size = static_cast<size_t>(bits / 8 + 1 + 4);
  std::unique_ptr<uint8_t[]> stored(new uint8_t[size]());
  buffer_ = stored.get();

  // 9, 10. Header, tables, symbol codes, the last bits.
  Put(static_cast<uint32_t>(width), 16);
  Put(static_cast<uint32_t>(height), 16);
  for (int p = 0; p < kPlanes; ++p) {
    Put(static_cast<uint32_t>(leaves_[p].size()), 12);
    for (const HuffmanNode& leaf : leaves_[p]) {
      Put(static_cast<uint32_t>(leaf.symbol), 12);
      Put(static_cast<uint32_t>(leaf.frequency), 20);
    }
  }
  for (int p = 0; p < kPlanes; ++p) {
    Put(static_cast<uint32_t>(symbolCount_[p]), 20);
    const uint32_t* code = codeOf_[p] + kSymbolBase;
    const uint8_t* length = lengthOf_[p] + kSymbolBase;
    for (int32_t i = 0; i < symbolCount_[p]; ++i) {
      const int32_t symbol = symbolData_[p][static_cast<size_t>(i)];
      Put(code[symbol], length[symbol]);
    }
  }
  // Only bytes holding written bits count.
  Flush();
  const size_t length = position_;
  buffer_ = nullptr;
  ResetTrees();
  *stream = stored.release();
  return static_cast<int32_t>(length);
}

// ---- decoder ----

void CThumbnailDecoder::BuildLookup(int p) {
  lookup_.assign(size_t{1} << kLookupBits, LookupEntry{nullptr, 0});
  // Each entry is the walk its kLookupBits bits take from the root: it
  // stops on a leaf (the rest of the bits belong to the next code).
  struct Step {
    const HuffmanNode* node;
    uint32_t prefix;
    int32_t depth;
  };
  std::vector<Step> pending{{roots_[p], 0, 0}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    if (!step.node->left || step.depth == kLookupBits) {
      const int spare = kLookupBits - step.depth;
      const size_t first = static_cast<size_t>(step.prefix) << spare;
      for (size_t i = 0; i < (size_t{1} << spare); ++i) lookup_[first + i] = LookupEntry{step.node, step.depth};
      continue;
    }
    // An internal node always has both children.
    pending.push_back({step.node->left, step.prefix << 1, step.depth + 1});
    pending.push_back({step.node->right, step.prefix << 1 | 1u, step.depth + 1});
  }
}

void CThumbnailDecoder::ReadPlaneSymbols(int p, uint32_t total) {
  std::vector<int16_t>& data = symbolData_[p];
  data.resize(total);
  BuildLookup(p);
  for (uint32_t i = 0; i < total; ++i) {
    if (Exhausted()) {
      // Only zero bits are left: every further walk ends on the same leaf.
      const HuffmanNode* node = roots_[p];
      for (int step = 0; step < 32 && node->left; ++step) node = node->left;
      std::fill(data.begin() + i, data.end(), static_cast<int16_t>(node->symbol));
      return;
    }
    const LookupEntry& entry = lookup_[Peek(kLookupBits)];
    Skip(entry.steps);
    const HuffmanNode* node = entry.node;
    // A walk longer than the table goes on bit by bit, 32 bits at most.
    for (int step = entry.steps; step < 32 && node->left; ++step) {
      node = Get(1) ? node->right : node->left;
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
  available_ = 0;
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

  // A strip of block columns at a time; every block writes all its
  // samples, so nothing is cleared first.
  const Strip strip(paddedHeight);
  const uint32_t stride = thumbnail::Stride(w);
  std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(stride) * static_cast<size_t>(h)]());
  size_t cursor[kPlanes] = {};
  for (int32_t bx = 0; bx < paddedWidth / 8; ++bx) {
    for (int32_t by = 0; by < paddedHeight / 8; ++by)
      for (int p = 0; p < kPlanes; ++p) {
        const int16_t* data = symbolData_[p].data();
        const size_t size = symbolData_[p].size();
        // The block's values go straight to their natural places, already
        // dequantised; zeros are there from the start.
        int32_t values[64] = {};
        // A run ends at the block's end; a sequence that ends early leaves
        // the rest of the plane 0.
        size_t at = cursor[p];
        for (int k = 0; k < 64 && at < size;) {
          const int32_t symbol = data[at++];
          if (symbol >= 512) {
            values[t.natural[k]] = (symbol - 1024) * t.scanQuant[k];
            ++k;
            continue;
          }
          if (at >= size) break;
          const int32_t run = data[at++];
          const int end = run < 64 - k ? k + std::max(run, 0) : 64;
          if (symbol != 0)
            for (int i = k; i < end; ++i) values[t.natural[i]] = symbol * t.scanQuant[i];
          k = end;
        }
        cursor[p] = at;
        Inverse(values, strip.Block(p, by), Strip::kPitch);
      }
    // The strip's columns inside the picture, back to blue, green, red.
    const int32_t columns = std::min(8, w - bx * 8);
    for (int32_t row = 0; row < h; ++row) {
      uint8_t* pixel = out.get() + static_cast<size_t>(row) * stride + static_cast<size_t>(bx) * 24;
      const int16_t* ys = strip.Row(0, row);
      const int16_t* us = strip.Row(1, row);
      const int16_t* vs = strip.Row(2, row);
      for (int32_t c = 0; c < columns; ++c, pixel += 3) {
        const int32_t y = ys[c], u = us[c], v = vs[c];
        pixel[0] = Clamp((1024 * y + 2081 * u) >> 13);
        pixel[1] = Clamp((1024 * y - 404 * u - 595 * v) >> 13);
        pixel[2] = Clamp((1024 * y + 1167 * v) >> 13);
      }
    }
  }
  ResetTrees();
  buffer_ = nullptr;
  if (width) *width = w;
  if (height) *height = h;
  if (pixels) *pixels = out.release();
}
