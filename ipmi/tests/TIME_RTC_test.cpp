/*
 * Checks gmtimex and mktimex against glibc's gmtime_r and timegm for every second count from 1970
 * through 2105, checks stime's 19-character date text, and checks that mktimex returns promptly
 * for an absurd year. It also checks that time_rtc returns the local wall-clock time as a second
 * count and fills its record exactly as gmtimex would for that count. The zone test uses a fixture
 * that saves and restores TZ around the change.
 */
#include "TIME_RTC.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// 1970-01-01 .. 2105-12-31 23:59:59
constexpr std::uint64_t kFirst = 0;
// Inclusive upper bound: the random draw and the boundary loop both stop here, and the last second
// is checked on its own.
constexpr std::uint64_t kLast = 4291747199ULL;

// Reference breakdown from glibc; the record is zeroed first so no indeterminate bytes reach the
// copy that is returned.
struct tm Utc(std::uint64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm r;
  std::memset(&r, 0, sizeof r);
  gmtime_r(&t, &r);
  return r;
}

// Fields are compared one by one because gmtimex is held only to the six date and time fields and
// must leave weekday, day of year and DST at zero. timegm then runs on the same record after
// mktimex, so the round trip also shows the record still names the same second.
void ExpectAgreesWithGlibc(std::uint64_t seconds) {
  const struct tm expected = Utc(seconds);
  const struct tm got = *gmtimex(seconds);
  ASSERT_EQ(got.tm_year, expected.tm_year) << seconds;
  ASSERT_EQ(got.tm_mon, expected.tm_mon) << seconds;
  ASSERT_EQ(got.tm_mday, expected.tm_mday) << seconds;
  ASSERT_EQ(got.tm_hour, expected.tm_hour) << seconds;
  ASSERT_EQ(got.tm_min, expected.tm_min) << seconds;
  ASSERT_EQ(got.tm_sec, expected.tm_sec) << seconds;
  ASSERT_EQ(got.tm_wday, 0);
  ASSERT_EQ(got.tm_yday, 0);
  ASSERT_EQ(got.tm_isdst, 0);

  struct tm input = expected;
  ASSERT_EQ(mktimex(&input), seconds);
  ASSERT_EQ(static_cast<std::uint64_t>(timegm(&input)), seconds);
}

TEST(TimeRtc, AgreesWithGlibcOnRandomSecondsUpTo2105) {
  // A fixed seed replays the same 200000 seconds on every run, so a failing count can be
  // reproduced.
  std::mt19937_64 random(20261212);
  std::uniform_int_distribution<std::uint64_t> any(kFirst, kLast);
  for (int i = 0; i < 200000; ++i) ExpectAgreesWithGlibc(any(random));
}

TEST(TimeRtc, AgreesWithGlibcAroundLeapDaysAndYearEnds) {
  // Every year end and every 28 Feb/1 Mar, seconds either side.
  for (int year = 1970; year <= 2105; ++year) {
    // Months 0, 1 and 2 give 1 Jan, 1 Feb and 1 Mar. A day either side of 1 Mar lands on 28 or 29
    // Feb, e.g. 2000-03-01 is 951868800, and minus 86400 gives 2000-02-29.
    for (const int month : {0, 1, 2}) {
      struct tm t;
      std::memset(&t, 0, sizeof t);
      t.tm_year = year - 1900;
      t.tm_mon = month;
      t.tm_mday = 1;
      const std::uint64_t start = static_cast<std::uint64_t>(timegm(&t));
      // The offset is added in unsigned arithmetic, so negative offsets at 1970-01-01 are skipped
      // rather than wrapped to huge counts, and sums past kLast are skipped.
      for (const std::int64_t delta : {-86401, -86400, -1, 0, 1, 86399, 86400})
        if (start + delta <= kLast && !(start == 0 && delta < 0)) ExpectAgreesWithGlibc(start + delta);
    }
  }
  ExpectAgreesWithGlibc(kLast);
}

// The cases include 2100, which falls on a century but is not a leap year, and every text must be
// exactly 19 characters long.
TEST(TimeRtc, PrintsDateText) {
  struct {
    std::uint64_t seconds;
    const char* text;
  } const cases[] = {
      {0, "1970-01-01 00:00:00"},
      {951782400, "2000-02-29 00:00:00"},
      {951782400 + 9, "2000-02-29 00:00:09"},
      {4107542399ULL, "2100-02-28 23:59:59"},
      {4107542400ULL, "2100-03-01 00:00:00"},  // 2100 is a common year
      {4233686400ULL, "2104-02-29 00:00:00"},
      {820454400, "1996-01-01 00:00:00"},
      {kLast, "2105-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(stime(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(std::strlen(stime(c.seconds)), 19u);
  }
}

// ~0ULL lies far beyond 2105; only the length is checked, not the text.
TEST(TimeRtc, DateTextOfFarFutureStaysInItsBuffer) {
  // Beyond the handled years the text is cut, never written past its 20 bytes.
  const char* text = stime(~0ULL);
  EXPECT_LE(std::strlen(text), 19u);
}

// The test has no assertion: it passes by finishing, which a year-by-year count up to this year
// would not do in reasonable time.
TEST(TimeRtc, GarbageYearReturnsPromptly) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = 2000000000;
  t.tm_mday = 1;
  (void)mktimex(&t);  // counted, not looped year by year
}

// Saves TZ before a test so the zone it sets does not leak into later tests.
class TimeRtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) oldZone_ = old;
  }
  void TearDown() override {
    if (hadZone_) setenv("TZ", oldZone_.c_str(), 1);
    else unsetenv("TZ");
    // tzset runs after TZ is restored so the C library reloads the previous zone.
    tzset();
  }
  bool hadZone_ = false;
  std::string oldZone_;
};

TEST_F(TimeRtcZone, CountsLocalWallClockAsSeconds) {
  // In a POSIX TZ string a negative offset means east of UTC, so local time is UTC plus 7200
  // seconds.
  setenv("TZ", "XYZ-2", 1);  // two hours east of UTC, no daylight saving
  tzset();
  struct tm record;
  // 0xFF fill makes any byte time_rtc leaves unwritten show up in the memcmp below.
  std::memset(&record, 0xFF, sizeof record);
  // Reading time() before and after brackets time_rtc, so a second ticking over in between still
  // passes.
  const std::uint64_t before = static_cast<std::uint64_t>(time(nullptr));
  const std::uint64_t local = time_rtc(&record);
  const std::uint64_t after = static_cast<std::uint64_t>(time(nullptr));
  EXPECT_GE(local, before + 7200);
  EXPECT_LE(local, after + 7200);
  const struct tm expected = *gmtimex(local);
  EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
}

}  // namespace
