/*
 * Keeps Direct3D 9 surfaces as plain pixel arrays in memory and lends a device to several users in
 * turn. Direct3DCreate9 makes the adapter object, which makes devices, which make surfaces; a
 * child holds its parent by ComPtr and no parent holds a child, so there is no cycle. The device
 * manager stands apart: it is given a device with its token, then opens handles, and a handle
 * locks and unlocks the device.
 */
#include "direct3d/direct3d.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace {

using lumi::ComPtr;

// Bounds one surface to 8192 * 8192 * 4 bytes, 256 MiB, and keeps the pitch well inside an INT.
constexpr UINT kMaxSurfaceSide = 8192;
constexpr D3DDISPLAYMODE kAdapterMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};

// Gives out a borrowed pointer with a reference the caller must release. The object must not be
// null.
template <class I>
HRESULT Hand(I* object, I** out) {
  if (!out) return E_POINTER;
  object->AddRef();
  *out = object;
  return S_OK;
}

class Direct3D final : public CUnknown, public IDirect3D9 {
 public:
  Direct3D() : CUnknown("Direct3D9", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IDirect3D9) return GetInterface(static_cast<IDirect3D9*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
    if (adapter != D3DADAPTER_DEFAULT || !out) return D3DERR_INVALIDCALL;
    *out = kAdapterMode;
    return S_OK;
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** out) override;
};

class Device final : public CUnknown, public IDirect3DDevice9 {
 public:
  explicit Device(IDirect3D9* owner) : CUnknown("Direct3DDevice9", nullptr), d3d_(owner) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IDirect3DDevice9) return GetInterface(static_cast<IDirect3DDevice9*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetDirect3D(IDirect3D9** out) override { return out ? Hand(d3d_.Get(), out) : D3DERR_INVALIDCALL; }
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** out, HANDLE* shared) override;

 private:
  ComPtr<IDirect3D9> d3d_;
};

class Surface final : public CUnknown, public IDirect3DSurface9 {
 public:
  Surface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
      : CUnknown("Direct3DSurface9", nullptr), device_(device) {
    desc_ = {format, D3DRTYPE_SURFACE, 0, pool, 0, 0, width, height};
  }
  DECLARE_IUNKNOWN
  bool Allocate() {
    try {
      // Widened before multiplying, so the product is made in size_t. One 32-bit element is one
      // pixel, zeroed.
      bits_.assign(static_cast<size_t>(desc_.Width) * desc_.Height, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IDirect3DSurface9) return GetInterface(static_cast<IDirect3DSurface9*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetDevice(IDirect3DDevice9** out) override { return out ? Hand(device_.Get(), out) : D3DERR_INVALIDCALL; }
  HRESULT GetDesc(D3DSURFACE_DESC* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc_;
    return S_OK;
  }
  // The flags are ignored. lock_ covers the bookkeeping for the length of the call; locked_ is
  // what marks the surface as taken until UnlockRect.
  HRESULT LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!out || locked_) return D3DERR_INVALIDCALL;
    LONG left = 0, top = 0;
    if (rect) {
      // With left at least 0 and below right, right is positive and its cast to UINT keeps its
      // value. right and bottom are exclusive and may equal the size; an empty rectangle is
      // refused.
      const bool inside = rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
                          static_cast<UINT>(rect->right) <= desc_.Width &&
                          static_cast<UINT>(rect->bottom) <= desc_.Height;
      if (!inside) return D3DERR_INVALIDCALL;
      left = rect->left;
      top = rect->top;
    }
    out->Pitch = static_cast<INT>(desc_.Width * 4);
    // Counted in pixels: with width 100, left 10 and top 2 this is element 210, byte 840. The
    // pitch stays that of the full row, 400.
    out->pBits = bits_.data() + static_cast<size_t>(top) * desc_.Width + static_cast<size_t>(left);
    locked_ = true;
    return S_OK;
  }
  HRESULT UnlockRect() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return S_OK;
  }

 private:
  ComPtr<IDirect3DDevice9> device_;
  D3DSURFACE_DESC desc_;
  std::vector<uint32_t> bits_;
  std::mutex lock_;
  bool locked_ = false;
};

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const bool known_type = type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF || type == D3DDEVTYPE_SW;
  if (adapter != D3DADAPTER_DEFAULT || !known_type || !params || !params->Windowed) return D3DERR_INVALIDCALL;
  auto* device = new (std::nothrow) Device(this);
  if (!device) return E_OUTOFMEMORY;
  device->NonDelegatingAddRef();
  *out = device;
  return S_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE*) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const bool format_ok = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
  const bool size_ok = width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
  if (!format_ok || !size_ok || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  auto* surface = new (std::nothrow) Surface(this, width, height, format, pool);
  if (!surface) return E_OUTOFMEMORY;
  surface->NonDelegatingAddRef();
  if (!surface->Allocate()) {
    // Drops the one reference, which deletes the surface and its hold on the device; the output is
    // still null.
    surface->NonDelegatingRelease();
    return E_OUTOFMEMORY;
  }
  *out = surface;
  return S_OK;
}

