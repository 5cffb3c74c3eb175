// The agent pipe server against raw clients and a recording sink: every
// reply byte for byte as the protocol tables give it, the connection rules,
// callback events and shut-down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PyRelayorDisc/pipe_client.h"
#include "pipe/pipe.h"
#include "pipe_server.h"
#include "support/agent_pipe_clients.h"
#include "support/test_support.h"
#include "sync/clock.h"
#include "types/bstr.h"
#include "types/text.h"

namespace {

using lumi::test::Bytes;
using lumi::test::CallbackPipe;
using lumi::test::IntAt;
using lumi::test::Msg;
using lumi::test::RawClient;
using lumi::test::TextAt;
using lumi::test::UniquePipeName;

std::u16string U(const char* text) { return lumi::Utf8ToUtf16(text); }

// The text is passed with its length, so it need not end in a terminator. Each call allocates a
// new BSTR. A sink method that stores one in an out parameter hands it to its caller, who frees it
// by the usual COM rule.
BSTR NewBstr(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }
// A null BSTR is recorded as "(null)", so the recorded calls tell a missing text from an empty
// one.
std::string Narrow(BSTR text) { return text ? lumi::Utf16ToUtf8(text) : std::string("(null)"); }

// Records each call as text and answers what the test set.
class RecordingSink : public IPipeServerCallback {
 public:
  // Calls arrive on the server's threads while the test reads, so the list is copied under the
  // lock and the test examines its own copy.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<Bytes> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // Returned by Record, and so by each operation that ends in return Record(...). The category
  // text, YouTube and SendToFrame operations that answer a fixed value or login do not follow it.
  HRESULT result = S_OK;
  int32_t login = 1;
  // Runs on the thread that called SendToFrame, after the call was recorded and with mutex_ free,
  // so it may block without stopping the test from reading Calls().
  std::function<void()> on_send_to_frame;
  CPipeServer* server = nullptr;                 // FireEvent goes to it when set

