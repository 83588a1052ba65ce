/*
 * Tests for macro expansion in installer paths and texts: folder macros and their separator rules,
 * name and host values, user macro tables, date formats, ".." collapsing and the service folder
 * list. FakeHost gives fixed answers for every machine lookup and counts folder lookups. The
 * Macros fixture sets the install folders before each test and clears install folders, user macros
 * and service folders after it, because these settings are global and would carry over between
 * tests. The bare helpers ReplaceDirMacro, ExpandUserMacros and ExpandDate are tested directly,
 * without the host.
 */
#include "OmMacros.h"

#include "OmUtils.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace om;

// A machine with fixed folders and names; counts folder lookups.
class FakeHost : public MacroHost {
public:
    // A name missing from a map yields an empty string through operator[], which is how unknown
    // folders and values read as empty.
    std::map<std::string, std::string> folders = {
        {"WinDir", "C:\\Windows"},        {"WinSysDir", "C:\\Windows\\system32"},
        {"WinSys32Dir", "C:\\Windows\\system32"}, {"WinSys16Dir", "C:\\Windows\\system"},
        {"ProgramFilesDir", "C:\\Program Files"}, {"CommonFilesDir", "C:\\Program Files\\Common Files"},
        {"SrcDir", "D:\\Setup"},          {"OriginDir", "E:\\Media"},
        {"TempDir", "C:\\Temp"},          {"UserDesktopDir", "C:\\Users\\ann\\Desktop"},
        {"FontDir", "C:\\Windows\\Fonts"}, {"StartMenuDir", "C:\\Start"},
    };
    std::map<std::string, std::string> system = {{"LoggedUserName", "ann"},  {"UserName", "Ann Owner"},
                                                 {"CompanyName", "Acme"},    {"ComputerName", "PC1"},
                                                 {"CurrentDomainName", "DOM"}};
    std::map<std::string, std::string> hostValues;
    // Counts calls to Folder, so a test can check that folders are looked up only when their macro
    // is named.
    int lookups = 0;
    double now = EncodeDayValue({2026, 3, 7, 14, 5, 9, 0});

    std::string SystemValue(const std::string& name) override { return system[name]; }
    std::string HostValue(const std::string& name) override { return hostValues[name]; }
    std::string Folder(const std::string& name) override
    {
        ++lookups;
        return folders[name];
    }
    double Now() override { return now; }
    std::string DateSeparator() override { return "."; }
    std::string MonthName(int month) override { return month == 3 ? "March" : "Month"; }
    std::string FullPath(const std::string& path) override
    {
        // Enough of the system's expansion for the cases below.
        std::string p = path;
        // Each "\.." is removed together with the path component before it. For "C:\a\..\b", at =
        // 4 and cut = 2, so five characters are erased, leaving "C:\b".
        for (size_t at; (at = p.find("\\..")) != std::string::npos;) {
            const size_t cut = p.rfind('\\', at - 1);
            p.erase(cut, at + 3 - cut);
        }
        return p;
    }
};

class Macros : public ::testing::Test {
protected:
    // The three install folders feed the InstallDir-style macros used in the cases below.
    void SetUp() override { SetInstallDirs("C:\\App", "C:\\Common", "C:\\Aux"); }
    void TearDown() override
    {
        SetInstallDirs("", "", "");
        SetUserMacros("");
        SetServiceFolders("");
    }
    // Expands with a backslash separator and all three flags on.
    std::string Expand(const std::string& text) { return ExpandMacrosWith(host, text, "\\", true, true, true); }
    FakeHost host;
};

TEST(DirMacro, SeparatorRules)
{
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"<WinDir>Tool\\run.exe", "C:\\Windows\\Tool\\run.exe"},
        {"<WinDir>\\Tool", "C:\\Windows\\\\Tool"},   // doubled here, collapsed by the expander
        {"<WinDir>", "C:\\Windows"},
        {"<WinDir> /x", "C:\\Windows /x"},
        {"|<WinDir>|<SrcDir>|", "|C:\\Windows|<SrcDir>|"},
        {"<windir>a", "C:\\Windows\\a"},
        {"<WinDir>x <WinDir>", "C:\\Windows\\x C:\\Windows"},   // each occurrence decides
        {"a<WinDir><WinDir>", "aC:\\Windows\\C:\\Windows"},
        {"<<WinDir><", "<C:\\Windows\\<"},   // "<" is never a list separator
        {"no macro", "no macro"},
    };
    // A separator is added only when the macro is followed directly by something other than a
    // separator, a space, a "|" or the end. The macro name matches without regard to case.
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceDirMacro(c.text, "<WinDir>", "C:\\Windows", "\\"), c.expected) << c.text;
}

