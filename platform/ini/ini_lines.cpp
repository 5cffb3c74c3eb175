// Line model of ini texts shared by the profile calls and IniFile.
#include "ini/ini_lines.h"

#include "types/text.h"

namespace lumi::ini {

// Splits ini text into classified lines and joins them again. Each line keeps its raw text, so
// comments and lines that are neither section nor key survive a rewrite unchanged. The search
// functions work with indexes into doc.lines: FindSection gives the header's index, which
// SectionEnd and FindKey take. Inserting or removing lines makes later indexes stale.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

namespace {

// Blank lines, comments and lines without a usable key keep the default kind and only their raw
// text.
Line Classify(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  const std::string text = Trim(line.raw);
  if (text.empty() || text[0] == ';') return line;
  if (text[0] == '[') {
    const size_t close = text.find(']');
    line.kind = Line::Kind::Section;
    // A missing bracket is tolerated: "[main" names the section "main". Text after the bracket
    // stays in raw only.
    line.name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return line;
  }
  // Only the first '=' splits, so "a=b=c" is key "a" with value "b=c".
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return line;  // not a key: skipped
  line.name = Trim(text.substr(0, eq));
  if (line.name.empty()) return line;
  line.kind = Line::Kind::Key;
  line.value = Trim(text.substr(eq + 1));
  return line;
}

}  // namespace

Document Parse(const std::string& input) {
  Document doc;
  std::string_view text = input;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.bom = true;
    text.remove_prefix(3);
  }
  const size_t first_lf = text.find('\n');
  // The first line feed decides the ending for the whole document; Serialize writes it everywhere,
  // so mixed endings become uniform.
  if (first_lf != std::string_view::npos) doc.eol = first_lf > 0 && text[first_lf - 1] == '\r' ? "\r\n" : "\n";
  size_t start = 0;
  // A final line feed adds no empty line: "a\n" is one line with final_eol set.
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    const bool has_eol = lf != std::string_view::npos;
    if (!has_eol) lf = text.size();
    size_t end = lf;
    // The carriage return belongs to the ending, and must not stay in raw or Serialize would
    // double it.
    if (end > start && text[end - 1] == '\r') --end;
    doc.lines.push_back(Classify(std::string(text.substr(start, end - start))));
    // Overwritten on each pass, so the last line's state remains.
    doc.final_eol = has_eol;
    start = lf + 1;
  }
  return doc;
}

std::string Serialize(const Document& doc) {
  std::string out = doc.bom ? "\xEF\xBB\xBF" : "";
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    out += doc.lines[i].raw;
    // The last line gets an ending only if the input had one.
    if (i + 1 < doc.lines.size() || doc.final_eol) out += doc.eol;
  }
  return out;
}

Line MakeSection(const std::string& name) {
  Line line;
  line.kind = Line::Kind::Section;
  line.name = name;
  line.raw = "[" + name + "]";
  return line;
}

// Sets raw along with name and value, since raw is what Serialize writes.
Line MakeKey(const std::string& key, const std::string& value) {
  Line line;
  line.kind = Line::Kind::Key;
  line.name = key;
  line.value = value;
  line.raw = key + "=" + value;
  return line;
}

// Returns the first match, or -1, which must be ruled out before conversion to size_t.
ptrdiff_t FindSection(const Document& doc, const std::string& section) {
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    if (doc.lines[i].kind == Line::Kind::Section && EqualsNoCase(doc.lines[i].name, section))
      return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// One past the section's last line, so also where the next header stands or the document ends.
size_t SectionEnd(const Document& doc, size_t index) {
  size_t i = index + 1;
  while (i < doc.lines.size() && doc.lines[i].kind != Line::Kind::Section) ++i;
  return i;
}

// Expects the index of a section header; the result is an index into the whole document.
ptrdiff_t FindKey(const Document& doc, size_t index, const std::string& key) {
  const size_t end = SectionEnd(doc, index);
  for (size_t i = index + 1; i < end; ++i) {
    if (doc.lines[i].kind == Line::Kind::Key && EqualsNoCase(doc.lines[i].name, key)) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// Names differing only in case are listed once, in the spelling met first.
std::vector<std::string> SectionNames(const Document& doc) {
  std::vector<std::string> names;
  for (const Line& line : doc.lines) {
    if (line.kind != Line::Kind::Section) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || EqualsNoCase(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

// Covers the first section of that name only; keys under a later repeat are not listed.
std::vector<std::string> KeyNames(const Document& doc, const std::string& section) {
  std::vector<std::string> names;
  const ptrdiff_t index = FindSection(doc, section);
  if (index < 0) return names;
  const size_t end = SectionEnd(doc, static_cast<size_t>(index));
  for (size_t i = static_cast<size_t>(index) + 1; i < end; ++i) {
    const Line& line = doc.lines[i];
    if (line.kind != Line::Kind::Key) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || EqualsNoCase(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

// Removes one matching outer pair, which lets a value keep its outer blanks. The size check stops
// a lone quote from matching itself.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace lumi::ini
