// The INI run's control file keywords and value routines, the weak rule, the limit
// conversions and checks, and the LAN channel choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "INI_FILE.h"
#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "IPMI_INI.h"
#include "testing/ScriptedTransport.h"

namespace {

// IniAnalyzeLine takes writable char pointers, so key and value are copied into local strings
// whose buffers stay alive for the call.
uint16_t Line(INI& ini, const char* key, const char* value)
{
    std::string k(key), v(value);
    return ini.IniAnalyzeLine(&k[0], &v[0]);
}

std::string TextOf(const char* slot)
{
    // A null slot becomes "<absent>", which lets EXPECT_EQ compare it as a string instead of
    // dereferencing null.
    return slot ? std::string(slot) : std::string("<absent>");
}

TEST(IniKeywords, UnsetMarkerFollowsTheWidthOfLong)
{
    // With an 8-byte long the marker is 2147483648, one past the 32-bit int maximum; otherwise it
    // is LONG_MIN.
    if (sizeof(long) == 8) {
        EXPECT_EQ(2147483648L, static_cast<long long>(INI_UNSET));
    } else {
        EXPECT_EQ(LONG_MIN, INI_UNSET);
    }
    INI ini;
    // Index 199 is read, so the limit arrays hold at least 200 slots; unset slots start at 0,
    // 100000, 1, the marker or null, depending on the keyword.
    EXPECT_EQ(0, ini.TemperatureLowerLimit[199]);
    EXPECT_EQ(100000, ini.FanSpeedUpperLimit[0]);
    EXPECT_EQ(1, ini.LANChannel[0]);
    EXPECT_EQ(INI_UNSET, ini.TemperatureUpperLimit[0]);
    EXPECT_EQ(INI_UNSET, ini.VdSMTPPort[1]);
    EXPECT_EQ(nullptr, ini.UserName[14]);
}

struct LineCase {
    const char* key;
    const char* value;
    // The value IniAnalyzeLine must return: 0 when accepted, 16 for an unknown key or index, 8 for
    // an unclosed quote.
    uint16_t result;
    // Null when only the return value matters.
    std::function<void(const INI&)> check;
};

TEST(IniKeywords, LinesFillTheirSlots)
{
    // "80,,75" leaves its empty middle slot unset; "010" is read as octal 8; "$5" leaves a text
    // slot absent; "on" in a numeric keyword is accepted but stores nothing; IP texts are cut to
    // 15 characters; UserName.N fills slot N - 2 for N from 2 to 16; keywords match only with
    // their exact case.
    const LineCase cases[] = {
        {"TemperatureUpperLimit", "80,,75", 0,
         [](const INI& r) {
             EXPECT_EQ(80, r.TemperatureUpperLimit[0]);
             EXPECT_EQ(INI_UNSET, r.TemperatureUpperLimit[1]);
             EXPECT_EQ(75, r.TemperatureUpperLimit[2]);
         }},
        {"IdpCheck", "010", 0, [](const INI& r) { EXPECT_EQ(8, r.IdpCheck[0]); }},
        {"BMCDeviceId", "0x14,-1", 0,
         [](const INI& r) {
             EXPECT_EQ(0x14, r.BMCDeviceId[0]);
             EXPECT_EQ(-1, r.BMCDeviceId[1]);
         }},
        {"VLAN", "Enable,$5,1", 0,
         [](const INI& r) {
             EXPECT_EQ("Enable", TextOf(r.VLAN[0]));
             EXPECT_EQ("<absent>", TextOf(r.VLAN[1]));
             EXPECT_EQ("1", TextOf(r.VLAN[2]));
         }},
        {"SELTest", "on", 0, [](const INI& r) { EXPECT_EQ(INI_UNSET, r.SELTest[0]); }},
        {"IPAddress", "10.0.0.1", 0, [](const INI& r) { EXPECT_EQ("10.0.0.1", TextOf(r.IPAddress[0])); }},
        {"IPAddress", "1234567890123456789", 0,
         [](const INI& r) { EXPECT_EQ("123456789012345", TextOf(r.IPAddress[0])); }},
        {"PowerSupply", "1,1,1,1,1,1,1,0,7,7", 0, [](const INI& r) { EXPECT_EQ(0, r.PowerSupply[7]); }},
        {"UserName.2", "alice", 0, [](const INI& r) { EXPECT_EQ("alice", TextOf(r.UserName[0])); }},
        {"UserName.16", "\"bob smith\"", 0, [](const INI& r) { EXPECT_EQ("bob smith", TextOf(r.UserName[14])); }},
        {"VdDNSServer5", "10.1.1.5", 0, [](const INI& r) { EXPECT_EQ("10.1.1.5", TextOf(r.VdDNSServer[4])); }},
        {"VdSMTPPort2", "25", 0, [](const INI& r) { EXPECT_EQ(25, r.VdSMTPPort[1]); }},
        {"SELInsignifiMask", "FFFF", 0, [](const INI& r) { EXPECT_EQ("FFFF", TextOf(r.SELInsignifiMask[0])); }},
        {"UserName.1", "x", 16, nullptr},
        {"UserName.17", "x", 16, nullptr},
        {"VdDNSServer6", "x", 16, nullptr},
        {"BmcDeviceId", "1", 16, nullptr},
        {"sensorweak", "1", 16, nullptr},
        {"TemperatureUpperLimit", "\"80", 8, nullptr},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        INI ini;
        EXPECT_EQ(c.result, Line(ini, c.key, c.value));
        if (c.check) {
            c.check(ini);
        }
    }
}

// An empty item on a repeated numeric line keeps the earlier value (1 and 3 stay, 5 replaces 2),
// while a text keyword is rebuilt from the new line alone, so "PXE" is gone.
TEST(IniKeywords, SecondLineChangesNumbersItGivesAndRebuildsTexts)
{
    INI ini;
    ASSERT_EQ(0, Line(ini, "VoltageLowerLimit", "1,2,3"));
    ASSERT_EQ(0, Line(ini, "VoltageLowerLimit", ",5"));
    EXPECT_EQ(1, ini.VoltageLowerLimit[0]);
    EXPECT_EQ(5, ini.VoltageLowerLimit[1]);
    EXPECT_EQ(3, ini.VoltageLowerLimit[2]);
    ASSERT_EQ(0, Line(ini, "SetBootSelector", "PXE,Once"));
    ASSERT_EQ(0, Line(ini, "SetBootSelector", ",Always"));
    EXPECT_EQ("<absent>", TextOf(ini.SetBootSelector[0]));
    EXPECT_EQ("Always", TextOf(ini.SetBootSelector[1]));
}

TEST(IniValues, ScanIpEnableDisableAndEnumerations)
{
    struct IpCase {
        const char* text;
        int result;
        std::vector<unsigned char> bytes;
    };
    // Exactly four dotted decimal bytes, each 0-255, are accepted; anything else returns 1.
    const IpCase ips[] = {{"10.0.0.1", 0, {10, 0, 0, 1}},
                          {"255.255.255.0", 0, {255, 255, 255, 0}},
                          {"10.0.0", 1, {}},
                          {"10.0.0.256", 1, {}},  // no address byte: refused, not cut to 8 bits
                          {"a.b.c.d", 1, {}}};
    for (const IpCase& c : ips) {
        // Filled with 9s so that a successful scan is shown to write all four bytes.
        unsigned char address[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.result, ScanIP(c.text, address)) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(c.bytes, std::vector<unsigned char>(address, address + 4)) << c.text;
        }
    }
    EXPECT_EQ(0, EnableDisable("Disabled"));
    // "Enable,Disable" yields 0 like "Disabled", while "Enabled" yields 1 and an unknown word
    // yields -1.
    EXPECT_EQ(0, EnableDisable("Enable,Disable"));
    EXPECT_EQ(1, EnableDisable("Enabled"));
    EXPECT_EQ(-1, EnableDisable("on"));
    auto serviceLan = [](const char* text) {
        // The count 7 is followed by name/value pairs; "Shared" is listed after the numbered
        // Shared names and is still matched as itself, and "shared" matches nothing because case
        // matters.
        return GetEnum(text, 7, "Disable", 0, "Service", 3, "Shared1", 4, "Shared2", 2, "Shared3", 5, "Shared4", 6,
                       "Shared", 1);
    };
    EXPECT_EQ(2, serviceLan("Shared2"));
    EXPECT_EQ(1, serviceLan("Shared"));
    EXPECT_EQ(-1, serviceLan("shared"));
    // Any slot other than the unset marker counts, including 0.
    EXPECT_EQ(1, SomeNumberPresent(3, std::vector<long>{INI_UNSET, INI_UNSET, 0}.data()));
    EXPECT_EQ(0, SomeNumberPresent(2, std::vector<long>{INI_UNSET, INI_UNSET}.data()));
}

