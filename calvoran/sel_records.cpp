/*
 * Keeps the enclosure, drive and logical-drive records of gRAIDInfo in step with what the
 * controller reports. Enclosures are registered from the enclosure list or from component events:
 * each new one gets a free record of its entry, filled with the product's component slots. Drives
 * are placed into an enclosure's slot array or the controller-wide one, and removed through a
 * bitmap of device ids. Logical drives are registered from a list or an event and are cleared by
 * target id. Only Calvoran_AddEnclEntry and Calvoran_AddLdEntry take gRAIDInfoMutex; the other
 * functions change the records without locking.
 */
#include "sel_records.h"
#include "oobMR_cache.h"
#include "rst_log.h"
#include "rst_tree.h"
#include "sel_config.h"

#include "qmv_RaidHelper.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kLdEntrySize = 16;
// Both list capacities come out as 256 elements: (4104 - 8) / 16 here, and for drives (6152 - 8) /
// 24 in the header.
constexpr size_t kLdListCapacity = (kMrLdListSize - kListHeader) / kLdEntrySize;     // 256
constexpr size_t kEnclEntrySize = 144;
// (4616 - 8) / 144 = 32 enclosure-list elements.
constexpr size_t kEnclListCapacity = (kMrEnclListBytes - kListHeader) / kEnclEntrySize; // 32
constexpr size_t kCtrlInfoSize = 2048;
// Byte offset in the 2048-byte controller info. When no controller info is at hand, a zeroed
// buffer with only this byte set is built from ctrlInfoFlag.
constexpr size_t kCtrlInfoPortFlags = 0x5E2;
constexpr int kComponentSlots = 64;

struct ComponentKind {
    u8 type;
    int (*count)(const char *product);
};
// The order here sets the slot layout: all EMMs first, then fans, power supplies and temperature
// sensors. The type codes match t_RaidEnclComponent.type.
constexpr ComponentKind kComponentKinds[] = {
    {0, QMVRAID_GetEnclEmmCount},
    {1, QMVRAID_GetEnclFanCount},
    {2, QMVRAID_GetEnclPsuCount},
    {3, QMVRAID_GetEnclTempSensorCount},
};

constexpr const char *kTypeTexts[] = {"EMM", "Fan", "PSU", "TempSensor"};

// Fills a new enclosure record from its product's component counts.
void fillEnclosure(t_RaidEnclRecord &rec, u8 enclNr, const u8 *address, const std::string &product, int components)
{
    rec.present = 1;
    rec.enclNr = enclNr;
    rec.deviceId = evtLe16(address);
    rec.id[0] = address[3];
    rec.id[1] = address[2];
    rec.state = rec.prevState = 0;
    std::snprintf(rec.product, sizeof rec.product, "%s", product.c_str());
    // componentCount keeps the library's total, while the slots below are filled from the per-kind
    // counts up to 64. Later component updates scan only the first componentCount slots.
    rec.componentCount = static_cast<u8>(components);
    int slot = 0;
    for (const ComponentKind &kind : kComponentKinds) {
        int n = kind.count(rec.product);
        // Each kind restarts its index at 0. With 2 EMMs and 3 fans, slots 0-1 are EMM 0-1 and
        // slots 2-4 are fans 0-2.
        for (int i = 0; i < n && slot < kComponentSlots; ++i, ++slot) {
            t_RaidEnclComponent &c = rec.component[slot];
            c.type = kind.type;
            c.index = static_cast<u8>(i);
            c.present = 1;
            c.state = c.prevState = 0;
        }
    }
}

} // namespace

const char *raidComponentTypeText(u8 type)
{
    return type < 4 ? kTypeTexts[type] : "Unknown\n";
}

// The controller id is ignored. The function takes no lock and returns the first present record of
// the entry with that device id (0..7), or -1.
int RaidFindEnclByDeviceId(u32, int ctrlIdx, u16 deviceId)
{
    if (ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries)
        return -1;
    const t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    for (int e = 0; e < 8; ++e)
        if (entry.encl[e].present && entry.encl[e].deviceId == deviceId)
            return e;
    return -1;
}

