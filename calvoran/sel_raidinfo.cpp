/*
 * Holds the per-controller RAID table gRAIDInfo and keeps it consistent: RaidInfoLock guards it
 * with gRAIDInfoMutex, and the reset functions put entries, drive slots and logical-drive records
 * back to their sentinel values. A MegaRAID controller is registered once from its
 * controller-information block: its event sequence baseline, event class and battery presence are
 * recorded, and classes 0 and 1 get their out-of-band parameters written. A boot-module entry
 * instead keeps a fixed-size queue of copied events, which the poll thread drains. The temperature
 * getters and setters, and the drive-slot lookup, all use these same entries under the same lock.
 */
#include "sel_raidinfo.h"
#include "oobMR_events.h"
#include "rst_log.h"
#include "rst_parts.h"
#include "rst_string.h"
#include "sel_config.h"

#include "qmv_RaidHelper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// One entry per controller index. Each field is read or written under gRAIDInfoMutex, taken
// through RaidInfoLock.
t_RAIDInfo gRAIDInfo[kRaidInfoEntries];

namespace {

// MR_CTRL_INFO fields read by the registration.
constexpr size_t kCiSubDeviceId = 6;
constexpr size_t kCiHwPresent = 0x5B0; // bit 0: battery
constexpr size_t kCiPortFlags = 0x5E2; // bit 5 kept for the enclosure numbers

// Subsystem device ids whose controllers deliver packed events in the status poll (classes 0 and
// 1). Any other id is class 2 and reads its events by sequence number.
constexpr u16 kEventClass0[] = {0x11D2, 0x11D3, 0x11D4, 0x11D5, 0x11E4, 0x11E5, 0x11E6, 0x9285, 0x9288, 0x9291};
constexpr u16 kEventClass1[] = {0x11F0, 0x11F6, 0x1209, 0x120B, 0x1211, 0x1212, 0x121A, 0x1237, 0x1255};

u32 le32(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Traces the OOB parameter record with the fields in the layout the trace assumes: a 32-bit value
// at 0, 16-bit values at 4 and 10, bit 0 of byte 6, and byte 8.
void traceOobParameter(const char *which, int ctrlIdx, u32 ctrlId, const u8 *record)
{
    rstTrace("RaidSetCtrlEventConfiguration(raid_GetOOBParameter %s): ctrlIdx %d ctrlId %d, locale 0x%04X objmap 0x%02X "
             "progress %d maxpoll %d maxbytes %d\n",
             which, ctrlIdx, static_cast<int>(ctrlId), le32(record), record[4] | record[5] << 8, record[6] & 1, record[8],
             record[10] | record[11] << 8);
}

// Drops the boot-module entry's queued events and the queue.
void releaseQueue(t_RAIDInfo *entry)
{
    // Frees from the last slot down. eventCount ends at 0 before the array itself is freed and the
    // pointer cleared.
    if (!entry->eventQueue)
        return;
    for (int i = entry->eventCount - 1; i >= 0; --i) {
        if (entry->eventQueue[i]) {
            traced_free(entry->eventQueue[i]);
            entry->eventQueue[i] = nullptr;
        }
        --entry->eventCount;
    }
    traced_free(entry->eventQueue);
    entry->eventQueue = nullptr;
}

// Resets every registered entry of one controller type. The lock is taken and released per entry,
// not for the whole walk.
void eraseKind(u32 kind)
{
    for (int i = 0; i < kRaidInfoEntries; ++i) {
        RaidInfoLock lock;
        if (gRAIDInfo[i].ctrl.present == 1 && gRAIDInfo[i].ctrlType == kind)
            RaidResetInfoEntry(&gRAIDInfo[i]);
    }
}

// The entry of ctrlIdx when it is registered; NULL (with the trace naming op) otherwise. Caller
// holds the mutex.
t_RAIDInfo *registeredEntry(const char *op, int ctrlIdx)
{
    // Does not check the index itself; every caller validates it first. Any nonzero present counts
    // as registered.
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    if (entry.ctrl.present != 0)
        return &entry;
    rstTrace("Calvoran_SEL: Debug 10 - %s() error: not registered gRAIDInfo[%d].ctrl.present = %d\n", op, ctrlIdx,
             entry.ctrl.present);
    return nullptr;
}

// The controller and battery mirrors differ only in the byte they keep.
u8 *mirrorByte(t_RAIDInfo &entry, bool controller)
{
    return controller ? &entry.ctrl.ROCTemperature : &entry.BBUTemperature;
}

// 0xFF marks "no reading", so it cannot be stored as a value. A 0 replaces only a missing reading:
// a stored 40 stays 40 when 0 arrives, but a stored 0xFF becomes 0.
int setMirror(bool controller, int ctrlIdx, u32 ctrlId, u8 temperature)
{
    const char *op = controller ? "setStatusPollCtrlTempSensor" : "setStatusPollBBUTempSensor";
    if (temperature == 0xFF) {
        rstTrace("Calvoran_SEL: Debug 10 - %s() invalid %s\n", op, controller ? "CtrlTemperature" : "BBUTemperature");
        return -1;
    }
    if (!raidInfoIndexValid(ctrlIdx, op))
        return -1;
    RaidInfoLock lock;
    t_RAIDInfo *registered = registeredEntry(op, ctrlIdx);
    if (!registered)
        return -1;
    t_RAIDInfo &entry = *registered;
    // The index must still belong to the same controller id; otherwise the reading is refused.
    if (entry.ctrlId != ctrlId) {
        rstTrace("Calvoran_SEL: Debug 10 - %s(%d) temperatureROC has invalid value=0x%X ctrlId=%d\n", op, ctrlIdx, temperature,
                 static_cast<int>(ctrlId));
        return -1;
    }
    u8 *stored = mirrorByte(entry, controller);
    if (temperature != 0 || *stored == 0xFF)
        *stored = temperature;
    return 0;
}

int getMirror(bool controller, int ctrlIdx, u32 ctrlId, u8 *temperature)
{
    const char *op = controller ? "getStatusPollCtrlTempSensor" : "getStatusPollBBUTempSensor";
    if (!temperature) {
        rstTrace("Calvoran_SEL: Debug 10 - %s() error: parameter error *%s\n", op,
                 controller ? "CtrlTemperature" : "BBUTemperature");
        return -1;
    }
    if (!raidInfoIndexValid(ctrlIdx, op))
        return -1;
    RaidInfoLock lock;
    t_RAIDInfo *registered = registeredEntry(op, ctrlIdx);
    if (!registered)
        return -1;
    t_RAIDInfo &entry = *registered;
    u8 stored = *mirrorByte(entry, controller);
    // A mismatched id or a stored 0xFF (no reading since the reset) both fail, and *temperature is
    // left unchanged.
    if (entry.ctrlId != ctrlId || stored == 0xFF) {
        rstTrace("Calvoran_SEL: Debug 10 - %s(%d) temperatureROC has invalid value=0x%X  CtrlId=%d\n", op, ctrlIdx, stored,
                 static_cast<int>(ctrlId));
        return -1;
    }
    *temperature = stored;
    return 0;
}

// The drive slot of a registered controller with that id, located by device id (slot NULL when
// none holds it); false when the controller is not registered or has another id.
bool registeredPdSlot(const char *op, int ctrlIdx, u32 ctrlId, u16 deviceId, pdLocation *where, t_RaidPdSlot **slot)
{
    // The slot comes back NULL when no registered slot holds deviceId, because the lookup then
    // yields slotNr -1. The function still returns true in that case.
    t_RAIDInfo *entry = registeredEntry(op, ctrlIdx);
    if (!entry || entry->ctrlId != ctrlId)
        return false;
    *where = RaidGetPdLocation(deviceId, ctrlIdx);
    *slot = raidPdSlot(ctrlIdx, *where);
    return true;
}

} // namespace

// Acquires gRAIDInfoMutex for the object's lifetime. A failed lock aborts the process rather than
// letting the table be touched unguarded.
RaidInfoLock::RaidInfoLock()
{
    int rc = pthread_mutex_lock(&gRAIDInfoMutex);
    if (rc != 0) {
        std::fprintf(stderr, "gRAIDInfoMutex: lock failed (%d)\n", rc);
        std::abort();
    }
}

RaidInfoLock::~RaidInfoLock()
{
    pthread_mutex_unlock(&gRAIDInfoMutex);
}

bool raidInfoIndexValid(int ctrlIdx, const char *operation)
{
    if (ctrlIdx >= 0 && ctrlIdx < kRaidInfoEntries)
        return true;
    rstTrace("Calvoran_SEL: Debug 10 - %s() ctrlIdx %d is outside the RAID information table\n", operation, ctrlIdx);
    return false;
}

// After the memset, the sentinels are applied: 0xFFFF as the device id, 0x18 for both the current
// and previous state, and 0xFF as the missing temperature.
void RaidResetPdSlot(t_RaidPdSlot *slot)
{
    std::memset(slot, 0, sizeof *slot);
    slot->deviceId = 0xFFFF;
    slot->prevState = slot->state = 0x18;
    slot->temperature = 0xFF;
}

void RaidResetLdRecord(t_RaidLdRecord *ld)
{
    std::memset(ld, 0, sizeof *ld);
    // Both current and previous state start at 3, so the first reported state is compared against
    // that value.
    ld->prevState = ld->state = 3;
}

// Caller holds the lock. The queue and the list are freed before the memset, because the memset
// drops the only pointers to them. After the reset, present is 0, so the entry counts as
// unregistered.
void RaidResetInfoEntry(t_RAIDInfo *entry)
{
    if (!entry)
        return;
    releaseQueue(entry);
    if (entry->list) {
        for (int i = 0; i < entry->listCount; ++i)
            if (entry->list[i])
                traced_free(entry->list[i]);
        traced_free(entry->list);
    }
    std::memset(entry, 0, sizeof *entry);
    for (t_RaidLdRecord &ld : entry->ld)
        RaidResetLdRecord(&ld);
    for (t_RaidPdSlot &slot : entry->pd)
        RaidResetPdSlot(&slot);
    for (t_RaidEnclRecord &e : entry->encl)
        for (t_RaidPdSlot &slot : e.pd)
            RaidResetPdSlot(&slot);
    entry->BBUTemperature = 0xFF;
    entry->ctrl.ROCTemperature = 0xFF;
    entry->ctrl.boardTemperature = 0xFF;
    entry->ctrlType = RAID_CTRL_NONE;
}

void RAIDInitialization(void)
{
    rstTrace("Calvoran_SEL: Debug 10 - RAIDInitialization() start \t initialize gRAIDInfo structure\n");
    {
        // Every entry is reset under one lock. The configuration reads below run after the lock is
        // released.
        RaidInfoLock lock;
        for (t_RAIDInfo &entry : gRAIDInfo)
            RaidResetInfoEntry(&entry);
    }
    const struct {
        uint16_t valueId;
        uint8_t objectId;
    } reads[] = {{kCsvPollInterval, 0}, {kCsvPollInterval, 2}, {kCsvHddTempMonitoring, 0}, {kCsvScsiPassThrough, 0},
                 {kCsvOobEventLogging, 0}, {kCsvRaidFeature, 0}, {kCsvCommonRaid, 0}};
    // The poll interval is read for object ids 0 and 2; only the value id is registered, once.
    for (const auto &r : reads)
        readConfigValue(r.valueId, r.objectId);
    for (uint16_t id : {kCsvPollInterval, kCsvHddTempMonitoring, kCsvScsiPassThrough, kCsvOobEventLogging, kCsvRaidFeature,
                        kCsvCommonRaid})
        csvRegister(id);
}

int getMREventClass(u16 subsystemDeviceId)
{
    for (u16 id : kEventClass0)
        if (id == subsystemDeviceId)
            return 0;
    for (u16 id : kEventClass1)
        if (id == subsystemDeviceId)
            return 1;
    return 2;
}

int getMREventSequenceNr(int ctrlIdx, u32 ctrlId, u32 *seq)
{
    // Preset so that on failure *seq holds 0xFFFF.
    if (seq)
        *seq = 0xFFFF;
    evtLogInfo info;
    std::memset(&info, 0, sizeof info);
    int rc = raid_ControllerGetEventSequenceInfo(ctrlId, &info);
    if (rc == 0) {
        if (seq)
            *seq = info.newestSeqNum;
        rstTrace("%s: %d ctrlIdx %d, ctrlId %d, evtLogInfo.newestSeqNum %d \n", "getMREventSequenceNr", __LINE__, ctrlIdx,
                 static_cast<int>(ctrlId), static_cast<int>(info.newestSeqNum));
    } else {
        rstTrace("%s: %d raid_ControllerGetEventSequenceInfo() failed  ctrlIdx %d, ctrlId %d, retVal %d \n",
                 "getMREventSequenceNr", __LINE__, ctrlIdx, static_cast<int>(ctrlId), rc);
    }
    // Returns the library result; 0 means *seq holds the newest sequence number.
    return rc;
}

void RaidSetCtrlEventConfiguration(int ctrlIdx)
{
    if (!raidInfoIndexValid(ctrlIdx, "RaidSetCtrlEventConfiguration"))
        return;
    u32 ctrlId = gRAIDInfo[ctrlIdx].ctrlId;
    u8 record[RAID_OOB_PARAMETER_SIZE];
    std::memset(record, 0, sizeof record);
    // Flag 1 fetches the default record (traced only); flag 0 fetches the current one after the
    // write.
    if (raid_GetOOBParameter(ctrlId, record, 1) == 0)
        traceOobParameter("default", ctrlIdx, ctrlId, record);
    const u8 everything[4] = {0xFF, 0xFF, 0x07, 0x00};
    // Only the first four bytes are replaced with the fixed pattern. The rest of the default
    // record is written back unchanged.
    std::memcpy(record, everything, sizeof everything);
    if (raid_SetOOBParameter(ctrlId, record) != 0)
        rstTrace("RaidSetCtrlEventConfiguration(raid_SetOOBParameter) failed\n");
    if (raid_GetOOBParameter(ctrlId, record, 0) == 0)
        traceOobParameter("current", ctrlIdx, ctrlId, record);
}

// Only the first call for an unregistered index fills the entry, and only when info is given.
// Later calls just set scheduled again. The caller's info block must reach offset 0x5E2.
int Calvoran_scheduleMRCtrl_SelEvents(u32 ctrlId, int ctrlIdx, const char *name, const u8 *info)
{
    if (!raidInfoIndexValid(ctrlIdx, "Calvoran_scheduleMRCtrl_SelEvents"))
        return -1;
    RaidInfoLock lock;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    if (entry.ctrl.present != 1) {
        if (!info)
            return -1;
        std::snprintf(entry.name, sizeof entry.name, "%s", name ? name : "");
        // The newest sequence number at registration is the baseline, so RaidSetStatusByEvent
        // reads only events that come after it.
        getMREventSequenceNr(ctrlIdx, ctrlId, &entry.lastEventSeqNum);
        entry.ctrlId = ctrlId;
        entry.ctrlIdx = static_cast<u8>(ctrlIdx);
        entry.ctrlType = RAID_CTRL_MEGARAID;
        entry.ctrl.present = 1;
        entry.eventClass = static_cast<u32>(getMREventClass(static_cast<u16>(info[kCiSubDeviceId] | info[kCiSubDeviceId + 1] << 8)));
        // This runs while the table lock is held.
        if (entry.eventClass == 0 || entry.eventClass == 1)
            RaidSetCtrlEventConfiguration(ctrlIdx);
        rstTrace("Calvoran_SEL: Debug 20 - Calvoran_scheduleMRCtrl_SelEvents() ctrlId %d, ctrlNr %d, lastEventSeqNum %d\n",
                 static_cast<int>(ctrlId), ctrlIdx, static_cast<int>(entry.lastEventSeqNum));
        entry.ctrl.ctrlInfoFlag = (info[kCiPortFlags] >> 5) & 1;
        // No battery present: bit 0 is set in both battery status words, which makes
        // pollRaidEvents skip RaidSetBBUStatusEx for this entry.
        if ((info[kCiHwPresent] & 1) == 0) {
            entry.bbuPrevStatus |= 1;
            entry.bbuStatus |= 1;
        }
        if (gHddTempMonitoring.load() != 0)
            gHddTempAvailable = QMVRAID_EvaluateHDDTempAvailable();
        rstTrace("Calvoran_SEL: Debug 20 - Calvoran_scheduleMRCtrl_SelEvents() HDD temperature available is now %d\n",
                 static_cast<int>(gHddTempAvailable.load()));
    }
    entry.ctrl.scheduled = 1;
    return 0;
}

void Calvoran_eraseScheduleMRCtrl_SelEvents(void)
{
    eraseKind(RAID_CTRL_MEGARAID);
}

void Calvoran_eraseScheduleMireletCtrl_SelEvents(void)
{
    eraseKind(RAID_CTRL_MIRELET);
}

// Returns -1 only for a null event or a bad index. A drop (entry held by another type, full queue,
// no memory) traces and returns 0.
int Calvoran_scheduleMireletCtrl_SelEvents(const t_MireletEvent *event, int ctrlIdx)
{
    if (!event || !raidInfoIndexValid(ctrlIdx, "Calvoran_scheduleMireletCtrl_SelEvents"))
        return -1;
    RaidInfoLock lock;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    if (entry.ctrl.present == 1 && entry.ctrlType != RAID_CTRL_MIRELET) {
        // The entry belongs to another controller: it has no queue.
        rstTrace("Calvoran_scheduleMireletCtrl_SelEvents():ERROR entry %d is held by another controller: event dropped\n",
                 ctrlIdx);
        return 0;
    }
    if (entry.ctrl.present == 1 && entry.eventCount >= kMireletQueueSize) {
        rstTrace("Calvoran_scheduleMireletCtrl_SelEvents():ERROR in scheduling Mirelet Events: queue overrun!\n");
        return 0;
    }
    // Everything the event needs is allocated before the entry changes.
    t_MireletEvent **queue = entry.eventQueue;
    // A new queue is allocated for an unregistered entry. Both allocations happen first, so a
    // failure leaves the entry exactly as it was.
    bool newQueue = entry.ctrl.present != 1 || !queue;
    if (newQueue)
        queue = static_cast<t_MireletEvent **>(traced_calloc(kMireletQueueSize, sizeof(t_MireletEvent *)));
    auto *copy = static_cast<t_MireletEvent *>(traced_calloc(1, sizeof(t_MireletEvent)));
    if (!queue || !copy) {
        if (copy)
            traced_free(copy);
        if (newQueue && queue)
            traced_free(queue);
        rstTrace("Calvoran_scheduleMireletCtrl_SelEvents():ERROR no memory: event dropped\n");
        return 0;
    }
    // The first event registers the entry as a boot module and installs the new queue.
    if (entry.ctrl.present != 1) {
        entry.ctrlType = RAID_CTRL_MIRELET;
        entry.ctrl.present = 1;
        entry.ctrlIdx = static_cast<u8>(ctrlIdx);
        entry.eventQueue = queue;
    }
    std::memcpy(copy, event, sizeof *copy);
    // The full-queue check above keeps eventCount below kMireletQueueSize here.
    entry.eventQueue[entry.eventCount++] = copy;
    entry.ctrl.scheduled = 1;
    rstTrace("Calvoran_scheduleMireletCtrl_SelEvents():schedule Mirelet Event: queue retry %d\n\n", entry.eventCount);
    return 0;
}

// Returns the name's length, or -1 when out is null or the index is bad. The name is read without
// taking the lock.
int RaidGetCtrlName(int ctrlIdx, std::string *out)
{
    if (!out || !raidInfoIndexValid(ctrlIdx, "RaidGetCtrlName"))
        return -1;
    *out = string_printf("%s", gRAIDInfo[ctrlIdx].name);
    return static_cast<int>(out->size());
}

// Searches the 64 direct slots first, then the 64 slots of each present enclosure among the 8. A
// direct drive is returned with enclosure index -1. No match gives slotNr -1, which raidPdSlot
// turns into NULL.
pdLocation RaidGetPdLocation(u16 deviceId, int ctrlIdx)
{
    pdLocation none = {-1, 0, -1, 0};
    if (ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries)
        return none;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    for (int s = 0; s < 64; ++s)
        if (entry.pd[s].registered && entry.pd[s].deviceId == deviceId)
            return {-1, 0, s, deviceId};
    for (int e = 0; e < 8; ++e) {
        if (!entry.encl[e].present)
            continue;
        for (int s = 0; s < 64; ++s)
            if (entry.encl[e].pd[s].registered && entry.encl[e].pd[s].deviceId == deviceId)
                return {e, entry.encl[e].enclNr, s, deviceId};
    }
    return none;
}

// A negative enclosure index selects the direct slots; indexes 0 to 7 select that enclosure's
// slots. Anything out of range gives NULL.
t_RaidPdSlot *raidPdSlot(int ctrlIdx, const pdLocation &where)
{
    if (ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries || where.slotNr < 0 || where.slotNr >= 64 || where.enclIdx >= 8)
        return nullptr;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    return where.enclIdx < 0 ? &entry.pd[where.slotNr] : &entry.encl[where.enclIdx].pd[where.slotNr];
}

int setStatusPollCtrlTempSensor(int ctrlIdx, u32 ctrlId, u8 temperature)
{
    return setMirror(true, ctrlIdx, ctrlId, temperature);
}
int getStatusPollCtrlTempSensor(int ctrlIdx, u32 ctrlId, u8 *temperature)
{
    return getMirror(true, ctrlIdx, ctrlId, temperature);
}
int setStatusPollBBUTempSensor(int ctrlIdx, u32 ctrlId, u8 temperature)
{
    return setMirror(false, ctrlIdx, ctrlId, temperature);
}
int getStatusPollBBUTempSensor(int ctrlIdx, u32 ctrlId, u8 *temperature)
{
    return getMirror(false, ctrlIdx, ctrlId, temperature);
}

// Same rules as the controller mirror: 0xFF is refused, and 0 is stored only over a missing
// reading. The controller must be registered under ctrlId, and the device must be found.
int setStatusPollPdTempSensor(int ctrlIdx, u32 ctrlId, u16 deviceId, u8 temperature)
{
    if (temperature == 0xFF) {
        rstTrace("Calvoran_SEL: Debug 10 - setStatusPollPdTempSensor() invalid pdTemperature\n");
        return -1;
    }
    if (!raidInfoIndexValid(ctrlIdx, "setStatusPollPdTempSensor"))
        return -1;
    RaidInfoLock lock;
    pdLocation where;
    t_RaidPdSlot *slot = nullptr;
    if (!registeredPdSlot("setStatusPollPdTempSensor", ctrlIdx, ctrlId, deviceId, &where, &slot))
        return -1;
    if (slot && (temperature != 0 || slot->temperature == 0xFF)) {
        slot->temperature = temperature;
        rstTrace("Calvoran_SEL: Debug 10 - setStatusPollPdTempSensor() temperature: ctrlIdx %d, enclIdx %d, devIdx %d, "
                 "deviceId %d, pdTemperature = %u\n",
                 ctrlIdx, where.enclIdx, where.slotNr, deviceId, temperature);
        return 0;
    }
    rstTrace("Calvoran_SEL: Debug 10 - setStatusPollPdTempSensor() failed to set pdTemperature: ctrlIdx %d, enclIdx %d, "
             "devIdx %d, deviceId %d, pdTemperature = %u\n",
             ctrlIdx, where.enclIdx, where.slotNr, deviceId, temperature);
    return -1;
}

// Fails for an unknown device and for a slot still holding 0xFF, leaving *temperature unchanged.
int getStatusPollPdTempSensor(int ctrlIdx, u32 ctrlId, u16 deviceId, u8 *temperature)
{
    if (!temperature || !raidInfoIndexValid(ctrlIdx, "getStatusPollPdTempSensor"))
        return -1;
    RaidInfoLock lock;
    pdLocation where;
    t_RaidPdSlot *slot = nullptr;
    if (!registeredPdSlot("getStatusPollPdTempSensor", ctrlIdx, ctrlId, deviceId, &where, &slot))
        return -1;
    if (!slot || slot->temperature == 0xFF) {
        rstTrace("Calvoran_SEL: Debug 10 - getStatusPollPdTempSensor() temperature not found: ctrlIdx %d, enclIdx %d, "
                 "devIdx %d, deviceId %d pdTemperature = %u\n",
                 ctrlIdx, where.enclIdx, where.slotNr, deviceId, slot ? slot->temperature : 0xFF);
        return -1;
    }
    *temperature = slot->temperature;
    return 0;
}