// The device manager: handles name a generation of the device; the lock is
// held by one handle at a time.
class DeviceManager final : public CUnknown, public IDirect3DDeviceManager9 {
 public:
  explicit DeviceManager(UINT token) : CUnknown("Direct3DDeviceManager9", nullptr), token_(token) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IDirect3DDeviceManager9) return GetInterface(static_cast<IDirect3DDeviceManager9*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // Setting the same device again also raises generation_ and makes earlier handles stale. A lock
  // held at that time stays with its handle.
  HRESULT ResetDevice(IDirect3DDevice9* device, UINT token) override {
    if (!device) return E_POINTER;
    if (token != token_) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    device_ = device;
    ++generation_;
    return S_OK;
  }
  HRESULT OpenDeviceHandle(HANDLE* out) override {
    if (!out) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (!device_) return DXVA2_E_NOT_INITIALIZED;
    // Handles count up from 1, so 0 is free to mean no owner and a null handle is unknown.
    const uintptr_t id = next_handle_++;
    handles_[id] = generation_;
    *out = reinterpret_cast<HANDLE>(id);
    return S_OK;
  }
  HRESULT CloseDeviceHandle(HANDLE handle) override {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == handles_.end()) return E_HANDLE;
    // Closing the handle that holds the lock also frees it, or waiters would sleep on for an owner
    // that is gone.
    if (owner_ == it->first) {
      owner_ = 0;
      changed_.notify_all();
    }
    handles_.erase(it);
    return S_OK;
  }
  HRESULT TestDevice(HANDLE handle) override {
    std::lock_guard<std::mutex> hold(lock_);
    return Check(handle);
  }
  HRESULT LockDevice(HANDLE handle, IDirect3DDevice9** out, BOOL block) override {
    if (!out) return E_POINTER;
    std::unique_lock<std::mutex> hold(lock_);
    const uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    // Checked again after each wake: while it slept the handle may have been closed or the device
    // replaced.
    for (;;) {
      const HRESULT hr = Check(handle);
      if (FAILED(hr)) return hr;
      // The owner may lock again, but locks are not counted: one UnlockDevice frees the device.
      if (owner_ == 0 || owner_ == id) break;
      if (!block) return DXVA2_E_VIDEO_DEVICE_LOCKED;
      changed_.wait(hold);
    }
    owner_ = id;
    // Still under lock_, so ResetDevice cannot swap the device in between. device_ is set here,
    // since a valid handle needs an earlier ResetDevice and that refuses null.
    return Hand(device_.Get(), out);
  }
  HRESULT UnlockDevice(HANDLE handle, BOOL) override {
    std::lock_guard<std::mutex> hold(lock_);
    const uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    // Looks the handle up without Check, so an owner made stale by ResetDevice can still unlock.
    if (handles_.find(id) == handles_.end()) return E_HANDLE;
    if (owner_ != id) return E_INVALIDARG;
    owner_ = 0;
    // Wakes all waiters, because one whose handle is stale would return without taking the lock.
    changed_.notify_all();
    return S_OK;
  }
  // Reports the handle's state, but a good handle gets E_NOINTERFACE: no service is offered.
  HRESULT GetVideoService(HANDLE handle, REFIID, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    const HRESULT hr = Check(handle);
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }

 private:
  // Call with lock_ held. A handle opened at generation 1 passes until a second ResetDevice makes
  // generation_ 2.
  HRESULT Check(HANDLE handle) {
    const auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == handles_.end()) return E_HANDLE;
    return it->second == generation_ ? S_OK : DXVA2_E_NEW_VIDEO_DEVICE;
  }

  const UINT token_;
  std::mutex lock_;
  std::condition_variable changed_;
  ComPtr<IDirect3DDevice9> device_;
  uint64_t generation_ = 0;
  std::map<uintptr_t, uint64_t> handles_;
  uintptr_t next_handle_ = 1;
  uintptr_t owner_ = 0;
};

std::atomic<UINT> g_next_token{1};

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdk_version) {
  if (sdk_version != D3D_SDK_VERSION) return nullptr;
  auto* d3d = new (std::nothrow) Direct3D();
  if (d3d) d3d->NonDelegatingAddRef();
  return d3d;
}

HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* token, IDirect3DDeviceManager9** out) {
  if (!token || !out) return E_POINTER;
  const UINT t = g_next_token++;
  auto* manager = new (std::nothrow) DeviceManager(t);
  // The outputs are written on success alone; a failed allocation leaves them untouched but uses
  // up a token.
  if (!manager) return E_OUTOFMEMORY;
  manager->NonDelegatingAddRef();
  *token = t;
  *out = manager;
  return S_OK;
}
