// Traylen on battery under umockdev's test bed: a power supply's uevent
// reaches the agent's frame, which broadcasts WM_AGENT_POWER_CRITICAL to
// the windows of the session. The agent inherits the preloaded library and
// the test bed from this process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bus/bus_window.h"
#include "support/private_bus.h"
#include "support/test_support.h"
#include "sync/sync.h"
#include "window/window.h"

extern char** environ;

namespace {

UINT g_power_critical = 0;
int g_received = 0;

LRESULT Owner(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == g_power_critical && message != 0) ++g_received;
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(TraylenPower, BatteryUnderTheLowLevelBroadcastsPowerCritical) {
  UMockdevTestbed* bed = umockdev_testbed_new();
  gchar* ac = umockdev_testbed_add_device(bed, "power_supply", "AC", nullptr, "type", "Mains", "online", "0",
                                          nullptr, "POWER_SUPPLY_ONLINE", "0", nullptr);
  gchar* battery = umockdev_testbed_add_device(bed, "power_supply", "BAT0", nullptr, "type", "Battery", "capacity",
                                               "4", nullptr, "POWER_SUPPLY_CAPACITY", "4", nullptr);
  ASSERT_TRUE(ac && battery);
  ASSERT_EQ(access("/sys/class/power_supply/BAT0/capacity", R_OK), 0) << "umockdev is not preloaded";

  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  g_power_critical = RegisterWindowMessageW(u"{380F7D96-CE39-48f4-8C6A-775B0749B9BD}");
  ASSERT_NE(g_power_critical, 0u);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Owner;
  window_class.lpszClassName = u"PowerOwner";
  RegisterClassW(&window_class);
  HWND owner = CreateWindowExW(0, u"PowerOwner", u"owner", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(lumi::bus::PublishWindow(owner, "PowerOwner", "owner"));

  const std::string dir = lumi::test::MakeTempDir("traylen_power");
  std::filesystem::copy(lumi::test::StageDir(), dir + "/stage", std::filesystem::copy_options::recursive);
  const std::string program = dir + "/stage/Traylen";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t agent = -1;
  ASSERT_EQ(posix_spawn(&agent, program.c_str(), nullptr, nullptr, argv, environ), 0);
  bool up = false;
  for (int i = 0; i < 20000 && !up; ++i) up = !lumi::bus::FindWindow("Lumidisc Tray Icon class", nullptr).empty();
  ASSERT_TRUE(up);

  // The agent's monitor may start after a first uevent; each raise is one
  // change of the supply, so raise until the broadcast comes (bounded).
  for (int i = 0; i < 50 && g_received == 0; ++i) {
    umockdev_testbed_uevent(bed, ac, "change");
    if (MsgWaitForInput(100) == WAIT_OBJECT_0) lumi::PumpMessages();
  }
  EXPECT_GT(g_received, 0);

  kill(agent, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(agent, &status, 0), agent);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  lumi::bus::UnpublishWindow(owner);
  DestroyWindow(owner);
  g_free(ac);
  g_free(battery);
  g_object_unref(bed);
}

}  // namespace
