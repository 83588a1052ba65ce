// The drive, enclosure and logical-drive stages of the MegaRAID cache against the RAID library
// stand-in and its call counters: what a full read takes, what each refresh flag reads again.
#include "mr_test_records.h"
#include "oobMR_layout.h"
#include "oobMR_stages.h"
#include "sel_raidinfo.h"

#include <cstring>

namespace {

class MegaRaidStages : public MrStandinTest {
protected:
    void SetUp() override
    {
        MrStandinTest::SetUp();
        RAIDInitialization();
    }
    unsigned long calls(const char *function) const { return raidStandinCallCount(function); }
    // A refresh pass with the flags given, its calls counted from zero.
    void refresh(u8 hdd, u8 ssd, u8 progress)
    {
        // The counters are reset after the flags are set and just before the pass, so the counts
        // cover that one refresh pass only.
        flags(hdd, ssd, progress);
        raidStandinResetCounters();
        pass();
    }
    // The temperature is the byte at kPdTemperature in drive k's cached information record.
    static int temperature(const MrCtrlInst *c, int k) { return c->mrPdInfo[k][mrlayout::kPdTemperature]; }
};

// An HDD, a SAS SSD and a tape device (SCSI device type 1), each with its temperature.
constexpr const char *kThreeDevices = R"({"controllers": [{"id": 16, "pds": [
    {"id": 3, "info": [{"at": 0, "u16": 3}, {"at": 402, "u8": 30}]},
    {"id": 4, "info": [{"at": 0, "u16": 4}, {"at": 370, "u8": 1}, {"at": 402, "u8": 31}]},
    {"id": 5, "type": 1, "info": [{"at": 0, "u16": 5}, {"at": 165, "u8": 1}, {"at": 402, "u8": 32}]}]}]})";

TEST_F(MegaRaidStages, FullReadOnceThenEachFlagRefreshesItsDrives)
{
    scenario(kThreeDevices);
    pass();
    ASSERT_NE(oobMRCache, nullptr);
    EXPECT_EQ(inst(0)->numPd, 3);
    EXPECT_EQ(calls("raid_GetControllerPDList"), 1u);
    EXPECT_EQ(calls("raid_GetSasConnectors"), 1u);
    EXPECT_EQ(calls("raid_PhysicalDeviceGetInfo"), 3u);
    EXPECT_EQ(calls("raid_ConfigRead"), 1u);
    // After the full read, each drive's progress record matches the 32 bytes at offset 260 of its
    // information record.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::memcmp(inst(0)->mrPdProgress[k], inst(0)->mrPdInfo[k] + 260, 32), 0) << k;
    const struct {
        const char *what;
        u8 hdd, ssd;
        unsigned long reads;
    } cases[] = {
        {"no flag", 0, 0, 0},
        {"SSD flag alone: the SSD", 0, 1, 1},
        {"HDD flag: every disk", 1, 0, 2},
        {"both flags: every disk", 1, 1, 2},
    };
    // Drive 4 is the SSD, with byte 370 set. The HDD flag reads two drives, not three, so the tape
    // device (type 1) is not read again. No refresh reads the drive list or the configuration
    // again.
    for (const auto &c : cases) {
        refresh(c.hdd, c.ssd, 0);
        EXPECT_EQ(calls("raid_PhysicalDeviceGetInfo"), c.reads) << c.what;
        EXPECT_EQ(calls("raid_GetControllerPDList"), 0u) << c.what;
        EXPECT_EQ(calls("raid_ConfigRead"), 0u) << c.what;
    }
    // The new temperature is taken over into the drive's information.
    scenario(std::string(kThreeDevices).replace(std::string(kThreeDevices).find("\"u8\": 31"), 8, "\"u8\": 41"));
    // Drive 4's temperature byte now reads 41 instead of 31. The SSD flag reads that drive again
    // and copies 41 into its cached information, which the log line confirms exactly once.
    refresh(0, 1, 0);
    EXPECT_EQ(temperature(inst(0), 1), 41);
    EXPECT_EQ(CountOf(log(), "forceSSDTemperatureUpdate:\t createCache_(0,1): reading MR_PD_INFO --> temperature = 41"), 1);
}

