/*
 * Reads bounded fields from the MegaRAID cache's byte records: a controller's instance by index,
 * the enclosure list's count and device ids, drive records, controller-information bits and
 * enclosure status entries. It also provides saturating float-to-integer casts.
 */
#include "oobMR_records.h"
#include "Calvoran_MainWorker.h"

#include "qmv_RaidHelper.h"

#include <cmath>

namespace mrrec {

MrCtrlInst *instance(int ctrlIdx)
{
    // Gives NULL when the cache or its instance array is missing, or when ctrlIdx lies outside
    // 0..ctrlCount-1.
    if (!oobMRCache || !oobMRCache->mrCtrlInst || ctrlIdx < 0 || ctrlIdx >= oobMRCache->ctrlCount)
        return nullptr;
    return oobMRCache->mrCtrlInst[ctrlIdx];
}

int enclosureCount(const MrCtrlInst *inst)
{
    if (!inst || !inst->mrEnclList)
        return 0;
    uint32_t n = le32(inst->mrEnclList, 0);
    // The list's own count is capped at kEnclListMax, which is (4616 - 8) / 144 = 32, so
    // enclosureDeviceId never reads past the 4616-byte record.
    return n < static_cast<uint32_t>(kEnclListMax) ? static_cast<int>(n) : kEnclListMax;
}

uint32_t enclosureDeviceId(const MrCtrlInst *inst, int e)
{
    return le16(inst->mrEnclList, kEnclListHeader + static_cast<size_t>(e) * kEnclEntrySize);
}

bool enclosureListed(const MrCtrlInst *inst, uint32_t deviceId)
{
    int n = enclosureCount(inst);
    for (int e = 0; e < n; ++e)
        if (enclosureDeviceId(inst, e) == deviceId)
            return true;
    return false;
}

const u8 *pdInfo(const MrCtrlInst *inst, int pdIdx)
{
    return pdRecord(inst, inst ? inst->mrPdInfo : nullptr, pdIdx);
}

bool ctrlInfoBit(const MrCtrlInst *inst, size_t offset, int bit)
{
    return inst && inst->mrInfo && offset < kMrCtrlInfoSize && ((inst->mrInfo[offset] >> bit) & 1);
}

uint32_t statusCount(const void *status, size_t offset)
{
    return status ? le32(static_cast<const u8 *>(status), offset) : 0;
}

int elementStatus(const void *status, uint64_t k)
{
    // Entries are 8 bytes long and start at byte 32, so k is accepted only while the entry's last
    // byte, 32 + 8k + 8, lies within SL_ENCL_STATUS_SIZE.
    if (!status || k >= (SL_ENCL_STATUS_SIZE - 32) / 8)
        return -1;
    return static_cast<int>(le32(static_cast<const u8 *>(status), 32 + 8 * static_cast<size_t>(k)));
}

int32_t saturatedInt(double v)
{
    if (std::isnan(v))
        return 0;
    // Out-of-range values clamp to the int32 ends, so 3e9 gives INT32_MAX; in-range values
    // truncate, so -2.7 gives -2.
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

uint32_t saturatedUnsigned(double v)
{
    if (std::isnan(v) || v <= 0.0)
        return 0;
    if (v >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

} // namespace mrrec
