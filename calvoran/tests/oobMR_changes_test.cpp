// The change test of the controllers' event logs, the hand-over of the controllers to the event
// logger, and the SSD remaining-life estimate.
#include "mr_test_records.h"
#include "oobMR_stages.h"
#include "sel_raidinfo.h"

#include <cstring>

namespace {

class MegaRaidChanges : public MrStandinTest {
protected:
    void SetUp() override
    {
        MrStandinTest::SetUp();
        RAIDInitialization();
    }
    // Event-log commands of the call record: newest number and counts.
    int countCalls() { return CountOf(file("/var/standin/raid.calls"), "opcode=0x1040400 "); }
    // Builds n controllers with ids 16, 17, ... whose info text at 1344 is Ctrl0, Ctrl1, ...; the
    // handover shows these as names like 'Ctrl0 (0)'.
    static std::string controllers(int n)
    {
        std::string json = R"({"controllers": [)";
        for (int i = 0; i < n; ++i)
            json += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(16 + i) + R"(, "info": [{"at": 1344, "text": "Ctrl)" +
                    std::to_string(i) + R"("}]})";
        return json + "]}";
    }
};

TEST_F(MegaRaidChanges, NewEventsMarkTheControllerAndOnlyACountedLogMovesOn)
{
    // The log's five events 96 to 100 as the stand-in serves them.
    const std::string events = R"("events": [{"seq": 96, "hex": "00"}, {"seq": 97, "hex": "00"}, {"seq": 98, "hex": "00"},
                                             {"seq": 99, "hex": "00"}, {"seq": 100, "hex": "00"}])";
    // Each case gives lastSeqNum before the check, the log served, an optional failure, then the
    // stored lastSeqNum, the obsolete mark and the number of count commands. For example, 90
    // against events 96 to 100 marks the controller and stores 100. A failed count (9) keeps 90, a
    // busy one (35) moves on to 100 without a mark, and an unreadable log sends no count at all.
    const struct {
        const char *what;
        u32 last;
        std::string log;
        const char *fail;
        u32 stored;
        u8 obsolete;
        int counted;
    } cases[] = {
        {"no new event", 100, R"("newest": 100)", "", 100, 0, 0},
        {"newer, none counted", 50, R"("newest": 100)", "", 100, 0, 1},
        {"five new events", 90, R"("newest": 100, )" + events, "", 100, 1, 1},
        {"count failed", 90, R"("newest": 100, )" + events, R"("raid_SendDCMDPassThru/0x01040400": 9)", 90, 0, 1},
        {"count busy", 90, R"("newest": 100, )" + events, R"("raid_SendDCMDPassThru/0x01040400": 35)", 100, 0, 1},
        {"log unreadable", 90, R"("newest": 100, )" + events, R"("raid_SendDCMDPassThru/0x01040100": 9)", 90, 0, 0},
    };
    // One pass first, so a cache with controller 0 exists for the check.
    scenario(R"({"controllers": [{"id": 16}]})");
    pass();
    ASSERT_NE(oobMRCache, nullptr);
    for (const auto &c : cases) {
        scenario(std::string(R"({"controllers": [{"id": 16, "eventLog": {)") + c.log + "}}], \"fail\": {" + c.fail + "}}");
        // The stored number and the mark are set by hand in each case, so no case depends on the
        // one before.
        status(0)->lastSeqNum = c.last;
        status(0)->ctrlCacheObsolete = 0;
        int before = countCalls();
        // The log line's count is taken before the check; its growth must equal the obsolete mark.
        int logged = CountOf(log(), "infoEventCount = 5 set oobMRCache->ctrlCacheStatus[0]->ctrlCacheObsolete ");
        // changed starts at 7, so the check must write it; it ends equal to the obsolete mark.
        u8 changed = 7;
        EXPECT_EQ(raid_checkControllerChangeEvents(&changed), 0) << c.what;
        EXPECT_EQ(status(0)->lastSeqNum, c.stored) << c.what;
        EXPECT_EQ(status(0)->ctrlCacheObsolete, c.obsolete) << c.what;
        EXPECT_EQ(changed, c.obsolete) << c.what;
        EXPECT_EQ(countCalls() - before, c.counted) << c.what;
        EXPECT_EQ(CountOf(log(), "infoEventCount = 5 set oobMRCache->ctrlCacheStatus[0]->ctrlCacheObsolete ") - logged,
                  c.obsolete)
            << c.what;
    }
    freeoobMRCache(oobMRCache);
    oobMRCache = nullptr;
    u8 changed = 7;
    // Without a cache the check returns -1 and still sets changed to 0.
    EXPECT_EQ(raid_checkControllerChangeEvents(&changed), -1);
    EXPECT_EQ(changed, 0);
}

