/*
 * Allocates, measures and frees length-prefixed UTF-16 strings and gives them an owner. Callers
 * hold a pointer four bytes into the block; freeing and measuring step back over the prefix, so
 * they need exactly the pointer the allocator returned. BStr passes ownership through Attach and
 * Detach, and Out empties it before lending its slot.
 */
#include "types/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "types/text.h"

// Layout: [uint32 byte length][text][NUL]; the BSTR points at the text.
BSTR SysAllocStringLen(const char16_t* text, UINT length) {
  // Keeps prefix, text and terminator within 32 bits: the longest text is 2147483643 units.
  if (length > (std::numeric_limits<uint32_t>::max() - 8) / 2) return nullptr;
  const size_t bytes = static_cast<size_t>(length) * 2;
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* out = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  // Null text gives a zeroed buffer of the asked length for the caller to fill.
  if (text) {
    std::memcpy(out, text, bytes);
  } else {
    std::memset(out, 0, bytes);
  }
  out[length] = 0;
  return out;
}

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(lumi::WStrLen(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof prefix);
  return prefix;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

namespace lumi {

BStr::BStr(const std::u16string& text)
    : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

BStr& BStr::operator=(BStr&& other) noexcept {
  if (this != &other) Attach(other.Detach());
  return *this;
}

void BStr::Attach(BSTR value) {
  SysFreeString(value_);
  value_ = value;
}

BSTR* BStr::Out() {
  Attach(nullptr);
  return &value_;
}

}  // namespace lumi
