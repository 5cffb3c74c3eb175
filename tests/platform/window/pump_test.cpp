// The C pump: what it handles, what it returns, how long it waits.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

#include "sync/clock.h"
#include "sync/sync.h"
#include "window/window.h"
#include "window_fixture.h"

namespace {

using lumi::test::Handler;
using lumi::test::MakeWindow;

// The three posted messages differ in number, so the recorded list shows their order as well as
// their count.
TEST(PumpTest, HandlesEverythingWaitingAndCountsIt) {
  Handler handler;
  HWND window = MakeWindow(&handler);
  // Later indices are relative to this count, so a message the window got before the posts would
  // not shift the expectations.
  const size_t before = handler.MessagesAfterCreate().size();
  PostMessageW(window, WM_USER + 1, 0, 0);
  PostMessageW(window, WM_USER + 2, 0, 0);
  PostMessageW(window, WM_USER + 3, 0, 0);
  EXPECT_EQ(LumiPumpMessages(0), 3);
  const auto seen = handler.MessagesAfterCreate();
  ASSERT_EQ(seen.size(), before + 3);
  EXPECT_EQ(seen[before], WM_USER + 1u);
  EXPECT_EQ(seen[before + 2], WM_USER + 3u);
  EXPECT_EQ(LumiPumpMessages(0), 0);
  DestroyWindow(window);
}

TEST(PumpTest, LeavesWmQuitForTheMessageLoop) {
  PostQuitMessage(4);
  EXPECT_EQ(LumiPumpMessages(0), 0);
  MSG msg{};
  // Taking the quit here also clears it from this thread, so it cannot end a message loop in a
  // later test.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 4u);
}

TEST(PumpTest, WaitsOnTheCurrentClockForTheFirstMessage) {
  lumi::ScopedVirtualClock clock;
  Handler handler;
  HWND window = nullptr;
  int empty_wait = -1;
  int woken = -1;
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go_on = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread pumper([&] {
    window = MakeWindow(&handler);
    empty_wait = LumiPumpMessages(250);
    SetEvent(made);
    WaitForSingleObject(go_on, INFINITE);
    woken = LumiPumpMessages(INFINITE);
    DestroyWindow(window);
  });
  // The clock may move only once the pumper is waiting. 249 ms leaves it asleep and 1 more
  // completes the 250.
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  clock.clock().Advance(249);
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  clock.clock().Advance(1);
  ASSERT_EQ(WaitForSingleObject(made, INFINITE), WAIT_OBJECT_0);
  // The pumper wrote empty_wait and window before setting the event, so both can be read from here
  // on.
  EXPECT_EQ(empty_wait, 0);
  SetEvent(go_on);
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  PostMessageW(window, WM_USER + 9, 0, 0);
  pumper.join();
  EXPECT_EQ(woken, 1);
  CloseHandle(made);
  CloseHandle(go_on);
}

TEST(PumpTest, IsReachableByItsCName) {
  // Script hosts find it with dlsym, as ctypes does.
  void* self = dlopen("liblumiplatform.so", RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields a handle only for a library already in the process, so both addresses come
  // from the same loaded copy.
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(dlsym(self, "LumiPumpMessages"), reinterpret_cast<void*>(&LumiPumpMessages));
  // Even with RTLD_NOLOAD, dlopen takes a reference that has to be given back.
  dlclose(self);
}

}  // namespace
