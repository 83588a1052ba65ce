/*
 * Tests the package extractor against an in-memory host. Each test builds a package with the
 * ompack writer, stores it under a "pkg\\" path in FakeHost, runs ExtractPackage through the
 * Extract helper, and then checks what the host recorded: files, folders, dates, boxes, prompts,
 * traces and progress calls. FakeHost implements ExtractHost with maps and sets, so each test
 * scripts disk space, folder creation and OK/Cancel answers itself. The fixture calls
 * ForgetWriteFailures before each test because the write-failure box is shown once per process.
 * Tests that need a clean host for every case declare their own FakeHost inside the loop.
 */
#include "OmUnPack.h"

#include "CodePage932.h"
#include "OmUtils.h"
#include "PackageWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

using namespace om;

// A system in memory: files by path, folders, boxes answered from a script, a disk that
// may fill up.
class FakeHost : public ExtractHost {
public:
    // Every file the extractor can read or has written, keyed by full path; the package under test
    // lives here too.
    std::map<std::string, std::string> files;
    // DOS date-time values recorded by SetFileDate; a path missing here was never dated.
    std::map<std::string, uint32_t> dates;
    std::set<std::string> folders;
    // Folders for which CreateFolder fails, used to provoke the directory error box.
    std::set<std::string> unwritableFolders;
    std::vector<std::string> errorBoxes, prompts, traces;
    std::deque<bool> answers;                      // OK/Cancel answers, in order
    std::function<void(int)> onPrompt;             // runs before each answer (prompt number)
    int64_t diskLeft = -1;                         // -1: no limit
    // Fake millisecond clock: Wait advances it and NowMs reads it, so waits cost no real time.
    int64_t clock = 0;
    bool autoPlaySuppressed = false;

    // Appends to a string held in the host's files map, charging each write against diskLeft.
    class Output : public ExtractOutput {
    public:
        Output(FakeHost& host, std::string& file) : host_(host), file_(file) {}
        bool Write(const char* data, size_t length) override
        {
            // A write larger than the space left keeps only what fits, sets the space to 0 and
            // fails. For example, with 15000 bytes left, a 20000-byte write keeps 15000 bytes.
            if (host_.diskLeft >= 0 && int64_t(length) > host_.diskLeft) {
                file_.append(data, size_t(host_.diskLeft));
                host_.diskLeft = 0;
                return false;
            }
            if (host_.diskLeft >= 0)
                host_.diskLeft -= int64_t(length);
            file_.append(data, length);
            return true;
        }

    private:
        FakeHost& host_;
        std::string& file_;
    };

