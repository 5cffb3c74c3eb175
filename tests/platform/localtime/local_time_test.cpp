/*
 * Checks the conversions between 64-bit tick counts, calendar fields and local time, then the
 * current time and the short date text built on them. The fixture puts the process in a fixed
 * UTC+9 zone and the C.UTF-8 locale before each test. It takes the wall time, zone and locale
 * overrides back afterwards, because they are process-wide and would leak into later tests. Tests
 * that need another zone or locale replace the override in their own body and leave the cleanup to
 * TearDown.
 */
#include "localtime/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "sync/clock.h"

namespace {

// 2026-12-17 20:00:00 UTC, 2026-12-18 00:00 and 2026-12-31 00:00 (as
// FILETIME values worked out from the day count since 1601).
constexpr int64_t kDec17At20Utc = 134420112000000000;
constexpr int64_t kDec18Midnight = 134420256000000000;
constexpr int64_t kDec31Midnight = 134431488000000000;
// A tick is 100 ns, so an hour is 3600 * 10000000 ticks.
constexpr int64_t kHour = 36000000000;

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // POSIX zone strings give the offset to add to local time to reach UTC, so "-9" means nine
    // hours ahead of UTC.
    lumi::SetTimeZoneForTesting("<+09>-9");
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    lumi::SetWallTimeForTesting(-1);
    lumi::SetTimeZoneForTesting(nullptr);
    unsetenv("LC_ALL");
  }
};

TEST_F(LocalTimeTest, CalendarFieldsRoundTrip) {
  struct Case {
    int64_t value;
    WORD year, month, day, hour, minute, second, ms, weekday;
  };
  // The third row adds 12345670000 ticks, or 1234.567 s, to 23:00, which gives 23:20:34.567.
  // Weekdays count from Sunday as 0, so 4 is Thursday.
  const Case cases[] = {
      {0, 1601, 1, 1, 0, 0, 0, 0, 1},
      {lumi::kFileTimeUnixEpoch, 1970, 1, 1, 0, 0, 0, 0, 4},
      {kDec31Midnight + 23 * kHour + 12345670000, 2026, 12, 31, 23, 20, 34, 567, 4},
      {kDec17At20Utc, 2026, 12, 17, 20, 0, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st{};
    ASSERT_TRUE(lumi::FileTimeToFields(c.value, &st)) << c.value;
    EXPECT_EQ(st.wYear, c.year);
    EXPECT_EQ(st.wMonth, c.month);
    EXPECT_EQ(st.wDay, c.day);
    EXPECT_EQ(st.wHour, c.hour);
    EXPECT_EQ(st.wMinute, c.minute);
    EXPECT_EQ(st.wSecond, c.second);
    EXPECT_EQ(st.wMilliseconds, c.ms);
    EXPECT_EQ(st.wDayOfWeek, c.weekday);
    int64_t back = -1;
    ASSERT_TRUE(lumi::FieldsToFileTime(st, &back));
    EXPECT_EQ(back, c.value);
  }
}

TEST_F(LocalTimeTest, RefusesImpossibleFields) {
  // The third SYSTEMTIME member is the weekday and the fourth is the day, so this is 29 February
  // 2027, not a leap year.
  SYSTEMTIME feb29{2027, 2, 0, 29, 0, 0, 0, 0};
  int64_t out = 0;
  EXPECT_FALSE(lumi::FieldsToFileTime(feb29, &out));
  // One day before the epoch of 1601 would need a negative tick count.
  SYSTEMTIME early{1600, 12, 0, 31, 0, 0, 0, 0};
  EXPECT_FALSE(lumi::FieldsToFileTime(early, &out));
  SYSTEMTIME st{};
  EXPECT_FALSE(lumi::FileTimeToFields(-1, &st));
  FILETIME negative = lumi::MakeFileTime(-5);
  FILETIME local{};
  EXPECT_FALSE(FileTimeToLocalFileTime(&negative, &local));
}

TEST_F(LocalTimeTest, FixedZoneConvertsBothWays) {
  // The bias is in minutes and is what is added to local time to get UTC, so it is negative east
  // of Greenwich.
  EXPECT_EQ(lumi::TimeZoneBiasAt(kDec17At20Utc), -540);
  int64_t local = 0;
  ASSERT_TRUE(lumi::UtcToLocalFileTime(kDec17At20Utc, &local));
  EXPECT_EQ(local, kDec17At20Utc + 9 * kHour);
  int64_t utc = 0;
  ASSERT_TRUE(lumi::LocalToUtcFileTime(local, &utc));
  EXPECT_EQ(utc, kDec17At20Utc);
  SYSTEMTIME st{};
  ASSERT_TRUE(lumi::LocalFieldsOfFileTime(kDec17At20Utc, &st));
  EXPECT_EQ(st.wDay, 18);
  EXPECT_EQ(st.wHour, 5);
}

TEST_F(LocalTimeTest, ZoneWithSummerTimeHasBiasOfTheMoment) {
  // Summer time runs from the last Sunday of March to the last Sunday of October.
  lumi::SetTimeZoneForTesting("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(lumi::TimeZoneBiasAt(134129520000000000), -60);   // 2026-01-15 12:00 UTC
  EXPECT_EQ(lumi::TimeZoneBiasAt(134273808000000000), -120);  // 2026-07-01 12:00 UTC
  int64_t utc = 0;
  ASSERT_TRUE(lumi::LocalToUtcFileTime(134273808000000000 + 2 * kHour, &utc));
  EXPECT_EQ(utc, 134273808000000000);
}

TEST_F(LocalTimeTest, WallTimeFollowsTheCurrentClock) {
  lumi::ScopedVirtualClock clock(5000);
  // The wall time is tied to the reading of the virtual clock at this moment: the 5000 ms already
  // on it do not count, but the 1500 ms advanced below appear as 15000000 ticks.
  lumi::SetWallTimeForTesting(kDec17At20Utc);
  EXPECT_EQ(lumi::NowFileTime(), kDec17At20Utc);
  // 20:00 UTC is 05:00 on the 18th in UTC+9: today is the 18th.
  EXPECT_EQ(lumi::TodayLocalMidnight(), kDec18Midnight);
  clock.clock().Advance(1500);
  EXPECT_EQ(lumi::NowFileTime(), kDec17At20Utc + 15000000);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(now.wHour, 5);
  EXPECT_EQ(now.wSecond, 1);
  EXPECT_EQ(now.wMilliseconds, 500);
}

TEST_F(LocalTimeTest, ShortDateTextUsesTheEnvironmentsLcTime) {
  SYSTEMTIME st{};
  ASSERT_TRUE(lumi::FileTimeToFields(kDec31Midnight, &st));
  EXPECT_EQ(lumi::ShortDateText(st), u"12/31/26");
  setenv("LC_ALL", "no_such_locale.UTF-8", 1);
  EXPECT_EQ(lumi::ShortDateText(st), u"12/31/26");  // falls back to "C"
}

}  // namespace
