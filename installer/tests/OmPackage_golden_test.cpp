// Packages written byte by byte from the format's tables (not by our packer), read by
// the reader; and the packer must write the same bytes for the same content.
#include "OmPackage.h"

#include "PackageWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace om {
namespace {

std::string Hex(const char* text)
{
    std::string bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return bytes;
}

std::string Trailer74(const char* fields0to69)
{
    return Hex(fields0to69) + Hex("4A 00 00 00");
}

// A: two blocks, no entries, no program; checksum summed by hand:
// size 87, remaining 87 - 74 = 13; word 0 (05 00 00 00) leaves 9 > 4: +5; word 1
// (02 01 58 01) leaves 5 > 4: +0x01580102; word 2 leaves 1: stop. Sum 0x01580107.
const std::string kGoldenA =
    Hex("05 00 00 00  02 01 58 01 02"   // settings: 0x02 0x01 "X" 0x01 0x02
        "00 00 00 00") +                // update descriptor: empty
    Trailer74("01 02 00 00  00 00 00 00  00 00 00 00  1D 2C 3B 4A  07 01 58 01"   // mark, blocks, first, count, magic, sum
              "00 00 00 00 00 00 00 00"                                           // reserved
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"             // space table
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
              "00 00 00 00 00 00");                                               // reserved, flags, 66..69

// B: a 4-byte program, one stored and one deflated entry, the older 62-byte trailer with
// block count 0 and the accept-anything checksum.
const char* const kSettingsB = "\x02\x01" "English\x01s0=Hi\x01\x02";
const char* const kUpdateB = "|u|i.ini|a.exe||1|";
// zlib stream of "|b|5|" NUL: header 78 01, one final stored block of 6 bytes, Adler-32 085F020C.
const char* const kStreamB = "78 01  01 06 00 F9 FF  7C 62 7C 35 7C 00  08 5F 02 0C";
const std::string kGoldenB =
    "STUB" + Hex("11 00 00 00") + kSettingsB + Hex("12 00 00 00") + kUpdateB +
    Hex("F3 FF FF FF") + "|a.txt|0|" + std::string(1, '\0') + "hey" +   // L = -13: stored
    Hex("11 00 00 00") + Hex(kStreamB) +                                 // L = 17: zlib
    Hex("01 00 00 00  04 00 00 00  02 00 00 00  1D 2C 3B 4A  D2 04 00 00"
        "00 00 00 00 00 00 00 00"
        "10 27 00 00  20 4E 00 00  30 75 00 00  40 9C 00 00  50 C3 00 00  60 EA 00 00  70 11 01 00  80 00"
        "3E 00 00 00");   // 58 bytes of fields (the space table cut in its 8th element), length 62

// C: a signed program: the end words at 248/252 give the package end (349 = 0x15D),
// nine signature bytes follow. The sum starts at 512, past the end: it is 0.
std::string GoldenC()
{
    std::string program(264, '\0');
    program.replace(0, 2, "MZ");
    program.replace(248, 8, Hex("00 00 00 00  5D 01 00 00"));
    program.replace(256, 8, Hex("50 45 00 00") + "xxxx");
    return program + Hex("00 00 00 00  03 00 00 00") + "|s|" +
           Trailer74("01 02 00 00  08 01 00 00  00 00 00 00  1D 2C 3B 4A  00 00 00 00"
                     "00 00 00 00 00 00 00 00"
                     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                     "00 00 00 00 00 01") +   // byte 69: the agent
           "SIGNATURE";
}

std::vector<std::string> Payloads(PackageSource& source, const TGFileInfo& info)
{
    std::vector<std::string> payloads;
    int64_t position = info.EntriesStart();
    PackageRecord record;
    while (ReadPackageRecord(source, position, PackageEnd(source) - info.Trailer().Length(), record) == RecordRead::Ok)
        payloads.push_back(RecordPayload(record));
    return payloads;
}

class Golden : public ::testing::Test {
protected:
    void SetUp() override { ForgetChosenLanguageSection(); }
    void TearDown() override { ForgetChosenLanguageSection(); }
};

TEST_F(Golden, SmallestPackageWithHandSummedChecksum)
{
    ASSERT_EQ(kGoldenA.size(), 87u);
    MemorySource source(kGoldenA);
    const TGFileInfo info(source);
    EXPECT_EQ(info.Trailer().Magic(), kPackageMagic);
    EXPECT_EQ(PackageChecksum(source, info.Trailer().Length()), 0x01580107u);
    EXPECT_EQ(info.Trailer().Checksum(), 0x01580107u);
    EXPECT_EQ(info.Settings(), std::string("\x02\x01X\x01\x02"));
    EXPECT_EQ(info.UpdateDescriptor(), "");
    EXPECT_EQ(info.GetSetting("s0"), "Ombrel Installation Suite");
    EXPECT_EQ(info.EntriesStart(), 13);
    EXPECT_TRUE(Payloads(source, info).empty());
}

TEST_F(Golden, OlderTrailerWithStoredAndDeflatedEntries)
{
    MemorySource source(kGoldenB);
    const TGFileInfo info(source);
    const PackageTrailer& t = info.Trailer();
    EXPECT_EQ(t.Length(), 62u);
    EXPECT_EQ(t.BlockCount(), 2);
    EXPECT_EQ(t.EntryCount(), 2u);
    EXPECT_EQ(t.Space(6), 70000u);
    EXPECT_EQ(t.Space(7), 0x80u);   // only its first two bytes are in the older layout
    EXPECT_EQ(t.Space(8), 0u);
    EXPECT_TRUE(ChecksumAccepted(PackageChecksum(source, t.Length()), t.Checksum()));
    EXPECT_EQ(info.GetSetting("s0"), "Hi");
    EXPECT_TRUE(info.UpdateHidden());
    EXPECT_EQ(info.AgentFileName(), "a.exe");
    const std::vector<std::string> payloads = Payloads(source, info);
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], std::string("|a.txt|0|\0hey", 13));
    EXPECT_EQ(payloads[1], std::string("|b|5|\0", 6));
}

