// MEMINFO and CSSINFO judgements and lines over scripted BMC answers.
#include "IPMI_APP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "testing/OemBytes.h"
#include "testing/ScriptedTransport.h"

using namespace oem_bytes;

namespace {

constexpr uint16_t kOem = IPMI_NETFN_OEM;


// SysId 15 is set before every test. Each test's script must be fully used, which TearDown checks.
struct Reports : ::testing::Test {
    ScriptedTransport t;
    CIPMI_COMM comm{t};
    void SetUp() override { comm.SysId = 15; }
    void TearDown() override { EXPECT_TRUE(t.Script.empty()) << t.Script.size() << " exchanges left"; }

    // 32 modules from configuration object 0, module 0 as given, the others enabled and Ok.
    void Modules(uint8_t enable0, uint8_t disable0, uint8_t status0, uint8_t config0)
    {
        // Module 0's enable bit is bit 0 of the first mask byte; the others are all set by 0xFE |
        // enable0. In the disable mask, only module 0's byte is varied.
        t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x21, 0x00}), 0, Rsp({4, uint8_t(0xFE | enable0), 0xFF, 0xFF, 0xFF}));
        t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x24, 0x00}), 0, Rsp({4, disable0, 0, 0, 0}));
        // Object 1 is answered with 0x1CB. Together with object 0's four mask bytes, this gives 32
        // modules (4 × 8).
        t.Expect(kOem, 0xE0, Req(0x01, {0x01, 0x21, 0x00}), 0x1CB);
        // For each module, four reads in this order: status, configuration, then two reads with
        // fixed answers that give every row the same size and speed columns.
        for (uint8_t m = 0; m < 32; ++m) {
            t.Expect(kOem, 0xF5, Req(0x48, {m}), 0, Rsp({m ? uint8_t(1) : status0}));
            t.Expect(kOem, 0xF5, Req(0x49, {m}), 0, Rsp({m ? uint8_t(0) : config0}));
            t.Expect(kOem, 0x07, Req(0x05, {m}), 0, Rsp({0, 1}));
            t.Expect(kOem, 0xF1, Req(0x18, {m}), 0, Rsp({0x40, 0x06, 0x10, 0x80}));
        }
        // The closing status-table read fails.
        t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00, 0x01}), 0x1C1);
    }
};

TEST_F(Reports, MemoryJudgement)
{
    struct Case {
        uint8_t enable, disable, status, config;
        uint16_t result;
        const char* texts;
    };
    // A module disabled by hand or by failure gives 255, as do status 3, 4 or 5 and configuration
    // 1 or 5. Status 2 and configuration 6 print "?" but still give 0.
    const Case cases[] = {
        {1, 0, 1, 0, 0, "Enabled        Ok      Normal     Yes     "},
        {0, 1, 1, 0, 255, "DisabledManual Ok      Normal     Yes     "},
        {0, 0, 1, 0, 255, "DisabledByFail Ok      Normal     Yes     "},
        {1, 0, 3, 0, 255, "Enabled        Error   Normal     Yes     "},
        {1, 0, 4, 0, 255, "Enabled        Fail    Normal     Yes     "},
        {1, 0, 5, 0, 255, "Enabled        Prefail Normal     Yes     "},
        {1, 0, 7, 2, 0, "Enabled        Unknown SpareMode  Yes     "},
        {1, 0, 9, 3, 0, "Enabled        NoSlot  MirrorMode Yes     "},
        {1, 0, 0, 4, 0, "Enabled        Empty   RAIDModule Yes     "},
        {1, 0, 1, 1, 255, "Enabled        Ok      Disabled   Yes     "},
        {1, 0, 1, 5, 255, "Enabled        Ok      NotUseable Yes     "},
        {1, 0, 2, 6, 0, "Enabled        ?       ?          Yes     "},
    };
    for (const Case& c : cases) {
        Modules(c.enable, c.disable, c.status, c.config);
        testing::internal::CaptureStdout();
        const uint16_t result = MemoryReport(comm, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.result, result) << c.texts;
        // the 64-bit size stands in five places right against the name, also where long has 32 bits
        EXPECT_NE(std::string::npos, out.find("\n  0                 16384  1600 " + std::string(c.texts) + "\n")) << out;
    }
}

