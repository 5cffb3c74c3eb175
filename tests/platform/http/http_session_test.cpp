/*
 * Drives the HTTP client against a fake server running in the same process. Most tests start the
 * fake with a handler that makes the answer, point a host name at it through an environment
 * variable, open a session and a request, and then compare what the client reports with the
 * exchanges the server recorded. A request that was opened keeps its own last error; when none
 * could be opened, the code comes from GetLastError. The last tests cover splitting URLs and
 * fetching one in a single call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "http/http.h"
#include "support/fake_http_server.h"

using lumi::http::HttpRequest;
using lumi::http::HttpSession;
using lumi::http::ProxyMode;
using lumi::test::FakeHttpServer;
using lumi::test::HttpExchange;

namespace {

// Routes `host`:`port` to the fake through the session's redirect setting.
void Redirect(const std::string& host, uint16_t port, const FakeHttpServer& server) {
  const std::string entry = host + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(server.port());
  setenv("LUMIDISC_HTTP_CONNECT_TO", entry.c_str(), 1);
}

struct StatusRecord {
  uint32_t status;
  std::string info;
};

TEST(HttpSessionTest, GetThroughRedirectKeepsHostAndReportsTheTenStates) {
  FakeHttpServer server([](const HttpExchange&) {
    return FakeHttpServer::Answer(200, "hello world", "X-Count: 42\r\n");
  });
  Redirect("svc.test", 80, server);
  HttpSession session("Agent/1", ProxyMode::Direct);
  std::vector<StatusRecord> states;
  session.SetStatusCallback([&](uint32_t status, const std::string& info, uint32_t) {
    states.push_back({status, info});
  });
  {
    // The request lives in an inner block, so it is already destroyed when the recorded states are
    // compared.
    auto request = session.OpenRequest("svc.test", 80, false, "GET", "/a/b?c=1");
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->Send(""));
    EXPECT_EQ(200, request->StatusCode());
    uint64_t number = 0;
    // The answer spells the name X-Count, so this lookup also shows that case is ignored.
    EXPECT_TRUE(request->HeaderNumber("x-count", &number));
    EXPECT_EQ(42u, number);
    EXPECT_FALSE(request->HeaderNumber("X-Missing", &number));
    EXPECT_EQ(11u, request->Available());
    char piece[4];
    // The 4-byte buffer takes "hell" of the 11 bytes, ReadToEnd takes the remaining 7, and a
    // further read returns 0 for the end of the body.
    EXPECT_EQ(4u, request->Read(piece, sizeof(piece)));
    EXPECT_EQ("hell", std::string(piece, 4));
    EXPECT_EQ("o world", request->ReadToEnd());
    EXPECT_EQ(0u, request->Read(piece, sizeof(piece)));
  }
  const auto exchanges = server.Exchanges();
  ASSERT_EQ(1u, exchanges.size());
  EXPECT_EQ("GET", exchanges[0].method);
  EXPECT_EQ("/a/b?c=1", exchanges[0].target);
  EXPECT_EQ("svc.test", exchanges[0].Header("Host"));
  EXPECT_EQ("Agent/1", exchanges[0].Header("User-Agent"));

  const std::vector<uint32_t> expected = {10, 11, 20, 21, 30, 31, 40, 41, 50, 51};
  std::vector<uint32_t> seen;
  for (const auto& state : states) seen.push_back(state.status);
  // Comparing the whole list also catches a state that is repeated or out of order.
  EXPECT_EQ(expected, seen);
  // The first state carries the name that was asked for, the next two the address the redirect led
  // to.
  EXPECT_EQ("svc.test", states[0].info);
  EXPECT_EQ("127.0.0.1", states[1].info);
  EXPECT_EQ("127.0.0.1", states[2].info);
}

TEST(HttpSessionTest, StreamedPostSendsExactlyTheAnnouncedBytes) {
  FakeHttpServer server([](const HttpExchange&) { return FakeHttpServer::Answer(201, "made"); });
  Redirect("svc.test", 80, server);
  HttpSession session("Agent/1", ProxyMode::Direct);
  std::string body(300000, '\0');
  // The bytes run 3, 10, 17 and so on, repeating after 256. The cut at 100000 is not a multiple of
  // 256, so a lost or repeated piece shifts the pattern and the comparison at the end sees it.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + 3);
  auto request = session.OpenRequest("svc.test", 80, false, "POST", "/up");
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->AddHeaders("Content-Type: a/b\r\nX-One: 1"));
  ASSERT_TRUE(request->BeginSend(body.size()));
  ASSERT_TRUE(request->Write(body.data(), 100000));
  ASSERT_TRUE(request->Write(body.data() + 100000, 199999));
  // One byte more than the rest would pass the announced length.
  EXPECT_FALSE(request->Write(body.data() + 299999, 2));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, request->LastError());
  // The refused write must not have counted: 299999 bytes are in, and exactly one still fits.
  ASSERT_TRUE(request->Write(body.data() + 299999, 1));
  ASSERT_TRUE(request->EndSend());
  EXPECT_EQ(201, request->StatusCode());
  EXPECT_EQ("made", request->ReadToEnd());
  const auto exchanges = server.Exchanges();
  ASSERT_EQ(1u, exchanges.size());
  EXPECT_EQ("300000", exchanges[0].Header("Content-Length"));
  EXPECT_EQ("a/b", exchanges[0].Header("Content-Type"));
  EXPECT_EQ("1", exchanges[0].Header("X-One"));
  EXPECT_TRUE(exchanges[0].body == body);
}

TEST(HttpSessionTest, ShortBodyFailsAndNeverCompletes) {
  FakeHttpServer server([](const HttpExchange&) { return FakeHttpServer::Answer(200, ""); });
  Redirect("svc.test", 80, server);
  HttpSession session("Agent/1", ProxyMode::Direct);
  auto request = session.OpenRequest("svc.test", 80, false, "POST", "/up");
  ASSERT_TRUE(request->BeginSend(10));
  ASSERT_TRUE(request->Write("12345", 5));
  EXPECT_FALSE(request->EndSend());
  // Only 5 of the 10 announced bytes were written, so no answer was taken and the status stays 0.
  EXPECT_EQ(0, request->StatusCode());
}

TEST(HttpSessionTest, HeaderLinesWithControlCharactersAreRefused) {
  HttpSession session("Agent/1", ProxyMode::Direct);
  auto request = session.OpenRequest("svc.test", 80, false, "POST", "/up");
  ASSERT_TRUE(request);
  // In turn: a bare CR that could start a second header, a NUL inside the value, a line without a
  // colon, and an empty name. The NUL case needs its explicit length, or the string would end at
  // the NUL.
  for (const std::string& lines : std::vector<std::string>{"X-A: a\rInjected: 1", std::string("X-A: a\0b", 8), "NoColon", ": empty"}) {
    EXPECT_FALSE(request->AddHeaders(lines)) << lines;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, request->LastError());
  }
  // A tab inside a value and a lone LF as line end are accepted, so the refusal does not cover
  // every control character.
  EXPECT_TRUE(request->AddHeaders("X-A: tab\tok\n"));
}

TEST(HttpSessionTest, RequestsWithUnsafeHostOrObjectAreNotOpened) {
  HttpSession session("Agent/1", ProxyMode::Direct);
  // No fake is started here: the refusals have to come from OpenRequest itself. A slash in the
  // host, or a space or CR LF in the object, would change the request line or add headers.
  EXPECT_FALSE(session.OpenRequest("svc.test/evil", 80, false, "GET", "/"));
  EXPECT_FALSE(session.OpenRequest("svc.test", 80, false, "GET", "/a b"));
  EXPECT_FALSE(session.OpenRequest("svc.test", 80, false, "GET", "/a\r\nX: y"));
  EXPECT_FALSE(session.OpenRequest("svc.test", 80, false, "GET", "relative"));
  EXPECT_EQ(lumi::http::ERROR_INTERNET_INVALID_URL, GetLastError());
}

TEST(HttpSessionTest, AnswerOverTheSizeCapFails) {
  FakeHttpServer server([](const HttpExchange&) { return FakeHttpServer::Answer(200, std::string(5000, 'x')); });
  Redirect("svc.test", 80, server);
  lumi::http::HttpLimits limits;
  limits.maxResponseBytes = 4096;
  HttpSession session("Agent/1", ProxyMode::Direct, limits);
  auto request = session.OpenRequest("svc.test", 80, false, "GET", "/big");
  // The 5000-byte body passes the cap of 4096, and already Send fails, not a later read.
  EXPECT_FALSE(request->Send(""));
}

TEST(HttpSessionTest, ServerClosingWithoutAnswerFails) {
  FakeHttpServer server([](const HttpExchange&) { return std::string(); });
  Redirect("svc.test", 80, server);
  HttpSession session("Agent/1", ProxyMode::Direct);
  auto request = session.OpenRequest("svc.test", 80, false, "POST", "/up");
  // An empty answer holds no status line, which the client reports as a reset connection.
  EXPECT_FALSE(request->Send("abc"));
  EXPECT_EQ(lumi::http::ERROR_INTERNET_CONNECTION_RESET, request->LastError());
}

TEST(HttpSessionTest, AbortEndsABlockedWriteAndStaysSet) {
  FakeHttpServer server([](const HttpExchange&) { return FakeHttpServer::Answer(200, ""); });
  server.SetStallBody(true);
  Redirect("svc.test", 80, server);
  HttpSession session("Agent/1", ProxyMode::Direct);
  auto request = session.OpenRequest("svc.test", 80, false, "POST", "/up");
  const std::string body(64u << 20, 'b');  // far more than the socket buffers hold
  ASSERT_TRUE(request->BeginSend(body.size()));
  // Waiting for the headers makes the abort hit a request that is under way; an earlier abort
  // would test something else.
  std::thread stopper([&] {
    while (server.HeadersSeen() == 0) std::this_thread::yield();
    session.Abort();
  });
  EXPECT_FALSE(request->Write(body.data(), body.size()));
  // The thread uses the server and the session by reference, so it must end before they do.
  stopper.join();
  EXPECT_EQ(lumi::http::ERROR_INTERNET_OPERATION_CANCELLED, request->LastError());
  EXPECT_TRUE(session.Aborted());
  // An abort belongs to the session, not to one request: later requests are refused with the same
  // code.
  EXPECT_FALSE(session.OpenRequest("svc.test", 80, false, "GET", "/"));
  EXPECT_EQ(lumi::http::ERROR_INTERNET_OPERATION_CANCELLED, GetLastError());
}

TEST(HttpSessionTest, HttpsVerifiesTheCertificateAgainstTheCaFile) {
  const auto good = lumi::test::MakeTestCertificate("svc.test");
  FakeHttpServer server([](const HttpExchange&) { return FakeHttpServer::Answer(200, "secret"); }, &good);
  Redirect("svc.test", 443, server);
  // The test certificate serves as its own CA file, so verification can succeed without the
  // system's list.
  setenv("LUMIDISC_HTTP_CA_FILE", good.certFile.c_str(), 1);
  HttpSession session("Agent/1", ProxyMode::Direct);
  auto request = session.OpenRequest("svc.test", 443, true, "GET", "/s");
  ASSERT_TRUE(request->Send(""));
  EXPECT_EQ(200, request->StatusCode());
  EXPECT_EQ("secret", request->ReadToEnd());
}

TEST(HttpSessionTest, HttpsRefusesACertificateForAnotherName) {
  const auto other = lumi::test::MakeTestCertificate("other.test");
  FakeHttpServer server([](const HttpExchange&) { return FakeHttpServer::Answer(200, "secret"); }, &other);
  Redirect("svc.test", 443, server);
  // This certificate is trusted as well, which leaves the wrong name as the reason for the
  // refusal.
  setenv("LUMIDISC_HTTP_CA_FILE", other.certFile.c_str(), 1);
  HttpSession session("Agent/1", ProxyMode::Direct);
  auto request = session.OpenRequest("svc.test", 443, true, "POST", "/s");
  EXPECT_FALSE(request->Send("password=1"));
  EXPECT_EQ(lumi::http::ERROR_INTERNET_SEC_CERT_CN_INVALID, request->LastError());
  // The certificate is checked before the request goes out, so the body never reaches the server.
  EXPECT_TRUE(server.Exchanges().empty());
}

}  // namespace

namespace {

TEST(HttpOpenUrlTest, UrlsSplitIntoHostPortAndObject) {
  // The fragment is dropped, a missing path becomes "/", and a bare query gets a slash in front.
  // IPv6 hosts keep their brackets. Refused are an upper-case scheme, an empty host, user
  // information, and ports outside 1 to 65535.
  const struct {
    std::string url;
    bool ok;
    std::string host;
    uint16_t port;
    bool secure;
    std::string object;
  } cases[] = {
      {"http://pics.test/a/b.jpg?x=1#frag", true, "pics.test", 80, false, "/a/b.jpg?x=1"},
      {"https://pics.test:8443", true, "pics.test", 8443, true, "/"},
      {"http://pics.test?q", true, "pics.test", 80, false, "/?q"},
      {"http://[::1]:81/p", true, "[::1]", 81, false, "/p"},
      {"HTTP://pics.test/", false, "", 0, false, ""},
      {"ftp://pics.test/", false, "", 0, false, ""},
      {"http:///path", false, "", 0, false, ""},
      {"http://pics.test:0/", false, "", 0, false, ""},
      {"http://pics.test:99999/", false, "", 0, false, ""},
      {"http://user:pw@pics.test/", false, "", 0, false, ""},
  };
  for (const auto& c : cases) {
    lumi::http::UrlParts parts;
    ASSERT_EQ(lumi::http::SplitUrl(c.url, &parts), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.secure, c.secure) << c.url;
    EXPECT_EQ(parts.object, c.object) << c.url;
  }
}

TEST(HttpOpenUrlTest, OpenUrlGetsTheWholeBodyAndRefusesBadUrls) {
  std::string seenPath;
  FakeHttpServer server([&](const HttpExchange& exchange) {
    seenPath = exchange.target;
    return FakeHttpServer::Answer(200, std::string(10000, 'p'));
  });
  HttpSession session("QVImage", ProxyMode::Direct);
  auto request = session.OpenUrl("http://127.0.0.1:" + std::to_string(server.port()) + "/pic.jpg");
  ASSERT_NE(request, nullptr);
  // OpenUrl hands back a request that has already been sent, so the status is there without a call
  // to Send.
  EXPECT_EQ(request->StatusCode(), 200);
  EXPECT_EQ(request->ReadToEnd(), std::string(10000, 'p'));
  EXPECT_EQ(seenPath, "/pic.jpg");
  EXPECT_EQ(session.OpenUrl("file:///etc/passwd"), nullptr);
  EXPECT_EQ(GetLastError(), lumi::http::ERROR_INTERNET_INVALID_URL);
}

}  // namespace