    // Unknown paths give null, so a test hides a span part simply by leaving it out of files.
    std::unique_ptr<PackageSource> OpenPart(const std::string& path) override
    {
        const auto it = files.find(path);
        return it == files.end() ? nullptr : std::make_unique<MemorySource>(it->second);
    }
    bool FileExists(const std::string& path) override { return files.count(path) != 0; }
    bool CreateFolder(const std::string& path) override
    {
        if (unwritableFolders.count(path))
            return false;
        folders.insert(path);
        return true;
    }
    // Fails unless the containing folder was created first, so the extractor must call
    // CreateFolder before writing into a folder. Without replace, new bytes append to any existing
    // content.
    std::unique_ptr<ExtractOutput> OpenOutput(const std::string& path, bool replace) override
    {
        if (!folders.count(FileDirOf(path)))
            return nullptr;
        std::string& file = files[path];
        if (replace)
            file.clear();
        return std::make_unique<Output>(*this, file);
    }
    void RemoveFile(const std::string& path) override { files.erase(path); }
    void SetFileDate(const std::string& path, uint32_t dosDateTime) override { dates[path] = dosDateTime; }
    bool WriteNewFile(const std::string& path, const std::string& bytes, const std::string&) override
    {
        files[path] = bytes;
        return true;
    }
    // Fixed text, so the expected error boxes can quote it verbatim.
    std::string LastErrorText() override { return "There is not enough space on the disk."; }
    int64_t FileSize(const std::string& path) override
    {
        const auto it = files.find(path);
        return it == files.end() ? -1 : int64_t(it->second.size());
    }
    // Passes diskLeft through unchanged, so -1 reaches the extractor when there is no limit.
    int64_t FreeBytes(const std::string&) override { return diskLeft; }
    void ErrorBox(const std::string& text) override { errorBoxes.push_back(text); }
    // Records "caption: text" and runs onPrompt with the 1-based prompt count before taking the
    // next scripted answer. An empty script answers Cancel.
    bool OkCancel(const std::string& text, const std::string& caption, int, const std::string&) override
    {
        prompts.push_back(caption + ": " + text);
        if (onPrompt)
            onPrompt(int(prompts.size()));
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Pump() override {}
    void Wait(unsigned ms) override { clock += ms; }
    int64_t NowMs() override { return clock; }
    void EjectIfCd(const std::string&) override {}
    void SuppressAutoPlay() override { autoPlaySuppressed = true; }
    void Trace(const std::string& line) override { traces.push_back(line); }

    // Paths written outside the destination folder "D".
    std::vector<std::string> Outside() const
    {
        std::vector<std::string> outside;
        // Only paths starting with "D\\" or "pkg\\" count as inside; a file written under any
        // other root is listed.
        for (const auto& file : files)
            if (file.first.compare(0, 2, "D\\") != 0 && file.first.compare(0, 4, "pkg\\") != 0)
                outside.push_back(file.first);
        return outside;
    }
};

// One progress callback. In these tests kind 0 marks the start and range calls, and kind 1 marks
// each step.
struct Call {
    int kind;
    int64_t maximum;
};

struct Result {
    bool ok = false;
    std::string command;
    std::vector<Call> progress;
};

// Prompt text with a <DISK_NUM> placeholder, plus a caption and button labels. The missing-part
// test expects the placeholder to be replaced by the part number.
const ExtractTexts kTexts{"Please insert <B>DISK #<DISK_NUM></B> and press OK to continue", "Attention",
                          "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|", 0};

// Extracts into folder "D", keeping only the kind and maximum of each progress call, and returns
// ok and the command string. agent and forcePrompt pass straight through.
Result Extract(FakeHost& host, const std::string& package, const std::string& agent = "", bool forcePrompt = false)
{
    Result result;
    ExtractPackage(
        host, package, "D", agent, result.ok,
        [&](int kind, int, int64_t maximum, int64_t, int, const std::string&) {
            result.progress.push_back({kind, maximum});
        },
        kTexts, forcePrompt, result.command);
    return result;
}

// The default date is one fixed DOS value that the first test checks back. Date 0 makes the
// extractor skip SetFileDate for that file.
ompack::Entry Entry(const std::string& name, const std::string& data, bool stored = false, uint32_t date = 0x5A8C3A4F)
{
    ompack::Entry entry;
    entry.name = name;
    entry.data = data;
    entry.stored = stored;
    entry.dosDate = date;
    return entry;
}

// Supplies every block a package needs besides its records: a program image, an English settings
// text, and an update descriptor that names Agent.exe.
ompack::Recipe Recipe(const std::vector<std::string>& records)
{
    ompack::Recipe recipe;
    recipe.program = ompack::PeProgram(600);
    recipe.settings = ompack::SettingsText({{"English", {{"s0", "Test"}}}});
    recipe.update = ompack::UpdateDescriptor("http://127.0.0.1/", "p.info", "Agent.exe", "T", false);
    recipe.records = records;
    return recipe;
}

// Makes one record per entry, in order, so entries sharing a name stay separate records.
std::string Package(const std::vector<ompack::Entry>& entries)
{
    std::vector<std::string> records;
    for (const auto& entry : entries)
        records.push_back(ompack::EntryRecord(entry));
    return ompack::Build(Recipe(records));
}

// Deterministic bytes from a linear congruential step per byte, keeping the top 8 bits. The same
// size and seed always give the same data, so tests can rebuild expected contents, such as
// Noise(30000, 9) in the span tests.
std::string Noise(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    for (char& c : data) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return data;
}

class Extraction : public ::testing::Test {
protected:
    // Clears the once-per-process memory of write failures, so each test sees its own first error
    // box.
    void SetUp() override { ForgetWriteFailures(); }
    FakeHost host;
};

// Five entries give a bar range of 5; adding the start and range calls makes 7 progress calls. The
// command joins the command entry's name and its arguments with '*'.
TEST_F(Extraction, WritesEntriesTheirDatesAndTheCommand)
{
    ompack::Entry run = Entry("run.exe", Noise(100000, 1));
    run.command = true;
    run.arguments = "-s -q";
    // Mixes stored and non-stored entries, an empty entry, one in a subfolder and one with date 0.
    host.files["pkg\\setup.exe"] = Package({run, Entry("readme.txt", "plain text", true), Entry("empty.dat", "", true),
                                             Entry("setup\\engine.exe", std::string(300000, 'e')),
                                             Entry("undated.txt", "u", false, 0)});
    const Result r = Extract(host, "pkg\\setup.exe");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.command, "run.exe*-s -q");
    EXPECT_EQ(host.files["D\\run.exe"], run.data);
    EXPECT_EQ(host.files["D\\readme.txt"], "plain text");
    EXPECT_EQ(host.files.count("D\\empty.dat"), 1u);
    EXPECT_EQ(host.files["D\\empty.dat"], "");
    EXPECT_EQ(host.files["D\\setup\\engine.exe"], std::string(300000, 'e'));
    EXPECT_EQ(host.folders.count("D\\setup"), 1u);
    EXPECT_EQ(host.dates["D\\run.exe"], 0x5A8C3A4Fu);
    EXPECT_EQ(host.dates.count("D\\undated.txt"), 0u);
    EXPECT_EQ(host.files.count("D\\Agent.exe"), 0u);   // no agent asked for
    // Start, the bar's range, then one step per file.
    ASSERT_EQ(r.progress.size(), 7u);
    EXPECT_EQ(r.progress[0].kind, 0);
    EXPECT_EQ(r.progress[0].maximum, 0);
    EXPECT_EQ(r.progress[1].kind, 0);
    EXPECT_EQ(r.progress[1].maximum, 5);
    for (size_t i = 2; i < r.progress.size(); ++i)
        EXPECT_EQ(r.progress[i].kind, 1);
}

