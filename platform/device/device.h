// Device and power events, from one libudev monitor thread per process.
//
// Promises:
// - StartDeviceMonitor starts the thread once per process (later calls,
//   and RegisterDeviceNotification, which starts it too, do nothing more).
//   Without a udev netlink socket it logs once and nothing is delivered.
// - A change of a power supply that is not of scope "Device" posts
//   WM_POWERBROADCAST PBT_APMPOWERSTATUSCHANGE to every top-level window of
//   the process (there is no PBT_APMBATTERYLOW, as on Vista and later).
// - A USB device ("usb"/"usb_device") added or removed posts WM_DEVICECHANGE
//   DBT_DEVICEARRIVAL (0x8000) or DBT_DEVICEREMOVECOMPLETE (0x8004) to each
//   window registered for GUID_DEVINTERFACE_USB_DEVICE (or for every class),
//   lParam a DEV_BROADCAST_DEVICEINTERFACE_W record of its own named
//   "\\?\USB#VID_vvvv&PID_pppp#<serial or bus path>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
//   the record lives until the window's thread has handled it.
// - A block device's media change or a partition's add or remove posts
//   WM_DEVICECHANGE with a DEV_BROADCAST_VOLUME to every top-level window
//   of the process, one broadcast per drive-map letter on that device
//   (drives/drives.h VolumeChangesOfBlockEvent); media changes carry
//   DBTF_MEDIA.
// - Further subsystems join through AddDeviceWatcher at any time; their
//   handlers run on the monitor thread, in event order, and must not block.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "types/guid.h"
#include "types/wintypes.h"
#include "window/window.h"

using HDEVNOTIFY = void*;

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  char16_t dbcc_name[1];
};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "the notice layout callers read");

// A volume broadcast: bit n of the unit mask is drive letter A + n.
struct DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  DWORD dbcv_unitmask;
  WORD dbcv_flags;
};
static_assert(sizeof(DEV_BROADCAST_VOLUME) == 20, "the notice layout callers read, tail padding included");
constexpr WORD DBTF_MEDIA = 0x0001;

constexpr DWORD DBT_DEVTYP_OEM = 0;
constexpr DWORD DBT_DEVTYP_VOLUME = 2;
constexpr DWORD DBT_DEVTYP_PORT = 3;
constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
constexpr DWORD DBT_DEVTYP_HANDLE = 6;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;
constexpr DWORD DEVICE_NOTIFY_SERVICE_HANDLE = 1;
constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 4;

constexpr WPARAM PBT_APMBATTERYLOW = 9;
constexpr WPARAM PBT_APMPOWERSTATUSCHANGE = 10;

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
LUMI_PLATFORM_API extern const GUID GUID_DEVINTERFACE_USB_DEVICE;

// `recipient` is a window (DEVICE_NOTIFY_WINDOW_HANDLE, optionally with
// DEVICE_NOTIFY_ALL_INTERFACE_CLASSES); `filter` a DEV_BROADCAST_DEVICEINTERFACE_W
// of at least its fixed size. Null with the last error set otherwise.
LUMI_PLATFORM_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, void* filter, DWORD flags);
LUMI_PLATFORM_API BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);

namespace lumi {

struct DeviceEvent {
  std::string action;     // "add", "remove", "change", ...
  std::string subsystem;  // "power_supply", "usb", "block", ...
  std::string devtype;    // "usb_device", "disk", ... or empty
  std::string syspath;
  std::string sysname;
  std::string devnode;    // empty when none
  std::map<std::string, std::string> properties;  // the uevent's
};
using DeviceWatcher = std::function<void(const DeviceEvent&)>;

LUMI_PLATFORM_API void StartDeviceMonitor();
// Adds a handler for one subsystem; the id for RemoveDeviceWatcher.
LUMI_PLATFORM_API int AddDeviceWatcher(const std::string& subsystem, DeviceWatcher watcher);
LUMI_PLATFORM_API void RemoveDeviceWatcher(int id);

// The device-interface record for a USB device's event: vendor and product
// from ID_VENDOR_ID/ID_MODEL_ID, else PRODUCT ("vid/pid/rev" in hex); the
// instance part is ID_SERIAL_SHORT, else the device's bus path (sysname).
LUMI_PLATFORM_API std::u16string UsbInterfaceName(const DeviceEvent& event);
// Posts WM_DEVICECHANGE `event` with a record of `name` to every window
// registered for `class_guid`; how many windows took it.
LUMI_PLATFORM_API int NotifyDeviceInterface(const GUID& class_guid, WPARAM event, const std::u16string& name);

}  // namespace lumi
