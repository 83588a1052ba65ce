// Start-up and the SDR repository: reading it into the SDR table, expanding shared
// compact records, the injected record and the lookups over the table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

// Storage network function, with LUN 0 in the low two bits; the three commands below read the SDR
// repository through it.
constexpr uint16_t kNetFnStorage = 0x28;
constexpr uint8_t kGetSdrRepositoryInfo = 0x20;
constexpr uint8_t kReserveSdrRepository = 0x22;
constexpr uint8_t kGetSdr = 0x23;

// Slots allocated beyond the repository's record count, for the copies ExpandSharedRecords makes
// and for the injected record.
constexpr uint32_t kSpareSlots = 100;
// A next-record ID of FFFFh marks the last record, so reading stops there.
constexpr uint16_t kLastRecordId = 0xFFFF;
// Upper bound on the reservation counter: each cancelled reservation raises it, and once it
// reaches this bound the next cancellation ends the read.
constexpr uint16_t kMostReservations = 10;
constexpr uint8_t kPieceBytes = 16;
// Bytes of the record header; byte 4 of it holds the length of the body that follows.
constexpr uint8_t kHeaderBytes = 5;
// A byte count of FFh in Get SDR asks for the whole record in one reply.
constexpr uint8_t kWholeRecord = 0xFF;
constexpr uint16_t kWholeRecordRoom = 66;  // next record ID and 64 record bytes

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void PutLe16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

}  // namespace

// The order matters: the device ID comes first so SysId is known, then the watchdog is stopped and
// the repository read and expanded, and the injected record is appended after that. Only then is
// the first controller-locator record handed to the transport, which receives null when the table
// has none.
uint16_t CIPMI_COMM::Startup()
{
    uint16_t ret = GetDeviceID(Transport.BmcAddress(), &DeviceId);
    if (ret != IPMI_OK) {
        return ret;
    }
    SysId = DeviceId.SysId();
    dprintf("SysId = %s\n", DeviceId.sSysId());
    StopWatchdogTimer();
    if ((ret = GetSDRRepository()) != IPMI_OK) {
        return ret;
    }
    InjectSdr();
    const uint8_t* locator = nullptr;
    for (uint32_t i = 0; i < SdrCount && !locator; ++i) {
        if (Sdr[i].Bytes[3] == IPMI_SDR::ControllerLocator) {
            locator = Sdr[i].Bytes;
        }
    }
    Transport.TakeBmcAddressFromSdr(locator);
    return IPMI_OK;
}

void CIPMI_COMM::InjectSdr()
{
    // The injected record file is optional; without it the table stays as read.
    FILE* file = fopen(kInjectedSdrFile, "rb");
    if (!file) {
        return;
    }
    // Without a free slot the record is left out rather than written past the table.
    if (SdrCount < SdrCapacity && SdrCount < 0xFFFF) {
        IPMI_SDR* slot = &Sdr[SdrCount];
        memset(slot, 0, sizeof *slot);
        if (fread(slot->Bytes, 1, sizeof slot->Bytes, file) < sizeof slot->Bytes) {
            // A short file leaves the rest of the slot zero; it still counts as a record.
        }
        // Because this runs after GetSDRRepository, the injected record lands behind any expanded
        // shared-record copies.
        ++SdrCount;
    }
    fclose(file);
}

uint16_t CIPMI_COMM::GetSDRRepository()
{
    // The old table is dropped and the counts zeroed first, so a failure below leaves an empty
    // table rather than a stale one.
    Sdr.reset();
    SdrCount = 0;
    SdrCapacity = 0;
    dprintf("GetSDRRepositoryInfo()\n");
    uint8_t info[14] = {};
    uint16_t length = sizeof info;
    uint16_t ret = ExecuteCommand(kNetFnStorage, kGetSdrRepositoryInfo, 0, &length, info);
    if (ret != IPMI_OK) {
        return ret;
    }
    // The record count lies in response bytes 1-2, so a reply shorter than three bytes cannot give
    // it.
    if (length < 3) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    const uint16_t records = Le16(info + 1);
    dprintf("  NumOfSDRs = %u\n", records);

    // Example: a reported count of 40 allocates 140 slots.
    const uint32_t capacity = uint32_t(records) + kSpareSlots;
    Sdr.reset(new (std::nothrow) IPMI_SDR[capacity]);
    if (!Sdr) {
        return IPMI_ERR_NO_MEMORY;
    }
    memset(Sdr.get(), 0, capacity * sizeof(IPMI_SDR));
    SdrCapacity = capacity;

    uint16_t recordId = 0x0000;
    uint16_t reservationId = 0x0000;
    uint16_t reservations = 1;  // non-zero: reserve before the next partial read
    uint32_t read = 0;
    // Stops at the reported count even if the chain goes on, and stops early when a record's next
    // ID is FFFFh. A failed read returns with SdrCount still 0.
    while (read < records && recordId != kLastRecordId) {
        if ((ret = ReadSdr(&recordId, &reservationId, &reservations, &Sdr[read])) != IPMI_OK) {
            return ret;
        }
        ++read;
    }
    SdrCount = uint16_t(read);
    // Shared compact records are expanded only over the records actually read.
    return ExpandSharedRecords(read);
}

