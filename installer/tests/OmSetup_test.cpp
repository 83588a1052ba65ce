/*
 * Tests the setup helpers that format sizes in megabytes, name the setup folder, strip switches
 * from a command line, build the line that starts the unpacked program, and pick another drive for
 * temporary files.
 */
#include "OmSetup.h"

#include <gtest/gtest.h>

namespace {

using namespace om;

TEST(SetupTexts, MegabytesAndFolderName)
{
    // Exactly 10 MB keeps two decimals and one byte more drops to one; half a megabyte shows
    // three, and zero or negative sizes print 0.000.
    const struct {
        double bytes;
        const char* text;
    } cases[] = {{226999581, "216.5"}, {5242880, "5.00"}, {524288, "0.500"}, {0, "0.000"}, {-5, "0.000"},
                 {10485760, "10.00"}, {10485761, "10.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatMB(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(SetupFolderName(0x5B8C5A4F), "SETUP_23119");
}

// The switch goes together with its value and one blank; a quoted value goes whole, even when it
// holds ' /', and every repeat is removed.
TEST(SetupTexts, RemoveSwitchTakesValueAndBlank)
{
    const struct {
        const char *line, *switchText, *expected;
    } cases[] = {
        {"a.exe /SpanCdLvl=2 /q", "/SpanCdLvl=", "a.exe /q"},
        {"a.exe /q /SpanCdLvl=2", "/SpanCdLvl=", "a.exe /q"},
        {"a.exe /SpanDiskFName1=\"C:\\a b\\s.exe.001\" /x", "/SpanDiskFName1=", "a.exe /x"},
        {"a.exe /SpanDiskFName1=\"C:\\a /b\\s.exe.001\" /x", "/SpanDiskFName1=", "a.exe /x"},
        {"a.exe /SpanCdLvl=2 /SpanCdLvl=1", "/SpanCdLvl=", "a.exe"},
        {"a.exe /other", "/SpanCdLvl=", "a.exe /other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveSwitch(c.line, c.switchText), c.expected) << c.line;
}

TEST(SetupTexts, StartedProgramLine)
{
    const std::string folder = "C:\\tmp dir\\SETUP_1";
    // The '*' in the program text marks where the passed switches go; the text is trimmed, joined
    // to the folder and quoted, and /TH_ID and /OriginExe follow.
    EXPECT_EQ(StartedProgramLine(folder, " setup\\engine.exe * -x ", "/q", "_12", "C:\\dl\\setup.exe", false),
              "\"C:\\tmp dir\\SETUP_1\\setup\\engine.exe\" /q -x /TH_ID=_12 /OriginExe=\"C:\\dl\\setup.exe\"");
    // A Y_ copy passes the origin on and its span switches stay behind.
    EXPECT_EQ(StartedProgramLine(folder, "run.exe*", "a /SpanCdLvl=2 /SpanDiskFName1=\"C:\\x y\\s.exe.001\" "
                                         "/OriginExe=\"C:\\o.exe\"", "_3", "C:\\tmp\\Y_s.exe", true),
              "\"C:\\tmp dir\\SETUP_1\\run.exe\" a /OriginExe=\"C:\\o.exe\" /TH_ID=_3 /AutoUpdateProg");
    // A folder ending in '\' gets no second one, and empty switches leave no extra blanks.
    EXPECT_EQ(StartedProgramLine("C:\\T\\", "run.exe", "", "_3", "C:\\s.exe", false),
              "\"C:\\T\\run.exe\" /TH_ID=_3 /OriginExe=\"C:\\s.exe\"");
}

TEST(SetupTexts, AnotherDriveWhenTheTemporaryOneIsShort)
{
    const double mb = 1048576;
    // 10 MB free on C, the temporary drive; D has more: the files go to D.
    EXPECT_EQ(ChooseDriveLetter({{'C', 10 * mb}, {'D', 900 * mb}, {'E', 0}}), 'D');
    EXPECT_EQ(AltDriveFolder('D', 'C', false), "D:\\TEMP");
    // The flag adds a second TEMP level.
    EXPECT_EQ(AltDriveFolder('D', 'c', true), "D:\\TEMP\\TEMP");
    // Ties keep the earlier drive; no noted space never wins; the temporary drive itself
    // gives no alternative.
    EXPECT_EQ(ChooseDriveLetter({{'C', 5 * mb}, {'D', 5 * mb}}), 'C');
    EXPECT_EQ(ChooseDriveLetter({{'C', 0}, {'D', -1}}), 0);
    EXPECT_EQ(AltDriveFolder('C', 'C', false), "");
    EXPECT_EQ(AltDriveFolder(0, 'C', false), "");
}

} // namespace
