#include "support/process_guard.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace lumi::test {
namespace {

volatile sig_atomic_t g_test_pid = 0;

// Ending the guard (ctest's time-out, a terminal's Ctrl-C) ends the test
// first; the guard then clears up as after any end of the test.
void Forward(int signal_number) {
  if (g_test_pid > 0) kill(g_test_pid, signal_number);
}

struct Child {
  pid_t pid;
  std::string name;
  bool zombie;
};

// The guard's children, from /proc (the adopted ones included).
std::vector<Child> Children() {
  std::vector<Child> children;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    const char* name = entry->d_name;
    if (name[0] < '1' || name[0] > '9') continue;
    const std::string path = std::string("/proc/") + name + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) continue;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    const char* open = std::strchr(line, '(');
    const char* close = std::strrchr(line, ')');
    if (!read || !open || !close || close < open) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2 || parent != self) continue;
    children.push_back({static_cast<pid_t>(std::atoi(name)), std::string(open + 1, close), state == 'Z'});
  }
  closedir(proc);
  return children;
}

// Kills every running child until none is left, reaping each; a killed
// child's own children are adopted meanwhile and go the same way.
void EndLeftovers() {
  std::set<pid_t> reported;
  for (;;) {
    for (const Child& child : Children()) {
      if (child.zombie) continue;
      if (reported.insert(child.pid).second) {
        std::fprintf(stderr, "process guard: killed %d (%s), still running after the test\n",
                     static_cast<int>(child.pid), child.name.c_str());
      }
      kill(child.pid, SIGKILL);
    }
    if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) return;
  }
}

[[noreturn]] void EndAs(int status) {
  std::fflush(stderr);
  if (WIFSIGNALED(status)) {
    // The same end as the test's, so the runner reports the crash; no core
    // of the guard.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

void StartProcessGuard() {
  const pid_t guard = getpid();
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  std::fflush(nullptr);
  const pid_t test = fork();
  if (test < 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    return;
  }
  if (test == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != guard) _exit(1);
    return;
  }
  g_test_pid = test;
  struct sigaction forward {};
  forward.sa_handler = Forward;
  sigemptyset(&forward.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal_number, &forward, nullptr);
  // Adopted processes that end while the test runs are reaped on the way.
  int status = 0;
  for (;;) {
    int one = 0;
    const pid_t ended = waitpid(-1, &one, 0);
    if (ended == test) {
      status = one;
      break;
    }
    if (ended < 0 && errno != EINTR) {
      status = W_EXITCODE(1, 0);
      break;
    }
  }
  g_test_pid = 0;
  EndLeftovers();
  EndAs(status);
}

}  // namespace lumi::test
