/*
 * Checks the IPMI LAN transport of CIPMI_INTERFACE at three levels. First, the exact bytes of
 * request datagrams from BuildRequestDatagram. Second, response datagrams given to
 * ParseResponseDatagram with one field changed at a time. Third, whole exchanges through
 * SendRequestReceiveResponseMessage and OpenSessionLAN with a UDP socket on the loopback address.
 * The LanDatagram helpers (SetSession, ResponseDatagram, IpmbMessage) sign replies with a
 * session's password, ID and sequence number, so each decoy differs from the true reply in only
 * the field under test. A last test checks how DebFromCommandLine finds its switch in a
 * NUL-separated command line.
 */
#include "IPMIInterface.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DEB.h"
#include "testing/LanDatagram.h"

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Request datagrams

TEST(LanDatagram, BuildsAnUnauthenticatedRequest)
{
    CIPMI_INTERFACE lan;
    const uint8_t data[] = {0x0E, 0x04};
    uint8_t out[300];
    const size_t n = lan.BuildRequestDatagram(0x18, 0x38, data, 2, out);
    // This is the 4-byte RMCP header (class 07h, IPMI), auth type 0, sequence number and session
    // ID of zero, and message length 9. Then comes the message: rsAddr 20h, netFn/LUN 18h,
    // checksum C8h, rqAddr 81h, rqSeq/LUN 00h, command 38h, two data bytes and checksum 35h. Each
    // checksum brings its bytes to zero mod 256: 20h+18h = 38h gives C8h, and 81h+00h+38h+0Eh+04h
    // = CBh gives 35h.
    const Bytes expected = {0x06, 0x00, 0xFF, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                            0x09, 0x20, 0x18, 0xC8, 0x81, 0x00, 0x38, 0x0E, 0x04, 0x35};
    EXPECT_EQ(expected, Bytes(out, out + n));
}

