/*
 * Encrypts and decrypts buffers with a block cipher on blocks of 4, 6 or 8 words, in three
 * chaining modes. Init fixes mode and block size and sizes the buffers; SetKey then derives the
 * round count and both key schedules, so it has to follow Init, and a new Init drops the key.
 * Encrypt and Decrypt check state and length, copy the chain value to a local register and send
 * blocks to a template chosen by block size. Objects share just the constant tables built at
 * compile time.
 */
#include "rijndael.h"

#include <array>
#include <cstring>

namespace {

// The published Rijndael tables, generated at compile time from the field
// arithmetic rather than typed in, so no digit can be mistyped.
constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00)); }

// Multiplies in GF(2^8) by adding (XOR) the doublings of a that the bits of b select. Mul(0x80, 3)
// is 0x80 ^ XTime(0x80) = 0x80 ^ 0x1B = 0x9B.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t result = 0;
  while (b) {
    if (b & 1) result ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return result;
}

// The te and td tables join byte substitution and column mixing in one lookup, so an inner round
// costs four lookups and XORs per column. The four variants serve the four byte positions of a
// word.
struct Tables {
  uint8_t sbox[256] = {};
  uint8_t inv_sbox[256] = {};
  uint32_t te[4][256] = {};
  uint32_t td[4][256] = {};
  uint32_t rcon[32] = {};
};

constexpr uint32_t Ror8(uint32_t w) { return (w >> 8) | (w << 24); }

constexpr Tables MakeTables() {
  Tables t{};
  // Multiplicative inverse through the generator 3, then the affine map.
  uint8_t pow[256] = {};
  uint8_t log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    pow[i] = x;
    log[x] = static_cast<uint8_t>(i);
    // x ^ XTime(x) is x times 3: 1, 3, 5, 15 and so on, reaching each nonzero byte once in 255
    // steps.
    x = static_cast<uint8_t>(x ^ XTime(x));
  }
  for (int i = 0; i < 256; ++i) {
    // Zero has no inverse and maps to itself. The modulo matters for i = 1, whose log is 0:
    // without it the index would be 255, an entry the loop above never fills.
    uint8_t inv = i == 0 ? 0 : pow[(255 - log[i]) % 255];
    uint8_t s = inv;
    // XORs the inverse with its left rotations by 1 to 4 bits. For i = 0 these are all zero, so
    // the constant alone gives sbox[0] = 0x63.
    for (int r = 1; r <= 4; ++r) s ^= static_cast<uint8_t>((inv << r) | (inv >> (8 - r)));
    s ^= 0x63;
    t.sbox[i] = s;
    t.inv_sbox[s] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = t.sbox[i];
    // One column holding 2s, s, s and 3s from the top byte down. For i = 0, s is 0x63 and the
    // entry is 0xC66363A5.
    const uint32_t e = (uint32_t{Mul(s, 2)} << 24) | (uint32_t{s} << 16) | (uint32_t{s} << 8) | Mul(s, 3);
    const uint8_t v = t.inv_sbox[i];
    const uint32_t d = (uint32_t{Mul(v, 14)} << 24) | (uint32_t{Mul(v, 9)} << 16) | (uint32_t{Mul(v, 13)} << 8) |
                       Mul(v, 11);
    t.te[0][i] = e;
    t.td[0][i] = d;
    for (int k = 1; k < 4; ++k) {
      // Each variant is the previous one turned by a byte, so te[1][0] is 0xA5C66363.
      t.te[k][i] = Ror8(t.te[k - 1][i]);
      t.td[k][i] = Ror8(t.td[k - 1][i]);
    }
  }
  uint8_t rc = 1;
  // The longest use is a 128-bit key with a 256-bit block: 120 words, last multiple of 4 is 116,
  // index 116 / 4 - 1 = 28. So 32 entries cover every key and block size.
  for (int i = 0; i < 32; ++i) {
    t.rcon[i] = uint32_t{rc} << 24;
    rc = XTime(rc);
  }
  return t;
}

constexpr Tables kT = MakeTables();

// The first byte goes to the top of the word whatever the host's byte order, which the table
// lookups by w >> 24 rely on.
inline uint32_t LoadBE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void StoreBE(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}
inline uint32_t SubWord(uint32_t w) {
  return (uint32_t{kT.sbox[w >> 24]} << 24) | (uint32_t{kT.sbox[(w >> 16) & 0xFF]} << 16) |
         (uint32_t{kT.sbox[(w >> 8) & 0xFF]} << 8) | kT.sbox[w & 0xFF];
}

