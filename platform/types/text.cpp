/*
 * Converts between UTF-8 and UTF-16 and does ASCII-only case folding, comparison and bounded
 * copying for both widths. Conversion goes one code point at a time: a sequence is decoded,
 * checked, then written in the other form, with U+FFFD in place of malformed input. The public
 * overloads for narrow and wide text share the templates in the unnamed namespace, so both widths
 * follow the same rules. Nothing here keeps state.
 */
#include "types/text.h"

#include <algorithm>
#include <cstring>

namespace lumi {
namespace {

// Takes three bytes in UTF-8 and one unit in UTF-16.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`; invalid or overlong input yields
// U+FFFD and consumes one byte so decoding always moves on.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and break
  // the comparisons below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra;
  char32_t cp;
  char32_t min;
  // The lead byte gives the number of continuation bytes, and `min` is the smallest code point
  // that needs this length. C0 80 would decode to 0, below 0x80, and is rejected as overlong.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte or a lead of 0xF8 and above.
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    // The end is tested before the byte is read. A truncated E2 82 gives two U+FFFD, since each of
    // its bytes is then retried as a lead.
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    // Six bits per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Surrogate values are refused too, since they are not characters and would form false pairs in
  // UTF-16.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}

// Does no checking; both the range and the absence of surrogates are up to the caller.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Bytes of a multi-byte UTF-8 sequence lie outside A-Z, so they pass unchanged.
template <typename Ch>
Ch Lower(Ch c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Ch>(c - 'A' + 'a') : c;
}
template <typename Ch>
Ch Upper(Ch c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Ch>(c - 'a' + 'A') : c;
}

// Orders by lower-cased units, so '_' (0x5F) sorts before any letter. When one text is a prefix of
// the other, the shorter comes first.
template <typename View>
int Compare(View a, View b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<uint32_t>(Lower(a[i]));
    const auto cb = static_cast<uint32_t>(Lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <typename Ch>
size_t CopyField(Ch* field, size_t capacity, std::basic_string_view<Ch> text) {
  if (!field || capacity == 0) return 0;
  // One place is reserved for the terminator. The limit counts units, not whole characters.
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + n, field);
  field[n] = Ch(0);
  return n;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = DecodeUtf8(text, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper part 0x3D gives D83D and lower part 0x200 gives DE00.
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Only a starting size; one unit can need up to three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high half counts as a pair only with a low half right after it, and the bounds test must
    // precede that read.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;  // lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

size_t WStrLen(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

char AsciiToLower(char c) { return Lower(c); }
char16_t AsciiToLower(char16_t c) { return Lower(c); }
char AsciiToUpper(char c) { return Upper(c); }
char16_t AsciiToUpper(char16_t c) { return Upper(c); }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = Lower(c);
  return out;
}
std::u16string AsciiLower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = Lower(c);
  return out;
}
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = Upper(c);
  return out;
}
std::u16string AsciiUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = Upper(c);
  return out;
}

// Different lengths can never be equal, so the size test saves the scan.
bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && Compare(a, b) == 0; }
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && Compare(a, b) == 0;
}
int CompareNoCase(std::string_view a, std::string_view b) { return Compare(a, b); }
int CompareNoCase(std::u16string_view a, std::u16string_view b) { return Compare(a, b); }

size_t CopyToField(char* field, size_t capacity, std::string_view text) { return CopyField(field, capacity, text); }
size_t CopyToField(char16_t* field, size_t capacity, std::u16string_view text) {
  return CopyField(field, capacity, text);
}

}  // namespace lumi
