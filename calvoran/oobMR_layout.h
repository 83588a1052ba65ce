// The structure records of a MegaRAID controller as the cache holds them: the drive list, the SAS
// connectors, the configuration with its arrays and logical-drive records, and the spans of a
// logical drive. Every count these records carry is firmware data: the accessors below keep each
// one to what its record can hold, so no walk ever leaves a record.
#pragma once
#include "oobMR_cache.h"
#include "oobMR_records.h"

#include <cstddef>
#include <cstdint>

namespace mrlayout {

// MR_PD_LIST: u32 size, u32 count, then 24-byte entries (u16 device id, u16 enclosure device id
// at 2, slot number at 5, SCSI device type at 6).
constexpr size_t kPdListSize = 6152, kPdListHeader = 8, kPdListEntrySize = 24;
constexpr int kPdListMax = static_cast<int>((kPdListSize - kPdListHeader) / kPdListEntrySize); // 256
// MR_SAS_CONNECTORS: u32 count, then 20-byte entries from byte 8, the name text at entry byte 4.
constexpr size_t kSasConnSize = 168, kSasConnHeader = 8, kSasConnEntrySize = 20, kSasConnNameOffset = 4;
constexpr int kSasConnMax = static_cast<int>((kSasConnSize - kSasConnHeader) / kSasConnEntrySize); // 8
// MR_CONFIG_DATA: 32-byte header (u16 array count at 4, u16 logical-drive count at 8), arrays of
// 288 bytes (drive count at 8, u16 array reference at 10, 8-byte drive entries from 32: u16
// device id, enclosure `pd` at 6, `slot` at 7), then logical-drive records of 256 bytes (target
// id at 0, name of 16 characters at 4).
constexpr size_t kCfgHeader = 32, kCfgArraySize = 288, kCfgArrayDrives = 8, kCfgArrayRef = 10, kCfgArrayEntries = 32,
                 kCfgEntrySize = 8, kCfgEntryPd = 6, kCfgEntrySlot = 7, kCfgLdSize = 256, kCfgLdName = 4,
                 kCfgLdNameLen = 16;
constexpr int kArrayDrivesMax = static_cast<int>((kCfgArraySize - kCfgArrayEntries) / kCfgEntrySize); // 32
constexpr uint32_t kMissingDevice = 0xFFFF;
// MR_LD_INFO: span depth at 37; 24-byte spans from byte 64 with the u16 array reference at 16.
constexpr size_t kLdSpanDepth = 37, kLdSpans = 64, kLdSpanSize = 24, kLdSpanArrayRef = 16;
constexpr int kLdSpanMax = static_cast<int>((mrrec::kLdInfoSize - kLdSpans - kLdSpanArrayRef - 2) / kLdSpanSize) + 1; // 13
// MR_PD_INFO placement fields.
constexpr size_t kPdDeviceId = 0, kPdScsiDevType = 165, kPdInterface = 189, kPdEnclosure = 256, kPdSlot = 259,
                 kPdProgress = 260, kPdPaused = 276, kPdMediaType = 370, kPdTemperature = 402;
constexpr size_t kPdInqVendor = 12, kPdInqVendorLen = 8, kPdInqProduct = 20, kPdInqProductLen = 16;
// MR_CTRL_INFO byte 1506 bit 5: missing drives are looked up among the present ones, and an
// enclosure's drives are listed over its whole slot range.
constexpr size_t kCtrlInfoSlotRangeByte = 1506;
constexpr int kCtrlInfoSlotRangeBit = 5;

// Drives of the drive list (0 without a list).
int pdListCount(const u8 *pdList);
uint32_t pdListDeviceId(const u8 *pdList, int k);
uint32_t pdListEnclosure(const u8 *pdList, int k);
u8 pdListSlot(const u8 *pdList, int k);

// Connectors of the SAS connector record (0 without one) and the name of connector c.
int sasConnectorCount(const u8 *sasConn);
std::string sasConnectorName(const u8 *sasConn, int c);

// Arrays of the configuration within its size, and the logical-drive records after them.
int cfgArrayCount(const MrCtrlInst *inst);
const u8 *cfgArray(const MrCtrlInst *inst, int a);
// The first array whose reference equals ref, or NULL.
const u8 *cfgArrayByRef(const MrCtrlInst *inst, uint32_t ref);
int arrayDriveCount(const u8 *array);
uint32_t arrayDeviceId(const u8 *array, int d);
u8 arrayEntryPd(const u8 *array, int d);
u8 arrayEntrySlot(const u8 *array, int d);
// Logical-drive record j of the configuration (NULL beyond the records the size holds).
const u8 *cfgLogicalDrive(const MrCtrlInst *inst, int j);

// Spans of a logical drive's MR_LD_INFO and the array reference of span s.
int ldSpanCount(const u8 *ldInfo);
uint32_t ldSpanArrayRef(const u8 *ldInfo, int s);

// Whether the controller lists drives over an enclosure's whole slot range.
bool slotRangeKnown(const MrCtrlInst *inst);

} // namespace mrlayout
