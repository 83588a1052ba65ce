// SEL entries for RAID events: the two writers and the change tests that decide which entry a
// change of a logical drive, drive, battery, controller or boot module gives.
#pragma once
#include "sel_raidinfo.h"

// The sensor number of every entry (its low byte).
extern u16 gSelSensorNumber;

int AddSelEntry(u8 sensorType, u8 eventType, u8 offset, u8 ctrlIdx, u8 data3);
// data 2 carries the low part (an enclosure number, 0x1F for a drive without enclosure) too.
int AddSelEntryEx(u8 sensorType, u8 eventType, u8 offset, u8 ctrlIdx, u8 low, u8 data3);

void RaidCheckLDEvents(t_RaidLdRecord *ld, u32 ctrlId, int ctrlIdx, u8 targetId);
void RaidCheckBBUEvents(t_RAIDInfo *entry, u32 ctrlId, int ctrlIdx);
void RaidSelBBUPackEvent(u16 code, int ctrlIdx);
void RaidCheckCtrlEvents(u32 ctrlId, int ctrlIdx, t_RAIDInfo *entry);
void RaidCheckHDDEvents(t_RaidPdSlot *slot, u8 firmwareState, u8 predictiveFailure, u32 ctrlId, int ctrlIdx,
                        pdLocation where);
// The entry of one queued boot-module event of entry ctrlIdx (none for ids without one).
void RaidSelMireletEvent(const t_MireletEvent *event, int ctrlIdx);
