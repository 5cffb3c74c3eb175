// The HTTP service: WinINet's shape (session, connection, request) carried
// by libcurl. A library of its own (lumi_http), linked by the programs and
// modules that talk to web services.
//
// Promises:
// - HttpGlobalStartup runs libcurl's process-wide start once, however often
//   it is called; a session calls it itself.
// - A session has a user agent and either no proxy (Direct) or the proxy of
//   the environment (Preconfig). It reads the transport settings once, when
//   it is made: a CA file (LUMIDISC_HTTP_CA_FILE) that replaces only the
//   default bundle, the system's certificate folder staying, and a
//   connection redirect (LUMIDISC_HTTP_CONNECT_TO, "host:port:address:port"
//   entries separated by ','), which moves only the socket: the URL, the Host
//   header and the name TLS checks stay.
// - https always verifies the peer's certificate and its host name.
// - Nothing of a transfer is ever written to a log or standard error
//   (headers carry tokens).
// - Every request speaks HTTP/1.1 and has limits (HttpLimits): a connect
//   time-out, a low-speed limit, a time-out for the whole transfer and a cap
//   on the response's size; a response over the cap fails the request.
// - A request is sent whole (Send) or streamed (BeginSend with the total,
//   blocking Write calls that return once the chunk is handed to the
//   connection, EndSend). More bytes than announced are refused; fewer fail
//   EndSend. After a send the whole response is held: StatusCode,
//   RawHeaders, HeaderNumber, Available and Read answer from it.
// - Failures answer false (or null) and leave a WinINet error code in the
//   request's LastError and in the thread's GetLastError.
// - Abort on a session ends its running transfers at once, from any thread,
//   and is sticky: a transfer started afterwards fails at once with
//   ERROR_INTERNET_OPERATION_CANCELLED.
// - The status callback receives WinINet's ten connection states (values
//   below) on the thread that drives the request: resolving (host name),
//   name resolved, connecting and connected (the address), sending,
//   request sent (bytes), receiving, response received (bytes), closing and
//   closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "types/hresult.h"
#include "types/wintypes.h"

namespace lumi::http {

// WinINet's status values.
constexpr uint32_t kStatusResolvingName = 10;
constexpr uint32_t kStatusNameResolved = 11;
constexpr uint32_t kStatusConnectingToServer = 20;
constexpr uint32_t kStatusConnectedToServer = 21;
constexpr uint32_t kStatusSendingRequest = 30;
constexpr uint32_t kStatusRequestSent = 31;
constexpr uint32_t kStatusReceivingResponse = 40;
constexpr uint32_t kStatusResponseReceived = 41;
constexpr uint32_t kStatusClosingConnection = 50;
constexpr uint32_t kStatusConnectionClosed = 51;

// WinINet's error codes, as LastError values.
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;

constexpr uint16_t kDefaultHttpPort = 80;
constexpr uint16_t kDefaultHttpsPort = 443;

// Limits of every transfer (defaults in docs/porting.md).
struct HttpLimits {
  DWORD connectTimeoutMs = 30000;
  DWORD transferTimeoutMs = 300000;   // the whole request, 0: none
  uint32_t lowSpeedBytesPerSecond = 1;  // below this for lowSpeedSeconds fails
  DWORD lowSpeedSeconds = 60;
  uint64_t maxResponseBytes = 16u << 20;
};

enum class ProxyMode { Direct, Preconfig };

// status, information (host name or address), bytes (request sent,
// response received; 0 otherwise).
using StatusCallback = std::function<void(uint32_t status, const std::string& info, uint32_t bytes)>;

void HttpGlobalStartup();

// One request (HttpOpenRequest's handle). Moving it between threads is fine;
// using it from two threads at once is not.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  // Header lines, CRLF or LF separated ("Name: value"). A line with another
  // control character than a tab, or without a colon, refuses the whole set
  // (ERROR_INVALID_PARAMETER).
  virtual bool AddHeaders(const std::string& lines) = 0;
  virtual bool Send(const std::string& body) = 0;
  virtual bool BeginSend(uint64_t total) = 0;
  virtual bool Write(const void* data, size_t size) = 0;
  virtual bool EndSend() = 0;
  // The response's status (0 before one arrived).
  virtual int StatusCode() const = 0;
  virtual std::string RawHeaders() const = 0;
  // The named header's value as a decimal number; false when it is missing.
  virtual bool HeaderNumber(const std::string& name, uint64_t* value) const = 0;
  virtual size_t Available() const = 0;
  // Up to `size` bytes of the response; 0 at its end.
  virtual size_t Read(void* buffer, size_t size) = 0;
  // The rest of the response.
  std::string ReadToEnd();
  virtual DWORD LastError() const = 0;
};

class HttpSession {
 public:
  HttpSession(const std::string& userAgent, ProxyMode proxy, const HttpLimits& limits = HttpLimits());
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void SetStatusCallback(StatusCallback callback);
  // A request for `verb` on `object` (path and query) of scheme://host:port.
  // Null with LastError ERROR_INTERNET_OPERATION_CANCELLED once aborted.
  std::unique_ptr<HttpRequest> OpenRequest(const std::string& host, uint16_t port, bool secure,
                                           const std::string& verb, const std::string& object);
  // InternetOpenUrl: a GET of an "http://" or "https://" URL (lower-case
  // scheme; no user or password part), sent at once. The answer is held
  // whatever its status; read it with ReadToEnd. Null (LastError set) for
  // a URL that does not split or a failed transfer.
  std::unique_ptr<HttpRequest> OpenUrl(const std::string& url);
  void Abort();
  bool Aborted() const;

  // Applies the session's transport settings (CA file, redirect, proxy,
  // limits, verification, no verbose output) to a libcurl easy handle that
  // another layer drives (a SOAP stack's transport).
  void ConfigureHandle(void* curlHandle) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A URL's parts as OpenUrl takes them; false for another scheme, an empty
// host, a bad port or a user part.
struct UrlParts {
  std::string host;
  uint16_t port = kDefaultHttpPort;
  bool secure = false;
  std::string object;  // path and query, starting with '/'
};
bool SplitUrl(const std::string& url, UrlParts* parts);

// Decoders of the transport settings; exposed for tests.
std::string CaFileSetting();
std::string ConnectToSetting();

}  // namespace lumi::http
