// Traylen's uploads as a program: logins over the pipe against loopback
// fakes, the callback events a client sees for a video and a photo upload,
// and a stop while a video and a photo upload hang, with no secret in the
// debug output or on standard error.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "PyRelayorDisc/pipe_client.h"
#include "support/agent_pipe_clients.h"
#include "paths/paths.h"
#include "support/fake_http_server.h"
#include "support/private_bus.h"
#include "support/test_support.h"
#include "support/traylen_test.h"
#include "types/bstr.h"
#include "types/text.h"
#include "upload_service_fixture.h"

using lumi::test::FakeHttpServer;
using lumi::test::HttpExchange;

namespace {

class TraylenUploads : public lumi::test::TraylenTest {};

// The authcode holds an escaped ampersand, so the login call has to hand back the decoded text "A
// C&1". The smarthost is the only place where up.test is named, so the photo upload reaches its
// fake only if the agent takes the host from this answer.
std::string SoapLoginAnswer() {
  return FakeHttpServer::Answer(
      200,
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:p=\"http://soap.picorra.com/PicorraCore\"><SOAP-ENV:Body><p:LoginResponse>"
      "<authcode>A C&amp;1</authcode><podhost>pod.test</podhost><adhost>ad.test</adhost>"
      "<smarthost>http://up.test/</smarthost></p:LoginResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>",
      "Content-Type: text/xml\r\n");
}

TEST_F(TraylenUploads, LoginsOverThePipeAndAStopDuringTwoUploads) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // The log and standard error go to separate files, and both are searched for secrets at the end.
  const std::string log = EnableLog();
  const std::string errors = dir_ + "/stderr.txt";
  const auto certificate = lumi::test::MakeTestCertificate("uploads.test");
  // Set before Start, so that the agent process inherits it and can accept the test certificate
  // that the https upload fake presents.
  setenv("LUMIDISC_HTTP_CA_FILE", certificate.certFile.c_str(), 1);

  FakeHttpServer login([](const HttpExchange&) { return FakeHttpServer::Answer(200, "SID=1\r\nLSID=2\r\nAuth=AUTHTOK-7731\r\n"); });
  FakeHttpServer soap([](const HttpExchange&) { return SoapLoginAnswer(); });
  FakeHttpServer uploads([](const HttpExchange&) { return FakeHttpServer::Answer(201, ""); }, &certificate);
  FakeHttpServer photos([](const HttpExchange&) { return FakeHttpServer::Answer(200, "<SessionId>SESSION-5150</SessionId>"); });
  // Stalling both upload fakes keeps the two uploads in flight, so that the stop below meets
  // running work and not uploads that have already ended.
  uploads.SetStallBody(true);
  photos.SetStallBody(true);
  SetUploadSetting("VideoLoginHost", "http://login.test");
  SetUploadSetting("VideoUploadHost", "https://uploads.test");
  SetUploadSetting("VideoDeveloperKey", "KEY-123");
  SetUploadSetting("PhotoSoapEndpoint", "http://soap.test/PicorraCore/v2");
  // Each redirect is keyed by the port that the URL's scheme implies, 80 for http and 443 for
  // https, and leads to the port its fake listens on.
  AddRedirect("login.test", 80, login.port());
  AddRedirect("soap.test", 80, soap.port());
  AddRedirect("uploads.test", 443, uploads.port());
  AddRedirect("up.test", 80, photos.port());
  const std::string video = dir_ + "/clip one.mp4";
  lumi::test::WriteFile(video, std::string(100000, 'v'));
  lumi::test::WriteFile(dir_ + "/a.jpg", "A");
  // A second photo has to be waiting, or the later check that no further photo was sent would
  // prove nothing.
  lumi::test::WriteFile(dir_ + "/b.jpg", "B");

