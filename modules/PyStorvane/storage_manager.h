// IStorageManager and its records: the Blu-ray network-content storage
// manager library as far as the storage module calls it. The library is an
// outside component; this header is all a double needs to build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/wintypes.h"

// One organisation (1584 bytes). The identifier is a UTF-16 text that ends
// at its terminator or at the field's end.
struct StorageOrganizationRecord {
  uint8_t reserved0[4];
  char16_t OrganizationId[520];  // 4
  uint8_t reserved1044[540];
};
static_assert(sizeof(StorageOrganizationRecord) == 1584, "organisation record size");
static_assert(offsetof(StorageOrganizationRecord, OrganizationId) == 4, "organisation id offset");

// One stored disc or shared resource (1584 bytes, like the organisation).
// Texts end at their terminator or at the field's end.
struct StorageDiscRecord {
  uint8_t reserved0[4];
  char16_t Identifier[520];  // 4: the disc identifier, or the resource's name
  FILETIME LastModified;     // 1044 (UTC)
  uint8_t reserved1052[4];
  int64_t Size;              // 1056, bytes
  char16_t Title[260];       // 1064 (discs only)
};
static_assert(sizeof(StorageDiscRecord) == 1584, "disc record size");
static_assert(offsetof(StorageDiscRecord, Identifier) == 4 && offsetof(StorageDiscRecord, LastModified) == 1044 &&
                  offsetof(StorageDiscRecord, Size) == 1056 && offsetof(StorageDiscRecord, Title) == 1064,
              "disc record fields");

// Counts are unsigned 16-bit values written through a pointer; results are
// 0 on success. Slots 0 to 2 are not called.
struct IStorageManager {
  virtual int32_t Reserved0() = 0;
  virtual int32_t Reserved1() = 0;
  virtual int32_t Reserved2() = 0;
  virtual int32_t SetStorageFolder(const char16_t* folder) = 0;                                   // 3
  virtual int32_t GetOrganizationCount(uint16_t* count) = 0;                                      // 4
  virtual int32_t GetOrganization(int32_t index, StorageOrganizationRecord* record) = 0;          // 5
  virtual int32_t GetDiscCount(const char16_t* organization, uint16_t* count) = 0;                // 6
  virtual int32_t GetDisc(const char16_t* organization, int32_t index, StorageDiscRecord* record) = 0;  // 7
  virtual int32_t GetSharedResourceCount(const char16_t* organization, uint16_t* count) = 0;      // 8
  virtual int32_t GetSharedResource(const char16_t* organization, int32_t index,
                                    StorageDiscRecord* record) = 0;                              // 9
  virtual int32_t DeleteOrganization(const char16_t* organization) = 0;                           // 10
  virtual int32_t SharedResourceListed(const char16_t* organization, const char16_t* name) = 0;   // 11
  virtual int32_t DeleteDisc(const char16_t* organization, const char16_t* identifier) = 0;       // 12

 protected:
  ~IStorageManager() = default;
};

// The library's export: makes the manager, 0 on success.
using CreateQVBUMgrFn = int32_t (*)(IStorageManager** manager);
