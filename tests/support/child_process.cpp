#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace lumi::test {

ChildProcess::ChildProcess(const std::function<void()>& body) {
  int ready[2];
  int go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(go[1]);
    body();
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    (void)!read(go[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  to_child_ = go[1];
  char c;
  (void)!read(ready[0], &c, 1);
  close(ready[0]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Kill();
}

void ChildProcess::Exit() {
  if (pid_ <= 0) return;
  close(to_child_);
  waitpid(pid_, nullptr, 0);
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
