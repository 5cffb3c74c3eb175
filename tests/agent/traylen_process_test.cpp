// Traylen as a program, from a copy of the staged tree on a private
// session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bus/bus_window.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "window/window.h"
#include "support/private_bus.h"
#include "support/test_support.h"
#include "mutex/mutex.h"
#include "sync/sync.h"

extern char** environ;

namespace {

class Traylen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values of an earlier test would pass for this agent's start.
    RegDeleteTreeA(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD");
    dir_ = lumi::test::MakeTempDir("traylen");
    std::filesystem::copy(lumi::test::StageDir(), dir_ + "/stage", std::filesystem::copy_options::recursive);
  }
  pid_t Start() {
    const std::string program = dir_ + "/stage/Traylen";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The frame is on the bus once the bus answers for it; each look is a
  // bus round trip, bounded in number.
  static bool WaitForFrame() {
    for (int i = 0; i < 20000; ++i) {
      if (!lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent").empty()) return true;
    }
    return false;
  }
  // The capability values come last in the start, after the signals are
  // taken; each look is a registry read, bounded in number.
  static bool WaitForValues() {
    DWORD value = 0;
    for (int i = 0; i < 2000000; ++i) {
      if (lumi::RegReadDword(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD", "_AllowHDRenderless", value)) {
        return true;
      }
      sched_yield();
    }
    return false;
  }
  // Debug output of the agent into a file of its own.
  std::string EnableLog(const std::string& name = "debug.log") {
    lumi::RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Ardentis\\Media\\DVD", "DumpMsg", 1);
    const std::string log = dir_ + "/" + name;
    setenv("LUMIDISC_DEBUG_OUTPUT", log.c_str(), 1);
    return log;
  }
  // The remote-control engine double beside the staged agent; it records
  // its slots in the returned file.
  std::string InstallEngine() {
    std::filesystem::copy_file(lumi::test::TestLibDir() + "/QVRCEngine3.so", dir_ + "/stage/QVRCEngine3.so");
    lumi::test::WriteFile(dir_ + "/stage/DllPath.ini", "[Path]\nQVRCEngine3.dll=QVRCEngine3.dll\n");
    const std::string record = dir_ + "/engine.txt";
    setenv("LUMI_RC_ENGINE_RECORD", record.c_str(), 1);
    return record;
  }
  // "Main" names "<dir>/lumivo.exe"; only "<dir>/lumivo" exists, a script
  // that appends its words to the returned file.
  std::string InstallMainRecorder() {
    const std::string started = dir_ + "/started.txt";
    const std::string program = dir_ + "/lumivo";
    lumi::test::WriteFile(program, "#!/bin/sh\necho \"$*\" >> '" + started + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "Main", program + ".exe");
    return started;
  }
  static bool Post(UINT message, WPARAM wparam, LPARAM lparam) {
    const std::string name = lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent");
    return !name.empty() && lumi::bus::PostToWindow(name, message, wparam, lparam);
  }
  // Waits, bounded in looks, until the file has text.
  static std::string WaitForText(const std::string& path) {
    for (int i = 0; i < 2000000; ++i) {
      std::error_code error;
      if (std::filesystem::file_size(path, error) > 0 && !error) return lumi::test::ReadFile(path);
      sched_yield();
    }
    return "";
  }
  static std::string ReadIfThere(const std::string& path) {
    return std::filesystem::exists(path) ? lumi::test::ReadFile(path) : std::string();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string dir_;
};

// The engine double sees slots 3 (the frame as both windows), 10 (RC_ID of
// the customization folder's Setting_Movie.ini) and, at the stop, 4; remote
// key MY_DVD starts the main program; SIGTERM stops in order with 0.
TEST_F(Traylen, RemoteEngineAndStopInOrder) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const std::string log = EnableLog();
  const std::string record = InstallEngine();
  const std::string started = InstallMainRecorder();
  std::filesystem::create_directories(dir_ + "/stage/Customizations/Generic");
  lumi::test::WriteFile(dir_ + "/stage/Customizations/Generic/Setting_Movie.ini", "[Misc]\nRC_ID=12\n");
  const pid_t agent = Start();
  ASSERT_TRUE(WaitForFrame());
  ASSERT_TRUE(Post(0xC500, 10019, 0));
  EXPECT_EQ(WaitForText(started), "REMOTE MY_DVD\n");
  kill(agent, SIGTERM);
  EXPECT_EQ(Wait(agent), 0);
  EXPECT_EQ(ReadIfThere(record), "3 same\n10 12\n4\n");
  const std::string text = ReadIfThere(log);
  EXPECT_NE(text.find("[ZMCAgent] WindowProc(): WM_CLOSE"), std::string::npos);
  EXPECT_NE(text.find("[CZMCFrame][CZMCFrame] Pipe Server create success"), std::string::npos);
}

// Whether the main program runs: its mutex and "ZMCLaunched" both, and the
// agent's question leaves no mutex behind.
TEST_F(Traylen, MainProgramRunningMatrix) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  InstallEngine();
  InstallMainRecorder();
  struct Case {
    bool mutex;
    DWORD launched;
    bool starts;
  } cases[] = {{false, 0, true}, {false, 1, true}, {true, 0, true}, {true, 1, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mutex) + " " + std::to_string(c.launched));
    const std::string log = EnableLog("matrix" + std::to_string(n++) + ".log");
    lumi::RegWriteDword(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD", "ZMCLaunched", c.launched);
    HANDLE held = c.mutex ? CreateMutexW(nullptr, FALSE, u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}") : nullptr;
    const pid_t agent = Start();
    ASSERT_TRUE(WaitForFrame());
    ASSERT_TRUE(Post(0xC500, 10019, 0));
    ASSERT_TRUE(Post(0x0010, 0, 0));  // handled after the key
    EXPECT_EQ(Wait(agent), 0);
    if (held) CloseHandle(held);
    EXPECT_EQ(Count(ReadIfThere(log), "LaunchMainProgram() File="), c.starts ? 1u : 0u);
    HANDLE probe = CreateMutexW(nullptr, FALSE, u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}");
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(probe);
  }
}

// The DVD menu key starts Media Center only while it runs, never on a "VK"
// model.
TEST_F(Traylen, DvdMenuKeyAndModelType) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  InstallEngine();
  lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "InstallPath", "C:\\Lumi");
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.lpszClassName = u"eHome Render Window";
  RegisterClassW(&window_class);
  struct Case {
    bool media_center;
    const char* model;
    bool starts;
  } cases[] = {{false, "", false}, {true, "", true}, {true, "VK", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.media_center) + " " + c.model);
    const std::string log = EnableLog("menu" + std::to_string(n++) + ".log");
    lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "QXType", c.model);
    HWND media_center = nullptr;
    if (c.media_center) {
      media_center = CreateWindowExW(0, u"eHome Render Window", u"Windows Media Center", 0, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr, nullptr);
      ASSERT_TRUE(lumi::bus::PublishWindow(media_center, "eHome Render Window", "Windows Media Center"));
    }
    const pid_t agent = Start();
    ASSERT_TRUE(WaitForFrame());
    ASSERT_TRUE(Post(0xC500, 10004, 0));
    ASSERT_TRUE(Post(0x0010, 0, 0));
    EXPECT_EQ(Wait(agent), 0);
    EXPECT_EQ(Count(ReadIfThere(log), "LaunchMCEPlugInDVD() ShellExecute File=C:\\Windows\\ehome\\ehshell.exe "
                                      "Param=C:\\Lumi\\Kernel\\Tesselbox\\TesselBox.mcl"),
              c.starts ? 1u : 0u);
    if (media_center) {
      lumi::bus::UnpublishWindow(media_center);
      DestroyWindow(media_center);
    }
  }
}