TEST(IniWeakRule, ChecksUnlessWeakAndTheSensorIsAbsent)
{
    const uint16_t absent[] = {0x8001, 0x8003, 0x8005, 0x8006};
    const uint16_t present[] = {0x8010, 0x8013, 0x0001};
    const long weaks[] = {0, 1, 2, INI_UNSET};
    for (long common : {INI_UNSET, 1L}) {
        INI ini;
        ini.SensorWeak[0] = common;
        for (long weak : weaks) {
            // The sensor's own weak value 1 applies the rule, 0 switches it off, and any other
            // value (2 or unset) defers to the common SensorWeak[0] being 1.
            const bool weakApplies = weak == 1 || (weak != 0 && common == 1);
            for (uint16_t status : absent) {
                // 0 means the check is skipped, which happens only for the absent-style statuses
                // when the rule applies; the present statuses are always checked.
                EXPECT_EQ(weakApplies ? 0 : 1, ini.SensorWeakCheck(status, weak))
                    << "common " << common << " weak " << weak << " status " << std::hex << status;
            }
            for (uint16_t status : present) {
                EXPECT_EQ(1, ini.SensorWeakCheck(status, weak));
            }
        }
    }
}

TEST(IniLimits, ReadingsAreTruncatedAndTheLimitsPass)
{
    struct LimitCase {
        long double value;
        long lower, upper;
        bool within;
    };
    // Readings are truncated toward zero before comparison, and both limits are inclusive: 74.9 ->
    // 74 passes an upper limit of 74, -0.9 -> 0 passes a lower limit of 0, and 12450.9 -> 12450
    // passes. An upper limit of -5, below the lower limit, fails 45.
    const LimitCase cases[] = {{74.9L, 0, 74, true},      {75.0L, 0, 74, false},       {0.0L, 0, 74, true},
                               {-0.9L, 0, 74, true},      {-1.0L, 0, 74, false},       {12460.0L, 11550, 12450, false},
                               {12450.9L, 11550, 12450, true}, {45.0L, 0, -5, false}};
    for (const LimitCase& c : cases) {
        EXPECT_EQ(c.within, WithinLimits(c.value, c.lower, c.upper))
            << double(c.value) << " in [" << c.lower << "," << c.upper << "]";
    }
}