  HRESULT FireEvent(int32_t id, const void* payload, int32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    {
      // The inner block releases the mutex before Record takes it again. std::mutex is not
      // recursive, so holding it across that call would deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      events_.emplace_back(bytes, bytes + length);
    }
    Record("FireEvent(" + std::to_string(id) + ")");
    return server ? server->QueueCallback(id, payload, length) : S_OK;
  }
  HRESULT Dummy() override { return Record("Dummy"); }
  HRESULT GetDriveInfo(int32_t drive, int32_t* type, BSTR* name) override {
    *type = 5;
    *name = NewBstr(u"Movie (E:)");
    return Record("GetDriveInfo(" + std::to_string(drive) + ")");
  }
  // Answers login itself and not an HRESULT: the tests expect 1 to become S_OK in the reply and 0
  // to become E_FAIL.
  int32_t YouTube_Login(BSTR user, BSTR password) override {
    Record("YouTube_Login(" + Narrow(user) + "," + Narrow(password) + ")");
    return login;
  }
  HRESULT YouTube_Upload(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override { return Record("YouTube_Upload"); }
  int32_t YouTube_GetUploading() override {
    Record("YouTube_GetUploading");
    return 1;
  }
  HRESULT YouTude_GetCategoryCount(int32_t* count) override {
    *count = 7;
    return Record("YouTude_GetCategoryCount");
  }
  HRESULT YouTude_GetCategoryID(int32_t n, BSTR* text) override {
    *text = NewBstr(u"id" + U(std::to_string(n).c_str()));
    Record("YouTude_GetCategoryID(" + std::to_string(n) + ")");
    return E_FAIL;  // the reply carries 0 whatever this says
  }
  // The out text is left untouched, so the empty text and the result 0 that the table expects for
  // index 99 must come from the server.
  HRESULT YouTude_GetCategoryName(int32_t n, BSTR*) override {
    Record("YouTude_GetCategoryName(" + std::to_string(n) + ")");
    return E_INVALIDARG;  // out of range: no text
  }
  HRESULT Picorra_InitUploadToNewAlbumSession(BSTR caption) override {
    return Record("Picorra_InitUploadToNewAlbumSession(" + Narrow(caption) + ")");
  }
  HRESULT Picorra_InitUploadToExistingAlbumSession(int32_t id) override {
    return Record("Picorra_InitUploadToExistingAlbumSession(" + std::to_string(id) + ")");
  }
  HRESULT Picorra_GetAuthcode(BSTR* text) override {
    *text = NewBstr(u"AUTH");
    return Record("Picorra_GetAuthcode");
  }
  HRESULT Picorra_GetSmartServer(BSTR*) override { return Record("Picorra_GetSmartServer"); }
  HRESULT Picorra_SetAuthcode(BSTR text) override { return Record("Picorra_SetAuthcode(" + Narrow(text) + ")"); }
  HRESULT Picorra_SetSmartServer(BSTR text) override { return Record("Picorra_SetSmartServer(" + Narrow(text) + ")"); }
  // The test gives every argument a different value and all of them go into the recorded call, so
  // two swapped or shifted fields show up as a wrong string.
  HRESULT Picorra_Login(BSTR endpoint, BSTR action, BSTR email, BSTR password, BSTR partner, BSTR mobile,
                        int32_t subscriber, int32_t number, BSTR* authcode) override {
    *authcode = NewBstr(u"CODE");
    return Record("Picorra_Login(" + Narrow(endpoint) + "," + Narrow(action) + "," + Narrow(email) + "," +
                  Narrow(password) + "," + Narrow(partner) + "," + Narrow(mobile) + "," + std::to_string(subscriber) +
                  "," + std::to_string(number) + ")");
  }
  // The scratch value has no place in the reply: its 20 bytes are the 8 of the header, then the
  // id, the count 3 and the result. A 99 at the count's offset would mean the two outputs were
  // mixed up.
  HRESULT Picorra_GetAlbums(BSTR endpoint, BSTR action, int32_t type, int32_t* scratch, int32_t* count) override {
    *scratch = 99;
    *count = 3;
    return Record("Picorra_GetAlbums(" + Narrow(endpoint) + "," + Narrow(action) + "," + std::to_string(type) + ")");
  }
  HRESULT Picorra_GetAlbumByIndex(int32_t index, tagALBUMINFO* album) override {
    album->lAlbumID = 9;
    std::u16string name = u"Trip";
    // Copies four characters and no terminator, so the name reads as "Trip" only if the caller
    // passed a zeroed album.
    std::copy(name.begin(), name.end(), album->name);
    return Record("Picorra_GetAlbumByIndex(" + std::to_string(index) + ")");
  }
  HRESULT Picorra_InsertUploadFile(BSTR path) override { return Record("Picorra_InsertUploadFile(" + Narrow(path) + ")"); }
  HRESULT Picorra_StartUpload() override { return Record("Picorra_StartUpload"); }
  // The wparam carries the address of the request body, whose first four bytes are the request id,
  // so request 9 is recorded as "body 9". The body has to stay valid until this returns, however
  // long the hook blocks.
  HRESULT SendToFrame(UINT message, WPARAM wparam, LPARAM lparam) override {
    const auto* body = reinterpret_cast<const uint8_t*>(wparam);
    int32_t id = 0;
    std::memcpy(&id, body, 4);
    Record("SendToFrame(" + std::to_string(message) + ",body " + std::to_string(id) + "," + std::to_string(lparam) + ")");
    if (on_send_to_frame) on_send_to_frame();
    return 0;
  }
  HRESULT GetDiscInfo(int32_t drive, int32_t* type) override {
    *type = 6;
    return Record("GetDiscInfo(" + std::to_string(drive) + ")");
  }
  HRESULT Reserved22() override { return Record("Reserved22"); }
  HRESULT Reserved23() override { return Record("Reserved23"); }

 private:
  // Takes the mutex itself, so a caller must not hold it already.
  HRESULT Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    return result;
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<Bytes> events_;
};

// Every test gets a pipe name of its own, a sink and a server that exists only once Start has run.
// Requests go from a raw client through the pipe to sink_ on the server's threads, and the reply
// comes back the same way. Events go the other way, from QueueCallback to the callback pipes that
// clients registered with request 1.
class PipeServerTest : public ::testing::Test {
 protected:
  // Without a sink the server gets a null callback, which is a supported mode with answers of its
  // own. A failed ASSERT here leaves only Start, not the test that called it.
  void Start(bool with_sink = true) {
    server_ = std::make_unique<CPipeServer>(with_sink ? &sink_ : nullptr);
    // Set before the server's thread starts, so a FireEvent from that thread already finds its
    // target.
    sink_.server = server_.get();
    ASSERT_EQ(server_->InitPipeServerProducerThread(name_.c_str()), S_OK);
  }
  // Destroys the server while the sink it calls is still alive. A test that has already reset
  // server_ is fine, as resetting an empty pointer does nothing.
  void TearDown() override { server_.reset(); }

