// Settings that point the agent's online services at loopback fakes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PyHubnote/shell_messenger.h"
#include "paths/paths.h"
#include "registry/registry.h"

// Writes one REG_SZ value of the upload settings (HKCU).
inline void SetUploadSetting(const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(0, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Ardentis\\Palmetry\\Uploads", 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &key, nullptr));
  ASSERT_EQ(0, RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)));
  RegCloseKey(key);
}

// Points "host:port" at the fake's loopback port in the connection
// redirect, in place of an earlier test's entry for it (the first entry for
// a host wins).
inline void AddRedirect(const std::string& host, uint16_t port, uint16_t fakePort) {
  const char* current = std::getenv("LUMIDISC_HTTP_CONNECT_TO");
  const std::string from = host + ":" + std::to_string(port) + ":";
  std::string value;
  std::string rest = current ? current : "";
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string entry = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    if (entry.empty() || entry.compare(0, from.size(), from) == 0) continue;
    value += entry + ",";
  }
  value += from + "127.0.0.1:" + std::to_string(fakePort);
  setenv("LUMIDISC_HTTP_CONNECT_TO", value.c_str(), 1);
}

// Makes the touch shell look installed, so the agent writes its messages.
inline void InstallTouchShell() {
  ASSERT_TRUE(lumi::EnsureFolder(lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData) + "/Ardentis/Palmetry"));
}

// The icon of the touch shell's message of `kind` ("Video", "Photo") as it
// stands, "(none)" when there is none.
inline std::u16string ShellMessageIcon(const char16_t* kind) {
  CShellMessenger messenger;
  auto record = std::make_unique<ShellFileRecord>();
  record->icon[0] = 0;
  if (!messenger.ReadShellFile(record.get(), kind)) return u"(none)";
  return record->icon;
}
