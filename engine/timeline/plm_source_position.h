// CPLMSourcePosition: the timeline position a source time code gives from
// one reading of the timeline clock (anchor ticks at anchor time code).
//
// The worker keeps the one it made until the clock or the tick base
// changes: every writer of the clock moves its version and the worker's own
// advance does not, so while the version and the base are the same, the
// anchor's side of the reckoning still holds and the position in force is
// the one the worker last advanced to. A pass then reads neither the clock
// nor the anchor again.
//
// Most passes find the source a few frames on within the whole second
// reckoned last: Step takes those with a few steps only, a forward step
// that Take would take too, and hands over the clock's word for it made
// ahead (CPLMTimelineClock::AdvanceTagged). Anything else goes to Take.
#pragma once

#include <climits>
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
        tag_(CPLMTimelineClock::TagOf(clock)) {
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

  // A step forward of at most the limit, within the whole second reckoned
  // last, from a position in force that Step may take from: true with the
  // position; false when Take must judge.
  bool Step(PLMTimecode source, int64_t* out) const {
    if ((source & kWholeSeconds) != step_whole_seconds_) return false;
    const int64_t position = whole_seconds_position_ + TimecodeFrames(source);
    *out = position;
    // In (position in force, position in force + limit]; no span while the
    // position in force is one Step does not take from.
    return static_cast<uint64_t>(position) - static_cast<uint64_t>(reading_.position) - 1 < step_span_;
  }
  // The clock's word for a position Step gave.
  uint64_t StepWord(int64_t position) const { return tag_ + static_cast<uint64_t>(position); }
  // The clock took the step Step gave.
  void Stepped(int64_t position) { reading_.position = position; }

  // 0 taken, -2 unchanged, 1 a jump of more than three seconds (refused).
  int32_t Take(PLMTimecode source, int64_t* out) {
    // Passes come many times a second: the source's hours, minutes and
    // seconds are reckoned when they change, its frames every time.
    const uint32_t whole_seconds = source & kWholeSeconds;
    if (whole_seconds != whole_seconds_) Reckon(whole_seconds, source);
    const int64_t position = whole_seconds_position_ + TimecodeFrames(source);
    *out = position;
    if (position == reading_.position) return -2;
    // More than three seconds either way (as 32-bit positions): refused;
    // the timeline holds until the anchor is set anew.
    const int64_t jump = static_cast<int64_t>(static_cast<int32_t>(position)) -
                         static_cast<int64_t>(static_cast<int32_t>(reading_.position));
    return (jump < -limit_ || jump > limit_) && reading_.position > 0 ? 1 : 0;
  }

  // The clock took the worker's advance to `position`.
  void Advanced(int64_t position) {
    reading_.position = position;
    // Step takes from a position in force whose steps stay 32-bit
    // positions of the clock's tag range, as Take and the clock judge them
    // (the whole seconds it steps within keep their last frame that far
    // too).
    step_span_ = position >= 0 && position <= INT32_MAX - limit_ ? static_cast<uint64_t>(limit_) : 0;
  }

 private:
  // Odd: the clock's version while a writer is at work, never one read.
  static constexpr uint64_t kNoVersion = ~uint64_t{0};
  // The hours, minutes and seconds of a time code; all ones is none.
  static constexpr uint32_t kWholeSeconds = 0x00FFFFFF;
  static constexpr uint32_t kNoWholeSeconds = ~uint32_t{0};
  static constexpr int64_t kLastFrame = 0xFF;

  void Reckon(uint32_t whole_seconds, PLMTimecode source) {
    whole_seconds_ = whole_seconds;
    whole_seconds_position_ = (TimecodeHours(source) * hour_ + TimecodeMinutes(source) * minute_) +
                              (TimecodeSeconds(source) * second_ + origin_);
    // Step stays within whole seconds whose positions, a limit on, are
    // still 32-bit ones: a step taken from there keeps the span.
    step_whole_seconds_ = whole_seconds_position_ <= INT32_MAX - kLastFrame - limit_ ? whole_seconds : kNoWholeSeconds;
  }

  CPLMTimelineClock::Reading reading_;
  int32_t base_ = 0;
  int64_t hour_ = 0, minute_ = 0, second_ = 0;
  int64_t limit_ = 0;  // the longest jump taken, in ticks
  uint64_t tag_ = 0;   // the clock's tag for the reading
  int64_t origin_ = 0;  // anchor ticks less the anchor time code's own
  // The last source's hours, minutes and seconds, and the position they give.
  uint32_t whole_seconds_ = kNoWholeSeconds;
  int64_t whole_seconds_position_ = 0;
  // The whole seconds Step steps within (none when they are too far on)
  // and how far it steps from the position in force (0: not at all).
  uint32_t step_whole_seconds_ = kNoWholeSeconds;
  uint64_t step_span_ = 0;
};