// A full threshold sensor whose thresholds the record holds (value = raw / 2).
IPMI_SDR VoltageRecord(uint8_t readable, bool nominalFlag, uint8_t nominalRaw)
{
    // Value = raw * M * 10^R with M = 5 and R = -1, so raw 25 reads as 12.5.
    IPMI_SDR s{};
    s.Bytes[2] = 0x51;
    s.Bytes[3] = IPMI_SDR::FullSensor;
    s.Bytes[5] = 0x20;
    s.Bytes[7] = 0x02;
    s.Bytes[11] = 0x0C;  // thresholds fixed in the record
    s.Bytes[12] = 0x02;
    s.Bytes[13] = 0x01;
    s.Bytes[18] = readable;
    s.Bytes[24] = 5;     // M = 5, result exponent -1
    s.Bytes[29] = 0xF0;
    // Byte 30 bit 0 marks byte 31 as a nominal reading present in the record.
    s.Bytes[30] = nominalFlag ? 0x01 : 0x00;
    s.Bytes[31] = nominalRaw;
    // UNR 13.5, UC 13.0, UNC 12.5, LNR 10.5, LC 11.0, LNC 11.5; a threshold outside the mask is 0 (none)
    const uint8_t raw[6] = {27, 26, 25, 21, 22, 23};
    const uint8_t bits[6] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    for (int i = 0; i < 6; ++i) {
        // Thresholds sit at bytes 36-41 in the order UNR, UC, UNC, LNR, LC, LNC, each gated by its
        // readable-mask bit.
        s.Bytes[36 + i] = (readable & bits[i]) ? raw[i] : 0;
    }
    return s;
}

TEST(IniLimits, VoltageWindowNarrowsTowardTheNominalReading)
{
    struct VoltageCase {
        const char* name;
        IPMI_SDR record;
        long lower, upper;
        uint16_t result;
        long wantLower, wantUpper;
    };
    // Without a nominal in the record, the window LNC 11.5 V .. UNC 12.5 V centres on 12.0 V; a
    // lower of 10 moves each edge 10% of its distance toward that centre: 11500 + 50 = 11550 and
    // 12500 - 50 = 12450. A nominal of raw 25 = 12.5 V gives 11600..12500. Mask 36h keeps only
    // critical thresholds, so a lower of 0 gives 11000..13000. Mask 07h has no upper threshold:
    // the result is 47 and the limits stay as given.
    const VoltageCase cases[] = {
        {"MiddleOfNonCritical", VoltageRecord(0x3F, false, 0), 10, -1, 0, 11550, 12450},
        {"NominalFromRecord", VoltageRecord(0x3F, true, 25), 10, -1, 0, 11600, 12500},
        {"CriticalWhenNoNonCritical", VoltageRecord(0x36, false, 0), 0, -1, 0, 11000, 13000},
        {"NoUpperThreshold", VoltageRecord(0x07, false, 0), 10, -1, 47, 10, -1},
        {"MillivoltLimitsStay", VoltageRecord(0x3F, false, 0), 11000, 13000, 0, 11000, 13000},
    };
    for (const VoltageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport transport;
        CIPMI_COMM comm(transport);
        IPMI_SDR record = c.record;
        long lower = c.lower, upper = c.upper;
        EXPECT_EQ(c.result, ConvertVoltageLimits(comm, lower, upper, &record));
        EXPECT_EQ(c.wantLower, lower);
        EXPECT_EQ(c.wantUpper, upper);
    }
}

