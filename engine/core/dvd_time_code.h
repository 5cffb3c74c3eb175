// Conversions between milliseconds and DVD time codes, shared by the
// adapters, the engine's primary slots and the timeline player.
#pragma once

#include <cstdint>

#include "media/dvd_interfaces.h"

// Milliseconds to a time code at `fps` frames per second. Every division
// truncates (a time between two frames gives the earlier one); the hours
// are one byte, so 256 hours and more wrap.
inline DVD_HMSF_TIMECODE MsToHmsf(uint32_t ms, uint32_t fps) {
  DVD_HMSF_TIMECODE t{};
  const uint32_t seconds = ms / 1000;
  t.bHours = static_cast<BYTE>(seconds / 3600);
  t.bMinutes = static_cast<BYTE>(seconds / 60 % 60);
  t.bSeconds = static_cast<BYTE>(seconds % 60);
  t.bFrames = static_cast<BYTE>(static_cast<uint64_t>(ms % 1000) * fps / 1000);
  return t;
}

// A time code to milliseconds: 25 frames per second when the time-code
// flags are exactly the 25-fps flag (1), else 30; the frame term truncates.
inline uint32_t HmsfToMs(const DVD_HMSF_TIMECODE& t, uint32_t flags) {
  const uint32_t fps = flags == 1 ? 25 : 30;
  return ((static_cast<uint32_t>(t.bHours) * 60 + t.bMinutes) * 60 + t.bSeconds) * 1000 +
         static_cast<uint32_t>(t.bFrames) * 1000 / fps;
}
