/*
 * Turns RAID state changes into system event log entries. Each checker compares a current reading
 * with an earlier one kept in the record and writes an entry only on the transitions its rules
 * name. Flag bits keep a condition from being reported again until it clears. Every entry goes
 * through writeEntry, which packs the event data bytes and writes nothing while gOobEventLogging
 * is 0.
 */
#include "sel_entries.h"
#include "rst_log.h"
#include "sel_config.h"

#include "qmv_appHelper.h"

// Only the low byte is put in an entry.
u16 gSelSensorNumber = 0x00FE;

namespace {

constexpr u8 kSensorOem = 0xE7, kSensorBattery = 0x29, kSensorBoard = 0x15;
constexpr u8 kEventLd = 0x7E, kEventDrive = 0x6F, kEventBattery = 0x7F, kEventCtrl = 0x7D;
constexpr u8 kNoEnclosure = 0x1F;
constexpr u8 kAnyCtrl = 0xFF;

// data1 is 0xA0 with the offset in its low nibble; for example, offset 3 gives 0xA3. The result is
// 0 whether or not an entry was written.
int writeEntry(const char *writer, u8 sensorType, u8 eventType, u8 offset, u8 data2, u8 data3)
{
    u8 data1 = static_cast<u8>(0xA0 | (offset & 0x0F));
    if (gOobEventLogging.load() == 0)
        return 0;
    rstTrace("Calvoran_SEL: Debug 10 - %s() Issue RAID SEL:%x %x %x %x %x %x\n", writer, sensorType, gSelSensorNumber & 0xFF,
             eventType, data1, data2, data3);
    eventWriteSelEntry(0, sensorType, static_cast<u8>(gSelSensorNumber & 0xFF), eventType, data1, data2, data3);
    return 0;
}

// Logical-drive states and their offsets.
struct LdState {
    u8 state;
    u8 offset;
};
// Maps the logical drive state to an entry offset: state 3 gives 0, 1 gives 1, 2 gives 2, and 0
// gives 3. Other states give no entry.
constexpr LdState kLdStates[] = {{3, 0}, {1, 1}, {2, 2}, {0, 3}};

// Battery conditions in evaluation order: status bit set in two readings → flag bit, offset.
struct BbuCondition {
    int statusBit;
    int flagBit;
    u8 offset;
};
// Example: {10, 5, 5} means status bit 0x400 in both readings sets flag bit 0x20 and gives an
// entry at offset 5.
constexpr BbuCondition kBbuConditions[] = {{1, 2, 2}, {3, 3, 3}, {4, 4, 4}, {10, 5, 5}, {5, 6, 6}};

// Boot-module events with an entry.
struct MireletSel {
    u32 type;
    u32 id;
    bool extended;
    u8 eventType;
    u8 offset;
};
// Type and ID pairs that get an entry; the extended ones carry kNoEnclosure in data2.
constexpr MireletSel kMireletSel[] = {
    {MIRELET_EVT_ARGS_LD, 10412, false, kEventLd, 2},   {MIRELET_EVT_ARGS_LD, 10424, false, kEventLd, 2},
    {MIRELET_EVT_ARGS_LD, 10414, false, kEventLd, 3},   {MIRELET_EVT_ARGS_LD, 10418, false, kEventLd, 3},
    {MIRELET_EVT_ARGS_LD, 10415, false, kEventLd, 0},   {MIRELET_EVT_ARGS_LD, 10423, false, kEventLd, 0},
    {MIRELET_EVT_ARGS_PD, 10469, true, kEventDrive, 1}, {MIRELET_EVT_ARGS_PD, 10503, true, kEventDrive, 1},
    {MIRELET_EVT_ARGS_PD, 10504, true, kEventDrive, 5}, {MIRELET_EVT_ARGS_PD, 10471, true, kEventDrive, 3},
};

} // namespace

int AddSelEntry(u8 sensorType, u8 eventType, u8 offset, u8 ctrlIdx, u8 data3)
{
    // The controller index fills the top three bits of data2; for example, index 2 gives 0x40.
    // Higher bits of the index are lost in the u8 cast.
    return writeEntry("AddSelEntry", sensorType, eventType, offset, static_cast<u8>(ctrlIdx << 5), data3);
}

