// The INI run's control file keywords and value routines, the weak rule, the limit
// conversions and checks, and the LAN channel choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "INI_FILE.h"
#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "IPMI_INI.h"
#include "testing/ScriptedTransport.h"

namespace {

// IniAnalyzeLine takes writable char pointers, so key and value are copied into strings first; its
// result code is returned unchanged.
uint16_t Line(INI& ini, const char* key, const char* value)
{
    std::string k(key), v(value);
    return ini.IniAnalyzeLine(&k[0], &v[0]);
}

// Maps a null slot to "<absent>" so text slots compare as strings and an absent one is reported
// readably.
std::string TextOf(const char* slot)
{
    return slot ? std::string(slot) : std::string("<absent>");
}

// The unset marker is 2^31 where long has 64 bits and LONG_MIN otherwise. A fresh INI has defaults
// (temperature lower 0, fan upper 100000, LAN channel 1), and every other number slot is unset and
// every text null.
TEST(IniKeywords, UnsetMarkerFollowsTheWidthOfLong)
{
    if (sizeof(long) == 8) {
        EXPECT_EQ(2147483648L, static_cast<long long>(INI_UNSET));
    } else {
        EXPECT_EQ(LONG_MIN, INI_UNSET);
    }
    INI ini;
    EXPECT_EQ(0, ini.TemperatureLowerLimit[199]);
    EXPECT_EQ(100000, ini.FanSpeedUpperLimit[0]);
    EXPECT_EQ(1, ini.LANChannel[0]);
    EXPECT_EQ(INI_UNSET, ini.TemperatureUpperLimit[0]);
    EXPECT_EQ(INI_UNSET, ini.VdSMTPPort[1]);
    EXPECT_EQ(nullptr, ini.UserName[14]);
}

// One keyword line, the result code expected, and an optional check of the slots it filled.
struct LineCase {
    const char* key;
    const char* value;
    uint16_t result;
    std::function<void(const INI&)> check;
};

TEST(IniKeywords, LinesFillTheirSlots)
{
    // The cases show: an empty field leaves its slot unset; "010" is read as octal 8; "$5" leaves
    // a text slot absent; a non-number leaves the slot unset yet returns 0. An address longer than
    // 15 characters is cut to 15. Numbers out of range, wrong letter case and unknown keywords
    // return 16; an unclosed quote returns 8.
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
        // A fresh INI for each case so slots cannot carry over between cases.
        INI ini;
        EXPECT_EQ(c.result, Line(ini, c.key, c.value));
        if (c.check) {
            c.check(ini);
        }
    }
}

// A repeated number keyword changes only the fields it gives. A repeated text keyword rebuilds
// every slot, so the empty first field turns an earlier "PXE" into absent.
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
    // ScanIP returns 0 with four bytes on success and 1 otherwise, for a short address, a byte
    // over 255 or letters.
    const IpCase ips[] = {{"10.0.0.1", 0, {10, 0, 0, 1}},
                          {"255.255.255.0", 0, {255, 255, 255, 0}},
                          {"10.0.0", 1, {}},
                          {"10.0.0.256", 1, {}},  // no address byte: refused, not cut to 8 bits
                          {"a.b.c.d", 1, {}}};
    for (const IpCase& c : ips) {
        // Prefilled with 9s so any byte ScanIP leaves untouched would show.
        unsigned char address[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.result, ScanIP(c.text, address)) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(c.bytes, std::vector<unsigned char>(address, address + 4)) << c.text;
        }
    }
    // Substring matching: "Disabled" and "Enabled" still match, and text holding both words counts
    // as disabled.
    EXPECT_EQ(0, EnableDisable("Disabled"));
    EXPECT_EQ(0, EnableDisable("Enable,Disable"));
    EXPECT_EQ(1, EnableDisable("Enabled"));
    EXPECT_EQ(-1, EnableDisable("on"));
    auto serviceLan = [](const char* text) {
        return GetEnum(text, 7, "Disable", 0, "Service", 3, "Shared1", 4, "Shared2", 2, "Shared3", 5, "Shared4", 6,
                       "Shared", 1);
    };
    // "Shared" after "Shared1" to "Shared4" gives 1, and matching is case-sensitive, so "shared"
    // gives -1.
    EXPECT_EQ(2, serviceLan("Shared2"));
    EXPECT_EQ(1, serviceLan("Shared"));
    EXPECT_EQ(-1, serviceLan("shared"));
    // A slot holding 0 counts as present; only INI_UNSET counts as absent.
    EXPECT_EQ(1, SomeNumberPresent(3, std::vector<long>{INI_UNSET, INI_UNSET, 0}.data()));
    EXPECT_EQ(0, SomeNumberPresent(2, std::vector<long>{INI_UNSET, INI_UNSET}.data()));
}

