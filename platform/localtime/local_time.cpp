/*
 * Converts between FILETIME ticks (100 ns since 1601), calendar fields and local time, and
 * supplies the current time. Calendar conversions are plain arithmetic on day numbers, while zone
 * offsets come from the C library through OffsetAtUtc. The Win32 functions at the end are thin
 * wrappers that check pointers and call the lumi functions. Two separate locks guard the shared
 * state, one for the process time zone and one for the wall time that tests can set.
 */
#include "localtime/local_time.h"

#include <locale.h>
#include <stdlib.h>
#include <time.h>

#include <mutex>
#include <optional>

#include "sync/clock.h"
#include "types/text.h"

namespace lumi {
namespace {

// TZ and tzset are process-wide: every conversion that reads the zone, and
// every change of it, holds this lock.
std::mutex& ZoneLock() {
  static std::mutex lock;
  return lock;
}

// A wall time set by a test: the UTC ticks at the moment of setting and the reading of
// CurrentClock at that moment. WallLock guards it.
struct WallAnchor {
  bool set = false;
  int64_t utc = 0;
  uint64_t clock_ms = 0;
};
std::mutex& WallLock() {
  static std::mutex lock;
  return lock;
}
WallAnchor& Wall() {
  static WallAnchor anchor;
  return anchor;
}

// Limits for both directions of the field conversion. FILETIME counts from the start of 1601, and
// 30827 is the last year SYSTEMTIME allows.
constexpr int64_t kMinYear = 1601;
constexpr int64_t kMaxYear = 30827;

// Rounds down where plain division rounds toward zero, which matters for moments before 1970: -1
// tick lies in second -1, not in second 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so that a leap day is the last day of its year; January and
  // February belong to the year before.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // (153 * n + 2) / 5 is the number of days before the nth month from March: 0, 31, 61, 92 and so
  // on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // 0000-03-01. That date gives era 4 and day 135080 in it: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// UTC offset in seconds (local = utc + offset) at the moment `unix_seconds`.
std::optional<long> OffsetAtUtc(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm fields {};
  std::lock_guard<std::mutex> guard(ZoneLock());
  // Fails when the year does not fit the tm fields; callers must treat a missing offset apart from
  // an offset of 0.
  if (!localtime_r(&t, &fields)) return std::nullopt;
  return fields.tm_gmtoff;
}

}  // namespace

int64_t NowFileTime() {
  {
    std::lock_guard<std::mutex> guard(WallLock());
    const WallAnchor& anchor = Wall();
    if (anchor.set) {
      const uint64_t now_ms = CurrentClock().NowMs();
      // The difference is taken unsigned and then read as signed, so a clock that went back gives
      // a negative step. 1500 ms later adds 15,000,000 ticks.
      const int64_t moved = static_cast<int64_t>(now_ms - anchor.clock_ms);
      return anchor.utc + moved * 10000;
    }
  }
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kFileTimeUnixEpoch + static_cast<int64_t>(ts.tv_sec) * kFileTimeTicksPerSecond + ts.tv_nsec / 100;
}

// Leaves the output untouched on failure. Parts of a millisecond are dropped, so converting back
// may give a slightly smaller value.
bool FileTimeToFields(int64_t value, SYSTEMTIME* out) {
  if (!out || value < 0) return false;
  const int64_t days_since_1601 = value / kFileTimeTicksPerDay;
  const int64_t rest = value % kFileTimeTicksPerDay;
  const int64_t unix_days = days_since_1601 + DaysFromCivil(1601, 1, 1);
  int64_t year;
  unsigned month, day;
  CivilFromDays(unix_days, &year, &month, &day);
  if (year < kMinYear || year > kMaxYear) return false;
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  // 1601-01-01 was a Monday.
  out->wDayOfWeek = static_cast<WORD>((days_since_1601 + 1) % 7);
  const int64_t ms = rest / 10000;
  out->wHour = static_cast<WORD>(ms / 3600000);
  out->wMinute = static_cast<WORD>(ms / 60000 % 60);
  out->wSecond = static_cast<WORD>(ms / 1000 % 60);
  out->wMilliseconds = static_cast<WORD>(ms % 1000);
  return true;
}

// Refuses fields out of range instead of carrying them over, and ignores wDayOfWeek.
bool FieldsToFileTime(const SYSTEMTIME& f, int64_t* out) {
  if (!out) return false;
  if (f.wYear < kMinYear || f.wYear > kMaxYear || f.wMonth < 1 || f.wMonth > 12 || f.wDay < 1 || f.wHour > 23 ||
      f.wMinute > 59 || f.wSecond > 59 || f.wMilliseconds > 999)
    return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (f.wYear % 4 == 0 && f.wYear % 100 != 0) || f.wYear % 400 == 0;
  // Safe to index only because the month was checked above. February has 29 days in 2000 but 28 in
  // 1900.
  const unsigned month_days = kDays[f.wMonth - 1] + (f.wMonth == 2 && leap ? 1 : 0);
  if (f.wDay > month_days) return false;
  const int64_t days = DaysFromCivil(f.wYear, f.wMonth, f.wDay) - DaysFromCivil(1601, 1, 1);
  const int64_t ms = ((static_cast<int64_t>(f.wHour) * 60 + f.wMinute) * 60 + f.wSecond) * 1000 + f.wMilliseconds;
  *out = days * kFileTimeTicksPerDay + ms * 10000;
  return true;
}

bool UtcToLocalFileTime(int64_t utc, int64_t* local) {
  if (!local || utc < 0) return false;
  const int64_t unix_seconds = FloorDiv(utc - kFileTimeUnixEpoch, kFileTimeTicksPerSecond);
  const auto offset = OffsetAtUtc(unix_seconds);
  if (!offset) return false;
  const int64_t value = utc + static_cast<int64_t>(*offset) * kFileTimeTicksPerSecond;
  // In a zone west of UTC the first hours of 1601 would fall before the start of FILETIME.
  if (value < 0) return false;
  *local = value;
  return true;
}

bool LocalToUtcFileTime(int64_t local, int64_t* utc) {
  if (!utc || local < 0) return false;
  // The offset at the local moment read as UTC, then once more at the
  // moment that gives, settles both sides of a zone change.
  const int64_t local_seconds = FloorDiv(local - kFileTimeUnixEpoch, kFileTimeTicksPerSecond);
  auto offset = OffsetAtUtc(local_seconds);
  if (!offset) return false;
  // With New York's spring change at 07:00 UTC, local 03:30 first finds -5 h, which points to
  // 08:30 UTC; there the offset is -4 h, and the result is 07:30 UTC.
  offset = OffsetAtUtc(local_seconds - *offset);
  if (!offset) return false;
  const int64_t value = local - static_cast<int64_t>(*offset) * kFileTimeTicksPerSecond;
  if (value < 0) return false;
  *utc = value;
  return true;
}

bool LocalFieldsOfFileTime(int64_t utc, SYSTEMTIME* out) {
  int64_t local = 0;
  return UtcToLocalFileTime(utc, &local) && FileTimeToFields(local, out);
}

// The sign is the Windows one, UTC = local + bias, in minutes: an offset of -18000 s gives 300. An
// unknown offset gives 0, the same as UTC.
LONG TimeZoneBiasAt(int64_t utc) {
  const auto offset = OffsetAtUtc(FloorDiv(utc - kFileTimeUnixEpoch, kFileTimeTicksPerSecond));
  return offset ? static_cast<LONG>(-*offset / 60) : 0;
}

// The result is in local ticks, not UTC, and is 0 when the local time cannot be found.
int64_t TodayLocalMidnight() {
  int64_t local = 0;
  if (!UtcToLocalFileTime(NowFileTime(), &local)) return 0;
  return local - local % kFileTimeTicksPerDay;
}

std::u16string ShortDateText(const SYSTEMTIME& f) {
  struct tm fields {};
  fields.tm_year = f.wYear - 1900;
  fields.tm_mon = f.wMonth - 1;
  fields.tm_mday = f.wDay;
  fields.tm_wday = f.wDayOfWeek;
  fields.tm_hour = f.wHour;
  fields.tm_min = f.wMinute;
  fields.tm_sec = f.wSecond;
  // A locale object of its own takes the date format from the environment without touching the
  // process locale; "C" is the fallback when the environment names an unusable one.
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!locale) locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (!locale) return {};
  char buffer[256];
  // Returns 0 if the text does not fit, which makes the result empty.
  const size_t n = strftime_l(buffer, sizeof(buffer), "%x", &fields, locale);
  freelocale(locale);
  std::u16string text = Utf8ToUtf16(std::string_view(buffer, n));
  if (text.size() > kShortDateMaxChars) text.resize(kShortDateMaxChars);
  return text;
}

