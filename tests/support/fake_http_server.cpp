/*
 * Runs a small HTTP server on a loopback port, in plain text or over TLS, so tests can script
 * answers and inspect what a client sent. The constructor binds the socket and starts a thread
 * running Loop, which accepts a connection and hands it to Serve until that connection ends. Serve
 * parses requests, calls the handler and appends to the exchange list. The test's thread and the
 * server thread share that list, the header count and the stall and stop flags under one mutex,
 * with a condition variable announcing changes. Destruction sets the stop flag, wakes the thread
 * and joins it.
 */
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace lumi::test {

// Walks the block line by line and returns the first match, with leading spaces dropped. For
// "Host: a" and the name "host", the colon is at 4, which equals the name's length, and the value
// starts at 6.
std::string HttpExchange::Header(const std::string& name) const {
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(start, end - start);
    // After a last line without a line break this lands past the end, which ends the loop.
    start = end + 2;
    const size_t colon = line.find(':');
    if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
      size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ') ++value;
      return line.substr(value);
    }
  }
  return "";
}

TestCertificate MakeTestCertificate(const std::string& name) {
  // The counter gives each call in this process its own folder, so an earlier certificate is not
  // overwritten.
  static std::atomic<int> counter{0};
  const char* root = std::getenv("LUMIDISC_ROOT");
  const std::filesystem::path folder =
      std::filesystem::path(root ? root : "/tmp") / ("cert-" + std::to_string(++counter));
  std::filesystem::create_directories(folder);
  TestCertificate certificate{(folder / "cert.pem").string(), (folder / "key.pem").string()};
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
                              " -addext subjectAltName=DNS:" + name + " -keyout '" + certificate.keyFile +
                              "' -out '" + certificate.certFile + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
  return certificate;
}

// The lock guards exchanges, headersSeen, stall and stopping. The handler, listener, wake pipe and
// TLS context are set before the thread starts and are used without it.
struct FakeHttpServer::Impl {
  Handler handler;
  int listener = -1;
  int wake[2] = {-1, -1};
  SSL_CTX* tls = nullptr;
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<HttpExchange> exchanges;
  size_t headersSeen = 0;
  bool stall = false;
  bool stopping = false;

  // One connection's byte stream, plain or TLS.
  struct Stream {
    int fd;
    SSL* ssl;
    long Read(char* buffer, size_t size) {
      return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : ::recv(fd, buffer, size, 0);
    }
    void Write(const std::string& data) {
      size_t done = 0;
      // One call may take just part of the data, so the loop continues from what was accepted. A
      // failed write ends it silently, as the peer may have hung up on purpose.
      while (done < data.size()) {
        const long n = ssl ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                           : ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
      }
    }
  };

  bool Stopping() {
    std::lock_guard<std::mutex> guard(lock);
    return stopping;
  }

