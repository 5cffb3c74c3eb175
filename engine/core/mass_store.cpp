/*
 * Keeps typed values by GUID in memory and turns them into the scrambled file image and back.
 * Write enciphers a value twice, cuts it into entries of up to 64 bytes and mixes these with
 * decoys among the entries already there; ReadValue gathers them by handle and reverses the
 * ciphers. A record ties a GUID to its handle, type and true length, so records_, handles_ and
 * entries_ must change together. plain_ only caches deciphered values. The typed Put and Get
 * methods are thin layers over Write and ReadValue.
 */
#include "core/mass_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "files/files.h"
#include "types/text.h"

namespace {

// Built-in keys, the same in every installation: they keep casual readers
// out of the file, nothing more.
const uint8_t kKey1[16] = {0x5a, 0x1f, 0x93, 0xc0, 0x7e, 0x26, 0xd4, 0xb8,
                           0xf0, 0xa3, 0xc9, 0x5e, 0x17, 0xd2, 0x4b, 0x6c};
const uint8_t kChain1[16] = {0xc4, 0xe0, 0x8a, 0x7d, 0x31, 0xb9, 0x5f, 0x2e,
                             0x6a, 0x0d, 0x7c, 0x48, 0xb1, 0x9e, 0x3f, 0x52};
const char kKey2Text[] = "TollgateHarborPinwheel";  // its first 16 bytes are the key
const uint8_t kChain2[16] = {0x9e, 0x62, 0xd0, 0xa4, 0xc7, 0xf3, 0x18, 0x5b,
                             0x2e, 0x9d, 0x60, 0x4a, 0x7c, 0x1f, 0xb8, 0x23};

void Message(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

}  // namespace

// Each byte is mixed with its position mask and with the plain byte before it; the first has no
// predecessor. With factor 3, offsets 76 and 77 have masks 0xE4 and 0xE7, so plain 0x10, 0x20
// become 0xF4, 0xD7.
void ScrambleMassStorageBody(std::vector<uint8_t>& image, int32_t factor) {
  const uint32_t f = static_cast<uint32_t>(factor) & 0xFF;
  uint8_t previous = 0;
  for (size_t k = kMassStorageBodyOffset; k < image.size(); ++k) {
    const uint8_t plain = image[k];
    const uint8_t mask = static_cast<uint8_t>(f * (static_cast<uint32_t>(k) & 0xFF));
    image[k] = static_cast<uint8_t>(plain ^ mask ^ (k > kMassStorageBodyOffset ? previous : 0));
    previous = plain;
  }
}

void UnscrambleMassStorageBody(std::vector<uint8_t>& image, int32_t factor) {
  const uint32_t f = static_cast<uint32_t>(factor) & 0xFF;
  for (size_t k = kMassStorageBodyOffset; k < image.size(); ++k) {
    const uint8_t mask = static_cast<uint8_t>(f * (static_cast<uint32_t>(k) & 0xFF));
    // image[k - 1] is already plain again at this point, which is the byte the scrambling used, so
    // the loop must run upwards. In the example above, 0xD7 ^ 0xE7 ^ 0x10 gives 0x20 back.
    image[k] = static_cast<uint8_t>(image[k] ^ mask ^ (k > kMassStorageBodyOffset ? image[k - 1] : 0));
  }
}

MassStoreKeys MassStoreKeys::Defaults() {
  MassStoreKeys keys{};
  std::memcpy(keys.key1, kKey1, 16);
  std::memcpy(keys.chain1, kChain1, 16);
  // Copies 16 bytes without looking at the length, so the text must never become shorter than
  // that.
  std::memcpy(keys.key2, kKey2Text, 16);
  std::memcpy(keys.chain2, kChain2, 16);
  return keys;
}

// The ciphers are set up here once; Clear and Load leave them alone. A file therefore reads back
// correctly only in a store built with the keys that wrote it.
MassStore::MassStore(const MassStoreKeys& keys, uint32_t seed) : rand_(seed) {
  cipher1_.Init(CRijndael::kCfb128);
  cipher2_.Init(CRijndael::kCfb128);
  cipher1_.SetKey(keys.key1, 128);
  cipher1_.SetChain(keys.chain1);
  cipher2_.SetKey(keys.key2, 128);
  cipher2_.SetChain(keys.chain2);
  header_ = MassStorageHeader{};
  header_.magic = kMassStorageMagic;
  header_.version = kMassStorageVersion;
  DrawHeader();
}

// Maps a draw of 0 to 536870911 and one of 32767 to 2147483647, the largest int32_t, so the
// conversion does not overflow and the word is positive.
int32_t MassStore::RandomWord() { return static_cast<int32_t>(Rand() / 32767.0 * 1610612736.0 + 536870911.0); }

uint8_t MassStore::RandomByte() { return static_cast<uint8_t>(static_cast<int32_t>(Rand() / 32767.0 * 255.0)); }

// Renews the scramble factor and the filler words but leaves magic and version alone. Values in
// memory do not depend on the factor, so it may change at any time before Image runs.
void MassStore::DrawHeader() {
  header_.factor = RandomWord();
  for (int32_t& w : header_.filler1) w = RandomWord();
  for (int32_t& w : header_.filler2) w = RandomWord();
}

HRESULT MassStore::Clear() {
  handles_.clear();
  records_.clear();
  entries_.clear();
  plain_.clear();
  DrawHeader();
  return S_OK;
}

// The index follows the iteration order of records_, so a write or delete may change which GUID an
// index names. Each call walks from the beginning.
HRESULT MassStore::GuidAt(int32_t index, GUID* id) const {
  if (!id || index < 0 || index >= Count()) return E_INVALIDARG;
  *id = std::next(records_.begin(), index)->first;
  return S_OK;
}

HRESULT MassStore::GetType(const GUID* id, uint8_t* type) const {
  if (!id || !type) return E_INVALIDARG;
  const auto it = records_.find(*id);
  // An unknown id is E_INVALIDARG here, in GetSize and in Delete, but E_FAIL in the methods that
  // read a value.
  if (it == records_.end()) return E_INVALIDARG;
  *type = it->second.type;
  return S_OK;
}

HRESULT MassStore::GetSize(const GUID* id, int32_t* length) const {
  if (!id || !length) return E_INVALIDARG;
  const auto it = records_.find(*id);
  if (it == records_.end()) return E_INVALIDARG;
  *length = it->second.length;
  return S_OK;
}

// Takes the value out of all four containers; an unknown id changes nothing.
void MassStore::RemoveValue(const GUID& id) {
  const auto it = records_.find(id);
  if (it == records_.end()) return;
  const uint16_t handle = it->second.handle;
  handles_.erase(static_cast<int16_t>(handle));
  records_.erase(it);
  plain_.erase(id);
  std::vector<MassStorageEntry> kept;
  kept.reserve(entries_.size());
  for (const MassStorageEntry& e : entries_) {
    // Decoys carry the handle of the value they were written with, so this drops them along with
    // the data. The order of the remaining entries must stay, because ReadValue joins chunks in
    // that order.
    if (EntryHandle(e) != handle) kept.push_back(e);
  }
  entries_.swap(kept);
}

HRESULT MassStore::Delete(const GUID* id) {
  if (!id || records_.find(*id) == records_.end()) return E_INVALIDARG;
  RemoveValue(*id);
  return S_OK;
}

HRESULT MassStore::Write(const GUID& id, uint8_t type, const void* data, int32_t length) {
  if (length < 0 || (length > 0 && !data)) return E_INVALIDARG;
  // Drops the cached plain form of every value, not just this one; later reads decipher again.
  plain_.clear();
  // The new handle is chosen as if the old value were already gone (its
  // handle is free again, which keeps the file's bytes those of delete then
  // write), but the old value is dropped only once the new one is sealed, so
  // a write that fails loses nothing. Handle 0 is never taken: with an
  // all-zero id it would read as the record terminator.
  const auto old = records_.find(id);
  const int32_t old_handle = old == records_.end() ? -1 : old->second.handle;
  // A draw of 0 gives base 1 and a draw of 32767 gives 65535. The search starts one above it and
  // wraps: from 65535 the first candidate is 0, which is skipped, and the next is 1.
  const int32_t base = static_cast<int32_t>(Rand() / 32767.0 * 65534.0 + 1.0);
  int32_t handle = -1;
  for (int32_t i = 1; i <= 65534; ++i) {
    const int32_t candidate = (base + i) % 65536;
    if (candidate == 0) continue;
    // handles_ holds int16_t, so each lookup, insert and erase has to make the same cast; handle
    // 65535 is kept as -1.
    if (candidate == old_handle || handles_.count(static_cast<int16_t>(candidate)) == 0) {
      handle = candidate;
      break;
    }
  }
  if (handle < 0) return E_FAIL;

  // Rounds up to whole 16-byte blocks, the rest filled with zeros: 100 bytes become 112, and 0
  // stays 0.
  const size_t padded = (static_cast<size_t>(length) + 15) / 16 * 16;
  std::vector<uint8_t> plain(padded, 0), once(padded), sealed(padded);
  if (length > 0) std::memcpy(plain.data(), data, static_cast<size_t>(length));
  // Cipher 2 runs first and cipher 1 over its result; ReadValue has to undo them in the opposite
  // order.
  if (FAILED(cipher2_.Encrypt(plain.data(), once.data(), padded)) ||
      FAILED(cipher1_.Encrypt(once.data(), sealed.data(), padded))) {
    return E_FAIL;
  }

  RemoveValue(id);
  // Stores the length before padding, by which ReadValue later cuts the padding off.
  records_[id] = Descriptor{static_cast<uint16_t>(handle), type, 0, length};
  handles_.insert(static_cast<int16_t>(handle));

  // 112 padded bytes make two chunks, of 64 and 48 bytes. An empty value makes none and lives in
  // its record alone.
  const size_t chunks = (padded + 63) / 64;
  // One marker for each entry of the new list: 0 is an entry already there, 1 a data chunk, 2 a
  // decoy. There are as many decoys as chunks.
  std::vector<uint8_t> markers(entries_.size(), 0);
  markers.insert(markers.end(), chunks, 1);
  markers.insert(markers.end(), chunks, 2);
  const size_t size = markers.size();
  // Shuffles the markers, swapping each place with itself or a later one; the largest draw gives
  // size - 1, the last valid index. Only markers move: old entries and new chunks are then taken
  // in sequence, so each value's chunks keep their order.
  for (size_t k = 0; k + 1 < size; ++k) {
    const size_t j = static_cast<size_t>(static_cast<int32_t>(Rand() / 32767.0 * static_cast<double>(size - 1 - k) +
                                                              static_cast<double>(k)));
    std::swap(markers[k], markers[j]);
  }

  const uint8_t high = static_cast<uint8_t>(handle >> 8), low = static_cast<uint8_t>(handle & 0xFF);
  std::vector<MassStorageEntry> merged;
  merged.reserve(size);
  size_t existing = 0, taken = 0;
  for (uint8_t marker : markers) {
    if (marker == 0) {
      merged.push_back(entries_[existing++]);
      continue;
    }
    MassStorageEntry e{};
    // The handle is hidden in differences modulo 256. For handle 0x1234 and b0 0xF0, b1 wraps to
    // 0x02 and b2 is 0x36; EntryHandle gets 0x12 and 0x34 back.
    e.b0 = RandomByte();
    e.b1 = static_cast<uint8_t>(e.b0 + high);
    e.b2 = static_cast<uint8_t>(e.b1 + low);
    if (marker == 1) {
      const size_t count = std::min<size_t>(64, padded - taken);
      e.count = static_cast<uint8_t>(count);
      std::memcpy(e.data, sealed.data() + taken, count);
      taken += count;
    } else {
      e.data[0] = RandomByte();
      e.data[1] = RandomByte();
      // Gives 65 to 74, above the 64 bytes an entry can hold; ReadValue tells decoys from data by
      // this alone.
      e.count = static_cast<uint8_t>(static_cast<int32_t>(Rand() / 32767.0 * 9.0 + 65.0));
    }
    merged.push_back(e);
  }
  entries_.swap(merged);
  return S_OK;
}

// Returns the deciphered value at its recorded length, from the cache when it is there. `type` is
// set only on success.
HRESULT MassStore::ReadValue(const GUID& id, std::vector<uint8_t>& value, uint8_t& type) {
  const auto it = records_.find(id);
  if (it == records_.end()) return E_FAIL;
  const Descriptor& d = it->second;
  // Settings are read far more often than written: a value is deciphered
  // once, until it is written, removed or the store is cleared or loaded.
  const auto known = plain_.find(id);
  if (known != plain_.end()) {
    value = known->second;
    type = d.type;
    return S_OK;
  }
  std::vector<uint8_t> gathered;
  for (const MassStorageEntry& e : entries_) {
    // The handle matches decoys as well, so the count check is what keeps their bytes out of the
    // value.
    if (EntryHandle(e) == d.handle && e.count >= 1 && e.count <= 64) {
      gathered.insert(gathered.end(), e.data, e.data + e.count);
    }
  }
  // A damaged file may hold fewer bytes than recorded: refuse rather than
  // hand out bytes that were never stored.
  if (d.length < 0 || gathered.size() < static_cast<size_t>(d.length)) return E_FAIL;
  // Both ciphers run in CFB mode, where each plain byte depends only on the
  // cipher bytes before it: the value's own bytes are deciphered, not the
  // padding after them.
  const size_t length = static_cast<size_t>(d.length);
  std::vector<uint8_t> once(length);
  value.resize(length);
  if (FAILED(cipher1_.Decrypt(gathered.data(), once.data(), length)) ||
      FAILED(cipher2_.Decrypt(once.data(), value.data(), length))) {
    return E_FAIL;
  }
  // Cached only after both ciphers succeeded, so a failed read is tried afresh next time.
  plain_[id] = value;
  type = d.type;
  return S_OK;
}

HRESULT MassStore::GetData(const GUID* id, void* buffer, int32_t buffer_size, int32_t* size) {
  if (!id || !buffer || !size) return E_INVALIDARG;
  std::vector<uint8_t> value;
  uint8_t type = 0;
  const HRESULT hr = ReadValue(*id, value, type);
  if (FAILED(hr)) return hr;
  int32_t needed = static_cast<int32_t>(value.size());
  // Bool and long values have a fixed size whatever the record says; any extra bytes of a foreign
  // value are not copied.
  if (type == kMassTypeBool) needed = 1;
  if (type == kMassTypeLong) needed = 4;
  if (needed > static_cast<int32_t>(value.size())) return E_FAIL;  // a foreign value too short for its type
  *size = needed;
  // `*size` is already set, so a caller whose buffer is too small learns the size to retry with.
  if (buffer_size < needed) return E_OUTOFMEMORY;
  if (needed > 0) std::memcpy(buffer, value.data(), static_cast<size_t>(needed));
  return S_OK;
}

HRESULT MassStore::PutData(const GUID* id, const void* data, int32_t length) {
  if (!id) return E_INVALIDARG;
  return Write(*id, kMassTypeRaw, data, length);
}

HRESULT MassStore::PutBool(const GUID* id, int32_t value) {
  if (!id) return E_INVALIDARG;
  const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
  return Write(*id, kMassTypeBool, &byte, 1);
}

HRESULT MassStore::PutValue(const GUID* id, int32_t value) {
  if (!id) return E_INVALIDARG;
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);  // little-endian host
  return Write(*id, kMassTypeLong, bytes, 4);
}

