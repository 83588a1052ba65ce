/*
 * Polls each registered MegaRAID entry of gRAIDInfo for its status-poll reply and hands every part
 * of it to the RAID status setters, and drains the queued boot-module events of other entries into
 * the SEL. pollRaidEvents walks the table under RaidInfoLock, one entry at a time, and calls
 * oobStatusPoll and then RaidSetRAIDStatus. RaidSetRAIDStatus first evaluates the packed events
 * that follow the objects (event classes 0 and 1), then each object in bit order. It then folds
 * the five status levels into operationalStatus. Class-2 controllers instead fetch their events by
 * sequence number through RaidSetStatusByEvent, which starts from the event-log object. The thread
 * handler repeats the round until the stop flag is set, with a 15-second pollWait between rounds.
 */
#include "sel_poll.h"
#include "oobMR_events.h"
#include "rst_clock.h"
#include "rst_log.h"
#include "rst_parts.h"
#include "sel_config.h"
#include "sel_entries.h"
#include "sel_records.h"
#include "sel_status.h"

#include "qmv_RaidHelper.h"
#include "vesk.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>

namespace {

// Command code passed to raidSendRead for the status poll.
constexpr u32 kDcmdStatusPoll = 0x0B040000;
// Offset of the first object: two bytes of objTypeMap (little-endian) and one byte of event count
// come before it.
constexpr size_t kObjectsStart = 3;
constexpr size_t kEventRecordSize = 108; // room for one event in the class-2 list
constexpr size_t kEventListHeader = 4;
// How many times RaidSetStatusByEvent asks for the event list while the library answers
// kRaidEventsNotReady, with a one-second pollWait before each try.
constexpr int kEventReadTries = 10;

// Objects of the reply: name and the fixed minimum length where the table gives one.
struct ObjectKind {
    const char *name;
    int minLength; // 0: depends on the object's bitmap, or none
};
// Indexed by object bit number (OOB_OBJ_*), so the order must match the enum in sel_poll.h.
constexpr ObjectKind kObjects[8] = {
    {"MR_OOB_OBJ_EVT_LOG_INFO", 0},  {"MR_OOB_OBJ_CTRL_ADAPTER_STATUS", 5}, {"MR_OOB_OBJ_CTRL_TEMP_INFO", 3},
    {"MR_OOB_OBJ_BBU_STATUS", 13},   {"MR_OOB_OBJ_PD_TEMP_INFO", 0},        {"MR_OOB_OBJ_PD_INFO", 0},
    {"MR_OOB_OBJ_PD_REMOVED", 0},    {"MR_OOB_OBJ_LD_INFO", 0},
};

// Counts the set bits in the first count bytes of a drive bitmap; each set bit stands for one
// record that follows the bitmap. For example, bytes 0x0F and 0x01 give 5.
int setBits(const u8 *bitmap, int count)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += __builtin_popcount(bitmap[i]);
    return n;
}

void traceShort(int bit, int expected, int received)
{
    rstTrace("Calvoran_SEL: Debug 10 - RaidSetRAIDStatus() %s expected size %d is not retrieved (received size %d)\n",
             kObjects[bit].name, expected, received);
}

