// Locks, events, threads and waits with Windows semantics.
//
// Kernel-style objects (events, threads) are reached through HANDLEs that
// CloseHandle releases; waits measure time-outs on the current clock
// (clock.h). Every descriptor the platform opens is close-on-exec.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "types/wintypes.h"

// Recursive lock, as CRITICAL_SECTION.
class LUMI_PLATFORM_API CCritSec {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  bool TryLock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a CCritSec for one scope (CAutoLock).
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// WAIT_TIMEOUT (258) is in hresult.h.
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Events: manual-reset stay signalled until ResetEvent; auto-reset release
// exactly one waiter and clear themselves. Names are not supported here
// (named objects are the runtime-folder services); a name gives null and
// ERROR_NOT_SUPPORTED.
LUMI_PLATFORM_API HANDLE CreateEventW(void* security, BOOL manual_reset, BOOL initial_state, const char16_t* name);
LUMI_PLATFORM_API HANDLE CreateEventA(void* security, BOOL manual_reset, BOOL initial_state, const char* name);
LUMI_PLATFORM_API BOOL SetEvent(HANDLE event);
LUMI_PLATFORM_API BOOL ResetEvent(HANDLE event);
LUMI_PLATFORM_API BOOL CloseHandle(HANDLE handle);

// Threads: the handle is signalled when the thread has ended (after the
// thread's own clean-up, its windows and message queue included). A start
// routine that throws is caught and logged to standard error; its exit code
// is then E_FAIL (E_OUTOFMEMORY for an allocation failure). Stack size is
// left to the system; CREATE_SUSPENDED holds the routine until ResumeThread.
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
LUMI_PLATFORM_API HANDLE CreateThread(void* security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                                      void* parameter, DWORD flags, DWORD* thread_id);
// Previous suspend count (1 when it started the thread, 0 when it was
// running), or (DWORD)-1 for a handle that is not a thread.
LUMI_PLATFORM_API DWORD ResumeThread(HANDLE thread);
LUMI_PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
constexpr DWORD STILL_ACTIVE = 259;
// Thread ids are the process's own: numbered from 1000 in the order threads
// first ask, never reused (they are not Linux tids).
LUMI_PLATFORM_API DWORD GetCurrentThreadId();
LUMI_PLATFORM_API DWORD GetCurrentProcessId();

// WAIT_OBJECT_0 (+ index), WAIT_TIMEOUT or WAIT_FAILED (last error
// ERROR_INVALID_HANDLE for an unknown handle, ERROR_INVALID_PARAMETER for a
// bad count or the same handle twice in a wait-all). Wait-any reports the
// lowest signalled index; wait-all takes every object at once or none.
LUMI_PLATFORM_API DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
LUMI_PLATFORM_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                               DWORD timeout_ms);

LUMI_PLATFORM_API LONG InterlockedIncrement(volatile LONG* value);
LUMI_PLATFORM_API LONG InterlockedDecrement(volatile LONG* value);
LUMI_PLATFORM_API LONG InterlockedExchange(volatile LONG* target, LONG value);

namespace lumi {

namespace sync_detail {
struct Waiter;
struct WaitList;
}  // namespace sync_detail

// Base of every waitable object behind a HANDLE. Other platform services
// (pipes, processes) derive from it to take part in WaitFor*.
//
// Lock order: the global wait lock comes first; TryAcquire/IsSignaled may
// take the object's own lock inside it. So an object signals by changing its
// state and then calling NotifyWaiters() without holding its own lock.
//
// Each object keeps its own list of the waits on it (a wait on several
// objects is on each list), so a signal wakes only the threads that wait on
// that object.
class LUMI_PLATFORM_API WaitableObject {
 public:
  virtual ~WaitableObject();
  // True when a wait on the object would succeed now; consumes the signal
  // for auto-reset objects. Called with the global wait lock held.
  virtual bool TryAcquire() = 0;
  // Whether a wait would succeed now, without consuming anything (used by
  // wait-all, which takes every object at once or none). Objects whose
  // TryAcquire consumes a signal override it.
  virtual bool IsSignaled() { return TryAcquire(); }
  // Wakes the threads waiting on this object so they check it again (call
  // after signalling).
  void NotifyWaiters();

 private:
  friend struct sync_detail::WaitList;
  std::vector<sync_detail::Waiter*> waiters_;  // global wait lock
};

// Wraps a waitable object into a HANDLE that CloseHandle releases. Handle
// values come from a counter and are never reused, so a closed handle stays
// invalid. A wait in progress keeps its object alive across CloseHandle.
LUMI_PLATFORM_API HANDLE MakeHandle(std::shared_ptr<WaitableObject> object);
LUMI_PLATFORM_API std::shared_ptr<WaitableObject> ObjectOfHandle(HANDLE handle);

// A joinable thread running a callable; the destructor joins. A body that
// throws is caught and logged to standard error.
class LUMI_PLATFORM_API Thread {
 public:
  Thread() = default;
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  void Start(std::function<void()> body);
  // Waits up to timeout_ms on the current clock; true when it has ended
  // (and was joined).
  bool Join(DWORD timeout_ms = INFINITE);
  bool Running() const;
  HANDLE Handle() const;  // waitable, owned by the Thread

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lumi
