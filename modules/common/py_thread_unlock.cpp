#include "common/py_thread_unlock.h"

namespace {

// Per thread: how deep the guards are and the state the outermost saved (so
// the lock comes back even if guards end out of order).
thread_local int t_depth = 0;
thread_local PyThreadState* t_saved = nullptr;

}  // namespace

PyThreadUnlock::PyThreadUnlock() {
  if (t_depth == 0) {
    saved_ = PyEval_SaveThread();
    t_saved = saved_;
  }
  ++t_depth;
}

PyThreadUnlock::~PyThreadUnlock() {
  if (--t_depth == 0) {
    PyThreadState* state = t_saved;
    t_saved = nullptr;
    PyEval_RestoreThread(state);
  }
}

int PyThreadUnlock::Depth() { return t_depth; }
