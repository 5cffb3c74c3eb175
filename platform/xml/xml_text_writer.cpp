#include "xml/xml_text_writer.h"

namespace lumi {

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
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  out_ += value;
  out_ += '"';
}

void XmlTextWriter::Attribute(const char* name, std::u16string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  for (size_t i = 0; i < value.size(); ++i) {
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