// Reads one record into the slot, whole when the BMC allows it, else piece by piece under
// a reservation; *recordId becomes the next record's ID.
uint16_t CIPMI_COMM::ReadSdr(uint16_t* recordId, uint16_t* reservationId, uint16_t* reservations, IPMI_SDR* slot)
{
    // Room for the 2-byte next ID in front of at most 64 record bytes, plus 2 more.
    uint8_t buffer[kWholeRecordRoom + 2];
    dprintf("GetSDR(RecordID=0x%04X)\n", *recordId);
    PutLe16(buffer, 0x0000);
    PutLe16(buffer + 2, *recordId);
    buffer[4] = 0;
    buffer[5] = kWholeRecord;
    uint16_t length = kWholeRecordRoom;
    uint16_t ret = ExecuteCommand(kNetFnStorage, kGetSdr, 6, &length, buffer);
    // The whole reply is accepted only when the header's length byte (buffer[6]) arrived and the
    // full body fits. For example, a length byte of 3Bh (59) needs 59+5+2 = 66 bytes, the most the
    // room allows; anything else falls back to reading in pieces.
    if (ret == IPMI_OK && length > 6 && length >= buffer[6] + 7u && length <= kWholeRecordRoom) {
        // Skips the 2-byte next ID in front of the record.
        memcpy(slot->Bytes, buffer + 2, length - 2u);
        *recordId = Le16(buffer);
        return IPMI_OK;
    }

    // Zeroing the length byte makes the loop bound 5 until the header piece arrives; after that
    // the bound is the real record size.
    slot->Bytes[4] = 0;
    unsigned offset = 0;
    uint16_t nextId = kLastRecordId;
    // Example: an 80-byte body makes 85 bytes, read as 5 bytes at offset 0 and then 16 bytes each
    // at offsets 5, 21, 37, 53 and 69.
    while (offset < slot->Bytes[4] + 5u) {
        // A non-zero counter means there is no valid reservation yet or it was cancelled. The
        // reservation ID is kept through the pointer for later pieces and later records.
        if (*reservations != 0) {
            dprintf("ReserveSDRRepository()\n");
            uint8_t reservation[2] = {};
            length = sizeof reservation;
            if ((ret = ExecuteCommand(kNetFnStorage, kReserveSdrRepository, 0, &length, reservation)) != IPMI_OK) {
                return ret;
            }
            if (length < 2) {
                return IPMI_ERR_SHORT_RESPONSE;
            }
            *reservationId = Le16(reservation);
        }
        const uint8_t ask = offset == 0 ? kHeaderBytes
                                        : uint8_t(std::min<unsigned>(slot->Bytes[4] + 5u - offset, kPieceBytes));
        dprintf("GetSDR(RecordID=0x%04X, Offset=%u)\n", *recordId, offset);
        PutLe16(buffer, *reservationId);
        PutLe16(buffer + 2, *recordId);
        buffer[4] = uint8_t(offset);
        buffer[5] = ask;
        length = uint16_t(ask + 2);
        ret = ExecuteCommand(kNetFnStorage, kGetSdr, 6, &length, buffer);
        // Completion code C5h (reservation cancelled) retries the same offset under a new
        // reservation. Any other reply zeroes the counter, so the limit counts cancellations in a
        // row.
        if (ret == IPMI_ERR_COMPLETION_CODE + 0xC5) {
            if (*reservations < kMostReservations) {
                ++*reservations;
                continue;
            }
            return ret;
        }
        *reservations = 0;
        if (ret != IPMI_OK) {
            return ret;
        }
        // A piece without data would never advance the offset.
        if (length <= 2) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        // Clamped to the size asked for, so a longer reply cannot move the offset past this piece.
        const unsigned data = std::min<unsigned>(length - 2u, ask);
        // Bytes beyond the slot are dropped while the offset still advances, so an oversized
        // record is read to its end and kept truncated.
        if (offset + data <= IPMI_SDR::kRecordBytes) {
            memcpy(slot->Bytes + offset, buffer + 2, data);
        }
        offset += data;
        // Every piece carries the next ID; the one from the last piece is returned.
        nextId = Le16(buffer);
    }
    *recordId = nextId;
    return IPMI_OK;
}

