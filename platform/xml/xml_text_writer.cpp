#include "xml/xml_text_writer.h"

#include <cstring>

namespace lumi {
namespace {

bool NeedsNoEscape(char16_t c) { return c >= 0x20 && c < 0x80 && c != u'&' && c != u'<' && c != u'"'; }

}  // namespace

void XmlTextWriter::Declaration() { out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"; }

void XmlTextWriter::CloseStartTag() {
  if (start_tag_open_) out_ += '>';
  start_tag_open_ = false;
}

void XmlTextWriter::Start(const char* name) {
  CloseStartTag();
  out_ += '<';
  out_ += name;
  open_.push_back(name);
  start_tag_open_ = true;
}

void XmlTextWriter::AsciiAttribute(const char* name, std::string_view value) {
  // One growth of the text for the whole attribute: a file holds many.
  const size_t name_length = std::strlen(name);
  const size_t at = out_.size();
  out_.resize(at + name_length + value.size() + 4);
  char* to = &out_[at];
  *to++ = ' ';
  std::memcpy(to, name, name_length);
  to += name_length;
  *to++ = '=';
  *to++ = '"';
  std::memcpy(to, value.data(), value.size());
  to[value.size()] = '"';
}

void XmlTextWriter::Attribute(const char* name, std::u16string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  for (size_t i = 0; i < value.size(); ++i) {
    // A run of printable ASCII that needs no escape goes in at once.
    size_t end = i;
    while (end < value.size() && NeedsNoEscape(value[end])) ++end;
    if (end > i) {
      const size_t at = out_.size();
      out_.resize(at + (end - i));
      char* to = &out_[at];
      for (size_t k = i; k < end; ++k) *to++ = static_cast<char>(value[k]);
      i = end;
      if (i == value.size()) break;
    }
    const char16_t c = value[i];
    if (c >= 0x20 && c < 0x80) {
      switch (c) {
        case u'&': out_ += "&amp;"; break;
        case u'<': out_ += "&lt;"; break;
        case u'"': out_ += "&quot;"; break;
        default: out_ += static_cast<char>(c);
      }
      continue;
    }
    if (c < 0x20) {
      if (c == 0) break;
      if (c == u'\t') out_ += "&#x9;";
      else if (c == u'\n') out_ += "&#xA;";
      else if (c == u'\r') out_ += "&#xD;";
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
      out_ += static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
      out_ += static_cast<char>(0xE0 | (code >> 12));
      out_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
      out_ += static_cast<char>(0xF0 | (code >> 18));
      out_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    out_ += static_cast<char>(0x80 | (code & 0x3F));
  }
  out_ += '"';
}

void XmlTextWriter::End() {
  if (open_.empty()) return;
  if (start_tag_open_) {
    out_ += "/>";
    start_tag_open_ = false;
  } else {
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
  }
  open_.pop_back();
}

}  // namespace lumi
