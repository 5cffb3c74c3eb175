// CPLMOverlaySurface: the player's 720 x 480 A8R8G8B8 overlay surface, in
// system memory on the current video renderer's Direct3D device. The
// worker clears it, lets every shown template clip draw into it and hands
// it to the renderer. It keeps no lock of its own: the player takes its
// player lock around every call, so the surface does not change while the
// worker draws.
#pragma once

#include <functional>

#include "com/unknown.h"
#include "direct3d/direct3d.h"
#include "media/filter_interfaces.h"
#include "types/hresult.h"

class CPLMOverlaySurface {
 public:
  static constexpr UINT kWidth = 720;
  static constexpr UINT kHeight = 480;

  // Finds the video renderer of the current graph: S_OK and a referenced
  // filter, or a failure.
  using RendererLookup = std::function<HRESULT(IBaseFilter** out)>;

  CPLMOverlaySurface() = default;
  CPLMOverlaySurface(const CPLMOverlaySurface&) = delete;
  CPLMOverlaySurface& operator=(const CPLMOverlaySurface&) = delete;

  // Makes the surface for the renderer the lookup finds: through the
  // enhanced video renderer's device manager, else on a device of its own.
  // A failed lookup is answered unchanged and an existing surface stays;
  // past the lookup the old surface is gone and the creation's answer is
  // returned (no surface after a failure).
  HRESULT Create(const RendererLookup& find_renderer);
  // Drops the surface; answers 0.
  HRESULT Release();
  bool Exists() const { return static_cast<bool>(surface_); }
  IDirect3DSurface9* Get() const { return surface_.Get(); }

  // Locks the whole surface (0, 0, 720, 480) with D3DLOCK_DISCARD. A failed
  // lock drops the surface (the player holds none) and is answered.
  HRESULT LockWhole(D3DLOCKED_RECT* out);
  HRESULT Unlock();

 private:
  HRESULT CreateThroughDeviceManager(IBaseFilter* renderer);
  HRESULT CreateOnOwnDevice();

  lumi::ComPtr<IDirect3DSurface9> surface_;
};
