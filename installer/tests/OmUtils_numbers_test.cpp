/*
 * Unit checks of the number, size-text, float-text, day-value, Windows-name and version-text
 * helpers. Each test feeds fixed inputs to one helper family and compares the returned value or
 * text; none of them shares state with another.
 */
#include "OmUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace om;

TEST(Numbers, RangesAndRandoms)
{
    // EnsureRange clamps at both ends: -5 below 0 gives 0, and 50 above 10 gives 10.
    EXPECT_EQ(EnsureRange(-5, 0, 10), 0);
    EXPECT_EQ(EnsureRange(50, 0, 10), 10);
    EXPECT_EQ(Min64(-1, 1), -1);
    EXPECT_EQ(Max64(INT64_C(1) << 40, 1), INT64_C(1) << 40);
    EXPECT_DOUBLE_EQ(ClampFloat(2.5, 0, 1), 1);
    for (int i = 0; i < 50; ++i) {
        // The bounds are given with the larger one first, and the result must still lie between
        // them, both ends included, over 50 draws.
        const int64_t r = RandomInRange(100000, 10000);
        EXPECT_GE(r, 10000);
        EXPECT_LE(r, 100000);
    }
    // Equal bounds leave only one possible value.
    EXPECT_EQ(RandomInRange(3, 3), 3);
    EXPECT_EQ(IfThenText(false, "a", "b"), "b");
}

TEST(Numbers, TextToInt64RejectsWhatIsNoNumber)
{
    EXPECT_EQ(TextToInt64(" -42 ", 0), -42);
    // Both int64 extremes parse exactly, while one past the maximum gives the default 7 instead of
    // wrapping around.
    EXPECT_EQ(TextToInt64("9223372036854775807", 0), INT64_MAX);
    EXPECT_EQ(TextToInt64("-9223372036854775808", 0), INT64_MIN);
    EXPECT_EQ(TextToInt64("9223372036854775808", 7), 7);
    // Trailing letters, empty text and a lone sign all fall back to the default, but blanks around
    // a number are accepted (" -42 ").
    EXPECT_EQ(TextToInt64("12a", 7), 7);
    EXPECT_EQ(TextToInt64("", 7), 7);
    EXPECT_EQ(TextToInt64("-", 7), 7);
}

