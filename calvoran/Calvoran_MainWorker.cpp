/*
 * The worker thread repeats one iteration until gMainWorkerRun leaves 1 or a stop is asked. Each
 * iteration reads the host state, runs one storage-tree pass once the host is after BIOS POST,
 * then waits on the event queue until the iteration's time is up. A pass frees and rebuilds the
 * boot-module, add-in-card and controller caches, or hands the work to the in-band branch. It then
 * builds the XML tree from those caches and writes it to the tree file. The caches are globals
 * kept from pass to pass, and the tree-request thread reads two of them under gCacheMutex.
 */
#include "Calvoran_MainWorker.h"
#include "rst_clock.h"
#include "rst_log.h"
#include "rst_paths.h"
#include "rootfs.h"

#include "qmv_Tova.h"
#include "qmv_appHelper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/stat.h>

OobMRCache *oobMRCache = nullptr;
AicCache *oobAicCache = nullptr;
MireletCache *oobMireletCache = nullptr;
char *ibMRCache = nullptr;
u8 gUseInband = 0;
u8 gUseInbandPrev = 0;
// Build setting: while non-zero the agent's in-band tree is never used. The delivered daemon keeps
// 1; only a test build of the in-band source sets CALVORAN_FORCE_OUT_OF_BAND to 0.
#ifndef CALVORAN_FORCE_OUT_OF_BAND
#define CALVORAN_FORCE_OUT_OF_BAND 1
#endif
u32 gForceOutOfBand = CALVORAN_FORCE_OUT_OF_BAND;

