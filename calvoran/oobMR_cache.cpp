// MegaRAID cache: the controller list and each controller's information and properties.
// Drive, enclosure and logical-drive records are read by the later stages.
#include "oobMR_cache.h"
#include "Calvoran_MainWorker.h"
#include "oobMR_records.h"
#include "rst_log.h"

#include "qmv_RaidHelper.h"

#include <cstring>

namespace {

// Little-endian value of width bytes, with width at most 4; e.g. bytes 0x34, 0x12 with width 2
// give 0x1234.
u32 readLE(const u8 *p, size_t width)
{
    u32 v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<u32>(p[i]) << (8 * i);
    return v;
}

// Inverse of readLE: bits above width bytes are dropped, so 0x1234 with width 1 writes 0x34 only.
void putLE(u8 *p, u32 v, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

void release(void *p)
{
    if (p)
        traced_free(p);
}

// Zero-filled records; a count of 0 still requests one, and callers take NULL as failure.
template <typename T> T *allocRecords(size_t n)
{
    return static_cast<T *>(traced_calloc(n ? n : 1, sizeof(T)));
}

// Releases the n records of a pointer array, then the array.
template <typename T> void freeArray(T **array, size_t n)
{
    // NULL entries are passed over by release, so partly filled arrays may be passed.
    if (!array)
        return;
    for (size_t i = 0; i < n; ++i)
        release(array[i]);
    release(array);
}

// One controller command's record.
u8 *readOperation(u32 ctrlId, u32 opcode, size_t size, int *result)
{
    // The record comes from readCacheRecord, with a fill callback that issues opcode into its
    // buffer; callers take NULL as a failed read and log *result.
    return readCacheRecord(
        size, [&](u8 *buffer) { return raid_ControllerGetOperation(ctrlId, opcode, buffer, static_cast<u32>(size)); },
        result);
}

OobMRCache *newCache(int count, u8 updateAll, const SL_CTRL_LIST_T &list)
{
    auto *cache = allocRecords<OobMRCache>(1);
    if (!cache)
        return nullptr;
    // newCache and ctrlCacheObsolete both at 1 make every controller's first pass a full read.
    cache->newCache = 1;
    cache->ctrlCount = count;
    cache->mrCtrlInst = allocRecords<MrCtrlInst *>(count);
    cache->missingDiskList = allocRecords<MissingDiskEntry *>(count);
    cache->ctrlCacheStatus = allocRecords<oobMR_Ctrl_Cache_Status *>(count);
    // freeoobMRCache tolerates the NULL arrays, since its per-controller helpers check them first.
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
        // With updateAll set, accessError starts at 1. rebuildController then makes the instance
        // but reads nothing, createCache_CtrlInfo2 skips it, and buildoobMRCache turns that into a
        // full read on the next pass.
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
    // freeMrCtrlInst releases the instance but leaves its pointer, so the slot is cleared here; if
    // the allocation below fails, no stale pointer stays behind.
    cache->mrCtrlInst[i] = nullptr;
    auto *inst = allocRecords<MrCtrlInst>(1);
    if (!inst) {
        status->accessError = 1;
        return;
    }
    inst->ctrlId = list.ctrlId[i];
    cache->mrCtrlInst[i] = inst;
    // Missing-disk entries belong to the old instance's layout and are dropped with it;
    // addMRLDLayout2XML queues them again.
    freeMissingDiskList(cache, i);
    if (status->accessError)
        return; // deferred to the next pass
    int rc = 0;
    inst->mrInfo = readCacheRecord(
        kMrCtrlInfoSize, [&](u8 *buffer) { return raid_ReadControllerInfoRaw(inst->ctrlId, buffer); }, &rc);
    // Without the information record, the properties are not read either; the controller stays
    // marked until buildoobMRCache turns the mark into a full read next pass.
    if (!inst->mrInfo) {
        status->accessError = 1;
        writeLog("createCache_CtrlInfo(%d): Error in reading MR_CTRL_INFO", i);
        return;
    }
    rstTrace("createCache_CtrlInfo(%d): MR_CTRL_INFO read (ldPresentCount=%u)\n", i,
             readLE(inst->mrInfo + kCtrlInfoLdPresentOffset, 2));
    inst->mrCtrlProp = readOperation(inst->ctrlId, kDcmdCtrlProp, kMrCtrlPropSize, &rc);
    // A properties failure marks the controller but keeps the information record already read.
    if (!inst->mrCtrlProp) {
        status->accessError = 1;
        writeLog("createCache_CtrlInfo(%d): Error in reading MR_CTRL_PROP", i);
    }
}

// Temperature refresh: the event logger's mirror first, else the controller's information.
void refreshCtrlTemperature(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i)
{
    u8 t = 0;
    // A mirrored value only patches the temperature byte of the cached information; nothing is
    // read from the controller.
    if (getStatusPollCtrlTempSensor(status->ctrlIdx, inst->ctrlId, &t) == 0) {
        inst->mrInfo[kCtrlInfoTemperatureOffset] = t;
        writeLog("forceCtrlTemperatureUpdate:\t getStatusPollCtrlTempSensor(%d): temperatureROC = %u", status->ctrlIdx, t);
        return;
    }
    // Otherwise the whole information record is reread into the cached buffer, refreshing its
    // other fields as well, and the temperature found there is stored in the mirror.
    if (raid_ReadControllerInfoRaw(inst->ctrlId, inst->mrInfo) != 0) {
        status->accessError = 1;
        writeLog("forceCtrlTemperatureUpdate: createCache_CtrlInfo(%d): Error in reading MR_CTRL_INFO", i);
        return;
    }
    u8 temperature = inst->mrInfo[kCtrlInfoTemperatureOffset];
    setStatusPollCtrlTempSensor(status->ctrlIdx, inst->ctrlId, temperature);
    writeLog("forceCtrlTemperatureUpdate:\t createCache_CtrlInfo(%d): Success in reading MR_CTRL_INFO --> temperatureROC = %u",
             i, temperature);
}

// The second-stage records of a controller, in reading order.
struct SecondRecord {
    // Member pointer to the instance field that holds the record, so one reader fills any of them.
    u8 *MrCtrlInst::*field;
    u32 opcode;
    size_t size;
    const char *name;
    const char *failure; // log line: controller index, then the library's result
};
// Read for every controller in the second stage, in this order; the battery records below are read
// only when a battery is fitted.
constexpr SecondRecord kCtrlRecords[] = {
    {&MrCtrlInst::mrMfcDefaults, 0x010E0201, 80, "MR_MFC_DEFAULTS",
     "createCache_CtrlInfo2(%d): Error in reading MR_MFC_DEFAULTS"},
    {&MrCtrlInst::mrPRStatus, 0x01070100, 16, "MR_PR_STATUS", "createCache_CtrlInfo2(%d): Error in reading MR_PR_STATUS"},
    {&MrCtrlInst::mrPRProperties, 0x01070200, 208, "MR_PR_PROPERTIES",
     "createCache_CtrlInfo2(%d): Error in reading MR_PR_PROPERTIES (ret=%d)"},
    {&MrCtrlInst::mrCCSchedule, 0x01140200, 168, "MR_CC_SCHEDULE_PROPERTIES",
     "createCache_CtrlInfo2(%d): Error in reading MR_CC_SCHEDULE_PROPERTIES (ret=%d)"},
};
constexpr SecondRecord kBbuStatus = {&MrCtrlInst::mrBBUStatus, 0x05010000, 64, "MR_BBU_STATUS",
                                     "createCache_CtrlInfo2(%d): Error in reading MR_DCMD_BBU_GET_STATUS (ret=%d)"};
constexpr SecondRecord kBbuCapacity = {&MrCtrlInst::mrBBUCapacity, 0x05020000, 48, "MR_BBU_CAPACITY_INFO",
                                       "createCache_CtrlInfo2(%d): Error in reading MR_BBU_CAPACITY_INFO (ret=%d)"};
constexpr SecondRecord kBbuRecords[] = {
    {&MrCtrlInst::mrBBUProperties, 0x05050100, 32, "MR_BBU_PROPERTIES",
     "createCache_CtrlInfo2(%d): ERROR in reading MR_BBU_PROPERTIES (ret=%d)"},
    {&MrCtrlInst::mrBBUDesignInfo, 0x05030000, 64, "MR_BBU_DESIGN_INFO",
     "createCache_CtrlInfo2(%d): ERROR in reading MR_BBU_DESIGN_INFO (ret=%d)"},
};

// Reads the record into its field (an older copy is released); a failure marks the controller.
bool readSecondRecord(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i, const SecondRecord &r)
{
    int rc = 0;
    u8 *record = readOperation(inst->ctrlId, r.opcode, r.size, &rc);
    // The old copy goes even when the read fails, so a failure leaves the field NULL, never stale
    // data.
    release(inst->*r.field);
    inst->*r.field = record;
    if (!record) {
        status->accessError = 1;
        writeLog(r.failure, i, rc);
        rstTrace("createCache_CtrlInfo2(%d): %s not read (ret=%d)\n", i, r.name, rc);
        return false;
    }
    rstTrace("createCache_CtrlInfo2(%d): %s read\n", i, r.name);
    return true;
}

bool batteryFitted(const MrCtrlInst *inst)
{
    // Bit 0 of the battery byte in the controller information; false without that record.
    return inst->mrInfo && (inst->mrInfo[kCtrlInfoBbuOffset] & 1);
}

// Every second-stage record of a controller read in full in this pass.
void readSecondStage(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i)
{
    // Each record is read whatever happened to the one before; a failure only marks the
    // controller.
    for (const SecondRecord &r : kCtrlRecords)
        readSecondRecord(inst, status, i, r);
    for (u8 *MrCtrlInst::*field : {&MrCtrlInst::mrBBUStatus, &MrCtrlInst::mrBBUCapacity, &MrCtrlInst::mrBBUProperties,
                                   &MrCtrlInst::mrBBUDesignInfo}) {
        // All four battery fields are emptied first, so a controller without a battery, or whose
        // battery reports none, keeps no earlier records.
        release(inst->*field);
        inst->*field = nullptr;
    }
    if (!batteryFitted(inst))
        return;
    bool statusRead = readSecondRecord(inst, status, i, kBbuStatus);
    // A failed status read gives 0xFF, which is neither 0 nor 6, so capacity, properties and
    // design information are still read.
    u8 type = statusRead ? inst->mrBBUStatus[kBbuStatusTypeOffset] : 0xFF; // unknown after a failed read
    if (statusRead && type == 0) {
        // The fitted battery reports none: no battery records for this controller; the other
        // controllers are read on.
        release(inst->mrBBUStatus);
        inst->mrBBUStatus = nullptr;
        rstTrace("createCache_CtrlInfo2(): END -NO Battery - 0\n");
        return;
    }
    // Battery type 6 skips the capacity record; its field stays NULL from the clearing above.
    if (type != 6)
        readSecondRecord(inst, status, i, kBbuCapacity);
    for (const SecondRecord &r : kBbuRecords)
        readSecondRecord(inst, status, i, r);
}

// Battery temperature refresh: the event logger's mirror first, else the battery status.
void refreshBatteryTemperature(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i)
{
    u8 t = 0;
    if (getStatusPollBBUTempSensor(status->ctrlIdx, inst->ctrlId, &t) == 0) {
        // The mirrored value is written as the 2-byte temperature field of the cached status; the
        // controller is not asked.
        putLE(inst->mrBBUStatus + kBbuStatusTemperatureOffset, t, 2);
        writeLog("forceBBUTemperatureUpdate:\t getStatusPollBBUTempSensor(%d): temperature = %u", status->ctrlIdx, t);
        return;
    }
    int rc = 0;
    u8 *fresh = readOperation(inst->ctrlId, kBbuStatus.opcode, kBbuStatus.size, &rc);
    if (!fresh)
        return; // the cached status stays
    // A fresh status reporting no battery is dropped, likewise leaving the cached status
    // unchanged.
    if (fresh[kBbuStatusTypeOffset] == 0) {
        release(fresh);
        rstTrace("forceCtrlTemperatureUpdate: createCache_CtrlInfo2(): END -NO Battery - 0\n");
        return;
    }
    // Copied into the existing buffer, so mrBBUStatus keeps its address.
    std::memcpy(inst->mrBBUStatus, fresh, kBbuStatus.size);
    release(fresh);
    u32 temperature = readLE(inst->mrBBUStatus + kBbuStatusTemperatureOffset, 2);
    // The mirror takes only the low byte; e.g. 300 would be stored as 44.
    setStatusPollBBUTempSensor(status->ctrlIdx, inst->ctrlId, static_cast<u8>(temperature));
    writeLog("forceCtrlTemperatureUpdate:\t createCache_CtrlInfo2(%d): Success in reading MR_BBU_STATUS  --> temperatureROC = %u ",
             i, temperature);
}

void freeEnclStaticData(ENCL_STATIC_DATA_T *data)
{
    if (!data)
        return;
    // Each array is freed with its own count from the same record.
    freeArray(data->enclProc, data->procCount);
    freeArray(data->enclPS, data->psCount);
    freeArray(data->enclTS, data->tsCount);
    release(data);
}

} // namespace

int createCache_CtrlInfo2(u8 forceCtrlTemperatureUpdate)
{
    // Returns -1 only without a cache, else 0; read failures show up on each controller's
    // accessError instead.
    if (!oobMRCache)
        return -1;
    forEachReadableController("createCache_CtrlInfo2(%d): empty pointer of !pMrCtrlInst || !pMrCtrlStatus\n", readSecondStage,
                              [&](MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i) {
                                  // The refresh is done only when asked for, with a battery fitted
                                  // and a status record cached from an earlier full read.
                                  if (forceCtrlTemperatureUpdate && batteryFitted(inst) && inst->mrBBUStatus)
                                      refreshBatteryTemperature(inst, status, i);
                              });
    return 0;
}

void forEachReadableController(const char *missingTrace, const MrStageStep &full, const MrStageStep &refresh)
{
    // The cache is checked on every round; controllers with an access error, failed or deferred,
    // are passed over entirely.
    for (int i = 0; oobMRCache && i < oobMRCache->ctrlCount; ++i) {
        MrCtrlInst *inst = oobMRCache->mrCtrlInst[i];
        oobMR_Ctrl_Cache_Status *status = oobMRCache->ctrlCacheStatus[i];
        if (!inst || !status) {
            rstTrace(missingTrace, i);
            continue;
        }
        if (status->accessError)
            continue;
        if (oobMRCache->newCache || status->ctrlCacheObsolete)
            full(inst, status, i);
        else
            refresh(inst, status, i);
    }
}

void addMRMissingDisk(int ctrlIdx, const u8 key[2])
{
    if (!oobMRCache || !oobMRCache->missingDiskList || !key || ctrlIdx < 0 || ctrlIdx >= oobMRCache->ctrlCount)
        return;
    MissingDiskEntry **link = &oobMRCache->missingDiskList[ctrlIdx];
    // link ends at the next field of the last entry, or at the head of an empty list, so a new
    // entry is added at the tail; the list keeps the order in which entries were queued.
    for (MissingDiskEntry *e = *link; e; link = &e->next, e = e->next) {
        // A pair already queued is kept as it is; no second entry is made.
        if (e->pd == key[0] && e->slot == key[1]) {
            rstTrace("\t%s: %d entry is still available or obsolete: ctrlIndex %d, pCurrentEntry %p, pCurrentEntry->next %p pd %d , slot %d obsolete %d \n",
                     "addMRMissingDisk", __LINE__, ctrlIdx, static_cast<void *>(e), static_cast<void *>(e->next), e->pd,
                     e->slot, 0);
            return;
        }
    }
    auto *entry = allocRecords<MissingDiskEntry>(1);
    if (!entry)
        return;
    entry->pd = key[0];
    entry->slot = key[1];
    *link = entry;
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
    // At most 64 controllers are cached; any beyond are not seen.
    int count = list.count < 64 ? list.count : 64;
    if (oobMRCache && oobMRCache->ctrlCount == count) {
        // Only the count is compared: the same number keeps the cache, and the library's change
        // events set mrChanged. This also clears a newCache set by a source switch, but that
        // switch has already marked every controller obsolete, so each is still read in full.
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
            // A controller read in full (a deferred or failed one included) changes the tree:
            // its data go out with this pass, not with the next refresh.
            if (!status->accessError)
                uc->mrChanged = 1;
            rebuildController(oobMRCache, i, list);
        } else if (uc->forceCtrlTemperatureUpdate && inst->mrInfo) {
            refreshCtrlTemperature(inst, status, i);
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
            // A controller that failed or was deferred last pass becomes obsolete and is read in
            // full this pass, while one that succeeded is only refreshed; e.g. accessError 1 gives
            // ctrlCacheObsolete 1. accessError is then reset to updateAll.
            status->ctrlCacheObsolete = status->accessError;
            status->accessError = uc->updateAll;
        }
        // A source switch makes the whole cache new and every controller obsolete, and the request
        // is consumed here.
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
    // Without a controller list, the whole cache is dropped and NULL returned; the next call
    // builds a new one.
    if (createCache_CtrlInfo(uc) != 0) {
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        writeLog("buildoobMRCache():\t\t Cannot get controller info from storelib!");
        return nullptr;
    }
    // The later stages run only after the controller stage succeeded, in this order; their results
    // are not checked here.
    createCache_CtrlInfo2(uc->forceCtrlTemperatureUpdate);
    createCache_PDInfo(uc);
    createCache_LDInfo(uc->forceProgressUpdate);
    rstTrace("buildoobMRCache(): END - oobMRCache= 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(oobMRCache)));
    return oobMRCache;
}

void freeMissingDiskList(OobMRCache *cache, int ctrlIdx)
{
    if (!cache || !cache->missingDiskList)
        return;
    // The head is cleared after the walk, so the list can be refilled at once.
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
    // Enclosure arrays are sized by the enclosure list's count, so they are freed only while the
    // list exists, and the list itself last.
    if (inst->mrEnclList) {
        size_t enclosures = static_cast<size_t>(mrrec::enclosureCount(inst));
        freeArray(inst->mrEnclInfo, enclosures);
        if (inst->encl) { // allocated by the RAID library
            for (size_t e = 0; e < enclosures; ++e)
                std::free(inst->encl[e]);
            release(inst->encl);
        }
        if (inst->enclStaticData) {
            for (size_t e = 0; e < enclosures; ++e)
                freeEnclStaticData(inst->enclStaticData[e]);
            release(inst->enclStaticData);
        }
        release(inst->mrEnclList);
    }
    // A negative numPd is taken as no drives.
    size_t drives = inst->numPd > 0 ? static_cast<size_t>(inst->numPd) : 0;
    freeArray(inst->mrPdInfo, drives);
    freeArray(inst->mrPdProgress, drives);
    freeArray(inst->pdStaticData, drives);
    freeArray(inst->pdSataInfo, drives);
    freeArray(inst->slLifeTimeData, drives);
    // Logical-drive arrays are sized from the configuration data, which is freed after them.
    if (inst->mrCfgData) {
        size_t lds = static_cast<size_t>(mrLogicalDriveRecords(inst));
        freeArray(inst->mrLdInfo, lds);
        freeArray(inst->mrLdProgress, lds);
        freeArray(inst->pdInLd, lds);
        release(inst->mrCfgData);
    }
    // The slot in mrCtrlInst still points here; rebuildController clears it after the call.
    release(inst);
}

void freeoobMRCache(OobMRCache *cache)
{
    if (!cache)
        return;
    writeLog("freeoobMRCache()\t called.");
    // The scheduled controller SEL events are erased before any controller data goes.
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
    // oobMRCache is not touched here; callers reset or replace it after the call.
    release(cache);
}