TEST(LanDatagram, BuildsAnMd5AuthenticatedRequest)
{
    CIPMI_INTERFACE lan;
    // With MD5 the 16-byte authentication code follows the 13-byte header, and the length byte and
    // 7-byte message come after it, so 13 + 16 + 1 + 7 = 37 bytes.
    SetSession(lan, "secret", 0x12345678, 5);
    lan.RqSeq = 1;
    uint8_t out[300];
    const size_t n = lan.BuildRequestDatagram(0x18, 0x01, nullptr, 0, out);
    ASSERT_EQ(37u, n);
    // Auth type 02h is MD5; the sequence number 5 and session ID 12345678h are written low byte
    // first.
    const Bytes header = {0x06, 0x00, 0xFF, 0x07, 0x02, 0x05, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(header, Bytes(out, out + 13));
    // MD5(password, session ID, message, sequence number, password), worked out apart.
    const Bytes code = {0x7e, 0x7f, 0x4f, 0x46, 0xc5, 0xed, 0x45, 0xb0,
                        0x70, 0x6e, 0xff, 0xf1, 0xf6, 0x22, 0xd1, 0x90};
    EXPECT_EQ(code, Bytes(out + 13, out + 29));
    // RqSeq 1 shows as 04h because the sequence fills the upper six bits; the checksum is 100h -
    // (81h+04h+01h) = 7Ah.
    const Bytes message = {0x07, 0x20, 0x18, 0xC8, 0x81, 0x04, 0x01, 0x7A};
    EXPECT_EQ(message, Bytes(out + 29, out + 37));
}

// ---------------------------------------------------------------------------------------------
// Response datagrams

struct ParseCase {
    const char* name;
    // Picks whether both the parsing session and the good datagram use MD5 or auth type 0.
    bool md5;
    Bytes datagram;  // empty: the good one
    // Goes in through length as the room in buffer for response data.
    uint16_t capacity;
    // The parser's result, 0 for an accepted reply.
    uint16_t expected;
};

class ResponseParsing : public ::testing::TestWithParam<ParseCase> {};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Ten data bytes make an 18-byte response message (7 + 10 + 1), so capacity 10 fits exactly and 9
// does not.
const Bytes kData = {0x00, 0x14, 0x01, 0x02, 0x34, 0x02, 0x9F, 0x80, 0x28, 0x00};

const uint8_t kRqSeq = 0x1D;  // the request's rqSeq

// The reply as the BMC of the session (or of another session) signs it.
Bytes Good(bool md5, uint8_t rqSeq = kRqSeq, uint32_t sessionId = 0x0BADCAFE, const char* password = "secret")
{
    CIPMI_INTERFACE lan;
    SetSession(lan, password, sessionId, 0);
    if (!md5) lan.AuthType = 0;
    // The rqSeq/LUN byte holds the sequence in the upper six bits and LUN 2 in the lower two, e.g.
    // 1Dh << 2 | 2 = 76h. The parsed netFnLun is then 1Ch | 2 = 1Eh.
    return ResponseDatagram(lan, 0x1C, 0x01, 0x00, kData, 2, uint8_t(rqSeq << 2 | 0x02));
}

// With replaces one byte and throws on an index past the end; Cut shortens or lengthens the copy.
Bytes With(Bytes d, size_t at, uint8_t value)
{
    d.at(at) = value;
    return d;
}

Bytes Cut(Bytes d, size_t length)
{
    d.resize(length);
    return d;
}

TEST_P(ResponseParsing, ChecksFramingCodeLengthsAndChecksums)
{
    const ParseCase& c = GetParam();
    CIPMI_INTERFACE lan;
    SetSession(lan, "secret", 0x0BADCAFE, 0);
    if (!c.md5) lan.AuthType = 0;
    const Bytes datagram = c.datagram.empty() ? Good(c.md5) : c.datagram;
    uint8_t buffer[64];
    // Filling with A5h lets the checks tell whether the parser wrote into the buffer.
    memset(buffer, 0xA5, sizeof buffer);
    // length goes in as the capacity and comes back as the number of data bytes taken.
    uint16_t length = c.capacity, netFnLun = 0;
    uint8_t cmd = 0, cc = 0;
    EXPECT_EQ(c.expected,
              lan.ParseResponseDatagram(datagram.data(), datagram.size(), RqSeqBit(kRqSeq), &netFnLun, &cmd, &cc,
                                        &length, buffer, nullptr));
    if (c.expected == 0) {
        EXPECT_EQ(0x1E, netFnLun) << "response netFn with the responder's LUN";
        EXPECT_EQ(0x01, cmd);
        EXPECT_EQ(kData, Bytes(buffer, buffer + length));
    }
    // On these failures the buffer must stay as it was, so no data may be copied before every
    // check has passed.
    if (c.expected == IPMI_ERR_RESPONSE_LENGTH || c.expected == IPMI_LAN_NOT_OUR_REPLY) {
        EXPECT_EQ(0xA5, buffer[0]) << "buffer left unchanged";
    }
}

const uint16_t kNotOurs = IPMI_LAN_NOT_OUR_REPLY;
const size_t kMd5Msg = 30;  // message offset with an authentication code
// Without a code the length byte sits at 13 and the message at 14. So kPlainMsg - 1 is the length
// byte, kPlainMsg + 2 the first checksum, and kPlainMsg + 17 the last byte of the 18-byte message,
// its second checksum.
const size_t kPlainMsg = 14;

// 26 marks a malformed datagram: too short for its header or message, the wrong RMCP class, a
// message length below 8 or past the end, or a bad checksum. 27 means the data exceed capacity.
// kNotOurs marks a well-formed datagram of another session, key or request.
// OtherRqSeqBeforeCapacityCheck shows the sequence check runs before the capacity check.
INSTANTIATE_TEST_SUITE_P(
    Transport, ResponseParsing,
    ::testing::Values(
        ParseCase{"GoodMd5", true, {}, 10, 0},
        ParseCase{"GoodPlain", false, {}, 10, 0},
        ParseCase{"ShorterThanHeader", true, Cut(Good(true), 37), 10, 26},
        ParseCase{"PlainShorterThanHeader", false, Cut(Good(false), 21), 10, 26},
        ParseCase{"WrongClass", true, With(Good(true), 3, 0x06), 10, 26},
        ParseCase{"ShorterThanAuthType", true, Cut(Good(true), 4), 10, 26},
        // Well-formed, but not the reply to this request: dropped.
        ParseCase{"AuthenticatedWhileSessionIsPlain", false, Good(true), 10, kNotOurs},
        ParseCase{"PlainWhileSessionIsAuthenticated", true, Good(false), 10, kNotOurs},
        ParseCase{"WrongAuthCode", true, With(Good(true), 13, 0x00), 10, kNotOurs},
        ParseCase{"WrongSequenceForCode", true, With(Good(true), 5, 0x09), 10, kNotOurs},
        ParseCase{"OtherPassword", true, Good(true, kRqSeq, 0x0BADCAFE, "other"), 10, kNotOurs},
        ParseCase{"OtherSessionSigned", true, Good(true, kRqSeq, 0x0BADCAFF), 10, kNotOurs},
        ParseCase{"OtherSessionPlain", false, Good(false, kRqSeq, 0x0BADCAFF), 10, kNotOurs},
        ParseCase{"OtherRqSeq", true, Good(true, kRqSeq + 1), 10, kNotOurs},
        ParseCase{"OtherRqSeqPlain", false, Good(false, 0), 10, kNotOurs},
        ParseCase{"OtherRqSeqBeforeCapacityCheck", true, Good(true, 0), 9, kNotOurs},
        ParseCase{"MessageLengthBelowEight", false, With(Good(false), kPlainMsg - 1, 7), 10, 26},
        ParseCase{"MessageLengthBeyondDatagram", false, With(Good(false), kPlainMsg - 1, 200), 10, 26},
        ParseCase{"TruncatedMessage", true, Cut(Good(true), 40), 10, 26},
        ParseCase{"FirstChecksum", false, With(Good(false), kPlainMsg + 2, 0x00), 10, 26},
        ParseCase{"SecondChecksum", false, With(Good(false), kPlainMsg + 17, 0x00), 10, 26},
        ParseCase{"DataDoNotFit", true, {}, 9, 27}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ResponseCheck, ComparesNetFnCommandAndCompletionCodeInOrder)
{
    // The arguments are request netFn/LUN and command, then response netFn/LUN, command and
    // completion code. The reply must carry the request netFn plus one with the same LUN (18h →
    // 1Ch, C1h → C5h). The first mismatch wins. A netFn/LUN mismatch gives 2 even when command and
    // code also differ, a command mismatch gives 3, and a nonzero code returns 100h | cc.
    EXPECT_EQ(0, CIPMI_INTERFACE::CheckResponse(0x18, 0x01, 0x1C, 0x01, 0));
    EXPECT_EQ(0, CIPMI_INTERFACE::CheckResponse(0xC1, 0x01, 0xC5, 0x01, 0)) << "LUN 1 answered on LUN 1";
    EXPECT_EQ(2, CIPMI_INTERFACE::CheckResponse(0x18, 0x01, 0x1D, 0x02, 0xC1));
    EXPECT_EQ(3, CIPMI_INTERFACE::CheckResponse(0x18, 0x01, 0x1C, 0x02, 0xC1));
    EXPECT_EQ(0x1C1, CIPMI_INTERFACE::CheckResponse(0x18, 0x01, 0x1C, 0x01, 0xC1));
}

// ---------------------------------------------------------------------------------------------
// Exchanges with a loopback peer. The reply is queued before the request goes out, so the
// single-threaded test never waits.

class LoopbackPeer : public ::testing::Test {
protected:
    CIPMI_INTERFACE lan;
    // peer receives the interface's requests and sends the queued replies; lan sends to
    // peerAddress, and Reply sends to ownAddress.
    int peer = -1;
    sockaddr_in peerAddress{};
    sockaddr_in ownAddress{};

    void SetUp() override
    {
        peer = BindLoopback(&peerAddress);
        lan.Socket = BindLoopback(&ownAddress);
        memcpy(&lan.PeerAddress, &peerAddress, sizeof peerAddress);
        lan.Type = IPMI_TRANSPORT_LAN;
        // Password "secret", session ID 01020304h and sequence number 10h, so requests go out
        // MD5-signed.
        SetSession(lan, "secret", 0x01020304, 0x10);
    }
    void TearDown() override
    {
        lan.SessionId = 0;  // no Close Session towards the test
        close(peer);
    }
    // Binding to port 0 lets the kernel pick a free port, which getsockname writes back into
    // address; no call's result is checked.
    static int BindLoopback(sockaddr_in* address, uint32_t ip = INADDR_LOOPBACK)
    {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(ip);
        address->sin_port = 0;
        bind(s, reinterpret_cast<sockaddr*>(address), sizeof *address);
        socklen_t length = sizeof *address;
        getsockname(s, reinterpret_cast<sockaddr*>(address), &length);
        return s;
    }
    void Reply(const Bytes& datagram, int from = -1)
    {
        // Sends from peer by default, or from another socket to fake a reply from a different port
        // or address.
        sendto(from < 0 ? peer : from, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&ownAddress),
               sizeof ownAddress);
    }
    // The rqSeq/LUN byte of the reply to the request that goes out next.
    uint8_t OwnSeq() const { return uint8_t(lan.RqSeq << 2); }
    // Returns the next datagram the interface sent, or an empty vector if none is queued;
    // MSG_DONTWAIT keeps an empty queue from blocking.
    Bytes Request()
    {
        uint8_t d[1000];
        ssize_t n = recv(peer, d, sizeof d, MSG_DONTWAIT);
        return n > 0 ? Bytes(d, d + n) : Bytes{};
    }
};

TEST_F(LoopbackPeer, SequenceNumbersAdvanceAndSkipZero)
{
    // FFFFFFFFh is sent as it is, and the counter then steps past 0 to 1. RqSeq 63 is used and
    // wraps to 0 within its six bits.
    lan.SessionSequenceNumber = 0xFFFFFFFF;
    lan.RqSeq = 63;
    Reply(ResponseDatagram(lan, 0x1C, 0x01, 0, kData, 1, 63 << 2));
    uint8_t buffer[64] = {};
    uint16_t length = sizeof buffer;
    EXPECT_EQ(0, lan.SendRequestReceiveResponseMessage(0x18, 0x01, 0, &length, buffer));
    const Bytes sent = Request();
    ASSERT_EQ(37u, sent.size());
    // Offset 5 holds the session sequence number, low byte first.
    EXPECT_EQ(0xFFFFFFFFu, GetLe32(sent.data() + 5));
    // The message starts at 30, and its byte 4 is rqSeq/LUN: 63 << 2 = FCh.
    EXPECT_EQ(63 << 2, sent[30 + 4]);
    EXPECT_EQ(1u, lan.SessionSequenceNumber);
    EXPECT_EQ(0, lan.RqSeq);
}

TEST_F(LoopbackPeer, RequestDataLimit)
{
    uint8_t buffer[300] = {};
    uint16_t length = 16;
    Reply(ResponseDatagram(lan, 0x1C, 0x01, 0, {}, 1));
    // An MD5 request without data is 37 bytes, so 248 data bytes make 285. The 249-byte call below
    // is refused with 22 before anything is sent, which is why one queued reply serves both calls.
    EXPECT_EQ(0, lan.SendRequestReceiveResponseMessage(0x18, 0x01, 248, &length, buffer));
    EXPECT_EQ(248u + 37, Request().size());
    length = 16;
    EXPECT_EQ(22, lan.SendRequestReceiveResponseMessage(0x18, 0x01, 249, &length, buffer));
    EXPECT_TRUE(Request().empty()) << "nothing sent";
}

TEST_F(LoopbackPeer, ReportsCompletionCodeAndMismatches)
{
    struct Case {
        uint8_t netFn, cmd, cc;
        uint16_t expected;
    };
    // Expected results: 1C1h for completion code C1h, 2 for netFn 2Ch instead of 1Ch, 3 for
    // command 02h instead of 01h. OwnSeq matches each reply to the next request, so only the
    // message body differs.
    const Case cases[] = {{0x1C, 0x01, 0xC1, 0x1C1}, {0x2C, 0x01, 0x00, 2}, {0x1C, 0x02, 0x00, 3}};
    for (const Case& c : cases) {
        Reply(ResponseDatagram(lan, c.netFn, c.cmd, c.cc, {}, lan.SessionSequenceNumber, OwnSeq()));
        uint8_t buffer[16] = {};
        uint16_t length = sizeof buffer;
        EXPECT_EQ(c.expected, lan.SendRequestReceiveResponseMessage(0x18, 0x01, 0, &length, buffer));
        // Drains this round's request so the next Request() sees only its own.
        Request();
    }
}

TEST_F(LoopbackPeer, TrackedSendMessageTakesTheBridgedMessage)
{
    // Send Message answered without data, then the target's IPMB response as a further datagram.
    const Bytes bridged = IpmbMessage(0x20, 0x1C, 0x40, 0x10, 0x01, 0x00, {0x02, 0x01});
    Reply(ResponseDatagram(lan, 0x1C, 0x34, 0, {}, 1, OwnSeq()));
    // An answer to another bridged request (rqSeq 5) is not this one's.
    Reply(ResponseRaw(lan, IpmbMessage(0x20, 0x1C, 0x40, 0x14, 0x01, 0x00, {0x07}), 2));
    Reply(ResponseRaw(lan, bridged, 3));
    // Send Message data: channel byte 40h with the tracking bits 01b, then an IPMB request to 40h
    // with netFn 18h, rqAddr 20h, rqSeq/LUN 10h (rqSeq 4) and command 01h. The checksums are A8h
    // for 40h+18h and CFh for 20h+10h+01h. The bridged reply with 10h matches; the one with 14h
    // does not.
    uint8_t buffer[64] = {0x40, 0x40, 0x18, 0xA8, 0x20, 0x10, 0x01, 0xCF};
    // The result is the bridged IPMB message as it came, so length must hold it whole.
    uint16_t length = 40;
    ASSERT_EQ(0, lan.SendRequestReceiveResponseMessage(0x18, 0x34, 8, &length, buffer));
    EXPECT_EQ(bridged, Bytes(buffer, buffer + length));
}

// Datagrams that must not pass for the reply: each is queued before the reply, which is taken;
// alone it leaves the exchange without a reply (24), never with its data.
TEST_F(LoopbackPeer, TakesOnlyTheReplyToTheRequest)
{
    const Bytes otherData = {0x00, 0x01, 0x02};
    sockaddr_in unused{};
    const int otherPort = BindLoopback(&unused);
    const int otherAddress = BindLoopback(&unused, INADDR_LOOPBACK + 1);  // 127.0.0.2
    const int savedTimeout = IpmiLanReceiveTimeoutMs;
    // A 100 ms timeout keeps the eleven runs without a reply short; it is restored at the end.
    IpmiLanReceiveTimeoutMs = 100;

    struct Decoy {
        const char* name;
        int rqSeqOffset;       // from the request's
        uint32_t sessionOffset;
        const char* password;  // the authentication code's
        int authType;          // -1: the session's
        int from;              // -1: the BMC's address and port
        bool md5Session;       // a decoy for the MD5 session, else for a session without authentication
    };
    const Decoy decoys[] = {
        {"EarlierExchangesReply", -1, 0, "secret", -1, -1, true},
        {"OtherRqSeq", 1, 0, "secret", -1, -1, true},
        {"OtherSession", 0, 1, "secret", -1, -1, true},
        {"WrongAuthCode", 0, 0, "wrong", -1, -1, true},
        {"Unauthenticated", 0, 0, "secret", IPMI_AUTH_NONE, -1, true},
        {"OtherPort", 0, 0, "secret", -1, otherPort, true},
        {"OtherAddress", 0, 0, "secret", -1, otherAddress, true},
        // The BMC switched authentication off at the activation: still only the session's replies.
        {"PlainEarlierExchangesReply", -1, 0, "secret", -1, -1, false},
        {"PlainOtherSession", 0, 1, "secret", -1, -1, false},
        {"PlainSessionAuthenticatedDatagram", 0, 0, "secret", IPMI_AUTH_MD5, -1, false},
        {"PlainOtherPort", 0, 0, "secret", -1, otherPort, false},
    };
    for (const Decoy& d : decoys) {
        // Each decoy runs twice: queued before the true reply, which must still be taken, and
        // alone, which must time out with the buffer untouched.
        lan.AuthType = d.md5Session ? IPMI_AUTH_MD5 : IPMI_AUTH_NONE;
        for (bool withReply : {true, false}) {
            SCOPED_TRACE(std::string(d.name) + (withReply ? " then the reply" : " alone"));
            CIPMI_INTERFACE signer;
            // signer signs the decoy as the BMC would, differing from lan only by the session
            // offset or password.
            SetSession(signer, d.password, lan.SessionId + d.sessionOffset, lan.SessionSequenceNumber);
            signer.AuthType = lan.AuthType;
            // The & 63 keeps the offset sequence in six bits; with RqSeq 0, offset -1 gives 63
            // (FCh), the rqSeq of the exchange before.
            const uint8_t seqLun = uint8_t(((lan.RqSeq + d.rqSeqOffset) & 63) << 2);
            Reply(ResponseDatagram(signer, 0x1C, 0x01, 0, otherData, 7, seqLun, d.authType), d.from);
            if (withReply) {
                Reply(ResponseDatagram(lan, 0x1C, 0x01, 0, kData, 8, OwnSeq()));
            }
            uint8_t buffer[64] = {};
            uint16_t length = sizeof buffer;
            const uint16_t ret = lan.SendRequestReceiveResponseMessage(0x18, 0x01, 0, &length, buffer);
            if (withReply) {
                EXPECT_EQ(0, ret);
                EXPECT_EQ(kData, Bytes(buffer, buffer + length));
            } else {
                EXPECT_EQ(IPMI_ERR_TIMEOUT, ret);
                EXPECT_EQ(Bytes(sizeof buffer), Bytes(buffer, buffer + sizeof buffer)) << "nothing copied";
            }
            // Drains the request so the next round reads only its own.
            Request();
        }
    }
    IpmiLanReceiveTimeoutMs = savedTimeout;
    close(otherPort);
    close(otherAddress);
}

// A stream of datagrams that are not the reply does not stretch the wait past its time. The
// stream lasts a minute (unless the wait ends first): a wait it stretched would last that long,
// however fast the machine.
TEST_F(LoopbackPeer, DroppedDatagramsDoNotExtendTheWait)
{
    const int savedTimeout = IpmiLanReceiveTimeoutMs;
    IpmiLanReceiveTimeoutMs = 300;
    // The rqSeq five ahead of the request's makes every copy a datagram to drop.
    const Bytes stale = ResponseDatagram(lan, 0x1C, 0x01, 0, kData, 1, uint8_t((lan.RqSeq + 5) << 2));
    bool done = false;
    uint16_t ret = 0;
    // Sends one stale reply every 20 ms, at most 3000 times (about a minute), until the main
    // thread sets done.
    std::thread flood([&] {
        for (int sent = 0; sent < 3000 && !__atomic_load_n(&done, __ATOMIC_SEQ_CST); ++sent) {
            Reply(stale);
            usleep(20000);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    uint8_t buffer[64] = {};
    uint16_t length = sizeof buffer;
    ret = lan.SendRequestReceiveResponseMessage(0x18, 0x01, 0, &length, buffer);
    const auto took = std::chrono::steady_clock::now() - start;
    // done is set only after the wait returns, and the thread is joined before the timeout is
    // restored.
    __atomic_store_n(&done, true, __ATOMIC_SEQ_CST);
    flood.join();
    IpmiLanReceiveTimeoutMs = savedTimeout;
    EXPECT_EQ(IPMI_ERR_TIMEOUT, ret);
    // Under 30 s shows the stream did not keep the wait alive. At least 250 ms shows the 300 ms
    // timeout was not cut short, with slack for timer rounding.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_GE(took, std::chrono::milliseconds(250));
    std::printf("the wait took %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(LoopbackPeer, PasswordOfSeventeenCharactersSendsNothing)
{
    CIPMI_INTERFACE fresh;
    fresh.Type = IPMI_TRANSPORT_LAN;
    // A 17-character password is refused with 21; fresh is released afterwards either way.
    EXPECT_EQ(21, fresh.InitializeInterface("127.0.0.1", "admin", "12345678901234567", 4));
    fresh.ReleaseInterfaceLAN();
}

struct SessionCase {
    const char* name;
    const char* user;
    Bytes caps;               // Get Channel Authentication Capabilities response data
    bool activateMd5;         // Activate Session keeps MD5
    uint8_t granted;          // Set Session Privilege Level response
    uint16_t expected;
    size_t datagrams;         // requests that went out
};

TEST_F(LoopbackPeer, SessionSetUp)
{
    // The temporary ID comes from the challenge reply; the session ID and initial inbound sequence
    // number come from Activate Session.
    const uint32_t temporary = 0x11223344, session = 0x55667788, inbound = 0x100;
    // The second byte's 04h bit offers MD5. NoMd5Offered's 13h lacks that bit, and
    // ShortCapabilities has 7 bytes instead of 8.
    const Bytes md5Caps = {0x01, 0x04, 0x04, 0x00, 0, 0, 0, 0};
    // Expected results: 28 when MD5 is not offered, 4 for short capabilities, 29 for a user over
    // sixteen characters, 30 when the granted privilege is not the 4 requested. datagrams is 1
    // when the method stops after the capabilities request.
    const SessionCase cases[] = {
        {"Md5Session", "admin", md5Caps, true, 4, 0, 4},
        {"SixteenCharacterUser", "abcdefghijklmnop", md5Caps, true, 4, 0, 4},
        {"PlainSessionAfterActivation", "admin", md5Caps, false, 4, 0, 4},
        {"NoMd5Offered", "admin", {0x01, 0x13, 0x04, 0x00, 0, 0, 0, 0}, true, 4, 28, 1},
        {"ShortCapabilities", "admin", {0x01, 0x04, 0x04, 0x00, 0, 0, 0}, true, 4, 4, 1},
        {"SeventeenCharacterUser", "abcdefghijklmnopq", md5Caps, true, 4, 29, 1},
        {"OtherPrivilegeGranted", "admin", md5Caps, true, 3, 30, 4},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the session and drains replies left queued by an earlier case that stopped after
        // one request, though all four replies were sent.
        lan.AuthType = IPMI_AUTH_NONE;
        lan.SessionId = 0;
        lan.SessionSequenceNumber = 0;
        lan.RqSeq = 0;
        uint8_t stale[1000];
        while (recv(lan.Socket, stale, sizeof stale, MSG_DONTWAIT) > 0) {
        }

        CIPMI_INTERFACE bmc;  // signs the replies as the BMC would
        bmc.AuthType = IPMI_AUTH_NONE;
        // Replies to Get Channel Authentication Capabilities (38h), Get Session Challenge (39h),
        // Activate Session (3Ah) and Set Session Privilege Level (3Bh) carry rqSeq 0 to 3. That is
        // the order the requests go out; the first two are unsigned.
        Reply(ResponseDatagram(bmc, 0x1C, 0x38, 0, c.caps, 0, 0 << 2));
        // The temporary session ID 11223344h low byte first, then 16 challenge bytes.
        Bytes challenge = {0x44, 0x33, 0x22, 0x11};
        challenge.resize(20, 0xC5);
        Reply(ResponseDatagram(bmc, 0x1C, 0x39, 0, challenge, 0, 1 << 2));
        SetSession(bmc, "secret", temporary, 0);
        // Auth type for the rest of the session, then session ID 55667788h and inbound sequence
        // 100h (both low byte first), then privilege 4.
        Bytes activated = {uint8_t(c.activateMd5 ? 0x02 : 0x00), 0x88, 0x77, 0x66, 0x55, 0x00, 0x01, 0x00, 0x00, 0x04};
        Reply(ResponseDatagram(bmc, 0x1C, 0x3A, 0, activated, 0, 2 << 2));
        SetSession(bmc, "secret", session, 0x200);
        if (!c.activateMd5) bmc.AuthType = IPMI_AUTH_NONE;
        Reply(ResponseDatagram(bmc, 0x1C, 0x3B, 0, {c.granted}, 0x200, 3 << 2));

        EXPECT_EQ(c.expected, lan.OpenSessionLAN(c.user, "secret", 4));
        std::vector<Bytes> sent;
        for (Bytes d = Request(); !d.empty(); d = Request()) sent.push_back(d);
        ASSERT_EQ(c.datagrams, sent.size());
        // A case that stopped early has no later datagrams to check.
        if (sent.size() < 4) continue;
        // Activate Session goes authenticated already, with the temporary ID and sequence number 0.
        EXPECT_EQ(IPMI_AUTH_MD5, sent[2][4]);
        EXPECT_EQ(0u, GetLe32(sent[2].data() + 5));
        EXPECT_EQ(temporary, GetLe32(sent[2].data() + 9));
        if (c.activateMd5) {
            EXPECT_EQ(IPMI_AUTH_MD5, sent[3][4]);
            EXPECT_EQ(inbound, GetLe32(sent[3].data() + 5)) << "the BMC's initial inbound sequence number";
            EXPECT_EQ(session, GetLe32(sent[3].data() + 9));
            EXPECT_EQ(inbound + 1, lan.SessionSequenceNumber);
        } else {
            EXPECT_EQ(IPMI_AUTH_NONE, sent[3][4]);
            // 22 bytes: a 13-byte header without code, the length byte, and an 8-byte message with
            // one data byte.
            EXPECT_EQ(22u, sent[3].size());
        }
        EXPECT_EQ(session, lan.SessionId);
    }
    lan.SessionId = 0;
}

TEST(TraceSwitch, ExactCaseAnywhereInTheCommandLine)
{
    struct Case {
        std::string image;
        uint16_t expected;
    };
    // The image is given with its length. "-debug" matches in exact case anywhere, even inside
    // another argument, and without a trailing NUL. It does not match when split by a NUL between
    // arguments or when cut short at the end.
    const Case cases[] = {
        {std::string("prog\0-debug\0", 12), 1},
        {std::string("prog\0-DEBUG\0", 12), 0},
        {std::string("prog\0-PWD=x-debugy\0", 19), 1},
        {std::string("prog\0-deb\0ug\0", 13), 0},
        {std::string("-debug", 6), 1},
        {std::string("-debu", 5), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, DebFromCommandLine(c.image.data(), c.image.size())) << c.image;
    }
}