TEST_F(MegaRaidStages, MirroredTemperatureComesFirstAndAReadOneIsMirrored)
{
    scenario(kThreeDevices);
    pass();
    // Starts the event logger's schedule, so that controller 0's slot in gRAIDInfo is marked
    // present before drive slots are written under the lock.
    Calvoran_startScheduleMRControllerSelEvents();
    ASSERT_EQ(gRAIDInfo[0].ctrl.present, 1);
    {
        // The event logger's slot of drive 3, with no temperature yet.
        RaidInfoLock lock;
        gRAIDInfo[0].pd[0].registered = 1;
        gRAIDInfo[0].pd[0].deviceId = 3;
        // A temperature of 0xFF counts as no mirrored value, so the first refresh must read drive
        // 3 itself.
        gRAIDInfo[0].pd[0].temperature = 0xFF;
    }
    // Both disks are read (drives 3 and 4), and the 30 read for drive 3 is written back into its
    // slot.
    refresh(1, 0, 0);
    EXPECT_EQ(calls("raid_PhysicalDeviceGetInfo"), 2u) << "no mirror value: both disks read";
    EXPECT_EQ(gRAIDInfo[0].pd[0].temperature, 30) << "the value read is mirrored";
    {
        RaidInfoLock lock;
        gRAIDInfo[0].pd[0].temperature = 44; // the event poll saw another
    }
    // Once the slot holds 44, the HDD refresh takes drive 3's temperature from the slot and reads
    // only drive 4, so one call is made.
    refresh(1, 0, 0);
    EXPECT_EQ(calls("raid_PhysicalDeviceGetInfo"), 1u) << "drive 3 from the mirror";
    EXPECT_EQ(temperature(inst(0), 0), 44);
    EXPECT_EQ(CountOf(log(), "forceHDDTemperatureUpdate:\t getStatusPollPdTempSensor: ctrlIdx 0, CtrlId 16, devIdx 0, devId 3, pdTemperature = 44 "), 1);
}

TEST_F(MegaRaidStages, FailedReadsLeaveTheirRecordsOutAndMarkTheController)
{
    const struct {
        const char *what;
        const char *fail;
        const char *line;
        int numPd;
    } cases[] = {
        {"drive list", R"("raid_GetControllerPDList": 5)", "createCache_PDInfo(0): Error in reading MR_PD_LST!", 0},
        {"SAS connectors", R"("raid_GetSasConnectors": 5)", "createCache_PDInfo(0): Error in reading MR_SAS_CONNECTORS!", 2},
        {"a drive", R"("raid_PhysicalDeviceGetInfo": {"result": 5, "after": 1, "times": 1})",
         "createCache_PDInfo(0): ERROR:Failure in reading MR_PD_INFO", 2},
        {"enclosure status", R"("raid_GetEnclosureStatusFunc": 5)",
         "createCache_PDInfo(0): Error in reading pMrCtrlInst->encl[0] SL_ENCL_STATUS_T!", 2},
        {"configuration", R"("raid_ConfigReadSize": 5)", "createCache_LDInfo(0):\t Error in reading MR_CONFIG_DATA", 2},
    };
    // Each case makes one library call fail. The controller is then marked with accessError, and
    // the failure's log line appears. Only a failed drive list leaves numPd at 0; each of the
    // other failures still keeps both drives.
    for (const auto &c : cases) {
        scenario(std::string(R"({"controllers": [{"id": 16,
            "enclosures": [{"id": 252, "entry": [{"at": 10, "u8": 2}], "status": [{"at": 8, "u32": 2}, {"at": 16, "u32": 3}]}],
            "pds": [{"id": 3, "enclosure": 252, "slot": 0}, {"id": 4, "enclosure": 252, "slot": 1}]}],
            "fail": {)") + c.fail + "}}");
        // The cache is freed before each case, so every pass is a full read and not a refresh.
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        raidStandinResetCounters();
        pass();
        ASSERT_NE(oobMRCache, nullptr) << c.what;
        EXPECT_EQ(status(0)->accessError, 1) << c.what;
        EXPECT_EQ(inst(0)->numPd, c.numPd) << c.what;
        EXPECT_NE(log().find(c.line), std::string::npos) << c.what;
    }
    // The enclosure without status: no record, and a static record without power supplies or sensors.
    scenario(R"({"controllers": [{"id": 16, "enclosures": [{"id": 252, "entry": [{"at": 10, "u8": 2}],
                 "status": [{"at": 8, "u32": 2}, {"at": 16, "u32": 3}]}]}], "fail": {"raid_GetEnclosureStatusFunc": 5}})");
    freeoobMRCache(oobMRCache);
    oobMRCache = nullptr;
    pass();
    // With its status read failing, the enclosure has no status record. Its static record still
    // exists, with no power supplies or sensors and one processor.
    EXPECT_EQ(inst(0)->encl[0], nullptr);
    ASSERT_NE(inst(0)->enclStaticData[0], nullptr);
    EXPECT_EQ(inst(0)->enclStaticData[0]->psCount, 0);
    EXPECT_EQ(inst(0)->enclStaticData[0]->tsCount, 0);
    EXPECT_EQ(inst(0)->enclStaticData[0]->procCount, 1);
    // Read again in the next pass, in full.
    scenario(R"({"controllers": [{"id": 16, "enclosures": [{"id": 252, "entry": [{"at": 10, "u8": 2}],
                 "status": [{"at": 8, "u32": 2}, {"at": 16, "u32": 3}]}]}]})");
    // The next pass reads the enclosure in full again and clears accessError. The counts come from
    // the status words: 2 at offset 8 gives psCount 2, and 3 at offset 16 gives tsCount 3.
    pass();
    EXPECT_EQ(status(0)->accessError, 0);
    EXPECT_EQ(inst(0)->enclStaticData[0]->psCount, 2);
    EXPECT_EQ(inst(0)->enclStaticData[0]->tsCount, 3);
}

