#include "rootfs.h"
#include "standin.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

class Scenario : public ::testing::Test {
protected:
    // The temporary stream closes at the end of the statement, so the next lookup sees the whole
    // file.
    void write(const std::string &text) { std::ofstream(root_ + "/var/standin/lib.json") << text; }
    // Declared before root_, so it is built first and root_ can copy its path.
    TempRoot tmp_{"/var", "/var/standin"};
    const std::string root_ = tmp_.path();
};

TEST(RootFs, PutsTheRootInFrontOfFixedPaths)
{
    struct Case {
        const char *root; // nullptr: unset
        const char *expected;
    } cases[] = {
        {nullptr, "/var/x"}, {"", "/var/x"}, {"/tmp/r", "/tmp/r/var/x"}, {"/tmp/r///", "/tmp/r/var/x"},
    };
    // The last case checks that all trailing slashes go before the fixed path is appended.
    for (const Case &c : cases) {
        if (c.root)
            setenv("TORQ_ROOT", c.root, 1);
        else
            unsetenv("TORQ_ROOT");
        EXPECT_EQ(rootfsPath("/var/x"), c.expected);
    }
    // Unset again so later tests see no leftover root.
    unsetenv("TORQ_ROOT");
}

TEST_F(Scenario, ReadsValuesAtDottedPaths)
{
    write(R"({"a": 5, "config": {"0x1aa0/0": 1, "name": "srv"}, "list": [{"v": 7}, {"v": 8}], "flag": false})");
    EXPECT_EQ(standin::intValue("lib", "a", -1L), 5);
    EXPECT_EQ(standin::intValue("lib", "config.0x1aa0/0", -1L), 1);
    EXPECT_EQ(standin::intValue("lib", "list.1.v", -1L), 8);
    // A boolean reads as an integer: false gives 0.
    EXPECT_EQ(standin::intValue("lib", "flag", -1L), 0);
    // Index 2 is past the two-element array, so the default comes back.
    EXPECT_EQ(standin::intValue("lib", "list.2.v", -1L), -1);
    EXPECT_EQ(standin::intValue("lib", "config.name", -1L), -1) << "a text is not a number";
    EXPECT_EQ(standin::intValue("lib", "missing.deeper", -1L), -1);
    std::string name;
    EXPECT_TRUE(standin::stringValue("lib", "config.name", &name));
    EXPECT_EQ(name, "srv");
    EXPECT_EQ(standin::arrayLength("lib", "list"), 2u);
    EXPECT_EQ(standin::arrayLength("lib", "a"), 0u);
    EXPECT_EQ(standin::keys("lib", "config"), (std::vector<std::string>{"0x1aa0/0", "name"}));
    EXPECT_TRUE(standin::keys("lib", "list").empty()) << "an array has no keys";
    EXPECT_EQ(standin::intValue("other", "a", -1L), -1) << "no scenario file";
}

TEST_F(Scenario, ReloadsWhenTheFileChangesAndKeepsTheLastGoodOne)
{
    write(R"({"a": 1})");
    EXPECT_EQ(standin::intValue("lib", "a", -1L), 1);
    write(R"({"a": 22})"); // another size, so the change shows even within one time stamp tick
    EXPECT_EQ(standin::intValue("lib", "a", -1L), 22);
    write(R"({"a": )");
    EXPECT_EQ(standin::intValue("lib", "a", -1L), 22) << "a half-written file keeps the previous scenario";
    // Once the file is gone, stat fails, the scenario is dropped and the default comes back.
    std::remove((root_ + "/var/standin/lib.json").c_str());
    EXPECT_EQ(standin::intValue("lib", "a", -1L), -1);
}

TEST_F(Scenario, RecordsOneLinePerCall)
{
    standin::record("lib", "first %d", 1);
    // 2000 characters exceed record's 1024-byte buffer: the line is cut and still ends with one
    // newline.
    standin::record("lib", "%s", std::string(2000, 'z').c_str());
    std::string text = tmp_.read("/var/standin/lib.calls");
    ASSERT_EQ(text.substr(0, 8), "first 1\n");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "a long line is cut, never split";
}

} // namespace
