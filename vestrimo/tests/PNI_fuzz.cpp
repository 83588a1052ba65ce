// The network inventory walk with its dumps and description keys over random and mutated
// images of every length, each in a heap block of exactly its length, so that the sanitizer
// sees any read past the bytes read; every walk must end.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include "IPMI_APP.h"
#include "PNI.h"
#include "PNI_images.h"

namespace {

void Exercise(const uint8_t* source, size_t length)
{
    std::unique_ptr<uint8_t[]> image(new uint8_t[length ? length : 1]);
    std::copy(source, source + length, image.get());
    const PNI pni(image.get(), length);
    pni.Dump(0);
    pni.Dump(1);
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    ScdPniKeys(sink, image.get(), length);
    fclose(sink);
}

class PniFuzz : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(freopen("/dev/null", "w", stdout), nullptr); }
};

TEST_F(PniFuzz, MutatedAndCutKnownImages)
{
    std::mt19937 random(7);
    for (const auto& known : {std::vector<uint8_t>(kPni0A, kPni0A + sizeof kPni0A),
                              std::vector<uint8_t>(kPni0B, kPni0B + sizeof kPni0B)}) {
        std::vector<uint8_t> bytes = known;
        for (size_t length = 0; length <= known.size(); ++length) {
            bytes = known;
            for (unsigned flips = 0; flips < length % 5; ++flips)
                bytes[random() % bytes.size()] = uint8_t(random());
            Exercise(bytes.data(), length);
        }
    }
}

TEST_F(PniFuzz, RandomImagesUpToTheReadBuffer)
{
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(12288);
    for (int round = 0; round < 400; ++round) {
        const size_t length = round < 300 ? random() % 600 : random() % bytes.size() + 1;
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        // Small lengths and counts make long walks; large ones end at once.
        for (size_t i = 26; i < length; ++i)
            if (random() % 3 == 0)
                bytes[i] = uint8_t(random() % 8);
        if (length > 17)
            bytes[17] = uint8_t(0x0A + random() % 2);
        Exercise(bytes.data(), length);
    }
}

}  // namespace
