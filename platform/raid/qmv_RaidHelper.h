// Stands for the BMC's RAID helper and RAID common libraries (the controllers' out-of-band access).
// Controllers, drives, enclosures and logical drives come from the scenario raid.json; calls go to raid.calls.
// The common library's in-band list calls walk the caller's XML document instead.
//
// Records are zero-filled buffers of the firmware's sizes; the scenario patches values into them
// at byte offsets ("patches": [{"at": 1456, "u8": 1}, {"at": 12, "text": "VENDOR"}, {"at": 0, "hex": "a5 00"}],
// widths u8 u16 u32 u64, little-endian). A drive's, enclosure's or logical drive's "entry" patches its
// entry in the controller's drive, enclosure or logical-drive list (offsets within the entry). A drive's
// "enclosure" and "slot" go into its list entry and its MR_PD_INFO, over their patches. Scenario layout:
//   {"controllers": [{"id": 16, "number": 0,
//                     "info": PATCHES, "ops": {"0x01020100": PATCHES, ...}, "battery": 0,
//                     "pds": [{"id": 8, "type": 0, "enclosure": 252, "slot": 3, "info": PATCHES, "progress": PATCHES, "identify": PATCHES,
//                              "smart": PATCHES, "ldsOfPd": PATCHES, "entry": PATCHES, "temperature": 31, "rpm": 7200, "port": 1,
//                              "ssd": {"flags": 1, "ratedEndurance": 3, "powerOnHours": 9,
//                              "bytesWritten": 5, "percent": 4}}],
//                     "enclosures": [{"id": 252, "connector": 0, "entry": PATCHES, "info": PATCHES, "statusSize": 96, "status": PATCHES,
//                                     "pages": {"0x07": PATCHES}, "number": 1, "chain": 0, "processorNumber": 1,
//                                     "port": 0, "thresholds": [[60.5, 55, 5, 0]], "temperatures": [31.5],
//                                     "state": 0}],
//                     "enclListCount": 40, "pdListCount": 300 (the lists' counts as the library reports them),
//                     "sasConnectors": PATCHES, "oob": {"default": PATCHES, "current": PATCHES},
//                     "eventLog": {"newest": 9, "events": [{"seq": 8, "hex": "00 10 8a 00 08 00 00 00 ..."}]},
//                     "lds": [{"target": 0, "name": "data", "entry": PATCHES, "info": PATCHES, "progress": PATCHES,
//                              "pdsInLd": PATCHES}],
//                     "arrays": 1 | [{"ref": 0, "drives": [[9, 252, 3], [65535, 252, 5]]}],
//                     "configSize": 4000 (the size reported), "config": PATCHES (over the whole configuration)}],
//    "ssd": [{"product": "MZ7", "flags": 1, ...}], "hddTempAvailable": 1,
//    "enclosureTypes": {"PRODUCT": {"sum": 24, "emm": 2, "fan": 4, "psu": 2, "temp": 3}},
//    "texts": {"raid_GetLogicalDriveState": {"3": "Optimal"}, "raid_GetEnclosureFanStatusString": {"252/0": "OK"},
//              "raid_GetEnclosureFanLocation": {"5/0": "Front"}, ...},
//    "fail": {"raid_ReadControllerInfoRaw": 5 | {"result": 5, "ctrlId": 16, "after": 0, "times": 1},
//             "raid_ControllerGetOperation/0x05010000": 5 | {...}}}
// Shorthands filled before a record's patches: a drive's "state" (MR_PD_INFO firmware state) and
// "predictiveFailure" (its count), a logical drive's "state" (MR_LD_INFO and its list entry); MR_PD_INFO
// and MR_LD_INFO carry the device id / target id they describe.
// The status poll (opcode 0x0B040000) answers from the controller's state: its "eventLog" newest number
// (and "newestOOB"), "adapterStatus", the drives' states and predictive failures, the logical drives'
// states, and the packed events queued in "pollEvents": ["hex", ...], each sent in one reply only.
// A controller's "statusPoll": "hex" is sent as the whole reply instead.
// <folder>/raid.polls holds the number of status polls answered.
// A controller command fails by its function's rule or by the rule of its opcode (8 hex digits).
// Every call is counted (raidStandinCallCount) and recorded as "name args -> result". An injected failure
// is the result of calls that return one; the others give their "not available" value (0, -1, NULL).
// Every record, list and status-poll reply is made when the scenario changes; a call copies it
// (no scenario lookups, file reads or allocations per call, but for the enclosure status record the
// caller owns). "quiet": true leaves out the call record and raid.polls, and a quiet scenario is
// looked at for changes at most every 100 ms (long measured runs).
#pragma once
#include <cstddef>
#include <cstdint>