// Evaluates one object; obj points at its length byte.
void evaluateObject(int bit, const u8 *obj, u32 ctrlId, int ctrlIdx)
{
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    // The length byte counts itself, so the object's payload is length - 1 bytes, starting at
    // data.
    int length = obj[0];
    const u8 *data = obj + 1;
    // Event-log and removed-drive objects come with every poll that sets their bit, so they get no
    // trace.
    if (bit != OOB_OBJ_PD_REMOVED && bit != OOB_OBJ_EVT_LOG_INFO)
        rstTrace("Calvoran_SEL: Debug 40 - RaidSetRAIDStatus() %s \tctrlidx %d ctrlid %d: is issued pObj->length = %d\n",
                 kObjects[bit].name, ctrlIdx, static_cast<int>(ctrlId), length);
    // Only the three fixed-size objects have a minimum here; the bitmap objects are checked
    // further down, once their count byte is known.
    if (kObjects[bit].minLength > 0 && length < kObjects[bit].minLength) {
        traceShort(bit, kObjects[bit].minLength, length);
        return;
    }
    switch (bit) {
    case OOB_OBJ_EVT_LOG_INFO: {
        // Both sequence numbers are little-endian 32-bit values: the newest event overall, and the
        // newest one offered out of band.
        u32 newest = evtLe32(data), newestOob = evtLe32(data + 4);
        rstTrace("Calvoran_SEL: Debug 40 - RaidSetRAIDStatus() MR_OOB_OBJ_EVT_LOG_INFO \tctrlidx %d ctrlid %d: is "
                 "newestEventSeqNum %d, newestEventSeqNumOOB %d\n",
                 ctrlIdx, static_cast<int>(ctrlId), static_cast<int>(newest), static_cast<int>(newestOob));
        // Only class-2 controllers read their events by sequence number; classes 0 and 1 get
        // theirs packed into the reply.
        if (entry.eventClass == 2)
            RaidSetStatusByEvent(ctrlIdx, ctrlId, newest, newestOob);
        return;
    }
    case OOB_OBJ_CTRL_ADAPTER_STATUS:
        RaidSetAdapterStatus(ctrlId, data, ctrlIdx);
        return;
    case OOB_OBJ_CTRL_TEMP_INFO:
        RaidSetCtrlTempSensor(data, ctrlIdx);
        return;
    case OOB_OBJ_BBU_STATUS:
        RaidSetBBUStatus(ctrlId, data, ctrlIdx);
        return;
    default:
        break;
    }
    // The bitmap objects: the count byte must be there before it is read, and the whole object
    // as the bitmap describes it, compared in full.
    if (length < 2) {
        traceShort(bit, 2, length);
        return;
    }
    // Number of bitmap bytes that follow the count byte.
    int count = data[0];
    // count + 2 covers the length byte, the count byte and the bitmap, so setBits reads only bytes
    // inside the object.
    if (length < count + 2) {
        traceShort(bit, count + 2, length);
        return;
    }
    int n = setBits(data + 1, count);
    switch (bit) {
    case OOB_OBJ_PD_TEMP_INFO: {
        // One temperature byte per set bit. For example, count 2 with 5 set bits needs 2 + 5 + 2 =
        // 9 bytes. A value of 255 or more cannot fit in the one-byte length, so such an object is
        // dropped.
        int expected = count + n + 2;
        if (expected >= 255) {
            rstTrace("Calvoran_SEL: Debug 10 - RaidSetRAIDStatus() MR_OOB_OBJ_PD_TEMP_INFO expected size %d is too big "
                     "pdCnt %d\n",
                     expected, n);
            return;
        }
        if (length < expected) {
            traceShort(bit, expected, length);
            return;
        }
        RaidSetHDDTempSensor(data, ctrlIdx);
        return;
    }
    case OOB_OBJ_PD_INFO: {
        // Two bytes per set drive bit. For example, count 1 with 3 bits set expects 1 + 6 + 2 = 9.
        int expected = count + 2 * n + 2;
        if (expected > 254)
            rstTrace("Calvoran_SEL: Debug 10 - RaidSetRAIDStatus() MR_OOB_OBJ_PD_INFO expected size 0x%x is too big pdCnt "
                     "%d\n",
                     expected, n);
        if (length < expected) {
            traceShort(bit, expected, length);
            return;
        }
        // length - 1 is the payload size without the length byte.
        RaidSetHDDStatus(ctrlId, data, ctrlIdx, length - 1, static_cast<u8>(n));
        return;
    }
    case OOB_OBJ_PD_REMOVED:
        RaidRemovePdEntry(data, ctrlIdx);
        return;
    case OOB_OBJ_LD_INFO: {
        // Three bytes per set bit of the logical-drive bitmap.
        int expected = count + 3 * n + 2;
        if (length < expected) {
            traceShort(bit, expected, length);
            return;
        }
        RaidSetVirtualDiskStatus(ctrlId, data, ctrlIdx);
        return;
    }
    default:
        return;
    }
}

