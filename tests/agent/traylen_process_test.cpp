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
#include "support/test_support.h"

extern char** environ;

namespace {

class PrivateBus {
 public:
  PrivateBus() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char address[512] = {};
    char pid[32] = {};
    if (out && fgets(address, sizeof(address), out) && fgets(pid, sizeof(pid), out)) {
      address[std::strcspn(address, "\n")] = 0;
      pid_ = std::atoi(pid);
      setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }
    if (out) pclose(out);
  }
  ~PrivateBus() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  bool ok() const { return pid_ > 0; }

 private:
  int pid_ = 0;
};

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
  std::string dir_;
};

TEST_F(Traylen, OneInstanceAndAnOrderlyStopOnSigterm) {
  PrivateBus bus;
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
  PrivateBus bus;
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
