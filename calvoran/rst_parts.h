// What the update cycle and main call in the tree, cache, in-band and event-logger units.
#pragma once
#include "rst_control.h"
#include "sel_config.h"

#include "quenza.h"

#include <pthread.h>

// Daemon-wide state shared by the threads.
extern std::atomic<u32> gMainWorkerRun;
extern pthread_mutex_t gRAIDInfoMutex;
extern pthread_mutex_t gCacheMutex;
extern RST_UpdateControl pRST_UpdateControl;


// MegaRAID cache.
struct MrCtrlInst;
struct MissingDiskEntry;
struct oobMR_Ctrl_Cache_Status {
    int32_t ctrlIdx;
    u32 ctrlId;
    u8 ctrlCacheObsolete;
    u8 accessError;
    u32 lastSeqNum;
    u8 selRegistered;
};
struct OobMRCache {
    int32_t ctrlCount;
    u8 newCache;
    MrCtrlInst **mrCtrlInst;
    oobMR_Ctrl_Cache_Status **ctrlCacheStatus;
    MissingDiskEntry **missingDiskList;
};
OobMRCache *buildoobMRCache(RST_UpdateControl *uc, u8 *flag);
void freeoobMRCache(OobMRCache *cache);
void Calvoran_startScheduleMRControllerSelEvents(void);

// NVMe add-in-card cache.
struct AicCache;
AicCache *buildoobAicCache(RST_UpdateControl *ctl);
void freeoobAicCache(AicCache *cache);
int oobAicCacheChanged(AicCache *cache);
int add_RSTfromAicCache(XmlNode *root, int base);

// Boot-module cache.
struct MireletCache;
MireletCache *buildoobMireletCache(RST_UpdateControl *ctl);
void freeoobMireletCache(MireletCache *cache);
int oobMireletCacheChanged(MireletCache *cache);
int add_RSTfromMireletCache(XmlNode *root, int base);
int updateMireletStateInfo(void);

// Tree assembly and the tree file.
XmlDocument *getRSTfromCache(RST_UpdateControl *ctl);
int hide_Aic_MR_Device(AicCache *aicCache, OobMRCache *mrCache);
int writeRST2File(XmlDocument *doc, const char *path);
int removeCalvoran_xmlFile(void);
void addSvrPhysicalDeviceIdx(XmlNode *root);
int addMultiplexerToSystem(XmlNode *root);

// In-band source.
int iBDataAvailable(void);
enum class InbandOutcome {
    FallBack, // go on with the out-of-band branch
    Finish,   // result set; finish the pass
    Return,   // result set; return at once
};
InbandOutcome runInbandBranch(RST_UpdateControl *ctl, int *result);

// Event logger.
void RAIDInitialization(void);

// Threads besides the main worker.
void *process_transmitRaidOobStorageDeviceTreeToOS(void *arg);
void *calvoranEventPollHandler(void *arg);