TEST_F(Macros, FolderMacros)
{
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"<ProgramFilesDir>Tool\\run.exe", "C:\\Program Files\\Tool\\run.exe"},
        {"<ProgramFilesDir>\\Tool\\run.exe", "C:\\Program Files\\Tool\\run.exe"},
        {"|<WinDir>|<SrcDir>|", "|C:\\Windows|D:\\Setup|"},
        {"<windir>\\notepad.exe", "C:\\Windows\\notepad.exe"},
        {"<InstallDir>bin\\a.exe", "C:\\App\\bin\\a.exe"},
        {"<Application Folder>bin <InstallDir>x", "C:\\App\\bin x"},   // long name drops the short ones
        {"<AbsoluteDir>C:\\x", "C:\\x"},
        {"<InstallDrive>x <WinDisk>", "C:\\x C:"},
        {"<OriginDrive>setup.exe", "E:\\setup.exe"},
        {"<RunTimeDir_3>", ""},
        {"<UserDesktopDir>a.lnk", "C:\\Users\\ann\\Desktop\\a.lnk"},
        {"<ServiceDir>svc.exe", "D:\\Setup\\svc.exe"},
        {"<TempDir>", "C:\\Temp"},
        {"<Unknown>\\x", "<Unknown>\\x"},
        {"C:\\\\no\\\\macros", "C:\\\\no\\\\macros"},   // unchanged text is not collapsed
    };
    // "<ServiceDir>" falls back to the source folder, "<RunTimeDir_3>" expands to nothing, and an
    // unknown macro is left as it stands.
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(Macros, FoldersAreLookedUpOnlyWhenNamed)
{
    EXPECT_EQ(Expand("<WinDir>a"), "C:\\Windows\\a");
    // Exactly one folder lookup is made for the one folder macro named.
    EXPECT_EQ(host.lookups, 1);
    host.lookups = 0;
    EXPECT_EQ(Expand("plain <text>"), "plain <text>");
    EXPECT_EQ(host.lookups, 0);
}

TEST_F(Macros, NamesAndHostValues)
{
    host.hostValues["ProjectName"] = "Torq";
    EXPECT_EQ(Expand("<LoggedUserName>@<ComputerName> <username>/<CompanyName>/<CurrentDomainName>"),
              "ann@PC1 Ann Owner/Acme/DOM");
    // Unset values expand to empty or to 0, as these four do.
    EXPECT_EQ(Expand("<ProjectName>:<EnteredUserName>:<LastExecutableExitCode>:<ReqFreeDiskSpaceMB>"),
              "Torq::0:0");
    // Without path macros the folders stay.
    EXPECT_EQ(ExpandMacrosWith(host, "<WinDir>\\x <UserName>", "\\", false, false, false), "<WinDir>\\x Ann Owner");
}

TEST_F(Macros, UserMacrosFromTheTable)
{
    // A table entry has the form "|<name>=value|" and is matched without regard to case. A value
    // that names its own macro is not expanded again, so "<self>" becomes "<Self>x" and not an
    // endless chain.
    SetUserMacros("|<Tool>=run.exe|<Self>=<Self>x|");
    EXPECT_EQ(Expand("<WinDir><Tool> <self>"), "C:\\Windows\\run.exe <Self>x");
    EXPECT_EQ(ExpandUserMacros("a<b <Tool>", "|<Tool>=T|"), "a<b <Tool>");   // "<b <Tool>" is one token
    EXPECT_EQ(ExpandUserMacros("<x", "|<x>=1|"), "<x");
}

