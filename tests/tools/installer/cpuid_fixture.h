// Builds CPUID fixture text for the install tool's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace lumi::instavo::test {

// Four bytes of text as a little-endian register, as CPUID packs them.
inline uint32_t Reg(const std::string& text, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char c = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    value |= static_cast<uint32_t>(c) << (8 * i);
  }
  return value;
}

inline std::string Leaf(uint32_t leaf, uint32_t subleaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  char line[96];
  std::snprintf(line, sizeof line, "%x %x %x %x %x %x\n", leaf, subleaf, eax, ebx, ecx, edx);
  return line;
}

// Leaf 0 with the vendor text (EBX, EDX, ECX order).
inline std::string VendorLeaf(const std::string& vendor, uint32_t max_leaf) {
  return Leaf(0, 0, max_leaf, Reg(vendor, 0), Reg(vendor, 8), Reg(vendor, 4));
}

// Leaves 0x80000000 and 0x80000002..4 carrying a brand string.
inline std::string BrandLeaves(const std::string& brand) {
  std::string text = Leaf(0x80000000u, 0, 0x80000004u, 0, 0, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    const size_t at = i * 16;
    text += Leaf(0x80000002u + i, 0, Reg(brand, at), Reg(brand, at + 4), Reg(brand, at + 8), Reg(brand, at + 12));
  }
  return text;
}

}  // namespace lumi::instavo::test