// a.txt has two records. The first replaces the stale file and the second appends to it, which
// gives "onetwo".
TEST_F(Extraction, EntriesOfOneNameAppendButAStaleFileIsReplaced)
{
    host.folders.insert("D");
    host.files["D\\a.txt"] = "stale bytes from an earlier run";
    host.files["pkg\\setup.exe"] = Package({Entry("a.txt", "one"), Entry("b.txt", "b", true), Entry("a.txt", "two", true)});
    const Result r = Extract(host, "pkg\\setup.exe");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(host.files["D\\a.txt"], "onetwo");
    // Range, then one step for a.txt and one for b.txt.
    EXPECT_EQ(r.progress.size(), 4u);
}

// Names must stay relative. The hostile list has .. segments, roots, drive letters, stream colons,
// device names (also with an extension or inside a folder), trailing dots or spaces, empty
// segments, and characters like < ? or tab. "com10", "cond" and "console.exe" show that device
// names match whole segments, not prefixes.
TEST(EntryNames, OnlyNamesInsideTheFolderAreSafe)
{
    const char* safe[] = {"run.exe", "setup\\engine.exe", "a/b/c.txt", "cond\\x", "console.exe", "com10",
                          ".profile", "a..b", "Setup 2.1\\\xFC.msi"};
    const char* hostile[] = {"..\\evil.exe", "../evil.exe", "a\\..\\..\\evil.exe", "a/../../evil.exe", "\\evil.exe",
                             "/evil.exe", "\\\\server\\share\\evil.exe", "C:\\evil.exe", "C:evil.exe", "x.txt:stream",
                             "CON", "prn.txt", "aux", "NUL.tar.gz", "com1", "COM9.log", "lpt1", "Lpt9.x", "dir\\con", "con.d\\x",
                             "trailing.", "trailing ", "dir.\\x", "dir \\x", "a\\\\b", "dir\\", "", ".", "..",
                             "a<b", "a?b", "tab\tname", "nul .txt", "lpt0.txt", "dir\\COM1.exe", "LPT\xB9\\x"};
    for (const char* name : safe)
        EXPECT_TRUE(IsSafeEntryName(name)) << name;
    for (const char* name : hostile)
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
}