  const pid_t agent = Start(errors);
  ASSERT_TRUE(WaitForFrame());
  CPipeClient client;
  // The pipe name starts with the user's name, so the test has to build it from the same user that
  // the agent runs as.
  const std::u16string name = lumi::Utf8ToUtf16(lumi::UserName()) + u"_Lumidisc_ZMCAgent";
  ASSERT_EQ(client.InitConnection(name.c_str(), 10000), S_OK);

  EXPECT_EQ(client.YouTube_Login(u"a@b.c", u"p&w=1"), S_OK);
  // The call fills in a string that the test then owns and frees. It starts as null, which the
  // comparison below reads as empty text, so a failed login shows up as a mismatch and not as a
  // crash.
  BSTR authcode = nullptr;
  EXPECT_EQ(client.Picorra_Login(u"", u"", u"me@x.test", u"pw-secret", u"", u"", 0, 0, &authcode), S_OK);
  EXPECT_EQ(std::u16string(authcode ? authcode : u""), u"A C&1");
  SysFreeString(authcode);

  // S_OK here means only that the upload was accepted: the fake is stalled, so the transfer cannot
  // have finished when the call returns.
  EXPECT_EQ(client.YouTube_Upload(u"A&B <C>", u"d", u"t", u"Music", u"PRIVATE", lumi::Utf8ToUtf16(video).c_str()),
            S_OK);
  EXPECT_EQ(client.Picorra_InsertUploadFile(lumi::Utf8ToUtf16(dir_ + "/a.jpg").c_str()), S_OK);
  EXPECT_EQ(client.Picorra_InsertUploadFile(lumi::Utf8ToUtf16(dir_ + "/b.jpg").c_str()), S_OK);
  EXPECT_EQ(client.Picorra_InitUploadToExistingAlbumSession(77), S_OK);
  // Both uploads hang in their first request.
  for (int i = 0; i < 2000000 && (uploads.HeadersSeen() == 0 || photos.HeadersSeen() == 0); ++i) sched_yield();
  // The wait above ends after a fixed number of yields even if nothing arrives. These assertions
  // tell the two endings apart, and also show that each fake has seen one request and no more.
  ASSERT_EQ(1u, uploads.HeadersSeen());
  ASSERT_EQ(1u, photos.HeadersSeen());

  kill(agent, SIGTERM);
  EXPECT_EQ(Wait(agent, 10), 0) << "a stop ends the agent within 10 s, uploads or not";
  EXPECT_EQ(1u, photos.HeadersSeen());  // no further photo was sent

  // Read only after the agent has ended, so that whatever it writes while stopping is searched
  // too.
  const std::string output = ReadIfThere(log) + ReadIfThere(errors);
  // Without this check an empty or missing log would pass all the searches below.
  EXPECT_NE(std::string::npos, output.find("[ZMCFrame_YouTube] YouTube_Login"));  // the log was written
  // The secrets are long enough that no temporary path or number in the
  // log holds one by chance (a two-letter session id once did).
  for (const char* secret : {"p&w=1", "AUTHTOK-7731", "A C&1", "A%20C%261", "SESSION-5150", "pw-secret", "KEY-123"}) {
    // The photo authcode is looked for in its plain form and percent-encoded, where the space
    // becomes %20 and the ampersand %26: "A C&1" turns into "A%20C%261".
    EXPECT_EQ(std::string::npos, output.find(secret)) << secret;
  }
}

