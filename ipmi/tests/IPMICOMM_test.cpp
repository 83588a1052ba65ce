/*
 * Drives CIPMI_COMM's command layer through a ScriptedTransport that checks each request against a
 * queue of expected exchanges and replays canned replies, while CountingSleep totals the requested
 * delays. Parameterized suites check which completion codes make ExecuteCommand repeat a request
 * and how long it waits. They also check how a request to another address is wrapped in Send
 * Message and how its IPMB answer is validated: directly in the reply, or for the OpenIPMI
 * transport type by polling and then fetching the message. Further tests cover platform
 * classification from Device ID fields, texts built from identity records, and the wire bytes of a
 * few standard commands.
 */
#include "IPMICOMM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IPMIInterface.h"
#include "testing/LanDatagram.h"
#include "testing/ScriptedTransport.h"

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Repetitions

struct RepetitionCase {
    const char* name;
    // NetFn sits in the upper six bits and the LUN in the lower two, so 0x19 is the same netFn as
    // 0x18 on LUN 1.
    uint16_t netFnLun;
    uint8_t cmd;
    // Values such as 24 and 26 are transport failures, and 0x100 plus a completion code is an
    // answer refused by the BMC, e.g. 0x1C0 for C0h.
    std::vector<uint16_t> results;  // what the transport answers, attempt by attempt
    uint16_t expected;
    // Each repetition adds 500 ms: nine busy answers before success make 4500.
    uint64_t sleptMs;
};

class Repetition : public ::testing::TestWithParam<RepetitionCase> {};
// Lets gtest print a case by its name instead of dumping its vectors.
void PrintTo(const RepetitionCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Repetition, RepeatsOnlyPassingConditions)
{
    const RepetitionCase& c = GetParam();
    CountingSleep sleep;
    ScriptedTransport transport;
    // Every exchange expects the same two request bytes, so a repetition that sent altered data
    // would not match the script.
    for (uint16_t result : c.results) {
        // A failed attempt leaves junk in the buffer: the request must go out unchanged again.
        transport.Expect(c.netFnLun, c.cmd, {0x11, 0x22}, result, result ? Bytes{0xEE, 0xEE, 0xEE} : Bytes{0x5A});
    }
    CIPMI_COMM comm(transport);
    // Two request bytes in an 8-byte buffer; length carries the capacity in and the reply length
    // out.
    uint8_t buffer[8] = {0x11, 0x22};
    uint16_t length = sizeof buffer;
    EXPECT_EQ(c.expected, comm.ExecuteCommand(c.netFnLun, c.cmd, 2, &length, buffer));
    // A leftover exchange means the command stopped repeating earlier than the row expects.
    EXPECT_TRUE(transport.Script.empty()) << transport.Script.size() << " exchanges not asked for";
    // Codes that are not repeated must cause no sleep at all.
    EXPECT_EQ(c.sleptMs, CountingSleep::total());
    for (const ScriptedExchange& sent : transport.Sent) {
        // Each attempt must be offered the full 8 bytes again, not the 3 that a previous junk
        // reply shrank length to.
        EXPECT_EQ(sizeof buffer, sent.reply.size()) << "capacity restored for every attempt";
    }
    // On success the one-byte reply 0x5A is copied back with length 1.
    if (c.expected == 0) {
        EXPECT_EQ(1, length);
        EXPECT_EQ(0x5A, buffer[0]);
    }
}

// Builds a result script: Times(9, 0x1C0, {0}) gives nine busy answers followed by one success.
std::vector<uint16_t> Times(int n, uint16_t result, std::vector<uint16_t> then = {})
{
    std::vector<uint16_t> all(n, result);
    all.insert(all.end(), then.begin(), then.end());
    return all;
}

