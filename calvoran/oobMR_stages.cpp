// The MegaRAID cache's drive, enclosure and logical-drive stages: read in full for a controller
// that is new, obsolete or failed before; otherwise only progress and temperatures, as the
// refresh flags of the pass ask.
#include "oobMR_stages.h"
#include "Calvoran_MainWorker.h"
#include "oobMR_devices.h"
#include "oobMR_events.h"
#include "oobMR_layout.h"
#include "oobMR_records.h"
#include "rst_clock.h"
#include "rst_log.h"
#include "rst_tree.h"

#include "qmv_RaidHelper.h"
#include "vesk.h"

#include <cstdlib>
#include <cstring>

using namespace mrlayout;

namespace {

// Value of the high nibble of the drive's interface byte that selects the SATA path for IDENTIFY
// data and life data.
constexpr int kSata = 3;
constexpr u8 kMediaSsd = 1;
// IDENTIFY model text offset and length, and the byte that must hold 0xA5 before the model is read
// from IDENTIFY.
constexpr size_t kIdentifyModel = 54, kIdentifyModelLen = 40, kIdentifySignature = 510;

void release(void *p)
{
    if (p)
        traced_free(p);
}

// Allocates one slot even when n is 0, so a controller with no entries still gets a non-NULL array
// whose slots are NULL.
template <typename T> T **slotArray(size_t n)
{
    return static_cast<T **>(traced_calloc(n ? n : 1, sizeof(T *)));
}

// A zeroed copy of size bytes of data, or NULL.
u8 *copyOf(const void *data, size_t size)
{
    auto *p = static_cast<u8 *>(traced_calloc(1, size));
    if (p)
        std::memcpy(p, data, size);
    return p;
}

// Each of these reads the drive information record without a NULL check, so callers pass only
// records already read.
uint16_t deviceIdOf(const u8 *pdInfo) { return static_cast<uint16_t>(mrrec::le16(pdInfo, kPdDeviceId)); }
bool isSsd(const u8 *pdInfo) { return pdInfo[kPdMediaType] == kMediaSsd; }
bool isDisk(const u8 *pdInfo) { return pdInfo[kPdScsiDevType] == 0; }

// An operation runs on the drive: rebuild, clear and the like, or a paused rebuild or copy-back.
bool operationRunning(const u8 *pdInfo)
{
    return (pdInfo[kPdProgress] & 0x1F) || (pdInfo[kPdPaused] & 0x09);
}

std::string trimmedText(const u8 *record, size_t offset, size_t width)
{
    std::string s = mrrec::text(record, offset, width);
    string_trim(&s);
    return s;
}

// The remaining-life data of SSD k, or NULL when the library has none.
u8 *readSsdLife(const MrCtrlInst *inst, int k)
{
    // Callers reach this only after readDrive has stored a non-NULL record in mrPdInfo[k].
    const u8 *pd = inst->mrPdInfo[k];
    uint16_t d = deviceIdOf(pd);
    SL_LIFETIME_DATA_T life{};
    int rc;
    // SATA SSDs take their vendor and product from a model string. SAS and other SSDs pass the
    // trimmed inquiry vendor and product directly.
    if ((pd[kPdInterface] >> 4) == kSata) {
        const u8 *identify = inst->pdSataInfo[k];
        // The IDENTIFY model is used only when IDENTIFY was read and byte 510 holds 0xA5.
        // Otherwise the untrimmed inquiry product text stands in as the model.
        std::string model = (identify && identify[kIdentifySignature] == 0xA5)
                                ? identifyText(identify, kIdentifyModel, kIdentifyModelLen)
                                : mrrec::text(pd, kPdInqProduct, kPdInqProductLen);
        std::string vendor, product;
        oobMR_GetPdVendorProduct(&model, &vendor, &product);
        rc = readSataSsdLifeTime(inst->ctrlId, d, vendor, product, &life);
    } else {
        rc = readSasSsdLifeTime(inst->ctrlId, d, trimmedText(pd, kPdInqVendor, kPdInqVendorLen),
                                trimmedText(pd, kPdInqProduct, kPdInqProductLen), &life);
    }
    // Only a successful read is kept, as a heap copy, so a drive without life data has a NULL
    // slot.
    return rc == 0 ? copyOf(&life, sizeof life) : nullptr;
}

// Enclosure e of the list: its device record, status and static data.
void readEnclosure(RST_UpdateControl *uc, MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i, int e)
{
    uint16_t d = static_cast<uint16_t>(mrrec::enclosureDeviceId(inst, e));
    // A failed information read leaves the slot NULL and marks the controller, but the status read
    // below still runs.
    inst->mrEnclInfo[e] = readCacheRecord(mrrec::kPdInfoSize, [&](u8 *b) {
        return raid_PhysicalDeviceGetInfo(inst->ctrlId, static_cast<int16_t>(d), b);
    });
    if (!inst->mrEnclInfo[e]) {
        status->accessError = 1;
        writeLog("createCache_PDInfo(%d): Error in reading pMrCtrlInst->mrEnclInfo[%d] MR_PD_INFO!", i, e);
    }
    void *record = nullptr;
    // On failure any record the library returned is freed, so the slot holds NULL rather than
    // partial data.
    if (raid_GetEnclosureStatusFunc(inst->ctrlId, d, &record) != 0) {
        std::free(record);
        record = nullptr;
        status->accessError = 1;
        writeLog("createCache_PDInfo(%d): Error in reading pMrCtrlInst->encl[%d] SL_ENCL_STATUS_T!", i, e);
    }
    inst->encl[e] = record;
    // The static record is sized by this status read; a failed read gives it no power supplies
    // and no sensors.
    inst->enclStaticData[e] = newEnclStaticData(record);
    // Runs even after failed reads, filling the static record from whatever the instance now
    // holds.
    oobMR_GetEnclStaticData(uc, i, e, inst->enclStaticData[e]);
}

// Drive k of the list: its information, IDENTIFY data, static data, life data and progress.
void readDrive(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i, int k)
{
    uint16_t d = static_cast<uint16_t>(pdListDeviceId(inst->mrPdList, k));
    // Cleared first so that an early return below leaves no stale life pointer.
    inst->slLifeTimeData[k] = nullptr;
    u8 *pd = readCacheRecord(mrrec::kPdInfoSize, [&](u8 *b) { return raid_PhysicalDeviceGetInfo(inst->ctrlId, static_cast<int16_t>(d), b); });
    if (!pd) {
        status->accessError = 1;
        writeLog("createCache_PDInfo(%d): ERROR:Failure in reading MR_PD_INFO", i);
        // The drive's other slots stay NULL from slotArray's zeroing. numPd still counts the
        // drive, so later readers check each slot.
        return;
    }
    // Stored before oobMR_GetPdStaticData runs, because that reader is given only the indices i
    // and k.
    inst->mrPdInfo[k] = pd;
    // IDENTIFY is fetched only for SATA drives. A failed fetch leaves pdSataInfo[k] NULL, and
    // readSsdLife then falls back to inquiry text.
    if ((pd[kPdInterface] >> 4) == kSata)
        inst->pdSataInfo[k] = readCacheRecord(mrrec::kIdentifySize, [&](u8 *b) { return raid_FirePDSATAPassthru_Identify(inst->ctrlId, d, b); });
    inst->pdStaticData[k] = static_cast<PD_STATIC_DATA_T *>(traced_calloc(1, sizeof(PD_STATIC_DATA_T)));
    oobMR_GetPdStaticData(i, k, inst->pdStaticData[k]);
    if (isSsd(pd))
        inst->slLifeTimeData[k] = readSsdLife(inst, k);
    // The progress slot starts as a copy of the progress bytes embedded in the information record.
    // refreshDriveProgress later overwrites it in place.
    inst->mrPdProgress[k] = copyOf(pd + kPdProgress, mrrec::kPdProgressSize);
}

void readDevicesInFull(RST_UpdateControl *uc, MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i)
{
    // Stays 0 when the drive list cannot be read, so no drive slots are read below.
    int n = 0;
    inst->mrPdList = readCacheRecord(kPdListSize, [&](u8 *b) { return raid_GetControllerPDList(inst->ctrlId, b); });
    if (inst->mrPdList) {
        n = pdListCount(inst->mrPdList);
    } else {
        status->accessError = 1;
        writeLog("createCache_PDInfo(%d): Error in reading MR_PD_LST!", i);
    }
    inst->mrSASConn = readCacheRecord(kSasConnSize, [&](u8 *b) { return raid_GetSasConnectors(inst->ctrlId, b); });
    if (!inst->mrSASConn) {
        status->accessError = 1;
        writeLog("createCache_PDInfo(%d): Error in reading MR_SAS_CONNECTORS!", i);
    }
    inst->mrEnclList = readCacheRecord(mrrec::kEnclListSize, [&](u8 *b) { return oobMR_GetEnclList(inst->ctrlId, b); });
    if (!inst->mrEnclList) {
        status->accessError = 1;
        writeLog("createCache_PDInfo(%d): ERROR:Failure in reading MR_ENCL_LIST", i);
    }
    // 0 when the list read failed, so the enclosure arrays are then never allocated.
    int enclosures = mrrec::enclosureCount(inst);
    if (enclosures > 0) {
        inst->mrEnclInfo = slotArray<u8>(static_cast<size_t>(enclosures));
        inst->encl = slotArray<void>(static_cast<size_t>(enclosures));
        inst->enclStaticData = slotArray<ENCL_STATIC_DATA_T>(static_cast<size_t>(enclosures));
        if (!inst->mrEnclInfo || !inst->encl || !inst->enclStaticData) {
            // Without its arrays the list cannot be kept: its records would have no place.
            release(inst->mrEnclInfo);
            release(inst->encl);
            release(inst->enclStaticData);
            inst->mrEnclInfo = nullptr;
            inst->encl = nullptr;
            inst->enclStaticData = nullptr;
            release(inst->mrEnclList);
            inst->mrEnclList = nullptr;
            status->accessError = 1;
            enclosures = 0;
        }
        for (int e = 0; e < enclosures; ++e)
            readEnclosure(uc, inst, status, i, e);
    }
    // The drive arrays are allocated even when n is 0, giving the refresh path non-NULL arrays to
    // test.
    size_t slots = static_cast<size_t>(n);
    inst->mrPdInfo = slotArray<u8>(slots);
    inst->mrPdProgress = slotArray<u8>(slots);
    inst->pdSataInfo = slotArray<u8>(slots);
    inst->pdStaticData = slotArray<PD_STATIC_DATA_T>(slots);
    inst->slLifeTimeData = slotArray<u8>(slots);
    // Arrays that were allocated stay attached to the instance; setting n to 0 only stops any
    // drive from being read into them.
    if (!inst->mrPdInfo || !inst->mrPdProgress || !inst->pdSataInfo || !inst->pdStaticData || !inst->slLifeTimeData) {
        status->accessError = 1;
        n = 0;
    }
    // The readers of the drive's static data find the drive by this count.
    inst->numPd = n;
    for (int k = 0; k < n; ++k)
        readDrive(inst, status, i, k);
}

void refreshDriveProgress(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status)
{
    for (int k = 0; k < inst->numPd; ++k) {
        const u8 *pd = inst->mrPdInfo[k];
        // Skips drives with no record or progress slot, and drives on which no operation runs.
        if (!pd || !inst->mrPdProgress[k] || !operationRunning(pd))
            continue;
        uint16_t d = deviceIdOf(pd);
        u8 progress[mrrec::kPdProgressSize] = {};
        // Reads into a local buffer so that a failed read keeps the last cached progress.
        if (raid_PhysicalDriveGetProgress(inst->ctrlId, d, progress) == 0) {
            std::memcpy(inst->mrPdProgress[k], progress, sizeof progress);
            writeLog("forceProgressUpdate:\t createCache_pdProgress(%d,%d): Success in reading MR_PD_PROGRESS", k, d);
        } else {
            status->accessError = 1;
            writeLog("forceProgressUpdate: createCache_pdProgress(%d): Error in reading MR_PD_PROGRESS", k);
        }
    }
}

void refreshEnclosures(RST_UpdateControl *uc, MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i)
{
    int enclosures = mrrec::enclosureCount(inst);
    // The count is taken from the list, so the arrays allocated in the full read must exist before
    // it is used to index them.
    if (!inst->encl || !inst->enclStaticData)
        return;
    for (int e = 0; e < enclosures; ++e) {
        // The old status record is released with std::free, matching how failed library reads are
        // released elsewhere in this file.
        std::free(inst->encl[e]);
        inst->encl[e] = nullptr;
        void *record = nullptr;
        uint16_t d = static_cast<uint16_t>(mrrec::enclosureDeviceId(inst, e));
        // A failed read leaves the slot NULL, because the old record was already freed above.
        if (raid_GetEnclosureStatusFunc(inst->ctrlId, d, &record) == 0) {
            inst->encl[e] = record;
        } else {
            std::free(record);
            status->accessError = 1;
            writeLog("forceProgressUpdate: createCache_PDInfo(%d): Error in reading SL_ENCL_STATUS_T", e);
        }
        // The element records keep the counts of the full read.
        oobMR_GetEnclStaticData(uc, i, e, inst->enclStaticData[e]);
    }
}

void refreshTemperatures(const RST_UpdateControl *uc, MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i)
{
    for (int k = 0; k < inst->numPd; ++k) {
        u8 *pd = inst->mrPdInfo[k];
        // Only devices whose SCSI device type byte is 0 are polled.
        if (!pd || !isDisk(pd))
            continue;
        bool ssd = isSsd(pd);
        // When the HDD flag is set every disk is polled. When only the SSD flag is set, only SSDs
        // are polled.
        if (!uc->forceHDDTemperatureUpdate && !ssd)
            continue;
        const char *kind = ssd ? "SSD" : "HDD";
        uint16_t d = deviceIdOf(pd);
        // Preset for the sensor read; it is stored only when the read succeeds.
        u8 t = 255;
        // The polled sensor is tried first. On success only the temperature byte of the cached
        // record changes, and the static data is rebuilt from it.
        if (getStatusPollPdTempSensor(status->ctrlIdx, inst->ctrlId, d, &t) == 0) {
            pd[kPdTemperature] = t;
            oobMR_GetPdStaticData(i, k, inst->pdStaticData[k]);
            writeLog("force%sTemperatureUpdate:\t getStatusPollPdTempSensor: ctrlIdx %d, CtrlId %d, devIdx %d, devId %d, pdTemperature = %u ",
                     kind, status->ctrlIdx, static_cast<int>(inst->ctrlId), k, d, t);
            continue;
        }
        // Fallback: a full information read into a local buffer, so a failure leaves the cached
        // record untouched.
        u8 fresh[mrrec::kPdInfoSize] = {};
        if (raid_PhysicalDeviceGetInfo(inst->ctrlId, static_cast<int16_t>(d), fresh) != 0) {
            status->accessError = 1;
            writeLog("forceHDDTemperatureUpdate:\t createCache_PDInfo(%d): Error in reading MR_PD_INFO", k);
            continue;
        }
        oobMR_GetPdStaticData(i, k, inst->pdStaticData[k]);
        writeLog("force%sTemperatureUpdate:\t createCache_(%d,%d): reading MR_PD_INFO --> temperature = %u", kind,
                 status->ctrlIdx, k, fresh[kPdTemperature]);
        // The whole cached record is replaced by the fresh one, not just its temperature byte.
        std::memcpy(pd, fresh, sizeof fresh);
        // A failure here is only traced; the cache already holds the fresh record.
        if (setStatusPollPdTempSensor(status->ctrlIdx, inst->ctrlId, d, fresh[kPdTemperature]) != 0)
            rstTrace("createCache_PDInfo(%d): setStatusPollPdTempSensor(%d) failed\n", i, d);
    }
}

} // namespace