// The cp932 object is created before the checks and stays alive through them. The hostile cases
// show that a lead byte at the end of a name, or before '/', is refused, and that the usual checks
// still apply after a double-byte pair.
TEST(EntryNames, DoubleByteNamesSplitOnlyAtABackslashOfItsOwn)
{
    CodePage932 cp932;
    // 83 5C is katakana so, 95 5C 8E A6 hyouji: their 5Ch is no folder separator.
    const char* safe[] = {"\x83\x5C.txt", "\x95\x5C\x8E\xA6.exe", "dir\\\x83\x5C.txt", "\x83\x5C\\x.txt",
                          "\x95\x5C/\x83\x5C.txt"};
    const char* hostile[] = {"\x83\x5C\\..\\..\\evil.txt", "\x83\x5C\\\\x", "\x83/x.txt", "dir\\\x83",
                             "\x83\x5C\\con", "\x83\x5C:s\\x", "\x83\x5C.\\x"};
    for (const char* name : safe)
        EXPECT_TRUE(IsSafeEntryName(name)) << name;
    for (const char* name : hostile)
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
}

// The only folders are "D" and the pair-named one, so the 5Ch inside each pair split no folder.
// The four files are the package plus three entries.
TEST_F(Extraction, DoubleByteNamesAreStoredAsOneFileEach)
{
    CodePage932 cp932;
    ompack::Entry run = Entry("run.exe", "r");
    run.command = true;
    host.files["pkg\\setup.exe"] =
        Package({run, Entry("\x83\x5C.txt", "so"), Entry("\x95\x5C\\\x83\x5C.txt", "in a folder")});
    const Result r = Extract(host, "pkg\\setup.exe");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.command, "run.exe*");
    EXPECT_EQ(host.files["D\\\x83\x5C.txt"], "so");
    EXPECT_EQ(host.files["D\\\x95\x5C\\\x83\x5C.txt"], "in a folder");
    EXPECT_EQ(host.folders, (std::set<std::string>{"D", "D\\\x95\x5C"}));
    EXPECT_EQ(host.files.size(), 4u);
}

// Each name gets a fresh host, so files from one case cannot mask another. A refused package must
// give no command, put nothing outside D, leave no file holding the payload, and trace a line that
// contains the rejected name.
TEST_F(Extraction, HostileNamesRefuseThePackageAndWriteNothingForThem)
{
    const char* names[] = {"..\\evil.exe", "../evil.exe", "C:\\evil.exe", "\\evil.exe", "x.txt:stream", "CON",
                           "lpt3.txt", "dot.", "blank "};
    for (const char* name : names) {
        FakeHost host;
        ompack::Entry run = Entry("run.exe", "r");
        run.command = true;
        host.files["pkg\\setup.exe"] = Package({run, Entry(name, "payload")});
        const Result r = Extract(host, "pkg\\setup.exe");
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.command, "") << name;
        EXPECT_TRUE(host.Outside().empty()) << name;
        for (const auto& file : host.files)
            EXPECT_NE(file.second, "payload") << name << " wrote " << file.first;
        bool traced = false;
        for (const std::string& line : host.traces)
            traced |= line.find(name) != std::string::npos;
        EXPECT_TRUE(traced) << name;
    }
}

// Each case puts a good run.exe before one damaged victim.bin record. Each case must fail, leave
// no command and no victim.bin, and keep run.exe.
TEST_F(Extraction, DamageStopsWithoutCommandAndRemovesThePartialFile)
{
    const std::string big = Noise(200000, 7);
    const std::string payload = ompack::EntryPayload(Entry("victim.bin", big));
    std::string corrupt = ompack::DeflateStream(payload);
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0x33;
    const std::string cut = ompack::DeflateStream(payload).substr(0, 5000);
    const std::string dictionary = ompack::DictionaryStream(payload, "dictionary");
    // 4 MiB of zeros packs into a small record. With every declared space set to 1 << 20, it
    // inflates past that bound.
    const std::string bomb = ompack::DeflateStream(ompack::EntryPayload(Entry("victim.bin", std::string(4 << 20, 0))));
    // Record takes a signed length; the stored cases pass it negative, and INT32_MIN has no
    // positive counterpart.
    struct Case {
        const char* what;
        std::string record;
        uint32_t space = 0;
    } cases[] = {
        {"corrupt stream", ompack::Record(int32_t(corrupt.size()), corrupt)},
        {"stream cut short", ompack::Record(int32_t(cut.size()), cut)},
        {"dictionary stream", ompack::Record(int32_t(dictionary.size()), dictionary)},
        {"record past its part", ompack::Record(1 << 24, payload)},
        {"stored record past its part", ompack::Record(-(1 << 24), payload)},
        {"length INT32_MIN", ompack::Record(INT32_MIN, payload)},
        {"inflates past the declared space", ompack::Record(int32_t(bomb.size()), bomb), 1 << 20},
    };
    for (const Case& c : cases) {
        FakeHost host;
        ompack::Entry run = Entry("run.exe", "r");
        run.command = true;
        ompack::Recipe recipe = Recipe({ompack::EntryRecord(run), c.record});
        // Every entry of recipe.space gets the case's value, which is 1 MiB only for the bomb
        // case.
        for (uint32_t& space : recipe.space)
            space = c.space;
        host.files["pkg\\setup.exe"] = ompack::Build(recipe);
        const Result r = Extract(host, "pkg\\setup.exe");
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.command, "") << c.what;
        EXPECT_EQ(host.files.count("D\\victim.bin"), 0u) << c.what;
        EXPECT_EQ(host.files["D\\run.exe"], "r") << c.what;   // earlier files stay
    }
}

