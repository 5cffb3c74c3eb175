#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>

#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"

namespace {

TEST(ClockTest, TimeCallsFollowTheInstalledClockAndSleepAdvancesItWithoutSleeping) {
  const auto real_start = std::chrono::steady_clock::now();
  {
    lumi::ScopedVirtualClock scoped(5000);
    EXPECT_EQ(&lumi::CurrentClock(), &scoped.clock());
    EXPECT_EQ(GetTickCount(), 5000u);
    Sleep(60000);  // a real minute would time the test out
    EXPECT_EQ(GetTickCount(), 65000u);
    EXPECT_EQ(timeGetTime(), 65000u);
    EXPECT_EQ(GetTickCount64(), 65000u);
    scoped.clock().Advance(35);
    EXPECT_EQ(GetTickCount(), 65035u);
  }
  EXPECT_EQ(&lumi::CurrentClock(), &lumi::SystemClock());
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(5));
}

TEST(ClockTest, TickCountWrapsAt32Bits) {
  lumi::ScopedVirtualClock scoped(0xFFFFFFF0ull);
  scoped.clock().Advance(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u);
  EXPECT_EQ(GetTickCount64(), 0x100000010ull);
}

TEST(ClockTest, NestedScopesRestoreTheOuterClock) {
  lumi::ScopedVirtualClock outer(100);
  {
    lumi::ScopedVirtualClock inner(7);
    EXPECT_EQ(GetTickCount(), 7u);
  }
  EXPECT_EQ(&lumi::CurrentClock(), &outer.clock());
  EXPECT_EQ(GetTickCount(), 100u);
}

TEST(ClockTest, ScopesEndingOutOfOrderNeverLeaveAnEndedClockCurrent) {
  auto first = std::make_unique<lumi::ScopedVirtualClock>(100);
  auto second = std::make_unique<lumi::ScopedVirtualClock>(200);
  first.reset();  // the older scope ends under the newer one
  EXPECT_EQ(&lumi::CurrentClock(), &second->clock());
  EXPECT_EQ(GetTickCount(), 200u);
  second.reset();
  EXPECT_EQ(&lumi::CurrentClock(), &lumi::SystemClock());
}

TEST(ClockTest, AWaitOnARetiredClockGoesOnOnTheRestoredOne) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD result = 0;
  lumi::Thread waiter;
  {
    lumi::ScopedVirtualClock scoped;
    waiter.Start([&] { result = WaitForSingleObject(event, INFINITE); });
    ASSERT_TRUE(scoped.clock().WaitForWaiters(1));
  }
  // The virtual clock is gone; the waiter must still be waiting, and still
  // reachable through its event.
  EXPECT_TRUE(waiter.Running());
  SetEvent(event);
  EXPECT_TRUE(waiter.Join());
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(event);
}

// A thread may take the current clock just before the test's scope ends
// and wait on it afterwards, or keep it across waits: the clock must still
// be there, its time running on, and its waits carried over to the clock
// that is current now.
TEST(ClockTest, AClockTakenBeforeItsScopeEndedStaysUsable) {
  lumi::ScopedVirtualClock outer(0);
  lumi::Clock* taken = nullptr;
  {
    lumi::ScopedVirtualClock inner(1000);
    taken = &lumi::CurrentClock();
    inner.clock().Advance(5);
  }
  EXPECT_EQ(&lumi::CurrentClock(), &outer.clock());
  const uint64_t after = taken->NowMs();
  EXPECT_GE(after, 1005u);
  EXPECT_LT(after, 1005u + 60000u);
  bool timed_out = false;
  lumi::Thread waiter([&] {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    timed_out = !taken->WaitFor(cv, lock, 300, [] { return false; });
  });
  ASSERT_TRUE(outer.clock().WaitForWaiters(1));  // carried over, not ended
  EXPECT_TRUE(waiter.Running());
  outer.clock().Advance(300);
  ASSERT_TRUE(waiter.Join());
  EXPECT_TRUE(timed_out);
  // A sleep on it is slept on the current clock too.
  const uint64_t outer_before = outer.clock().NowMs();
  taken->SleepMs(40);
  EXPECT_EQ(outer.clock().NowMs(), outer_before + 40);
}

// A thread waiting for good (a worker idle on its event) is a waiter too,
// but only a wait with a time-out is what an Advance is meant for.
TEST(ClockTest, WaitingForTimedWaitersIgnoresWaitsWithoutATimeOut) {
  lumi::ScopedVirtualClock scoped;
  HANDLE idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  lumi::Thread worker([&] { WaitForSingleObject(idle, INFINITE); });
  ASSERT_TRUE(scoped.clock().WaitForWaiters(1));
  EXPECT_FALSE(scoped.clock().WaitForTimedWaiters(1, 0));
  DWORD result = 0;
  lumi::Thread timed([&] { result = WaitForSingleObject(never, 100); });
  ASSERT_TRUE(scoped.clock().WaitForTimedWaiters(1));
  scoped.clock().Advance(100);
  ASSERT_TRUE(timed.Join());
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(idle);
  ASSERT_TRUE(worker.Join());
  CloseHandle(idle);
  CloseHandle(never);
}

}  // namespace
