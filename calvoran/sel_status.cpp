/*
 * Brings one controller's gRAIDInfo entry up to date from status-poll objects, the battery status
 * read and enclosure events, then runs the matching change checks and recomputes the entry's
 * status levels. The poll objects share one layout: a count byte, then that many bitmap bytes in
 * which bit b of byte i stands for id 8*i+b, then fixed-size values in bit order. Each handler
 * saves the old value as previous before it writes the new one, and only then calls the
 * Raid*Check*Events routine, which compares the two. Drive slots keep initState bits for status
 * (1) and temperature (2), so RaidSetRemainHDDStatus queries only drives that still lack one of
 * them.
 */
#include "sel_status.h"
#include "rst_log.h"
#include "sel_config.h"
#include "sel_entries.h"
#include "sel_reads.h"
#include "sel_records.h"

#include "qmv_RaidHelper.h"

#include <cstring>
#include <string>

namespace {

// Controller command sent by RaidSetBBUStatusEx; its trace line names it MR_DCMD_BBU_GET_STATUS.
constexpr u32 kDcmdBbuStatus = 0x05010000;
// Bytes read into the zeroed record; RaidSetBBUStatusEx parses only the first 12 of them.
constexpr u32 kBbuStatusSize = 64;

// Enclosure events: what they concern, the state they bring, their SEL event type and offset.
enum EnclTarget { kTempSensor, kFan, kEnclosure };
// One row per enclosure event code the evaluator accepts; state is copied into the record or
// component, and eventType and offset go into the SEL entry.
struct EnclEvent {
    u16 code;
    EnclTarget target;
    u8 state;
    u8 eventType;
    u8 offset;
};
// Codes are looked up by linear search; any code not listed here is traced and ignored by
// RaidEvaluateEnclEvent.
constexpr EnclEvent kEnclEvents[] = {
    {0x00B1, kTempSensor, 1, 0x70, 0}, {0x00B3, kTempSensor, 1, 0x70, 7}, {0x00E9, kTempSensor, 0, 0x70, 6},
    {0x00D0, kFan, 0, 0xF1, 1},        {0x00B6, kEnclosure, 1, 0x72, 4},  {0x00B8, kEnclosure, 2, 0x71, 4},
    {0x00BD, kEnclosure, 1, 0x72, 2},
};
// Indexed by EnclTarget for the two component targets only; kEnclosure rows take the other branch
// and never index this array.
constexpr u8 kComponentType[] = {3, 1}; // by EnclTarget: temperature sensor, fan

// hddStatus after one drive was looked at; failedSeen lasts for the caller's walk.
void driveLevel(t_RAIDInfo &entry, const t_RaidPdSlot &slot, int ctrlIdx, bool *failedSeen)
{
    // Flags bit 2 clear marks the drive as failed; failedSeen then keeps a later
    // predictive-failure drive in the same walk from taking the second branch.
    if (!(slot.flags & 2)) {
        entry.hddStatus = 1;
        *failedSeen = true;
    } else if (slot.predFailReported && !*failedSeen) {
        // A predictive failure also gives level 1; the level drops back to 0 only when
        // raidAllDrivesUsable finds no failed or predictive-failure drive on the whole controller,
        // and otherwise it stays unchanged.
        entry.hddStatus = 1;
    } else if (raidAllDrivesUsable(ctrlIdx)) {
        entry.hddStatus = 0;
    }
}

// Shared by both battery paths. It stores a new reading and lets RaidCheckBBUEvents compare it
// with the one before.
void batteryUpdate(t_RAIDInfo &entry, u32 ctrlId, int ctrlIdx, u16 voltage, int16_t current, u32 status, u8 temperature)
{
    // Tests the stored temperature, not the new one: while it is 0 the reading is dropped and 0xFF
    // is stored, so the next call goes on to update.
    if (entry.BBUTemperature == 0) {
        rstTrace("Calvoran_SEL: Debug 10 - BBU data is not valid ctrlId=%d\n", static_cast<int>(ctrlId));
        entry.BBUTemperature = 0xFF;
        return;
    }
    // Previous status and current are moved aside first, because RaidCheckBBUEvents compares each
    // new value with its previous one.
    entry.bbuPrevStatus = entry.bbuStatus;
    entry.bbuStatus = status;
    entry.bbuPrevCurrent = entry.bbuCurrent;
    entry.bbuCurrent = current;
    entry.bbuVoltage = voltage;
    entry.BBUTemperature = temperature;
    RaidCheckBBUEvents(&entry, ctrlId, ctrlIdx);
    // The level is set only when bit 0 of the event flags is set; bit 2 takes priority over bit
    // 0x20, and with neither bit the level stays as it was.
    if (entry.bbuEventFlags & 1) {
        if (entry.bbuEventFlags & 4)
            entry.bbuStatusLevel = 1;
        else if (entry.bbuEventFlags & 0x20)
            entry.bbuStatusLevel = 2;
    }
}

bool validEntry(int ctrlIdx)
{
    // Bounds every handler's index into gRAIDInfo: 0 up to, but not including, kRaidInfoEntries.
    return ctrlIdx >= 0 && ctrlIdx < kRaidInfoEntries;
}

} // namespace

