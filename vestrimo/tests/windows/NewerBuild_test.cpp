// The additions of the newer (Windows) build, compiled natively with it: the microcontroller
// scan of the private I2C bus, Master Write-Read, the power control mode names, the fan-control
// description and index, and the maker's OEM blocks of the SDR dump.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "IPMI_APP.h"
#include "testing/OemBytes.h"
#include "testing/ScriptedTransport.h"

namespace {

using namespace oem_bytes;

// Answers Master Write-Read per slave address and records the addresses probed.
class I2cBus : public IPMI_TRANSPORT {
public:
    // Each key is an address that answers; any other address gets 183h.
    std::map<uint8_t, Bytes> Devices;  // slave address: the three bytes it answers
    // Every probed address in order, with repeats kept.
    std::vector<unsigned> Probed;

    // Checks that each request is exactly the four bytes 09h, address, 03h, 00h, records the
    // address from byte 1, and then either copies the device's three bytes over the buffer or
    // returns 183h with the length untouched.
    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                                               uint8_t* buffer) override
    {
        EXPECT_EQ(IPMI_NETFN_APP, netFnLun);
        EXPECT_EQ(0x52, cmd);
        EXPECT_EQ(4, reqLength);
        EXPECT_EQ(Bytes({0x09, buffer[1], 0x03, 0x00}), Bytes(buffer, buffer + 4));
        Probed.push_back(buffer[1]);
        auto found = Devices.find(buffer[1]);
        if (found == Devices.end()) {
            return 0x183;  // NAK on the bus
        }
        memcpy(buffer, found->second.data(), 3);
        *length = 3;
        return IPMI_OK;
    }
    uint16_t BmcAddress() const override { return 0x20; }
    uint32_t TransportType() const override { return IPMI_TRANSPORT_LAN; }
};