TEST_F(MegaRaidChanges, ObsoleteControllerIsReadInFullInTheNextPass)
{
    scenario(R"({"controllers": [{"id": 16, "pds": [{"id": 3}]}, {"id": 17, "pds": [{"id": 4}]}]})");
    pass();
    pass(); // the first test after a new cache: an empty log changes nothing
    // Counters are reset, so only the pass after the new event is counted.
    raidStandinResetCounters();
    scenario(R"({"controllers": [{"id": 16, "pds": [{"id": 3}]},
                                 {"id": 17, "pds": [{"id": 4}], "eventLog": {"newest": 7, "events": [{"seq": 7, "hex": "00"}]}}]})");
    ctl_.mrChanged = 0;
    pass();
    EXPECT_EQ(ctl_.mrChanged, 1);
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 1u) << "controller 17 alone";
    EXPECT_EQ(raidStandinCallCount("raid_GetControllerPDList"), 1u);
    raidStandinResetCounters();
    ctl_.mrChanged = 0;
    // The mark is used up by the reread: the following pass reads nothing and leaves mrChanged at
    // 0.
    pass();
    EXPECT_EQ(ctl_.mrChanged, 0);
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 0u);
}

TEST_F(MegaRaidChanges, EachReadableControllerIsHandedOverOnceAndAFailedOneAgain)
{
    scenario(controllers(4));
    pass();
    ASSERT_NE(oobMRCache, nullptr);
    // Controller 2 lost its drive list, controller 3 its information (so its name too).
    traced_free(inst(2)->mrPdList);
    inst(2)->mrPdList = nullptr;
    u8 *info3 = inst(3)->mrInfo;
    inst(3)->mrInfo = nullptr;
    startTrace();
    raidStandinResetCounters();
    Calvoran_startScheduleMRControllerSelEvents();
    std::string trace = stopTrace();
    EXPECT_EQ(raidStandinCallCount("raid_LogicalDriveGetList"), 4u) << "every registration runs";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(status(i)->selRegistered, i < 2 ? 1 : 0) << i;
    EXPECT_STREQ(gRAIDInfo[0].name, "Ctrl0 (0)");
    EXPECT_STREQ(gRAIDInfo[1].name, "Ctrl1 (1)");
    EXPECT_EQ(CountOf(trace, "Calvoran_startScheduleMRControllerSelEvents(2): Calvoran_AddPdEntry() failed \n"), 1);
    EXPECT_EQ(CountOf(trace, "Calvoran_startScheduleMRControllerSelEvents(3): Calvoran_scheduleMRCtrl_SelEvents() failed \n"), 1);
    // Without its information record, controller 3 is named 'MR_Ctrl (3)' instead of its own text.
    EXPECT_NE(trace.find("Calvoran_startScheduleMRControllerSelEvents(3): name 'MR_Ctrl (3)'"), std::string::npos) << trace;
    // Each of the four controllers logs one update line, the failing ones included.
    EXPECT_EQ(CountOf(log(), "Calvoran_startScheduleMRControllerSelEvents():\t update oobMRCache for ctrlIdx="), 4);

    // The next pass: only the two that failed, and they succeed now.
    inst(2)->mrPdList = static_cast<u8 *>(traced_calloc(1, MR_PD_LIST_SIZE));
    inst(3)->mrInfo = info3;
    raidStandinResetCounters();
    Calvoran_startScheduleMRControllerSelEvents();
    EXPECT_EQ(raidStandinCallCount("raid_LogicalDriveGetList"), 2u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(status(i)->selRegistered, 1) << i;
    EXPECT_STREQ(gRAIDInfo[3].name, "Ctrl3 (3)");
    raidStandinResetCounters();
    // With every controller registered, the handover runs no registration.
    Calvoran_startScheduleMRControllerSelEvents();
    EXPECT_EQ(raidStandinCallCount("raid_LogicalDriveGetList"), 0u);

    // A controller with an access error waits; a changed count starts every registration anew.
    scenario(controllers(3));
    // Three controllers after four: the count changed, so the pass erased the old registrations,
    // as present 0 shows.
    pass();
    EXPECT_EQ(gRAIDInfo[0].ctrl.present, 0) << "the old registrations were erased";
    status(1)->accessError = 1;
    raidStandinResetCounters();
    Calvoran_startScheduleMRControllerSelEvents();
    // Two of three: controller 1 is skipped for its access error and stays unregistered, while the
    // others are registered anew.
    EXPECT_EQ(raidStandinCallCount("raid_LogicalDriveGetList"), 2u);
    EXPECT_EQ(status(1)->selRegistered, 0);
    EXPECT_EQ(gRAIDInfo[0].ctrl.present, 1);
}

TEST(MegaRaidSsdLife, EstimateKeepsFiguresInRangeAndTakesTheLargerShare)
{
    constexpr uint64_t kGiB = uint64_t(1) << 30, kTiB = uint64_t(1) << 40;
    // Inputs are the flags, the rated figure, hours and bytes written and the library's per cent;
    // hours and per cent are also outputs. Worked cases: 50000 hours are cut to 43829, a rated 2
    // (2^41 bytes) with 2^40 written gives 50, and 21915 of 43829 hours, a little over half, gives
    // 51.
    const struct {
        const char *what;
        u32 flags;
        uint64_t rated, hours, written;
        u32 percent;
        uint64_t hoursAfter;
        u32 percentAfter;
    } cases[] = {
        {"library figures stand, hours kept to five years", 0, 0, 50000, 0, 7, 43829, 7},
        {"no hours counts as one", 4, 0, 0, 0, 7, 1, 7},
        {"library per cent above 100 with bit 0 clear", 2, 0, 10, 0, 150, 10, 100},
        {"bit 2 keeps the library's per cent", 5, 2, 1000, kTiB, 40, 1000, 40},
        {"no projection at the end of life: T = R = 0 taken as 1", 1, 2, 43829, 0, 0, 43829, 100},
        {"write share: 2^40 of 2^41 bytes", 1, 2, 1000, kTiB, 0, 1000, 50},
        {"time share", 1, 2, 21915, 0, 0, 21915, 51},
        {"projection from the write rate", 3, 1, 1000, kTiB / 2, 0, 1000, 98},
        {"projection beyond the time left stays within it", 3, 1, 1000, kGiB, 0, 1000, 3},
        {"below 2^20 bytes written with bit 1: no rate, the time share", 3, 2, 1000, 1000, 0, 1000, 3},
        {"more written than rated", 1, 1, 1000, 4 * kTiB, 0, 1000, 100},
        {"rating beyond reason does not wrap", 1, ~uint64_t(0), 1000, kTiB, 0, 1000, 3},
    };
    for (const auto &c : cases) {
        // Copies are passed because hours and per cent are written back, so each case starts from
        // its own inputs.
        uint64_t hours = c.hours;
        u32 percent = c.percent;
        // Every case expects return value 0; only the written-back figures differ.
        EXPECT_EQ(estimateSsdRemainingLife(c.flags, c.rated, &hours, c.written, &percent), 0) << c.what;
        EXPECT_EQ(hours, c.hoursAfter) << c.what;
        EXPECT_EQ(percent, c.percentAfter) << c.what;
    }
}

} // namespace
