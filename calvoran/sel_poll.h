// The event-poll thread: every 15 seconds the status poll of each registered MegaRAID controller,
// its objects and packed events handed to the evaluators, and the boot-module queue drained into
// the SEL.
#pragma once
#include "sel_raidinfo.h"
#include "sel_reads.h"

#include <cstddef>

constexpr u32 kStatusPollSize = 8192;
constexpr int kStatusPollInvalidMap = 0x8019;
// Events of one class-2 read at most.
constexpr u32 kMaxEventsPerRound = 256;

// Object types of the status-poll reply (bit numbers of objTypeMap).
enum : int {
    OOB_OBJ_EVT_LOG_INFO = 0,
    OOB_OBJ_CTRL_ADAPTER_STATUS = 1,
    OOB_OBJ_CTRL_TEMP_INFO = 2,
    OOB_OBJ_BBU_STATUS = 3,
    OOB_OBJ_PD_TEMP_INFO = 4,
    OOB_OBJ_PD_INFO = 5,
    OOB_OBJ_PD_REMOVED = 6,
    OOB_OBJ_LD_INFO = 7,
};

void *calvoranEventPollHandler(void *arg);
int pollRaidEvents(void);
// Library result, kStatusPollInvalidMap, or 0.
int oobStatusPoll(int ctrlIdx, u32 ctrlId, u8 *buffer, u32 size);
u32 oobStatusPollSize(void);
// The pointer after the last object of the map; *total = the bytes the objects take.
const u8 *oobStatusPollObjectsEnd(u16 objTypeMap, const u8 *firstObject, u32 *total);
// Caller holds gRAIDInfoMutex; reply is kStatusPollSize bytes.
void RaidSetRAIDStatus(u32 ctrlId, const u8 *reply, int ctrlIdx);
// event: a whole packed event (its length byte gives its size, at least 12).
void RaidSetStatusByPackedEvent(int ctrlIdx, u32 ctrlId, const u8 *event);
void RaidSetStatusByEvent(int ctrlIdx, u32 ctrlId, u32 newestEventSeqNum, u32 newestEventSeqNumOOB);

// The poll's waits: n seconds on the daemon's clock (shortened by the test time scale), ended
// early by the stop flag; false when the stop came.
bool pollWait(long seconds);