// ShiftRows offsets of rows 1 to 3 by block length in words.
template <int Nb>
struct Shift {
  static constexpr int c1 = 1;
  // Rows 2 and 3 move one column further for 8-word blocks: 1, 3, 4 instead of 1, 2, 3.
  static constexpr int c2 = Nb == 8 ? 3 : 2;
  static constexpr int c3 = Nb == 8 ? 4 : 3;
};

// Reads Nb * (rounds + 1) words from rk. The whole input is loaded before the first output byte is
// written, so in and out may be the same block.
template <int Nb>
void EncryptBlockT(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
  constexpr int c1 = Shift<Nb>::c1, c2 = Shift<Nb>::c2, c3 = Shift<Nb>::c3;
  uint32_t s[Nb], t[Nb];
  for (int j = 0; j < Nb; ++j) s[j] = LoadBE(in + 4 * j) ^ rk[j];
  for (int r = 1; r < rounds; ++r) {
    rk += Nb;
    for (int j = 0; j < Nb; ++j) {
      // ShiftRows is done by the choice of source columns. With Nb = 8, column 6 takes row 2 from
      // column (6 + 3) % 8 = 1 and row 3 from (6 + 4) % 8 = 2. The results go to t because later
      // columns still need the old s.
      t[j] = kT.te[0][s[j] >> 24] ^ kT.te[1][(s[(j + c1) % Nb] >> 16) & 0xFF] ^
             kT.te[2][(s[(j + c2) % Nb] >> 8) & 0xFF] ^ kT.te[3][s[(j + c3) % Nb] & 0xFF] ^ rk[j];
    }
    std::memcpy(s, t, sizeof s);
  }
  rk += Nb;
  for (int j = 0; j < Nb; ++j) {
    // The last round has no column mixing, so it uses the plain S-box instead of te.
    const uint32_t w = (uint32_t{kT.sbox[s[j] >> 24]} << 24) |
                       (uint32_t{kT.sbox[(s[(j + c1) % Nb] >> 16) & 0xFF]} << 16) |
                       (uint32_t{kT.sbox[(s[(j + c2) % Nb] >> 8) & 0xFF]} << 8) |
                       kT.sbox[s[(j + c3) % Nb] & 0xFF];
    StoreBE(out + 4 * j, w ^ rk[j]);
  }
}

template <int Nb>
void DecryptBlockT(const uint32_t* dk, int rounds, const uint8_t* in, uint8_t* out) {
  // Rows must turn back the other way, and a left turn by Nb - c equals a right turn by c: 3, 2, 1
  // for Nb = 4 and 7, 5, 4 for Nb = 8.
  constexpr int c1 = Nb - Shift<Nb>::c1, c2 = Nb - Shift<Nb>::c2, c3 = Nb - Shift<Nb>::c3;
  // dk holds the round keys from the last round backwards.
  uint32_t s[Nb], t[Nb];
  for (int j = 0; j < Nb; ++j) s[j] = LoadBE(in + 4 * j) ^ dk[j];
  for (int r = 1; r < rounds; ++r) {
    dk += Nb;
    for (int j = 0; j < Nb; ++j) {
      t[j] = kT.td[0][s[j] >> 24] ^ kT.td[1][(s[(j + c1) % Nb] >> 16) & 0xFF] ^
             kT.td[2][(s[(j + c2) % Nb] >> 8) & 0xFF] ^ kT.td[3][s[(j + c3) % Nb] & 0xFF] ^ dk[j];
    }
    std::memcpy(s, t, sizeof s);
  }
  dk += Nb;
  for (int j = 0; j < Nb; ++j) {
    const uint32_t w = (uint32_t{kT.inv_sbox[s[j] >> 24]} << 24) |
                       (uint32_t{kT.inv_sbox[(s[(j + c1) % Nb] >> 16) & 0xFF]} << 16) |
                       (uint32_t{kT.inv_sbox[(s[(j + c2) % Nb] >> 8) & 0xFF]} << 8) |
                       kT.inv_sbox[s[(j + c3) % Nb] & 0xFF];
    StoreBE(out + 4 * j, w ^ dk[j]);
  }
}

// InvMixColumns of one round-key word, through the deciphering tables.
inline uint32_t InvMixWord(uint32_t w) {
  // The td tables undo the S-box before they mix, so looking up the S-box first cancels that part
  // and leaves the mixing alone.
  return kT.td[0][kT.sbox[w >> 24]] ^ kT.td[1][kT.sbox[(w >> 16) & 0xFF]] ^ kT.td[2][kT.sbox[(w >> 8) & 0xFF]] ^
         kT.td[3][kT.sbox[w & 0xFF]];
}

}  // namespace

