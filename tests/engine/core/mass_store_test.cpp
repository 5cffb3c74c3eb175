/*
 * Tests the settings store against its file format, worked out independently of the store's own
 * code. A copy of the C runtime generator replays the store's random draws, so a test that knows
 * the seed can predict header, handles, slot order and decoys, and compare the saved bytes. The
 * file is a 76-byte plain header, then a scrambled body of 24-byte records, a zero record as
 * terminator, and 68-byte entries. The draws must be replayed in exactly the store's order,
 * because one draw too many or too few shifts all later ones. The remaining tests cover the calls
 * themselves: round trips, error codes, damaged files and failed saves.
 */
#include "core/mass_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <filesystem>

#include "core/mass_storage.h"
#include "rand/msvc_rand.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The C runtime generator, written out from its published definition.
struct Lcg {
  // Unsigned, because the generator relies on wrapping modulo 2^32.
  uint32_t state;
  // Returns bits 16 to 30, so 0 to 32767. From state 1 the new state is 2745024, and the first
  // result is 41.
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
  // A draw of 0 gives 536870911 and a draw of 32767 gives 2147483647, so the result is positive
  // and just fits the type.
  int32_t Word() { return static_cast<int32_t>(Next() / 32767.0 * 1610612736.0 + 536870911.0); }
  // Scales a draw to 0 to 255. Truncation means 255 comes only from a draw of 32767.
  uint8_t Byte() { return static_cast<uint8_t>(static_cast<int32_t>(Next() / 32767.0 * 255.0)); }
  void Skip(int n) {
    for (int i = 0; i < n; ++i) Next();
  }
};

// These 17 words take 68 bytes, and with the magic and version before them the header is 76 bytes
// long.
struct Header {
  int32_t factor;
  int32_t words1[8];
  int32_t words2[8];
};
// The factor is drawn first although it is stored between the two word groups, at offset 40. A
// header costs 17 draws, which is the count the tests skip for the one drawn at construction.
Header DrawHeader(Lcg& g) {
  Header h{};
  h.factor = g.Word();
  for (auto& w : h.words1) w = g.Word();
  for (auto& w : h.words2) w = g.Word();
  return h;
}