void RaidSetAdapterStatus(u32 ctrlId, const u8 *data, int ctrlIdx)
{
    if (!data || !validEntry(ctrlIdx))
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    // The old word is kept so RaidCheckCtrlEvents can see which bits changed.
    entry.ctrl.prevAdapterStatus = entry.ctrl.adapterStatus;
    entry.ctrl.adapterStatus = evtLe16(data);
    // Bit 0x20 of the adapter status alone selects level 2; all other values give 0.
    entry.ctrlStatus = (entry.ctrl.adapterStatus & 0x20) ? 2 : 0;
    RaidCheckCtrlEvents(ctrlId, ctrlIdx, &entry);
}

void RaidSetCtrlTempSensor(const u8 *data, int ctrlIdx)
{
    if (!data || !validEntry(ctrlIdx))
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    // Readings for a controller not marked present are ignored.
    if (!entry.ctrl.present)
        return;
    int ctrlId = static_cast<int>(entry.ctrlId);
    // Byte 1 the chip, byte 0 the board; 0 and 0xFF are no reading.
    const struct {
        u8 value;
        u8 *field;
        const char *invalid;
        const char *name;
    } readings[] = {
        {data[1], &entry.ctrl.ROCTemperature, "temperatureROC has invalid value=0x%X ctrlId=%d\n", "ROCTemperature"},
        {data[0], &entry.ctrl.boardTemperature, "temperatureCtrl has invalid value=0x%X, ctrlId=%d\n", "boardTemperature"},
    };
    for (const auto &r : readings) {
        // The values 0 and 0xFF are stored as 0xFF; the trace format is built from a common prefix
        // plus the message for that reading, with arguments ctrlIdx, value and ctrlId in that
        // order.
        if (r.value == 0 || r.value == 0xFF) {
            *r.field = 0xFF;
            std::string format = std::string("Calvoran_SEL: Debug 10 - RaidSetCtrlTempSensor(%d) ") + r.invalid;
            rstTrace(format.c_str(), ctrlIdx, r.value, ctrlId);
        } else {
            *r.field = r.value;
            rstTrace("Calvoran_SEL: Debug 10 - RaidSetCtrlTempSensor(%d) temperatureROC: ctrlId=%d, gRAIDInfo[%d].ctrl.%s = %d\n",
                     ctrlIdx, ctrlId, ctrlIdx, r.name, r.value);
        }
    }
}

