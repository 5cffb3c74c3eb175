// Window position and size: screen rectangles along the parent chain,
// moving and sizing, and the messages that tell a window about them.
#include <gtest/gtest.h>

#include <array>

#include "sync/sync.h"
#include "types/hresult.h"
#include "window/window.h"
#include "window_fixture.h"

namespace {

using lumi::test::Handler;
using lumi::test::TestClassName;

using Rect = std::array<LONG, 4>;

// The handler travels as the creation parameter and has to outlive the window.
HWND Make(Handler* handler, int x, int y, int width, int height, HWND parent = nullptr, DWORD style = 0) {
  return CreateWindowExW(0, TestClassName(), u"placed", style, x, y, width, height, parent, nullptr, nullptr,
                         handler);
}

Rect ScreenRect(HWND window) {
  // The -1 filler makes a field that was never written stand out in comparisons.
  RECT r{-1, -1, -1, -1};
  EXPECT_EQ(GetWindowRect(window, &r), TRUE);
  return {r.left, r.top, r.right, r.bottom};
}

// A client rectangle starts at 0, 0, so its right and bottom are the width and height.
Rect ClientRect(HWND window) {
  RECT r{-1, -1, -1, -1};
  EXPECT_EQ(GetClientRect(window, &r), TRUE);
  return {r.left, r.top, r.right, r.bottom};
}

// Messages other than creation, with their parameters.
std::vector<lumi::test::SeenMessage> Told(Handler& handler) {
  std::vector<lumi::test::SeenMessage> told;
  for (const auto& seen : handler.Seen()) {
    if (seen.message != WM_NCCREATE && seen.message != WM_CREATE) told.push_back(seen);
  }
  return told;
}

TEST(WindowPlacementTest, ScreenRectanglesAddUpAlongTheParentChain) {
  Handler top_handler, child_handler, inner_handler;
  HWND top = Make(&top_handler, 100, 50, 640, 480);
  HWND child = Make(&child_handler, 20, 30, 200, 100, top);
  HWND inner = Make(&inner_handler, 5, 7, 50, 40, child);
  ASSERT_TRUE(top && child && inner);

  EXPECT_EQ(ScreenRect(top), (Rect{100, 50, 740, 530}));
  // The child adds its own 20, 30 to the parent's 100, 50 and gets 120, 80; its 200 x 100 size
  // then gives 320, 180.
  EXPECT_EQ(ScreenRect(child), (Rect{120, 80, 320, 180}));
  EXPECT_EQ(ScreenRect(inner), (Rect{125, 87, 175, 127}));
  EXPECT_EQ(ClientRect(child), (Rect{0, 0, 200, 100}));

  // A child keeps its place in its parent when the parent moves.
  ASSERT_EQ(MoveWindow(top, -10, 0, 640, 480, TRUE), TRUE);
  // Only the top window moved: -10 + 20 + 5 is 15 and 0 + 30 + 7 is 37, while the size stays 50 x
  // 40.
  EXPECT_EQ(ScreenRect(inner), (Rect{15, 37, 65, 77}));

  // Creation sends neither WM_MOVE nor WM_SIZE.
  EXPECT_TRUE(Told(child_handler).empty());
  // Destroying the top window takes its child windows with it.
  DestroyWindow(top);
}

TEST(WindowPlacementTest, NegativeSizesCountAsZero) {
  Handler handler;
  HWND window = Make(&handler, 3, 4, -20, -1);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ScreenRect(window), (Rect{3, 4, 3, 4}));
  // Width and height are clamped separately: 8 is kept and -5 becomes 0.
  ASSERT_EQ(MoveWindow(window, 3, 4, 8, -5, FALSE), TRUE);
  EXPECT_EQ(ClientRect(window), (Rect{0, 0, 8, 0}));
  DestroyWindow(window);
}

