/*
 * Reads and writes ini values in two ways. ReadString and WriteString go through the Windows
 * profile calls, while ReadRawString scans the file itself so that quotes around a value survive.
 * Each call works from the path alone and keeps nothing in memory between calls.
 */
#include "ini_file.h"

#include <fstream>
#include <sstream>

#include "ini/ini.h"
#include "paths/paths.h"
#include "types/text.h"

namespace lumi::instavo {

namespace {

// A read holds 1023 characters with the terminator, so a value keeps its
// first 1022 characters.
constexpr size_t kReadBufferSize = 1023;

}  // namespace

std::string CIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  char buffer[kReadBufferSize] = {};
  const DWORD length =
      GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer, sizeof buffer, path_.c_str());
  // The length excludes the terminator, and the clamp keeps the copy inside the buffer.
  return std::string(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
}

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string CIniFile::ReadRawString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
  // A stream needs the native form of the path, whereas the profile calls take it as stored.
  std::ifstream in(ToNativePath(path_), std::ios::binary);
  if (!in.is_open()) return fallback;
  bool in_section = false;
  bool section_seen = false;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Only the first section of a name counts, as for the profile calls.
      const size_t close = line.find(']');
      // For "[Path]" the bracket is at 5, so 4 characters are taken. Without a closing bracket the
      // rest of the line is the name.
      const std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // The next header ends the wanted section, so a key missing from it yields the fallback.
      if (in_section) break;
      in_section = !section_seen && EqualsNoCase(name, section);
      section_seen = section_seen || in_section;
      continue;
    }
    const size_t equals = line.find('=');
    if (!in_section || equals == std::string::npos || !EqualsNoCase(Trim(line.substr(0, equals)), key)) continue;
    std::string value = Trim(line.substr(equals + 1));
    // Same 1022-character limit as ReadString, so both reads cut long values alike.
    if (value.size() > kReadBufferSize - 1) value.resize(kReadBufferSize - 1);
    return value;
  }
  return fallback;
}

bool CIniFile::WriteString(const std::string& section, const std::string& key, const std::string& text) const {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), text.c_str(), path_.c_str()) != FALSE;
}

}  // namespace lumi::instavo
