/*
 * Pins two contracts: the text given for a drive type code, where a code outside the known range,
 * negative ones included, falls back to one common text, and the virtual-table position of the
 * media server's methods, which callers reach by number rather than by name.
 */
#include <gtest/gtest.h>

#include <string>

#include "PyDrivor/media_server_info.h"
#include "PyRelayorDisc/drive_type_text.h"
#include "vtable_slot.h"

TEST(DriveTypeText, EveryCodeHasItsText) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, "DRIVE UNKNOWN"}, {1, "DRIVE REMOVABLE"}, {2, "DRIVE FIXED"},  {3, "DRIVE REMOTE"},
      {4, "DRIVE RAMDISK"}, {5, "DRIVE CDROM"},     {6, "DRIVE USB"},    {7, "DRIVE UNKNOWN"},
      {8, "DRIVE UNKNOWN"}, {99, "DRIVE UNKNOWN"},  {-1, "DRIVE UNKNOWN"}, {INT32_MIN, "DRIVE UNKNOWN"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(DriveTypeText(c.code)), c.text) << c.code;
  EXPECT_STREQ(kNoDriveInfoText, "No DRIVE INFO");
}

TEST(MediaServerInfo, GetDriveInfoIsSlot104) {
  EXPECT_EQ(VtableSlot(&IMediaServerInfo::QueryInterface), 0u);
  EXPECT_EQ(VtableSlot(&IMediaServerInfo::Reserved3), 3u);
  // The last placeholder sits directly before GetDriveInfo, so a placeholder lost or added
  // anywhere shifts both of these checks.
  EXPECT_EQ(VtableSlot(&IMediaServerInfo::Reserved103), 103u);
  EXPECT_EQ(VtableSlot(&IMediaServerInfo::GetDriveInfo), 104u);
}
