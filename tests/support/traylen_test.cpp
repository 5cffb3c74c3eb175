#include "support/traylen_test.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bus/bus_window.h"
#include "registry/registry.h"
#include "support/test_support.h"

extern char** environ;

namespace lumi::test {

void StagedTraylen::PrepareCopy() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  // The values of an earlier test would pass for this agent's start.
  RegDeleteTreeA(HKEY_CURRENT_USER, "SoftWare\\Ardentis\\Media\\DVD");
  dir_ = MakeTempDir("traylen");
  std::filesystem::copy(StageDir(), dir_ + "/stage", std::filesystem::copy_options::recursive);
}

pid_t StagedTraylen::Start(const std::string& errors) {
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

int StagedTraylen::Wait(pid_t pid, int bound_seconds) {
  int status = 0;
  if (bound_seconds > 0) {
    // A real-time bound: the agent is another process, off any test clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bound_seconds);
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (got == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return kTooLate;
    }
    if (got != pid) return -1;
  } else if (waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool StagedTraylen::WaitForFrame() {
  for (int i = 0; i < 20000; ++i) {
    if (!lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent").empty()) return true;
  }
  return false;
}

bool StagedTraylen::Post(UINT message, WPARAM wparam, LPARAM lparam) {
  const std::string name = lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent");
  return !name.empty() && lumi::bus::PostToWindow(name, message, wparam, lparam);
}

std::string StagedTraylen::EnableLog(const std::string& name) {
  lumi::RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Ardentis\\Media\\DVD", "DumpMsg", 1);
  const std::string log = dir_ + "/" + name;
  setenv("LUMIDISC_DEBUG_OUTPUT", log.c_str(), 1);
  return log;
}

std::string StagedTraylen::WaitForText(const std::string& path) {
  for (int i = 0; i < 2000000; ++i) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) > 0 && !error) return ReadFile(path);
    sched_yield();
  }
  return "";
}

bool StagedTraylen::WaitForCount(const std::string& path, const std::string& what, size_t count) {
  for (int i = 0; i < 2000000; ++i) {
    if (Count(ReadIfThere(path), what) >= count) return true;
    sched_yield();
  }
  return false;
}

std::string StagedTraylen::ReadIfThere(const std::string& path) {
  return std::filesystem::exists(path) ? ReadFile(path) : std::string();
}

size_t StagedTraylen::Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace lumi::test
