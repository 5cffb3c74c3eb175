// Layout of the settings store file "QVAud.dat": a plain 76-byte header,
// then records, a zero terminator record and 68-byte entries, all of it
// scrambled with a byte chain. Little-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "types/guid.h"

constexpr int32_t kMassStorageMagic = 0x51564D53;  // 'QVMS', "SMVQ" on disk
constexpr int32_t kMassStorageVersion = 1;

#pragma pack(push, 1)
struct MassStorageHeader {
  int32_t magic;
  int32_t version;
  int32_t filler1[8];
  int32_t factor;  // scramble factor
  int32_t filler2[8];
};
struct MassStorageRecord {
  GUID id;
  uint16_t handle;
  uint8_t type;
  uint8_t reserved;
  int32_t length;  // bytes before padding
};
struct MassStorageEntry {
  uint8_t b0;
  uint8_t b1;  // b0 + high byte of the handle
  uint8_t b2;  // b1 + low byte of the handle
  uint8_t count;  // 1..64 data bytes; 65..74 marks a decoy
  uint8_t data[64];
};
#pragma pack(pop)
static_assert(sizeof(MassStorageHeader) == 76, "file layout");
static_assert(sizeof(MassStorageRecord) == 24, "file layout");
static_assert(sizeof(MassStorageEntry) == 68, "file layout");

constexpr size_t kMassStorageBodyOffset = sizeof(MassStorageHeader);

inline uint16_t EntryHandle(const MassStorageEntry& e) {
  return static_cast<uint16_t>(((e.b1 - e.b0) & 0xFF) * 256 + ((e.b2 - e.b1) & 0xFF));
}

// Body scrambling from offset 76 with the header's factor; the mask of
// offset k is the low byte of factor x k, in unsigned arithmetic.
void ScrambleMassStorageBody(std::vector<uint8_t>& image, int32_t factor);
void UnscrambleMassStorageBody(std::vector<uint8_t>& image, int32_t factor);