int RaidSetBBUStatusEx(u32 ctrlId, int ctrlIdx)
{
    if (!validEntry(ctrlIdx))
        return -1;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    u8 record[kBbuStatusSize];
    std::memset(record, 0, sizeof record);
    // Reads the status record synchronously, with the timeout taken from gPollInterval[1].
    int rc = raidSendRead(ctrlId, kDcmdBbuStatus, kBbuStatusSize, 0, record, gPollInterval[1].load());
    char date[64];
    RaidFormatDate(date, sizeof date);
    rstTrace("Calvoran_SEL: Debug 20 - RaidSetBBUStatusEx() MR_DCMD_BBU_GET_STATUS issued ctrlid:%d date:%s\n",
             static_cast<int>(ctrlId), date);
    // When there is no battery, bit 0 is set in both the current and previous status, so no change
    // is reported between them, and the temperature is marked 0xFF. The function still returns 0.
    if (rc == kRaidNoBattery) {
        entry.bbuPrevStatus |= 1;
        entry.bbuStatus |= 1;
        entry.BBUTemperature = 0xFF;
        return 0;
    }
    if (rc != 0) {
        rstTrace("Calvoran_SEL: Debug 10 - BBU information is not available ret=%d, ctriLd=%d\n", rc, ctrlIdx);
        return rc;
    }
    // Record layout: voltage at offset 2, signed current at 4, a 16-bit temperature at 6 and the
    // 32-bit status at 8, all little-endian.
    u16 voltage = evtLe16(record + 2);
    auto current = static_cast<int16_t>(evtLe16(record + 4));
    u16 temperature = evtLe16(record + 6);
    u32 status = evtLe32(record + 8);
    // The temperature is stored in a u8, so values of 256 or more are rejected instead of being
    // truncated; for example, 300 would otherwise become 44.
    if (temperature >= 256) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidSetBBUStatusEx() BBU temperature is somehow strange value=%d\n", temperature);
        return 0;
    }
    // An all-zero reading is treated as no data, and the stored values are left untouched.
    if (voltage == 0 && current == 0 && temperature == 0) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidSetBBUStatusEx() BBU temperature is somehow strange vol=%d, curr=%d, "
                 "temp=%d\n",
                 voltage, current, temperature);
        return 0;
    }
    rstTrace("Calvoran_SEL: Debug 10 - RaidSetBBUStatusEx() BBU set temperature vol=%d, curr=%d, temp=%d\n", voltage,
             current, temperature);
    batteryUpdate(entry, ctrlId, ctrlIdx, voltage, current, status, static_cast<u8>(temperature));
    return 0;
}

// Same update as RaidSetBBUStatusEx, but from a poll object: voltage at 0, signed current at 2,
// status at 4 and a one-byte temperature at 8.
void RaidSetBBUStatus(u32 ctrlId, const u8 *data, int ctrlIdx)
{
    if (!data || !validEntry(ctrlIdx))
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    u16 voltage = evtLe16(data);
    auto current = static_cast<int16_t>(evtLe16(data + 2));
    u32 status = evtLe32(data + 4);
    u8 temperature = data[8];
    rstTrace("Calvoran_SEL: Debug 20 - RaidSetBBUStatus() ctrlIdx %d BBU(%d) Status fwstate=0x%x, temp=%d\n", ctrlIdx,
             static_cast<int>(ctrlId), status, temperature);
    if (voltage == 0 && current == 0 && temperature == 0) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidSetBBUStatus() BBU temperature is somehow strange vol=%d, curr=%d, temp=%d\n",
                 voltage, current, temperature);
        return;
    }
    rstTrace("Calvoran_SEL: Debug 10 - RaidSetBBUStatus() BBU set temperature  vol=%d, curr=%d, temp=%d\n", voltage, current,
             temperature);
    batteryUpdate(entry, ctrlId, ctrlIdx, voltage, current, status, temperature);
}

