// CMassStorage: the settings store as a COM object (IMassStorage), one lock
// around every operation. The setting lookup reads 32-bit values through
// it; graph construction hands it to the disc navigators.
#pragma once

#include <memory>
#include <mutex>

#include "com/unknown.h"
#include "core/mass_store.h"

LUMI_DEFINE_GUID(IID_IMassStorage, 0xE328BC68, 0x268A, 0x4F22, 0x81, 0x78, 0x60, 0x40, 0x14, 0x2C, 0x1B, 0x39);

struct IMassStorage : IUnknown {
  static constexpr const GUID& kIid = IID_IMassStorage;
  virtual HRESULT ReservedA(intptr_t a, intptr_t b) = 0;
  virtual HRESULT ReservedB(intptr_t a, intptr_t b, intptr_t c) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT Count(int32_t* count) = 0;
  virtual HRESULT GuidAt(int32_t index, GUID* id) = 0;
  virtual HRESULT GetType(const GUID* id, uint8_t* type) = 0;
  virtual HRESULT GetSize(const GUID* id, int32_t* length) = 0;
  virtual HRESULT Load(const char16_t* path) = 0;
  virtual HRESULT Save(const char16_t* path) = 0;
  virtual HRESULT GetData(const GUID* id, void* buffer, int32_t buffer_size, int32_t* size) = 0;
  virtual HRESULT PutData(const GUID* id, const void* data, int32_t length) = 0;
  virtual HRESULT Delete(const GUID* id) = 0;
  virtual HRESULT PutBool(const GUID* id, int32_t value) = 0;
  virtual HRESULT GetBool(const GUID* id, int32_t* value) = 0;
  virtual HRESULT PutValue(const GUID* id, int32_t value) = 0;
  virtual HRESULT GetValue(const GUID* id, int32_t* value) = 0;
  virtual HRESULT PutString(const GUID* id, const char16_t* text) = 0;
  virtual HRESULT GetString(const GUID* id, char16_t* buffer, int32_t buffer_chars) = 0;
};

// Where the cipher keys may be replaced: 16-byte REG_BINARY values "Key1",
// "Chain1", "Key2", "Chain2" under this HKLM key (fixed, not under the
// replaceable settings root). A missing value or one of another length
// leaves the built-in value.
constexpr const char* kMassStorageKeyPath = "SOFTWARE\\Mirelon\\Common\\MassStorage";
MassStoreKeys ReadMassStoreKeys();

class CMassStorage : public CUnknown, public IMassStorage {
 public:
  DECLARE_IUNKNOWN
  // Seeds its generator from the time, through the platform's seed seam.
  CMassStorage();
  CMassStorage(const MassStoreKeys& keys, uint32_t seed);

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT ReservedA(intptr_t, intptr_t) override { return S_OK; }
  HRESULT ReservedB(intptr_t, intptr_t, intptr_t) override { return E_NOTIMPL; }
  HRESULT Clear() override;
  HRESULT Count(int32_t* count) override;
  HRESULT GuidAt(int32_t index, GUID* id) override;
  HRESULT GetType(const GUID* id, uint8_t* type) override;
  HRESULT GetSize(const GUID* id, int32_t* length) override;
  HRESULT Load(const char16_t* path) override;
  HRESULT Save(const char16_t* path) override;
  HRESULT GetData(const GUID* id, void* buffer, int32_t buffer_size, int32_t* size) override;
  HRESULT PutData(const GUID* id, const void* data, int32_t length) override;
  HRESULT Delete(const GUID* id) override;
  HRESULT PutBool(const GUID* id, int32_t value) override;
  HRESULT GetBool(const GUID* id, int32_t* value) override;
  HRESULT PutValue(const GUID* id, int32_t value) override;
  HRESULT GetValue(const GUID* id, int32_t* value) override;
  HRESULT PutString(const GUID* id, const char16_t* text) override;
  HRESULT GetString(const GUID* id, char16_t* buffer, int32_t buffer_chars) override;

 private:
  template <typename F>
  HRESULT Locked(F&& f);

  std::recursive_mutex lock_;
  MassStore store_;
};

// E_INVALIDARG for a null pointer; otherwise a new store with one reference.
HRESULT CreateMassStorage(IMassStorage** out);