// Packed events: minimum length and what they do.
enum EventAction { kLdCreated, kLdDeleted, kBattery, kEnclRestored, kComponent, kEnclEvent };
// One row per packed event code the poll acts on. minLength is compared against the event's own
// length byte (0 means no minimum). componentType and componentAction are used only by kComponent
// rows.
struct PackedEventKind {
    u16 code;
    EventAction action;
    int minLength;
    const char *name;       // for the too-short trace; null: "evtcode 0x%04x"
    u8 componentType;
    const char *componentAction;
};
constexpr PackedEventKind kPackedEvents[] = {
    {0x008A, kLdCreated, 16, "MR_EVT_LD_CREATED", 0, nullptr},
    {0x008B, kLdDeleted, 16, "MR_EVT_LD_DELETED", 0, nullptr},
    {0x0099, kBattery, 0, nullptr, 0, nullptr},
    {0x00A7, kEnclRestored, 16, "MR_EVT_ENCL_COMMUNICATION_RESTORED", 0, nullptr},
    {0x00A9, kComponent, 20, nullptr, 1, "add\n"},
    {0x00AA, kComponent, 20, nullptr, 1, "remove\n"},
    {0x00AC, kComponent, 20, nullptr, 2, "add\n"},
    {0x00AD, kComponent, 20, nullptr, 2, "remove\n"},
    {0x00AF, kComponent, 20, nullptr, 0, "add\n"},
    {0x00B1, kEnclEvent, 20, nullptr, 0, nullptr},
    {0x00B3, kEnclEvent, 20, nullptr, 0, nullptr},
    {0x00B8, kEnclEvent, 20, nullptr, 0, nullptr},
    {0x00D0, kEnclEvent, 20, nullptr, 0, nullptr},
    {0x00E9, kEnclEvent, 20, nullptr, 0, nullptr},
    {0x00B6, kEnclEvent, 16, nullptr, 0, nullptr},
    {0x00BD, kEnclEvent, 16, nullptr, 0, nullptr},
};

// Evaluates a fresh copy of the event at p (its own length); false when the copy could not be
// made (the allocation trace; the caller's next turn takes the same event).
bool evaluateEventCopy(const u8 *p, int ctrlIdx, u32 ctrlId)
{
    // p[1] is the whole event's length, header included. The caller has already checked that it is
    // at least the header size and lies inside the buffer.
    auto *copy = static_cast<u8 *>(std::malloc(p[1]));
    if (!copy) {
        rstTrace("Calvoran_SEL: Debug 10 - malloc failed %d\n", errno);
        return false;
    }
    // The evaluators receive a private copy, so nothing they do reaches the poll buffer.
    std::memcpy(copy, p, p[1]);
    RaidSetStatusByPackedEvent(ctrlIdx, ctrlId, copy);
    std::free(copy);
    return true;
}

// Drains the boot-module queue, newest first.
void drainMireletQueue(t_RAIDInfo &entry, int ctrlIdx)
{
    // With no queue, only the scheduled flag is cleared.
    if (entry.eventQueue) {
        // Runs from the last slot down, so the most recently queued event is written first.
        // eventCount ends at 0, but the queue array itself stays allocated for the next events.
        for (int i = entry.eventCount - 1; i >= 0; --i) {
            if (entry.eventQueue[i]) {
                RaidSelMireletEvent(entry.eventQueue[i], ctrlIdx);
                traced_free(entry.eventQueue[i]);
                entry.eventQueue[i] = nullptr;
            }
            --entry.eventCount;
        }
    }
    // Cleared so that pollRaidEvents skips this entry until Calvoran_scheduleMireletCtrl_SelEvents
    // sets the flag again.
    entry.ctrl.scheduled = 0;
}

bool stopRequested()
{
    return pRST_UpdateControl.stopFlag.load() != 0;
}

} // namespace

// Checks the stop flag before every one-second step, so a stop ends the wait within one step. With
// 0 seconds, only the final check runs.
bool pollWait(long seconds)
{
    // The length of one step comes from workerSecond, not from a fixed second.
    struct timeval second = workerSecond();
    for (long i = 0; i < seconds; ++i) {
        if (stopRequested())
            return false;
        select_sleep(second.tv_sec, second.tv_usec);
    }
    return !stopRequested();
}

u32 oobStatusPollSize(void)
{
    return kStatusPollSize;
}

// Fills buffer with the status-poll reply. Its first three bytes are objTypeMap (LE16) and the
// event count.
int oobStatusPoll(int ctrlIdx, u32 ctrlId, u8 *buffer, u32 size)
{
    // Without room for the three header bytes, the reply could not be read at all.
    if (!buffer || size < kObjectsStart)
        return kStatusPollInvalidMap;
    // gPollInterval[1] supplies the timeout passed to the read.
    int rc = raidSendRead(ctrlId, kDcmdStatusPoll, size, 0, buffer, gPollInterval[1].load());
    char date[64];
    RaidFormatDate(date, sizeof date);
    u16 map = evtLe16(buffer);
    rstTrace("Calvoran_SEL: Debug 30 -  MR_DCMD_OOB_STATUS_POLL issued retVal %d, ctrlidx:%d ctrlid:%d objTypeMap=%04x, "
             "evtCounts=%d date:%s\n",
             rc, ctrlIdx, static_cast<int>(ctrlId), map, buffer[2], date);
    // Only eight object types exist, so a reply with any bit of the high map byte set is rejected
    // even though the read succeeded.
    if (rc == 0 && (map & 0xFF00)) {
        rstTrace("Calvoran_SEL: Debug 10 - MR_DCMD_OOB_STATUS_POLL failed invalid objectTypeMap %04x\n", map);
        return kStatusPollInvalidMap;
    }
    if (rc != 0) {
        rstTrace("Calvoran_SEL: Debug 10 - MR_DCMD_OOB_STATUS_POLL failed ret=%d\n", rc);
        return rc;
    }
    return 0;
}