TEST(IniLimits, NegativeTemperatureLimitIsAnOffsetBelowTheUpperThreshold)
{
    ScriptedTransport transport;
    CIPMI_COMM comm(transport);
    struct TemperatureCase {
        uint8_t readable;
        long limit, want;
    };
    // thresholds as above: UNC 12.5 truncates to 12, UC 13
    for (const TemperatureCase& c : {TemperatureCase{0x3F, -5, 7}, TemperatureCase{0x37, -5, 8},
                                      TemperatureCase{0x07, -5, -5}, TemperatureCase{0x3F, 80, 80}}) {
        IPMI_SDR record = VoltageRecord(c.readable, false, 0);
        long limit = c.limit;
        EXPECT_EQ(0, ConvertTemperatureLimit(comm, limit, &record));
        EXPECT_EQ(c.want, limit) << "readable " << std::hex << unsigned(c.readable);
    }
}

TEST(IniPresence, PowerSupplyAndProcessorStates)
{
    struct PresenceCase {
        uint8_t type;
        uint16_t status;
        unsigned state;
    };
    // Type 08h: bit 0 alone -> 1, bit 1 alone -> 0, both -> 2. Type E8h: bit 1 -> 1, bit 0 -> 0,
    // bit 2 -> 2. Type 07h: bit 7 -> 1, bit 0 alone -> 0, both -> 2. Status 8003h gives 0 for
    // every type tried, and 8010h gives 2 for 08h.
    const PresenceCase cases[] = {
        {0x08, 0x0001, 1}, {0x08, 0x0000, 0}, {0x08, 0x0002, 0}, {0x08, 0x0003, 2}, {0x08, 0x8003, 0},
        {0x08, 0x8010, 2}, {0xE8, 0x0001, 0}, {0xE8, 0x0002, 1}, {0xE8, 0x0022, 1}, {0xE8, 0x0004, 2},
        {0xE8, 0x8003, 0}, {0x07, 0x0080, 1}, {0x07, 0x0001, 0}, {0x07, 0x0081, 2}, {0x07, 0x8003, 0},
    };
    for (const PresenceCase& c : cases) {
        EXPECT_EQ(c.state, PresenceState(c.type, c.status)) << std::hex << unsigned(c.type) << " " << c.status;
    }
}

TEST(IniFans, CalibrationPointsMustBePlausible)
{
    struct Point {
        uint8_t duty;
        long double speed;
    };
    struct DynamicCase {
        const char* name;
        std::vector<Point> points;
        uint16_t lowest, highest;
        int result;
        const char* text;
    };
    // The slowest point must stay below 80% of the fastest: 2000 of 5000 passes, while 4000 = 80%
    // fails. A lower duty may run at most 5% faster than a higher one: 5250 = 5000 * 1.05 passes,
    // 5300 fails. Two points with the same duty are not compared. On success sDisplay gains "
    // duty=speed" per point, with the duty in hex.
    const DynamicCase cases[] = {
        {"OnePoint", {{0x40, 3000}}, 0, 0, 0, " 40=3000"},
        {"Plausible", {{0x20, 2000}, {0x80, 5000}}, 0, 1, 0, " 20=2000 80=5000"},
        {"LessDutyAtMostFivePercentFaster", {{0x20, 2000}, {0x40, 5250}, {0x80, 5000}}, 0, 2, 0, nullptr},
        {"LessDutyMoreThanFivePercentFaster", {{0x20, 2000}, {0x40, 5300}, {0x80, 5000}}, 0, 2, -1, nullptr},
        {"LowestNotBelowEightyPercent", {{0x20, 4000}, {0x80, 5000}}, 0, 1, -1, nullptr},
        {"EqualDutiesAreNotCompared", {{0x40, 5000}, {0x40, 6000}}, 0, 0, 0, nullptr},
    };
    for (const DynamicCase& c : cases) {
        SCOPED_TRACE(c.name);
        IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO info{};
        for (size_t k = 0; k < c.points.size(); ++k) {
            info.Points[k] = c.points[k].duty;
            info.NominalSpeed[k] = c.points[k].speed;
        }
        info.Lowest = c.lowest;
        info.Highest = c.highest;
        // sDisplay is preset because the check appends its point list to the text already there.
        sDisplay = "Nominals0 (FAN1):";
        EXPECT_EQ(c.result, CheckDynamicFantestNominalSpeeds(&info));
        if (c.text) {
            EXPECT_EQ(std::string("Nominals0 (FAN1):") + c.text, sDisplay);
        }
    }
}

// A BMC that accepts every request.
class AcceptingBmc : public IPMI_TRANSPORT {
public:
    std::vector<std::pair<uint16_t, uint8_t>> Sent;
    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t, uint16_t* length,
                                               uint8_t* buffer) override
    {
        // Every request is recorded so a test can tell whether any request went out at all.
        Sent.emplace_back(netFnLun, cmd);
        const uint8_t iana[] = {0x80, 0x28, 0x00};
        *length = std::min<uint16_t>(*length, 3);
        memcpy(buffer, iana, *length);
        return 0;
    }
    uint16_t BmcAddress() const override { return 0x20; }
    uint32_t TransportType() const override { return IPMI_TRANSPORT_LAN; }
};

