/*
 * Tests the PNI image parser with two embedded images, one for each format constant. Dump output
 * at levels 0 and 1 is captured from stdout and compared with golden files. The navigation test
 * checks that each accessor, given an index equal to its count, still returns the position just
 * past the last element, and that one index higher returns nothing. Speed and VLAN texts are
 * decoded from a hand-built port-function record. Corrupted and truncated copies of the format-0B
 * image check that every walk stops inside the bytes given and that Dump still returns.
 */
#include "PNI.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PNI_images.h"

#include "testing/TextFiles.h"

namespace {

std::string Dump(const std::vector<uint8_t>& image, int level)
{
    // Dump prints to stdout, so the output is captured here and returned as text for the golden
    // comparison.
    testing::internal::CaptureStdout();
    PNI(image.data(), image.size()).Dump(level);
    // Buffered stdout bytes must be written out before the capture ends, or the returned text
    // could be cut short.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<uint8_t> Image(unsigned format)
{
    // Any value other than PNI_FORMAT_0A selects the 0B image.
    return format == PNI_FORMAT_0A ? std::vector<uint8_t>(kPni0A, kPni0A + sizeof kPni0A)
                                   : std::vector<uint8_t>(kPni0B, kPni0B + sizeof kPni0B);
}

TEST(Pni, DumpsBothFormatsAtBothLevelsAsGolden)
{
    for (const char* format : {"0a", "0b"})
        for (int level : {0, 1}) {
            // Builds, for example, PNI_GOLDEN_DIR "/pni_0b_level1.golden".
            const std::string golden = ReadFile(std::string(PNI_GOLDEN_DIR "/pni_") + format + "_level" +
                                                std::to_string(level) + ".golden");
            // An empty read stops the test here instead of comparing the dump with nothing.
            ASSERT_FALSE(golden.empty());
            // The second character of "0a" or "0b" selects the image.
            EXPECT_EQ(Dump(Image(format[1] == 'a' ? PNI_FORMAT_0A : PNI_FORMAT_0B), level), golden)
                << format << " level " << level;
        }
}

TEST(Pni, NavigatesToThePositionBehindTheLastElement)
{
    const std::vector<uint8_t> image = Image(PNI_FORMAT_0B);
    const PNI pni(image.data(), image.size());
    ASSERT_EQ(pni.NumberOfModules(), 4u);
    // Behind the last module is the end of the image; above the count nothing.
    const PNI_MODULE_AREA end = pni.pPniModuleArea(4);
    // An area converts to bool. Index 4, equal to the module count, is still valid and points one
    // past the image's last byte.
    ASSERT_TRUE(end);
    EXPECT_EQ(end.Pointer(), image.data() + image.size());
    EXPECT_FALSE(pni.pPniModuleArea(5));
    // Module 0's port 2 is where module 1 starts.
    EXPECT_EQ(pni.pPniModuleArea(0).pPniPortArea(2).Pointer(), pni.pPniModuleArea(1).Pointer());
    EXPECT_FALSE(pni.pPniModuleArea(0).pPniPortArea(3));
    const PNI_PORT_AREA port = pni.pPniModuleArea(2).pPniPortArea(0);
    EXPECT_STREQ(port.sWoLBehaviour(), "Enabled/ForceLANBoot");
    EXPECT_EQ(port.pPniPortFunction(3).Pointer(), pni.pPniModuleArea(3).Pointer());
    EXPECT_FALSE(port.pPniPortFunction(4));
}

// One decoding case: the format the texts are asked for, the raw 16-bit speed and VLAN words, and
// the texts expected for them.
struct TextCase {
    unsigned format;
    unsigned speed;
    unsigned vlan;
    const char* speedText;
    const char* vlanText;
};

TEST(Pni, SpeedAndVlanTexts)
{
    // 0x4064 and 0x0064 share the low value 0x64 = 100 and differ only in their top bits, which
    // turn "Mb/s" into "Gb/s". The last row asks for format 0x0C, which is neither constant, and
    // gets "?" and "NotDefined".
    const TextCase cases[] = {
        {PNI_FORMAT_0B, 0x4064, 0x0000, "100 Gb/s", "Disabled/Native"},
        {PNI_FORMAT_0B, 0x8019, 0xFFFF, "250 Gb/s", "NotDefined"},
        {PNI_FORMAT_0B, 0xC000, 0x0123, "NotDefined", "0x0123"},
        {PNI_FORMAT_0B, 0x3FFF, 0x0001, "NotDefined", "0x0001"},
        {PNI_FORMAT_0B, 0x0064, 0x0001, "100 Mb/s", "0x0001"},
        {0x0C, 0x0064, 0x0001, "?", "NotDefined"},
    };
    for (const TextCase& c : cases) {
        // The first four bytes are a fixed header. Every other byte stays zero except the two
        // words written next.
        uint8_t function[40] = {0x41, 10, 30, 0};
        // Both words are stored little-endian: speed in bytes 15–16, VLAN in bytes 17–18.
        function[15] = uint8_t(c.speed), function[16] = uint8_t(c.speed >> 8);
        function[17] = uint8_t(c.vlan), function[18] = uint8_t(c.vlan >> 8);
        const PNI_PORTFN_COMMON common(function, sizeof function);
        EXPECT_STREQ(common.sSpeed(c.format), c.speedText) << std::hex << c.speed;
        EXPECT_STREQ(common.sVlanId(c.format), c.vlanText) << std::hex << c.vlan;
    }
}

// A record whose lengths cannot be trusted: every walk ends inside the bytes read.
TEST(Pni, LengthsThatCannotHoldTheirElementEndTheWalk)
{
    const std::vector<uint8_t> good = Image(PNI_FORMAT_0B);
    // The first port starts 0x38 bytes into module 0, and its first function starts 4 bytes after
    // the port. In the cases below, offset +1 is the element's length byte and +2 is its count
    // byte.
    const size_t module0 = PNI::kModulesOffset, port0 = module0 + 0x38, function0 = port0 + 4;
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        unsigned modulesReached;
    };
    const Case cases[] = {
        {"module length 0", module0 + 1, 0, 0},
        {"port length 0", port0 + 1, 0, 1},
        {"function length 0", function0 + 1, 0, 1},
        {"255 ports", module0 + 2, 0xFF, 1},
        {"255 functions", port0 + 2, 0xFF, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        image[c.offset] = c.value;
        const PNI pni(image.data(), image.size());
        unsigned reached = 0;
        // Counts modules until an accessor reports none. A zero module length leaves even module 0
        // unreachable.
        while (reached < pni.NumberOfModules() && pni.pPniModuleArea(reached))
            ++reached;
        EXPECT_EQ(reached, c.modulesReached) << c.what;
        // The dumps are discarded. They only have to finish without reading past the changed
        // image.
        Dump(image, 0);
        Dump(image, 1);
    }
    // Cut images: only what was read is shown, and the dump still ends.
    for (size_t length : {0, 5, 17, 26, 40, 90}) {
        // Each prefix of the good image acts as an image cut off at that length.
        std::vector<uint8_t> image(good.begin(), good.begin() + length);
        const std::string table = Dump(image, 1);
        EXPECT_EQ(table.find("Boot1"), std::string::npos) << length;
    }
}

}  // namespace
