// The timeline engine's view of the player: five handlers called when
// events fall due. Each answers non-zero when the clip was prepared,
// started or stopped; only then does the engine change its active list.
#pragma once

#include <cstdint>

#include "timeline/plm_timecode.h"

class IPLMEventSink {
 public:
  virtual int32_t OnTimelineStart() = 0;
  virtual int32_t OnTimelineStop() = 0;
  virtual int32_t OnClipPrepare(int32_t track, int64_t clip_id) = 0;
  // start_offset: source position to start from, or null for the clip's
  // own; delay_ms: how long to wait before the sound starts.
  virtual int32_t OnClipStart(int32_t track, int64_t clip_id, const PLMTimecode* start_offset, int32_t delay_ms) = 0;
  // release: non-zero when the clip's player goes as well.
  virtual int32_t OnClipStop(int32_t track, int64_t clip_id, int32_t release) = 0;

 protected:
  ~IPLMEventSink() = default;
};