TEST(DateMacro, Formats)
{
    const double now = EncodeDayValue({2026, 3, 7, 14, 5, 9, 0});
    const std::string months[12] = {"Jan", "Feb", "March", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"<Date=#>", "07/March/2026"},
        {"<Date=0>", "9563"},
        {"<Date=1>", "07-03-26"},
        {"<Date=2>", "03-07-26"},
        {"<Date=3>", "26-03-07"},
        {"<Date=4>", "07-03-2026"},
        {"<Date=5>", "03-07-2026"},
        {"log_<date=6>.txt", "log_2026-03-07.txt"},
        {"<Date=7>", "2026-03-07 14:05:09"},
        {"<Date=9>", "<Date=9>"},
        {"<Date=6", "<Date=6"},
        {"<Date=", "<Date="},
        {"<Date=6>|<Date=1>", "2026-03-07|<Date=1>"},   // only the first date macro counts
    };
    // Format "#" uses the separator and month names passed in. Format 0 counts days since
    // 2000-01-01: 2026-03-07 14:05 is about 9562.59 days, rounded to 9563. An unknown format or an
    // unclosed macro stays as written.
    for (const auto& c : cases)
        EXPECT_EQ(ExpandDate(c.text, now, "/", months), c.expected) << c.text;
    // Day count rounds: noon of 2000-01-01 is half a day later.
    EXPECT_EQ(ExpandDate("<Date=0>", EncodeDayValue({2000, 1, 1, 11, 0, 0, 0}), "/", months), "0");
    EXPECT_EQ(ExpandDate("<Date=0>", EncodeDayValue({2000, 1, 1, 13, 0, 0, 0}), "/", months), "1");
}

TEST_F(Macros, DateThroughTheExpanderUsesTheLocale)
{
    // Through the expander, the separator and month name come from the host: "." and "March".
    EXPECT_EQ(Expand("<Date=#>"), "07.March.2026");
}

TEST_F(Macros, DotDotPaths)
{
    // ".." is collapsed through the host's FullPath, in a single path and in each item of a "|" or
    // "," list. With the first flag off it is left alone.
    EXPECT_EQ(Expand("<WinDir>\\system32\\..\\notepad.exe"), "C:\\Windows\\notepad.exe");
    EXPECT_EQ(Expand("|C:\\a\\..\\b|C:\\c|"), "|C:\\b|C:\\c|");
    EXPECT_EQ(Expand(",C:\\a\\..\\b,x,"), ",C:\\b,x,");
    EXPECT_EQ(ExpandMacrosWith(host, "C:\\a\\..\\b", "\\", false, true, true), "C:\\a\\..\\b");
}

TEST_F(Macros, ServiceFolderListPicksTheMatchingFolder)
{
    // "<ServiceDir>" takes the folder of the list entry whose file name matches the name that
    // follows. With no match it falls back to the source folder.
    SetServiceFolders("|F:\\Svc\\svc.exe|");
    EXPECT_EQ(Expand("<ServiceDir>\\svc.exe"), "F:\\Svc\\svc.exe");
    EXPECT_EQ(Expand("<ServiceDir>\\other.exe"), "D:\\Setup\\other.exe");
}

TEST(Seconds, SinceTheDayValueEpoch)
{
    // Day values are multiplied by 86400 and rounded to the nearest second: 1.5 days is 129600,
    // 1.499 s gives 1 and 1.500 s gives 2.
    EXPECT_EQ(DaySeconds(0), 0);
    EXPECT_EQ(DaySeconds(1.5), 129600);
    EXPECT_EQ(DaySeconds(EncodeDayValue({1899, 12, 30, 0, 0, 1, 499})), 1);
    EXPECT_EQ(DaySeconds(EncodeDayValue({1899, 12, 30, 0, 0, 1, 500})), 2);
    // Read between two readings of the local clock, however far apart a busy machine puts them.
    const double before = NowLocal() * 86400.0;
    const int64_t now = NowSeconds();
    const double after = NowLocal() * 86400.0;
    // The one-second margin on each side allows for that rounding.
    EXPECT_GE(static_cast<double>(now), before - 1.0);
    EXPECT_LE(static_cast<double>(now), after + 1.0);
}

} // namespace
