/*
 * Checks the splitting and quoting of Windows command lines, then starts real child processes
 * through SpawnProgram and ShellExecute. Most children are small shell scripts written to a
 * temporary folder, which report back through an exit code, an output file or a FIFO. Paths passed
 * to a script go through QuoteWindowsArgument, so the spawn tests also lean on the quoting rules
 * checked at the start.
 */
#include "process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

using lumi::test::MakeTempDir;
using lumi::test::ReadFile;
using lumi::test::WriteFile;

// The cases are raw strings, so each backslash shown is one character of the command line. A run
// of backslashes is halved only when a quote follows it; the two at the end of the tail case stay
// two.
TEST(Process, SplitFollowsTheWindowsCommandLineRules) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a\t b  ", {"a", "b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(C:\Path\x.exe)", {R"(C:\Path\x.exe)"}},           // backslashes alone are literal
      {R"(a\\\\"b c")", {R"(a\\b c)"}},                      // 4 backslashes + quote: 2 and the quote opens
      {R"(a\\"b c")", {R"(a\b c)"}},                         // 2n: n backslashes, quote toggles
      {R"(a\"b)", {R"(a"b)"}},                               // 2n+1: n backslashes and a literal quote
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("C:\Program Files\x\" y)", {R"(C:\Program Files\x" y)"}},  // the trailing \" escapes
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"("a""b c")", {R"(a"b)", "c"}},                      // "" in quotes: a quote, quoting ends
      {R"(ab"cd ef"gh)", {"abcd efgh"}},
      {R"("open ended)", {"open ended"}},
      {R"(tail\\)", {R"(tail\\)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lumi::SplitWindowsCommandLine(c.line), c.args) << c.line;
}

TEST(Process, QuotingIsTheInverseOfSplitting) {
  EXPECT_EQ(lumi::QuoteWindowsArgument("plain"), "plain");
  EXPECT_EQ(lumi::QuoteWindowsArgument(""), R"("")");
  EXPECT_EQ(lumi::QuoteWindowsArgument("a b"), R"("a b")");
  // The closing quote would be escaped by a single backslash before it, so a trailing backslash is
  // doubled once the argument needs quotes.
  EXPECT_EQ(lumi::QuoteWindowsArgument(R"(dir name\)"), R"("dir name\\")");
  // Each inner quote follows one backslash, which becomes 2 * 1 + 1 = 3 backslashes and the quote.
  EXPECT_EQ(lumi::QuoteWindowsArgument(R"(say \"hi\")"), R"("say \\\"hi\\\"")");
  // Without a space or a quote inside, nothing is added and backslashes stay single.
  EXPECT_EQ(lumi::QuoteWindowsArgument(R"(C:\no\space)"), R"(C:\no\space)");

  const std::vector<std::string> args = {"",        "plain",        "with space", "tab\there", "quote\"inside",
                                         "trail\\", "trail space\\", "\\\\\"",     "a\\\\b c",   "\"\"",
                                         "C:\\Program Files\\x\\"};
  std::string line;
  // The empty first argument becomes a pair of quotes, so the line is no longer empty and the
  // second argument gets its separating space. Were it written as nothing, it would be lost in the
  // split.
  for (const std::string& arg : args) line += (line.empty() ? "" : " ") + lumi::QuoteWindowsArgument(arg);
  EXPECT_EQ(lumi::SplitWindowsCommandLine(line), args) << line;
}

// A script that writes its arguments (after the first, the output file)
// and its working folder, then ends with code 7.
std::string MakeScript(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  WriteFile(path,
            "#!/bin/sh\n"
            "out=\"$1\"; shift\n"
            "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n%s\\n' \"$(pwd)\"; } > \"$out\"\n"
            "exit 7\n");
  // The kernel starts a script through its #! line only if the file has execute permission.
  chmod(path.c_str(), 0755);
  return path;
}

TEST(Process, SpawnRunsTheProgramWithSplitArgumentsAndReportsItsExitCode) {
  const std::string dir = MakeTempDir("spawn");
  const std::string script = MakeScript(dir, "tool");
  const std::string work = MakeTempDir("work");
  lumi::SpawnOptions options;
  options.wait = true;
  options.working_directory = work;
  const std::string out = dir + "/out.txt";
  // The script takes the first argument as its output file and shifts it away, so three remain.
  // The escaped quote stays inside the second, and the two spaces before the last one make no
  // empty argument.
  const lumi::SpawnResult result =
      lumi::SpawnProgram(script, lumi::QuoteWindowsArgument(out) + R"( "two words" a\"b  last)", options);
  EXPECT_EQ(result.error, ERROR_SUCCESS);
  EXPECT_GT(result.pid, 0);
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_EQ(ReadFile(out), "[two words][a\"b][last]\n" + work + "\n");
}

TEST(Process, SpawnTakesWindowsProgramPathsAndDropsExe) {
  const std::string dir = MakeTempDir("drive");
  ASSERT_TRUE(lumi::EnsureFolder(dir + "/tools"));
  MakeScript(dir + "/tools", "run");
  ASSERT_TRUE(lumi::SetDriveDirectory('E', dir));
  lumi::SpawnOptions options;
  options.wait = true;
  // Three translations are needed to reach tools/run: the drive letter to its folder, the names
  // without regard to case, and the .exe suffix dropped.
  const lumi::SpawnResult result = lumi::SpawnProgram("E:\\TOOLS\\Run.exe", lumi::QuoteWindowsArgument(dir + "/out.txt") + " x", options);
  EXPECT_EQ(result.error, ERROR_SUCCESS);
  EXPECT_EQ(result.exit_code, 7);
  // Only the argument part is compared, because the script's next line is its working folder,
  // which these options leave unset.
  EXPECT_EQ(ReadFile(dir + "/out.txt").substr(0, 4), "[x]\n");
  lumi::SetDriveDirectory('E', "");
}

TEST(Process, SpawnGivesNoDescriptorButTheStandardOnes) {
  const std::string dir = MakeTempDir("fds");
  const std::string script = dir + "/fds";
  WriteFile(script, "#!/bin/sh\nls /proc/self/fd/ > \"$1\" 2>/dev/null\n");  // ls's own fds: 0 1 2 and its dir
  chmod(script.c_str(), 0755);
  const int leaked = open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leaked, 0);
  // A descriptor made by dup2 has close-on-exec off, so 77 would reach the child unless the spawn
  // code closes it.
  ASSERT_EQ(dup2(leaked, 77), 77);
  lumi::SpawnOptions options;
  options.wait = true;
  EXPECT_EQ(lumi::SpawnProgram(script, lumi::QuoteWindowsArgument(dir + "/list"), options).error, ERROR_SUCCESS);
  close(77);
  close(leaked);
  // The added newline lets the first entry match as a whole line too, so a search for 77 can't hit
  // part of a longer number.
  const std::string list = "\n" + ReadFile(dir + "/list");
  EXPECT_EQ(list.find("\n77\n"), std::string::npos) << list;
  // Descriptor 2 must be listed; otherwise an empty list, from a script that failed, would pass
  // the check above.
  EXPECT_NE(list.find("\n2\n"), std::string::npos) << list;
}

TEST(Process, SpawnErrorsAndTimeOut) {
  const std::string dir = MakeTempDir("errors");
  struct Case {
    std::string program;
    DWORD error;
  } cases[] = {
      {dir + "/missing", ERROR_FILE_NOT_FOUND},
      {dir + "/missing.exe", ERROR_FILE_NOT_FOUND},
      {dir + "/no/such/folder/x", ERROR_PATH_NOT_FOUND},
      {"Q:\\unmapped\\x.exe", ERROR_PATH_NOT_FOUND},
      {"no-such-program-anywhere", ERROR_FILE_NOT_FOUND},
      {dir, ERROR_ACCESS_DENIED},
      {"", ERROR_FILE_NOT_FOUND},
  };
  // The codes tell a missing last component from a missing folder or an unmapped drive, and a
  // folder given as the program is a third case.
  for (const auto& c : cases) EXPECT_EQ(lumi::SpawnProgram(c.program, "").error, c.error) << c.program;

  WriteFile(dir + "/notes.txt", "text");  // not a program
  EXPECT_EQ(lumi::SpawnProgram(dir + "/notes.txt", "").error, 193u);

  lumi::SpawnOptions bad_folder;
  bad_folder.working_directory = dir + "/absent";
  EXPECT_EQ(lumi::SpawnProgram("/bin/sh", "-c true", bad_folder).error, 267u);

  // A program that outlives a short wait: started, but WAIT_TIMEOUT.
  lumi::SpawnOptions short_wait;
  short_wait.wait = true;
  short_wait.wait_timeout_ms = 20;
  // The exec makes sleep take over the shell's process, so the returned pid is that of sleep and
  // the kill below leaves no child running.
  const lumi::SpawnResult slow = lumi::SpawnProgram("/bin/sh", "-c \"exec sleep 30\"", short_wait);
  EXPECT_EQ(slow.error, WAIT_TIMEOUT);
  // This must stop the test on a bad pid, since kill with 0 or a negative number signals whole
  // groups of processes.
  ASSERT_GT(slow.pid, 0);
  EXPECT_EQ(kill(slow.pid, SIGKILL), 0);
}

TEST(Process, ShellExecuteStartsProgramsAndReportsMissingFiles) {
  const std::string dir = MakeTempDir("shell");
  const std::string fifo = dir + "/signal";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string script = dir + "/notify";
  WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$2\"\n");
  chmod(script.c_str(), 0755);
  // The reading end is opened before the script starts, as a FIFO opened for writing blocks until
  // there is a reader. O_NONBLOCK keeps this open from waiting for a writer in turn.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  const INT_PTR started =
      ShellExecuteA(nullptr, "open", script.c_str(), ("started " + lumi::QuoteWindowsArgument(fifo)).c_str(),
                    nullptr, SW_HIDE);
  // ShellExecute reports success as a value above 32; the smaller values checked further down are
  // failures.
  EXPECT_GT(started, 32);
  // Blocks only until the program writes (bounded, never a fixed sleep).
  pollfd p{reader, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  char buffer[16] = {};
  // Seven is the length of "started", as the script prints no newline. Reading one byte less than
  // the zeroed buffer keeps it terminated for the string comparison.
  EXPECT_EQ(read(reader, buffer, sizeof buffer - 1), 7);
  EXPECT_STREQ(buffer, "started");
  close(reader);

  EXPECT_EQ(ShellExecuteA(nullptr, nullptr, (dir + "/missing.exe").c_str(), nullptr, nullptr, SW_SHOW), 2);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ShellExecuteW(nullptr, u"open", lumi::Utf8ToUtf16(dir + "/missing").c_str(), nullptr, nullptr, SW_SHOW),
            2);
  EXPECT_EQ(ShellExecuteA(nullptr, "open", (dir + "/no/dir/x").c_str(), nullptr, nullptr, SW_SHOW), 3);
  // The script exists and was opened above, so this failure comes from the verb alone.
  EXPECT_EQ(ShellExecuteA(nullptr, "print", script.c_str(), nullptr, nullptr, SW_SHOW), 31);
}

// A program opened through the shell leads a session of its own: a signal
// for our terminal's session never reaches it.
TEST(Process, ShellExecuteStartsAProgramInASessionOfItsOwn) {
  const std::string dir = MakeTempDir("session");
  const std::string fifo = dir + "/report";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The script splits its own stat line into positional parameters, so $1 is the pid and $6 the
  // session. That holds because the command name has no spaces. It writes to its own path plus
  // ".fifo", which is why the FIFO is renamed below.
  const std::string script = dir + "/report_session";
  // /proc/<pid>/stat: pid (comm) state ppid pgrp session ...
  WriteFile(script, "#!/bin/sh\nset -- $(cat /proc/$$/stat)\nprintf '%s %s' \"$1\" \"$6\" > \"$0.fifo\"\n");
  chmod(script.c_str(), 0755);
  ASSERT_EQ(rename(fifo.c_str(), (script + ".fifo").c_str()), 0);
  const int reader = open((script + ".fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The name has an .exe suffix that the file lacks. The script must still see its real path as
  // $0, or it would write beside the FIFO and the poll would time out.
  ASSERT_GT(ShellExecuteW(nullptr, u"open", lumi::Utf8ToUtf16(script + ".exe").c_str(), nullptr, nullptr, SW_HIDE),
            32);
  pollfd p{reader, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  char buffer[64] = {};
  ASSERT_GT(read(reader, buffer, sizeof buffer - 1), 0);
  close(reader);
  long pid = 0, session = 0;
  ASSERT_EQ(sscanf(buffer, "%ld %ld", &pid, &session), 2) << buffer;
  // A session's id is the pid of the process that created it, so equal numbers mean that the
  // program leads its session.
  EXPECT_EQ(session, pid);
  EXPECT_NE(session, static_cast<long>(getsid(0)));
}

}  // namespace