int AddSelEntryEx(u8 sensorType, u8 eventType, u8 offset, u8 ctrlIdx, u8 low, u8 data3)
{
    // low fills the bits below the controller index; for example, index 2 with kNoEnclosure 0x1F
    // gives 0x5F.
    return writeEntry("AddSelEntryEx", sensorType, eventType, offset, static_cast<u8>((ctrlIdx << 5) | low), data3);
}

void RaidCheckLDEvents(t_RaidLdRecord *ld, u32 ctrlId, int ctrlIdx, u8 targetId)
{
    if (!ld)
        return;
    rstTrace("Calvoran_SEL: Debug 20 - RaidCheckLDEvents() Evaluate LD(%d:%d) events curr=0x%x, prev=0x%x\n",
             static_cast<int>(ctrlId), targetId, ld->state, ld->prevState);
    // No entry while the state is unchanged; prevState is only read here, not updated.
    if (ld->prevState == ld->state)
        return;
    for (const LdState &s : kLdStates)
        if (s.state == ld->state)
            AddSelEntry(kSensorOem, kEventLd, s.offset, static_cast<u8>(ctrlIdx), targetId);
}

void RaidCheckBBUEvents(t_RAIDInfo *entry, u32 ctrlId, int ctrlIdx)
{
    if (!entry)
        return;
    (void)ctrlId;
    rstTrace("Calvoran_SEL: Debug 20 - RaidCheckBBUEvents() Evaluate BBU(%d) events curr=0x%x, prev=0x%x flag=0x%x\n", ctrlIdx,
             entry->bbuStatus, entry->bbuPrevStatus, entry->bbuEventFlags);
    u32 now = entry->bbuStatus, before = entry->bbuPrevStatus;
    u16 &flags = entry->bbuEventFlags;
    // The battery is present in two readings in a row: no entry, only the flag.
    if ((now & 1) == 0 && (before & 1) == 0)
        flags |= 1;
    else if (now & 1)
        flags &= static_cast<u16>(~1u);
    // Edge-triggered: an entry is written when the condition holds and its flag is clear, and the
    // flag is cleared once the condition is gone. Each condition is therefore reported once per
    // occurrence. The controller slot in data2 is kAnyCtrl (0xFF << 5, which is 0xE0), and the
    // controller index goes in data3.
    auto report = [&](bool present, bool gone, int flagBit, u8 offset) {
        u16 mask = static_cast<u16>(1u << flagBit);
        if (present && !(flags & mask)) {
            AddSelEntry(kSensorBattery, kEventBattery, offset, kAnyCtrl, static_cast<u8>(ctrlIdx));
            flags |= mask;
        } else if (gone) {
            flags &= static_cast<u16>(~mask);
        }
    };
    for (const BbuCondition &c : kBbuConditions) {
        u32 bit = 1u << c.statusBit;
        report((now & bit) && (before & bit), !(now & bit), c.flagBit, c.offset);
    }
    // A change from negative to positive current counts as charging. Because its flag clears on
    // the next reading without that change, each such change gives one entry at offset 1.
    bool charging = entry->bbuCurrent > 0 && entry->bbuPrevCurrent < 0;
    report(charging, !charging, 1, 1);
}

void RaidSelBBUPackEvent(u16 code, int ctrlIdx)
{
    // Only pack code 0x0099 gives an entry (offset 8); every other code is ignored.
    if (code == 0x0099)
        AddSelEntry(kSensorBattery, kEventBattery, 8, kAnyCtrl, static_cast<u8>(ctrlIdx));
}

void RaidCheckCtrlEvents(u32 ctrlId, int ctrlIdx, t_RAIDInfo *entry)
{
    if (!entry)
        return;
    rstTrace("Calvoran_SEL: Debug 20 - RaidCheckCtrlEvents() Evaluate Ctrl(%d) events curr=0x%x, prev=0x%x\n",
             static_cast<int>(ctrlId), entry->ctrl.adapterStatus, entry->ctrl.prevAdapterStatus);
    // An entry is written when any of the low 11 status bits changed and bit 0x20 is set in the
    // new status.
    if (((entry->ctrl.adapterStatus ^ entry->ctrl.prevAdapterStatus) & 0x7FF) && (entry->ctrl.adapterStatus & 0x20))
        AddSelEntry(kSensorBoard, kEventCtrl, 1, static_cast<u8>(ctrlIdx), 0xFF);
}

