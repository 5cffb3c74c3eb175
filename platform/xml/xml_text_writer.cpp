#include "xml/xml_text_writer.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumi {
namespace {

bool NeedsNoEscape(char16_t c) { return c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'"'; }

// The most bytes one UTF-16 unit of a value becomes ("&quot;").
constexpr size_t kMostBytesPerUnit = 6;
// Room is made in steps of at least this much, so that the string grows
// (and its new end is cleared) rarely.
constexpr size_t kGrowthStep = 16384;

#if defined(__SSE2__)
// A bit pair per unit that needs an escape or more than one byte (signed
// compares: units from 0x8000 on count as below 0x20).
int EscapeMask(__m128i units) {
  const __m128i outside = _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)),
                                       _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F)));
  const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('&')),
                                       _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('<')),
                                                    _mm_cmpeq_epi16(units, _mm_set1_epi16('"'))));
  return _mm_movemask_epi8(_mm_or_si128(outside, special));
}
#endif

// Copies the leading units that need no escape, as one byte each, in
// blocks of eight or four (the last block may overlap the one before), and
// says how many it copied; the rest is left to the unit-by-unit loop.
size_t PutPlainRun(char* to, std::u16string_view value) {
  const size_t size = value.size();
#if defined(__SSE2__)
  const char16_t* from = value.data();
  if (size < 4) return 0;
  if (size < 8) {
    const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + size - 4));
    if (EscapeMask(_mm_unpacklo_epi64(head, tail)) != 0) return 0;
    const int head_bytes = _mm_cvtsi128_si32(_mm_packus_epi16(head, head));
    const int tail_bytes = _mm_cvtsi128_si32(_mm_packus_epi16(tail, tail));
    std::memcpy(to, &head_bytes, 4);
    std::memcpy(to + size - 4, &tail_bytes, 4);
    return size;
  }
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    if (EscapeMask(units) != 0) return i;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(units, units));
  }
  if (i < size) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size - 8));
    if (EscapeMask(units) != 0) return i;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + size - 8), _mm_packus_epi16(units, units));
    i = size;
  }
  return i;
#else
  (void)to;
  (void)size;
  return 0;
#endif
}

char* PutText(char* to, const char* text) {
  const size_t length = std::strlen(text);
  std::memcpy(to, text, length);
  return to + length;
}

}  // namespace

void XmlTextWriter::Grow(size_t size) {
  const size_t used = static_cast<size_t>(next_ - out_.data());
  out_.resize(used + std::max(size, kGrowthStep));
  next_ = out_.data() + used;
  room_end_ = out_.data() + out_.size();
}

void XmlTextWriter::Declaration() {
  static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
  next_ = Put(Room(kDeclaration.size()), kDeclaration);
  if (open_.empty()) SettleBetween();
}

void XmlTextWriter::Attribute(std::string_view name, std::u16string_view value) {
  char* to = Room(name.size() + 4 + kMostBytesPerUnit * value.size());
  *to++ = ' ';
  to = Put(to, name);
  *to++ = '=';
  *to++ = '"';
  const size_t plain = PutPlainRun(to, value);
  to += plain;
  for (size_t i = plain; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (NeedsNoEscape(c)) {
      *to++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0x20 && c < 0x80) {
      to = PutText(to, c == u'&' ? "&amp;" : c == u'<' ? "&lt;" : "&quot;");
      continue;
    }
    if (c < 0x20) {
      if (c == 0) break;
      if (c == u'\t') to = PutText(to, "&#x9;");
      else if (c == u'\n') to = PutText(to, "&#xA;");
      else if (c == u'\r') to = PutText(to, "&#xD;");
      else ok_ = false;
      continue;
    }
    uint32_t code = c;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((c - 0xD800u) << 10) + (value[++i] - 0xDC00u);
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      ok_ = false;
      continue;
    }
    if (code < 0x800) {
      *to++ = static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
      *to++ = static_cast<char>(0xE0 | (code >> 12));
      *to++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
      *to++ = static_cast<char>(0xF0 | (code >> 18));
      *to++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *to++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    *to++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  *to++ = '"';
  next_ = to;
}

}  // namespace lumi
