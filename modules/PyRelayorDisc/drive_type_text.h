// DriveTypeText: the text the modules hand to the scripts for a drive type
// code (AgentDriveType). Shared by the agent client module and the drive
// service module; header only, so each includes it by path.
#pragma once

#include <cstdint>

// The text for "no answer" (no agent or service, or a failed request).
constexpr const char* kNoDriveInfoText = "No DRIVE INFO";

// 1 removable, 2 fixed, 3 remote, 4 RAM disk, 5 optical, 6 USB disk; 0
// (unknown), 7 (IEEE 1394 disk) and every other code, negative ones too,
// are "DRIVE UNKNOWN".
inline const char* DriveTypeText(int32_t code) {
  switch (code) {
    case 1:
      return "DRIVE REMOVABLE";
    case 2:
      return "DRIVE FIXED";
    case 3:
      return "DRIVE REMOTE";
    case 4:
      return "DRIVE RAMDISK";
    case 5:
      return "DRIVE CDROM";
    case 6:
      return "DRIVE USB";
    default:
      return "DRIVE UNKNOWN";
  }
}