int Calvoran_AddEnclEntry(MrCtrlInst *inst, int ctrlIdx, u32 ctrlId)
{
    if (!inst || !inst->mrEnclList)
        return -1;
    if (!raidInfoIndexValid(ctrlIdx, "Calvoran_AddEnclEntry"))
        return -1;
    // The lock is held across the whole list, so every RaidAddEnclEntry below runs under it.
    RaidInfoLock lock;
    u32 n = listCount(inst->mrEnclList, kEnclListCapacity);
    for (u32 i = 0; i < n; ++i) {
        const u8 *element = inst->mrEnclList + kListHeader + i * kEnclEntrySize;
        u16 deviceId = evtLe16(element);
        int found = RaidFindEnclByDeviceId(ctrlId, ctrlIdx, deviceId);
        if (found < 0) {
            // The address passes the element's device id bytes and its bytes 12-13.
            // RaidAddEnclEntry later stores bytes 12-13 as the enclosure id.
            const u8 address[4] = {element[0], element[1], element[12], element[13]};
            // The list position is passed as enclIdx so that the cached enclosure info of that
            // element can be used. A failure here is not reported: the function still returns 0.
            RaidAddEnclEntry(inst, static_cast<int>(i), address, ctrlIdx, ctrlId);
        } else {
            rstTrace("Calvoran_SEL: Debug 10 - Calvoran_AddEnclEntry() enclIdx %d, encl_entry %d already registered\n",
                     static_cast<int>(i), found);
        }
    }
    return 0;
}

// Returns the record index (0..7) or -1. Each input record is taken from inst when it holds one
// and is otherwise read from the controller. A failed read aborts before any record is touched.
int RaidAddEnclEntry(MrCtrlInst *inst, int enclIdx, const u8 *address, int ctrlIdx, u32 ctrlId)
{
    if (!address || !raidInfoIndexValid(ctrlIdx, "RaidAddEnclEntry"))
        return -1;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    rstTrace("Calvoran_SEL: Debug 20 - RaidAddEnclEntry() New enclosure is detected... ctrlIdx %d, ctrlId %d, enclIdx %d \n",
             ctrlIdx, static_cast<int>(ctrlId), enclIdx);
    u16 deviceId = evtLe16(address);
    // The second poll-interval value is passed to every controller read as its library argument.
    u8 value = gPollInterval[1].load();

    std::vector<u8> infoBuffer(kMrPdInfoSize, 0);
    const u8 *info = nullptr;
    // Cached info is used only when enclIdx falls inside the list's count. Otherwise the
    // drive-info record of the enclosure device is read.
    if (inst && inst->mrEnclInfo && inst->mrEnclList && enclIdx >= 0 &&
        static_cast<u32>(enclIdx) < listCount(inst->mrEnclList, kEnclListCapacity))
        info = inst->mrEnclInfo[enclIdx];
    if (!info) {
        if (RaidGetPDInfo(ctrlId, deviceId, infoBuffer.data(), value) != 0) {
            rstTrace("Calvoran_SEL: Debug 10 - RaidAddEnclEntry() encl entry isn't added because GetPDInfo is failed "
                     "deviceId %d ctrlId=%d\n",
                     deviceId, static_cast<int>(ctrlId));
            return -1;
        }
        info = infoBuffer.data();
    }
    // The product text ends at its NUL or at the record's end.
    const char *from = reinterpret_cast<const char *>(info) + kPdInfoProduct;
    std::string product(from, strnlen(from, kMrPdInfoSize - kPdInfoProduct));
    string_trim(&product);

    int components = QMVRAID_GetEnclSumCompCount(product.c_str());
    // More than 64 components cannot fit the slot array, so the enclosure is not registered. A
    // negative total becomes 0.
    if (components > kComponentSlots) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddEnclEntry() component count %d is too big product %s eviceId %d "
                 "ctrlId=%d\n",
                 components, product.c_str(), deviceId, static_cast<int>(ctrlId));
        return -1;
    }
    if (components < 0)
        components = 0;

    std::vector<u8> listBuffer;
    const u8 *enclList = inst ? inst->mrEnclList : nullptr;
    if (!enclList) {
        listBuffer.assign(kMrEnclListBytes, 0);
        if (RaidGetEnclList(ctrlId, listBuffer.data(), value) != 0) {
            rstTrace("Calvoran_SEL: Debug 10 - RaidAddEnclEntry() encl entry isn't added because GetSEnclList is failed "
                     "ctrlId=%d\n",
                     static_cast<int>(ctrlId));
            return -1;
        }
        enclList = listBuffer.data();
    }
    std::vector<u8> sasBuffer;
    const u8 *sas = inst ? inst->mrSASConn : nullptr;
    if (!sas) {
        sasBuffer.assign(kMrSasConnectorsSize, 0);
        if (RaidGetSasConnectors(ctrlId, sasBuffer.data(), value) != 0) {
            rstTrace("Calvoran_SEL: Debug 10 - RaidAddEnclEntry() encl entry isn't added because SasConfigGetConnectors "
                     "is failed ctrlId=%d\n",
                     static_cast<int>(ctrlId));
            return -1;
        }
        sas = sasBuffer.data();
    }
    std::vector<u8> ctrlBuffer;
    const u8 *ctrlInfo = inst ? inst->mrInfo : nullptr;
    if (!ctrlInfo) {
        ctrlBuffer.assign(kCtrlInfoSize, 0);
        ctrlBuffer[kCtrlInfoPortFlags] = static_cast<u8>((entry.ctrl.ctrlInfoFlag & 1) << 5);
        ctrlInfo = ctrlBuffer.data();
    }
    // The enclosure number is computed even when the chosen record already exists; it is then only
    // printed or dropped.
    u8 enclNr = static_cast<u8>(raid_ProcessorGetEnclosureNumber(info, ctrlInfo, sas, enclList));

    int chosen = -1;
    // A present record with the same device id wins even when it sits after a free one. Otherwise
    // the first free record is taken.
    for (int e = 0; e < 8; ++e) {
        if (entry.encl[e].present && entry.encl[e].deviceId == deviceId) {
            chosen = e;
            break;
        }
        if (!entry.encl[e].present && chosen < 0)
            chosen = e;
    }
    if (chosen < 0)
        chosen = 0; // all eight taken: record 0, left as it is
    t_RaidEnclRecord &rec = entry.encl[chosen];
    // An existing record, including record 0 when all eight are taken, keeps its contents, and its
    // index is still returned.
    if (!rec.present) {
        rstTrace("Calvoran_SEL: Debug 20 - RaidAddEnclEntry() Encl[%d] %s enclId %d deviceId %d is registered, ctrlId=%d\n",
                 chosen, product.c_str(), enclNr, deviceId, static_cast<int>(ctrlId));
        fillEnclosure(rec, enclNr, address, product, components);
    }
    return chosen;
}

