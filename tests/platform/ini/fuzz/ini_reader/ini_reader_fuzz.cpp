// The ini reader: the parsed document, and the profile calls that list
// sections and keys and read values, on the same file; then one write.
#include <cstdint>

#include "ini/ini.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = lumi::fuzz::PutFile("fuzz.ini", data, size);
  lumi::IniFile file;
  if (file.Load(path)) {
    for (const std::string& section : file.Sections()) {
      for (const std::string& key : file.Keys(section)) file.Get(section, key);
    }
  }
  char buffer[512];
  GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
  GetPrivateProfileStringA(buffer, nullptr, "", buffer, sizeof buffer, path.c_str());
  GetPrivateProfileStringA("Misc", "RC_ID", "", buffer, sizeof buffer, path.c_str());
  GetPrivateProfileIntA("AUDIO", "Volume", 3, path.c_str());
  WritePrivateProfileStringA("Misc", "RC_ID", "7", path.c_str());
  return 0;
}
