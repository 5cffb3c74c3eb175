// Traylen's uploads as a program: logins over the pipe against loopback
// fakes, and a stop while a video and a photo upload hang, with no secret
// in the debug output or on standard error.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "PyRelayorDisc/pipe_client.h"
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
  const std::string log = EnableLog();
  const std::string errors = dir_ + "/stderr.txt";
  const auto certificate = lumi::test::MakeTestCertificate("uploads.test");
  setenv("LUMIDISC_HTTP_CA_FILE", certificate.certFile.c_str(), 1);

  FakeHttpServer login([](const HttpExchange&) { return FakeHttpServer::Answer(200, "SID=1\r\nLSID=2\r\nAuth=TOK\r\n"); });
  FakeHttpServer soap([](const HttpExchange&) { return SoapLoginAnswer(); });
  FakeHttpServer uploads([](const HttpExchange&) { return FakeHttpServer::Answer(201, ""); }, &certificate);
  FakeHttpServer photos([](const HttpExchange&) { return FakeHttpServer::Answer(200, "<SessionId>S1</SessionId>"); });
  uploads.SetStallBody(true);
  photos.SetStallBody(true);
  SetUploadSetting("VideoLoginHost", "http://login.test");
  SetUploadSetting("VideoUploadHost", "https://uploads.test");
  SetUploadSetting("VideoDeveloperKey", "KEY-123");
  SetUploadSetting("PhotoSoapEndpoint", "http://soap.test/PicorraCore/v2");
  AddRedirect("login.test", 80, login.port());
  AddRedirect("soap.test", 80, soap.port());
  AddRedirect("uploads.test", 443, uploads.port());
  AddRedirect("up.test", 80, photos.port());
  const std::string video = dir_ + "/clip one.mp4";
  lumi::test::WriteFile(video, std::string(100000, 'v'));
  lumi::test::WriteFile(dir_ + "/a.jpg", "A");
  lumi::test::WriteFile(dir_ + "/b.jpg", "B");

  const pid_t agent = Start(errors);
  ASSERT_TRUE(WaitForFrame());
  CPipeClient client;
  const std::u16string name = lumi::Utf8ToUtf16(lumi::UserName()) + u"_Lumidisc_ZMCAgent";
  ASSERT_EQ(client.InitConnection(name.c_str(), 10000), S_OK);

  EXPECT_EQ(client.YouTube_Login(u"a@b.c", u"p&w=1"), S_OK);
  BSTR authcode = nullptr;
  EXPECT_EQ(client.Picorra_Login(u"", u"", u"me@x.test", u"pw-secret", u"", u"", 0, 0, &authcode), S_OK);
  EXPECT_EQ(std::u16string(authcode ? authcode : u""), u"A C&1");
  SysFreeString(authcode);

  EXPECT_EQ(client.YouTube_Upload(u"A&B <C>", u"d", u"t", u"Music", u"PRIVATE", lumi::Utf8ToUtf16(video).c_str()),
            S_OK);
  EXPECT_EQ(client.Picorra_InsertUploadFile(lumi::Utf8ToUtf16(dir_ + "/a.jpg").c_str()), S_OK);
  EXPECT_EQ(client.Picorra_InsertUploadFile(lumi::Utf8ToUtf16(dir_ + "/b.jpg").c_str()), S_OK);
  EXPECT_EQ(client.Picorra_InitUploadToExistingAlbumSession(77), S_OK);
  // Both uploads hang in their first request.
  for (int i = 0; i < 2000000 && (uploads.HeadersSeen() == 0 || photos.HeadersSeen() == 0); ++i) sched_yield();
  ASSERT_EQ(1u, uploads.HeadersSeen());
  ASSERT_EQ(1u, photos.HeadersSeen());

  kill(agent, SIGTERM);
  EXPECT_EQ(Wait(agent), 0);
  EXPECT_EQ(1u, photos.HeadersSeen());  // no further photo was sent

  const std::string output = ReadIfThere(log) + ReadIfThere(errors);
  EXPECT_NE(std::string::npos, output.find("[ZMCFrame_YouTube] YouTube_Login"));  // the log was written
  for (const char* secret : {"p&w=1", "TOK", "A C&1", "A%20C%261", "S1", "pw-secret", "KEY-123"}) {
    EXPECT_EQ(std::string::npos, output.find(secret)) << secret;
  }
}

}  // namespace
