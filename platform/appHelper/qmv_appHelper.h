// Stands for the BMC's application helper library: host state and the configuration space.
// Values come from the scenario appHelper.json ("hostState", "config.0x1aa0/0"); calls go to appHelper.calls.
#pragma once
#include <cstdint>

// Host state 0 unknown, 1 powered off, 2 in BIOS POST, 3 after BIOS POST.
uint32_t qmv_getSystemStatusSemVal(void);

// Reads length bytes of a configuration value; 1 on success, 0 when it cannot be read.
int configSpaceRead(int flags, uint16_t valueId, uint8_t objectId, void *buffer, int length);
