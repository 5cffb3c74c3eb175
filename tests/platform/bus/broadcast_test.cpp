/*
 * Posts a probe message to HWND_BROADCAST and checks which windows receive it, here and in a
 * forked listener, then checks how window visibility is seen from inside and outside a process.
 * Record collects matching probes in g_seen, of which the child has its own copy, so the listener
 * judges its deliveries itself and reports through its exit status. A byte on a pipe tells the
 * parent that the listener's window is published, and the broadcast must wait for it. The listener
 * ends only after the broadcast, so waitpid comes last.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "bus/bus_window.h"
#include "sync/sync.h"
#include "support/private_bus.h"

namespace {

constexpr UINT kProbe = WM_APP + 7;

std::vector<std::pair<HWND, UINT>> g_seen;
LRESULT Record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only a probe with both parameters intact counts. The negative one shows that the sign survives
  // the trip between processes.
  if (message == kProbe && wparam == 11 && lparam == -5) g_seen.emplace_back(window, message);
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND MakeWindow(HWND parent = nullptr, DWORD style = 0) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = Record;
  window_class.lpszClassName = "BroadcastTest";
  RegisterClassA(&window_class);
  return CreateWindowExA(0, "BroadcastTest", "", style, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
}

// A process with a published window and an unpublished one; it exits 0
// once both received the probe, 1 when its wait ran out. Its main window is
// visible when asked.
pid_t StartListener(int ready_fd, bool visible) {
  // The fork comes before the parent makes windows of its own, so the child starts with an empty
  // g_seen and just its own two windows.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  HWND published = MakeWindow(nullptr, visible ? WS_VISIBLE : 0);
  MakeWindow();
  // _exit leaves the child without running the test program's exit handlers, which belong to the
  // parent. Status 2 means that publishing failed.
  if (!lumi::bus::PublishWindow(published, "BroadcastListener", "")) _exit(2);
  (void)!write(ready_fd, "r", 1);
  while (g_seen.size() < 2) {
    // The 10 seconds apply to each wait, not to the loop as a whole.
    if (MsgWaitForInput(10000) != WAIT_OBJECT_0) _exit(1);
    lumi::PumpMessages();
  }
  _exit(0);
}

TEST(Broadcast, ReachesEveryTopLevelWindowOfEveryProcessOfTheSession) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t listener = StartListener(ready[1], false);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  HWND first = MakeWindow();
  HWND second = MakeWindow();
  HWND child = MakeWindow(first);
  HWND message_only = MakeWindow(HWND_MESSAGE);
  ASSERT_TRUE(child && message_only);
  EXPECT_TRUE(PostMessageA(HWND_BROADCAST, kProbe, 11, -5));
  lumi::PumpMessages();
  // The order counts too: windows are reached in the order they were made.
  const std::vector<std::pair<HWND, UINT>> expected = {{first, kProbe}, {second, kProbe}};
  EXPECT_EQ(g_seen, expected);  // never a child or a message-only window

  int status = -1;
  ASSERT_EQ(waitpid(listener, &status, 0), listener);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Broadcast, WithoutABusOnlyThisProcessIsReached) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  HWND window = MakeWindow();
  EXPECT_TRUE(PostMessageA(HWND_BROADCAST, kProbe, 11, -5));
  // The result is 0 when no bus can be reached, while the local post above still succeeds.
  EXPECT_EQ(lumi::bus::BroadcastToOtherProcesses(kProbe, 11, -5), 0);
  lumi::PumpMessages();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].first, window);
}

TEST(Visibility, AnotherProcessSeesWhetherAWindowIsShown) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t listener = StartListener(ready[1], true);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // The name is kept so that the same window can be asked about after its process has ended.
  const std::string name = lumi::bus::FindWindow("BroadcastListener", nullptr);
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(lumi::bus::IsWindowVisible(name));
  EXPECT_TRUE(PostMessageA(HWND_BROADCAST, kProbe, 11, -5));  // lets the listener end
  int status = -1;
  ASSERT_EQ(waitpid(listener, &status, 0), listener);
  EXPECT_FALSE(lumi::bus::IsWindowVisible(name));  // gone
}

TEST(Visibility, ShowWindowAndParents) {
  HWND parent = MakeWindow();
  HWND child = MakeWindow(parent, WS_VISIBLE);
  EXPECT_FALSE(IsWindowVisible(parent));
  EXPECT_FALSE(IsWindowVisible(child));  // hidden with its parent
  // ShowWindow returns whether the window was visible before the call, so showing a hidden window
  // gives FALSE and hiding it afterwards gives TRUE.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(parent));
  DestroyWindow(parent);
  // A destroyed handle can no longer be shown and counts as not visible.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(parent));
}

}  // namespace