TEST(SizeTexts, ThousandsSeparatorsOnlyBetweenDigits)
{
    // Separators go between digits only, in groups of three counted left from the point or the
    // end: "-4567" becomes "-4,567", and ".5" and "456.7" stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"456.7", "456.7"},   {"4567.8", "4,567.8"}, {"45678.9", "45,678.9"},
        {"4567890", "4,567,890"}, {"-456.7", "-456.7"}, {"-4567", "-4,567"}, {".5", ".5"},
        {"123", "123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThousandsText(c.first), c.second) << c.first;
}

TEST(SizeTexts, SizeTextRoundsUpWithoutDecimals)
{
    // Each case gives a value, the unit to divide it by, the decimals wanted, whether to add
    // separators, and the text expected.
    struct Case {
        double value, unit;
        int decimals;
        bool thousands;
        std::string expected;
    } const cases[] = {
        {1, 1024, 0, false, "1"},         {0, 1024, 0, false, "0"},
        {1025, 1024, 0, false, "2"},      {1536, 1024, 2, false, "1.50"},
        {1536, 1024, 1, false, "1.5"},    {1536, 1024, 7, false, "1.5"},
        {5242880, 1048576, 3, false, "5.000"}, {4096.0 * 1048576, 1024, 0, true, "4,194,304"},
    };
    // Without decimals the quotient is rounded up, so 1025/1024, just over 1, gives "2" while 0
    // stays "0"; seven requested decimals still give "1.5", and 4096*1048576/1024 = 4194304 gets
    // its separators.
    for (const Case& c : cases)
        EXPECT_EQ(SizeText(c.value, c.unit, c.decimals, c.thousands), c.expected) << c.value;
    // 226999581 is about 216.48 units of 1048576, shown with one decimal as "216.5"; 2048 over
    // 1024 is exactly "2".
    EXPECT_EQ(MBText(226999581, 1, false), "216.5");
    EXPECT_EQ(KBText(2048, 0, false), "2");
}

TEST(FloatTexts, TextToFloatTakesCommaOrPoint)
{
    // A lone comma acts as the decimal point ("1,5" is 1.5), but when a point is also present the
    // comma is a thousands separator ("1,234.5").
    EXPECT_DOUBLE_EQ(TextToFloat("1,5", 0), 1.5);
    EXPECT_DOUBLE_EQ(TextToFloat("1,234.5", 0), 1234.5);
    EXPECT_DOUBLE_EQ(TextToFloat(" 2.25 ", 0), 2.25);
    // Text that is not a finite number, "inf" included, returns the default.
    EXPECT_DOUBLE_EQ(TextToFloat("abc", -1), -1);
    EXPECT_DOUBLE_EQ(TextToFloat("", -1), -1);
    EXPECT_DOUBLE_EQ(TextToFloat("inf", -1), -1);
}

TEST(FloatTexts, FloatTextStripsZerosAndPoint)
{
    // With false every requested decimal stays ("1.500"); with true, trailing zeros and then a
    // bare point are dropped, so 100 stays "100", 0 stays "0" and 0.5 becomes ".5".
    EXPECT_EQ(FloatText(1.5, 3, false), "1.500");
    EXPECT_EQ(FloatText(12.5, 2, true), "12.5");
    EXPECT_EQ(FloatText(100, 2, true), "100");
    EXPECT_EQ(FloatText(0, 2, true), "0");
    EXPECT_EQ(FloatText(0.5, 2, true), ".5");
    EXPECT_EQ(FloatText(100, 0, true), "100");
}

TEST(Dates, DayValuesDecodeAndFormat)
{
    // 2026-03-05 14:07:09 is day 46086 since 1899-12-30.
    const double day = EncodeDayValue({2026, 3, 5, 14, 7, 9, 0});
    // Only the floor is compared, because the time of day sits in the fraction.
    EXPECT_DOUBLE_EQ(std::floor(day), 46086);
    EXPECT_EQ(DateText(day), "05-MAR-2026");
    EXPECT_EQ(DateTimeText(" ", day), "05-MAR-2026 14:07:09");
    // LogTimeText puts the day first, then the month and a two-digit year.
    EXPECT_EQ(LogTimeText(day), "05/03/26 14:07:09");
    EXPECT_EQ(DateText(0), "30-DEC-1899");
    EXPECT_EQ(DateText(-50), "30-DEC-1899");              // limited to 0
    // Here DayValue halves its argument, 2e7 giving 1e7, while a negative argument yields the
    // current day value instead.
    EXPECT_DOUBLE_EQ(DayValue(2e7), 10000000);
    // A leap day in a century year divisible by 400 survives the encoding.
    EXPECT_EQ(DateText(EncodeDayValue({2000, 2, 29, 0, 0, 0, 0})), "29-FEB-2000");
    // 999 milliseconds don't push the last second of a day into the next day.
    EXPECT_EQ(LogTimeText(EncodeDayValue({1999, 12, 31, 23, 59, 59, 999})), "31/12/99 23:59:59");
    EXPECT_GT(DayValue(-1), 46000);                         // now
}

// One row of the name table: the version record fields, the 64-bit and server flags, and the name
// and code expected.
struct NameCase {
    unsigned platform, major, minor, build;
    bool is64, server;
    const char* name;
    uint32_t code;
};

TEST(WindowsNames, LaterRulesOverrideEarlierOnes)
{
    // The platform field picks the family first, then major, minor and build refine it: on 4.10,
    // build 2222 gives "98" and 3000 gives "ME". The 64-bit and server flags pick variants such as
    // "7.64" or "2008R2.64", and an unknown NT major such as 11 falls back to "NTx" with code 8.
    const NameCase cases[] = {
        {0, 3, 1, 0, false, false, "32S", 0},
        {1, 4, 0, 950, false, false, "95", 1},
        {1, 4, 10, 2222, false, false, "98", 2},
        {1, 4, 10, 3000, false, false, "ME", 4},
        {1, 4, 90, 3000, false, false, "ME", 4},
        {1, 4, 20, 0, false, false, "9x", 1},
        {2, 4, 0, 1381, false, false, "NT", 8},
        {2, 5, 1, 2600, false, false, "XP", 32},
        {2, 5, 2, 3790, true, false, "XP.64", 256},
        {2, 6, 0, 6002, false, true, "2008", 4096},
        {2, 6, 0, 6002, true, true, "2008.64", 8192},
        {2, 6, 1, 7601, true, false, "7.64", 2048},
        {2, 6, 1, 7601, true, true, "2008R2.64", 0x4000},
        {2, 6, 3, 9600, true, true, "2012R2.64", 0x100000},
        {2, 10, 0, 19045, false, false, "10", 0x200000},
        {2, 10, 0, 19045, true, false, "10.64", 0x400000},
        {2, 11, 0, 1, false, false, "NTx", 8},
    };
    for (const NameCase& c : cases) {
        // The service-pack text of the record must come through unchanged.
        const WindowsNameInfo info = WindowsNameOf({c.platform, c.major, c.minor, c.build, "SP1"}, c.is64, c.server);
        EXPECT_EQ(info.name, c.name) << c.major << "." << c.minor;
        EXPECT_EQ(info.code, c.code) << c.major << "." << c.minor;
        EXPECT_EQ(info.servicePack, "SP1");
    }
    // The version text is "major.minor", taken from the record.
    EXPECT_EQ(WindowsNameOf({2, 6, 2, 9200, ""}, false, false).version, "6.2");
}

TEST(VersionTexts, PartsArePaddedAndCut)
{
    // Parts split at commas or points and are padded to the given width (2 turns 1 into "01"). The
    // part count is fixed by the third argument, so extra parts are cut and missing ones become 0;
    // a leading "v" is skipped, and empty text gives zeros.
    EXPECT_EQ(VersionText("1,2,3,4", 2, 3), "01.02.03");
    EXPECT_EQ(VersionText("1.2.3.4", 0, 4), "1.2.3.4");
    EXPECT_EQ(VersionText("v6.3.9600", 1, 4), "6.3.9600.0");
    EXPECT_EQ(VersionText("", 1, 2), "0.0");
    unsigned major = 0, minor = 0, build = 0;
    // Blanks after the commas are skipped and a fourth number is ignored, but fewer than three
    // numbers make the parse fail.
    EXPECT_TRUE(ParseVersionTriple("10, 0, 19041, 1", major, minor, build));
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 19041u);
    EXPECT_FALSE(ParseVersionTriple("6.3", major, minor, build));
}

} // namespace
