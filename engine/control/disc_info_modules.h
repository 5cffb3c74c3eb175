// The maker's three disc-information modules, loaded beside the engine:
// their entry points and the objects they make, by method number (0-2 are
// IUnknown's). The engine and the test doubles build from this header.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "types/guid.h"

// "QVDiscInfo": CreateDiscInfo makes the disc-information object.
struct IDiscInfo : IUnknown {
  virtual HRESULT SetExtension(IUnknown* extension) = 0;  // 3
  virtual HRESULT Call4(uintptr_t value) = 0;             // 4
  virtual HRESULT Call5() = 0;                            // 5
  // 6: item `index` of query `id` into `buffer`; *size is the item size.
  virtual HRESULT Query(uint32_t id, uint32_t index, void* buffer, uint32_t* size) = 0;
};
using CreateDiscInfoFn = HRESULT (*)(IDiscInfo** discInfo);

// "QVBDMetaInfo": class {D8AB3239-...} through DllGetClassObject, interface
// {98C80A67-...}.
inline constexpr GUID CLSID_BDMetaInfo = {0xD8AB3239, 0x84D4, 0x458B, {0x9D, 0xAB, 0x2A, 0xA8, 0xAA, 0x52, 0x0C, 0xF4}};
inline constexpr GUID IID_IBDMetaInfo = {0x98C80A67, 0x637E, 0x4F37, {0xAA, 0x38, 0x53, 0x95, 0x97, 0x2C, 0x93, 0x50}};
struct IBDMetaInfo : IUnknown {
  virtual HRESULT Call3(uintptr_t value) = 0;  // 3
  virtual HRESULT Call4(uintptr_t value) = 0;
  virtual HRESULT Call5(uintptr_t value) = 0;
  virtual HRESULT Call6() = 0;
  // 7: the named item's data; a null buffer asks for the size only.
  virtual HRESULT GetItemData(void* buffer, uint32_t* size, const char16_t* name) = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Call9(uintptr_t value) = 0;
  virtual HRESULT SetExtension(IUnknown* extension) = 0;  // 10
  virtual HRESULT Close() = 0;                            // 11
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Call13(uintptr_t a, uintptr_t b) = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT GetItemCount(int32_t* count) = 0;                  // 20
  virtual HRESULT GetItemName(uint32_t index, char16_t* name) = 0;   // 21: 512 bytes
};
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);

// "QVBUMgr": CreateQVBUMgr makes the disc network-content storage manager.
struct IStorageManager : IUnknown {
  virtual HRESULT SetFolder(uintptr_t value) = 0;                                  // 3
  virtual HRESULT GetOrganizationCount(uintptr_t out) = 0;                         // 4
  virtual HRESULT GetOrganization(uintptr_t index, uintptr_t out) = 0;             // 5
  virtual HRESULT GetDiscCount(uintptr_t a, uintptr_t out) = 0;                    // 6
  virtual HRESULT GetDisc(uintptr_t a, uintptr_t b, uintptr_t out) = 0;            // 7
  virtual HRESULT GetSharedResourceCount(uintptr_t a, uintptr_t out) = 0;          // 8
  virtual HRESULT GetSharedResource(uintptr_t a, uintptr_t b, uintptr_t out) = 0;  // 9
  virtual HRESULT DeleteOrganization(uintptr_t value) = 0;                         // 10
  virtual HRESULT SharedResourceStep(uintptr_t a, uintptr_t b) = 0;                // 11
  virtual HRESULT DeleteDisc(uintptr_t a, uintptr_t b) = 0;                        // 12
  virtual HRESULT Call13(uintptr_t a, uintptr_t b, uintptr_t c) = 0;               // 13
};
using CreateStorageManagerFn = HRESULT (*)(IStorageManager** manager);
