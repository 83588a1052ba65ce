// The sample package that ompack appends to a program for the Windows-side tests, and
// what the reader must find in it. Plain data, shared by the packer tool and the test driver.
#pragma once

#include <cstdint>
#include <string>

namespace sample {

constexpr const char* kUpdateSource = "http://127.0.0.1:8080/updates/";
constexpr const char* kInfoFile = "updates\\product.info.ini";
constexpr const char* kAgentFile = "OmAgent.exe";
constexpr const char* kUpdateToken = "UPD-20261212";
constexpr const char* kWebUrl = "http://127.0.0.1:8080/setup/";
constexpr const char* kWebFile = "FullSetup.exe";
constexpr const char* kWebToken = "WEB-4711";
constexpr uint64_t kWebSize = 73400320;

constexpr const char* kEnglishCaption = "Sample Setup";
constexpr const char* kGermanCaption = "Beispiel-Setup";
constexpr const char* kFontName = "Arial";

constexpr uint8_t kFlags = 0x01 | 0x08;   // drive line, ticker
constexpr uint32_t kSpace[9] = {300000, 301000, 302000, 303000, 304000, 305000, 306000, 307000, 308000};

// 2026-12-12 10:20:30 as a DOS date-time.
constexpr uint32_t kDosDate = (uint32_t((2026 - 1980) << 9 | 12 << 5 | 12) << 16) | (10 << 11 | 20 << 5 | 15);

struct SampleEntry {
    const char* name;
    const char* arguments;   // the command entry's, else nullptr
    bool stored;
};
constexpr SampleEntry kEntries[] = {
    {"setup.exe", "-s -q", false},
    {"readme.txt", nullptr, true},
    {"data\\table.bin", nullptr, false},
};
constexpr int kEntryCount = 3;

// Deterministic contents: text-like for even entries, noise for odd ones.
inline std::string EntryData(int index)
{
    std::string data;
    uint32_t x = 0x1234u + uint32_t(index);
    const size_t size = 20000 + size_t(index) * 7777;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data += index % 2 == 0 ? static_cast<char>('a' + (x >> 28)) : static_cast<char>(x >> 24);
    }
    return data;
}

} // namespace sample
