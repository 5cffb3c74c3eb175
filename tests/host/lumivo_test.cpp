// Lumivo as a program: each case runs it from a copy of the staged tree with
// an entry script packed by lumikc, and looks at what the script received,
// what went to the debug output and what reached the forwarding pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../modules/PyRelayorDisc/agent_double.h"
#include "bus/bus_window.h"
#include "host/entry_file.h"
#include "paths/paths.h"
#include "pipe/runtime_name.h"
#include "process/process.h"
#include "registry/registry.h"
#include "support/test_support.h"
#include "types/text.h"
#include "window/window.h"
#include "support/private_bus.h"

namespace {

using lumi::test::AgentDouble;
using lumi::test::Bytes;
using lumi::test::MessageBytes;

static_assert(lumi::host::kEntryXorSeed == 0x5A, "the expected bytes below are worked out for 0x5A");

// Each test works on its own copy of the stage and its own debug log. The settings reach the
// program through the environment, so they must be made before Run or StartFirst.
class Lumivo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = lumi::test::MakeTempDir("lumivo");
    // A full copy lets a test overwrite version.kc, startup.ini or lumireg without changing the
    // stage the other tests copy from.
    std::filesystem::copy(lumi::test::StageDir(), dir_ + "/stage", std::filesystem::copy_options::recursive);
    setenv("LUMIDISC_DEBUG_OUTPUT", (dir_ + "/debug.log").c_str(), 1);
    // The program's interpreter allocates through malloc, so the leak check
    // of the sanitizer build sees into every object it keeps.
    setenv("PYTHONMALLOC", "malloc", 1);
    // The slower unwinder follows stacks through code built without frame pointers, so a leak
    // report can name the real allocation path.
    setenv("LSAN_OPTIONS", "fast_unwind_on_malloc=0", 1);
    HKEY key = nullptr;
    // A fatal failure in SetUp keeps the test body from running, and returning here also keeps the
    // null key away from the calls below.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ardentis\\Media\\DVD", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    RegSetValueExA(key, "DumpMsg", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on));
    RegCloseKey(key);
  }

  std::string Stage() const { return dir_ + "/stage"; }
  std::string EntryFile() const { return Stage() + "/Presentation/version.kc"; }
  // A log that has not been written yet reads as empty text, so a test can search it without first
  // asking whether the file exists. Messages pile up over several runs until a test removes the
  // file.
  std::string DebugLog() const {
    struct stat st;
    return stat((dir_ + "/debug.log").c_str(), &st) == 0 ? lumi::test::ReadFile(dir_ + "/debug.log") : "";
  }

  // Writes the script as plain text and has lumikc turn it into the entry file, waiting for the
  // result because the next step is usually to start Lumivo on it. The assertion leaves this
  // helper alone; the calling test goes on and is marked as failed.
  void Pack(const std::string& source) {
    lumi::test::WriteFile(dir_ + "/entry.py", source);
    lumi::SpawnOptions options;
    options.wait = true;
    const auto result = lumi::SpawnProgram("/usr/bin/python3", lumi::QuoteWindowsArgument(Stage() + "/lumikc") + " " +
                                                                   lumi::QuoteWindowsArgument(dir_ + "/entry.py") + " " +
                                                                   lumi::QuoteWindowsArgument(EntryFile()),
                                           options);
    ASSERT_EQ(result.exit_code, 0);
  }

  // Waits for the end and gives the exit status. The arguments go in as one command line,
  // unquoted, so the tests decide exactly what Lumivo has to split.
  int Run(const std::string& arguments) {
    lumi::SpawnOptions options;
    options.wait = true;
    return lumi::SpawnProgram(Stage() + "/Lumivo", arguments, options).exit_code;
  }

  // Starts Lumivo without waiting for it; Ended() waits for its end.
  int StartFirst() { return lumi::SpawnProgram(Stage() + "/Lumivo", "", {}).pid; }
  // True once the program `pid` has ended, at most 60 s of real time on;
  // the platform reaps it, so the wait watches a process descriptor.
  static bool Ended(int pid) {
    // A process descriptor becomes readable when its process ends, which works without waitpid and
    // so does not compete with the platform for the exit status. A timeout makes poll give 0 and
    // an error -1; both count as not ended.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // Any other failure to get a descriptor counts as not ended, so the test fails instead of
    // passing unseen.
    if (fd < 0) return errno == ESRCH;  // already gone
    pollfd ready{fd, POLLIN, 0};
    const bool ended = poll(&ready, 1, 60000) == 1;
    close(fd);
    return ended;
  }

  // Opening one end of a FIFO blocks until the other end is opened too. The tests use this to wait
  // for a script and to hold it, without sleeping or polling.
  std::string MakeFifo(const char* name) {
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }

  std::string dir_;
};

