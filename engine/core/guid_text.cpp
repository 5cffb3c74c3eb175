#include "core/guid_text.h"

#include <cstring>
#include <string>

#include "types/text.h"

namespace {

// A hex digit of either case, or -1.
int HexDigit(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  c |= 0x20;  // lower case
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// Accumulates the hex digits of text[from, from + count), skipping others.
template <typename Ch>
uint32_t ReadField(const Ch* text, int from, int count) {
  uint32_t value = 0;
  for (int i = from; i < from + count; ++i) {
    const int d = HexDigit(static_cast<unsigned>(text[i]));
    if (d >= 0) value = (value << 4) + static_cast<uint32_t>(d);
  }
  return value;
}

// The fields of the first 36 characters of `text`, which has them.
template <typename Ch>
void ReadGuid(GUID* out, const Ch* text) {
  out->Data1 = ReadField(text, 0, 8);
  out->Data2 = static_cast<uint16_t>(ReadField(text, 9, 4));
  out->Data3 = static_cast<uint16_t>(ReadField(text, 14, 4));
  static const int kBytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<uint8_t>(ReadField(text, kBytes[i], 2));
}

}  // namespace

GUID* GuidFromString(GUID* out, const char* text) {
  if (!out) return out;
  *out = GUID_NULL;
  if (!text || strnlen(text, 36) < 36) return out;
  ReadGuid(out, text);
  return out;
}

GUID* GuidFromWideString(GUID* out, const char16_t* text) {
  if (!out) return out;
  // The parse reads the first 36 bytes of the text's UTF-8 form, and needs
  // 36 of them: the first 37 characters give exactly those (a surrogate
  // pair cut after the 37th changes only later bytes). Plain ASCII, the
  // usual case, is its own UTF-8 form and is read where it lies.
  size_t length = 0;
  bool ascii = true;
  for (; text && length < 37 && text[length]; ++length) {
    if (text[length] >= 0x80) ascii = false;
  }
  if (!ascii) {
    char buffer[40];
    lumi::CopyToField(buffer, sizeof buffer, lumi::Utf16ToUtf8(std::u16string_view(text, length)));
    return GuidFromString(out, buffer);
  }
  *out = GUID_NULL;
  if (length >= 36) ReadGuid(out, text);
  return out;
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