// Copies the bytes instead of casting the pointer, so the offset need not be aligned. The bytes
// are taken in the host's order.
int32_t I32(const Bytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A file that is too short ends only this helper, as ASSERT does in a void function, and the
// calling test goes on.
void ExpectHeader(const Bytes& file, const Header& h) {
  ASSERT_GE(file.size(), 76u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "SMVQ");
  EXPECT_EQ(I32(file, 4), 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(I32(file, 8 + 4 * i), h.words1[i]);
  EXPECT_EQ(I32(file, 40), h.factor);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(I32(file, 44 + 4 * i), h.words2[i]);
}

// Body unscrambling, written from the file description.
Bytes Unscramble(Bytes file) {
  // Only the low byte of the factor counts, as the mask is worked out modulo 256.
  const uint8_t f = static_cast<uint8_t>(I32(file, 40));
  for (size_t k = 76; k < file.size(); ++k) {
    const uint8_t m = static_cast<uint8_t>(f * static_cast<uint8_t>(k));
    // Each byte is also mixed with the plain byte before it, so the loop must run forwards: file[k
    // - 1] has been restored by then. The byte at 76 has no predecessor in the body.
    file[k] = static_cast<uint8_t>(file[k] ^ m ^ (k > 76 ? file[k - 1] : 0));
  }
  return file;
}

// CFB8 works byte by byte, so the output is as long as the input and there is no padding or final
// block to fetch.
Bytes Cfb8(const uint8_t* key, const uint8_t* iv, const Bytes& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cfb8(), nullptr, key, iv);
  Bytes out(in.size());
  int n = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

Bytes ReadBytes(const std::string& path) {
  const std::string s = lumi::test::ReadFile(path);
  return Bytes(s.begin(), s.end());
}
void WriteBytes(const std::string& path, const Bytes& b) { lumi::test::WriteFile(path, std::string(b.begin(), b.end())); }

const GUID kId = {0x7870140C, 0xC746, 0x41BA, {0x96, 0x5F, 0xAD, 0xAD, 0x41, 0xD3, 0x44, 0x78}};
const GUID kOther = {0x1DDF179E, 0x4534, 0x4212, {0x90, 0x96, 0x25, 0x6C, 0xF6, 0xD8, 0xE1, 0xA5}};

// path_ is built from dir_, so dir_ must stay declared first.
class MassStoreTest : public ::testing::Test {
 protected:
  std::string dir_ = lumi::test::MakeTempDir("store");
  std::string path_ = dir_ + "/QVAud.dat";
};

TEST_F(MassStoreTest, EmptyStoreIsTheHeaderAndAScrambledTerminator) {
  MassStore store(MassStoreKeys::Defaults(), 4242);
  ASSERT_EQ(store.Save(path_), S_OK);
  const Bytes file = ReadBytes(path_);
  ASSERT_EQ(file.size(), 100u);
  Lcg g{4242};
  g.Skip(17);  // construction draws a header too
  const Header h = DrawHeader(g);
  ExpectHeader(file, h);
  // All-zero plain body: each stored byte is the low byte of factor x offset.
  for (size_t k = 76; k < 100; ++k) {
    EXPECT_EQ(file[k], static_cast<uint8_t>(static_cast<uint8_t>(h.factor) * static_cast<uint8_t>(k))) << k;
  }
  // The reader has another seed than the writer, which shows that loading does not depend on the
  // generator.
  MassStore back(MassStoreKeys::Defaults(), 1);
  EXPECT_EQ(back.Load(path_), S_OK);
  EXPECT_EQ(back.Count(), 0);
}

TEST_F(MassStoreTest, OneValueDecodesToTheFileFormatsBytes) {
  MassStore store(MassStoreKeys::Defaults(), 777);
  ASSERT_EQ(store.PutValue(&kId, 0x12345678), S_OK);
  ASSERT_EQ(store.Save(path_), S_OK);
  const Bytes file = Unscramble(ReadBytes(path_));
  // Header, one record, the terminator, then one real entry and one decoy: 260 bytes.
  ASSERT_EQ(file.size(), 76u + 24 + 24 + 2 * 68);

  Lcg g{777};
  g.Skip(17);
  // A draw of 0 gives base 1 and handle 2. A draw of 32767 gives base 65535, which wraps to 0, the
  // case HandleZeroIsNeverTaken covers.
  const uint16_t handle = static_cast<uint16_t>((static_cast<int32_t>(g.Next() / 32767.0 * 65534.0 + 1.0) + 1) % 65536);
  // Shuffle of the markers [real, decoy]: one draw picks the partner of slot 0.
  const bool real_first = static_cast<int32_t>(g.Next() / 32767.0 * 1.0 + 0.0) == 0;
  // Entries draw in slot order: a real entry its base, a decoy its base,
  // two filler bytes and its count.
  uint8_t real_b0 = 0, decoy_b0, d4, d5, count;
  if (real_first) real_b0 = g.Byte();
  decoy_b0 = g.Byte();
  d4 = g.Byte();
  d5 = g.Byte();
  // The range is 65 to 74. An entry has room for 64 data bytes, so no real count gets this high.
  count = static_cast<uint8_t>(static_cast<int32_t>(g.Next() / 32767.0 * 9.0 + 65.0));
  if (!real_first) real_b0 = g.Byte();
  ExpectHeader(file, DrawHeader(g));

  // The record, then the terminator.
  EXPECT_EQ(std::memcmp(file.data() + 76, &kId, 16), 0);
  // A record is the id, the handle with its low byte first, a type letter, a zero byte and the
  // value's length in bytes.
  EXPECT_EQ(file[92] | (file[93] << 8), handle);
  EXPECT_EQ(file[94], 'l');
  EXPECT_EQ(file[95], 0);
  EXPECT_EQ(I32(file, 96), 4);
  EXPECT_EQ(Bytes(file.begin() + 100, file.begin() + 124), Bytes(24, 0));

  // The value enciphered with context 2, then context 1 (AES-128 CFB8).
  const MassStoreKeys keys = MassStoreKeys::Defaults();
  // The value's bytes, lowest first, filled up with zeros to 16. The entry therefore counts 16
  // bytes while the record says 4, and the record's length tells how much is the value.
  Bytes plain = {0x78, 0x56, 0x34, 0x12};
  plain.resize(16, 0);
  // The order of the two passes matters: context 2 is applied to the plain bytes and context 1 to
  // its output.
  const Bytes sealed = Cfb8(keys.key1, keys.chain1, Cfb8(keys.key2, keys.chain2, plain));

  // The entries start at 124, after the header, the record and the terminator.
  const size_t real_at = 124 + (real_first ? 0 : 68), decoy_at = 124 + (real_first ? 68 : 0);
  EXPECT_EQ(file[real_at], real_b0);
  EXPECT_EQ(file[decoy_at], decoy_b0);
  EXPECT_EQ(file[decoy_at + 3], count);
  EXPECT_EQ(file[decoy_at + 4], d4);
  EXPECT_EQ(file[decoy_at + 5], d5);
  // Both entries carry the same handle as running sums over their base byte. With base 0x10 and
  // handle 0xD738 the three bytes are 0x10, 0xE7 and 0x1F, the last one wrapped.
  for (size_t at : {real_at, decoy_at}) {
    EXPECT_EQ(static_cast<uint8_t>(file[at + 1] - file[at]), handle >> 8);
    EXPECT_EQ(static_cast<uint8_t>(file[at + 2] - file[at + 1]), handle & 0xFF);
  }
  EXPECT_EQ(file[real_at + 3], 16);
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(real_at) + 4, file.begin() + static_cast<long>(real_at) + 20),
            sealed);
}

