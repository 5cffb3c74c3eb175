// Posted messages, retrieval order and filters, WM_QUIT, pumping.
#include <gtest/gtest.h>

#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"
#include "window/window.h"
#include "window_fixture.h"

namespace {

using lumi::test::Handler;
using lumi::test::MakeWindow;
using Messages = std::vector<UINT>;

// As a window filter, -1 selects only messages posted to the thread itself, those with a null
// window.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = MakeWindow(&handler_, u"a");
    other_ = MakeWindow(&other_handler_, u"b");
  }
  // The windows go before the handlers they report to, and the pump empties the queue this thread
  // shares with the next test.
  void TearDown() override {
    DestroyWindow(window_);
    DestroyWindow(other_);
    lumi::PumpMessages();
  }
  Handler handler_, other_handler_;
  HWND window_ = nullptr;
  HWND other_ = nullptr;
};

TEST_F(MessageTest, PostedMessagesComeInPostingOrder) {
  PostMessageW(window_, WM_USER + 1, 1, 10);
  PostMessageW(other_, WM_USER + 2, 2, 20);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 3, 30);
  PostMessageW(nullptr, WM_APP + 1, 4, 40);  // null window: a thread message
  PostMessageA(window_, WM_USER + 3, 5, 50);
  const struct {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
  } expected[] = {{window_, WM_USER + 1, 1},
                  {other_, WM_USER + 2, 2},
                  {nullptr, WM_APP, 3},
                  {nullptr, WM_APP + 1, 4},
                  {window_, WM_USER + 3, 5}};
  for (const auto& e : expected) {
    MSG msg{};
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.hwnd, e.hwnd);
    EXPECT_EQ(msg.message, e.message);
    EXPECT_EQ(msg.wParam, e.wparam);
    // Every lParam was posted as ten times its wParam, so the table need not list it.
    EXPECT_EQ(msg.lParam, static_cast<LPARAM>(e.wparam * 10));
    DispatchMessageW(&msg);
  }
  MSG msg;
  EXPECT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), FALSE);
  // Thread messages have no window, so dispatching them reached neither handler.
  EXPECT_EQ(handler_.MessagesAfterCreate(), (Messages{WM_USER + 1, WM_USER + 3}));
  EXPECT_EQ(other_handler_.MessagesAfterCreate(), (Messages{WM_USER + 2}));
}

TEST_F(MessageTest, FiltersPickByWindowAndRangeAndLeaveTheRest) {
  PostMessageW(window_, WM_USER + 1, 0, 0);
  PostMessageW(other_, WM_USER + 2, 0, 0);
  PostMessageW(nullptr, WM_USER + 3, 0, 0);
  PostMessageW(window_, WM_APP, 0, 0);
  MSG msg;
  // The range holds WM_APP alone, so the message posted last is taken first and the three before
  // it stay queued.
  ASSERT_EQ(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE), TRUE);
  EXPECT_EQ(msg.message, WM_APP);
  ASSERT_EQ(PeekMessageW(&msg, other_, 0, 0, PM_NOREMOVE), TRUE);
  EXPECT_EQ(msg.message, WM_USER + 2);
  ASSERT_EQ(GetMessageW(&msg, other_, 0, 0), 1);  // still there after the no-remove peek
  EXPECT_EQ(msg.message, WM_USER + 2);
  ASSERT_EQ(PeekMessageW(&msg, kThreadOnly, 0, 0, PM_REMOVE), TRUE);
  EXPECT_EQ(msg.message, WM_USER + 3);
  EXPECT_EQ(PeekMessageW(&msg, other_, 0, 0, PM_REMOVE), FALSE);
  ASSERT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), TRUE);
  EXPECT_EQ(msg.message, WM_USER + 1);
  EXPECT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), FALSE);
}

TEST_F(MessageTest, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  // The quit request is held back until no posted message is left, so WM_USER overtakes it
  // although it was posted later.
  PostQuitMessage(7);
  PostMessageW(window_, WM_USER, 0, 0);
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), 1);
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), FALSE);  // taken once
}

TEST_F(MessageTest, PumpHandlesEverythingButLeavesQuitForTheLoop) {
  PostMessageW(window_, WM_USER, 0, 0);
  PostMessageW(other_, WM_USER, 0, 0);
  // Posted as a message, WM_QUIT keeps its place in the queue, unlike a PostQuitMessage request.
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 3, 0);
  PostMessageW(window_, WM_USER + 1, 0, 0);
  // The pump stops at the quit after two messages. GetMessageW then takes the quit, and the second
  // pump handles the one message behind it.
  EXPECT_EQ(lumi::PumpMessages(), 2);
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(lumi::PumpMessages(), 1);
  EXPECT_EQ(handler_.MessagesAfterCreate(), (Messages{WM_USER, WM_USER + 1}));
}

