/*
 * Checks that text given to OutputDebugStringA and OutputDebugStringW goes where
 * LUMIDISC_DEBUG_OUTPUT points at the time of the call: nowhere, to stderr or to the end of a
 * file. Each test sets the variable, writes, and reads the result back. The variable belongs to
 * the whole process, so the fixture removes it after each test. The later tests cover several
 * processes sharing one file and a path whose file changes between calls.
 */
#include "debug/debug_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using lumi::test::MakeTempDir;
using lumi::test::ReadFile;

class DebugOutput : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("LUMIDISC_DEBUG_OUTPUT"); }
};

TEST_F(DebugOutput, FileSinkAppendsEachCallAsItStands) {
  const std::string file = MakeTempDir("debug") + "/debug.log";
  setenv("LUMIDISC_DEBUG_OUTPUT", file.c_str(), 1);
  OutputDebugStringA("one\n");
  OutputDebugStringW(u"tw\u00E9");
  OutputDebugStringA(nullptr);
  OutputDebugStringA("!");
  // No newline is added between calls, the null string adds nothing, and U+00E9 arrives as the two
  // UTF-8 bytes C3 A9.
  EXPECT_EQ(ReadFile(file), "one\ntw\xC3\xA9!");
}

TEST_F(DebugOutput, UnsetOrEmptyDiscardsAndStderrWritesThere) {
  const std::string file = MakeTempDir("debug") + "/debug.log";
  unsetenv("LUMIDISC_DEBUG_OUTPUT");
  OutputDebugStringA("lost 1");
  setenv("LUMIDISC_DEBUG_OUTPUT", "", 1);
  OutputDebugStringA("lost 2");
  EXPECT_NE(access(file.c_str(), F_OK), 0);

  setenv("LUMIDISC_DEBUG_OUTPUT", "stderr", 1);
  testing::internal::CaptureStderr();
  OutputDebugStringA("to stderr\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST_F(DebugOutput, ConcurrentProcessesInterleaveOnlyWholeCalls) {
  const std::string file = MakeTempDir("debug") + "/shared.log";
  setenv("LUMIDISC_DEBUG_OUTPUT", file.c_str(), 1);
  constexpr int kWriters = 4;
  constexpr int kCalls = 50;
  const size_t kLength = 8000;  // well above any pipe or stdio buffer
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each writer repeats a letter of its own, so writer 2 sends 8000 times "c" and a newline in
      // one call. A foreign byte in a line then gives a mixed write away.
      const std::string line = std::string(kLength, static_cast<char>('a' + w)) + "\n";
      for (int i = 0; i < kCalls; ++i) OutputDebugStringA(line.c_str());
      // Leaves the child at once, without running the exit handlers and buffered output it
      // inherited from the test program.
      _exit(0);
    }
  }
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    // Children are collected in whatever order they finish, so the loop only has to run once per
    // writer.
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream text(ReadFile(file));
  std::string line;
  int counts[kWriters] = {};
  int lines = 0;
  while (std::getline(text, line)) {
    ++lines;
    ASSERT_EQ(line.size(), kLength);
    const int writer = line[0] - 'a';
    ASSERT_TRUE(writer >= 0 && writer < kWriters);
    ASSERT_EQ(line, std::string(kLength, line[0]));  // no other writer's bytes inside
    ++counts[writer];
  }
  // 4 writers with 50 calls each make 200 lines, so none was lost or split.
  EXPECT_EQ(lines, kWriters * kCalls);
  for (int count : counts) EXPECT_EQ(count, kCalls);
}

// The file stays open between calls; a file moved away or removed under it
// must not keep getting the lines, and another setting means another file.
TEST_F(DebugOutput, LinesFollowThePathWhenTheFileIsReplacedRemovedOrRenamed) {
  const std::string dir = MakeTempDir("debug");
  const std::string file = dir + "/debug.log";
  setenv("LUMIDISC_DEBUG_OUTPUT", file.c_str(), 1);
  OutputDebugStringA("1");
  // A rename moves the file but not the descriptors open on it, so a sink that did not check the
  // path again would write "2" into debug.log.1.
  ASSERT_EQ(rename(file.c_str(), (dir + "/debug.log.1").c_str()), 0);  // rotated
  OutputDebugStringA("2");
  EXPECT_EQ(ReadFile(dir + "/debug.log.1"), "1");
  EXPECT_EQ(ReadFile(file), "2");
  lumi::test::WriteFile(dir + "/fresh", "new:");
  // Here the path still exists but leads to a different file. Its "new:" must survive, as the sink
  // appends and does not truncate.
  ASSERT_EQ(rename((dir + "/fresh").c_str(), file.c_str()), 0);  // replaced by another file
  OutputDebugStringA("3");
  EXPECT_EQ(ReadFile(file), "new:3");
  // After the removal the next call has to create the file anew, so it holds only "4".
  ASSERT_EQ(unlink(file.c_str()), 0);
  OutputDebugStringA("4");
  EXPECT_EQ(ReadFile(file), "4");
  const std::string other = dir + "/other.log";
  setenv("LUMIDISC_DEBUG_OUTPUT", other.c_str(), 1);
  OutputDebugStringA("5");
  EXPECT_EQ(ReadFile(other), "5");
  EXPECT_EQ(ReadFile(file), "4");
}

}  // namespace