TEST_F(MassStoreTest, ValuesSurviveSaveAndLoad) {
  MassStore store(MassStoreKeys::Defaults(), 99);
  // One byte more than an entry holds, so this value has to be split over two real entries.
  Bytes raw(65);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
  const GUID ids[] = {{1, 0, 0, {}}, {2, 0, 0, {}}, {3, 0, 0, {}}, {4, 0, 0, {}}, {5, 0, 0, {}}};
  ASSERT_EQ(store.PutValue(&ids[0], -5), S_OK);
  ASSERT_EQ(store.PutBool(&ids[1], 0x100), S_OK);  // only the low byte is kept
  // Five letters and the terminating zero make six UTF-16 units, the 12 bytes counted below.
  // Reading it back thus needs room for six, and room for five fails.
  ASSERT_EQ(store.PutString(&ids[2], u"Grüße"), S_OK);
  ASSERT_EQ(store.PutData(&ids[3], raw.data(), 65), S_OK);
  ASSERT_EQ(store.PutData(&ids[4], nullptr, 0), S_OK);
  // 4 + 1 + 12 bytes: one real entry and one decoy each; 65 bytes: two of each; empty: none.
  EXPECT_EQ(store.entries().size(), 3u * 2 + 4);
  ASSERT_EQ(store.PutValue(&ids[0], 31), S_OK);  // replaced: its old entries go
  EXPECT_EQ(store.entries().size(), 3u * 2 + 4);
  ASSERT_EQ(store.Save(path_), S_OK);

  MassStore back(MassStoreKeys::Defaults(), 5);
  ASSERT_EQ(back.Load(path_), S_OK);
  EXPECT_EQ(back.Count(), 5);
  int32_t v = 0;
  EXPECT_EQ(back.GetValue(&ids[0], &v), S_OK);
  EXPECT_EQ(v, 31);
  EXPECT_EQ(back.GetBool(&ids[1], &v), S_OK);
  EXPECT_EQ(v, 0);
  char16_t text[6];
  EXPECT_EQ(back.GetString(&ids[2], text, 6), S_OK);
  EXPECT_EQ(std::u16string(text), u"Grüße");
  EXPECT_EQ(back.GetString(&ids[2], text, 5), E_OUTOFMEMORY);
  Bytes got(80);
  int32_t size = 0;
  EXPECT_EQ(back.GetData(&ids[3], got.data(), 80, &size), S_OK);
  EXPECT_EQ(size, 65);
  got.resize(65);
  EXPECT_EQ(got, raw);
  EXPECT_EQ(back.GetData(&ids[4], got.data(), 80, &size), S_OK);
  EXPECT_EQ(size, 0);
  // Two saves of the same store differ (new header and factor every time).
  ASSERT_EQ(back.Save(path_ + "2"), S_OK);
  ASSERT_EQ(back.Save(path_ + "3"), S_OK);
  EXPECT_NE(ReadBytes(path_ + "2"), ReadBytes(path_ + "3"));
}

