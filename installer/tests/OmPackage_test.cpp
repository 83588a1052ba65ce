/*
 * Tests of the package reader. Each test builds a package in memory with ompack::Recipe and
 * ompack::Build, then reads it back from a MemorySource or a temp file through ReadTrailer,
 * TGFileInfo, PackageChecksum, ReadPackageRecord and RecordPayload. The fixture swaps the
 * language-name and cluster-size sources for fakes that return the globals gLanguage and gCluster.
 * It clears the chosen language section before and after each test, because the reader keeps that
 * choice for the rest of the process. The cases cover trailer lengths, finding the package end in
 * PE images, the checksum and its accept rule, settings and their defaults, the descriptor and
 * flag accessors, space needed, and damaged blocks, records and files.
 */
#include "OmPackage.h"

#include "OmScramble.h"
#include "ZLibOpen.h"
#include "PackageWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace om {
namespace {

using ompack::Recipe;

// The language name the reader is given; a test sets it, then calls ForgetChosenLanguageSection,
// so that the next TGFileInfo chooses a section for the new name.
std::string gLanguage = "English";
std::string TestLanguage()
{
    return gLanguage;
}
// The cluster size FakeClusterSize returns for any path; SpaceNeededFollowsClusterSize sets it for
// each case.
int gCluster = 0;
int FakeClusterSize(const std::string&)
{
    return gCluster;
}

// Resets the process-wide reader state around every test and owns the temp files that tests write,
// so no test sees another test's language, cluster source or files.
class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests change gLanguage, so it is reset here before the fake source is installed.
        gLanguage = "English";
        SetLanguageNameSource(TestLanguage);
        ForgetChosenLanguageSection();
    }
    void TearDown() override
    {
        // Null restores the reader's own sources, so tests outside this fixture are not affected
        // by the fakes.
        SetLanguageNameSource(nullptr);
        SetClusterSizeSource(nullptr);
        ForgetChosenLanguageSection();
        for (const std::string& path : files_)
            std::remove(path.c_str());
    }
    std::string WriteFile(const std::string& bytes)
    {
        // The pid and the count of files written so far make every path distinct, both within a
        // test and between processes that run at the same time.
        const std::string path = ::testing::TempDir() + "om_package_" + std::to_string(getpid()) + "_" +
                                 std::to_string(files_.size());
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        // Recorded here so that TearDown removes the file even when a test fails part way through.
        files_.push_back(path);
        return path;
    }

private:
    std::vector<std::string> files_;
};

// A full recipe with a program that is not a PE image, one English section, an update descriptor
// and two entries. Flags and bytes 66..69 get distinct nonzero values, and space element i gets
// 1000*(i+1), so each trailer field can be told apart when it is read back.
Recipe Basic()
{
    Recipe r;
    r.program = "program bytes, not a PE image";
    r.settings = ompack::SettingsText({{"English", {{"s0", "Caption"}}}});
    r.update = ompack::UpdateDescriptor("http://u/", "dir\\prod.info.ini", "agent.exe", "T1", true);
    r.records.push_back(ompack::EntryRecord({"a.txt", false, "", 77, "alpha", false}));
    r.records.push_back(ompack::EntryRecord({"run.exe", true, "-s -q", 78, std::string(5000, 'r'), true}));
    r.flags = 0x1F;
    r.webInstaller = 1;
    r.confirmDownload = 2;
    r.createsAgent = 3;
    r.isAgent = 4;
    for (int i = 0; i < 9; ++i)
        r.space[i] = 1000u * uint32_t(i + 1);
    return r;
}

// Returns whatever ReadTrailer leaves in a default trailer; the failure cases below expect magic 0
// and length 0 from it.
PackageTrailer TrailerOf(const std::string& file)
{
    MemorySource source(file);
    PackageTrailer trailer;
    ReadTrailer(source, trailer);
    return trailer;
}

// The 74-byte layout a recipe writes, as the format's table gives it.
std::string LayoutOf(const Recipe& r, uint32_t firstBlock, uint32_t entries)
{
    // Bytes 16..19 (the checksum) and 70..73 (the length word) stay zero. The callers fill the
    // checksum themselves and compare only bytes 0..69.
    std::string t(74, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            t[at + i] = static_cast<char>(v >> (8 * i));
    };
    t[0] = 1;
    // An explicit byte from the recipe wins; otherwise 2, or 3 when the recipe has a web
    // descriptor to form a third block.
    t[1] = static_cast<char>(r.blockCountByte >= 0 ? r.blockCountByte : r.web.empty() ? 2 : 3);
    put(4, firstBlock);
    put(8, entries);
    put(12, 0x4A3B2C1D);
    for (int i = 0; i < 9; ++i)
        put(28 + 4 * i, r.space[i]);
    t[65] = char(r.flags), t[66] = char(r.webInstaller), t[67] = char(r.confirmDownload);
    t[68] = char(r.createsAgent), t[69] = char(r.isAgent);
    return t;
}

