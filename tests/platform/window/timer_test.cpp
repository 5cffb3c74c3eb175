// Timers on a virtual clock.
#include <gtest/gtest.h>

#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"
#include "window/window.h"
#include "window_fixture.h"

namespace {

using lumi::test::Handler;
using lumi::test::MakeWindow;

// Each test gets a fresh virtual clock and one window. Member order matters: scoped_ comes first,
// so clock_ can bind to it and the clock outlives the handler and the window, which TearDown
// destroys before any member goes.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { window_ = MakeWindow(&handler_); }
  void TearDown() override { DestroyWindow(window_); }

  // Pumps and returns the (id, tick) of every WM_TIMER the window got.
  std::vector<std::pair<WPARAM, DWORD>> Fired() {
    lumi::PumpMessages();
    std::vector<std::pair<WPARAM, DWORD>> fired;
    // Handler never drops a record, so the result is the whole history since SetUp. That is why
    // expectations in a test repeat the earlier firings.
    for (const auto& seen : handler_.Seen()) {
      if (seen.message == WM_TIMER) fired.emplace_back(seen.wparam, seen.tick);
    }
    return fired;
  }

  lumi::ScopedVirtualClock scoped_;
  lumi::VirtualClock& clock_ = scoped_.clock();
  Handler handler_;
  HWND window_ = nullptr;
};

using Ticks = std::vector<std::pair<WPARAM, DWORD>>;

TEST_F(TimerTest, FiresEachElapseAndFoldsMissedElapsesIntoOne) {
  EXPECT_EQ(SetTimer(window_, 7, 100, nullptr), 7u);
  clock_.Advance(99);
  EXPECT_EQ(Fired(), Ticks{});
  clock_.Advance(1);
  EXPECT_EQ(Fired(), (Ticks{{7, 100}}));
  clock_.Advance(250);  // due at 200 and 300; read at 350
  EXPECT_EQ(Fired(), (Ticks{{7, 100}, {7, 350}}));
  // 350 + 49 = 399, one short of the next multiple of 100. A timer restarted at the late read
  // would be due at 450 instead.
  clock_.Advance(49);
  EXPECT_EQ(Fired().size(), 2u);
  clock_.Advance(1);  // keeps its phase: next due at 400
  EXPECT_EQ(Fired(), (Ticks{{7, 100}, {7, 350}, {7, 400}}));
}

TEST_F(TimerTest, ResettingAnIdReplacesTheTimer) {
  SetTimer(window_, 1, 100, nullptr);
  clock_.Advance(60);
  SetTimer(window_, 1, 100, nullptr);  // now due at 160
  // 60 + 40 = 100, when the first timer would have fired had it not been replaced.
  clock_.Advance(40);
  EXPECT_EQ(Fired(), Ticks{});
  clock_.Advance(60);
  EXPECT_EQ(Fired(), (Ticks{{1, 160}}));
  SetTimer(window_, 1, 30, nullptr);  // a new elapse as well
  clock_.Advance(30);
  EXPECT_EQ(Fired(), (Ticks{{1, 160}, {1, 190}}));
}