// Writes sys.argv, one word a line, to the file named by LUMIVO_TEST_OUT.
constexpr char kArgvScript[] =
    "import os, sys\n"
    "open(os.environ['LUMIVO_TEST_OUT'], 'w').write('\\n'.join(sys.argv[1:]))\n";

// The script writes its arguments to a file, and each case compares that text whole: a fixed head,
// the words the command line adds, and a fixed tail.
TEST_F(Lumivo, TheEntryScriptReceivesTheTranslatedCommandLine) {
  Pack(kArgvScript);
  const std::string out = dir_ + "/argv.txt";
  setenv("LUMIVO_TEST_OUT", out.c_str(), 1);
  // These two words come first whatever the user typed. The case with CLASS:Other and INSTANCE:{1}
  // shows that such words are dropped and do not replace them.
  const std::string head = "class:Tessel(QXPalmetryMovie)\ninstance:{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}\n";
  // There is no line break at the end, because the script joins the words and puts a separator
  // only between them.
  const std::string tail = "REMOTE\nMY_MOVIE";
  // The middle has an order of its own, not that of the command line: "/vj BZ tesselbox /hide
  // restore fwd Pause" gives style, playCmd, showState and then TESSELBOX. Of /hide and restore
  // the later one wins. A drive counts only after AUTOPLAY and MOVIE, so "MOVIE E:" adds nothing,
  // while "d:\" after both becomes D.
  struct Case {
    std::string command_line;
    std::string middle;
  } cases[] = {
      {"", ""},
      {"/play", "playCmd:PLAY\n"},
      {"Play", "playCmd:PLAY\n"},
      {"style:x", ""},
      {"AUTOPLAY MOVIE SHOW E:", "showState:SHOW\nAutoPlayDrive:E\n"},
      {"AUTOPLAY MOVIE MOVIE", "AutoPlayDrive:MOVIE\n"},
      {"MOVIE E:", ""},
      {R"(AutoPlay Movie E:\\)", "AutoPlayDrive:E\n"},
      {R"(AUTOPLAY x MOVIE d:\ y)", "AutoPlayDrive:D\n"},
      {"INSTANCE: CLASS:Other INSTANCE:{1}", ""},
      {"REMOTE MY_DVD", ""},
      {"REMOTE PLAY", "playCmd:PLAY\n"},
      {"/vj BZ tesselbox /hide restore fwd Pause", "style:BZ\nplayCmd:PAUSE\nshowState:RESTORE\nTESSELBOX\n"},
      {"MINIMIZE AUTOPLAY MOVIE F:", "showState:MINIMIZE\nAutoPlayDrive:F\n"},
  };
  for (const Case& c : cases) {
    // Without this, a run whose script never wrote its file could be compared with the output of
    // the case before.
    unlink(out.c_str());
    EXPECT_EQ(Run(c.command_line), 0);
    EXPECT_EQ(lumi::test::ReadFile(out), head + c.middle + tail) << c.command_line;
  }
}