// A trailer written with any stored length is read with at most 74 bytes. Shorter lengths fill
// only a prefix of the fields, and the rest read as zero.
TEST_F(Package, TrailerInItsCurrentOlderAndNewerLengths)
{
    const Recipe basic = Basic();
    const std::string layout = LayoutOf(basic, uint32_t(basic.program.size()), 2);
    struct Case {
        uint32_t written;
        uint32_t taken;   // bytes of the layout that reach the record, and the length it shows
    } const cases[] = {{74, 74}, {62, 62}, {20, 20}, {4, 4}, {80, 74}, {300, 74}};
    for (const Case& c : cases) {
        Recipe r = basic;
        r.trailerLength = c.written;
        // Sum::Any makes the checksum field 1234, the value that accepts any file, so the expected
        // bytes do not depend on the package contents.
        r.sum = ompack::Sum::Any;
        const PackageTrailer t = TrailerOf(ompack::Build(r));
        SCOPED_TRACE(c.written);
        std::string written = layout;
        written[16] = static_cast<char>(1234 & 0xFF), written[17] = static_cast<char>(1234 >> 8);
        for (size_t i = 0; i < 70; ++i) {
            // Only the first taken - 4 bytes are fields, since the last four hold the length. For
            // 62 that is bytes 0..57, which cuts space element 7 after its first two bytes; for 80
            // or 300 it is all of 0..69.
            char expected = i < c.taken - 4 ? written[i] : '\0';
            // With 4 or 20 taken, byte 1 lies in the missing part, reads as zero, and so is
            // reported as 2.
            if (i == 1 && expected == 0)
                expected = 2;   // a zero block count reads as 2
            EXPECT_EQ(t.bytes[i], static_cast<uint8_t>(expected)) << "byte " << i;
        }
        EXPECT_EQ(t.Length(), c.taken);
    }
}

TEST_F(Package, BlockCountZeroReadsAsTwo)
{
    // Byte 1 values 0, 2 and 3 with a web descriptor present: the web block is read only when the
    // count is 3, while the update descriptor is found in all three cases.
    for (int byte1 : {0, 2, 3}) {
        Recipe r = Basic();
        r.web = ompack::WebDescriptor("http://w/", "s.exe", false, "W", 12);
        r.blockCountByte = byte1;
        MemorySource source(ompack::Build(r));
        const TGFileInfo info(source);
        EXPECT_EQ(info.Trailer().BlockCount(), byte1 == 0 ? 2 : byte1);
        EXPECT_EQ(info.WebUrl(), byte1 == 3 ? "http://w/" : "") << byte1;
        EXPECT_EQ(info.UpdateSource(), "http://u/");
    }
}