// A value read once is kept deciphered; every change of the store shows in
// the next read: a rewrite, a new type, a delete, a clear and a load.
TEST_F(MassStoreTest, ReadsFollowEveryChangeOfAValueAlreadyRead) {
  MassStore store(MassStoreKeys::Defaults(), 11);
  int32_t v = 0;
  ASSERT_EQ(store.PutValue(&kId, 5), S_OK);
  ASSERT_EQ(store.GetValue(&kId, &v), S_OK);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(store.PutValue(&kId, 6), S_OK);
  ASSERT_EQ(store.GetValue(&kId, &v), S_OK);
  EXPECT_EQ(v, 6);
  // The id keeps one value of one type, so storing a bool replaces the integer. Reading with the
  // wrong type is then E_INVALIDARG, while a deleted id gives E_FAIL.
  ASSERT_EQ(store.PutBool(&kId, 1), S_OK);
  EXPECT_EQ(store.GetValue(&kId, &v), E_INVALIDARG);
  ASSERT_EQ(store.GetBool(&kId, &v), S_OK);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(store.Delete(&kId), S_OK);
  EXPECT_EQ(store.GetBool(&kId, &v), E_FAIL);

  ASSERT_EQ(store.PutValue(&kOther, 70), S_OK);
  ASSERT_EQ(store.Save(path_), S_OK);
  ASSERT_EQ(store.PutValue(&kOther, 71), S_OK);
  ASSERT_EQ(store.GetValue(&kOther, &v), S_OK);
  EXPECT_EQ(v, 71);
  // The file still holds 70, and 71 was both stored and read since. The load has to drop the
  // deciphered copy as well, or 71 would come back.
  ASSERT_EQ(store.Load(path_), S_OK);
  ASSERT_EQ(store.GetValue(&kOther, &v), S_OK);
  EXPECT_EQ(v, 70);
  ASSERT_EQ(store.Clear(), S_OK);
  EXPECT_EQ(store.GetValue(&kOther, &v), E_FAIL);
}