// The events a script sees through its callback pipe, in order: the video
// upload's start and success (event 5), then the photo upload's start,
// each file's share and the end (event 6).
TEST_F(TraylenUploads, UploadsReachTheClientAsEventSequences) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const auto certificate = lumi::test::MakeTestCertificate("uploads.test");
  setenv("LUMIDISC_HTTP_CA_FILE", certificate.certFile.c_str(), 1);
  FakeHttpServer login([](const HttpExchange&) { return FakeHttpServer::Answer(200, "SID=1\r\nLSID=2\r\nAuth=TOK\r\n"); });
  FakeHttpServer soap([](const HttpExchange&) { return SoapLoginAnswer(); });
  FakeHttpServer uploads([](const HttpExchange&) { return FakeHttpServer::Answer(201, "<entry/>"); }, &certificate);
  // A GET is taken as the request for a session and gets an id; other methods count as a photo's
  // post. Three photos therefore make 3 x 2 = 6 exchanges.
  FakeHttpServer photos([](const HttpExchange& exchange) {
    if (exchange.method == "GET") return FakeHttpServer::Answer(200, "<SessionId>S1</SessionId>");
    return FakeHttpServer::Answer(200, "<ok/>");
  });
  SetUploadSetting("VideoLoginHost", "http://login.test");
  SetUploadSetting("VideoUploadHost", "https://uploads.test");
  SetUploadSetting("VideoDeveloperKey", "KEY-123");
  SetUploadSetting("PhotoSoapEndpoint", "http://soap.test/PicorraCore/v2");
  AddRedirect("login.test", 80, login.port());
  AddRedirect("soap.test", 80, soap.port());
  AddRedirect("uploads.test", 443, uploads.port());
  AddRedirect("up.test", 80, photos.port());
  const std::string video = dir_ + "/clip.mp4";
  lumi::test::WriteFile(video, std::string(1000, 'v'));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) lumi::test::WriteFile(dir_ + "/" + name, name);

  const pid_t agent = Start();
  ASSERT_TRUE(WaitForFrame());
  const std::u16string name = lumi::Utf8ToUtf16(lumi::UserName()) + u"_Lumidisc_ZMCAgent";
  lumi::test::CallbackPipe callback;
  lumi::test::RawClient registrar(name);
  ASSERT_TRUE(registrar.connected());
  // The callback pipe is registered before the client asks for any upload, so that the first start
  // event has somewhere to go. The reply carries its result as an integer at byte 12.
  ASSERT_EQ(lumi::test::IntAt(registrar.Exchange(lumi::test::Msg(1, 1028).BodyText(4, callback.path())), 12), S_OK);
  CPipeClient client;
  ASSERT_EQ(client.InitConnection(name.c_str(), 10000), S_OK);

  using lumi::test::Msg;
  EXPECT_EQ(client.YouTube_Login(u"a@b.c", u"p&w=1"), S_OK);
  EXPECT_EQ(client.YouTube_Upload(u"t", u"d", u"g", u"Music", u"public", lumi::Utf8ToUtf16(video).c_str()), S_OK);
  // Events are compared byte for byte, header included. Both video events are taken before the
  // photo login, so the two uploads' events cannot mix.
  EXPECT_EQ(Msg(5, 8).BodyInt(4, 1).bytes(), callback.NextEvent());
  EXPECT_EQ(Msg(5, 8).BodyInt(4, 3).bytes(), callback.NextEvent());

  BSTR authcode = nullptr;
  EXPECT_EQ(client.Picorra_Login(u"", u"", u"me@x.test", u"pw", u"", u"", 0, 0, &authcode), S_OK);
  SysFreeString(authcode);
  // The files are handed over first and in order; the session call after them starts the upload.
  for (const char* file : {"a.jpg", "b.jpg", "c.jpg"})
    EXPECT_EQ(client.Picorra_InsertUploadFile(lumi::Utf8ToUtf16(dir_ + "/" + file).c_str()), S_OK);
  EXPECT_EQ(client.Picorra_InitUploadToExistingAlbumSession(77), S_OK);
  // Pairs of status and percent. With three files the share after each one is cut to a whole
  // number: 100 / 3 = 33, 200 / 3 = 66, 300 / 3 = 100.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 0}, {3, 33}, {3, 66}, {3, 100}, {4, 100}};
  for (const auto& [status, percent] : expected)
    EXPECT_EQ(Msg(6, 12).BodyInt(4, status).BodyInt(8, percent).bytes(), callback.NextEvent()) << status << " " << percent;
  EXPECT_EQ(6u, photos.Exchanges().size());  // a session and a post per file

  kill(agent, SIGTERM);
  EXPECT_EQ(Wait(agent, 10), 0);
}

}  // namespace