void RaidSetVirtualDiskStatus(u32 ctrlId, const u8 *data, int ctrlIdx)
{
    if (!data || !validEntry(ctrlIdx))
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    rstTrace("Calvoran_SEL: Debug 10 - RaidSetVirtualDiskStatus()\n");
    bool offlineSeen = false;
    // Each set bit is followed by a 3-byte triple, and only its first byte, the state, is used.
    // For example, count 2 with bitmap bytes 0x05 and 0x01 gives targets 0, 2 and 8, with triples
    // at data+3, data+6 and data+9.
    u8 count = data[0];
    const u8 *triple = data + 1 + count;
    for (int i = 0; i < count; ++i) {
        rstTrace("Calvoran_SEL: Debug 30 - RaidSetVirtualDiskStatus() LD bitmap is pObjRec->record.ldinfo.ld.bitmap[%d]=%X\n",
                 i, data[1 + i]);
        for (int b = 0; b < 8; ++b) {
            if (!(data[1 + i] & (1u << b)))
                continue;
            int t = 8 * i + b;
            const u8 *mine = triple;
            // The pointer moves on before any check, so a skipped target still uses up its triple
            // and the later triples stay lined up with their bits.
            triple += 3;
            if (t > 63) {
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetVirtualDiskStatus() Wrong targetid=%d, ctrlid=%d\n", t,
                         static_cast<int>(ctrlId));
                continue;
            }
            u8 s = mine[0];
            if (s > 3) {
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetVirtualDiskStatus() Wrong ld state=%d, ctrlid=%d\n", s,
                         static_cast<int>(ctrlId));
                continue;
            }
            // The record already holding this target is used first; otherwise the first free
            // record is used.
            int recIdx = -1;
            for (int k = 0; k < 64 && recIdx < 0; ++k)
                if (entry.ld[k].available && entry.ld[k].targetId == t)
                    recIdx = k;
            for (int k = 0; k < 64 && recIdx < 0; ++k)
                if (!entry.ld[k].available)
                    recIdx = k;
            if (recIdx < 0) {
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetVirtualDiskStatus() no free LD entry for targetId %d, ctrlid=%d\n",
                         t, static_cast<int>(ctrlId));
                continue;
            }
            t_RaidLdRecord &rec = entry.ld[recIdx];
            rstTrace("Calvoran_SEL: Debug 30 - RaidSetVirtualDiskStatus() LD entry is assigned targetId %d, "
                     "gRAIDInfo[%d].ld[%d].available=%d\n",
                     t, ctrlIdx, recIdx, rec.available);
            // A new record takes its state from RaidGetLDInfo, not from the poll triple. If that
            // query fails, the record stays unavailable.
            if (!rec.available) {
                u8 info[kMrLdInfoSize];
                std::memset(info, 0, sizeof info);
                if (RaidGetLDInfo(ctrlId, static_cast<u8>(t), info, gPollInterval[1].load()) == 0) {
                    rec.targetId = static_cast<u8>(t);
                    rec.prevState = rec.state;
                    rec.state = info[kLdInfoState];
                    rec.available = 1;
                }
            } else {
                rec.state = s;
            }
            // State 0 gives level 2 and blocks the level-1 branch for the rest of this call;
            // states 1 and 2 give level 1; state 3 resets the level to 0 only when
            // raidAllLdsOptimal finds no other logical drive below 3.
            if (rec.state == 0) {
                entry.ldStatus = 2;
                offlineSeen = true;
            } else if (rec.state == 1 || rec.state == 2) {
                if (!offlineSeen)
                    entry.ldStatus = 1;
            } else if (raidAllLdsOptimal(ctrlIdx)) {
                entry.ldStatus = 0;
            }
            RaidCheckLDEvents(&rec, ctrlId, ctrlIdx, rec.targetId);
            // Copied only after the check, so the next poll compares against this one.
            rec.prevState = rec.state;
        }
    }
}

