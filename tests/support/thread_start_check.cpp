#include "support/thread_start_check.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

// The calls that start a thread or a process are defined here, in the test
// executable, so that they come before the C library's (and before the
// sanitizer runtime's, which intercepts some of them) for every caller; each
// notes the start and hands on to the next definition. The test link exports
// them (see tests/CMakeLists.txt) for the shared objects' calls to bind here.

namespace {

std::atomic<bool> g_checking{false};
std::atomic<bool> g_reported{false};

void NoteStart(const char* call) {
  if (!g_checking.load(std::memory_order_acquire) || g_reported.exchange(true)) return;
  ADD_FAILURE() << "this test starts a thread or a process (" << call
                << ") but is not labelled threaded: add it to THREADED in its lumi_add_gtest call, "
                   "so that scripts/stress runs it";
}

template <typename Function>
Function Next(Function, const char* name) {
  void* next = dlsym(RTLD_NEXT, name);
  if (!next) {
    std::fprintf(stderr, "thread start check: no %s after the test executable\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(next);
}

class ThreadStartListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    g_reported.store(false);
    g_checking.store(true, std::memory_order_release);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { g_checking.store(false, std::memory_order_release); }
};

}  // namespace

// Seen from outside the program, whatever visibility the build gives by
// default.
#pragma GCC visibility push(default)
extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) noexcept {
  static const auto next = Next(&pthread_create, "pthread_create");
  NoteStart("pthread_create");
  return next(thread, attributes, start, argument);
}

pid_t fork() noexcept {
  static const auto next = Next(&fork, "fork");
  NoteStart("fork");
  return next();
}

// A wrapper cannot return into a vfork child (it would unwind the frame the
// parent returns through); fork serves every correct use of vfork.
pid_t vfork() noexcept {
  static const auto next = Next(&fork, "fork");
  NoteStart("vfork");
  return next();
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  static const auto next = Next(&posix_spawn, "posix_spawn");
  NoteStart("posix_spawn");
  return next(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  static const auto next = Next(&posix_spawnp, "posix_spawnp");
  NoteStart("posix_spawnp");
  return next(pid, file, actions, attributes, argv, envp);
}

// The C library's own starts (pthread_create, fork, posix_spawn, popen) reach
// clone inside it; this sees the direct calls.
int clone(int (*start)(void*), void* stack, int flags, void* argument, ...) noexcept {
  static const auto next = Next(&clone, "clone");
  NoteStart("clone");
  // The optional arguments come in this order, each read only when a flag
  // asks for it or for a later one.
  pid_t* parent_tid = nullptr;
  void* tls = nullptr;
  pid_t* child_tid = nullptr;
  const bool wants_child_tid = flags & (CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID);
  const bool wants_tls = wants_child_tid || (flags & CLONE_SETTLS);
  const bool wants_parent_tid = wants_tls || (flags & (CLONE_PARENT_SETTID | CLONE_PIDFD));
  va_list rest;
  va_start(rest, argument);
  if (wants_parent_tid) parent_tid = va_arg(rest, pid_t*);
  if (wants_tls) tls = va_arg(rest, void*);
  if (wants_child_tid) child_tid = va_arg(rest, pid_t*);
  va_end(rest);
  return next(start, stack, flags, argument, parent_tid, tls, child_tid);
}

// The child of popen runs beside its reader until pclose.
FILE* popen(const char* command, const char* mode) {
  static const auto next = Next(&popen, "popen");
  NoteStart("popen");
  return next(command, mode);
}

}  // extern "C"
#pragma GCC visibility pop

namespace lumi::test {

void InstallThreadStartCheck() {
  const char* kind = std::getenv("LUMI_TEST_THREADS");
  if (!kind || std::strcmp(kind, "none") != 0) return;
  // gtest owns the listener once appended.
  ::testing::UnitTest::GetInstance()->listeners().Append(new ThreadStartListener);
}

}  // namespace lumi::test
