/*
 * Runs thread bodies and makes their end something other threads can wait for. Thread and
 * CreateThread both go through RunThread, which adopts the id chosen by the creator, arms an exit
 * signal, runs the body and records its exit code. The signal publishes that code when the
 * thread's locals are destroyed, under the global wait lock, and wakes whoever waits on the
 * handle.
 */
#include <atomic>
#include <cstdio>
#include <new>
#include <thread>

#include "sync/clock.h"
#include "sync/sync.h"
#include "sync/sync_internal.h"
#include "types/hresult.h"

namespace lumi {
namespace sync_detail {
namespace {
std::atomic<DWORD> g_next_thread_id{1000};
// 0 means no id yet; CurrentThreadId then draws one on first use, which covers threads not started
// here.
thread_local DWORD t_thread_id = 0;
}  // namespace

DWORD NewThreadId() { return g_next_thread_id.fetch_add(1); }
void AdoptThreadId(DWORD id) { t_thread_id = id; }

void LogThreadException(DWORD thread_id, const std::string& what) {
  std::fprintf(stderr, "lumi: thread %u ended by an exception: %s\n", thread_id, what.c_str());
}

DWORD CurrentThreadId() {
  if (t_thread_id == 0) t_thread_id = NewThreadId();
  return t_thread_id;
}

}  // namespace sync_detail

namespace {

// The waitable side of a thread. `ended` and `exit_code` are guarded by the
// global wait lock.
class ThreadObject final : public WaitableObject {
 public:
  explicit ThreadObject(DWORD id, bool suspended) : id(id), suspended_(suspended) {}

  // `ended` never goes back to false, so a wait consumes nothing and any number of waits succeed,
  // and the inherited IsSignaled can call this as it is.
  bool TryAcquire() override { return ended; }

  void WaitUntilResumed() {
    std::unique_lock<std::mutex> lock(mutex_);
    // If Resume ran before the new thread got here, the predicate is already true and the thread
    // does not block, so an early resume is not lost.
    resumed_.wait(lock, [&] { return !suspended_; });
  }

  DWORD Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Suspension is one flag, not a nested count: the first call on a suspended thread returns 1,
    // the next returns 0.
    if (!suspended_) return 0;
    suspended_ = false;
    resumed_.notify_all();
    return 1;
  }

  const DWORD id;
  bool ended = false;
  DWORD exit_code = STILL_ACTIVE;

 private:
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool suspended_;
};

// Signals the thread's end from the thread's last thread-local destructor,
// so everything the thread set up for itself (message queue, windows) is
// gone before a waiter sees the handle signalled.
struct ExitSignal {
  std::shared_ptr<ThreadObject> object;
  DWORD exit_code = 0;
  ~ExitSignal() {
    std::lock_guard<std::mutex> lock(sync_detail::WaitMutex());
    // Code and flag change under one lock hold, so whoever sees `ended` also sees the final code.
    object->exit_code = exit_code;
    object->ended = true;
    sync_detail::WaitList::Wake(*object);
  }
};
thread_local std::unique_ptr<ExitSignal> t_exit_signal;

template <typename Body>
void RunThread(const std::shared_ptr<ThreadObject>& object, bool wait_for_resume, Body&& body) {
  sync_detail::AdoptThreadId(object->id);
  // Thread-locals are destroyed in reverse order of construction. Arming the signal before the
  // body runs puts its destruction after that of the locals the body creates; arming it later
  // would announce the end too soon.
  t_exit_signal = std::make_unique<ExitSignal>();
  t_exit_signal->object = object;
  if (wait_for_resume) object->WaitUntilResumed();
  DWORD code;
  // bad_alloc derives from std::exception, so its handler has to come first to give its own code.
  // Nothing may escape from here, as an exception leaving a std::thread's function terminates the
  // process.
  try {
    code = body();
  } catch (const std::bad_alloc&) {
    sync_detail::LogThreadException(object->id, "out of memory");
    code = static_cast<DWORD>(E_OUTOFMEMORY);
  } catch (const std::exception& e) {
    sync_detail::LogThreadException(object->id, e.what());
    code = static_cast<DWORD>(E_FAIL);
  } catch (...) {
    sync_detail::LogThreadException(object->id, "unknown exception");
    code = static_cast<DWORD>(E_FAIL);
  }
  // Only stored for now: GetExitCodeThread goes on reporting STILL_ACTIVE until the ExitSignal
  // destructor copies it to the object.
  t_exit_signal->exit_code = code;
}

bool HasEnded(const ThreadObject& object) {
  std::lock_guard<std::mutex> lock(sync_detail::WaitMutex());
  return object.ended;
}

}  // namespace