  std::u16string name_ = UniquePipeName();
  RecordingSink sink_;
  std::unique_ptr<CPipeServer> server_;
};

TEST_F(PipeServerTest, EachRequestReachesItsSinkOperationAndIsAnsweredByteForByte) {
  Start();
  RawClient client(name_);
  ASSERT_TRUE(client.connected());

  // Offsets count from the start of the body, which follows an 8-byte header of id and body
  // length. A text field takes 1024 bytes. The reply to request 3 thus has its id at 0, the type
  // at 4, the text at 8 and the result at 8 + 1024 = 1032, which makes 1036 bytes of body and 1044
  // in all.
  struct Case {
    Msg request;
    size_t reply_bytes;
    std::vector<std::pair<size_t, int32_t>> ints;  // body offset, value
    // Zero can stand for no text because a reply body starts with the request id, so no text
    // begins there.
    size_t text_offset;                            // 0: no text to check
    std::u16string text;
    std::string call;
  };
  // Request 16 shows the layout at its longest: six texts from 4 up to 6148, then its numbers at
  // 6152 and 6156, which ends the body at 6160. Requests 1, 2 and 9 have tests of their own, as
  // they involve a callback pipe or a blocking handler.
  const Case cases[] = {
      {Msg(3, 8).BodyInt(4, 4), 1044, {{0, 3}, {4, 5}, {1032, 0}}, 8, u"Movie (E:)", "GetDriveInfo(4)"},
      {Msg(4, 4), 20, {{0, 4}, {4, 1}, {8, 0}}, 0, u"", "YouTube_GetUploading"},
      {Msg(5, 4), 20, {{0, 5}, {4, 7}, {8, 0}}, 0, u"", "YouTude_GetCategoryCount"},
      {Msg(6, 8).BodyInt(4, 2), 1040, {{0, 6}, {1028, 0}}, 4, u"id2", "YouTude_GetCategoryID(2)"},
      {Msg(7, 8).BodyInt(4, 99), 1040, {{0, 7}, {1028, 0}}, 4, u"", "YouTude_GetCategoryName(99)"},
      {Msg(8, 2052).BodyText(4, u"ann").BodyText(1028, u"pw"), 16, {{0, 8}, {4, 0}}, 0, u"", "YouTube_Login(ann,pw)"},
      {Msg(10, 1028).BodyText(4, u"Holiday"), 16, {{0, 10}, {4, 0}}, 0, u"",
       "Picorra_InitUploadToNewAlbumSession(Holiday)"},
      {Msg(11, 8).BodyInt(4, 42), 16, {{4, 0}}, 0, u"", "Picorra_InitUploadToExistingAlbumSession(42)"},
      {Msg(12, 4), 1040, {{0, 12}, {1028, 0}}, 4, u"AUTH", "Picorra_GetAuthcode"},
      {Msg(13, 4), 1040, {{0, 13}, {1028, 0}}, 4, u"", "Picorra_GetSmartServer"},
      {Msg(14, 1028).BodyText(4, u"A1"), 16, {{4, 0}}, 0, u"", "Picorra_SetAuthcode(A1)"},
      {Msg(15, 1028).BodyText(4, u"srv"), 16, {{4, 0}}, 0, u"", "Picorra_SetSmartServer(srv)"},
      {Msg(16, 6160)
           .BodyText(4, u"ep")
           .BodyText(1028, u"act")
           .BodyText(2052, u"me@x")
           .BodyText(3076, u"pw")
           .BodyText(4100, u"p1")
           .BodyText(5124, u"555")
           .BodyInt(6152, 77)
           .BodyInt(6156, 88),
       1040, {{0, 16}, {1028, 0}}, 4, u"CODE", "Picorra_Login(ep,act,me@x,pw,p1,555,77,88)"},
      {Msg(17, 2056).BodyText(4, u"ep").BodyText(1028, u"act").BodyInt(2052, 2), 20, {{4, 3}, {8, 0}}, 0, u"",
       "Picorra_GetAlbums(ep,act,2)"},
      {Msg(18, 8).BodyInt(4, 1), 2068, {{0, 18}, {4, 9}, {2056, 0}}, 8, u"Trip", "Picorra_GetAlbumByIndex(1)"},
      {Msg(19, 1028).BodyText(4, u"/p/a.jpg"), 16, {{4, 0}}, 0, u"", "Picorra_InsertUploadFile(/p/a.jpg)"},
      {Msg(20, 4), 16, {{0, 20}, {4, 0}}, 0, u"", "Picorra_StartUpload"},
      {Msg(22, 8).BodyInt(4, 4), 20, {{0, 22}, {4, 6}, {8, 0}}, 0, u"", "GetDiscInfo(4)"},
  };
  // All requests share one connection, so this also shows that the server goes on reading after
  // each reply.
  for (const Case& c : cases) {
    const int32_t id = IntAt(c.request.bytes(), 0);
    SCOPED_TRACE("request " + std::to_string(id));
    const Bytes reply = client.Exchange(c.request);
    ASSERT_EQ(reply.size(), c.reply_bytes);
    EXPECT_EQ(IntAt(reply, 0), id);
    // The header's length leaves out the header itself: a reply of 20 bytes states 12.
    EXPECT_EQ(IntAt(reply, 4), static_cast<int32_t>(c.reply_bytes - 8));
    for (const auto& [offset, value] : c.ints) EXPECT_EQ(IntAt(reply, 8 + offset), value) << "at " << offset;
    if (c.text_offset) { EXPECT_EQ(TextAt(reply, 8 + c.text_offset), c.text); }
    // Calling back() on an empty vector is undefined, so a request that never reached the sink has
    // to stop the test here.
    ASSERT_FALSE(sink_.Calls().empty());
    EXPECT_EQ(sink_.Calls().back(), c.call);
  }

  // A refused login and an unknown id.
  sink_.login = 0;
  // The login body is all zero apart from its id, so the refusal comes from the sink's answer of
  // 0. Byte 12 is body offset 4, where a reply without data has its result.
  EXPECT_EQ(IntAt(client.Exchange(Msg(8, 2052)), 12), E_FAIL);
  // An unknown id is answered, not punished: the same client sends all four, so the connection has
  // to survive each one. The reply is the shortest form, 8 bytes of header, the id and the result.
  for (int32_t id : {0, 21, 23, 1000}) {
    const Bytes reply = client.Exchange(Msg(id, 4));
    ASSERT_EQ(reply.size(), 16u) << id;
    EXPECT_EQ(IntAt(reply, 0), id);
    EXPECT_EQ(IntAt(reply, 4), 8);
    EXPECT_EQ(IntAt(reply, 8), id);
    EXPECT_EQ(IntAt(reply, 12), E_NOTIMPL);
  }
}

TEST_F(PipeServerTest, WithoutASinkRequestsFailButTheDummyAndUploadQueriesAnswerZero) {
  Start(false);
  RawClient client(name_);
  // Each pair gives the body offset of the field to check and its value. For request 3 that is
  // 1032, so the result is read at byte 8 + 1032 = 1040 of the reply.
  const std::vector<std::pair<Msg, std::pair<size_t, int32_t>>> cases = {
      {Msg(2, 4), {4, 0}},           {Msg(3, 8), {1032, E_FAIL}},  {Msg(4, 4), {8, 0}},
      {Msg(5, 4), {8, 0}},           {Msg(6, 8), {1028, 0}},       {Msg(7, 8), {1028, 0}},
      {Msg(8, 2052), {4, E_FAIL}},   {Msg(9, 6148), {4, E_FAIL}},  {Msg(12, 4), {1028, E_FAIL}},
      {Msg(17, 2056), {8, E_FAIL}},  {Msg(18, 8), {2056, E_FAIL}}, {Msg(22, 8), {8, E_FAIL}},
  };
  for (const auto& [request, expected] : cases) {
    const Bytes reply = client.Exchange(request);
    // Makes sure the four bytes of the field lie inside the reply before IntAt reads them.
    ASSERT_GE(reply.size(), 8 + expected.first + 4) << IntAt(request.bytes(), 0);
    EXPECT_EQ(IntAt(reply, 8 + expected.first), expected.second) << IntAt(request.bytes(), 0);
  }
}

TEST_F(PipeServerTest, BadHeadersEndTheConnectionWithoutAReplyAndFreeTheSlot) {
  Start();
  // The first three overwrite only the length in the header, while the message itself stays 16
  // bytes. The server therefore has to refuse on the header alone; waiting for 10241 bytes of body
  // would leave the client hanging.
  const std::vector<Bytes> bad = {
      Msg(3, 8).Int(4, -1).bytes(),
      Msg(3, 8).Int(4, 10241).bytes(),
      Msg(3, 8).Int(4, 20000).bytes(),
      Msg(3, 8).BodyInt(0, 4).bytes(),  // body id differs from the header's
  };
  // Each message needs a new client, since a refused header ends its connection.
  for (const Bytes& message : bad) {
    RawClient client(name_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(message));
    EXPECT_TRUE(client.Closed());
  }
  EXPECT_TRUE(sink_.Calls().empty());
  // Four clients came and went one after the other: their slots were freed.
  RawClient last(name_);
  // The server has three slots, so had the refused clients kept theirs, this request would find no
  // room.
  EXPECT_EQ(IntAt(last.Exchange(Msg(22, 8)), 16), S_OK);
}

TEST_F(PipeServerTest, TextFieldsAreReadWithinTheFieldAndShortBodiesNeverShowAnEarlierRequest) {
  Start();
  RawClient client(name_);
  // A user name filling its field without a terminator stops at 511
  // characters, before the password field.
  Msg login(8, 2052);
  login.BodyText(4, std::u16string(512, u'u')).BodyText(1028, u"secret");
  client.Exchange(login);
  EXPECT_EQ(sink_.Calls().back(), "YouTube_Login(" + std::string(511, 'u') + ",secret)");
  // A short request 8 after the long one: the password reads empty.
  Msg short_login(8, 12);
  // The 12 bytes of body are the id and 8 bytes of text: three characters and a terminator. The
  // password field at 1028 lies beyond what was sent, so "secret" would show up here if the
  // server's buffer still held the earlier request.
  short_login.BodyText(4, u"bob");
  client.Exchange(short_login);
  EXPECT_EQ(sink_.Calls().back(), "YouTube_Login(bob,)");
}

TEST_F(PipeServerTest, RegisteredClientsReceiveEventsAndAnswerThem) {
  Start();
  RawClient client(name_);
  CallbackPipe callback;
  EXPECT_EQ(IntAt(client.Exchange(Msg(1, 1028).BodyText(4, callback.path())), 12), S_OK);
  // The first pipe stays: a second registration opens nothing.
  EXPECT_EQ(IntAt(client.Exchange(Msg(1, 1028).BodyText(4, u"\\\\.\\pipe\\never-made")), 12), S_OK);

  const Bytes dummy = client.Exchange(Msg(2, 4));
  EXPECT_EQ(IntAt(dummy, 12), 0);
  // The event travels on the callback pipe, separately from the reply, and has the same form as a
  // message: header, then a body that repeats the id.
  EXPECT_EQ(callback.NextEvent(), Msg(2, 8).BodyInt(4, 1).bytes());

  const Msg device = Msg(3, 16).BodyInt(4, 0x8000).BodyInt(8, 4).BodyInt(12, 0);
  // QueueCallback takes the body without the header. These 16 bytes are queued, and the client
  // must receive all 24, so the server adds the 8 in front.
  const Bytes payload(device.bytes().begin() + 8, device.bytes().end());
  EXPECT_EQ(server_->QueueCallback(3, payload.data(), 16), S_OK);
  EXPECT_EQ(callback.NextEvent(), device.bytes());
}

TEST_F(PipeServerTest, RequestOneOpensOnlyALocalPipeOfThisUser) {
  lumi::ScopedVirtualClock clock;  // the ten tries sleep on it
  Start();
  RawClient client(name_);
  // An ordinary file the server could open, with content that shows afterwards whether anything
  // was written to it.
  const std::string file = lumi::test::MakeTempDir() + "/plain.txt";
  lumi::test::WriteFile(file, "keep me");
  // The first four are refused for what they name: a plain file, a name with a backslash or a
  // slash in it, and a pipe on another machine. The last is well formed but does not exist, so it
  // fails only once the tries are used up.
  for (const std::u16string& path : {U(file.c_str()), U("\\\\.\\pipe\\..\\x"), U("\\\\.\\pipe\\a/b"),
                                     U("\\\\server\\pipe\\x"), std::u16string(u"\\\\.\\pipe\\missing-callback")}) {
    // One client sends them all, so a refused registration must leave the connection usable.
    EXPECT_EQ(IntAt(client.Exchange(Msg(1, 1028).BodyText(4, path)), 12), E_FAIL) << lumi::Utf16ToUtf8(path);
  }
  EXPECT_EQ(lumi::test::ReadFile(file), "keep me");
}

TEST_F(PipeServerTest, QueueCallbackTakesOnlyTheAgentsEventsAndNothingAfterShutDown) {
  Start();
  // One byte more than the largest payload accepted below, so the same buffer tests both sides of
  // the limit.
  const uint8_t payload[1025] = {};
  EXPECT_EQ(server_->QueueCallback(1, payload, 8), E_FAIL);
  EXPECT_EQ(server_->QueueCallback(7, payload, 8), E_FAIL);
  EXPECT_EQ(server_->QueueCallback(2, payload, 1025), E_FAIL);
  // Accepted although no client has registered: queueing does not depend on a receiver.
  EXPECT_EQ(server_->QueueCallback(2, payload, 1024), S_OK);
  // Uninit stops the server but leaves the object alive, so the next call can test the refusal.
  // TearDown destroys the stopped server later.
  server_->Uninit();
  EXPECT_EQ(server_->QueueCallback(2, payload, 8), E_FAIL);
}

TEST_F(PipeServerTest, AFourthClientIsRefusedBusyUntilOneOfTheThreeLeaves) {
  Start();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<RawClient>(name_));
  // A completed exchange proves that each client holds a slot that is being served, which a
  // successful connect alone would not.
  for (int i = 0; i < 3; ++i) {
    const Bytes reply = clients[i]->Exchange(Msg(22, 8));
    ASSERT_EQ(reply.size(), 20u) << i;
    EXPECT_EQ(IntAt(reply, 16), S_OK);
  }

