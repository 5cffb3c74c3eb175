// GUID record with the Windows layout, comparison, and text forms.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "types/wintypes.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID keeps its Windows layout");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace lumi {

// Braced upper-case registry form: "{6BF52A52-394A-11D3-B153-00C04F79FAA6}".
LUMI_PLATFORM_API std::string GuidToString(const GUID& guid);
// The same 38 characters put at `out` (no terminator, no allocation), for
// writers that format many; returns the end.
LUMI_PLATFORM_API char* PutGuidString(char* out, const GUID& guid);
LUMI_PLATFORM_API std::u16string GuidToWString(const GUID& guid);
// Bare upper-case form without braces (36 characters).
LUMI_PLATFORM_API std::string GuidToBareString(const GUID& guid);

// Parses the braced or the bare form, any case. Anything else (wrong length,
// non-hex digit, misplaced dash or brace) fails and leaves `out` untouched.
LUMI_PLATFORM_API bool GuidFromString(const std::string& text, GUID& out);
LUMI_PLATFORM_API bool GuidFromWString(const std::u16string& text, GUID& out);

// A fresh random (version 4) GUID.
LUMI_PLATFORM_API GUID NewGuid();

struct GuidHash {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

}  // namespace lumi

// Defines a GUID constant from its parts, as DEFINE_GUID does.
#define LUMI_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
