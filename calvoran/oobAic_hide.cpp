// Add-in cards that are in fact drives behind a MegaRAID controller: such a card is marked hidden
// and left out of the tree, so the drive is shown once.
#include "Calvoran_MainWorker.h"
#include "oobAic_cache.h"
#include "oobMR_cache.h"
#include "oobMR_params.h"
#include "rst_log.h"

namespace {
// The drive parameter id that oobMR_getPDInfo is asked for the drive serial.
constexpr int kPdParamSerialNumber = 8;
}

// Returns 1 only for a null cache and 0 otherwise, even when reads fail. The card serial comes
// through oobAic_getCtrlInfo, which reads the global oobAicCache, so aicCache must be that cache
// for the indices to match.
int hide_Aic_MR_Device(AicCache *aicCache, OobMRCache *mrCache)
{
    if (!aicCache || !mrCache)
        return 1;
    for (int a = 0; a < aicCache->ctrlCount; ++a) {
        if (!aicCache->ctrlInfo || !aicCache->ctrlInfo[a])
            continue;
        std::string serial;
        int value = 0;
        if (oobAic_getCtrlInfo(kAicParamSerialNumber, a, 0, &serial, &value) != 0) {
            rstTrace("skipAicMrControlledDevice() - %s: %d failed to read AIC CTRLSERIALNO \n", "hide_Aic_MR_Device",
                     __LINE__);
            continue;
        }
        for (int m = 0; m < mrCache->ctrlCount; ++m) {
            oobMR_Ctrl_Cache_Status *status = mrCache->ctrlCacheStatus ? mrCache->ctrlCacheStatus[m] : nullptr;
            // Controllers without a status record, or with an access error, are not searched.
            if (!status || status->accessError)
                continue;
            std::string text;
            int drives = 0;
            // The drive count comes back in drives; the text is not used.
            if (oobMR_getCtrlInfo(kCtrlParamCurrentDevice, m, &text, &drives) != 0) {
                rstTrace("skipAicMrControlledDevice() - %s: %d failed to read MR CTRLPDCOUNT \n", "hide_Aic_MR_Device",
                         __LINE__);
                continue;
            }
            for (int p = 0; p < drives; ++p) {
                std::string pdSerial;
                int ignored = 0;
                if (oobMR_getPDInfo(kPdParamSerialNumber, m, p, &pdSerial, &ignored) != 0) {
                    rstTrace("skipAicMrControlledDevice() - %s: %d failed to read MR PDSERIALNUMBER \n",
                             "hide_Aic_MR_Device", __LINE__);
                    continue;
                }
                // Exact, case-sensitive comparison; an empty card serial matches any drive serial
                // read as empty. The scan continues after a match, and a hidden card is left out
                // by add_RSTfromAicCache.
                if (pdSerial == serial) {
                    aicCache->ctrlInfo[a]->hidden = 1;
                    writeLog("hide_Aic_MR_Device():\t hide AciCtrl(%d)", a);
                }
            }
        }
    }
    return 0;
}
