#include "pipe/pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "pipe/runtime_name.h"
#include "support/child_process.h"
#include "sync/clock.h"

namespace {

constexpr DWORD kServerMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;

HANDLE MakeServer(const char* path, DWORD instances = PIPE_UNLIMITED_INSTANCES) {
  return CreateNamedPipeA(path, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, kServerMode, instances, 10240, 10240, 0,
                          nullptr);
}

HANDLE OpenClient(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A server instance whose connect is pending, and the event it signals.
struct PendingConnect {
  explicit PendingConnect(HANDLE server) : server(server), event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    ov.hEvent = event;
    EXPECT_FALSE(ConnectNamedPipe(server, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  ~PendingConnect() { CloseHandle(event); }
  DWORD Result() {
    DWORD n = 0;
    return GetOverlappedResult(server, &ov, &n, TRUE) ? ERROR_SUCCESS : GetLastError();
  }
  HANDLE server;
  HANDLE event;
  OVERLAPPED ov{};
};

// A connected pair: the creator's end (message mode) and the opener's end.
struct Pair {
  explicit Pair(const char* path) {
    server = MakeServer(path);
    PendingConnect connect(server);
    client = OpenClient(path);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(connect.Result(), ERROR_SUCCESS);
  }
  ~Pair() {
    CloseHandle(client);
    CloseHandle(server);
  }
  HANDLE server;
  HANDLE client;
};

TEST(PipeNames, MapToOneFoldedFileInTheRuntimeFolder) {
  const std::string folder = lumi::RuntimeFolder() + "/pipe/";
  struct Case {
    const char* path;
    std::string file;
  } cases[] = {
      {R"(\\.\pipe\Alice_QXPALMETRY2.5_MOVIE)", "alice_qxpalmetry2.5_movie"},
      {R"(\\.\PIPE\alice_qxpalmetry2.5_movie)", "alice_qxpalmetry2.5_movie"},
      {R"(\\.\pipe\{0A1B-ff})", "{0a1b-ff}"},
      {R"(\\.\pipe\a b/c\d)", "a%20b%2Fc%5Cd"},
      {R"(\\.\pipe\..)", "~"},  // checked by prefix below
  };
  for (const auto& c : cases) {
    const std::string path = lumi::PipeSocketPath(c.path);
    if (c.file == "~") {
      EXPECT_EQ(path.substr(folder.size(), 1), "~") << c.path;
    } else {
      EXPECT_EQ(path, folder + c.file) << c.path;
    }
  }
  EXPECT_EQ(lumi::PipeSocketPath(R"(C:\pipe\x)"), "");
  // Too long for a socket address: a fixed-size hash, the same for any case.
  const std::string longName(200, 'Q');
  const std::string hashed = lumi::RuntimeObjectFileName(longName);
  EXPECT_EQ(hashed.size(), 33u);
  EXPECT_EQ(hashed[0], '~');
  EXPECT_EQ(lumi::RuntimeObjectFileName(std::string(200, 'q')), hashed);
  EXPECT_NE(lumi::RuntimeObjectFileName(std::string(201, 'q')), hashed);
}

TEST(PipeNames, LongNamesAndADeepRootStillConnect) {
  // A root whose runtime folder alone is longer than a socket address.
  const std::string root = lumi::Root();
  const std::string deep = root + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  ASSERT_TRUE(lumi::EnsureFolder(deep));
  setenv("LUMIDISC_ROOT", deep.c_str(), 1);
  const std::string path = R"(\\.\pipe\)" + std::string(150, 'n');
  {
    Pair pair(path.c_str());
    const char message[] = "deep";
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(pair.client, message, 4, &n, nullptr));
    char got[8] = {};
    ASSERT_TRUE(ReadFile(pair.server, got, sizeof(got), &n, nullptr));
    EXPECT_EQ(std::string(got, n), "deep");
  }
  setenv("LUMIDISC_ROOT", root.c_str(), 1);
}

TEST(Pipe, CreatorReadsMessagesOpenerReadsBytesAndNothingIsLost) {
  Pair pair(R"(\\.\pipe\modes)");
  std::vector<char> twenty(20);
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<char>('a' + i);
  DWORD n = 0;

  // Creator's end, message mode: a short buffer gets ERROR_MORE_DATA.
  ASSERT_TRUE(WriteFile(pair.client, twenty.data(), 20, &n, nullptr));
  ASSERT_TRUE(WriteFile(pair.client, "XY", 2, &n, nullptr));
  char buffer[64] = {};
  EXPECT_FALSE(ReadFile(pair.server, buffer, 8, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(std::string(buffer, n), "abcdefgh");
  EXPECT_FALSE(ReadFile(pair.server, buffer, 5, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(std::string(buffer, n), "ijklm");
  ASSERT_TRUE(ReadFile(pair.server, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "nopqrst");  // the rest, not the next message
  ASSERT_TRUE(ReadFile(pair.server, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "XY");

  // Opener's end, byte mode: a short read succeeds, the rest stays.
  ASSERT_TRUE(WriteFile(pair.server, twenty.data(), 20, &n, nullptr));
  ASSERT_TRUE(ReadFile(pair.client, buffer, 8, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "abcdefgh");
  ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "ijklmnopqrst");

  // The opener may switch to message mode.
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(pair.client, &mode, nullptr, nullptr));
  ASSERT_TRUE(WriteFile(pair.server, twenty.data(), 20, &n, nullptr));
  EXPECT_FALSE(ReadFile(pair.client, buffer, 8, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}

// Overlapped reads and writes answer pending and complete through their
// OVERLAPPED, whether the message is there already or comes later; with no
// event, the handle itself tells the end. A large message crosses whole.
TEST(Pipe, OverlappedTransfersCompleteThroughTheirOverlapped) {
  Pair pair(R"(\\.\pipe\overlapped)");
  const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD n = 0;
  char buffer[32] = {};

  struct Case {
    bool message_first;  // written before the read starts
    bool with_event;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message first " << c.message_first << ", event " << c.with_event);
    if (c.message_first) {
      ASSERT_TRUE(WriteFile(pair.client, "ping", 4, &n, nullptr));
    }
    OVERLAPPED ov{};
    ov.hEvent = c.with_event ? event : nullptr;
    EXPECT_FALSE(ReadFile(pair.server, buffer, sizeof(buffer), nullptr, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    if (!c.message_first) {
      ASSERT_TRUE(WriteFile(pair.client, "ping", 4, &n, nullptr));
    }
    ASSERT_TRUE(GetOverlappedResult(pair.server, &ov, &n, TRUE));
    EXPECT_EQ(std::string(buffer, n), "ping");
    if (c.with_event) {
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    }

    OVERLAPPED write{};
    write.hEvent = c.with_event ? event : nullptr;
    EXPECT_FALSE(WriteFile(pair.server, "pong!", 5, nullptr, &write));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(GetOverlappedResult(pair.server, &write, &n, TRUE));
    EXPECT_EQ(n, 5u);
    ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof(buffer), &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "pong!");
  }

  // A header-sized read of a long message (message mode): more data, then
  // the rest of that message, byte for byte.
  std::vector<char> large(150000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  ASSERT_TRUE(WriteFile(pair.client, large.data(), static_cast<DWORD>(large.size()), &n, nullptr));
  ASSERT_TRUE(WriteFile(pair.client, "next", 4, &n, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = event;
  std::vector<char> got(large.size() + 16);
  EXPECT_FALSE(ReadFile(pair.server, got.data(), 8, nullptr, &ov));
  EXPECT_FALSE(GetOverlappedResult(pair.server, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(n, 8u);
  ov = OVERLAPPED{};
  ov.hEvent = event;
  ReadFile(pair.server, got.data() + 8, static_cast<DWORD>(got.size() - 8), nullptr, &ov);
  ASSERT_TRUE(GetOverlappedResult(pair.server, &ov, &n, TRUE));
  ASSERT_EQ(n, large.size() - 8);
  got.resize(large.size());
  EXPECT_TRUE(got == large);
  ASSERT_TRUE(ReadFile(pair.server, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "next");
  CloseHandle(event);
}

// CancelIo ends a pending overlapped read (aborted) and the next read works;
// closing the handle ends a pending read too, and returns only once that
// read no longer touches the handle or its OVERLAPPED.
TEST(Pipe, CancelAndCloseEndPendingOverlappedReads) {
  Pair pair(R"(\\.\pipe\closing_read)");
  HANDLE server = pair.server;
  char buffer[8];
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(ReadFile(server, buffer, sizeof(buffer), nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(CancelIo(server));
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(server, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  // A new read after the cancel works as before.
  ov.Internal = 0;
  EXPECT_FALSE(ReadFile(server, buffer, sizeof(buffer), nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(WriteFile(pair.client, "late", 4, &n, nullptr));
  ASSERT_TRUE(GetOverlappedResult(server, &ov, &n, TRUE));
  EXPECT_EQ(std::string(buffer, n), "late");

  EXPECT_FALSE(ReadFile(server, buffer, sizeof(buffer), nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(CloseHandle(server));
  pair.server = INVALID_HANDLE_VALUE;
  EXPECT_EQ(ov.Internal, ERROR_OPERATION_ABORTED);
  CloseHandle(ov.hEvent);
}

// A read that had to wait leaves the next one as it was: with a zero
// time-out, a read with nothing there times out at once, and the next one
// still takes the message that came meanwhile, then the rest in order.
TEST(Pipe, AReadAfterOneThatTimedOutTakesTheMessageThatIsThere) {
  lumi::ScopedVirtualClock clock;
  Pair pair(R"(\\.\pipe\timed_read)");
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(pair.client, &mode, nullptr, nullptr));
  ASSERT_TRUE(lumi::SetPipeTimeout(pair.client, 0));
  char buffer[16] = {};
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(pair.client, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  ASSERT_TRUE(WriteFile(pair.server, "first", 5, &n, nullptr));
  ASSERT_TRUE(WriteFile(pair.server, "second", 6, &n, nullptr));
  ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof(buffer), &n, nullptr)) << GetLastError();
  EXPECT_EQ(std::string(buffer, n), "first");
  ASSERT_TRUE(ReadFile(pair.client, buffer, sizeof(buffer), &n, nullptr)) << GetLastError();
  EXPECT_EQ(std::string(buffer, n), "second");
  EXPECT_FALSE(ReadFile(pair.client, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
}

TEST(Pipe, NotFoundBusyAndWaitingForAnInstance) {
  lumi::ScopedVirtualClock clock;
  const char* path = R"(\\.\pipe\busy)";
  EXPECT_EQ(OpenClient(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(WaitNamedPipeA(path, 1000));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE server = MakeServer(path);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenClient(path), INVALID_HANDLE_VALUE);  // an instance, but none waiting
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  const uint64_t before = clock.clock().NowMs();
  EXPECT_FALSE(WaitNamedPipeA(path, 300));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(clock.clock().NowMs() - before, 300u);  // measured on the virtual clock

  {
    PendingConnect connect(server);
    EXPECT_TRUE(WaitNamedPipeA(path, 300));
    HANDLE client = OpenClient(path);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // One instance waits, so one client connects; a second one at once,
    // taken or not yet, is refused rather than left waiting.
    EXPECT_EQ(OpenClient(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
    EXPECT_EQ(connect.Result(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(connect.event, 0), WAIT_OBJECT_0);
    // The only instance is taken: the next client is busy again.
    EXPECT_EQ(OpenClient(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
    CloseHandle(client);
  }
  CloseHandle(server);
  EXPECT_EQ(OpenClient(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Pipe, InstancesAreLimitedAndANameHasOneOwningProcess) {
  const char* path = R"(\\.\pipe\owned)";
  HANDLE first = MakeServer(path, 1);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(MakeServer(path, 1), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  CloseHandle(first);

  {
    lumi::test::ChildProcess child([path] { MakeServer(path); });
    EXPECT_EQ(MakeServer(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    child.Kill();  // a crashed owner leaves the name free
  }
  HANDLE again = MakeServer(path);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST(Pipe, DisconnectBreaksPendingIoOnBothEnds) {
  Pair pair(R"(\\.\pipe\disconnect)");
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  char buffer[16];
  EXPECT_FALSE(ReadFile(pair.server, buffer, sizeof(buffer), nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(pair.server, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

  ASSERT_TRUE(DisconnectNamedPipe(pair.server));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(GetOverlappedResult(pair.server, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);

  EXPECT_FALSE(ReadFile(pair.client, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_FALSE(WriteFile(pair.client, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  EXPECT_FALSE(WriteFile(pair.server, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
  CloseHandle(ov.hEvent);
}

TEST(Pipe, ClosingEndsAPendingConnectAndTheInstanceCanReconnect) {
  const char* path = R"(\\.\pipe\reconnect)";
  HANDLE server = MakeServer(path);
  {
    PendingConnect connect(server);
    ASSERT_TRUE(CancelIo(server));
    EXPECT_EQ(connect.Result(), ERROR_OPERATION_ABORTED);
  }
  // The same instance serves a second client after a disconnect.
  for (int round = 0; round < 2; ++round) {
    PendingConnect connect(server);
    HANDLE client = OpenClient(path);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_EQ(connect.Result(), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(client, "hi", 2, &n, nullptr));
    char got[4];
    ASSERT_TRUE(ReadFile(server, got, sizeof(got), &n, nullptr));
    EXPECT_EQ(n, 2u);
    CloseHandle(client);
    DisconnectNamedPipe(server);
  }
  // Closing the handle with a connect pending ends it and frees the name.
  {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ConnectNamedPipe(server, &ov);
    CloseHandle(server);
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ov.Internal, ERROR_OPERATION_ABORTED);
    CloseHandle(ov.hEvent);
  }
  EXPECT_EQ(OpenClient(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Pipe, AnOutsideServerIsAPlainSeqpacketSocket) {
  const char* path = R"(\\.\pipe\Outside_Server)";
  const std::string socket_path = lumi::PipeSocketPath(path);
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  unlink(socket_path.c_str());  // left by an earlier run in this process
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  EXPECT_TRUE(WaitNamedPipeA(path, 0));
  HANDLE client = OpenClient(path);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  const int peer = accept(listener, nullptr, nullptr);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(client, "one", 3, &n, nullptr));
  ASSERT_TRUE(WriteFile(client, "two!", 4, &n, nullptr));
  char got[16];
  EXPECT_EQ(recv(peer, got, sizeof(got), 0), 3);  // one message per write, nothing added
  EXPECT_EQ(recv(peer, got, sizeof(got), 0), 4);
  EXPECT_EQ(send(peer, "reply", 5, 0), 5);
  ASSERT_TRUE(ReadFile(client, got, sizeof(got), &n, nullptr));
  EXPECT_EQ(std::string(got, n), "reply");
  close(peer);
  EXPECT_FALSE(ReadFile(client, got, sizeof(got), &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  CloseHandle(client);
  close(listener);
  unlink(socket_path.c_str());

  struct stat st;
  ASSERT_EQ(stat((lumi::RuntimeFolder()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Pipe, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const char* path = R"(\\.\pipe\private)";
  HANDLE server = MakeServer(path);
  PendingConnect connect(server);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setresuid(65534, 65534, 65534) != 0) _exit(3);
    HANDLE h = OpenClient(path);
    const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    (void)!write(fds[1], &error, sizeof(error));
    _exit(0);
  }
  DWORD error = 0;
  ASSERT_EQ(read(fds[0], &error, sizeof(error)), static_cast<ssize_t>(sizeof(error)));
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  CancelIo(server);
  EXPECT_EQ(connect.Result(), ERROR_OPERATION_ABORTED);  // no stranger got connected
  CloseHandle(server);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
