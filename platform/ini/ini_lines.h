// Internal: an ini text as its lines, classified, so readers find values
// and writers change one line while every other line stays as it was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumi::ini {

struct Line {
  enum class Kind { Other, Section, Key };
  Kind kind = Kind::Other;
  std::string raw;    // the line as written, without its line end
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed
};

struct Document {
  std::vector<Line> lines;
  std::string eol = "\r\n";  // the line end the text uses (CR LF for new files)
  bool bom = false;          // started with a UTF-8 byte order mark
  bool final_eol = true;     // the last line had a line end
};

Document Parse(const std::string& text);
std::string Serialize(const Document& doc);
Line MakeSection(const std::string& name);
Line MakeKey(const std::string& key, const std::string& value);

// Index of the first section line named `section` (case-insensitive), or -1.
ptrdiff_t FindSection(const Document& doc, const std::string& section);
// One past the last line of the section starting at `index`.
size_t SectionEnd(const Document& doc, size_t index);
// Index of the first line of key `key` in the section at `index`, or -1.
ptrdiff_t FindKey(const Document& doc, size_t index, const std::string& key);

// Section names (first spelling of each) and the keys of the first section
// of a name, in file order.
std::vector<std::string> SectionNames(const Document& doc);
std::vector<std::string> KeyNames(const Document& doc, const std::string& section);

// A value with one pair of enclosing quotes ('...' or "...") removed.
std::string Unquote(const std::string& value);

std::string Trim(const std::string& text);

}  // namespace lumi::ini
