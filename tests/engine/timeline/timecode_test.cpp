#include <gtest/gtest.h>

#include <cstring>

#include "timeline/plm_timecode.h"
#include "timeline/plm_xml.h"

namespace {

struct Fields {
  int h, m, s, f;
};

void ExpectFields(PLMTimecode t, Fields want) {
  EXPECT_EQ(static_cast<int>(TimecodeHours(t)), want.h);
  EXPECT_EQ(static_cast<int>(TimecodeMinutes(t)), want.m);
  EXPECT_EQ(static_cast<int>(TimecodeSeconds(t)), want.s);
  EXPECT_EQ(static_cast<int>(TimecodeFrames(t)), want.f);
}

TEST(Timecode, PackedLayoutHasHoursInTheLowestByte) {
  EXPECT_EQ(TimeToTimecode(3 * 30 + 7, 30), 0x07030000u);
  EXPECT_EQ(MakeTimecode(1, 2, 3, 4), 0x04030201u);
}

TEST(Timecode, ConversionsFollowTheTruncationRules) {
  ExpectFields(TimeToTimecode(0, 30), {0, 0, 0, 0});
  ExpectFields(TimeToTimecode(3 * 30 + 7, 30), {0, 0, 3, 7});
  EXPECT_EQ(TimecodeToTime(MakeTimecode(1, 2, 3, 4), 30), 111694);
  EXPECT_EQ(TimecodeToMs(MakeTimecode(0, 0, 10, 29)), 10000);
  ExpectFields(MsToTimecode(1500, 30), {0, 0, 1, 15});
  ExpectFields(MsToTimecode(1999, 25), {0, 0, 1, 24});
  // 256 hours wrap in the hours byte.
  ExpectFields(TimeToTimecode(256LL * 3600 * 30, 30), {0, 0, 0, 0});
  ExpectFields(MsToTimecode(3723004, 30), {1, 2, 3, 0});
}

TEST(Timecode, TicksRoundTripBelow256Hours) {
  for (int64_t ticks : {0LL, 1LL, 29LL, 30LL, 1799LL, 108000LL, 256LL * 3600 * 30 - 1}) {
    EXPECT_EQ(TimecodeToTime(TimeToTimecode(ticks, 30), 30), ticks) << ticks;
  }
  EXPECT_EQ(TimecodeToTime(TimeToTimecode(1234567, 25), 25), 1234567);
}

TEST(Timecode, NegativeTicksKeepTheirLowBytesAndZeroBaseIsNoTime) {
  // -31 ticks: s = -1, frames = -1 -> bytes 0, 0, 0xFF, 0xFF.
  ExpectFields(TimeToTimecode(-31, 30), {0, 0, 0xFF, 0xFF});
  EXPECT_EQ(TimeToTimecode(100, 0), 0u);
}

// The file's time text: each field as "%02d" (three digits from 100 on),
// and back at fixed positions.
TEST(Timecode, TextIsTwoDigitsPerFieldAndReadsAtFixedPositions) {
  const struct {
    PLMTimecode timecode;
    const char* text;
  } cases[] = {
      {MakeTimecode(0, 0, 0, 0), "00:00:00:00"},
      {MakeTimecode(1, 2, 30, 29), "01:02:30:29"},
      {MakeTimecode(99, 100, 9, 255), "99:100:09:255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTimecodeText(c.timecode), c.text);
    EXPECT_EQ(FormatTimecode(c.timecode), std::u16string(c.text, c.text + std::strlen(c.text)));
  }
  EXPECT_EQ(ParseTimecode(u"01:02:30:29"), MakeTimecode(1, 2, 30, 29));
  EXPECT_EQ(ParseTimecode(u"1:2:3:4"), 0u);  // shorter than 11 characters
}

}  // namespace