  // The slots are full: no instance listens, so the attempt is refused, not
  // held until a slot frees.
  const std::u16string path = u"\\\\.\\pipe\\" + name_;
  // A direct call makes a single attempt and leaves its error code for the next check.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));

  // Closing the first client frees one slot, and the server must then listen again without being
  // told to.
  clients.front().reset();
  RawClient fourth(name_);
  ASSERT_TRUE(fourth.connected());
  const Bytes reply = fourth.Exchange(Msg(22, 8));
  ASSERT_EQ(reply.size(), 20u);
  EXPECT_EQ(IntAt(reply, 16), S_OK);
}

// Sixteen clients try to connect at the same moment, once each, for forty
// rounds. Each one is either served (its request answered in full) or
// refused, busy or (while no instance exists between two clients) not
// found, the errors on which a client tries again: none whose connect
// succeeded may meet the end of the pipe, and none may wait for a reply
// that never comes.
TEST_F(PipeServerTest, EveryClientOfAConnectBurstIsServedOrRefused) {
  Start();
  const std::u16string path = u"\\\\.\\pipe\\" + name_;
  constexpr int kRounds = 40;
  constexpr int kClients = 16;
  enum Outcome { kServed, kRefused, kDropped, kOtherError };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The server listens (again, once the last round's clients have gone).
    const auto listen_by = std::chrono::steady_clock::now() + lumi::test::kPipeBound;
    while (!WaitNamedPipeW(path.c_str(), 1000)) {
      const DWORD error = GetLastError();  // not created yet, or not listening yet
      ASSERT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_SEM_TIMEOUT) << error;
      // Bounds the polling, as either accepted error could otherwise repeat for ever.
      ASSERT_LT(std::chrono::steady_clock::now(), listen_by) << "the server did not listen again";
      std::this_thread::yield();
    }
    // Starts as a failure, so a client that never stored its outcome cannot pass. Each thread
    // writes only its own element and the vectors are read after the joins, so they need no lock.
    std::vector<Outcome> outcomes(kClients, kOtherError);
    std::vector<DWORD> errors(kClients, 0);
    // Together with go this forms a starting gate: every thread reports ready and spins, and all
    // are released at once so that their connects collide.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      // The index is captured by value because the loop changes i while the threads run.
      clients.emplace_back([&, i] {
        ++ready;
        while (!go) std::this_thread::yield();
        HANDLE pipe =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
          errors[i] = GetLastError();
          outcomes[i] = errors[i] == ERROR_PIPE_BUSY || errors[i] == ERROR_FILE_NOT_FOUND ? kRefused : kOtherError;
          return;
        }
        // A generous bound that turns a reply that never comes into a
        // failure instead of a hung test.
        lumi::SetPipeTimeout(pipe, 30000);
        const Bytes request = Msg(22, 8).bytes();
        Bytes reply(20);
        DWORD n = 0;
        const bool sent = WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &n, nullptr);
        // If the write fails the read is skipped, so the error fetched next belongs to the call
        // that failed.
        const bool answered = sent && ReadFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &n, nullptr);
        // Fetched before CloseHandle, which could change the thread's last error.
        errors[i] = answered ? 0 : GetLastError();
        // A connected client counts as served only with the whole 20-byte reply, the id 22 in the
        // header and S_OK at body offset 8. Anything less is a drop.
        outcomes[i] = answered && n == 20 && IntAt(reply, 0) == 22 && IntAt(reply, 16) == S_OK ? kServed : kDropped;
        CloseHandle(pipe);
      });
    }
    while (ready < kClients) std::this_thread::yield();
    go = true;
    for (std::thread& client : clients) client.join();
    int served = 0;
    for (int i = 0; i < kClients; ++i) {
      EXPECT_TRUE(outcomes[i] == kServed || outcomes[i] == kRefused)
          << "client " << i << ": outcome " << outcomes[i] << ", error " << errors[i];
      served += outcomes[i] == kServed;
    }
    // An instance was listening when the round began, so at least one connect must get through.
    // Without this check a server that refused everyone would pass.
    EXPECT_GE(served, 1);
  }
}