HRESULT CRijndael::Init(int32_t type) {
  Free();
  int32_t block_bits = 0;
  switch (type) {
    case kCbc128: case kCfb128: case kEcb128: block_bits = 128; break;
    case kCbc192: case kCfb192: case kEcb192: block_bits = 192; break;
    case kCbc256: case kCfb256: case kEcb256: block_bits = 256; break;
    default: return E_INVALIDARG;
  }
  type_ = type;
  block_bits_ = block_bits;
  // Init sets the segment back to one byte, so SetFeedbackSize has to come after it. Zero rounds
  // mark the missing key until SetKey runs.
  feedback_bytes_ = 1;
  rounds_ = 0;
  chain_.assign(block_bits / 8, 0);
  // Largest schedule: 8 words x 15 rounds.
  enc_keys_.assign(8 * 15, 0);
  dec_keys_.assign(8 * 15, 0);
  return S_OK;
}

void CRijndael::Free() {
  type_ = 0;
  block_bits_ = 0;
  key_bits_ = 0;
  rounds_ = 0;
  chain_.clear();
  enc_keys_.clear();
  dec_keys_.clear();
}

CRijndael::Mode CRijndael::mode() const {
  // The high digit of the code is the mode: 17 is 0x11, CFB, and 33 is 0x21, ECB. A cleared type
  // of 0 would read as CBC, so CheckCall tests the type before it asks for the mode.
  switch (type_ & 0xF0) {
    case 0x00: return Mode::kCbc;
    case 0x10: return Mode::kCfb;
    default: return Mode::kEcb;
  }
}

HRESULT CRijndael::SetKey(const uint8_t* key, int32_t bits) {
  if (!key || (bits != 128 && bits != 192 && bits != 256)) return E_INVALIDARG;
  if (block_bits_ == 0) return E_UNEXPECTED;
  key_bits_ = bits;
  const int nk = bits / 32, nb = block_bits_ / 32;
  // The larger of key and block decides: 128-bit key and block give 4 + 6 = 10 rounds, a 256-bit
  // block gives 14 whatever the key.
  rounds_ = (nk > nb ? nk : nb) + 6;
  // A later SetKey replaces both schedules and leaves the chain and segment size as they are.
  ExpandKey(key);
  return S_OK;
}

void CRijndael::ExpandKey(const uint8_t* key) {
  const int nk = key_bits_ / 32, nb = block_bits_ / 32;
  const int total = nb * (rounds_ + 1);
  uint32_t* w = enc_keys_.data();
  for (int i = 0; i < nk; ++i) w[i] = LoadBE(key + 4 * i);
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    // With nk = 4, word 4 uses rcon[0], word 8 rcon[1], and so on. The other words just XOR the
    // previous word with the one nk places back.
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ kT.rcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      // 256-bit keys alone get here: a second substitution halfway between the round constants, at
      // words 12, 20, 28 and so on.
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  // Deciphering keys: rounds in reverse order, the inner ones through
  // InvMixColumns (the equivalent inverse cipher).
  for (int r = 0; r <= rounds_; ++r) {
    const uint32_t* src = w + nb * (rounds_ - r);
    uint32_t* dst = dec_keys_.data() + nb * r;
    for (int j = 0; j < nb; ++j) {
      // Inner deciphering rounds mix the state before the key is added, so their keys must be
      // mixed as well. The first and last keys meet an unmixed state and are copied.
      dst[j] = (r == 0 || r == rounds_) ? src[j] : InvMixWord(src[j]);
    }
  }
}

HRESULT CRijndael::SetChain(const uint8_t* chain) {
  if (!chain) return E_INVALIDARG;
  if (chain_.empty()) return E_UNEXPECTED;
  // Takes exactly one block from the caller: 16, 24 or 32 bytes, as set by Init.
  std::memcpy(chain_.data(), chain, chain_.size());
  return S_OK;
}

HRESULT CRijndael::SetFeedbackSize(int32_t bytes) {
  if (bytes < 1 || (block_bits_ != 0 && bytes > block_bits_ / 8)) return E_INVALIDARG;
  feedback_bytes_ = bytes;
  return S_OK;
}

void CRijndael::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  switch (block_bits_) {
    case 128: EncryptBlockT<4>(enc_keys_.data(), rounds_, in, out); break;
    case 192: EncryptBlockT<6>(enc_keys_.data(), rounds_, in, out); break;
    default: EncryptBlockT<8>(enc_keys_.data(), rounds_, in, out); break;
  }
}

void CRijndael::DecryptBlock(const uint8_t* in, uint8_t* out) const {
  switch (block_bits_) {
    case 128: DecryptBlockT<4>(dec_keys_.data(), rounds_, in, out); break;
    case 192: DecryptBlockT<6>(dec_keys_.data(), rounds_, in, out); break;
    default: DecryptBlockT<8>(dec_keys_.data(), rounds_, in, out); break;
  }
}