TEST_F(TimerTest, KilledTimersAndTimersOfGoneWindowsStayQuiet) {
  SetTimer(window_, 1, 50, nullptr);
  SetTimer(window_, 2, 50, nullptr);
  clock_.Advance(50);
  EXPECT_EQ(KillTimer(window_, 1), TRUE);  // due but not yet read
  // The second kill finds nothing, which shows the first removed the timer although it was already
  // due.
  EXPECT_EQ(KillTimer(window_, 1), FALSE);
  EXPECT_EQ(Fired(), (Ticks{{2, 50}}));

  Handler other;
  HWND doomed = MakeWindow(&other);
  SetTimer(doomed, 3, 50, nullptr);
  DestroyWindow(doomed);
  // Timer 2 would come due again during the advance and spoil the zero count expected from the
  // pump.
  EXPECT_EQ(KillTimer(window_, 2), TRUE);
  clock_.Advance(100);
  EXPECT_EQ(lumi::PumpMessages(), 0);
  EXPECT_EQ(other.MessagesAfterCreate(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(TimerTest, NullOrUnknownWindowsGetNoTimer) {
  for (HWND bad : {static_cast<HWND>(nullptr), reinterpret_cast<HWND>(777)}) {
    EXPECT_EQ(SetTimer(bad, 99, 0, nullptr), 0u);
    EXPECT_EQ(KillTimer(bad, 99), FALSE);
  }
  // Long enough for a timer created in spite of the refusal to come due and be counted by the
  // pump.
  clock_.Advance(1000);
  EXPECT_EQ(lumi::PumpMessages(), 0);
}

TEST_F(TimerTest, ZeroElapseMeansTheMinimum) {
  SetTimer(window_, 99, 0, nullptr);
  // One tick short of the minimum. An elapse taken literally as 0 would already have fired here.
  clock_.Advance(USER_TIMER_MINIMUM - 1);
  EXPECT_EQ(Fired(), Ticks{});
  clock_.Advance(1);
  EXPECT_EQ(Fired(), (Ticks{{99, USER_TIMER_MINIMUM}}));
}

// Timer procedures are plain functions without a context argument, so their calls are collected in
// a global, which the test clears first.
std::vector<std::pair<HWND, UINT_PTR>> g_proc_calls;
void RecordTimer(HWND window, UINT message, UINT_PTR id, DWORD tick) { g_proc_calls.emplace_back(window, id); }
void NeverCalled(HWND, UINT, UINT_PTR, DWORD) { ADD_FAILURE() << "unregistered timer procedure ran"; }

TEST_F(TimerTest, ATimerProcedureRunsInsteadOfTheWindowProcedure) {
  g_proc_calls.clear();
  SetTimer(window_, 4, 20, RecordTimer);
  clock_.Advance(20);
  // Fired() does the pumping, so RecordTimer runs inside this call while the window's handler
  // records no WM_TIMER.
  EXPECT_EQ(Fired(), Ticks{});
  EXPECT_EQ(g_proc_calls, (std::vector<std::pair<HWND, UINT_PTR>>{{window_, 4}}));
  // A posted WM_TIMER naming some other procedure runs nothing.
  PostMessageW(window_, WM_TIMER, 4, reinterpret_cast<LPARAM>(&NeverCalled));
  // RecordTimer is registered, but for id 4. With id 5 it must not run, so id and procedure have
  // to match together.
  PostMessageW(window_, WM_TIMER, 5, reinterpret_cast<LPARAM>(&RecordTimer));
  lumi::PumpMessages();
  EXPECT_EQ(g_proc_calls.size(), 1u);
}

// SetTimer from another thread on a window whose owner sleeps in GetMessage:
// the owner wakes when the timer comes due on the virtual clock.
TEST(TimerThreadTest, GetMessageWakesForATimerSetFromAnotherThread) {
  lumi::ScopedVirtualClock scoped;
  Handler handler;
  DWORD fired_at = 0;
  handler.answer = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_TIMER) {
      fired_at = GetTickCount();
      // The kill stops further firings, and the quit message then ends the owner's GetMessage
      // loop.
      KillTimer(window, wparam);
      PostQuitMessage(0);
    }
    return DefWindowProcW(window, message, wparam, lparam);
  };
  lumi::test::WindowThread owner(&handler);
  // The waiter is the owner, asleep in GetMessage with no timer yet, so the wait it is in has no
  // due time to go by.
  ASSERT_TRUE(scoped.clock().WaitForWaiters(1));
  EXPECT_EQ(SetTimer(owner.window(), 99, 250, nullptr), 99u);
  ASSERT_TRUE(scoped.clock().WaitForWaiters(1));
  scoped.clock().Advance(249);
  ASSERT_TRUE(scoped.clock().WaitForWaiters(1));
  EXPECT_EQ(fired_at, 0u);
  scoped.clock().Advance(1);
  owner.Join();  // the timer's handler ends the loop
  // Read only after the join, when the owner can no longer be writing it.
  EXPECT_EQ(fired_at, 250u);
}

}  // namespace