TEST_F(Traylen, OneInstanceAndAnOrderlyStopOnSigterm) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const pid_t first = Start();
  ASSERT_TRUE(WaitForFrame());
  ASSERT_TRUE(WaitForValues());
  // A second start must leave the values alone.
  lumi::RegWriteDword(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD", "_AllowDxva", 7);
  EXPECT_EQ(Wait(Start()), 0);
  DWORD value = 0;
  EXPECT_TRUE(lumi::RegReadDword(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD", "_AllowDxva", value));
  EXPECT_EQ(value, 7u);
  kill(first, SIGTERM);
  EXPECT_EQ(Wait(first), 0);
  EXPECT_TRUE(lumi::bus::FindWindow("Lumidisc Tray Icon class", nullptr).empty());
}

TEST_F(Traylen, ClosedOverTheBus) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const pid_t agent = Start();
  ASSERT_TRUE(WaitForFrame());
  const std::string name = lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent");
  ASSERT_TRUE(lumi::bus::PostToWindow(name, 0x0010 /* WM_CLOSE */, 0, 0));
  EXPECT_EQ(Wait(agent), 0);
}

TEST_F(Traylen, RunsWithoutASessionBus) {
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-bus").c_str(), 1);
  const pid_t agent = Start();
  // Without a bus the only way in is a signal; the values show it got going.
  ASSERT_TRUE(WaitForValues());
  kill(agent, SIGTERM);
  EXPECT_EQ(Wait(agent), 0);
}

}  // namespace
