/*
 * Runs HTTP requests over libcurl: each request has its own easy and multi handle, and the thread
 * that calls it drives the transfer. BeginSend only prepares it; Write and EndSend pump it through
 * Drive while libcurl's callbacks pull the body from the caller's buffer and collect headers and
 * body in memory. Requests share the session's State, which holds the settings, the status
 * callback, the abort flag and the set of multi handles to wake. Headers must be added before
 * BeginSend, EndSend must follow the last Write, and the answer is read after that.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>
#include <cctype>

#include "http.h"

namespace lumi::http {

namespace {

// An unset variable and one set to nothing both give "", so callers need only one test for "no
// setting".
std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

DWORD ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    // libcurl reports an untrusted chain and a wrong host name with this one code, so the two
    // cannot be told apart by LastError.
    case CURLE_PEER_FAILED_VERIFICATION:
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
      return ERROR_INTERNET_SEC_CERT_ERRORS;
    // OnRead ends a transfer with this code when the session is aborted or the body falls short;
    // EndSend replaces it in the second case.
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    // Responses over the cap end here too: a callback that refuses bytes gives CURLE_WRITE_ERROR,
    // which has no case of its own.
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// The colon test comes first, so an empty line is refused before front() is called on it. The
// comparison is on unsigned bytes; as plain char, bytes from 0x80 up could be negative and count
// as control characters.
bool IsHeaderLineSafe(const std::string& line) {
  if (line.find(':') == std::string::npos || line.front() == ':') return false;
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

}  // namespace

// Held by shared_ptr from the session and from each of its requests, so a request can outlive the
// HttpSession that opened it.
struct HttpSession::State {
  std::string userAgent;
  ProxyMode proxy = ProxyMode::Direct;
  HttpLimits limits;
  std::string caFile;
  // libcurl keeps the pointer to this list and does not copy it, so the list must live as long as
  // a handle configured with it is in use.
  curl_slist* connectTo = nullptr;
  std::mutex lock;
  StatusCallback callback;
  // Written under the lock but read without it in Drive and OnRead, hence atomic. Nothing sets it
  // back to false.
  std::atomic<bool> aborted{false};
  // Holds a multi handle from Register in BeginSend until the request is destroyed, so finished
  // requests stay in it as well.
  std::set<CURLM*> running;  // under lock

  ~State() { curl_slist_free_all(connectTo); }

  // The callback is copied under the lock and called outside it. The mutex is not recursive, so a
  // callback that called Abort or SetStatusCallback would otherwise deadlock.
  void Notify(uint32_t status, const std::string& info, uint32_t bytes) {
    StatusCallback copy;
    {
      std::lock_guard<std::mutex> guard(lock);
      copy = callback;
    }
    if (copy) copy(status, info, bytes);
  }

  void Configure(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for time-outs, which would not work with transfers on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    // An empty string turns proxies off, even those named in the environment. For Preconfig the
    // option is left unset, and libcurl then reads the environment variables itself.
    if (proxy == ProxyMode::Direct) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.transferTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedBytesPerSecond));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedSeconds));
    // Lets libcurl refuse a response by its announced length; OnBody counts the bytes that really
    // arrive, which also covers a response without a length.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxResponseBytes));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx answer is returned to the caller as it is, with its own status and headers.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  }
};

namespace {

// One request on its own easy and multi handle, driven on the caller's
// thread: the multi interface lets a streamed write return as soon as
// libcurl has taken its bytes.
class CurlRequest final : public HttpRequest {
 public:
  CurlRequest(std::shared_ptr<HttpSession::State> session, std::string url, std::string host, std::string verb)
      : session_(std::move(session)), url_(std::move(url)), host_(std::move(host)), verb_(std::move(verb)) {}

  ~CurlRequest() override {
    if (added_) {
      session_->Notify(kStatusClosingConnection, "", 0);
      // Must come before the multi handle is cleaned up. Abort wakes the handles of the set while
      // holding the same lock, so once this returns it can no longer touch this one. It does
      // nothing if Register had refused the handle.
      Unregister();
      curl_multi_remove_handle(multi_, easy_);
      session_->Notify(kStatusConnectionClosed, "", 0);
    }
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    // Freed after the easy handle, which only points to this list.
    curl_slist_free_all(headers_);
  }

  bool Init() {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    // A name with nothing after the colon tells libcurl to leave that header out. Without this it
    // may announce a larger body with "Expect: 100-continue" and wait for an interim answer before
    // sending.
    headers_ = curl_slist_append(headers_, "Expect:");
    return true;
  }

  // Lines are first collected and appended only when the whole set has passed, so a bad line
  // leaves the earlier headers as they were. For "A: 1\r\nB: 2" the first newline is at 5: the
  // line loses its CR, the next starts at 6 and runs to the end of the text.
  bool AddHeaders(const std::string& lines) override {
    if (begun_) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    std::vector<std::string> parsed;
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      std::string line = lines.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
      if (line.empty()) continue;
      if (!IsHeaderLineSafe(line)) return Fail(ERROR_INVALID_PARAMETER);
      parsed.push_back(line);
    }
    for (const std::string& line : parsed) headers_ = curl_slist_append(headers_, line.c_str());
    return true;
  }

  bool Send(const std::string& body) override {
    return BeginSend(body.size()) && (body.empty() || Write(body.data(), body.size())) && EndSend();
  }

  // Does no network work itself; the connection starts with the first Drive, in Write or EndSend.
  // begun_ is set before the later checks, so a request that fails here cannot be begun again.
  bool BeginSend(uint64_t total) override {
    if (begun_) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (session_->aborted) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    begun_ = true;
    total_ = total;
    session_->Configure(easy_);
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &CurlRequest::OnOpenSocket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    if (verb_ == "GET") {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
      if (total != 0) return Fail(ERROR_INVALID_PARAMETER);
    } else {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      // Gives libcurl the Content-Length, which is why Write and EndSend hold the caller to
      // exactly this total.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(total));
      curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlRequest::OnRead);
      curl_easy_setopt(easy_, CURLOPT_READDATA, this);
      if (verb_ != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb_.c_str());
    }
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    added_ = true;
    // The check above ran without the lock, so an Abort may have come in between. Register looks
    // again under the lock: either it sees the flag, or Abort finds the handle in the set.
    if (!Register()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    session_->Notify(kStatusResolvingName, host_, 0);
    return true;
  }

  // Lends the caller's buffer to OnRead and drives the transfer until all of it is taken. The
  // buffer is not copied as a whole first, so it must stay unchanged during the call.
  bool Write(const void* data, size_t size) override {
    if (!begun_ || ended_) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // sent_ never passes total_, so the subtraction cannot wrap. With 10 announced and 6 sent, 4
    // more bytes pass and 5 are refused, before anything has changed.
    if (size > total_ - sent_) return Fail(ERROR_INVALID_PARAMETER);  // never past the announced length
    if (size == 0) return true;
    pending_ = static_cast<const char*>(data);
    pendingSize_ = size;
    // OnRead pauses the upload when it has no bytes, so it must be resumed; pending_ is set first
    // so that the bytes are ready when libcurl asks.
    curl_easy_pause(easy_, CURLPAUSE_CONT);
    const bool ok = Drive([this] { return pendingSize_ == 0; });
    pending_ = nullptr;
    if (!ok) return false;
    if (pendingSize_ != 0) return Fail(ERROR_INTERNET_CONNECTION_ABORTED);  // transfer ended early
    return true;
  }

  bool EndSend() override {
    if (!begun_ || ended_) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    ended_ = true;
    if (sent_ != total_) {
      failed_ = true;  // the read callback aborts the short body
      curl_easy_pause(easy_, CURLPAUSE_CONT);
      // Lets OnRead abort the upload. Drive records a cancellation for that, and the next line
      // replaces it with the error that fits a short body.
      Drive([] { return false; });
      return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
    }
    curl_easy_pause(easy_, CURLPAUSE_CONT);
    // The condition is never met, so this runs until the transfer has ended and the whole response
    // is held.
    if (!Drive([] { return false; })) return false;
    if (result_ != CURLE_OK) return Fail(ErrorFromCurl(result_));
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    status_ = static_cast<int>(status);
    session_->Notify(kStatusResponseReceived, "", static_cast<uint32_t>(headers_received_.size() + body_.size()));
    return true;
  }

  int StatusCode() const override { return status_; }
  std::string RawHeaders() const override { return headers_received_; }

  // Looks for a line whose first colon stands right after a name of the same length, ignoring
  // case, and reads the digits that follow. Text after the digits is ignored: "12; x" gives 12. On
  // false, *value is untouched.
  bool HeaderNumber(const std::string& name, uint64_t* value) const override {
    // The last response's headers (after any interim 1xx answer).
    size_t start = headers_received_.rfind("HTTP/");
    if (start == std::string::npos) return false;
    while (start < headers_received_.size()) {
      size_t end = headers_received_.find('\n', start);
      if (end == std::string::npos) end = headers_received_.size();
      const std::string line = headers_received_.substr(start, end - start);
      start = end + 1;
      const size_t colon = line.find(':');
      if (colon != name.size() || strncasecmp(line.c_str(), name.c_str(), colon) != 0) continue;
      size_t i = colon + 1;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      uint64_t number = 0;
      size_t digits = 0;
      for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        // The largest value that may still be multiplied is 1844674407370955160; with a 9 appended
        // it gives 18446744073709551609, which fits in 64 bits. The test does not look at the next
        // digit, so the six values above that are refused too.
        if (number > (UINT64_MAX - 9) / 10) return false;
        number = number * 10 + static_cast<uint64_t>(line[i] - '0');
      }
      if (digits == 0) return false;
      *value = number;
      return true;
    }
    return false;
  }

  size_t Available() const override { return body_.size() - readPos_; }

  // Each call moves readPos_ on by what it copied, and ReadToEnd goes through here, so a byte is
  // handed out once.
  size_t Read(void* buffer, size_t size) override {
    const size_t count = std::min(size, Available());
    if (count) std::memcpy(buffer, body_.data() + readPos_, count);
    readPos_ += count;
    return count;
  }

  DWORD LastError() const override { return error_; }

 private:
  // Returns false so that callers can fail in one statement. A later success does not clear
  // error_, so LastError has meaning only after a failure.
  bool Fail(DWORD error) {
    error_ = error;
    SetLastError(error);
    return false;
  }

  bool Register() {
    std::lock_guard<std::mutex> guard(session_->lock);
    if (session_->aborted) return false;
    session_->running.insert(multi_);
    return true;
  }
  void Unregister() {
    std::lock_guard<std::mutex> guard(session_->lock);
    session_->running.erase(multi_);
  }

  // Runs the transfer until `done()` or its end; false on abort or a
  // failed transfer.
  template <typename Done>
  bool Drive(Done done) {
    while (!finished_ && !done()) {
      // Checked on each round, so a wake-up from Abort ends the loop before more work is done.
      if (session_->aborted) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
      NoteConnected();
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = message->data.result;
        }
      }
      // Tested before waiting, so that a Write whose bytes were just taken returns at once and not
      // after the poll.
      if (finished_ || done()) break;
      // Returns early on socket activity, on libcurl's own timers or on Abort's wake-up; 200 ms is
      // only the upper bound.
      curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
    }
    // Comes before the result, so a transfer that completed just as Abort was called still reports
    // the cancellation.
    if (session_->aborted) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (finished_ && result_ != CURLE_OK) return Fail(ErrorFromCurl(result_));
    return true;
  }

  // Finds the connection by polling: the connect time stays 0 until there is one. Drive, OnRead
  // and OnHeader all call it, so the connected state is reported before the request-sent state;
  // connected_ keeps it to one report.
  void NoteConnected() {
    if (connected_) return;
    curl_off_t connect_time = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connect_time) != CURLE_OK || connect_time <= 0) return;
    connected_ = true;
    session_->Notify(kStatusConnectedToServer, address_, 0);
    session_->Notify(kStatusSendingRequest, "", 0);
  }

  // libcurl calls this for each address it tries, after the name is resolved, so both states may
  // be reported more than once. Another family than IPv4 or IPv6 leaves the address text empty.
  static curl_socket_t OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto* request = static_cast<CurlRequest*>(self);
    char text[64] = {};
    if (address->family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, text, sizeof(text));
    } else if (address->family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_addr, text, sizeof(text));
    }
    request->address_ = text;
    request->session_->Notify(kStatusNameResolved, request->address_, 0);
    request->session_->Notify(kStatusConnectingToServer, request->address_, 0);
    // SOCK_CLOEXEC keeps the socket from being inherited by programs this process starts.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  // Returning 0 ends the body; a pause means more is to come. With 10 announced and a Write of 4,
  // the first call takes 4, the next one pauses, and the next Write resumes. Once sent_ is 10 the
  // answer is 0.
  static size_t OnRead(char* buffer, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    if (request->failed_ || request->session_->aborted) return CURL_READFUNC_ABORT;
    request->NoteConnected();
    if (request->pendingSize_ == 0) {
      if (request->sent_ == request->total_) return 0;
      return CURL_READFUNC_PAUSE;
    }
    const size_t taken = std::min(size * count, request->pendingSize_);
    std::memcpy(buffer, request->pending_, taken);
    request->pending_ += taken;
    request->pendingSize_ -= taken;
    request->sent_ += taken;
    return taken;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    request->NoteConnected();  // a fast answer can come within the connecting step
    // libcurl passes one header line per call, so an empty buffer marks the first line of the
    // answer, and the two states are reported once.
    if (request->headers_received_.empty()) {
      curl_off_t request_size = 0;
      curl_easy_getinfo(request->easy_, CURLINFO_REQUEST_SIZE, &request_size);
      request->session_->Notify(kStatusRequestSent, "", static_cast<uint32_t>(request_size + request->sent_));
      request->session_->Notify(kStatusReceivingResponse, "", 0);
    }
    const size_t bytes = size * count;
    // A count other than the one offered makes libcurl fail the transfer.
    if (request->headers_received_.size() + bytes > request->session_->limits.maxResponseBytes) return 0;
    request->headers_received_.append(data, bytes);
    return bytes;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<CurlRequest*>(self);
    const size_t bytes = size * count;
    if (request->body_.size() + bytes > request->session_->limits.maxResponseBytes) return 0;  // over the cap
    request->body_.append(data, bytes);
    return bytes;
  }

  std::shared_ptr<HttpSession::State> session_;
  std::string url_;
  std::string host_;
  std::string verb_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool begun_ = false;
  bool added_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool finished_ = false;
  bool connected_ = false;
  CURLcode result_ = CURLE_OK;
  uint64_t total_ = 0;
  uint64_t sent_ = 0;
  const char* pending_ = nullptr;
  size_t pendingSize_ = 0;
  std::string address_;
  std::string headers_received_;
  std::string body_;
  size_t readPos_ = 0;
  int status_ = 0;
  DWORD error_ = 0;
};

}  // namespace

// Continues from where Read stopped. For 10000 bytes left the pieces are 4096, 4096 and 1808, and
// the following 0 ends the loop.
std::string HttpRequest::ReadToEnd() {
  std::string text;
  char buffer[4096];
  while (size_t count = Read(buffer, sizeof(buffer))) text.append(buffer, count);
  return text;
}

void HttpGlobalStartup() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait until it is done.
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)started;
}

std::string CaFileSetting() { return EnvironmentText("LUMIDISC_HTTP_CA_FILE"); }
std::string ConnectToSetting() { return EnvironmentText("LUMIDISC_HTTP_CONNECT_TO"); }

HttpSession::HttpSession(const std::string& userAgent, ProxyMode proxy, const HttpLimits& limits)
    : state_(std::make_shared<State>()) {
  HttpGlobalStartup();
  state_->userAgent = userAgent;
  state_->proxy = proxy;
  state_->limits = limits;
  state_->caFile = CaFileSetting();
  const std::string redirect = ConnectToSetting();
  size_t start = 0;
  // Empty entries are skipped: "x,,y" gives the two entries x and y. The list stays null when
  // there are none, and Configure then sets no redirect.
  while (start < redirect.size()) {
    size_t end = redirect.find(',', start);
    if (end == std::string::npos) end = redirect.size();
    const std::string entry = redirect.substr(start, end - start);
    if (!entry.empty()) state_->connectTo = curl_slist_append(state_->connectTo, entry.c_str());
    start = end + 1;
  }
}

HttpSession::~HttpSession() = default;

void HttpSession::SetStatusCallback(StatusCallback callback) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->callback = std::move(callback);
}

std::unique_ptr<HttpRequest> HttpSession::OpenRequest(const std::string& host, uint16_t port, bool secure,
                                                      const std::string& verb, const std::string& object) {
  if (state_->aborted) {
    SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
    return nullptr;
  }
  // Characters such as '/', '?', '#' and '@' are refused, since they would change how the joined
  // URL splits into its parts. Colon and brackets are allowed for IPv6 literals.
  const bool hostSafe = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' ||
           c == '[' || c == ']';
  });
  // Spaces and control characters must already be percent-encoded by the caller; bytes from 0x80
  // up pass.
  const bool objectSafe = !object.empty() && object.front() == '/' &&
                          std::none_of(object.begin(), object.end(), [](char c) {
                            const auto byte = static_cast<unsigned char>(c);
                            return byte <= 0x20 || byte == 0x7F;
                          });
  if (!hostSafe || !objectSafe || (verb != "GET" && verb != "POST")) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  const std::string url =
      std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + object;
  auto request = std::make_unique<CurlRequest>(state_, url, host, verb);
  if (!request->Init()) return nullptr;
  return request;
}

void HttpSession::Abort() {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->aborted = true;
  // curl_multi_wakeup may be called from another thread while the owner is polling. The flag is
  // set first, so the woken Drive sees it.
  for (CURLM* multi : state_->running) curl_multi_wakeup(multi);
}

bool HttpSession::Aborted() const { return state_->aborted; }

// The handle then points to the session's redirect list, so the session's state must outlive the
// handle's transfers.
void HttpSession::ConfigureHandle(void* curlHandle) const { state_->Configure(static_cast<CURL*>(curlHandle)); }

}  // namespace lumi::http