TEST_F(Golden, SignedProgramReadsBeforeItsSignature)
{
    MemorySource source(GoldenC());
    EXPECT_TRUE(IsPeImage(source));
    EXPECT_EQ(ReadPackageEnd(source), 0x15D);
    const TGFileInfo info(source);
    EXPECT_EQ(info.UpdateSource(), "s");
    EXPECT_TRUE(info.IsAgent());
    EXPECT_EQ(PackageChecksum(source, info.Trailer().Length()), 0u);
    EXPECT_TRUE(ChecksumAccepted(0, info.Trailer().Checksum()));
}

TEST_F(Golden, PackerWritesTheSameBytes)
{
    ompack::Recipe a;
    a.settings = std::string("\x02\x01X\x01\x02");
    EXPECT_TRUE(ompack::Build(a) == kGoldenA);

    ompack::Recipe b;
    b.program = "STUB";
    b.settings = kSettingsB;
    b.update = kUpdateB;
    b.records = {ompack::EntryRecord({"a.txt", false, "", 0, "hey", true}), ompack::Record(17, Hex(kStreamB))};
    b.blockCountByte = 0;
    b.trailerLength = 62;
    b.sum = ompack::Sum::Any;
    for (int i = 0; i < 9; ++i)
        b.space[i] = 10000u * uint32_t(i + 1);
    b.space[7] = 0x80;
    EXPECT_TRUE(ompack::Build(b) == kGoldenB);

    ompack::Recipe c;
    c.program = GoldenC().substr(0, 264);
    c.program.replace(248, 8, std::string(8, '\0'));
    c.update = "|s|";
    c.isAgent = 1;
    c.signature = "SIGNATURE";
    EXPECT_TRUE(ompack::Build(c) == GoldenC());
}

} // namespace
} // namespace om