TEST_F(PipeServerTest, RequestNineAnswersAfterTheFramesHandlerReturned) {
  Start();
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, release = false;
  // Holds the server inside SendToFrame until the test releases it. The wait gives up the mutex,
  // which lets the test see entered and set release.
  sink_.on_send_to_frame = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    cv.notify_all();
    // Released by the test, which fails first should the handler never run.
    cv.wait_for(lock, lumi::test::kPipeBound, [&] { return release; });
  };
  RawClient client(name_);
  Bytes reply;
  // Exchange blocks until the reply arrives, so it needs a thread of its own while the test looks
  // at the state in between.
  std::thread requester([&] { reply = client.Exchange(Msg(9, 6148).BodyText(4, u"title")); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, lumi::test::kPipeBound, [&] { return entered; })) << "the handler never ran";
    // The handler is still held here, so a reply that had already arrived would show that the
    // server did not wait for it.
    EXPECT_TRUE(reply.empty());
    // Set under the mutex, so the handler cannot miss the notification between testing release and
    // going to sleep.
    release = true;
    cv.notify_all();
  }
  // The join has to come before the checks below, since the other thread writes reply.
  requester.join();
  EXPECT_EQ(reply, Msg(9, 8).BodyInt(4, 0).bytes());
  EXPECT_EQ(sink_.Calls().back(), "SendToFrame(1126,body 9,0)");
}