// One answer from the status table: the next record id, low byte first, then a 22-byte entry. The
// entry holds entity, instance, type, status, flags and a given byte, then the name at offset 6
// padded with zeros.
Bytes Signal(uint16_t next, uint8_t entity, uint8_t instance, uint8_t type, uint8_t status, uint8_t flags,
             uint8_t given, const char* name)
{
    Bytes entry(22, 0);
    entry[0] = entity;
    entry[1] = instance;
    entry[2] = type;
    entry[3] = status;
    entry[4] = flags;
    entry[5] = given;
    memcpy(&entry[6], name, strlen(name));
    return Rsp(Concat({uint8_t(next), uint8_t(next >> 8)}, entry));
}

// A sensor record with a given type, entity and instance. Its name follows at 32, and its length
// sits in the low bits of byte 31.
IPMI_SDR Sensor(uint8_t type, uint8_t entity, uint8_t instance, const char* name)
{
    IPMI_SDR s;
    memset(&s, 0, sizeof s);
    s.Bytes[3] = 0x02;
    s.Bytes[8] = entity;
    s.Bytes[9] = instance;
    s.Bytes[12] = type;
    s.Bytes[31] = uint8_t(0xC0 | strlen(name));
    memcpy(s.Bytes + 32, name, strlen(name));
    return s;
}

TEST_F(Reports, ComponentStatusNamesLedsAndJudgement)
{
    // Both records match the first entry's entity 1Dh, instance 1. The expected row names it FAN
    // B, so the last match wins.
    comm.Sdr.reset(new IPMI_SDR[2]{Sensor(0x04, 0x1D, 1, "FAN A"), Sensor(0x04, 0x1D, 1, "FAN B")});
    comm.SdrCount = 2;
    struct Case {
        uint8_t status;
        uint8_t combined;
        uint16_t result;
        const char* leds;
    };
    // Combined value 3 turns the CSS LED on with result 0. Value 4 also lights the error LED and
    // gives 255. Statuses 2 and 3 give 255, and status 1 gives 0.
    const Case cases[] = {
        {0, 3, 0, "Identify LED: Blink\nError LED:    Off\nCSS LED:      On\n\n"},
        {0, 4, 255, "Identify LED: Blink\nError LED:    On\nCSS LED:      On\n\n"},
        {2, 0, 255, "Identify LED: Blink\nError LED:    Off\nCSS LED:      Off\n\n"},
        {3, 0, 255, "Identify LED: Blink\nError LED:    Off\nCSS LED:      Off\n\n"},
        {1, 0, 0, "Identify LED: Blink\nError LED:    Off\nCSS LED:      Off\n\n"},
    };
    for (const Case& c : cases) {
        // Next id 3 makes the report ask for record {0x03, 0x00} next. 0xFFFF in the second entry
        // ends the chain before the LED reads.
        t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00, 0x01}), 0, Signal(3, 0x1D, 1, 0x04, c.status, 0x81, 0, "own"));
        t.Expect(kOem, 0xF5, Req(0x40, {0x03, 0x00, 0x01}), 0, Signal(0xFFFF, 0x1D, 2, 0x04, 0, 0x00, 0, "Fan 2"));
        t.Expect(kOem, 0xF5, Req(0xB1), 0, Rsp({2}));
        t.Expect(kOem, 0xF5, Req(0xB3), 0, Rsp({c.combined}));
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.result, CssReport(comm));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(" FAN B            Yes Yes ")) << "the last matching record names it\n" << out;
        EXPECT_NE(std::string::npos, out.find(" Fan 2            No  No  Ok        \n")) << "no match: its own name";
        EXPECT_NE(std::string::npos, out.find(c.leds)) << out;
    }
    // LEDs unreadable: 85 after the table
    t.Expect(kOem, 0xF5, Req(0x40, {0x00, 0x00, 0x01}), 0, Signal(0xFFFF, 0x1D, 1, 0x04, 3, 0x81, 0, "own"));
    // If the LED read fails, the table, with status 3 shown as Failure, is already printed before
    // the result 85.
    t.Expect(kOem, 0xF5, Req(0xB1), 0x1C1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(85, CssReport(comm));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Failure   \n"));
}

}  // namespace
