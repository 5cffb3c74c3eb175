// Apartment bookkeeping, task memory and GUID creation.
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "com/com_runtime.h"

namespace {

// Only the threading model matters here; the other COINIT bits are hints.
constexpr DWORD kModelMask = COINIT_APARTMENTTHREADED;

struct Apartment {
  ULONG count = 0;
  DWORD model = 0;
};
thread_local Apartment t_apartment;

}  // namespace

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void* reserved, DWORD model) {
  if (reserved) return E_INVALIDARG;
  const DWORD wanted = model & kModelMask;
  Apartment& apartment = t_apartment;
  if (apartment.count == 0) {
    apartment.model = wanted;
    apartment.count = 1;
    return S_OK;
  }
  if (apartment.model != wanted) return RPC_E_CHANGED_MODE;  // not counted: no CoUninitialize owed
  ++apartment.count;
  return S_FALSE;
}

void CoUninitialize() {
  Apartment& apartment = t_apartment;
  if (apartment.count > 0) --apartment.count;
}

void* CoTaskMemAlloc(SIZE_T size) {
  // A zero-byte request still gives a distinct block, as on Windows.
  return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* block) { std::free(block); }

HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_INVALIDARG;
  GUID guid;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&guid);
  size_t filled = 0;
  // Straight from the kernel: GUIDs made in different processes and threads
  // must never collide.
  while (filled < sizeof guid) {
    const ssize_t n = getrandom(bytes + filled, sizeof guid - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    filled += static_cast<size_t>(n);
  }
  guid.Data3 = static_cast<uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);   // version 4
  guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  *out = guid;
  return S_OK;
}

namespace {

// Sizes are not tracked: GetSize answers -1 and DidAlloc -1 ("cannot
// tell"), as the task allocator may for foreign blocks.
class TaskAllocator final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMalloc) {
      *out = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // one allocator for the process's lifetime
  ULONG Release() override { return 1; }
  void* Alloc(SIZE_T size) override { return CoTaskMemAlloc(size); }
  void* Realloc(void* block, SIZE_T size) override { return std::realloc(block, size ? size : 1); }
  void Free(void* block) override { CoTaskMemFree(block); }
  SIZE_T GetSize(void*) override { return static_cast<SIZE_T>(-1); }
  int DidAlloc(void*) override { return -1; }
  void HeapMinimize() override {}
};

}  // namespace

HRESULT CoGetMalloc(DWORD context, IMalloc** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (context != MEMCTX_TASK) return E_INVALIDARG;
  static TaskAllocator allocator;
  *out = &allocator;
  return S_OK;
}
