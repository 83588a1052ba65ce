/*
 * Wraps the RAID library's controller event commands, enclosure listing and drive-relation direct
 * commands, and numbers the drives of an XML tree. Each event call builds a zeroed request with
 * three little-endian mailbox words through sendEventCommand and passes back the library's result
 * unchanged. It logs failures through reportFailure, except kRaidEventsNotReady for the count and
 * fetch calls. oobMR_GetEnclList copies the library's enclosure list into a private buffer, keeps
 * only the entries that enclosureEntry accepts, and packs them into the caller's list behind a new
 * count.
 */
#include "oobMR_events.h"
#include "rst_log.h"

#include "plimdo.h"
#include "qmv_RaidHelper.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char *kSource = "raid_storageTree_MR_helper";
constexpr u32 kEventGetInfo = 0x01040100; // MR_DCMD_CTRL_EVENT_GET_INFO
constexpr u32 kEventCount = 0x01040400;   // MR_DCMD_CTRL_EVENT_COUNT
constexpr u32 kEventGet = 0x01040300;     // MR_DCMD_CTRL_EVENT_GET
// Mailbox class/locale word: every locale (0xFFFF), informational class and above (0).
constexpr u32 kClassLocaleAll = 0x0000FFFF;

// Stores value little-endian in bytes 4*word to 4*word+3; for example 0x0000FFFF in word 1 gives
// bytes 4..7 = FF FF 00 00.
void putWord(uint8_t *mailbox, int word, u32 value)
{
    for (int i = 0; i < 4; ++i)
        mailbox[4 * word + i] = static_cast<uint8_t>(value >> (8 * i));
}

int sendEventCommand(u32 ctrlId, u32 opcode, u32 length, u32 word0, u32 word1, u32 word2, void *data)
{
    RAID_DCMD_REQUEST request;
    // Zeroing first leaves every request field that is not set below at 0.
    std::memset(&request, 0, sizeof request);
    request.size = length;
    request.opcode = opcode;
    request.direction = 2;
    // Word 0 carries the sequence number, word 1 the class/locale filter and word 2 the third
    // argument, which only the event fetch sets to 1.
    putWord(request.mailbox, 0, word0);
    putWord(request.mailbox, 1, word1);
    putWord(request.mailbox, 2, word2);
    request.data = data;
    return raid_SendDCMDPassThru(ctrlId, &request);
}

void reportFailure(int line, const char *name, u32 opcode, u32 ctrlId, int result)
{
    // A NULL status text is printed as an empty string.
    const char *status = raid_GetErrorStatus(result);
    IDBG_LINUXAPP_DbgOut(130, "[%s:%d]FAILED Controller GET operation %s opCode=0x%08X ctrlId=0x%X ret=0x%08X (%s)\n",
                         kSource, line, name, opcode, ctrlId, static_cast<unsigned>(result), status ? status : "");
}

constexpr size_t kEnclEntries = 8;
constexpr size_t kEnclEntrySize = 144;
constexpr size_t kEnclListCapacity = (kMrEnclListSize - kEnclEntries) / kEnclEntrySize; // 32
constexpr size_t kEnclKind = 10;       // 2: enclosure; 0: ask the device
constexpr size_t kPdScsiDevType = 165; // 13: enclosure services device

u32 u32At(const u8 *p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Decides whether one 144-byte enclosure-list entry is kept. An all-zero entry is dropped, kind 2
// is kept, any other nonzero kind is dropped, and kind 0 is kept only when the drive's info can be
// read and reports SCSI device type 13.
bool enclosureEntry(u32 ctrlId, const u8 *entry)
{
    bool empty = true;
    // The scan stops at the first nonzero byte.
    for (size_t k = 0; k < kEnclEntrySize && empty; ++k)
        empty = entry[k] == 0;
    if (empty)
        return false;
    if (entry[kEnclKind] == 2)
        return true;
    if (entry[kEnclKind] != 0)
        return false;
    u8 info[MR_PD_INFO_SIZE];
    std::memset(info, 0, sizeof info);
    // The device id is the little-endian u16 in entry bytes 0 and 1.
    int16_t deviceId = static_cast<int16_t>(entry[0] | entry[1] << 8);
    // A failed drive-info request rejects the entry.
    return raid_PhysicalDeviceGetInfo(ctrlId, deviceId, info) == 0 && info[kPdScsiDevType] == 13;
}

int directCommand(u32 ctrlId, uint8_t command, uint8_t target, void *out, uint32_t size)
{
    RAID_DIRECT_COMMAND request;
    std::memset(&request, 0, sizeof request);
    request.type = 3;
    request.command = command;
    request.ctrlId = ctrlId;
    request.target = target;
    request.size = size;
    request.buffer = out;
    return QMVRAID_DirectLibCommand(ctrlId, &request);
}

} // namespace

int raid_ControllerGetEventSequenceInfo(u32 ctrlId, evtLogInfo *info)
{
    if (!info)
        return kRaidNullArgument;
    std::memset(info, 0, sizeof *info);
    // The transfer length is the 20-byte evtLogInfo.
    int rc = sendEventCommand(ctrlId, kEventGetInfo, sizeof *info, 0, 0, 0, info);
    if (rc != 0)
        reportFailure(132, "MR_DCMD_CTRL_EVENT_GET_INFO", kEventGetInfo, ctrlId, rc);
    return rc;
}

