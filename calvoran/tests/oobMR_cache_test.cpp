// The MegaRAID cache's bookkeeping across passes, its missing-drive lists and its release,
// against the RAID library stand-in and its call counters.
#include "Calvoran_MainWorker.h"
#include "testing/TextFiles.h"
#include "oobMR_cache.h"
#include "rst_log.h"
#include "mr_test_records.h"
#include "temp_root.h"

#include "qmv_RaidHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {


class MrCache : public MrCacheFixture {
protected:
    // flag starts at 9, so the check proves buildoobMRCache wrote 0 to it. updateAll is put into
    // the control block before each build.
    void pass(u8 updateAll = 0)
    {
        ctl_.updateAll = updateAll;
        u8 flag = 9;
        buildoobMRCache(&ctl_, &flag);
        EXPECT_EQ(flag, 0);
    }
    // Index i must be a controller of the current cache, since oobMRCache is read without checks.
    const oobMR_Ctrl_Cache_Status &status(int i) const { return *oobMRCache->ctrlCacheStatus[i]; }
    static unsigned long reads() { return raidStandinCallCount("raid_ReadControllerInfoRaw"); }
};

TEST_F(MrCache, AFailedReadMarksTheControllerObsoleteInTheNextPass)
{
    // The failure applies to one call for controller 17 only, so later passes find it readable.
    scenario(R"({"controllers": [{"id": 16}, {"id": 17}],
                 "fail": {"raid_ControllerGetOperation/0x01070100": {"result": 4, "ctrlId": 17, "times": 1}}})");
    pass();
    EXPECT_EQ(status(0).accessError, 0);
    EXPECT_EQ(status(1).accessError, 1);
    // The failed record stays null while the record read after it is still filled.
    EXPECT_EQ(oobMRCache->mrCtrlInst[1]->mrPRStatus, nullptr);
    EXPECT_NE(oobMRCache->mrCtrlInst[1]->mrPRProperties, nullptr) << "the next record is read regardless";
    // The first pass reads both controllers: 2.
    EXPECT_EQ(reads(), 2u);
    pass();
    EXPECT_EQ(status(0).ctrlCacheObsolete, 0);
    EXPECT_EQ(status(1).ctrlCacheObsolete, 1) << "from the previous pass's access error";
    EXPECT_EQ(status(1).accessError, 0);
    EXPECT_NE(oobMRCache->mrCtrlInst[1]->mrPRStatus, nullptr);
    EXPECT_EQ(reads(), 3u) << "only the failed controller is read again";
    pass();
    EXPECT_EQ(status(1).ctrlCacheObsolete, 0);
    // The third pass clears the obsolete mark and reads nothing, so the count stays 3.
    EXPECT_EQ(reads(), 3u);
    // A pass with a pending reset defers every controller to the next one.
    pass(1);
    // With updateAll at 1 no controller is read (still 3), and controller 0 is marked with an
    // access error instead.
    EXPECT_EQ(status(0).accessError, 1);
    EXPECT_EQ(reads(), 3u);
    pass();
    EXPECT_EQ(status(0).ctrlCacheObsolete, 1);
    // 5 = 3 + 2: after the pending-reset pass both controllers are read again.
    EXPECT_EQ(reads(), 5u);
}

TEST_F(MrCache, ASourceSwitchWaitsForACacheAndThenRereadsEverything)
{
    scenario(R"({"controllers": []})");
    ctl_.sourceSwitched = 1;
    pass();
    // With no controllers no cache is made.
    EXPECT_EQ(oobMRCache, nullptr);
    EXPECT_EQ(ctl_.sourceSwitched, 1) << "kept while there is no cache";
    scenario(R"({"controllers": [{"id": 16}, {"id": 17}]})");
    pass();
    // The cache's first pass reads both controllers: 2.
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(ctl_.sourceSwitched, 1) << "the cache was only made in this pass";
    pass();
    EXPECT_EQ(reads(), 4u) << "every controller once more";
    EXPECT_EQ(ctl_.sourceSwitched, 0);
    pass();
    // Once sourceSwitched is cleared, an unchanged pass reads nothing and the count stays 4.
    EXPECT_EQ(reads(), 4u);
}

