/*
 * Exercises the Win32 wait calls on events, covering time-outs, both reset kinds, wait-any and
 * wait-all, and then the rules for event handles. The WaitTest fixture installs a virtual clock,
 * so blocking waits run on worker threads while the test thread moves time. Tests with a worker
 * call WaitForWaiters before they touch the clock or an event; without it the change could come
 * before the wait had begun.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"

namespace {

// Owns one event and closes it at the end of the scope. Tests declare it before the threads that
// wait on it, so it is destroyed after them.
struct EventHandle {
  explicit EventHandle(bool manual, bool initial = false)
      : handle(CreateEventW(nullptr, manual ? TRUE : FALSE, initial ? TRUE : FALSE, nullptr)) {}
  ~EventHandle() { CloseHandle(handle); }
  HANDLE handle;
};

// Spins (yielding, never sleeping) until `done`; false after ten seconds.
template <typename Done>
bool SpinUntil(Done done) {
  // The limit is taken from the real clock, because the virtual one stands still while this loop
  // spins.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

class WaitTest : public ::testing::Test {
 protected:
  lumi::ScopedVirtualClock scoped_;
  // Bound from scoped_, so it has to be declared after it: members are initialized in declaration
  // order.
  lumi::VirtualClock& clock_ = scoped_.clock();
};

// The wait starts at virtual time 0 and is due at 100, so an advance of 99 must leave it waiting
// and one more must end it.
TEST_F(WaitTest, TimeOutFallsExactlyOnTheVirtualDeadline) {
  EventHandle event(true);
  DWORD result = 0;
  uint64_t returned_at = 0;
  std::atomic<bool> returned{false};
  lumi::Thread waiter([&] {
    result = WaitForSingleObject(event.handle, 100);
    returned_at = lumi::CurrentClock().NowMs();
    returned = true;
  });
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  clock_.Advance(99);
  ASSERT_TRUE(clock_.WaitForWaiters(1));  // it looked at 99 and went back to waiting
  EXPECT_FALSE(returned);
  clock_.Advance(1);
  ASSERT_TRUE(waiter.Join());
  EXPECT_EQ(result, WAIT_TIMEOUT);
  EXPECT_EQ(returned_at, 100u);
}

TEST_F(WaitTest, ZeroTimeOutPollsWithoutWaiting) {
  EventHandle unset(true);
  EventHandle set(true, true);
  EXPECT_EQ(WaitForSingleObject(unset.handle, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(set.handle, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(set.handle, 0), WAIT_OBJECT_0);  // manual reset stays signalled
  EXPECT_EQ(ResetEvent(set.handle), TRUE);
  EXPECT_EQ(WaitForSingleObject(set.handle, 0), WAIT_TIMEOUT);
}

// Two threads wait on one event; one SetEvent releases one of them for an
// auto-reset event and both for a manual-reset one.
TEST_F(WaitTest, AutoResetReleasesOneWaiterManualResetReleasesAll) {
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    EventHandle event(manual);
    std::atomic<int> released{0};
    std::vector<lumi::Thread> waiters(2);
    for (auto& waiter : waiters) {
      waiter.Start([&] {
        // Only a real signal counts; a failed wait would leave the count short.
        if (WaitForSingleObject(event.handle, INFINITE) == WAIT_OBJECT_0) ++released;
      });
    }
    ASSERT_TRUE(clock_.WaitForWaiters(2));
    SetEvent(event.handle);
    if (manual) {
      for (auto& waiter : waiters) ASSERT_TRUE(waiter.Join());
      EXPECT_EQ(released, 2);
      // Releasing both waiters did not use up the signal, so a third wait passes at once.
      EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0);
      continue;
    }
    // One leaves; make the other look again and see it stays.
    ASSERT_TRUE(SpinUntil([&] { return released == 1 && clock_.Waiters() == 1; }));
    // Wakes the remaining waiter without any signal. It finds the event unset and waits again, so
    // the count must stay at 1.
    clock_.NotifyWaiters();
    ASSERT_TRUE(clock_.WaitForWaiters(1, 2000));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);  // the signal was used up
    // The second signal frees the other thread, which uses locals of this loop pass and so must
    // end before they do.
    SetEvent(event.handle);
    for (auto& waiter : waiters) ASSERT_TRUE(waiter.Join());
    EXPECT_EQ(released, 2);
  }
}

TEST_F(WaitTest, WaitAllTakesEveryObjectAtOnceOrNone) {
  EventHandle automatic(false);
  EventHandle manual(true);
  const HANDLE both[] = {automatic.handle, manual.handle};
  DWORD result = 0;
  lumi::Thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, INFINITE); });
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  SetEvent(automatic.handle);
  // Makes the waiter look at its set again while only one of the two events is signalled.
  clock_.NotifyWaiters();
  ASSERT_TRUE(clock_.WaitForWaiters(1, 2000));
  EXPECT_TRUE(waiter.Running());
  // Half the set must not have consumed the auto-reset signal.
  EXPECT_EQ(WaitForSingleObject(automatic.handle, 0), WAIT_OBJECT_0);
  // The poll above took the auto-reset signal itself, so it has to be set again for the wait-all
  // to finish.
  SetEvent(automatic.handle);
  SetEvent(manual.handle);
  ASSERT_TRUE(waiter.Join());
  EXPECT_EQ(result, WAIT_OBJECT_0);
  // The finished wait-all used up the auto-reset signal and left the manual-reset event set.
  EXPECT_EQ(WaitForSingleObject(automatic.handle, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual.handle, 0), WAIT_OBJECT_0);
}

TEST_F(WaitTest, WaitAnyReportsTheLowestSignalledIndexAndTimesOut) {
  EventHandle a(false), b(false), c(false);
  const HANDLE all[] = {a.handle, b.handle, c.handle};
  // Set in reverse order to show that the index decides, not the time of the signal. The first
  // call returns 1 and uses up only b, the second returns 2 for c, and the third finds nothing
  // left.
  SetEvent(c.handle);
  SetEvent(b.handle);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
}

TEST_F(WaitTest, BadWaitsFailWithTheirError) {
  EventHandle event(true);
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_EQ(CloseHandle(closed), TRUE);
  // Every entry is a valid handle and the call is a wait-any, so the count, one above the maximum,
  // is the only thing to refuse.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.handle);
  const HANDLE duplicate[] = {event.handle, event.handle};
  const HANDLE with_closed[] = {event.handle, closed};
  const HANDLE with_null[] = {nullptr};
  // Each case breaks one rule and keeps the rest valid; the zero count, for example, comes with a
  // real array.
  struct Case {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    BOOL wait_all;
    DWORD error;
  } cases[] = {
      {"no handles", 0, duplicate, FALSE, ERROR_INVALID_PARAMETER},
      {"too many", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
      {"same handle twice in wait-all", 2, duplicate, TRUE, ERROR_INVALID_PARAMETER},
      {"closed handle", 2, with_closed, FALSE, ERROR_INVALID_HANDLE},
      {"null handle", 1, with_null, FALSE, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    // Cleared so that an error left by the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.wait_all, 0), WAIT_FAILED) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // The same handle twice is fine for wait-any.
  SetEvent(event.handle);
  // Both entries are signalled, and the lower index is reported.
  EXPECT_EQ(WaitForMultipleObjects(2, duplicate, FALSE, 0), WAIT_OBJECT_0);
}

TEST(HandleTest, ClosedHandlesStayInvalidAndAreNotReused) {
  HANDLE first = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CloseHandle(first), TRUE);
  SetLastError(0);
  EXPECT_EQ(CloseHandle(first), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetEvent(first), FALSE);
  HANDLE second = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // The new event gets another value, so a stale copy of the first handle does not reach it.
  EXPECT_NE(second, first);
  EXPECT_EQ(CloseHandle(second), TRUE);
}

// Unlike on Windows, a name is not accepted: both the wide and the narrow call return null.
TEST(HandleTest, NamedEventsAreRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\thing"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "thing"), nullptr);
}

TEST(HandleTest, EventCallsOnAThreadHandleFail) {
  lumi::Thread thread([] {});
  ASSERT_TRUE(thread.Join());
  SetLastError(0);
  // A handle of the wrong kind gets the same error as closing a closed one.
  EXPECT_EQ(SetEvent(thread.Handle()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
