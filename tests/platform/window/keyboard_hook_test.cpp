// Low-level keyboard hooks fed by injected key events, and the key state.
#include "window/keyboard_hook.h"

#include <gtest/gtest.h>

#include <vector>

#include "sync/sync.h"

namespace {

// One event as the First hook saw it, with the thread it ran on.
struct Seen {
  DWORD thread;
  WPARAM message;
  DWORD vk;
  DWORD flags;
};
// Hook procedures get no context pointer, so they record into globals; tests clear g_seen before
// installing First.
std::vector<Seen> g_seen;
std::vector<int> g_order;

// The LPARAM carries a pointer to the key record. Passing the event on lets any older hook run.
LRESULT First(int code, WPARAM w, LPARAM l) {
  const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
  EXPECT_EQ(code, HC_ACTION);
  g_seen.push_back({GetCurrentThreadId(), w, info->vkCode, info->flags});
  g_order.push_back(1);
  return CallNextHookEx(nullptr, code, w, l);
}

// Installed after First, so First is reached only through this CallNextHookEx.
LRESULT Second(int code, WPARAM w, LPARAM l) {
  g_order.push_back(2);
  return CallNextHookEx(nullptr, code, w, l);
}

TEST(KeyboardHook, KeyStateFollowsInjectedEvents) {
  EXPECT_EQ(GetKeyState('K') & 0x8000, 0);
  lumi::InjectKeyEvent('K', true);
  // Bit 0x8000 says the key is down, bit 0x0001 is the toggle, which flips on each fresh press.
  EXPECT_EQ(GetKeyState('K') & 0x8001, 0x8001);  // down, toggled on
  lumi::InjectKeyEvent('K', true);                 // auto-repeat does not toggle
  EXPECT_EQ(GetKeyState('K') & 0x8001, 0x8001);
  lumi::InjectKeyEvent('K', false);
  // The mask drops the sign extension of the SHORT result. Released after one press, only the
  // toggle is left; a second press clears it.
  EXPECT_EQ(GetKeyState('K') & 0xFFFF, 1);
  lumi::InjectKeyEvent('K', true);
  lumi::InjectKeyEvent('K', false);
  EXPECT_EQ(GetKeyState('K') & 0xFFFF, 0);
  // The left and right modifiers mark the general one.
  for (DWORD side : {DWORD(0xA0), DWORD(0xA3), DWORD(0xA5)}) {
    // The three codes fall into the ranges in turn: 0xA0 is a shift, 0xA3 a control and 0xA5 a
    // menu key.
    const int general = side <= 0xA1 ? VK_SHIFT : side <= 0xA3 ? VK_CONTROL : VK_MENU;
    lumi::InjectKeyEvent(side, true);
    EXPECT_NE(GetKeyState(general) & 0x8000, 0) << side;
    lumi::InjectKeyEvent(side, false);
    EXPECT_EQ(GetKeyState(general) & 0x8000, 0) << side;
  }
  // Codes outside the 256-key range read as up and not toggled.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(300), 0);
}

TEST(KeyboardHook, ProceduresRunOnTheInstallingThreadNewestFirst) {
  EXPECT_EQ(SetWindowsHookExW(2, First, nullptr, 0), nullptr);  // not low-level
  // A low-level hook is global, so a specific thread id is refused.
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, First, nullptr, 77), nullptr);
  g_seen.clear();
  g_order.clear();
  HHOOK first = SetWindowsHookExW(WH_KEYBOARD_LL, First, nullptr, 0);
  HHOOK second = SetWindowsHookExW(WH_KEYBOARD_LL, Second, nullptr, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const DWORD me = GetCurrentThreadId();
  // Injected from another thread while this one pumps.
  bool done = false;
  lumi::Thread keyboard([&] {
    lumi::InjectKeyEvent(0x70, true);
    lumi::InjectKeyEvent(0x70, false);
    done = true;
  });
  MSG msg{};
  while (!done) {
    // The hooks belong to this thread and the events come from another, so this thread has to keep
    // retrieving messages for the procedures to run.
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  ASSERT_TRUE(keyboard.Join());
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].thread, me);
  EXPECT_EQ(g_seen[0].message, WM_KEYDOWN);
  EXPECT_EQ(g_seen[0].vk, 0x70u);
  EXPECT_EQ(g_seen[0].flags, 0u);
  EXPECT_EQ(g_seen[1].message, WM_KEYUP);
  EXPECT_EQ(g_seen[1].flags, LLKHF_UP);
  // Each of the two events reaches Second (2), then First (1).
  EXPECT_EQ(g_order, (std::vector<int>{2, 1, 2, 1}));

  EXPECT_TRUE(UnhookWindowsHookEx(second));
  EXPECT_FALSE(UnhookWindowsHookEx(second));
  lumi::InjectKeyEvent(0x71, true);
  // Only First is left, so this event adds one entry to the four. It was injected on the
  // installing thread and needed no pumping.
  EXPECT_EQ(g_order.size(), 5u);
  EXPECT_TRUE(UnhookWindowsHookEx(first));
  lumi::InjectKeyEvent(0x71, false);
  // Two events from the other thread and the 0x71 press make three; the release came after the
  // unhook.
  EXPECT_EQ(g_seen.size(), 3u);
}

// A hook whose thread has ended is skipped; the injector never hangs.
TEST(KeyboardHook, HookOfAnEndedThreadIsSkipped) {
  g_seen.clear();
  HHOOK gone = nullptr;
  lumi::Thread installer([&] { gone = SetWindowsHookExW(WH_KEYBOARD_LL, First, nullptr, 0); });
  // Joining first makes sure the installing thread has ended before any key is injected.
  ASSERT_TRUE(installer.Join());
  ASSERT_NE(gone, nullptr);
  lumi::InjectKeyEvent(0x72, true);
  lumi::InjectKeyEvent(0x72, false);
  EXPECT_TRUE(g_seen.empty());
  // The handle outlives its thread and can be removed from another one.
  EXPECT_TRUE(UnhookWindowsHookEx(gone));
}

}  // namespace
