#include "PyRelayorDisc/pipe_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PyRelayorDisc/agent_pipe_protocol.h"
#include "agent_double.h"
#include "sync/clock.h"
#include "types/bstr.h"

namespace {

using lumi::test::AgentDouble;
using lumi::test::Bytes;
using lumi::test::IntAt;
using lumi::test::MessageBytes;

constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
const std::u16string kAgent = u"alice_Lumidisc_ZMCAgent";

// Replies {id, len} + {id, result} to request 1, and a zero-filled reply
// of the right size to the others.
AgentDouble::Answer ResultReply(const Bytes& request, int32_t result) {
  const int32_t id = IntAt(request, 0);
  const int32_t length = static_cast<int32_t>(lumi::agentpipe::ReplyBodyBytes(id));
  return {{MessageBytes(8 + length).Int(0, id).Int(4, length).Int(8, id).Int(8 + length - 4, result).bytes()}};
}

struct RecordingSink : IPipeClientCallback {
  HRESULT ZMCAgent_OnDummy(int32_t s) override { return Record({2, s}); }
  HRESULT ZMCAgent_OnDeviceChange(int32_t w, int32_t d, int32_t m) override { return Record({3, w, d, m}); }
  HRESULT ZMCAgent_OnUSBPrinterChange(int32_t w) override { return Record({4, w}); }
  HRESULT ZMCAgent_OnYouTubeStatusChange(int32_t s) override { return Record({5, s}); }
  HRESULT ZMCAgent_OnPicorraStatusChange(int32_t s, int32_t v) override { return Record({6, s, v}); }
  HRESULT Record(std::vector<int32_t> call) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back(call);
    return 40 + call[0];  // a result the answer must carry back
  }
  std::mutex mu;
  std::vector<std::vector<int32_t>> calls;
};

// A client connected to a double whose request 1 opens the callback pipe.
struct Connected {
  explicit Connected(AgentDouble::Handler other = nullptr)
      : agent(kAgent, [other](const Bytes& request) {
          if (IntAt(request, 0) == 1) {
            AgentDouble::Answer answer = ResultReply(request, 0);
            answer.open_callback = true;
            return answer;
          }
          return other ? other(request) : ResultReply(request, 0);
        }),
        client(std::make_unique<CPipeClient>(&sink)) {
    EXPECT_EQ(client->InitConnection(kAgent.c_str(), 10000), S_OK);
  }
  // Starts the receiver and waits until the agent holds the callback pipe
  // (the registration request has been answered).
  void StartReceiver() {
    ASSERT_EQ(client->InitPipeCallbackReceiverThread(), S_OK);
    // The receiver's registration is an exchange under the request lock; a
    // request of ours queues behind it, so once ours is answered the agent
    // holds the pipe.
    while (agent.Requests().empty()) std::this_thread::yield();
    int32_t type = 0;
    client->GetDiscInfo(0, &type);
    ASSERT_TRUE(agent.HasCallbackPipe());
  }
  RecordingSink sink;
  AgentDouble agent;
  std::unique_ptr<CPipeClient> client;
};

TEST(PipeClient, RequestsAreWrittenByteForByte) {
  Connected c;
  const std::u16string long_text(600, u'x');  // cut to 511 characters
  c.client->RegisterCallbackPipe(u"\\\\.\\pipe\\0A1B");
  c.client->GetDriveInfo(4, nullptr, nullptr);
  c.client->YouTube_Upload(u"Title", nullptr, u"tag", u"Music", long_text.c_str(), u"C:\\v.mpg");
  BSTR auth = nullptr;
  c.client->Picorra_Login(u"ep", u"act", u"me@x", u"pw", u"P1", u"555", 77, 99, &auth);
  SysFreeString(auth);

  const std::vector<Bytes> got = c.agent.Requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], MessageBytes(1036).Int(0, 1).Int(4, 1028).Int(8, 1).Text(12, u"\\\\.\\pipe\\0A1B").bytes());
  EXPECT_EQ(got[1], MessageBytes(16).Int(0, 3).Int(4, 8).Int(8, 3).Int(12, 4).bytes());
  EXPECT_EQ(got[2], MessageBytes(6156)
                        .Int(0, 9).Int(4, 6148).Int(8, 9)
                        .Text(8 + 4, u"Title")
                        .Text(8 + 2052, u"tag")
                        .Text(8 + 3076, u"Music")
                        .Text(8 + 4100, std::u16string(511, u'x'))
                        .Text(8 + 5124, u"C:\\v.mpg")
                        .bytes());
  EXPECT_EQ(got[3], MessageBytes(6168)
                        .Int(0, 16).Int(4, 6160).Int(8, 16)
                        .Text(8 + 4, u"ep").Text(8 + 1028, u"act").Text(8 + 2052, u"me@x")
                        .Text(8 + 3076, u"pw").Text(8 + 4100, u"P1").Text(8 + 5124, u"555")
                        .Int(8 + 6148, 0).Int(8 + 6152, 77).Int(8 + 6156, 99)
                        .bytes());
}