HRESULT MassStore::PutString(const GUID* id, const char16_t* text) {
  if (!id || !text) return E_INVALIDARG;
  // The terminator is stored too: "abc" takes 8 bytes and an empty text 2.
  const size_t chars = lumi::WStrLen(text) + 1;
  // Write takes the byte length as int32_t, so a longer text must be refused before the cast.
  if (chars * 2 > 0x7FFFFFFF) return E_INVALIDARG;
  return Write(*id, kMassTypeWide, text, static_cast<int32_t>(chars * 2));
}

HRESULT MassStore::GetBool(const GUID* id, int32_t* value) {
  if (!id || !value) return E_INVALIDARG;
  const auto it = records_.find(*id);
  if (it == records_.end()) return E_FAIL;
  // The type is checked before any deciphering, and a mismatch is E_INVALIDARG, unlike the E_FAIL
  // of an unknown id.
  if (it->second.type != kMassTypeBool) return E_INVALIDARG;
  std::vector<uint8_t> v;
  uint8_t type;
  const HRESULT hr = ReadValue(*id, v, type);
  if (FAILED(hr)) return hr;
  if (v.empty()) return E_FAIL;
  *value = v[0] != 0 ? 1 : 0;
  return S_OK;
}

HRESULT MassStore::GetValue(const GUID* id, int32_t* value) {
  if (!id || !value) return E_INVALIDARG;
  const auto it = records_.find(*id);
  if (it == records_.end()) return E_FAIL;
  if (it->second.type != kMassTypeLong) return E_INVALIDARG;
  std::vector<uint8_t> v;
  uint8_t type;
  const HRESULT hr = ReadValue(*id, v, type);
  if (FAILED(hr)) return hr;
  // The type byte comes from the file and does not prove the length, so the copy needs its own
  // check.
  if (v.size() < 4) return E_FAIL;
  std::memcpy(value, v.data(), 4);
  return S_OK;
}