TEST_F(Extraction, UndeclaredSpaceStillBoundsAnEntry)
{
    // The walk holds only a round of an entry in memory; without declared space a fixed
    // bound still ends an endless one.
    const std::string bomb = ompack::DeflateStream(ompack::EntryPayload(Entry("huge.bin", std::string(16 << 20, 0))));
    ompack::Recipe recipe = Recipe({ompack::Record(int32_t(bomb.size()), bomb)});
    host.files["pkg\\setup.exe"] = ompack::Build(recipe);
    EXPECT_TRUE(Extract(host, "pkg\\setup.exe").ok);   // well within the fixed bound
    // 16 << 20 is 16777216 bytes, all of which must be written.
    EXPECT_EQ(host.files["D\\huge.bin"].size(), size_t(16) << 20);
}

TEST_F(Extraction, ATrailerIsNeverReadAsARecord)
{
    // No entries at all: the walk ends at the trailer.
    host.files["pkg\\setup.exe"] = Package({});
    // Only the package file remains afterwards, and the command stays empty.
    const Result r = Extract(host, "pkg\\setup.exe");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.command, "");
    EXPECT_EQ(host.files.size(), 1u);
}

TEST_F(Extraction, WriteFailuresShowTheirBoxOnceAndStartNothing)
{
    ompack::Entry run = Entry("run.exe", Noise(5000, 3));
    run.command = true;
    host.files["pkg\\setup.exe"] = Package({run, Entry("big.bin", Noise(50000, 4), true), Entry("c.txt", "c")});
    host.diskLeft = 20000;
    Result r = Extract(host, "pkg\\setup.exe");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.command, "");
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    EXPECT_EQ(host.errorBoxes[0], "D\\big.bin<P><P>Unable to save Extracted File!<P><P>"
                                  "There is not enough space on the disk.<P>  Data Size: <T>50000 Bytes<P>"
                                  "  File Size:  <T>15000 Bytes<P>  Bytes Free: <T>0 Bytes");
    // Once per process.
    r = Extract(host, "pkg\\setup.exe");
    EXPECT_EQ(r.command, "");
    EXPECT_EQ(host.errorBoxes.size(), 1u);

    // A fresh host whose D cannot be created still shows the directory box after the write box.
    FakeHost noFolder;
    noFolder.unwritableFolders.insert("D");
    noFolder.files["pkg\\setup.exe"] = host.files["pkg\\setup.exe"];
    r = Extract(noFolder, "pkg\\setup.exe");
    EXPECT_EQ(r.command, "");
    ASSERT_EQ(noFolder.errorBoxes.size(), 1u);
    EXPECT_EQ(noFolder.errorBoxes[0], "D<P><P>Unable to create Directory!<P><P>There is not enough space on the disk.");
}

TEST_F(Extraction, ChecksumRejectedWritesNothing)
{
    ompack::Recipe recipe = Recipe({ompack::EntryRecord(Entry("a.txt", "a"))});
    // givenSum 77 is written as the checksum so the check fails. A files.size() of 1 means only
    // the package exists, and a missing package path also gives ok false.
    recipe.sum = ompack::Sum::Given;
    recipe.givenSum = 77;
    host.files["pkg\\setup.exe"] = ompack::Build(recipe);
    const Result r = Extract(host, "pkg\\setup.exe");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(host.files.size(), 1u);
    FakeHost none;
    EXPECT_FALSE(Extract(none, "pkg\\missing.exe").ok);
}

