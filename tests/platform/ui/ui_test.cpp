/*
 * Exercises tray icons, menus built from a registered table, popup tracking and message boxes with
 * no user present. Choices a user would make come from a chooser callback for popups, and from an
 * environment variable or an ini setting for message boxes. Icon and message box calls are also
 * checked through a debug log whose path is put in the environment before the first call. The
 * chooser and the environment are process-wide, so tests set or clear what they depend on.
 */
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "paths/paths.h"
#include "support/test_support.h"
#include "types/hresult.h"

namespace {

// The result of RegisterClassW is ignored: on a repeated call the name is already taken, and the
// class from the first call still serves.
HWND MakeWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.lpszClassName = u"UiTest";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, u"UiTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The copy includes the terminator, so the tip must fit szTip with one character to spare.
NOTIFYICONDATAW Icon(HWND window, UINT id, const char16_t* tip = u"") {
  NOTIFYICONDATAW data{};
  data.cbSize = NOTIFYICONDATAW_V2_SIZE;
  data.hWnd = window;
  data.uID = id;
  // Together these are 0x7, the flags value expected in the log lines.
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = 1034;
  std::char_traits<char16_t>::copy(data.szTip, tip, std::char_traits<char16_t>::length(tip) + 1);
  return data;
}

TEST(ShellNotifyIcon, KeepsTheListAndRecordsEveryCall) {
  const std::string log = lumi::test::TestRoot() + "/debug.log";
  setenv("LUMIDISC_DEBUG_OUTPUT", log.c_str(), 1);
  HWND window = MakeWindow();
  NOTIFYICONDATAW data = Icon(window, 134);
  struct Step {
    DWORD message;
    BOOL result;
    size_t icons_after;
  };
  // All steps act on the same window and id, so order matters: modify and delete fail until the
  // add, and a second add is refused and leaves the count at 1.
  const Step steps[] = {
      {NIM_MODIFY, FALSE, 0}, {NIM_DELETE, FALSE, 0}, {NIM_ADD, TRUE, 1},
      {NIM_ADD, FALSE, 1},    {NIM_MODIFY, TRUE, 1},  {NIM_DELETE, TRUE, 0}, {NIM_DELETE, FALSE, 0},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Shell_NotifyIconW(step.message, &data), step.result) << step.message;
    EXPECT_EQ(lumi::NotifyIcons().size(), step.icons_after) << step.message;
  }
  const auto calls = lumi::NotifyIconCalls();
  // Seven steps give seven records, so refused calls are kept too; index 2 is the first successful
  // add.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[2].message, NIM_ADD);
  EXPECT_EQ(calls[2].id, 134u);
  EXPECT_EQ(calls[2].callback_message, 1034u);
  EXPECT_EQ(calls[2].result, TRUE);
  const std::string text = lumi::test::ReadFile(log);
  EXPECT_NE(text.find("[Shell_NotifyIcon] NIM_ADD id 134 flags 0x7 tip \"\" -> 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Shell_NotifyIcon] NIM_DELETE id 134 flags 0x7 tip \"\" -> 0\n"), std::string::npos);

  // A dead window, a wrong record size.
  NOTIFYICONDATAW dead = Icon(nullptr, 1);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &dead));
  // The last step left the list empty and the window is alive, so the record size is the only
  // reason left to refuse this add.
  data.cbSize = 936;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One top-level entry holds a sub-menu of two items, so the command ids are found only through
    // GetSubMenu.
    lumi::SetMenuResource(134, {{0, u"Tray", {{32772, u"Vistamo", {}}, {32771, u"Exit", {}}}}});
  }
  // The chooser installed by a test captures its locals by reference and must not outlive them.
  void TearDown() override { lumi::SetPopupMenuChooserForTesting(nullptr); }
};

TEST_F(MenuTest, BuiltFromTheProgramsTable) {
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(139)), nullptr);
  HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(134));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(-1));  // a sub-menu
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetSubMenu(menu, 1), nullptr);
  EXPECT_EQ(GetMenuItemID(popup, 0), 32772u);
  EXPECT_EQ(GetMenuItemID(popup, 1), 32771u);
  // Position 2 is past the last item and gives the same answer as a sub-menu entry.
  EXPECT_EQ(GetMenuItemID(popup, 2), static_cast<UINT>(-1));

  EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), static_cast<UINT>(-1));
  EXPECT_TRUE(SetMenuDefaultItem(popup, 32772, FALSE));
  EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 32772u);
  // TRUE asks for the position instead of the id: 32772 is the first item, hence 0.
  EXPECT_EQ(GetMenuDefaultItem(popup, TRUE, 0), 0u);
  EXPECT_TRUE(SetMenuDefaultItem(popup, 1, TRUE));
  EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 32771u);
  // The popup has neither a position 5 nor an id 40000.
  EXPECT_FALSE(SetMenuDefaultItem(popup, 5, TRUE));
  EXPECT_FALSE(SetMenuDefaultItem(popup, 40000, FALSE));

  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_EQ(GetMenuItemCount(popup), -1);  // went with its menu
  EXPECT_FALSE(DestroyMenu(menu));
}

