// The frame's video upload end to end inside one process: the pipe's
// callback events 5, the request the service sees, and the failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "paths/paths.h"
#include "support/agent_pipe_clients.h"
#include "support/fake_http_server.h"
#include "support/test_support.h"
#include "types/bstr.h"
#include "types/text.h"
#include "upload_service_fixture.h"
#include "window/window.h"
#include "zmc_frame.h"

using lumi::test::CallbackPipe;
using lumi::test::FakeHttpServer;
using lumi::test::HttpExchange;
using lumi::test::IntAt;
using lumi::test::Msg;
using lumi::test::RawClient;

namespace {

// Runs a real frame against fake login and upload servers and observes it from outside. A client
// on the agent's pipe registers a callback pipe, and upload progress arrives there as events: 1
// for started, then 3 for success or 2 for failure. The worker's reports take effect only when the
// test pumps messages, so the order is start, read the first event, pump, read the last event. The
// shell message icon must follow the same steps.
class FrameUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTouchShell();
    certificate_ = lumi::test::MakeTestCertificate("uploads.test");
    setenv("LUMIDISC_HTTP_CA_FILE", certificate_.certFile.c_str(), 1);
    // The engine is reported as a missing module, so the frame has to come up without it.
    CZMCFrame::SetEngineLoaderForTesting([](IQVRCEngine** out) {
      *out = nullptr;
      return HRESULT(0x8007007E);
    });
    frame_ = std::make_unique<CZMCFrame>(AgentMessages{});
    ASSERT_TRUE(frame_->Create());
    client_ = std::make_unique<RawClient>(lumi::Utf8ToUtf16(lumi::UserName()) + u"_Lumidisc_ZMCAgent");
    ASSERT_TRUE(client_->connected());
    // Message 1 gives the frame the path of the callback pipe, and the result is read at offset 12
    // of the reply. Without this registration no event would reach the tests.
    ASSERT_EQ(IntAt(client_->Exchange(Msg(1, 1028).BodyText(4, callback_.path())), 12), S_OK);
  }
  void TearDown() override {
    // The frame goes first, while the loader it was created with is still installed.
    frame_.reset();
    CZMCFrame::SetEngineLoaderForTesting(nullptr);
    // The flag is static and would otherwise make uploads in later tests fail.
    CUploadThread::SetStartFailureForTesting(false);
  }

  // Routes the login host and the upload host (https) to the fakes and logs in.
  void LogIn(FakeHttpServer& login, FakeHttpServer& uploads) {
    SetUploadSetting("VideoLoginHost", "http://login.test");
    SetUploadSetting("VideoUploadHost", "https://uploads.test");
    SetUploadSetting("VideoDeveloperKey", "KEY");
    // The names need no real lookup: each host and port pair is redirected to the local port of
    // its fake server.
    AddRedirect("login.test", 80, login.port());
    AddRedirect("uploads.test", 443, uploads.port());
    // The password contains & and =, which have a meaning of their own in a form body.
    lumi::BStr user(u"a@b.c"), password(u"p&w=1");
    ASSERT_EQ(1, frame_->YouTube_Login(user.Get(), password.Get()));
  }

  void Upload(const std::u16string& privacy) {
    lumi::BStr title(u"A&B <C>"), description(u"d"), tags(u"t"), category(u"Music"), mode(privacy.c_str()),
        path(lumi::Utf8ToUtf16(file_).c_str());
    frame_->YouTube_Upload(title.Get(), description.Get(), tags.Get(), category.Get(), mode.Get(), path.Get());
  }

  // Replays the worker's reports until the completion has run.
  void PumpUntilDone() {
    while (frame_->YouTube_GetUploading()) ASSERT_GT(LumiPumpMessages(10000), 0) << "no completion";
  }

  // An event is 8 bytes here: the type 5, then the status at offset 4.
  static std::vector<uint8_t> Event(int32_t status) { return Msg(5, 8).BodyInt(4, status).bytes(); }

  lumi::test::TestCertificate certificate_;
  std::unique_ptr<CZMCFrame> frame_;
  CallbackPipe callback_;
  std::unique_ptr<RawClient> client_;
  // The space in the name checks that the Slug header carries it unchanged.
  std::string file_ = lumi::test::MakeTempDir("video") + "/clip one.mp4";
};

const auto kLoginAnswer = [](const HttpExchange&) {
  return FakeHttpServer::Answer(200, "SID=1\r\nLSID=2\r\nAuth=TOK\r\n");
};

