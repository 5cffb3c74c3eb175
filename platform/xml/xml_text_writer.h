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
//
// The text is appended to the string in place: whenever no element is open,
// and once the writer is gone, the string holds exactly what was written;
// while elements are open its end may hold room not yet written. A writer
// that overwrites starts at the string's beginning and uses what the string
// held as room; it cuts the string to what it wrote only once it is gone, so
// that a string kept from one text to the next is not cleared and grown
// again each time.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "types/hresult.h"

namespace lumi {

class LUMI_PLATFORM_API XmlTextWriter {
 public:
  enum class Mode { kAppend, kOverwrite };
  // Appends to `out` (or overwrites it), which outlives the writer.
  explicit XmlTextWriter(std::string* out, Mode mode = Mode::kAppend)
      : out_(*out),
        next_(out->data() + (mode == Mode::kAppend ? out->size() : 0)),
        room_end_(out->data() + out->size()),
        settle_between_(mode == Mode::kAppend) {}
  ~XmlTextWriter() { Settle(); }
  XmlTextWriter(const XmlTextWriter&) = delete;
  XmlTextWriter& operator=(const XmlTextWriter&) = delete;

  void Declaration();
  // Opens an element; `name` is a plain ASCII name that outlives the element.
  void Start(std::string_view name) {
    char* to = Room(name.size() + 2);
    if (start_tag_open_) *to++ = '>';
    *to++ = '<';
    next_ = Put(to, name);
    open_.push_back(name);
    start_tag_open_ = true;
  }
  // An attribute of the element opened last, in its start tag.
  void Attribute(std::string_view name, std::u16string_view value);
  // The same for a value that is plain ASCII text that needs no escape.
  void AsciiAttribute(std::string_view name, std::string_view value) {
    char* to = Room(name.size() + value.size() + 4);
    *to++ = ' ';
    to = Put(to, name);
    *to++ = '=';
    *to++ = '"';
    to = Put(to, value);
    *to = '"';
    next_ = to + 1;
  }
  // An attribute of AsciiElement.
  struct AsciiText {
    std::string_view name;
    std::string_view value;
  };
  // An element without children whose attributes, given in name order, are
  // all plain ASCII text that needs no escape: <NAME A="a" B="b"/>, made
  // room for once.
  void AsciiElement(std::string_view name, std::initializer_list<AsciiText> attributes) {
    size_t size = name.size() + 4;
    for (const AsciiText& attribute : attributes) size += attribute.name.size() + attribute.value.size() + 4;
    char* to = Room(size);
    if (start_tag_open_) *to++ = '>';
    *to++ = '<';
    to = Put(to, name);
    for (const AsciiText& attribute : attributes) {
      *to++ = ' ';
      to = Put(to, attribute.name);
      *to++ = '=';
      *to++ = '"';
      to = Put(to, attribute.value);
      *to++ = '"';
    }
    to[0] = '/';
    to[1] = '>';
    next_ = to + 2;
    start_tag_open_ = false;
    if (open_.empty()) SettleBetween();
  }
  // Closes the element opened last.
  void End() {
    if (open_.empty()) return;
    const std::string_view name = open_.back();
    open_.pop_back();
    char* to = Room(name.size() + 3);
    if (start_tag_open_) {
      *to++ = '/';
      *to++ = '>';
      start_tag_open_ = false;
    } else {
      *to++ = '<';
      *to++ = '/';
      to = Put(to, name);
      *to++ = '>';
    }
    next_ = to;
    if (open_.empty()) SettleBetween();
  }
  // Makes the string hold `size` more bytes without moving its text again
  // (no room is cleared: what is written grows into it).
  void Reserve(size_t size) {
    const size_t used = static_cast<size_t>(next_ - out_.data());
    const size_t room = static_cast<size_t>(room_end_ - out_.data());
    out_.reserve(used + size);
    next_ = out_.data() + used;
    room_end_ = out_.data() + room;
  }
  // False once a value held a character XML cannot carry.
  bool ok() const { return ok_; }
  // Cuts the string to what is written (as the writer does once it is gone).
  void Settle() {
    const size_t used = static_cast<size_t>(next_ - out_.data());
    if (out_.size() != used) out_.resize(used);
    room_end_ = next_;
  }

 private:
  // Where `size` more bytes can be written, at the end of what is written.
  char* Room(size_t size) {
    if (static_cast<size_t>(room_end_ - next_) < size) Grow(size);
    return next_;
  }
  void Grow(size_t size);
  // Names and values are mostly a few bytes: those are copied in two
  // overlapping moves of fixed size rather than by a call.
  static char* Put(char* to, std::string_view text) {
    const char* from = text.data();
    const size_t size = text.size();
    if (size >= 8 && size <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size < 4) {
      if (size != 0) {  // first, middle and last cover one to three
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
      }
    } else {
      std::memcpy(to, from, size);
    }
    return to + size;
  }
  // Between top-level parts: an appending writer settles, one that
  // overwrites keeps its room.
  void SettleBetween() {
    if (settle_between_) Settle();
  }

  std::string& out_;
  // The end of what is written and the end of the room after it, both in
  // the string's text.
  char* next_;
  char* room_end_;
  std::vector<std::string_view> open_;
  const bool settle_between_;
  bool start_tag_open_ = false;
  bool ok_ = true;
};

}  // namespace lumi
