// Time helpers: seconds since 1970-01-01 00:00:00 in the tool's own calendar,
// without any time zone (years 1970 to 2105; 2100 is a common year).
#pragma once

#include <cstdint>
#include <ctime>

// Seconds of a broken-down time (seconds, minutes, hours, day, month, year used).
std::uint64_t mktimex(const struct tm* t);
// Broken-down form of seconds in a static record overwritten by the next call;
// weekday, day of year and daylight flag are 0.
struct tm* gmtimex(std::uint64_t seconds);
// The local wall-clock time counted as seconds in this calendar; t (if given)
// receives its broken-down form.
std::uint64_t time_rtc(struct tm* t);
// "YYYY-MM-DD hh:mm:ss" of seconds, in a static buffer overwritten by the next call.
const char* stime(std::uint64_t seconds);
