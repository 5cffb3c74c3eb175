// BSTR: a length-prefixed, NUL-terminated UTF-16 buffer handed across
// component boundaries. The 32-bit byte length sits just before the text.
#pragma once

#include <string>

#include "types/wintypes.h"

using BSTR = char16_t*;

LUMI_PLATFORM_API BSTR SysAllocString(const char16_t* text);
LUMI_PLATFORM_API BSTR SysAllocStringLen(const char16_t* text, UINT length);
LUMI_PLATFORM_API void SysFreeString(BSTR text);
LUMI_PLATFORM_API UINT SysStringLen(BSTR text);
LUMI_PLATFORM_API UINT SysStringByteLen(BSTR text);

namespace lumi {

// Owns one BSTR and frees it on every path.
class LUMI_PLATFORM_API BStr {
 public:
  BStr() = default;
  explicit BStr(const char16_t* text) : value_(SysAllocString(text)) {}
  explicit BStr(const std::u16string& text);
  BStr(const BStr&) = delete;
  BStr& operator=(const BStr&) = delete;
  BStr(BStr&& other) noexcept : value_(other.Detach()) {}
  BStr& operator=(BStr&& other) noexcept;
  ~BStr() { SysFreeString(value_); }

  BSTR Get() const { return value_; }
  BSTR Detach() {
    BSTR v = value_;
    value_ = nullptr;
    return v;
  }
  void Attach(BSTR value);
  BSTR* Out();  // frees the current value, then hands out the slot
  UINT Length() const { return SysStringLen(value_); }
  std::u16string Str() const { return value_ ? std::u16string(value_, Length()) : std::u16string(); }

 private:
  BSTR value_ = nullptr;
};

}  // namespace lumi