void RaidCheckHDDEvents(t_RaidPdSlot *slot, u8 firmwareState, u8 predictiveFailure, u32 ctrlId, int ctrlIdx,
                        pdLocation where)
{
    if (!slot)
        return;
    // The slot moves its current state and flags to the previous fields before taking the new
    // reading, so every prevState test below sees the reading before this call.
    slot->prevState = slot->state;
    slot->state = firmwareState;
    slot->prevFlags = slot->flags;
    if (where.enclIdx == -1)
        rstTrace("Calvoran_SEL: Debug 20 - RaidCheckHDDEvents() Evaluate HDD(%d:%d) events curr=0x%x, prev=0x%x prefail=%d\n",
                 static_cast<int>(ctrlId), where.slotNr, slot->state, slot->prevState, predictiveFailure);
    else
        rstTrace("Calvoran_SEL: Debug 20 - RaidCheckHDDEvents() Evaluate HDD(%d:%d:%d) events curr=0x%x, prev=0x%x "
                 "prefail=%d\n",
                 static_cast<int>(ctrlId), where.enclIdx, where.slotNr, slot->state, slot->prevState, predictiveFailure);
    // data2's low bits hold the enclosure number, or kNoEnclosure when there is no enclosure.
    u8 low = where.enclIdx < 0 ? kNoEnclosure : static_cast<u8>(where.enclNr);
    u8 slotNr = static_cast<u8>(where.slotNr);
    // Entries are written only once initState bit 0 is set. The reported flags are still updated
    // before that, so a failure seen earlier gives no entry later.
    bool evaluated = slot->initState & 1; // the (w) entries need a state seen before
    auto write = [&](u8 offset) {
        if (evaluated)
            AddSelEntryEx(kSensorOem, kEventDrive, offset, static_cast<u8>(ctrlIdx), low, slotNr);
    };
    u8 s = firmwareState;
    // States 0x01, 0x10 and 0x11 give a single offset 3 entry until the drive leaves them. Leaving
    // for state 0x00 after such a failure gives an offset 0 entry.
    if (s == 0x01 || s == 0x10 || s == 0x11) {
        slot->flags &= static_cast<u16>(~2u);
        if (!slot->failedReported) {
            write(3);
            slot->failedReported = 1;
        }
    } else {
        slot->flags |= 2;
        // Entering 0x18 gives offset 1. For example, prevState 0x00 gives (0x00 & 0x18) != 0x18
        // and an entry, while staying in 0x18 gives none.
        if (s == 0x18 && (slot->prevState & 0x18) != 0x18)
            write(1);
        else if (s == 0x00 && slot->failedReported)
            write(0);
        slot->failedReported = 0;
    }
    if (s == 0x02 || s == 0x82)
        slot->flags |= 8;
    else
        slot->flags &= static_cast<u16>(~8u);
    // Entering 0x14 gives offset 5 and sets flag 0x20; any other state clears that flag.
    if (s == 0x14) {
        slot->flags |= 0x20;
        if ((slot->prevState & 0x14) != 0x14)
            write(5);
    } else {
        slot->flags &= static_cast<u16>(~0x20u);
    }
    // A predictive failure gives one offset 2 entry and sets flag 4; both reset only when the
    // failure is no longer reported.
    if (predictiveFailure && !slot->predFailReported) {
        slot->flags |= 4;
        slot->predFailReported = 1;
        write(2);
    } else if (!predictiveFailure && slot->predFailReported) {
        slot->flags &= static_cast<u16>(~4u);
        slot->predFailReported = 0;
    }
}

void RaidSelMireletEvent(const t_MireletEvent *event, int ctrlIdx)
{
    if (!event)
        return;
    // Only the first matching table row is used; an event that matches no row gives no entry.
    for (const MireletSel &m : kMireletSel) {
        if (m.type != event->Type || m.id != event->ID)
            continue;
        if (m.extended)
            AddSelEntryEx(kSensorOem, m.eventType, m.offset, static_cast<u8>(ctrlIdx), kNoEnclosure, event->pdNumber);
        else
            AddSelEntry(kSensorOem, m.eventType, m.offset, static_cast<u8>(ctrlIdx), event->pdNumber);
        return;
    }
}
