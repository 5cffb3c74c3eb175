// SendMessage across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"
#include "window/window.h"
#include "window_fixture.h"

namespace {

using lumi::test::Handler;
using lumi::test::MakeWindow;
using lumi::test::WindowThread;
using Messages = std::vector<UINT>;

struct Event {
  HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Event() { CloseHandle(handle); }
};

TEST(CrossThreadSendTest, BlocksUntilTheOwnerHasHandledItAndReturnsItsAnswer) {
  lumi::ScopedVirtualClock scoped;
  Event gate;
  Handler handler;
  std::atomic<DWORD> handled_on{0};
  handler.answer = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message != WM_USER) return DefWindowProcW(window, message, wparam, lparam);
    handled_on = GetCurrentThreadId();
    WaitForSingleObject(gate.handle, INFINITE);
    return static_cast<LRESULT>(wparam) * 2;
  };
  WindowThread owner(&handler);
  std::atomic<LRESULT> result{-1};
  lumi::Thread sender([&] { result = SendMessageW(owner.window(), WM_USER, 21, 0); });
  // The procedure holds at the gate, the sender waits for it.
  while (handled_on == 0) std::this_thread::yield();
  ASSERT_TRUE(scoped.clock().WaitForWaiters(2));
  EXPECT_EQ(handled_on, owner.thread_id());
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(sender.Running());
  SetEvent(gate.handle);
  ASSERT_TRUE(sender.Join());
  EXPECT_EQ(result, 42);
}

TEST(CrossThreadSendTest, FailsAtOnceForAGoneTarget) {
  Handler handler;
  HWND gone_by_destroy = MakeWindow(&handler);
  DestroyWindow(gone_by_destroy);
  HWND gone_with_thread = nullptr;
  {
    Handler other;
    WindowThread owner(&other);
    gone_with_thread = owner.window();
  }
  for (HWND gone : {gone_by_destroy, gone_with_thread, reinterpret_cast<HWND>(12345)}) {
    SetLastError(0);
    EXPECT_EQ(SendMessageW(gone, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DWORD_PTR result = 99;
    EXPECT_EQ(SendMessageTimeoutW(gone, WM_USER, 0, 0, SMTO_NORMAL, 100, &result), 0);
    EXPECT_EQ(result, 0u);
  }
}

// The owner takes no messages while a send waits; then its window goes,
// by DestroyWindow or with the thread. The sender must come back failed and
// the procedure never see the message.
TEST(CrossThreadSendTest, FailsWhenTheTargetGoesWhileItWaits) {
  for (const bool by_thread_end : {false, true}) {
    SCOPED_TRACE(by_thread_end ? "thread ends" : "window destroyed");
    lumi::ScopedVirtualClock scoped;
    Handler handler;
    Event ready, go;
    HWND window = nullptr;
    lumi::Thread owner([&] {
      window = MakeWindow(&handler);
      SetEvent(ready.handle);
      WaitForSingleObject(go.handle, INFINITE);
      if (!by_thread_end) {
        DestroyWindow(window);
        WaitForSingleObject(go.handle, INFINITE);
      }
    });
    WaitForSingleObject(ready.handle, INFINITE);
    LRESULT result = -1;
    DWORD error = 0;
    lumi::Thread sender([&] {
      result = SendMessageW(window, WM_USER, 0, 0);
      error = GetLastError();
    });
    ASSERT_TRUE(scoped.clock().WaitForWaiters(2));  // owner at the gate, sender waiting
    SetEvent(go.handle);
    ASSERT_TRUE(sender.Join());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    ASSERT_TRUE(owner.Join());
    EXPECT_EQ(handler.MessagesAfterCreate(),
              by_thread_end ? Messages{} : (Messages{WM_DESTROY, WM_NCDESTROY}));
  }
}

// A sends to B's window, whose procedure sends back to A's window while A
// is still waiting: A must handle it meanwhile.
TEST(CrossThreadSendTest, ANestedSendBackToTheWaitingThreadIsHandled) {
  Handler mine;
  HWND my_window = MakeWindow(&mine);
  mine.answer = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    return message == WM_USER + 1 ? 5 : DefWindowProcW(window, message, wparam, lparam);
  };
  Handler theirs;
  theirs.answer = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message != WM_USER) return DefWindowProcW(window, message, wparam, lparam);
    return SendMessageW(my_window, WM_USER + 1, 0, 0) + 1;
  };
  WindowThread owner(&theirs);
  EXPECT_EQ(SendMessageW(owner.window(), WM_USER, 0, 0), 6);
  ASSERT_EQ(mine.Seen().size(), 3u);
  EXPECT_EQ(mine.Seen()[2].thread_id, GetCurrentThreadId());
  DestroyWindow(my_window);
}

