// The overlay surface over the stand-in renderers and the software
// Direct3D layer.
#include <gtest/gtest.h>

#include "com/com_runtime.h"
#include "media/media_guids.h"
#include "media/standin_filters.h"
#include "timeline/plm_overlay_surface.h"

using lumi::ComPtr;

namespace {

// Each test runs on a fresh fixture object, so no surface carries over from another test. SetUp
// registers the media classes first because the lookups made by Finds create renderers by class
// id.
class OverlaySurface : public ::testing::Test {
 protected:
  void SetUp() override { lumi::RegisterMediaClasses(); }

  // The lambda captures the class id by value, so the lookup stays valid after the argument is
  // gone. CoCreateInstance's result passes through unchanged, and on success the caller owns the
  // reference in out.
  static CPLMOverlaySurface::RendererLookup Finds(const CLSID& clsid) {
    return [clsid](IBaseFilter** out) {
      return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(out));
    };
  }
  // A failed ASSERT returns from this helper only; the calling test carries on after it.
  static void ExpectOverlaySurface(IDirect3DSurface9* surface) {
    ASSERT_NE(surface, nullptr);
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(surface->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Width, 720u);
    EXPECT_EQ(desc.Height, 480u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
  }

  CPLMOverlaySurface surface;
};

TEST_F(OverlaySurface, EachRendererGivesAMemorySurfaceToDrawInto) {
  // The second pass calls Create on an object that still holds the first pass's surface, so
  // replacing a surface is covered too.
  for (const CLSID* clsid : {&CLSID_VideoMixingRenderer9, &CLSID_EnhancedVideoRenderer}) {
    ASSERT_EQ(surface.Create(Finds(*clsid)), S_OK);
    ExpectOverlaySurface(surface.Get());
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(surface.LockWhole(&locked), S_OK);
    EXPECT_EQ(locked.Pitch, 720 * 4);
    // The flat index works only because the pitch has no row padding: pixel 345599 starts at byte
    // 1382396 of 1382400.
    static_cast<uint32_t*>(locked.pBits)[720 * 480 - 1] = 0xFF00FF00;  // the last pixel is ours
    EXPECT_EQ(surface.Unlock(), S_OK);
    // The first Unlock ended the only lock, so a second one has nothing to release.
    EXPECT_EQ(surface.Unlock(), D3DERR_INVALIDCALL);
  }
}

TEST_F(OverlaySurface, AFailedLookupKeepsTheOldSurface) {
  ASSERT_EQ(surface.Create(Finds(CLSID_VideoMixingRenderer9)), S_OK);
  // A borrowed pointer without a reference of its own, used only to compare addresses.
  IDirect3DSurface9* old = surface.Get();
  EXPECT_EQ(surface.Create([](IBaseFilter**) { return VFW_E_NOT_FOUND; }), VFW_E_NOT_FOUND);
  EXPECT_EQ(surface.Get(), old);
  EXPECT_EQ(surface.Release(), S_OK);
  EXPECT_FALSE(surface.Exists());
}

// An object that says it is the enhanced video renderer and offers no
// service interface.
class BareEvr final : public CUnknown, public IBaseFilter {
 public:
  explicit BareEvr(IUnknown* outer) : CUnknown("BareEvr", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // A request for any other interface falls to CUnknown, so the class id below is the only sign
    // of an enhanced renderer.
    if (iid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetClassID(CLSID* out) override {
    *out = CLSID_EnhancedVideoRenderer;
    return S_OK;
  }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Run(REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT SetSyncSource(IReferenceClock*) override { return E_NOTIMPL; }
  HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
  HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
};

TEST_F(OverlaySurface, AnEnhancedRendererWithoutServicesLeavesNoSurface) {
  // A surface exists beforehand, so the test shows that it is dropped. Here the lookup itself
  // succeeds, unlike the failed lookup above that keeps the old surface.
  ASSERT_EQ(surface.Create(Finds(CLSID_VideoMixingRenderer9)), S_OK);
  const auto bare = [](IBaseFilter** out) {
    return lumi::NewComObject<BareEvr>(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
  };
  EXPECT_EQ(surface.Create(bare), E_POINTER);
  EXPECT_FALSE(surface.Exists());
  EXPECT_EQ(surface.LockWhole(nullptr), E_FAIL);
}

TEST(SoftwareDirect3D, DeviceManagerHandsOutItsDeviceOneHandleAtATime) {
  UINT token = 0;
  ComPtr<IDirect3DDeviceManager9> manager;
  ASSERT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, manager.ReleaseAndGetAddressOf()), S_OK);
  HANDLE a = nullptr, b = nullptr;
  // The manager has no device until ResetDevice succeeds, so no handle can be opened yet.
  EXPECT_EQ(manager->OpenDeviceHandle(&a), DXVA2_E_NOT_INITIALIZED);
  ComPtr<IDirect3D9> d3d;
  *d3d.ReleaseAndGetAddressOf() = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_TRUE(d3d);
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  D3DPRESENT_PARAMETERS params = {};
  params.Windowed = TRUE;
  ComPtr<IDirect3DDevice9> device;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, device.ReleaseAndGetAddressOf()), S_OK);
  // ResetDevice accepts only the token returned when the manager was created.
  EXPECT_EQ(manager->ResetDevice(device.Get(), token + 1), E_INVALIDARG);
  ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
  ASSERT_EQ(manager->OpenDeviceHandle(&a), S_OK);
  ASSERT_EQ(manager->OpenDeviceHandle(&b), S_OK);
  ComPtr<IDirect3DDevice9> got;
  ASSERT_EQ(manager->LockDevice(a, got.ReleaseAndGetAddressOf(), FALSE), S_OK);
  EXPECT_EQ(got.Get(), device.Get());
  ComPtr<IDirect3DDevice9> second;
  // Handle a holds the lock, and FALSE for blocking makes the call return at once instead of
  // waiting.
  EXPECT_EQ(manager->LockDevice(b, second.ReleaseAndGetAddressOf(), FALSE), DXVA2_E_VIDEO_DEVICE_LOCKED);
  // Handle b is open but does not hold the lock, so it cannot end a's.
  EXPECT_EQ(manager->UnlockDevice(b, FALSE), E_INVALIDARG);
  ASSERT_EQ(manager->UnlockDevice(a, FALSE), S_OK);
  ASSERT_EQ(manager->LockDevice(b, second.ReleaseAndGetAddressOf(), FALSE), S_OK);
  ASSERT_EQ(manager->UnlockDevice(b, FALSE), S_OK);
  // A new device makes the old handles stale.
  ASSERT_EQ(manager->ResetDevice(device.Get(), token), S_OK);
  // Passing the same device again still counts as a new one: what matters is the reset, not the
  // pointer.
  EXPECT_EQ(manager->TestDevice(a), DXVA2_E_NEW_VIDEO_DEVICE);
  // A stale handle must still be closed, and exactly once.
  EXPECT_EQ(manager->CloseDeviceHandle(a), S_OK);
  EXPECT_EQ(manager->CloseDeviceHandle(a), E_HANDLE);
  EXPECT_EQ(manager->CloseDeviceHandle(b), S_OK);