// A span set: part 1 holds the program, the blocks and the start of split.bin; part 2 the
// middle; part 3 the end and the command.
std::map<std::string, std::string> SpanSet()
{
    std::map<std::string, std::string> parts;
    const std::string split = Noise(30000, 9);
    ompack::Entry run = Entry("run.exe", "r");
    run.command = true;
    for (int part = 1; part <= 3; ++part) {
        // Each part carries its own split.bin record holding a 10000-byte slice of one 30000-byte
        // buffer; only part 3 adds the command entry.
        std::vector<std::string> records{ompack::EntryRecord(Entry("split.bin", split.substr(size_t(part - 1) * 10000, 10000)))};
        if (part == 3)
            records.push_back(ompack::EntryRecord(run));
        ompack::Recipe recipe = Recipe(records);
        // Later parts drop the program, settings and update blocks and set firstBlock to 8.
        if (part > 1) {
            recipe.program.clear();
            recipe.settings.clear();
            recipe.update.clear();
            recipe.firstBlock = 8;
        }
        recipe.flags = part < 3 ? (1 << 1) | (1 << 2) : 1 << 2;
        // Part names end in a three-digit suffix from ZeroPad, ".001" to ".003".
        parts["pkg\\setup.exe." + ZeroPad(part, 3)] = ompack::Build(recipe);
    }
    return parts;
}

TEST_F(Extraction, SpanPartsPresentNeedNoPrompt)
{
    for (const auto& part : SpanSet())
        host.files[part.first] = part.second;
    // Extraction starts at part 1, and the later parts are found by path without asking.
    const Result r = Extract(host, "pkg\\setup.exe.001", "Agent.exe");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.command, "run.exe*");
    EXPECT_TRUE(host.prompts.empty());
    EXPECT_TRUE(host.autoPlaySuppressed);
    EXPECT_EQ(host.files["D\\split.bin"], Noise(30000, 9));
    EXPECT_EQ(host.files.count("D\\Agent.exe"), 1u);   // from part 1 of an ".exe.001" set
    // Start, range, split.bin, part change, part change, run.exe.
    EXPECT_EQ(r.progress.size(), 6u);
}

TEST_F(Extraction, MissingSpanPartIsAskedFor)
{
    const auto parts = SpanSet();
    for (const auto& part : parts)
        if (part.first != "pkg\\setup.exe.002")
            host.files[part.first] = part.second;
    // The first answer is OK while the disk is still missing, the second once it is there.
    host.answers = {true, true};
    // onPrompt adds part 2 during the second prompt, before that answer is read. The first OK
    // therefore finds nothing and asks again.
    host.onPrompt = [&](int n) {
        if (n == 2)
            host.files["pkg\\setup.exe.002"] = parts.at("pkg\\setup.exe.002");
    };
    Result r = Extract(host, "pkg\\setup.exe.001");
    ASSERT_EQ(host.prompts.size(), 2u);
    EXPECT_EQ(host.prompts[0], "Attention: Please insert <B>DISK #2</B> and press OK to continue");
    EXPECT_EQ(r.command, "run.exe*");
    EXPECT_EQ(host.files["D\\split.bin"], Noise(30000, 9));

    FakeHost cancelled;
    for (const auto& part : parts)
        if (part.first != "pkg\\setup.exe.002")
            cancelled.files[part.first] = part.second;
    // Cancel at the first prompt ends extraction with no command.
    cancelled.answers = {false};
    r = Extract(cancelled, "pkg\\setup.exe.001");
    EXPECT_EQ(cancelled.prompts.size(), 1u);
    EXPECT_EQ(r.command, "");

    // Force prompt asks even for a part that is there.
    FakeHost forced;
    for (const auto& part : parts)
        forced.files[part.first] = part.second;
    forced.answers = {true, true};
    // forcePrompt set gives two prompts for this three-part set, although every part is present.
    r = Extract(forced, "pkg\\setup.exe.001", "", true);
    EXPECT_EQ(forced.prompts.size(), 2u);
    EXPECT_EQ(r.command, "run.exe*");
}

