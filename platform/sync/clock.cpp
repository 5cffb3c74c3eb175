/*
 * Reads and waits on the machine's steady clock, and holds the process-wide pointer that decides
 * which clock is in force. The Windows-style calls at the end look that pointer up afresh on each
 * call, so a newly installed clock takes effect from their next use.
 */
#include "sync/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace lumi {
namespace {

class SteadyClock final : public Clock {
 public:
  uint64_t NowMs() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  void SleepMs(DWORD ms) override {
    if (ms == 0) {
      std::this_thread::yield();
      return;
    }
    if (ms == INFINITE) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD timeout_ms,
               const std::function<bool()>& done) override {
    if (timeout_ms == INFINITE) {
      cv.wait(lock, done);
      return true;
    }
    // The deadline is fixed once, so a wake-up that finds `done` still false does not lengthen the
    // wait.
    return cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), done);
  }
};

std::atomic<Clock*> g_current{nullptr};

}  // namespace

Clock& SystemClock() {
  // Never destroyed: threads may still wait on it while the process exits.
  static auto* clock = new SteadyClock();
  return *clock;
}

Clock& CurrentClock() {
  Clock* clock = g_current.load(std::memory_order_acquire);
  return clock ? *clock : SystemClock();
}

// The release store pairs with the acquire load in CurrentClock, so a thread that sees the new
// pointer also sees a fully built clock.
void SetCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

}  // namespace lumi

// Keeps the low 32 bits: the count goes from 4294967295 back to 0 after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(lumi::CurrentClock().NowMs()); }
ULONGLONG GetTickCount64() { return lumi::CurrentClock().NowMs(); }
DWORD timeGetTime() { return static_cast<DWORD>(lumi::CurrentClock().NowMs()); }
void Sleep(DWORD ms) { lumi::CurrentClock().SleepMs(ms); }