TEST(PipeClient, RepliesAreDecodedFromTheirOffsets) {
  Connected c([](const Bytes& request) -> AgentDouble::Answer {
    switch (IntAt(request, 0)) {
      case 3:  // type at 4, name at 8, result at 1032
        return {{MessageBytes(1044).Int(0, 3).Int(4, 1036).Int(8, 3).Int(12, 5).Text(16, u"DVD RW (E:)")
                     .Int(8 + 1032, 7).bytes()}};
      case 18:  // album id at 4, 1024-character name at 8, result at 2056
        return {{MessageBytes(2068).Int(0, 18).Int(4, 2060).Int(8, 18).Int(12, 31337)
                     .Text(16, std::u16string(1023, u'n')).Int(8 + 2056, 1).bytes()}};
      default:
        return ResultReply(request, 0);
    }
  });
  int32_t type = 0;
  BSTR name = nullptr;
  EXPECT_EQ(c.client->GetDriveInfo(4, &type, &name), 7);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(std::u16string(name), u"DVD RW (E:)");
  SysFreeString(name);
  auto album = std::make_unique<tagALBUMINFO>();
  EXPECT_EQ(c.client->Picorra_GetAlbumByIndex(2, album.get()), 1);
  EXPECT_EQ(album->lAlbumID, 31337);
  EXPECT_EQ(std::u16string(album->name), std::u16string(1023, u'n'));
}

TEST(PipeClient, SendCommandWritesRequest21AndAcceptsAnyReplyId) {
  Connected c([](const Bytes& request) -> AgentDouble::Answer {
    // The second word is the result; the id is not looked at.
    return {{MessageBytes(16).Int(0, 77).Int(4, 8).Int(8, 78).Int(12, 5).bytes()}};
  });
  const std::string long_word(600, 'w');
  EXPECT_EQ(c.client->SendCommand("playCmd:PLAY", u"Tessel(QXPalmetryMovie)"), 5);
  EXPECT_EQ(c.client->SendCommand(long_word.c_str(), u"Tessel(QXPalmetryMovie)"), 5);
  EXPECT_EQ(c.client->SendCommand("x", nullptr), kFail);  // no window class: nothing sent
  const std::vector<Bytes> got = c.agent.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], MessageBytes(1548).Int(0, 21).Int(4, 1540).Int(8, 21).Chars(12, "playCmd:PLAY")
                        .Text(524, u"Tessel(QXPalmetryMovie)").bytes());
  EXPECT_EQ(got[1], MessageBytes(1548).Int(0, 21).Int(4, 1540).Int(8, 21).Chars(12, std::string(511, 'w'))
                        .Text(524, u"Tessel(QXPalmetryMovie)").bytes());
}