// One script exercises the output objects in a single run, and the checks then look for its lines
// in the debug log. It ends by raising, so the traceback is covered as well.
TEST_F(Lumivo, StandardOutputObjectsAndBytecodeInvert) {
  // The expected bytes fit an XOR with the previous result byte, starting from 0x5A. The first
  // pass over 5A 00 01 gives 5A^5A = 0, 0^0 = 0 and 1^0 = 1. The second gives 0^5A = 90, 0^90 = 90
  // and 1^90 = 91. The change is made in place, which is why a bytearray and a writable view work
  // and bytes raise TypeError.
  Pack(
      "import sys\n"
      "b = bytearray(b'\\x5a\\x00\\x01')\n"
      "r = sys.stdout.bytecodeInvert(b)\n"
      "print('once %s %s' % (list(b), r))\n"
      "sys.stdout.bytecodeInvert(b)\n"
      "print('twice %s' % list(b))\n"
      "view = memoryview(bytearray(b'\\x5a'))\n"
      "sys.stdout.bytecodeInvert(view)\n"
      "print('view %s' % list(view))\n"
      "try:\n"
      "    sys.stdout.bytecodeInvert(b'\\x5a')\n"
      "except TypeError:\n"
      "    print('bytes refused')\n"
      "sys.stdout.write('100% done %s %d')\n"
      "sys.stderr.write('on stderr')\n"
      "sys.stdout.flush()\n"
      "sys.stderr.flush()\n"
      "raise ValueError('boom')\n");
  // An uncaught exception in the script does not show in the exit status; the log is the place to
  // see it.
  EXPECT_EQ(Run(""), 0);
  const std::string log = DebugLog();
  EXPECT_NE(log.find("once [0, 0, 1] None\n"), std::string::npos) << log;
  EXPECT_NE(log.find("twice [90, 90, 91]\n"), std::string::npos);  // not its own inverse
  EXPECT_NE(log.find("view [0]\n"), std::string::npos);
  EXPECT_NE(log.find("bytes refused\n"), std::string::npos);
  EXPECT_NE(log.find("100% done %s %d\n"), std::string::npos);  // as it stands, not a format
  EXPECT_NE(log.find("on stderr\n"), std::string::npos);
  EXPECT_NE(log.find("ValueError"), std::string::npos);  // the traceback, through VyDbgOut
  EXPECT_NE(log.find("boom"), std::string::npos);
  EXPECT_NE(log.find(EntryFile() + " Execute error !!!!!"), std::string::npos);
}

// Damages the entry file in five ways, then removes it. Each start has to report the trouble, run
// nothing of the script and still end with 0.
TEST_F(Lumivo, ABadEntryFileIsMarshalFailAndANormalShutdown) {
  Pack("print('ran')\n");
  std::string good = lumi::test::ReadFile(EntryFile());
  std::vector<uint8_t> plain(good.begin(), good.end());
  // The damage is done to the plain bytes, which are scrambled again afterwards. That way each
  // file fails for the reason in its label and not because the scrambling itself was broken.
  lumi::host::Unscramble(plain.data(), plain.size());
  auto scrambled = [](std::vector<uint8_t> bytes) {
    lumi::host::Scramble(bytes.data(), bytes.size());
    return std::string(bytes.begin(), bytes.end());
  };
  std::vector<uint8_t> other_magic = plain;
  // One changed bit in the first byte is enough to make the magic number a different one, while
  // the rest of the file stays valid.
  other_magic[0] ^= 1;
  // Keeps the first 8 bytes and follows them with the marshal form of the integer 5: the type
  // letter and four bytes, lowest first. This loads without an error, so the refusal has to come
  // from looking at the type of the result.
  std::vector<uint8_t> not_code(plain.begin(), plain.begin() + 8);
  for (uint8_t b : {uint8_t{'i'}, uint8_t{5}, uint8_t{0}, uint8_t{0}, uint8_t{0}}) not_code.push_back(b);  // a marshalled int
  // The header survives the cut and the marshalled data breaks off, so the header check passes and
  // the loading fails.
  std::vector<uint8_t> cut(plain.begin(), plain.begin() + plain.size() / 2);
  const std::pair<const char*, std::string> files[] = {
      {"shorter than the header", scrambled({plain.begin(), plain.begin() + 5})},
      {"empty", ""},
      {"another interpreter's magic", scrambled(other_magic)},
      {"no code object", scrambled(not_code)},
      {"cut short", scrambled(cut)},
  };
  for (const auto& [what, contents] : files) {
    lumi::test::WriteFile(EntryFile(), contents);
    // A fresh log for each file; otherwise the "Marshal fail" of the previous one would satisfy
    // the check.
    unlink((dir_ + "/debug.log").c_str());
    EXPECT_EQ(Run(""), 0) << what;
    const std::string log = DebugLog();
    EXPECT_NE(log.find("Marshal fail"), std::string::npos) << what << "\n" << log;
    // The whole log is searched for the word the script would print, so no other message in it may
    // contain these three letters.
    EXPECT_EQ(log.find("ran"), std::string::npos) << what;
  }
  // A file that is absent gets a message of its own, apart from one that is there and cannot be
  // loaded.
  unlink(EntryFile().c_str());
  unlink((dir_ + "/debug.log").c_str());
  EXPECT_EQ(Run(""), 0);
  EXPECT_NE(DebugLog().find("version.kc not exist"), std::string::npos);
}

