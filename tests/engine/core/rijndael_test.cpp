/*
 * Checks CRijndael in three ways: against published answers, against OpenSSL on random data, and
 * against its own round trip. Cipher makes a new object for each call and runs Init, SetKey and,
 * where a chain is given, SetChain before the data call, so nothing carries over between
 * comparisons. OpenSsl produces the reference bytes for the AES-sized cases. The last two tests
 * drive one object directly, because they look at what it keeps between calls and what it refuses.
 */
#include "core/rijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time, so "69c4" becomes 0x69, 0xc4. The bound i + 1 < size drops an odd
// last digit instead of reading a lone one.
Bytes Hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The key length is passed in bits, so a 16-byte key gives 128. An empty chain skips SetChain,
// which is how the ECB callers use it. The checks are EXPECT, since ASSERT cannot be used in a
// function that returns a value.
Bytes Cipher(bool encrypt, int type, const Bytes& key, const Bytes& chain, const Bytes& in) {
  CRijndael c;
  EXPECT_EQ(c.Init(type), S_OK);
  EXPECT_EQ(c.SetKey(key.data(), static_cast<int32_t>(key.size() * 8)), S_OK);
  if (!chain.empty()) {
    EXPECT_EQ(c.SetChain(chain.data()), S_OK);
  }
  Bytes out(in.size());
  EXPECT_EQ(encrypt ? c.Encrypt(in.data(), out.data(), in.size()) : c.Decrypt(in.data(), out.data(), in.size()),
            S_OK);
  return out;
}

Bytes OpenSsl(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data());
  // With padding on, OpenSSL would add a whole extra block to input that already ends on a block
  // boundary, and the result would be longer than what Cipher returns.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // The spare 32 bytes are headroom for the library. The resize at the end cuts the buffer to the
  // n + m bytes really written.
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

