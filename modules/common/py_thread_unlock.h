// PyThreadUnlock: releases the interpreter lock around a blocking call.
//
// Guards nest per thread: only the outermost guard of a thread saves the
// thread state (releasing the lock) and restores it (re-acquiring it);
// inner guards only count. The depth is thread-local and per module, so no
// lock guards it. Construct it while holding the interpreter lock.
#pragma once

#include <Python.h>

class PyThreadUnlock {
 public:
  PyThreadUnlock();
  ~PyThreadUnlock();
  PyThreadUnlock(const PyThreadUnlock&) = delete;
  PyThreadUnlock& operator=(const PyThreadUnlock&) = delete;

  // The calling thread's nesting depth (0: the lock is not released by a guard).
  static int Depth();

 private:
  PyThreadState* saved_ = nullptr;  // set by the outermost guard only
};

// Runs `work` with the interpreter lock released when this thread holds it
// (a blocking wait for a thread that may need the lock), else as it is.
template <typename Work>
auto WithoutInterpreterLock(Work&& work) {
  if (Py_IsInitialized() && PyGILState_Check()) {
    PyThreadUnlock unlock;
    return work();
  }
  return work();
}