TEST_F(Lumivo, AMissingInterpreterEndsQuietly) {
  // The relative library path is taken from the stage folder, as the full path in the expected
  // message shows. No script is packed, since the start ends before one could run.
  lumi::test::WriteFile(Stage() + "/startup.ini", "[App]\nPythonLibrary=tessel/libpython-missing.so\n");
  EXPECT_EQ(Run(""), 0);
  EXPECT_NE(DebugLog().find("[QXPalmetryMovie] fail to init Python : " + Stage() + "/tessel/libpython-missing.so"),
            std::string::npos);
}

using lumi::test::PrivateBus;

// A window class needs a procedure; this one leaves each message to the default handling.
LRESULT CALLBACK_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// Keeps a first instance alive inside its script and starts further ones against it. A double
// stands in for the forwarding server, so the exact bytes of each request can be compared.
TEST_F(Lumivo, ASecondStartForwardsItsWordsAndExits) {
  // Declared first, so it outlives the server doubles that come and go below.
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // The first instance's script waits until the test lets it go.
  const std::string ready = MakeFifo("ready");
  const std::string release = MakeFifo("release");
  setenv("LUMIVO_READY", ready.c_str(), 1);
  setenv("LUMIVO_RELEASE", release.c_str(), 1);
  Pack(
      "import os\n"
      "open(os.environ['LUMIVO_READY'], 'w').write('up')\n"
      "open(os.environ['LUMIVO_RELEASE']).read()\n");
  const int first = StartFirst();
  // Blocks until the script opens the other end. From here on the first instance is known to be up
  // and inside its script, held by the second FIFO.
  ASSERT_EQ(lumi::test::ReadFile(ready), "up");
  struct stat st;
  // The first instance leaves a shared memory file of exactly this size, readable and writable by
  // its owner alone.
  ASSERT_EQ(stat((lumi::RuntimeObjectFolder("shm") + "/gritmark").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4100);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The pipe name begins with the user's name, so the double has to build it the same way to be
  // found.
  const std::u16string pipe = lumi::Utf8ToUtf16(lumi::UserName() + "_QXPALMETRY2.5_MOVIE");
  // The same 16-byte answer goes to each request. The number at offset 4 counts the bytes after
  // the first 8: 16 - 8 = 8.
  auto reply = [](const Bytes&) {
    return AgentDouble::Answer{{MessageBytes(16).Int(0, 21).Int(4, 8).Int(8, 21).Int(12, 0).bytes()}};
  };
  // Lays out one request of 1548 bytes, with 1548 - 8 = 1540 at offset 4. The word starts at 12
  // and has 512 bytes up to 524, where the class name starts with the remaining 1024.
  auto request = [](const std::string& word) {
    return MessageBytes(1548).Int(0, 21).Int(4, 1540).Int(8, 21).Chars(12, word)
        .Text(524, u"Tessel(QXPalmetryMovie)").bytes();
  };
  // The words a plain "PLAY" sends, one request each and in this order. The first run also types
  // INSTANCE:mine and CLASS:mine, which must not appear.
  const std::vector<Bytes> base = {request("class:Tessel(QXPalmetryMovie)"),
                                   request("instance:{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}"),
                                   request("playCmd:PLAY"), request("REMOTE"), request("MY_MOVIE")};
  {
    // No window of the class on the bus: the words, without "WND_EXISTS".
    AgentDouble server(pipe, reply);
    EXPECT_EQ(Run("PLAY INSTANCE:mine CLASS:mine"), 0);
    EXPECT_EQ(server.Requests(), base);
  }
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = CALLBACK_Proc;
  window_class.lpszClassName = "FirstInstanceWindow";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "FirstInstanceWindow", "Lumidisc", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                nullptr);
  // The bus name, not the class registered above, is what the second start looks for. It is in
  // lower case here, unlike the class name carried in the requests.
  ASSERT_TRUE(lumi::bus::PublishWindow(window, "tessel(qxpalmetrymovie)", "Lumidisc"));
  {
    // Each run gets a double of its own, and the braces end it before the next one takes the same
    // pipe name.
    AgentDouble server(pipe, reply);
    EXPECT_EQ(Run("PLAY"), 0);
    std::vector<Bytes> with_window = base;
    // The extra word comes after the five others, so the first instance has received the whole
    // command line before it.
    with_window.push_back(request("WND_EXISTS"));
    EXPECT_EQ(server.Requests(), with_window);
  }
  {
    AgentDouble server(pipe, reply);
    EXPECT_EQ(Run("PLAY /hide"), 0);  // a hidden start never asks to restore
    // Five words plus showState make six; a request for WND_EXISTS would make seven. This check
    // stops the test before the index below could run past the end.
    ASSERT_EQ(server.Requests().size(), 6u);
    EXPECT_EQ(server.Requests()[3], request("showState:HIDE"));
  }
  // The bus entry goes while the window handle is still valid.
  lumi::bus::UnpublishWindow(window);
  DestroyWindow(window);
  const std::string log = DebugLog();
  EXPECT_NE(log.find("Another Instance Running"), std::string::npos);
  EXPECT_NE(log.find("Command[5]=MY_MOVIE"), std::string::npos);

  // Closing the FIFO after the write gives the script its end of input, so its read returns and
  // the first instance can finish.
  lumi::test::WriteFile(release, "go");
  EXPECT_TRUE(Ended(first)) << "the first instance did not end";
}

