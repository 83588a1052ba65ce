/*
 * Tests CIPMI_COMM hardware commands against a ScriptedTransport. Each Expect queues one exchange
 * (netFn, command, request bytes, completion code, reply) that the next send must match, and
 * ExpectAny accepts any request. The Devices fixture fills comm.Sdr with hand-made SDR records
 * through Table, and TearDown checks that every scripted exchange was used. The tests cover fan
 * dynamic data and PWM and speed reads, the component-status signal chain, LEDs, the test command
 * line read in pieces, memory and SPD reads, EEPROM version text, reset-to-default with waits
 * counted by CountingSleep, memory module info, and the SysId ranges that gate commands.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "testing/OemBytes.h"
#include "testing/ScriptedTransport.h"

namespace {

using namespace oem_bytes;
constexpr uint16_t kOem = IPMI_NETFN_OEM;

// Request 0x01 carries the object byte, then the 16-bit configuration id little-endian. For
// example, 0x2402 becomes {object, 0x02, 0x24}.
Bytes CfgRead(uint16_t id, uint8_t object)
{
    return Req(0x01, {object, uint8_t(id), uint8_t(id >> 8)});
}

struct Devices : ::testing::Test {
    ScriptedTransport t;
    CIPMI_COMM comm{t};
    CountingSleep sleep;

    // Leftover exchanges mean the code under test sent fewer requests than the script expected.
    void TearDown() override { EXPECT_TRUE(t.Script.empty()) << t.Script.size() << " exchanges left"; }

    // The SDR table: slots given by their bytes (slot byte n is Bytes[n]).
    void Table(const std::vector<Bytes>& slots)
    {
        // Replaces the whole table. Each slot is zeroed and then filled from its bytes, and
        // anything beyond the slot's size is cut off.
        comm.Sdr.reset(new IPMI_SDR[slots.size()]);
        for (size_t i = 0; i < slots.size(); ++i) {
            memset(comm.Sdr[i].Bytes, 0, sizeof comm.Sdr[i].Bytes);
            memcpy(comm.Sdr[i].Bytes, slots[i].data(), std::min(slots[i].size(), sizeof comm.Sdr[i].Bytes));
        }
        comm.SdrCount = uint16_t(slots.size());
        comm.SdrCapacity = uint32_t(slots.size());
    }
};

// A fan sensor whose readings convert 1:1.
Bytes Fan(uint8_t number, uint8_t entity = 0x1D, uint8_t instance = 1)
{
    // 48-byte record: byte 7 holds the sensor number, 8 the entity and 9 the instance.
    Bytes b(48, 0);
    b[3] = 0x01;
    b[7] = number;
    b[8] = entity;
    b[9] = instance;
    b[12] = 0x04;
    b[13] = 0x01;
    b[24] = 1;  // M
    return b;
}
Bytes FanRecord(const Bytes& sensors)
{
    // Fixed 16-byte header, followed by exactly eight sensor-number slots padded with zeros.
    Bytes b = {0, 0, 0x51, 0xC0, 0x13, 0x80, 0x28, 0x00, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0};
    Bytes eight = sensors;
    eight.resize(8, 0);
    return Concat(b, eight);
}
Bytes ControlRecord(uint8_t kind, uint8_t index, const Bytes& points, uint8_t first = 0, uint8_t last = 0)
{
    // Bytes 12 and 13 hold the kind and index, then ten point bytes padded with zeros, then the
    // first and last bytes of the range.
    Bytes b = {0, 0, 0x51, 0xC0, 0x15, 0x80, 0x28, 0x00, 0x01, 0x00, 0x2C, 0x00, kind, index};
    Bytes ten = points;
    ten.resize(10, 0);
    return Concat(Concat(b, ten), {first, last});
}
Bytes Pwm(uint8_t index)
{
    // The index is the fifth request byte, so each fan record's PWM value is read by its position.
    return Req(0x2D, {'F', 'R', 0x01, 0x01, index, 0x00});
}

TEST_F(Devices, DynamicFanDataFromThePointsAndConfigurationValues)
{
    comm.SysId = 15;
    // The control record's points are 0x20, 0x40, 0x40 and 0x10, and the trailing zeros end the
    // list, which gives four points. Slot 2 is the fan sensor that the fan record lists.
    Table({FanRecord({0x03}), ControlRecord(1, 0, {0x20, 0x40, 0x40, 0x10}), Fan(0x03)});
    // Reply byte 2 is 0x40, so the fan takes part; the test further down shows that 0x00 leaves it
    // out.
    t.Expect(kOem, 0xF5, Pwm(0), 0, Rsp({0, 0, 0x40, 0x00}));
    t.Expect(kOem, 0xE0, CfgRead(0x2402, 1), 0, Rsp({1, 3}));
    t.Expect(kOem, 0xE0, CfgRead(0x2401, 1), 0, Rsp({1, 40}));
    // Six nominal speeds, 10 to 60, go to NominalSpeed[0..5].
    t.Expect(kOem, 0xE0, CfgRead(0x2404, 1), 0, Rsp({6, 10, 20, 30, 40, 50, 60}));
    IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO info;
    // Filling with 0x55 shows that entries 6 to 9 are cleared rather than left untouched.
    memset(&info, 0x55, sizeof info);
    ASSERT_EQ(IPMI_OK, comm.VardenGetDynamicFantestInfo(&comm.Sdr[2], 1, &info));
    EXPECT_EQ(4, info.NumberOfCalibrationMeasurementPoints());
    EXPECT_EQ(1, info.Highest) << "the first of two equal points";
    EXPECT_EQ(3, info.Lowest);
    EXPECT_EQ(3, info.Current);
    // Reading the expected texts: the point byte in hex, then "-" for lowest or "+" for highest,
    // then NominalSpeed at that index (20, 30, 40). Only the current point 3 has a third column,
    // 40, which equals the 0x2401 answer.
    EXPECT_STREQ("10-     40      40", info.sInfo(3));
    EXPECT_STREQ("40+     20", info.sInfo(1));
    EXPECT_STREQ("40      30", info.sInfo(2));
    EXPECT_EQ(60.0L, info.NominalSpeed[5]);
    for (unsigned p = 6; p < 10; ++p) EXPECT_EQ(0.0L, info.NominalSpeed[p]) << "point " << p;
}

TEST_F(Devices, FanControlRecordsMatchByIndexOrRange)
{
    comm.SysId = 10;
    struct Case {
        uint8_t kind, index, first, last;
        // Cases with kind 2 match when the counter is inside first..last: counters 2 and 5 match,
        // 1 and 6 do not. A first value of 0 disables the range. Kind 1 matches only when index
        // equals the counter (2).
        unsigned fanRecords;  // the fan is in the last of these: counter = fanRecords - 1
        bool matches;
    };
    const Case cases[] = {
        {2, 9, 2, 5, 3, true},  {2, 9, 2, 5, 6, true}, {2, 9, 2, 5, 2, false}, {2, 9, 2, 5, 7, false},
        {1, 9, 2, 5, 3, false}, {2, 9, 0, 5, 3, false}, {1, 2, 0, 0, 3, true},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> slots;
        for (unsigned i = 0; i + 1 < c.fanRecords; ++i) slots.push_back(FanRecord({0x07}));
        slots.push_back(FanRecord({0x05, 0x03}));
        slots.push_back(ControlRecord(c.kind, c.index, {0x30}, c.first, c.last));
        slots.push_back(Fan(0x03));
        Table(slots);
        // Each fan record up to the one holding the fan gets one PWM read.
        for (unsigned i = 0; i < c.fanRecords; ++i) t.Expect(kOem, 0xF5, Pwm(uint8_t(i)), 0, Rsp({0, 0, 0x40, 0}));
        if (c.matches) {
            // A match leads to a configuration read. Its failure code 0x1CB is returned, which
            // tells it apart from 0xFFFF, the result when no control record matches.
            t.Expect(kOem, 0xE0, CfgRead(0x2402, 0), 0x1CB);
        }
        IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO info = {};
        EXPECT_EQ(c.matches ? 0x1CB : 0xFFFF, comm.VardenGetDynamicFantestInfo(&comm.Sdr[slots.size() - 1], 0, &info))
            << "kind " << unsigned(c.kind) << " range " << unsigned(c.first) << "-" << unsigned(c.last) << " counter "
            << c.fanRecords - 1 << ": a failed read is told apart from no data";
        // Discards any unused exchanges so that they do not carry over into the next case.
        t.Script.clear();
    }
}

TEST_F(Devices, FanRecordsWithoutBitSixAreSkipped)
{
    comm.SysId = 13;
    Table({FanRecord({0x03}), ControlRecord(1, 0, {0x30}), Fan(0x03)});
    // Byte 2 of 0x00 leaves the fan out: 0xFFFF is returned and no configuration read follows.
    t.Expect(kOem, 0xF5, Pwm(0), 0, Rsp({0, 0, 0x00, 0x00}));
    IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO info = {};
    EXPECT_EQ(0xFFFF, comm.VardenGetDynamicFantestInfo(&comm.Sdr[2], 0, &info));
    // a failed PWM read counts as 40h: the fan takes part
    t.Expect(kOem, 0xF5, Pwm(0), 0x1C1);
    // The configuration answer holds zero values, so there is nothing to report and 0xFFFF is
    // returned again.
    t.Expect(kOem, 0xE0, CfgRead(0x2402, 0), 0, Rsp({0}));
    EXPECT_EQ(0xFFFF, comm.VardenGetDynamicFantestInfo(&comm.Sdr[2], 0, &info)) << "no bytes stored";
    // a short PWM answer is 4
    t.Expect(kOem, 0xF5, Pwm(0), 0, Rsp({0, 0, 0x40}));
    uint16_t value = 0;
    // Three reply bytes are too few for the PWM value byte at index 2.
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.VardenGetFANControlPWMValue(0, &value));
}

TEST_F(Devices, FanWithoutSpeedCommandStillReadsItsCompanion)
{
    comm.SysId = 15;
    Bytes companion(48, 0);
    // A type-2 record for the same entity and instance as the fan. It supplies the status read
    // through its sensor number 0x30.
    companion[3] = 0x02;
    companion[5] = 0x20;
    companion[7] = 0x30;
    companion[8] = 0x1D;
    companion[9] = 0x01;
    companion[12] = 0xE6;
    companion[13] = 0x6F;
    Table({Fan(0x03), companion});
    // Failure 0x1CB of the speed command is tolerated: the speeds become kNoValue and the
    // companion sensor is still read.
    t.Expect(kOem, 0xF5, Req(0x33, {0x03}), 0x1CB);
    t.Expect(IPMI_NETFN_SENSOR, 0x2D, {0x30}, 0, {0x00, 0xC0, 0x01, 0x00});
    long double current = 0, nominal = 0;
    uint16_t status = 0;
    EXPECT_EQ(IPMI_OK, comm.SillaReadFanMaxSpeed(&comm.Sdr[0], &current, &nominal, &status));
    EXPECT_EQ(kNoValue, current);
    EXPECT_EQ(kNoValue, nominal);
    // The status equals byte 2 of the companion's sensor reading.
    EXPECT_EQ(0x0001, status);

    t.Expect(kOem, 0xF5, Req(0x33, {0x03}), 0, Rsp({50, 55}));
    t.Expect(IPMI_NETFN_SENSOR, 0x2D, {0x30}, 0, {0x00, 0xC0, 0x02, 0x00});
    EXPECT_EQ(IPMI_OK, comm.SillaReadFanMaxSpeed(&comm.Sdr[0], &current, &nominal, &status));
    EXPECT_EQ(50.0L, current);
    EXPECT_EQ(55.0L, nominal);

    // Any other failure, such as 0x1C1, is returned at once, with no companion read.
    t.Expect(kOem, 0xF5, Req(0x33, {0x03}), 0x1C1);
    EXPECT_EQ(0x1C1, comm.SillaReadFanMaxSpeed(&comm.Sdr[0], &current, &nominal, &status));
}

Bytes SignalReply(uint16_t next, uint8_t entity, uint8_t instance, uint8_t status)
{
    // A 22-byte entry: entity, instance, a byte 0x0C, status, and the name from byte 6. The
    // two-byte next index comes before it.
    Bytes entry(22, 0);
    entry[0] = entity;
    entry[1] = instance;
    entry[2] = 0x0C;
    entry[3] = status;
    memcpy(&entry[6], "DIMM", 4);
    return Rsp(Concat({uint8_t(next), uint8_t(next >> 8)}, entry));
}

TEST_F(Devices, SignalWalkFollowsTheChainToItsEnd)
{
    comm.SysId = 15;
    Table({});
    IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL signals[8];
    // Each request carries the index taken from the previous reply: 0x0004, then 0x0107.
    t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00, 0x01}), 0, SignalReply(0x0004, 0x20, 0, 0));
    t.Expect(kOem, 0xF5, Req(0x40, {0x04, 0x00, 0x01}), 0x101, SignalReply(0x0107, 0x20, 1, 0));
    t.Expect(kOem, 0xF5, Req(0x40, {0x07, 0x01, 0x01}), 0, SignalReply(0xFFFF, 0x20, 2, 3));
    uint16_t count = 8;
    EXPECT_EQ(IPMI_OK, comm.SillaGetComponentStatusSignals(&count, signals));
    EXPECT_EQ(3, count) << "the entry with next index FFFFh is the last one";
    EXPECT_EQ(0xFF, signals[1].Bytes[3]) << "completion code 01h: not present";
    EXPECT_EQ(3, signals[2].Bytes[3]);
    EXPECT_STREQ("Failure          ", signals[2].sSignalStatus());
    // The first request offers a 27-byte reply buffer.
    EXPECT_EQ(27, t.Sent[0].reply.size());

    // capacity 0 sends nothing
    t.Sent.clear();
    count = 0;
    EXPECT_EQ(IPMI_OK, comm.SillaGetComponentStatusSignals(&count, signals));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(t.Sent.empty());

    // a failure keeps the caller's count; 01h without an entry ends the walk
    t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00, 0x01}), 0, SignalReply(0x0004, 0x20, 0, 0));
    t.Expect(kOem, 0xF5, Req(0x40, {0x04, 0x00, 0x01}), 0x1C1);
    count = 8;
    EXPECT_EQ(0x1C1, comm.SillaGetComponentStatusSignals(&count, signals));
    EXPECT_EQ(8, count);
    t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00, 0x01}), 0, SignalReply(0x0004, 0x20, 0, 0));
    // Completion 01h with only one reply byte holds no entry, so only the first entry counts.
    t.Expect(kOem, 0xF5, Req(0x40, {0x04, 0x00, 0x01}), 0x101, Rsp({0x09}));
    EXPECT_EQ(IPMI_OK, comm.SillaGetComponentStatusSignals(&count, signals));
    EXPECT_EQ(1, count) << "no index is followed from bytes the BMC did not send";

    // platform 17 leaves the last request byte off
    comm.SysId = 17;
    // On platform 17 the request is two bytes long, without the trailing 0x01.
    t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00}), 0, SignalReply(0xFFFF, 0x20, 0, 0));
    count = 8;
    EXPECT_EQ(IPMI_OK, comm.SillaGetComponentStatusSignals(&count, signals));
    EXPECT_EQ(1, count);
}

TEST_F(Devices, LedStatesNeedTheirByte)
{
    comm.SysId = 16;
    uint16_t identify = 9, error = 9;
    // Command 0xB1 returns the identify LED state and 0xB3 the error LED state.
    t.Expect(kOem, 0xF5, Req(0xB1), 0, Rsp({1}));
    t.Expect(kOem, 0xF5, Req(0xB3), 0, Rsp({4}));
    EXPECT_EQ(IPMI_OK, comm.SillaGetLEDStatus(&identify, &error));
    EXPECT_EQ(1, identify);
    EXPECT_EQ(4, error);
    // An empty reply leaves no state byte, and the error LED is not asked for.
    t.Expect(kOem, 0xF5, Req(0xB1), 0, Rsp());
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.SillaGetLEDStatus(&identify, &error));
    t.Expect(kOem, 0xF5, Req(0xB0, {2}), 0x1C1);
    EXPECT_EQ(0x1C1, comm.SillaSetLEDStatus(2, 1)) << "the error LED is not set after a failure";
    comm.SysId = 17;
    // Platform 17 is refused before anything is sent.
    EXPECT_EQ(IPMI_ERR_NOT_SUPPORTED, comm.SillaGetLEDStatus(&identify, &error));
}

TEST_F(Devices, TestCommandLineOutputInPieces)
{
    auto piece = [](uint8_t next, const std::string& text) {
        // Each reply carries the next piece index in its third byte, then NUL-terminated text. An
        // index of 0 ends the output.
        return Concat(Rsp({0, 0, next}), Concat(Bytes(text.begin(), text.end()), {0}));
    };
    // Only the first request carries the command text. Later requests repeat the header with the
    // last byte set to the piece index.
    const Bytes first = Concat(Req(0x2E, {0x01, 0x00, 0x10, 0x00, 0x00}), {'s', 't', 'a', 't', ' ', 'm', 0});
    struct Case {
        uint16_t size;
        uint16_t result;
        const char* text;
    };
    // 10 bytes of output: size 11 holds them, size 10 cuts one
    for (const Case& c : {Case{11, 0, "0123456789"}, Case{10, IPMI_ERR_BUFFER_FULL, "012345678"}}) {
        t.Expect(kOem, 0xF5, first, 0, piece(1, "012345"));
        t.Expect(kOem, 0xF5, Req(0x2E, {0x01, 0x00, 0x10, 0x00, 0x01}), 0, piece(0, "6789"));
        std::string out(c.size, 'x');
        EXPECT_EQ(c.result, comm.VardenTestCLI("stat m", c.size, &out[0]));
        EXPECT_STREQ(c.text, out.c_str());
    }
    // a cut output stays cut although empty pieces follow; the index wraps past 255
    t.Expect(kOem, 0xF5, first, 0, piece(255, "0123456789"));
    // After index 255 the next index returned is 1, and it is followed as given.
    t.Expect(kOem, 0xF5, Req(0x2E, {0x01, 0x00, 0x10, 0x00, 0xFF}), 0, piece(1, ""));
    t.Expect(kOem, 0xF5, Req(0x2E, {0x01, 0x00, 0x10, 0x00, 0x01}), 0, piece(0, ""));
    std::string out(5, 'x');
    EXPECT_EQ(IPMI_ERR_BUFFER_FULL, comm.VardenTestCLI("stat m", 5, &out[0]));
    EXPECT_STREQ("0123", out.c_str());
    // a short piece
    t.Expect(kOem, 0xF5, first, 0, Rsp({0, 0, 0}));
    // A reply with no text after the index byte, not even a terminator, is too short.
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.VardenTestCLI("stat m", 5, &out[0]));
}

TEST_F(Devices, TestCommandLineEndsWhenTheBmcNeverDoes)
{
    t.ExpectAny(0, Rsp({0, 0, 7, 'a', 0}));
    // One ExpectAny above plus 4095 here: the BMC keeps returning index 7, so only a request cap
    // can end the walk.
    for (int i = 1; i < 4096; ++i) t.ExpectAny(0, Rsp({0, 0, 7, 'a', 0}));
    std::string out(16384, 'x');
    EXPECT_EQ(IPMI_ERR_BUFFER_FULL, comm.VardenTestCLI("loop", uint16_t(out.size()), &out[0]));
    EXPECT_EQ(4096u, t.Sent.size());
    // Each of the 4096 replies adds one 'a', so the walk stops at 4096 requests, well before the
    // 16384-byte buffer fills.
    EXPECT_EQ(4096u, strlen(out.c_str()));
}

TEST_F(Devices, MemoryReadAsksFromWhereTheLastAnswerEnded)
{
    // The request carries the address as four little-endian bytes and then the byte count, asking
    // for at most 16 at a time. Only 8 arrive, so the next request starts at 0x1008 and asks for
    // the remaining 12.
    t.Expect(kOem, 0xF5, Req(0x00, {0x00, 0x10, 0x00, 0x00, 16}), 0, Rsp({1, 2, 3, 4, 5, 6, 7, 8}));
    t.Expect(kOem, 0xF5, Req(0x00, {0x08, 0x10, 0x00, 0x00, 12}), 0, Rsp({9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    uint8_t data[20] = {};
    EXPECT_EQ(IPMI_OK, comm.VardenReadFromMemory(0x1000, 20, data));
    EXPECT_EQ(20, data[19]);
    EXPECT_EQ(19, t.Sent[0].reply.size()) << "16 bytes and the enterprise number";
    EXPECT_EQ(15, t.Sent[1].reply.size());
    t.Expect(kOem, 0xF5, Req(0x00, {0x00, 0x10, 0x00, 0x00, 4}), 0, Rsp());
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.VardenReadFromMemory(0x1000, 4, data));
}

TEST_F(Devices, EepromVersionTexts)
{
    // Reading the expected text, bytes 1–2 give "FW2.34", 3–4 "_1.05", 7–8 "SDRR01.22" and 12–15
    // "BOOTER1.07_2.03". A byte 9 of 0x7F adds no suffix.
    IPMI_COMM_VARDEN_EEPROM_VERSION v = {{0, 2, 0x34, 1, 5, 0, 0, 1, 0x22, 0x7F, 0, 0, 1, 7, 2, 3}};
    EXPECT_STREQ("FW2.34_1.05,SDRR01.22,BOOTER1.07_2.03", v.sVersion());
    // Byte 6 adds "a" to the firmware part and byte 9 adds "B" to the SDR part.
    v.Bytes[6] = 0x61;
    v.Bytes[9] = 'B';
    EXPECT_STREQ("FW2.34_1.05a,SDRR01.22B,BOOTER1.07_2.03", v.sVersion());
}

TEST_F(Devices, ResetToDefaultWaitsOnTheCountingSleep)
{
    const Bytes identity = {0x14, 0x85, 0x02, 0x34, 0x02, 0x9F, 0x80, 0x28, 0x00, 0x51, 0x03};
    // mode 0: no reset request, still a warm reset and the waits; platform 14: the identity suffices
    comm.SysId = 14;
    t.Expect(IPMI_NETFN_APP, 0x03, {}, 0);
    // The first Get Device ID fails and is retried. Each attempt adds 1000 to the sleep total on
    // top of 5000 and 30000.
    t.Expect(IPMI_NETFN_APP, 0x01, {}, 0x1D5);
    t.Expect(IPMI_NETFN_APP, 0x01, {}, 0, identity);
    EXPECT_EQ(IPMI_OK, comm.VardenResetToDefault(0));
    // Two Get Device ID attempts at 1000 each, on top of the fixed 5000 and 30000.
    EXPECT_EQ(5000u + 30000u + 2 * 1000u, CountingSleep::total());

    // platform 15: a configuration reset, then "stat m" until the web server runs
    comm.SysId = 15;
    // Mode 1 sends OEM request 0xE0 before the warm reset. Mode 2 (below) sends 0xDE with the same
    // four bytes.
    t.Expect(kOem, 0xF5, Req(0xE0, {0x43, 0x4C, 0x52, 0xAA}), 0);
    t.Expect(IPMI_NETFN_APP, 0x03, {}, 0);
    t.Expect(IPMI_NETFN_APP, 0x01, {}, 0, identity);
    // Platform 15 follows each identity with a "stat m" test-command read until its text contains
    // "QMV_WebServer".
    t.ExpectAny(0, Rsp({0, 0, 0, 'i', 'n', 'i', 't', 0}));
    t.Expect(IPMI_NETFN_APP, 0x01, {}, 0, identity);
    t.ExpectAny(0, Concat(Rsp({0, 0, 0}), {'Q', 'M', 'V', '_', 'W', 'e', 'b', 'S', 'e', 'r', 'v', 'e', 'r', 0}));
    EXPECT_EQ(IPMI_OK, comm.VardenResetToDefault(1));

    // the web server never comes: 300 attempts, then 255 (not the last request's 0)
    CountingSleep::total() = 0;
    t.Expect(IPMI_NETFN_APP, 0x03, {}, 0);
    for (int i = 0; i < 300; ++i) {
        t.Expect(IPMI_NETFN_APP, 0x01, {}, 0, identity);
        t.ExpectAny(0, Rsp({0, 0, 0, 'i', 'n', 'i', 't', 0}));
    }
    EXPECT_EQ(255, comm.VardenResetToDefault(0));
    // The fixed 35000 plus 1000 for each of the 300 Get Device ID attempts.
    EXPECT_EQ(35000u + 300 * 1000u, CountingSleep::total());

    // a refused reset ends it at once
    t.Expect(kOem, 0xF5, Req(0xDE, {0x43, 0x4C, 0x52, 0xAA}), 0x1C1);
    EXPECT_EQ(0x1C1, comm.VardenResetToDefault(2));
}

TEST_F(Devices, MemoryModulesReachedOnlyBySignalsAreNotRead)
{
    comm.SysId = 15;
    Table({});
    // The module data read fails, so every field stays at its "-" or 0 default.
    t.Expect(kOem, 0xE0, CfgRead(0x0021, 0), 0x1CB);
    Bytes entry(22, 0);
    entry[0] = 0x20;
    entry[1] = 2;
    memcpy(&entry[6], "DIMM-2A", 7);
    // A single signal with instance 2 gives three module slots (0 to 2). Only slot 2 is named from
    // it.
    t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00, 0x01}), 0, Rsp(Concat({0xFF, 0xFF}, entry)));
    std::vector<IPMI_COMM_VARDEN_MEMORY_MODULE_INFO> modules(IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::kMaxModules);
    // Filling with 0x77 shows that every field of all three modules is written.
    memset(modules.data(), 0x77, modules.size() * sizeof modules[0]);
    uint16_t count = 9;
    // The input count 9 is replaced by the number of modules found.
    EXPECT_EQ(IPMI_OK, comm.VardenGetMemoryModuleInfo(&count, modules.data()));
    ASSERT_EQ(3, count);
    for (unsigned m = 0; m < 3; ++m) {
        EXPECT_EQ(0, modules[m].Enable);
        EXPECT_STREQ("-", modules[m].sStatus());
        EXPECT_STREQ("-", modules[m].sConfiguration());
        EXPECT_STREQ("-", modules[m].sApprovedState());
        EXPECT_EQ(0u, modules[m].Size);
        EXPECT_EQ(0u, modules[m].Frequency);
    }
    EXPECT_STREQ("", modules[0].Name);
    EXPECT_STREQ("DIMM-2A", modules[2].Name);
}

TEST_F(Devices, ModuleSizesAndFailedFields)
{
    comm.SysId = 16;
    Table({});
    // Module 0 has its bit set in the 0x0021 answer and module 1 in the 0x0024 answer. Module 2 is
    // in neither, which yields "DisabledByFail".
    t.Expect(kOem, 0xE0, CfgRead(0x0021, 0), 0, Rsp({4, 0x01, 0, 0, 0}));
    t.Expect(kOem, 0xE0, CfgRead(0x0024, 0), 0, Rsp({4, 0x02, 0, 0, 0}));
    t.Expect(kOem, 0xE0, CfgRead(0x0021, 1), 0x1CB);
    for (uint8_t m = 0; m < 32; ++m) {
        const bool first = m == 0, second = m == 1;
        // Per module, requests go in the order 0x48, 0x49, OEM command 0x07/0x05, and 0xF1/0x18.
        // Commands 0x48 and 0xF1/0x18 fail for every module except 0 and 1.
        t.Expect(kOem, 0xF5, Req(0x48, {m}), first || second ? 0 : 0x1CB, first || second ? Rsp({1}) : Bytes{});
        t.Expect(kOem, 0xF5, Req(0x49, {m}), 0, Rsp({first ? uint8_t(5) : uint8_t(0)}));
        t.Expect(kOem, 0x07, Req(0x05, {m}), first ? 0x1CB : 0, Rsp({0, 1}));
        // 1600 MHz; raw sizes 8000h (MB) and 8010h (16 GB)
        t.Expect(kOem, 0xF1, Req(0x18, {m}), first || second ? 0 : 0x1CB,
                 Rsp({0x40, 0x06, uint8_t(second ? 0x10 : 0x00), 0x80}));
    }
    // The signal walk fails, but the result is still IPMI_OK.
    t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00, 0x01}), 0x1C1);
    std::vector<IPMI_COMM_VARDEN_MEMORY_MODULE_INFO> modules(IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::kMaxModules);
    uint16_t count = 0;
    EXPECT_EQ(IPMI_OK, comm.VardenGetMemoryModuleInfo(&count, modules.data()));
    ASSERT_EQ(32, count);
    EXPECT_STREQ("Enabled", modules[0].sEnableDisable());
    EXPECT_STREQ("DisabledManual", modules[1].sEnableDisable());
    EXPECT_STREQ("DisabledByFail", modules[2].sEnableDisable());
    EXPECT_EQ(32768u, modules[0].Size);
    EXPECT_EQ(16384u, modules[1].Size);
    EXPECT_EQ(1600, modules[0].Frequency);
    EXPECT_STREQ("-", modules[0].sApprovedState());
    // Module 0's 0x49 answer of 5 gives "NotUseable". Its failed 0x07 request leaves the approved
    // state at "-".
    EXPECT_STREQ("NotUseable", modules[0].sConfiguration());
    EXPECT_STREQ("-", modules[2].sStatus());
    EXPECT_EQ(0u, modules[2].Size);
    EXPECT_EQ(0, modules[2].Frequency);
}

TEST_F(Devices, SpdSecondHalfFailureKeepsTheFirst)
{
    comm.SysId = 15;
    // Each reply repeats its offset sixteen times. The break is needed because adding 16 to 0xF0
    // wraps the 8-bit offset back to 0, so the loop condition alone would never end it.
    for (uint8_t off = 0; off < 0xF1; off = uint8_t(off + 16)) {
        t.Expect(kOem, 0xF1, Req(0x31, {3, off, 0x10}), 0, Rsp(Bytes(16, off)));
        if (off == 0xF0) break;
    }
    // The upper 256 bytes use a six-byte request form. Its second piece fails after the first 16
    // bytes have been stored.
    t.Expect(kOem, 0xF1, Req(0x31, {0x81, 3, 0x00, 0x01, 0x10, 0x00}), 0, Rsp(Bytes(16, 0xAA)));
    t.Expect(kOem, 0xF1, Req(0x31, {0x81, 3, 0x10, 0x01, 0x10, 0x00}), 0x1CB);
    uint8_t data[512];
    memset(data, 0x11, sizeof data);
    EXPECT_EQ(IPMI_OK, comm.VardenGetMemorySPDData(3, data));
    EXPECT_EQ(0xF0, data[255]);
    EXPECT_EQ(0xAA, data[256 + 15]);
    EXPECT_EQ(0x11, data[256 + 16]) << "the rest of the second half is left as it was";
    // Fifteen bytes are one short of the 16 asked for.
    t.Expect(kOem, 0xF1, Req(0x31, {3, 0x00, 0x10}), 0, Rsp(Bytes(15, 0)));
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.VardenGetMemorySPDData(3, data));
}

TEST_F(Devices, PlatformGatesOfTheHardwareCommands)
{
    IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL signal = {};
    uint16_t a, b;
    IPMI_COMM_VARDEN_EEPROM_VERSION versions[2];
    struct Gate {
        const char* name;
        unsigned low, high;
        std::function<uint16_t()> call;
    };
    // Each entry gives the inclusive SysId range where the call sends one request. Outside that
    // range it must return IPMI_ERR_NOT_SUPPORTED without sending anything.
    const Gate gates[] = {
        {"ResetFanNominalMaxSpeed", 6, 17, [&] { return comm.SillaResetFanNominalMaxSpeed(3); }},
        {"StartFanTest", 6, 17, [&] { return comm.SillaStartFanTest(); }},
        {"SetComponentStatusSignal", 6, 17, [&] { return comm.SillaSetComponentStatusSignal(&signal); }},
        {"SetLEDStatus", 6, 16, [&] { return comm.SillaSetLEDStatus(0, 0); }},
        {"SetResetCSSTestmode", 8, 16, [&] { return comm.SillaSetResetCSSTestmode(1); }},
        {"GetFirmwareSelector", 8, 16, [&] { return comm.VardenGetFirmwareSelector(&a, &b); }},
        {"SetFirmwareSelector", 8, 16, [&] { return comm.VardenSetFirmwareSelector(1); }},
        {"GetEEPROMVersions", 8, 16, [&] { return comm.VardenGetEEPROMVersions(versions); }},
        {"StartTorqTFTPFlash", 8, 16, [&] { return comm.StartTorqTFTPFlash(1); }},
        {"GetTorqTFTPFlashStatus", 8, 16, [&] { return comm.GetTorqTFTPFlashStatus(&a, &b); }},
        {"GetMemorySPDData", 8, 16, [&] { uint8_t d[512]; return comm.VardenGetMemorySPDData(0, d); }},
    };
    for (const Gate& g : gates) {
        for (unsigned platform = 0; platform <= 21; ++platform) {
            comm.SysId = uint16_t(platform);
            t.Sent.clear();
            const bool inside = platform >= g.low && platform <= g.high;
            // Inside the range, the one request is refused with 0x1C1, and that code must come
            // back unchanged.
            if (inside) t.ExpectAny(0x1C1);
            const uint16_t ret = g.call();
            t.Script.clear();
            EXPECT_EQ(inside ? 0x1C1 : IPMI_ERR_NOT_SUPPORTED, ret) << g.name << " on platform " << platform;
            EXPECT_EQ(inside ? 1u : 0u, t.Sent.size()) << g.name << " on platform " << platform;
        }
    }
    // the firmware selector: standard netFn on 8-14, the OEM command on 15-16
    comm.SysId = 14;
    // On platform 14 the selector comes from the first byte of the reply, so a = 2.
    t.Expect(IPMI_NETFN_FIRMWARE, 0x05, {}, 0, {2, 1});
    EXPECT_EQ(IPMI_OK, comm.VardenGetFirmwareSelector(&a, &b));
    EXPECT_EQ(2, a);
    comm.SysId = 15;
    // On platform 15 the selector value is the last request byte.
    t.Expect(kOem, 0xF5, Req(0x07, {0x01, 0x02}), 0, Rsp());
    EXPECT_EQ(IPMI_OK, comm.VardenSetFirmwareSelector(2));
}

}  // namespace