void RaidSetHDDStatus(u32 ctrlId, const u8 *data, int ctrlIdx, int dataLength, u8 driveCount)
{
    if (!data || !validEntry(ctrlIdx))
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    u8 count = data[0];
    // Bytes left after the count and bitmap. Each set bit needs a pair (state, then a byte whose
    // bit 4 is the predictive-failure flag). For example, dataLength 7 with count 2 leaves 4
    // bytes, which is two drives.
    int remaining = dataLength - (count + 1);
    const u8 *pair = data + 1 + count;
    bool failedSeen = false;
    int handled = 0;
    for (int i = 0; i < count; ++i) {
        for (int b = 0; b < 8; ++b) {
            if (!(data[1 + i] & (1u << b)))
                continue;
            // The pair must be inside the object before it is read.
            if (remaining < 2) {
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetHDDStatus() data length %d is not sufficient to proceed. "
                         "remaining %d devices ctrlId=%d\n",
                         dataLength, driveCount - handled, static_cast<int>(ctrlId));
                return;
            }
            u16 d = static_cast<u16>(8 * i + b);
            u8 state = pair[0];
            u8 pf = (pair[1] >> 4) & 1;
            pdLocation where = RaidGetPdLocation(d, ctrlIdx);
            t_RaidPdSlot *slot = raidPdSlot(ctrlIdx, where);
            if (!slot)
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetHDDStatus() deviceId %d Wrong SlotNr %d, enclNr %d is retrieved, "
                         "ctrlId=%d\n",
                         d, where.slotNr, where.enclNr, static_cast<int>(ctrlId));
            if (slot) {
                // The event check runs before initState and the level are updated, so it still
                // sees the slot's previous state.
                RaidCheckHDDEvents(slot, state, pf, ctrlId, ctrlIdx, where);
                slot->initState |= 1;
                driveLevel(entry, *slot, ctrlIdx, &failedSeen);
            } else {
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetHDDStatus() New deviceId %d found, ctrlId=%d\n", d,
                         static_cast<int>(ctrlId));
                u8 info[kMrPdInfoSize];
                std::memset(info, 0, sizeof info);
                // A drive id with no slot is registered from a fresh drive-info query. The 24-byte
                // address holds the drive id (little-endian) at 0, the enclosure device id at 2,
                // the slot at 5 and the device type at 6.
                if (RaidGetPDInfo(ctrlId, d, info, gPollInterval[1].load()) == 0) {
                    u8 address[24] = {};
                    address[0] = static_cast<u8>(d);
                    address[1] = static_cast<u8>(d >> 8);
                    address[2] = info[kPdInfoEnclDeviceId];
                    address[3] = info[kPdInfoEnclDeviceId + 1];
                    address[5] = info[kPdInfoSlotNumber];
                    address[6] = info[kPdInfoScsiDevType];
                    RaidAddPdEntry(address, nullptr, ctrlIdx, ctrlId);
                    // Evaluates the newly registered slot along with any other registered slot
                    // that still lacks status or temperature.
                    RaidSetRemainHDDStatus(ctrlId, ctrlIdx);
                    if (evtLe32(info + kPdInfoPredFailCount) != 0) {
                        int e = RaidFindEnclByDeviceId(ctrlId, ctrlIdx, evtLe16(info + kPdInfoEnclDeviceId));
                        // When the drive's enclosure is not found, 0x1F is used in place of an
                        // enclosure number.
                        u8 low = e < 0 ? 0x1F : entry.encl[e].enclNr;
                        AddSelEntryEx(0xE7, 0x6F, 2, static_cast<u8>(ctrlIdx), low, info[kPdInfoSlotNumber]);
                    }
                }
            }
            // Both paths use up the pair, so later drives keep their own values.
            ++handled;
            remaining -= 2;
            pair += 2;
        }
    }
}

