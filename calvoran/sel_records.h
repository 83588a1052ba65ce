// The event logger's registration of a MegaRAID controller's enclosures, drives and logical
// drives, by which their later states are compared.
#pragma once
#include "rst_control.h"

struct MrCtrlInst;

// Each 0 on success, -1 on failure; an entry already present is kept.
int Calvoran_AddEnclEntry(MrCtrlInst *inst, int ctrlIdx, u32 ctrlId);
// pdList: the controller's MR_PD_LIST.
int Calvoran_AddPdEntry(const u8 *pdList, int ctrlIdx, u32 ctrlId);
// ldList: the controller's logical-drive list as raid_LogicalDriveGetList delivers it.
int Calvoran_AddLdEntry(const u8 *ldList, int ctrlIdx, u32 ctrlId);
