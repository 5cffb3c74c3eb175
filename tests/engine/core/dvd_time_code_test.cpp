// Milliseconds to DVD time codes and back.
#include <gtest/gtest.h>

#include "core/dvd_time_code.h"

namespace {

// Table rows for checking both directions of the time-code conversion: 999 ms at 30 frames a
// second is 29.97 frames, cut to 29.
struct ToCode {
  uint32_t ms, fps;
  int h, m, s, f;
};

TEST(DvdTimeCode, MillisecondsTruncateToTheEarlierFrameAndHoursWrapAtOneByte) {
  const ToCode cases[] = {
      {3'723'999, 30, 1, 2, 3, 29},
      {3'723'999, 25, 1, 2, 3, 24},
      {999, 30, 0, 0, 0, 29},           // never frame 30
      {921'600'000, 30, 0, 0, 0, 0},    // 256 hours wrap to 0
      {1234, 30, 0, 0, 1, 7},
  };
  for (const ToCode& c : cases) {
    const DVD_HMSF_TIMECODE t = MsToHmsf(c.ms, c.fps);
    EXPECT_EQ(t.bHours, c.h) << c.ms;
    EXPECT_EQ(t.bMinutes, c.m) << c.ms;
    EXPECT_EQ(t.bSeconds, c.s) << c.ms;
    EXPECT_EQ(t.bFrames, c.f) << c.ms;
  }
}

TEST(DvdTimeCode, OnlyTheExact25FpsFlagCountsFramesAt25) {
  const DVD_HMSF_TIMECODE t{1, 2, 3, 29};
  // At 25 a frame lasts 40 ms, so 29 frames add 1160 ms to 3'723'000. The other flags count at 30:
  // 29 * 1000 / 30 is 966.67, cut to 966.
  EXPECT_EQ(HmsfToMs(t, 1), 3'724'160u);
  for (uint32_t flags : {0u, 2u, 3u, 4u, 8u}) EXPECT_EQ(HmsfToMs(t, flags), 3'723'966u) << flags;
}

TEST(DvdTimeCode, ARoundTripAt30LosesOnlyWhatIsBelowOneFrame) {
  EXPECT_EQ(HmsfToMs(MsToHmsf(3'723'999, 30), 2), 3'723'966u);
}

}  // namespace
