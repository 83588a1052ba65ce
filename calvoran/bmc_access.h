// Accesses through the BMC's application library: the OEM query for the OS-side agent's state
// and the reads of the boot module's PIC memory.
#pragma once
#include "mirelet_records.h"

#include <cstdint>

// The agent's state: 1 unknown (errText, when given, says why: at least 12 bytes), 2 not
// connected, 3 or 4 connected.
int getAgentStatus(char *errText);

// PIC address of the boot module: 0 not searched yet, -1 none (never searched again).
extern int32_t gMireletPicAddress;

// Mode 0 reads every field of out, mode 1 only the card and logical-drive states. out is written
// only when every read succeeded. 0; -1 no session; -2 no boot-module PIC; -3 reservation failed;
// -4 short read.
int getMireletPicData(int mode, MireletModuleData *out);
int readMireletPicData(MireletModuleData *out);
int readMireletPicStatus(MireletModuleData *out);
