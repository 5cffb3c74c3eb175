/*
 * Splits an upload URL into scheme, host and path, checks each piece, and stores them with a
 * rebuilt URL; it also looks up named settings.
 */
#include "upload_request.h"

#include <algorithm>
#include <cctype>

bool CUploadRequest::SetUrl(const std::string& url) {
  bool secure;
  size_t rest;
  if (url.compare(0, 7, "http://") == 0) {
    secure = false;
    rest = 7;
  } else if (url.compare(0, 8, "https://") == 0) {
    secure = true;
    rest = 8;
  } else {
    return false;
  }
  if (url.find_first_of("?#") != std::string::npos) return false;
  const size_t slash = url.find('/', rest);
  const std::string authority = url.substr(rest, slash == std::string::npos ? std::string::npos : slash - rest);
  std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  if (authority.find('@') != std::string::npos) return false;  // user name or password
  std::string host = authority;
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    host = authority.substr(0, colon);
    const std::string port = authority.substr(colon + 1);
    // Compared as text, so an empty port or "0443" is refused.
    if (port != (secure ? "443" : "80")) return false;
  }
  const bool hostValid = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
  // Refuses blanks and control characters; bytes above 0x7F pass.
  const bool pathValid = std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
  if (!hostValid || !pathValid) return false;
  // Members change only after all checks have passed.
  host_ = host;
  path_ = path;
  secure_ = secure;
  url_ = std::string(secure ? "https://" : "http://") + host_ + path_;
  return true;
}

std::string CUploadRequest::Setting(const std::string& key) const {
  // Uses find because operator[] would insert a missing key and cannot be called in a const
  // method.
  const auto it = settings_.find(key);
  return it == settings_.end() ? std::string() : it->second;
}
