// For tests: a controller of the MegaRAID cache with only its controller records, so a test can
// put hand-made drive, enclosure and logical-drive records in place of those the stages read.
#pragma once
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"
#include "rst_log.h"

#include <cstddef>
#include <cstring>

// Releases what the drive and logical-drive stages read for controller i; the controller and
// battery records stay. Returns the instance now in the slot.
inline MrCtrlInst *withoutDeviceRecords(int i)
{
    MrCtrlInst *inst = oobMRCache->mrCtrlInst[i];
    auto *kept = static_cast<MrCtrlInst *>(traced_calloc(1, sizeof(MrCtrlInst)));
    std::memcpy(static_cast<void *>(kept), inst, offsetof(MrCtrlInst, numPd));
    std::memset(static_cast<void *>(inst), 0, offsetof(MrCtrlInst, numPd));
    freeMrCtrlInst(oobMRCache, i);
    oobMRCache->mrCtrlInst[i] = kept;
    return kept;
}
