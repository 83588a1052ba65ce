/*
 * Checks the processor ROM parser's text output and its getters against the two known images from
 * CPUROM_images.h. Golden files hold the whole SCD output of each revision. A table of small edits
 * to copies of those images then checks which lines appear or vanish. A last test pins what the
 * getters report for absent areas and fields, both before and after ScanData. Each SCD call gets a
 * fresh CPUROM and writes into a string through Written.
 */
#include "CPUROM.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CPUROM_images.h"

#include "testing/TextFiles.h"

namespace {

// What SCD writes for one processor.
std::string Lines(const uint8_t* data, uint16_t length, uint16_t instance)
{
    // A fresh object for every call, so nothing from an earlier image can reach this output.
    CPUROM rom;
    return Written([&](FILE* file) { rom.SCD(file, instance, data, length); });
}

// The instance defaults to 1, which is why the table's expected lines end their keys in ".1=".
std::string Lines(const std::vector<uint8_t>& image, uint16_t instance = 1)
{
    return Lines(image.data(), uint16_t(image.size()), instance);
}

TEST(CpuRom, WritesEveryFieldOfBothRevisionsAsGolden)
{
    EXPECT_EQ(Lines(kRomR4, sizeof kRomR4, 1), ReadFile(CPUROM_GOLDEN_DIR "/cpurom_r4.golden"));
    // The second image uses instance 2, so the two golden files also differ in the instance number
    // they carry.
    EXPECT_EQ(Lines(kRomR5, sizeof kRomR5, 2), ReadFile(CPUROM_GOLDEN_DIR "/cpurom_r5.golden"));
}

// One edit of a known image. Every text in present must occur in the output and no text in absent
// may occur. When whole is non-null, it must equal the entire output.
struct RomCase {
    const char* what;
    const uint8_t* base;
    size_t baseLength;
    std::function<void(std::vector<uint8_t>&)> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    const char* whole;  // the whole output, when given
};

// From these cases: an erased image or revision 6 prints only a blank line, 13 bytes print
// nothing, and 14 bytes print the header alone.
const std::vector<RomCase> kCases = {
    {"revision 4 with an other-data offset", kRomR4, sizeof kRomR4, [](std::vector<uint8_t>& r) { r[10] = 0x70; },
     {"    OtherDataAddress.1=0x70\n"}, {"OTHER_DATA"}, nullptr},
    {"erased ROM", kRomR4, sizeof kRomR4, [](std::vector<uint8_t>& r) { r.assign(r.size(), 0xFF); }, {}, {}, "\n"},
    {"revision 6", kRomR5, sizeof kRomR5, [](std::vector<uint8_t>& r) { r[0] = 6; }, {}, {}, "\n"},
    {"13 bytes", kRomR4, sizeof kRomR4, [](std::vector<uint8_t>& r) { r.resize(13); }, {}, {}, ""},
    {"header only", kRomR4, sizeof kRomR4, [](std::vector<uint8_t>& r) { r.resize(14); },
     {"  ; HEADER\n", "    Checksum.1=0xE5,0xE5\n"}, {"PROCESSOR_DATA"}, nullptr},
    {"last area one byte past the end", kRomR4, sizeof kRomR4, [](std::vector<uint8_t>& r) { r.pop_back(); },
     {"  ; THERMAL_REF_DATA\n"}, {"FEATURE_DATA"}, nullptr},
    {"area offset 0", kRomR5, sizeof kRomR5, [](std::vector<uint8_t>& r) { r[4] = 0; },
     {"  ; PROCESSOR_DATA\n"}, {"PROCESSOR_CORE_DATA"}, nullptr},
    {"NUL inside a text", kRomR4, sizeof kRomR4, [](std::vector<uint8_t>& r) { r[16] = 0; },
     {"    SSpec_QDFNumber.1=\"SL\"\n"}, {}, nullptr},
    {"line end, quote and high byte in a text", kRomR4, sizeof kRomR4,
     [](std::vector<uint8_t>& r) {
         // A line end, a quote and the high byte 0xF8 each print as '_', so the value "___WY9"
         // keeps its line and its quotes intact.
         r[14] = '\n';
         r[15] = '"';
         r[16] = 0xF8;
     },
     {"    SSpec_QDFNumber.1=\"___WY9\"\n"}, {"\n\""}, nullptr},
    {"0C 1C in %u and %X fields", kRomR5, sizeof kRomR5, [](std::vector<uint8_t>& r) { r[27 + 4] = 0x0C, r[27 + 5] = 0x1C; },
     {"    MaximumP1CoreFrequency.1=C1C MHz\n", "    MaximumCoreVID.1=C1C mV\n"}, {}, nullptr},
    {"signature of zeros", kRomR5, sizeof kRomR5,
     [](std::vector<uint8_t>& r) {
         // Clearing bytes 119 to 126 and then setting 126 to 1 gives 0x0000000000000001. So the
         // signature prints as 16 hex digits with byte 126 as the lowest.
         for (int i = 0; i < 8; ++i)
             r[119 + i] = 0;
         r[119 + 7] = 1;
     },
     {"    ProcessorSerialElectronicSignature.1=0x0000000000000001\n"}, {}, nullptr},
};

TEST(CpuRom, HandlesRevisionsLengthsAndTexts)
{
    for (const RomCase& c : kCases) {
        // Each case edits its own copy, so the shared images stay unchanged for later cases.
        std::vector<uint8_t> image(c.base, c.base + c.baseLength);
        c.change(image);
        const std::string lines = Lines(image);
        if (c.whole) {
            EXPECT_EQ(lines, c.whole) << c.what;
        }
        for (const std::string& text : c.present)
            EXPECT_NE(lines.find(text), std::string::npos) << c.what << ": missing " << text << "\n" << lines;
        for (const std::string& text : c.absent)
            EXPECT_EQ(lines.find(text), std::string::npos) << c.what << ": has " << text << "\n" << lines;
    }
}

TEST(CpuRom, GettersReportAbsentAreasAndFields)
{
    // Before any scan, and after a rejected one (null data or only 13 bytes give -1), no area
    // exists: size 0 and a null area pointer.
    CPUROM rom;
    EXPECT_EQ(rom.Size(1), 0);
    EXPECT_EQ(rom.pArea(0), nullptr);
    EXPECT_EQ(rom.ScanData(nullptr, 100), -1);
    EXPECT_EQ(rom.ScanData(kRomR4, 13), -1);
    EXPECT_EQ(rom.pArea(0), nullptr);

    ASSERT_EQ(rom.ScanData(kRomR4, sizeof kRomR4), 0);
    // Area 9 lies past the last area: its name is "?" and it has no data. Area 8 is absent in
    // revision 4, so it has size 0, checksum -1 and no fields.
    EXPECT_STREQ(CPUROM::sArea(9), "?");
    EXPECT_EQ(rom.pArea(9), nullptr);
    EXPECT_EQ(rom.Size(5), 56);
    EXPECT_EQ(rom.Size(8), 0);
    EXPECT_EQ(rom.Checksum(8), -1);
    EXPECT_EQ(rom.NumberOfFields(8), 0);
    EXPECT_EQ(rom.NumberOfFields(2), 13);
    // The stored checksum (0x00) and the calculated one (0xA4) are reported separately, with no
    // check that they agree.
    EXPECT_EQ(rom.Checksum(6), 0x00);
    EXPECT_EQ(rom.CalculatedChecksum(6), 0xA4);
    // Fields run from 0 to count-1: field 12 of area 2's 13 is the checksum, and index 13 gives
    // null for both name and value.
    EXPECT_STREQ(rom.sFieldName(2, 12), "Checksum");
    EXPECT_EQ(rom.sFieldName(2, 13), nullptr);
    EXPECT_EQ(rom.sFieldValue(2, 13), nullptr);
    EXPECT_EQ(rom.sFieldValue(9, 0), nullptr);

    // A rescan of the same object replaces the earlier result: area 8, absent in revision 4, now
    // has two fields.
    ASSERT_EQ(rom.ScanData(kRomR5, sizeof kRomR5), 0);
    EXPECT_EQ(rom.Size(3), 34);
    EXPECT_EQ(rom.NumberOfFields(8), 2);
}

}  // namespace
