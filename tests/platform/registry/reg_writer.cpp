// Writes `count` DWORD values named <prefix><i> = i into HKCU\Shared, one
// transaction each, as a second process racing the first would.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/registry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reg_writer <prefix> <count>\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, "Shared", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    const DWORD value = static_cast<DWORD>(i);
    const std::string name = prefix + std::to_string(i);
    if (status == ERROR_SUCCESS) {
      status = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    if (key) RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
      std::fprintf(stderr, "reg_writer: %s: %s\n", name.c_str(), lumi::RegErrorText(status).c_str());
      return 1;
    }
  }
  return 0;
}