// A second start while the first runs, and nobody serves the forwarding
// pipe: ten tries to connect, each finding no pipe; nothing is sent, the
// interpreter is not loaded, and the start ends with 0.
TEST_F(Lumivo, ASecondStartWithoutAForwardingServerEndsWithoutLoadingTheInterpreter) {
  // The entry script counts its runs; only the first one waits for the
  // test, so a second interpreter would show in the count, not hang.
  const std::string runs = dir_ + "/runs.txt";
  const std::string ready = MakeFifo("ready");
  const std::string release = MakeFifo("release");
  setenv("LUMIVO_RUNS", runs.c_str(), 1);
  setenv("LUMIVO_READY", ready.c_str(), 1);
  setenv("LUMIVO_RELEASE", release.c_str(), 1);
  Pack(
      "import os\n"
      "first = not os.path.exists(os.environ['LUMIVO_RUNS'])\n"
      "open(os.environ['LUMIVO_RUNS'], 'a').write('run\\n')\n"
      "if first:\n"
      "    open(os.environ['LUMIVO_READY'], 'w').write('up')\n"
      "    open(os.environ['LUMIVO_RELEASE']).read()\n");
  // Started alone and confirmed through the FIFO before the second start, so it is certain which
  // of the two runs is the first.
  const int first = StartFirst();
  ASSERT_EQ(lumi::test::ReadFile(ready), "up");

  lumi::SpawnOptions options;
  options.wait = true;
  // The tries add up to about 10 seconds, which leaves a wide margin before the limit counts as a
  // hang.
  options.wait_timeout_ms = 60000;  // the tries take ten times 1000 ms
  const lumi::SpawnResult second = lumi::SpawnProgram(Stage() + "/Lumivo", "PLAY", options);
  // A second start that hangs is ended here, so it does not outlive the test.
  if (second.error == WAIT_TIMEOUT) kill(second.pid, SIGKILL);
  EXPECT_EQ(second.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(second.exit_code, 0);
  // Each run of the script appends a line, so a second interpreter would leave two.
  EXPECT_EQ(lumi::test::ReadFile(runs), "run\n");
  const std::string log = DebugLog();
  // Counts how often a text occurs. Both starts write to the same log, so exact counts are needed
  // to tell one start's message from two.
  auto count = [&log](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Another Instance Running"), 1u);
  EXPECT_EQ(count("[CPipeClient][InitConnection] Server is not ready, ERROR_FILE_NOT_FOUND"), 10u);
  EXPECT_EQ(count("[QXPalmetryMovie - WinMain] Connect to Server Fail"), 1u);
  EXPECT_EQ(count("Connect to Server success"), 0u);
  // The absence of these lines shows that no word was handed over for sending.
  EXPECT_EQ(count("Command["), 0u);
  EXPECT_EQ(count("[QXPalmetryMovie - WinMain] Init python path"), 1u);  // the first start's

  lumi::test::WriteFile(release, "go");
  EXPECT_TRUE(Ended(first)) << "the first instance did not end";
}

// Replaces lumireg with a shell script that writes its arguments into a FIFO, so the test sees the
// exact call and waits for it at the same time.
TEST_F(Lumivo, OnXpEmbeddedTheRegistryFileIsImportedFirst) {
  const std::string called = MakeFifo("lumireg-called");
  lumi::test::WriteFile(Stage() + "/lumireg", "#!/bin/sh\necho \"$@\" > '" + called + "'\n");
  // The replacement has to be executable for Lumivo to start it.
  chmod((Stage() + "/lumireg").c_str(), 0755);
  Pack("pass\n");
  // Set after packing, so that lumikc runs without it and Lumivo inherits it.
  setenv("LUMIDISC_OS_EMBEDDED", "1", 1);
  const int lumivo = StartFirst();
  // The path keeps its Windows form, with no translation to the stage folder. The line break comes
  // from echo.
  EXPECT_EQ(lumi::test::ReadFile(called), "import C:\\ProgramData\\Ardentis\\Media\\DVD\\Lumivo.reg\n");
  EXPECT_TRUE(Ended(lumivo)) << "Lumivo did not end";
  // Later tests in this process would inherit the setting. The checks above are non-fatal, so this
  // line is reached even when one of them fails.
  unsetenv("LUMIDISC_OS_EMBEDDED");
}

TEST_F(Lumivo, TheDemonstrationScriptOpensAMediaFileThroughTheEngine) {
  // The staged entry script as it is: without a file named it makes its
  // 3-second MPEG-2 program stream and opens it as a media file.
  unsetenv("LUMIDISC_DEMO_MEDIA");
  EXPECT_EQ(Run(""), 0);
  const std::string shown = DebugLog();
  EXPECT_NE(shown.find("media type: 34 (media file), subtype 0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("time code: 0:00:03"), std::string::npos) << shown;
  // A file that is not there: the open's failure code and status 1.
  setenv("LUMIDISC_DEMO_MEDIA", (dir_ + "/missing.mpg").c_str(), 1);
  // A status the script chooses does reach the caller, unlike the uncaught exception in the output
  // test, which ends with 0.
  EXPECT_EQ(Run(""), 1);
  // This is the Windows "file not found" error, 2, in the form of an HRESULT: 0x80070000 + 2.
  EXPECT_NE(DebugLog().find("open failed: 0x80070002"), std::string::npos);
  unsetenv("LUMIDISC_DEMO_MEDIA");
}

}  // namespace
