/*
 * Upload callbacks made on a CUploadProgressProxyWindow, from a worker or from the window's own
 * thread, are queued as CUploadProxyCall objects and replayed on the target sink when the window's
 * thread pumps its messages. The tests make calls, look at the sink or the live count before
 * pumping, then pump and compare the recorded reports. The cancel query is the exception, as it is
 * answered directly on the calling thread. The last test leaves the proxy out: it runs a poster on
 * a CUploadThread and checks how its result is reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "support/test_support.h"
#include "types/text.h"
#include "upload_progress_proxy.h"
#include "upload_recording_sink.h"
#include "upload_request.h"
#include "window/window.h"
#include "wininet_post.h"

namespace {

class UploadProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A thread keeps the payload of the message it dispatched last until it
    // takes its next one: an earlier test's last call goes first.
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    lumi::PumpMessages();
    // The tests compare exact live counts, so each has to start from zero.
    ASSERT_EQ(0, CUploadProxyCall::LiveCount());
    ASSERT_TRUE(proxy_.Create());
  }

  // Declared before the proxy, which keeps a pointer to it, so that the target is also destroyed
  // after it.
  RecordingUploadSink target_;
  CUploadProgressProxyWindow proxy_{&target_};
};

TEST_F(UploadProxyTest, WorkerReportsReplayOnTheWindowThreadInOrderOnceEach) {
  std::thread worker([this] {
    proxy_.OnUploadProgress(u"a.mp4", 1, 2, 3, 4, 5, 6, 7);
    proxy_.OnUploadFileDone(u"a.mp4", 0);
    proxy_.OnBackgroundUploadComplete(static_cast<HRESULT>(0x80070002u));
  });
  // Joining first makes it fine to read the plain report vector here, and shows that the queued
  // calls outlive the thread that made them.
  worker.join();
  EXPECT_TRUE(target_.reports.empty());  // nothing runs on the worker
  EXPECT_EQ(3, CUploadProxyCall::LiveCount());
  lumi::PumpMessages();
  const std::vector<UploadReport> expected = {
      {11, "a.mp4", {1, 2, 3, 4, 5, 6, 7}}, {12, "a.mp4", {0}}, {15, "", {static_cast<int32_t>(0x80070002u)}}};
  EXPECT_EQ(expected, target_.reports);
  // The last call object goes when the thread takes its next message.
  PostMessageW(proxy_.Window(), WM_APP + 1, 0, 0);
  // Also frees the last of the two replayed calls, so that the zero count further down is about
  // the filtered calls alone.
  lumi::PumpMessages();
  EXPECT_EQ(0, CUploadProxyCall::LiveCount());
}

TEST_F(UploadProxyTest, FilterBitsGateSendingRequestAndRequestSent) {
  // -1 has all bits set, so nothing is filtered at first.
  EXPECT_EQ(-1, proxy_.GetFilter());
  proxy_.OnSendingRequest();
  proxy_.OnRequestSent(99);
  lumi::PumpMessages();
  EXPECT_EQ((std::vector<UploadReport>{{4, "", {}}, {5, "", {99}}}), target_.reports);
  PostMessageW(proxy_.Window(), WM_APP + 1, 0, 0);
  lumi::PumpMessages();

  target_.reports.clear();
  // Clears bits 0 and 1, the ones that gate these two reports, and leaves the others set.
  proxy_.SetFilter(-1 & ~3);
  proxy_.OnSendingRequest();
  proxy_.OnRequestSent(99);
  // Checked before pumping: a filtered call is dropped when it is made, not queued and skipped
  // later.
  EXPECT_EQ(0, CUploadProxyCall::LiveCount());
  proxy_.OnReceivingResponse();  // other slots still pass
  lumi::PumpMessages();
  EXPECT_EQ((std::vector<UploadReport>{{6, "", {}}}), target_.reports);
}

TEST_F(UploadProxyTest, CancelQueryIsAnsweredAtOnceWithoutTheQueue) {
  target_.cancelled = true;
  bool answer = false;
  std::thread worker([&] { answer = proxy_.IsUploadCancelled(); });
  // The window's thread is blocked here and pumps nothing, so a query that needed the queue would
  // never come back.
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(1, target_.cancelQueries.load());
  EXPECT_EQ(0, CUploadProxyCall::LiveCount());
  EXPECT_EQ(0, lumi::PumpMessages());
}

TEST_F(UploadProxyTest, TextFreedByTheCallerReplaysIntact) {
  auto text = std::make_unique<char16_t[]>(16);
  std::memcpy(text.get(), u"host.test", sizeof(u"host.test"));
  proxy_.OnResolvingName(text.get());
  // Overwritten before it is freed, so that a proxy which kept the pointer would replay the X's
  // and not the name.
  std::memcpy(text.get(), u"XXXXXXXXX", sizeof(u"XXXXXXXXX"));
  text.reset();
  lumi::PumpMessages();
  EXPECT_EQ((std::vector<UploadReport>{{0, "host.test", {}}}), target_.reports);
}

TEST_F(UploadProxyTest, PathsShortAndLongReplayIntactAfterTheCallerReusesItsBuffer) {
  // A call keeps a path of up to 259 characters inside itself and a longer
  // one on the heap: both sides of that edge, and far past it.
  for (const size_t length : {size_t{0}, size_t{1}, size_t{259}, size_t{260}, size_t{1000}}) {
    std::string path;
    // The letters cycle, so a path that is cut short or shifted does not compare equal.
    for (size_t i = 0; i < length; ++i) path += static_cast<char>('a' + i % 26);
    std::u16string buffer(path.begin(), path.end());
    proxy_.OnUploadFileStart(buffer.c_str());
    proxy_.OnUploadProgress(buffer.c_str(), 10, 20, 30, 40, 50, 60, 70);
    proxy_.OnUploadFileDone(buffer.c_str(), 0);
    std::fill(buffer.begin(), buffer.end(), u'X');
    target_.reports.clear();
    lumi::PumpMessages();
    const std::vector<UploadReport> expected = {
        {10, path, {}}, {11, path, {10, 20, 30, 40, 50, 60, 70}}, {12, path, {0}}};
    EXPECT_EQ(expected, target_.reports) << "path of " << length << " characters";
  }
}

TEST_F(UploadProxyTest, CallsStillQueuedWhenTheWindowGoesAreFreedUnrun) {
  proxy_.OnUploadFileStart(u"a.mp4");
  proxy_.OnBackgroundUploadComplete(0);
  EXPECT_EQ(2, CUploadProxyCall::LiveCount());
  proxy_.DestroyWindow();
  lumi::PumpMessages();
  // Zero live calls with no reports means that both were released without reaching the target.
  EXPECT_EQ(0, CUploadProxyCall::LiveCount());
  EXPECT_TRUE(target_.reports.empty());
}

TEST(UploadThreadTest, RunsTheUploaderAndReportsItsResultAsCompletion) {
  RecordingUploadSink sink;
  CUploadRequest request;
  ASSERT_TRUE(request.SetUrl("http://uploads.test/u"));
  request.SetSetting("auth_token", "bad\ntoken");  // refused before any connection
  int32_t result[2] = {0, -1};
  CWinInetPost post(&sink, &request, result);
  CUploadThread thread(&post, &sink);
  ASSERT_TRUE(thread.Start());
  // Waiting for the thread comes before the sink and the result are read, as the uploader works on
  // that thread. 0x80070057 is the HRESULT for an invalid parameter.
  EXPECT_EQ(0x80070057u, thread.Wait());
  EXPECT_EQ((std::vector<UploadReport>{{15, "", {static_cast<int32_t>(0x80070057u)}}}), sink.Slot(15));
  EXPECT_EQ(static_cast<HRESULT>(0x80070057u), result[0]);

  CUploadThread failing(&post, &sink);
  // The switch is static and so shared by all upload threads; it has to be turned off again or
  // later starts would fail too.
  CUploadThread::SetStartFailureForTesting(true);
  EXPECT_FALSE(failing.Start());
  CUploadThread::SetStartFailureForTesting(false);
}

}  // namespace
