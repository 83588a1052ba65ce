// The system event log: reading every entry under reservations, its time, clearing it, one
// decoded text line per entry and the log file written from those lines.
#include <cstdio>
#include <cstring>
#include <new>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"
#include "STRTRIM.h"
#include "TIME_RTC.h"

using vestrimo::dprintf;

namespace {

// SEL command numbers, all sent with IPMI_NETFN_STORAGE.
constexpr uint8_t kGetSelInfo = 0x40;
constexpr uint8_t kGetSelAllocationInfo = 0x41;
constexpr uint8_t kReserveSel = 0x42;
constexpr uint8_t kGetSelEntry = 0x43;
constexpr uint8_t kClearSel = 0x47;
constexpr uint8_t kGetSelTime = 0x48;
constexpr uint8_t kSetSelTime = 0x49;

constexpr uint16_t kLastRecordId = 0xFFFF;
constexpr unsigned kEntryBytes = sizeof(IPMI_SEL_RECORD);
constexpr int kMostFailedAttempts = 10;  // the next failure ends the read
// Pause before a new reservation while the BMC reports an erase in progress.
constexpr uint32_t kEraseWaitMs = 500;
// Both of these returned codes restart the current piece with a new reservation instead of ending
// the read.
constexpr uint16_t kEraseInProgress = 0x181;
constexpr uint16_t kReservationCancelled = 0x1C5;

// Time stamps up to this count seconds since the BMC started, before its clock was set.
constexpr uint32_t kLastRelativeTime = 0x20000000;
// Shown as UnspecifiedTime.
constexpr uint32_t kUnspecifiedTime = 0xFFFFFFFF;
// The operating system maker's enterprise number, in its OEM entries.
constexpr uint32_t kOsMaker = 0x000137;

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

}  // namespace

IPMI_SEL_INFO::IPMI_SEL_INFO()
{
    // Zeroing makes any field a short reply leaves out read as 0.
    memset(this, 0, sizeof *this);
}

uint16_t IPMI_SEL_INFO::Entries() const { return Le16(EntryBytes); }
uint16_t IPMI_SEL_INFO::FreeSpace() const { return Le16(FreeSpaceBytes); }
uint32_t IPMI_SEL_INFO::AdditionTimestamp() const { return Le32(AdditionTimeBytes); }
uint32_t IPMI_SEL_INFO::EraseTimestamp() const { return Le32(EraseTimeBytes); }

// Example: 100 entries, 1600 free bytes and a recordSize of 20 give 100 + 80 = 180. A recordSize
// below the entry size, 0 included, is raised to it, so the division never sees zero.
uint16_t IPMI_SEL_INFO::MaxNumberOfEntries(uint16_t recordSize) const
{
    if (recordSize < kEntryBytes) {
        recordSize = kEntryBytes;
    }
    return uint16_t(Entries() + FreeSpace() / recordSize);
}

IPMI_SEL_ALLOCATION_INFO::IPMI_SEL_ALLOCATION_INFO()
{
    memset(this, 0, sizeof *this);
}

uint16_t IPMI_SEL_ALLOCATION_INFO::PossibleUnits() const { return Le16(PossibleUnitsBytes); }
uint16_t IPMI_SEL_ALLOCATION_INFO::UnitSize() const { return Le16(UnitSizeBytes); }
uint16_t IPMI_SEL_ALLOCATION_INFO::FreeUnits() const { return Le16(FreeUnitsBytes); }
uint16_t IPMI_SEL_ALLOCATION_INFO::LargestFreeBlock() const { return Le16(LargestFreeBlockBytes); }
// The unit size times the most units one record may take.
uint16_t IPMI_SEL_ALLOCATION_INFO::RecordSize() const { return uint16_t(UnitSize() * MaxRecordUnits); }

uint16_t IPMI_SEL_RECORD::RecordId() const { return Le16(Bytes); }
uint32_t IPMI_SEL_RECORD::Timestamp() const { return Le32(Bytes + 3); }

uint32_t IPMI_SEL_RECORD::ManufacturerId() const
{
    return uint32_t(Bytes[7]) | uint32_t(Bytes[8]) << 8 | uint32_t(Bytes[9]) << 16;
}

