/*
 * Sends the event logger's reads of controller records. raidSendRead packs one read request and
 * hands it to the RAID helper library. readRecord wraps that call with an issue trace and a
 * failure trace, both driven by a row of the kReads table. The four record readers each pick a
 * row, and the drive and logical-drive readers also check that the returned record names the id
 * they asked for. RaidFormatDate supplies the local time text for the traces.
 */
#include "sel_reads.h"
#include "rst_log.h"

#include "qmv_RaidHelper.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr u32 kDcmdPdInfo = 0x02020000;
constexpr u32 kDcmdLdInfo = 0x03020000;
constexpr u32 kDcmdEnclList = 0x09010000;
constexpr u32 kDcmdSasConnectors = 0x07030000;

// The record reads of the event logger: operation, command name, opcode, size, and the label of
// the id the mailbox carries (none for the controller-wide lists).
struct RecordRead {
    const char *operation;
    const char *command;
    u32 opcode;
    u32 size;
    const char *idLabel;
};
// The readers below pick rows by position (0 drive, 1 logical drive, 2 enclosure list, 3
// connectors), so reordering the rows changes which command each reader sends.
constexpr RecordRead kReads[] = {
    {"RaidGetPDInfo", "MR_DCMD_PD_GET_INFO", kDcmdPdInfo, kMrPdInfoSize, "deviceid"},
    {"RaidGetLDInfo", "MR_DCMD_LD_GET_INFO", kDcmdLdInfo, kMrLdInfoSize, "targetId"},
    {"RaidGetEnclList", "MR_DCMD_ENCL_GET_LIST", kDcmdEnclList, kMrEnclListBytes, nullptr},
    {"RaidGetSasConnectors", "MR_DCMD_SAS_CONFIG_GET_CONNECTORS", kDcmdSasConnectors, kMrSasConnectorsSize, nullptr},
};

// 0, or -1 after the failure trace.
int readRecord(const RecordRead &r, u32 ctrlId, u16 id, u8 *buffer, u8 value)
{
    // A null buffer fails at once, with no trace and no controller call.
    if (!buffer)
        return -1;
    int rc = raidSendRead(ctrlId, r.opcode, r.size, id, buffer, value);
    char date[64];
    RaidFormatDate(date, sizeof date);
    // The controller-wide lists carry no id, so idText stays empty. A drive read of device 5
    // instead adds " deviceid:5" after the controller id.
    char idText[32] = "";
    if (r.idLabel)
        std::snprintf(idText, sizeof idText, " %s:%d", r.idLabel, id);
    // The issue trace is written whatever the result, so a failed read shows both lines.
    rstTrace("Calvoran_SEL: Debug 20 - %s() %s issued ctrlid:%d%s date:%s\n", r.operation, r.command, static_cast<int>(ctrlId),
             idText, date);
    if (rc != 0) {
        rstTrace("Calvoran_SEL: Debug 10 - %s() %s failed ret=%d\n", r.operation, r.command, rc);
        return -1;
    }
    return 0;
}

} // namespace

int raidSendRead(u32 ctrlId, u32 opcode, u32 size, u16 mailboxWord, void *buffer, u8 value)
{
    RAID_DCMD_REQUEST request;
    std::memset(&request, 0, sizeof request);
    request.size = size;
    request.opcode = opcode;
    request.direction = 2;
    // The mailbox word is stored little-endian: 0x0102 puts 0x02 in mailbox[0] and 0x01 in
    // mailbox[1].
    request.mailbox[0] = static_cast<u8>(mailboxWord);
    request.mailbox[1] = static_cast<u8>(mailboxWord >> 8);
    request.data = buffer;
    return QMVRAID_SendDCMDPassThru_Ex(ctrlId, &request, value);
}

void RaidFormatDate(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    time_t now = time(nullptr);
    struct tm local;
    // The text ends in a newline. If the time cannot be converted or does not fit, the buffer is
    // zeroed and the trace prints an empty date.
    if (!localtime_r(&now, &local) || strftime(buffer, size, "%a %b %e %T %Y\n", &local) == 0)
        std::memset(buffer, 0, size);
}

int RaidGetPDInfo(u32 ctrlId, u16 deviceId, u8 *buffer, u8 value)
{
    if (readRecord(kReads[0], ctrlId, deviceId, buffer, value) != 0)
        return -1;
    // A read that succeeded can still fail here: the reply's first u16 must equal the requested
    // device id, or the result is -1 with the buffer still holding the reply.
    if (evtLe16(buffer) != deviceId) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidGetPDInfo() MR_DCMD_PD_GET_INFO failed invalid deviceId %x, expected %x\n",
                 evtLe16(buffer), deviceId);
        return -1;
    }
    return 0;
}

int RaidGetLDInfo(u32 ctrlId, u8 targetId, u8 *buffer, u8 value)
{
    if (readRecord(kReads[1], ctrlId, targetId, buffer, value) != 0)
        return -1;
    // Same check for a logical drive, made on the reply's first byte against the target id.
    if (buffer[0] != targetId) {
        rstTrace("Calvoran_SEL: Debug 10 - RaidGetLDInfo() MR_DCMD_LD_GET_INFO failed invalid targetId %x, expected %x\n",
                 buffer[0], targetId);
        return -1;
    }
    return 0;
}

int RaidGetEnclList(u32 ctrlId, u8 *buffer, u8 value)
{
    return readRecord(kReads[2], ctrlId, 0, buffer, value);
}

int RaidGetSasConnectors(u32 ctrlId, u8 *buffer, u8 value)
{
    return readRecord(kReads[3], ctrlId, 0, buffer, value);
}