TEST_F(Package, ImpossibleStoredLengthsMeanNoTrailer)
{
    const std::string good = ompack::Build(Basic());
    // Lengths 0..3 are shorter than the length word itself. size+1 is one byte longer than the
    // file. The last three are huge and include values with the top bit set. Each must mean that
    // there is no trailer.
    const int64_t stored[] = {0, 1, 2, 3, int64_t(good.size()) + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (int64_t length : stored) {
        Recipe r = Basic();
        r.storedLength = length;
        MemorySource source(ompack::Build(r));
        PackageTrailer t;
        ReadTrailer(source, t);
        EXPECT_EQ(t.Magic(), 0u) << length;
        EXPECT_EQ(t.Length(), 0u) << length;
        // Even without a trailer the block count reads as the default of 2.
        EXPECT_EQ(t.BlockCount(), 2);
        const TGFileInfo info(source);
        EXPECT_EQ(info.Settings(), "");
        EXPECT_FALSE(info.IsAgent());
    }
    // A trailer that is the whole file (stored length = file size) is still read.
    EXPECT_EQ(TrailerOf(good.substr(good.size() - kTrailerLength)).Magic(), kPackageMagic);
    // Files of 0, 1 and 3 bytes are too short to hold a length word.
    for (const std::string& tiny : {std::string(), std::string("\x4A", 1), std::string(3, '\x10')})
        EXPECT_EQ(TrailerOf(tiny).Length(), 0u);
}

// A trailer is found only at the package end. That end is the file end, or, for a PE image, the
// end taken from its end words when those fall inside the file. Without a valid end, a signature
// after the package hides the trailer.
TEST_F(Package, FindsThePackageEndInPeAndOtherFiles)
{
    const std::string signature(3000, '\x5A');
    struct Case {
        const char* what;
        std::string program;
        std::string signature;
        ompack::EndWords words;
        uint64_t wordsValue;
        bool found;
    } const cases[] = {
        {"PE, nothing after the package", ompack::PeProgram(600), "", ompack::EndWords::Auto, 0, true},
        {"PE with end words and a signature", ompack::PeProgram(600), signature, ompack::EndWords::Auto, 0, true},
        {"PE with end words equal to the file end", ompack::PeProgram(600), "", ompack::EndWords::Always, 0, true},
        {"PE with a signature but no end words", ompack::PeProgram(600), signature, ompack::EndWords::Never, 0, false},
        {"PE whose end words point elsewhere", ompack::PeProgram(600), signature, ompack::EndWords::Auto, 4000, false},
        {"PE whose end words lie beyond the file", ompack::PeProgram(600), signature, ompack::EndWords::Auto,
         uint64_t(1) << 40, false},
        {"PE whose end words read as negative", ompack::PeProgram(600), "", ompack::EndWords::Always,
         0x8000000000000001ull, true},
        {"MZ without PE: words ignored", "MZ" + std::string(700, '\0'), signature, ompack::EndWords::Always, 0, false},
        {"not a program", "plain data", "", ompack::EndWords::Auto, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recipe r = Basic();
        r.program = c.program;
        r.signature = c.signature;
        r.endWords = c.words;
        r.endWordsValue = c.wordsValue;
        const std::string file = ompack::Build(r);
        MemorySource source(file);
        const TGFileInfo info(source);
        EXPECT_EQ(info.Trailer().Magic() == kPackageMagic, c.found);
        // Without a package, s0 falls back to its built-in default.
        EXPECT_EQ(info.GetSetting("s0"), c.found ? "Caption" : "Ombrel Installation Suite");
        EXPECT_EQ(info.EntriesStart() != 0, c.found);
        if (c.found) {
            // When the package is found, its end is always the file size minus the signature
            // bytes.
            EXPECT_EQ(PackageEnd(source), int64_t(file.size() - c.signature.size()));
            EXPECT_TRUE(ChecksumAccepted(PackageChecksum(source, info.Trailer().Length()), info.Trailer().Checksum()));
        }
        // The section chosen for the first package would otherwise be kept for every later case.
        ForgetChosenLanguageSection();
    }
}

// The end words are two little-endian 32-bit words at 248 and 252, the first being the high half.
// For example, 01 00 00 00 and 10 32 54 76 give 1 << 32 | 0x76543210 = 0x176543210.
TEST_F(Package, EndWordsAndPeTest)
{
    std::string image = ompack::PeProgram(512);
    EXPECT_TRUE(IsPeImage(WriteFile(image)));
    // An image with zero end words reports 0.
    EXPECT_EQ(ReadPackageEnd(WriteFile(image)), 0);
    image.replace(248, 8, std::string("\x01\x00\x00\x00\x10\x32\x54\x76", 8));
    EXPECT_EQ(PackageEndFromImage(image), 0x176543210LL);
    EXPECT_EQ(ReadPackageEnd(WriteFile(image)), 0x176543210LL);
    // An image cut to 257 bytes, one with MZ swapped to ZM, and a missing file are all rejected; a
    // two-byte image has no end words and gives 0.
    EXPECT_FALSE(IsPeImage(WriteFile(image.substr(0, 257))));
    EXPECT_FALSE(IsPeImage(WriteFile("ZM" + image.substr(2))));
    EXPECT_FALSE(IsPeImage(::testing::TempDir() + "om_no_such_file"));
    EXPECT_EQ(PackageEndFromImage("MZ"), 0);
}

TEST_F(Package, ChecksumMatchesTheFormatAtEverySize)
{
    // Sizes around the 4096-byte reads and the last summed words, with and without end words.
    const size_t programs[] = {0, 1, 2, 3, 5, 100, 3960, 3990, 3991, 3992, 3993, 3996, 4000, 4096, 8100, 8192, 20000, 50000};
    // Sizes sit at the edges of the 4096-byte reads and of the last summed word. The PE cases add
    // a signature, so that the checksum must stop at the end given by the end words and not at the
    // file end.
    for (size_t size : programs) {
        for (bool pe : {false, true}) {
            Recipe r = Basic();
            r.program = pe ? ompack::PeProgram(size + 600) : std::string(size, '\x33');
            if (pe)
                r.signature = "SIG";
            const std::string file = ompack::Build(r);
            // Above kChecksumLimit the reader returns kAnyChecksum without summing, so such files
            // cannot be compared here.
            if (file.size() > size_t(kChecksumLimit))
                continue;
            MemorySource source(file);
            const PackageTrailer t = TrailerOf(file);
            const uint32_t sum = PackageChecksum(source, t.Length());
            EXPECT_EQ(sum, t.Checksum()) << size << (pe ? " PE" : "");
            // The writer's FormatChecksum, given a trailer length of 74, must give the same sum as
            // the reader.
            EXPECT_EQ(sum, ompack::FormatChecksum(file, 74));
        }
    }
}

// A source that counts its reads: files over the limit are not read at all.
class CountingSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    // Counts every read, so that the test below can show that a file over the limit is never read.
    size_t ReadAt(int64_t offset, void* data, size_t count) override
    {
        ++reads;
        return MemorySource::ReadAt(offset, data, count);
    }
    int reads = 0;
};

TEST_F(Package, ChecksumAcceptRule)
{
    // One byte over kChecksumLimit gives kAnyChecksum at once, with zero reads.
    CountingSource big(std::string(size_t(kChecksumLimit) + 1, '\x77'));
    EXPECT_EQ(PackageChecksum(big, 74), kAnyChecksum);
    EXPECT_EQ(big.reads, 0);
    CountingSource limit(std::string(size_t(kChecksumLimit), '\0'));
    // Words of zero; each read after which more than 4 bytes are left adds 1234: the 12
    // full reads, not the last short one.
    EXPECT_EQ(PackageChecksum(limit, 74), 12u * 1234u);

    const struct {
        uint32_t computed, stored;
        bool accepted;
    } rule[] = {{5, 5, true}, {5, 6, false}, {1234, 6, true}, {6, 1234, true}, {0, 0, true}, {0, 1, false}};
    for (const auto& c : rule)
        EXPECT_EQ(ChecksumAccepted(c.computed, c.stored), c.accepted) << c.computed << " " << c.stored;

    // One changed byte in an entry is caught, unless the package accepts any file.
    for (ompack::Sum sum : {ompack::Sum::Computed, ompack::Sum::Any}) {
        Recipe r = Basic();
        r.sum = sum;
        std::string file = ompack::Build(r);
        // 100 bytes before the end lies in the entry data, since the trailer takes only the last
        // 74 bytes.
        file[file.size() - 100] ^= 1;
        MemorySource source(file);
        const PackageTrailer t = TrailerOf(file);
        EXPECT_EQ(ChecksumAccepted(PackageChecksum(source, t.Length()), t.Checksum()), sum == ompack::Sum::Any);
    }
}

// Section names match the user language without regard to case or surrounding spaces. Otherwise
// English serves, and a lone section serves any language. Without a match, and with no English
// section among several, every setting takes its built-in default, and a key missing from the
// chosen section takes its default too.
TEST_F(Package, SettingsFollowTheUserLanguage)
{
    const std::string germanEnglish = ompack::SettingsText(
        {{"German", {{"s0", "Deutsch"}, {"s1", "Entpacken..."}}}, {" english ", {{"s0", "English"}}}});
    const std::string germanFrench =
        ompack::SettingsText({{"German", {{"s0", "Deutsch"}}}, {"French", {{"s0", "Francais"}}}});
    const std::string single = ompack::SettingsText({{"Deutsch", {{"s0", "Nur Deutsch"}}}});
    struct Case {
        std::string settings;
        std::string language;
        const char* s0;
        const char* s1;
    } const cases[] = {
        {germanEnglish, "GERMAN", "Deutsch", "Entpacken..."},
        {germanEnglish, "English", "English", "Extracting Files..."},
        {germanEnglish, "FRENCH", "English", "Extracting Files..."},   // falls back to English
        {germanFrench, "ENGLISH", "Ombrel Installation Suite", "Extracting Files..."},
        {germanFrench, " french", "Francais", "Extracting Files..."},
        {single, "JAPANESE", "Nur Deutsch", "Extracting Files..."},   // the only section fits all
        {"", "ENGLISH", "Ombrel Installation Suite", "Extracting Files..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Recipe r = Basic();
        r.settings = c.settings;
        gLanguage = c.language;
        ForgetChosenLanguageSection();
        MemorySource source(ompack::Build(r));
        const TGFileInfo info(source);
        EXPECT_EQ(info.GetSetting("s0"), c.s0);
        EXPECT_EQ(info.GetSetting("s1"), c.s1);
        // A key that has no built-in default returns the default the caller passes.
        EXPECT_EQ(info.GetSetting("s9", "given default"), "given default");
    }
}

// Keys match without regard to case or trailing spaces. Values come back as written, with no
// markup handling, and only the English section is used, so German's Charset of 1 is ignored.
TEST_F(Package, SettingValuesAndDefaults)
{
    Recipe r = Basic();
    r.settings = ompack::SettingsText({{"English",
                                        {{"charset ", "177"},
                                         {"FONTNAME", ""},
                                         {"FontSize", "twelve"},
                                         {"s11", "Size: <SIZE> MB|more<P>"},
                                         {"BtnText", "|OK|Abbruch|"}}},
                                       {"German", {{"Charset", "1"}}}});
    MemorySource source(ompack::Build(r));
    const TGFileInfo info(source);
    EXPECT_EQ(info.GetCharset(), 177);
    // A key that is present with an empty value gives that empty value, not the built-in one.
    EXPECT_EQ(info.GetFontName(), "");   // present but empty: not the default
    // A font size that is not a number gives 8.
    EXPECT_EQ(info.GetFontSize(), 8);    // not a number
    EXPECT_EQ(info.GetSetting("s11"), "Size: <SIZE> MB|more<P>");
    EXPECT_EQ(info.GetSetting("btntext"), "|OK|Abbruch|");
    EXPECT_EQ(info.GetSetting("s7"), "Bad CRC!<P>This indicates that your setup file might be corrupted...");
    EXPECT_EQ(info.GetSetting("Error"), "Error");

    // No package at all: every setting takes its built-in default.
    ForgetChosenLanguageSection();
    // Bytes of 0x11 make the last four a length far beyond 5000, so no trailer is found.
    MemorySource none(std::string(5000, '\x11'));
    const TGFileInfo empty(none);
    for (size_t i = 0; i < kSettingDefaultCount; ++i)
        EXPECT_EQ(empty.GetSetting(kSettingDefaults[i].key), kSettingDefaults[i].value);
    EXPECT_EQ(empty.GetCharset(), 0);
    EXPECT_EQ(empty.GetFontSize(), 8);
    EXPECT_EQ(empty.GetFontName(), "Tahoma");
    EXPECT_EQ(empty.GetSetting("BtnText"), "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
}

// The section is chosen once for the process: a later TGFileInfo, even one built on other
// settings, keeps using the first choice.
TEST_F(Package, LanguageIsChosenOncePerProcess)
{
    Recipe r = Basic();
    r.settings = ompack::SettingsText({{"English", {{"s0", "First"}}}, {"German", {{"s0", "Erstes"}}}});
    MemorySource first(ompack::Build(r));
    EXPECT_EQ(TGFileInfo(first).GetSetting("s0"), "First");
    gLanguage = "GERMAN";   // too late: the section is kept
    r.settings = ompack::SettingsText({{"English", {{"s0", "Second"}}}, {"German", {{"s0", "Zweites"}}}});
    MemorySource second(ompack::Build(r));
    EXPECT_EQ(TGFileInfo(second).GetSetting("s0"), "First");
}

// The info name drops the directory part, and the original name is the info name's part before its
// first dot plus ".original", as both the prod and noext cases show. UpdateToken(false) gives the
// EncodeToken form and true gives the raw token.
TEST_F(Package, DescriptorAccessors)
{
    Recipe r = Basic();
    r.web = ompack::WebDescriptor("http://127.0.0.1/setup/", "Full.exe", true, "WEB-1", 73400320);
    MemorySource source(ompack::Build(r));
    const TGFileInfo info(source);
    EXPECT_EQ(info.UpdateSource(), "http://u/");
    EXPECT_EQ(info.InfoFileName(), "prod.info.ini");
    EXPECT_EQ(info.OriginalFileName(), "prod.original");
    EXPECT_EQ(info.AgentFileName(), "agent.exe");
    EXPECT_EQ(info.UpdateToken(false), EncodeToken("T1"));
    EXPECT_EQ(info.UpdateToken(true), "T1");
    EXPECT_TRUE(info.UpdateHidden());
    EXPECT_EQ(info.WebUrl(), "http://127.0.0.1/setup/");
    EXPECT_EQ(info.WebFileName(), "Full.exe");
    EXPECT_TRUE(info.WebAlwaysDownload());
    EXPECT_EQ(info.WebToken(true), "WEB-1");
    EXPECT_EQ(info.WebSize(), "73400320");

    Recipe other = Basic();
    other.update = "|src|noext|";
    other.web = ompack::WebDescriptor("http://x/", "Other.exe", false, "WEB-1", 1);
    MemorySource otherSource(ompack::Build(other));
    const TGFileInfo second(otherSource);
    // SameWebToken compares only the web tokens: the URL, file name and size differ here, yet
    // WEB-1 matches WEB-1.
    EXPECT_TRUE(TGFileInfo::SameWebToken(info, second));
    EXPECT_EQ(second.OriginalFileName(), "noext.original");
    EXPECT_EQ(second.AgentFileName(), "");   // missing fields are empty
    EXPECT_FALSE(second.UpdateHidden());
    EXPECT_FALSE(second.WebAlwaysDownload());

    other.web = ompack::WebDescriptor("http://x/", "Other.exe", false, "WEB-2", 1);
    MemorySource thirdSource(ompack::Build(other));
    EXPECT_FALSE(TGFileInfo::SameWebToken(info, TGFileInfo(thirdSource)));
}

// Each flag bit maps to one accessor: 0x01 the drive line, 0x02 more parts follow, 0x04 span set,
// 0x08 ticker, 0x10 debug log; the bits in 0xE0 turn on nothing.
TEST_F(Package, FlagAccessors)
{
    const struct {
        uint8_t flags;
        bool drive, span, ticker, debug, more;
    } cases[] = {{0x00, false, false, false, false, false}, {0x01, true, false, false, false, false},
                 {0x02, false, false, false, false, true},  {0x04, false, true, false, false, false},
                 {0x08, false, false, true, false, false},  {0x10, false, false, false, true, false},
                 {0xE0, false, false, false, false, false}};
    for (const auto& c : cases) {
        Recipe r = Basic();
        r.flags = c.flags;
        // Bytes 66..69 are each set to the low bit of the flags, so they are on together only in
        // the 0x01 case.
        r.webInstaller = r.confirmDownload = r.createsAgent = r.isAgent = c.flags & 1;
        MemorySource source(ompack::Build(r));
        const TGFileInfo info(source);
        EXPECT_EQ(info.ShowsDriveLine(), c.drive);
        EXPECT_EQ(info.IsSpanSet(), c.span);
        EXPECT_EQ(info.ShowsTicker(), c.ticker);
        EXPECT_EQ(info.DebugLogOn(), c.debug);
        EXPECT_EQ(info.Trailer().MorePartsFollow(), c.more);
        for (bool b : {info.IsWebInstaller(), info.ConfirmDownload(), info.CreatesAgent(), info.IsAgent()})
            EXPECT_EQ(b, (c.flags & 1) != 0);
    }
    // A program without a package: whatever its last bytes are, no flag is on.
    MemorySource junk(std::string(4096, '\xFF'));
    const TGFileInfo none(junk);
    EXPECT_FALSE(none.IsAgent() || none.IsWebInstaller() || none.ShowsTicker() || none.DebugLogOn());
    EXPECT_EQ(none.Settings() + none.UpdateDescriptor() + none.WebDescriptor(), "");
}

// The cluster size picks the space table element: below 512 (and any negative size) gives element
// 0. Each doubling from 512 up to 32768 moves one element further, and 65536 or more gives element
// 8. For example, 4096 gives element 4, which is 5000 in Basic.
TEST_F(Package, SpaceNeededFollowsClusterSize)
{
    MemorySource source(ompack::Build(Basic()));
    const TGFileInfo info(source);
    SetClusterSizeSource(FakeClusterSize);
    const struct {
        int cluster;
        double space;
    } cases[] = {{0, 1000},      {-4096, 1000}, {511, 1000},    {512, 2000},    {1023, 2000},  {1024, 3000},
                 {2048, 4000},   {4096, 5000},  {8192, 6000},   {16384, 7000},  {32768, 8000}, {65535, 8000},
                 {65536, 9000},  {131072, 9000}, {1 << 30, 9000}};
    for (const auto& c : cases) {
        gCluster = c.cluster;
        EXPECT_EQ(info.SpaceNeeded("C:\\Temp\\x"), c.space) << c.cluster;
    }
    Recipe big = Basic();
    big.space[4] = 0xFFFFFFFF;
    MemorySource bigSource(ompack::Build(big));
    gCluster = 4096;
    // The element is read as unsigned, so 0xFFFFFFFF gives 4294967295 and not -1.
    EXPECT_EQ(TGFileInfo(bigSource).SpaceNeeded("C:\\"), 4294967295.0);   // unsigned, not -1
}

TEST_F(Package, DamagedBlockLengthsLeaveTheBlocksEmpty)
{
    // The settings length word sits at the first block, which is the program size in Basic. The
    // update length word follows the settings text, at first + 4 + its length.
    const std::string good = ompack::Build(Basic());
    const size_t first = Basic().program.size();
    const size_t settingsLength = Basic().settings.size();
    auto withWord = [&](size_t at, uint32_t value) {
        std::string file = good;
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>(value >> (8 * i));
        return file;
    };
    const size_t second = first + 4 + settingsLength;
    struct Case {
        const char* what;
        std::string file;
        bool settings, update;
    } const cases[] = {
        {"settings length of 4 GiB", withWord(first, 0xFFFFFFF0), false, false},
        {"settings length one past the end", withWord(first, uint32_t(good.size() - first - 4 + 1)), false, false},
        {"settings length INT32_MIN", withWord(first, 0x80000000), false, false},
        {"update length past the end", withWord(second, 0x7FFFFFFF), true, false},
    };
    // A bad settings length empties both blocks. A bad update length keeps the settings but loses
    // the update block. In every case no entries are found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource source(c.file);
        const TGFileInfo info(source);
        EXPECT_EQ(info.Settings() == Basic().settings, c.settings);
        EXPECT_EQ(info.Settings().empty(), !c.settings);
        EXPECT_EQ(info.UpdateDescriptor().empty(), !c.update);
        EXPECT_EQ(info.EntriesStart(), 0);
    }
    Recipe beyond = Basic();
    // A first block offset far past the file end gives no settings.
    beyond.firstBlock = 0x7FFFFFF0;
    MemorySource source(ompack::Build(beyond));
    EXPECT_EQ(TGFileInfo(source).Settings(), "");
}

TEST_F(Package, WalksEntryRecords)
{
    Recipe r = Basic();
    // A stored record of length zero must be read as an empty payload, not as the end.
    r.records.push_back(ompack::Record(0, ""));   // an empty stored record
    const std::string file = ompack::Build(r);
    MemorySource source(file);
    const TGFileInfo info(source);
    ASSERT_NE(info.EntriesStart(), 0);
    int64_t position = info.EntriesStart();
    const int64_t limit = PackageEnd(source) - kTrailerLength;
    std::vector<std::string> payloads;
    PackageRecord record;
    while (ReadPackageRecord(source, position, limit, record) == RecordRead::Ok)
        payloads.push_back(RecordPayload(record));
    // After the last record the position stops exactly at the limit, which is the package end
    // minus the trailer.
    EXPECT_EQ(position, limit);
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[0], std::string("|a.txt|77|\0alpha", 16));
    // An entry that has arguments carries them after its name, joined by a star.
    EXPECT_EQ(payloads[1], std::string("|run.exe*-s -q|78|\0", 19) + std::string(5000, 'r'));
    EXPECT_EQ(payloads[2], "");
}

// Fewer than four bytes give End. A length past the limit, in either sign, or INT32_MIN gives
// Damaged. A negative length marks a stored record of that many bytes, so -8 with eight bytes fits
// exactly. Only Ok moves the position.
TEST_F(Package, DamagedRecordsAreReportedNotRead)
{
    struct Case {
        const char* what;
        std::string bytes;
        RecordRead result;
    } const cases[] = {
        {"nothing left", "", RecordRead::End},
        {"three bytes", "abc", RecordRead::End},
        {"INT32_MIN", ompack::Record(INT32_MIN, "xxxx"), RecordRead::Damaged},
        {"longer than what is left", ompack::Record(9, "12345678"), RecordRead::Damaged},
        {"stored, longer than what is left", ompack::Record(-9, "12345678"), RecordRead::Damaged},
        {"huge", ompack::Record(0x7FFFFFFF, "12"), RecordRead::Damaged},
        {"exactly what is left", ompack::Record(-8, "12345678"), RecordRead::Ok},
    };
    for (const Case& c : cases) {
        // The text after the limit must never be taken into a record.
        MemorySource source("pre" + c.bytes + "after the limit");
        int64_t position = 3;
        PackageRecord record;
        EXPECT_EQ(ReadPackageRecord(source, position, 3 + int64_t(c.bytes.size()), record), c.result) << c.what;
        EXPECT_EQ(position, c.result == RecordRead::Ok ? 3 + int64_t(c.bytes.size()) : 3) << c.what;
    }
    // Past the end of the data itself (a limit that trusts a damaged trailer).
    MemorySource shortSource(ompack::Record(100, "only a few bytes"));
    int64_t position = 0;
    PackageRecord record;
    // A limit beyond the data (1000 against a few bytes) must still give Damaged and not read past
    // the source.
    EXPECT_EQ(ReadPackageRecord(shortSource, position, 1000, record), RecordRead::Damaged);
}

TEST_F(Package, DamagedEntriesRaiseZlibText)
{
    // Truncating the stream by six bytes must raise "buffer error", and flipping one bit in its
    // middle must raise "data error", both as EZLibError.
    const std::string stream = ompack::DeflateStream(std::string("|a|0|\0", 6) + std::string(9000, 'z'));
    std::string corrupt = stream;
    corrupt[stream.size() / 2] ^= 0x40;
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {{stream.substr(0, stream.size() - 6), "buffer error"}, {corrupt, "data error"}};
    for (const auto& c : cases) {
        PackageRecord record{true, c.bytes};
        try {
            RecordPayload(record);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EZLibError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// Random damage anywhere in a signed package: every read stays inside the file (the
// sanitizer build watches), every failure is a clean result or an EZLibError.
TEST_F(Package, SurvivesRandomDamage)
{
    Recipe r = Basic();
    r.program = ompack::PeProgram(600);
    r.web = ompack::WebDescriptor("http://w/", "s.exe", false, "W", 12);
    r.signature = "SIGNATURE";
    const std::string good = ompack::Build(r);
    uint32_t seed = 12345;
    // A fixed linear congruential generator, so every run damages the same bytes in the same way.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string file = good;
        const int changes = 1 + int(next(4));
        for (int i = 0; i < changes; ++i) {
            // Mostly where the structure lies: the end words, the blocks, the trailer.
            const size_t zones[] = {248 + next(8), 600 + next(200), file.size() - 9 - next(80), next(uint32_t(file.size()))};
            // Zones: 248..255 holds the end words; 600..799 starts right after the 600-byte
            // program, where the blocks begin; the tail before the nine signature bytes holds the
            // trailer; the last zone can be anywhere.
            const size_t at = zones[next(4)];
            file[at] = static_cast<char>(next(3) == 0 ? 0xFF : next(256));
        }
        // One round in five also truncates the file at a random length.
        if (next(5) == 0)
            file.resize(next(uint32_t(file.size())));
        ForgetChosenLanguageSection();
        MemorySource source(file);
        const TGFileInfo info(source);
        info.GetSetting("s0");
        info.WebToken(true);
        PackageChecksum(source, info.Trailer().Length());
        int64_t position = info.EntriesStart();
        PackageRecord record;
        // At most ten records per round keeps the 3000 rounds short, whatever lengths the damage
        // produced.
        for (int n = 0; n < 10 && ReadPackageRecord(source, position, PackageEnd(source) - info.Trailer().Length(),
                                                    record) == RecordRead::Ok;
             ++n) {
            EXPECT_LE(record.bytes.size(), file.size());
            try {
                RecordPayload(record);
            } catch (const EZLibError&) {
            }
        }
    }
}

TEST_F(Package, ReadsFilesByName)
{
    Recipe r = Basic();
    r.program = ompack::PeProgram(2000);
    // A 777-byte signature after a PE program checks that the end words are followed when reading
    // by path too.
    r.signature = std::string(777, '\x01');
    const std::string path = WriteFile(ompack::Build(r));
    PackageTrailer t;
    ReadTrailer(path, t);
    EXPECT_EQ(t.Magic(), kPackageMagic);
    EXPECT_EQ(t.EntryCount(), 2u);
    EXPECT_TRUE(ChecksumAccepted(PackageChecksum(path, t.Length()), t.Checksum()));
    // The file is small enough to be summed, so its checksum is a real sum and not the
    // accept-anything value.
    EXPECT_NE(PackageChecksum(path, t.Length()), kAnyChecksum);
    EXPECT_EQ(TGFileInfo(path).AgentFileName(), "agent.exe");

    const std::string missing = ::testing::TempDir() + "om_missing_package.exe";
    // A missing file leaves a trailer with magic 0, and a TGFileInfo for it has no blocks and no
    // flags.
    ReadTrailer(missing, t);
    EXPECT_EQ(t.Magic(), 0u);
    const TGFileInfo none(missing);
    EXPECT_EQ(none.UpdateDescriptor(), "");
    EXPECT_FALSE(none.ShowsTicker());
}

} // namespace
} // namespace om