TEST_F(PipeServerTest, ShutDownEndsConnectedReceiversAndASenderStuckOnASilentClient) {
  // Installed before the server starts, so its threads measure their waits on this clock and the
  // test decides when time passes.
  lumi::ScopedVirtualClock clock;
  Start();
  RawClient client(name_);
  CallbackPipe callback;
  ASSERT_EQ(IntAt(client.Exchange(Msg(1, 1028).BodyText(4, callback.path())), 12), S_OK);
  const Msg event = Msg(5, 8).BodyInt(4, 3);
  ASSERT_EQ(server_->QueueCallback(5, event.bytes().data() + 8, 8), S_OK);
  EXPECT_EQ(callback.NextEvent(false), event.bytes());  // never answered: the sender waits

  std::atomic<bool> done{false};
  // The stop blocks until the virtual time has passed, and only this test advances it, so the two
  // need separate threads.
  std::thread stopper([&] {
    server_.reset();
    done = true;
  });
  // The stop waits its 5000 ms on the clock, then breaks the silent pipe.
  const auto stopped_by = std::chrono::steady_clock::now() + lumi::test::kPipeBound;
  while (!done && std::chrono::steady_clock::now() < stopped_by) {
    // Fifty steps make up the 5000 ms, but the loop goes on until the stop is done, since the
    // server may begin its wait after some steps have already passed.
    clock.clock().Advance(100);
    std::this_thread::yield();
  }
  // A stop that never ends cannot be joined: the test ends here, failed.
  if (!done) {
    ADD_FAILURE() << "the stop did not end within " << lumi::test::kPipeBound.count() << " s";
    // Leaves without running destructors: destroying the still joinable thread would call
    // std::terminate. The failure has been reported by then.
    std::_Exit(1);
  }
  stopper.join();
  EXPECT_TRUE(client.Closed());
}