TEST_F(FrameUploadTest, UploadRaisesStartedThenSucceededAndSendsTheWholeRequest) {
  std::string bytes(100000, '\0');
  // The values include zero bytes and line breaks, and a period of 251 does not line up with
  // power-of-two blocks, so a lost or repeated block would break the search for the whole run
  // below.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  lumi::test::WriteFile(file_, bytes);
  FakeHttpServer login(kLoginAnswer);
  FakeHttpServer uploads([](const HttpExchange&) { return FakeHttpServer::Answer(201, "<entry/>"); }, &certificate_);
  LogIn(login, uploads);
  Upload(u"PRIVATE");
  // Still 1 however fast the worker is, because completion waits for the message pump.
  EXPECT_EQ(1, frame_->YouTube_GetUploading());
  EXPECT_EQ(u"Reminder", ShellMessageIcon(u"Video"));
  EXPECT_EQ(Event(1), callback_.NextEvent());
  PumpUntilDone();
  EXPECT_EQ(Event(3), callback_.NextEvent());
  EXPECT_EQ(u"Confirm", ShellMessageIcon(u"Video"));

  const auto exchanges = uploads.Exchanges();
  ASSERT_EQ(1u, exchanges.size());
  const HttpExchange& post = exchanges[0];
  EXPECT_EQ("/feeds/users/a@b.c/uploads?client=ytapi-mirelon-vistamo", post.target);
  EXPECT_EQ("uploads.test", post.Header("Host"));
  EXPECT_EQ("GoogleLogin auth=TOK", post.Header("Authorization"));
  EXPECT_EQ("key=KEY", post.Header("X-GData-Key"));
  EXPECT_EQ("clip one.mp4", post.Header("Slug"));
  EXPECT_EQ(std::to_string(post.body.size()), post.Header("Content-Length"));
  EXPECT_NE(std::string::npos, post.body.find(">A&amp;B &lt;C&gt;</media:title>"));
  EXPECT_NE(std::string::npos, post.body.find("<yt:private/>"));
  EXPECT_NE(std::string::npos, post.body.find(bytes));
  // 9 is the length of "boundary=".
  const std::string boundary = post.Header("Content-Type").substr(post.Header("Content-Type").find("boundary=") + 9);
  // The closing line adds 6 characters to the boundary: a line break and two dashes before it, two
  // dashes after.
  EXPECT_EQ("\r\n--" + boundary + "--", post.body.substr(post.body.size() - boundary.size() - 6));
}

TEST_F(FrameUploadTest, RefusedOrDroppedUploadsRaiseFailed) {
  lumi::test::WriteFile(file_, "bytes");
  int calls = 0;
  FakeHttpServer login(kLoginAnswer);
  FakeHttpServer uploads([&](const HttpExchange&) {
    // The first upload is refused with status 400; the second gets an empty answer, which stands
    // for a dropped connection.
    return ++calls == 1 ? FakeHttpServer::Answer(400, "no") : std::string();
  }, &certificate_);
  LogIn(login, uploads);
  // The second round also shows that a failed upload does not block the next one.
  for (int i = 0; i < 2; ++i) {
    Upload(u"public");
    EXPECT_EQ(u"Reminder", ShellMessageIcon(u"Video")) << i;
    EXPECT_EQ(Event(1), callback_.NextEvent()) << i;
    PumpUntilDone();
    EXPECT_EQ(Event(2), callback_.NextEvent()) << i;
    EXPECT_EQ(u"Error", ShellMessageIcon(u"Video")) << i;
  }
}

TEST_F(FrameUploadTest, ASecondRequestWhileUploadingLeavesTheRunningUploadAlone) {
  lumi::test::WriteFile(file_, "bytes");
  FakeHttpServer login(kLoginAnswer);
  FakeHttpServer uploads([](const HttpExchange&) { return FakeHttpServer::Answer(201, ""); }, &certificate_);
  LogIn(login, uploads);
  Upload(u"public");
  Upload(u"public");  // ignored
  EXPECT_EQ(Event(1), callback_.NextEvent());
  PumpUntilDone();
  EXPECT_EQ(Event(3), callback_.NextEvent());
  EXPECT_EQ(1u, uploads.Exchanges().size());
  // The next event the client sees is the next one queued, not a stray 5.
  const int32_t dummy[2] = {2, 1};
  // Event 2 is queued behind anything the ignored request might have raised, so reading it next
  // proves that nothing came before it.
  frame_->FireEvent(2, dummy, 8);
  EXPECT_EQ(Msg(2, 8).BodyInt(4, 1).bytes(), callback_.NextEvent());
}

TEST_F(FrameUploadTest, AWorkerThatCannotStartEndsTheUploadAsFailed) {
  // No login and no file are prepared, since the worker never gets to run. The client must still
  // see started and then failed.
  CUploadThread::SetStartFailureForTesting(true);
  Upload(u"public");
  EXPECT_EQ(u"Reminder", ShellMessageIcon(u"Video"));
  EXPECT_EQ(Event(1), callback_.NextEvent());
  PumpUntilDone();
  EXPECT_EQ(Event(2), callback_.NextEvent());
  EXPECT_EQ(u"Error", ShellMessageIcon(u"Video"));
  EXPECT_EQ(0, frame_->YouTube_GetUploading());
}

TEST_F(FrameUploadTest, PhotoStatusesBecomeEventSix) {
  // SendMessageW returns after the frame has handled the message, so no pumping is needed. The two
  // parameters become the integers at offsets 4 and 8.
  SendMessageW(frame_->Window(), WM_AGENT_PHOTO_UPLOAD_STATUS, 3, 33);
  EXPECT_EQ(Msg(6, 12).BodyInt(4, 3).BodyInt(8, 33).bytes(), callback_.NextEvent());
}

}  // namespace