void SetTimeZoneForTesting(const char* posix_tz) {
  static bool saved = false;
  static std::optional<std::string> original;
  std::lock_guard<std::mutex> guard(ZoneLock());
  if (!saved) {
    // The original is kept once, before the first change, so later calls cannot mistake a test
    // zone for it. The optional tells an unset TZ from an empty one.
    if (const char* tz = getenv("TZ")) original = tz;
    saved = true;
  }
  if (posix_tz && *posix_tz) {
    setenv("TZ", posix_tz, 1);
  } else if (original) {
    setenv("TZ", original->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Needed under the same lock, since localtime_r is not required to read a changed TZ by itself.
  tzset();
}

void SetWallTimeForTesting(int64_t utc_now) {
  std::lock_guard<std::mutex> guard(WallLock());
  WallAnchor& anchor = Wall();
  // A negative time switches back to the system clock.
  anchor.set = utc_now >= 0;
  anchor.utc = utc_now;
  anchor.clock_ms = CurrentClock().NowMs();
}

}  // namespace lumi

void GetSystemTimeAsFileTime(FILETIME* out) {
  if (out) *out = lumi::MakeFileTime(lumi::NowFileTime());
}

void GetSystemTime(SYSTEMTIME* out) {
  // If the conversion fails, the caller's structure keeps its old contents.
  if (out) lumi::FileTimeToFields(lumi::NowFileTime(), out);
}

void GetLocalTime(SYSTEMTIME* out) {
  if (out) lumi::LocalFieldsOfFileTime(lumi::NowFileTime(), out);
}

BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out) {
  // A null output is caught by FileTimeToFields.
  return in && lumi::FileTimeToFields(lumi::FileTimeValue(*in), out) ? TRUE : FALSE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out) {
  // Converting into a local value first leaves the caller's output unchanged on failure.
  int64_t value = 0;
  if (!in || !out || !lumi::FieldsToFileTime(*in, &value)) return FALSE;
  *out = lumi::MakeFileTime(value);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* in, FILETIME* out) {
  int64_t value = 0;
  if (!in || !out || !lumi::UtcToLocalFileTime(lumi::FileTimeValue(*in), &value)) return FALSE;
  *out = lumi::MakeFileTime(value);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* in, FILETIME* out) {
  int64_t value = 0;
  if (!in || !out || !lumi::LocalToUtcFileTime(lumi::FileTimeValue(*in), &value)) return FALSE;
  *out = lumi::MakeFileTime(value);
  return TRUE;
}