int raid_ControllerGetEventCount(u32 ctrlId, u32 seqNum, u32 *count)
{
    if (!count)
        return kRaidNullArgument;
    *count = 0;
    int rc = sendEventCommand(ctrlId, kEventCount, sizeof *count, seqNum, kClassLocaleAll, 0, count);
    // kRaidEventsNotReady is passed back to the caller without a failure message.
    if (rc != 0 && rc != kRaidEventsNotReady)
        reportFailure(168, "MR_DCMD_CTRL_EVENT_COUNT", kEventCount, ctrlId, rc);
    return rc;
}

int raid_ControllerGetEventInfo(u32 ctrlId, u32 seqNum, void *buffer, u32 size)
{
    if (!buffer)
        return kRaidNullArgument;
    // Unlike the other two event calls, the caller's buffer is not cleared first.
    int rc = sendEventCommand(ctrlId, kEventGet, size, seqNum, kClassLocaleAll, 1, buffer);
    // This trace is written on every call, whatever the result.
    rstTrace("Calvoran_SEL: Debug 30 - raid_ControllerGetEventInfo() ctrlId %d seqNum %d retVal %d \n",
             static_cast<int>(ctrlId), static_cast<int>(seqNum), rc);
    if (rc != 0 && rc != kRaidEventsNotReady)
        reportFailure(226, "MR_DCMD_CTRL_EVENT_GET", kEventGet, ctrlId, rc);
    return rc;
}

int oobMR_GetEnclList(u32 ctrlId, u8 *list)
{
    if (!list)
        return kEnclListFailed;
    // Clearing the list first means the kEnclListFailed return after this point leaves an empty
    // list.
    std::memset(list, 0, kMrEnclListSize);
    // Packing into the caller's list happens out of this separate copy, so no entry is overwritten
    // before it is read.
    std::vector<u8> work(kMrEnclListSize, 0);
    if (raid_GetEnclosureList(ctrlId, work.data()) != 0)
        return kEnclListFailed;
    // The library's count is walked only as far as the list holds entries.
    u32 count = u32At(work.data());
    // Caps the firmware count at the 32 entries the buffer holds; a count of 40 walks only 32.
    if (count > kEnclListCapacity)
        count = kEnclListCapacity;
    u32 taken = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8 *entry = work.data() + kEnclEntries + i * kEnclEntrySize;
        if (!enclosureEntry(ctrlId, entry))
            continue;
        // Kept entries are packed from the first slot on, so gaps left by rejected entries close
        // up.
        std::memcpy(list + kEnclEntries + taken * kEnclEntrySize, entry, kEnclEntrySize);
        ++taken;
    }
    // Writes the kept count little-endian into list bytes 0..3; for example, if entries 0 and 3
    // pass, list[0] becomes 2. Bytes 4..7 stay zero.
    for (int i = 0; i < 4; ++i)
        list[i] = static_cast<u8>(taken >> (8 * i));
    return 0;
}

int oobMR_GetPDsOfLD(u32 ctrlId, u8 targetId, void *out)
{
    // The transfer is always kPdsOfLdSize (516) bytes, so out must hold at least that much.
    int rc = directCommand(ctrlId, RAID_DIRECT_PDS_OF_LD, targetId, out, kPdsOfLdSize);
    if (rc != 0) {
        const char *status = raid_GetErrorStatus(rc);
        rstTrace("oobMR_GetPDsOfLD(): FAILED to get physical disks for logical disk with ctrlId=%d, devId=%d ret=%d(%s)\n",
                 static_cast<int>(ctrlId), targetId, rc, status ? status : "");
    }
    return rc;
}

int raid_GetLDsOfPD(u32 ctrlId, u8 deviceId, void *out)
{
    // The transfer is always kLdsOfPdSize (68) bytes, so out must hold at least that much.
    int rc = directCommand(ctrlId, RAID_DIRECT_LDS_OF_PD, deviceId, out, kLdsOfPdSize);
    if (rc != 0) {
        const char *status = raid_GetErrorStatus(rc);
        rstTrace("raid_GetLDsOfPD(): FAILED to get logical disks for physical disk with ctrlId=%d, devId=%d ret=%d(%s)\n",
                 static_cast<int>(ctrlId), deviceId, rc, status ? status : "");
    }
    return rc;
}

void addSvrPhysicalDeviceIdx(XmlNode *root)
{
    if (!root)
        return;
    XmlNode *drive = nullptr;
    XmlFindHandle search = utFindFirstXmlNode(root, "PhysicalDrive", &drive);
    if (!search)
        return;
    long long number = 0;
    do {
        // The pre-increment numbers the first match 1, so three drives get 1, 2 and 3.
        appendIntegerChild(drive, "svrPhysicalDeviceIdx", ++number);
    } while (utFindNextXmlNode(search, &drive));
    // The search handle is closed only when a first match was found; otherwise the function
    // returned above.
    utFindClose(search);
}
