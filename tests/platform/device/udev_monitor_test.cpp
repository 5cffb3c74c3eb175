// The udev paths against umockdev's test bed: supplies and a USB device are
// made by the test and their uevents raised through libumockdev.
#include <gtest/gtest.h>
#include <umockdev.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device/device.h"
#include "power/power.h"
#include "sync/sync.h"

namespace {

// One recorded message. The handle and numbers are kept as delivered, and name stays empty unless
// a WM_DEVICECHANGE came with a record behind lparam.
struct Seen {
  HWND window;
  UINT message;
  WPARAM wparam;
  std::u16string name;  // of a device-interface record
};
// Filled by Record and counted by WaitForSeen. A test clears it between phases, so each expected
// size counts only what that phase's uevents caused.
std::vector<Seen> g_seen;

// Window procedure of the test windows. Only the two message kinds under test are recorded, since
// anything else, such as creation messages, would upset the exact counts the tests assert. The
// name is copied during the call, so a Seen holds no pointer into the sender's record.
LRESULT Record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_POWERBROADCAST || message == WM_DEVICECHANGE) {
    std::u16string name;
    if (message == WM_DEVICECHANGE && lparam) {
      name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lparam)->dbcc_name;
    }
    g_seen.push_back({window, message, wparam, name});
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Registers the class on every call and ignores the result, so a second call relies on the class
// already being there. A null parent makes a top-level window; passing a parent is how the first
// test gets a window that broadcasts must skip.
HWND MakeWindow(HWND parent = nullptr) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Record;
  window_class.lpszClassName = u"UdevTest";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, u"UdevTest", u"", 0, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
}

class UdevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bed_ = umockdev_testbed_new();
    // Each add_device call takes two lists after the parent, sysfs attributes and then uevent
    // properties, and each list needs its own closing nullptr.
    ac_ = umockdev_testbed_add_device(bed_, "power_supply", "AC", nullptr, "type", "Mains", "online", "0", nullptr,
                                      "POWER_SUPPLY_ONLINE", "0", nullptr);
    battery_ = umockdev_testbed_add_device(bed_, "power_supply", "BAT0", nullptr, "type", "Battery", "capacity", "42",
                                           "status", "Discharging", nullptr, "POWER_SUPPLY_CAPACITY", "42", nullptr);
    // No uevent properties here: the first nullptr ends the attributes and the second ends an
    // empty property list.
    usb_c_ = umockdev_testbed_add_device(bed_, "power_supply", "ucsi-source-psy-USBC000:001", nullptr, "type", "USB",
                                         "online", "0", nullptr, nullptr);
    // The scope "Device" marks this as the battery of a peripheral. Its 3 % differs from BAT0's 42
    // %, so a status that picked the wrong supply would show in the number.
    mouse_ = umockdev_testbed_add_device(bed_, "power_supply", "hidpp_battery_0", nullptr, "type", "Battery", "scope",
                                         "Device", "capacity", "3", nullptr, "POWER_SUPPLY_SCOPE", "Device", nullptr);
    receiver_ = umockdev_testbed_add_device(bed_, "usb", "1-2", nullptr, "idVendor", "046d", "idProduct", "c52b",
                                            nullptr, "DEVTYPE", "usb_device", "PRODUCT", "46d/c52b/1211",
                                            "ID_VENDOR_ID", "046d", "ID_MODEL_ID", "c52b", "ID_SERIAL_SHORT",
                                            "0000A1B2", nullptr);
    ASSERT_TRUE(ac_ && battery_ && usb_c_ && mouse_ && receiver_);
    // The test bed stands for /sys only with umockdev's library preloaded.
    ASSERT_EQ(access("/sys/class/power_supply/hidpp_battery_0/scope", R_OK), 0) << "umockdev is not preloaded";
    // Started last, when the devices exist and the access check has shown that /sys is the test
    // bed. Without that check the monitor would run against the machine's own devices.
    lumi::StartDeviceMonitor();
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so some paths may still be null.
    // g_free accepts null, while g_object_unref does not, hence the test on bed_.
    for (gchar* path : {ac_, battery_, usb_c_, mouse_, receiver_}) g_free(path);
    if (bed_) g_object_unref(bed_);
  }

  // Handles this thread's messages until `count` have been seen (5 s of
  // real time at most: the events come from the monitor thread).
  void WaitForSeen(size_t count) {
    // The count is the total size of g_seen, not a number of further messages. The 5000 ms limit
    // applies to one wait and starts afresh after each batch of input. A timeout only leaves the
    // loop and reports nothing, so callers assert the size afterwards; that assertion also catches
    // surplus messages handled in the same pump.
    while (g_seen.size() < count) {
      if (MsgWaitForInput(5000) != WAIT_OBJECT_0) break;
      lumi::PumpMessages();
    }
  }

  UMockdevTestbed* bed_ = nullptr;
  gchar* ac_ = nullptr;
  gchar* battery_ = nullptr;
  gchar* usb_c_ = nullptr;
  gchar* mouse_ = nullptr;
  gchar* receiver_ = nullptr;
};