HRESULT MassStore::GetString(const GUID* id, char16_t* buffer, int32_t buffer_chars) {
  if (!id || !buffer) return E_INVALIDARG;
  const auto it = records_.find(*id);
  if (it == records_.end()) return E_FAIL;
  if (it->second.type != kMassTypeWide) return E_INVALIDARG;
  std::vector<uint8_t> v;
  uint8_t type;
  const HRESULT hr = ReadValue(*id, v, type);
  if (FAILED(hr)) return hr;
  if (v.size() <= 1) return E_FAIL;
  // buffer_chars counts characters, the value bytes: a stored "abc" of 8 bytes needs a buffer of
  // 4.
  if (buffer_chars < 0 || static_cast<size_t>(buffer_chars) * 2 < v.size()) return E_OUTOFMEMORY;
  std::memcpy(buffer, v.data(), v.size());
  // A foreign file may hold text without its terminator; never hand out an
  // unterminated string.
  const size_t chars = v.size() / 2;
  if (chars == 0 || buffer[chars - 1] != 0) {
    // Adding a terminator takes one more character: 6 bytes without one fit 3 characters, yet need
    // a buffer of 4.
    if (chars >= static_cast<size_t>(buffer_chars)) return E_OUTOFMEMORY;
    buffer[chars] = 0;
  }
  return S_OK;
}