HRESULT CRijndael::CheckCall(size_t length) const {
  // Must stay first: without a type the block size is 0, and the length test below would divide by
  // zero.
  if (type_ == 0 || rounds_ == 0) return E_UNEXPECTED;
  if (length > 0 && mode() != Mode::kCfb && length % static_cast<size_t>(block_bits_ / 8) != 0) {
    return E_INVALIDARG;
  }
  if (feedback_bytes_ > block_bits_ / 8) return E_INVALIDARG;
  return S_OK;
}

HRESULT CRijndael::Encrypt(const uint8_t* in, uint8_t* out, size_t length) const {
  const HRESULT hr = CheckCall(length);
  if (FAILED(hr)) return hr;
  if (length == 0) return S_OK;
  if (!in || !out) return E_INVALIDARG;
  const size_t bs = static_cast<size_t>(block_bits_ / 8);
  // 32 bytes hold the largest block. The chain runs in this local copy, so the stored value stays
  // unchanged.
  uint8_t reg[32], enc[32];
  std::memcpy(reg, chain_.data(), bs);
  switch (mode()) {
    case Mode::kEcb:
      for (size_t i = 0; i < length; i += bs) EncryptBlock(in + i, out + i);
      break;
    case Mode::kCbc:
      for (size_t i = 0; i < length; i += bs) {
        // The register holds the previous ciphertext block, or the chain value for the first
        // block.
        for (size_t k = 0; k < bs; ++k) reg[k] ^= in[i + k];
        EncryptBlock(reg, reg);
        std::memcpy(out + i, reg, bs);
      }
      break;
    case Mode::kCfb: {
      const size_t seg = static_cast<size_t>(feedback_bytes_);
      size_t i = 0;
      for (; i + seg <= length; i += seg) {
        EncryptBlock(reg, enc);
        for (size_t k = 0; k < seg; ++k) out[i + k] = static_cast<uint8_t>(in[i + k] ^ enc[k]);
        // Drops the oldest segment and appends the new ciphertext. With a 16-byte block and 1-byte
        // segments, 15 bytes move down, so each byte costs one block encryption. The ranges
        // overlap, hence memmove.
        std::memmove(reg, reg + seg, bs - seg);
        std::memcpy(reg + bs - seg, out + i, seg);
      }
      // A tail shorter than a segment: 10 bytes in segments of 4 leave 2, taken from the front of
      // one more encrypted register. Nothing follows, so the register is not shifted.
      if (i < length) {
        EncryptBlock(reg, enc);
        for (size_t k = 0; i + k < length; ++k) out[i + k] = static_cast<uint8_t>(in[i + k] ^ enc[k]);
      }
      break;
    }
  }
  return S_OK;
}

HRESULT CRijndael::Decrypt(const uint8_t* in, uint8_t* out, size_t length) const {
  const HRESULT hr = CheckCall(length);
  if (FAILED(hr)) return hr;
  if (length == 0) return S_OK;
  if (!in || !out) return E_INVALIDARG;
  const size_t bs = static_cast<size_t>(block_bits_ / 8);
  uint8_t reg[32], enc[32], cipher[32];
  std::memcpy(reg, chain_.data(), bs);
  switch (mode()) {
    case Mode::kEcb:
      for (size_t i = 0; i < length; i += bs) DecryptBlock(in + i, out + i);
      break;
    case Mode::kCbc:
      for (size_t i = 0; i < length; i += bs) {
        std::memcpy(cipher, in + i, bs);  // kept: out may alias in
        DecryptBlock(cipher, enc);
        for (size_t k = 0; k < bs; ++k) out[i + k] = static_cast<uint8_t>(enc[k] ^ reg[k]);
        std::memcpy(reg, cipher, bs);
      }
      break;
    case Mode::kCfb: {
      const size_t seg = static_cast<size_t>(feedback_bytes_);
      size_t i = 0;
      for (; i + seg <= length; i += seg) {
        // CFB runs the cipher forwards in both directions; the deciphering keys are not used here.
        EncryptBlock(reg, enc);
        // Saved before out is written, because the register needs the ciphertext and in may be the
        // same buffer.
        std::memcpy(cipher, in + i, seg);
        for (size_t k = 0; k < seg; ++k) out[i + k] = static_cast<uint8_t>(cipher[k] ^ enc[k]);
        std::memmove(reg, reg + seg, bs - seg);
        std::memcpy(reg + bs - seg, cipher, seg);
      }
      if (i < length) {
        EncryptBlock(reg, enc);
        for (size_t k = 0; i + k < length; ++k) out[i + k] = static_cast<uint8_t>(in[i + k] ^ enc[k]);
      }
      break;
    }
  }
  return S_OK;
}
