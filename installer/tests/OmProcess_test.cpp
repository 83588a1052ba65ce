/*
 * Unit checks, under gtest, of the process helpers that need no running system: building a command
 * line and its start error text, the polling interval of captured runs, reading "tasklist /FO csv"
 * output and "|name=id|" process lists, the collector that gathers window records per program, and
 * the analyzer that scores windows to pick a main one. Each test feeds fixed strings or fake
 * window tables, so no process is started. The window chooser is driven through a helper that
 * walks owner chains in a map and answers the analyzer's callbacks from it.
 */
#include "OmProcess.h"

#include "OmSUB.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace om;

// The cases expect quotes around the program only when its path holds a blank. Quotes given on a
// blank-free path are taken off. The arguments follow after one space, and nothing is added when
// they are empty.
TEST(CommandLine, ProgramQuotedOnlyWhenItHoldsABlank)
{
    const struct {
        const char *command, *arguments, *expected;
    } cases[] = {
        {"C:\\Program Files\\Tool\\run.exe", "", "\"C:\\Program Files\\Tool\\run.exe\""},
        {"\"C:\\Program Files\\Tool\\run.exe\"", "/q", "\"C:\\Program Files\\Tool\\run.exe\" /q"},
        {"\"C:\\Tool\\run.exe\"", "", "C:\\Tool\\run.exe"},
        {"tasklist.exe", "/FO csv", "tasklist.exe /FO csv"},
        // The caller's own inner quoting stays as given.
        {"\"C:\\My Tools\\\"run.exe", "-x", "\"C:\\My Tools\\\"run.exe -x"},
        {"cmd.exe", "/c \"echo a b\"", "cmd.exe /c \"echo a b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLineOf(c.command, c.arguments), c.expected) << c.command;
}

// A failed line longer than 256 characters is cut to 256 before " --- " and the message: 300 x's
// give 256 x's plus " --- File not found.". A line of kMaxCommandLine characters still gets that
// form, 256 + 5 + 1 = 262 characters long, while 40000 characters give the fixed too-long text.
TEST(CommandLine, StartErrorTextIsBounded)
{
    const std::string line(300, 'x');
    EXPECT_EQ(StartErrorText(line, "File not found."), std::string(256, 'x') + " --- File not found.");
    EXPECT_EQ(StartErrorText("a.exe", "No."), "a.exe --- No.");
    EXPECT_EQ(StartErrorText(std::string(40000, 'x'), "whatever"), "Command line is too long");
    EXPECT_EQ(StartErrorText(std::string(kMaxCommandLine, 'x'), "m").size(), 256u + 6);
}

// Without new output the interval stays as it is. Each pass with output takes 10 off, 100 → 90 …
// 10, and from then on it holds at 10 however often output comes. A value already below 10 is kept
// unchanged.
TEST(CommandLine, PollIntervalShrinksOnlyAfterOutput)
{
    unsigned interval = 100;
    EXPECT_EQ(NextPollInterval(interval, false), 100u);
    std::vector<unsigned> seen;
    for (int pass = 0; pass < 12; ++pass)
        seen.push_back(interval = NextPollInterval(interval, true));
    EXPECT_EQ(seen, (std::vector<unsigned>{90, 80, 70, 60, 50, 40, 30, 20, 10, 10, 10, 10}));
    EXPECT_EQ(NextPollInterval(1, true), 1u);   // with a callback it starts below the floor
}

// Output as "tasklist /FO csv" writes it.
const char kTasklist[] =
    "\r\n\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n"
    "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
    "\"System\",\"4\",\"Services\",\"0\",\"1,204 K\"\r\n"
    "\"explorer.exe\",\"3120\",\"Console\",\"1\",\"95,432 K\"\r\n"
    "\"Setup Tool.exe\",\"4410\",\"Console\",\"1\",\"9,000 K\"\r\n"
    "\"a,b.exe\",\"5000\",\"Console\",\"1\",\"1 K\"\r\n"
    "\"EXPLORER.EXE\",\"6000\",\"Console\",\"1\",\"1 K\"\r\n";

TEST(Tasklist, RecordsGiveImageAndId)
{
    // The blank first line yields no entry, but the heading line does, and its id reads as 0. Six
    // processes plus the heading make seven entries.
    const std::vector<TasklistEntry> entries = ParseTasklist(kTasklist);
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].image, "Image Name");
    EXPECT_EQ(entries[0].pid, 0);
    EXPECT_EQ(entries[3].image, "explorer.exe");
    EXPECT_EQ(entries[3].pid, 3120);
    // A comma inside a quoted name does not shift the id column.
    EXPECT_EQ(entries[5].image, "a,b.exe");
    EXPECT_EQ(entries[5].pid, 5000);
}

