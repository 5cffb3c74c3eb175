// Writes XML as text, straight into a byte string, in the form the XML
// library's serializer gives the same document (UTF-8):
// - the declaration <?xml version="1.0" encoding="UTF-8" standalone="no" ?>;
// - no white space between elements; an element without children as <NAME .../>;
// - attribute values in double quotes with & < " escaped as &amp; &lt;
//   &quot; and tab, line feed and carriage return as &#x9; &#xA; &#xD;.
// The serializer writes attributes in name order: callers give them so.
// A value stops at its first NUL (as the library's texts do). A character
// XML 1.0 cannot carry (other control characters, U+FFFE, U+FFFF, a lone
// surrogate) fails the writer, as it fails the serializer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/hresult.h"

namespace lumi {

class LUMI_PLATFORM_API XmlTextWriter {
 public:
  // Appends to `out`, which outlives the writer.
  explicit XmlTextWriter(std::string* out) : out_(*out) {}

  void Declaration();
  // Opens an element; `name` is a plain ASCII name that outlives the element.
  void Start(const char* name);
  void Attribute(const char* name, std::u16string_view value);
  // An attribute whose value is plain ASCII text that needs no escape.
  void AsciiAttribute(const char* name, std::string_view value);
  // Closes the element opened last.
  void End();
  // False once a value held a character XML cannot carry.
  bool ok() const { return ok_; }

 private:
  void CloseStartTag();

  std::string& out_;
  std::vector<const char*> open_;
  bool start_tag_open_ = false;
  bool ok_ = true;
};

}  // namespace lumi
