// Traylen as a program for tests: a copy of the staged tree in a fresh
// folder, started and waited for, with its debug output in a file.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bus/bus_window.h"
#include "registry/registry.h"
#include "support/test_support.h"

extern char** environ;

namespace lumi::test {

class TraylenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // No proxy of the environment stands between the agent and the fakes.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    // The values of an earlier test would pass for this agent's start.
    RegDeleteTreeA(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD");
    dir_ = lumi::test::MakeTempDir("traylen");
    std::filesystem::copy(lumi::test::StageDir(), dir_ + "/stage", std::filesystem::copy_options::recursive);
  }
  // With `errors`, the agent's standard error goes to that file.
  pid_t Start(const std::string& errors = "") {
    const std::string program = dir_ + "/stage/Traylen";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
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
    lumi::test::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + started + "'\n");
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

}  // namespace lumi::test