// Event arguments hold the enclosure device id as a u16 at byte 0 and the component index as a u32
// at byte 4.
void RaidUpdateEnclComponent(u8 type, const char *action, const u8 *event, int ctrlIdx, u32 ctrlId)
{
    if (!action || !event || !raidInfoIndexValid(ctrlIdx, "RaidUpdateEnclComponent"))
        return;
    const u8 *args = event + kPackedEventHeader;
    u16 deviceId = evtLe16(args);
    u32 index = evtLe32(args + 4);
    int e = RaidFindEnclByDeviceId(ctrlId, ctrlIdx, deviceId);
    if (e < 0) {
        // An unknown enclosure is registered, reading everything from the controller, and the
        // component change itself is dropped.
        RaidAddEnclEntry(nullptr, 0, args, ctrlIdx, ctrlId);
        return;
    }
    t_RaidEnclRecord &rec = gRAIDInfo[ctrlIdx].encl[e];
    // Only the action's prefix counts. An action that starts with neither "add" nor "remove"
    // changes nothing.
    bool add = std::strncmp(action, "add", 3) == 0;
    bool remove = std::strncmp(action, "remove", 6) == 0;
    int slots = rec.componentCount < kComponentSlots ? rec.componentCount : kComponentSlots;
    for (int i = 0; i < slots; ++i) {
        t_RaidEnclComponent &c = rec.component[i];
        // The u32 index is compared with the u8 slot index, so an index above 255 never matches.
        if (c.type != type || c.index != index)
            continue;
        if (add) {
            c.present = 1;
            c.state = c.prevState = 0;
            rstTrace("Calvoran_SEL: Debug 20 - Encl comp Encl(%d:%d) %s%d is added\n", static_cast<int>(ctrlId), rec.enclNr,
                     raidComponentTypeText(type), static_cast<int>(index));
        } else if (remove) {
            c.present = 0;
            c.state = c.prevState = 0;
            rstTrace("Calvoran_SEL: Debug 20 - Encl comp Encl(%d:%d) %s%d is removed\n", static_cast<int>(ctrlId),
                     rec.enclNr, raidComponentTypeText(type), static_cast<int>(index));
        }
    }
}