// Walks the objects named in the map in bit order. Each object's first byte is its full length, so
// the pointer and the sum advance by it. For example, map 0x0A with lengths 6 and 14 gives total
// 20 and a pointer 20 bytes past firstObject.
const u8 *oobStatusPollObjectsEnd(u16 objTypeMap, const u8 *firstObject, u32 *total)
{
    u32 sum = 0;
    const u8 *p = firstObject;
    for (int bit = 0; bit < 8 && p; ++bit) {
        if (!(objTypeMap & (1u << bit)))
            continue;
        sum += p[0];
        p += p[0];
    }
    if (total)
        *total = sum;
    return p;
}

// reply must be a full kStatusPollSize buffer. The event walk measures its bounds against that
// size, not against the bytes the controller actually sent.
void RaidSetRAIDStatus(u32 ctrlId, const u8 *reply, int ctrlIdx)
{
    if (!reply || ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries)
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    u16 map = evtLe16(reply);
    u8 evtCounts = reply[2];
    rstTrace("Calvoran_SEL: Debug 30 - RaidSetRAIDStatus() start_ ctrlidx %d ctrlid %d objTypeMap=%04x, evtCounts=%d\n",
             ctrlIdx, static_cast<int>(ctrlId), map, evtCounts);
    const u8 *objects = reply + kObjectsStart;
    const u8 *end = reply + kStatusPollSize;

    // Packed events sit right after the last object, so their start comes from the summed object
    // lengths.
    if (entry.eventClass == 0 || entry.eventClass == 1) {
        // Eight objects of at most 255 bytes each end well inside the reply.
        u32 total = 0;
        const u8 *p = oobStatusPollObjectsEnd(static_cast<u16>(map & 0xFF), objects, &total);
        for (int i = 0; i < evtCounts;) {
            // Each event is bounded before anything of it is copied or read.
            if (end - p < static_cast<ptrdiff_t>(kPackedEventHeader) || p[1] < kPackedEventHeader) {
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetRAIDStatus() packed event %d of length %d ends the events\n", i,
                         end - p < 2 ? 0 : p[1]);
                break;
            }
            // Where this event would end, measured from the first object with 8 bytes added. It
            // must stay within the reply size.
            u32 reach = static_cast<u32>((p + p[1]) - objects) + 8;
            if (reach > kStatusPollSize) {
                rstTrace("Calvoran_SEL: Debug 10 - MR_DCMD_OOB_STATUS_POLL due to receiving too much packets %u (maximum "
                         "size %u), last %u events are not retrieved\n",
                         reach, kStatusPollSize, static_cast<u32>(evtCounts - i + 1));
                break;
            }
            // The count advances even when the copy fails and p stays put, so a failed allocation
            // retries the same event on the next turn and uses up one of evtCounts.
            ++i;
            if (evaluateEventCopy(p, ctrlIdx, ctrlId))
                p += p[1];
        }
    }

    // Objects are evaluated in ascending bit order, in the same order and with the same length
    // steps that oobStatusPollObjectsEnd used.
    const u8 *obj = objects;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(map & (1u << bit)))
            continue;
        evaluateObject(bit, obj, ctrlId, ctrlIdx);
        // RaidSetRemainHDDStatus runs only when pdInfoSeen is exactly 2, which means the second
        // drive-information object this entry ever received. It does not run again on later polls.
        if (bit == OOB_OBJ_PD_INFO) {
            ++entry.pdInfoSeen;
            if (entry.pdInfoSeen == 2)
                RaidSetRemainHDDStatus(ctrlId, ctrlIdx);
        }
        obj += obj[0];
    }

    // Folds the five levels into one: a 2 always wins, and a 1 counts only while nothing has been
    // set yet. For example, {0, 1, 0, 2, 1} gives 1 after the battery level, then 2, and stays 2.
    u32 levels[] = {entry.ctrlStatus, entry.bbuStatusLevel, entry.hddStatus, entry.ldStatus, entry.enclStatus};
    entry.operationalStatus = 0;
    for (u32 level : levels)
        if (level == 2 || (level == 1 && entry.operationalStatus == 0))
            entry.operationalStatus = level;
    rstTrace("Calvoran_SEL: Debug 30 - RaidSetRAIDStatus() End: ctrlidx %d ctrlid %d operationalStatus %d\n", ctrlIdx,
             static_cast<int>(ctrlId), entry.operationalStatus);
}

