// A test-only class whose wrappers exercise the shared text typemaps.
#pragma once

#include <string>

class TextProbe {
 public:
  std::u16string Echo(const char16_t* text) { return text; }
  std::u16string EchoString(const std::u16string& text) { return text; }
  std::string EchoUtf8(const char* text) { return text; }
  std::string EchoUtf8String(const std::string& text) { return text; }
  // UTF-16 code units, so a test sees what crossed the boundary.
  int Units(const char16_t* text) { return static_cast<int>(std::u16string(text).size()); }
  int Bytes(const char* text) { return static_cast<int>(std::string(text).size()); }
  // Wide text with characters outside ASCII and outside the BMP.
  const char16_t* Fixed() { return u"Gr\u00fc\u00dfe \u6771\u4eac \U0001F3B5"; }
  // Two text parameters and a number, as the modules' methods take them.
  std::u16string Join(const char16_t* a, const char* b, int count);
};