// Takes either a drive address record (device id at bytes 0-1, enclosure key 2, slot 5, device
// type 6) or event arguments (device id 0-1, enclosure key 2, slot 3). The address wins when both
// are given.
void RaidAddPdEntry(const u8 *address, const u8 *eventArgs, int ctrlIdx, u32 ctrlId)
{
    if (ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries || (!address && !eventArgs)) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddPdEntry() Invalid arguments for AddPdEntry ctrlIdx %d, ctrlId %d\n",
                 ctrlIdx, static_cast<int>(ctrlId));
        return;
    }
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    int slotNr;
    u16 deviceId;
    u8 enclKey;
    u8 devType;
    if (address) {
        slotNr = address[5];
        deviceId = evtLe16(address);
        enclKey = address[2]; // low byte of the enclosure device id
        devType = address[6];
    } else {
        slotNr = eventArgs[3];
        deviceId = evtLe16(eventArgs);
        enclKey = eventArgs[2];
        // Event arguments carry no device type. A device id that belongs to a registered enclosure
        // is treated as a non-drive and skipped.
        devType = RaidFindEnclByDeviceId(ctrlId, ctrlIdx, deviceId) < 0 ? 0 : 0xFF;
    }
    if (devType != 0) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddPdEntry() scsiDevType ==> no HDD device, ignore ctrlIdx %d, ctrlId %d "
                 "deviceId %d\n",
                 ctrlIdx, static_cast<int>(ctrlId), deviceId);
        return;
    }
    // Slot numbers come from a byte, so only values above 63 need rejecting.
    if (slotNr > 63) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddPdEntry() Invalid slotNumber %d, ctrlIdx %d, ctrlId %d\n", slotNr, ctrlIdx,
                 static_cast<int>(ctrlId));
        return;
    }
    // The key is 8 bits wide: an enclosure with a device id above 255 is never found here.
    int e = RaidFindEnclByDeviceId(ctrlId, ctrlIdx, enclKey);
    // The drive goes into the enclosure's slot array when the key finds an enclosure, otherwise
    // into the controller-wide one, at the same slot number.
    t_RaidPdSlot &slot = e < 0 ? entry.pd[slotNr] : entry.encl[e].pd[slotNr];
    // The same device in the same slot is left as it is, so repeated list passes do not reset its
    // reported flags.
    if (slot.registered && slot.deviceId == deviceId) {
        if (e < 0)
            rstTrace("Calvoran_SEL: Debug 10 - RaidAddPdEntry() device is already registered: ctrlIdx %d, ctrlId %d "
                     "deviceId %d\n",
                     ctrlIdx, static_cast<int>(ctrlId), deviceId);
        else
            rstTrace("Calvoran_SEL: Debug 10 - RaidAddPdEntry() device is already registered: ctrlIdx %d, ctrlId %d, "
                     "deviceId %d\n",
                     ctrlIdx, static_cast<int>(ctrlId), deviceId);
        return;
    }
    if (e < 0) {
        // A duplicate on another slot is only traced. The drive is still registered here, so one
        // device id can sit in two slots.
        for (int s = 0; s < 64; ++s)
            if (s != slotNr && entry.pd[s].registered && entry.pd[s].deviceId == deviceId)
                rstTrace("Calvoran_SEL: Debug 10 - RaidAddPdEntry() deviceId %d is already present on the other slot %d, "
                         "ctrlIdx %d, ctrlId %d. duplicated deviceId is registered\n",
                         deviceId, s, ctrlIdx, static_cast<int>(ctrlId));
    } else {
        for (int r = 0; r < 8; ++r)
            for (int s = 0; s < 64; ++s)
                if (s != slotNr && entry.encl[r].pd[s].registered && entry.encl[r].pd[s].deviceId == deviceId)
                    rstTrace("Calvoran_SEL: Debug 10 - RaidAddPdEntry() deviceId %d is already present on the other slot "
                             "%d, encl=%d ctrlIdx %d, ctrlId %d. duplicated deviceId is registered\n",
                             deviceId, s, r, ctrlIdx, static_cast<int>(ctrlId));
    }
    if (slot.registered)
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddPdEntry() slot %d is already occupied by deviceId %d, ctrlId=%d. "
                 "deviceId %d is overwritten\n",
                 slotNr, slot.deviceId, static_cast<int>(ctrlId), deviceId);
    // Only the id, the registered mark and the two reported flags are set. State, flags and
    // temperature keep whatever the slot held before.
    slot.deviceId = deviceId;
    slot.registered = 1;
    slot.failedReported = 0;
    slot.predFailReported = 0;
    // The value printed as enclNr is the enclosure record index, -1 for a drive without an
    // enclosure.
    rstTrace("Calvoran_SEL: Debug 20 - RaidAddPdEntry() deviceId %d pdLocation.enclNr %d pdLocation.slotNr %d is "
             "registered, ctrlIdx %d, ctrlId %d\n",
             deviceId, e, slotNr, ctrlIdx, static_cast<int>(ctrlId));
}

