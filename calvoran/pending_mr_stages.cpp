// Placeholders for the MegaRAID drive, enclosure and logical-drive stages of the cache: nothing
// is read yet. They go away when those stages arrive.
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"

int createCache_PDInfo(RST_UpdateControl *) { return oobMRCache ? 0 : -1; }
int createCache_LDInfo(u8) { return oobMRCache ? 0 : -1; }
