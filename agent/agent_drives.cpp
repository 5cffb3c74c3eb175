// The frame's drive tables and the device changes that keep them current.
#include "agent_drives.h"

#include "common/dump_msg.h"
#include "device/device.h"
#include "zmc_frame.h"

namespace {

// Only a completed arrival or removal counts; other device-change codes are ignored.
bool Handled(WPARAM code) { return code == DBT_DEVICEARRIVAL || code == DBT_DEVICEREMOVECOMPLETE; }

}  // namespace

CAgentDrives::CAgentDrives(IPipeServerCallback* sink) : sink_(sink) {}

CAgentDrives::~CAgentDrives() { UnregisterDeviceChange(); }

void CAgentDrives::ScanDrive(int32_t index) { tables_.ScanDrive(index); }

HRESULT CAgentDrives::GetDriveInfo(int32_t lDriveNo, int32_t* driveType, BSTR* driveName) {
  return tables_.GetDriveInfo(lDriveNo, driveType, driveName);
}

HRESULT CAgentDrives::GetDiscInfo(int32_t lDriveNo, int32_t* discType) {
  return tables_.GetDiscInfo(lDriveNo, discType);
}

// Works in two passes: the broadcast rescans and posts a message to the same frame, and that
// message comes back here to fire the event. Without a sink the first pass still keeps the tables
// current.
LRESULT CAgentDrives::OnDeviceChange(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    if (!Handled(wParam) || lParam == 0) return 1;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
      const DWORD mask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask;
      // No drive named: nothing to rescan or report.
      if ((mask & 0x03FFFFFFu) == 0) return 1;
      // The mask check above guarantees a set bit from 0 to 25, so the loop ends. Mask 0x18 has
      // bits 3 and 4 set: index stops at 3, drive D, and E is not rescanned.
      int32_t index = 0;
      while (!(mask & (1u << index))) ++index;
      // The rescan comes before the post, so a receiver that asks about the drive on event 3 meets
      // tables already rescanned.
      ScanDrive(index);
      PostMessageW(frame, WM_AGENT_VOLUME_CHANGE, wParam, index);
    } else if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
      PostMessageW(frame, WM_AGENT_INTERFACE_CHANGE, wParam, 0);
    }
    return 1;
  }
  if (!sink_ || !Handled(wParam)) return 1;
  if (message == WM_AGENT_VOLUME_CHANGE) {
    // The arrival of drive D gives {3, 0x8000, 3, 0}: event number, device-change code, drive
    // index and a zero.
    const int32_t payload[4] = {3, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam), 0};
    sink_->FireEvent(3, payload, sizeof(payload));
  } else if (message == WM_AGENT_INTERFACE_CHANGE) {
    const int32_t payload[2] = {4, static_cast<int32_t>(wParam)};
    sink_->FireEvent(4, payload, sizeof(payload));
  }
  return 1;
}

bool CAgentDrives::RegisterDeviceChange(HWND frame) {
  // A repeated registration first drops the earlier handle, which would otherwise be overwritten
  // and never unregistered.
  UnregisterDeviceChange();
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
  notification_ = RegisterDeviceNotificationW(frame, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  return notification_ != nullptr;
}

void CAgentDrives::UnregisterDeviceChange() {
  if (!notification_) return;
  UnregisterDeviceNotification(notification_);
  notification_ = nullptr;
}
