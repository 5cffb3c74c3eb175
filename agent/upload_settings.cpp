/*
 * Reads the upload settings from the registry and fills gaps with defaults. ReadUploadSettings
 * asks for each value through Setting, which tries the user's hive before the machine's; host
 * values then pass through ParseServiceHost, whose result Prefix can turn back into text. Nothing
 * is cached between calls.
 */
#include "upload_settings.h"

#include <algorithm>
#include <cctype>

#include "registry/registry.h"

namespace {

constexpr char kSettingsKey[] = "Software\\Ardentis\\Palmetry\\Uploads";

bool ReadText(HKEY root, const char* name, std::string* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  bool found = false;
  // The first query, without a buffer, yields the type and the size in bytes. If the value grows
  // before the second query, that one fails and the value counts as not found.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    std::string text(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) ==
        ERROR_SUCCESS) {
      // The size now tells how much was written. A stored "abc" with its terminator has size 4,
      // and the loop below trims it to three characters.
      text.resize(std::min<size_t>(size, text.size()));
      while (!text.empty() && text.back() == '\0') text.pop_back();
      *value = text;
      found = true;
    }
  }
  RegCloseKey(key);
  return found;
}

std::string Setting(const char* name, const std::string& fallback) {
  std::string value;
  // An empty value that exists counts as found, so it hides both the machine's value and the
  // fallback.
  if (ReadText(HKEY_CURRENT_USER, name, &value) || ReadText(HKEY_LOCAL_MACHINE, name, &value)) return value;
  return fallback;
}

ServiceHost HostSetting(const char* name, const char* fallback) {
  ServiceHost host;
  // The default goes in first; the next call overwrites it only when the setting parses.
  ParseServiceHost(fallback, &host);
  ParseServiceHost(Setting(name, fallback), &host);  // a malformed setting keeps the default
  return host;
}

}  // namespace

std::string ServiceHost::Prefix() const {
  std::string text = std::string(secure ? "https://" : "http://") + name;
  if (port != (secure ? 443 : 80)) text += ":" + std::to_string(port);
  return text;
}

bool ParseServiceHost(const std::string& text, ServiceHost* host) {
  ServiceHost parsed;
  size_t rest;
  if (text.compare(0, 8, "https://") == 0) {
    parsed.secure = true;
    parsed.port = 443;
    rest = 8;
  } else if (text.compare(0, 7, "http://") == 0) {
    parsed.secure = false;
    parsed.port = 80;
    rest = 7;
  } else {
    return false;
  }
  std::string authority = text.substr(rest);
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  const size_t colon = authority.find(':');
  parsed.name = authority.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    // At most five digits reach stoul, so it cannot throw; the range check then refuses 0 and
    // 65536 to 99999.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) return false;
    parsed.port = static_cast<uint16_t>(number);
  }
  if (parsed.name.empty() || !std::all_of(parsed.name.begin(), parsed.name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
      })) {
    return false;
  }
  *host = parsed;
  return true;
}

UploadSettings ReadUploadSettings() {
  UploadSettings settings;
  settings.videoLoginHost = HostSetting("VideoLoginHost", "https://www.google.com");
  settings.videoApiHost = HostSetting("VideoApiHost", "https://gdata.youtube.com");
  settings.videoUploadHost = HostSetting("VideoUploadHost", "https://uploads.gdata.youtube.com");
  // Plain texts are taken as stored, so unlike a malformed host, a malformed text does not fall
  // back to the default.
  settings.categoryScheme = Setting("VideoCategoryScheme", "http://gdata.youtube.com/schemas/2007/categories.cat");
  settings.developerKey = Setting("VideoDeveloperKey", "");
  settings.photoEndpoint = Setting("PhotoSoapEndpoint", "https://soap.picorra.com/PicorraCore/v2");
  settings.photoUploadHost = HostSetting("PhotoUploadHost", "https://upload.picorra.com");
  return settings;
}
