/*
 * Converts between broken-down time and a second count from 1970 in a calendar where every fourth
 * year except 2100 is leap, without time zones. mktimex and gmtimex undo each other over 1970 to
 * 2105. time_rtc passes the local clock through both. gmtimex and stime return static buffers that
 * the next call overwrites.
 */
#include "TIME_RTC.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint64_t kDay = 86400;
constexpr int kLastYear = 2105;
constexpr unsigned char kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Only 2100 is exempted, since 1970 to 2105 holds no other century year.
bool IsLeapYear(long year) { return year % 4 == 0 && year != 2100; }

std::uint64_t DaysOfMonth(int month, long year) {
  return kMonthDays[month] + (month == 1 && IsLeapYear(year) ? 1 : 0);
}

}  // namespace

std::uint64_t mktimex(const struct tm* t) {
  const long year = t->tm_year + 1900L;
  std::int64_t seconds = t->tm_sec + t->tm_min * 60LL + t->tm_hour * 3600LL +
                         (t->tm_mday - 1LL) * static_cast<std::int64_t>(kDay);
  for (int month = 0; month < t->tm_mon && month < 12; ++month)
    seconds += DaysOfMonth(month, year) * kDay;
  if (year > 1970) {
    // Counted, not looped: a garbage year must not keep the caller waiting.
    std::int64_t leapYears = (year - 1) / 4 - 1969 / 4;
    if (year > 2100) --leapYears;
    seconds += ((year - 1970) * 365 + leapYears) * static_cast<std::int64_t>(kDay);
  }
  return static_cast<std::uint64_t>(seconds);
}

struct tm* gmtimex(std::uint64_t seconds) {
  static struct tm record;
  std::memset(&record, 0, sizeof record);

  long year = 1970;
  // Seconds past the end of 2105 leave year at 2106, and because the month loop stops at 11 they
  // pile up in tm_mday of December.
  while (year <= kLastYear) {
    const std::uint64_t yearSeconds = (IsLeapYear(year) ? 366 : 365) * kDay;
    if (seconds < yearSeconds) break;
    seconds -= yearSeconds;
    ++year;
  }
  int month = 0;
  while (month < 11 && seconds >= DaysOfMonth(month, year) * kDay) {
    seconds -= DaysOfMonth(month, year) * kDay;
    ++month;
  }
  record.tm_year = static_cast<int>(year - 1900);
  record.tm_mon = month;
  record.tm_mday = static_cast<int>(seconds / kDay + 1);
  seconds %= kDay;
  record.tm_hour = static_cast<int>(seconds / 3600);
  record.tm_min = static_cast<int>(seconds / 60 % 60);
  record.tm_sec = static_cast<int>(seconds % 60);
  return &record;
}

std::uint64_t time_rtc(struct tm* t) {
  const time_t now = time(nullptr);
  struct tm local;
  std::memset(&local, 0, sizeof local);
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // The local fields are counted as if they were this calendar's own time, so the result includes
  // the zone offset instead of removing it.
  const std::uint64_t seconds = mktimex(&local);
  if (t != nullptr) *t = *gmtimex(seconds);
  return seconds;
}

const char* stime(std::uint64_t seconds) {
  static char text[20];
  const struct tm* t = gmtimex(seconds);
  // Seconds beyond 2106 give day counts too wide for the 19 characters: cut them.
  char wide[80];
  std::snprintf(wide, sizeof wide, "%04d-%02d-%02d %02d:%02d:%02d", t->tm_year + 1900,
                t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
  std::memcpy(text, wide, sizeof text - 1);
  text[sizeof text - 1] = 0;
  return text;
}