  void Serve(int fd) {
    SSL* ssl = nullptr;
    if (tls) {
      ssl = SSL_new(tls);
      SSL_set_fd(ssl, fd);
      // A client that rejects the certificate fails here, and no exchange is recorded for it.
      if (SSL_accept(ssl) <= 0) {
        SSL_free(ssl);
        return;
      }
    }
    Stream stream{fd, ssl};
    std::string data;
    char buffer[65536];
    for (;;) {  // requests of one connection
      size_t headerEnd;
      // Data may already hold the next request, read along with the previous one, so it is
      // searched before reading more.
      while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const long n = stream.Read(buffer, sizeof(buffer));
        if (n <= 0) goto done;
        data.append(buffer, static_cast<size_t>(n));
      }
      HttpExchange exchange;
      {
        const std::string head = data.substr(0, headerEnd);
        // What remains after the blank line is the start of the body.
        data.erase(0, headerEnd + 4);
        const size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        exchange.headers = lineEnd == std::string::npos ? "" : head.substr(lineEnd + 2);
        const size_t space1 = requestLine.find(' ');
        const size_t space2 = requestLine.find(' ', space1 + 1);
        exchange.method = requestLine.substr(0, space1);
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from position 4.
        exchange.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
      }
      bool stalled;
      {
        std::lock_guard<std::mutex> guard(lock);
        ++headersSeen;
        stalled = stall;
      }
      changed.notify_all();
      if (stalled) {
        std::unique_lock<std::mutex> guard(lock);
        // Waiting releases the lock, so SetStallBody(false) or the destructor can end the stall.
        // The recorded body is just what arrived together with the headers, and the handler is not
        // called.
        changed.wait(guard, [this] { return !stall || stopping; });
        exchange.body = data;
        exchange.complete = false;
        exchanges.push_back(exchange);
        changed.notify_all();
        break;
      }
      // A missing header gives an empty string, which strtoull turns into 0, so the request counts
      // as complete with no body.
      const size_t length = std::strtoull(exchange.Header("Content-Length").c_str(), nullptr, 10);
      while (data.size() < length) {
        const long n = stream.Read(buffer, sizeof(buffer));
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
      }
      exchange.complete = data.size() >= length;
      exchange.body = data.substr(0, std::min(length, data.size()));
      // Bytes beyond the announced length stay for the next request on this connection.
      data.erase(0, exchange.body.size());
      // The handler runs on the server thread without the lock, so it may call Exchanges or
      // HeadersSeen. It returns before the exchange is recorded, but a test woken by
      // WaitForExchanges may run before the answer is written.
      const std::string answer = exchange.complete ? handler(exchange) : std::string();
      {
        std::lock_guard<std::mutex> guard(lock);
        exchanges.push_back(exchange);
      }
      changed.notify_all();
      if (answer.empty()) break;
      stream.Write(answer);
      // The match is case-sensitive; without this text the connection stays open for another
      // request.
      if (answer.find("Connection: close") != std::string::npos) break;
    }
  done:
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }

  void Loop() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // The stop signal is checked before the listener, so a pending connection does not delay
      // shutdown. The byte is left unread.
      if (fds[1].revents) return;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Serve(fd);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      if (Stopping()) return;
    }
  }
};

FakeHttpServer::FakeHttpServer(Handler handler, const TestCertificate* tls) : impl_(std::make_unique<Impl>()) {
  // A peer that hangs up mid-handshake must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  impl_->handler = std::move(handler);
  if (tls) {
    impl_->tls = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(impl_->tls, tls->certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->tls, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("fake server: certificate not usable");
    }
  }
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one; getsockname then reads it back for port().
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(impl_->listener, 8) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    throw std::runtime_error("fake server: no loopback socket");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because Loop uses the listener, the wake pipe and the TLS context at once.
  impl_->thread = std::thread([this] { impl_->Loop(); });
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Frees a Serve that waits in a stall; the byte written to the pipe below frees a Loop that
    // waits in poll.
    impl_->stopping = true;
    impl_->stall = false;
  }
  impl_->changed.notify_all();
  const char byte = 1;
  (void)!::write(impl_->wake[1], &byte, 1);
  impl_->thread.join();
  ::close(impl_->listener);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
  // Serve creates its sessions from this context, so it is released after the join.
  if (impl_->tls) SSL_CTX_free(impl_->tls);
}

std::vector<HttpExchange> FakeHttpServer::Exchanges() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->exchanges;
}

// The count covers all exchanges since construction, not those since the call. Returns false when
// the time runs out.
bool FakeHttpServer::WaitForExchanges(size_t count) {
  std::unique_lock<std::mutex> guard(impl_->lock);
  return impl_->changed.wait_for(guard, std::chrono::seconds(10),
                                 [&] { return impl_->exchanges.size() >= count; });
}

void FakeHttpServer::SetStallBody(bool stall) {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->stall = stall;
  }
  impl_->changed.notify_all();
}

size_t FakeHttpServer::HeadersSeen() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->headersSeen;
}

// Each extra header must end with its own "\r\n", because the blank line follows directly.
// Answer(200, "hi", "X: 1\r\n") announces length 2 and ends in "X: 1\r\n\r\nhi".
std::string FakeHttpServer::Answer(int status, const std::string& body, const std::string& extraHeaders) {
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extraHeaders + "\r\n" + body;
}

}  // namespace lumi::test