// event layout: event[1] is the total length, bytes 2 and 3 hold the code (LE16), and the
// arguments begin after kPackedEventHeader. Codes not in kPackedEvents are ignored.
void RaidSetStatusByPackedEvent(int ctrlIdx, u32 ctrlId, const u8 *event)
{
    if (!event || ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries)
        return;
    u16 code = evtLe16(event + 2);
    int length = event[1];
    rstTrace("Calvoran_SEL: Debug 10 - RaidSetStatusByPackedEvent: MR_EVT_xxx pEvtPkd->code seen %d \n", code);
    const PackedEventKind *kind = nullptr;
    for (const PackedEventKind &k : kPackedEvents)
        if (k.code == code)
            kind = &k;
    if (!kind)
        return;
    // A short event is traced by name where the table has one, otherwise by its code, and is not
    // evaluated.
    if (length < kind->minLength) {
        if (kind->name)
            rstTrace("Calvoran_SEL: Debug 10 - %s expected size %d is not retrieved (received size %d)\n", kind->name,
                     kind->minLength, length);
        else
            rstTrace("Calvoran_SEL: Debug 10 - evtcode 0x%04x expected size %d is not retrieved (received size %d)\n", code,
                     kind->minLength, length);
        return;
    }
    const u8 *args = event + kPackedEventHeader;
    switch (kind->action) {
    case kLdCreated:
        rstTrace("Calvoran_SEL: Debug 10 - RaidSetStatusByPackedEvent: MR_EVT_LD_CREATED seen \n");
        RaidAddLdEntry(nullptr, args, args[2], ctrlIdx, ctrlId);
        break;
    case kLdDeleted:
        // The logical drive's target id is the low byte of the first argument word.
        RaidRemoveLDEntry(static_cast<u8>(evtLe16(args)), ctrlIdx, ctrlId);
        break;
    case kBattery:
        RaidSelBBUPackEvent(code, ctrlIdx);
        break;
    case kEnclRestored:
        RaidAddEnclEntry(nullptr, 0, args, ctrlIdx, ctrlId);
        break;
    case kComponent:
        RaidUpdateEnclComponent(kind->componentType, kind->componentAction, event, ctrlIdx, ctrlId);
        break;
    case kEnclEvent:
        RaidEvaluateEnclEvent(code, event, ctrlIdx, ctrlId);
        break;
    }
}

