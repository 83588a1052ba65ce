// The event logger's reads of controller records: one read command to the controller, the drive,
// logical-drive, enclosure-list and connector reads with their traces, and the helpers for the
// fields of those records, of list records and of packed events. The poll, the status evaluation
// and the device records all read through here; nothing here calls back up into them.
#pragma once
#include "oobMR_records.h"
#include "sel_raidinfo.h"

#include <cstddef>

constexpr size_t kPackedEventHeader = 12; // arguments begin here

// Little-endian fields of controller records, events and status objects.
inline u16 evtLe16(const u8 *p) { return static_cast<u16>(mrrec::le16(p, 0)); }
inline u32 evtLe32(const u8 *p) { return mrrec::le32(p, 0); }

// Sizes of the controller records these operations read.
constexpr size_t kMrPdInfoSize = 512;
constexpr size_t kMrLdInfoSize = 384;
constexpr size_t kMrEnclListBytes = 4616;
constexpr size_t kMrSasConnectorsSize = 168;
constexpr size_t kMrPdListSize = 6152;
constexpr size_t kMrLdListSize = 4104;

// Fields of MR_PD_INFO used by the event logger.
constexpr size_t kPdInfoProduct = 20;       // inquiry product identification
constexpr size_t kPdInfoScsiDevType = 165;
constexpr size_t kPdInfoPredFailCount = 176; // u32
constexpr size_t kPdInfoFwState = 184;       // u16
constexpr size_t kPdInfoEnclDeviceId = 256;  // u16
constexpr size_t kPdInfoSlotNumber = 259;
constexpr size_t kPdInfoTemperature = 402;
constexpr size_t kLdInfoState = 38;          // MR_LD_INFO

// List records (MR_PD_LIST and the like): u32 count, then the elements from byte 8.
constexpr size_t kListHeader = 8;
constexpr size_t kPdAddressSize = 24;
constexpr size_t kPdListCapacity = (kMrPdListSize - kListHeader) / kPdAddressSize;   // 256

// Count of a list record, never more than the record holds.
inline u32 listCount(const u8 *list, size_t capacity)
{
    u32 n = evtLe32(list);
    return n > capacity ? static_cast<u32>(capacity) : n;
}

// One read command to the controller (size bytes into buffer, the mailbox's first u16 set);
// the library result.
int raidSendRead(u32 ctrlId, u32 opcode, u32 size, u16 mailboxWord, void *buffer, u8 value);
int RaidGetPDInfo(u32 ctrlId, u16 deviceId, u8 *buffer, u8 value); // 512 bytes
int RaidGetLDInfo(u32 ctrlId, u8 targetId, u8 *buffer, u8 value);  // 384 bytes
int RaidGetEnclList(u32 ctrlId, u8 *buffer, u8 value);              // 4616 bytes
int RaidGetSasConnectors(u32 ctrlId, u8 *buffer, u8 value);         // 168 bytes
void RaidFormatDate(char *buffer, size_t size);
