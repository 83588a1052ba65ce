// The update worker thread and one pass of the storage-tree update.
#pragma once
#include "rst_parts.h"

// Cache pointers and source flags kept from pass to pass.
extern OobMRCache *oobMRCache;
extern AicCache *oobAicCache;
extern MireletCache *oobMireletCache;
extern char *ibMRCache;
extern u8 gUseInband;
extern u8 gUseInbandPrev;
extern u32 gForceOutOfBand;

void *Calvoran_MainWorker(void *arg);
int updateRAIDStorageTree(RST_UpdateControl *ctl);
void restartSelScheduling(u8 useInband, u8 useInbandPrev);

// Name of a host state for the log.
const char *hostStateName(u32 state);
// Follows the host state read this iteration; true when a pass runs in it.
bool followHostState(RST_UpdateControl *ctl, u32 state, int *waitingForHost);
// Refresh flags of pass number n (1 to 30).
void setCycleFlags(RST_UpdateControl *ctl, unsigned n);
// Seconds an iteration lasts: 2 while a full rebuild is pending, else 30.
long iterationLimit(const RST_UpdateControl *ctl);
