// Escaping of the texts that the uploads put into URLs, forms, headers and
// XML: every value from a user or a service goes through one of these.
#pragma once

#include <string>

namespace upload_text {

// RFC 3986: every byte but the unreserved ones as %XX (upper-case).
std::string PercentEncode(const std::string& text);
// One path segment: unreserved bytes and !$&'()*+,;=:@ kept, others %XX.
std::string PathSegmentEncode(const std::string& text);
// application/x-www-form-urlencoded: unreserved bytes kept, blank as '+'.
std::string FormEncode(const std::string& text);
// The reverse of FormEncode (for tests and fakes); bad escapes stay as written.
std::string FormDecode(const std::string& text);
// RFC 5023 Slug: '%' and bytes outside 0x20..0x7E as %XX.
std::string SlugEncode(const std::string& text);
// XML character data and attribute values: & < > " ' as entities.
std::string XmlEscape(const std::string& text);
// A multipart form-data name or file name: '"', CR and LF as %22, %0D, %0A.
std::string FormDataNameEscape(const std::string& text);
// True when the text can stand in a header value: no control character.
bool IsHeaderValueSafe(const std::string& text);

}  // namespace upload_text