const char* IPMI_SEL_RECORD::sSELEventCode() const
{
    // The static buffer is overwritten by every call, so the text must be used or copied before
    // the next one. It holds 10 hex digits from bytes 12, 10, 13, 14 and 15, in that order.
    static char code[11];
    snprintf(code, sizeof code, "%02X%02X%02X%02X%02X", Bytes[12], Bytes[10], Bytes[13], Bytes[14], Bytes[15]);
    return code;
}

uint16_t CIPMI_COMM::GetSELEntries()
{
    // The previous log is dropped first, so a failure leaves no stale entries.
    SelRecords.reset();
    SelRecordCount = 0;
    // Fields a short answer leaves out read as zero, never as the previous read's.
    SelInfo = IPMI_SEL_INFO();
    dprintf("GetSELInfo()\n");
    uint16_t length = sizeof SelInfo;
    uint16_t ret = ExecuteCommand(IPMI_NETFN_STORAGE, kGetSelInfo, 0, &length, reinterpret_cast<uint8_t*>(&SelInfo));
    if (ret != IPMI_OK) {
        // A failed reply is zeroed again, so nothing it wrote survives.
        SelInfo = IPMI_SEL_INFO();
        return ret;
    }
    const uint16_t entries = SelInfo.Entries();
    // At least one slot is allocated, so an empty log still gets an array, and the null check
    // below means only allocation failure.
    SelRecords.reset(new (std::nothrow) IPMI_SEL_RECORD[entries ? entries : 1]);
    if (!SelRecords) {
        return IPMI_ERR_NO_MEMORY;
    }
    memset(SelRecords.get(), 0, size_t(entries) * kEntryBytes);

    dprintf("GetSELAllocationInfo()\n");
    IPMI_SEL_ALLOCATION_INFO allocation;
    length = sizeof allocation;
    // Allocation information is optional; a failure leaves it all zero instead of ending the read.
    const bool allocated = ExecuteCommand(IPMI_NETFN_STORAGE, kGetSelAllocationInfo, 0, &length,
                                          reinterpret_cast<uint8_t*>(&allocation)) == IPMI_OK;
    SelAllocationInfo = allocated ? allocation : IPMI_SEL_ALLOCATION_INFO();

    uint16_t recordId = 0x0000;
    // Stops at the entry count from Get SEL Info or at next ID FFFFh. A failed entry returns with
    // SelRecordCount holding the entries completed so far.
    while (SelRecordCount < entries && recordId != kLastRecordId) {
        if ((ret = ReadSelEntry(&recordId, &SelRecords[SelRecordCount])) != IPMI_OK) {
            return ret;
        }
        ++SelRecordCount;
    }
    return IPMI_OK;
}

// Reads one entry piece by piece, each piece under a reservation of its own; *recordId
// becomes the next entry's ID.
uint16_t CIPMI_COMM::ReadSelEntry(uint16_t* recordId, IPMI_SEL_RECORD* entry)
{
    unsigned offset = 0;
    int failed = 0;
    uint16_t ret = IPMI_OK;
    uint16_t nextId = kLastRecordId;
    // Each pass reserves again and asks for the rest of the entry. For example, a reply with 10
    // bytes at offset 0 leaves the next pass to ask from offset 10.
    while (offset < kEntryBytes) {
        // failed counts passes in a row that store no piece; after 11 of them the call returns the
        // last code, which is then the erase or cancellation code.
        if (failed > kMostFailedAttempts) {
            return ret;
        }
        ++failed;

        dprintf("ReserveSEL()\n");
        uint8_t buffer[kEntryBytes + 2] = {};
        uint16_t length = 2;
        ret = ExecuteCommand(IPMI_NETFN_STORAGE, kReserveSel, 0, &length, buffer);
        // A failed reservation leaves 0 as the reservation, and the entry is still asked for with
        // it unless the code is one of the two retried below.
        const uint16_t reservation = ret == IPMI_OK && length >= 2 ? Le16(buffer) : 0x0000;
        if (ret == kEraseInProgress) {
            IpmiSleepMs(kEraseWaitMs);
            continue;
        }
        if (ret == kReservationCancelled) {
            continue;
        }

        IpmiSleepMs(1);
        const uint8_t wanted = uint8_t(kEntryBytes - offset);
        dprintf("GetSELEntry(RecordID=0x%04X, Offset=%u)\n", *recordId, offset);
        PutLe16(buffer, reservation);
        PutLe16(buffer + 2, *recordId);
        buffer[4] = uint8_t(offset);
        buffer[5] = wanted;
        length = uint16_t(wanted + 2);
        ret = ExecuteCommand(IPMI_NETFN_STORAGE, kGetSelEntry, 6, &length, buffer);
        if (ret == kReservationCancelled) {
            continue;
        }
        if (ret != IPMI_OK) {
            return ret;
        }
        // A reply without entry bytes would never advance the read.
        if (length <= 2) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        // Clamped to the bytes asked for, so the copy never passes the end of the entry.
        const unsigned got = length - 2u < wanted ? length - 2u : wanted;
        memcpy(entry->Bytes + offset, buffer + 2, got);
        offset += got;
        nextId = Le16(buffer);
        // A stored piece clears the failure count.
        failed = 0;
    }
    *recordId = nextId;
    return IPMI_OK;
}