void RaidSetRemainHDDStatus(u32 ctrlId, int ctrlIdx)
{
    if (!validEntry(ctrlIdx))
        return;
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    bool failedSeen = false;
    // Slots without enclosure first (-1), then those of each present enclosure.
    for (int e = -1; e < 8; ++e) {
        if (e >= 0 && !entry.encl[e].present)
            continue;
        t_RaidPdSlot *slots = e < 0 ? entry.pd : entry.encl[e].pd;
        for (int s = 0; s < 64; ++s) {
            t_RaidPdSlot &slot = slots[s];
            // Slots that are unregistered or already complete (both bits set) need no query.
            if (!slot.registered || (slot.initState & 3) == 3)
                continue;
            if (RaidGetPdLocation(slot.deviceId, ctrlIdx).slotNr < 0)
                continue;
            pdLocation where = {e, e < 0 ? 0 : entry.encl[e].enclNr, s, slot.deviceId};
            // Drives in an enclosure name it in their trace lines.
            std::string encl = e < 0 ? "" : "encl=" + std::to_string(entry.encl[e].enclNr) + " ";
            rstTrace("Calvoran_SEL: Debug 20 - RaidSetRemainHDDStatus() Rem HDD%d Status initState=0x%02x, %sctrlIdx %d, "
                     "ctrlId %d\n",
                     s, slot.initState, encl.c_str(), ctrlIdx, static_cast<int>(ctrlId));
            u8 info[kMrPdInfoSize];
            std::memset(info, 0, sizeof info);
            // Uses a timeout of 1, not gPollInterval[1]. On failure the bits stay clear, so a
            // later call tries again.
            if (RaidGetPDInfo(ctrlId, slot.deviceId, info, 1) != 0) {
                rstTrace("Calvoran_SEL: Debug 10 - RaidSetRemainHDDStatus() GetPDInfo is failed deviceId %d ctrlIdx %d, "
                         "ctrlId %d\n",
                         slot.deviceId, ctrlIdx, static_cast<int>(ctrlId));
            } else {
                // Each half is filled in only if missing, so values that came from the status or
                // temperature objects are not overwritten.
                if (!(slot.initState & 1)) {
                    RaidCheckHDDEvents(&slot, info[kPdInfoFwState], 0, ctrlId, ctrlIdx, where);
                    slot.initState |= 1;
                    driveLevel(entry, slot, ctrlIdx, &failedSeen);
                }
                if (!(slot.initState & 2)) {
                    u8 t = info[kPdInfoTemperature];
                    // A temperature of 0 is stored as 0xFF, the same marker used for other missing
                    // readings.
                    slot.temperature = t == 0 ? 0xFF : t;
                    slot.initState |= 2;
                    rstTrace("Calvoran_SEL: Debug 20 - RaidSetRemainHDDStatus() Rem HDD%d temp is updated to %d, %sctrlIdx %d, "
                             "ctrlId %d\n",
                             s, slot.temperature, encl.c_str(), ctrlIdx, static_cast<int>(ctrlId));
                }
            }
            rstTrace("Calvoran_SEL: Debug 20 - RaidSetRemainHDDStatus() Rem HDD%d Status initState=0x%02x changed, %sctrlIdx "
                     "%d, ctrlId %d\n",
                     s, slot.initState, encl.c_str(), ctrlIdx, static_cast<int>(ctrlId));
        }
    }
}

int Calvoran_AddPdEntry(const u8 *list, int ctrlIdx, u32 ctrlId)
{
    if (!list || !raidInfoIndexValid(ctrlIdx, "Calvoran_AddPdEntry"))
        return -1;
    // The lock is held until after RaidSetRemainHDDStatus, so registration and evaluation run as
    // one update.
    RaidInfoLock lock;
    // The entry count sits 4 bytes into the list and is capped at kPdListCapacity; the addresses
    // start at kListHeader, kPdAddressSize bytes apart.
    u32 n = listCount(list + 4, kPdListCapacity);
    for (u32 i = 0; i < n; ++i) {
        rstTrace("Calvoran_SEL: Debug 10 - Calvoran_AddPdEntry() register device: ctrlId=%d pdIdx %d\n",
                 static_cast<int>(ctrlId), static_cast<int>(i));
        RaidAddPdEntry(list + kListHeader + i * kPdAddressSize, nullptr, ctrlIdx, ctrlId);
    }
    rstTrace("Calvoran_SEL: Debug 10 - Calvoran_AddPdEntry() update status: ctrlId %d, ctrlIdx %d\n",
             static_cast<int>(ctrlId), ctrlIdx);
    RaidSetRemainHDDStatus(ctrlId, ctrlIdx);
    return 0;
}