TEST_F(MrCache, MissingDrivesAreListedOncePerEnclosureAndSlot)
{
    scenario(R"({"controllers": [{"id": 16}, {"id": 17}]})");
    pass();
    // Six keys, two of them repeats ({1,2} and {1,3}), must leave controller 0 with four entries
    // in first-seen order.
    const u8 keys[][2] = {{1, 2}, {1, 3}, {1, 2}, {2, 2}, {2, 3}, {1, 3}};
    for (const auto &k : keys)
        addMRMissingDisk(0, k);
    addMRMissingDisk(1, keys[0]);
    // Indices 2 and -1 name no controller; the calls must return and leave lists 0 and 1 as
    // checked below.
    addMRMissingDisk(2, keys[0]);  // no such controller
    addMRMissingDisk(-1, keys[0]);
    std::vector<std::pair<int, int>> listed;
    // Entries are walked in list order through next, so the expected vector also fixes the
    // insertion order.
    for (MissingDiskEntry *e = oobMRCache->missingDiskList[0]; e; e = e->next)
        listed.emplace_back(e->pd, e->slot);
    EXPECT_EQ(listed, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {2, 2}, {2, 3}}));
    ASSERT_NE(oobMRCache->missingDiskList[1], nullptr);
    EXPECT_EQ(oobMRCache->missingDiskList[1]->next, nullptr);
    freeMissingDiskList(oobMRCache, 0);
    EXPECT_EQ(oobMRCache->missingDiskList[0], nullptr);
    freeMissingDiskList(oobMRCache, 0); // an empty list: nothing
}

template <typename T> T *record()
{
    return static_cast<T *>(traced_calloc(1, sizeof(T)));
}
template <typename T> T **records(size_t n)
{
    auto **array = static_cast<T **>(traced_calloc(n, sizeof(T *)));
    for (size_t i = 0; i < n; ++i)
        array[i] = record<T>();
    return array;
}
u8 **buffers(size_t n, size_t size)
{
    auto **array = static_cast<u8 **>(traced_calloc(n, sizeof(u8 *)));
    for (size_t i = 0; i < n; ++i)
        array[i] = static_cast<u8 *>(traced_calloc(1, size));
    return array;
}

// Every allocation the release traced as made was traced as released.
TEST_F(MrCache, ACacheWithEveryRecordKindIsReleasedWhole)
{
    std::string tracePath = root_ + "/tmp/trace";
    // The trace is opened before the scenario, so every allocation of the build is logged too.
    gTraceFile = std::fopen(tracePath.c_str(), "w");
    ASSERT_NE(gTraceFile.load(), nullptr);
    gTraceEnabled = 1;
    scenario(R"({"controllers": [{"id": 16, "info": [{"at": 1456, "u8": 1}], "ops": {"0x05010000": [{"at": 0, "u8": 5}]}},
                                 {"id": 17}]})");
    pass();
    MrCtrlInst *inst = oobMRCache->mrCtrlInst[0];
    // The test stops here if the build did not make the battery design record it means to release.
    ASSERT_NE(inst->mrBBUDesignInfo, nullptr);
    // The stages' drive and logical-drive records give way to hand-made ones of every kind.
    inst = withoutDeviceRecords(0);
    const size_t enclosures = 2, drives = 3, lds = 2;
    inst->mrEnclList = static_cast<u8 *>(traced_calloc(1, 4616));
    // The list's first byte is set to the enclosure count, 2, to match the arrays made below.
    inst->mrEnclList[0] = enclosures;
    inst->mrEnclInfo = buffers(enclosures, 512);
    inst->encl = static_cast<void **>(traced_calloc(enclosures, sizeof(void *)));
    for (size_t e = 0; e < enclosures; ++e)
        inst->encl[e] = std::calloc(1, 96); // the library's
    inst->enclStaticData = records<ENCL_STATIC_DATA_T>(enclosures);
    for (size_t e = 0; e < enclosures; ++e) {
        ENCL_STATIC_DATA_T *d = inst->enclStaticData[e];
        d->procCount = 1;
        d->enclProc = records<EnclProcStaticData>(1);
        d->psCount = 2;
        d->enclPS = records<EnclPsStaticData>(2);
        d->tsCount = 3;
        d->enclTS = records<EnclTsStaticData>(3);
    }
    inst->numPd = drives;
    inst->mrPdList = static_cast<u8 *>(traced_calloc(1, 6152));
    inst->mrSASConn = static_cast<u8 *>(traced_calloc(1, 168));
    inst->mrPdInfo = buffers(drives, 512);
    inst->mrPdProgress = buffers(drives, 32);
    inst->pdStaticData = records<PD_STATIC_DATA_T>(drives);
    inst->pdSataInfo = buffers(drives, 512);
    inst->slLifeTimeData = buffers(drives, 32);
    inst->mrCfgData = static_cast<u8 *>(traced_calloc(1, 32 + 256 * lds));
    // Byte 8 of the configuration is set to the logical-drive count, 2, to match mrLdInfo,
    // mrLdProgress and pdInLd.
    inst->mrCfgData[8] = lds;
    inst->cfgSize = 32 + 256 * lds;
    inst->mrLdInfo = buffers(lds, 384);
    inst->mrLdProgress = buffers(lds, 36);
    inst->pdInLd = buffers(lds, 516);
    const u8 key[2] = {1, 2};
    // A missing-drive entry too, so the list release is part of the balance.
    addMRMissingDisk(0, key);

    freeoobMRCache(oobMRCache);
    // Nulled so nothing later in the test reads the freed cache.
    oobMRCache = nullptr;
    std::ifstream in(tracePath);
    std::map<std::string, int> live;
    int made = 0;
    // CALLOC lines end the address at '(' and FREE lines at a blank. Each address counts up per
    // allocation and down per release, so an address reused after a release still balances to 0.
    for (std::string line; std::getline(in, line);) {
        char address[32];
        if (std::sscanf(line.c_str(), "CALLOC:address= %31[^(]", address) == 1) {
            ++live[address];
            ++made;
        } else if (std::sscanf(line.c_str(), "FREE:address= %31s", address) == 1) {
            --live[address];
        }
    }
    // The hand-made records alone give 58 traced allocations (26 for enclosures, 22 for drives, 10
    // for logical drives), so the threshold also needs some of the build's.
    EXPECT_GT(made, 60);
    for (const auto &a : live)
        EXPECT_EQ(a.second, 0) << a.first;
}

