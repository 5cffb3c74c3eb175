// A parsed ini document for code that reads many values at once.
#include <string>

#include "files/files.h"
#include "ini/ini.h"
#include "ini/ini_lines.h"
#include "paths/paths.h"
#include "types/text.h"

namespace lumi {

// Loads an ini text into memory and answers lookups from it. Load reads the file and passes it to
// Parse, which folds the classified lines into sections_; the lookups then search that list
// through Find and return copies. Load and Parse both clear sections_ first, so nothing of an
// earlier document survives, even when a load fails.
bool IniFile::Load(const std::string& path) {
  sections_.clear();
  const std::string native = ToNativePath(path);
  if (native.empty()) return false;
  std::string text;
  if (!ReadRegularFile(native, kMaxIniFileBytes, &text)) return false;
  Parse(text);
  return true;
}

void IniFile::Parse(const std::string& text) {
  sections_.clear();
  const ini::Document doc = ini::Parse(text);
  // Section that receives keys; null before the first header and inside a repeated section, so
  // keys there are dropped.
  Section* current = nullptr;
  for (const ini::Line& line : doc.lines) {
    if (line.kind == ini::Line::Kind::Section) {
      // A repeated section name adds nothing: lookups see the first, as the
      // profile calls do.
      current = nullptr;
      if (!Find(line.name)) {
        sections_.push_back(Section{line.name, {}});
        // Taken anew after each push_back, which may move the elements.
        current = &sections_.back();
      }
    } else if (line.kind == ini::Line::Kind::Key && current) {
      // The first of several equal keys wins: "a=1" then "A=2" keeps 1.
      bool seen = false;
      for (const Entry& entry : current->entries) seen = seen || EqualsNoCase(entry.key, line.name);
      if (!seen) current->entries.push_back(Entry{line.name, ini::Unquote(line.value)});
    }
  }
}

// The pointer holds only until sections_ changes.
const IniFile::Section* IniFile::Find(const std::string& section) const {
  for (const Section& s : sections_)
    if (EqualsNoCase(s.name, section)) return &s;
  return nullptr;
}

bool IniFile::Has(const std::string& section, const std::string& key) const {
  const Section* s = Find(section);
  if (!s) return false;
  for (const Entry& entry : s->entries)
    if (EqualsNoCase(entry.key, key)) return true;
  return false;
}

// A key with an empty value returns that empty value, not the fallback.
std::string IniFile::Get(const std::string& section, const std::string& key, const std::string& fallback) const {
  const Section* s = Find(section);
  if (!s) return fallback;
  for (const Entry& entry : s->entries)
    if (EqualsNoCase(entry.key, key)) return entry.value;
  return fallback;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

// An unknown section gives an empty list, just as one without keys does.
std::vector<std::string> IniFile::Keys(const std::string& section) const {
  std::vector<std::string> names;
  if (const Section* s = Find(section))
    for (const Entry& entry : s->entries) names.push_back(entry.key);
  return names;
}

}  // namespace lumi
