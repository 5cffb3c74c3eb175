// A loopback HTTP(S) server for tests: binds 127.0.0.1:0, serves one
// connection at a time on its own thread, records every request it read and
// answers with what the test's handler returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumi::test {

struct HttpExchange {
  std::string method;
  std::string target;   // path and query as sent
  std::string headers;  // the raw header block (request line excluded)
  std::string body;
  bool complete = false;  // the whole announced body arrived

  // The named header's value (case-insensitive name), empty when missing.
  std::string Header(const std::string& name) const;
};

// A self-signed certificate and key made by the openssl tool for `name`
// (subject alternative name DNS:name), in a fresh folder under the test root.
struct TestCertificate {
  std::string certFile;
  std::string keyFile;
};
TestCertificate MakeTestCertificate(const std::string& name);

class FakeHttpServer {
 public:
  // The raw bytes of the answer; empty closes the connection unanswered.
  using Handler = std::function<std::string(const HttpExchange&)>;
  explicit FakeHttpServer(Handler handler, const TestCertificate* tls = nullptr);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::vector<HttpExchange> Exchanges();
  // Blocks (real time, up to 10 s) until `count` requests were recorded.
  bool WaitForExchanges(size_t count);
  // While set, a request's body is not read after its headers: the
  // sender's writes fill the socket and block (for abort tests). The
  // request is recorded incomplete once the stall ends.
  void SetStallBody(bool stall);
  // Requests whose headers were read so far (stalled ones included).
  size_t HeadersSeen();

  // A complete answer with the given status, extra header lines and body.
  static std::string Answer(int status, const std::string& body, const std::string& extraHeaders = "");

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

}  // namespace lumi::test
