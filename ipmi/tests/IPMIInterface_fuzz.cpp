// Random and mangled datagrams against the reply parser, built with AddressSanitizer:
// every datagram sits in a heap block of its exact size, so any over-read is caught.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "DEB.h"
#include "IPMIInterface.h"
#include "testing/LanDatagram.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the datagram into a heap block of exactly its size, so any read past its end trips
// AddressSanitizer, then parses it with a caller-chosen output capacity; the optional 255-byte
// buffer is passed only when raw is set.
uint16_t Parse(CIPMI_INTERFACE& lan, const Bytes& datagram, uint16_t capacity, bool raw)
{
    // An empty datagram still gets a one-byte block, but its length is passed as zero.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size() ? datagram.size() : 1]);
    std::copy(datagram.begin(), datagram.end(), exact.get());
    std::unique_ptr<uint8_t[]> data(new uint8_t[capacity ? capacity : 1]);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[255]);
    // Length goes in as the capacity of data; on success it must come back no larger.
    uint16_t length = capacity, netFnLun = 0;
    uint8_t cmd = 0, cc = 0;
    const uint16_t ret = lan.ParseResponseDatagram(exact.get(), datagram.size(), RqSeqBit(0), &netFnLun, &cmd, &cc,
                                                   &length, data.get(), raw ? copy.get() : nullptr);
    if (ret == IPMI_OK) {
        EXPECT_LE(length, capacity);
    }
    return ret;
}

class ReplyParserFuzz : public ::testing::TestWithParam<bool> {};

TEST_P(ReplyParserFuzz, BadDatagramsGive26AndNeverOverRead)
{
    const bool md5 = GetParam();
    // A fresh seed each run, printed in the trace so a failing run can be replayed.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto below = [&](size_t n) { return size_t(random() % n); };

    CIPMI_INTERFACE lan;
    SetSession(lan, "secret", 0x0BADCAFE, 7);
    // Without MD5 the session uses no authentication, which changes the reply layout the mutations
    // below aim at.
    if (!md5) lan.AuthType = IPMI_AUTH_NONE;

    // A few good replies of different sizes to start from.
    std::vector<Bytes> seeds;
    // Payload sizes from empty up to 247 bytes; each must parse with IPMI_OK into a 256-byte
    // buffer.
    for (size_t n : {0, 1, 15, 63, 200, 247}) {
        Bytes data(n);
        for (auto& b : data) b = uint8_t(random());
        seeds.push_back(ResponseDatagram(lan, 0x1C, uint8_t(random()), 0, data, uint32_t(random())));
        EXPECT_EQ(IPMI_OK, Parse(lan, seeds.back(), 256, true));
    }
    // Every truncation of a good reply is refused.
    for (const Bytes& good : seeds) {
        // Every strict prefix, including the empty one, must be refused with
        // IPMI_ERR_BAD_DATAGRAM.
        for (size_t cut = 0; cut < good.size(); ++cut) {
            EXPECT_EQ(IPMI_ERR_BAD_DATAGRAM, Parse(lan, Bytes(good.begin(), good.begin() + cut), 256, false));
        }
    }

    // Fuzzing is bounded by three seconds of wall time, not by a round count.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    long rounds = 0;
    while (std::chrono::steady_clock::now() < until) {
        Bytes d;
        switch (below(4)) {
        case 0:  // pure noise of any size, sometimes with a plausible header
            d.resize(below(400));
            for (auto& b : d) b = uint8_t(random());
            if (d.size() > 5 && below(2)) {
                d[3] = 0x07;
                d[4] = lan.AuthType;
            }
            break;
        case 1:  // a good reply with a few bytes changed
            d = seeds[below(seeds.size())];
            // One to four bytes are flipped; OR-ing with 1 makes the XOR value nonzero, so a
            // chosen byte always changes.
            for (size_t i = below(4) + 1; i > 0; --i) d[below(d.size())] ^= uint8_t(random() | 1);
            break;
        case 2:  // a good reply with its message length changed
            d = seeds[below(seeds.size())];
            // The message-length byte sits 16 bytes later when the session carries MD5
            // authentication.
            d[md5 ? 29 : 13] = uint8_t(random());
            break;
        default:  // a good reply cut or padded
            d = seeds[below(seeds.size())];
            // The new size ranges from zero to 39 bytes past the original, padded with one
            // repeated random byte.
            d.resize(below(d.size() + 40), uint8_t(random()));
            break;
        }
        const uint16_t ret = Parse(lan, d, uint16_t(below(300)), below(2));
        // Any other result code stops the test at once and prints the code.
        ASSERT_TRUE(ret == IPMI_OK || ret == IPMI_ERR_BAD_DATAGRAM || ret == IPMI_ERR_RESPONSE_LENGTH ||
                    ret == IPMI_LAN_NOT_OUR_REPLY)
            << ret;
        ++rounds;
    }
    printf("%ld random datagrams\n", rounds);
}

INSTANTIATE_TEST_SUITE_P(Transport, ReplyParserFuzz, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Md5Session" : "PlainSession");
                         });

TEST(TraceUnderFuzz, DumpAndReplyLinesStayInsideTheData)
{
    // Trace output is sent to /dev/null while Deb is set, and stdout is restored afterwards.
    FILE* saved = stdout;
    stdout = fopen("/dev/null", "w");
    Deb = 1;
    // A fixed seed keeps this trace run the same every time.
    std::mt19937 random(1);
    CIPMI_INTERFACE lan;
    SetSession(lan, "secret", 1, 1);
    for (int i = 0; i < 300; ++i) {
        Bytes d(random() % 300);
        for (auto& b : d) b = uint8_t(random());
        std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size() ? d.size() : 1]);
        std::copy(d.begin(), d.end(), exact.get());
        dumphex(exact.get(), d.size());
        Parse(lan, d, 256, false);
    }
    Deb = 0;
    fclose(stdout);
    stdout = saved;
}

}  // namespace
