// Wall-clock time, local calendar fields and the time zone.
//
// Promises:
// - FILETIME values count 100-ns units since 1601-01-01 UTC (a "local"
//   FILETIME counts the same units from local midnight of that day).
// - Now comes from the system's real-time clock, unless a test anchors the
//   wall time: it then moves with the current clock (sync/clock.h), so a
//   virtual clock keeps it fixed.
// - The zone is the system's (TZ, /etc/localtime) unless set to a POSIX TZ
//   string such as "<+09>-9"; the setting is process-wide and every
//   conversion here goes through one lock, so a change is seen whole.
// - The time-zone bias follows Windows: UTC = local + bias, in minutes
//   (UTC+9 has bias -540).
// - Date text is strftime_l "%x" in the LC_TIME locale taken from the
//   environment (newlocale with ""), never the process's global locale; at
//   most 50 characters.
// - Dates before 1601 or beyond year 30827 are refused (false), as Windows
//   does; nothing here throws.
#pragma once

#include <cstdint>
#include <string>

#include "types/wintypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME keeps its Windows size");

LUMI_PLATFORM_API void GetSystemTimeAsFileTime(FILETIME* out);
LUMI_PLATFORM_API void GetSystemTime(SYSTEMTIME* out);
LUMI_PLATFORM_API void GetLocalTime(SYSTEMTIME* out);
LUMI_PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out);
LUMI_PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out);
LUMI_PLATFORM_API BOOL FileTimeToLocalFileTime(const FILETIME* in, FILETIME* out);
LUMI_PLATFORM_API BOOL LocalFileTimeToFileTime(const FILETIME* in, FILETIME* out);

namespace lumi {

constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kFileTimeTicksPerDay = 864000000000;
// 1970-01-01 as a FILETIME.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000;

inline int64_t FileTimeValue(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
inline FILETIME MakeFileTime(int64_t value) {
  const auto v = static_cast<uint64_t>(value);
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// Now, UTC.
LUMI_PLATFORM_API int64_t NowFileTime();
// Calendar fields of a FILETIME value taken as it stands (no zone).
LUMI_PLATFORM_API bool FileTimeToFields(int64_t value, SYSTEMTIME* out);
LUMI_PLATFORM_API bool FieldsToFileTime(const SYSTEMTIME& fields, int64_t* out);
// UTC -> local and back, in the current zone at that moment.
LUMI_PLATFORM_API bool UtcToLocalFileTime(int64_t utc, int64_t* local);
LUMI_PLATFORM_API bool LocalToUtcFileTime(int64_t local, int64_t* utc);
// Local calendar fields of a UTC FILETIME.
LUMI_PLATFORM_API bool LocalFieldsOfFileTime(int64_t utc, SYSTEMTIME* out);
// The bias (minutes, UTC = local + bias) at the moment `utc`.
LUMI_PLATFORM_API LONG TimeZoneBiasAt(int64_t utc);
// Today's local date at 00:00:00.000 as a (local) FILETIME value.
LUMI_PLATFORM_API int64_t TodayLocalMidnight();
// Short date text ("%x") of local calendar fields; empty when it cannot be
// made. At most 50 characters.
LUMI_PLATFORM_API std::u16string ShortDateText(const SYSTEMTIME& local_fields);
constexpr size_t kShortDateMaxChars = 50;

// Zone seam: a POSIX TZ string, or null/empty for the system's zone.
LUMI_PLATFORM_API void SetTimeZoneForTesting(const char* posix_tz);
// Wall-time seam: from now on the wall clock reads `utc_now` plus the time
// the current clock moves; a negative value returns to the real time.
LUMI_PLATFORM_API void SetWallTimeForTesting(int64_t utc_now);

}  // namespace lumi
