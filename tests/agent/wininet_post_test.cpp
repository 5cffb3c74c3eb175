/*
 * Runs CWinInetPost against a fake connection under a virtual clock, so that chunk sizes, the
 * announced length, progress reports and failures can be checked without a network or real
 * waiting. RunWith gives the poster an opener that returns a forwarder to the test's
 * FakeConnection; what the poster sends collects there, its reports go to the recording sink and
 * its outcome to a pair of integers. The last two tests need no connection: they check which URLs
 * CUploadRequest accepts and the text of the Atom part.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "sync/clock.h"
#include "types/text.h"
#include "upload_recording_sink.h"
#include "upload_request.h"
#include "wininet_post.h"

namespace {

// A connection that takes every byte at once and lets each write take the
// virtual time the test chooses.
class FakeConnection final : public lumi::http::HttpRequest {
 public:
  // Gets the size of the write, so a test can slow down file chunks and leave the short text parts
  // fast.
  std::function<DWORD(size_t size)> writeTime = [](size_t) { return 0u; };
  // Runs before the first write is recorded. By then the poster has measured its files and
  // announced the total, which is the moment a test needs to change a file behind its back.
  std::function<void()> onFirstWrite;
  std::string headers;
  uint64_t announced = 0;
  std::string body;
  std::vector<size_t> writes;
  bool ended = false;
  int status = 201;

  bool AddHeaders(const std::string& lines) override {
    headers += lines;
    return true;
  }
  // Fails on purpose: the poster has to stream its body through BeginSend, Write and EndSend, and
  // a one-shot send would make the run fail.
  bool Send(const std::string&) override { return false; }
  bool BeginSend(uint64_t total) override {
    announced = total;
    return true;
  }
  bool Write(const void* data, size_t size) override {
    if (writes.empty() && onFirstWrite) onFirstWrite();
    writes.push_back(size);
    body.append(static_cast<const char*>(data), size);
    // Moves the virtual clock on by the chosen time, which is what the poster sees as the duration
    // of this write.
    Sleep(writeTime(size));
    return true;
  }
  bool EndSend() override {
    ended = true;
    return true;
  }
  // There is no status until the body has been ended, so a poster that asked too early would get
  // 0.
  int StatusCode() const override { return ended ? status : 0; }
  std::string RawHeaders() const override { return ""; }
  bool HeaderNumber(const std::string&, uint64_t*) const override { return false; }
  size_t Available() const override { return 0; }
  size_t Read(void*, size_t) override { return 0; }
  DWORD LastError() const override { return 0; }
};

class WinInetPostTest : public ::testing::Test {
 protected:
  // A request that is complete except for its files; each test adds those and overrides single
  // settings.
  void SetUp() override {
    ASSERT_TRUE(request_.SetUrl("http://uploads.test/feeds/users/a@b.c/uploads"));
    request_.SetSetting("client_id", "ytapi-mirelon-vistamo");
    request_.SetSetting("auth_token", "TOK");
    request_.SetSetting("developer_key", "KEY");
    request_.SetSetting("privacy", "false");
  }

  // Fills the file with the repeating alphabet, so that a test can recognise file bytes within the
  // body.
  std::u16string MakeFile(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const std::string path = folder_ + "/" + name;
    lumi::test::WriteFile(path, bytes);
    return lumi::Utf8ToUtf16(path);
  }

  // Builds a new poster for each run, but the request, the sink and the result pair belong to the
  // fixture. A test that runs twice therefore finds the reports of both runs in the sink.
  HRESULT RunWith(FakeConnection& connection) {
    CWinInetPost post(&sink_, &request_, result_);
    post.SetRequestOpener([&](lumi::http::HttpSession&, const std::string& host, uint16_t port, bool secure,
                              const std::string& object) {
      opened_ = host + ":" + std::to_string(port) + (secure ? " tls " : " ") + object;
      // The poster owns and destroys what it is given, so it gets a forwarder while the connection
      // stays with the test.
      return std::unique_ptr<lumi::http::HttpRequest>(new ForwardingRequest(connection));
    });
    return post.Run();
  }

  // Forwards to a fake the test keeps looking at after the poster let go.
  class ForwardingRequest final : public lumi::http::HttpRequest {
   public:
    explicit ForwardingRequest(FakeConnection& target) : target_(target) {}
    bool AddHeaders(const std::string& lines) override { return target_.AddHeaders(lines); }
    bool Send(const std::string& body) override { return target_.Send(body); }
    bool BeginSend(uint64_t total) override { return target_.BeginSend(total); }
    bool Write(const void* data, size_t size) override { return target_.Write(data, size); }
    bool EndSend() override { return target_.EndSend(); }
    int StatusCode() const override { return target_.StatusCode(); }
    std::string RawHeaders() const override { return target_.RawHeaders(); }
    bool HeaderNumber(const std::string& n, uint64_t* v) const override { return target_.HeaderNumber(n, v); }
    size_t Available() const override { return target_.Available(); }
    size_t Read(void* b, size_t s) override { return target_.Read(b, s); }
    DWORD LastError() const override { return target_.LastError(); }

   private:
    FakeConnection& target_;
  };

  // Sizes of the writes that carried file chunks (every other write is a
  // short text part).
  static std::vector<size_t> ChunkWrites(const FakeConnection& connection) {
    std::vector<size_t> chunks;
    for (size_t size : connection.writes) {
      // 0x8000 is 32 KiB, the smallest chunk the poster chooses. A shorter remainder at the end of
      // a file would be left out here, so the chunk tests pick file sizes that leave none.
      if (size >= 0x8000) chunks.push_back(size);
    }
    return chunks;
  }

  lumi::ScopedVirtualClock clock_{1000000};
  std::string folder_ = lumi::test::MakeTempDir("upload");
  CUploadRequest request_;
  RecordingUploadSink sink_;
  // The HRESULT comes first, then the HTTP status, where -1 means that no status was received.
  int32_t result_[2] = {0, -1};
  std::string opened_;
};

TEST_F(WinInetPostTest, ChunksDoubleOnFastWritesAndStayAtSixteenMebibytes) {
  // 32 KiB + 64 KiB + ... + 16 MiB, then two more chunks of 16 MiB.
  const size_t size = (size_t{1} << 26) - 0x8000;
  // The doubling chunks add up to 2^15 + ... + 2^24 = 2^25 - 2^15 bytes. Two more of 2^24 add
  // 2^25, which gives exactly the file's size, so the last chunk is a full one.
  request_.AddFile(u"field_uploadfile", MakeFile("big.bin", size), u"application/octet-stream");
  FakeConnection connection;
  connection.writeTime = [](size_t size) { return size >= 0x8000 ? 100u : 0u; };
  ASSERT_EQ(0, RunWith(connection));
  std::vector<size_t> expected;
  for (size_t chunk = 0x8000; chunk <= 0x1000000; chunk *= 2) expected.push_back(chunk);
  expected.push_back(0x1000000);
  expected.push_back(0x1000000);
  EXPECT_EQ(expected, ChunkWrites(connection));
}

TEST_F(WinInetPostTest, SlowWritesHalveTheChunkButNeverBelowThirtyTwoKibibytes) {
  const size_t kib = 1024;
  // The sum of the expected chunks in order. The second 32 at the end is the chunk that would be
  // 16 KiB if halving had no lower limit.
  const size_t size = (32 + 64 + 128 + 256 + 512 + 1024 + 512 + 256 + 128 + 64 + 32 + 32) * kib;
  request_.AddFile(u"field_uploadfile", MakeFile("slow.bin", size), u"application/octet-stream");
  FakeConnection connection;
  int chunkWrites = 0;
  // Five fast writes grow the chunk to 1 MiB; from then on each takes 1300 ms.
  connection.writeTime = [&](size_t size) { return size >= 0x8000 && ++chunkWrites > 5 ? 1300u : 100u; };
  // The counter goes up only for chunk writes, as the size test comes first. The first five, 32 to
  // 512 KiB, are fast; the sixth, 1 MiB, is the first slow one, so the chunk after it is back at
  // 512 KiB.
  ASSERT_EQ(0, RunWith(connection));
  const std::vector<size_t> expected = {32 * kib, 64 * kib, 128 * kib, 256 * kib, 512 * kib, 1024 * kib,
                                        512 * kib, 256 * kib, 128 * kib, 64 * kib, 32 * kib, 32 * kib};
  EXPECT_EQ(expected, ChunkWrites(connection));
}

TEST_F(WinInetPostTest, BodyIsTheAnnouncedLengthAndReportsStartFromTheStoredRate) {
  const std::u16string path = MakeFile("clip one.mp4", 100000);
  request_.AddFile(u"field_uploadfile", path, u"application/octet-stream");
  FakeConnection connection;
  ASSERT_EQ(0, RunWith(connection));
  EXPECT_EQ(0, result_[0]);
  EXPECT_EQ(201, result_[1]);
  // The client_id setting ends up in the query, and the port follows from the scheme.
  EXPECT_EQ("uploads.test:80 /feeds/users/a@b.c/uploads?client=ytapi-mirelon-vistamo", opened_);
  // The length is announced before any byte is written, so it has to count the text parts and
  // delimiters as well as the file.
  EXPECT_EQ(connection.announced, connection.body.size());
  EXPECT_TRUE(connection.ended);

  const std::string p = lumi::Utf16ToUtf8(path);
  const auto progress = sink_.Slot(11);
  ASSERT_GE(progress.size(), 2u);
  // 100000 / 5600 = 17 ticks left for the file and for all files.
  EXPECT_EQ((UploadReport{11, p, {0, 100000, 17, 0, 100000, 17, 5600}}), progress.front());
  // Values 0 and 3 are the bytes sent of this file and of all files; with a single file both end
  // at its full size.
  EXPECT_EQ(100000, progress.back().values[0]);
  EXPECT_EQ(100000, progress.back().values[3]);
  EXPECT_EQ((std::vector<UploadReport>{{10, p, {}}}), sink_.Slot(10));
  EXPECT_EQ((std::vector<UploadReport>{{12, p, {0}}}), sink_.Slot(12));

  std::smatch match;
  ASSERT_TRUE(std::regex_search(connection.headers, match, std::regex("boundary=(--[0-9A-F]{8})$")));
  const std::string boundary = match[1];
  EXPECT_NE(std::string::npos, connection.headers.find("Authorization: GoogleLogin auth=TOK\r\n"));
  EXPECT_NE(std::string::npos, connection.headers.find("X-GData-Key: key=KEY\r\n"));
  EXPECT_NE(std::string::npos, connection.headers.find("Slug: clip one.mp4\r\n"));
  // Each delimiter line starts with four hyphens; the body ends with the
  // closing delimiter right after the file's bytes and its line break.
  EXPECT_EQ(0u, connection.body.find("--" + boundary + "\r\nContent-Type: application/atom+xml; charset=UTF-8\r\n\r\n"));
  const std::string fileHeader = "--" + boundary +
                                 "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
  const size_t header = connection.body.find(fileHeader);
  ASSERT_NE(std::string::npos, header);
  const std::string tail = connection.body.substr(header + fileHeader.size());
  // After the file's bytes come a line break (2), two hyphens (2), the boundary (10) and two
  // closing hyphens (2): 100000 + 16 = 100016 bytes, with no line break at the very end.
  ASSERT_EQ(100000u + 2 + 2 + boundary.size() + 2, tail.size());
  EXPECT_EQ("\r\n--" + boundary + "--", tail.substr(100000));
}

TEST_F(WinInetPostTest, ZeroByteFileGivesOneStartTwoProgressReportsAndDone) {
  const std::u16string path = MakeFile("empty.bin", 0);
  request_.AddFile(u"field_uploadfile", path, u"application/octet-stream");
  FakeConnection connection;
  ASSERT_EQ(0, RunWith(connection));
  const std::string p = lumi::Utf16ToUtf8(path);
  // 0 / 5600 = 0 ticks left.
  const std::vector<UploadReport> expected = {{10, p, {}},
                                              {11, p, {0, 0, 0, 0, 0, 0, 5600}},
                                              {11, p, {0, 0, 0, 0, 0, 0, 5600}},
                                              {12, p, {0}}};
  // Compares the complete list and not single slots, so the order of the reports counts and any
  // extra one fails the test.
  EXPECT_EQ(expected, sink_.reports);
  EXPECT_EQ(connection.announced, connection.body.size());
}

TEST_F(WinInetPostTest, CancelBeforeAFileSendsNoneOfIt) {
  const std::u16string path = MakeFile("a.bin", 50000);
  request_.AddFile(u"field_uploadfile", path, u"application/octet-stream");
  // Set before the run, so the poster finds the upload cancelled the first time it asks.
  sink_.cancelled = true;
  FakeConnection connection;
  EXPECT_EQ(static_cast<HRESULT>(0x80040301u), RunWith(connection));
  EXPECT_EQ(static_cast<HRESULT>(0x80040301u), result_[0]);
  EXPECT_EQ(-1, result_[1]);
  // The file would begin with these letters, so their absence shows that none of its content was
  // written.
  EXPECT_EQ(std::string::npos, connection.body.find("abcdefghij"));
  EXPECT_FALSE(connection.ended);
  // A cancelled file still gets its done report, which carries the cancel code in place of 0.
  const auto done = sink_.Slot(12);
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ(static_cast<int32_t>(0x80040301u), done[0].values[0]);
}

TEST_F(WinInetPostTest, FailuresBeforeAndDuringTheBody) {
  {  // a missing file: ERROR_FILE_NOT_FOUND as an HRESULT, no status
    request_.AddFile(u"field_uploadfile", lumi::Utf8ToUtf16(folder_ + "/missing.mp4"), u"application/octet-stream");
    FakeConnection connection;
    EXPECT_EQ(static_cast<HRESULT>(0x80070002u), RunWith(connection));
    EXPECT_EQ(-1, result_[1]);
    // The file fails before it is started, so no start report is made for it.
    EXPECT_TRUE(sink_.Slot(10).empty());
  }
  {  // a file that grew after it was measured: the body keeps its length
    // The request is shared by the blocks of this test; the missing file would otherwise fail this
    // run as well.
    request_.ClearFiles();
    const std::u16string path = MakeFile("growing.bin", 1000);
    request_.AddFile(u"field_uploadfile", path, u"application/octet-stream");
    FakeConnection connection;
    // The total was announced for 1000 bytes and the file now holds 5000. Sending them all would
    // overrun the announced length, so the run has to fail.
    connection.onFirstWrite = [&] { lumi::test::WriteFile(lumi::Utf16ToUtf8(path), std::string(5000, 'z')); };
    // The low word 0x26 is 38, ERROR_HANDLE_EOF, wrapped as an HRESULT like the missing file's
    // code above.
    EXPECT_EQ(static_cast<HRESULT>(0x80070026u), RunWith(connection));
    EXPECT_FALSE(connection.ended);
    EXPECT_LE(connection.body.size(), connection.announced);
  }
  {  // a token that would add a header line is never sent
    request_.SetSetting("auth_token", "TOK\r\nX-Evil: 1");
    FakeConnection connection;
    EXPECT_EQ(static_cast<HRESULT>(0x80070057u), RunWith(connection));
    EXPECT_TRUE(connection.body.empty());
    // Empty headers show that the token is checked before anything at all is handed to the
    // connection.
    EXPECT_TRUE(connection.headers.empty());
  }
}

TEST(UploadRequestTest, SetUrlAcceptsHttpOnEightyAndHttpsOnFourFourThreeOnly) {
  struct Case {
    const char* url;
    bool accepted;
    const char* host;
    const char* path;
    const char* kept;
  };
  const Case cases[] = {
      {"http://h/p", true, "h", "/p", "http://h/p"},
      {"http://h:80/p", true, "h", "/p", "http://h/p"},
      {"https://h/p", true, "h", "/p", "https://h/p"},
      {"http://h:8080/p", false, "", "", ""},
      {"https://h:8443/p", false, "", "", ""},
      {"http://h/p?q=1", false, "", "", ""},
      {"http://user@h/p", false, "", "", ""},
      {"http://user:pw@h/p", false, "", "", ""},
      {"http://h/p#top", false, "", "", ""},
      {"ftp://h/p", false, "", "", ""},
  };
  for (const Case& c : cases) {
    CUploadRequest request;
    // Each case starts from a URL that was accepted, so that a refused one can be shown to leave
    // host, path and URL as they were.
    ASSERT_TRUE(request.SetUrl("http://before/x"));
    EXPECT_EQ(c.accepted, request.SetUrl(c.url)) << c.url;
    if (c.accepted) {
      EXPECT_EQ(c.host, request.host()) << c.url;
      EXPECT_EQ(c.path, request.path()) << c.url;
      EXPECT_EQ(c.kept, request.url()) << c.url;
      // rfind with position 0 matches only at the start, so this asks whether the URL begins with
      // "https".
      EXPECT_EQ(std::string(c.url).rfind("https", 0) == 0 ? 443 : 80, request.port()) << c.url;
    } else {
      EXPECT_EQ("before", request.host()) << c.url;
      EXPECT_EQ("/x", request.path()) << c.url;
      EXPECT_EQ("http://before/x", request.url()) << c.url;
    }
  }
}

TEST(WinInetPostTextTest, AtomEntryEscapesValuesAndMarksOnlyExactlyTruePrivacy) {
  CUploadRequest request;
  request.SetSetting("video_title", "A&B <C>");
  request.SetSetting("video_description", "say \"hi\"");
  request.SetSetting("video_category", "Music");
  request.SetSetting("category_scheme", "http://s.test/c.cat");
  request.SetSetting("video_tags", "x, y");
  // No sink or result pair is needed, as the poster is never run and only builds text.
  CWinInetPost post(nullptr, &request, nullptr);
  for (const auto& [privacy, marked] : std::vector<std::pair<std::string, bool>>{
           {"true", true}, {"True", false}, {"false", false}, {"", false}}) {
    // Changed after the poster was built: it reads the settings anew for each part, so one poster
    // serves all four cases.
    request.SetSetting("privacy", privacy);
    const std::string part = post.BuildAtomPart("--0000ABCD");
    EXPECT_EQ(marked, part.find("\t\t<yt:private/>\r\n") != std::string::npos) << privacy;
    EXPECT_NE(std::string::npos, part.find("<media:title type=\"plain\">A&amp;B &lt;C&gt;</media:title>"));
    EXPECT_NE(std::string::npos, part.find("<media:description type=\"plain\">say &quot;hi&quot;</media:description>"));
    EXPECT_NE(std::string::npos, part.find("<media:category scheme=\"http://s.test/c.cat\">Music</media:category>"));
    // The delimiter puts two hyphens before the boundary, which already starts with two, hence
    // four.
    EXPECT_EQ(0u, part.find("----0000ABCD\r\n"));
  }
}

}  // namespace
