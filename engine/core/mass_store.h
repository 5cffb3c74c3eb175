// The values of the settings store and their file form, without the COM
// face and lock (CMassStorage adds those).
//
// The store obscures its values from casual reading; it does not protect
// them. Its keys are known to every engine installation.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/mass_storage_format.h"
#include "core/rijndael.h"
#include "rand/msvc_rand.h"
#include "types/hresult.h"

// Value type codes.
constexpr uint8_t kMassTypeBool = 'b';
constexpr uint8_t kMassTypeLong = 'l';
constexpr uint8_t kMassTypeRaw = 'r';
constexpr uint8_t kMassTypeWide = 'w';

// Keys and chain values of the two cipher contexts.
struct MassStoreKeys {
  uint8_t key1[16];
  uint8_t chain1[16];
  uint8_t key2[16];
  uint8_t chain2[16];
  static MassStoreKeys Defaults();
};

class MassStore {
 public:
  MassStore(const MassStoreKeys& keys, uint32_t seed);

  HRESULT Clear();
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  HRESULT GuidAt(int32_t index, GUID* id) const;
  HRESULT GetType(const GUID* id, uint8_t* type) const;
  HRESULT GetSize(const GUID* id, int32_t* length) const;
  // Native file paths.
  HRESULT Load(const std::string& path);
  HRESULT Save(const std::string& path);
  HRESULT GetData(const GUID* id, void* buffer, int32_t buffer_size, int32_t* size);
  HRESULT PutData(const GUID* id, const void* data, int32_t length);
  HRESULT Delete(const GUID* id);
  HRESULT PutBool(const GUID* id, int32_t value);
  HRESULT GetBool(const GUID* id, int32_t* value);
  HRESULT PutValue(const GUID* id, int32_t value);
  HRESULT GetValue(const GUID* id, int32_t* value);
  HRESULT PutString(const GUID* id, const char16_t* text);
  HRESULT GetString(const GUID* id, char16_t* buffer, int32_t buffer_chars);

  // The file image Save would write now (without drawing a new header).
  std::vector<uint8_t> Image() const;
  const MassStorageHeader& header() const { return header_; }
  const std::vector<MassStorageEntry>& entries() const { return entries_; }

 private:
  struct Descriptor {
    uint16_t handle;
    uint8_t type;
    uint8_t reserved;
    int32_t length;
  };
  struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
  };

  int Rand() { return rand_.Next(); }
  int32_t RandomWord();
  uint8_t RandomByte();
  void DrawHeader();
  HRESULT Write(const GUID& id, uint8_t type, const void* data, int32_t length);
  HRESULT ReadValue(const GUID& id, std::vector<uint8_t>& value, uint8_t& type);
  void RemoveValue(const GUID& id);

  lumi::MsvcRand rand_;
  CRijndael cipher1_;
  CRijndael cipher2_;
  MassStorageHeader header_{};
  std::set<int16_t> handles_;
  std::map<GUID, Descriptor, GuidLess> records_;
  std::vector<MassStorageEntry> entries_;
  std::map<GUID, std::vector<uint8_t>, GuidLess> plain_;  // values deciphered since their last change
};