// Even addresses from from to to, both included; Range(0xB0, 0xBE), for example, gives the eight
// addresses B0h to BEh.
std::vector<unsigned> Range(unsigned from, unsigned to)
{
    std::vector<unsigned> r;
    for (unsigned a = from; a <= to; a += 2) r.push_back(a);
    return r;
}
std::vector<unsigned> Join(std::vector<unsigned> a, const std::vector<unsigned>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// When nobody answers, the scan probes the first address of each group from 10h to 80h and then
// every address from B0h to BEh, 16 probes in all. An answer at 20h opens the whole group
// 20h..2Eh, while an answer at B4h adds nothing to a list that was already complete.
TEST(NewerBuild, MicrocontrollerScanSkipsSilentGroupsAndNeverProbesTheGap)
{
    const std::vector<unsigned> above = Range(0xB0, 0xBE);
    struct Case {
        const char* name;
        std::map<uint8_t, Bytes> devices;
        std::vector<unsigned> probed;
        uint16_t found;
    };
    const Case cases[] = {
        {"nobody", {}, Join({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, above), 0},
        {"20h answers, 30h does not",
         {{0x20, {0x01, 0x02, 0x03}}},
         Join(Join({0x10}, Range(0x20, 0x2E)), Join({0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, above)),
         1},
        {"a device above B0h", {{0xB4, {0x02, 0x11, 0x22}}}, Join({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, above), 1},
    };
    for (const Case& c : cases) {
        I2cBus bus;
        bus.Devices = c.devices;
        CIPMI_COMM comm(bus);
        // On platform 16 the scan runs; the next test shows that it does not run on 8, 14 or 17.
        comm.SysId = 16;
        IPMI_COMM_SILLA_PIC_INFO entries[20];
        uint16_t count = 20;
        EXPECT_EQ(IPMI_OK, comm.SillaGetPICInfos(&count, entries)) << c.name;
        EXPECT_EQ(c.probed, bus.Probed) << c.name;
        EXPECT_EQ(c.found, count) << c.name;
    }
}

TEST(NewerBuild, MicrocontrollerScanOnlyOnItsPlatformsAndWhileThereIsRoom)
{
    for (uint16_t platform : {8, 14, 17}) {
        I2cBus bus;
        CIPMI_COMM comm(bus);
        comm.SysId = platform;
        IPMI_COMM_SILLA_PIC_INFO entries[20];
        uint16_t count = 20;
        EXPECT_EQ(IPMI_OK, comm.SillaGetPICInfos(&count, entries));
        EXPECT_TRUE(bus.Probed.empty()) << "platform " << platform;
    }
    // Full after the SDR walk: no probe at all. Room for two: the scan stops at the second find.
    I2cBus bus;
    // Every address from 10h to 1Eh answers, with its own address as the third byte, so every
    // probe finds a device.
    for (unsigned a = 0x10; a < 0x20; a += 2) bus.Devices[uint8_t(a)] = {0x01, 0x01, uint8_t(a)};
    CIPMI_COMM comm(bus);
    comm.SysId = 15;
    IPMI_COMM_SILLA_PIC_INFO entries[3] = {};
    // One entry is present and the capacity is one, so ScanPICs returns before it probes anything.
    uint16_t count = 1;
    comm.ScanPICs(&count, 1, entries);
    EXPECT_TRUE(bus.Probed.empty());
    // A capacity of 3 with one entry present leaves room for two: 10h and 12h fill entries 1 and
    // 2, and the scan stops there.
    comm.ScanPICs(&count, 3, entries);
    EXPECT_EQ((std::vector<unsigned>{0x10, 0x12}), bus.Probed);
    EXPECT_EQ(3, count);
    // The text carries the third answered byte and the probed address, which are both 12h here.
    EXPECT_STREQ("PIC_MBC,HW-V01,FW-V12,\"0x12\"", entries[2].sPicInfo(comm));
    // A scanned entry's index is 8000h plus its slave address.
    EXPECT_EQ(0x8012, entries[2].SdrIndex());
}

TEST(NewerBuild, ScannedDuplicatesOfSdrEntriesAreDroppedOnceEach)
{
    I2cBus bus;
    bus.Devices = {{0x10, {0x01, 0x02, 0x03}}, {0x12, {0x05, 0x05, 0x05}}, {0x14, {0x01, 0x02, 0x03}},
                   {0x16, {0x07, 0x07, 0x07}}, {0x18, {0x07, 0x07, 0x07}}};
    CIPMI_COMM comm(bus);
    comm.SysId = 15;
    // The last two of each five bytes give the SDR indexes 0 and 1 that are expected below.
    IPMI_COMM_SILLA_PIC_INFO entries[10] = {{{0x01, 0x02, 0x03, 0x00, 0x00}}, {{0x09, 0x09, 0x09, 0x01, 0x00}}};
    uint16_t count = 2;
    comm.ScanPICs(&count, 10, entries);
    // 10h equals the first SDR entry and goes; 14h, its second twin, stays; 16h and 18h are not
    // compared with each other.
    ASSERT_EQ(6, count);
    const unsigned expected[] = {0x0000, 0x0001, 0x8012, 0x8014, 0x8016, 0x8018};
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(expected[i], entries[i].SdrIndex()) << i;
}

TEST(NewerBuild, MasterWriteReadRequestAndShortAnswer)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    // The request carries 09h, A0h, a 2 and the two written bytes; the second scripted answer has
    // one byte fewer than the two asked for.
    t.Expect(IPMI_NETFN_APP, 0x52, {0x09, 0xA0, 0x02, 0x11, 0x22}, 0, {0xAA, 0xBB});
    t.Expect(IPMI_NETFN_APP, 0x52, {0x09, 0xA0, 0x02, 0x11, 0x22}, 0, {0xAA});
    const uint8_t out[] = {0x11, 0x22};
    uint8_t in[2] = {};
    EXPECT_EQ(IPMI_OK, comm.MasterWriteRead(0x09, 0xA0, 2, 2, out, in));
    EXPECT_EQ(Bytes({0xAA, 0xBB}), Bytes(in, in + 2));
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.MasterWriteRead(0x09, 0xA0, 2, 2, out, in));
}

TEST(NewerBuild, PowerControlModeNames)
{
    const char* expected[] = {"Disabled",    "BestPerformance", "MinimumPower", "Automatic", "Scheduled",
                              "Limitiation", "LowNoiseMode",    "?",            "?"};
    // Modes 0 to 6 have names; 7 and FFFFh fall to "?".
    for (uint16_t mode = 0; mode < 8; ++mode) EXPECT_STREQ(expected[mode], CIPMI_COMM::sPowerControlMode(mode));
    EXPECT_STREQ("?", CIPMI_COMM::sPowerControlMode(0xFFFF));
}

// Builds a 64-byte record: a 14-byte head with the index at byte 13, ten points at 14..23, range 1
// and 3 at 24 and 25, zeros up to byte 33, the text length at 33, the text from 34, and EEh up to
// the end. A 31-character text would need 65 bytes, so resize keeps 30 of those characters while
// the length byte still says 31.
Bytes ControlRecord(uint8_t index, const std::string& description)
{
    Bytes b = {0x07, 0x00, 0x51, 0xC0, 0x3B, 0x80, 0x28, 0x00, 0x01, 0x00, 0x2C, 0x00, 0x02, index};
    const Bytes points = {0x20, 0x40, 0x60, 0, 0, 0, 0, 0, 0, 0};
    b = Concat(b, points);
    b = Concat(b, {1, 3});
    b.resize(33, 0x00);
    b.push_back(uint8_t(description.size()));
    b = Concat(b, Bytes(description.begin(), description.end()));
    b.resize(64, 0xEE);
    return b;
}

// Byte 64 is a sentinel past the record. Reading the description must write no terminator into the
// record or beyond it, and the shown text stops at 30 characters even when the length byte says
// 31.
TEST(NewerBuild, FanControlDescriptionLeavesTheRecordAlone)
{
    struct Case {
        std::string text;
        const char* shown;
    };
    const Case cases[] = {{"Quiet", "Quiet"},
                          {std::string(30, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
                          {std::string(31, 'y'), "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"},
                          {"", ""}};
    for (const Case& c : cases) {
        IPMI_SDR slot;
        const Bytes record = ControlRecord(0, c.text);
        memcpy(slot.Bytes, record.data(), 64);
        slot.Bytes[64] = 0x5A;
        EXPECT_STREQ(c.shown, slot.sFanControlDescription());
        EXPECT_EQ(record, Bytes(slot.Bytes, slot.Bytes + 64)) << "record bytes unchanged";
        EXPECT_EQ(0x5A, slot.Bytes[64]);
    }
}

// The maker is read from bytes 5..7, low byte first, so 80h 28h 00h prints as 0x002880 and 57h 01h
// 00h as 0x000157. The two fan records get *Index 0 and 1 in order, and FanNumber prints bytes
// 16..23.
TEST(NewerBuild, SdrDumpShowsTheMakersFanBlocksWithAnIndexPerRun)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    const Bytes fan = {0x05, 0x00, 0x51, 0xC0, 0x13, 0x80, 0x28, 0x00, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0,
                       0x30, 0x31, 0, 0, 0, 0, 0, 0};
    const Bytes other = {0x06, 0x00, 0x51, 0xC0, 0x08, 0x57, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00};
    const Bytes records[] = {fan, other, ControlRecord(4, "Fan Zone 1"), fan};
    comm.Sdr.reset(new IPMI_SDR[4]);
    for (unsigned i = 0; i < 4; ++i) {
        // Zeroing the slot first makes the bytes past each shorter record read as 0.
        memset(comm.Sdr[i].Bytes, 0, sizeof comm.Sdr[i].Bytes);
        memcpy(comm.Sdr[i].Bytes, records[i].data(), records[i].size());
    }
    comm.SdrCount = 4;
    comm.SdrCapacity = 4;
    for (int run = 0; run < 2; ++run) {
        testing::internal::CaptureStdout();
        PrintSdrRepository(comm);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string fanBlock = "ManufacturerID               = 0x002880\n\n*Index                       = 0\n"
                                     "FanNumber                    = 0x30 0x31 0x00 0x00 0x00 0x00 0x00 0x00\n\n";
        EXPECT_NE(std::string::npos, out.find(fanBlock)) << out;
        EXPECT_NE(std::string::npos, out.find("*Index                       = 1\n")) << "run " << run;
        EXPECT_EQ(std::string::npos, out.find("*Index                       = 2\n")) << "restarts each run";
        EXPECT_NE(std::string::npos, out.find("ManufacturerID               = 0x000157\n\n")) << out;
        // Version comes from byte 12 and FanControlIndex from byte 13 of ControlRecord(4, ...),
        // and the range comes from bytes 24 and 25.
        const std::string controlBlock =
            "Version                      = 0x02\nFanControlIndex              = 4\n"
            "FanControlIndexRangeStart    = 1\nFanControlIndexRangeEnd      = 3\n"
            "CalibrationMeasurementPoints = 0x20 0x40 0x60 0x00 0x00 0x00 0x00 0x00 0x00 0x00\n"
            "FanControlDescription        = \"Fan Zone 1\"\n\n";
        EXPECT_NE(std::string::npos, out.find(controlBlock)) << out;
        // The byte after the description is the record's own in the dump, not a terminator.
        EXPECT_EQ(0xEE, comm.Sdr[2].Bytes[44]);
    }
}

TEST(NewerBuild, FanTestInfoNamesItsFanControlRecord)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    CountingSleep sleep;
    comm.SysId = 15;
    Bytes fanSensor(48, 0);
    fanSensor[3] = 0x01;
    fanSensor[7] = 0x03;
    fanSensor[24] = 1;
    const Bytes fanRecord = {0, 0, 0x51, 0xC0, 0x13, 0x80, 0x28, 0x00, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0,
                             0x03, 0, 0, 0, 0, 0, 0, 0};
    // The control record, built with index 0, sits at position 1, which are the two values the
    // final checks expect.
    const Bytes records[] = {fanRecord, ControlRecord(0, "Zone"), fanSensor};
    comm.Sdr.reset(new IPMI_SDR[3]);
    for (unsigned i = 0; i < 3; ++i) {
        memset(comm.Sdr[i].Bytes, 0, sizeof comm.Sdr[i].Bytes);
        memcpy(comm.Sdr[i].Bytes, records[i].data(), records[i].size());
    }
    comm.SdrCount = 3;
    comm.SdrCapacity = 3;
    t.Expect(IPMI_NETFN_OEM, 0xF5, Req(0x2D, {'F', 'R', 0x01, 0x01, 0, 0x00}), 0, Rsp({0, 0, 0x40, 0x00}));
    t.Expect(IPMI_NETFN_OEM, 0xE0, Req(0x01, {1, 0x02, 0x24}), 0, Rsp({1, 3}));
    t.Expect(IPMI_NETFN_OEM, 0xE0, Req(0x01, {1, 0x01, 0x24}), 0, Rsp({1, 40}));
    t.Expect(IPMI_NETFN_OEM, 0xE0, Req(0x01, {1, 0x04, 0x24}), 0, Rsp({3, 10, 20, 30}));
    IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO info;
    // Filled with 55h so that any field the method leaves alone stands out.
    memset(&info, 0x55, sizeof info);
    ASSERT_EQ(IPMI_OK, comm.VardenGetDynamicFantestInfo(&comm.Sdr[2], 1, &info));
    EXPECT_EQ(0, info.FanControlIndex);
    EXPECT_EQ(1, info.FanControlRecordIndex);
}

}  // namespace
