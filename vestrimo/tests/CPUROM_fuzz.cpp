// The processor ROM parser over random and mutated images of every length up to a FRU read's
// 256 bytes, each in a heap block of exactly its length, so that the sanitizer sees any read
// past the bytes read.
#include "CPUROM.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include "CPUROM_images.h"

namespace {

void Exercise(const uint8_t* source, size_t length)
{
    std::unique_ptr<uint8_t[]> image(new uint8_t[length ? length : 1]);
    std::copy(source, source + length, image.get());
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    CPUROM rom;
    rom.SCD(sink, 1, length ? image.get() : nullptr, uint16_t(length));
    fclose(sink);
    if (rom.ScanData(image.get(), uint16_t(length)) != 0)
        return;
    for (uint16_t area = 0; area <= CPUROM::kAreas; ++area) {
        rom.Checksum(area);
        rom.CalculatedChecksum(area);
        for (uint16_t field = 0; field <= rom.NumberOfFields(area); ++field) {
            rom.sFieldName(area, field);
            rom.sFieldValue(area, field);
        }
    }
}

TEST(CpuRomFuzz, RandomImagesOfEveryLength)
{
    std::mt19937 random(1234);
    uint8_t bytes[256];
    for (size_t length = 0; length <= sizeof bytes; ++length)
        for (int round = 0; round < 20; ++round) {
            for (uint8_t& b : bytes)
                b = uint8_t(random());
            // Mostly the revisions that have tables, and offsets within the image.
            bytes[0] = uint8_t(random() % 7);
            for (int i = 3; i <= 10 && length; ++i)
                if (random() % 2)
                    bytes[i] = uint8_t(random() % length);
            Exercise(bytes, length);
        }
}

TEST(CpuRomFuzz, MutatedAndCutKnownImages)
{
    std::mt19937 random(99);
    for (const uint8_t* known : {kRomR4, kRomR5}) {
        uint8_t bytes[sizeof kRomR4];
        for (size_t length = 0; length <= sizeof bytes; ++length)
            for (int round = 0; round < 20; ++round) {
                std::copy(known, known + sizeof bytes, bytes);
                for (int flips = 0; flips < round % 4; ++flips)
                    bytes[random() % sizeof bytes] = uint8_t(random());
                Exercise(bytes, length);
            }
    }
}

}  // namespace
