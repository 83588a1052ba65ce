// Enclosure records, drive slots and logical-drive records of a RAID information entry: filled
// when a controller is handed over and later when events and status-poll objects report new,
// removed or deleted devices.
#pragma once
#include "sel_raidinfo.h"
#include "sel_reads.h"

// Caller holds gRAIDInfoMutex unless noted.
int RaidFindEnclByDeviceId(u32 ctrlId, int ctrlIdx, u16 deviceId);
// Takes the mutex itself. 0, or -1 when inst or its enclosure list is missing.
int Calvoran_AddEnclEntry(MrCtrlInst *inst, int ctrlIdx, u32 ctrlId);
// address: u16 enclosure device id, then two identification bytes. Record index 0..7, or -1.
int RaidAddEnclEntry(MrCtrlInst *inst, int enclIdx, const u8 *address, int ctrlIdx, u32 ctrlId);
// type 0 EMM, 1 fan, 2 power supply, 3 temperature sensor; action "add\n" or "remove\n";
// event: a packed event of at least 20 bytes.
void RaidUpdateEnclComponent(u8 type, const char *action, const u8 *event, int ctrlIdx, u32 ctrlId);
// address: a 24-byte MR_PD_ADDRESS; eventArgs: u16 device id, u8 enclosure byte, u8 slot.
void RaidAddPdEntry(const u8 *address, const u8 *eventArgs, int ctrlIdx, u32 ctrlId);
// data: u8 count, then count bitmap bytes (the caller has checked that they are there).
void RaidRemovePdEntry(const u8 *data, int ctrlIdx);
// Takes the mutex itself. list: logical-drive list (kMrLdListSize bytes). 0, or -1 when null.
int Calvoran_AddLdEntry(const u8 *list, int ctrlIdx, u32 ctrlId);
// eventArgs: u16 target id, u8 logical-drive index.
void RaidAddLdEntry(const u8 *list, const u8 *eventArgs, int ldIdx, int ctrlIdx, u32 ctrlId);
void RaidRemoveLDEntry(u8 targetId, int ctrlIdx, u32 ctrlId);
void RaidRemoveAllLDEntries(int ctrlIdx, u32 ctrlId);

// Type text of an enclosure component ("EMM", "Fan", "PSU", "TempSensor", "Unknown\n").
const char *raidComponentTypeText(u8 type);