TEST_F(MenuTest, TrackPopupMenuAnswersFromTheSeam) {
  HWND owner = MakeWindow();
  HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(134));
  HMENU popup = GetSubMenu(menu, 0);
  struct Case {
    UINT chooses;
    UINT flags;
    BOOL answer;
    UINT posted;  // WM_COMMAND id posted to the owner, 0 none
  };
  const Case cases[] = {
      {0, TPM_LEFTBUTTON, TRUE, 0},            // dismissed
      {32771, TPM_LEFTBUTTON, TRUE, 32771},    // "Exit" goes to the owner
      {32771, TPM_RETURNCMD, 32771, 0},        // returned, not posted
      {12345, TPM_LEFTBUTTON, TRUE, 0},        // no item of the menu
      {12345, TPM_RETURNCMD, 0, 0},
  };
  for (const Case& c : cases) {
    // Installed afresh for each row, since the callback answers with that row's choice and checks
    // which popup and owner it was given.
    lumi::SetPopupMenuChooserForTesting([&](HMENU shown, HWND to) {
      EXPECT_EQ(shown, popup);
      EXPECT_EQ(to, owner);
      return c.chooses;
    });
    EXPECT_EQ(TrackPopupMenu(popup, c.flags, 0, 0, 0, owner, nullptr), c.answer) << c.chooses;
    MSG msg;
    // Removing the message leaves the owner's queue empty for the next row, so a stray WM_COMMAND
    // cannot be counted twice.
    const bool got = PeekMessageW(&msg, owner, 0, 0, PM_REMOVE);
    EXPECT_EQ(got, c.posted != 0) << c.chooses;
    if (got) {
      EXPECT_EQ(msg.message, WM_COMMAND);
      EXPECT_EQ(msg.wParam, c.posted);
    }
  }
  lumi::SetPopupMenuChooserForTesting(nullptr);
  EXPECT_TRUE(TrackPopupMenu(popup, 0, 0, 0, 0, owner, nullptr));  // no seam: nothing chosen
  EXPECT_FALSE(TrackPopupMenu(popup, 0, 0, 0, 0, nullptr, nullptr));
  DestroyMenu(menu);
  // Destroying the parent menu also ended the popup, so its handle is refused although the owner
  // is still valid.
  EXPECT_FALSE(TrackPopupMenu(popup, 0, 0, 0, 0, owner, nullptr));
}

TEST(MessageBox, AnswersFromTheSettingWhenTheBoxHasThatButton) {
  const std::string log = lumi::test::TestRoot() + "/debug.log";
  setenv("LUMIDISC_DEBUG_OUTPUT", log.c_str(), 1);
  // An inherited value would decide the answer to the first box.
  unsetenv("LUMIDISC_MESSAGEBOX_ANSWER");
  EXPECT_EQ(MessageBoxW(nullptr, u"Play the disc?", u"Vistamo", MB_OKCANCEL), IDOK);
  EXPECT_NE(lumi::test::ReadFile(log).find("[MessageBox] \"Vistamo\": \"Play the disc?\" -> 1\n"), std::string::npos);
  struct Case {
    const char* setting;
    UINT type;
    int answer;
  };
  // Settings match by name, ignoring case and outer spaces, or by number. An empty or unknown
  // setting, or a button the box lacks, falls back to the first button: "Cancel" on an MB_OK box
  // gives IDOK.
  const Case cases[] = {
      {"Cancel", MB_OKCANCEL, IDCANCEL}, {"2", MB_OKCANCEL, IDCANCEL},   {" cancel ", MB_OKCANCEL, IDCANCEL},
      {"Cancel", MB_OK, IDOK},           {"No", MB_YESNO, IDNO},         {"", MB_YESNO, IDYES},
      {"maybe", MB_OKCANCEL, IDOK},      {"8", MB_OKCANCEL, IDOK},       {"Retry", MB_RETRYCANCEL | MB_ICONERROR, IDRETRY},
  };
  for (const Case& c : cases) {
    // The temporary stream truncates the file and closes it at the end of this statement, so the
    // setting is on disk before MessageBoxW runs.
    std::ofstream(lumi::Root() + "/os.ini") << "[Shell]\nMessageBoxAnswer=" << c.setting << "\n";
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.type), c.answer) << c.setting;
  }
  setenv("LUMIDISC_MESSAGEBOX_ANSWER", "OK", 1);  // the environment wins
  EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", MB_OKCANCEL), IDOK);
  unsetenv("LUMIDISC_MESSAGEBOX_ANSWER");
}

}  // namespace