TEST(IniFans, FanTestWaitsAsLongAsThePlatformNeeds)
{
    struct FanTestCase {
        uint16_t platform;
        long value;
        uint64_t sleptMs;
        bool started;  // a fan test request went out
    };
    // Platforms 6, 17, 8 and 10 wait 20000 ms and platforms 12, 14 and 16 wait 160000 ms; value 3
    // sends nothing and waits 0; platform 0 sends nothing, but still prints the Execute line and
    // OK.
    const FanTestCase cases[] = {
        {6, 1, 20000, true},   {17, 2, 20000, true},  {8, 1, 20000, true},  {10, 1, 20000, true},
        {12, 1, 160000, true}, {14, 2, 160000, true}, {16, 1, 160000, true}, {6, 3, 0, false},
        {16, 3, 0, false},     {0, 1, 0, false},
    };
    for (const FanTestCase& c : cases) {
        CountingSleep sleep;
        AcceptingBmc bmc;
        CIPMI_COMM comm(bmc);
        comm.SysId = c.platform;
        INI ini;
        ini.OEMFanTest[0] = c.value;
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, IniOemFanTest(comm, ini));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.sleptMs, CountingSleep::total()) << "platform " << c.platform << " value " << c.value;
        EXPECT_EQ(c.started, !bmc.Sent.empty()) << "platform " << c.platform << " value " << c.value;
        EXPECT_EQ(c.value != 3, out.find("       Execute Fan Test ...") != std::string::npos);
        EXPECT_NE(std::string::npos, out.find("OK:    OEMFanTest=" + std::to_string(c.value)));
    }
}

TEST(IniSel, PatternsJudgeEntries)
{
    // A system event: temperature sensor 01h, threshold assertion 01h, event data 59 60 5F.
    const IPMI_SEL_RECORD system = {{0x01, 0x00, 0x02, 0x10, 0x20, 0x30, 0x40, 0x20, 0x00, 0x04, 0x01, 0x01, 0x01,
                                     0x59, 0x60, 0x5F}};
    // An OEM entry with time stamp whose bytes 10-15 look like the system event's.
    const IPMI_SEL_RECORD oem = {{0x02, 0x00, 0xC0, 0x10, 0x20, 0x30, 0x40, 0x80, 0x28, 0x00, 0x01, 0x01, 0x01,
                                  0x59, 0x60, 0x5F}};
    struct PatternCase {
        const char* name;
        long mode;
        const char* pattern;  // null: no pattern
        const char* mask;     // null: the default mask
        int system, oem;
    };
    // In mode 2 a matching pattern makes an entry insignificant (0), and no pattern leaves every
    // entry at 1. Ten digits compare bytes 12, 10 and 13-15 of system events (type 02h) only. Mask
    // digit F compares and 0 ignores. Twenty-eight digits compare bytes 2-15 of any type. Patterns
    // of other lengths, a mask of a different length than its pattern, and non-hex text are
    // ignored. Mode 6 inverts the results.
    const PatternCase cases[] = {
        {"NoPatternFailsEveryEntry", 2, nullptr, nullptr, 1, 1},
        {"TenDigitsMatchSystemEventsOnly", 2, "0101596 05F", nullptr, 1, 1},
        {"TenDigits", 2, "010159605F", nullptr, 0, 1},
        {"TenDigitsWithMask", 2, "0101FFFFFF", "FFFF000000", 0, 1},
        {"TenDigitsOtherSensorType", 2, "0102FFFFFF", "FFFF000000", 1, 1},
        {"TwelveDigitsAreIgnored", 2, "010159605F00", "000000000000", 1, 1},
        {"TwentyEightDigitsAnyType", 2, "C0102030408028000101015960FF", "FFFFFFFFFFFFFFFFFFFFFFFFFF00", 1, 0},
        {"TwentyEightDigitsWithTenDigitMaskAreIgnored", 2, "0210203040200004010101596000", "0000000000", 1, 1},
        {"NotHexIsIgnored", 2, "01015960ZZ", nullptr, 1, 1},
        {"InvertedNoPatternPassesEveryEntry", 6, nullptr, nullptr, 0, 0},
        {"InvertedListedEntryFails", 6, "010159605F", nullptr, 1, 0},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.name);
        INI ini;
        ini.SELTest[0] = c.mode;
        if (c.pattern) {
            Line(ini, "SELInsignificant", (std::string("$,") + c.pattern).c_str());
        }
        if (c.mask) {
            Line(ini, "SELInsignifiMask", (std::string("$,") + c.mask).c_str());
        }
        // Copies, because IsSignificant takes a non-const pointer.
        IPMI_SEL_RECORD a = system, b = oem;
        EXPECT_EQ(c.system, ini.IsSignificant(&a));
        EXPECT_EQ(c.oem, ini.IsSignificant(&b));
    }
}

// The steps over a scripted BMC of the maker's platform 6, with the LAN channel 1.
struct StepRun {
    ScriptedTransport bmc;
    CIPMI_COMM comm{bmc};
    INI ini;
    std::string out;
    uint16_t platform = 6;
    uint16_t Run()
    {
        comm.SysId = platform;
        testing::internal::CaptureStdout();
        // The final argument 1 is the LAN channel the steps use.
        const uint16_t result = IniRunSteps(comm, ini, 1);
        out = testing::internal::GetCapturedStdout();
        return result;
    }
};

