// CPLMSourcePosition: the timeline position a source time code gives from
// one reading of the timeline clock (anchor ticks at anchor time code).
//
// The worker keeps the one it made until the clock or the tick base
// changes: every writer of the clock moves its version and the worker's own
// advance does not, so while the version and the base are the same, the
// anchor's side of the reckoning still holds and the position in force is
// the one the worker last advanced to. A pass then reads neither the clock
// nor the anchor again, and from the source's answer to the position there
// are a few steps only, the source's terms summed side by side.
#pragma once

#include <cstdint>

#include "timeline/plm_timecode.h"
#include "timeline/plm_timeline_clock.h"

class CPLMSourcePosition {
 public:
  // Made from no reading: holds for no clock.
  CPLMSourcePosition() { reading_.version = kNoVersion; }
  CPLMSourcePosition(const CPLMTimelineClock::Reading& clock, int32_t base)
      : reading_(clock),
        base_(base),
        hour_(int64_t{3600} * base),
        minute_(int64_t{60} * base),
        second_(base),
        limit_(base > 0 ? int64_t{3} * base : 0),
        jump_window_(static_cast<uint64_t>(2 * limit_)) {
    origin_ = clock.anchor_ticks - (TimecodeHours(clock.anchor_timecode) * hour_ +
                                    TimecodeMinutes(clock.anchor_timecode) * minute_ +
                                    TimecodeSeconds(clock.anchor_timecode) * second_ +
                                    TimecodeFrames(clock.anchor_timecode));
    Advanced(clock.position);
  }

  // Whether it still holds for the clock at `version` with tick base `base`.
  bool Holds(uint64_t version, int32_t base) const { return version == reading_.version && base == base_; }
  // The reading it was made from, with the position in force.
  const CPLMTimelineClock::Reading& reading() const { return reading_; }

  // 0 taken, -2 unchanged, 1 a jump of more than three seconds (refused).
  int32_t Take(PLMTimecode source, int64_t* out) {
    // Passes come many times a second: the source's hours, minutes and
    // seconds are reckoned when they change, its frames every time.
    const uint32_t whole_seconds = source & kWholeSeconds;
    if (__builtin_expect(whole_seconds != whole_seconds_, 0)) {
      whole_seconds_ = whole_seconds;
      whole_seconds_position_ = (TimecodeHours(source) * hour_ + TimecodeMinutes(source) * minute_) +
                                (TimecodeSeconds(source) * second_ + origin_);
    }
    const int64_t position = whole_seconds_position_ + TimecodeFrames(source);
    *out = position;
    if (position == reading_.position) return -2;
    // More than three seconds either way: refused; the timeline holds
    // until the anchor is set anew. The jump (as 32-bit positions) lies in
    // [-limit, limit] when it is at most twice the limit above -limit.
    const int64_t above_floor = static_cast<int64_t>(static_cast<int32_t>(position)) - jump_floor_;
    return static_cast<uint64_t>(above_floor) > jump_window_ && reading_.position > 0 ? 1 : 0;
  }

  // The clock took the worker's advance to `position`.
  void Advanced(int64_t position) {
    reading_.position = position;
    jump_floor_ = static_cast<int64_t>(static_cast<int32_t>(position)) - limit_;
  }

 private:
  // Odd: the clock's version while a writer is at work, never one read.
  static constexpr uint64_t kNoVersion = ~uint64_t{0};
  // The hours, minutes and seconds of a time code; all ones is none.
  static constexpr uint32_t kWholeSeconds = 0x00FFFFFF;
  static constexpr uint32_t kNoWholeSeconds = ~uint32_t{0};

  CPLMTimelineClock::Reading reading_;
  int32_t base_ = 0;
  int64_t hour_ = 0, minute_ = 0, second_ = 0;
  int64_t limit_ = 0;  // the longest jump taken, in ticks
  uint64_t jump_window_ = 0;
  int64_t origin_ = 0;      // anchor ticks less the anchor time code's own
  int64_t jump_floor_ = 0;  // the position in force as a jump is reckoned, less the limit
  // The last source's hours, minutes and seconds, and the position they give.
  uint32_t whole_seconds_ = kNoWholeSeconds;
  int64_t whole_seconds_position_ = 0;
};
