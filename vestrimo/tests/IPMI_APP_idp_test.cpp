// The address texts, the argument and poll rules of TFTPFLASH, CLI and MEM, and the fan
// report's edges, over scripted BMC answers.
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

TEST(AddressTexts, IpAndMac)
{
    struct Ip {
        uint8_t bytes[4];
        unsigned short aligned;
        const char* text;
    };
    // A non-zero aligned flag pads each octet to three places with spaces, as in " 10.  0.
    // 0.255". Zero gives plain dotted text.
    const Ip ips[] = {
        {{192, 168, 0, 1}, 1, "192.168.  0.  1"},
        {{192, 168, 0, 1}, 0, "192.168.0.1"},
        {{10, 0, 0, 255}, 1, " 10.  0.  0.255"},
    };
    for (const Ip& ip : ips) EXPECT_STREQ(ip.text, sIP(ip.bytes, ip.aligned));
    struct Mac {
        uint8_t bytes[6];
        int valid;
        const char* text;
    };
    // All-FF and all-zero addresses count as invalid, while FF:FF:FF:FF:FF:FE and
    // 00:00:00:00:00:01 are valid. sMAC writes uppercase hex pairs joined by colons.
    const Mac macs[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, "FF:FF:FF:FF:FF:FF"},
        {{0, 0, 0, 0, 0, 0}, 0, "00:00:00:00:00:00"},
        {{0, 0, 0, 0, 0, 1}, 1, "00:00:00:00:00:01"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 1, "FF:FF:FF:FF:FF:FE"},
        {{0x00, 0x19, 0x99, 0xAB, 0xCD, 0xEF}, 1, "00:19:99:AB:CD:EF"},
    };
    for (const Mac& mac : macs) {
        EXPECT_EQ(mac.valid, MACValid(mac.bytes) != 0) << mac.text;
        EXPECT_STREQ(mac.text, sMAC(mac.bytes));
    }
}

// Every exchange scripted in a test must be used up by its end, which TearDown checks.
// CountingSleep's total is what the flash tests compare pause lengths against.
struct Ops : ::testing::Test {
    ScriptedTransport t;
    CIPMI_COMM comm{t};
    CountingSleep sleep;
    void TearDown() override { EXPECT_TRUE(t.Script.empty()) << t.Script.size() << " exchanges left"; }
};

TEST_F(Ops, MalformedFlashArgumentsSendNothing)
{
    // Anything but server, file and a numeric third part is refused with 255 before any request.
    // arg[0] gives TftpFlash the non-const char buffer it takes.
    for (const char* text : {"server,file", "server", "server,file,abc", "server,file,", ""}) {
        std::string arg = text;
        EXPECT_EQ(255, TftpFlash(comm, &arg[0])) << text;
    }
    EXPECT_TRUE(t.Sent.empty());
    // MEM refuses texts with no address in the same way, also with nothing sent.
    for (const char* text : {"x", "", "zz9"}) {
        EXPECT_EQ(255, MEM(comm, text)) << "no address in '" << text << "'";
    }
    EXPECT_TRUE(t.Sent.empty());
}

// The three requests that open every flash: server text, then file text, each with its length
// counted with its NUL ("srv" plus NUL is 4, "f" plus NUL is 2), then the start with flash select
// 2.
void ScriptFlashStart(ScriptedTransport& t)
{
    t.Expect(kOem, 0xE0, Req(0x02, {0x00, 0x69, 0x19, 0x04, 's', 'r', 'v', 0}), 0);
    t.Expect(kOem, 0xE0, Req(0x02, {0x00, 0x6A, 0x19, 0x02, 'f', 0}), 0);
    t.Expect(kOem, 0xF5, Req(0x0B, {0x02}), 0);
}

TEST_F(Ops, FlashPollsUntilAFinalStatus)
{
    comm.SysId = 15;
    struct Case {
        std::vector<uint8_t> statuses;
        uint16_t result;
    };
    // Status 9 ends the flash with 0, while 3 and 0 end it with 255. Statuses 1, 2, 4, 5 and 8
    // keep the polling going. The third answer byte is the progress, set to s*10 here.
    const Case cases[] = {{{1, 2, 9}, 0}, {{1, 4, 5, 8, 3}, 255}, {{9}, 0}, {{0}, 255}};
    for (const Case& c : cases) {
        ScriptFlashStart(t);
        for (uint8_t s : c.statuses) t.Expect(kOem, 0xF5, Req(0x0D), 0, Rsp({s, 0x00, uint8_t(s * 10)}));
        // Reset per case, so that each case counts only its own pauses: 500 for each gap between
        // polls, none after the last. For example, {1, 2, 9} gives 1000.
        CountingSleep::total() = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.result, TftpFlashRun(comm, "srv", "f", 2));
        const std::string out = testing::internal::GetCapturedStdout();
        std::string want = "  Set TftpUdateServer = \"srv\"\n  Set TftpUpdateFile = \"f\"\n"
                           "  Start Torq TFTP Flash (FlashSelect = 2)\n";
        for (uint8_t s : c.statuses) {
            // Every status rewrites one line through '\r'. The "0x0" prefix fits only because
            // these statuses are single digits.
            want += "\r  Status = 0x0" + std::to_string(s) + ", OverallProgress = " + std::to_string(s * 10) + " %";
        }
        EXPECT_EQ(want + "\n\n", out);
        EXPECT_EQ(500u * (c.statuses.size() - 1), CountingSleep::total()) << "one pause between polls";
    }
    // a failed status read ends it with its result word
    ScriptFlashStart(t);
    // A failed status read returns its completion word, 0x1C1 here, unchanged.
    t.Expect(kOem, 0xF5, Req(0x0D), 0x1C1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0x1C1, TftpFlashRun(comm, "srv", "f", 2));
    testing::internal::GetCapturedStdout();
}

