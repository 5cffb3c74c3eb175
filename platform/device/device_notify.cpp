// Device-interface notifications for windows (RegisterDeviceNotification).
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "device/device.h"
#include "types/hresult.h"
#include "types/text.h"

// UsbInterfaceName spells this GUID out again as text; the two must stay equal.
const GUID GUID_DEVINTERFACE_USB_DEVICE = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

namespace {

struct Registration {
  HWND window;
  GUID class_guid;
  bool all_classes;
};

std::mutex g_lock;
// Handles are ids, never addresses: a stale handle is recognised.
std::map<uintptr_t, Registration>& Registrations() {
  // Not destroyed at exit, because the detached monitor thread may still look up registrations
  // then.
  static auto* registrations = new std::map<uintptr_t, Registration>;
  return *registrations;
}
// Starts at 1, since id 0 would be returned as a null handle, which means failure.
uintptr_t g_next_id = 1;

constexpr DWORD kErrorInvalidData = 13;  // ERROR_INVALID_DATA
constexpr size_t kFixedSize = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, void* filter, DWORD flags) {
  if ((flags & DEVICE_NOTIFY_SERVICE_HANDLE) || (flags & ~(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);  // only window recipients exist here
    return nullptr;
  }
  HWND window = static_cast<HWND>(recipient);
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const auto* header = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
  // The name is not needed here, so a filter that stops before dbcc_name passes; the type is
  // checked even when all classes are asked for.
  if (!header || header->dbcc_size < kFixedSize || header->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
    SetLastError(kErrorInvalidData);
    return nullptr;
  }
  // Started before the registration is stored, so an event raised after the handle is returned is
  // not missed. Without udev, registering still succeeds.
  lumi::StartDeviceMonitor();
  std::lock_guard<std::mutex> hold(g_lock);
  const uintptr_t id = g_next_id++;
  Registrations()[id] = Registration{window, header->dbcc_classguid, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0};
  return reinterpret_cast<HDEVNOTIFY>(id);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Ids are not reused, so a second call with the same handle lands here instead of ending someone
  // else's registration.
  if (Registrations().erase(reinterpret_cast<uintptr_t>(notification)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace lumi {

// Picks the windows under g_lock and posts after releasing it. A window registered twice gets two
// messages; the result counts the posts that were accepted.
int NotifyDeviceInterface(const GUID& class_guid, WPARAM event, const std::u16string& name) {
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto it = Registrations().begin(); it != Registrations().end();) {
      if (!IsWindow(it->second.window)) {  // its window is gone: the registration goes too
        it = Registrations().erase(it);
        continue;
      }
      if (it->second.all_classes || it->second.class_guid == class_guid) windows.push_back(it->second.window);
      ++it;
    }
  }
  int posted = 0;
  for (HWND window : windows) {
    // The extra unit is the closing zero: "abc" adds (3 + 1) * 2 = 8 bytes to the fixed part.
    const size_t size = kFixedSize + (name.size() + 1) * sizeof(char16_t);
    auto bytes = std::make_shared<std::vector<uint8_t>>(size, 0);
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes->data());
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_classguid = class_guid;
    std::memcpy(bytes->data() + kFixedSize, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    // Shares ownership of the vector while pointing at its bytes, so the record lives as long as a
    // message holds it.
    std::shared_ptr<const void> payload(bytes, bytes->data());
    if (PostMessageWithPayload(window, WM_DEVICECHANGE, event, std::move(payload))) ++posted;
  }
  return posted;
}

std::u16string UsbInterfaceName(const DeviceEvent& event) {
  auto property = [&](const char* key) {
    const auto it = event.properties.find(key);
    return it == event.properties.end() ? std::string() : it->second;
  };
  unsigned vendor = 0, product = 0;
  const std::string vendor_id = property("ID_VENDOR_ID"), model_id = property("ID_MODEL_ID");
  if (!vendor_id.empty() && !model_id.empty()) {
    vendor = static_cast<unsigned>(std::strtoul(vendor_id.c_str(), nullptr, 16));
    product = static_cast<unsigned>(std::strtoul(model_id.c_str(), nullptr, 16));
  } else {
    // A PRODUCT of "1a2b/3c/100" gives VID_1A2B and PID_003C; with no match both stay 0.
    std::sscanf(property("PRODUCT").c_str(), "%x/%x", &vendor, &product);
  }
  std::string instance = property("ID_SERIAL_SHORT");
  if (instance.empty()) instance = event.sysname;
  // '#' separates the parts of the name; it cannot stand inside one.
  for (char& c : instance) {
    // The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and so
    // below 0x20.
    if (c == '#' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  char head[64];
  std::snprintf(head, sizeof(head), "\\\\?\\USB#VID_%04X&PID_%04X#", vendor & 0xFFFF, product & 0xFFFF);
  return Utf8ToUtf16(std::string(head) + instance + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

}  // namespace lumi
