/*
 * Exposes a MassStore as a COM object, handing each call on to it under one lock. The operations
 * run through Locked, which turns C++ exceptions into HRESULTs, and the store's own result codes
 * come back unchanged. Reads need the lock as much as writes, since MassStore::ReadValue fills a
 * cache. Cipher keys are read from the registry once, when the default constructor runs, and
 * CreateMassStorage hands out the finished object.
 */
#include "core/mass_storage.h"

#include <cstring>
#include <ctime>
#include <new>

#include "paths/paths.h"
#include "registry/registry.h"

// Starts from the built-in keys and replaces them one by one, so a registry key that cannot be
// opened, or only some usable values, still gives a complete set.
MassStoreKeys ReadMassStoreKeys() {
  MassStoreKeys keys = MassStoreKeys::Defaults();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMassStorageKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return keys;
  const struct {
    const char* name;
    uint8_t* field;
  } values[] = {{"Key1", keys.key1}, {"Chain1", keys.chain1}, {"Key2", keys.key2}, {"Chain2", keys.chain2}};
  for (const auto& v : values) {
    // Read into a local first: a value that is refused for its type or size cannot leave a
    // half-written key. One longer than 16 bytes fails the query itself with ERROR_MORE_DATA.
    uint8_t data[16];
    DWORD type = 0, size = sizeof data;
    if (RegQueryValueExA(key, v.name, nullptr, &type, data, &size) == ERROR_SUCCESS && type == REG_BINARY &&
        size == 16) {
      std::memcpy(v.field, data, 16);
    }
  }
  RegCloseKey(key);
  return keys;
}

CMassStorage::CMassStorage()
    : CMassStorage(ReadMassStoreKeys(), lumi::RandSeed(static_cast<uint32_t>(std::time(nullptr)))) {}

CMassStorage::CMassStorage(const MassStoreKeys& keys, uint32_t seed)
    : CUnknown("MassStorage", nullptr), store_(keys, seed) {}

HRESULT CMassStorage::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IMassStorage) return GetInterface(static_cast<IMassStorage*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// Runs `f` with the lock held. The guard sits inside the try block, so the lock is released before
// a handler returns, and no exception crosses the COM boundary.
template <typename F>
HRESULT CMassStorage::Locked(F&& f) {
  try {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CMassStorage::Clear() {
  return Locked([&] { return store_.Clear(); });
}
HRESULT CMassStorage::Count(int32_t* count) {
  return Locked([&] {
    // Checked here because MassStore::Count returns its number directly; the other getters leave
    // their null checks to MassStore.
    if (!count) return E_INVALIDARG;
    *count = store_.Count();
    return S_OK;
  });
}
HRESULT CMassStorage::GuidAt(int32_t index, GUID* id) {
  return Locked([&] { return store_.GuidAt(index, id); });
}
HRESULT CMassStorage::GetType(const GUID* id, uint8_t* type) {
  return Locked([&] { return store_.GetType(id, type); });
}
HRESULT CMassStorage::GetSize(const GUID* id, int32_t* length) {
  return Locked([&] { return store_.GetSize(id, length); });
}
HRESULT CMassStorage::Load(const char16_t* path) {
  // A null path is refused before MassStore::Load, which would clear the store. The path
  // conversion runs inside Locked too, so running out of memory there gives E_OUTOFMEMORY.
  return Locked([&] { return path ? store_.Load(lumi::ToNativePath(path)) : E_FAIL; });
}
HRESULT CMassStorage::Save(const char16_t* path) {
  return Locked([&] {
    if (!path) return E_INVALIDARG;
    const std::string native = lumi::ToNativePath(path);
    return native.empty() ? E_FAIL : store_.Save(native);
  });
}
HRESULT CMassStorage::GetData(const GUID* id, void* buffer, int32_t buffer_size, int32_t* size) {
  return Locked([&] { return store_.GetData(id, buffer, buffer_size, size); });
}
HRESULT CMassStorage::PutData(const GUID* id, const void* data, int32_t length) {
  return Locked([&] { return store_.PutData(id, data, length); });
}
HRESULT CMassStorage::Delete(const GUID* id) {
  return Locked([&] { return store_.Delete(id); });
}
HRESULT CMassStorage::PutBool(const GUID* id, int32_t value) {
  return Locked([&] { return store_.PutBool(id, value); });
}
HRESULT CMassStorage::GetBool(const GUID* id, int32_t* value) {
  return Locked([&] { return store_.GetBool(id, value); });
}
HRESULT CMassStorage::PutValue(const GUID* id, int32_t value) {
  return Locked([&] { return store_.PutValue(id, value); });
}
HRESULT CMassStorage::GetValue(const GUID* id, int32_t* value) {
  return Locked([&] { return store_.GetValue(id, value); });
}
HRESULT CMassStorage::PutString(const GUID* id, const char16_t* text) {
  return Locked([&] { return store_.PutString(id, text); });
}
HRESULT CMassStorage::GetString(const GUID* id, char16_t* buffer, int32_t buffer_chars) {
  return Locked([&] { return store_.GetString(id, buffer, buffer_chars); });
}

// `*out` is null on each failure after the pointer check, as it is set only once construction has
// succeeded.
HRESULT CreateMassStorage(IMassStorage** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  try {
    auto* store = new CMassStorage();
    store->NonDelegatingAddRef();
    *out = store;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