TEST_F(UdevTest, PowerChangesReachEveryTopLevelWindowButNotForADevicesOwnBattery) {
  HWND first = MakeWindow();
  HWND second = MakeWindow();
  MakeWindow(first);  // a child gets nothing
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
  // Only the first window registers, so the receiver's arrival gives exactly one message and can
  // serve as an end marker.
  ASSERT_TRUE(RegisterDeviceNotificationW(first, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));

  SYSTEM_POWER_STATUS status{};
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  EXPECT_EQ(status.ACLineStatus, 0);
  EXPECT_EQ(status.BatteryLifePercent, 42);  // never the mouse's 3 %

  // The mouse's battery changes: nothing; the USB receiver marks the end.
  umockdev_testbed_uevent(bed_, mouse_, "change");
  // Nothing can be waited for when no message is expected, so a second event with a visible result
  // follows. Had the mouse's change been broadcast, g_seen[0] would be a WM_POWERBROADCAST instead
  // of this arrival.
  umockdev_testbed_uevent(bed_, receiver_, "add");
  WaitForSeen(1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, WM_DEVICECHANGE);

  // The battery runs down, then the USB-C supply comes online.
  g_seen.clear();
  // The attribute is changed before the uevent is raised, so the new value is already there when
  // the event is handled and the status is read again.
  umockdev_testbed_set_attribute(bed_, battery_, "capacity", "4");
  umockdev_testbed_uevent(bed_, battery_, "change");
  // One message for each top-level window, sent without any registration. The child would make it
  // three.
  WaitForSeen(2);
  ASSERT_EQ(g_seen.size(), 2u);
  for (const Seen& seen : g_seen) {
    EXPECT_EQ(seen.message, WM_POWERBROADCAST);
    EXPECT_EQ(seen.wparam, PBT_APMPOWERSTATUSCHANGE);
  }
  // The broadcast reaches the windows in the order they were created.
  EXPECT_EQ(g_seen[0].window, first);
  EXPECT_EQ(g_seen[1].window, second);
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  EXPECT_EQ(status.ACLineStatus, 0);
  EXPECT_EQ(status.BatteryLifePercent, 4);

  g_seen.clear();
  // AC stays at "0" throughout, so a line status of 1 can come only from the USB-C supply.
  umockdev_testbed_set_attribute(bed_, usb_c_, "online", "1");
  umockdev_testbed_uevent(bed_, usb_c_, "change");
  WaitForSeen(2);
  ASSERT_EQ(g_seen.size(), 2u);
  ASSERT_TRUE(GetSystemPowerStatus(&status));
  EXPECT_EQ(status.ACLineStatus, 1);
}

TEST_F(UdevTest, UsbDevicesArriveAndLeaveOnlyForRegisteredWindows) {
  HWND registered = MakeWindow();
  HWND unregistered = MakeWindow();
  ASSERT_TRUE(unregistered);
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
  HDEVNOTIFY notification = RegisterDeviceNotificationW(registered, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_TRUE(notification);

  // Built from the receiver's properties: vendor 046d and model c52b in upper case, then the short
  // serial, then the GUID of the USB device interface class in lower case.
  const std::u16string name = u"\\\\?\\USB#VID_046D&PID_C52B#0000A1B2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  umockdev_testbed_uevent(bed_, receiver_, "add");
  umockdev_testbed_uevent(bed_, receiver_, "remove");
  WaitForSeen(2);
  // Two messages in all, both with the same name. If the unregistered window were told as well,
  // there would be four.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].window, registered);
  EXPECT_EQ(g_seen[0].message, WM_DEVICECHANGE);
  EXPECT_EQ(g_seen[0].wparam, DBT_DEVICEARRIVAL);
  EXPECT_EQ(g_seen[0].name, name);
  EXPECT_EQ(g_seen[1].wparam, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(g_seen[1].name, name);

  // Unregistered: a later arrival reaches nobody, while a power change
  // (which needs no registration) still comes.
  g_seen.clear();
  ASSERT_TRUE(UnregisterDeviceNotification(notification));
  umockdev_testbed_uevent(bed_, receiver_, "add");
  // The power change doubles as the end marker: it goes to both windows, which makes two messages.
  // An arrival still delivered after unregistering would come first and fail the check on
  // g_seen[0].
  umockdev_testbed_uevent(bed_, ac_, "change");
  WaitForSeen(2);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, WM_POWERBROADCAST);
  EXPECT_EQ(g_seen[1].message, WM_POWERBROADCAST);
}

TEST_F(UdevTest, WatchersOfFurtherSubsystemsJoinWhileTheMonitorRuns) {
  // Added after SetUp has started the monitor, and for a subsystem that none of the fixture's
  // devices belongs to.
  gchar* disk = umockdev_testbed_add_device(bed_, "block", "sr0", nullptr, "size", "0", nullptr, "DEVTYPE", "disk",
                                            "DEVNAME", "/dev/sr0", nullptr);
  ASSERT_TRUE(disk);
  HWND window = MakeWindow();
  // The callback runs for events from the monitor thread, so it posts to the window instead of
  // touching g_seen, which the test thread reads. The window is captured by value, and the lparam
  // of 0 keeps Record from looking for a name.
  lumi::AddDeviceWatcher("block", [window](const lumi::DeviceEvent& event) {
    if (event.devtype == "disk" && event.action == "change") PostMessageW(window, WM_DEVICECHANGE, 0x7, 0);
  });
  umockdev_testbed_uevent(bed_, disk, "change");
  WaitForSeen(1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].wparam, 0x7u);
  // TearDown frees only the fixture's own five paths, so this one is released here.
  g_free(disk);
}

}  // namespace
