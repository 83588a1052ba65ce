// Stands for the BMC's RAID helper and RAID common libraries (the controllers' out-of-band access).
// Controllers, drives, enclosures and logical drives come from the scenario raid.json; calls go to raid.calls.
//
// Records are zero-filled buffers of the firmware's sizes; the scenario patches values into them
// at byte offsets ("patches": [{"at": 1456, "u8": 1}, {"at": 12, "text": "VENDOR"}, {"at": 0, "hex": "a5 00"}],
// widths u8 u16 u32 u64, little-endian). Scenario layout:
//   {"controllers": [{"id": 16, "number": 0,
//                     "info": PATCHES, "ops": {"0x01020100": PATCHES, ...}, "battery": 0,
//                     "pds": [{"id": 8, "type": 0, "info": PATCHES, "progress": PATCHES, "identify": PATCHES}],
//                     "enclosures": [{"id": 252, "connector": 0, "info": PATCHES, "statusSize": 96, "status": PATCHES}],
//                     "sasConnectors": PATCHES,
//                     "lds": [{"target": 0, "info": PATCHES, "progress": PATCHES}], "arrays": 1}],
//    "texts": {"raid_GetLogicalDriveState": {"3": "Optimal"}, ...},
//    "fail": {"raid_ReadControllerInfoRaw": 5 | {"result": 5, "ctrlId": 16, "after": 0, "times": 1}}}
// Every call is counted (raidStandinCallCount) and recorded as "name args -> result".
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
};

// Controller list: count, then the controller ids.
struct SL_CTRL_LIST_T {
    uint16_t count;
    uint8_t reserved[2];
    uint32_t ctrlId[64];
};
static_assert(sizeof(SL_CTRL_LIST_T) == RAID_CTRL_LIST_SIZE, "controller list record");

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
// Allocates the enclosure status record (released by the caller with free()).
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

// Stand-in only: calls of a function since start (all controllers), and a reset of the counters.
unsigned long raidStandinCallCount(const char *function);
void raidStandinResetCounters(void);
