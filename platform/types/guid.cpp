/*
 * Converts GUIDs to and from their registry text and creates random ones. Output runs through
 * PutHex and PutBareGuid into a stack buffer, with braces added around the bare form where wanted;
 * the wide form is converted from the narrow one. Parsing goes the other way: the length and
 * dashes are checked first, then ReadHex fills a local GUID that is handed over only when
 * complete. No state is kept between calls.
 */
#include "types/guid.h"

#include <cstdio>
#include <sys/random.h>

#include "types/text.h"

namespace lumi {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false on any non-hex character.
bool ReadHex(const std::string& s, size_t pos, int digits, uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    // There is no bounds check here, so the caller must ensure that `pos + digits` lies within the
    // string.
    const int v = HexValue(s[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(v);
  }
  return true;
}

}  // namespace

namespace {

// Writes `digits` upper-case hex digits of `value`, most significant first.
char* PutHex(char* out, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Filled from the right because the lowest four bits come off first: 0x1F with two digits puts
  // 'F' at index 1, then '1' at index 0.
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kHex[value & 0xF];
    value >>= 4;
  }
  return out + digits;
}

// The 36 characters of the registry form, without braces (built by hand:
// class lookups format ids on every activation).
char* PutBareGuid(char* out, const GUID& g) {
  out = PutHex(out, g.Data1, 8);
  *out++ = '-';
  out = PutHex(out, g.Data2, 4);
  *out++ = '-';
  out = PutHex(out, g.Data3, 4);
  *out++ = '-';
  out = PutHex(out, g.Data4[0], 2);
  out = PutHex(out, g.Data4[1], 2);
  *out++ = '-';
  for (int i = 2; i < 8; ++i) out = PutHex(out, g.Data4[i], 2);
  return out;
}

}  // namespace

std::string GuidToBareString(const GUID& g) {
  // Exactly 8+4+4+4+12 digits and 4 dashes, with no terminator, hence the explicit length below.
  char text[36];
  PutBareGuid(text, g);
  return std::string(text, sizeof text);
}

char* PutGuidString(char* out, const GUID& g) {
  out[0] = '{';
  PutBareGuid(out + 1, g);
  out[37] = '}';
  return out + 38;
}

std::string GuidToString(const GUID& g) {
  char text[38];
  PutGuidString(text, g);
  return std::string(text, sizeof text);
}

std::u16string GuidToWString(const GUID& g) { return Utf8ToUtf16(GuidToString(g)); }

bool GuidFromString(const std::string& text, GUID& out) {
  std::string bare;
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    bare = text.substr(1, 36);
  } else if (text.size() == 36) {
    bare = text;
  } else {
    return false;
  }
  // This relies on the length being 36, which the branches above guarantee.
  if (bare[8] != '-' || bare[13] != '-' || bare[18] != '-' || bare[23] != '-') return false;
  GUID g{};
  uint64_t v;
  if (!ReadHex(bare, 0, 8, v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(bare, 9, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(bare, 14, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // Offsets of the byte pairs; the jump from 21 to 24 steps over the dash at 23.
  static const size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(bare, kBytePos[i], 2, v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  out = g;
  return true;
}

bool GuidFromWString(const std::u16string& text, GUID& out) {
  // Text outside ASCII cannot be a GUID, so it is refused before conversion.
  for (char16_t c : text) {
    if (c > 0x7F) return false;
  }
  return GuidFromString(Utf16ToUtf8(text), out);
}

GUID NewGuid() {
  // Kernel randomness for every GUID: names made from them (pipe names, for
  // one) must not collide across processes.
  GUID g;
  size_t got = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&g);
  // getrandom may deliver fewer bytes than asked or be interrupted, so the loop continues from
  // `got` until all 16 are filled.
  while (got < sizeof g) {
    const ssize_t n = getrandom(bytes + got, sizeof g - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  // The top four bits become version 4: 0xABCD turns into 0x4BCD.
  g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFF) | 0x4000);
  // The top two bits become the variant 10, so 0xFF turns into 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace lumi
