/*
 * Drives CSystemTray against recorded shell calls and a frame window that notes the commands it
 * gets. Each test creates its icons on that frame, then sends mouse messages straight to an icon's
 * own window and checks both the answer and what reached the frame. g_frame is shared by the
 * window procedure and the tests, so it has to be cleared between steps. Menus must be registered
 * before an icon is used, and the frame's queue must be pumped before its messages are read.
 */
#include "tray_icons.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "paths/paths.h"

namespace {

std::vector<std::pair<UINT, WPARAM>> g_frame;
// Only the two messages the icons are expected to produce are noted, so unrelated window traffic
// can't upset the exact comparisons. Everything still goes on to the default handling.
LRESULT Frame(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND || message == WM_NULL) g_frame.emplace_back(message, wparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTrayMenus();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = Frame;
    window_class.lpszClassName = u"TrayTestFrame";
    RegisterClassW(&window_class);
    frame_ = CreateWindowExW(0, u"TrayTestFrame", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Clearing comes last, so nothing left from an earlier test or from creating the frame is
    // counted.
    lumi::ClearNotifyIconCalls();
    g_frame.clear();
  }
  // The chooser set by a test captures that test's locals by reference, so it must not outlive the
  // test.
  void TearDown() override { lumi::SetPopupMenuChooserForTesting(nullptr); }

  // The frame's start: both icons created, hidden, the main icon's default
  // item set by command.
  void StartLikeTheFrame(CSystemTray& main, CSystemTray& epg) {
    ASSERT_TRUE(main.Create(frame_, kTrayMainCallback, u"", nullptr, kTrayMainId));
    ASSERT_TRUE(epg.Create(frame_, kTrayEpgCallback, u"", nullptr, kTrayEpgId));
    main.HideIcon();
    EXPECT_TRUE(main.SetMenuDefaultItem(kTrayCommandVistamo, FALSE));
    epg.HideIcon();
  }

  // Messages the frame received after handling its queue.
  std::vector<std::pair<UINT, WPARAM>> FrameGot() {
    // Pumping delivers whatever is still queued for the frame. The list is returned as a copy and
    // not emptied, so a later call also returns the earlier messages unless the test clears
    // g_frame.
    lumi::PumpMessages();
    return g_frame;
  }

  HWND frame_ = nullptr;
};

TEST_F(TrayTest, StartAndTaskbarRestartCallNoShellFunction) {
  CSystemTray main, epg;
  StartLikeTheFrame(main, epg);
  EXPECT_TRUE(main.enabled());
  EXPECT_TRUE(main.hidden());
  EXPECT_FALSE(IsWindowVisible(main.GetSafeHwnd()));
  // Refreshing a hidden icon must not add it to the shell; both lists stay empty although the
  // icons are enabled.
  main.Refresh();
  epg.Refresh();
  EXPECT_TRUE(lumi::NotifyIconCalls().empty());
  EXPECT_TRUE(lumi::NotifyIcons().empty());
}

TEST_F(TrayTest, RemoveIconAsksTheShellOnceAndTheDestructorNoMore) {
  {
    CSystemTray main, epg;
    StartLikeTheFrame(main, epg);
    main.RemoveIcon();
    // The first call disabled the icon, so the second has nothing to remove and the shell sees one
    // NIM_DELETE.
    main.RemoveIcon();
    EXPECT_FALSE(main.enabled());
    const auto calls = lumi::NotifyIconCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, NIM_DELETE);
    EXPECT_EQ(calls[0].id, kTrayMainId);
    EXPECT_EQ(calls[0].window, main.GetSafeHwnd());
    // Close: the main icon's window goes; the other icon is left to its
    // destructor.
    const HWND main_window = main.GetSafeHwnd();
    main.DestroyWindow();
    EXPECT_FALSE(IsWindow(main_window));
  }
  const auto calls = lumi::NotifyIconCalls();
  // Both icons are destroyed by now. The main one was removed already and adds nothing; the other
  // was still enabled, so its destructor makes the second call.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].id, kTrayEpgId);
  EXPECT_EQ(calls[1].message, NIM_DELETE);
}