// Takes no lock itself, but RaidGetPdLocation expects the mutex held, so callers must hold it.
// Nothing happens for an entry whose controller is not present.
void RaidRemovePdEntry(const u8 *data, int ctrlIdx)
{
    if (!data || ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries || !gRAIDInfo[ctrlIdx].ctrl.present)
        return;
    u32 ctrlId = gRAIDInfo[ctrlIdx].ctrlId;
    // Byte 0 holds the bitmap length in bytes, and bit b of byte i means device id 8*i + b. For
    // example, {2, 0x01, 0x80} removes ids 0 and 15.
    u8 count = data[0];
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < 8; ++b) {
            if (!(data[1 + i] & (1u << b)))
                continue;
            u16 deviceId = static_cast<u16>(8 * i + b);
            pdLocation where = RaidGetPdLocation(deviceId, ctrlIdx);
            t_RaidPdSlot *slot = raidPdSlot(ctrlIdx, where);
            if (!slot) {
                rstTrace("Calvoran_SEL: Debug 10 - RaidRemovePdEntry() deviceId %d Wrong slotNr %d enclNr %d, enclId %d is "
                         "retrieved, ctrlId=%d\n",
                         deviceId, where.slotNr, where.enclNr, where.enclIdx, static_cast<int>(ctrlId));
                continue;
            }
            rstTrace("Calvoran_SEL: Debug 20 - RaidRemovePdEntry() deviceId %d pdLocation.slotNr %d is removed, ctrlId=%d\n",
                     deviceId, where.slotNr, static_cast<int>(ctrlId));
            // The slot is reset through RaidResetPdSlot rather than by clearing the registered
            // mark alone.
            RaidResetPdSlot(slot);
        }
    }
}

int Calvoran_AddLdEntry(const u8 *list, int ctrlIdx, u32 ctrlId)
{
    if (!list || !raidInfoIndexValid(ctrlIdx, "Calvoran_AddLdEntry"))
        return -1;
    // The lock covers every element. The count is capped at 256, but RaidAddLdEntry rejects
    // positions above 63, so those elements are only traced. The function returns 0 whatever
    // happened to each element.
    RaidInfoLock lock;
    u32 n = listCount(list, kLdListCapacity);
    for (u32 i = 0; i < n; ++i) {
        rstTrace("Calvoran_SEL: Debug 10 - Calvoran_AddLdEntry() register device: ldIdx %d, ctrlIdx %d, ctrlId %d \n",
                 static_cast<int>(i), ctrlIdx, static_cast<int>(ctrlId));
        RaidAddLdEntry(list, nullptr, static_cast<int>(i), ctrlIdx, ctrlId);
    }
    return 0;
}

