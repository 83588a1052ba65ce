/*
 * Unit tests for the tool's command-line parser, its raw-command value list reader, the raw
 * command entry point and the exit status mapping. Parse builds an argv with a program name in
 * front and passes it to ParseArguments. The connection test changes the IPMI_PASSWORD environment
 * variable and the shared IpmiInterface.BmcAddr, and restores both before it ends so that later
 * tests see the defaults.
 */
#include "VESTRIMO.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DEB.h"
#include "IPMIInterface.h"

namespace {

// Each call replaces the strings kept by the previous call, so one result's strings must be read
// before the next Parse.
Options Parse(std::vector<std::string> args)
{
    static std::vector<std::string> keep;  // the options point into the arguments
    keep = std::move(args);
    // ParseArguments receives argv[0] as the program name, so the tested arguments start at index
    // 1, as on a real command line.
    keep.insert(keep.begin(), "VESTRIMO64");
    std::vector<char*> argv;
    for (auto& a : keep) argv.push_back(&a[0]);
    return ParseArguments(int(argv.size()), argv.data());
}

struct ParseCase {
    std::vector<std::string> args;
    uint16_t operation;
    const char* iniFile;
    const char* iniSection;  // nullptr: none
};

TEST(CommandLine, KeywordsArePrefixesTestedInOrderAndTheLastHitWins)
{
    // Examples from the table: "-SCD" gives 1 but "-SCDS" gives 2. Case and a leading dash or
    // slash make no difference. "-SEL" followed by "-?" gives 23, and the reverse order gives 7.
    const ParseCase cases[] = {
        {{}, 23, "vestrimo.ini", nullptr},
        {{"-SCD"}, 1, "vestrimo.ini", nullptr},
        {{"-SCDS"}, 2, "vestrimo.ini", nullptr},
        {{"-scds"}, 2, "vestrimo.ini", nullptr},
        {{"-IDP0"}, 3, "vestrimo.ini", nullptr},
        {{"-IDP1"}, 4, "vestrimo.ini", nullptr},
        {{"-IDPX"}, 4, "vestrimo.ini", nullptr},
        {{"-IDP2"}, 5, "vestrimo.ini", nullptr},
        {{"-SENSORINFO"}, 6, "vestrimo.ini", nullptr},
        {{"-SELECT"}, 7, "vestrimo.ini", nullptr},
        {{"-CLEARSEL"}, 8, "vestrimo.ini", nullptr},
        {{"-SDRR"}, 9, "vestrimo.ini", nullptr},
        {{"-INI"}, 10, "vestrimo.ini", nullptr},
        {{"-INISECTION=A"}, 10, "vestrimo.ini", "A"},
        {{"-INI=x.ini", "-INISECTION=A"}, 10, "x.ini", "A"},
        {{"-INISECTION=A", "-SEL"}, 7, "vestrimo.ini", "A"},
        {{"-EXEC=0x18,1"}, 11, "vestrimo.ini", nullptr},
        {{"/exec=0x18,1"}, 11, "vestrimo.ini", nullptr},
        {{"EXEC=0x18,0x01"}, 11, "vestrimo.ini", nullptr},
        {{"-EXECX=0x40,0x18,1"}, 12, "vestrimo.ini", nullptr},
        {{"-TFTPFLASH=a,b,c"}, 13, "vestrimo.ini", nullptr},
        {{"-FANINFO"}, 14, "vestrimo.ini", nullptr},
        {{"-MEMINFO"}, 15, "vestrimo.ini", nullptr},
        {{"-MEMINFOX"}, 16, "vestrimo.ini", nullptr},
        {{"-CSSINFO"}, 17, "vestrimo.ini", nullptr},
        {{"-CHANNELINFO"}, 18, "vestrimo.ini", nullptr},
        {{"-USERINFO"}, 19, "vestrimo.ini", nullptr},
        {{"-CLI=ver"}, 20, "vestrimo.ini", nullptr},
        {{"-MEM=0x100"}, 21, "vestrimo.ini", nullptr},
        {{"-BOOTWD"}, 22, "vestrimo.ini", nullptr},
        {{"-SEL", "-?"}, 23, "vestrimo.ini", nullptr},
        {{"-?", "-SEL"}, 7, "vestrimo.ini", nullptr},
        {{"-SEL?"}, 23, "vestrimo.ini", nullptr},
        {{"--SEL"}, 23, "vestrimo.ini", nullptr},
        {{"-IMB", "-DEBUG", "-debug"}, 23, "vestrimo.ini", nullptr},
    };
    for (const ParseCase& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const Options o = Parse(c.args);
        EXPECT_EQ(c.operation, o.operation) << joined;
        EXPECT_STREQ(c.iniFile, o.iniFile) << joined;
        if (c.iniSection) {
            EXPECT_STREQ(c.iniSection, o.iniSection) << joined;
        } else {
            EXPECT_EQ(nullptr, o.iniSection) << joined;
        }
    }
}

TEST(CommandLine, ArgumentsBeyondSixteenBitsAreAllRead)
{
    // A 16-bit argument index would wrap before reaching the last argument and never end.
    std::vector<std::string> args(70000, "-IMB");
    // Only the last of the 70000 arguments selects an operation, so 8 comes back only if every
    // index is read.
    args.back() = "-CLEARSEL";
    EXPECT_EQ(8, Parse(args).operation);
}

TEST(CommandLine, ConnectionOptions)
{
    // The default password is checked first, so any IPMI_PASSWORD inherited from the environment
    // is removed.
    unsetenv("IPMI_PASSWORD");
    Options o = Parse({"-HOST=127.0.0.9", "-usr=root", "-PRVL=3"});
    EXPECT_STREQ("127.0.0.9", o.host);
    EXPECT_STREQ("root", o.user);
    EXPECT_STREQ("kelpo", o.password);
    EXPECT_EQ(3, o.privilegeLevel);
    o = Parse({});
    EXPECT_EQ(nullptr, o.host);
    EXPECT_STREQ("admin", o.user);
    EXPECT_EQ(4, o.privilegeLevel);
    EXPECT_EQ(0, Parse({"-PRVL=0x3"}).privilegeLevel) << "the privilege level is decimal";
    EXPECT_STREQ("", Parse({"-PWD="}).password);

    // An explicit -PWD overrides the environment value. The variable is removed again afterwards.
    setenv("IPMI_PASSWORD", "fromenv", 1);
    EXPECT_STREQ("fromenv", Parse({}).password);
    EXPECT_STREQ("given", Parse({"-PWD=given"}).password);
    unsetenv("IPMI_PASSWORD");

    Parse({"-BMC=0x22"});
    EXPECT_EQ(0x22, IpmiInterface.BmcAddr);
    Parse({"-BMC=zz"});
    EXPECT_EQ(0x22, IpmiInterface.BmcAddr) << "no number leaves the address";
    IpmiInterface.BmcAddr = 0x20;
}

TEST(RawCommand, ValueListIsReadLikePercentHi)
{
    struct Case {
        std::string list;
        std::vector<uint8_t> values;
        bool bad;
    };
    // Each item is read with a base prefix: 0x for hex, a leading 0 for octal. Trailing text is
    // ignored and the value is cut to its low byte, so 0x118 gives 0x18 and -1 gives 0xFF. Empty
    // items are skipped. An item with no number ends the list and sets bad.
    const Case cases[] = {
        {"0x18,0x01", {0x18, 0x01}, false},
        {"24,1", {0x18, 0x01}, false},
        {"030,01", {0x18, 0x01}, false},
        {"0x118,0x01", {0x18, 0x01}, false},
        {"0x18,,0x01", {0x18, 0x01}, false},
        {",0x18,1,", {0x18, 0x01}, false},
        {" 6,12abc,-1", {0x06, 0x0C, 0xFF}, false},
        {"0x18,zz,1", {0x18}, true},
        {"zz", {}, true},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        std::string text = c.list;
        uint8_t values[300] = {};
        bool bad = false;
        const size_t n = SplitExecList(&text[0], values, 259, &bad);
        EXPECT_EQ(c.bad, bad) << c.list;
        EXPECT_EQ(c.values, std::vector<uint8_t>(values, values + n)) << c.list;
    }
    std::string many;
    // 260 items against room for 259. The reader stops at 259 without error, and item 258 holds
    // 258 % 256 = 2.
    for (int i = 0; i < 260; ++i) many += std::to_string(i % 256) + ",";
    uint8_t values[300] = {};
    bool bad = true;
    EXPECT_EQ(259u, SplitExecList(&many[0], values, 259, &bad));
    EXPECT_FALSE(bad);
    EXPECT_EQ(2, values[258]);
}

TEST(RawCommand, TooFewOrBadItemsSendNothingAndLeaveTheTrace)
{
    // Each pair is a mode digit and a list: one byte for mode 0, two for mode 1, or a list
    // containing a non-number.
    const char* lists[][2] = {{"0", "0x18"}, {"1", "0x20,0x18"}, {"0", "0x18,zz"}, {"1", "zz,1,2"}};
    for (auto& l : lists) {
        Deb = 0;
        std::string text = l[1];
        EXPECT_EQ(255, Exec(l[0][0] - '0', &text[0])) << l[1];
        EXPECT_EQ(0, Deb);
    }
}

TEST(ExitStatus, LowByteExceptFailuresThatWouldReadAsSuccess)
{
    // The low byte is kept (0x181 gives 0x81, 0x7005 gives 5), except when a non-zero result has a
    // low byte of 0. In that case 255 is returned, so a failure never exits as 0.
    const struct {
        uint16_t result;
        int status;
    } cases[] = {{0, 0}, {24, 24}, {48, 48}, {85, 85}, {255, 255}, {0x181, 0x81}, {0x1C1, 0xC1},
                 {0x7005, 5}, {0x7000, 255}, {0x7100, 255}, {0x100, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, ExitStatus(c.result)) << std::hex << c.result;
    }
}

}  // namespace