// A wrong type, a null argument or a bad index gives E_INVALIDARG, a small buffer E_OUTOFMEMORY,
// and reading an unknown id E_FAIL. Deleting an unknown id is E_INVALIDARG instead.
TEST_F(MassStoreTest, ReadersAnswerByType) {
  MassStore store(MassStoreKeys::Defaults(), 3);
  ASSERT_EQ(store.PutBool(&kId, 1), S_OK);
  int32_t v = 0, size = 0;
  uint8_t buffer[8];
  EXPECT_EQ(store.GetValue(&kId, &v), E_INVALIDARG);
  // GetData does not insist on a type: it hands out the bool as its single stored byte.
  EXPECT_EQ(store.GetData(&kId, buffer, 8, &size), S_OK);
  EXPECT_EQ(size, 1);
  ASSERT_EQ(store.PutValue(&kOther, 7), S_OK);
  size = 0;
  // A marker that shows the failed read below left the buffer alone, though it did report the 4
  // bytes needed.
  buffer[0] = 0xEE;
  EXPECT_EQ(store.GetData(&kOther, buffer, 3, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(buffer[0], 0xEE);
  const GUID unknown = {9, 9, 9, {}};
  EXPECT_EQ(store.GetValue(&unknown, &v), E_FAIL);
  EXPECT_EQ(store.GetData(&unknown, buffer, 8, &size), E_FAIL);
  EXPECT_EQ(store.Delete(&unknown), E_INVALIDARG);
  EXPECT_EQ(store.GetValue(&kOther, nullptr), E_INVALIDARG);
  EXPECT_EQ(store.PutString(&kOther, nullptr), E_INVALIDARG);
  GUID at{};
  EXPECT_EQ(store.GuidAt(2, &at), E_INVALIDARG);
  EXPECT_EQ(store.GuidAt(-1, &at), E_INVALIDARG);
  // In memory kId begins with 0x0C and kOther with 0x9E, as the lowest byte of Data1 comes first.
  // So kId leads although its Data1 is the larger number.
  EXPECT_EQ(store.GuidAt(0, &at), S_OK);  // map order is byte order of the ids
  EXPECT_EQ(at, kId);
  EXPECT_EQ(store.GuidAt(1, &at), S_OK);
  EXPECT_EQ(at, kOther);
  EXPECT_EQ(store.Delete(&kId), S_OK);
  EXPECT_EQ(store.Count(), 1);
  // What is left is the real entry and the decoy of kOther, so the refused PutString did not
  // remove its value.
  EXPECT_EQ(store.entries().size(), 2u);
}

// A base draw of 32767 walks onto handle 0; the store skips it and the
// value survives a save and load.
TEST_F(MassStoreTest, HandleZeroIsNeverTaken) {
  uint32_t seed = 0;
  // Looks for a seed whose first draw after the construction header is 32767. About one seed in
  // 32768 does it, so the search ends long before its limit.
  for (uint32_t s = 1; s < 50000000; ++s) {
    Lcg g{s};
    g.Skip(17);
    if (g.Next() == 32767) {
      seed = s;
      break;
    }
  }
  ASSERT_NE(seed, 0u);
  MassStore store(MassStoreKeys::Defaults(), seed);
  ASSERT_EQ(store.PutValue(&kId, 11), S_OK);
  ASSERT_EQ(store.Save(path_), S_OK);
  const Bytes file = Unscramble(ReadBytes(path_));
  EXPECT_NE(file[92] | (file[93] << 8), 0);
  MassStore back(MassStoreKeys::Defaults(), 1);
  ASSERT_EQ(back.Load(path_), S_OK);
  int32_t v = 0;
  EXPECT_EQ(back.GetValue(&kId, &v), S_OK);
  EXPECT_EQ(v, 11);
}

// A rewrite chooses its handle as if the old value were gone: with seed
// 17041 the second write of "EnableVMR" draws the first write's handle
// again, 55096, and keeps it.
TEST_F(MassStoreTest, RewriteMayTakeTheOldValuesHandle) {
  Lcg g{17041};
  g.Skip(17);  // the header
  const int first = (static_cast<int32_t>(g.Next() / 32767.0 * 65534.0 + 1.0) + 1) % 65536;
  // One byte for the real entry and four draws for the decoy come to the same total whichever of
  // them is first, so the slot order need not be known here.
  g.Skip(1 + 1 + 4);  // the shuffle; the real entry one byte, the decoy four
  const int second = (static_cast<int32_t>(g.Next() / 32767.0 * 65534.0 + 1.0) + 1) % 65536;
  ASSERT_EQ(first, 55096);
  ASSERT_EQ(second, 55096);

  const GUID enable_vmr = {0xEFEFFD34, 0x8F76, 0x4DD7, {0x89, 0x78, 0x87, 0x48, 0x38, 0x1B, 0x9D, 0x98}};
  // The override is needed only while the storage is constructed, and is switched off at once so
  // that later generators are not affected.
  lumi::SetRandSeedOverride(true, 17041);
  CMassStorage storage;
  lumi::SetRandSeedOverride(false);
  ASSERT_EQ(storage.PutValue(&enable_vmr, 1), S_OK);
  ASSERT_EQ(storage.PutValue(&enable_vmr, 2), S_OK);
  const std::u16string path(path_.begin(), path_.end());
  ASSERT_EQ(storage.Save(path.c_str()), S_OK);
  const Bytes file = Unscramble(ReadBytes(path_));
  ASSERT_EQ(file.size(), 76u + 24 + 24 + 2 * 68);  // one record, one real and one decoy entry
  // Had the old value's handle still counted as taken, the second write would have had to move on
  // to another one.
  EXPECT_EQ(file[92] | (file[93] << 8), 55096);
  MassStore back(MassStoreKeys::Defaults(), 1);
  ASSERT_EQ(back.Load(path_), S_OK);
  int32_t value = 0;
  EXPECT_EQ(back.GetValue(&enable_vmr, &value), S_OK);
  EXPECT_EQ(value, 2);
}

TEST_F(MassStoreTest, BadFilesGiveTheirMessages) {
  MassStore good(MassStoreKeys::Defaults(), 8);
  ASSERT_EQ(good.PutValue(&kId, 1), S_OK);
  ASSERT_EQ(good.PutValue(&kOther, 2), S_OK);
  ASSERT_EQ(good.Save(path_), S_OK);
  const Bytes valid = ReadBytes(path_);

  Bytes wrong_magic = valid;
  // The header is stored plain, so magic and version can be changed in place. Changes to the body
  // need unscrambling and scrambling again.
  wrong_magic[0] = 'X';
  Bytes wrong_version = valid;
  wrong_version[4] = 2;
  // Second record given the first record's handle (after unscrambling).
  Bytes plain = Unscramble(valid);
  // The records start at 76 and 100, and the handle is 16 bytes into each.
  std::memcpy(plain.data() + 100 + 16, plain.data() + 76 + 16, 2);
  Bytes duplicate = plain;
  {
    const uint8_t f = static_cast<uint8_t>(I32(duplicate, 40));
    for (size_t k = 76; k < duplicate.size(); ++k) {
      // The reverse of Unscramble. It reads from the untouched plain copy, because the chain needs
      // the previous plain byte and not the scrambled one just written.
      duplicate[k] = static_cast<uint8_t>(plain[k] ^ static_cast<uint8_t>(f * static_cast<uint8_t>(k)) ^
                                          (k > 76 ? plain[k - 1] : 0));
    }
  }
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "Read file error\n"},
      {"short", Bytes(valid.begin(), valid.begin() + 75), "Format wrong\n"},
      {"header only", Bytes(valid.begin(), valid.begin() + 76), "Format wrong\n"},
      {"cut record", Bytes(valid.begin(), valid.begin() + 90), "Format wrong\n"},
      {"magic", wrong_magic, "header wrong\n"},
      {"version", wrong_version, "File format version wrong\n"},
      {"duplicate handle", duplicate, "File format error\n"},
  };
  for (const Case& c : cases) {
    WriteBytes(path_, c.bytes);
    MassStore store(MassStoreKeys::Defaults(), 1);
    // Load prints its reason to standard output, so capturing has to begin before the call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(store.Load(path_), E_FAIL) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
  }
  MassStore store(MassStoreKeys::Defaults(), 1);
  testing::internal::CaptureStdout();
  // A file that cannot be opened fails silently, unlike an empty one, which gives a message.
  EXPECT_EQ(store.Load(dir_ + "/missing.dat"), E_FAIL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Entries holding fewer bytes than the record says: the read fails.
TEST_F(MassStoreTest, ShortValueFailsInsteadOfReadingPastTheData) {
  MassStore store(MassStoreKeys::Defaults(), 12);
  Bytes raw(16, 0x5A);
  ASSERT_EQ(store.PutData(&kId, raw.data(), 16), S_OK);
  ASSERT_EQ(store.Save(path_), S_OK);
  Bytes plain = Unscramble(ReadBytes(path_));
  // Offset 96 is the length field of the first record, 20 bytes in. The body must then be
  // scrambled again for Load to accept it.
  plain[96] = 40;  // recorded length raised past the 16 stored bytes
  const uint8_t f = static_cast<uint8_t>(I32(plain, 40));
  Bytes file = plain;
  for (size_t k = 76; k < file.size(); ++k) {
    file[k] = static_cast<uint8_t>(plain[k] ^ static_cast<uint8_t>(f * static_cast<uint8_t>(k)) ^
                                   (k > 76 ? plain[k - 1] : 0));
  }
  WriteBytes(path_, file);
  MassStore back(MassStoreKeys::Defaults(), 1);
  // Loading does not notice the mismatch. It comes out only when the value is read.
  ASSERT_EQ(back.Load(path_), S_OK);
  Bytes buffer(64);
  int32_t size = 0;
  // The buffer has room for the claimed 40 bytes, so the failure is due to the missing data and
  // not to a small buffer.
  EXPECT_EQ(back.GetData(&kId, buffer.data(), 64, &size), E_FAIL);
}

TEST_F(MassStoreTest, FailedSaveLeavesTheOldFile) {
  MassStore store(MassStoreKeys::Defaults(), 2);
  ASSERT_EQ(store.PutValue(&kId, 1), S_OK);
  ASSERT_EQ(store.Save(path_), S_OK);
  const Bytes before = ReadBytes(path_);
  // A folder where the file should be, and a folder that does not exist.
  std::filesystem::create_directory(dir_ + "/taken");
  EXPECT_EQ(store.Save(dir_ + "/taken"), E_FAIL);
  EXPECT_EQ(store.Save(dir_ + "/none/QVAud.dat"), E_FAIL);
  // The store has been used for two failed saves by now, and the first file must still match byte
  // for byte.
  EXPECT_EQ(ReadBytes(path_), before);
  size_t files = 0;
  // The folder "taken" is not a regular file, so the one file counted is the good save.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary left behind
}

}  // namespace
