// The configuration values: what each change stores and traces, against the application
// library's configuration store stand-in.
#include "sel_config.h"
#include "rst_log.h"
#include "standin_root_fixture.h"

#include "qmv_RaidHelper.h"
#include "qmv_appHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

class ConfigValues : public StandinRootTest {
protected:
    void SetUp() override
    {
        startTrace();
        scenario("raid", R"({"hddTempAvailable": 1})");
    }
    void TearDown() override { stopTrace(); }
    // The trace written since the last call.
    std::string newTrace()
    {
        std::string all = tmp_.read("/tmp/trace");
        // seen_ holds the trace length at the previous call, so each call returns only what was
        // appended since; a test calls it once before the step it checks, to drop older lines.
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

    size_t seen_ = 0;
};

TEST_F(ConfigValues, EachValueStoresAndTracesItsByte)
{
    // Cases run in order against the same globals, so a case may expect a value left by the one
    // before: the objectId 3 case and the failed read both expect gOobEventLogging still at 1 from
    // the enabling case.
    const struct {
        uint16_t valueId;
        uint8_t objectId;
        int byte; // -1: the value cannot be read
        int result;
        // Reads the variable the case should change, after readConfigValue has run.
        std::function<long()> global;
        // For the objectId 1 case, global packs both intervals as gPollInterval[0] * 1000 +
        // gPollInterval[1]; 20 * 1000 + 7 = 20007 shows the 9 landed in neither, both left from
        // the two cases before.
        long expected;
        std::string trace;
        bool read;
    } cases[] = {
        {0x2AA4, 0, 20, 0, [] { return gPollInterval[0].load(); }, 20,
         "Calvoran_SEL: Debug 20 - Polling interval ctrlIdx 0 is changed to 20\n", true},
        {0x2AA4, 2, 7, 0, [] { return gPollInterval[1].load(); }, 7,
         "Calvoran_SEL: Debug 20 - Polling interval ctrlIdx 2 is changed to 7\n", true},
        {0x2AA4, 1, 9, 0, [] { return gPollInterval[0].load() * 1000 + gPollInterval[1].load(); }, 20007,
         "Calvoran_SEL: Debug 20 - Polling interval ctrlIdx 1 is changed to 9\n", true},
        {0x2AA3, 0, 1, 0, [] { return gScsiPassThrough.load(); }, 1,
         "Calvoran_SEL: Debug 20 - SCSI pass through changed to 1\n", true},
        {0x1AA1, 0, 2, 0, [] { return gOobEventLogging.load(); }, 2,
         "Calvoran_SEL: Debug 20 - OOB RAID event logging is disabled\n", true},
        {0x1AA1, 0, 1, 0, [] { return gOobEventLogging.load(); }, 1,
         "Calvoran_SEL: Debug 20 - OOB RAID event logging is enabled\n", true},
        {0x1AA1, 3, 0, 0, [] { return gOobEventLogging.load(); }, 1, "", true},
        {0x1AA1, 0, -1, 1, [] { return gOobEventLogging.load(); }, 1,
         "Calvoran_SEL: Debug 10 - ReadConfigurationSpace failed: ValueId=0x1aa1\n", true},
        {0x1AA0, 0, 0, 0, [] { return gRaidFeatureEnabled.load(); }, 0, "Calvoran_SEL: Debug 20 - Torq Raid Feature disabled\n",
         true},
        {0x1AA0, 0, 1, 0, [] { return gRaidFeatureEnabled.load(); }, 1, "Calvoran_SEL: Debug 20 - Torq Raid Feature enabled\n",
         true},
        {0x2B2B, 0, 1, 0, [] { return gCommonRaid.load(); }, 1, "Calvoran_SEL: Debug 20 - Raid Common is enabled\n", true},
        {0x1234, 0, 5, 0, [] { return gCommonRaid.load(); }, 1, "", false},
    };
    for (const auto &c : cases) {
        char key[32];
        std::snprintf(key, sizeof key, "0x%x/%u", c.valueId, c.objectId);
        // A negative byte gives an empty config map, so the read fails; readConfigValue then
        // returns 1 and traces the valueId it could not read.
        scenario("appHelper", c.byte < 0 ? std::string(R"({"config": {}})")
                                          : std::string(R"({"config": {")") + key + "\": " + std::to_string(c.byte) + "}}");
        // Drops trace written by the scenario change and by earlier cases.
        newTrace();
        EXPECT_EQ(readConfigValue(c.valueId, c.objectId), c.result) << key;
        EXPECT_EQ(c.global(), c.expected) << key;
        EXPECT_EQ(newTrace(), c.trace) << key;
        EXPECT_EQ(!tmp_.read("/var/standin/appHelper.calls").empty(), c.read) << key;
    }
}

TEST_F(ConfigValues, DriveTemperatureMonitoringAsksTheLibraryOnlyWhenOn)
{
    // On, then off, checks both directions: with 1 the library is asked once and the answer from
    // SetUp's scenario becomes gHddTempAvailable; with 0 it is not asked and availability drops to
    // 0.
    for (int byte : {1, 0}) {
        scenario("appHelper", R"({"config": {"0x2aa2/0": )" + std::to_string(byte) + "}}");
        // Counters are reset each pass so the expected count of 1 or 0 belongs to this read alone.
        raidStandinResetCounters();
        newTrace();
        EXPECT_EQ(readConfigValue(0x2AA2, 0), 0);
        EXPECT_EQ(gHddTempMonitoring.load(), static_cast<u32>(byte));
        EXPECT_EQ(gHddTempAvailable.load(), static_cast<u32>(byte));
        EXPECT_EQ(raidStandinCallCount("QMVRAID_EvaluateHDDTempAvailable"), static_cast<unsigned long>(byte));
        EXPECT_EQ(newTrace(), "Calvoran_SEL: Debug 20 - HDD temperature monitoring changed to " + std::to_string(byte) +
                                  "\nCalvoran_SEL: Debug 20 - HDD temperature available is now " + std::to_string(byte) +
                                  "\n");
    }
}

TEST_F(ConfigValues, RegistrationResults)
{
    // 10914 is 0x2AA2 in decimal, so only that valueId fails; the expectations show a failure
    // returns 1 and a success 0, for unregistration as for registration.
    scenario("appHelper", R"({"csvRegisterFails": [10914]})");
    EXPECT_EQ(csvRegister(0x2AA2), 1);
    EXPECT_EQ(csvRegister(0x2AA4), 0);
    EXPECT_EQ(csvUnregister(0x2AA2), 1);
    EXPECT_EQ(csvUnregister(0x1AA0), 0);
    std::string calls = tmp_.read("/var/standin/appHelper.calls");
    // The call log records each request with its valueId in lowercase hex, followed by a key.
    EXPECT_NE(calls.find("csvNotifyRegister valueId=0x2aa2 key="), std::string::npos) << calls;
    EXPECT_NE(calls.find("csvNotifyUnregister valueId=0x1aa0 key="), std::string::npos) << calls;
}

} // namespace
