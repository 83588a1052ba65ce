// MegaRAID cache: the controller list and each controller's information and properties.
// Drive, enclosure and logical-drive records are read by the later stages.
#include "oobMR_cache.h"
#include "Calvoran_MainWorker.h"
#include "rst_log.h"

#include "qmv_RaidHelper.h"

#include <cstring>

namespace {

u32 readLE(const u8 *p, size_t width)
{
    u32 v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<u32>(p[i]) << (8 * i);
    return v;
}

void release(void *p)
{
    if (p)
        traced_free(p);
}

template <typename T> T *allocRecords(size_t n)
{
    return static_cast<T *>(traced_calloc(n ? n : 1, sizeof(T)));
}

// Releases the n records of a pointer array, then the array.
template <typename T> void freeArray(T **array, size_t n)
{
    if (!array)
        return;
    for (size_t i = 0; i < n; ++i)
        release(array[i]);
    release(array);
}

// Reads one record into a fresh zeroed buffer; NULL when the read fails.
u8 *readRecord(size_t size, int *result, int (*read)(u32, void *), u32 ctrlId)
{
    u8 *buffer = static_cast<u8 *>(traced_calloc(1, size));
    if (!buffer) {
        *result = -1;
        return nullptr;
    }
    *result = read(ctrlId, buffer);
    if (*result != 0) {
        release(buffer);
        return nullptr;
    }
    return buffer;
}

int readCtrlInfo(u32 ctrlId, void *buffer)
{
    return raid_ReadControllerInfoRaw(ctrlId, buffer);
}

int readCtrlProp(u32 ctrlId, void *buffer)
{
    return raid_ControllerGetOperation(ctrlId, kDcmdCtrlProp, buffer, kMrCtrlPropSize);
}

OobMRCache *newCache(int count, u8 updateAll, const SL_CTRL_LIST_T &list)
{
    auto *cache = allocRecords<OobMRCache>(1);
    if (!cache)
        return nullptr;
    cache->newCache = 1;
    cache->ctrlCount = count;
    cache->mrCtrlInst = allocRecords<MrCtrlInst *>(count);
    cache->missingDiskList = allocRecords<MissingDiskEntry *>(count);
    cache->ctrlCacheStatus = allocRecords<oobMR_Ctrl_Cache_Status *>(count);
    if (!cache->mrCtrlInst || !cache->missingDiskList || !cache->ctrlCacheStatus) {
        freeoobMRCache(cache);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        auto *status = allocRecords<oobMR_Ctrl_Cache_Status>(1);
        if (!status)
            continue; // the controller is left out (trace only)
        status->ctrlIdx = i;
        status->ctrlId = list.ctrlId[i];
        status->ctrlCacheObsolete = 1;
        status->accessError = updateAll;
        cache->ctrlCacheStatus[i] = status;
    }
    return cache;
}

// Reads the controller's information and properties into a new instance in slot i.
void rebuildController(OobMRCache *cache, int i, const SL_CTRL_LIST_T &list)
{
    oobMR_Ctrl_Cache_Status *status = cache->ctrlCacheStatus[i];
    status->ctrlIdx = i;
    writeLog("createCache_CtrlInfo():\t\t update oobMRCache for ctrlIdx=%d ctrlid=0x0%x", i, list.ctrlId[i]);
    // Also when a source switch made the whole cache new: the old instance must not leak.
    freeMrCtrlInst(cache, i);
    cache->mrCtrlInst[i] = nullptr;
    auto *inst = allocRecords<MrCtrlInst>(1);
    if (!inst) {
        status->accessError = 1;
        return;
    }
    inst->ctrlId = list.ctrlId[i];
    cache->mrCtrlInst[i] = inst;
    freeMissingDiskList(cache, i);
    if (status->accessError)
        return; // deferred to the next pass
    int rc = 0;
    inst->mrInfo = readRecord(kMrCtrlInfoSize, &rc, readCtrlInfo, inst->ctrlId);
    if (!inst->mrInfo) {
        status->accessError = 1;
        writeLog("createCache_CtrlInfo(%d): Error in reading MR_CTRL_INFO", i);
        return;
    }
    rstTrace("createCache_CtrlInfo(%d): MR_CTRL_INFO read (ldPresentCount=%u)\n", i,
             readLE(inst->mrInfo + kCtrlInfoLdPresentOffset, 2));
    inst->mrCtrlProp = readRecord(kMrCtrlPropSize, &rc, readCtrlProp, inst->ctrlId);
    if (!inst->mrCtrlProp) {
        status->accessError = 1;
        writeLog("createCache_CtrlInfo(%d): Error in reading MR_CTRL_PROP", i);
    }
}

} // namespace

