/*
 * Publishes windows on the session bus, finds them by class and title, and posts messages to the
 * bus name that the lookup returns. A message that arrives waits until PumpMessages hands it to
 * Record, so the tests pump before they look at g_received. Record stores the sum of message and
 * parameters, which lets one number check all three. A window is unpublished before it is
 * destroyed, and its name is dead from then on.
 */
#include "bus/bus_window.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/child_process.h"
#include "support/private_bus.h"

namespace {

using lumi::test::PrivateBus;

std::vector<UINT> g_received;
LRESULT Record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_USER is 0x0400, so the lower test drops the system messages of window creation. 0x0219 lies
  // below it and has to be let in by name.
  if (message >= WM_USER || message == 0x0219) g_received.push_back(message + static_cast<UINT>(wparam) + static_cast<UINT>(lparam));
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND MakeWindow() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = Record;
  window_class.lpszClassName = "BusTestWindow";
  RegisterClassA(&window_class);
  return CreateWindowExA(0, "BusTestWindow", "Title", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

TEST(BusWindow, AnotherProcessFindsAWindowByClassAndTitleAndPostsToIt) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  HWND window = MakeWindow();
  ASSERT_TRUE(lumi::bus::PublishWindow(window, "Tessel(QXPalmetryMovie)", "Lumidisc"));
  // A title that is given must match as well, while a null title accepts any. A failed lookup
  // returns an empty string.
  EXPECT_EQ(lumi::bus::FindWindow("Tessel(QXPalmetryMovie)", "Other title"), "");
  EXPECT_EQ(lumi::bus::FindWindow("NoSuchClass", nullptr), "");
  // Class names match in any letter case.
  const std::string name = lumi::bus::FindWindow("tessel(qxpalmetrymovie)", nullptr);
  EXPECT_EQ(name.rfind("org.lumidisc.Window.p", 0), 0u) << name;

  // The lookup and the post come from another process.
  {
    lumi::test::ChildProcess child([] {
      const std::string found = lumi::bus::FindWindow("Tessel(QXPalmetryMovie)", "Lumidisc");
      // Status 3 stands for a failed lookup or a refused post.
      if (found.empty() || !lumi::bus::PostToWindow(found, WM_USER + 1, 10, 100)) _exit(3);
    });
    child.Exit();
  }
  lumi::PumpMessages();
  ASSERT_EQ(g_received.size(), 1u);
  // 1024 + 1 + 10 + 100 = 1135.
  EXPECT_EQ(g_received[0], WM_USER + 1 + 10 + 100);

  lumi::bus::UnpublishWindow(window);
  EXPECT_EQ(lumi::bus::FindWindow("Tessel(QXPalmetryMovie)", nullptr), "");
  // The name found earlier no longer reaches a window, and the post reports that.
  EXPECT_FALSE(lumi::bus::PostToWindow(name, WM_USER, 0, 0));
  DestroyWindow(window);
}

// A device-change record is an address in the receiver: another process's
// number must never be read as one.
TEST(BusWindow, MessagesCarryingALocalAddressNeverCrossTheBus) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // The list is shared by the tests of one process, so an entry left by an earlier test would
  // spoil the count below.
  g_received.clear();
  HWND window = MakeWindow();
  ASSERT_TRUE(lumi::bus::PublishWindow(window, "DeviceTarget", "Lumidisc"));
  // The calls travel over the bus as another process's would (no fork:
  // this process already runs the bus thread).
  const std::string found = lumi::bus::FindWindow("DeviceTarget", nullptr);
  ASSERT_FALSE(found.empty());
  EXPECT_FALSE(lumi::bus::PostToWindow(found, 0x0219, 0x8000, 0x1234));
  // An ordinary message to the same window gets through. It shows that the refusal above concerns
  // the message and not the connection.
  EXPECT_TRUE(lumi::bus::PostToWindow(found, WM_USER + 2, 0, 0));
  lumi::PumpMessages();
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0], WM_USER + 2u);
  lumi::bus::UnpublishWindow(window);
  DestroyWindow(window);
}

TEST(BusWindow, WithoutABusNothingIsFoundOrPublished) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  HWND window = MakeWindow();
  EXPECT_FALSE(lumi::bus::PublishWindow(window, "Tessel(QXPalmetryMovie)", "Lumidisc"));
  EXPECT_EQ(lumi::bus::FindWindow("Tessel(QXPalmetryMovie)", nullptr), "");
  DestroyWindow(window);
}

}  // namespace
