// Display adapter probes: the PCI vendor of the display adapter, the active
// GPU of switchable-graphics machines through the vendors' libraries, and a
// description of the first adapter. The adapters come from the platform's
// display walk (display/display.h), the boot display first, turned into
// Windows hardware-id strings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "types/hresult.h"

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
// The adapter description record (DXGI layout, UTF-16 text).
struct DXGI_ADAPTER_DESC {
  char16_t Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
};

constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);

// Cached once found; 0 when no device has a vendor; the system error code
// when the device list cannot be had (neither is cached).
uint32_t GetDisplayVendorId();
HRESULT DispatchGpuVendorProbe(int32_t* kind);
HRESULT GetAtiActiveGpu(int32_t* kind);
HRESULT GetNvidiaActiveGpu(int32_t* kind);
HRESULT GetDisplayAdapterDescription(DXGI_ADAPTER_DESC* out);

// "PCI\VEN_10DE&DEV_1C03&SUBSYS_85AE1043&REV_A1" for each display device,
// boot VGA first; false when the PCI device folder cannot be read.
bool EnumerateDisplayHardwareIds(std::vector<std::string>& ids);

// Test seams.
void SetDisplayHardwareIdsForTesting(std::optional<std::vector<std::string>> ids);
void SetSysfsRootForTesting(const std::string& root);   // "" restores "/sys"
void SetPciIdsPathForTesting(const std::string& path);  // "" restores the system database
void ResetDisplayVendorCacheForTesting();
// How many times the device list was read (tests check the cache).
int DisplayEnumerationCountForTesting();
