#include "xml/xml_text_writer.h"

#include <algorithm>

namespace lumi {
namespace {

bool NeedsNoEscape(char16_t c) { return c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'"'; }

// The most bytes one UTF-16 unit of a value becomes ("&quot;").
constexpr size_t kMostBytesPerUnit = 6;
// Room is made in steps of at least this much, so that the string grows
// (and its new end is cleared) rarely.
constexpr size_t kGrowthStep = 16384;

char* PutText(char* to, const char* text) {
  const size_t length = std::strlen(text);
  std::memcpy(to, text, length);
  return to + length;
}

}  // namespace

void XmlTextWriter::Grow(size_t size) { out_.resize(used_ + std::max(size, kGrowthStep)); }

void XmlTextWriter::Declaration() {
  static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
  used_ = static_cast<size_t>(Put(Room(kDeclaration.size()), kDeclaration) - out_.data());
  if (open_.empty()) Settle();
}

void XmlTextWriter::Attribute(std::string_view name, std::u16string_view value) {
  char* to = Room(name.size() + 4 + kMostBytesPerUnit * value.size());
  *to++ = ' ';
  to = Put(to, name);
  *to++ = '=';
  *to++ = '"';
  for (size_t i = 0; i < value.size(); ++i) {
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
  used_ = static_cast<size_t>(to - out_.data());
  if (open_.empty()) Settle();
}

}  // namespace lumi
