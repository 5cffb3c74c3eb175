// Traylen on battery under umockdev's test bed: a power supply's uevent
// reaches the agent's frame, which broadcasts WM_AGENT_POWER_CRITICAL to
// the windows of the session. The agent inherits the preloaded library and
// the test bed from this process.
#include <gtest/gtest.h>
#include <signal.h>
#include <umockdev.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "PyRelayorDisc/pipe_client.h"
#include "bus/bus_window.h"
#include "paths/paths.h"
#include "types/text.h"
#include "support/private_bus.h"
#include "support/test_support.h"
#include "support/traylen_test.h"
#include "sync/sync.h"
#include "window/window.h"

namespace {

UINT g_power_critical = 0;
int g_received = 0;

LRESULT Owner(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == g_power_critical && message != 0) ++g_received;
  return DefWindowProcW(window, message, wparam, lparam);
}

// Runs a copy of the staged agent, which `traylen` ends should a check
// fail, and waits until its tray window is on the bus.
void StartStagedTraylen(lumi::test::StagedTraylen& traylen, pid_t* agent) {
  traylen.PrepareCopy();
  *agent = traylen.Start();
  ASSERT_GT(*agent, 0);
  ASSERT_TRUE(traylen.WaitForFrame());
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

  lumi::test::StagedTraylen traylen;
  pid_t agent = -1;
  ASSERT_NO_FATAL_FAILURE(StartStagedTraylen(traylen, &agent));

  // The agent's monitor may start after a first uevent; each raise is one
  // change of the supply, so raise until the broadcast comes (bounded).
  for (int i = 0; i < 50 && g_received == 0; ++i) {
    umockdev_testbed_uevent(bed, ac, "change");
    if (MsgWaitForInput(100) == WAIT_OBJECT_0) lumi::PumpMessages();
  }
  EXPECT_GT(g_received, 0);

  kill(agent, SIGTERM);
  EXPECT_EQ(traylen.Wait(agent), 0);
  lumi::bus::UnpublishWindow(owner);
  DestroyWindow(owner);
  g_free(ac);
  g_free(battery);
  g_object_unref(bed);
}

// Records the device-change events a registered client receives.
class DeviceEvents : public IPipeClientCallback {
 public:
  HRESULT ZMCAgent_OnDummy(int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnDeviceChange(int32_t wParam, int32_t drive, int32_t media) override {
    std::lock_guard<std::mutex> lock(mutex);
    changes.push_back({wParam, drive, media});
    cv.notify_all();
    return S_OK;
  }
  HRESULT ZMCAgent_OnUSBPrinterChange(int32_t wParam) override {
    std::lock_guard<std::mutex> lock(mutex);
    interfaces.push_back(wParam);
    cv.notify_all();
    return S_OK;
  }
  HRESULT ZMCAgent_OnYouTubeStatusChange(int32_t) override { return S_OK; }
  HRESULT ZMCAgent_OnPicorraStatusChange(int32_t, int32_t) override { return S_OK; }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<int32_t>> changes;
  std::vector<int32_t> interfaces;
};

// E names a DVD-Video folder on an emulated optical drive: a media change
// raised on that device reaches a registered client as event 3 for E, and
// the disc reads as DVD-Video (the emulated node answers no SCSI command,
// so the door reads closed).
TEST(TraylenDrives, MediaChangeOnAnOpticalDriveReachesARegisteredClient) {
  UMockdevTestbed* bed = umockdev_testbed_new();
  gchar* sr0 = umockdev_testbed_add_device(bed, "block", "sr0", nullptr, "removable", "1", nullptr, "DEVNAME",
                                           "/dev/sr0", "DEVTYPE", "disk", "ID_CDROM", "1", "ID_CDROM_DVD", "1",
                                           "ID_BUS", "ata", nullptr);
  ASSERT_TRUE(sr0);
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());

  const std::string dir = lumi::test::MakeTempDir("traylen_drives");
  std::filesystem::create_directories(dir + "/dvd/VIDEO_TS");
  std::ofstream(dir + "/dvd/VIDEO_TS/VIDEO_TS.IFO").put('x');
  // The test bed has no node in /dev to look the device up by, so the
  // entry says the kind itself.
  std::ofstream(lumi::Root() + "/drives.map") << "E=" << dir << "/dvd|device=/dev/sr0|type=cdrom\n";
  lumi::test::StagedTraylen traylen;
  pid_t agent = -1;
  ASSERT_NO_FATAL_FAILURE(StartStagedTraylen(traylen, &agent));

  DeviceEvents events;
  CPipeClient client(&events);
  const std::u16string name = lumi::Utf8ToUtf16(lumi::UserName()) + u"_Lumidisc_ZMCAgent";
  ASSERT_EQ(client.InitConnection(name.c_str(), 10000), S_OK);
  ASSERT_EQ(client.InitPipeCallbackReceiverThread(), S_OK);

  // The client registers its callback pipe on its own thread: raise the
  // change until the event comes (bounded).
  umockdev_testbed_set_property(bed, sr0, "DISK_MEDIA_CHANGE", "1");
  umockdev_testbed_set_property(bed, sr0, "ID_CDROM_MEDIA", "1");
  {
    std::unique_lock<std::mutex> lock(events.mutex);
    for (int i = 0; i < 50 && events.changes.empty(); ++i) {
      lock.unlock();
      umockdev_testbed_uevent(bed, sr0, "change");
      lock.lock();
      events.cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return !events.changes.empty(); });
    }
    ASSERT_FALSE(events.changes.empty());
    EXPECT_EQ(events.changes.front(), (std::vector<int32_t>{0x8000, 4, 0}));
  }
  int32_t type = -1;
  EXPECT_EQ(client.GetDiscInfo(4, &type), S_OK);
  EXPECT_EQ(type, 6);

  // A USB device coming is event 4 and rescans no drive.
  gchar* usb = umockdev_testbed_add_device(bed, "usb", "1-1", nullptr, "idVendor", "04f9", "idProduct", "0042",
                                           nullptr, "DEVTYPE", "usb_device", "PRODUCT", "4f9/42/100", nullptr);
  ASSERT_TRUE(usb);
  {
    std::unique_lock<std::mutex> lock(events.mutex);
    const size_t volume_events = events.changes.size();
    for (int i = 0; i < 50 && events.interfaces.empty(); ++i) {
      lock.unlock();
      umockdev_testbed_uevent(bed, usb, "add");
      lock.lock();
      events.cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return !events.interfaces.empty(); });
    }
    ASSERT_FALSE(events.interfaces.empty());
    EXPECT_EQ(events.interfaces.front(), 0x8000);
    EXPECT_EQ(events.changes.size(), volume_events);
  }
  g_free(usb);

  client.Close();
  kill(agent, SIGTERM);
  EXPECT_EQ(traylen.Wait(agent), 0);
  g_free(sr0);
  g_object_unref(bed);
}

}  // namespace