// The update pass as the worker runs it, with the trace switch on and so the allocation
// accounting: a pass in which nothing changed allocates nothing (so it frees nothing it made),
// while a pass that finds a change reads and allocates again.
TEST_F(MrCache, AnUnchangedPassAllocatesNothing)
{
    // The feature switch is turned off again at the end of the test, together with freeing the
    // other caches.
    gRaidFeatureEnabled = 1;
    std::ofstream(root_ + "/tmp/TraceFile.RST").close();
    const std::string controller = R"({"id": 16, "number": 0,
        "info": [{"at": 1344, "text": "Corvista RAID EP420i"}, {"at": 1456, "u8": 1}, {"at": 1472, "u16": 1}],
        "ops": {"0x05010000": [{"at": 0, "u8": 5}]},
        "enclosures": [{"id": 250, "status": [{"at": 4, "u32": 4}], "info": [{"at": 12, "text": "ACME    "}]}],
        "pds": [{"id": 0, "enclosure": 250, "slot": 0, "info": [{"at": 184, "u16": 24}, {"at": 189, "u8": 32}, {"at": 402, "u8": 30}]},
                {"id": 1, "enclosure": 250, "slot": 1, "info": [{"at": 184, "u16": 24}, {"at": 189, "u8": 32}, {"at": 370, "u8": 1}]},
                {"id": 2, "enclosure": 250, "slot": 2, "info": [{"at": 184, "u16": 24}, {"at": 189, "u8": 48}],
                 "identify": [{"at": 510, "u8": 165}]}],
        "arrays": [{"ref": 0, "drives": [[0, 250, 0], [1, 250, 1]]}],
        "lds": [{"target": 0, "name": "data", "info": [{"at": 37, "u8": 1}]}],)";
    // The controller text ends in a comma, so each scenario can append its own eventLog with a
    // different newest number.
    scenario(R"({"controllers": [)" + controller + R"("eventLog": {"newest": 100}}]})");
    // Pass n of the worker's cycle: odd passes refresh temperatures, even ones have nothing to do.
    auto allocations = [&](unsigned n) {
        // Returns the change in my_memory_count across one updateRAIDStorageTree call with the
        // cycle flags of pass n.
        setCycleFlags(&ctl_, n);
        int before = my_memory_count();
        updateRAIDStorageTree(&ctl_);
        return my_memory_count() - before;
    };
    auto unchangedPasses = [&] { return CountOf(tmp_.read("/var/LogFile.Calvoran.log"), "no changes on oobMRCache"); };
    allocations(1); // a rebuild is pending: the cache is made, its controller read in the next pass
    EXPECT_GT(allocations(2), 20) << "the controller read in full";
    allocations(3);
    // The baseline is taken after pass 3, so only the even passes below are counted.
    const size_t before = unchangedPasses();
    for (unsigned n : {4, 6, 8})
        EXPECT_EQ(allocations(n), 0) << "unchanged pass " << n;
    EXPECT_EQ(unchangedPasses(), before + 3);

    // A new event in the controller's log: the pass reads the controller again.
    scenario(R"({"controllers": [)" + controller + R"("eventLog": {"newest": 101, "events": [{"seq": 101, "hex": "00"}]}}]})");
    // Pass 10 sees event 101 and reads the controller again, so it logs no unchanged message.
    EXPECT_GT(allocations(10), 20);
    EXPECT_EQ(unchangedPasses(), before + 3);
    // After the reread, pass 12 is unchanged again: before + 4.
    EXPECT_EQ(allocations(12), 0);
    EXPECT_EQ(unchangedPasses(), before + 4);

    gRaidFeatureEnabled = 0;
    // The caches the worker's pass may have left set are freed and nulled, so no later test
    // inherits them.
    freeoobAicCache(oobAicCache);
    oobAicCache = nullptr;
    freeoobMireletCache(oobMireletCache);
    oobMireletCache = nullptr;
}

} // namespace
