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
#include <algorithm>
#include <string>
#include <vector>

#include "bus/bus_window.h"
#include "paths/paths.h"
#include "PyRelayorDisc/pipe_client.h"
#include "registry/registry.h"
#include "types/text.h"
#include "window/window.h"
#include "support/private_bus.h"
#include "support/test_support.h"
#include "support/traylen_test.h"
#include "mutex/mutex.h"
#include "sync/sync.h"

extern char** environ;

namespace {

class Traylen : public lumi::test::TraylenTest {
 protected:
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
    lumi::test::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + started + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "Main", program + ".exe");
    return started;
  }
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

// The agent pipe: requests reach the frame (request 9 through the frame's
// window thread), drive queries answer from the drive tables (no drive
// map entry: type 0), and a stop with a client connected still ends in
// order.
TEST_F(Traylen, PipeApiAndStopWithAClient) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // Every service host leads to a closed loopback port.
  setenv("LUMIDISC_HTTP_CONNECT_TO", "::127.0.0.1:9", 1);
  const pid_t agent = Start();
  ASSERT_TRUE(WaitForFrame());
  CPipeClient client;
  const std::u16string name = lumi::Utf8ToUtf16(lumi::UserName()) + u"_Lumidisc_ZMCAgent";
  ASSERT_EQ(client.InitConnection(name.c_str(), 10000), S_OK);
  EXPECT_EQ(client.YouTube_Upload(u"t", u"d", u"g", u"c", u"p", u"/f.mpg"), S_OK);  // {9, 0} whatever it did
  // The same message from the bus carries no body the agent may read.
  ASSERT_TRUE(Post(0x466, 8, 0));
  EXPECT_EQ(client.YouTube_Login(u"user", u"secret"), E_FAIL);  // still serving
  int32_t type = -1;
  BSTR drive = nullptr;
  EXPECT_EQ(client.GetDriveInfo(4, &type, &drive), S_OK);
  EXPECT_EQ(type, 0);
  SysFreeString(drive);
  kill(agent, SIGTERM);
  EXPECT_EQ(Wait(agent), 0);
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
// model, and while the main program runs only when its window is hidden.
TEST_F(Traylen, DvdMenuKeyModelTypeAndMainWindow) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  InstallEngine();
  lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "InstallPath", "C:\\Lumi");
  for (const char16_t* name : {u"eHome Render Window", u"Tessel(QXPalmetryMovie)"}) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.lpszClassName = name;
    RegisterClassW(&window_class);
  }
  struct Case {
    bool media_center;
    const char* model;
    bool running;     // the main program's mutex and "ZMCLaunched"
    int main_window;  // 0 none, 1 hidden, 2 visible
    bool starts;
  } cases[] = {
      {false, "", false, 0, false}, {true, "", false, 0, true},  {true, "VK", false, 0, false},
      {true, "", true, 1, true},    {true, "", true, 2, false},  {true, "", true, 0, false},
      {true, "", false, 2, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(n) + ": " + c.model);
    const std::string log = EnableLog("menu" + std::to_string(n++) + ".log");
    lumi::RegWriteString(HKEY_LOCAL_MACHINE, "SoftWare\\Ardentis\\Media\\DVD", "QXType", c.model);
    lumi::RegWriteDword(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD", "ZMCLaunched", c.running ? 1 : 0);
    HANDLE held = c.running ? CreateMutexW(nullptr, FALSE, u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}") : nullptr;
    std::vector<HWND> windows;
    if (c.media_center) {
      windows.push_back(CreateWindowExW(0, u"eHome Render Window", u"Windows Media Center", 0, 0, 0, 0, 0, nullptr,
                                        nullptr, nullptr, nullptr));
      ASSERT_TRUE(lumi::bus::PublishWindow(windows.back(), "eHome Render Window", "Windows Media Center"));
    }
    if (c.main_window) {
      windows.push_back(CreateWindowExW(0, u"Tessel(QXPalmetryMovie)", u"QX Brisola DVD",
                                        c.main_window == 2 ? WS_VISIBLE : 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                        nullptr));
      ASSERT_TRUE(lumi::bus::PublishWindow(windows.back(), "Tessel(QXPalmetryMovie)", "QX Brisola DVD"));
    }
    const pid_t agent = Start();
    ASSERT_TRUE(WaitForFrame());
    ASSERT_TRUE(Post(0xC500, 10004, 0));
    ASSERT_TRUE(Post(0x0010, 0, 0));
    EXPECT_EQ(Wait(agent), 0);
    if (held) CloseHandle(held);
    EXPECT_EQ(Count(ReadIfThere(log), "LaunchMCEPlugInDVD() ShellExecute File=C:\\Windows\\ehome\\ehshell.exe "
                                      "Param=C:\\Lumi\\Kernel\\Tesselbox\\TesselBox.mcl"),
              c.starts ? 1u : 0u);
    for (HWND window : windows) {
      lumi::bus::UnpublishWindow(window);
      DestroyWindow(window);
    }
  }
}

