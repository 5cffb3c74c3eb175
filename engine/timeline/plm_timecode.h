// Timeline time codes: the packed DVD_HMSF_TIMECODE word (hours in the
// lowest byte, then minutes, seconds, frames) and tick counts at a tick
// base. Free functions without state; divisions truncate toward zero and
// every field keeps only its low 8 bits.
#pragma once

#include <cstdint>

using PLMTimecode = uint32_t;

inline PLMTimecode MakeTimecode(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames) {
  return (hours & 0xFF) | ((minutes & 0xFF) << 8) | ((seconds & 0xFF) << 16) | ((frames & 0xFF) << 24);
}
inline uint32_t TimecodeHours(PLMTimecode t) { return t & 0xFF; }
inline uint32_t TimecodeMinutes(PLMTimecode t) { return (t >> 8) & 0xFF; }
inline uint32_t TimecodeSeconds(PLMTimecode t) { return (t >> 16) & 0xFF; }
inline uint32_t TimecodeFrames(PLMTimecode t) { return (t >> 24) & 0xFF; }

PLMTimecode MsToTimecode(int64_t ms, int32_t frames_per_second);
int64_t TimecodeToMs(PLMTimecode timecode);
PLMTimecode TimeToTimecode(int64_t ticks, int32_t ticks_per_second);
// Inline: the model's clip searches call it for every clip they pass.
inline int64_t TimecodeToTime(PLMTimecode t, int32_t ticks_per_second) {
  // 32-bit arithmetic widened with its sign, as stored projects expect.
  const uint32_t seconds = (TimecodeHours(t) * 60 + TimecodeMinutes(t)) * 60 + TimecodeSeconds(t);
  const uint32_t ticks = seconds * static_cast<uint32_t>(ticks_per_second) + TimecodeFrames(t);
  return static_cast<int32_t>(ticks);
}
// The time code `t` comes back as through its tick count at the base:
// TimeToTimecode(TimecodeToTime(t, base), base), with frames, seconds and
// minutes carried and the 32-bit wrap kept. A time code already in range
// is its own result and costs no division (a save writes every time so).
inline PLMTimecode NormalizeTimecode(PLMTimecode t, int32_t ticks_per_second) {
  const uint64_t seconds =
      (static_cast<uint64_t>(TimecodeHours(t)) * 60 + TimecodeMinutes(t)) * 60 + TimecodeSeconds(t);
  if (ticks_per_second > 0 && TimecodeFrames(t) < static_cast<uint32_t>(ticks_per_second) &&
      TimecodeMinutes(t) < 60 && TimecodeSeconds(t) < 60 &&
      seconds * static_cast<uint64_t>(ticks_per_second) + TimecodeFrames(t) <= INT32_MAX)
    return t;
  return TimeToTimecode(TimecodeToTime(t, ticks_per_second), ticks_per_second);
}