TEST(WindowPlacementTest, UnknownWindowsAndNullRectanglesAreRefused) {
  Handler handler;
  HWND window = Make(&handler, 0, 0, 10, 10);
  HWND gone = Make(&handler, 0, 0, 10, 10);
  DestroyWindow(gone);
  // Starts with recognisable values, so the comparison after the loop shows that refused calls
  // left it alone.
  RECT r{1, 2, 3, 4};
  for (HWND bad : {static_cast<HWND>(nullptr), gone}) {
    // Reset before each call, so that an error left by the one before cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetWindowRect(bad, &r), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_EQ(GetClientRect(bad, &r), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_EQ(MoveWindow(bad, 1, 1, 1, 1, TRUE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SetWindowPos(bad, HWND_TOP, 1, 1, 1, 1, 0), FALSE);
  }
  EXPECT_EQ((Rect{r.left, r.top, r.right, r.bottom}), (Rect{1, 2, 3, 4}));
  SetLastError(0);
  EXPECT_EQ(GetWindowRect(window, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetClientRect(window, nullptr), FALSE);
  DestroyWindow(window);
}

// Each step starts from the window at (10, 20), 300 x 200, visible.
TEST(WindowPlacementTest, MovingAndSizingSendOnlyWhatChanged) {
  // One call and its expected outcome. The flags count only when set_window_pos is true, since
  // MoveWindow takes none.
  struct Case {
    const char* what;
    bool set_window_pos;
    int x, y, width, height;
    UINT flags;
    Rect screen;
    std::vector<std::array<uintptr_t, 3>> told;  // message, wParam, lParam
    bool visible;
  };
  // In lParam the low word is x or width and the high word y or height: 0x00320028 is x 40, y 50,
  // and 0x00F00140 is 320 x 240. Negative positions are 16-bit two's complement, so -5, -7 gives
  // 0xFFF9FFFB. With SWP_NOMOVE the 99, 99 is ignored.
  const std::vector<Case> cases = {
      {"nothing changes", false, 10, 20, 300, 200, 0, {10, 20, 310, 220}, {}, true},
      {"both change", false, 40, 50, 320, 240, 0, {40, 50, 360, 290},
       {{WM_MOVE, 0, 0x00320028}, {WM_SIZE, SIZE_RESTORED, 0x00F00140}}, true},
      {"negative position", false, -5, -7, 300, 200, 0, {-5, -7, 295, 193}, {{WM_MOVE, 0, 0xFFF9FFFB}}, true},
      {"size only", true, 99, 99, 64, 48, SWP_NOMOVE | SWP_NOZORDER, {10, 20, 74, 68},
       {{WM_SIZE, SIZE_RESTORED, 0x00300040}}, true},
      {"position only", true, 1, 2, 0, 0, SWP_NOSIZE, {1, 2, 301, 202}, {{WM_MOVE, 0, 0x00020001}}, true},
      {"hidden in place", true, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW, {10, 20, 310, 220}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handler handler;
    // A new window and handler for each row keep messages and positions from carrying over.
    // WS_VISIBLE is needed for the row that hides the window to show a change.
    HWND window = Make(&handler, 10, 20, 300, 200, nullptr, WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    const BOOL done = c.set_window_pos ? SetWindowPos(window, HWND_TOP, c.x, c.y, c.width, c.height, c.flags)
                                       : MoveWindow(window, c.x, c.y, c.width, c.height, TRUE);
    EXPECT_EQ(done, TRUE);
    EXPECT_EQ(ScreenRect(window), c.screen);
    std::vector<std::array<uintptr_t, 3>> told;
    for (const auto& seen : Told(handler)) {
      told.push_back({seen.message, static_cast<uintptr_t>(seen.wparam), static_cast<uintptr_t>(seen.lparam)});
    }
    // The order counts as well: when both change, WM_MOVE comes before WM_SIZE.
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(IsWindowVisible(window), c.visible ? TRUE : FALSE);
    DestroyWindow(window);
  }
}

TEST(WindowPlacementTest, SetWindowPosShowsAHiddenWindow) {
  Handler handler;
  HWND window = Make(&handler, 0, 0, 10, 10);
  ASSERT_EQ(IsWindowVisible(window), FALSE);
  // Without SWP_NOMOVE and SWP_NOSIZE the zeros would be taken as a position and a size. Showing
  // the window sends neither WM_MOVE nor WM_SIZE.
  ASSERT_EQ(SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW), TRUE);
  EXPECT_EQ(IsWindowVisible(window), TRUE);
  EXPECT_TRUE(Told(handler).empty());
  DestroyWindow(window);
}

TEST(WindowPlacementTest, AnotherThreadsWindowIsToldOnItsOwnThreadBeforeTheMoveReturns) {
  // Declared before owner, so it is destroyed after it.
  Handler handler;
  lumi::test::WindowThread owner(&handler);
  ASSERT_EQ(MoveWindow(owner.window(), 7, 8, 90, 60, TRUE), TRUE);
  // The sends have been handled by the time MoveWindow returns.
  const auto told = Told(handler);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].message, WM_MOVE);
  EXPECT_EQ(told[1].message, WM_SIZE);
  // 0x3C is the height 60 and 0x5A the width 90.
  EXPECT_EQ(told[1].lparam, 0x003C005A);
  // The procedure must run on the thread that owns the window, not on the one that called
  // MoveWindow.
  for (const auto& seen : told) EXPECT_EQ(seen.thread_id, owner.thread_id());
  EXPECT_EQ(ScreenRect(owner.window()), (Rect{7, 8, 97, 68}));
  owner.Stop();
}

}  // namespace
