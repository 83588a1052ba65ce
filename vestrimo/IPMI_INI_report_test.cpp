// The INI run's result lines and error.log entries: long step texts reach both whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "IPMI_INI.h"

namespace {

// Runs the test body in a fresh directory of its own.
class IniReport : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so pattern then names the new directory; the test
    // moves into it so that the error.log written by HandleResult lands there.
    void SetUp() override
    {
        char pattern[] = "/tmp/ini_report_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        ASSERT_NE(nullptr, getcwd(saved_, sizeof saved_));
        ASSERT_EQ(0, chdir(dir_.c_str()));
    }
    // error.log is removed first because rmdir removes only an empty directory; GRet and sDisplay
    // are reset so no later test inherits this one's result.
    void TearDown() override
    {
        remove((dir_ + "/error.log").c_str());
        EXPECT_EQ(0, chdir(saved_));
        rmdir(dir_.c_str());
        GRet = 0;
        sDisplay.clear();
    }
    // Reads error.log from the current directory whole; when the file is absent the result is
    // empty.
    static std::string Log()
    {
        std::ifstream in("error.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string dir_;
    char saved_[4096];
};

TEST_F(IniReport, LongStepTextsReachTheLineAndTheLogWhole)
{
    // The text is 22 + 3 × 126 + 2 + 4 = 406 characters long, and every check below compares it
    // whole.
    const std::string text = "WriteConfigSpace: Obs=" + std::string(126, 'A') + "," + std::string(126, 'B') + "," +
                             std::string(126, 'C') + " end";
    GRet = 0;
    sDisplay = text;
    testing::internal::CaptureStdout();
    HandleResult();
    EXPECT_EQ("OK:    " + text + "\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, fopen("error.log", "r")) << "a passing step writes no log";

    GRet = 20;
    // Two failing runs: the log must keep both entries, not only the last.
    for (int run = 1; run <= 2; ++run) {
        testing::internal::CaptureStdout();
        HandleResult();
        EXPECT_EQ("ERROR: " + text + "\n", testing::internal::GetCapturedStdout());
    }
    const std::string log = Log();
    const std::string entry = "  Error=" + text + " R=20\n";
    const size_t first = log.find(entry);
    ASSERT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find(entry, first + entry.size())) << "the second entry follows the first";
    // The log starts at offset 0 with the [VESTRIMO] header and its Version line.
    EXPECT_EQ(0u, log.find("\n[VESTRIMO]\n  Version="));
}

}  // namespace