struct Thread::State {
  std::thread thread;
  std::shared_ptr<ThreadObject> object;
  HANDLE handle = nullptr;
  bool joined = false;
};

Thread::Thread(std::function<void()> body) { Start(std::move(body)); }

Thread::~Thread() {
  if (!state_) return;
  Join(INFINITE);
  // Drops the table's reference only; a wait in progress on this handle holds its own.
  CloseHandle(state_->handle);
}

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (state_) {
      // Destroying a joinable std::thread terminates the process, so the old thread is waited for
      // before its state is replaced.
      Join(INFINITE);
      CloseHandle(state_->handle);
    }
    state_ = std::move(other.state_);
  }
  return *this;
}

void Thread::Start(std::function<void()> body) {
  if (state_) {
    Join(INFINITE);
    CloseHandle(state_->handle);
    state_.reset();
  }
  auto state = std::make_shared<State>();
  state->object = std::make_shared<ThreadObject>(sync_detail::NewThreadId(), false);
  state->handle = MakeHandle(state->object);
  state->thread = std::thread([object = state->object, body = std::move(body)] {
    RunThread(object, false, [&] {
      body();
      return DWORD{0};
    });
  });
  state_ = std::move(state);
}

bool Thread::Join(DWORD timeout_ms) {
  if (!state_ || state_->joined) return true;
  if (state_->object->id == GetCurrentThreadId()) return false;  // joining itself would never end
  // std::thread::join has no time-out, so the timed part is a wait on the handle. Once that is
  // signalled, the join below has only the last of the thread's exit to wait for.
  if (WaitForSingleObject(state_->handle, timeout_ms) != WAIT_OBJECT_0) return false;
  state_->thread.join();
  state_->joined = true;
  return true;
}

bool Thread::Running() const { return state_ && !HasEnded(*state_->object); }

HANDLE Thread::Handle() const { return state_ ? state_->handle : nullptr; }

}  // namespace lumi

DWORD GetCurrentThreadId() { return lumi::sync_detail::CurrentThreadId(); }

HANDLE CreateThread(void* security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* thread_id) {
  if (!start || (flags & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool suspended = (flags & CREATE_SUSPENDED) != 0;
  // The id is drawn here, not in the new thread, so it can be handed to the caller even while the
  // thread is suspended.
  auto object = std::make_shared<lumi::ThreadObject>(lumi::sync_detail::NewThreadId(), suspended);
  try {
    std::thread([object, start, parameter, suspended] {
      lumi::RunThread(object, suspended, [&] { return start(parameter); });
    }).detach();
  } catch (const std::exception&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (thread_id) *thread_id = object->id;
  return lumi::MakeHandle(object);
}

DWORD ResumeThread(HANDLE thread) {
  const auto object = std::dynamic_pointer_cast<lumi::ThreadObject>(lumi::ObjectOfHandle(thread));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return object->Resume();
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
  const auto object = std::dynamic_pointer_cast<lumi::ThreadObject>(lumi::ObjectOfHandle(thread));
  if (!object || !exit_code) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A routine that itself returns 259 looks the same as one still running; waiting on the handle
  // tells them apart.
  std::lock_guard<std::mutex> lock(lumi::sync_detail::WaitMutex());
  *exit_code = object->exit_code;
  return TRUE;
}