// Builds the file in memory: 76 header bytes, 24 per record, 24 zero bytes as terminator and 68
// per entry, so an empty store gives 100 bytes. The entries go out still enciphered and in their
// current order.
std::vector<uint8_t> MassStore::Image() const {
  std::vector<uint8_t> image(sizeof header_);
  std::memcpy(image.data(), &header_, sizeof header_);
  for (const auto& [id, d] : records_) {
    MassStorageRecord r{id, d.handle, d.type, 0, d.length};
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    image.insert(image.end(), p, p + sizeof r);
  }
  image.insert(image.end(), sizeof(MassStorageRecord), 0);
  for (const MassStorageEntry& e : entries_) {
    const auto* p = reinterpret_cast<const uint8_t*>(&e);
    image.insert(image.end(), p, p + sizeof e);
  }
  // Comes last, since it must cover records, terminator and entries; it leaves the header plain,
  // where Load finds the factor.
  ScrambleMassStorageBody(image, header_.factor);
  return image;
}

HRESULT MassStore::Load(const std::string& path) {
  // Runs before the file is opened, so the earlier contents are gone even when the load fails.
  Clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return E_FAIL;
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (image.empty()) {
    Message("Read file error\n");
    return E_FAIL;
  }
  if (image.size() < sizeof(MassStorageHeader)) {
    Message("Format wrong\n");
    return E_FAIL;
  }
  std::memcpy(&header_, image.data(), sizeof header_);
  if (header_.magic != kMassStorageMagic) {
    Message("header wrong\n");
    return E_FAIL;
  }
  if (header_.version != kMassStorageVersion) {
    Message("File format version wrong\n");
    return E_FAIL;
  }
  UnscrambleMassStorageBody(image, header_.factor);
  size_t offset = kMassStorageBodyOffset;
  for (;;) {
    // Checked before each record, so a file that ends without a terminator is refused rather than
    // read past its end.
    if (offset + sizeof(MassStorageRecord) > image.size()) {
      Message("Format wrong\n");
      return E_FAIL;
    }
    MassStorageRecord r;
    std::memcpy(&r, image.data() + offset, sizeof r);
    offset += sizeof r;
    // Both must be zero: a null GUID with a nonzero handle is an ordinary record.
    if (r.handle == 0 && r.id == GUID_NULL) break;
    // Entries name their value by handle alone, so two records sharing one could not be told
    // apart.
    if (handles_.count(static_cast<int16_t>(r.handle)) != 0) {
      Message("File format error\n");
      return E_FAIL;
    }
    handles_.insert(static_cast<int16_t>(r.handle));
    records_[r.id] = Descriptor{r.handle, r.type, r.reserved, r.length};
  }
  // Entries run to the end of the file without a count; a tail shorter than 68 bytes is ignored.
  // Nothing is deciphered here, that waits for ReadValue.
  for (; offset + sizeof(MassStorageEntry) <= image.size(); offset += sizeof(MassStorageEntry)) {
    MassStorageEntry e;
    std::memcpy(&e, image.data() + offset, sizeof e);
    entries_.push_back(e);
  }
  return S_OK;
}

HRESULT MassStore::Save(const std::string& path) {
  header_.magic = kMassStorageMagic;
  header_.version = kMassStorageVersion;
  // Has to come before Image, which writes the header and scrambles with its factor. Each save
  // draws a new factor, so the same values can give different file bytes.
  DrawHeader();
  const std::vector<uint8_t> image = Image();
  const std::string& target = path;
  if (target.empty()) return E_FAIL;
  // A failed save leaves the old file whole.
  if (!lumi::SaveFile(target, image.data(), image.size())) {
    Message("write file error\n");
    return E_FAIL;
  }
  return S_OK;
}
