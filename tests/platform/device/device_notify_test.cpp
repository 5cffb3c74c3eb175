/*
 * Checks how USB device events become Windows device-interface names, which windows may register
 * for device notifications, and how a notification reaches them. The tests create real windows,
 * register filters for them, and then read the posted WM_DEVICECHANGE messages straight from the
 * thread's queue. Each message carries a pointer to a record, which is compared field by field.
 */
#include <gtest/gtest.h>

#include <string>

#include "device/device.h"
#include "types/hresult.h"

namespace {

TEST(UsbInterfaceName, FromTheEventsProperties) {
  struct Case {
    std::map<std::string, std::string> properties;
    const char* sysname;
    const char16_t* expected;
  };
  // In the first case the ID_ properties win over PRODUCT. In the second, "bda" is padded and
  // raised to 0BDA, the third part of PRODUCT is not used, and the sysname stands in for the
  // missing serial. With no properties at all, both ids become 0000.
  const Case cases[] = {
      {{{"ID_VENDOR_ID", "046d"}, {"ID_MODEL_ID", "c52b"}, {"ID_SERIAL_SHORT", "ABC123"}, {"PRODUCT", "1/2/3"}},
       "1-1",
       u"\\\\?\\USB#VID_046D&PID_C52B#ABC123#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
      // No udev database entry (a remove seen early): the kernel's PRODUCT.
      {{{"PRODUCT", "bda/8153/3100"}}, "2-1.4", u"\\\\?\\USB#VID_0BDA&PID_8153#2-1.4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
      // A '#' would split the name differently.
      {{{"ID_VENDOR_ID", "1d6b"}, {"ID_MODEL_ID", "0002"}, {"ID_SERIAL_SHORT", "a#b"}},
       "usb1",
       u"\\\\?\\USB#VID_1D6B&PID_0002#a_b#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
      {{}, "3-2", u"\\\\?\\USB#VID_0000&PID_0000#3-2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"},
  };
  for (const Case& c : cases) {
    lumi::DeviceEvent event;
    event.properties = c.properties;
    event.sysname = c.sysname;
    EXPECT_EQ(lumi::UsbInterfaceName(event), c.expected) << c.sysname;
  }
}

LRESULT Quiet(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// Every call registers the same class again. The result is ignored because from the second window
// on the class already exists, and that is all CreateWindowExW needs.
HWND MakeWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Quiet;
  window_class.lpszClassName = u"DeviceNotifyTest";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, u"DeviceNotifyTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// A complete, valid filter for USB devices. The tests copy it and change one field at a time, so a
// refusal can be put down to that field.
DEV_BROADCAST_DEVICEINTERFACE_W UsbFilter() {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
  return filter;
}

TEST(RegisterDeviceNotification, RefusesWhatItCannotServe) {
  HWND window = MakeWindow();
  DEV_BROADCAST_DEVICEINTERFACE_W filter = UsbFilter();
  DEV_BROADCAST_DEVICEINTERFACE_W volume = UsbFilter();
  volume.dbcc_devicetype = DBT_DEVTYP_VOLUME;
  DEV_BROADCAST_DEVICEINTERFACE_W short_record = UsbFilter();
  // 12 bytes cover only the three leading DWORDs, so the record ends before its class GUID.
  short_record.dbcc_size = 12;
  struct Case {
    HANDLE recipient;
    void* filter;
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_WINDOW_HANDLE},
      {window, &filter, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_INVALID_PARAMETER},
      {window, nullptr, DEVICE_NOTIFY_WINDOW_HANDLE, 13},
      {window, &volume, DEVICE_NOTIFY_WINDOW_HANDLE, 13},
      {window, &short_record, DEVICE_NOTIFY_WINDOW_HANDLE, 13},
  };
  for (const Case& c : cases) {
    // Cleared so that an error code left by the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(RegisterDeviceNotificationW(c.recipient, c.filter, c.flags), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  HDEVNOTIFY ok = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(UnregisterDeviceNotification(ok));
  EXPECT_FALSE(UnregisterDeviceNotification(ok));  // a stale handle is recognised
}

TEST(NotifyDeviceInterface, EachRegisteredWindowGetsARecordOfItsOwn) {
  HWND usb = MakeWindow();
  HWND all = MakeWindow();
  HWND other = MakeWindow();
  HWND gone = MakeWindow();
  DEV_BROADCAST_DEVICEINTERFACE_W filter = UsbFilter();
  ASSERT_TRUE(RegisterDeviceNotificationW(usb, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
  ASSERT_TRUE(RegisterDeviceNotificationW(all, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES));
  ASSERT_TRUE(RegisterDeviceNotificationW(gone, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
  DEV_BROADCAST_DEVICEINTERFACE_W hid = UsbFilter();
  // One changed field makes this a different GUID, so the window called other must not hear of USB
  // devices.
  hid.dbcc_classguid.Data1 = 0x4D1E55B2;  // another class
  ASSERT_TRUE(RegisterDeviceNotificationW(other, &hid, DEVICE_NOTIFY_WINDOW_HANDLE));
  // Destroyed with its registration still in place, so the notification below has to pass it over.
  DestroyWindow(gone);

  // The result counts the windows reached: usb and all. The window other asked for a different
  // class and gone no longer exists.
  EXPECT_EQ(lumi::NotifyDeviceInterface(GUID_DEVINTERFACE_USB_DEVICE, DBT_DEVICEARRIVAL, u"ab"), 2);
  std::vector<HWND> reached;
  std::vector<LPARAM> records;
  MSG msg;
  // Messages are taken off the queue without being dispatched, so Quiet does not see them and the
  // records can be examined here.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ASSERT_EQ(msg.message, WM_DEVICECHANGE);
    EXPECT_EQ(msg.wParam, DBT_DEVICEARRIVAL);
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(msg.lParam);
    // 28 bytes come before the name: three DWORDs make 12 and the GUID 16. The name "ab" and its
    // terminator add 3 * 2, for 34 in all.
    EXPECT_EQ(record->dbcc_size, 28u + 3 * 2);
    EXPECT_EQ(record->dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(record->dbcc_classguid, GUID_DEVINTERFACE_USB_DEVICE);
    EXPECT_EQ(std::u16string(record->dbcc_name), u"ab");
    reached.push_back(msg.hwnd);
    records.push_back(msg.lParam);
  }
  // The windows are reached in the order in which they registered.
  EXPECT_EQ(reached, (std::vector<HWND>{usb, all}));
  ASSERT_EQ(records.size(), 2u);
  // Both records were posted before the first was read, so different addresses mean two records
  // and not one shared by both windows.
  EXPECT_NE(records[0], records[1]);
}

}  // namespace
