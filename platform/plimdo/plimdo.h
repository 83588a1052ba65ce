// Stands for the BMC's debug-output library for applications.
// Lines go to plimdo.calls with their level.
#pragma once

void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
