// Ini file wrapper of the install tool.
#pragma once

#include <string>

namespace lumi::instavo {

class CIniFile {
 public:
  explicit CIniFile(std::string path) : path_(std::move(path)) {}
  // The value, cut to 1022 characters, or the default.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
  // The value as written, enclosing quotes kept (the profile calls drop a
  // pair of quotes around the whole value), cut to 1022 characters; the
  // default when the file, section or key is missing.
  std::string ReadRawString(const std::string& section, const std::string& key, const std::string& fallback) const;
  bool WriteString(const std::string& section, const std::string& key, const std::string& text) const;

 private:
  std::string path_;  // Windows or native form
};

}  // namespace lumi::instavo