uint16_t CIPMI_COMM::GetSELTime(unsigned long* seconds)
{
    if (seconds) {
        *seconds = 0;
    }
    dprintf("GetSELTime()\n");
    uint8_t response[4] = {};
    uint16_t length = sizeof response;
    uint16_t ret = ExecuteCommand(IPMI_NETFN_STORAGE, kGetSelTime, 0, &length, response);
    // The value is written even when the command fails; bytes not filled stay 0 from the
    // initialiser.
    if (seconds) {
        *seconds = Le32(response);
    }
    return ret;
}

uint16_t CIPMI_COMM::SetSELTime(unsigned long seconds)
{
    dprintf("SetSELTime()\n");
    uint8_t request[4];
    // Two little-endian halves make a 32-bit little-endian time; bits of seconds above 32 are
    // dropped.
    PutLe16(request, uint16_t(seconds));
    PutLe16(request + 2, uint16_t(seconds >> 16));
    uint16_t length = 0;
    return ExecuteCommand(IPMI_NETFN_STORAGE, kSetSelTime, sizeof request, &length, request);
}

uint16_t CIPMI_COMM::ClearSEL()
{
    dprintf("ReserveSEL()\n");
    uint8_t buffer[6] = {};
    uint16_t length = 2;
    const uint16_t reserved = ExecuteCommand(IPMI_NETFN_STORAGE, kReserveSel, 0, &length, buffer);
    // If the reservation fails, 0 is sent as the reservation.
    const uint16_t reservation = reserved == IPMI_OK && length >= 2 ? Le16(buffer) : 0x0000;

    dprintf("ClearSEL()\n");
    PutLe16(buffer, reservation);
    // The request is the reservation, the letters C, L and R, and the action byte: six bytes in
    // all.
    buffer[2] = 'C';
    buffer[3] = 'L';
    buffer[4] = 'R';
    buffer[5] = 0xAA;  // initiate erase; its completion is not waited for
    // Room for one response byte.
    length = 1;
    return ExecuteCommand(IPMI_NETFN_STORAGE, kClearSel, sizeof buffer, &length, buffer);
}