namespace {

constexpr u32 kEvtRaidStorageDeviceTreeChanged = 0x21DE; // RST_TOVA_EVT_RaidStorageDeviceTreeChanged

struct HostStateName {
    u32 state;
    const char *name;
};
constexpr HostStateName kHostStateNames[] = {
    {HOST_STATE_UNKNOWN, "HOST_STATE_UNKNOWN"},
    {HOST_STATE_PWR_OFF, "HOST_STATE_PWR_OFF"},
    {HOST_STATE_BIOS_POST, "HOST_STATE_BIOS_POST"},
    {HOST_STATE_AFTER_BIOS_POST, "HOST_STATE_AFTER_BIOS_POST"},
};

TovaEventQ gEventQ;
// initEventQ runs its body only once. Without this guard a second call would zero a queue whose
// descriptor is already open.
bool gEventQReady = false;

void initEventQ()
{
    if (gEventQReady)
        return;
    std::memset(&gEventQ, 0, sizeof gEventQ);
    std::snprintf(gEventQ.pipePath, sizeof gEventQ.pipePath, "%s", rootfsPath(kEventPipe).c_str());
    gEventQ.mode = 2;
    gEventQ.fd = -1; // no descriptor yet (0 would be standard input)
    gEventQ.isOpen = 0;
    gEventQ.msgRead = 0;
    gEventQReady = true;
}

// Waits on the event queue until the iteration that began at start is over or a stop is asked.
void waitForEvents(RST_UpdateControl *ctl, long start)
{
    while (!ctl->stopFlag.load()) {
        struct stat st;
        // When the pipe file has vanished, the queue is closed, created and opened again before it
        // is waited on.
        if (stat(gEventQ.pipePath, &st) != 0) {
            closeTovaEventQ(&gEventQ);
            createTovaEventQ(&gEventQ);
            openTovaEventQ(&gEventQ);
        }
        if (!gEventQ.isOpen)
            openTovaEventQ(&gEventQ);
        // For example, an iteration started at 100 ends at 130, or at 102 while a full rebuild is
        // pending. The check comes before select, so the wait can run past the limit by at most
        // one select timeout.
        if (workerClockSeconds() - start >= iterationLimit(ctl))
            return;
        // FD_SET needs a descriptor below FD_SETSIZE. Without an open one, select is given no
        // descriptors and only sleeps for the timeout.
        bool open = gEventQ.isOpen && gEventQ.fd >= 0 && gEventQ.fd < FD_SETSIZE;
        fd_set readable;
        FD_ZERO(&readable);
        if (open)
            FD_SET(gEventQ.fd, &readable);
        struct timeval timeout = workerSecond();
        int rc = select(open ? gEventQ.fd + 1 : 0, &readable, nullptr, nullptr, &timeout);
        if (rc > 0) {
            if (readTovaEventQ(&gEventQ)) {
                gEventQ.msgRead = 1;
                // Every message read marks msgRead, but only the tree-changed event raises
                // ibEvent; other events are dropped.
                if (gEventQ.msg.eventId == kEvtRaidStorageDeviceTreeChanged)
                    ctl->ibEvent = 1;
            }
        } else if (rc == -1 && errno != EINTR) {
            std::fputs(" Error in select()..check this up!!\n", stderr);
            closeTovaEventQ(&gEventQ);
        }
    }
}

// Releases the boot-module and add-in-card caches; the tree-request thread reads them under gCacheMutex.
void releaseSharedCaches()
{
    // The pointers are freed and nulled under the lock, so the tree-request thread sees either the
    // old caches or null, never freed memory.
    pthread_mutex_lock(&gCacheMutex);
    freeoobMireletCache(oobMireletCache);
    oobMireletCache = nullptr;
    freeoobAicCache(oobAicCache);
    oobAicCache = nullptr;
    pthread_mutex_unlock(&gCacheMutex);
}

int finishPass(RST_UpdateControl *ctl, int result)
{
    traceMemoryLine("updateRAIDStorageTree");
    rstTrace("updateRAIDStorageTree(): END -> %d\n", result);
    // updateAll is copied to updateAllPrev before it is cleared. This keeps the 2-second iteration
    // and the out-of-band choice for one more pass after a full rebuild.
    ctl->updateAllPrev = ctl->updateAll;
    ctl->updateAll = 0;
    return result;
}

void traceSwitch()
{
    std::string path = rootfsPath(kTraceFile);
    struct stat st;
    // Tracing is on only while the trace file exists. The file is opened once and the open stream
    // is kept across passes.
    if (stat(path.c_str(), &st) != 0) {
        gTraceEnabled = 0;
        return;
    }
    if (!gTraceFile.load()) {
        FILE *f = std::fopen(path.c_str(), "w");
        if (!f) {
            gTraceEnabled = 0;
            return;
        }
        gTraceFile = f;
    }
    gTraceEnabled = 1;
    std::puts("START of updateRAIDStorageTree... =====>");
    std::fflush(stdout);
    my_memory_reset_above(63000);
    rstTrace("updateRAIDStorageTree(): START\n");
    traceMemoryLine("updateRAIDStorageTree");
}

} // namespace

const char *hostStateName(u32 state)
{
    for (const HostStateName &n : kHostStateNames) {
        if (n.state == state)
            return n.name;
    }
    return "HOST_STATE_INVALID";
}

long iterationLimit(const RST_UpdateControl *ctl)
{
    // For example, a pending full rebuild in this pass or the last one gives 2 seconds; otherwise
    // the iteration lasts 30.
    return (ctl->updateAll || ctl->updateAllPrev) ? 2 : 30;
}

bool followHostState(RST_UpdateControl *ctl, u32 state, int *waitingForHost)
{
    if (state != ctl->SystemStatusSemVal) {
        ctl->SystemStatusSemVal = state;
        writeLog("%s: \tpRST_UpdateControl->SystemStatusSemVal = %s ", "Calvoran_MainWorker", hostStateName(state));
    }
    // In any state other than after POST, RAIDInitialization runs only on the first such
    // iteration. Every cache is marked for a full refresh so the first pass after POST rebuilds
    // everything.
    if (state != HOST_STATE_AFTER_BIOS_POST) {
        if (*waitingForHost == 0)
            RAIDInitialization();
        *waitingForHost = 1;
        ctl->updateAll = 1;
        ctl->updateAllPrev = 1;
        ctl->mireletRefresh = 1;
        ctl->mireletCheck = 0;
        ctl->aicRefresh = 1;
        ctl->aicCheck = 0;
        ctl->treeSource = 0;
        return false;
    }
    // The first iteration after POST only clears the wait, so passes start one iteration later.
    if (*waitingForHost) {
        *waitingForHost = 0;
        return false;
    }
    return true;
}

