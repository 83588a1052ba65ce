// Evaluation of the status-poll objects and controller events: the table's records brought up to
// date, the change tests run, and the per-component status levels kept.
#pragma once
#include "sel_raidinfo.h"

// Caller holds gRAIDInfoMutex (except RaidEvaluateEnclEventLocked).
void RaidSetAdapterStatus(u32 ctrlId, const u8 *data, int ctrlIdx);
void RaidSetCtrlTempSensor(const u8 *data, int ctrlIdx);
// Library result; 0 also for the no-battery result 34.
int RaidSetBBUStatusEx(u32 ctrlId, int ctrlIdx);
void RaidSetBBUStatus(u32 ctrlId, const u8 *data, int ctrlIdx);
void RaidSetVirtualDiskStatus(u32 ctrlId, const u8 *data, int ctrlIdx);
void RaidSetHDDStatus(u32 ctrlId, const u8 *data, int ctrlIdx, int dataLength, u8 driveCount);
void RaidSetRemainHDDStatus(u32 ctrlId, int ctrlIdx);
// Registers the drives of a list and evaluates those not yet evaluated (RaidSetRemainHDDStatus).
// Takes the mutex itself. list: MR_PD_LIST (kMrPdListSize bytes). 0, or -1 when list is null.
int Calvoran_AddPdEntry(const u8 *list, int ctrlIdx, u32 ctrlId);
void RaidSetHDDTempSensor(const u8 *data, int ctrlIdx);
void RaidEvaluateEnclEvent(u16 code, const u8 *event, int ctrlIdx, u32 ctrlId);
void RaidEvaluateEnclEventLocked(u16 code, const u8 *event, int ctrlIdx, u32 ctrlId);
int raidAllDrivesUsable(int ctrlIdx);
int raidAllLdsOptimal(int ctrlIdx);

constexpr int kRaidNoBattery = 34;
