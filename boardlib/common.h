// Helpers and device functions shared by every board, beyond the device-function form:
// entity instances, bit arrays, power state, lightpath mapping, PMBus access, FRU texts,
// the status helpers the boards' device functions build on, and the lightpath LEDs.
#pragma once
#include "devices.h"
#include "host_if.h"

QMV_EXPORT u8 GetEntityInstance(const Ctx* ctx);
// Bit `bit` of a `bytes`-long array, LSB first; 255 when the bit lies outside.
QMV_EXPORT u8 bit_array_set_bit(u8* buf, u32 bytes, u32 bit, int value);
QMV_EXPORT u8 bit_array_get_bit(const u8* buf, u32 bytes, u32 bit);

QMV_EXPORT int helper_IsBIOSReady(Ctx* ctx, u16 gpio);
QMV_EXPORT u16 helper_GetPowerState(Ctx* ctx);
QMV_EXPORT int helper_IsSystemOnSinceResetCycles(Ctx* ctx, u32 cycles);
QMV_EXPORT int helper_CondxToLp(Ctx* ctx, u8 sensor, u16 a, u16 b, u16 c, u8 flag, u8 d, const void* p, u8 e,
                                u16 w);
QMV_EXPORT int helper_CondxToLpArray(Ctx* ctx, u8 array, u8 index, u16 a, u16 b, u16 c, u16 d, u8 flag, u8 e,
                                     u8 f, const void* p, u8 g, u16 w);
QMV_EXPORT u8 helper_UseAtLeastAmbient(Ctx* ctx, u8 t);
QMV_EXPORT u32 helper_GetCPUFanControlIndex(Ctx* ctx, u32 key, u32 dflt);
QMV_EXPORT int helper_GetPCIMatchInfo(Ctx* ctx, u8 slot, u8 bus, u16* data, u8* count);
QMV_EXPORT int helper_GetPCIPluggedCount(Ctx* ctx, u32 key, u8* count);
// The cached texts: *text points to the library's buffer (0-terminated), *len its length.
QMV_EXPORT int helper_GetSystemConfigurationName(Ctx* ctx, const char** text, u8* len, u8* type, int refresh);
QMV_EXPORT int helper_GetSystemFeatureString(Ctx* ctx, const char** text, u8* len, u8* type, int refresh);
QMV_EXPORT int helper_IsExTOpEnabled(Ctx* ctx, u32 unused, u8* out);
QMV_EXPORT u16 helper_ConvertPMBusLinearToInt(u16 raw, u8 expbits, u8 base, float factor, float power,
                                              int is_signed, u16* out);
QMV_EXPORT int helper_PMBusReadBlockRegister(Ctx* ctx, u8 bus, u8 addr, u8 cmd, u8* dst, u8 max);
QMV_EXPORT int helper_PMBusTemperatureRead(Ctx* ctx, u8 bus, u8 addr, u8 which);

QMV_EXPORT int common_fanboard_speed_read(Ctx* ctx, const Prop* unused, u8 index, u8 bus, u8 addr);
QMV_EXPORT int common_total_power_trespassing_read_helper(Ctx* ctx, u16 watts, u16 extra, u16* total_out,
                                                          int use_extra, u8 count);
QMV_EXPORT int common_trespassing_stat_read_helper(Ctx* ctx, u8 sensor);
QMV_EXPORT int common_psu_simple_redundancy_stat_read_helper(Ctx* ctx, u8 sensor, u8 n, const u8* list);
QMV_EXPORT int common_psu_pmbus_stat_read_helper(Ctx* ctx, u16 status, int enabled, int ignore_input,
                                                 int input_as_ac, u8* ok_out, u8* fault_count, u8* busy_count,
                                                 u8 sensor_a, u8 sensor_b, u8 sensor_c, u8 sensor_d, u8 bus,
                                                 u8 addr, u16* timer);
QMV_EXPORT int common_fanstat_fantest_helper(Ctx* ctx, void* x, u8 a, u8 b, u8 fail, u8 d, u8 e, void* p, u8 f);
QMV_EXPORT int common_cpu_stat_read_helper(Ctx* ctx, u8 cpu, u8 mode, u8* ierr_out, u8 trip_limit,
                                           u8* trip_count, u8 trip_count_max);

// Front-panel LEDs: {4, bytes 1-3}, a set bit lights; the board LED expander: {2, bytes 1-2},
// a cleared bit lights.
QMV_EXPORT u8 gLP_Status_FrontPanel[4];
extern u8 g_led_expander[3];
QMV_EXPORT int SetLightpathLED(Ctx* ctx, int led, int unused, u16 state);

// Board family detection: the SDR configuration directory of this board.
QMV_EXPORT int getFamilyPath(char* buf, unsigned size);

// Argument records: the payload when the header matches (size and kind, role 1), else null.
const u8* arg_payload(const Prop* args, u32 size, u16 kind);
// Sensor number of the row being served (0 without an SDR record).
u8 own_sensor(const Ctx* ctx);
// State of a sensor through the host; false when it cannot be read.
bool sensor_state(Ctx* ctx, u8 sensor, u16* state, u8* reading = nullptr);
// Host register read; false on failure.
bool read_register(Ctx* ctx, u32 reg, u32* value);