// lastEventSeqNum is the last event already handled, as set at registration or at the end of the
// previous round. Each outcome of this function, success or failure, leaves it at
// newestEventSeqNum.
void RaidSetStatusByEvent(int ctrlIdx, u32 ctrlId, u32 newestEventSeqNum, u32 newestEventSeqNumOOB)
{
    if (ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries)
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    // Nothing newer than what was already handled is on offer, so the baseline is only moved
    // forward.
    if (entry.lastEventSeqNum >= newestEventSeqNumOOB) {
        entry.lastEventSeqNum = newestEventSeqNum;
        return;
    }
    // The number of out-of-band events not yet read. For example, last 100 and newestOob 103 give
    // 3.
    u32 m = newestEventSeqNumOOB - entry.lastEventSeqNum;
    rstTrace("Calvoran_SEL: Debug 30 - RaidSetStatusByEvent() ctrlidx %d ctrlid %d  newestEventSeqNum %d "
             "newestEventSeqNumOOB %d, lastEventSeqNum %d minEvents %d\n",
             ctrlIdx, static_cast<int>(ctrlId), static_cast<int>(newestEventSeqNum), static_cast<int>(newestEventSeqNumOOB),
             static_cast<int>(entry.lastEventSeqNum), static_cast<int>(m));
    // The number comes from the controller: one round reads a bounded list, sized in 64 bits.
    if (m > kMaxEventsPerRound) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidSetStatusByEvent() %u new events, only %u are read\n", m, kMaxEventsPerRound);
        m = kMaxEventsPerRound;
    }
    // Each event gets 108 bytes, plus 20 bytes for the list header. For example, 3 events need 3 *
    // 108 + 20 = 344 bytes. The cap of kMaxEventsPerRound keeps this small, and computing it in 64
    // bits keeps it from overflowing.
    uint64_t size64 = static_cast<uint64_t>(m) * kEventRecordSize + 20;
    size_t size = static_cast<size_t>(size64);
    auto *list = static_cast<u8 *>(std::calloc(1, size));
    if (!list) {
        entry.lastEventSeqNum = newestEventSeqNum;
        return;
    }
    // The first word of the list tells the library how many events to return. It is written in
    // host order, while the returned count is read as little-endian.
    std::memcpy(list, &m, sizeof m);
    int rc = 0;
    for (int attempt = 0; attempt < kEventReadTries; ++attempt) {
        if (!pollWait(1))
            break;
        rc = raid_ControllerGetEventInfo(ctrlId, entry.lastEventSeqNum + 1, list, static_cast<u32>(size));
        // Any other result, success or error, ends the retries. A stop during a wait leaves rc as
        // it was and skips the walk.
        if (rc != kRaidEventsNotReady)
            break;
    }
    if (rc == 0 && !stopRequested()) {
        u32 count = evtLe32(list);
        rstTrace("Calvoran_SEL: Debug 30 - RaidSetStatusByEvent() ctrlidx %d ctrlid %d  pEvents->count %d dataSize %d, "
                 "minEvents %d \n",
                 ctrlIdx, static_cast<int>(ctrlId), static_cast<int>(count), static_cast<int>(size), static_cast<int>(m));
        const u8 *p = list + kEventListHeader;
        const u8 *end = list + size;
        // Each event carries its sequence number at offset 4. The walk stops at the first event
        // newer than newestEventSeqNum, so later events wait for the next round.
        for (u32 i = 0; i < count;) {
            // The returned count and lengths stay inside the list read.
            if (end - p < static_cast<ptrdiff_t>(kPackedEventHeader) || p[1] < kPackedEventHeader || p[1] > end - p) {
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetStatusByEvent() event %u does not fit the list, the walk ends\n", i);
                break;
            }
            if (evtLe32(p + 4) > newestEventSeqNum)
                break;
            ++i;
            if (evaluateEventCopy(p, ctrlIdx, ctrlId))
                p += p[1];
        }
    }
    // Events that were not read (because of the cap, a failure or a stop) are skipped, since the
    // baseline moves to the newest number regardless.
    entry.lastEventSeqNum = newestEventSeqNum;
    std::free(list);
}

// Each entry is handled under its own RaidInfoLock, released at the end of each iteration (also by
// the continue), so other threads can reach the table between controllers.
int pollRaidEvents(void)
{
    for (int idx = 0; idx < kRaidInfoEntries; ++idx) {
        if (stopRequested())
            break;
        RaidInfoLock lock;
        t_RAIDInfo &entry = gRAIDInfo[idx];
        if (entry.ctrl.present == 1 && entry.ctrlType == RAID_CTRL_MEGARAID) {
            // Bit 0 of bbuStatus is set at registration when the controller reports no battery, so
            // battery polling is skipped for it.
            if (!(entry.bbuStatus & 1))
                RaidSetBBUStatusEx(entry.ctrlId, idx);
            // A fresh zeroed buffer is used on each poll, so bytes the controller did not write
            // read as zero during the walk.
            auto *reply = static_cast<u8 *>(std::calloc(1, oobStatusPollSize()));
            if (!reply)
                continue;
            // A reply with neither objects nor events is not evaluated.
            if (oobStatusPoll(idx, entry.ctrlId, reply, oobStatusPollSize()) == 0 && (evtLe16(reply) != 0 || reply[2] != 0))
                RaidSetRAIDStatus(entry.ctrlId, reply, idx);
            std::free(reply);
        } else if (entry.ctrl.present == 1 && entry.ctrlType == RAID_CTRL_MIRELET && entry.ctrl.scheduled == 1) {
            drainMireletQueue(entry, idx);
        }
    }
    return 0;
}

// Thread entry point. arg must be the RST_UpdateControl whose stopFlag ends the loop, checked
// right after each round as well as during the 15-second wait.
void *calvoranEventPollHandler(void *arg)
{
    auto *ctl = static_cast<RST_UpdateControl *>(arg);
    prctl(PR_SET_NAME, "calvoranEventPollHandler", 0, 0, 0);
    for (;;) {
        pollRaidEvents();
        if (ctl->stopFlag.load())
            break;
        if (!pollWait(15))
            break;
    }
    return nullptr;
}
