// CAgentIniFile: one ini file of the agent (Windows or native path).
#pragma once

#include <string>

#include "types/wintypes.h"

class CAgentIniFile {
 public:
  explicit CAgentIniFile(std::u16string path) : path_(std::move(path)) {}
  virtual ~CAgentIniFile() = default;

  // At most 2047 characters; the default when the file or key is missing.
  std::u16string ReadString(const char16_t* section, const char16_t* key, const char16_t* default_value) const;
  int32_t ReadInt(const char16_t* section, const char16_t* key, int32_t default_value) const;
  BOOL WriteString(const char16_t* section, const char16_t* key, const char16_t* text) const;
  // Written as unsigned decimal text.
  BOOL WriteInt(const char16_t* section, const char16_t* key, int32_t value) const;

  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};
