#include "core/guid_text.h"

#include <cstring>
#include <string>

#include "types/text.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accumulates the hex digits of text[from, from + count), skipping others.
uint32_t ReadField(const char* text, int from, int count) {
  uint32_t value = 0;
  for (int i = from; i < from + count; ++i) {
    const int d = HexDigit(text[i]);
    if (d >= 0) value = (value << 4) + static_cast<uint32_t>(d);
  }
  return value;
}

}  // namespace

GUID* GuidFromString(GUID* out, const char* text) {
  if (!out) return out;
  *out = GUID_NULL;
  if (!text || std::strlen(text) < 36) return out;
  char upper[37];
  for (int i = 0; i < 36; ++i) upper[i] = lumi::AsciiToUpper(text[i]);
  upper[36] = '\0';
  out->Data1 = ReadField(upper, 0, 8);
  out->Data2 = static_cast<uint16_t>(ReadField(upper, 9, 4));
  out->Data3 = static_cast<uint16_t>(ReadField(upper, 14, 4));
  static const int kBytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<uint8_t>(ReadField(upper, kBytes[i], 2));
  return out;
}

GUID* GuidFromWideString(GUID* out, const char16_t* text) {
  if (!out) return out;
  // The parse reads the first 36 bytes of the text's UTF-8 form, and needs
  // 36 of them: the first 37 characters give exactly those (a surrogate
  // pair cut after the 37th changes only later bytes). Plain ASCII, the
  // usual case, is narrowed in place.
  size_t length = 0;
  bool ascii = true;
  for (; text && length < 37 && text[length]; ++length) {
    if (text[length] >= 0x80) ascii = false;
  }
  char buffer[40];
  if (ascii) {
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(text[i]);
    buffer[length] = '\0';
  } else {
    lumi::CopyToField(buffer, sizeof buffer, lumi::Utf16ToUtf8(std::u16string_view(text, length)));
  }
  return GuidFromString(out, buffer);
}

const char* GuidToAnsiString(const GUID& guid) {
  // Per thread: the timeline worker and the client thread both print GUIDs.
  thread_local char buffer[40];
  lumi::CopyToField(buffer, sizeof buffer, lumi::GuidToString(guid));
  return buffer;
}

int IsGuidText(const char* text) {
  if (!text) return 0;
  for (int i = 0; i < 36; ++i) {
    const char c = lumi::AsciiToUpper(text[i]);
    if (c == '\0') return 0;
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return 0;
    } else if (HexDigit(c) < 0) {
      return 0;
    }
  }
  return 1;
}

GUID GuidFromText(const char* text) {
  GUID g;
  GuidFromString(&g, text);
  return g;
}
