// The worker's reckoning of the timeline position from the source: a
// forward step taken the short way must be one the whole judgement takes
// too, with the same position and the clock's same word.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "timeline/plm_source_position.h"
#include "timeline/plm_timeline_clock.h"

namespace {

PLMTimecode TC(uint32_t h, uint32_t m, uint32_t s, uint32_t f) { return MakeTimecode(h, m, s, f); }

// A clock anchored at `anchor_ticks` for source 00:10:00:00, the position
// in force `in_force`.
CPLMTimelineClock::Reading ClockAt(CPLMTimelineClock& clock, int64_t anchor_ticks, int64_t in_force) {
  clock.Set(anchor_ticks, in_force);
  clock.SetAnchorTimecode(TC(0, 10, 0, 0));
  return clock.Read();
}

TEST(SourcePosition, AStepIsAForwardMoveWithinTheJumpLimitThatTheWholeJudgementTakes) {
  constexpr int64_t kTop = INT32_MAX;
  const struct {
    const char* what;
    int32_t base;
    int64_t anchor_ticks, in_force;
    PLMTimecode source;
    int64_t position;  // by hand: anchor ticks + (source - 00:10:00:00) in ticks
    int32_t taken;     // 0 taken, -2 unchanged, 1 refused
    bool step;
  } cases[] = {
      {"a few frames on", 30, 0, 29, TC(0, 10, 1, 5), 35, 0, true},
      {"unchanged", 30, 0, 35, TC(0, 10, 1, 5), 35, -2, false},
      {"a step back", 30, 0, 40, TC(0, 10, 1, 5), 35, 0, false},
      {"the limit on (3 s)", 30, 0, 10, TC(0, 10, 3, 10), 100, 0, true},
      {"past the limit", 30, 0, 10, TC(0, 10, 4, 0), 120, 1, false},
      {"past the limit from 0", 30, 0, 0, TC(0, 10, 4, 0), 120, 0, false},
      {"no tick base", 0, 0, 10, TC(0, 10, 0, 11), 11, 1, false},
      // Negative positions have no word made ahead: the clock tags them.
      {"before the timeline's start", 30, -10, -5, TC(0, 10, 0, 8), -2, 0, false},
      // A whole second whose frames (up to 255) reach past the 32-bit end:
      // a step from kTop - 40 could pass it, so Take judges each there.
      {"near the 32-bit end", 30, kTop - 100, kTop - 95, TC(0, 10, 0, 60), kTop - 40, 0, false},
      // Past it the jump is reckoned on 32-bit positions and refused.
      {"across the 32-bit end", 30, kTop - 2, kTop - 2, TC(0, 10, 0, 5), kTop + 3, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPLMTimelineClock clock;
    const CPLMTimelineClock::Reading reading = ClockAt(clock, c.anchor_ticks, c.in_force);
    CPLMSourcePosition memo(reading, c.base);
    int64_t position = 0;
    EXPECT_EQ(memo.Take(c.source, &position), c.taken);
    EXPECT_EQ(position, c.position);
    // Take has reckoned the source's whole second: a step may follow.
    int64_t stepped = 0;
    ASSERT_EQ(memo.Step(c.source, &stepped), c.step);
    if (!c.step) continue;
    EXPECT_EQ(stepped, c.position);
    // The word made ahead is the one Advance stores: the clock shows the
    // step, and a writer's change voids it as it voids an advance.
    clock.AdvanceTagged(memo.StepWord(stepped));
    EXPECT_EQ(clock.Position(), c.position);
    CPLMTimelineClock other;
    ASSERT_TRUE(other.Advance(ClockAt(other, c.anchor_ticks, c.in_force), c.position));
    EXPECT_EQ(other.Read().position, clock.Read().position);
    clock.SetAnchorTimecode(TC(0, 10, 0, 0));
    EXPECT_EQ(clock.Position(), c.position);  // the writer keeps the position in force
    clock.AdvanceTagged(memo.StepWord(stepped + 1));
    EXPECT_EQ(clock.Position(), c.position);  // made from a reading the writer changed
  }
}

TEST(SourcePosition, StepsFollowOneAnotherUntilTheWholeSecondChanges) {
  CPLMTimelineClock clock;
  CPLMSourcePosition memo(ClockAt(clock, 0, 0), 30);
  int64_t position = 0;
  EXPECT_FALSE(memo.Step(TC(0, 10, 0, 1), &position));  // no whole second reckoned yet
  ASSERT_EQ(memo.Take(TC(0, 10, 0, 1), &position), 0);
  memo.Advanced(position);
  for (int64_t frame = 2; frame < 30; ++frame) {
    ASSERT_TRUE(memo.Step(TC(0, 10, 0, static_cast<uint32_t>(frame)), &position));
    ASSERT_EQ(position, frame);
    memo.Stepped(position);
  }
  EXPECT_FALSE(memo.Step(TC(0, 10, 1, 0), &position));  // the next second: Take reckons it
  ASSERT_EQ(memo.Take(TC(0, 10, 1, 0), &position), 0);
  EXPECT_EQ(position, 30);
  memo.Advanced(position);
  ASSERT_TRUE(memo.Step(TC(0, 10, 1, 1), &position));
  EXPECT_EQ(position, 31);
}

}  // namespace