// SensorWeakCheck returns 0 only for the absent statuses when the weak rule applies. It applies
// when the sensor's own weak value is 1, or when that value is 2 or unset and the common
// SensorWeak is 1. Present statuses are always checked.
TEST(IniWeakRule, ChecksUnlessWeakAndTheSensorIsAbsent)
{
    const uint16_t absent[] = {0x8001, 0x8003, 0x8005, 0x8006};
    const uint16_t present[] = {0x8010, 0x8013, 0x0001};
    const long weaks[] = {0, 1, 2, INI_UNSET};
    for (long common : {INI_UNSET, 1L}) {
        INI ini;
        ini.SensorWeak[0] = common;
        for (long weak : weaks) {
            const bool weakApplies = weak == 1 || (weak != 0 && common == 1);
            for (uint16_t status : absent) {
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
    // The reading is truncated toward zero before comparing: 74.9 and -0.9 pass [0,74], while 75.0
    // and -1.0 fail; a lower limit above the upper passes nothing.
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
    s.Bytes[30] = nominalFlag ? 0x01 : 0x00;
    s.Bytes[31] = nominalRaw;
    // UNR 13.5, UC 13.0, UNC 12.5, LNR 10.5, LC 11.0, LNC 11.5; a threshold outside the mask is 0 (none)
    const uint8_t raw[6] = {27, 26, 25, 21, 22, 23};
    const uint8_t bits[6] = {0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    for (int i = 0; i < 6; ++i) {
        // A threshold's raw byte is kept only where its bit is set in readable; e.g. 0x07 keeps
        // only LNR, LC and LNC, leaving no upper threshold.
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
    // Expected windows are in millivolts. Mask 0x36 lacks both non-critical bits, so the critical
    // 11.0 and 13.0 V give 11000 to 13000. With no upper threshold the call returns 47 and leaves
    // the limits as given.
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
    // Each case pairs a sensor type and status with the state PresenceState must give: 0, 1 or 2.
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
    // A lower duty may run at most 5% faster than a higher one (5250 against 5000 passes, 5300
    // fails). The lowest point must be below 80% of the highest (4000 of 5000 fails). On success
    // each point is appended as hex duty and speed.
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
        // Preset so the text the check appends can be compared exactly.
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
    // Records each request and answers status 0 with up to three bytes, cut to the length the
    // caller offers.
    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t, uint16_t* length,
                                               uint8_t* buffer) override
    {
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
    // Platforms 12, 14 and 16 wait 160 s and 6, 8, 10 and 17 wait 20 s. Value 3 sends nothing and
    // waits nothing. Platform 0 sends nothing but still prints the execute line and OK.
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

TEST(IniLanChannel, NthLanChannelOfTheTable)
{
    // medium 4 is 802.3 LAN, 5 another medium
    struct ChannelCase {
        std::vector<std::pair<uint8_t, uint8_t>> channels;  // channel byte, medium
        long setting;
        uint16_t want;
    };
    // Setting n picks the nth channel of medium 4, counting in table order. The channel number is
    // the low four bits of its byte, so 0x13 gives 3. Zero, a negative setting or too few LAN
    // channels gives 0xFFFF.
    const ChannelCase cases[] = {
        {{{1, 4}, {2, 4}, {7, 5}}, 1, 1},       {{{1, 4}, {2, 4}, {7, 5}}, 2, 2},
        {{{1, 4}, {2, 4}, {7, 5}}, 3, 0xFFFF}, {{{1, 4}}, 0, 0xFFFF},
        {{{1, 4}}, -1, 0xFFFF},                 {{{7, 5}, {0x13, 4}}, 1, 3},
        {{}, 1, 0xFFFF},
    };
    for (const ChannelCase& c : cases) {
        ScriptedTransport transport;
        CIPMI_COMM comm(transport);
        // A zeroed table of full size; ChannelCount limits how many entries the choice looks at.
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
    EXPECT_EQ(1, defaults.LANChannel[0]);
}

}  // namespace
