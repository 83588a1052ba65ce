// Board functions whose behaviour lands with the board layers; until then each answers
// "not available", so the host skips the reading.
#include "devices.h"

#define QMV_NOT_YET(name) \
  int name(DeviceContext*, const Prop*) { return QMV_NOT_AVAILABLE; }
QMV_BOARD_DEVICE_FUNCTIONS(QMV_NOT_YET)
#if QMV_FAMILY == 3863
QMV_3863_DEVICE_FUNCTIONS(QMV_NOT_YET)

uint8_t Update_HasSystemRedundantPSUs(void) { return 0xFF; }

int helper_GetCurrentSystemPower(uint16_t*) { return QMV_NOT_AVAILABLE; }
#endif

int SysIf_SDRDBG_DefaultFunc(int, void*, int, void*) { return QMV_NOT_AVAILABLE; }
