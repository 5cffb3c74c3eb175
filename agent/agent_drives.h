// CAgentDrives: the frame's drive and disc tables (drive index 0 = A to
// 25 = Z) and the device notifications that keep them current. The frame
// owns one; the pipe server's receiver threads read the tables through the
// frame's GetDriveInfo and GetDiscInfo while the window thread rescans.
#pragma once

#include <cstdint>

#include "device/device.h"
#include "drive_tables.h"
#include "pipe_server_callback.h"
#include "types/bstr.h"
#include "types/hresult.h"
#include "window/window.h"

class CAgentDrives {
 public:
  // Events 3 and 4 are queued through the sink's FireEvent.
  explicit CAgentDrives(IPipeServerCallback* sink);
  ~CAgentDrives();
  CAgentDrives(const CAgentDrives&) = delete;
  CAgentDrives& operator=(const CAgentDrives&) = delete;

  // Rescans one drive index, or all 26 (tables cleared first) for -1.
  void ScanDrive(int32_t index);
  // The USB device-interface notification of the frame window, kept from
  // the window's creation to its destruction.
  bool RegisterDeviceChange(HWND frame);
  void UnregisterDeviceChange();
  // WM_DEVICECHANGE, WM_AGENT_VOLUME_CHANGE (1038) and
  // WM_AGENT_INTERFACE_CHANGE (1039) reaching the frame; answers 1. A volume
  // broadcast rescans its lowest drive and posts 1038 to the frame (a unit
  // mask naming no drive is ignored); a device-interface broadcast posts
  // 1039; those posts queue events 3 and 4.
  // Any program of the session can post these to the frame over the bus, so
  // an lParam is an address to read only when this process's device
  // notification put it there.
  LRESULT OnDeviceChange(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);
  // E_FAIL when the index has no table entry.
  HRESULT GetDriveInfo(int32_t lDriveNo, int32_t* driveType, BSTR* driveName);
  HRESULT GetDiscInfo(int32_t lDriveNo, int32_t* discType);

 private:
  IPipeServerCallback* sink_;
  CDriveTables tables_;
  HDEVNOTIFY notification_ = nullptr;
};