std::vector<uint8_t> Oem(std::vector<uint8_t> data = {})
{
    // OEM requests and answers start with the three manufacturer ID bytes, so each scripted OEM
    // body is built behind them.
    data.insert(data.begin(), {0x80, 0x28, 0x00});
    return data;
}

uint64_t FixedClock(struct tm*)
{
    // 1700000000 is 2023-11-14 22:13:20 UTC, the RTC time the step reports.
    return 1700000000;
}

TEST(IniSel, ClockMayBeTwentySecondsOff)
{
    const struct {
        long offset;
        uint16_t result;
    } cases[] = {{0, 0}, {20, 0}, {-20, 0}, {21, 36}, {-21, 36}};
    // IniClock is a global hook; it is restored at the end so later tests see the real clock.
    auto saved = IniClock;
    IniClock = FixedClock;
    for (const auto& c : cases) {
        StepRun run;
        run.ini.SELTime[0] = 1;
        const uint32_t sel = uint32_t(1700000000 + c.offset);
        run.bmc.Expect(IPMI_NETFN_STORAGE, 0x48, {}, 0,
                       {uint8_t(sel), uint8_t(sel >> 8), uint8_t(sel >> 16), uint8_t(sel >> 24)});
        EXPECT_EQ(c.result, run.Run()) << "offset " << c.offset;
        EXPECT_NE(std::string::npos, sDisplay.find(" - RTC 2023-11-14 22:13:20")) << sDisplay;
    }
    StepRun set;
    set.ini.SELTime[0] = 2;
    // SELTime 2 sets the SEL clock to the RTC value 1700000000 = 6553F100h, sent little endian.
    set.bmc.Expect(IPMI_NETFN_STORAGE, 0x49, {0x00, 0xF1, 0x53, 0x65}, 0);
    EXPECT_EQ(0, set.Run());
    EXPECT_NE(std::string::npos, set.out.find("OK:    SELTime Set: 2023-11-14 22:13:20")) << set.out;
    IniClock = saved;
}

TEST(IniLanSettings, CommunityStringIsPaddedToEighteenBytes)
{
    StepRun run;
    Line(run.ini, "CommunityString", "\"private\"");
    // Channel 1 and parameter 16, then the text padded with zeros to 18 bytes (resize adds 11
    // zeros after "private").
    std::vector<uint8_t> request = {0x01, 16, 'p', 'r', 'i', 'v', 'a', 't', 'e'};
    request.resize(2 + 18);
    run.bmc.Expect(IPMI_NETFN_TRANSPORT, 0x01, request, 0);
    EXPECT_EQ(0, run.Run());
    EXPECT_NE(std::string::npos, run.out.find("OK:    CommunityString=\"private\""));
}

TEST(IniBmcSettings, ServiceLanModeSetsParameter207AndTheModeValue)
{
    struct ServiceCase {
        const char* text;
        uint8_t before, after;
        int mode;  // written to 1966h; -1 nothing
    };
    const ServiceCase cases[] = {
        {"Shared3", 0x00, 0x01, 0x03}, {"Disable", 0x03, 0x02, -1}, {"none", 0x02, 0x03, 0xFF}, {"Service", 0x01, 0x01, 0x00},
    };
    for (const ServiceCase& c : cases) {
        SCOPED_TRACE(c.text);
        StepRun run;
        Line(run.ini, "VdServiceLAN", c.text);
        // The step reads parameter 207 first (answer 11h and the current byte), then writes the
        // new byte; when a mode applies it is also written through the OEM E0h request at address
        // 1966h, sent as 66 19.
        run.bmc.Expect(IPMI_NETFN_TRANSPORT, 0x02, {0x01, 207, 0x00, 0x00}, 0, {0x11, c.before});
        run.bmc.Expect(IPMI_NETFN_TRANSPORT, 0x01, {0x01, 207, c.after}, 0);
        if (c.mode >= 0) {
            run.bmc.Expect(IPMI_NETFN_OEM, 0xE0, Oem({0x02, 0x00, 0x66, 0x19, 0x01, uint8_t(c.mode)}), 0, Oem());
        }
        EXPECT_EQ(0, run.Run());
        // An empty script shows every expected request was made.
        EXPECT_TRUE(run.bmc.Script.empty());
        EXPECT_NE(std::string::npos, run.out.find(std::string("OK:    VdServiceLAN=") + c.text));
    }
    StepRun refused;
    Line(refused.ini, "VdServiceLAN", "Shared1");
    Line(refused.ini, "VdHTTPPort", "80");
    refused.bmc.Expect(IPMI_NETFN_TRANSPORT, 0x02, {0x01, 207, 0x00, 0x00}, 0x80);
    // A refused read of parameter 207 ends the run with 71 while sDisplay still names the
    // ServiceLAN step, although VdHTTPPort follows it.
    EXPECT_EQ(71, refused.Run());
    EXPECT_EQ("VdServiceLAN=Shared1", sDisplay);
}

