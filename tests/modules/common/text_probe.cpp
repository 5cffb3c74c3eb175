/*
 * Repeats a followed by b, converted from UTF-8, count times; zero or less gives empty text.
 */
#include "text_probe.h"

#include "types/text.h"

std::u16string TextProbe::Join(const char16_t* a, const char* b, int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += a + lumi::Utf8ToUtf16(b);
  return out;
}