TEST_F(MegaRaidStages, SsdIdentityComesFromIdentifyOnlyWithItsSignature)
{
    // SATA SSDs (interface 3) whose IDENTIFY model is "INTEL SSDSC2BB480G4" byte-swapped; the second
    // lacks the A5h signature, so its inquiry product is used. A SAS SSD uses its inquiry texts.
    const std::string plain = "INTEL SSDSC2BB480G4 ";
    std::string model;
    // Swaps each pair of bytes (index i ^ 1); the text has an even length of 20, so no index runs
    // past it.
    for (size_t i = 0; i < plain.size(); ++i)
        model += plain[i ^ 1];
    scenario(R"({"ssd": [{"product": "SSDSC2BB480G4", "flags": 1, "ratedEndurance": 2, "powerOnHours": 1000,
                          "bytesWritten": 1099511627776, "percent": 0},
                         {"product": "SATAPRODUCT", "flags": 4, "percent": 9, "powerOnHours": 5}],
                 "controllers": [{"id": 16, "pds": [
        {"id": 3, "info": [{"at": 0, "u16": 3}, {"at": 189, "u8": 48}, {"at": 370, "u8": 1}, {"at": 20, "text": "SATAPRODUCT"}],
         "identify": [{"at": 54, "text": ")" + model + R"("}, {"at": 510, "u8": 165}]},
        {"id": 4, "info": [{"at": 0, "u16": 4}, {"at": 189, "u8": 48}, {"at": 370, "u8": 1}, {"at": 20, "text": "SATAPRODUCT"}],
         "identify": [{"at": 54, "text": ")" + model + R"("}]},
        {"id": 5, "info": [{"at": 0, "u16": 5}, {"at": 189, "u8": 32}, {"at": 370, "u8": 1}, {"at": 12, "text": " ACME   "},
                           {"at": 20, "text": "  SAS SSD  "}],
         "ssd": {"flags": 1, "ratedEndurance": 2, "powerOnHours": 1000, "bytesWritten": 1099511627776}},
        {"id": 6, "info": [{"at": 0, "u16": 6}, {"at": 189, "u8": 32}, {"at": 402, "u8": 30}]}]}]})");
    pass();
    const MrCtrlInst *c = inst(0);
    auto life = [&](int k) {
        SL_LIFETIME_DATA_T l{};
        std::memcpy(&l, c->slLifeTimeData[k], sizeof l);
        return l;
    };
    ASSERT_NE(c->slLifeTimeData[0], nullptr);
    EXPECT_EQ(life(0).ratedEndurancePercent, 50u);
    EXPECT_EQ(life(0).powerOnHours, 1000u);
    ASSERT_NE(c->slLifeTimeData[1], nullptr) << "the inquiry product found the library's entry";
    EXPECT_EQ(life(1).ratedEndurancePercent, 9u);
    ASSERT_NE(c->slLifeTimeData[2], nullptr);
    EXPECT_EQ(life(2).ratedEndurancePercent, 50u);
    EXPECT_EQ(c->slLifeTimeData[3], nullptr) << "not an SSD";
    std::string calls = file("/var/standin/raid.calls");
    EXPECT_NE(calls.find("raid_PhysicalSSDEvaluate product=SSDSC2BB480G4 "), std::string::npos) << calls;
    EXPECT_NE(calls.find("raid_PhysicalSSDEvaluate product=SATAPRODUCT "), std::string::npos) << calls;
    EXPECT_EQ(CountOf(calls, "raid_FirePDSASPassthru_Smart ctrlId=0x10 id=5 "), 1) << calls;
    // Only drives 3 and 4 are SATA (byte 189 is 48), so IDENTIFY is sent twice. Drive 5 is SAS
    // (32) and goes through the SMART pass-through instead. Drive 6 lacks byte 370, so it has no
    // lifetime record.
    EXPECT_EQ(CountOf(calls, "raid_FirePDSATAPassthru_Identify"), 2);
    // A reader without a record, and without data.
    SL_LIFETIME_DATA_T out{};
    // A null output gives kSsdLifeNoRecord. With an output but no matching library entry, both
    // readers give kSsdLifeNoData.
    EXPECT_EQ(readSasSsdLifeTime(16, 6, "", "", nullptr), kSsdLifeNoRecord);
    EXPECT_EQ(readSasSsdLifeTime(16, 6, "", "", &out), kSsdLifeNoData);
    EXPECT_EQ(readSataSsdLifeTime(16, 6, "", "NONE", &out), kSsdLifeNoData);
}

