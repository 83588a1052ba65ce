// Controller event commands, the enclosure list, the drive relations of the library's direct
// command, and the numbering of the tree's drives.
#pragma once
#include "rst_control.h"

#include "quenza.h"

// Event-log information: the newest sequence number first (20 bytes).
struct evtLogInfo {
    u32 newestSeqNum;
    u32 other[4];
};
static_assert(sizeof(evtLogInfo) == 20, "the event-log information is 20 bytes");

constexpr int kRaidNullArgument = 32793; // 0x8019
constexpr int kRaidEventsNotReady = 35;  // passed back without a message
constexpr int kEnclListFailed = 14;
constexpr size_t kMrEnclListSize = 4616;
constexpr size_t kPdsOfLdSize = 516;
constexpr size_t kLdsOfPdSize = 68;

// Library result (0 success); kRaidNullArgument for a NULL output, with no request sent.
int raid_ControllerGetEventSequenceInfo(u32 ctrlId, evtLogInfo *info);
int raid_ControllerGetEventCount(u32 ctrlId, u32 seqNum, u32 *count);
// The controller's events from seqNum on, as many as fit into size bytes.
int raid_ControllerGetEventInfo(u32 ctrlId, u32 seqNum, void *buffer, u32 size);

// The controller's enclosure devices into list (kMrEnclListSize bytes): 0, or kEnclListFailed
// with an empty list.
int oobMR_GetEnclList(u32 ctrlId, u8 *list);
// Drives of a logical drive (kPdsOfLdSize bytes) and logical drives of a drive (kLdsOfPdSize).
int oobMR_GetPDsOfLD(u32 ctrlId, u8 targetId, void *out);
int raid_GetLDsOfPD(u32 ctrlId, u8 deviceId, void *out);

// Numbers every PhysicalDrive element below root from 1, in document order.
void addSvrPhysicalDeviceIdx(XmlNode *root);
