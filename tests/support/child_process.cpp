/*
 * Forks a child that runs the body and then parks, with one pipe carrying a ready byte to the
 * parent and another carrying end-of-file back as the order to exit. The constructor returns after
 * the ready byte, a timeout or the child's early death. Exit and Kill both reap the child and set
 * pid_ to -1, so a later call or the destructor does nothing.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace lumi::test {
namespace {

// Real time: the child is another process, off any test clock.
constexpr int kBoundSeconds = 60;

}  // namespace

ChildProcess::ChildProcess(const std::function<void()>& body) {
  int ready[2];
  int go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) std::abort();
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The parent may die before prctl takes effect, and then no signal would come; the changed
    // getppid reveals that case.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(3);
    close(ready[0]);
    close(go[1]);
    body();
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    (void)!read(go[0], &c, 1);
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early gives end-of-file here instead of
  // a wait for the full bound.
  close(ready[1]);
  close(go[0]);
  to_child_ = go[1];
  pollfd p{ready[0], POLLIN, 0};
  int polled;
  while ((polled = poll(&p, 1, kBoundSeconds * 1000)) < 0 && errno == EINTR) {
  }
  char c = 0;
  if (polled == 0) {
    ADD_FAILURE() << "the child was not ready within " << kBoundSeconds << " s; killed";
    Kill();
  } else if (read(ready[0], &c, 1) != 1) {
    ADD_FAILURE() << "the child ended before it was ready";
  }
  close(ready[0]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Kill();
}

void ChildProcess::Exit() {
  if (pid_ <= 0) return;
  // Closing the write end ends the child's blocked read, and it goes on to _exit(0).
  close(to_child_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
  pid_t got;
  while ((got = waitpid(pid_, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (got == 0) {
    ADD_FAILURE() << "the child did not end within " << kBoundSeconds << " s of being told; killed";
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  close(to_child_);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace lumi::test
