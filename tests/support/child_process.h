// A forked child that runs a short body while the test watches it, for
// tests of what one process sees of another's named objects. The child
// dies with the test process, and every wait for it is bounded: a child
// that hangs fails the test and is killed.
#pragma once

#include <functional>

namespace lumi::test {

class ChildProcess {
 public:
  // Runs `body` in a child; the child then reports ready and waits until it
  // is told to exit (or is killed). Returns once the child is ready, or
  // fails the test when it does not get there within the bound.
  explicit ChildProcess(const std::function<void()>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Exit();  // asks the child to end normally and reaps it
  void Kill();  // SIGKILL, as a crash, and reaps it
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int to_child_ = -1;
};

}  // namespace lumi::test