TEST_F(Extraction, TruncatedSpanPartStartsNothing)
{
    for (const auto& part : SpanSet())
        host.files[part.first] = part.second;
    std::string& second = host.files["pkg\\setup.exe.002"];
    // Dropping the last 100 bytes of part 2 must fail the whole extraction.
    second.resize(second.size() - 100);
    const Result r = Extract(host, "pkg\\setup.exe.001");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.command, "");
}

TEST_F(Extraction, AgentProgramIsThePackageWithoutItsFiles)
{
    ompack::Recipe recipe = Recipe({ompack::EntryRecord(Entry("a.txt", "a"))});
    recipe.signature = std::string(5000, 'S');   // sets the package-end words
    recipe.createsAgent = 1;
    const std::string package = ompack::Build(recipe);
    // The agent copy is expected only for a path ending in .exe in any case, or .exe.001, and a
    // non-empty agent name. "..\\sub\\Agent.exe" still lands as D\\Agent.exe, while "..\\" writes
    // nothing.
    const struct {
        const char *package, *agent, *written;
    } cases[] = {
        {"pkg\\setup.exe", "Agent.exe", "D\\Agent.exe"},
        {"pkg\\SETUP.EXE", "..\\sub\\Agent.exe", "D\\Agent.exe"},
        {"pkg\\setup.exe.001", "Agent.exe", "D\\Agent.exe"},
        {"pkg\\setup.dat", "Agent.exe", nullptr},
        {"pkg\\setup.exe", "", nullptr},
        {"pkg\\setup.exe", "..\\", nullptr},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.files[c.package] = package;
        EXPECT_TRUE(Extract(host, c.package, c.agent).ok) << c.package;
        size_t files = 0;
        for (const auto& file : host.files)
            files += file.first.compare(0, 2, "D\\") == 0 && file.first != "D\\a.txt";
        EXPECT_EQ(files, c.written ? 1u : 0u) << c.package << " " << c.agent;
        if (!c.written)
            continue;
        const std::string& agent = host.files[c.written];
        // The program and its leading blocks, the end words' low half cleared, then the trailer.
        const size_t leading = recipe.program.size() + 8 + recipe.settings.size() + recipe.update.size();
        ASSERT_EQ(agent.size(), leading + 74);
        std::string expected = package.substr(0, leading);
        expected.replace(252, 4, std::string(4, '\0'));
        EXPECT_EQ(agent.substr(0, leading), expected);
        const size_t end = package.size() - recipe.signature.size();
        std::string trailer = package.substr(end - 74, 74);
        trailer[69] = 1;
        trailer.replace(70, 4, std::string("\x4A\0\0\0", 4));
        EXPECT_EQ(agent.substr(leading), trailer);
        // Bytes 248 to 251 match the package, so only 252 to 255 differ in the leading part.
        EXPECT_EQ(package.substr(248, 4), agent.substr(248, 4));
    }
}

TEST_F(Extraction, RandomDamageNeverEscapesTheFolder)
{
    ompack::Entry run = Entry("run.exe", Noise(20000, 5));
    run.command = true;
    const std::string good = Package({run, Entry("sub\\a.txt", std::string(30000, 'a')), Entry("b.bin", Noise(9000, 6), true)});
    // A fixed seed makes the damage sequence repeatable; only the number of runs varies with
    // machine speed.
    std::mt19937 random(20261212);
    // Runs for three seconds, at least one: every run is checked; how many ran is only shown.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    do {
        std::string damaged = good;
        // Each run changes 1 to 8 random bytes and, one time in four, also truncates the package.
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] = char(random());
        if (random() % 4 == 0)
            damaged.resize(random() % damaged.size());
        FakeHost host;
        host.files["pkg\\setup.exe"] = damaged;
        const Result r = Extract(host, "pkg\\setup.exe", "Agent.exe");
        // The only demands are no file outside D on any run and no command on failure; ok itself
        // may be either value.
        EXPECT_TRUE(host.Outside().empty());
        if (!r.ok) {
            EXPECT_EQ(r.command, "");
        }
        ++runs;
    } while (std::chrono::steady_clock::now() < until);
    std::printf("%d runs\n", runs);
    // Records the run count in the test output.
    RecordProperty("runs", runs);
}

} // namespace