TEST_F(MessageTest, ADestroyedWindowTakesItsQueuedMessagesAlong) {
  PostMessageW(window_, WM_USER, 0, 0);
  PostMessageW(other_, WM_USER + 1, 0, 0);
  DestroyWindow(window_);
  // Cleared so that the error checked below can only come from the refused post.
  SetLastError(0);
  EXPECT_EQ(PostMessageW(window_, WM_USER, 0, 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  MSG msg;
  ASSERT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), TRUE);
  EXPECT_EQ(msg.hwnd, other_);
  EXPECT_EQ(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE), FALSE);
  SetLastError(0);
  // An error is -1 and a quit is 0, so a loop that only tests for nonzero would take this for a
  // message.
  EXPECT_EQ(GetMessageW(&msg, window_, 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageTest, SameThreadSendCallsTheProcedureDirectly) {
  // Answering with the sum shows that both parameters arrived and that the result came back: 40 +
  // 2 is 42.
  handler_.answer = [](HWND, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    return static_cast<LRESULT>(wparam) + lparam;
  };
  EXPECT_EQ(SendMessageW(window_, WM_USER, 40, 2), 42);
  DWORD_PTR result = 0;
  // The return value only says that the send succeeded; the procedure's answer, 1 + 2, goes to
  // result.
  EXPECT_EQ(SendMessageTimeoutA(window_, WM_USER, 1, 2, SMTO_ABORTIFHUNG, 1000, &result), 1);
  EXPECT_EQ(result, 3u);
  // A MSG built by hand needs no queue: dispatching it calls the procedure and returns 5 + 5.
  MSG msg{window_, WM_USER, 5, 5, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&msg), 10);
  MSG peeked;
  EXPECT_EQ(PeekMessageW(&peeked, nullptr, 0, 0, PM_REMOVE), FALSE);  // nothing was queued
}

TEST(ThreadMessageTest, PostingToAThreadWithoutAQueueFails) {
  DWORD id = 0;
  // The thread calls no message function before it ends, so there is no queue to post to.
  lumi::Thread plain([&] { id = GetCurrentThreadId(); });
  ASSERT_TRUE(plain.Join());
  SetLastError(0);
  EXPECT_EQ(PostThreadMessageW(id, WM_USER, 0, 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(ThreadMessageTest, QuitPostedToAThreadEndsItsLoop) {
  Handler handler;
  lumi::test::WindowThread owner(&handler);
  PostMessageW(owner.window(), WM_USER, 1, 0);
  // The quit is queued behind WM_USER, so the loop still dispatches that message before it ends.
  EXPECT_EQ(PostThreadMessageW(owner.thread_id(), WM_QUIT, 0, 0), TRUE);
  owner.Stop();
  EXPECT_EQ(handler.MessagesAfterCreate(), (Messages{WM_USER}));
}

TEST(MsgWaitTest, WaitsForInputOrTheVirtualTimeOut) {
  // Time in this test moves only through Advance, so the time-out can be checked to the
  // millisecond without real waiting.
  lumi::ScopedVirtualClock scoped;
  DWORD first = 12345, second = 12345;
  DWORD id = 0;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  lumi::Thread waiter([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    id = GetCurrentThreadId();
    // Signalled last, so the main thread can rely on both the queue and id.
    SetEvent(ready);
    first = MsgWaitForInput(500);
    second = MsgWaitForInput(INFINITE);
  });
  WaitForSingleObject(ready, INFINITE);
  // The clock may move only once the thread is really waiting; an earlier advance would not count
  // towards its 500 ms.
  ASSERT_TRUE(scoped.clock().WaitForWaiters(1));
  scoped.clock().Advance(499);
  ASSERT_TRUE(scoped.clock().WaitForWaiters(1));
  // At 499 of 500 ms the wait goes on and first keeps its starting value; the next millisecond
  // ends it.
  EXPECT_EQ(first, 12345u);
  scoped.clock().Advance(1);
  ASSERT_TRUE(scoped.clock().WaitForWaiters(1));  // now in the second wait
  EXPECT_EQ(first, static_cast<DWORD>(WAIT_TIMEOUT));
  // The second wait has no time limit, so only this message can end it.
  PostThreadMessageW(id, WM_USER, 0, 0);
  ASSERT_TRUE(waiter.Join());
  EXPECT_EQ(second, WAIT_OBJECT_0);
  CloseHandle(ready);
}

}  // namespace
