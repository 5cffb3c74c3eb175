// CRijndael: the Rijndael block cipher with 128-, 192- and 256-bit blocks
// and keys, in CBC, CFB or ECB mode chosen by a type code. AES is its
// 128-bit-block subset.
//
// Every Encrypt/Decrypt call starts again from the stored chain value, so
// the same input always gives the same output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "types/hresult.h"

class CRijndael {
 public:
  // Type codes: mode (CBC 0x00, CFB 0x10, ECB 0x20) plus block size (1 = 128,
  // 2 = 192, 3 = 256 bits).
  enum Type : int32_t {
    kCbc128 = 1,
    kCbc192 = 2,
    kCbc256 = 3,
    kCfb128 = 17,
    kCfb192 = 18,
    kCfb256 = 19,
    kEcb128 = 33,
    kEcb192 = 34,
    kEcb256 = 35,
  };

  CRijndael() = default;
  CRijndael(const CRijndael&) = delete;
  CRijndael& operator=(const CRijndael&) = delete;
  ~CRijndael() { Free(); }

  // E_INVALIDARG for a type code that is none of the nine (the context then
  // stays unusable).
  HRESULT Init(int32_t type);
  void Free();

  // Key lengths of 128, 192 or 256 bits; anything else is E_INVALIDARG.
  HRESULT SetKey(const uint8_t* key, int32_t bits);
  // Copies one block.
  HRESULT SetChain(const uint8_t* chain);
  // CFB segment size in bytes, 1 to the block size; E_INVALIDARG otherwise.
  HRESULT SetFeedbackSize(int32_t bytes);

  // `length` bytes from `in` to `out`. CBC and ECB need whole blocks: a
  // refused call returns E_INVALIDARG and writes nothing. E_UNEXPECTED when
  // the context has no valid type or no key.
  HRESULT Encrypt(const uint8_t* in, uint8_t* out, size_t length) const;
  HRESULT Decrypt(const uint8_t* in, uint8_t* out, size_t length) const;

  int32_t type() const { return type_; }
  int32_t block_bytes() const { return block_bits_ / 8; }
  int32_t rounds() const { return rounds_; }

 private:
  enum class Mode { kCbc, kCfb, kEcb };
  Mode mode() const;
  HRESULT CheckCall(size_t length) const;
  void EncryptBlock(const uint8_t* in, uint8_t* out) const;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const;
  void ExpandKey(const uint8_t* key);

  int32_t type_ = 0;
  int32_t block_bits_ = 0;
  int32_t key_bits_ = 0;
  int32_t feedback_bytes_ = 1;
  int32_t rounds_ = 0;
  std::vector<uint8_t> chain_;
  std::vector<uint32_t> enc_keys_;  // Nb * (Nr + 1) words
  std::vector<uint32_t> dec_keys_;  // equivalent inverse cipher round keys
};
