// The disc-information facet (interface id 35): disc information from the
// maker's three disc modules. The engine deletes it through its own class.
#pragma once

#include <cstdint>

#include "types/wintypes.h"

// Declares a purely abstract interface whose declaration order is its contract: each virtual takes
// the next slot, from 0 to 40. The slots run in groups: a few general calls, the numbered queries
// that fill a caller's buffer, the metadata calls and the storage calls. Each call returns an
// HRESULT, and results come back through pointers or address words the caller supplies. Inserting,
// removing or reordering a declaration shifts the slots after it, so callers built against the old
// order would reach the wrong method.
class DiscInfoFacet {
 public:
  virtual HRESULT Reserved0(uintptr_t a, uintptr_t b, uintptr_t c) = 0;  // 0
  virtual HRESULT DiscInfoCall4(uintptr_t value) = 0;
  virtual HRESULT DiscInfoCall5() = 0;
  // Slots 3 to 21: queries 0x001 ... 0x402 into the caller's buffer.
  virtual HRESULT QueryDiscId(void* buffer) = 0;                         // 3: 0x001, 16 bytes
  // The order is not numeric: 101 is slot 4 and 002 is slot 5, so sorting these by number would
  // swap two slots.
  virtual HRESULT Query101(void* buffer) = 0;                            // 4
  virtual HRESULT Query002(void* buffer) = 0;                            // 5
  virtual HRESULT Query102(void* buffer) = 0;                            // 6
  virtual HRESULT Query103(void* buffer) = 0;                            // 7
  // Queries with an index ask about one entry of a series; the buffer carries no size, so the
  // caller must know how large each answer is.
  virtual HRESULT Query104(uint32_t index, void* buffer) = 0;            // 8
  virtual HRESULT Query201(void* buffer) = 0;                            // 9
  virtual HRESULT Query202(uint32_t index, void* buffer) = 0;            // 10
  virtual HRESULT Query203(uint32_t index, void* buffer) = 0;
  virtual HRESULT Query204(uint32_t index, void* buffer) = 0;
  virtual HRESULT Query205(uint32_t index, void* buffer) = 0;
  virtual HRESULT Query206(uint32_t index, void* buffer) = 0;
  virtual HRESULT Query207(uint32_t index, void* buffer) = 0;            // 15
  virtual HRESULT Query301(void* buffer) = 0;
  virtual HRESULT Query302(uint32_t index, void* buffer) = 0;
  virtual HRESULT Query303(uint32_t index, void* buffer) = 0;
  virtual HRESULT Query304(uint32_t index, void* buffer) = 0;
  virtual HRESULT Query401(void* buffer) = 0;                            // 20
  virtual HRESULT Query402(uint32_t index, void* buffer) = 0;
  virtual HRESULT MetaCall9(uintptr_t value) = 0;                        // 22
  virtual HRESULT MetaCall3(uintptr_t value) = 0;
  virtual HRESULT MetaCall4(uintptr_t value) = 0;
  virtual HRESULT MetaCall5(uintptr_t value) = 0;
  virtual HRESULT MetaCall6() = 0;
  virtual HRESULT MetaCall13(uintptr_t a, uintptr_t b) = 0;
  // The first metadata item's data in a CoTaskMemAlloc block; the caller's
  // previous block (or null) is freed when a new one is stored.
  virtual HRESULT GetFirstMetaItem(void** data, uint32_t* size) = 0;     // 28
  virtual HRESULT GetMetaItemCount(int32_t* count) = 0;
  virtual HRESULT StorageSetFolder(uintptr_t value) = 0;                 // 30
  // Here even the result address travels as a uintptr_t, so the compiler cannot check what type it
  // points to.
  virtual HRESULT StorageGetOrganizationCount(uintptr_t out) = 0;
  virtual HRESULT StorageGetOrganization(uintptr_t index, uintptr_t out) = 0;
  virtual HRESULT StorageGetDiscCount(uintptr_t a, uintptr_t out) = 0;
  virtual HRESULT StorageGetDisc(uintptr_t a, uintptr_t b, uintptr_t out) = 0;
  virtual HRESULT StorageGetSharedResourceCount(uintptr_t a, uintptr_t out) = 0;
  virtual HRESULT StorageGetSharedResource(uintptr_t a, uintptr_t b, uintptr_t out) = 0;
  virtual HRESULT StorageDeleteOrganization(uintptr_t value) = 0;
  virtual HRESULT StorageSharedResourceStep(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT StorageDeleteDisc(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT StorageCall13(uintptr_t a, uintptr_t b, uintptr_t c) = 0;  // 40

 protected:
  // Protected and non-virtual: deleting through this interface does not compile, and the
  // destructor takes no slot.
  ~DiscInfoFacet() = default;
};