void setCycleFlags(RST_UpdateControl *ctl, unsigned n)
{
    bool all = ctl->updateAll != 0;
    ctl->noWrite = 0;
    // n runs from 1 to 30. For n=1 every flag is set, and n=13 sets the HDD and progress flags (13
    // % 12 == 1) as well as the odd-number flags. forceIbRefresh comes only at n=1, unless
    // updateAll is set.
    ctl->forceCtrlTemperatureUpdate = (n % 2 == 1) || all;
    ctl->forceHDDTemperatureUpdate = (n % 12 == 1) || all;
    ctl->forceSSDTemperatureUpdate = (n % 2 == 1) || all;
    ctl->forceProgressUpdate = (n % 12 == 1) || all;
    ctl->forceIbRefresh = (n % 30 == 1) || all;
}

void restartSelScheduling(u8 useInband, u8 useInbandPrev)
{
    // Nothing is done unless the source changed since the last pass. When it did, the
    // selRegistered flag of each cached controller is cleared.
    if (useInband == useInbandPrev)
        return;
    RAIDInitialization();
    if (!oobMRCache || !oobMRCache->ctrlCacheStatus)
        return;
    for (int i = 0; i < oobMRCache->ctrlCount; ++i) {
        if (oobMRCache->ctrlCacheStatus[i])
            oobMRCache->ctrlCacheStatus[i]->selRegistered = 0;
    }
}

