/*
 * Builds the one surface held in surface_ and gives out its locked memory. Create asks the lookup
 * for the renderer, reads its class id and takes one of two paths: the device the enhanced
 * renderer shares through its manager, or a device made just for the surface. Both end in
 * CreateSurface, so size, format and pool are the same. LockWhole and Unlock work on what Create
 * left and answer E_FAIL while there is no surface.
 */
#include "timeline/plm_overlay_surface.h"

#include "media/media_guids.h"
#include "media/renderer_interfaces.h"

using lumi::ComPtr;

namespace {

// The overlay surface in system memory on a device.
HRESULT CreateSurface(IDirect3DDevice9* device, ComPtr<IDirect3DSurface9>* out) {
  return device->CreateOffscreenPlainSurface(CPLMOverlaySurface::kWidth, CPLMOverlaySurface::kHeight,
                                             D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, out->ReleaseAndGetAddressOf(),
                                             nullptr);
}

}  // namespace

HRESULT CPLMOverlaySurface::Create(const RendererLookup& find_renderer) {
  ComPtr<IBaseFilter> renderer;
  // An empty lookup is answered with E_FAIL here, since calling an empty std::function would
  // throw.
  const HRESULT found = find_renderer ? find_renderer(renderer.ReleaseAndGetAddressOf()) : E_FAIL;
  if (FAILED(found)) return found;
  if (!renderer) return E_FAIL;

  CLSID clsid = CLSID_VideoMixingRenderer9;  // a class id that cannot be read counts as VMR-9's
  if (FAILED(renderer->GetClassID(&clsid))) clsid = CLSID_VideoMixingRenderer9;
  surface_.Reset();
  if (clsid == CLSID_EnhancedVideoRenderer) return CreateThroughDeviceManager(renderer.Get());
  return CreateOnOwnDevice();
}

HRESULT CPLMOverlaySurface::CreateThroughDeviceManager(IBaseFilter* renderer) {
  ComPtr<IMFGetService> services;
  if (FAILED(renderer->QueryInterface(IID_IMFGetService, services.OutVoid()))) return E_POINTER;
  ComPtr<IDirect3DDeviceManager9> manager;
  HRESULT hr = services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IDirect3DDeviceManager9, manager.OutVoid());
  if (FAILED(hr)) return hr;
  HANDLE handle = nullptr;
  hr = manager->OpenDeviceHandle(&handle);
  if (FAILED(hr)) return hr;
  ComPtr<IDirect3DDevice9> device;
  hr = manager->LockDevice(handle, device.ReleaseAndGetAddressOf(), TRUE);
  // The device is unlocked only after a lock that worked, while the handle is closed on both
  // paths; hr keeps the lock's or the creation's answer.
  if (SUCCEEDED(hr)) {
    hr = CreateSurface(device.Get(), &surface_);
    manager->UnlockDevice(handle, TRUE);
  }
  manager->CloseDeviceHandle(handle);
  return hr;
}

HRESULT CPLMOverlaySurface::CreateOnOwnDevice() {
  ComPtr<IDirect3D9> d3d;
  *d3d.ReleaseAndGetAddressOf() = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return E_FAIL;
  D3DDISPLAYMODE mode = {};
  HRESULT hr = d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  if (FAILED(hr)) return hr;
  D3DPRESENT_PARAMETERS params = {};
  params.Windowed = TRUE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.BackBufferFormat = mode.Format;
  params.hDeviceWindow = nullptr;  // the process has no active window of its own to give
  ComPtr<IDirect3DDevice9> device;
  hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, params.hDeviceWindow,
                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, device.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // The local device reference goes at return; the surface holds its own reference to the device,
  // which keeps it alive.
  return CreateSurface(device.Get(), &surface_);
}

HRESULT CPLMOverlaySurface::Release() {
  surface_.Reset();
  return S_OK;
}

HRESULT CPLMOverlaySurface::LockWhole(D3DLOCKED_RECT* out) {
  if (!surface_) return E_FAIL;
  if (!out) return E_POINTER;
  const RECT whole = {0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  const HRESULT hr = surface_->LockRect(out, &whole, D3DLOCK_DISCARD);
  // With the surface dropped Exists answers false, which is what CloseProject and OpenProject test
  // before making a new one.
  if (FAILED(hr)) surface_.Reset();
  return hr;
}

HRESULT CPLMOverlaySurface::Unlock() { return surface_ ? surface_->UnlockRect() : E_FAIL; }