// A BMC whose flash never finishes: polled every half second for half an hour, then 255.
TEST_F(Ops, FlashStatusPollEndsAfterItsBound)
{
    comm.SysId = 15;
    ScriptFlashStart(t);
    // 3600 answers of status 2 leave 3599 gaps of 500, so the total is 1,799,500. After that the
    // result is 255 without any further poll.
    for (int i = 0; i < 3600; ++i) t.Expect(kOem, 0xF5, Req(0x0D), 0, Rsp({0x02, 0x00, 50}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(255, TftpFlashRun(comm, "srv", "f", 2));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(3599u * 500u, CountingSleep::total());
}

// A fan sensor record with the given number and instance, entity 1Dh and the four-character name
// FANx. Its type/length byte 0xC4 carries the length 4 in its low bits.
IPMI_SDR FanSlot(uint8_t number, uint8_t instance)
{
    IPMI_SDR s;
    memset(&s, 0, sizeof s);
    s.Bytes[3] = 0x01;
    s.Bytes[5] = 0x20;
    s.Bytes[7] = number;
    s.Bytes[8] = 0x1D;
    s.Bytes[9] = instance;
    s.Bytes[12] = 0x04;
    s.Bytes[13] = 0x01;
    s.Bytes[24] = 1;
    s.Bytes[47] = 0xC4;
    memcpy(s.Bytes + 48, "FANx", 4);
    return s;
}

TEST_F(Ops, FanReportEdges)
{
    // no fan record: 85, nothing printed, nothing asked
    comm.SdrCount = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(85, FanReport(comm));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());

    // 65 fans on platform 0: 64 listed with dashes and no state, no FanTestStatus, result 0
    comm.Sdr.reset(new IPMI_SDR[65]);
    // Instance 0x81 for the first fan. The expected row shows 01, so FanReport drops the top bit,
    // unlike SensorReport below.
    for (unsigned i = 0; i < 65; ++i) comm.Sdr[i] = FanSlot(uint8_t(i), i == 0 ? 0x81 : 0x01);
    comm.SdrCount = 65;
    comm.SysId = 0;
    // Platform 0 with 65 fans: rows 00 to 3F only, no status request at all, and a result of 0.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, FanReport(comm));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("\n00 1D/01 Fan/CoolingDevice    FANx             UnkownSensorStatus             -       - \n"))
        << "instance 81h shows as 01\n" << out;
    EXPECT_NE(std::string::npos, out.find("\n3F 1D/01 "));
    EXPECT_EQ(std::string::npos, out.find("\n40 1D/01 ")) << "the 65th fan is not listed";
    EXPECT_EQ(std::string::npos, out.find("FanTestStatus"));
    EXPECT_TRUE(t.Sent.empty());
}

TEST_F(Ops, SensorLinesShowTheWholeInstanceAndDashForAbsentEntities)
{
    comm.Sdr.reset(new IPMI_SDR[2]{FanSlot(0x05, 0x81), FanSlot(0x06, 0x02)});
    comm.Sdr[1].Bytes[11] = 0x80;  // ignored while its entity is absent
    comm.Sdr[1].Bytes[8] = 0x0A;
    IPMI_SDR presence;
    memset(&presence, 0, sizeof presence);
    presence.Bytes[3] = 0x02;
    presence.Bytes[5] = 0x20;
    presence.Bytes[7] = 0x35;
    presence.Bytes[8] = 0x0A;
    presence.Bytes[9] = 0x02;
    presence.Bytes[12] = 0x25;
    presence.Bytes[13] = 0x6F;
    // The presence record shares entity 0Ah, instance 2 with the second fan, and its reading's
    // byte 0x02 marks that entity absent. The fan's own sensor is therefore never read, and the
    // script has no read for 0x06.
    comm.Sdr.reset(new IPMI_SDR[3]{comm.Sdr[0], comm.Sdr[1], presence});
    comm.SdrCount = 3;
    t.Expect(IPMI_NETFN_SENSOR, 0x2D, {0x05}, 0, {25, 0xC0, 0x00, 0x00});  // 25 RPM, ok
    t.Expect(IPMI_NETFN_SENSOR, 0x2D, {0x35}, 0, {0, 0xC0, 0x02, 0x00});   // entity absent
    t.Expect(IPMI_NETFN_SENSOR, 0x2D, {0x35}, 0, {0, 0xC0, 0x02, 0x00});   // the presence sensor itself
    testing::internal::CaptureStdout();
    SensorReport(comm);
    const std::string out = testing::internal::GetCapturedStdout();
    // The name column is 17 characters wide ("FANx" and 13 spaces), followed by an empty unit
    // column of 13.
    const std::string name = "FANx" + std::string(13, ' ') + std::string(13, ' ');  // name and empty unit columns
    EXPECT_NE(std::string::npos,
              out.find("\n01 05 04 Fan                  01 1D/81 Fan/CoolingDevice    " + name + "25.00    Ok" +
                       std::string(23, ' ') + "\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find(name + "-        EntityAbsent             \n")) << out;
    // The report ends with exactly one newline.
    EXPECT_EQ("\n", out.substr(out.size() - 1));
}

}  // namespace
