// Numbers, size and float texts, dates, clock, Windows version names, version texts.
#include "OmUtils.h"

#include "OmSUB.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>

namespace om {

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

// If low is above high, a value below low is raised to low and then lowered to high, so high wins.
int64_t EnsureRange(int64_t value, int64_t low, int64_t high)
{
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return value;
}

// A NaN value fails both comparisons and comes back unchanged.
double ClampFloat(double value, double low, double high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// The upper bound comes first. The result lies in low..high inclusive, and a high equal to or
// below low gives low.
int64_t RandomInRange(int64_t high, int64_t low)
{
    if (high <= low)
        return low;
    // A new generator is seeded from the high-resolution clock on every call, so no state is kept
    // between calls.
    std::mt19937_64 generator(static_cast<uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    // The distribution spans 0 to high - low and is shifted by low: for high 6 and low 1 it draws
    // 0 to 5 and returns 1 to 6.
    std::uniform_int_distribution<int64_t> spread(0, high - low);
    return low + spread(generator);
}

std::string RandomText(int64_t high, int64_t low)
{
    return std::to_string(RandomInRange(high, low));
}

std::string IfThenText(bool flag, const std::string& a, const std::string& b)
{
    return flag ? a : b;
}

// Accepts an optional sign and decimal digits after trimming blanks. Anything else returns def,
// including an empty text, a lone sign, a second sign or a value outside int64_t.
int64_t TextToInt64(const std::string& text, int64_t def)
{
    const std::string t = Trim(text);
    size_t pos = 0;
    bool negative = false;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-'))
        negative = t[pos++] == '-';
    if (pos == t.size())
        return def;
    uint64_t value = 0;
    // The negative limit is one larger because int64_t reaches -9223372036854775808 but only
    // +9223372036854775807.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; pos < t.size(); ++pos) {
        if (t[pos] < '0' || t[pos] > '9')
            return def;
        const unsigned digit = static_cast<unsigned>(t[pos] - '0');
        // Tests value * 10 + digit <= limit without overflowing. For "9223372036854775808" the
        // last step has value 922337203685477580 and digit 8. (limit - 8) / 10 is
        // 922337203685477579 for a positive text, so def comes back, but 922337203685477580 for a
        // negative one, which parses.
        if (value > (limit - digit) / 10)
            return def;
        value = value * 10 + digit;
    }
    // Negating in unsigned arithmetic wraps to the two's-complement bits, so the cast yields the
    // negative value, including the minimum.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// ---- size and float texts ----

std::string SizeText(double value, double unit, int decimals, bool thousands)
{
    // A zero unit is taken as 1, so the value is shown unscaled rather than divided by zero.
    if (unit == 0)
        unit = 1;
    const double scaled = value / unit;
    std::string text;
    // Below 1 decimal the scaled value is rounded up to a whole number: 1500 with unit 1024 gives
    // 1.46 and prints "2". Two to four decimals print as asked; 1, or more than 4, prints one
    // decimal.
    if (decimals < 1)
        text = Format("%.0f", std::ceil(scaled));
    else if (decimals >= 2 && decimals <= 4)
        text = Format("%.*f", decimals, scaled);
    else
        text = Format("%.1f", scaled);
    // Grouping works on the formatted text, so it finds the decimal point and leaves the fraction
    // alone.
    return thousands ? ThousandsText(text) : text;
}

std::string KBText(double value, int decimals, bool thousands)
{
    return SizeText(value, 1024, decimals, thousands);
}

std::string MBText(double value, int decimals, bool thousands)
{
    return SizeText(value, 1048576, decimals, thousands);
}

// Inserts a comma before every third digit of the integer part, counting leftwards from the
// decimal point or from the end of the text.
std::string ThousandsText(const std::string& text)
{
    std::string result = text;
    const size_t dot = result.find('.');
    // p: 1-based position of the last digit before the decimal point.
    const int p = (dot == std::string::npos || dot == 0) ? static_cast<int>(result.size())
                                                         : static_cast<int>(dot);
    // The loop walks right to left, so each insertion only shifts characters already handled.
    // "1234567" has p 7, gets a comma at index 4 ("1234,567") and then at index 1 ("1,234,567").
    // The test i > 1 keeps a comma from ever leading the text.
    for (int i = p - 2; i > 1; i -= 3) {
        // A sign is no digit: "-456" stays as it is.
        if (result[static_cast<size_t>(i) - 2] < '0' || result[static_cast<size_t>(i) - 2] > '9')
            break;
        result.insert(static_cast<size_t>(i) - 1, 1, ',');
    }
    return result;
}

double TextToFloat(const std::string& text, double def)
{
    std::string t = Trim(text);
    // With no dot present, commas are read as the decimal mark, so "3,5" becomes 3.5. With a dot
    // present, commas count as group separators and the next step drops them.
    if (t.find('.') == std::string::npos)
        t = ReplaceChar(t, ',', '.');
    t = KeepChars(t, "", ",");
    // Only digits, signs, the dot and exponent letters pass, so strtod never sees words such as
    // inf or nan, or hexadecimal forms.
    if (t.empty() || t.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return def;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    // The whole text must be consumed and the result must be finite; "1e999" overflows to infinity
    // and returns def.
    if (end == t.c_str() || *end != '\0' || !std::isfinite(value))
        return def;
    return value;
}

std::string FloatText(double value, int decimals, bool strip)
{
    // Negative decimals print no fraction.
    std::string text = Format("%.*f", decimals < 0 ? 0 : decimals, value);
    if (strip && text.find('.') != std::string::npos) {
        // With strip, leading and trailing zeros go, and the dot stops the trailing run. "1.500"
        // becomes "1.5", "10.00" becomes "10." and then "10", and "0.500" becomes ".5" and keeps
        // that form. "0.000" ends as "." and is turned into "0".
        text = StripChar(text, '0', true);
        if (text.size() > 1 && text[0] != '.') {
            if (text.back() == '.')
                text.pop_back();
        }
        if (text == "." || text.empty())
            text = "0";
    }
    return text;
}

// ---- dates ----

namespace {

// Upper bound applied by DayValue; larger values and negatives are clamped.
constexpr double kMaxDayValue = 10000000;
constexpr int64_t kUnixEpochDay = 25569;   // 1970-01-01 as a day value
constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 for a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so the leap day is the last day of the counted year and January and
    // February belong to the previous year.
    y -= m <= 2;
    // era is the 400-year cycle of 146097 days, found with floor division for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy is the day within the March-based year: for January, m + 9 is 10, and (153 * 10 + 2) / 5
    // gives 306 days before January 1.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369 and doe 135080. 4 * 146097 + 135080 - 719468 gives
    // 0, which ties the count to that day.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    // Works in reverse order to DaysFromCivil. It shifts to the cycle origin, splits off 400-year
    // eras with floor division, then recovers the year of the era, the day of the year and the
    // March-based month.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The subtracted and added terms remove the leap days, so dividing by 365 gives the year
    // within the era, 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Month indexes 0 to 9 are March to December, and 10 and 11 are January and February, which
    // also move the year forward by one below.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

} // namespace

// A day value counts days with 1970-01-01 at 25569 and carries the time of day as a fraction, so
// noon on that day is 25569.5.
double EncodeDayValue(const DateTimeParts& p)
{
    const int64_t days = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) +
                         kUnixEpochDay;
    const double ms = ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond;
    return static_cast<double>(days) + ms / kMsPerDay;
}

DateTimeParts DecodeDayValue(double value)
{
    int64_t days = static_cast<int64_t>(std::floor(value));
    // Rounding to the nearest millisecond can reach a full day, for example from a fraction of
    // 0.9999999999. The carry below turns that into midnight of the next day.
    int64_t ms = std::llround((value - static_cast<double>(days)) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ++days;
        ms -= kMsPerDay;
    }
    DateTimeParts p{};
    CivilFromDays(days - kUnixEpochDay, p.year, p.month, p.day);
    // Integer division splits ms into hours, minutes, seconds and milliseconds; the carry keeps
    // hour below 24.
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

double NowLocal()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds come from the same clock reading as the seconds, so both describe one instant.
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
#ifdef _WIN32
    // Each platform's reentrant local-time call fills a tm owned by the caller.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // tm counts years from 1900 and months from 0, hence the corrections.
    return EncodeDayValue({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec, ms});
}

double DayValue(double value)
{
    // -1 stands for the current local time. Every value is clamped to 0 .. kMaxDayValue before
    // formatting.
    if (value == -1)
        value = NowLocal();
    return ClampFloat(value, 0, kMaxDayValue);
}

std::string DateText(double value)
{
    const DateTimeParts p = DecodeDayValue(DayValue(value));
    // Day, a three-letter month picked from the field list by p.month, and a four-digit year,
    // joined by dashes.
    return Format("%02d-%s-%04d", p.day,
                  SUB::GetField("||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|", p.month).c_str(),
                  p.year);
}

std::string DateTimeText(const std::string& separator, double value)
{
    const double v = DayValue(value);
    // Decoding the clamped v here and again inside DateText takes both parts from the same value.
    const DateTimeParts p = DecodeDayValue(v);
    return DateText(v) + separator + Format("%02d:%02d:%02d", p.hour, p.minute, p.second);
}

std::string LogTimeText(double value)
{
    const DateTimeParts p = DecodeDayValue(DayValue(value));
    // Day, month and a two-digit year (the year modulo 100) with slashes, followed by the time.
    return Format("%02d/%02d/%02d %02d:%02d:%02d", p.day, p.month, p.year % 100, p.hour, p.minute, p.second);
}

int64_t ClockMs()
{
    // The steady clock never jumps with clock changes, so it suits intervals, but it is not a time
    // of day.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Windows version names ----

namespace {

// One rule per platform and version. Codes are single bits, 0 for 32S, and the catch-all rules
// reuse their family's bit.
struct NameRule {
    unsigned platform;
    const char* version;   // nullptr: any version
    const char* name;
    uint32_t code;
};

// Base names by platform and version; the first matching rule counts.
constexpr NameRule kBaseNames[] = {
    {0, nullptr, "32S", 0},
    {1, "4.0", "95", 1},
    {1, "4.10", "98", 2},
    {1, "4.90", "ME", 4},
    {1, nullptr, "9x", 1},
    {2, "4.0", "NT", 8},
    {2, "5.0", "2000", 16},
    {2, "5.1", "XP", 32},
    {2, "5.2", "2003", 64},
    {2, "6.0", "Vista", 128},
    {2, "6.1", "7", 1024},
    {2, "6.2", "8", 0x8000},
    {2, "6.3", "8.1", 0x40000},
    {2, "10.0", "10", 0x200000},
    {2, nullptr, "NTx", 8},
};

struct VersionRule {
    const char* version;
    const char* name;
    uint32_t code;
};

// WindowsNameOf applies these only on platform 2 when is64 is set; versions not listed keep their
// base name.
constexpr VersionRule k64BitNames[] = {
    {"5.2", "XP.64", 256},     {"6.0", "Vista.64", 512},  {"6.1", "7.64", 2048},
    {"6.2", "8.64", 0x10000}, {"6.3", "8.1.64", 0x80000}, {"10.0", "10.64", 0x400000},
};

constexpr VersionRule kServer64Names[] = {
    {"6.0", "2008.64", 8192},
    {"6.1", "2008R2.64", 0x4000},
    {"6.2", "2012.64", 0x20000},
    {"6.3", "2012R2.64", 0x100000},
};

constexpr VersionRule kServer32Names[] = {
    {"6.0", "2008", 4096},
};

// Copies name and code from the first rule whose version equals the text; with no match, info is
// left as it was.
template <size_t N>
void ApplyRules(const VersionRule (&rules)[N], const std::string& version, WindowsNameInfo& info)
{
    for (const VersionRule& rule : rules) {
        if (version == rule.version) {
            info.name = rule.name;
            info.code = rule.code;
            return;
        }
    }
}

} // namespace

WindowsNameInfo WindowsNameOf(const WindowsVersionRecord& record, bool is64, bool isServer)
{
    WindowsNameInfo info;
    // The version text is major.minor in decimal, so minor 10 gives "4.10" and matches only rules
    // spelled that way.
    info.version = Format("%u.%u", record.major, record.minor);
    info.servicePack = record.servicePack;
    info.code = 0;
    for (const NameRule& rule : kBaseNames) {
        // Specific versions come before each platform's catch-all, so the first match is the most
        // exact one; an unknown platform leaves code 0.
        if (rule.platform == record.platform && (rule.version == nullptr || info.version == rule.version)) {
            info.name = rule.name;
            info.code = rule.code;
            break;
        }
    }
    // Windows ME reports 4.10 with build 3000 on some releases.
    if (record.platform == 1 && info.version == "4.10" && (record.build & 0xFFFF) == 3000) {
        info.name = "ME";
        info.code = 4;
    }
    // Overrides run in order, each overwriting the last. A 64-bit server reporting 6.1 first
    // becomes "7.64" and then "2008R2.64"; a 64-bit server at 5.2 has no server rule and stays
    // "XP.64".
    if (record.platform == 2) {
        if (is64)
            ApplyRules(k64BitNames, info.version, info);
        if (isServer && is64)
            ApplyRules(kServer64Names, info.version, info);
        if (isServer && !is64)
            ApplyRules(kServer32Names, info.version, info);
    }
    return info;
}

// ---- version texts ----

std::string VersionText(const std::string& text, int digits, int parts)
{
    // Commas become dots and every character other than digits and dots is dropped; the list is
    // then wrapped in dots for the field reader.
    const std::string cleaned = KeepChars(ReplaceChar(text, ',', '.'), "0123456789.");
    const std::string list = "." + cleaned + ".";
    std::string result;
    // Each of the first parts fields is read as a number, with missing ones as 0, and zero-padded
    // to digits; the final dot is then stripped. With digits 2 and parts 3, "1.2" gives
    // "01.02.00".
    for (int i = 0; i < parts; ++i)
        result += ZeroPad(SUB::GetFieldInt64(list, i, 0), digits) + ".";
    return StripChar(result, '.', true);
}

bool ParseVersionTriple(const std::string& text, unsigned& major, unsigned& minor, unsigned& build)
{
    const std::string list = "." + KeepChars(ReplaceChar(text, ',', '.'), "0123456789.") + ".";
    // Fewer than three fields fail early. Each field must also fit in 32 bits, and -1 marks a
    // field that could not be read.
    if (SUB::Count(list) < 3)
        return false;
    const int64_t values[3] = {SUB::GetFieldInt64(list, 0, -1), SUB::GetFieldInt64(list, 1, -1),
                               SUB::GetFieldInt64(list, 2, -1)};
    for (int64_t v : values) {
        if (v < 0 || v > 0xFFFFFFFFll)
            return false;
    }
    // The outputs are written only after all three values pass, so a failure leaves them
    // untouched.
    major = static_cast<unsigned>(values[0]);
    minor = static_cast<unsigned>(values[1]);
    build = static_cast<unsigned>(values[2]);
    return true;
}

} // namespace om
