// SEL, channel and user reports.
#include <cstdio>

#include "IPMICOMM.h"
#include "IPMI_APP.h"
#include "STRTRIM.h"
#include "TIME_RTC.h"
#include "VESTRIMO.h"

namespace {

// Returned by the channel and user reports when there is nothing to list, as against 0 for a
// printed report.
constexpr uint16_t kNothingToReport = 85;

}  // namespace

void PrintSel(CIPMI_COMM& comm)
{
    // The SEL time line appears only when the read succeeded; otherwise seconds is not used.
    unsigned long seconds = 0;
    if (comm.GetSELTime(&seconds) == 0) {
        printf("SELTime: 0x%08lX = %s\n\n", seconds, stime(seconds));
    }

    const IPMI_SEL_INFO& info = comm.SelInfo;
    const uint8_t support = info.OperationSupport;
    printf("SEL_INFO:\n");
    // The low nibble is printed first, so Version 0x51 shows as "1.5".
    printf("  SELVersion:                     %X.%X\n", info.Version & 0x0F, info.Version >> 4);
    printf("  NumberOfEntries:                %u = 0x%04X\n", info.Entries(), info.Entries());
    printf("  FreeSpace:                      %u = 0x%04X\n", info.FreeSpace(), info.FreeSpace());
    printf("  MostRecentAdditionTimestamp:    0x%08lX = %s\n", static_cast<unsigned long>(info.AdditionTimestamp()),
           stime(info.AdditionTimestamp()));
    printf("  MostRecentEraseTimestamp:       0x%08lX = %s\n", static_cast<unsigned long>(info.EraseTimestamp()),
           stime(info.EraseTimestamp()));
    // Bits 0-3 and bit 7 of the support byte are shown; bits 4-6 are not.
    printf("  GetSELAllocInfoCmdSupported:    %u\n", support & 1);
    printf("  ReserveSELCmdSupported:         %u\n", (support >> 1) & 1);
    printf("  PartialAddSELEntryCmdSupported: %u\n", (support >> 2) & 1);
    printf("  DeleteSELCmdSupported:          %u\n", (support >> 3) & 1);
    printf("  OverflowFlag:                   %u\n", (support >> 7) & 1);
    printf("\n");

    const IPMI_SEL_ALLOCATION_INFO& allocation = comm.SelAllocationInfo;
    printf("SEL_ALLOCATION_INFO:\n");
    // Each count is printed in decimal and in hex from the same accessor.
    printf("  NumberOfPossibleAllocationUnits: %u = 0x%04X\n", allocation.PossibleUnits(), allocation.PossibleUnits());
    printf("  AllocationUnitSize:              %u = 0x%04X\n", allocation.UnitSize(), allocation.UnitSize());
    printf("  NumberOfFreeAllocationUnits:     %u = 0x%04X\n", allocation.FreeUnits(), allocation.FreeUnits());
    printf("  LargestFreeBlock:                %u = 0x%04X\n", allocation.LargestFreeBlock(),
           allocation.LargestFreeBlock());
    printf("  MaximumRecordSize:               %u = 0x%02X\n", allocation.MaxRecordUnits, allocation.MaxRecordUnits);
    printf("\n");

    // Only the entries read: a log that ended early has no more to show.
    for (uint16_t i = 0; i < comm.SelRecordCount; ++i) {
        // A null translation still prints an empty line, so the text lines stay one per entry and
        // match the numbered raw lines below.
        const char* line = comm.TranslateSELEntry(i);
        printf("%s\n", line ? line : "");
    }
    printf("\n");
    for (uint16_t i = 0; i < comm.SelRecordCount; ++i) {
        const uint8_t* b = comm.SelRecords[i].Bytes;
        // Entries are numbered from 1, and bytes 2 to 15 follow the record ID, 14 to a line.
        printf("%03u %04X - %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X\n", i + 1u,
               comm.SelRecords[i].RecordId(), b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
               b[13], b[14], b[15]);
    }
    printf("\n");
}

void Sel()
{
    // The SEL is read only after a successful Startup, and either failure returns without a
    // report.
    if (IpmiComm.Startup() != 0 || IpmiComm.GetSELEntries() != 0) {
        return;
    }
    PrintSel(IpmiComm);
}

uint16_t ClearSel()
{
    printf("Clearing SEL ...\n\n");
    // The caller gets ClearSEL's result unchanged.
    return IpmiComm.ClearSEL();
}

uint16_t ChannelReport(CIPMI_COMM& comm)
{
    // A failed channel query and an empty channel list both return kNothingToReport before
    // anything is printed.
    if (comm.GetChannelInfo() != 0 || comm.ChannelCount == 0) {
        return kNothingToReport;
    }
    // Zero-initialized, so every entry starts defined.
    IPMI_CHANNEL_ACCESS access[CIPMI_COMM::kMaxChannels] = {};
    for (uint16_t i = 0; i < comm.ChannelCount; ++i) {
        uint16_t word = 0;
        if (comm.GetChannelAccess(comm.Channels[i].Channel(), 1, &word) != 0) {
            // A failed read leaves the request bytes behind: show the access as unknown
            // rather than as a mode the channel may not have.
            word = 0xFFFF;
        }
        // The low byte goes first: 0x1A22 is stored as 0x22, 0x1A, and 0xFFFF puts 0xFF in both.
        access[i].Bytes[0] = uint8_t(word);
        access[i].Bytes[1] = uint8_t(word >> 8);
    }
    printf("ChanNum MediumType----- ProtocolType--- Support------- Sessions VendorID Aux-- Access-- PrivLimit\n");
    for (uint16_t i = 0; i < comm.ChannelCount; ++i) {
        const IPMI_CHANNEL_INFO& c = comm.Channels[i];
        // The vendor ID is printed from bytes 6, 5, 4, most significant first, and bytes 7-8 form
        // the aux pair.
        printf("   %X    %02X %-12.12s %02X %-12.12s %-14.14s %4u     %02X%02X%02X   %02X-%02X %-8.8s %-9.9s\n",
               c.Channel(), c.Bytes[1], c.sChannelMediumType(), c.Bytes[2], c.sChannelProtocolType(),
               c.sSessionSupport(), c.ActiveSessions(), c.Bytes[6], c.Bytes[5], c.Bytes[4], c.Bytes[7], c.Bytes[8],
               access[i].sAccessMode(), access[i].sChannelPrivilegeLevelLimit());
    }
    printf("\n");
    return 0;
}

uint16_t ChannelInfo()
{
    return ChannelReport(IpmiComm);
}

uint16_t UserReport(CIPMI_COMM& comm)
{
    // The result of GetUserNames is not checked; UserCount alone decides whether a table is
    // printed.
    comm.GetUserNames();
    if (comm.UserCount == 0) {
        return kNothingToReport;
    }
    printf("UserID ----UserName----\n");
    for (uint16_t i = 0; i < comm.UserCount; ++i) {
        char name[sizeof comm.Users[i].Name];
        // User IDs are printed as position plus one, starting from 1.
        printf("  %2u   %-16.16s\n", i + 1u, strtrim(name, comm.Users[i].Name, sizeof name - 1, 0));
    }
    printf("\n");
    return 0;
}

uint16_t UserInfo()
{
    return UserReport(IpmiComm);
}