// Record sizes of the firmware interface.
enum : uint32_t {
    RAID_CTRL_LIST_SIZE = 260,
    MR_CTRL_INFO_SIZE = 2048,
    MR_PD_LIST_SIZE = 6152,
    MR_PD_ADDRESS_SIZE = 24,
    MR_PD_INFO_SIZE = 512,
    MR_PD_PROGRESS_SIZE = 32,
    ATA_IDENTIFY_SIZE = 512,
    MR_SAS_CONNECTORS_SIZE = 168,
    MR_ENCL_LIST_SIZE = 4616,
    MR_ENCL_ENTRY_SIZE = 144,
    MR_LD_LIST_SIZE = 4104,
    MR_LD_INFO_SIZE = 384,
    MR_LD_PROGRESS_SIZE = 36,
    MR_CONFIG_HEADER_SIZE = 32,
    MR_CONFIG_ARRAY_SIZE = 288,
    MR_CONFIG_LD_SIZE = 256,
    RAID_SMART_SIZE = 512,
    RAID_DIAG_PAGE_SIZE = 8192,
    RAID_OOB_PARAMETER_SIZE = 12,
    SL_PD_IN_LD_SIZE = 516,
    SL_LD_OF_PD_SIZE = 68,
    SL_ENCL_STATUS_SIZE = 2080, // counts, then 256 element entries of 8 bytes from byte 32
};

// Controller list: count, then the controller ids.
struct SL_CTRL_LIST_T {
    uint16_t count;
    uint8_t reserved[2];
    uint32_t ctrlId[64];
};
static_assert(sizeof(SL_CTRL_LIST_T) == RAID_CTRL_LIST_SIZE && offsetof(SL_CTRL_LIST_T, ctrlId) == 4,
              "controller list record");

// Results other than 0 are failures; raid_GetErrorStatus names them.
enum : int {
    RAID_OK = 0,
    RAID_ERR_INVALID_CTRL = 0x8001,
    RAID_ERR_INVALID_DEVICE = 0x8002,
    RAID_ERR_INVALID_OPCODE = 0x8003,
    RAID_ERR_BUFFER_SIZE = 0x8004,
    RAID_ERR_NULL_ARGUMENT = 0x8019,
};

// Lists into caller buffers.
int raid_GetControllerList(SL_CTRL_LIST_T *list);
int raid_GetControllerPDList(uint32_t ctrlId, void *buffer);       // MR_PD_LIST_SIZE
int raid_LogicalDriveGetList(uint32_t ctrlId, void *buffer, uint32_t size); // MR_LD_LIST_SIZE
int raid_GetEnclosureList(uint32_t ctrlId, void *buffer);          // MR_ENCL_LIST_SIZE
int raid_GetSasConnectors(uint32_t ctrlId, void *buffer);          // MR_SAS_CONNECTORS_SIZE
int raid_ConfigReadSize(uint32_t ctrlId, uint32_t *size);
int raid_ConfigRead(uint32_t ctrlId, void *buffer, uint32_t size);

// Records.
int raid_ReadControllerInfoRaw(uint32_t ctrlId, void *buffer);     // MR_CTRL_INFO_SIZE
int raid_ControllerGetOperation(uint32_t ctrlId, uint32_t opcode, void *buffer, uint32_t size);
int raid_PhysicalDeviceGetInfo(uint32_t ctrlId, int16_t deviceId, void *buffer);          // MR_PD_INFO_SIZE
int raid_PhysicalDriveGetProgress(uint32_t ctrlId, uint16_t deviceId, void *buffer);      // MR_PD_PROGRESS_SIZE
int raid_FirePDSATAPassthru_Identify(uint32_t ctrlId, uint16_t deviceId, void *buffer);   // ATA_IDENTIFY_SIZE
int raid_LogicalDriveGetInfo(uint32_t ctrlId, uint8_t targetId, void *buffer);            // MR_LD_INFO_SIZE
int raid_LogicalDriveGetProgress(uint32_t ctrlId, uint8_t targetId, void *buffer);        // MR_LD_PROGRESS_SIZE
int raid_ControllerGetBatteryStatus(uint32_t ctrlId, int *status);
// Allocates the enclosure status record of SL_ENCL_STATUS_SIZE bytes (or the scenario's larger
// "statusSize"), released by the caller with free().
int raid_GetEnclosureStatusFunc(uint32_t ctrlId, uint16_t deviceId, void **status);