int createCache_PDInfo(RST_UpdateControl *uc)
{
    // Gives -1 only when there is no cache. Per-controller failures go into each status's
    // accessError, and the call still returns 0.
    if (!oobMRCache)
        return -1;
    // A pass that reads no controller in full allocates nothing here.
    forEachReadableController(
        "createCache_PDInfo(%d):  empty pointer of !pMrCtrlInst || !pMrCtrlStatus\n",
        [&](MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i) { readDevicesInFull(uc, inst, status, i); },
        [&](MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i) {
            // The refresh needs the drive arrays from an earlier full read and a non-NULL control.
            if (!inst->mrPdInfo || !inst->mrPdList || !inst->mrPdProgress || !uc)
                return;
            if (uc->forceProgressUpdate)
                refreshDriveProgress(inst, status);
            // The enclosure status refresh is tied to the HDD temperature flag; the SSD flag alone
            // never triggers it.
            if (uc->forceHDDTemperatureUpdate && inst->mrEnclList)
                refreshEnclosures(uc, inst, status, i);
            if (uc->forceHDDTemperatureUpdate || uc->forceSSDTemperatureUpdate)
                refreshTemperatures(uc, inst, status, i);
        });
    return 0;
}

namespace {

// The configuration, then every logical drive's information, progress and drives.
void readLogicalDrivesInFull(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int i)
{
    u32 size = 0;
    u8 *config = nullptr;
    // The configuration size is queried first; the buffer is then sized to cover at least the
    // header.
    bool read = raid_ConfigReadSize(inst->ctrlId, &size) == 0;
    if (read) {
        // Room for the header at least, so its counts are there to read.
        config = static_cast<u8 *>(traced_calloc(1, size > kCfgHeader ? size : kCfgHeader));
        // Pauses for workerSecond() between the size query and the configuration read.
        struct timeval second = workerSecond();
        select_sleep(second.tv_sec, second.tv_usec);
        // Reads size bytes even when the buffer was enlarged to kCfgHeader. The extra bytes stay
        // zero from calloc.
        read = config && raid_ConfigRead(inst->ctrlId, config, size) == 0;
    }
    if (!read) {
        release(config);
        inst->mrCfgData = nullptr;
        status->accessError = 1;
        writeLog("createCache_LDInfo(%d):\t Error in reading MR_CONFIG_DATA", i);
        return;
    }
    inst->mrCfgData = config;
    inst->cfgSize = size;
    // The count is taken from the configuration just stored. When it is zero, slotArray still
    // returns one-slot arrays.
    int lds = mrLogicalDriveRecords(inst);
    inst->mrLdInfo = slotArray<u8>(static_cast<size_t>(lds));
    inst->mrLdProgress = slotArray<u8>(static_cast<size_t>(lds));
    inst->pdInLd = slotArray<u8>(static_cast<size_t>(lds));
    if (!inst->mrLdInfo || !inst->mrLdProgress || !inst->pdInLd) {
        status->accessError = 1;
        return; // released with the instance; the tree treats the controller as not loaded
    }
    for (int j = 0; j < lds; ++j) {
        // The first byte of the logical drive's configuration entry is the target id used for all
        // three reads below.
        u8 t = cfgLogicalDrive(inst, j)[0];
        // Each failed read leaves its slot NULL and marks the controller, but the loop continues,
        // so the other slots and drives are still filled.
        inst->mrLdInfo[j] = readCacheRecord(mrrec::kLdInfoSize, [&](u8 *b) { return raid_LogicalDriveGetInfo(inst->ctrlId, t, b); });
        if (!inst->mrLdInfo[j]) {
            status->accessError = 1;
            writeLog("createCache_LDInfo(%d): Error in reading MR_LD_INFO", j);
        }
        inst->mrLdProgress[j] =
            readCacheRecord(mrrec::kLdProgressSize, [&](u8 *b) { return raid_LogicalDriveGetProgress(inst->ctrlId, t, b); });
        if (!inst->mrLdProgress[j]) {
            status->accessError = 1;
            writeLog("createCache_LDInfo(%d): Error in reading MR_LD_PROGRESS", j);
        }
        inst->pdInLd[j] = readCacheRecord(kPdsOfLdSize, [&](u8 *b) { return oobMR_GetPDsOfLD(inst->ctrlId, t, b); });
        if (!inst->pdInLd[j]) {
            status->accessError = 1;
            writeLog("createCache_LDInfo(%d): Error in reading SL_PD_IN_LD_T", j);
        }
    }
}

void refreshLogicalDriveProgress(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status)
{
    int lds = mrLogicalDriveRecords(inst);
    if (!inst->mrLdInfo || !inst->mrLdProgress)
        return;
    for (int j = 0; j < lds; ++j) {
        // Only logical drives whose cached progress byte 0 has any of its low four bits set are
        // read again.
        if (!inst->mrLdProgress[j] || !inst->mrLdInfo[j] || !(inst->mrLdProgress[j][0] & 0x0F))
            continue;
        // The refresh takes the target id from byte 0 of the cached information record, not from
        // the configuration.
        u8 t = inst->mrLdInfo[j][0];
        u8 progress[mrrec::kLdProgressSize] = {};
        // The new progress is copied in only on success, so a failed read keeps the previous
        // progress.
        if (raid_LogicalDriveGetProgress(inst->ctrlId, t, progress) == 0) {
            std::memcpy(inst->mrLdProgress[j], progress, sizeof progress);
            writeLog("forceProgressUpdate:\t createCache_LDInfo (%d,%d): Success in reading MR_LD_PROGRESS", j, t);
        } else {
            status->accessError = 1;
            writeLog("forceProgressUpdate:\t createCache_LDInfo(%d): Error in reading MR_LD_PROGRESS", j);
        }
    }
}

} // namespace

// forceProgressUpdate is a flag. Zero makes the refresh path a no-op for controllers already read
// in full.
int createCache_LDInfo(u8 forceProgressUpdate)
{
    if (!oobMRCache)
        return -1;
    forEachReadableController("createCache_LDInfo(%d): failed empty pMrCtrlInst || pMrCtrlStatus \n", readLogicalDrivesInFull,
                              [&](MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int) {
                                  // Skips controllers without logical-drive records, including
                                  // those whose configuration read failed.
                                  if (forceProgressUpdate && mrLogicalDriveRecords(inst) > 0)
                                      refreshLogicalDriveProgress(inst, status);
                              });
    return 0;
}