  ComPtr<IDirect3DSurface9> s;
  EXPECT_EQ(device->CreateOffscreenPlainSurface(0, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                s.ReleaseAndGetAddressOf(), nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateOffscreenPlainSurface(720, 480, D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM,
                                                s.ReleaseAndGetAddressOf(), nullptr),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                s.ReleaseAndGetAddressOf(), nullptr),
            S_OK);
  D3DLOCKED_RECT locked = {};
  // Right and bottom are exclusive, so 8 is the largest right edge on this 8 pixel wide surface.
  const RECT outside = {0, 0, 9, 4};
  EXPECT_EQ(s->LockRect(&locked, &outside, 0), D3DERR_INVALIDCALL);
  const RECT part = {2, 1, 4, 3};
  ASSERT_EQ(s->LockRect(&locked, &part, D3DLOCK_DISCARD), S_OK);
  // The refused call must leave locked as it was, since the offset check below still reads its
  // pBits.
  EXPECT_EQ(s->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // locked already
  EXPECT_EQ(s->UnlockRect(), S_OK);
  D3DLOCKED_RECT whole = {};
  ASSERT_EQ(s->LockRect(&whole, nullptr, D3DLOCK_READONLY), S_OK);
  // The part starts at column 2 of row 1: one 32 byte row (8 pixels of 4 bytes) plus 2 pixels
  // gives 40 bytes. Only addresses are compared, so the pixels must stay in place between the two
  // locks.
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits) - static_cast<uint8_t*>(whole.pBits), 1 * 32 + 2 * 4);
  EXPECT_EQ(s->UnlockRect(), S_OK);
}

}  // namespace