// Value to text; texts come from the scenario's "texts" table, "Unknown" otherwise.
const char *raid_GetEnclosureTypeString(int model);
const char *raid_GetLogicalDriveState(uint8_t state);
const char *raid_GetLogicalDriveAccessPolicy(uint8_t policy);
const char *raid_GetLogicalDriveCacheIoPolicy(uint8_t policy);
const char *raid_GetLogicalDriveCacheReadPolicy(uint8_t policy);
const char *raid_GetLogicalDriveCacheWritePolicy(uint8_t policy);
const char *raid_GetLogicalDriveDefaultCacheWritePolicy(uint8_t policy);
const char *raid_GetPhysicalDriveCachePolicy(uint8_t policy);
const char *raid_GetStripeSize(uint8_t code);
const char *raid_GetBatteryType(uint8_t type);
const char *raid_GetBatteryAutoLearnMode(uint8_t mode);
const char *raid_GetPatrolReadState(uint8_t state);
const char *raid_GetPCIVendorName(uint16_t id);
const char *raid_GetDeviceInterfaceType(uint8_t type);
const char *raid_GetHddPowerState(uint8_t state);
const char *raid_GetRaidLevel(uint8_t primaryLevel, uint8_t spanDepth, uint8_t drivesPerSpan);
int raid_GetBatteryState(uint32_t firmwareStatus);
// The controller's number as the library counts controllers (scenario "number", else its list position).
int raid_GetControllerNumber(uint32_t ctrlId);
const char *raid_GetErrorStatus(int result);

// Drives.
int raid_FirePDSATAPassthru_Smart(uint32_t ctrlId, uint16_t deviceId, void *buffer); // RAID_SMART_SIZE
// Flags of the remaining-life evaluation (0: not evaluated) and its figures.
uint32_t raid_PhysicalSSDEvaluate(const void *smart, const char *vendor, const char *product, uint64_t *ratedEndurance,
                                  uint64_t *powerOnHours, uint64_t *bytesWritten, uint32_t *percent);
uint32_t raid_FirePDSASPassthru_Smart(uint32_t ctrlId, uint16_t deviceId, const char *vendor, const char *product,
                                      uint64_t *ratedEndurance, uint64_t *powerOnHours, uint64_t *bytesWritten,
                                      uint32_t *percent, int evaluate);
int raid_PhysicalGetDriveTemperature(uint32_t ctrlId, uint16_t deviceId);
int raid_PhysicalDriveGetSasRotationalSpeed(uint32_t ctrlId, uint16_t deviceId, uint32_t *rpm);
int raid_PhysicalDriveGetAtaRotationalSpeed(uint32_t ctrlId, uint16_t deviceId, uint32_t *rpm);
// Placement numbers from a device's MR_PD_INFO (device id at byte 0) and the controller's records.
// A drive's enclosure number is the "number" of the enclosure whose device id the record carries
// at byte 256 (-1 for none).
int raid_PhysicalDeviceGetPortNumber(const void *pdInfo, const void *mrInfo);
int raid_PhysicalDriveGetEnclosureNumber(const void *pdInfo, const void *mrInfo, const void *sasConn, const void *enclList);

// Enclosures. Status records are those raid_GetEnclosureStatusFunc handed out; component indices
// count from 0 within their kind.
int raid_IsDiagnosticPageValid(uint32_t ctrlId, uint16_t enclDevId, uint8_t page);
int raid_ReceiveDiagnosticResults(uint32_t ctrlId, uint16_t enclDevId, uint8_t page, void *buffer, uint32_t size);
// Steps over an overall descriptor and count element descriptors (4-byte header, big-endian
// length in bytes 2-3, then the text).
const uint8_t *raid_SkipQuillDescriptors(const uint8_t *descriptor, uint32_t count);
// Copies n bytes from big-endian order into host order.
void raid_swapBytes(const void *source, void *target, uint32_t n);
int QMVRAID_GetEnclSumCompCount(const char *product);
int QMVRAID_GetEnclEmmCount(const char *product);
int QMVRAID_GetEnclFanCount(const char *product);
int QMVRAID_GetEnclPsuCount(const char *product);
int QMVRAID_GetEnclTempSensorCount(const char *product);
int raid_EnclosureGetEnclosureNumber(const void *enclPdInfo, const void *mrInfo, const void *sasConn, const void *enclList);
int raid_EnclosureGetChainNumber(const void *enclPdInfo, const void *mrInfo, const void *sasConn, const void *enclList);
int raid_ProcessorGetEnclosureNumber(const void *enclPdInfo, const void *mrInfo, const void *sasConn, const void *enclList);
float raid_GetEnclosureTemperature(const void *status, int sensorIdx);
// Fills four floats at record bytes 16, 20, 24 and 28.
int raid_GetEnclosureTemperatureThreshold(uint32_t ctrlId, uint16_t enclDevId, uint8_t sensorIdx, const void *status,
                                          void *record);