void RaidSetHDDTempSensor(const u8 *data, int ctrlIdx)
{
    if (!data || !validEntry(ctrlIdx))
        return;
    int ctrlId = static_cast<int>(gRAIDInfo[ctrlIdx].ctrlId);
    u8 count = data[0];
    rstTrace("Calvoran_SEL: Debug 20 - RaidSetHDDTempSensor() pObjRec->record.pdTempInfo.pd.count %d, ctrlIdx=%d, "
             "ctrlId=%d\n",
             count, ctrlIdx, ctrlId);
    // One temperature byte follows for each set bit, in bit order.
    const u8 *temperature = data + 1 + count;
    for (int i = 0; i < count; ++i) {
        rstTrace("Calvoran_SEL: Debug 20 - RaidSetHDDTempSensor() pObjRec->record.pdTempInfo.pd.bitmap[%d]=0x%X, "
                 "ctrlIdx=%d\n",
                 i, data[1 + i], ctrlIdx);
        for (int b = 0; b < 8; ++b) {
            if (!(data[1 + i] & (1u << b)))
                continue;
            u16 d = static_cast<u16>(8 * i + b);
            // The byte is read before the slot lookup, so an unknown drive does not shift the
            // later values.
            u8 value = *temperature++;
            rstTrace("Calvoran_SEL: Debug 20 - RaidSetHDDTempSensor() deviceId %d temperature = %u\n", d, value);
            pdLocation where = RaidGetPdLocation(d, ctrlIdx);
            t_RaidPdSlot *slot = raidPdSlot(ctrlIdx, where);
            if (!slot) {
                rstTrace("Calvoran_SEL: Debug 11 - RaidSetHDDTempSensor() deviceId %d Wrong slotNr %d, enclNr %d is "
                         "retrieved, ctrlId=%d\n",
                         d, where.slotNr, where.enclNr, ctrlId);
                continue;
            }
            slot->temperature = value == 0 ? 0xFF : value;
            // Marks the temperature as known, so RaidSetRemainHDDStatus does not query it again.
            slot->initState |= 2;
            rstTrace("Calvoran_SEL: Debug 21 - RaidSetHDDTempSensor() HDD%d enclNr %d temp is updated to %d, ctrlId=%d\n",
                     where.slotNr, where.enclNr, slot->temperature, ctrlId);
        }
    }
}

