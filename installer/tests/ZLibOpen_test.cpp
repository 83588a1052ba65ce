/*
 * Checks zlib inflation. InflateBuffer and InflateText must return the original bytes for any size
 * estimate, and damaged streams and negative zlib codes must raise EZLibError with zlib's text and
 * code. A large output must grow its buffer in few steps while the progress callback and the pump
 * are called in step. Streams come from ompack's DeflateStream, and outside sanitizer builds a
 * realloc wrapper counts the buffer moves.
 */
#include "ZLibOpen.h"

#include "PackageWriter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

// Counts the block moves of one inflate (see GrowsGeometricallyAndReportsProgress); the
// sanitizer build has its own allocator and leaves this out.
#ifndef __SANITIZE_ADDRESS__
#define OM_PLAIN_ALLOCATOR 1
namespace om {
namespace {
extern bool gCounting;
extern int gReallocs;
} // namespace
} // namespace om

// Replaces realloc for the whole process: every call goes on to the next definition found by dlsym
// and is counted only while gCounting is set.
extern "C" void* realloc(void* p, size_t size)
{
    using Realloc = void* (*)(void*, size_t);
    // Looked up once on the first call; RTLD_NEXT skips this definition, so the call does not come
    // back here.
    static const Realloc next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    if (om::gCounting)
        ++om::gReallocs;
    return next(p, size);
}
#endif

