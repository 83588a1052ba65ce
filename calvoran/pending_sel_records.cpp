// Placeholder of the event logger's enclosure, drive and logical-drive records: every
// registration is taken and nothing is kept. It goes away when those records arrive.
#include "sel_records.h"

int Calvoran_AddEnclEntry(MrCtrlInst *inst, int, u32) { return inst ? 0 : -1; }
int Calvoran_AddPdEntry(const u8 *pdList, int, u32) { return pdList ? 0 : -1; }
int Calvoran_AddLdEntry(const u8 *ldList, int, u32) { return ldList ? 0 : -1; }
