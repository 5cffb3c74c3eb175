/*
 * Runs the staged agent as a child process and watches it from outside, through the bus, its files
 * and its exit status. PrepareCopy comes first, since dir_ gives Start its program and EnableLog
 * its path. Start passes on this process's environment, so changes to that must come before it.
 * Each started id goes into started_, which EndAgents uses together with a scan of /proc to clear
 * up at destruction. The waits poll against a Deadline and record a test failure themselves when
 * it passes.
 */
#include "support/traylen_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bus/bus_window.h"
#include "registry/registry.h"
#include "support/test_support.h"

extern char** environ;

namespace lumi::test {

namespace {

// How long the agent may take for a step of its own (its frame, a file).
constexpr int kFrameBoundSeconds = 60;

// A real-time bound: the agent is another process, off any test clock.
class Deadline {
 public:
  // The steady clock keeps the bound true when the system's wall clock is set during a wait.
  explicit Deadline(int seconds) : end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

bool FrameOnTheBus() { return !lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent").empty(); }

}  // namespace

StagedTraylen::~StagedTraylen() { EndAgents(); }

void StagedTraylen::EndAgents() {
  // Children only: their ids cannot have gone to another process.
  for (pid_t pid : ChildrenNamed("Traylen")) kill(pid, SIGKILL);
  // Wait is static and leaves started_ as it is, so an id here may be reaped already. For such an
  // id waitpid gives -1, not 0, and no signal goes to a process that has since taken the number.
  // An agent that the loop above has just killed is reaped by either of the two waitpid calls.
  for (pid_t pid : started_) {
    if (waitpid(pid, nullptr, WNOHANG) == 0) {  // still running and ours
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  started_.clear();
}

std::vector<pid_t> StagedTraylen::ChildrenNamed(const std::string& name, pid_t except, bool zombies) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const char* id = entry->d_name;
    if (id[0] < '1' || id[0] > '9' || std::atoi(id) == except) continue;
    FILE* f = std::fopen((std::string("/proc/") + id + "/stat").c_str(), "r");
    if (!f) continue;
    char comm[64] = {};
    char state = 0;
    int ppid = 0;
    // A line such as "12 (Traylen) S 7 ..." gives comm "Traylen", state 'S' and ppid 7; the
    // skipped id does not count towards the 3. The kernel cuts the name in this file to 15
    // characters, so a longer `name` finds nothing.
    if (std::fscanf(f, "%*d (%63[^)]) %c %d", comm, &state, &ppid) == 3 && ppid == getpid() && name == comm &&
        (zombies || state != 'Z')) {
      found.push_back(std::atoi(id));
    }
    std::fclose(f);
  }
  closedir(proc);
  return found;
}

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
  // Keeps the preset -1 out of started_: waitpid would take it as any child, and kill as every
  // process it may signal.
  if (pid > 0) started_.push_back(pid);
  return pid;
}

int StagedTraylen::Wait(pid_t pid, int bound_seconds) {
  int status = 0;
  const Deadline deadline(bound_seconds);
  pid_t got;
  // WNOHANG with a short sleep, as a blocking waitpid could not keep to the bound.
  while ((got = waitpid(pid, &status, WNOHANG)) == 0 && !deadline.passed())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Still 0 means that the deadline passed first. After SIGKILL the blocking waitpid returns soon
  // and leaves no zombie.
  if (got == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the agent " << pid << " did not end within " << bound_seconds << " s; killed";
    return kTooLate;
  }
  if (got != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool StagedTraylen::WaitForFrame() {
  const Deadline deadline(kFrameBoundSeconds);
  while (!deadline.passed()) {
    if (FrameOnTheBus()) return true;
  }
  // One more look after the deadline, for a frame that came while this process was not scheduled.
  if (FrameOnTheBus()) return true;
  ADD_FAILURE() << "the agent's frame was not on the bus within " << kFrameBoundSeconds << " s";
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
  const Deadline deadline(kFrameBoundSeconds);
  do {
    std::error_code error;
    // For a missing file file_size returns the largest value, which is above 0, so `error` must be
    // checked too. The text is what the file holds at that moment; the agent may still be writing.
    if (std::filesystem::file_size(path, error) > 0 && !error) return ReadFile(path);
    sched_yield();
  } while (!deadline.passed());
  ADD_FAILURE() << path << " had no text within " << kFrameBoundSeconds << " s";
  return "";
}

bool StagedTraylen::WaitForCount(const std::string& path, const std::string& what, size_t count) {
  const Deadline deadline(kFrameBoundSeconds);
  size_t seen = 0;
  do {
    seen = Count(ReadIfThere(path), what);
    if (seen >= count) return true;
    sched_yield();
  } while (!deadline.passed());
  ADD_FAILURE() << path << " held \"" << what << "\" " << seen << " times, not " << count << ", within "
                << kFrameBoundSeconds << " s";
  return false;
}

std::string StagedTraylen::ReadIfThere(const std::string& path) {
  return std::filesystem::exists(path) ? ReadFile(path) : std::string();
}

size_t StagedTraylen::Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Going on from at + 1 counts overlapping matches: "aa" is found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace lumi::test