TEST(Rijndael, PublishedAesAnswers) {
  // FIPS-197 appendix C.1.
  EXPECT_EQ(Cipher(true, CRijndael::kEcb128, Hex("000102030405060708090a0b0c0d0e0f"), {},
                Hex("00112233445566778899aabbccddeeff")),
            Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
  // SP 800-38A F.2.1 (CBC) and F.3.7 (CFB8), first block / first bytes.
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = Hex("000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(Cipher(true, CRijndael::kCbc128, key, iv, Hex("6bc1bee22e409f96e93d7e117393172a")),
            Hex("7649abac8119b246cee98e9b12e9197d"));
  EXPECT_EQ(Cipher(true, CRijndael::kCfb128, key, iv, Hex("6bc1bee22e409f96e93d7e117393172aae2d")),
            Hex("3b79424c9c0dd436bace9e0ed4586a4f32b9"));
}

// Gladman's Rijndael vectors for the larger blocks, every key length.
TEST(Rijndael, PublishedLargeBlockAnswers) {
  const std::string key = "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe";
  // key_hex counts hex digits, not bytes: 32, 48 and 64 digits are 128, 192 and 256 bits. Shorter
  // keys are prefixes of the one long key above.
  struct Case {
    int type;
    size_t key_hex;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {CRijndael::kEcb192, 32, "3243f6a8885a308d313198a2e03707344a4093822299f31d",
       "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
      {CRijndael::kEcb192, 48, "3243f6a8885a308d313198a2e03707344a4093822299f31d",
       "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
      {CRijndael::kEcb192, 64, "3243f6a8885a308d313198a2e03707344a4093822299f31d",
       "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
      {CRijndael::kEcb256, 32, "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
       "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
      {CRijndael::kEcb256, 48, "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
       "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
      {CRijndael::kEcb256, 64, "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
       "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
  };
  for (const Case& c : cases) {
    const Bytes k = Hex(key.substr(0, c.key_hex));
    EXPECT_EQ(Cipher(true, c.type, k, {}, Hex(c.plain)), Hex(c.cipher)) << c.type << "/" << c.key_hex * 4;
    EXPECT_EQ(Cipher(false, c.type, k, {}, Hex(c.cipher)), Hex(c.plain)) << c.type << "/" << c.key_hex * 4;
  }
}

TEST(Rijndael, MatchesOpenSslAes128InEcbCbcAndCfb8) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  auto random_bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
  };
  for (int round = 0; round < 20; ++round) {
    // The block modes get whole blocks, 16 to 320 bytes. The CFB data below runs from 1 to 134
    // bytes, mostly not a multiple of 16.
    const Bytes key = random_bytes(16), iv = random_bytes(16), data = random_bytes(16 * (1 + round));
    const Bytes odd = random_bytes(static_cast<size_t>(1 + round * 7));
    EXPECT_EQ(Cipher(true, CRijndael::kEcb128, key, {}, data), OpenSsl(EVP_aes_128_ecb(), key, {}, data));
    EXPECT_EQ(Cipher(true, CRijndael::kCbc128, key, iv, data), OpenSsl(EVP_aes_128_cbc(), key, iv, data));
    // Cipher does not call SetFeedbackSize, so matching cfb8 here also fixes the default feedback
    // at one byte.
    EXPECT_EQ(Cipher(true, CRijndael::kCfb128, key, iv, odd), OpenSsl(EVP_aes_128_cfb8(), key, iv, odd));
    // And back.
    EXPECT_EQ(Cipher(false, CRijndael::kCbc128, key, iv, OpenSsl(EVP_aes_128_cbc(), key, iv, data)), data);
    EXPECT_EQ(Cipher(false, CRijndael::kCfb128, key, iv, OpenSsl(EVP_aes_128_cfb8(), key, iv, odd)), odd);
  }
}

TEST(Rijndael, EveryTypeAndKeyLengthRoundTripsAndRestartsFromTheChain) {
  std::mt19937 gen(11);
  for (int type : {1, 2, 3, 17, 18, 19, 33, 34, 35}) {
    for (int bits : {128, 192, 256}) {
      // 96 bytes is a whole number of 16, 24 and 32-byte blocks, and a 32-byte chain is long
      // enough for the largest of them.
      Bytes key(static_cast<size_t>(bits / 8)), chain(32), data(96);
      for (auto* b : {&key, &chain, &data}) {
        for (auto& x : *b) x = static_cast<uint8_t>(gen());
      }
      CRijndael c;
      ASSERT_EQ(c.Init(type), S_OK);
      ASSERT_EQ(c.SetKey(key.data(), bits), S_OK);
      ASSERT_EQ(c.SetChain(chain.data()), S_OK);
      if (type >= 17 && type <= 19) {
        // 96 bytes in segments of 5 make 19 full segments and a tail of 1.
        ASSERT_EQ(c.SetFeedbackSize(5), S_OK);  // segments and a short tail
      }
      Bytes once(data.size()), twice(data.size()), back(data.size());
      ASSERT_EQ(c.Encrypt(data.data(), once.data(), data.size()), S_OK);
      // The same object encrypts the same data again. If the first call left its last block behind
      // as the new chain, the chained types would give a different result here.
      ASSERT_EQ(c.Encrypt(data.data(), twice.data(), data.size()), S_OK);
      EXPECT_EQ(once, twice) << type;
      EXPECT_NE(once, data) << type;
      ASSERT_EQ(c.Decrypt(once.data(), back.data(), once.size()), S_OK);
      EXPECT_EQ(back, data) << type << "/" << bits;
    }
  }
}

TEST(Rijndael, RefusesBadCallsBeforeWriting) {
  CRijndael c;
  EXPECT_EQ(c.Init(4), E_INVALIDARG);
  ASSERT_EQ(c.Init(CRijndael::kCbc128), S_OK);
  uint8_t key[16] = {}, in[32] = {}, out[32];
  EXPECT_EQ(c.Encrypt(in, out, 16), E_UNEXPECTED);  // no key yet
  EXPECT_EQ(c.SetKey(nullptr, 128), E_INVALIDARG);
  EXPECT_EQ(c.SetKey(key, 100), E_INVALIDARG);
  EXPECT_EQ(c.SetChain(nullptr), E_INVALIDARG);
  ASSERT_EQ(c.SetKey(key, 128), S_OK);
  // The fill is a marker: if a refused or empty call wrote output, the first byte would no longer
  // be 0xAA.
  std::fill(std::begin(out), std::end(out), 0xAA);
  EXPECT_EQ(c.Encrypt(in, out, 17), E_INVALIDARG);
  EXPECT_EQ(out[0], 0xAA);
  // The accepted range ends at the 16-byte block, so 17 is one too many, and 0 is refused as well.
  EXPECT_EQ(c.SetFeedbackSize(17), E_INVALIDARG);
  EXPECT_EQ(c.SetFeedbackSize(0), E_INVALIDARG);
  for (int type : {1, 17, 33}) {
    ASSERT_EQ(c.Init(type), S_OK);
    ASSERT_EQ(c.SetKey(key, 128), S_OK);
    EXPECT_EQ(c.Encrypt(in, out, 0), S_OK);
    EXPECT_EQ(c.Decrypt(in, out, 0), S_OK);
    EXPECT_EQ(out[0], 0xAA);
  }
}

}  // namespace