void RaidAddLdEntry(const u8 *list, const u8 *eventArgs, int ldIdx, int ctrlIdx, u32 ctrlId)
{
    if (ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries)
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    // On the event path the record index is the third argument byte, and it gets the same 0..63
    // limit as a list position.
    if (ldIdx > 63 || (!list && eventArgs && eventArgs[2] > 63)) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddLdEntry() Invalid ldNr %d, ctrlId=%d\n", list ? ldIdx : eventArgs[2],
                 static_cast<int>(ctrlId));
        return;
    }
    u8 targetId;
    t_RaidLdRecord *rec;
    // From a list, element ldIdx (at 8 + 16 * ldIdx) gives the target id at byte 0 and the state
    // at byte 4, and goes into record ldIdx. For example, element 5 with target 7 and state 2
    // fills ld[5].
    if (list && ldIdx >= 0) {
        const u8 *element = list + kListHeader + static_cast<size_t>(ldIdx) * kLdEntrySize;
        targetId = element[0];
        rec = &entry.ld[ldIdx];
        rec->state = element[4];
    } else if (eventArgs) {
        targetId = static_cast<u8>(evtLe16(eventArgs));
        rec = &entry.ld[eventArgs[2]];
        // A logical drive announced by an event starts as state 3 (optimal).
        rec->state = 3;
    } else {
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddLdEntry() Invalid arguments for AddLdEntry ctrlId=%d\n",
                 static_cast<int>(ctrlId));
        return;
    }
    // The state was already written above. A record that is already registered keeps its old
    // prevState, so the next evaluation sees the change.
    if (rec->available && rec->targetId == targetId) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddLdEntry() device is already registered: ctrlId=%d ldDeviceId %d\n",
                 static_cast<int>(ctrlId), targetId);
        return;
    }
    // Duplicates in other records are only traced; registration goes ahead.
    for (int i = 0; i < 64; ++i)
        if (&entry.ld[i] != rec && entry.ld[i].available && entry.ld[i].targetId == targetId)
            rstTrace("Calvoran_SEL: Debug 10 - RaidAddLdEntry() deviceId %d is already present on the other slot %d, "
                     "ctrlId=%d. duplicated deviceId is registered\n",
                     targetId, i, static_cast<int>(ctrlId));
    int recIdx = static_cast<int>(rec - entry.ld);
    if (rec->available)
        rstTrace("Calvoran_SEL: Debug 10 - RaidAddLdEntry() slot %d is already occupied by deviceId %d, ctrlId=%d. deviceId "
                 "%d is overwritten\n",
                 recIdx, rec->targetId, static_cast<int>(ctrlId), targetId);
    rec->available = 1;
    // A new registration starts with prevState equal to state, so it reports no transition at
    // once.
    rec->prevState = rec->state;
    rec->targetId = targetId;
    rstTrace("Calvoran_SEL: Debug 20 - RaidAddLdEntry()  ldNr %d deviceId %d is registered, ctrlIdx %d, ctrlId %d "
             "currentState 0x%X\n",
             recIdx, targetId, ctrlIdx, static_cast<int>(ctrlId), rec->state);
}

void RaidRemoveLDEntry(u8 targetId, int ctrlIdx, u32 ctrlId)
{
    if (ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries)
        return;
    t_RaidLdRecord *ld = gRAIDInfo[ctrlIdx].ld;
    // Every available record with this target is cleared, duplicates included. The controller id
    // is used only in the trace.
    for (int i = 0; i < 64; ++i) {
        if (!ld[i].available || ld[i].targetId != targetId)
            continue;
        rstTrace("Calvoran_SEL: Debug 20 - RaidRemoveLDEntry() LD entry is obsoleted  entry=%d, target=%d, ctrlid=%d\n", i,
                 targetId, static_cast<int>(ctrlId));
        ld[i].available = 0;
        // Cleared records are left at state 3 on both sides, so re-registering them from an event
        // starts from optimal without a change.
        ld[i].prevState = ld[i].state = 3;
    }
}

void RaidRemoveAllLDEntries(int ctrlIdx, u32 ctrlId)
{
    if (ctrlIdx < 0 || ctrlIdx >= kRaidInfoEntries)
        return;
    t_RaidLdRecord *ld = gRAIDInfo[ctrlIdx].ld;
    // Clears every available record the same way RaidRemoveLDEntry does, whatever its target.
    for (int i = 0; i < 64; ++i) {
        if (!ld[i].available)
            continue;
        rstTrace("Calvoran_SEL: Debug 20 - RaidRemoveAllLDEntries() LD entry is obsoleted  entry=%d, target=%d, ctrlid=%d\n",
                 i, ld[i].targetId, static_cast<int>(ctrlId));
        ld[i].available = 0;
        ld[i].prevState = ld[i].state = 3;
    }
}