// Two threads that pump nothing but their own sends send to each other at
// the same time; both sends complete.
TEST(CrossThreadSendTest, MutualSendsDoNotDeadlock) {
  Handler mine;
  mine.answer = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    return message == WM_USER ? 1 : DefWindowProcW(window, message, wparam, lparam);
  };
  HWND my_window = MakeWindow(&mine);
  Handler theirs;
  theirs.answer = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    return message == WM_USER ? 2 : DefWindowProcW(window, message, wparam, lparam);
  };
  Event ready, start;
  HWND their_window = nullptr;
  DWORD_PTR their_result = 0;
  LRESULT their_ok = 0;
  lumi::Thread other([&] {
    their_window = MakeWindow(&theirs);
    SetEvent(ready.handle);
    WaitForSingleObject(start.handle, INFINITE);
    // A deadlock turns into a failed (timed-out) send instead of a hang.
    their_ok = SendMessageTimeoutW(my_window, WM_USER, 0, 0, SMTO_NORMAL, 20000, &their_result);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  WaitForSingleObject(ready.handle, INFINITE);
  SetEvent(start.handle);
  DWORD_PTR my_result = 0;
  const LRESULT my_ok = SendMessageTimeoutW(their_window, WM_USER, 0, 0, SMTO_NORMAL, 20000, &my_result);
  // Until the other side's send has been served, keep serving it.
  while (mine.MessagesAfterCreate().empty()) MsgWaitForInput(INFINITE), lumi::PumpMessages();
  PostMessageW(their_window, WM_QUIT, 0, 0);
  ASSERT_TRUE(other.Join());
  EXPECT_EQ(my_ok, 1);
  EXPECT_EQ(my_result, 2u);
  EXPECT_EQ(their_ok, 1);
  EXPECT_EQ(their_result, 1u);
  DestroyWindow(my_window);
}

TEST(CrossThreadSendTest, TimeOutIsVirtualAndAWithdrawnSendNeverRuns) {
  lumi::ScopedVirtualClock scoped;
  Handler handler;
  Event ready, go;
  HWND window = nullptr;
  lumi::Thread owner([&] {
    window = MakeWindow(&handler);
    SetEvent(ready.handle);
    WaitForSingleObject(go.handle, INFINITE);  // not reading its queue
    lumi::PumpMessages();
  });
  WaitForSingleObject(ready.handle, INFINITE);
  LRESULT ok = -1;
  DWORD error = 0;
  uint64_t returned_at = 0;
  lumi::Thread sender([&] {
    DWORD_PTR result = 0;
    ok = SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_NORMAL, 300, &result);
    error = GetLastError();
    returned_at = lumi::CurrentClock().NowMs();
  });
  ASSERT_TRUE(scoped.clock().WaitForWaiters(2));
  scoped.clock().Advance(299);
  ASSERT_TRUE(scoped.clock().WaitForWaiters(2));
  EXPECT_TRUE(sender.Running());
  scoped.clock().Advance(1);
  ASSERT_TRUE(sender.Join());
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(error, ERROR_TIMEOUT);
  EXPECT_EQ(returned_at, 300u);
  SetEvent(go.handle);
  ASSERT_TRUE(owner.Join());
  EXPECT_EQ(handler.MessagesAfterCreate(), Messages{});
}

TEST(CrossThreadSendTest, AbortIfHungFailsAtOnceForAThreadThatStoppedReading) {
  lumi::ScopedVirtualClock scoped;
  Handler handler;
  Event ready, go;
  HWND window = nullptr;
  lumi::Thread owner([&] {
    window = MakeWindow(&handler);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SetEvent(ready.handle);
    WaitForSingleObject(go.handle, INFINITE);
  });
  WaitForSingleObject(ready.handle, INFINITE);
  scoped.clock().Advance(5001);
  SetLastError(0);
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutA(window, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 1000, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  SetEvent(go.handle);
  ASSERT_TRUE(owner.Join());
  EXPECT_EQ(handler.MessagesAfterCreate(), Messages{});
}

TEST(CrossThreadSendTest, AThrowingProcedureDoesNotStrandItsSender) {
  Handler handler;
  handler.answer = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_USER) throw std::runtime_error("procedure failed");
    return message == WM_USER + 1 ? 7 : DefWindowProcW(window, message, wparam, lparam);
  };
  WindowThread owner(&handler);
  EXPECT_EQ(SendMessageW(owner.window(), WM_USER, 0, 0), 0);
  EXPECT_EQ(SendMessageW(owner.window(), WM_USER + 1, 0, 0), 7);  // the owner lives on
}

// Sends one after another to a thread that waits in GetMessage between
// them. A send landing while the owner is between handling the waiting
// sends and starting its wait must still wake it: a lost wake-up leaves
// both threads waiting, which the time-out turns into a failed send.
TEST(CrossThreadSendTest, EverySendOfALongRunWakesTheWaitingOwner) {
  constexpr WPARAM kSends = 100000;
  Handler handler;
  std::atomic<WPARAM> next_expected{0};
  std::atomic<bool> out_of_order{false};
  handler.answer = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message != WM_USER) return DefWindowProcW(window, message, wparam, lparam);
    if (wparam != next_expected.exchange(wparam + 1)) out_of_order = true;
    return static_cast<LRESULT>(wparam + 1);
  };
  WindowThread owner(&handler);
  WPARAM answered = 0;
  for (WPARAM i = 0; i < kSends; ++i) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(owner.window(), WM_USER, i, 0, SMTO_NORMAL, 30000, &result) != 1) break;
    if (result != i + 1) break;
    ++answered;
  }
  EXPECT_EQ(answered, kSends);
  EXPECT_FALSE(out_of_order);
}

}  // namespace
