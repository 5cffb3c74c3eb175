/*
 * Encodes and checks text for the places an upload puts it: URLs, form bodies, headers, XML and
 * multipart names. Each function makes one pass over the bytes and returns a new string, and they
 * differ in which bytes they leave alone. Multi-byte characters are escaped byte by byte, so a
 * UTF-8 "é" becomes "%C3%A9" where percent escapes apply.
 */
#include "upload_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace upload_text {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The unsigned type keeps both indexes within 0 to 15: 0xE9 gives "%E9".
void AppendEscape(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentEncode(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::string PathSegmentEncode(const std::string& text) {
  static constexpr char kKept[] = "!$&'()*+,;=:@";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // strchr also finds the terminator, so a zero byte is excluded first. A '/' is not in the kept
    // set and is escaped, which keeps the text one segment.
    if (IsUnreserved(c) || (c != 0 && std::strchr(kKept, ch))) {
      out += ch;
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::string FormEncode(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      // A real '+' is escaped as "%2B", so FormDecode can tell it from a space.
      out += '+';
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::string FormDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // An incomplete or invalid escape falls through and is copied as it stands, so "%4" stays
      // "%4". Decoded output is not read again: "%2541" gives "%41".
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string SlugEncode(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Escaping '%' itself keeps the result reversible; spaces stay.
    if (c == '%' || c < 0x20 || c > 0x7E) {
      AppendEscape(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// Only input characters are examined, so the '&' of an inserted entity is not escaped again, but
// text that is already escaped is: "&lt;" becomes "&amp;lt;".
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += ch; break;
    }
  }
  return out;
}

// Escapes just what could end the quoted name or its header line; a '%' stays, so the result is
// not uniquely reversible.
std::string FormDataNameEscape(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += ch; break;
    }
  }
  return out;
}

// Accepts tabs, bytes above 0x7F and empty text; callers that need more must check it themselves.
bool IsHeaderValueSafe(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

}  // namespace upload_text
