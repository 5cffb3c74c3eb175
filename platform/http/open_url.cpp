/*
 * Turns an absolute http or https URL into a GET request that has already been sent: SplitUrl
 * breaks the text into scheme, host, port and object, and OpenUrl opens the request on the session
 * from those parts.
 */
#include <cstdlib>
#include <string>

#include "http/http.h"

namespace lumi::http {

bool SplitUrl(const std::string& url, UrlParts* parts) {
  std::string rest;
  if (url.compare(0, 7, "http://") == 0) {
    parts->secure = false;
    parts->port = kDefaultHttpPort;
    rest = url.substr(7);
  } else if (url.compare(0, 8, "https://") == 0) {
    parts->secure = true;
    parts->port = kDefaultHttpsPort;
    rest = url.substr(8);
  } else {
    return false;
  }
  // The fragment goes first, so a / or ? inside it is not taken for the end of the host.
  rest = rest.substr(0, rest.find('#'));
  const size_t hostEnd = rest.find_first_of("/?");
  std::string authority = rest.substr(0, hostEnd);
  parts->object = hostEnd == std::string::npos ? "/" : rest.substr(hostEnd);
  if (parts->object.front() == '?') parts->object.insert(0, "/");
  if (authority.find('@') != std::string::npos) return false;  // no credentials in a URL
  const size_t colon = authority.rfind(':');
  // A colon starts a port only when no ] follows it: in [::1] it belongs to the address, in
  // [::1]:8080 it does not.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    // Five digits at most keep strtol in range; 99999 passes here and fails below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const long number = std::strtol(port.c_str(), nullptr, 10);
    if (number < 1 || number > 65535) return false;
    parts->port = static_cast<uint16_t>(number);
    authority.resize(colon);
  }
  parts->host = authority;
  return !parts->host.empty();
}

std::unique_ptr<HttpRequest> HttpSession::OpenUrl(const std::string& url) {
  UrlParts parts;
  if (!SplitUrl(url, &parts)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  std::unique_ptr<HttpRequest> request = OpenRequest(parts.host, parts.port, parts.secure, "GET", parts.object);
  if (!request || !request->Send(std::string())) return nullptr;
  return request;
}

}  // namespace lumi::http
