// Settings that point the agent's online services at loopback fakes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// Adds "host:port" → the fake's loopback port to the connection redirect.
inline void AddRedirect(const std::string& host, uint16_t port, uint16_t fakePort) {
  const char* current = std::getenv("LUMIDISC_HTTP_CONNECT_TO");
  std::string value = current ? current : "";
  if (!value.empty()) value += ",";
  value += host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(fakePort);
  setenv("LUMIDISC_HTTP_CONNECT_TO", value.c_str(), 1);
}
