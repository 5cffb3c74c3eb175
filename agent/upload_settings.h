// The settings of the agent's online services: host names, the SOAP
// endpoint, the category scheme and the developer key. Each is a REG_SZ
// value under "Software\Ardentis\Palmetry\Uploads", HKCU first, then HKLM,
// else the default below. No key or password is built in.
#pragma once

#include <cstdint>
#include <string>

// A service host as a setting gives it: "https://name[:port]" or
// "http://name[:port]".
struct ServiceHost {
  bool secure = true;
  std::string name;
  uint16_t port = 443;
  // "scheme://name" (with ":port" when it is not the scheme's own).
  std::string Prefix() const;
};

// False (and `host` unchanged) for text that is not such a host.
bool ParseServiceHost(const std::string& text, ServiceHost* host);

struct UploadSettings {
  ServiceHost videoLoginHost;   // "VideoLoginHost"
  ServiceHost videoApiHost;     // "VideoApiHost"
  ServiceHost videoUploadHost;  // "VideoUploadHost"
  std::string categoryScheme;   // "VideoCategoryScheme"
  std::string developerKey;     // "VideoDeveloperKey", empty by default
  std::string photoEndpoint;    // "PhotoSoapEndpoint"
  ServiceHost photoUploadHost;  // "PhotoUploadHost"
};

// Read at each call (a setting changed meanwhile applies to the next login
// or upload).
UploadSettings ReadUploadSettings();
