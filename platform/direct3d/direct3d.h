// Direct3D 9, in software: the one adapter, devices on it, off-screen
// plain surfaces kept in memory, and the device manager through which a
// video renderer shares its device.
//
// Promises:
// - Direct3DCreate9 answers an object for D3D_SDK_VERSION (32) only, else
//   null. There is one adapter (0); its display mode is a fixed
//   1920 x 1080, 60 Hz, D3DFMT_X8R8G8B8 mode (nothing is shown on a screen).
// - CreateDevice takes adapter 0 with D3DDEVTYPE_HAL, D3DDEVTYPE_REF or
//   D3DDEVTYPE_SW, a windowed presentation; anything else is
//   D3DERR_INVALIDCALL (a missing output D3DERR_INVALIDCALL too).
// - CreateOffscreenPlainSurface makes a zeroed surface of D3DFMT_A8R8G8B8
//   or D3DFMT_X8R8G8B8 (4 bytes a pixel, pitch width x 4) in any pool but
//   D3DPOOL_MANAGED; sizes of 0 or above 8192 and other formats are
//   D3DERR_INVALIDCALL, a failed allocation E_OUTOFMEMORY. A surface keeps
//   its device alive, the device its Direct3D object.
// - LockRect locks the whole surface (rectangle null) or a rectangle inside
//   it; D3DLOCK_DISCARD and D3DLOCK_READONLY are accepted (the bits stay as
//   they were: memory surfaces lose nothing). A second lock before
//   UnlockRect, a rectangle outside the surface or an unlock without lock
//   is D3DERR_INVALIDCALL.
// - The device manager: a device is set with ResetDevice and the token of
//   DXVA2CreateDirect3DDeviceManager9 (a wrong token E_INVALIDARG). Handles
//   are opened per caller; a handle becomes stale (DXVA2_E_NEW_VIDEO_DEVICE)
//   when the device is replaced. LockDevice gives the device with a
//   reference; while another handle holds the lock, a non-blocking lock is
//   DXVA2_E_VIDEO_DEVICE_LOCKED and a blocking one waits. Without a device
//   OpenDeviceHandle is DXVA2_E_NOT_INITIALIZED; unknown handles E_HANDLE.
//
// Only the operations this system calls are declared, in the order the
// Direct3D interfaces give them.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "types/wintypes.h"
#include "window/window.h"

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
};

enum D3DPOOL : uint32_t {
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
  D3DPOOL_SCRATCH = 3,
};

enum D3DDEVTYPE : uint32_t {
  D3DDEVTYPE_HAL = 1,
  D3DDEVTYPE_REF = 2,
  D3DDEVTYPE_SW = 3,
};

enum D3DRESOURCETYPE : uint32_t {
  D3DRTYPE_SURFACE = 1,
};

enum D3DSWAPEFFECT : uint32_t {
  D3DSWAPEFFECT_DISCARD = 1,
  D3DSWAPEFFECT_FLIP = 2,
  D3DSWAPEFFECT_COPY = 3,
};

constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
constexpr HRESULT DXVA2_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80041000);
constexpr HRESULT DXVA2_E_NEW_VIDEO_DEVICE = static_cast<HRESULT>(0x80041001);
constexpr HRESULT DXVA2_E_VIDEO_DEVICE_LOCKED = static_cast<HRESULT>(0x80041002);

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

struct D3DLOCKED_RECT {
  INT Pitch;
  void* pBits;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  uint32_t MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  uint32_t MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

LUMI_DEFINE_GUID(IID_IDirect3D9, 0x81BDCBCA, 0x64D4, 0x426D, 0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27, 0x5C);
LUMI_DEFINE_GUID(IID_IDirect3DDevice9, 0xD0223B96, 0xBF7A, 0x43FD, 0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82, 0xB9, 0xEB);
LUMI_DEFINE_GUID(IID_IDirect3DSurface9, 0x0CFBAF3A, 0x9FF6, 0x429A, 0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B);
LUMI_DEFINE_GUID(IID_IDirect3DDeviceManager9, 0xA0CADE0F, 0x06D5, 0x4CF4, 0xA1, 0xC7, 0xF3, 0xCD, 0xD7, 0x25, 0xAA,
                 0x75);

struct IDirect3D9;
struct IDirect3DDevice9;

struct IDirect3DSurface9 : IUnknown {
  static constexpr const GUID& kIid = IID_IDirect3DSurface9;
  virtual HRESULT GetDevice(IDirect3DDevice9** out) = 0;
  virtual HRESULT GetDesc(D3DSURFACE_DESC* out) = 0;
  virtual HRESULT LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

struct IDirect3DDevice9 : IUnknown {
  static constexpr const GUID& kIid = IID_IDirect3DDevice9;
  virtual HRESULT GetDirect3D(IDirect3D9** out) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** out, HANDLE* shared) = 0;
};

struct IDirect3D9 : IUnknown {
  static constexpr const GUID& kIid = IID_IDirect3D9;
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) = 0;
};

struct IDirect3DDeviceManager9 : IUnknown {
  static constexpr const GUID& kIid = IID_IDirect3DDeviceManager9;
  virtual HRESULT ResetDevice(IDirect3DDevice9* device, UINT token) = 0;
  virtual HRESULT OpenDeviceHandle(HANDLE* out) = 0;
  virtual HRESULT CloseDeviceHandle(HANDLE handle) = 0;
  virtual HRESULT TestDevice(HANDLE handle) = 0;
  virtual HRESULT LockDevice(HANDLE handle, IDirect3DDevice9** out, BOOL block) = 0;
  virtual HRESULT UnlockDevice(HANDLE handle, BOOL save_state) = 0;
  virtual HRESULT GetVideoService(HANDLE handle, REFIID iid, void** out) = 0;
};

LUMI_PLATFORM_API IDirect3D9* Direct3DCreate9(UINT sdk_version);
LUMI_PLATFORM_API HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* token, IDirect3DDeviceManager9** out);