// 0 OK, 1 warning, 2 failed, other values unknown.
int raid_GetEnclosureStatus(const void *status);
const char *raid_GetEnclosureTempStatusString(const void *status, int sensorIdx);
const char *raid_GetEnclosurePowerSupplyStatusString(const void *status, int psIdx);
const char *raid_GetEnclosureFanLocation(int model, const void *status, int fanIdx);
const char *raid_GetEnclosureFanSpeedString(const void *status, int fanIdx);
const char *raid_GetEnclosureFanStatusString(const void *status, int fanIdx);

// Pass-through of controller commands.
struct RAID_DCMD_REQUEST {
    uint32_t size;     // data bytes
    uint32_t opcode;
    uint32_t reserved;
    uint8_t direction; // 2: read from the controller
    uint8_t reserved2[3];
    uint8_t mailbox[12];
    uint32_t reserved3; // the data pointer at 32 on 32- and 64-bit builds alike
    void *data;
};
static_assert(offsetof(RAID_DCMD_REQUEST, opcode) == 4 && offsetof(RAID_DCMD_REQUEST, direction) == 12 &&
                  offsetof(RAID_DCMD_REQUEST, mailbox) == 16 && offsetof(RAID_DCMD_REQUEST, data) == 32,
              "pass-through request: the same fields at the same offsets on every build");
int raid_SendDCMDPassThru(uint32_t ctrlId, RAID_DCMD_REQUEST *request);
int QMVRAID_SendDCMDPassThru_Ex(uint32_t ctrlId, RAID_DCMD_REQUEST *request, uint8_t value);
enum : uint8_t {
    RAID_DIRECT_PDS_OF_LD = 11, // 516-byte result
    RAID_DIRECT_LDS_OF_PD = 16, // 68-byte result
};
struct RAID_DIRECT_COMMAND {
    uint8_t type; // 3
    uint8_t command;
    uint16_t reserved;
    uint32_t ctrlId;
    uint8_t reserved2[2];
    uint8_t target; // target id, or the low byte of the drive's device id
    uint8_t reserved3[17];
    uint32_t size;
    void *buffer;
};
static_assert(offsetof(RAID_DIRECT_COMMAND, ctrlId) == 4 && offsetof(RAID_DIRECT_COMMAND, target) == 10 &&
                  offsetof(RAID_DIRECT_COMMAND, size) == 28 && offsetof(RAID_DIRECT_COMMAND, buffer) == 32,
              "direct command: the same fields at the same offsets on every build");
int QMVRAID_DirectLibCommand(uint32_t ctrlId, RAID_DIRECT_COMMAND *command);

// Event settings of the out-of-band interface (12-byte record); defaults: 1 for the defaults.
int raid_GetOOBParameter(uint32_t ctrlId, void *record, int defaults);
int raid_SetOOBParameter(uint32_t ctrlId, const void *record);
uint32_t QMVRAID_EvaluateHDDTempAvailable(void);

// In-band tree lists of the common library: heap arrays (free()) of RAID_INTERNAL_LIST_SLOTS element
// pointers in document order, then one slot holding the count (an integer in pointer form).
// Controllers are the System element's Adapter children; drives (PhysicalDrive), logical drives
// (LogicalDrive) and enclosures (Enclosure) are searched below controller ctrlIdx of a controller list.
// NULL for a missing element, a controller index outside the list, or a failure.
struct XmlNode;
enum : uint32_t { RAID_INTERNAL_LIST_SLOTS = 1024 };
XmlNode **raidInternal_getCtrlList(XmlNode *system);
XmlNode **raidInternal_getPdList(XmlNode *const *ctrlList, int ctrlIdx);
XmlNode **raidInternal_getLdList(XmlNode *const *ctrlList, int ctrlIdx);
XmlNode **raidInternal_getEncList(XmlNode *const *ctrlList, int ctrlIdx);

// Stand-in only: calls of a function since start (all controllers), and a reset of the counters.
unsigned long raidStandinCallCount(const char *function);
void raidStandinResetCounters(void);