TEST_F(TrayTest, CreateFailsWithoutATargetOrOnAnOldSystem) {
  CSystemTray icon;
  EXPECT_FALSE(icon.Create(nullptr, kTrayMainCallback, u"", nullptr, kTrayMainId));
  EXPECT_FALSE(icon.enabled());
  // After a failed Create, these calls must do nothing, as no icon was ever handed to the shell.
  icon.RemoveIcon();
  icon.Refresh();
  EXPECT_TRUE(lumi::NotifyIconCalls().empty());

  std::ofstream(lumi::Root() + "/os.ini") << "[OS]\nMajor=3\nMinor=51\n";
  // The arguments are those that succeed in StartLikeTheFrame, so only the reported version 3.51
  // can cause the failure.
  EXPECT_FALSE(icon.Create(frame_, kTrayMainCallback, u"", nullptr, kTrayMainId));
  EXPECT_FALSE(icon.enabled());
}

TEST_F(TrayTest, MouseMessagesOfTheMainIcon) {
  CSystemTray main, epg;
  StartLikeTheFrame(main, epg);
  HWND icon_window = main.GetSafeHwnd();
  // The choice differs from the default item, so the command that arrives shows whether it came
  // from the menu or from the double click.
  UINT chosen = kTrayCommandExit;
  HMENU shown = nullptr;
  // Takes the user's place when a menu pops up. The owner must be the frame, not the icon's
  // window, and the default item must already be set when the menu is shown.
  lumi::SetPopupMenuChooserForTesting([&](HMENU menu, HWND owner) {
    shown = menu;
    EXPECT_EQ(owner, frame_);
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), kTrayCommandVistamo);
    return chosen;
  });
  struct Case {
    WPARAM id;
    LPARAM mouse;
    LRESULT answer;
    std::vector<std::pair<UINT, WPARAM>> frame_gets;
  };
  const Case cases[] = {
      // Right click: the menu's choice reaches the frame, then WM_NULL.
      {kTrayMainId, kTrayRightButtonUp, 1, {{WM_COMMAND, kTrayCommandExit}, {WM_NULL, 0}}},
      // Double click: the default item, "Vistamo".
      {kTrayMainId, kTrayLeftDoubleClick, 1, {{WM_COMMAND, kTrayCommandVistamo}}},
      {kTrayMainId, 0x200, 1, {}},             // any other mouse message
      {kTrayEpgId, kTrayRightButtonUp, 0, {}},  // another icon's id
  };
  for (const Case& c : cases) {
    g_frame.clear();
    EXPECT_EQ(SendMessageW(icon_window, kTrayMainCallback, c.id, c.mouse), c.answer) << c.mouse;
    EXPECT_EQ(FrameGot(), c.frame_gets) << c.mouse;
  }
  // Shows that the chooser really ran; otherwise its checks would pass without being made.
  EXPECT_NE(shown, nullptr);
}

TEST_F(TrayTest, DefaultItemByPositionAndMissingMenus) {
  CSystemTray main, epg;
  StartLikeTheFrame(main, epg);
  // By position: position 1 is "Exit"; position 5 holds nothing.
  EXPECT_TRUE(main.SetMenuDefaultItem(1, TRUE));
  EXPECT_EQ(SendMessageW(main.GetSafeHwnd(), kTrayMainCallback, kTrayMainId, kTrayLeftDoubleClick), 1);
  EXPECT_EQ(FrameGot(), (std::vector<std::pair<UINT, WPARAM>>{{WM_COMMAND, kTrayCommandExit}}));
  g_frame.clear();
  // Setting an empty position is accepted. The gap only shows at the double click, which answers 0
  // and sends no command.
  EXPECT_TRUE(main.SetMenuDefaultItem(5, TRUE));
  EXPECT_EQ(SendMessageW(main.GetSafeHwnd(), kTrayMainCallback, kTrayMainId, kTrayLeftDoubleClick), 0);
  EXPECT_TRUE(FrameGot().empty());

  // The programme-guide icon has no menu 139: right click and a double
  // click by position do nothing.
  EXPECT_FALSE(epg.SetMenuDefaultItem(2, TRUE));
  // The callback and id are this icon's own, so the 0 comes from the missing menu and not from an
  // id mismatch.
  for (LPARAM mouse : {kTrayRightButtonUp, kTrayLeftDoubleClick}) {
    EXPECT_EQ(SendMessageW(epg.GetSafeHwnd(), kTrayEpgCallback, kTrayEpgId, mouse), 0);
  }
  EXPECT_TRUE(FrameGot().empty());
}

}  // namespace
