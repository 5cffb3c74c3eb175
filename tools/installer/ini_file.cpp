#include "ini_file.h"

#include "ini/ini.h"

namespace lumi::instavo {

std::string CIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  char buffer[1024] = {};
  const DWORD length =
      GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer, sizeof buffer, path_.c_str());
  return std::string(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
}

bool CIniFile::WriteString(const std::string& section, const std::string& key, const std::string& text) const {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), text.c_str(), path_.c_str()) != FALSE;
}

}  // namespace lumi::instavo
