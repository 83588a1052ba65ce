// Board family 3862: device table and the board's answers to the host's supply queries
// (one standard supply, no PMBus).
#include "table_records.h"

const DeviceEntry g_device_tbl[] = {
    ROW(DEV_LIBRARY, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lib_init, nullptr, nullptr,
        nullptr, nullptr, nullptr),
    TERMINATOR,
};

const int g_device_tbl_count = sizeof g_device_tbl / sizeof g_device_tbl[0] - 1;

int board_redundant_psu_query(uint8_t* out) {
  *out = 0;
  return QMV_OK;
}

int helper_GetCurrentSystemPower(uint16_t* watts) {
  *watts = 0;
  return QMV_OK;
}