namespace om {
namespace {

std::string Noise(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (char& c : out) {
        // A linear congruential step; the top byte of each state gives bytes that deflate can
        // hardly shrink.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

std::string Words(size_t size)
{
    static const char* const kWords[] = {"setup ", "ombrel ", "package ", "entry ", "\r\n", "zlib "};
    std::string out;
    for (size_t i = 0; out.size() < size; ++i)
        out += kWords[(i * 7 + i / 5) % 6];
    // Cuts the last word so the result has exactly size bytes.
    out.resize(size);
    return out;
}

// Catches the EZLibError of a call and gives its text ("" when nothing was raised).
template <typename Call>
std::string ZlibFailure(Call call)
{
    try {
        call();
    } catch (const EZLibError& e) {
        return e.Message();
    }
    return "";
}

TEST(Inflate, GivesTheOriginalWhateverTheEstimate)
{
    // Empty, one byte, repetitive text, incompressible noise and 3 MiB of zeros give outputs
    // smaller than, close to and far larger than their streams.
    const std::string payloads[] = {"", "x", Words(100000), Noise(300000, 7), std::string(3 << 20, '\0')};
    for (const std::string& payload : payloads) {
        const std::string stream = ompack::DeflateStream(payload);
        // Estimates of zero, one byte, the exact size and more than three times it must all give
        // the same bytes.
        for (size_t estimate : {size_t(0), size_t(1), payload.size(), payload.size() * 3 + 5}) {
            const std::string out = InflateBuffer(stream.data(), stream.size(), nullptr, estimate).Text();
            EXPECT_EQ(out.size(), payload.size()) << "estimate " << estimate;
            EXPECT_TRUE(out == payload) << "estimate " << estimate;
        }
        EXPECT_TRUE(InflateText(stream) == payload);
    }
}

TEST(Inflate, DamagedStreamsRaiseZlibText)
{
    const std::string payload = Words(50000) + Noise(20000, 3);
    const std::string good = ompack::DeflateStream(payload);
    auto flipped = [&](size_t at) {
        std::string s = good;
        // XOR with 0x55 changes four bits of one byte.
        s[at] = static_cast<char>(s[at] ^ 0x55);
        return s;
    };
    // Truncated streams must report "buffer error"; altered bytes, a preset dictionary or text
    // that is not zlib must report "data error".
    struct Case {
        const char* what;
        std::string stream;
        const char* message;
    } const cases[] = {
        {"empty input", "", "buffer error"},
        {"header only", good.substr(0, 2), "buffer error"},
        {"cut in the middle", good.substr(0, good.size() / 2), "buffer error"},
        {"check value missing", good.substr(0, good.size() - 4), "buffer error"},
        {"bad header", flipped(0), "data error"},
        {"damaged data", flipped(good.size() / 3), "data error"},
        {"wrong check value", flipped(good.size() - 1), "data error"},
        {"needs a dictionary", ompack::DictionaryStream(payload, "ombrel package"), "data error"},
        {"not zlib at all", "this is plain text, not a zlib stream", "data error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZlibFailure([&] { InflateText(c.stream); }), c.message) << c.what;
}

#ifdef OM_PLAIN_ALLOCATOR
// An estimate no memory can hold (a damaged size) is refused with zlib's text, not a crash.
TEST(Inflate, NoRoomForTheOutputRaisesInsufficientMemory)
{
    const std::string stream = ompack::DeflateStream("payload");
    // SIZE_MAX / 2 is far beyond any possible allocation, so reserving room for that estimate
    // fails and must come back as zlib's text.
    EXPECT_EQ(ZlibFailure([&] { InflateBuffer(stream.data(), stream.size(), nullptr, SIZE_MAX / 2); }),
              "insufficient memory");
}
#endif

TEST(Inflate, NegativeResultsRaiseTheirTexts)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {{-1, "file error"},   {-2, "stream error"}, {-3, "data error"},
                 {-4, "insufficient memory"}, {-5, "buffer error"}, {-6, "incompatible version"}};
    for (const auto& c : cases) {
        // Each negative code raises its zlib text, and the exception also keeps the code itself.
        EXPECT_EQ(ZlibFailure([&] { CheckZlibResult(c.code); }), c.text);
        try {
            CheckZlibResult(c.code);
        } catch (const EZLibError& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
    }
    // Non-negative codes are returned unchanged, without raising.
    for (int code : {0, 1, 2})
        EXPECT_EQ(CheckZlibResult(code), code);
}

int gPumps = 0;
bool gCounting = false;
int gReallocs = 0;
// Counts the calls the inflate makes to the pump set through SetInflatePump.
void CountPump()
{
    ++gPumps;
}

// Highly compressible data from a small stream: the buffer must grow geometrically, not
// by the input size per round.
TEST(Inflate, GrowsGeometricallyAndReportsProgress)
{
    const std::string payload(16u << 20, 'A');
    const std::string stream = ompack::DeflateStream(payload, 9);
    // 16 MiB of one letter at level 9 packs into under 64 KiB, so each round's output far outgrows
    // its input.
    ASSERT_LT(stream.size(), 64u * 1024);

    std::vector<std::pair<int, int64_t>> calls;
    gPumps = 0;
    SetInflatePump(CountPump);
    const std::string out = InflateBuffer(stream.data(), stream.size(), [&](int kind, int64_t maximum, int64_t position, int step) {
        EXPECT_EQ(maximum, int64_t(stream.size()));
        EXPECT_EQ(step, 1);
        calls.emplace_back(kind, position);
    }).Text();
    // Resets the global pump so later inflates do not call CountPump.
    SetInflatePump(nullptr);

    EXPECT_TRUE(out == payload);
    ASSERT_FALSE(calls.empty());
    // The first report has kind 0 at position 0; each later one has kind 1 and a non-decreasing
    // position no larger than the output size.
    EXPECT_EQ(calls.front(), std::make_pair(0, int64_t(0)));
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, 1);
        EXPECT_GE(calls[i].second, calls[i - 1].second);
        EXPECT_LE(calls[i].second, int64_t(payload.size()));
    }
    // The pump runs once per kind-1 report, which is one fewer than all reports.
    EXPECT_EQ(gPumps, int(calls.size()) - 1);
    // The output grows geometrically: a few dozen moves from a few KiB to 16 MiB, not one
    // per round or per input-sized step.
    gReallocs = 0;
    // Counting covers only this inflate, not the test framework's own allocations.
    gCounting = true;
    const InflatedBytes again = InflateBuffer(stream.data(), stream.size());
    gCounting = false;
    EXPECT_EQ(again.size(), payload.size());
    EXPECT_TRUE(std::string(again.data(), again.size()) == payload);
#ifdef OM_PLAIN_ALLOCATOR
    EXPECT_GT(gReallocs, 0);
    // Growing by a fixed step of the input's size would take about 16 MiB / 64 KiB = 256 moves, so
    // under 40 rules that out.
    EXPECT_LT(gReallocs, 40);
#endif
}

} // namespace
} // namespace om
