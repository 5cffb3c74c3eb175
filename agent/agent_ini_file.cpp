/*
 * Reads and writes one ini file through the Windows profile functions, passing the stored path
 * with each call; the object itself holds no values.
 */
#include "agent_ini_file.h"

#include "ini/ini.h"
#include "types/format.h"

std::u16string CAgentIniFile::ReadString(const char16_t* section, const char16_t* key,
                                         const char16_t* default_value) const {
  char16_t buffer[2048] = {};
  GetPrivateProfileStringW(section, key, default_value, buffer, 2048, path_.c_str());
  return buffer;
}

int32_t CAgentIniFile::ReadInt(const char16_t* section, const char16_t* key, int32_t default_value) const {
  // The cast turns an unsigned 0xFFFFFFFF back into -1, so a negative default keeps its sign.
  return static_cast<int32_t>(GetPrivateProfileIntW(section, key, default_value, path_.c_str()));
}

BOOL CAgentIniFile::WriteString(const char16_t* section, const char16_t* key, const char16_t* text) const {
  return WritePrivateProfileStringW(section, key, text, path_.c_str());
}

BOOL CAgentIniFile::WriteInt(const char16_t* section, const char16_t* key, int32_t value) const {
  // A value of -1 is written as 4294967295.
  const std::u16string text = lumi::FormatW(u"%u", static_cast<uint32_t>(value));
  return WriteString(section, key, text.c_str());
}