std::vector<UINT> g_player_messages;
LRESULT PlayerWindow(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  g_player_messages.push_back(message);
  return message == WM_CLOSE ? 0 : DefWindowProcW(window, message, wparam, lparam);
}

// "QVAUDWIZARD_MSG_LAUNCH_QVAPP" with 'E': the question's answer and
// "dvdwizard_closewmp" decide; OK closes the media player and starts the
// main program forced with the drive's words.
TEST_F(Traylen, AutoPlay) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  const std::string started = InstallMainRecorder();
  const UINT launch = RegisterWindowMessageW(u"QVAUDWIZARD_MSG_LAUNCH_QVAPP");
  ASSERT_NE(launch, 0u);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = PlayerWindow;
  window_class.lpszClassName = u"WMPlayerApp";
  RegisterClassW(&window_class);
  HWND player = CreateWindowExW(0, u"WMPlayerApp", u"Windows Media Player", WS_VISIBLE, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_TRUE(lumi::bus::PublishWindow(player, "WMPlayerApp", "Windows Media Player"));
  const std::string setting = dir_ + "/stage/Customizations/Generic/Setting_Movie.ini";
  std::filesystem::create_directories(dir_ + "/stage/Customizations/Generic");
  // The main program runs: a forced start goes ahead all the same.
  lumi::RegWriteDword(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD", "ZMCLaunched", 1);
  HANDLE held = CreateMutexW(nullptr, FALSE, u"{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}");
  struct Case {
    const char* answer;
    const char* closewmp;  // null: no setting (TRUE)
    bool starts;
    bool closes;
  } cases[] = {
      {"OK", nullptr, true, true}, {"OK", "false", true, false}, {"OK", "FaLsE", true, false},
      {"OK", "true", true, true},  {"Cancel", nullptr, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(n));
    const std::string log = EnableLog("autoplay" + std::to_string(n++) + ".log");
    setenv("LUMIDISC_MESSAGEBOX_ANSWER", c.answer, 1);
    std::filesystem::remove(setting);
    if (c.closewmp) lumi::test::WriteFile(setting, std::string("[AUDIO]\ndvdwizard_closewmp=") + c.closewmp + "\n");
    const pid_t agent = Start();
    ASSERT_TRUE(WaitForFrame());
    ASSERT_TRUE(Post(launch, 'E', 0));
    ASSERT_TRUE(Post(0x0010, 0, 0));
    EXPECT_EQ(Wait(agent), 0);
    const std::string text = ReadIfThere(log);
    EXPECT_EQ(Count(text, "LaunchMainProgram() File="), c.starts ? 1u : 0u);
    EXPECT_EQ(Count(text, "Param=AutoPlay Movie E:\\\\"), c.starts ? 1u : 0u);
    EXPECT_EQ(Count(text, "Close Windows Media Player"), c.closes ? 1u : 0u);
  }
  unsetenv("LUMIDISC_MESSAGEBOX_ANSWER");
  CloseHandle(held);
  // The starts ran the program with the words; the player got WM_CLOSE.
  EXPECT_EQ(WaitForText(started).substr(0, 20), "AutoPlay Movie E:\\\\\n");
  for (int i = 0; i < 50 && std::count(g_player_messages.begin(), g_player_messages.end(), WM_CLOSE) < 2; ++i) {
    if (MsgWaitForInput(100) == WAIT_OBJECT_0) lumi::PumpMessages();
  }
  EXPECT_EQ(std::count(g_player_messages.begin(), g_player_messages.end(), WM_CLOSE), 2);
  lumi::bus::UnpublishWindow(player);
  DestroyWindow(player);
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
