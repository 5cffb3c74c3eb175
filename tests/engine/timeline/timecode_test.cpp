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

// A time code comes back as its tick count gives it: fields in range stay,
// overflowing ones carry, the 32-bit tick count wraps.
TEST(Timecode, NormalizedTimecodesCarryAndWrapAsTheirTicks) {
  const struct {
    PLMTimecode in;
    int32_t base;
    PLMTimecode out;
  } cases[] = {
      {MakeTimecode(1, 2, 3, 4), 30, MakeTimecode(1, 2, 3, 4)},
      {MakeTimecode(255, 59, 59, 29), 30, MakeTimecode(255, 59, 59, 29)},
      {MakeTimecode(0, 0, 59, 30), 30, MakeTimecode(0, 1, 0, 0)},
      {MakeTimecode(0, 59, 60, 0), 30, MakeTimecode(1, 0, 0, 0)},
      {MakeTimecode(0, 75, 0, 0), 25, MakeTimecode(1, 15, 0, 0)},
      {MakeTimecode(0, 0, 0, 200), 256, MakeTimecode(0, 0, 0, 200)},
      {MakeTimecode(1, 0, 0, 0), 0, 0},
      // 921599 s at 3000 ticks is past 2^31: -1530170296 ticks, that is
      // -510056 s and -2296 ticks, kept by their low bytes.
      {MakeTimecode(255, 59, 59, 0), 3000, MakeTimecode(115, 216, 200, 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeTimecode(c.in, c.base), c.out) << std::hex << c.in << " at " << std::dec << c.base;
  }
  // The shortcut for fields in range gives what the round trip through the
  // tick count gives, also at every edge of the range and of the 32 bits.
  const uint32_t edges[] = {0, 1, 58, 59, 60, 61, 99, 100, 254, 255};
  for (const int32_t base : {1, 24, 25, 30, 255, 256, 2330, 2331, 3000, 65535, -30}) {
    for (const uint32_t h : edges) {
      for (const uint32_t m : edges) {
        for (const uint32_t sec : edges) {
          for (const uint32_t f : {0u, 23u, 29u, 30u, 254u, 255u}) {
            const PLMTimecode t = MakeTimecode(h, m, sec, f);
            ASSERT_EQ(NormalizeTimecode(t, base), TimeToTimecode(TimecodeToTime(t, base), base))
                << h << ":" << m << ":" << sec << ":" << f << " at " << base;
          }
        }
      }
    }
  }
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
      {MakeTimecode(255, 255, 255, 255), "255:255:255:255"},
      {MakeTimecode(100, 0, 10, 100), "100:00:10:100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTimecodeText(c.timecode), c.text);
    EXPECT_EQ(FormatTimecode(c.timecode), std::u16string(c.text, c.text + std::strlen(c.text)));
  }
  EXPECT_EQ(ParseTimecode(u"01:02:30:29"), MakeTimecode(1, 2, 30, 29));
  EXPECT_EQ(ParseTimecode(u"1:2:3:4"), 0u);  // shorter than 11 characters
}

}  // namespace
