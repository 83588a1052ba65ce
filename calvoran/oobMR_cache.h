// The MegaRAID out-of-band cache: one instance per controller index, holding the controller's
// firmware records as the RAID library returns them.
#pragma once
#include "oobMR_params.h"
#include "rst_log.h"
#include "rst_parts.h"

#include <functional>
#include <string>

// Firmware record sizes and the fields the daemon decides on.
constexpr size_t kMrCtrlInfoSize = 2048;
constexpr size_t kMrCtrlPropSize = 64;
constexpr u32 kDcmdCtrlProp = 0x01020100;
constexpr size_t kCtrlInfoBbuOffset = 1456;          // hwPresent.bbu, bit 0
constexpr size_t kCtrlInfoLdPresentOffset = 1472;    // ldPresentCount, u16
constexpr size_t kCtrlInfoTemperatureOffset = 1993;  // temperatureROC, u8
constexpr size_t kBbuStatusTypeOffset = 0;           // batteryType, u8: 0 none, 6 no capacity information
constexpr size_t kBbuStatusTemperatureOffset = 6;    // battery temperature, u16

// Values of an enclosure that the RAID library does not deliver, read once per cache build from
// its diagnostic pages. The element records and their arrays belong to the record.
struct EnclProcStaticData {
    char partNumber[128];
    char serialNumber[128];
    char hardwareVersion[128];
    char firmwareVersion[128];
};
struct EnclPsStaticData {
    char serialNumber[128];
    char hardwareVersion[128];
};
struct EnclTsStaticData { // degrees Celsius; 0: not set
    int32_t warningTemperatureH;
    int32_t warningTemperatureL;
    int32_t criticalTemperatureH;
    int32_t criticalTemperatureL;
};
struct ENCL_STATIC_DATA_T {
    char logicalID[128];
    u8 procCount;
    EnclProcStaticData **enclProc; // [procCount]
    u8 psCount;
    EnclPsStaticData **enclPS;     // [psCount]
    u8 tsCount;
    EnclTsStaticData **enclTS;     // [tsCount]
};

// Values of a drive kept beside its firmware records.
struct PD_STATIC_DATA_T {
    u8 temperature; // read from the drive when its information has none; 0: never read
    u32 rpm;        // 0: not read
};

struct MrCtrlInst {
    u32 ctrlId;
    u8 *mrInfo;
    u8 *mrCtrlProp;
    u8 *mrMfcDefaults;
    u8 *mrPRStatus;
    u8 *mrPRProperties;
    u8 *mrCCSchedule;
    u8 *mrBBUStatus;
    u8 *mrBBUCapacity;
    u8 *mrBBUProperties;
    u8 *mrBBUDesignInfo;
    int32_t numPd;
    u8 *mrPdList;
    u8 *mrSASConn;
    u8 *mrEnclList;
    u8 **mrEnclInfo;
    void **encl;                        // the library's enclosure status records (released with free)
    ENCL_STATIC_DATA_T **enclStaticData;
    u8 **mrPdInfo;
    u8 **mrPdProgress;
    PD_STATIC_DATA_T **pdStaticData;
    u8 **pdSataInfo;
    u8 **slLifeTimeData;
    u8 *mrCfgData;
    u8 **mrLdInfo;
    u8 **mrLdProgress;
    u8 **pdInLd;
    u32 cfgSize; // bytes of mrCfgData as the controller reported them
};

// Reads one record with read(record) straight into a fresh zeroed record of the allocation
// accounting: the record, or NULL (and the library's result, -1 when no memory) when the read fails.
template <typename Read> u8 *readCacheRecord(size_t size, Read read, int *result = nullptr)
{
    auto *record = static_cast<u8 *>(traced_calloc(1, size));
    int rc = record ? read(record) : -1;
    if (result)
        *result = rc;
    if (rc != 0 && record) {
        traced_free(record);
        record = nullptr;
    }
    return rc == 0 ? record : nullptr;
}

struct MissingDiskEntry {
    u8 pd;
    u8 slot;
    MissingDiskEntry *next;
};

// Cache stages.
int createCache_CtrlInfo(RST_UpdateControl *uc);
// Second records of every controller read in full in this pass (manufacturing defaults, patrol
// read, consistency check, battery); in other passes the battery temperature when asked. 0, or -1
// without a cache.
int createCache_CtrlInfo2(u8 forceCtrlTemperatureUpdate);
int createCache_PDInfo(RST_UpdateControl *uc);
// The walk of the stages after the first: every controller with an instance and a status and no
// access error in this pass, given to full() when it is read completely (new cache or obsolete)
// and to refresh() otherwise. A controller without instance or status gives only the trace line
// (a format taking its index).
using MrStageStep = std::function<void(MrCtrlInst *inst, oobMR_Ctrl_Cache_Status *status, int ctrlIdx)>;
void forEachReadableController(const char *missingTrace, const MrStageStep &full, const MrStageStep &refresh);
int createCache_LDInfo(u8 forceProgressUpdate);
// Records a missing drive {pd, slot} in the controller's list unless it is there already.
void addMRMissingDisk(int ctrlIdx, const u8 key[2]);
void freeMrCtrlInst(OobMRCache *cache, int ctrlIdx);
void freeMissingDiskList(OobMRCache *cache, int ctrlIdx);
void freeCtrlCacheStatus(OobMRCache *cache, int ctrlIdx);
// Number of logical-drive records the instance holds: logDrvCount of its configuration, kept to
// the records that the configuration's size holds after its arrays.
int mrLogicalDriveRecords(const MrCtrlInst *inst);

// Change test of the controllers' event logs; clears *mrChanged first. -1 without a cache.
int raid_checkControllerChangeEvents(u8 *mrChanged);
// Subsystem 6 forgets every MegaRAID registration.
void Calvoran_eraseScheduleMRCtrl_SelEvents(void);
// Temperature mirrors of subsystem 6: get gives 0 with a valid value, set stores one (0 or -1).
int getStatusPollCtrlTempSensor(int ctrlIdx, u32 ctrlId, u8 *temperature);
int setStatusPollCtrlTempSensor(int ctrlIdx, u32 ctrlId, u8 temperature);
int getStatusPollBBUTempSensor(int ctrlIdx, u32 ctrlId, u8 *temperature);
int setStatusPollBBUTempSensor(int ctrlIdx, u32 ctrlId, u8 temperature);
int getStatusPollPdTempSensor(int ctrlIdx, u32 ctrlId, uint16_t deviceId, u8 *temperature);
int setStatusPollPdTempSensor(int ctrlIdx, u32 ctrlId, uint16_t deviceId, u8 temperature);

// Patrol-read mode text: 0 "Automatic", 1 "Manual", 2 "Disabled", else "Unknown".
const char *getPatrolReadModeString(int mode);

// Element builders (0, or 1 when the element is NULL or an append failed).
int addMRCtrlInfo2XML(XmlNode *adapter, int ctrlIdx);
int addCtrlBatteryInfo2XML(XmlNode *battery, int ctrlIdx);
int addMRLDInfo2XML(XmlNode *logicalDrive, int ctrlIdx, int ldIdx);
int addPortInfo2XML(XmlNode *adapter, int ctrlIdx);
