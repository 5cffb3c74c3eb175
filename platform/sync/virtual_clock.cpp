#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "sync/clock.h"

namespace lumi {

// A waiter is registered for the whole of its WaitFor. The clock wakes it by
// notifying its condition variable while holding the waiter's own mutex, so
// a wake-up can never fall between the waiter's check and its wait. The
// clock only try-locks that mutex (waiters take the clock's lock while
// holding theirs), and retries after letting go of its own lock.
struct VirtualClock::State {
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    uint64_t notified_gen;  // last clock move this waiter was woken for
    uint64_t seen_gen;      // last clock move this waiter has checked against
    bool timed;
  };

  std::mutex mutex;
  std::condition_variable settled;  // a waiter came, went or checked the time
  uint64_t now_ms;
  uint64_t gen = 0;  // bumped on every move or wake-up request
  bool retired = false;
  uint64_t retired_at_real_ms = 0;
  std::list<Waiter*> waiters;

  // The clock's time; a retired clock runs on in real time. Lock held.
  uint64_t Now() const { return retired ? now_ms + (SystemClock().NowMs() - retired_at_real_ms) : now_ms; }

  // Called with `lock` on `mutex` held and `gen` already bumped.
  void WakeAll(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      bool pending = false;
      for (Waiter* w : waiters) {
        if (w->notified_gen >= gen) continue;
        if (w->mutex->try_lock()) {
          w->cv->notify_all();
          w->mutex->unlock();
          w->notified_gen = gen;
        } else {
          pending = true;
        }
      }
      if (!pending) return;
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
  }
};

VirtualClock::VirtualClock(uint64_t start_ms) : state_(std::make_unique<State>()) { state_->now_ms = start_ms; }

VirtualClock::~VirtualClock() {
  Retire();
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->settled.wait(lock, [&] { return state_->waiters.empty(); });
}

void VirtualClock::Retire() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->retired) return;
  state_->retired = true;
  state_->retired_at_real_ms = SystemClock().NowMs();
  ++state_->gen;
  state_->WakeAll(lock);
}

uint64_t VirtualClock::NowMs() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->Now();
}

void VirtualClock::SleepMs(DWORD ms) {
  bool retired;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    retired = state_->retired;
  }
  if (retired) {
    // Slept out on whichever clock is current now, as a wait would be.
    Clock& next = &CurrentClock() == this ? SystemClock() : CurrentClock();
    next.SleepMs(ms);
    return;
  }
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  if (ms == INFINITE) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    WaitFor(cv, lock, INFINITE, [] { return false; });
    return;
  }
  Advance(ms);
}

void VirtualClock::Advance(uint64_t ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->now_ms += ms;
  ++state_->gen;
  state_->WakeAll(lock);
}

void VirtualClock::NotifyWaiters() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  ++state_->gen;
  state_->WakeAll(lock);
}

bool VirtualClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD timeout_ms,
                           const std::function<bool()>& done) {
  State& s = *state_;
  State::Waiter self{lock.mutex(), &cv, 0, 0, timeout_ms != INFINITE};
  std::unique_lock<std::mutex> clock_lock(s.mutex);
  const bool forever = timeout_ms == INFINITE;
  const uint64_t deadline = s.Now() + timeout_ms;
  self.notified_gen = self.seen_gen = s.gen;
  const auto me = s.waiters.insert(s.waiters.end(), &self);
  clock_lock.unlock();

  const auto leave = [&] {
    s.waiters.erase(me);
    s.settled.notify_all();
  };
  for (;;) {
    if (done()) break;
    clock_lock.lock();
    if (s.retired) {
      // The clock is going away: wait out the rest on whichever clock is
      // current now.
      DWORD rest = INFINITE;
      const uint64_t now = s.Now();
      if (!forever) rest = static_cast<DWORD>(std::min<uint64_t>(deadline > now ? deadline - now : 0, INFINITE - 1));
      leave();
      clock_lock.unlock();
      Clock& next = &CurrentClock() == this ? SystemClock() : CurrentClock();
      return next.WaitFor(cv, lock, rest, done);
    }
    if (!forever && s.now_ms >= deadline) {
      leave();
      return false;
    }
    self.notified_gen = self.seen_gen = s.gen;
    s.settled.notify_all();
    clock_lock.unlock();
    cv.wait(lock);
  }
  clock_lock.lock();
  leave();
  return true;
}

bool VirtualClock::WaitForWaiters(size_t count, uint64_t real_limit_ms) {
  return WaitForSettled(count, false, real_limit_ms);
}

bool VirtualClock::WaitForTimedWaiters(size_t count, uint64_t real_limit_ms) {
  return WaitForSettled(count, true, real_limit_ms);
}

bool VirtualClock::WaitForSettled(size_t count, bool timed_only, uint64_t real_limit_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->settled.wait_for(lock, std::chrono::milliseconds(real_limit_ms), [&] {
    const auto counted = std::count_if(state_->waiters.begin(), state_->waiters.end(),
                                       [&](const State::Waiter* w) { return !timed_only || w->timed; });
    if (static_cast<size_t>(counted) < count) return false;
    return std::all_of(state_->waiters.begin(), state_->waiters.end(),
                       [&](const State::Waiter* w) { return w->seen_gen == state_->gen; });
  });
}

size_t VirtualClock::Waiters() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->waiters.size();
}

namespace {

// Scopes may end in any order (one test's probe outliving another's): the
// live scopes form a stack, the newest live one is current, and a scope
// that ends never puts back a clock that has ended before it.
struct ScopeStack {
  std::mutex mutex;
  std::vector<ScopedVirtualClock*> live;
  Clock* base = nullptr;
  // Clocks of ended scopes, kept for threads that may still hold them.
  std::vector<std::unique_ptr<VirtualClock>> retired;
};

ScopeStack& Scopes() {
  static ScopeStack* stack = new ScopeStack;  // outlives static destructors
  return *stack;
}

}  // namespace

ScopedVirtualClock::ScopedVirtualClock(uint64_t start_ms)
    : clock_(std::make_unique<VirtualClock>(start_ms)), previous_(&CurrentClock()) {
  ScopeStack& scopes = Scopes();
  std::lock_guard<std::mutex> lock(scopes.mutex);
  if (scopes.live.empty()) scopes.base = previous_ == &SystemClock() ? nullptr : previous_;
  scopes.live.push_back(this);
  SetCurrentClock(clock_.get());
}

ScopedVirtualClock::~ScopedVirtualClock() {
  ScopeStack& scopes = Scopes();
  std::lock_guard<std::mutex> lock(scopes.mutex);
  scopes.live.erase(std::remove(scopes.live.begin(), scopes.live.end(), this), scopes.live.end());
  // Only the scope that is current hands the clock on; an older scope
  // ending underneath a newer one leaves the newer one in place.
  if (&CurrentClock() == clock_.get()) {
    SetCurrentClock(scopes.live.empty() ? scopes.base : scopes.live.back()->clock_.get());
  }
  // Retired after the hand-over, so a waiter it wakes moves to the
  // restored clock.
  clock_->Retire();
  scopes.retired.push_back(std::move(clock_));
}

}  // namespace lumi
