// Hands every readable MegaRAID controller of the cache to the event logger once: its
// enclosures, drives and logical drives are registered and its events scheduled.
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"
#include "oobMR_params.h"
#include "rst_log.h"
#include "rst_string.h"
#include "sel_raidinfo.h"
#include "sel_records.h"
#include "sel_status.h"

#include "qmv_RaidHelper.h"

#include <vector>

namespace {

constexpr int kCtrlParamName = 6;

// Runs the four registrations of one controller; false when any of them failed.
bool registerController(MrCtrlInst *inst, const oobMR_Ctrl_Cache_Status *status, int i, const std::string &name)
{
    bool ok = true;
    if (Calvoran_AddEnclEntry(inst, status->ctrlIdx, status->ctrlId) != 0) {
        ok = false;
        rstTrace("Calvoran_startScheduleMRControllerSelEvents(%d): Calvoran_AddEnclEntry() failed \n", i);
    }
    if (!inst->mrPdList || Calvoran_AddPdEntry(inst->mrPdList, status->ctrlIdx, status->ctrlId) != 0) {
        ok = false;
        rstTrace("Calvoran_startScheduleMRControllerSelEvents(%d): Calvoran_AddPdEntry() failed \n", i);
    }
    // The logical drives as the controller has them now, not as the cache last read them.
    std::vector<u8> ldList(MR_LD_LIST_SIZE, 0);
    if (raid_LogicalDriveGetList(status->ctrlId, ldList.data(), MR_LD_LIST_SIZE) != 0 ||
        Calvoran_AddLdEntry(ldList.data(), status->ctrlIdx, status->ctrlId) != 0) {
        ok = false;
        rstTrace("Calvoran_startScheduleMRControllerSelEvents(%d): Calvoran_AddLdEntry() failed \n", i);
    }
    if (!inst->mrInfo ||
        Calvoran_scheduleMRCtrl_SelEvents(status->ctrlId, status->ctrlIdx, name.c_str(), inst->mrInfo) != 0) {
        ok = false;
        rstTrace("Calvoran_startScheduleMRControllerSelEvents(%d): Calvoran_scheduleMRCtrl_SelEvents() failed \n", i);
    }
    return ok;
}

} // namespace

void Calvoran_startScheduleMRControllerSelEvents(void)
{
    if (!oobMRCache || !oobMRCache->mrCtrlInst || !oobMRCache->ctrlCacheStatus)
        return;
    for (int i = 0; i < oobMRCache->ctrlCount; ++i) {
        MrCtrlInst *inst = oobMRCache->mrCtrlInst[i];
        oobMR_Ctrl_Cache_Status *status = oobMRCache->ctrlCacheStatus[i];
        if (!inst || !status) {
            rstTrace("Calvoran_startScheduleMRControllerSelEvents(%d): Calvoran_AddEnclEntry() failed empty pMrCtrlInst || pMrCtrlStatus \n",
                     i);
            continue;
        }
        if (status->accessError || status->selRegistered)
            continue;
        writeLog("Calvoran_startScheduleMRControllerSelEvents():\t update oobMRCache for ctrlIdx=%d ctrlid=0x0%x",
                 status->ctrlIdx, status->ctrlId);
        std::string name;
        int value = 0;
        if (oobMR_getCtrlInfo(kCtrlParamName, i, &name, &value) != kReaderValue)
            name = string_printf("MR_Ctrl (%d)", i);
        rstTrace("Calvoran_startScheduleMRControllerSelEvents(%d): name '%s'\n", i, name.c_str());
        // Registered unless one of the four fails; then the next pass tries all four again.
        status->selRegistered = registerController(inst, status, i, name) ? 1 : 0;
    }
}
