// For tests: a controller of the MegaRAID cache with only its controller records, so a test can
// put hand-made drive, enclosure and logical-drive records in place of those the stages read.
#pragma once
#include "Calvoran_MainWorker.h"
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

// ---- a unit-test fixture over the RAID library stand-in ----
#include "rst_control.h"
#include "temp_root.h"

#include "qmv_RaidHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

class MrStandinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stages' one-second wait before the configuration read, shortened.
        setenv("CALVORAN_TIME_SCALE", "1000", 1);
        initUpdateControl(&ctl_);
        ctl_.updateAll = 0;
        ctl_.forceCtrlTemperatureUpdate = 0;
        flags(0, 0, 0);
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
    void scenario(const std::string &json)
    {
        std::string path = root_ + "/var/standin/raid.json";
        std::ofstream(path + ".new") << json;
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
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
    static int count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
    void startTrace()
    {
        gTraceFile = std::fopen((root_ + "/tmp/trace").c_str(), "w");
        gTraceEnabled = 1;
    }
    std::string stopTrace()
    {
        gTraceEnabled = 0;
        if (FILE *f = gTraceFile.exchange(nullptr))
            std::fclose(f);
        return file("/tmp/trace");
    }
    MrCtrlInst *inst(int i) const { return oobMRCache->mrCtrlInst[i]; }
    oobMR_Ctrl_Cache_Status *status(int i) const { return oobMRCache->ctrlCacheStatus[i]; }

    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    const std::string root_ = tmp_.path();
    RST_UpdateControl ctl_;
};