TEST_F(MegaRaidStages, ProgressIsReadAgainOnlyWhileAnOperationRuns)
{
    scenario(R"({"controllers": [{"id": 16,
        "pds": [{"id": 3, "info": [{"at": 0, "u16": 3}, {"at": 260, "u8": 1}], "progress": [{"at": 4, "u16": 1000}]},
                {"id": 4, "info": [{"at": 0, "u16": 4}, {"at": 276, "u8": 8}]},
                {"id": 5, "info": [{"at": 0, "u16": 5}, {"at": 276, "u8": 2}]}],
        "lds": [{"target": 1, "info": [{"at": 0, "u8": 1}], "progress": [{"at": 0, "u8": 16}]},
                {"target": 2, "info": [{"at": 0, "u8": 2}], "progress": [{"at": 0, "u8": 4}, {"at": 12, "u16": 7}]}]}]})");
    pass();
    // The full read reads progress for both logical drives; a refresh without the progress flag
    // reads none.
    ASSERT_EQ(mrLogicalDriveRecords(inst(0)), 2);
    EXPECT_EQ(calls("raid_LogicalDriveGetProgress"), 2u);
    refresh(0, 0, 0);
    EXPECT_EQ(calls("raid_PhysicalDriveGetProgress"), 0u);
    EXPECT_EQ(calls("raid_LogicalDriveGetProgress"), 0u);
    // With the progress flag set, drives 3 and 4 are read, because they have a rebuild and a
    // paused copy-back; only logical drive 2 is read again.
    refresh(0, 0, 1);
    // Drive 3 rebuilds, drive 4 has a paused copy-back; drive 5's bit is neither. Logical drive 2
    // initialises (bit 2); bit 4 of drive 1 is not an operation.
    EXPECT_EQ(calls("raid_PhysicalDriveGetProgress"), 2u);
    EXPECT_EQ(calls("raid_LogicalDriveGetProgress"), 1u);
    // Target 2's progress call is logged twice: once in the full read and once in the refresh.
    EXPECT_EQ(CountOf(file("/var/standin/raid.calls"), "raid_LogicalDriveGetProgress ctrlId=0x10 target=2 -> 0"), 2);
    EXPECT_EQ(mrrec::le16(inst(0)->mrPdProgress[0], 4), 1000u);
    EXPECT_EQ(inst(0)->mrLdProgress[1][12], 7);
    EXPECT_EQ(CountOf(log(), "forceProgressUpdate:\t createCache_LDInfo (1,2): Success in reading MR_LD_PROGRESS"), 1);
}

} // namespace
