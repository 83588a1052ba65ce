#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IPMI_APP.h"
#include "PNI_images.h"

#include "testing/TextFiles.h"

namespace {

std::string Keys(const std::vector<uint8_t>& image)
{
    return Written([&](FILE* file) { ScdPniKeys(file, image.data(), image.size()); });
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(PniKeys, BothFormatsEveryTechnologyAsGolden)
{
    const std::vector<uint8_t> a(kPni0A, kPni0A + sizeof kPni0A), b(kPni0B, kPni0B + sizeof kPni0B);
    EXPECT_EQ(Keys(a), ReadFile(PNI_GOLDEN_DIR "/pni_0a_keys.golden"));
    const std::string keys = Keys(b);
    EXPECT_EQ(keys, ReadFile(PNI_GOLDEN_DIR "/pni_0b_keys.golden"));
    // Two NIC functions on port 1 of module 0 give the same keys twice.
    EXPECT_EQ(Count(keys, "  PNIPort1NICMAC.0="), 2u);
    // A quote in a module name would end the quoted value early.
    EXPECT_NE(keys.find("  PNIModuleName.1=\"Mezz FC _Dual_\"\n"), std::string::npos);
}

TEST(PniKeys, StopAtAModuleOfAnotherLength)
{
    std::vector<uint8_t> image(kPni0B, kPni0B + sizeof kPni0B);
    const std::string all = Keys(image);
    const size_t second = all.find("  PNIModuleName.1=");
    ASSERT_NE(second, std::string::npos);
    // Module 1 starts where module 0's keys end; its length byte is no longer 38h.
    const uint8_t* module1 = nullptr;
    for (size_t at = 26; at + 20 < image.size(); ++at)
        if (memcmp(&image[at + 3], "Mezz FC", 7) == 0) {
            module1 = &image[at];
            break;
        }
    ASSERT_NE(module1, nullptr);
    image[module1 - image.data() + 1] = 0x39;
    EXPECT_EQ(Keys(image), all.substr(0, second));
}

}  // namespace
