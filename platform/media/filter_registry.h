// The filter registry: which filters intelligent connect may insert, and
// the device categories that ICreateDevEnum enumerates.
//
// Promises:
// - A registered filter is HKCR "CLSID\{clsid}" (default value: friendly
//   name; "InprocServer32" default: module) plus the category entry
//   "CLSID\{category}\Instance\{clsid}" with the values FriendlyName (text),
//   CLSID (text), Merit (DWORD), Order (DWORD, registration sequence),
//   InputTypes and OutputTypes (text: "{major}/{sub}" items joined by ";",
//   a null id matching any). The legacy filter category holds the filters
//   intelligent connect considers.
// - The system's own filters (the stand-ins) are always registered in the
//   process, ahead of anything in HKCR; HKCR entries follow in Order.
// - Candidates for a pin come by merit (high first), then registration
//   order; filters at or below MERIT_DO_NOT_USE are never candidates.
// - Device categories: the audio renderer category lists "Default
//   DirectSound Device", "DirectSound: <device>" for every sound device,
//   "Default WaveOut Device" and "<device>" for waveOut; capture, data
//   transform and DMO categories list what HKCR holds for them. Each
//   moniker's property bag answers FriendlyName and CLSID, and it binds to
//   IBaseFilter by creating the class.
#pragma once

#include <string>
#include <vector>

#include "media/device_interfaces.h"

constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

namespace lumi {

// Intelligent connect inserts at most this many filters between two pins.
constexpr int kMaxConnectDepth = 5;

struct RegisteredFilter {
  CLSID clsid = GUID_NULL;
  CLSID category = GUID_NULL;
  std::u16string friendly_name;
  DWORD merit = MERIT_DO_NOT_USE;
  DWORD order = 0;
  std::vector<MediaType> input_types;   // partial types
  std::vector<MediaType> output_types;  // partial types
  std::u16string module;                // InprocServer32, empty for in-process classes
};

// Writes a filter's HKCR entries (category: CLSID_LegacyAmFilterCategory
// unless given); the next Order is taken from the category's "NextOrder".
LUMI_MEDIA_API HRESULT RegisterFilter(const RegisteredFilter& filter);
LUMI_MEDIA_API HRESULT UnregisterFilter(REFCLSID clsid, REFCLSID category);

// Every filter of a category: the built-in ones first, then HKCR by Order.
LUMI_MEDIA_API std::vector<RegisteredFilter> FiltersInCategory(REFCLSID category);

// Candidates that accept one of `types` on an input pin, by merit then
// order.
LUMI_MEDIA_API std::vector<RegisteredFilter> FindFiltersForTypes(const std::vector<MediaType>& types);

// A moniker for a registered filter or device.
LUMI_MEDIA_API HRESULT CreateFilterMoniker(const RegisteredFilter& filter, IMoniker** out);

// Sound devices the audio renderer category shows (from /proc/asound/cards);
// tests replace the list.
LUMI_MEDIA_API std::vector<std::u16string> SoundDeviceNames();
LUMI_MEDIA_API void SetSoundDeviceNamesForTesting(const std::vector<std::u16string>* names);

// The built-in (system) filters, registered in process.
LUMI_MEDIA_API const std::vector<RegisteredFilter>& BuiltInFilters();

}  // namespace lumi

namespace lumi {
// True when one of `types` fits one of the filter's input types.
LUMI_MEDIA_API bool RegisteredFilterAccepts(const RegisteredFilter& filter, const std::vector<MediaType>& types);
}  // namespace lumi
