// Placeholders for the event logger's temperature mirrors until its RAID information table
// arrives: no mirror holds a valid value, and nothing is stored.
#include "oobMR_cache.h"

int getStatusPollCtrlTempSensor(int, u32, u8 *) { return -1; }
int setStatusPollCtrlTempSensor(int, u32, u8) { return -1; }
int getStatusPollBBUTempSensor(int, u32, u8 *) { return -1; }
int setStatusPollBBUTempSensor(int, u32, u8) { return -1; }
int getStatusPollPdTempSensor(int, u32, uint16_t, u8 *) { return -1; }
int setStatusPollPdTempSensor(int, u32, uint16_t, u8) { return -1; }