int mrLogicalDriveRecords(const MrCtrlInst *inst)
{
    return (inst && inst->mrCfgData) ? static_cast<int>(readLE(inst->mrCfgData + 8, 2)) : 0;
}

int createCache_CtrlInfo(RST_UpdateControl *uc)
{
    SL_CTRL_LIST_T list;
    std::memset(&list, 0, sizeof list);
    if (raid_GetControllerList(&list) != 0) {
        rstTrace("createCache_CtrlInfo(): ERROR in reading storelib controller list!\n");
        return 1;
    }
    if (list.count == 0) {
        rstTrace("createCache_CtrlInfo(): sl_ctrlList.count == 0!\n");
        return 1;
    }
    int count = list.count < 64 ? list.count : 64;
    if (oobMRCache && oobMRCache->ctrlCount == count) {
        oobMRCache->newCache = 0;
        raid_checkControllerChangeEvents(&uc->mrChanged);
    } else {
        freeoobMRCache(oobMRCache);
        oobMRCache = newCache(count, uc->updateAll, list);
        if (!oobMRCache)
            return 1;
        uc->mrChanged = 1;
        writeLog("createCache_CtrlInfo():\t\t create a new oobMRCache: First call or ctrlCount has changed  sl_ctrlList.count=%d",
                 count);
    }
    if (uc->forceCtrlTemperatureUpdate || uc->forceHDDTemperatureUpdate || uc->forceSSDTemperatureUpdate ||
        uc->forceProgressUpdate)
        uc->mrChanged = 1;

    for (int i = 0; i < count; ++i) {
        oobMR_Ctrl_Cache_Status *status = oobMRCache->ctrlCacheStatus[i];
        if (!status) {
            rstTrace("createCache_CtrlInfo(%d): empty pointer of !pMrCtrlStatus\n", i);
            continue;
        }
        MrCtrlInst *inst = oobMRCache->mrCtrlInst[i];
        if (oobMRCache->newCache || status->ctrlCacheObsolete || !inst) {
            rebuildController(oobMRCache, i, list);
        } else if (uc->forceCtrlTemperatureUpdate && inst->mrInfo) {
            // Temperature refresh straight from the controller.
            if (raid_ReadControllerInfoRaw(inst->ctrlId, inst->mrInfo) != 0) {
                status->accessError = 1;
                writeLog("forceCtrlTemperatureUpdate: createCache_CtrlInfo(%d): Error in reading MR_CTRL_INFO", i);
            }
        }
    }
    return 0;
}

