// The INI run's result lines and error.log entries: long step texts reach both whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "IPMI_INI.h"
#include "testing/TextFiles.h"

namespace {

TEST(IniReport, LongStepTextsReachTheLineAndTheLogWhole)
{
    // The run happens inside a scratch directory, so error.log is created there and read back by
    // name.
    ScopedWorkDir dir("ini_report");
    ASSERT_TRUE(dir.Ok());
    // 22 + 3 * 126 + 2 + 4 = 406 characters, so any fixed-size buffer on the way to the screen or
    // the log would cut the text.
    const std::string text = "WriteConfigSpace: Obs=" + std::string(126, 'A') + "," + std::string(126, 'B') + "," +
                             std::string(126, 'C') + " end";
    // GRet and sDisplay are globals that HandleResult reads; a result of 0 prints the OK prefix.
    GRet = 0;
    sDisplay = text;
    testing::internal::CaptureStdout();
    HandleResult();
    EXPECT_EQ("OK:    " + text + "\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("", ReadFile("error.log")) << "a passing step writes no log";

    // A nonzero result prints the ERROR prefix and appends an entry to error.log; two runs are
    // made to see that the second entry adds to the first.
    GRet = 20;
    for (int run = 1; run <= 2; ++run) {
        testing::internal::CaptureStdout();
        HandleResult();
        EXPECT_EQ("ERROR: " + text + "\n", testing::internal::GetCapturedStdout());
    }
    const std::string log = ReadFile("error.log");
    // The log is read and removed, and the globals are reset, before the assertions, so a failing
    // ASSERT leaves nothing behind for later tests.
    dir.Remove("error.log");
    GRet = 0;
    sDisplay.clear();
    const std::string entry = "  Error=" + text + " R=20\n";
    const size_t first = log.find(entry);
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find(entry, first + entry.size())) << "the second entry follows the first";
    // The log starts with a newline and a [VESTRIMO] section carrying the version, ahead of the
    // entries.
    EXPECT_EQ(0u, log.find("\n[VESTRIMO]\n  Version="));
}

}  // namespace
