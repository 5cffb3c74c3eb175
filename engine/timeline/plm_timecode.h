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