void RaidEvaluateEnclEvent(u16 code, const u8 *event, int ctrlIdx, u32 ctrlId)
{
    if (!event || !validEntry(ctrlIdx))
        return;
    // If codes were repeated, the last matching row would be used.
    const EnclEvent *ev = nullptr;
    for (const EnclEvent &e : kEnclEvents)
        if (e.code == code)
            ev = &e;
    if (!ev) {
        rstTrace("Calvoran_SEL: Debug 10 - invalid EvtCode:0x%04x\n", code);
        return;
    }
    t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    // The event arguments start after the packed header: the enclosure device id comes first, and
    // a 32-bit component index sits at offset 4.
    const u8 *args = event + kPackedEventHeader;
    u16 deviceId = evtLe16(args);
    int e = RaidFindEnclByDeviceId(ctrlId, ctrlIdx, deviceId);
    if (e < 0) {
        // An enclosure not yet known is only registered, with the arguments as its address; no
        // state or SEL entry is recorded for it.
        RaidAddEnclEntry(nullptr, 0, args, ctrlIdx, ctrlId);
    } else {
        t_RaidEnclRecord &rec = entry.encl[e];
        if (ev->target == kEnclosure) {
            rec.prevState = rec.state;
            rec.state = ev->state;
            // Only the listed codes carry an extra argument byte; other codes put 0xFF in the SEL
            // entry.
            u8 data3 = (code == 0x00B7 || code == 0x00B8 || code == 0x00B9) ? args[4] : 0xFF;
            rstTrace("Calvoran_SEL: Debug 20 - Evaluate Encl(%d:%d) event 0x%x, evtData3=0x%x\n", static_cast<int>(ctrlId),
                     rec.enclNr, code, data3);
            AddSelEntryEx(0xE7, ev->eventType, ev->offset, static_cast<u8>(ctrlIdx), rec.enclNr, data3);
        } else {
            u8 type = kComponentType[ev->target];
            u32 index = evtLe32(args + 4);
            // Only EMMs (type 0) are 0-based. Component events from this table always have type 3
            // or 1, so their index is decremented.
            if (type != 0)
                --index; // 1-based in the event, except for EMMs
            // The scan never goes past the 64 component slots, whatever componentCount says.
            int slots = rec.componentCount < 64 ? rec.componentCount : 64;
            for (int i = 0; i < slots; ++i) {
                t_RaidEnclComponent &c = rec.component[i];
                if (c.type != type || c.index != index || !c.present)
                    continue;
                c.prevState = c.state;
                c.state = ev->state;
                rstTrace("Calvoran_SEL: Debug 20 - Evaluate Encl(%d:%d) %s%d event 0x%x\n", static_cast<int>(ctrlId),
                         rec.enclNr, raidComponentTypeText(type), static_cast<int>(index), code);
                AddSelEntryEx(0xE7, ev->eventType, ev->offset, static_cast<u8>(ctrlIdx), rec.enclNr,
                              static_cast<u8>(index));
                // Each matching component also passes its state on to the enclosure record.
                rec.prevState = rec.state;
                rec.state = ev->state;
            }
        }
    }
    // Recomputed over all present enclosures: 2 if any enclosure has state 2, else 1 if any has
    // state 1, else 0.
    entry.enclStatus = 0;
    for (const t_RaidEnclRecord &rec : entry.encl) {
        if (!rec.present)
            continue;
        if (rec.state == 1 && entry.enclStatus != 2)
            entry.enclStatus = 1;
        else if (rec.state == 2)
            entry.enclStatus = 2;
    }
}

void RaidEvaluateEnclEventLocked(u16 code, const u8 *event, int ctrlIdx, u32 ctrlId)
{
    // Holds the lock for the whole evaluation, for callers that do not hold it.
    RaidInfoLock lock;
    RaidEvaluateEnclEvent(code, event, ctrlIdx, ctrlId);
}

int raidAllDrivesUsable(int ctrlIdx)
{
    if (!validEntry(ctrlIdx))
        return 0;
    const t_RAIDInfo &entry = gRAIDInfo[ctrlIdx];
    // An empty slot counts as usable. A registered one must have flags bit 2 set and no predictive
    // failure. Slots of enclosures that are not present are checked too.
    auto usable = [](const t_RaidPdSlot &slot) { return !slot.registered || ((slot.flags & 2) && !slot.predFailReported); };
    for (const t_RaidPdSlot &slot : entry.pd)
        if (!usable(slot))
            return 0;
    for (const t_RaidEnclRecord &rec : entry.encl)
        for (const t_RaidPdSlot &slot : rec.pd)
            if (!usable(slot))
                return 0;
    return 1;
}

int raidAllLdsOptimal(int ctrlIdx)
{
    if (!validEntry(ctrlIdx))
        return 0;
    for (const t_RaidLdRecord &ld : gRAIDInfo[ctrlIdx].ld)
        if (ld.available && ld.state <= 2)
            return 0;
    return 1;
}
