// A forked child that runs a short body while the test watches it, for
// tests of what one process sees of another's named objects.
#pragma once

#include <functional>

namespace lumi::test {

class ChildProcess {
 public:
  // Runs `body` in a child; the child then reports ready and waits until it
  // is told to exit (or is killed). Returns once the child is ready.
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
