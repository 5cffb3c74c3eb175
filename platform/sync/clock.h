// Time and sleeping, injectable so tests run in virtual time.
//
// The process has one current clock, the system clock unless a test
// installs another. Everything in the platform that waits with a time-out
// (events, thread joins, message waits, timers) measures it on the current
// clock, so a virtual clock's Advance() wakes those waits when their
// deadline passes, and Sleep() on a virtual clock advances it without
// sleeping for real.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "types/wintypes.h"

namespace lumi {

class LUMI_PLATFORM_API Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowMs() = 0;  // monotonic milliseconds
  virtual void SleepMs(DWORD ms) = 0;
  // Waits on `cv` until `done()` or `timeout_ms` (INFINITE: forever) has
  // passed on this clock. Returns done().
  virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD timeout_ms,
                       const std::function<bool()>& done) = 0;
  // Wakes every waiter so it re-checks (used when a clock moves).
  virtual void NotifyWaiters() {}
};

// The real monotonic clock.
LUMI_PLATFORM_API Clock& SystemClock();
LUMI_PLATFORM_API Clock& CurrentClock();
// Installs `clock` for the whole process (null restores the system clock).
// Any thread may hold the current clock without warning, so the caller
// keeps it alive for as long as the process runs (ScopedVirtualClock does).
LUMI_PLATFORM_API void SetCurrentClock(Clock* clock);

// A clock that only moves when told. Sleep advances it by the slept time.
// Advance wakes every thread waiting on this clock so it re-checks its
// deadline; it returns once each waiter has been woken (not necessarily
// after the waiter has run).
class LUMI_PLATFORM_API VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint64_t start_ms = 0);
  ~VirtualClock() override;
  uint64_t NowMs() override;
  void SleepMs(DWORD ms) override;
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD timeout_ms,
               const std::function<bool()>& done) override;
  void NotifyWaiters() override;
  void Advance(uint64_t ms);
  // Stops the clock being virtual: its time runs on in real time from now,
  // and every wait on it, present or later, goes on for the rest of its
  // time-out on whichever clock is current.
  void Retire();
  // For tests: blocks (in real time, at most real_limit_ms) until at least
  // `count` threads wait on this clock and every one of them has seen the
  // current time, so an Advance that follows is measured against a settled
  // state. False when the limit passed first.
  bool WaitForWaiters(size_t count, uint64_t real_limit_ms = 10000);
  // The same, counting only waits with a time-out: a thread that waits for
  // good elsewhere (a worker idle on its event) cannot stand in for the
  // timed wait an Advance is meant for.
  bool WaitForTimedWaiters(size_t count, uint64_t real_limit_ms = 10000);
  size_t Waiters();

 private:
  bool WaitForSettled(size_t count, bool timed_only, uint64_t real_limit_ms);

  struct State;
  std::unique_ptr<State> state_;
};

// Installs a virtual clock for one scope and puts the previous clock back
// at its end. The clock is then retired, never destroyed: another thread
// may have taken it from CurrentClock() a moment before and be about to
// wait on it, or keep it across waits. Threads waiting on it go on waiting
// for the rest of their time-out on the restored clock.
class LUMI_PLATFORM_API ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(uint64_t start_ms = 0);
  ~ScopedVirtualClock();
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock& clock() { return *clock_; }

 private:
  std::unique_ptr<VirtualClock> clock_;
  Clock* previous_;
};

}  // namespace lumi

// Windows time calls on the current clock.
LUMI_PLATFORM_API DWORD GetTickCount();
LUMI_PLATFORM_API ULONGLONG GetTickCount64();
LUMI_PLATFORM_API DWORD timeGetTime();
LUMI_PLATFORM_API void Sleep(DWORD ms);
