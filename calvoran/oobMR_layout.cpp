/*
 * Reads fields of the cached MegaRAID records (drive list, SAS connectors, configuration arrays
 * and logical-drive records, logical-drive spans) at fixed offsets. Each count accessor clamps the
 * firmware count to what its record's size can hold, and the per-entry accessors take an index
 * without checking it. Callers must keep the index below the matching count. Logical-drive records
 * sit after the arrays, so their placement depends on cfgArrayCount.
 */
#include "oobMR_layout.h"

using namespace mrrec;

namespace mrlayout {

namespace {

// Compares in 64 bits so a huge firmware count cannot wrap; le32 0xFFFFFFFF with max 256 gives
// 256.
int clamp(uint64_t n, int max)
{
    return n < static_cast<uint64_t>(max) ? static_cast<int>(n) : max;
}

const u8 *pdListEntry(const u8 *pdList, int k)
{
    // Entry k starts at 8 + 24*k; no bounds check, so k must stay below pdListCount.
    return pdList + kPdListHeader + static_cast<size_t>(k) * kPdListEntrySize;
}

// Bytes of the configuration that are there to read.
size_t cfgBytes(const MrCtrlInst *inst)
{
    // With no instance or no configuration data the size is 0, which makes every configuration
    // count 0.
    return (inst && inst->mrCfgData) ? inst->cfgSize : 0;
}

} // namespace

int pdListCount(const u8 *pdList)
{
    // The count sits at byte 4, after the u32 size.
    return pdList ? clamp(le32(pdList, 4), kPdListMax) : 0;
}

uint32_t pdListDeviceId(const u8 *pdList, int k) { return le16(pdListEntry(pdList, k), 0); }
uint32_t pdListEnclosure(const u8 *pdList, int k) { return le16(pdListEntry(pdList, k), 2); }
u8 pdListSlot(const u8 *pdList, int k) { return pdListEntry(pdList, k)[5]; }

int sasConnectorCount(const u8 *sasConn)
{
    return sasConn ? clamp(le32(sasConn, 0), kSasConnMax) : 0;
}

std::string sasConnectorName(const u8 *sasConn, int c)
{
    size_t entry = kSasConnHeader + static_cast<size_t>(c) * kSasConnEntrySize;
    // The name is taken from entry byte 4 to the entry's end, so at most 16 bytes, at 8 + 20*c.
    return text(sasConn, entry + kSasConnNameOffset, kSasConnEntrySize - kSasConnNameOffset);
}

int cfgArrayCount(const MrCtrlInst *inst)
{
    size_t size = cfgBytes(inst);
    if (size < kCfgHeader)
        return 0;
    // For example, cfgSize 1000 fits (1000-32)/288 = 3 arrays, so a header count of 5 yields 3.
    return clamp(le16(inst->mrCfgData, 4), static_cast<int>((size - kCfgHeader) / kCfgArraySize));
}

const u8 *cfgArray(const MrCtrlInst *inst, int a)
{
    if (a < 0 || a >= cfgArrayCount(inst))
        return nullptr;
    return inst->mrCfgData + kCfgHeader + static_cast<size_t>(a) * kCfgArraySize;
}

const u8 *cfgArrayByRef(const MrCtrlInst *inst, uint32_t ref)
{
    int n = cfgArrayCount(inst);
    for (int a = 0; a < n; ++a) {
        const u8 *array = cfgArray(inst, a);
        // The reference compared is the u16 at array byte 10; the first array with a match wins.
        if (le16(array, kCfgArrayRef) == ref)
            return array;
    }
    return nullptr;
}

int arrayDriveCount(const u8 *array) { return array ? clamp(array[kCfgArrayDrives], kArrayDrivesMax) : 0; }

uint32_t arrayDeviceId(const u8 *array, int d)
{
    // Drive entry d starts at array byte 32 + 8*d; d must stay below arrayDriveCount.
    return le16(array, kCfgArrayEntries + static_cast<size_t>(d) * kCfgEntrySize);
}
u8 arrayEntryPd(const u8 *array, int d) { return array[kCfgArrayEntries + static_cast<size_t>(d) * kCfgEntrySize + kCfgEntryPd]; }
u8 arrayEntrySlot(const u8 *array, int d)
{
    return array[kCfgArrayEntries + static_cast<size_t>(d) * kCfgEntrySize + kCfgEntrySlot];
}

const u8 *cfgLogicalDrive(const MrCtrlInst *inst, int j)
{
    if (j < 0 || j >= mrLogicalDriveRecords(inst))
        return nullptr;
    // Records start right after the counted arrays.
    size_t at = kCfgHeader + static_cast<size_t>(cfgArrayCount(inst)) * kCfgArraySize + static_cast<size_t>(j) * kCfgLdSize;
    return inst->mrCfgData + at;
}

int ldSpanCount(const u8 *ldInfo) { return ldInfo ? clamp(ldInfo[kLdSpanDepth], kLdSpanMax) : 0; }

uint32_t ldSpanArrayRef(const u8 *ldInfo, int s)
{
    // Span s's reference is at 64 + 24*s + 16.
    return le16(ldInfo, kLdSpans + static_cast<size_t>(s) * kLdSpanSize + kLdSpanArrayRef);
}

bool slotRangeKnown(const MrCtrlInst *inst)
{
    return ctrlInfoBit(inst, kCtrlInfoSlotRangeByte, kCtrlInfoSlotRangeBit);
}

} // namespace mrlayout

int mrLogicalDriveRecords(const MrCtrlInst *inst)
{
    using namespace mrlayout;
    if (!inst || !inst->mrCfgData || inst->cfgSize < kCfgHeader)
        return 0;
    size_t after = kCfgHeader + static_cast<size_t>(cfgArrayCount(inst)) * kCfgArraySize;
    size_t records = inst->cfgSize > after ? (inst->cfgSize - after) / kCfgLdSize : 0;
    // The header's logical-drive count is at byte 8. For example, with cfgSize 1200 and 2 arrays,
    // after = 608 and records = 592/256 = 2, so a count of 5 yields 2.
    uint32_t n = le16(inst->mrCfgData, 8);
    return n < records ? static_cast<int>(n) : static_cast<int>(records);
}