TEST(IniBmcSettings, ResetComesBeforeTheDirectorySettingsAndWaitsThroughTheSleepHook)
{
    CountingSleep sleep;
    StepRun run;
    run.platform = 10;
    Line(run.ini, "LDAPEnable", "Enable");
    Line(run.ini, "VdResetToDefault", "1");
    Line(run.ini, "VdLANSpeed", "100MbHalfDuplex");
    run.bmc.Expect(IPMI_NETFN_OEM, 0xE0, Oem({0x02, 0x00, 0x65, 0x19, 0x01, 0x02}), 0, Oem());
    run.bmc.ExpectTimes(2, IPMI_NETFN_OEM, 0xF5, {}, 0, Oem());  // non-volatile settings, configuration space
    // Script entries 1 and 2 are the two F5h requests; setting any on them means their request
    // bytes are not checked.
    run.bmc.Script[1].any = run.bmc.Script[2].any = true;
    run.bmc.Expect(IPMI_NETFN_APP, 0x03, {}, 0);  // warm reset
    // Device ID is refused twice with D5h before the third request answers.
    run.bmc.ExpectTimes(2, IPMI_NETFN_APP, 0x01, {}, 0xD5);
    run.bmc.Expect(IPMI_NETFN_APP, 0x01, {}, 0,
                   {0x14, 0x85, 0x02, 0x34, 0x02, 0x9F, 0x80, 0x28, 0x00, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00});
    run.bmc.Expect(IPMI_NETFN_OEM, 0xE0, Oem({0x02, 0x00, 0x71, 0x19, 0x01, 0x01}), 0, Oem());
    EXPECT_EQ(0, run.Run());
    EXPECT_TRUE(run.bmc.Script.empty());
    // The waits add up to 38000 ms, taken through CountingSleep rather than real sleeping.
    EXPECT_EQ(5000u + 30000u + 3 * 1000u, CountingSleep::total());
    const size_t reset = run.out.find("       Reset to Default and Reboot Firmware ...\n");
    const size_t ok = run.out.find("OK:    VdResetToDefault=1");
    const size_t ldap = run.out.find("OK:    LDAPEnable=Enable");
    // The reset message and its OK line must both come before the LDAP line.
    EXPECT_TRUE(reset != std::string::npos && reset < ok && ok < ldap) << run.out;
}

TEST(IniBmcSettings, FailedResetGives95)
{
    CountingSleep sleep;
    StepRun run;
    run.platform = 10;
    Line(run.ini, "VdResetToDefault", "1");
    Line(run.ini, "LDAPEnable", "Enable");
    // Whatever request comes first is refused with C1h.
    run.bmc.ExpectAny(0xC1, Oem());  // the BMC refuses the non-volatile reset
    EXPECT_EQ(95, run.Run());
    // No wait happens after the refusal, and sDisplay keeps the reset step as the failing one.
    EXPECT_EQ(0u, CountingSleep::total());
    EXPECT_EQ("VdResetToDefault=1", sDisplay);
}

// A BMC with one FRU device of 256 bytes behind the FRU locator 800020h.
class FruBmc : public IPMI_TRANSPORT {
public:
    // Filled with EEh so bytes that were never written stand out after a write.
    std::vector<uint8_t> Area = std::vector<uint8_t>(256, 0xEE);
    size_t Written = 0;
    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                                               uint8_t* buffer) override
    {
        if (netFnLun != IPMI_NETFN_STORAGE) {
            return 0xC1;
        }
        // Read and write requests carry the device ID and then a little endian offset in bytes
        // 1-2.
        const unsigned offset = reqLength >= 3 ? unsigned(buffer[1] | buffer[2] << 8) : 0;
        if (cmd == 0x10) {
            // Inventory info: the size 0100h = 256, little endian, then access byte 0.
            const uint8_t info[3] = {uint8_t(Area.size()), uint8_t(Area.size() >> 8), 0};
            memcpy(buffer, info, *length = 3);
        } else if (cmd == 0x11) {
            // A read is capped at the bytes left after the offset; the answer is the count
            // followed by the data.
            const unsigned count = std::min<unsigned>(buffer[3], unsigned(Area.size()) - offset);
            buffer[0] = uint8_t(count);
            memcpy(buffer + 1, Area.data() + offset, count);
            *length = uint16_t(count + 1);
        } else if (cmd == 0x12) {
            // A write's data follows the 3-byte header; Written totals all bytes received.
            const unsigned count = reqLength - 3u;
            memcpy(Area.data() + offset, buffer + 3, count);
            Written += count;
            buffer[0] = uint8_t(count);
            *length = 1;
        } else {
            return 0xC1;
        }
        return 0;
    }
    uint16_t BmcAddress() const override { return 0x20; }
    uint32_t TransportType() const override { return IPMI_TRANSPORT_LAN; }
};