// Gives every sensor of a shared compact record a slot of its own behind the records read.
uint16_t CIPMI_COMM::ExpandSharedRecords(uint32_t recordsRead)
{
    // Copies may go at most kSpareSlots past the records read, within the table and below the
    // 16-bit count.
    const uint32_t limit = std::min<uint32_t>(recordsRead + kSpareSlots, std::min<uint32_t>(SdrCapacity, 0xFFFF));
    for (uint32_t i = 0; i < recordsRead; ++i) {
        IPMI_SDR& record = Sdr[i];
        // The low nibble of byte 23 is the share count, bits 5:4 choose the name modifier, and
        // byte 24 gates the instance step (bit 7) and gives the modifier offset (bits 6:0).
        const unsigned shares = record.Bytes[23] & 0x0F;
        if (record.Type() != IPMI_SDR::CompactSensor || shares <= 1) {
            continue;
        }
        // Example: with SdrCount 10 and a share count of 3, copies go to slots 10 and 11. The
        // original keeps sensor number n, the copies get n+1 and n+2, and SdrCount becomes 12.
        const uint32_t count = SdrCount;
        if (count + shares - 1 > limit) {
            return IPMI_ERR_SDR_TABLE_FULL;
        }
        for (unsigned j = 1; j < shares; ++j) {
            Sdr[count + j - 1] = record;
        }
        const uint8_t sharing = record.Bytes[24];
        const unsigned modifierType = (record.Bytes[23] >> 4) & 0x03;
        for (unsigned j = 0; j < shares; ++j) {
            // j == 0 is the original record; it gains only the name suffix, since adding 0 leaves
            // its numbers as they are.
            IPMI_SDR& slot = j == 0 ? record : Sdr[count + j - 1];
            slot.Bytes[7] = uint8_t(slot.Bytes[7] + j);
            if (!(sharing & 0x80)) {
                continue;
            }
            slot.Bytes[9] = uint8_t(slot.Bytes[9] + j);
            char suffix[8] = "";
            // Example: offset 0 with three shares gives suffixes " 0", " 1", " 2" for type 0 or "
            // A", " B", " C" for type 1; other types add nothing.
            if (modifierType == 0) {
                snprintf(suffix, sizeof suffix, " %u", (sharing & 0x7F) + j);
            } else if (modifierType == 1) {
                snprintf(suffix, sizeof suffix, " %c", int('A' + (sharing & 0x7F) + j));
            }
            uint8_t& typeLength = slot.Bytes[31];
            const size_t current = typeLength & 0x1F;
            const size_t added = strlen(suffix);
            // The suffix is added only when both type bits of byte 31 are set and the name stays
            // within 16 bytes; otherwise the name is left unchanged.
            if ((typeLength & 0xC0) == 0xC0 && current + added <= 16) {
                memcpy(slot.Bytes + 32 + current, suffix, added);
                typeLength = uint8_t(0xC0 | (current + added));
            }
        }
        SdrCount = uint16_t(count + shares - 1);
    }
    return IPMI_OK;
}

// *count gives the room in indices on entry and the number written on return; the scan stops once
// the room is full. The indices are Sdr positions, which hold only until the table is read again.
void CIPMI_COMM::BuildSdrList(uint16_t sensorType, uint16_t* count, uint16_t* indices, uint16_t kinds) const
{
    const uint16_t capacity = *count;
    uint16_t found = 0;
    for (uint32_t i = 0; i < SdrCount && found < capacity; ++i) {
        const IPMI_SDR& slot = Sdr[i];
        const bool admitted = (slot.Type() == IPMI_SDR::FullSensor && (kinds & SDR_LIST_FULL)) ||
                              (slot.Type() == IPMI_SDR::CompactSensor && (kinds & SDR_LIST_COMPACT));
        // Byte 12 is compared with the sensor type asked for.
        if (admitted && slot.Bytes[12] == sensorType) {
            indices[found++] = uint16_t(i);
        }
    }
    *count = found;
}

// Returns the first FRU locator, or controller with FRU inventory, whose record key matches, or
// null if none does.
IPMI_SDR* CIPMI_COMM::GetFruSdr(uint32_t key) const
{
    for (uint32_t i = 0; i < SdrCount; ++i) {
        IPMI_SDR& slot = Sdr[i];
        if ((slot.Type() == IPMI_SDR::FruLocator || slot.IsType12hWithFRU()) && slot.RecordKey() == key) {
            return &slot;
        }
    }
    return nullptr;
}

IPMI_SDR* CIPMI_COMM::GetFruSdr(uint16_t entityId, uint16_t instance) const
{
    // FRU device locators first, then controllers with FRU inventory; instance 100h + n
    // asks for the n-th record of the entity in that order.
    unsigned n = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < SdrCount; ++i) {
            IPMI_SDR& slot = Sdr[i];
            const bool kind = pass == 0 ? slot.Type() == IPMI_SDR::FruLocator : slot.IsType12hWithFRU();
            if (!kind || slot.Bytes[12] != entityId) {
                continue;
            }
            // Example: an entity has FRU locators with instances 1 and 3, followed by a
            // controller. Instance 3 returns the second locator, and 102h returns the controller,
            // since n counts 0, 1 and 2 in that order. Values of 100h and above can match only by
            // position, because byte 13 is below 100h.
            if (slot.Bytes[13] == instance || instance == 0x100 + n) {
                return &slot;
            }
            ++n;
        }
    }
    return nullptr;
}

uint16_t CIPMI_COMM::ControllerAddress(const IPMI_SDR* record) const
{
    // Passes the transport's current BMC address to the record's own ControllerAddress.
    return record->ControllerAddress(Transport.BmcAddress());
}
