// The frame's drive tables and the device changes that keep them current.
#include "agent_drives.h"

#include "common/dump_msg.h"
#include "zmc_frame.h"

namespace {

constexpr WPARAM kDeviceArrival = 0x8000;
constexpr WPARAM kDeviceRemoveComplete = 0x8004;
constexpr DWORD kBroadcastVolume = 2;
constexpr DWORD kBroadcastInterface = 5;

// The fixed head of every device broadcast, and a volume's.
struct BroadcastHeader {
  DWORD size;
  DWORD device_type;
  DWORD reserved;
};
struct VolumeBroadcast {
  DWORD size;
  DWORD device_type;
  DWORD reserved;
  DWORD unit_mask;
  WORD flags;
};

bool Handled(WPARAM code) { return code == kDeviceArrival || code == kDeviceRemoveComplete; }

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

LRESULT CAgentDrives::OnDeviceChange(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    if (!Handled(wParam) || lParam == 0) return 1;
    const auto* header = reinterpret_cast<const BroadcastHeader*>(lParam);
    if (header->device_type == kBroadcastVolume) {
      const DWORD mask = reinterpret_cast<const VolumeBroadcast*>(lParam)->unit_mask;
      // No drive named: nothing to rescan or report.
      if ((mask & 0x03FFFFFFu) == 0) return 1;
      int32_t index = 0;
      while (!(mask & (1u << index))) ++index;
      ScanDrive(index);
      PostMessageW(frame, WM_AGENT_VOLUME_CHANGE, wParam, index);
    } else if (header->device_type == kBroadcastInterface) {
      PostMessageW(frame, WM_AGENT_INTERFACE_CHANGE, wParam, 0);
    }
    return 1;
  }
  if (!sink_ || !Handled(wParam)) return 1;
  if (message == WM_AGENT_VOLUME_CHANGE) {
    const int32_t payload[4] = {3, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam), 0};
    sink_->FireEvent(3, payload, sizeof(payload));
  } else if (message == WM_AGENT_INTERFACE_CHANGE) {
    const int32_t payload[2] = {4, static_cast<int32_t>(wParam)};
    sink_->FireEvent(4, payload, sizeof(payload));
  }
  return 1;
}

bool CAgentDrives::RegisterDeviceChange(HWND) { return false; }

void CAgentDrives::UnregisterDeviceChange() {}