const char* CIPMI_COMM::TranslateSELEntry(uint16_t index)
{
    // The text buffer is allocated on first use and shared by every call, so each returned line is
    // overwritten by the next call for any index.
    if (!SelText) {
        SelText.reset(new (std::nothrow) char[kSelTextSize]);
        if (!SelText) {
            return nullptr;
        }
    }
    if (index >= SelRecordCount) {
        return nullptr;
    }
    char* line = SelText.get();
    const IPMI_SEL_RECORD& entry = SelRecords[index];
    line[0] = 0;
    // Entries are numbered from 1, in at least three digits.
    AppendText(line, kSelTextSize, "%03u", index + 1u);

    if (entry.HasTimestamp()) {
        const uint32_t time = entry.Timestamp();
        if (time == kUnspecifiedTime) {
            AppendText(line, kSelTextSize, "     UnspecifiedTime");
        } else if (time <= kLastRelativeTime) {
            AppendText(line, kSelTextSize, "     %6luh %02lum %02lus", static_cast<unsigned long>(time / 3600),
                       static_cast<unsigned long>(time / 60 % 60), static_cast<unsigned long>(time % 60));
        } else {
            AppendText(line, kSelTextSize, " %s", stime(time));
        }
    } else {
        AppendText(line, kSelTextSize, "      NonTimestamped");
    }

    const uint8_t sensorType = entry.Bytes[10];
    const uint8_t sensorNumber = entry.Bytes[11];
    const uint8_t typeByte = entry.Bytes[12];
    if (entry.IsSystemEvent()) {
        const char* name = sSensorType(sensorType);
        // The name starts as the sensor type's name. Every SDR matching the sensor number, the
        // sensor type and the event type without its direction bit replaces it, so the last match
        // in the table wins.
        for (unsigned i = 0; i < SdrCount; ++i) {
            IPMI_SDR& sdr = Sdr[i];
            if (sdr.IsSensor() && sdr.Bytes[7] == sensorNumber && sdr.Bytes[12] == sensorType &&
                sdr.Bytes[13] == (typeByte & 0x7F)) {
                name = sdr.sIDString();
            }
        }
        AppendText(line, kSelTextSize, " %s-%02X %-16.16s", entry.sSELEventCode(), sensorNumber, name);
    } else {
        // Non-system entries get 31 blanks, the width of the event code, sensor number and name
        // field, so the text that follows stays aligned.
        AppendText(line, kSelTextSize, "%31s", "");
    }

    // The OEM decoders run first, the second only when the first returns non-zero, and the generic
    // text is added only when both decline. The SillaTranslateSELEntry shown always declines.
    if (SillaTranslateSELEntry(index) != 0 && MicrosoftTranslateSELEntry(index) != 0) {
        if (entry.IsSystemEvent()) {
            const char* status = sSensorStatus(sensorType, sensorNumber, typeByte, SENSOR_STATUS_EVENT_OFFSET,
                                               entry.Bytes[13], entry.Bytes[14], entry.Bytes[15]);
            // Bit 7 of the event type byte tells deassertion from assertion.
            AppendText(line, kSelTextSize, " %s%s", status ? status : "",
                       typeByte & 0x80 ? "-Deasserted" : "-Asserted");
        } else {
            // Other entries are written as all their bytes in hex.
            for (uint8_t byte : entry.Bytes) {
                AppendText(line, kSelTextSize, " %02X", byte);
            }
        }
    }
    return line;
}

int CIPMI_COMM::MicrosoftTranslateSELEntry(uint16_t index)
{
    if (index >= SelRecordCount || !SelText) {
        return -1;
    }
    const IPMI_SEL_RECORD& entry = SelRecords[index];
    const uint8_t type = entry.RecordType();
    // Only OEM record types C0h-DFh whose manufacturer bytes 7-9 give kOsMaker are handled; -1
    // lets the generic decoding run.
    if (type < 0xC0 || type > 0xDF || entry.ManufacturerId() != kOsMaker) {
        return -1;
    }
    char* line = SelText.get();
    // Bytes 11-14, little-endian, hold the time or code the cases below print.
    const unsigned long value = Le32(entry.Bytes + 11);
    switch (type) {
    case 0xDC:
        AppendText(line, kSelTextSize, " OS Boot %s", stime(value));
        return 0;
    case 0xDD:
        if (entry.Bytes[10] != 0) {
            // When byte 10 is non-zero, two characters from bytes 13 and 11 are printed, trimmed.
            char comment[3] = {char(entry.Bytes[13]), char(entry.Bytes[11]), 0};
            AppendText(line, kSelTextSize, " OS Shutdown Comment='%s'", strtrim(nullptr, comment, 2, 0));
        } else {
            AppendText(line, kSelTextSize, " OS Shutdown ReasonCode=0x%08lX", value);
        }
        return 0;
    case 0xDE:
        AppendText(line, kSelTextSize, " BugCheck %u - 0x%08lX", entry.Bytes[10], value);
        return 0;
    // Other types in the OEM range also decline.
    default:
        return -1;
    }
}

uint16_t CIPMI_COMM::SaveSELToFile(const char* path)
{
    // Mode "w" truncates an existing file.
    FILE* file = fopen(path, "w");
    if (!file) {
        return IPMI_ERR_FILE;
    }
    uint16_t ret = IPMI_OK;
    for (unsigned k = 0; k < SelRecordCount; ++k) {
        // Entries are written in reverse of the order read, each line before the shared text
        // buffer is reused. A failed line sets the error but the remaining lines are still
        // written.
        const char* line = TranslateSELEntry(uint16_t(SelRecordCount - 1 - k));
        if (!line || fprintf(file, "%s\n", line) < 0) {
            ret = IPMI_ERR_FILE;
        }
    }
    if (fclose(file) != 0) {
        ret = IPMI_ERR_FILE;
    }
    return ret;
}
