/*
 * Exercises the maker's OEM requests of CIPMI_COMM against a ScriptedTransport. Each test queues
 * the requests it expects, each with a completion code and a reply, calls a method, then checks
 * the bytes sent, the reply capacity offered, the returned code and what the method stored. The
 * Oem fixture holds the transport, the object and a sleep counter; its TearDown fails any test
 * that leaves a queued exchange unused. SysId selects the platform, and the gate test walks
 * platforms 0 to 21 to show which methods send and which answer IPMI_ERR_NOT_SUPPORTED. The OemSel
 * fixture places a single SEL record and checks the lines TranslateSELEntry builds.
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
// Network function of the maker requests; the LAN parameter and GUID reads use the transport and
// application functions instead.
constexpr uint16_t kOem = IPMI_NETFN_OEM;


// Reply of a text command: 9 bytes of no interest, then severity and length at bytes 12 and 13.
Bytes TextRsp(uint8_t severity, uint8_t total, const std::string& text, bool trailer = true)
{
    // Rsp() alone is the three-byte success reply (see the SD card test). After those three bytes,
    // the nine filler bytes bring the severity to index 12 and the total length to index 13,
    // followed by the text piece.
    Bytes r = Rsp(Bytes(9, 0x00));
    r.push_back(severity);
    r.push_back(total);
    r.insert(r.end(), text.begin(), text.end());
    // The NUL after the piece is optional, so the short-text test can show that text is cut by the
    // length byte and the 20-character limit, not by a terminator.
    if (trailer) r.push_back(0x00);
    return r;
}

struct Oem : ::testing::Test {
    ScriptedTransport t;
    CIPMI_COMM comm{t};
    // CountingSleep::calls() reports the sleeps made; the busy test expects one sleep per repeated
    // request.
    CountingSleep sleep;

    // Every Expect must be consumed; a method that stops early leaves entries behind and fails
    // here with their count.
    void TearDown() override { EXPECT_TRUE(t.Script.empty()) << t.Script.size() << " exchanges left"; }
    // Size of the reply buffer that the i-th sent request offered the transport, that is, the most
    // the method lets the BMC return. For example, a configuration read with room for 8 value
    // bytes offers 12.
    uint16_t Capacity(size_t i) const { return uint16_t(t.Sent.at(i).reply.size()); }
};

TEST_F(Oem, ConfigurationValuesAreReadAndWrittenWithTheirIds)
{
    // Platform 15 lies inside the 6 to 17 range where configuration reads are sent.
    comm.SysId = 15;
    // the stored length is the least of what came, the capacity and the value's own length
    struct ReadCase {
        uint16_t capacity;
        Bytes reply;
        uint16_t stored;
    };
    // Worked row: with capacity 8, reply {6, 0xA, 0xB} claims six bytes but carries two, so length
    // becomes 2 and only data[0] and data[1] change.
    const ReadCase cases[] = {
        {8, Rsp({3, 0xA, 0xB, 0xC}), 3},                 // length byte decides
        {8, Rsp({6, 0xA, 0xB}), 2},                      // fewer bytes than it claims
        {2, Rsp({2, 0xA, 0xB}), 2},                      // exactly the capacity
        {1, Rsp({1, 0xA}), 1},                           // capacity 1 presets 5
        {8, Rsp({0}), 0},
    };
    for (const ReadCase& c : cases) {
        t.Sent.clear();
        // Read request: sub-function 0x01, then index 2, then id 0x2150 low byte first.
        t.Expect(kOem, 0xE0, Req(0x01, {0x02, 0x50, 0x21}), 0, c.reply);
        uint8_t data[8];
        // 0xEE marks bytes beyond the stored length, which must stay untouched.
        memset(data, 0xEE, sizeof data);
        uint16_t length = c.capacity;
        EXPECT_EQ(IPMI_OK, comm.SillaReadConfigSpace(0x2150, 2, &length, data));
        EXPECT_EQ(c.stored, length);
        // The offered capacity is four more than the value capacity (8 gives 12): room for the
        // three bytes Rsp puts in front plus the length byte.
        EXPECT_EQ(c.capacity + 4, Capacity(0));
        for (unsigned i = 0; i < sizeof data; ++i) {
            EXPECT_EQ(i < c.stored ? 0x0A + i : 0xEE, data[i]) << "byte " << i;
        }
    }

    // Rsp() carries no length byte, one byte short of the minimum of four listed in the
    // short-response test.
    t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x50, 0x1B}), 0, Rsp());
    uint8_t byte = 0;
    uint16_t length = 1;
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.SillaReadConfigSpace(0x1B50, 0, &length, &byte));

    t.Sent.clear();
    const uint8_t value[] = {'a', 'b', 0};
    // Write request: sub-function 0x02, index 1, id 0x1969 low byte first, length 3 (the NUL
    // counted, as sizeof value), then the bytes. The reply room is only the three-byte success
    // reply.
    t.Expect(kOem, 0xE0, Req(0x02, {0x01, 0x69, 0x19, 0x03, 'a', 'b', 0}), 0, Rsp());
    EXPECT_EQ(IPMI_OK, comm.SillaWriteConfigSpace(0x1969, 1, sizeof value, value));
    EXPECT_EQ(3, Capacity(0));
}

TEST_F(Oem, CompletionCodesPassThroughAndBusyIsRepeated)
{
    comm.SysId = 15;
    // 0x1C0 is repeated as busy: the same request goes out again after a sleep. Two such answers
    // and then a success give IPMI_OK and two sleeps.
    t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x20, 0x1A}), 0x1C0);
    t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x20, 0x1A}), 0x1C0);
    t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x20, 0x1A}), 0, Rsp({1, 0x01}));
    uint8_t byte = 0;
    uint16_t length = 1;
    EXPECT_EQ(IPMI_OK, comm.SillaReadConfigSpace(0x1A20, 0, &length, &byte));
    EXPECT_EQ(1, byte);
    EXPECT_EQ(2, CountingSleep::calls());

    // Any other completion code, such as 0x1CB here, is returned unchanged at once, without
    // another attempt or sleep.
    t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x20, 0x1A}), 0x1CB);
    EXPECT_EQ(0x1CB, comm.SillaReadConfigSpace(0x1A20, 0, &length, &byte));
    EXPECT_EQ(2, CountingSleep::calls());
}

// Every method with a minimum answer length: one byte below it gives 4.
TEST_F(Oem, OneByteBelowTheMinimumIsAShortResponse)
{
    comm.SysId = 15;
    // SEL record with id 5 in bytes 0-1 and type 0x02 in byte 2. The data-to-text request sends
    // its byte 7 and bytes 10 to 15, as the 0x46 row shows.
    IPMI_SEL_RECORD record = {{0x05, 0x00, 0x02, 0, 0, 0, 0, 0x20, 0x00, 0x04, 0x07, 0x01, 0x6F, 0xA0, 5, 1}};
    char text[257];
    uint16_t severity = 0xFFFF;
    uint32_t code = 0;
    uint16_t value = 0;
    struct Case {
        uint8_t cmd;
        Bytes request;
        // Shortest reply length the method accepts, counting the three bytes Rsp puts in front.
        size_t minimum;
        std::function<uint16_t()> call;
    };
    const Case cases[] = {
        {0xE0, Req(0x01, {0x00, 0x50, 0x1B}), 4,
         [&] {
             uint8_t byte;
             uint16_t length = 1;
             return comm.SillaReadConfigSpace(0x1B50, 0, &length, &byte);
         }},
        {0xF5, Req(0xA4, {18}), 3, [&] { return comm.VardenMiscControl(18, &value); }},
        {0xF5, Req(0x43, {0x05, 0x00, 0x00, 0x08}), 15, [&] { return comm.SillaGetSELEntryLongText(5, &severity, text); }},
        {0xF5, Req(0x45, {0x05, 0x00}), 14, [&] { return comm.SillaGetSELEntryText(5, &severity, text); }},
        {0xF5, Req(0x46, {0x20, 0x07, 0x01, 0x6F, 0xA0, 5, 1}), 5,
         [&] { return comm.SillaConvertSELDataToText(&record, &severity, text); }},
        {0xF5, Req(0x72, {0x01, 0x05, 0x00}), 8, [&] { return comm.VdGetErrorCodeFromSELData(5, &code, &severity); }},
    };
    for (const Case& c : cases) {
        Bytes reply = Rsp(Bytes(16, 0x00));
        // Cuts a zero-filled reply to one byte under the minimum (14 for the short-text request),
        // keeping the leading bytes Rsp built.
        reply.resize(c.minimum - 1);
        t.Expect(kOem, c.cmd, c.request, 0, reply);
        EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, c.call()) << "sub-function " << std::hex << unsigned(c.request[3]);
        // severity starts at 0xFFFF, and no text method may store one from a reply it rejects.
        EXPECT_EQ(0xFFFF, severity) << "nothing stored from a short answer";
    }
    // value started at 0, so VardenMiscControl writes 0xFFFF into it even when it then reports a
    // short response.
    EXPECT_EQ(0xFFFF, value);
}

TEST_F(Oem, EachMethodSendsItsRequest)
{
    comm.SysId = 15;
    struct Case {
        uint16_t netFnLun;
        uint8_t cmd;
        Bytes request;
        uint16_t capacity;
        std::function<uint16_t()> call;
    };
    uint16_t value = 0;
    // Each call is answered with 0x1C1, which must come back unchanged. The 25-character display
    // text is cut to its first 20 characters, and the length byte is characters plus one: 21, or 1
    // for the empty text.
    const Case cases[] = {
        {kOem, 0xF5, Req(0xE0, {0x43, 0x4C, 0x52, 0xAA}), 3, [&] { return comm.VardenResetConfigSpace(); }},
        {kOem, 0xF5, Req(0xDE, {0x43, 0x4C, 0x52, 0xAA}), 3, [&] { return comm.VardenSetFactorySettings(); }},
        {kOem, 0xF5, Req(0xF8, {0x07}), 3, [&] { return comm.VardenDeleteUserId(7); }},
        {kOem, 0xF5, Req(0xA4, {18}), 4, [&] { return comm.VardenMiscControl(18, &value); }},
        {kOem, 0x10, Req(0x02, {0x01, 0x00, 0x00, 21, 0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'}),
         3, [&] { return comm.WriteToSystemDisplay(1, "ABCDEFGHIJKLMNOPQRSTUVWXY"); }},
        {kOem, 0x10, Req(0x02, {0x00, 0x00, 0x00, 1, 0x00}), 3, [&] { return comm.WriteToSystemDisplay(0, ""); }},
        {IPMI_NETFN_TRANSPORT, 0x02, {0x01, 0x03, 0x00, 0x00, 0x00}, 20,
         [&] {
             uint8_t data[4];
             uint16_t length = sizeof data;
             return comm.SillaGetLANConfigParm(1, 3, 0, &length, data);
         }},
    };
    for (const Case& c : cases) {
        t.Sent.clear();
        t.Expect(c.netFnLun, c.cmd, c.request, 0x1C1);
        EXPECT_EQ(0x1C1, c.call());
        ASSERT_EQ(1u, t.Sent.size());
        // Capacity is 3 for commands answered with only a success reply, 4 for MiscControl's
        // single value byte, and 20 for the LAN parameter read, which goes out as plain bytes on
        // the transport function.
        EXPECT_EQ(c.capacity, Capacity(0)) << "capacity of cmd " << std::hex << unsigned(c.cmd);
    }
    // Platform 10 is inside ResetNonVolatileConfig's 8 to 14 gate, and even an empty reply counts
    // as IPMI_OK there.
    comm.SysId = 10;
    t.Expect(kOem, 0xF5, Req(0xDF, {0x43, 0x4C, 0x52, 0xAA}), 0, {});
    EXPECT_EQ(IPMI_OK, comm.VardenResetNonVolatileConfig());
}

TEST_F(Oem, SdCardStatusAndItsName)
{
    comm.SysId = 16;
    uint16_t value = 0;
    // One value byte after the leading bytes gives value 3; the reply without it, next, succeeds
    // but stores 0xFFFF.
    t.Expect(kOem, 0xF5, Req(0xA4, {18}), 0, Rsp({0x03}));
    EXPECT_EQ(IPMI_OK, comm.VardenMiscControl(18, &value));
    EXPECT_EQ(3, value);
    t.Expect(kOem, 0xF5, Req(0xA4, {18}), 0, Rsp());
    EXPECT_EQ(IPMI_OK, comm.VardenMiscControl(18, &value));
    EXPECT_EQ(0xFFFF, value) << "three bytes: success without a value";

    // Worked pairs: 1 gives NotMounted and 3 gives Mounted; 2, without bit 0, is NotPresent. 0x13
    // names the same as 3, while 7, 0x0100 and 0xFFFF give Unknown.
    const std::pair<uint16_t, const char*> names[] = {
        {0, "NotPresent"},          {2, "NotPresent"},         {0x0100, "Unknown"},          {1, "Present_NotMounted"},
        {3, "Present_Mounted"},     {5, "Present_CheckingFS"}, {9, "Present_CreatingFS"},    {7, "Unknown"},
        {0xFFFF, "Unknown"},        {0x13, "Present_Mounted"},
    };
    for (const auto& n : names) {
        EXPECT_STREQ(n.second, CIPMI_COMM::sVardenSDCardStatus(n.first)) << n.first;
    }
}

// Platform gates: inside each list one request goes out; outside 7005h and nothing is sent.
TEST_F(Oem, PlatformGates)
{
    IPMI_SEL_RECORD record = {{0x05, 0x00, 0x02, 0, 0, 0, 0, 0x20, 0x00, 0x04, 0x07, 0x01, 0x6F, 0xA0, 5, 1}};
    char text[257];
    uint16_t severity, value;
    uint32_t code;
    IPMI_COMM_VARDEN_IPV6_CONFIG ipv6;
    struct Gate {
        const char* name;
        std::vector<unsigned> platforms;
        std::function<uint16_t()> call;
    };
    // Inclusive list from a to b; range(6, 17) holds twelve platforms.
    auto range = [](unsigned a, unsigned b) {
        std::vector<unsigned> v;
        for (unsigned n = a; n <= b; ++n) v.push_back(n);
        return v;
    };
    const Gate gates[] = {
        {"ReadConfigSpace", range(6, 17),
         [&] {
             uint8_t b;
             uint16_t l = 1;
             return comm.SillaReadConfigSpace(1, 0, &l, &b);
         }},
        {"WriteConfigSpace", range(6, 17), [&] { return comm.SillaWriteConfigSpace(1, 0, 0, nullptr); }},
        {"GetLANConfigParm", range(6, 16),
         [&] {
             uint8_t b[2];
             uint16_t l = 2;
             return comm.SillaGetLANConfigParm(1, 3, 0, &l, b);
         }},
        {"ConvertSELDataToText", range(6, 16), [&] { return comm.SillaConvertSELDataToText(&record, &severity, text); }},
        {"WriteToSystemDisplay", {6, 8, 10, 13, 15, 17}, [&] { return comm.WriteToSystemDisplay(0, "x"); }},
        {"GetSELEntryLongText", range(8, 16), [&] { return comm.SillaGetSELEntryLongText(1, &severity, text); }},
        {"GetSELEntryText", range(8, 16), [&] { return comm.SillaGetSELEntryText(1, &severity, text); }},
        {"ResetConfigSpace", range(8, 16), [&] { return comm.VardenResetConfigSpace(); }},
        {"ResetNonVolatileConfig", range(8, 14), [&] { return comm.VardenResetNonVolatileConfig(); }},
        {"GetIPv6Info", range(10, 16), [&] { return comm.VardenGetIPv6Info(&ipv6); }},
        {"GetErrorCodeFromSELData", range(13, 16), [&] { return comm.VdGetErrorCodeFromSELData(1, &code, &severity); }},
        {"SetFactorySettings", {15, 16}, [&] { return comm.VardenSetFactorySettings(); }},
        {"MiscControl", {15, 16}, [&] { return comm.VardenMiscControl(18, &value); }},
    };
    for (const Gate& g : gates) {
        // Every gate is tried on platforms 0 to 21, beyond the highest listed platform 17.
        for (unsigned platform = 0; platform <= 21; ++platform) {
            comm.SysId = uint16_t(platform);
            t.Sent.clear();
            bool inside = false;
            // Some lists, such as WriteToSystemDisplay's, have gaps, so membership is checked by
            // value.
            for (unsigned p : g.platforms) inside |= p == platform;
            if (inside) {
                // Inside the list, one request of any shape is answered 0x1C1; getting that code
                // back proves the call went out.
                t.ExpectAny(0x1C1);
            }
            const uint16_t ret = g.call();
            // Cleared so that an unused expectation is reported by this platform's assertions, not
            // carried to the next platform or to TearDown.
            t.Script.clear();
            if (inside) {
                EXPECT_EQ(0x1C1, ret) << g.name << " on platform " << platform;
                EXPECT_EQ(1u, t.Sent.size()) << g.name << " on platform " << platform;
            } else if (std::string(g.name) == "ResetNonVolatileConfig" && (platform == 15 || platform == 16)) {
                EXPECT_EQ(IPMI_OK, ret) << "nothing to reset on platform " << platform;
                EXPECT_TRUE(t.Sent.empty());
            } else {
                EXPECT_EQ(IPMI_ERR_NOT_SUPPORTED, ret) << g.name << " on platform " << platform;
                EXPECT_TRUE(t.Sent.empty()) << g.name << " on platform " << platform;
            }
        }
    }
}

TEST_F(Oem, FirmwareBuildJoinsThreePartsOnlyOnItsPlatforms)
{
    // Platforms 14, 17 and 0 get nullptr and send nothing.
    for (unsigned platform : {14u, 17u, 0u}) {
        comm.SysId = uint16_t(platform);
        EXPECT_EQ(nullptr, comm.VardenGetFirmwareBuild()) << platform;
    }
    EXPECT_TRUE(t.Sent.empty());

    comm.SysId = 15;
    // Reads objects 1, 0 and 2 of id 0x2150 in that order and joins their values with " - ". The
    // length byte cuts "V1.2" before its NUL, and the newline in the second part becomes '_'.
    t.Expect(kOem, 0xE0, Req(0x01, {0x01, 0x50, 0x21}), 0, Rsp({5, 'V', '1', '.', '2', 0}));
    t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x50, 0x21}), 0, Rsp({4, 'B', '\n', 'C', 'D'}));
    t.Expect(kOem, 0xE0, Req(0x01, {0x02, 0x50, 0x21}), 0, Rsp({3, 'x', 'y', 'z'}));
    EXPECT_STREQ("V1.2 - B_CD - xyz", comm.VardenGetFirmwareBuild());
    // 64 bytes of value room plus the 4 of every configuration read.
    EXPECT_EQ(68, Capacity(0));

    comm.SysId = 16;
    // Three failing reads are scripted first and their requests are set afterwards. Each failed
    // part comes out empty, but the separators stay.
    t.ExpectTimes(3, kOem, 0xE0, {}, 0x1CB);
    t.Script[0].request = Req(0x01, {0x01, 0x50, 0x21});
    t.Script[1].request = Req(0x01, {0x00, 0x50, 0x21});
    t.Script[2].request = Req(0x01, {0x02, 0x50, 0x21});
    EXPECT_STREQ(" -  - ", comm.VardenGetFirmwareBuild());
}

Bytes IPv6Read(uint16_t id, uint8_t object)
{
    // Configuration read of the given object of id, with the id low byte first as in the other
    // requests.
    return Req(0x01, {object, uint8_t(id), uint8_t(id >> 8)});
}

TEST_F(Oem, IPv6ConfigurationKeepsFiveAddressesAndSurvivesAMissingGateway)
{
    comm.SysId = 15;
    Bytes loopback(16, 0);
    loopback[15] = 1;
    // Reads go in this order: 0x1A20, 0x1A22, 0x1A23, then three per address, then 0x1A2A, 0x1A2B
    // and 0x1A2C. A reply of {1, x} is a single value byte x.
    t.Expect(kOem, 0xE0, IPv6Read(0x1A20, 0), 0, Rsp({1, 1}));
    t.Expect(kOem, 0xE0, IPv6Read(0x1A22, 0), 0, Rsp({1, 1}));
    // This reply says 7, yet only five address triplets follow and AddressCount ends at 5.
    t.Expect(kOem, 0xE0, IPv6Read(0x1A23, 0), 0, Rsp({1, 7}));
    for (uint8_t i = 0; i < 5; ++i) {
        Bytes address(16, uint8_t(0x10 + i));
        t.Expect(kOem, 0xE0, IPv6Read(0x1A24, i), 0, Rsp({1, uint8_t(i + 1)}));
        t.Expect(kOem, 0xE0, IPv6Read(0x1A25, i), 0, Rsp(Concat({16}, address)));
        t.Expect(kOem, 0xE0, IPv6Read(0x1A27, i), 0, Rsp({1, 64}));
    }
    // A failing gateway read does not end the call. It still returns IPMI_OK, and the gateway,
    // preset to 0x55 bytes, is left all zero.
    t.Expect(kOem, 0xE0, IPv6Read(0x1A2A, 0), 0x1CB);
    t.Expect(kOem, 0xE0, IPv6Read(0x1A2B, 0), 0, Rsp({1, 1}));
    t.Expect(kOem, 0xE0, IPv6Read(0x1A2C, 0), 0, Rsp(Concat({16}, loopback)));
    IPMI_COMM_VARDEN_IPV6_CONFIG config;
    memset(&config, 0x55, sizeof config);
    EXPECT_EQ(IPMI_OK, comm.VardenGetIPv6Info(&config));
    EXPECT_EQ(5, config.AddressCount);
    EXPECT_EQ(5, config.AddressType[4]);
    EXPECT_EQ(0x14, config.Address[4].Bytes[15]);
    EXPECT_EQ(64, config.PrefixLength[4]);
    EXPECT_EQ(Bytes(16, 0), Bytes(config.Gateway.Bytes, config.Gateway.Bytes + 16));
    EXPECT_EQ(1, config.RouterCount);
    // sAddress prints eight groups of four hex digits.
    EXPECT_STREQ("0000:0000:0000:0000:0000:0000:0000:0001", config.Router[0].sAddress());
    EXPECT_STREQ("1414:1414:1414:1414:1414:1414:1414:1414", config.Address[4].sAddress());

    // a router count that cannot be read ends the reading with its result
    t.Expect(kOem, 0xE0, IPv6Read(0x1A20, 0), 0, Rsp({1, 1}));
    // Zeros at 0x1A22 and 0x1A23 skip the address reads. The gateway is stored before the failing
    // router count ends the call with 0x1CB.
    t.Expect(kOem, 0xE0, IPv6Read(0x1A22, 0), 0, Rsp({1, 0}));
    t.Expect(kOem, 0xE0, IPv6Read(0x1A23, 0), 0, Rsp({1, 0}));
    t.Expect(kOem, 0xE0, IPv6Read(0x1A2A, 0), 0, Rsp(Concat({16}, loopback)));
    t.Expect(kOem, 0xE0, IPv6Read(0x1A2B, 0), 0x1CB);
    EXPECT_EQ(0x1CB, comm.VardenGetIPv6Info(&config));
    EXPECT_EQ(1, config.Gateway.Bytes[15]);

    // no IPv6 at all: nothing else is read
    t.Expect(kOem, 0xE0, IPv6Read(0x1A20, 0), 0, Rsp({1, 0}));
    // A 0 at 0x1A20 ends the call at once with IPMI_OK and AddressCount 0.
    EXPECT_EQ(IPMI_OK, comm.VardenGetIPv6Info(&config));
    EXPECT_EQ(0, config.AddressCount);

    // 10, just past the last named type, gives "?", while 0xFF gives "Unknown".
    const std::pair<uint8_t, const char*> types[] = {{0, "Unspecified"}, {9, "UniqueLocal"}, {10, "?"}, {0xFF, "Unknown"}};
    for (const auto& n : types) EXPECT_STREQ(n.second, IPMI_COMM_VARDEN_IPV6_CONFIG::sAddressType(n.first));
}

TEST_F(Oem, SystemGuidIsReversedWhenTheBmcSaysSo)
{
    Bytes guid;
    // GUID bytes 0 to 15, so a reversed result starts with 15.
    for (uint8_t i = 0; i < 16; ++i) guid.push_back(i);
    struct Case {
        uint16_t sysId;
        uint16_t configResult;
        uint8_t flag;
        bool reversed;
        bool asked;
    };
    // Platforms 15 and 16 read configuration id 0x1B50 object 0 after the GUID. A flag of 1 or
    // 0x80 reverses the bytes; flag 0 or a failed read keeps the order. Platforms 14 and 17 never
    // ask.
    const Case cases[] = {
        {15, 0, 1, true, true}, {16, 0, 0x80, true, true}, {15, 0, 0, false, true},
        {16, 0x1C1, 1, false, true}, {14, 0, 1, false, false}, {17, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        comm.SysId = c.sysId;
        t.Expect(IPMI_NETFN_APP, 0x37, {}, 0, guid);
        if (c.asked) t.Expect(kOem, 0xE0, Req(0x01, {0x00, 0x50, 0x1B}), c.configResult, Rsp({1, c.flag}));
        IPMI_GUID out;
        // GetSystemGUID returns IPMI_OK in every row, even when the flag read fails.
        EXPECT_EQ(IPMI_OK, comm.GetSystemGUID(&out)) << c.sysId;
        EXPECT_EQ(c.reversed ? 15 : 0, out.Bytes[0]) << c.sysId;
        EXPECT_EQ(c.reversed ? 0 : 15, out.Bytes[15]) << c.sysId;
    }
}

TEST_F(Oem, SdrrVersionRecordIsTheFirstOfItsKind)
{
    // Builds an SDR with the type at byte 3, the subtype at byte 10, version bytes 0x07 and 0x02
    // at 12 and 13, a letter at 14 and an id at 15-16, low byte first.
    auto slot = [](uint8_t type, uint8_t subtype, uint8_t letter, uint16_t id) {
        IPMI_SDR s;
        memset(&s, 0, sizeof s);
        const uint8_t head[] = {0, 0, 0x51, type, 12, 0x80, 0x28, 0x00, 0x01, 0x00, subtype, 0x00, 0x07, 0x02, letter,
                                uint8_t(id), uint8_t(id >> 8)};
        memcpy(s.Bytes, head, sizeof head);
        return s;
    };
    comm.Sdr.reset(new IPMI_SDR[4]{slot(0xC0, 0x03, 'a', 1), slot(0x01, 0x22, 'b', 2), slot(0xC0, 0x22, 'c', 0x1234),
                                   slot(0xC0, 0x22, 'd', 0x4321)});
    // Only the first record is searched, and its subtype 0x03 does not match.
    comm.SdrCount = 1;
    EXPECT_EQ(nullptr, comm.SillaGetSDRRVersion());
    comm.SdrCount = 4;
    // Slot 1 has another type and slot 3 comes after slot 2, so the first record of type 0xC0 and
    // subtype 0x22 is returned.
    const IPMI_COMM_SILLA_SDRR_VERSION* version = comm.SillaGetSDRRVersion();
    // The result points into the Sdr array itself.
    ASSERT_EQ(reinterpret_cast<const void*>(&comm.Sdr[2]), version);
    // Worked text: id 0x1234 prints as "1234", bytes 12-13 as "02.07", then the letter.
    EXPECT_STREQ("1234,02.07c", version->sVersion());
    // Because the result is the array's own storage, changing byte 14 changes the next sVersion
    // text.
    comm.Sdr[2].Bytes[14] = 0x7F;
    EXPECT_STREQ("1234,02.07", version->sVersion()) << "a letter that is not printable is left out";
    EXPECT_TRUE(t.Sent.empty());
}

TEST_F(Oem, LongTextIsGatheredInPiecesOfEight)
{
    comm.SysId = 15;
    char text[257];
    uint16_t severity = 0xFFFF;
    // 19 bytes in 8-byte pieces: offsets 0, 8, 16; the last piece is shorter
    t.Expect(kOem, 0xF5, Req(0x43, {0x34, 0x12, 0, 8}), 0, TextRsp(0x20, 19, "Memory m"));
    t.Expect(kOem, 0xF5, Req(0x43, {0x34, 0x12, 8, 8}), 0, TextRsp(0x20, 19, "odule fa"));
    // Severity is taken from the last piece, 0x21, though earlier pieces said 0x20.
    t.Expect(kOem, 0xF5, Req(0x43, {0x34, 0x12, 16, 8}), 0, TextRsp(0x21, 19, "il\x01"));
    EXPECT_EQ(IPMI_OK, comm.SillaGetSELEntryLongText(0x1234, &severity, text));
    EXPECT_STREQ("Memory module fail_", text) << "control bytes cleaned";
    EXPECT_EQ(0x21, severity);
    // A full piece with its NUL is 3 + 9 + 2 + 8 + 1 = 23 bytes, the room each piece request
    // offers.
    EXPECT_EQ(23, Capacity(0));

    // a BMC that sends less than asked: the offset still grows by 8
    t.Expect(kOem, 0xF5, Req(0x43, {0x01, 0x00, 0, 8}), 0, TextRsp(0x10, 12, "abcd"));
    t.Expect(kOem, 0xF5, Req(0x43, {0x01, 0x00, 8, 8}), 0, TextRsp(0x10, 12, "efgh"));
    EXPECT_EQ(IPMI_OK, comm.SillaGetSELEntryLongText(1, &severity, text));
    EXPECT_STREQ("abcd", text) << "the text ends behind the piece copied last";

    // a length above 255 stops after offset 248
    for (unsigned offset = 0; offset <= 248; offset += 8) {
        // With a total of 0xFF the offsets run to 248; the next would be 256, which a single
        // offset byte cannot hold.
        t.Expect(kOem, 0xF5, Req(0x43, {0x02, 0x00, uint8_t(offset), 8}), 0, TextRsp(0x10, 0xFF, "0123456"));
    }
    EXPECT_EQ(IPMI_OK, comm.SillaGetSELEntryLongText(2, &severity, text));
    // Five requests from earlier in this test are still in Sent; 248 / 8 + 1 = 32 new ones follow.
    EXPECT_EQ(32u, t.Sent.size() - 5) << "offsets 0 to 248";

    // a failure on the way ends it with that result
    t.Expect(kOem, 0xF5, Req(0x43, {0x03, 0x00, 0, 8}), 0, TextRsp(0x10, 30, "01234567"));
    t.Expect(kOem, 0xF5, Req(0x43, {0x03, 0x00, 8, 8}), 0x1CB);
    // The failing code 0x1CB is returned, not IPMI_OK for the piece already gathered.
    EXPECT_EQ(0x1CB, comm.SillaGetSELEntryLongText(3, &severity, text));
}

TEST_F(Oem, ShortAndDataTextsAreCutAtTwentyAndTheirLength)
{
    comm.SysId = 15;
    char text[64];
    uint16_t severity = 0xFFFF;
    // A total of 25 is still cut to 20 characters.
    t.Expect(kOem, 0xF5, Req(0x45, {0x09, 0x00}), 0, TextRsp(0x30, 25, "0123456789ABCDEFGHIJ", false));
    EXPECT_EQ(IPMI_OK, comm.SillaGetSELEntryText(9, &severity, text));
    EXPECT_STREQ("0123456789ABCDEFGHIJ", text);
    EXPECT_EQ(0x30, severity);
    // The length byte 3 cuts below 20, giving "012".
    t.Expect(kOem, 0xF5, Req(0x45, {0x09, 0x00}), 0, TextRsp(0x30, 3, "0123456789", false));
    EXPECT_EQ(IPMI_OK, comm.SillaGetSELEntryText(9, &severity, text));
    EXPECT_STREQ("012", text);

    const IPMI_SEL_RECORD event = {{0x05, 0x00, 0x02, 0, 0, 0, 0, 0x41, 0x00, 0x04, 0xE6, 0x30, 0x6F, 0x01, 2, 3}};
    // Sends record byte 7 (0x41) and bytes 10 to 15. The reply is severity, length, text, so the
    // 'x' past length 4 is dropped.
    t.Expect(kOem, 0xF5, Req(0x46, {0x41, 0xE6, 0x30, 0x6F, 0x01, 2, 3}), 0, Rsp({0x10, 4, 'F', 'a', 'n', '!', 'x'}));
    EXPECT_EQ(IPMI_OK, comm.SillaConvertSELDataToText(&event, &severity, text));
    EXPECT_STREQ("Fan!", text);
    EXPECT_EQ(0x10, severity);
    // The data text offers 25 bytes; the error-code request below offers 50.
    EXPECT_EQ(25, Capacity(t.Sent.size() - 1));
    IPMI_SEL_RECORD oem = event;
    oem.Bytes[2] = 0xC0;
    // A record with type 0xC0 in byte 2 is refused with 0xFFFF, and no exchange is queued for it.
    EXPECT_EQ(0xFFFF, comm.SillaConvertSELDataToText(&oem, &severity, text)) << "only system events";

    uint32_t code = 0;
    // The error code is four bytes, low first (0x12345678), followed by severity 0xB0.
    t.Expect(kOem, 0xF5, Req(0x72, {0x01, 0x09, 0x00}), 0, Rsp({0x78, 0x56, 0x34, 0x12, 0xB0}));
    EXPECT_EQ(IPMI_OK, comm.VdGetErrorCodeFromSELData(9, &code, &severity));
    EXPECT_EQ(0x12345678u, code);
    EXPECT_EQ(0xB0, severity);
    EXPECT_EQ(50, Capacity(t.Sent.size() - 1));

    // Worked names: 0x10 is MINOR, 0x20 MAJOR, 0xB0 CRITICAL, 0x80 INFO and 0x50 empty; the SEL
    // tests also show 0xA0 as MAJOR and 0x00 as INFO.
    EXPECT_STREQ("", CIPMI_COMM::sSillaSeverity(0x0050));
    EXPECT_STREQ("CRITICAL", CIPMI_COMM::sSillaSeverity(0x00B0));
    EXPECT_STREQ("INFO", CIPMI_COMM::sSillaSeverity(0x0080));
    EXPECT_STREQ("MINOR", CIPMI_COMM::sSillaSeverity(0x0010));
    EXPECT_STREQ("MAJOR", CIPMI_COMM::sSillaSeverity(0x0020));
}

// SEL lines of the maker's BMCs: error-code and severity columns, then the BMC's long text or
// the tool's own decoding.
struct OemSel : Oem {
    void Hold(const Bytes& entry)
    {
        // Replaces the SEL records with this one 16-byte entry, so TranslateSELEntry(0) formats
        // it.
        comm.SelRecords.reset(new IPMI_SEL_RECORD[1]);
        memcpy(comm.SelRecords[0].Bytes, entry.data(), 16);
        comm.SelRecordCount = 1;
    }
    void NoTexts(uint16_t id, bool errorCode = true)
    {
        const Bytes rid = {uint8_t(id), uint8_t(id >> 8)};
        // Queues failing error-code, first long-text piece and short-text requests, in the order
        // TranslateSELEntry asks; errorCode false leaves out the first.
        if (errorCode) t.Expect(kOem, 0xF5, Req(0x72, Concat({0x01}, rid)), 0x1CB);
        t.Expect(kOem, 0xF5, Req(0x43, Concat(rid, {0, 8})), 0x1CB);
        t.Expect(kOem, 0xF5, Req(0x45, rid), 0x1CB);
    }
};

// OEM record (type 0xC0 in byte 2) with id 7 and timestamp bytes 0x66 0x06 0 0.
const Bytes kCorrected = {0x07, 0x00, 0xC0, 0x66, 0x06, 0, 0, 0x80, 0x28, 0x00, 0x21, 0x03, 0x00, 0x12, 0x34, 0x56};
// System event record with id 8, sensor type 0xE6, and event data 0x01, 0xFF, 0xFF.
const Bytes kFanEvent = {0x08, 0x00, 0x02, 0x66, 0x06, 0, 0, 0x20, 0x00, 0x04, 0xE6, 0x30, 0x6F, 0x01, 0xFF, 0xFF};

TEST_F(OemSel, SeverityIsNoneBeforeAnyLine)
{
    // Before any line is translated, the severity holds 0xFFFF.
    EXPECT_EQ(0xFFFF, comm.SelEntrySeverity);
}

TEST_F(OemSel, LongTextCompletesTheLine)
{
    comm.SysId = 15;
    Hold(kFanEvent);
    // Reply bytes EF BE AD DE give DEADBEEF in the error-code column.
    t.Expect(kOem, 0xF5, Req(0x72, {0x01, 0x08, 0x00}), 0, Rsp({0xEF, 0xBE, 0xAD, 0xDE, 0x01}));
    t.Expect(kOem, 0xF5, Req(0x43, {0x08, 0x00, 0, 8}), 0, TextRsp(0xA0, 6, "Fan 2\x07"));
    const std::string line = comm.TranslateSELEntry(0);
    // The severity shown is the long text's 0xA0 (MAJOR), not the 0x01 from the error-code reply,
    // and the 0x07 in the text becomes '_'.
    EXPECT_EQ(" DEADBEEF MAJOR    CSS Fan 2_", line.substr(54));
    EXPECT_EQ(0xA0, comm.SelEntrySeverity);
}

TEST_F(OemSel, WithoutLongTextTheStandardTextFollowsTheColumns)
{
    comm.SysId = 15;
    Hold(kFanEvent);
    NoTexts(8);
    // Without long or short text, the data-text reply still supplies severity 0x10 for the column,
    // but its text "ok" is unused; the tool's own decoding follows.
    t.Expect(kOem, 0xF5, Req(0x46, {0x20, 0xE6, 0x30, 0x6F, 0x01, 0xFF, 0xFF}), 0, Rsp({0x10, 2, 'o', 'k'}));
    std::string line = comm.TranslateSELEntry(0);
    EXPECT_EQ(std::string(9, ' ') + " MINOR        FanFailed-Asserted", line.substr(54));
    EXPECT_EQ(0x10, comm.SelEntrySeverity);

    // a short text with a severity: no data text is asked
    t.Expect(kOem, 0xF5, Req(0x72, {0x01, 0x08, 0x00}), 0x1CB);
    t.Expect(kOem, 0xF5, Req(0x43, {0x08, 0x00, 0, 8}), 0x1CB);
    // Severity 0x00 from the short text shows as INFO, and no data-text request is queued.
    t.Expect(kOem, 0xF5, Req(0x45, {0x08, 0x00}), 0, TextRsp(0x00, 2, "ok"));
    line = comm.TranslateSELEntry(0);
    EXPECT_EQ(std::string(9, ' ') + " INFO         FanFailed-Asserted", line.substr(54));

    // nothing from the BMC: blank columns
    NoTexts(8);
    t.Expect(kOem, 0xF5, Req(0x46, {0x20, 0xE6, 0x30, 0x6F, 0x01, 0xFF, 0xFF}), 0x1CB);
    line = comm.TranslateSELEntry(0);
    // Empty code and severity columns take 22 blanks in all.
    EXPECT_EQ(std::string(22, ' ') + " FanFailed-Asserted", line.substr(54));
    // Back to 0xFFFF after the earlier lines, so the severity is set anew for each line.
    EXPECT_EQ(0xFFFF, comm.SelEntrySeverity);
}

TEST_F(OemSel, CorrectedMemoryErrorAndPlatformTexts)
{
    const std::string blanks(31, ' ');
    // The time comes from bytes 3-6, low byte first: 0x0666 = 1638 s, that is 27 min 18 s.
    const std::string start = "001          0h 27m 18s" + blanks;
    comm.SysId = 15;
    Hold(kCorrected);
    NoTexts(7);  // an OEM record has no data text
    EXPECT_EQ(start + std::string(22, ' ') + " CorrectableMemoryError Module-MEM33 Address[43:12]=0x56341200",
              comm.TranslateSELEntry(0));

    // platform 5 asks the BMC nothing but still has both columns
    comm.SysId = 5;
    // No exchange is queued, yet platform 5 still gets the blank columns and the decoding.
    EXPECT_EQ(start + std::string(22, ' ') + " CorrectableMemoryError Module-MEM33 Address[43:12]=0x56341200",
              comm.TranslateSELEntry(0));

    // platform 17: power sequence texts of C0h records, FERR of E0h records
    comm.SysId = 17;
    Bytes vreg = kCorrected;
    // Byte 15 set to 15 has a power-sequence text; 16, next, has none, and the line ends after the
    // columns.
    vreg[15] = 15;
    Hold(vreg);
    EXPECT_EQ(start + std::string(22, ' ') + " PS THERMTRIP occured", comm.TranslateSELEntry(0));
    vreg[15] = 16;
    Hold(vreg);
    EXPECT_EQ(start + std::string(22, ' '), comm.TranslateSELEntry(0));
    // This record prints "NonTimestamped" in the time column, XMB3 from byte 3, and FERR from
    // bytes 4-7, low byte first: 04 03 02 01 gives 0x01020304.
    Hold({0x09, 0x00, 0xE0, 0x03, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ("001      NonTimestamped" + blanks + std::string(22, ' ') + " XMB3: FERR=0x01020304",
              comm.TranslateSELEntry(0));

    // platform 0: the line stays as it was, nothing is asked
    comm.SysId = 0;
    t.Sent.clear();
    Hold(kCorrected);
    // Platform 0 prints the 16 bytes in hex after the time, without the two columns.
    EXPECT_EQ(start + " 07 00 C0 66 06 00 00 80 28 00 21 03 00 12 34 56", comm.TranslateSELEntry(0));
    EXPECT_TRUE(t.Sent.empty());
}

}  // namespace
