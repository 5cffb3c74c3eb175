// What the primary clip reads of the disc the engine plays: its state and
// its source time code. Inline: the worker asks both on every pass.
#pragma once

#include <cstdint>

#include "core/cmmapi.h"
#include "timeline/plm_timecode.h"

namespace plm {

inline PLMTimecode PackTimecode(const DVD_HMSF_TIMECODE& t) {
  return MakeTimecode(t.bHours, t.bMinutes, t.bSeconds, t.bFrames);
}

// 0 stopped, 1 paused, 2 running; 0 when the engine cannot tell.
inline int32_t DiscState(CMMAPI* engine) {
  int32_t state = 0;
  if (FAILED(engine->GetPlayState(1000u, &state, nullptr))) return 0;
  return state;
}

// The disc's source time code; false when the source cannot tell.
inline bool DiscPosition(CMMAPI* engine, PLMTimecode* out) {
  *out = 0;
  if (!engine->mediaInfo) return false;
  DVD_PLAYBACK_LOCATION2 location{};
  if (FAILED(engine->mediaInfo->GetCurrentLocation(&location))) return false;
  *out = PackTimecode(location.TimeCode);
  return true;
}

}  // namespace plm