TEST(PipeClient, ABadReplyEndsTheConnectionAndLaterRequestsFailAtOnce) {
  struct Case {
    const char* what;
    std::vector<Bytes> writes;
    bool close;
  } cases[] = {
      {"negative length", {MessageBytes(16).Int(0, 22).Int(4, -4).Int(8, 22).bytes()}, false},
      {"length past the buffer", {MessageBytes(16).Int(0, 22).Int(4, 10241).Int(8, 22).bytes()}, false},
      {"shorter than the reply", {MessageBytes(16).Int(0, 22).Int(4, 8).Int(8, 22).bytes()}, false},
      {"other header id", {MessageBytes(20).Int(0, 4).Int(4, 12).Int(8, 22).bytes()}, false},
      {"other body id", {MessageBytes(20).Int(0, 22).Int(4, 12).Int(8, 4).bytes()}, false},
      {"closed mid-message", {MessageBytes(14).Int(0, 22).Int(4, 12).Int(8, 22).bytes()}, true},
      {"closed before replying", {}, true},
  };
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.what);
    Connected c([&bad](const Bytes&) { return AgentDouble::Answer{bad.writes, bad.close}; });
    int32_t type = -1;
    EXPECT_EQ(c.client->GetDiscInfo(0, &type), kFail);
    EXPECT_EQ(type, -1);  // outputs only after a sound exchange
    EXPECT_EQ(c.client->ApiState(), PipeSlot::kIdle);
    EXPECT_EQ(c.client->GetDiscInfo(0, &type), kFail);
    EXPECT_EQ(c.agent.Requests().size(), 1u);
  }
}

TEST(PipeClient, NoAgentMeansTenTriesATenthOfTheTimeOutApart) {
  lumi::ScopedVirtualClock clock;
  CPipeClient client(nullptr);
  int32_t type = 0;
  EXPECT_EQ(client.GetDiscInfo(0, &type), kFail);  // before any connection: no pipe touched
  const uint64_t start = clock.clock().NowMs();
  EXPECT_EQ(client.InitConnection(u"nobody_Lumidisc_ZMCAgent", 10000), kFail);
  EXPECT_EQ(clock.clock().NowMs() - start, 10000u);
  EXPECT_EQ(client.ApiState(), PipeSlot::kIdle);
  EXPECT_EQ(client.InitPipeCallbackReceiverThread(), kFail);
}