int updateRAIDStorageTree(RST_UpdateControl *ctl)
{
    if (!ctl)
        return 1;
    // All four flags start at 1, so a return before the checks below leaves every cache reported
    // as changed.
    ctl->aicChanged = 1;
    ctl->mireletChanged = 1;
    ctl->mrChanged = 1;
    ctl->ibChanged = 1;
    // Only the low byte counts; for example, 0x100 disables the update, and the pass returns 5
    // without touching the caches.
    if ((gRaidFeatureEnabled & 0xFF) == 0) {
        rstTrace("%s(): update disabled by project setting, skipping\n", "updateRAIDStorageTree");
        return 5;
    }
    traceSwitch();

    if (ctl->updateAll) {
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        releaseSharedCaches();
        std::free(ibMRCache);
        ibMRCache = nullptr;
    }

    gUseInbandPrev = gUseInband;
    // In-band is used only when it is not forced and no full rebuild is pending, neither now nor
    // from the last pass.
    if (gForceOutOfBand || ctl->updateAll || ctl->updateAllPrev)
        gUseInband = 0;
    else
        gUseInband = static_cast<u8>(iBDataAvailable());

    // Without its check flag, each cache counts as unchanged here.
    ctl->mireletChanged = ctl->mireletCheck.load() ? static_cast<u8>(oobMireletCacheChanged(oobMireletCache)) : 0;
    ctl->aicChanged = ctl->aicCheck ? static_cast<u8>(oobAicCacheChanged(oobAicCache)) : 0;

    if (gUseInband) {
        int result = 0;
        // Return gives back the result without finishPass, so the updateAll flags stay as they
        // are; Finish clears them; FallBack goes on out of band.
        switch (runInbandBranch(ctl, &result)) {
        case InbandOutcome::Return:
            return result;
        case InbandOutcome::Finish:
            return finishPass(ctl, result);
        case InbandOutcome::FallBack:
            break;
        }
    }

    const std::string treePath = rootfsPath(kTreeFile);
    writeLog("updateRAIDStorageTree():\t Use Out-of-Band RAID data!");
    restartSelScheduling(gUseInband, gUseInbandPrev);
    std::free(ibMRCache);
    ibMRCache = nullptr;

    ctl->ibEvent = 1;
    // When the previous source was 1, this pass drops the forced temperature and progress updates
    // and marks the switch.
    if (ctl->treeSource == 1) {
        writeLog("updateRAIDStorageTree():\t Raid Storage Tree Source changed from IB -> OOB --> update complete OOB Cache");
        ctl->forceCtrlTemperatureUpdate = 0;
        ctl->forceHDDTemperatureUpdate = 0;
        ctl->forceSSDTemperatureUpdate = 0;
        ctl->forceProgressUpdate = 0;
        ctl->sourceSwitched = 1;
    }
    ctl->treeSource = 2;

    oobMireletCache = buildoobMireletCache(ctl);
    if (!oobMireletCache)
        rstTrace("updateMireletInfoRAIDStorageTree(): Mirelet is not available\n");
    oobAicCache = buildoobAicCache(ctl);
    if (!oobAicCache)
        rstTrace("updateAicInfoRAIDStorageTree(): AIC is not available\n");
    u8 status = 0;
    oobMRCache = buildoobMRCache(ctl, &status);
    Calvoran_startScheduleMRControllerSelEvents();

    // With no cache changed, no XML is built or written, and the pass ends with 0.
    if (!ctl->mrChanged && !ctl->mireletChanged && !ctl->aicChanged) {
        writeLog("updateRAIDStorageTree():\t no changes on oobMRCache: No updates on '%s' necessary! \n",
                 treePath.c_str());
        return finishPass(ctl, 0);
    }

    XmlDocument *doc = getRSTfromCache(ctl);
    // The controller cache is dropped so the next pass builds it again. updateAll is left as it
    // was, so a pending full rebuild stays pending.
    if (!doc || !doc->root) {
        traceMemoryLine("updateRAIDStorageTree");
        rstTrace("updateRAIDStorageTree():  ERROR: XML DOM tree creation failed! - END with 2\n");
        writeLog("updateRAIDStorageTree(): END with ERROR= 2 (XML DOM tree creation failed!)!");
        freeXMLDoc(doc);
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        return 2;
    }
    if (oobMireletCache)
        add_RSTfromMireletCache(doc->root, 0);
    int hidden = hide_Aic_MR_Device(oobAicCache, oobMRCache);
    if (hidden != 0)
        rstTrace("updateRAIDStorageTree(): hide_Aic_MR_Device() failed -> %d\n", hidden);
    if (oobAicCache)
        add_RSTfromAicCache(doc->root, 0);
    updateMireletStateInfo();
    addSvrPhysicalDeviceIdx(doc->root);
    addMultiplexerToSystem(doc->root);

    int result = 0;
    // For example, a write that returns 0 gives result 0, and any positive value gives 3. With
    // noWrite set, nothing is written and the result is 3.
    int value = hidden;
    if (!ctl->noWrite)
        value = writeRST2File(doc, treePath.c_str());
    if (ctl->noWrite || value > 0) {
        writeLog("updateRAIDStorageTree():\t Writing XML RST into '%s' failed! (ret=%d) \n", treePath.c_str(), value);
        result = 3;
    }
    freeXMLDoc(doc);
    return finishPass(ctl, result);
}

void *Calvoran_MainWorker(void *arg)
{
    auto *ctl = static_cast<RST_UpdateControl *>(arg);
    prctl(PR_SET_NAME, "Calvoran_MainWorker", 0, 0, 0);
    initEventQ();
    createTovaEventQ(&gEventQ);
    RAIDInitialization();
    removeCalvoran_xmlFile();

    unsigned cycle = 0;
    int waitingForHost = 1;
    while (gMainWorkerRun.load() == 1) {
        long start = workerClockSeconds();
        if (ctl->stopFlag.load())
            return nullptr;
        if (followHostState(ctl, qmv_getSystemStatusSemVal(), &waitingForHost)) {
            ++cycle;
            setCycleFlags(ctl, cycle);
            updateRAIDStorageTree(ctl);
            // After the reset, the next pass gets n=1, so cycle numbers run from 1 to 30.
            if (cycle > 29)
                cycle = 0;
        }
        waitForEvents(ctl, start);
    }
    return nullptr;
}
