#include "timeline/plm_timecode.h"

namespace {

// Packs signed quotients by their low bytes, as the stored format does.
PLMTimecode Pack(int64_t hours, int64_t minutes, int64_t seconds, int64_t frames) {
  return MakeTimecode(static_cast<uint32_t>(hours), static_cast<uint32_t>(minutes),
                      static_cast<uint32_t>(seconds), static_cast<uint32_t>(frames));
}

}  // namespace

PLMTimecode MsToTimecode(int64_t ms, int32_t frames_per_second) {
  const int64_t s = ms / 1000;
  const int64_t r = ms % 1000;
  return Pack(s / 3600, (s / 60) % 60, s % 60, (r * frames_per_second) / 1000);
}

int64_t TimecodeToMs(PLMTimecode t) {
  return ((static_cast<int64_t>(TimecodeHours(t)) * 60 + TimecodeMinutes(t)) * 60 + TimecodeSeconds(t)) * 1000;
}

PLMTimecode TimeToTimecode(int64_t ticks, int32_t ticks_per_second) {
  if (ticks_per_second == 0) return 0;  // no base, no time (never a division by zero)
  const int64_t s = ticks / ticks_per_second;
  return Pack(s / 3600, (s / 60) % 60, s % 60, ticks % ticks_per_second);
}