TEST(PipeClient, CallbackEventsReachTheSinkAndAreAnswered) {
  Connected c;
  c.StartReceiver();
  const std::u16string path = c.client->CallbackPipePath();
  EXPECT_EQ(path.size(), 9u + 36u);  // "\\.\pipe\" and a bare UUID

  struct Event {
    Bytes message;
    std::vector<int32_t> call;
  } events[] = {
      {MessageBytes(16).Int(0, 2).Int(4, 8).Int(8, 2).Int(12, 1).bytes(), {2, 1}},
      {MessageBytes(24).Int(0, 3).Int(4, 16).Int(8, 3).Int(12, 0x8000).Int(16, 4).Int(20, 0).bytes(),
       {3, 0x8000, 4, 0}},
      {MessageBytes(16).Int(0, 4).Int(4, 8).Int(8, 4).Int(12, 0x8004).bytes(), {4, 0x8004}},
      {MessageBytes(16).Int(0, 5).Int(4, 8).Int(8, 5).Int(12, 3).bytes(), {5, 3}},
      {MessageBytes(20).Int(0, 6).Int(4, 12).Int(8, 6).Int(12, 3).Int(16, 60).bytes(), {6, 3, 60}},
  };
  for (const Event& event : events) {
    const Bytes answer = c.agent.SendEvent(event.message);
    EXPECT_EQ(answer, MessageBytes(16).Int(0, 1).Int(4, 8).Int(8, 1).Int(12, 40 + event.call[0]).bytes());
    EXPECT_EQ(c.client->CallbackState(), PipeSlot::kConnected);  // answering, so reading
  }
  {
    std::lock_guard<std::mutex> lock(c.sink.mu);
    ASSERT_EQ(c.sink.calls.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(c.sink.calls[i], events[i].call);
  }
  // An id outside the table is answered without a call; a cleared sink
  // answers E_FAIL.
  EXPECT_EQ(IntAt(c.agent.SendEvent(MessageBytes(16).Int(0, 9).Int(4, 8).Int(8, 9).bytes()), 12),
            static_cast<int32_t>(0x80004001u));
  c.client->SetSink(nullptr);
  EXPECT_EQ(c.agent.SendEvent(MessageBytes(16).Int(0, 2).Int(4, 8).Int(8, 2).Int(12, 1).bytes()),
            MessageBytes(16).Int(0, 1).Int(4, 8).Int(8, 1).Int(12, kFail).bytes());
  EXPECT_EQ(c.sink.calls.size(), 5u);
}

TEST(PipeClient, ABadCallbackEndsTheReceiverButNotTheAgentConnection) {
  struct Case {
    const char* what;
    Bytes message;
  } cases[] = {
      {"negative length", MessageBytes(16).Int(0, 3).Int(4, -1).Int(8, 3).bytes()},
      {"length past the buffer", MessageBytes(16).Int(0, 3).Int(4, 10241).Int(8, 3).bytes()},
      {"shorter than the event", MessageBytes(16).Int(0, 3).Int(4, 8).Int(8, 3).bytes()},
      {"fewer bytes than announced", MessageBytes(16).Int(0, 3).Int(4, 16).Int(8, 3).bytes()},
      {"more bytes than announced", MessageBytes(24).Int(0, 5).Int(4, 8).Int(8, 5).bytes()},
      {"body id differs", MessageBytes(16).Int(0, 5).Int(4, 8).Int(8, 6).Int(12, 3).bytes()},
      {"a short header", MessageBytes(4).Int(0, 5).bytes()},
  };
  for (const Case& bad : cases) {
    SCOPED_TRACE(bad.what);
    Connected c;
    c.StartReceiver();
    EXPECT_EQ(c.agent.SendEvent(bad.message), Bytes());  // no answer: the client hung up
    EXPECT_EQ(c.client->CallbackState(), PipeSlot::kIdle);
    EXPECT_TRUE(c.sink.calls.empty());
    int32_t type = 0;
    EXPECT_EQ(c.client->GetDiscInfo(0, &type), S_OK);
  }
}

TEST(PipeClient, DeletingStopsAReceiverWaitingForTheAgentOrReading) {
  {
    // The agent answers request 1 but never opens the callback pipe.
    AgentDouble agent(kAgent, [](const Bytes& request) { return ResultReply(request, 0); });
    auto client = std::make_unique<CPipeClient>(nullptr);
    ASSERT_EQ(client->InitConnection(kAgent.c_str(), 10000), S_OK);
    ASSERT_EQ(client->InitPipeCallbackReceiverThread(), S_OK);
    client.reset();  // returns: the stop ends the wait
  }
  {
    Connected c;
    c.StartReceiver();
    c.client.reset();  // the disconnect ends the pending read
    Bytes answer = c.agent.SendEvent(MessageBytes(16).Int(0, 2).Int(4, 8).Int(8, 2).bytes());
    EXPECT_TRUE(answer.empty());
  }
  {
    // Deleted before the receiver even made its pipe.
    Connected c;
    ASSERT_EQ(c.client->InitPipeCallbackReceiverThread(), S_OK);
    c.client.reset();
  }
}

// A handler stops its own client: its event is still answered, the sink is
// cleared at once, the receiver ends after the handler without waiting for
// itself, and deleting the client on another thread joins it. Off the
// receiver thread the stop does nothing.
TEST(PipeClient, AHandlerStopsItsOwnClientWithoutWaitingForItself) {
  struct StoppingSink : RecordingSink {
    HRESULT ZMCAgent_OnUSBPrinterChange(int32_t w) override {
      stopped = client->StopFromReceiverThread();
      return Record({4, w});
    }
    CPipeClient* client = nullptr;
    bool stopped = false;
  };
  StoppingSink sink;
  Connected c;
  c.client->SetSink(&sink);
  sink.client = c.client.get();
  c.StartReceiver();
  EXPECT_FALSE(c.client->StopFromReceiverThread());
  EXPECT_FALSE(c.client->OnReceiverThread());
  const Bytes printer = MessageBytes(16).Int(0, 4).Int(4, 8).Int(8, 4).Int(12, 0x8004).bytes();
  EXPECT_EQ(c.agent.SendEvent(printer), MessageBytes(16).Int(0, 1).Int(4, 8).Int(8, 1).Int(12, 44).bytes());
  EXPECT_TRUE(sink.stopped);
  // The receiver has closed its pipe: no answer, and the sink saw one call.
  EXPECT_EQ(c.agent.SendEvent(printer), Bytes());
  c.client.reset();
  EXPECT_EQ(sink.calls, (std::vector<std::vector<int32_t>>{{4, 0x8004}}));
}

}  // namespace