TEST_F(PipeServerTest, ThreeClientsAndFlowingEventsLoseNothing) {
  Start();
  constexpr int kClients = 3;
  constexpr int kRequests = 3334;
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<std::unique_ptr<CallbackPipe>> callbacks;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(name_));
    callbacks.push_back(std::make_unique<CallbackPipe>());
    // Every client registers its own callback pipe before the first event is queued, so each of
    // them is due all 200 events.
    ASSERT_EQ(IntAt(clients[i]->Exchange(Msg(1, 1028).BodyText(4, callbacks[i]->path())), 12), S_OK);
  }
  constexpr int kEvents = 200;
  std::vector<std::thread> threads;
  std::atomic<int> good_replies{0};
  std::vector<int> events_seen(kClients, 0);
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kRequests; ++n) {
        const Bytes reply = clients[i]->Exchange(Msg(22, 8).BodyInt(4, n));
        // Byte 12 is body offset 4, where the sink's GetDiscInfo puts 6 for any drive, so every
        // one of the 3 * 3334 = 10002 requests should count.
        if (reply.size() == 20 && IntAt(reply, 12) == 6) ++good_replies;
      }
    });
    // Events are read and answered in parallel with the requests, so neither direction waits for
    // the other within the test.
    threads.emplace_back([&, i] {
      for (int n = 0; n < kEvents; ++n) {
        const Bytes event = callbacks[i]->NextEvent();
        // The event's number sits at body offset 8, byte 16, and must equal the count of reads so
        // far. One lost or reordered event therefore spoils the comparison and lowers the total.
        if (event.size() == 24 && IntAt(event, 12) == 0x8000 && IntAt(event, 16) == n) ++events_seen[i];
      }
    });
  }
  for (int n = 0; n < kEvents; ++n) {
    const Msg event = Msg(3, 16).BodyInt(4, 0x8000).BodyInt(8, n);
    // Every call must be accepted even when events are queued faster than the clients read them. A
    // single call serves all three clients.
    ASSERT_EQ(server_->QueueCallback(3, event.bytes().data() + 8, 16), S_OK);
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good_replies, kClients * kRequests);
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(events_seen[i], kEvents) << i;
}

}  // namespace