// C0h, C3h, D0h, D1h and D2h are repeated, at most ten attempts in all. Ten busy answers cost 5000
// ms, so a delay follows even the last refused attempt. 81h is repeated only for commands 11h and
// 12h on netFn 28h-2Bh. Commands 02h and 03h on 18h are never repeated, but on LUN 1 (19h) they
// are. Transport failures are not repeated.
INSTANTIATE_TEST_SUITE_P(
    CommandLayer, Repetition,
    ::testing::Values(
        RepetitionCase{"BusyNineTimesThenDone", 0x18, 0x01, Times(9, 0x1C0, {0}), 0, 4500},
        RepetitionCase{"BusyTenTimesGivesUp", 0x18, 0x01, Times(10, 0x1C0), 0x1C0, 5000},
        RepetitionCase{"TimeoutCode", 0x28, 0x23, {0x1C3, 0}, 0, 500},
        RepetitionCase{"SdrInUpdate", 0x28, 0x23, {0x1D0, 0}, 0, 500},
        RepetitionCase{"FirmwareUpdateMode", 0x00, 0x01, {0x1D1, 0}, 0, 500},
        RepetitionCase{"BmcInitialising", 0xB8, 0x10, {0x1D2, 0}, 0, 500},
        RepetitionCase{"OtherCompletionCodeNotRepeated", 0x18, 0x01, {0x1C1}, 0x1C1, 0},
        RepetitionCase{"ReadFruDataBusy", 0x28, 0x11, {0x181, 0x181, 0}, 0, 1000},
        RepetitionCase{"WriteFruDataBusyAnyLun", 0x2B, 0x12, {0x181, 0}, 0, 500},
        RepetitionCase{"GetSdrOn81hNotRepeated", 0x28, 0x23, {0x181}, 0x181, 0},
        RepetitionCase{"OtherNetFnOn81hNotRepeated", 0x18, 0x11, {0x181}, 0x181, 0},
        RepetitionCase{"ColdResetNeverRepeated", 0x18, 0x02, {0x1C0}, 0x1C0, 0},
        RepetitionCase{"WarmResetNeverRepeated", 0x18, 0x03, {0x1C0}, 0x1C0, 0},
        RepetitionCase{"ResetOnOtherLunIsRepeated", 0x19, 0x02, {0x1C0, 0}, 0, 500},
        RepetitionCase{"TransportTimeoutNotRepeated", 0x18, 0x01, {24}, 24, 0},
        RepetitionCase{"BadDatagramNotRepeated", 0x18, 0x01, {26}, 26, 0}),
    [](const ::testing::TestParamInfo<RepetitionCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Bridging

const Bytes kDeviceIdData = {0x02, 0x01, 0x01, 0x00, 0x02, 0x00, 0x80, 0x28, 0x00, 0x03, 0x00};
// Send Message to 40h of Get Device ID, tracked, from the BMC at 20h with rqSeq 4.
const Bytes kSendMessageLan = {0x40, 0x40, 0x18, 0xA8, 0x20, 0x10, 0x01, 0xCF};

struct BridgeCase {
    const char* name;
    // The transport's reply to the Send Message: a whole IPMB response frame that ExecuteCommand
    // must check and strip.
    Bytes reply;
    uint16_t transportResult;
    // 0x7100 for a frame that does not answer this request, 4 for one too short to hold a
    // response.
    uint16_t expected;
    // With 5 set, a frame carrying sequence 5 is accepted; with 9 set, the same frame is refused.
    int sendMessageRqSeq = -1;  // the rqSeq the transport gave the Send Message
};

class LanBridge : public ::testing::TestWithParam<BridgeCase> {};
void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }

TEST_P(LanBridge, ChecksTheBridgedResponse)
{
    const BridgeCase& c = GetParam();
    CountingSleep sleep;
    ScriptedTransport transport;
    transport.RqSeq = c.sendMessageRqSeq;
    // The request to address 40h must go out only as Send Message (18h/34h) carrying the frame in
    // kSendMessageLan.
    transport.Expect(0x18, 0x34, kSendMessageLan, c.transportResult, c.reply);
    CIPMI_COMM comm(transport);
    uint8_t buffer[64] = {};
    uint16_t length = 32;
    EXPECT_EQ(c.expected, comm.ExecuteCommand(0x40, 0x18, 0x01, 0, &length, buffer));
    // The 8 extra bytes over the caller's 32 hold the frame's header fields, completion code and
    // checksums around the data.
    EXPECT_EQ(32u + 8, transport.Sent.at(0).reply.size()) << "room for the whole IPMB message";
    if (c.expected == 0) {
        // On success only the data after the completion code is left: the 11 Device ID bytes.
        ASSERT_EQ(kDeviceIdData.size(), length);
        EXPECT_EQ(kDeviceIdData, Bytes(buffer, buffer + length));
    }
}

// IpmbMessage takes requester, netFn/LUN, responder, sequence/LUN, command, completion code and
// data. Each "Other" row changes one field from 20h, 1Ch, 40h, 10h, 01h. The sequence byte 10h is
// rqSeq 4 shifted left two, and 14h is rqSeq 5.
INSTANTIATE_TEST_SUITE_P(
    CommandLayer, LanBridge,
    ::testing::Values(
        BridgeCase{"Answers", IpmbMessage(0x20, 0x1C, 0x40, 0x10, 0x01, 0x00, kDeviceIdData), 0, 0},
        BridgeCase{"OtherRequester", IpmbMessage(0x22, 0x1C, 0x40, 0x10, 0x01, 0x00, kDeviceIdData), 0, 0x7100},
        BridgeCase{"OtherNetFn", IpmbMessage(0x20, 0x2C, 0x40, 0x10, 0x01, 0x00, kDeviceIdData), 0, 0x7100},
        BridgeCase{"OtherResponder", IpmbMessage(0x20, 0x1C, 0x42, 0x10, 0x01, 0x00, kDeviceIdData), 0, 0x7100},
        BridgeCase{"OtherSequence", IpmbMessage(0x20, 0x1C, 0x40, 0x14, 0x01, 0x00, kDeviceIdData), 0, 0x7100},
        BridgeCase{"OtherSequenceThanTheSendMessage", IpmbMessage(0x20, 0x1C, 0x40, 0x14, 0x01, 0x00, kDeviceIdData),
                   0, 0x7100, 9},
        BridgeCase{"SequenceOfTheTrackedSendMessage", IpmbMessage(0x20, 0x1C, 0x40, 0x14, 0x01, 0x00, kDeviceIdData),
                   0, 0, 5},
        BridgeCase{"OtherLun", IpmbMessage(0x20, 0x1C, 0x40, 0x11, 0x01, 0x00, kDeviceIdData), 0, 0x7100},
        BridgeCase{"OtherCommand", IpmbMessage(0x20, 0x1C, 0x40, 0x10, 0x02, 0x00, kDeviceIdData), 0, 0x7100},
        BridgeCase{"CompletionCode", IpmbMessage(0x20, 0x1C, 0x40, 0x10, 0x01, 0xC1, {}), 0, 0x1C1},
        BridgeCase{"TooShort", Bytes{0x20, 0x1C, 0xC4, 0x40, 0x10, 0x01, 0x00}, 0, 4},
        BridgeCase{"SendMessageRefused", Bytes{}, 0x1CC, 0x1CC},
        BridgeCase{"TransportFailure", Bytes{}, 24, 24}),
    [](const ::testing::TestParamInfo<BridgeCase>& info) { return std::string(info.param.name); });

// Get Message's answer: channel 0 in place of the requester address (the BMC at 20h), whose
// first checksum still covers it.
Bytes GetMessageAnswer(const Bytes& data, uint8_t cc = 0x00)
{
    // The frame is built with requester 20h, so its first checksum covers 20h.
    Bytes m = IpmbMessage(0x20, 0x1E, 0x40, 0x04, 0x01, cc, data);
    // Overwriting after the checksum is taken is the case that must pass;
    // ChecksumOverOtherRequester computes the checksum over 00h instead and must be refused.
    m[0] = 0x00;
    return m;
}

Bytes Flip(Bytes m, size_t at)
{
    // Toggling the lowest bit of one byte breaks the checksum that covers it; at() throws for an
    // index past the end.
    m.at(at) ^= 0x01;
    return m;
}

struct LocalAnswerCase {
    const char* name;
    Bytes answer;
    uint16_t expected;
};

TEST(LocalBridge, PollsForTheMessageAndChecksIt)
{
    const Bytes good = GetMessageAnswer(kDeviceIdData);
    // Byte 2 is the header checksum (C4h in the TooShort frame of the LAN suite) and the last byte
    // the data checksum. CutShort drops four data bytes so the final checksum fails. Seven bytes
    // are too few for a response and give 4, not 0x7100.
    const LocalAnswerCase cases[] = {
        {"Answers", good, 0},
        {"FirstChecksum", Flip(good, 2), 0x7100},
        {"SecondChecksum", Flip(good, good.size() - 1), 0x7100},
        {"CutShort", Bytes(good.begin(), good.end() - 4), 0x7100},
        {"ChecksumOverOtherRequester", IpmbMessage(0x00, 0x1E, 0x40, 0x04, 0x01, 0x00, kDeviceIdData), 0x7100},
        {"CompletionCode", GetMessageAnswer({}, 0xC1), 0x1C1},
        {"TooShort", Bytes(good.begin(), good.begin() + 7), 4},
    };
    for (const LocalAnswerCase& c : cases) {
        // Labels failures with the case name, since all cases share one loop body.
        SCOPED_TRACE(c.name);
        CountingSleep sleep;
        ScriptedTransport transport;
        // With this transport type the bridged request is sent, then collected with separate
        // commands: 30h, then Send Message, then 31h until its first reply byte is 01h, then 33h.
        transport.Type = IPMI_TRANSPORT_OPENIPMI;
        // Untracked Send Message from the system software LUN 2 with rqSeq 1.
        transport.Expect(0x18, 0x30, {0x01}, 0)
            .Expect(0x18, 0x34, {0x00, 0x40, 0x18, 0xA8, 0x20, 0x06, 0x01, 0xD9}, 0)
            .ExpectTimes(2, 0x18, 0x31, {}, 0, {0x00})
            .Expect(0x18, 0x31, {}, 0, {0x01})
            .Expect(0x18, 0x33, {}, 0, c.answer);
        CIPMI_COMM comm(transport);
        uint8_t buffer[64] = {};
        uint16_t length = 32;
        // ASSERT ends the test at the first wrong code, before the data check.
        ASSERT_EQ(c.expected, comm.ExecuteCommand(0x40, 0x18, 0x01, 0, &length, buffer));
        if (c.expected == 0) {
            EXPECT_EQ(kDeviceIdData, Bytes(buffer, buffer + length));
        }
        // Three polls cost 100 ms in total, whatever the fetched answer holds.
        EXPECT_EQ(100u, CountingSleep::total());
    }
}

TEST(LocalBridge, GivesUpAfterHundredPolls)
{
    CountingSleep sleep;
    ScriptedTransport transport;
    transport.Type = IPMI_TRANSPORT_OPENIPMI;
    // Polling 31h stops after 100 replies of 00h and reports 0x7100; an empty Script shows no
    // 101st poll.
    transport.Expect(0x18, 0x30, {0x01}, 0)
        .Expect(0x18, 0x34, {0x00, 0x40, 0x18, 0xA8, 0x20, 0x06, 0x01, 0xD9}, 0)
        .ExpectTimes(100, 0x18, 0x31, {}, 0, {0x00});
    CIPMI_COMM comm(transport);
    uint8_t buffer[64] = {};
    uint16_t length = 32;
    EXPECT_EQ(0x7100, comm.ExecuteCommand(0x40, 0x18, 0x01, 0, &length, buffer));
    EXPECT_TRUE(transport.Script.empty());
}

TEST(LocalBridge, SetsTheAcpiStateOnceAndRestoresItAtTheEnd)
{
    CountingSleep sleep;
    ScriptedTransport transport;
    transport.Type = IPMI_TRANSPORT_OPENIPMI;
    const Bytes reply = GetMessageAnswer(kDeviceIdData);
    // On platform 13 the first bridged request is preceded by a read of the ACPI state (18h/07h,
    // here 05h 03h) and a set (18h/06h) with AAh 7Fh. The second request does not repeat this.
    transport.Expect(0x18, 0x07, {}, 0, {0x05, 0x03}).Expect(0x18, 0x06, {0xAA, 0x7F}, 0);
    for (int i = 0; i < 2; ++i) {
        transport.Expect(0x18, 0x30, {0x01}, 0)
            .Expect(0x18, 0x34, {0x00, 0x40, 0x18, 0xA8, 0x20, 0x06, 0x01, 0xD9}, 0)
            .Expect(0x18, 0x31, {}, 0, {0x01})
            .Expect(0x18, 0x33, {}, 0, reply);
    }
    // The closing set carries the 05h read at the start with bit 7 set: 85h.
    transport.Expect(0x18, 0x06, {0x85, 0x7F}, 0);
    {
        // Scoped so that comm is destroyed, and sends the closing set, before the script is
        // checked.
        CIPMI_COMM comm(transport);
        // SysId 13 turns on the ACPI handling; the other local-bridge tests leave SysId unset.
        comm.SysId = 13;
        for (int i = 0; i < 2; ++i) {
            uint8_t buffer[64] = {};
            uint16_t length = 32;
            EXPECT_EQ(0, comm.ExecuteCommand(0x40, 0x18, 0x01, 0, &length, buffer));
        }
    }
    EXPECT_TRUE(transport.Script.empty());
}

TEST(CommandLayer, RequestToTheBmcAddressIsNotBridged)
{
    ScriptedTransport transport;
    // The transport reports 22h as the BMC, so GetDeviceID(0x22) goes out directly as 18h/01h
    // without Send Message.
    transport.Bmc = 0x22;
    transport.Expect(0x18, 0x01, {}, 0, kDeviceIdData);
    CIPMI_COMM comm(transport);
    IPMI_DEVICE_ID id;
    EXPECT_EQ(0, comm.GetDeviceID(0x22, &id));
    EXPECT_EQ(0x02, id.DeviceId);
    // The manufacturer ID is read from three little-endian bytes: 80h, 28h, 00h give 0x2880 =
    // 10368.
    EXPECT_EQ(10368u, id.ManufacturerId());
    EXPECT_STREQ("", id.sAuxFWRevInfo()) << "a response of 11 bytes carries no auxiliary information";
}

// ---------------------------------------------------------------------------------------------
// Platform classification

struct PlatformCase {
    uint32_t manufacturer;
    uint8_t device;
    uint16_t product;
    uint16_t sysId;
    const char* name;
};

TEST(Platform, ClassifiesEveryRow)
{
    // Manufacturer, device ID and product ID together pick the platform. Some rows match on device
    // ID whatever the product, others need the product too. Any combination no row matches gives 0
    // and "Unknown".
    static const PlatformCase cases[] = {
        {1050, 0x01, 0, 1, "NIVO60"},
        {1050, 0x20, 7, 2, "KELT20"},
        {11161, 0x20, 1, 2, "KELT20"},
        {11161, 0x20, 2, 3, "PROA30"},
        {7244, 0x00, 0, 4, "TAVO12"},
        {7244, 0x01, 0, 5, "TAVO24"},
        {7244, 0x02, 0, 5, "TAVO24"},
        {10368, 0x00, 0, 6, "Sillamo"},
        {10368, 0x10, 259, 6, "Sillamo"},
        {10368, 0xF0, 260, 7, "SillamoTAVO24"},
        {10368, 0x30, 264, 7, "SillamoTAVO24"},
        {10368, 0x01, 519, 8, "Torq/Varden"},
        {10368, 0x41, 0, 8, "Torq/Varden"},
        {10368, 0x01, 520, 9, "Torq/VardenTAVO24"},
        {10368, 0x21, 531, 9, "Torq/VardenTAVO24"},
        {10368, 0x31, 7, 9, "Torq/VardenTAVO24"},
        {10368, 0x02, 580, 10, "Torq/VardenII"},
        {10368, 0x42, 0, 10, "Torq/VardenII"},
        {10368, 0x32, 580, 11, "Torq/VardenIITAVO24"},
        {10368, 0x32, 612, 11, "Torq/VardenIITAVO24"},
        {10368, 0x32, 581, 12, "Torq/VardenIITAVO36"},
        {10368, 0x13, 0, 13, "Torq/VardenIII"},
        {10368, 0x33, 0, 14, "Torq/VardenIII_TAVO"},
        {10368, 0x14, 0x351, 15, "Torq/VardenIV"},
        {10368, 0x34, 0, 16, "Torq/VardenIV_TAVO"},
        {10368, 0x20, 260, 17, "Orvella"},
        {10368, 0x0E, 1, 18, "uBMC/Quessa"},
        {10368, 0xFE, 2, 19, "uBMC/MERU72"},
        {10368, 0x1E, 3, 20, "uBMC/MERU70"},
        {10368, 0x0E, 4, 0, "Unknown"},
        {7244, 0x20, 0, 21, "DUNE50"},
        {10368, 0x05, 0, 0, "Unknown"},
        {10368, 0x0F, 0, 0, "Unknown"},
        {1050, 0x02, 0, 0, "Unknown"},
        {7244, 0x03, 0, 0, "Unknown"},
        {11161, 0x21, 1, 0, "Unknown"},
        {10369, 0x01, 0, 0, "Unknown"},
    };
    for (const PlatformCase& c : cases) {
        IPMI_DEVICE_ID id;
        id.DeviceId = c.device;
        id.ManufacturerIdBytes[0] = uint8_t(c.manufacturer);
        id.ManufacturerIdBytes[1] = uint8_t(c.manufacturer >> 8);
        // OR-ing F0h into the third byte checks that only its low nibble counts toward the
        // manufacturer.
        id.ManufacturerIdBytes[2] = uint8_t(0xF0 | c.manufacturer >> 16);  // the upper nibble is not part of it
        id.ProductIdBytes[0] = uint8_t(c.product);
        id.ProductIdBytes[1] = uint8_t(c.product >> 8);
        EXPECT_EQ(c.sysId, id.SysId()) << c.manufacturer << " device " << std::hex << unsigned(c.device) << " product "
                                      << std::dec << c.product;
        EXPECT_STREQ(c.name, id.sSysId());
    }
    // SysIdName maps a number back to its text; numbers past 21 give "Unknown".
    EXPECT_STREQ("DUNE50", SysIdName(21));
    EXPECT_STREQ("Unknown", SysIdName(22));
    EXPECT_STREQ("Unknown", SysIdName(0xFFFF));
}

TEST(Platform, GateListEndsWithZero)
{
    ScriptedTransport transport;
    CIPMI_COMM comm(transport);
    // IsSysId takes a list ended by 0 and is true only if SysId is in it; before SysId is set, no
    // list matches.
    EXPECT_FALSE(comm.IsSysId(15, 16, 0)) << "unclassified before start-up";
    comm.SysId = 16;
    EXPECT_TRUE(comm.IsSysId(15, 16, 0));
    EXPECT_FALSE(comm.IsSysId(13, 14, 0));
}

// ---------------------------------------------------------------------------------------------
// Texts of the identity records

TEST(DeviceIdTexts, FirmwareAndAuxiliaryRevision)
{
    struct Case {
        uint8_t device;
        uint16_t product;
        uint8_t fw1, fw2;
        Bytes aux;
        const char* firmware;
        uint8_t minor;
        const char* auxText;
    };
    // The firmware text uses fw1 without bit 7 as the major number and fw2 as BCD for the minor:
    // 82h 12h gives "2.12", minor 12. The auxiliary text lists the four bytes in hex and may add a
    // decoded form. Device 14h/product 351h shows "2.07" plus byte 3 as a character, with 7Bh
    // shown as a space, and empty when all bytes are FFh. Device 0Eh/product 2 reads bytes 2-3
    // little-endian as the build, 0x1234 = 4660.
    static const Case cases[] = {
        {0x14, 0x351, 0x82, 0x12, {0x02, 0x07, 0x00, 'A'}, "2.12", 12, "0x02,0x07,0x00,0x41,\"2.07A\""},
        {0x14, 0x351, 0x02, 0x34, {0x02, 0x07, 0x00, 0x7B}, "2.34", 34, "0x02,0x07,0x00,0x7B,\"2.07 \""},
        {0x0E, 2, 0x01, 0x09, {0x05, 0x03, 0x34, 0x12}, "1.09", 9, "0x05,0x03,0x34,0x12,\"SCDR3.5/Build4660\""},
        {0x05, 0, 0x01, 0x00, {0x01, 0x02, 0x03, 0x04}, "1.00", 0, "0x01,0x02,0x03,0x04"},
        {0x14, 0x351, 0x01, 0x00, {0xFF, 0xFF, 0xFF, 0xFF}, "1.00", 0, ""},
    };
    for (const Case& c : cases) {
        IPMI_DEVICE_ID id;
        id.DeviceId = c.device;
        id.ManufacturerIdBytes[0] = 0x80;
        id.ManufacturerIdBytes[1] = 0x28;
        id.ProductIdBytes[0] = uint8_t(c.product);
        id.ProductIdBytes[1] = uint8_t(c.product >> 8);
        id.FirmwareRevision1 = c.fw1;
        id.FirmwareRevision2 = c.fw2;
        // Fills the four auxiliary bytes the texts are built from.
        std::copy(c.aux.begin(), c.aux.end(), id.AuxFirmwareRevision);
        EXPECT_STREQ(c.firmware, id.sFirmwareRevision());
        EXPECT_EQ(c.minor, id.MinorFirmwareRevision());
        EXPECT_STREQ(c.auxText, id.sAuxFWRevInfo());
    }
}

TEST(DeviceIdTexts, GuidAndPowerOnHours)
{
    IPMI_GUID guid;
    // A freshly constructed IPMI_GUID prints as "-".
    EXPECT_STREQ("-", guid.sGuid());
    for (int i = 0; i < 16; ++i) {
        guid.Bytes[i] = uint8_t(i);
    }
    // The first three groups take bytes 12-15, 10-11 and 8-9 in order; the last two take bytes 7-6
    // and 5-0 in reverse order.
    EXPECT_STREQ("0C0D0E0F-0A0B-0809-0706-050403020100", guid.sGuid());
    // 1500 minutes are 25 hours, shown as 1 day 1 hour; 59 minutes round down to 0 hours.
    EXPECT_STREQ("1 Days 1 Hours", CIPMI_COMM::sPOHCounter(1500));
    EXPECT_STREQ("0 Days 0 Hours", CIPMI_COMM::sPOHCounter(59));
}

TEST(StandardCommands, SendTheirRequestsAndReadTheirResponses)
{
    CountingSleep sleep;
    ScriptedTransport transport;
    // ChassisIdentify(255) sends FFh with a second byte 01h, while 15 sends one byte.
    // GetACPIPowerState accepts null for the device state it is not asked for.
    transport.Expect(0x18, 0x24, {0x01, 0x00, 0x01, 0x00, 0xB8, 0x0B}, 0)
        .Expect(0x00, 0x0F, {}, 0, {0x02, 0xDC, 0x05, 0x00, 0x00})
        .Expect(0x00, 0x04, {0xFF, 0x01}, 0)
        .Expect(0x00, 0x04, {0x0F}, 0)
        .Expect(0x18, 0x07, {}, 0, {0x05, 0x07});
    CIPMI_COMM comm(transport);
    EXPECT_EQ(0, comm.StopWatchdogTimer());
    uint32_t minutes = 0;
    EXPECT_EQ(0, comm.GetPOHCounter(&minutes));
    // The reply 02h, DCh 05h 00h 00h gives 2 minutes per count times 0x05DC = 1500 counts = 3000
    // minutes.
    EXPECT_EQ(3000u, minutes);
    EXPECT_EQ(0, comm.ChassisIdentify(255));
    EXPECT_EQ(0, comm.ChassisIdentify(15));
    uint8_t system = 0;
    EXPECT_EQ(0, comm.GetACPIPowerState(&system, nullptr));
    EXPECT_EQ(0x05, system);
    EXPECT_TRUE(transport.Script.empty());
}
