// For tests: a controller of the MegaRAID cache with only its controller records, so a test can
// put hand-made drive, enclosure and logical-drive records in place of those the stages read.
#pragma once
#include "Calvoran_MainWorker.h"
#include "testing/TextFiles.h"
#include "oobMR_cache.h"
#include "rst_log.h"

#include <cstddef>
#include <cstring>

// Releases what the drive and logical-drive stages read for controller i; the controller and
// battery records stay. Returns the instance now in the slot.
inline MrCtrlInst *withoutDeviceRecords(int i)
{
    MrCtrlInst *inst = oobMRCache->mrCtrlInst[i];
    auto *kept = static_cast<MrCtrlInst *>(traced_calloc(1, sizeof(MrCtrlInst)));
    std::memcpy(static_cast<void *>(kept), inst, offsetof(MrCtrlInst, numPd));
    std::memset(static_cast<void *>(inst), 0, offsetof(MrCtrlInst, numPd));
    freeMrCtrlInst(oobMRCache, i);
    oobMRCache->mrCtrlInst[i] = kept;
    return kept;
}

// ---- unit-test fixtures over the RAID library stand-in ----
#include "rst_control.h"
#include "standin_root_fixture.h"

#include "qmv_RaidHelper.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// No MegaRAID cache before and after each test, fresh update flags and call counters.
class MrCacheFixture : public StandinRootTest {
protected:
    void SetUp() override
    {
        initUpdateControl(&ctl_);
        raidStandinResetCounters();
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
    }
    void TearDown() override
    {
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        stopTrace();
    }
    using StandinRootTest::scenario;
    // The RAID library's scenario; its call record goes on.
    void scenario(const std::string &json) { putScenario("raid", json); }
    MrCtrlInst *inst(int i) const { return oobMRCache->mrCtrlInst[i]; }

    RST_UpdateControl ctl_;
};

class MrStandinTest : public MrCacheFixture {
protected:
    void SetUp() override
    {
        // The stages' one-second wait before the configuration read, shortened.
        setenv("CALVORAN_TIME_SCALE", "1000", 1);
        MrCacheFixture::SetUp();
        ctl_.updateAll = 0;
        ctl_.forceCtrlTemperatureUpdate = 0;
        flags(0, 0, 0);
    }
    // One pass of the cache builder with the refresh flags as they are.
    void pass()
    {
        u8 flag = 9;
        buildoobMRCache(&ctl_, &flag);
    }
    void flags(u8 hdd, u8 ssd, u8 progress)
    {
        ctl_.forceHDDTemperatureUpdate = hdd;
        ctl_.forceSSDTemperatureUpdate = ssd;
        ctl_.forceProgressUpdate = progress;
    }
    std::string file(const std::string &rel) const
    {
        std::ifstream in(root_ + rel);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string log() const { return file("/var/LogFile.Calvoran.log"); }
    oobMR_Ctrl_Cache_Status *status(int i) const { return oobMRCache->ctrlCacheStatus[i]; }
};