// Runs one FRU write over idp.bin in a folder of its own.
struct FruWriteRun {
    FruBmc bmc;
    CIPMI_COMM comm{bmc};
    INI ini;
    uint16_t Run(const std::vector<uint8_t>& file)
    {
        // Each run works in its own temporary folder, because the step reads idp.bin from the
        // current directory; the old directory is restored afterwards.
        char folder[] = "/tmp/ini_fru_XXXXXX";
        EXPECT_NE(nullptr, mkdtemp(folder));
        char back[4096];
        EXPECT_NE(nullptr, getcwd(back, sizeof back));
        EXPECT_EQ(0, chdir(folder));
        FILE* f = fopen("idp.bin", "wb");
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        // The FRU locator of logical FRU 0 on the BMC, entity 7.1.
        const uint8_t locator[] = {0x05, 0x00, 0x51, 0x11, 0x14, 0x20, 0x00, 0x80, 0x00, 0x00, 0x10, 0x00, 0x07, 0x01,
                                   0x00, 0xC1, 'M'};
        // One FRU locator record stands in for the SDR repository; the trailing C1h 'M' is a
        // one-character ID string, which later appears in the messages as (M).
        comm.Sdr.reset(new IPMI_SDR[1]());
        memcpy(comm.Sdr[0].Bytes, locator, sizeof locator);
        comm.SdrCount = 1;
        comm.SdrCapacity = 1;
        // The setting names the same locator the record describes.
        ini.IdpWriteFromFile[0] = 0x800020;
        testing::internal::CaptureStdout();
        const uint16_t result = IniRunSteps(comm, ini, 1);
        testing::internal::GetCapturedStdout();
        remove("idp.bin");
        EXPECT_EQ(0, chdir(back));
        rmdir(folder);
        return result;
    }
};

TEST(IniFru, WritesTheWholeFileAndComparesItsBytes)
{
    // A common header without areas, then zeros: 200 bytes.
    std::vector<uint8_t> image = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
    // 01h + FFh = 100h, so the header bytes sum to 0 modulo 256, as a FRU common header requires.
    image.resize(200);
    FruWriteRun run;
    EXPECT_EQ(0, run.Run(image));
    EXPECT_EQ(200u, run.bmc.Written);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), run.bmc.Area.begin()));
    // Byte 200 keeps EEh, so exactly the file's 200 bytes were written.
    EXPECT_EQ(0xEE, run.bmc.Area[200]);
}

TEST(IniFru, RefusedFilesLeaveTheDeviceUntouched)
{
    std::vector<uint8_t> header = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
    std::vector<uint8_t> larger = header, badSum = header;
    larger.resize(257);
    // FEh makes the header sum FFh, not 0, so the file is refused as no FRU image.
    badSum[7] = 0xFE;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* why;
    } cases[] = {
        {"Empty", {}, ": idp.bin is empty"},
        {"NoImage", badSum, ": idp.bin is no FRU image"},
        {"LargerThanTheArea", larger, ": idp.bin has 257 bytes, the FRU area 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FruWriteRun run;
        // Each refusal returns 44 before any write, with the reason appended to the step text.
        EXPECT_EQ(44, run.Run(c.file));
        EXPECT_EQ(0u, run.bmc.Written);
        EXPECT_EQ(std::string("IdpWriteFromFile=0x800020 (M)") + c.why, sDisplay);
    }
}

TEST(IniLanChannel, NthLanChannelOfTheTable)
{
    // medium 4 is 802.3 LAN, 5 another medium
    struct ChannelCase {
        std::vector<std::pair<uint8_t, uint8_t>> channels;  // channel byte, medium
        long setting;
        uint16_t want;
    };
    const ChannelCase cases[] = {
        {{{1, 4}, {2, 4}, {7, 5}}, 1, 1},       {{{1, 4}, {2, 4}, {7, 5}}, 2, 2},
        {{{1, 4}, {2, 4}, {7, 5}}, 3, 0xFFFF}, {{{1, 4}}, 0, 0xFFFF},
        {{{1, 4}}, -1, 0xFFFF},                 {{{7, 5}, {0x13, 4}}, 1, 3},
        {{}, 1, 0xFFFF},
    };
    for (const ChannelCase& c : cases) {
        ScriptedTransport transport;
        CIPMI_COMM comm(transport);
        // The array has kMaxChannels entries, while ChannelCount limits how many are searched.
        comm.Channels.reset(new IPMI_CHANNEL_INFO[CIPMI_COMM::kMaxChannels]());
        comm.ChannelCount = uint16_t(c.channels.size());
        for (size_t i = 0; i < c.channels.size(); ++i) {
            comm.Channels[i].Bytes[0] = c.channels[i].first;
            comm.Channels[i].Bytes[1] = c.channels[i].second;
        }
        long setting = c.setting;
        EXPECT_EQ(c.want, ChooseLanChannel(comm, &setting)) << "setting " << c.setting;
    }
    INI defaults;
    // The default setting 1 selects the first LAN channel.
    EXPECT_EQ(1, defaults.LANChannel[0]);
}

}  // namespace
