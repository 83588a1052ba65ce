// The change test of the MegaRAID controllers: new events in a controller's log mark it for a
// complete read and the tree for a rewrite.
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"
#include "oobMR_events.h"
#include "rst_log.h"

// Clears *mrChanged before anything else, so the caller sees 0 even when there is no cache. A
// controller is flagged only when its newest sequence number differs from the one stored in its
// status and the count of events since that stored number is not 0.
int raid_checkControllerChangeEvents(u8 *mrChanged)
{
    if (mrChanged)
        *mrChanged = 0;
    if (!oobMRCache)
        return -1;
    for (int i = 0; i < oobMRCache->ctrlCount; ++i) {
        oobMR_Ctrl_Cache_Status *status = oobMRCache->ctrlCacheStatus ? oobMRCache->ctrlCacheStatus[i] : nullptr;
        if (!status) {
            rstTrace("raid_checkControllerChangeEvents(%d): failed empty pMrCtrlInst || pMrCtrlStatus \n", i);
            continue;
        }
        evtLogInfo info{};
        int rc = raid_ControllerGetEventSequenceInfo(status->ctrlId, &info);
        if (rc != 0) {
            rstTrace("%s: %d raid_ControllerGetEventSequenceInfo() failed  ctrlIdx %d retVal %x \n", __func__, __LINE__, i,
                     static_cast<unsigned>(rc));
            continue;
        }
        // The same newest sequence number as in the last pass means no new events, so no count is
        // asked for.
        if (info.newestSeqNum == status->lastSeqNum)
            continue;
        u32 count = 0;
        rc = raid_ControllerGetEventCount(status->ctrlId, status->lastSeqNum, &count);
        // kRaidEventsNotReady is let through like success: the stored number still moves on, and
        // with a count of 0 the controller is not flagged.
        if (rc != 0 && rc != kRaidEventsNotReady) {
            // The sequence number stays: the next pass counts again.
            rstTrace("%s: %d raid_ControllerGetEventCount() failed ctrlIdx %d retVal %x \n", __func__, __LINE__, i,
                     static_cast<unsigned>(rc));
            continue;
        }
        // Stored before the count is tested, so events counted in this pass are not counted again
        // in the next.
        status->lastSeqNum = info.newestSeqNum;
        if (count != 0) {
            writeLog("raid_checkControllerChangeEvents():\t\t infoEventCount = %d set oobMRCache->ctrlCacheStatus[%d]->ctrlCacheObsolete ",
                     static_cast<int>(count), i);
            status->ctrlCacheObsolete = 1;
            if (mrChanged)
                *mrChanged = 1;
        }
    }
    return 0;
}
