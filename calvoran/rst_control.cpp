/*
 * Defines the daemon-wide globals declared in rst_parts.h and sets the start values of an
 * update-control record.
 */
#include "rst_parts.h"

// Starts at 1.
std::atomic<u32> gMainWorkerRun{1};
pthread_mutex_t gRAIDInfoMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t gCacheMutex = PTHREAD_MUTEX_INITIALIZER;
RST_UpdateControl pRST_UpdateControl;

void initUpdateControl(RST_UpdateControl *ctl)
{
    // The fields started at 1 are updateAll, updateAllPrev, ibEvent, forceUpdate, mireletRefresh
    // and aicRefresh; every other field set here starts at 0.
    ctl->updateAll = 1;
    ctl->updateAllPrev = 1;
    ctl->forceCtrlTemperatureUpdate = 0;
    ctl->forceHDDTemperatureUpdate = 0;
    ctl->forceSSDTemperatureUpdate = 0;
    ctl->forceProgressUpdate = 0;
    ctl->forceIbRefresh = 0;
    ctl->ibEventReason = 0;
    ctl->ibEvent = 1;
    ctl->treeSource = 0;
    ctl->sourceSwitched = 0;
    ctl->forceUpdate = 1;
    ctl->aicChanged = 0;
    ctl->mireletChanged = 0;
    ctl->mrChanged = 0;
    ctl->ibChanged = 0;
    ctl->noWrite = 0;
    ctl->mireletRefresh = 1;
    ctl->mireletCheck = 0;
    ctl->aicRefresh = 1;
    ctl->aicCheck = 0;
    ctl->stopFlag = 0;
}
