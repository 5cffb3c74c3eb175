// The drive and disc texts the modules hand to the scripts: DriveTypeText
// for a drive type code (AgentDriveType), DiscTypeText for a disc type code
// (AgentDiscType), and the (type text, display name) pair of a drive.
// Shared by the agent client modules and the drive service module; header
// only, so each includes it by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The texts for "no answer" (no agent or service, or a failed request).
constexpr const char* kNoDriveInfoText = "No DRIVE INFO";
constexpr const char* kNoDiscInfoText = "No DISC INFO";

// A drive's display name is kept to a path field's length less one.
constexpr size_t kMaxDriveNameChars = 259;

// What the scripts get for a drive: (type text, display name), both str.
struct DriveInfoText {
  std::string type;
  std::u16string name;
};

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

// 0 (tray open or not checked), 9 (no readable medium) and every code
// outside 1 to 13 are "DISC EMPTY". The older agent client module knows no
// DVD-Audio: without `dvd_audio`, 10 is "DISC EMPTY" too.
inline const char* DiscTypeText(int32_t code, bool dvd_audio) {
  switch (code) {
    case 1:
      return "DISC AUDIOCD";
    case 2:
      return "DISC VCD10";
    case 3:
      return "DISC VCD11";
    case 4:
      return "DISC VCD20";
    case 5:
      return "DISC SVCD";
    case 6:
      return "DISC DVD_VIDEO";
    case 7:
      return "DISC DVD_VR";
    case 8:
      return "DISC DATA";
    case 10:
      return dvd_audio ? "DISC DVD_AUDIO" : "DISC EMPTY";
    case 11:
      return "DISC WMV HDDVD";
    case 12:
      return "DISC BDROM";
    case 13:
      return "DISC BDRE";
    default:
      return "DISC EMPTY";
  }
}