// The cases show that only the file name part of the wanted program counts, with quotes and outer
// blanks dropped and case ignored. explorer.exe therefore matches both 3120 and 6000, and the
// earlier line, 3120, wins.
TEST(Tasklist, FirstMatchingLineWithAnId)
{
    const struct {
        const char* program;
        int64_t pid;
    } cases[] = {
        {"C:\\Windows\\explorer.exe", 3120},   // the file name counts; first line wins
        {"\"Explorer.exe\"", 3120},
        {"  setup tool.exe ", 4410},
        {"a,b.exe", 5000},
        {"System Idle Process", 0},   // id 0 is no process
        {"Image Name", 0},            // the heading has no id
        {"missing.exe", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PidFromTasklist(kTasklist, c.program), c.pid) << c.program;
    EXPECT_EQ(PidFromTasklist("", "explorer.exe"), 0);
    EXPECT_EQ(PidFromTasklist("explorer.exe,12\nother.exe,13", "other.exe"), 13);   // bare line ends
    EXPECT_EQ(PidFromTasklist("\"explorer.exe\"", "explorer.exe"), 0);            // no id column
}

// The list holds "|name=id|" fields and is searched from its end, so run.exe finds RUN.EXE=12
// before run.exe=10. A wanted full path also matches through the short form the callback returns:
// the long and the short path both map to C:\PROGRA~1\Tool\run.exe, giving 13.
TEST(ProcessList, SearchedFromTheEnd)
{
    const std::map<std::string, std::string> shortForms = {
        {"C:\\Program Files\\Tool\\run.exe", "C:\\PROGRA~1\\Tool\\run.exe"},
        {"C:\\PROGRA~1\\Tool\\run.exe", "C:\\PROGRA~1\\Tool\\run.exe"},
    };
    // The fake lookup returns an empty string for any path not in the map.
    const auto shortForm = [&](const std::string& path) {
        const auto it = shortForms.find(path);
        return it == shortForms.end() ? std::string() : it->second;
    };
    const std::string list = "|System Idle Process=0|run.exe=10|x.exe=11|RUN.EXE=12|C:\\PROGRA~1\\Tool\\run.exe=13|";
    EXPECT_EQ(PidFromProcessList(list, "run.exe", shortForm), 12);
    EXPECT_EQ(PidFromProcessList(list, "C:\\Program Files\\Tool\\run.exe", shortForm), 13);
    // D:\x.exe is in no field as a whole, but its file name x.exe matches x.exe=11.
    EXPECT_EQ(PidFromProcessList(list, "D:\\x.exe", shortForm), 11);
    EXPECT_EQ(PidFromProcessList(list, "none.exe", shortForm), 0);
    // Names without short forms never meet through the empty short form.
    EXPECT_EQ(PidFromProcessList("|a.exe=5|", "b.exe", shortForm), 0);
    EXPECT_EQ(PidFromProcessList("|a.exe|", "a.exe", nullptr), 0);   // bare names carry no id
}

TEST(ProcessList, FullPathOnlyTellsProgramsOfOneNameApart)
{
    const std::string fullPaths = "|C:\\App\\run.exe=20|D:\\Other\\run.exe=21|C:\\App\\RUN.EXE=22|";
    const struct {
        const char* wanted;
        int64_t pid;
    } cases[] = {
        {"C:\\App\\run.exe", 22},
        {"D:\\Other\\run.exe", 21},
        {" d:\\other\\RUN.exe ", 21},
        {"E:\\Elsewhere\\run.exe", 0},
        {"run.exe", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PidFromProcessList(fullPaths, c.wanted, nullptr, true), c.pid) << c.wanted;
    // File names alone cannot tell them apart: the plain search takes the last of the name.
    EXPECT_EQ(PidFromProcessList("|run.exe=20|run.exe=21|", "C:\\App\\run.exe", nullptr), 21);
}

// Builds a window record with class "Cls". Only pid, program, handle, title and visibility are
// varied by the tests.
WindowRecord Window(int64_t pid, const std::string& exe, uintptr_t handle, const std::string& title = "t",
                    bool visible = true)
{
    return {pid, exe, "Cls", handle, 7, title, visible};
}

// Without "all", a second window of a.exe, even spelt A.EXE, adds no entry, so the lists hold one
// field per program. ProgramList(true,false) pairs names with process ids and (false,true) pairs
// them with window handles, while Visible gives 1 or 0 per entry. With "all", both windows of
// a.exe are kept.
TEST(WindowCollector, EachProgramOnceUnlessAll)
{
    TProcessData once(false, "*", -1);
    EXPECT_TRUE(once.Add(Window(10, "a.exe", 100)));
    EXPECT_TRUE(once.Add(Window(10, "A.EXE", 101)));
    EXPECT_TRUE(once.Add(Window(20, "b.exe", 200, "", false)));
    EXPECT_EQ(once.FileNames(), "|a.exe|b.exe|");
    EXPECT_EQ(once.ProgramList(true, false), "|a.exe=10|b.exe=20|");
    EXPECT_EQ(once.ProgramList(false, true), "|a.exe=100|b.exe=200|");
    EXPECT_EQ(once.Visible(), "|1|0|");

    TProcessData all(true, "a.exe", 10);
    EXPECT_TRUE(all.Add(Window(10, "a.exe", 100)));
    EXPECT_TRUE(all.Add(Window(10, "a.exe", 101)));
    EXPECT_EQ(SUB::Count(all.Handles()), 2);
}

// Add returns false once a window belongs to the searched program or the searched process id. The
// program is matched by file name without case, even when the window's program has a folder in
// front. Earlier windows return true.
TEST(WindowCollector, StopsAtTheSearchedProgramOrProcess)
{
    TProcessData byName(false, "b.exe", -1);
    EXPECT_TRUE(byName.Add(Window(10, "a.exe", 100)));
    EXPECT_FALSE(byName.Add(Window(20, "C:\\x\\B.exe", 200)));
    TProcessData byId(false, "", 20);
    EXPECT_TRUE(byId.Add(Window(10, "a.exe", 100)));
    EXPECT_FALSE(byId.Add(Window(20, "b.exe", 200)));
}

// The title "left|right" contains the field separator, yet the title list still counts two fields
// and the pid list keeps 20 in field 1, so all lists stay aligned by index.
TEST(WindowCollector, SeparatorInATitleKeepsTheListsInStep)
{
    TProcessData data(false, "*", -1);
    data.Add(Window(10, "a.exe", 100, "left|right"));
    data.Add(Window(20, "b.exe", 200, "plain"));
    EXPECT_EQ(SUB::Count(data.Titles()), 2);
    EXPECT_EQ(SUB::GetField(data.Titles(), 0), "left|right");
    EXPECT_EQ(SUB::GetField(data.Titles(), 1), "plain");
    EXPECT_EQ(SUB::GetField(data.Pids(), 1), "20");
    // Over-long class names and titles are cut at their limits.
    TProcessData longText(true, "*", -1);
    WindowRecord w = Window(1, "c.exe", 1, std::string(kTitleLimit + 50, 't'));
    w.className = std::string(2000, 'c');
    longText.Add(w);
    EXPECT_EQ(SUB::GetField(longText.Titles(), 0).size(), kTitleLimit);
    EXPECT_EQ(SUB::GetField(longText.ClassNames(), 0).size(), kClassNameLimit);
}

// A window table for the chooser: owner, title, visibility by handle.
struct FakeWindow {
    // owner is the handle of the owning window, 0 for none; title and visible are what the
    // chooser's callbacks report for that handle.
    uintptr_t owner;
    bool title, visible;
};

// Adds the handles in the given order and lets the analyzer choose, using three callbacks backed
// by the table: top owner, has title, is visible. The optional scores come back in the order the
// windows were added.
uintptr_t ChooseAmong(const std::map<uintptr_t, FakeWindow>& table, const std::vector<uintptr_t>& order,
                      std::vector<uint16_t>* scores = nullptr)
{
    TAnalizer analizer;
    analizer.Clear();
    for (uintptr_t w : order)
        analizer.Add(w);
    // Follows owner links until a window is missing from the table or has no owner. The 100-step
    // bound keeps a looping table from hanging the test.
    const auto topOwner = [&](uintptr_t w) {
        for (int depth = 0; depth < 100; ++depth) {
            const auto it = table.find(w);
            if (it == table.end() || it->second.owner == 0)
                break;
            w = it->second.owner;
        }
        return w;
    };
    const uintptr_t best = analizer.Choose(topOwner, [&](uintptr_t w) { return table.at(w).title; },
                                           [&](uintptr_t w) { return table.at(w).visible; });
    if (scores)
        *scores = analizer.Scores();
    return best;
}

// The expected scores agree with 4 for a window that is its own top owner, 4 more for each other
// added window whose chain ends at it, and 3 for a titled visible one. Window 1 gets 4+4=8 and
// window 2 gets 3; in the chain, 3 gets 4+4+4=12. Window 9's owner 99 was never added, so 9 scores
// nothing and 0 comes back.
TEST(MainWindow, ScoresFollowOwnersTitlesAndVisibility)
{
    std::vector<uint16_t> scores;
    // An invisible untitled owner and its visible titled window: the owner wins 8 to 3.
    EXPECT_EQ(ChooseAmong({{1, {0, false, false}}, {2, {1, true, true}}}, {1, 2}, &scores), 1u);
    EXPECT_EQ(scores, (std::vector<uint16_t>{8, 3}));
    // Two equal windows: the first collected wins.
    EXPECT_EQ(ChooseAmong({{5, {0, true, true}}, {6, {0, true, true}}}, {5, 6}, &scores), 5u);
    EXPECT_EQ(scores, (std::vector<uint16_t>{7, 7}));
    // A window owned by another process's window, untitled and hidden, is never chosen.
    EXPECT_EQ(ChooseAmong({{9, {99, false, false}}, {99, {0, true, true}}}, {9}), 0u);
    // Owner chains count at their end: 3 owns 4 owns 5.
    EXPECT_EQ(ChooseAmong({{3, {0, false, false}}, {4, {3, true, true}}, {5, {4, true, true}}}, {5, 4, 3}, &scores),
              3u);
    EXPECT_EQ(scores, (std::vector<uint16_t>{3, 3, 12}));
}

// Once the table holds kMaxWindows windows, a further Add is refused and the count stays. With
// every top owner being window 1, that window gets 4 for itself, 3 for title and visibility, and 4
// for each of the other kMaxWindows − 1 windows: kMaxWindows·4 + 3 in a uint16_t score.
TEST(MainWindow, AnalyzerHoldsAtMostItsTable)
{
    TAnalizer analizer;
    for (uintptr_t w = 1; w <= TAnalizer::kMaxWindows; ++w)
        EXPECT_TRUE(analizer.Add(w));
    EXPECT_FALSE(analizer.Add(99999));
    EXPECT_EQ(analizer.Count(), TAnalizer::kMaxWindows);
    // All windows owned by the first: its score still fits.
    const uintptr_t best = analizer.Choose([](uintptr_t) { return uintptr_t(1); }, [](uintptr_t) { return true; },
                                           [](uintptr_t) { return true; });
    EXPECT_EQ(best, 1u);
    EXPECT_EQ(analizer.Scores()[0], TAnalizer::kMaxWindows * 4 + 3);
}

} // namespace