OobMRCache *buildoobMRCache(RST_UpdateControl *uc, u8 *flag)
{
    if (flag)
        *flag = 0;
    rstTrace("buildoobMRCache(): START\n");
    if (oobMRCache) {
        oobMRCache->newCache = 0;
        for (int i = 0; i < oobMRCache->ctrlCount; ++i) {
            oobMR_Ctrl_Cache_Status *status = oobMRCache->ctrlCacheStatus[i];
            if (!status) {
                rstTrace("buildoobMRCache(%d): failed empty pMrCtrlInst || pMrCtrlStatus \n", i);
                continue;
            }
            status->ctrlCacheObsolete = status->accessError;
            status->accessError = uc->updateAll;
        }
        if (uc->sourceSwitched) {
            oobMRCache->newCache = 1;
            for (int i = 0; i < oobMRCache->ctrlCount; ++i) {
                if (oobMRCache->ctrlCacheStatus[i]) {
                    oobMRCache->ctrlCacheStatus[i]->ctrlCacheObsolete = 1;
                    oobMRCache->ctrlCacheStatus[i]->accessError = uc->updateAll;
                }
            }
            uc->sourceSwitched = 0;
        }
    }
    if (createCache_CtrlInfo(uc) != 0) {
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        writeLog("buildoobMRCache():\t\t Cannot get controller info from storelib!");
        return nullptr;
    }
    rstTrace("buildoobMRCache(): END - oobMRCache= 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(oobMRCache)));
    return oobMRCache;
}

void freeMissingDiskList(OobMRCache *cache, int ctrlIdx)
{
    if (!cache || !cache->missingDiskList)
        return;
    MissingDiskEntry *e = cache->missingDiskList[ctrlIdx];
    while (e) {
        MissingDiskEntry *next = e->next;
        release(e);
        e = next;
    }
    cache->missingDiskList[ctrlIdx] = nullptr;
}

void freeCtrlCacheStatus(OobMRCache *cache, int ctrlIdx)
{
    if (!cache || !cache->ctrlCacheStatus)
        return;
    release(cache->ctrlCacheStatus[ctrlIdx]);
    cache->ctrlCacheStatus[ctrlIdx] = nullptr;
}

void freeMrCtrlInst(OobMRCache *cache, int ctrlIdx)
{
    if (!cache || !cache->mrCtrlInst || !cache->mrCtrlInst[ctrlIdx])
        return;
    MrCtrlInst *inst = cache->mrCtrlInst[ctrlIdx];
    for (u8 *record : {inst->mrInfo, inst->mrCtrlProp, inst->mrMfcDefaults, inst->mrPRStatus, inst->mrPRProperties,
                       inst->mrCCSchedule, inst->mrBBUStatus, inst->mrBBUCapacity, inst->mrBBUProperties,
                       inst->mrBBUDesignInfo, inst->mrPdList, inst->mrSASConn})
        release(record);
    if (inst->mrEnclList) {
        size_t enclosures = readLE(inst->mrEnclList, 4);
        freeArray(inst->mrEnclInfo, enclosures);
        if (inst->encl) { // allocated by the RAID library
            for (size_t e = 0; e < enclosures; ++e)
                std::free(inst->encl[e]);
            release(inst->encl);
        }
        freeArray(inst->enclStaticData, enclosures);
        release(inst->mrEnclList);
    }
    size_t drives = inst->numPd > 0 ? static_cast<size_t>(inst->numPd) : 0;
    freeArray(inst->mrPdInfo, drives);
    freeArray(inst->mrPdProgress, drives);
    freeArray(inst->pdStaticData, drives);
    freeArray(inst->pdSataInfo, drives);
    freeArray(inst->slLifeTimeData, drives);
    if (inst->mrCfgData) {
        size_t lds = static_cast<size_t>(mrLogicalDriveRecords(inst));
        freeArray(inst->mrLdInfo, lds);
        freeArray(inst->mrLdProgress, lds);
        freeArray(inst->pdInLd, lds);
        release(inst->mrCfgData);
    }
    release(inst);
}

void freeoobMRCache(OobMRCache *cache)
{
    if (!cache)
        return;
    writeLog("freeoobMRCache()\t called.");
    Calvoran_eraseScheduleMRCtrl_SelEvents();
    writeLog("Calvoran_eraseScheduleMRCtrl_SelEvents(): ");
    for (int i = 0; i < cache->ctrlCount; ++i) {
        freeMrCtrlInst(cache, i);
        freeMissingDiskList(cache, i);
        freeCtrlCacheStatus(cache, i);
    }
    release(cache->mrCtrlInst);
    release(cache->missingDiskList);
    release(cache->ctrlCacheStatus);
    release(cache);
}
