// Board family 3862: one standard supply without PMBus, four system fans (the fourth fitted
// on one configuration variant only), fan speeds from a base mode chosen by the PCI cards,
// and a drive backplane of two controllers on bus 4.
#include <string.h>

#include "board.h"
#include "board_records.h"

// Cooling input that torq_read picks for PWM 1 on each non-emergency poll from the PCI match data
// (2, 6 or 10); PWM 2 then uses this value plus 2.
uint8_t BaseFanMode = 2;
// Holds the last value read from configuration value 0x86; torq_read logs only when a newly read
// value differs from it.
uint8_t bIsFanHighSpeedEnabled;
// Set to 1 while the last poll forced PWMs 0 to 2 to duty 255, and 0 after a normal poll.
uint8_t bEmergency;
// Updated only on non-emergency polls: 1 when bit 0 of register 261 was set, which moves PWMs 1
// and 2 to cooling inputs 17 and 18.
uint8_t bInPostState;

const u8 kBatterySensor = 9;
const u8 kTorqStateSensor = 57;

namespace {

// torq_read reads this register on each non-emergency poll and tests only bit 0.
constexpr u32 kRegPostState = 261;

// Rows 13 to 17 use these entries in order; the fourth and fifth entries carry 4 and then 3.
constexpr PropRec<PayU32> kTach3862[5] = {arg_u32(0), arg_u32(1), arg_u32(2), arg_u32(4), arg_u32(3)};
// Arguments of rows 39 to 42; fan_sys_stat_read passes the payload's first two bytes to the
// fan-status helper.
constexpr PropRec<PayBytes> kSysFanStat3862[4] = {arg_bytes(1, 13, 70), arg_bytes(1, 14, 70), arg_bytes(1, 15, 70),
                                                  arg_bytes(1, 16, 70)};
constexpr auto kPsuFanStat3862 = arg_bytes(1, 17, 70);
// Rows 13 to 15 and 63 use this presence descriptor, while rows 16 and 17 use the optional one
// below.
constexpr auto kFanPresence3862 = desc_pair(1, 6);
constexpr auto kFanPresenceOptional = desc_pair(1, 0x607);
// Argument of row 63, whose reader only checks that a payload exists and then reports the optional
// fan's presence.
constexpr auto kOptionalFan = arg_u32(3);
// Each entry is indexed by the enum below, so a row can write kSensor3862[T39] to get arg_u32(39);
// the enum's order must match this array.
constexpr PropRec<PayU32> kSensor3862[] = {arg_u32(74), arg_u32(29), arg_u32(31), arg_u32(35), arg_u32(36),
                                           arg_u32(47), arg_u32(39), arg_u32(40), arg_u32(41), arg_u32(42),
                                           arg_u32(43)};
enum { T74, T29, T31, T35, T36, T47, T39, T40, T41, T42, T43 };
// Used in order by rows 6, 7, 10, 11 and 12.
constexpr PropRec<PayTwoU32> kSummary3862[] = {arg_select(2, 6), arg_select(2, 7), arg_select(3, 10),
                                               arg_select(3, 11), arg_select(3, 12)};

// Cache behind optional_fan; it is valid only once g_optional_fan_known is set, and torq_read
// refreshes it on each poll.
u8 g_optional_fan;
bool g_optional_fan_known;

// Readers check their arguments first, so a bad argument gives QMV_BAD_ARGS even when the output
// is also missing.
bool has_out(const Ctx* ctx) { return ctx && ctx->out; }

// The fourth system fan is fitted when the configuration name's variant digit is 3.
u8 optional_fan(Ctx* ctx, bool recompute) {
  // Returns the cached answer unless a recompute is asked for; torq_read asks on each poll, so
  // readers see the result of the last poll.
  if (g_optional_fan_known && !recompute) return g_optional_fan;
  const char* name = nullptr;
  u8 len = 0;
  u8 fitted = 0;
  // A failed lookup or a null name leaves fitted at 0, and that 0 is still cached as known.
  if (helper_GetSystemConfigurationName(ctx, &name, &len, nullptr, 0) == QMV_OK && name) {
    auto digit = [](char c) { return c >= '1' && c <= '9'; };
    // The digit is read at index 10 when that character is 1 to 9, otherwise at index 9 for names
    // of at least 10 characters; for example, length 11 with 'x' at index 10 and '3' at index 9
    // gives 1. Shorter names give 0.
    if (len > 10 && digit(name[10]))
      fitted = name[10] == '3';
    else if (len >= 10)
      fitted = digit(name[9]) && name[9] == '3';
  }
  g_optional_fan = fitted;
  g_optional_fan_known = true;
  return fitted;
}

// Helper code 0 maps to QMV_OK, 6 to QMV_NOT_AVAILABLE, and any other code to QMV_ERROR.
int fan_result(int r) { return r == 0 ? QMV_OK : r == 6 ? QMV_NOT_AVAILABLE : QMV_ERROR; }

u8 pwm_from(Ctx* ctx, u8 input, u8 pwm, u8 preset) {
  // The duty starts at preset, so the preset is written if the calculation leaves the duty
  // unchanged.
  u8 duty = preset;
  IF_COOLING_CalcPWM_call(ctx, &duty, input, 1);
  IF_PWM_SetDutyCycle_call(ctx, pwm, duty);
  return duty;
}

// Drive presence from the RAID controller or the two backplane controllers on bus 4.
void update_drive_presence(Ctx* ctx) {
  u8 raid = 0;
  IF_HDD_RAID_GetPresence_call(ctx, 0, &raid);
  const u8 zero = 0;
  u8 answer;
  // Each controller is probed with a one-byte write of 0 and a one-byte read; only success counts,
  // and the reply is discarded.
  const bool first = IF_I2C_call(ctx, 4, 0xB0, 1, &zero, 1, &answer) == 0;
  const bool second = IF_I2C_call(ctx, 4, 0xB8, 1, &zero, 1, &answer) == 0;
  // A RAID controller takes precedence: its presence clears the two-byte mask even when the
  // backplane controllers answer.
  if (raid) {
    g_drive_mode = DRIVES_RAID;
    static const u8 kNone[2] = {};
    IF_SDR_Set_PresenceMask_Array(ctx, 2, kNone, 2);
  } else if (first || second) {
    u8 mask[2] = {0, 0};
    // 0xB0 sets bits 1 to 4 of byte 0; 0xB8 sets bits 5 to 7 of byte 0 and bit 0 of byte 1. With
    // both present the mask is {0xFE, 0x01}.
    if (first) mask[0] = 0x1E;
    if (second) mask[0] |= 0xE0, mask[1] = 0x01;
    IF_SDR_Set_PresenceMask_Array(ctx, 2, mask, 2);
    g_drive_mode = DRIVES_BACKPLANE;
  } else {
    // When nothing answers, the mask keeps its earlier contents and only the mode changes.
    g_drive_mode = DRIVES_UNKNOWN;
  }
}

void clear_presence_mask(Ctx* ctx) {
  // Zeroes 16 mask bytes, more than the two that update_drive_presence writes.
  static const u8 kNone[16] = {};
  IF_SDR_Set_PresenceMask_Array(ctx, 2, kNone, sizeof kNone);
}

}  // namespace

// Rows are listed by their number; the library row's init entry is lib_init, row 254 polls through
// torq_read, and the storage rows after the sensor rows map record and file numbers to regions.
const DeviceEntry g_device_tbl[] = {
    ROW(DEV_LIBRARY, 1, N, N, N, N, N, N, lib_init, N, N, N, N, N),
    S(1, common_pre_ambient_extop_check, P(kAmbientPre), common_ambient_temp_read, P(kAmbient),
      common_summary_lightpath_init, P(kSummaryAmbient), P(kPollStatus), P(kPlain), N, "Ext."),
    S(2, N, N, common_lm75_temp_read, P(kLm75), common_summary_lightpath_init, P(kSummaryTemps[0]), P(kPollStatus), P(kPlain), N, N),
    S(3, N, N, cpu_temp_read, N, common_summary_lightpath_init, P(kSummaryTemps[1]), P(kPollStatus), P(kCpuTemp), N, N),
    S(4, N, N, dimm_channel_temperature_read, P(kDimmPair[0]), common_summary_lightpath_init, P(kSummaryTemps[2]), P(kPollStatus), P(kDimmTemp), N, N),
    S(5, N, N, dimm_channel_temperature_read, P(kDimmPair[1]), common_summary_lightpath_init, P(kSummaryTemps[3]), P(kPollStatus), P(kDimmTemp), N, N),
    S(6, N, N, common_hdd_raid_temp_read_raw, P(kDriveTempType2), common_summary_lightpath_init, P(kSummary3862[0]), N, P(kDriveTemp), N, N),
    S(7, N, N, common_hdd_raid_temp_read_raw, P(kDriveTempType0), common_summary_lightpath_init, P(kSummary3862[1]), N, P(kDriveTemp), N, "RAID"),
    S(9, N, N, common_vbatt_read, P(kBattery), N, N, P(kPollVolt), N, N, "Batt"),
    S(10, N, N, pilot_volt_read, P(kVoltage[0]), common_summary_lightpath_init, P(kSummary3862[2]), P(kPollVolt), P(kVolt), N, N),
    S(11, N, N, pilot_volt_read, P(kVoltage[1]), common_summary_lightpath_init, P(kSummary3862[3]), P(kPollVolt), P(kVolt), N, N),
    S(12, N, N, pilot_volt_read, P(kVoltage[2]), common_summary_lightpath_init, P(kSummary3862[4]), P(kPollVolt), P(kVolt), N, N),
    S(13, N, N, tach_read, P(kTach3862[0]), N, N, P(kPollStatus), P(kFanPresence3862), N, N),
    S(14, N, N, tach_read, P(kTach3862[1]), N, N, P(kPollStatus), P(kFanPresence3862), N, N),
    S(15, N, N, tach_read, P(kTach3862[2]), N, N, P(kPollStatus), P(kFanPresence3862), N, N),
    S(16, N, N, tach_read, P(kTach3862[3]), N, N, P(kPollStatus), P(kFanPresenceOptional), N, N),
    S(17, N, N, tach_read, P(kTach3862[4]), N, N, P(kPollStatus), P(kFanPresenceOptional), N, N),
    LP(20, common_i2c_error_ratio_read, P(kBus[0])),
    LP(21, common_i2c_error_ratio_read, P(kBus[1])),
    LP(22, common_i2c_error_ratio_read, P(kBus[2])),
    LP(23, common_i2c_error_ratio_read, P(kBus[3])),
    LP(24, common_i2c_error_ratio_read, P(kBus[4])),
    LP(25, common_i2c_error_ratio_read, P(kBus[5])),
    LP(26, common_i2c_error_ratio_read, P(kBus[6])),
    LP(27, common_i2c_error_ratio_read, P(kBus[7])),
    PLAIN(28, common_sel_level_read),
    LP(29, common_ambient_stat_read, P(kAmbient)),
    LP(30, common_threshold_limit_uc_unr_read, P(kAmbientSensor)),
    S(31, N, N, cpu_stat_read, N, N, N, N, P(kCpuStatus), N, "System"),
    PLAIN(32, common_total_power_limit_exceed_read),
    PLAIN(34, N),
    S(35, N, N, psu_std_stat_read, P(kSensor3862[T74]), N, N, N, P(kPlain), P(kGroup3), N),
    PLAIN(36, common_power_level_status_read),
    LP(37, common_pstate_throttle_read, P(kThrottle)),
    PLAIN(38, N),
    S(39, N, N, fan_sys_stat_read, P(kSysFanStat3862[0]), N, N, P(kPollFans), P(kSysFan), P(kGroup1), N),
    S(40, N, N, fan_sys_stat_read, P(kSysFanStat3862[1]), N, N, P(kPollFans), P(kSysFan), P(kGroup1), N),
    S(41, N, N, fan_sys_stat_read, P(kSysFanStat3862[2]), N, N, P(kPollFans), P(kSysFan), P(kGroup1), N),
    S(42, N, N, fan_sys_stat_read, P(kSysFanStat3862[3]), N, N, P(kPollStatus), P(kPsuFan), P(kGroupB1), N),
    S(43, N, N, fan_psu_std_stat_read, P(kPsuFanStat3862), N, N, P(kPollStatus), P(kPsuFan), P(kGroup1), N),
    PLAIN(44, watchdog_read),
    LP(45, common_housing_open_read, P(kHousingGpio)),
    PLAIN(46, cpu_detection_lightpath_read),
    PLAIN(47, common_me_status_read),
    PLAIN(48, common_torq_request_read),
    S(49, N, N, common_i2c_status_read, P(kBus[0]), N, N, N, N, P(kGroup2), N),
    S(50, N, N, common_i2c_status_read, P(kBus[1]), N, N, N, N, P(kGroup2), N),
    S(51, N, N, common_i2c_status_read, P(kBus[2]), N, N, N, N, P(kGroup2), N),
    S(52, N, N, common_i2c_status_read, P(kBus[3]), N, N, N, N, P(kGroup2), N),
    S(53, N, N, common_i2c_status_read, P(kBus[4]), N, N, N, N, P(kGroup2), N),
    S(54, N, N, common_i2c_status_read, P(kBus[5]), N, N, N, N, P(kGroup2), N),
    S(55, N, N, common_i2c_status_read, P(kBus[6]), N, N, N, N, P(kGroup2), N),
    S(56, N, N, common_i2c_status_read, P(kBus[7]), N, N, N, N, P(kGroup2), N),
    PLAIN(57, common_config_backup_read),
    S(59, N, N, psu_presence_std_read, N, N, N, N, P(kPlain), P(kGroup3), N),
    PLAIN(62, common_power_level_presence_read),
    S(63, N, N, fan_presence_read, P(kOptionalFan), N, N, N, P(kFanPresence3862), P(kGroup3), N),
    LP(64, common_availability_lightpath_read, P(kSensor3862[T29])),
    LP(65, cpu_lightpath_read, P(kSensor3862[T31])),
    LP(66, common_dimm_lightpath_read, P(kDimmIndex[0])),
    LP(67, common_dimm_lightpath_read, P(kDimmIndex[1])),
    LP(68, common_dimm_lightpath_read, P(kDimmIndex[2])),
    LP(69, common_dimm_lightpath_read, P(kDimmIndex[3])),
    LP(70, fan_sys_lightpath_read, P(kSensor3862[T39])),
    LP(71, fan_sys_lightpath_read, P(kSensor3862[T40])),
    LP(72, fan_sys_lightpath_read, P(kSensor3862[T41])),
    LP(73, fan_sys_lightpath_read, P(kSensor3862[T42])),
    LP(74, fan_psu_lightpath_read, P(kSensor3862[T43])),
    PLAIN(75, common_battery_lightpath_read),
    S(76, N, N, common_summary_lightpath_read, P(kSummaryVolt), N, N, N, N, N, "Volt"),
    S(77, N, N, common_summary_lightpath_read, P(kSummaryTemp), N, N, N, N, N, "Temp"),
    PLAIN(78, common_bbu_lightpath_read),
    LP(79, psu_std_lightpath_read, P(kSensor3862[T35])),
    LP(80, common_power_level_lightpath_read, P(kSensor3862[T36])),
    PLAIN(81, common_pci_lightpath_read),
    PLAIN(82, common_pci_lightpath_read),
    PLAIN(83, common_pci_lightpath_read),
    PLAIN(84, common_pci_lightpath_read),
    LP(85, common_hdd_raid_lightpath_read, P(kAllControllers)),
    PLAIN(86, common_hdd_lightpath_read),
    DRIVE_SLOT(87), DRIVE_SLOT(88), DRIVE_SLOT(89), DRIVE_SLOT(90), DRIVE_SLOT(91), DRIVE_SLOT(92),
    PLAIN(93, common_last_lightpath_read),
    PLAIN(94, common_last_lightpath_read),
    LP(96, common_me_lightpath_read, P(kSensor3862[T47])),
    PLAIN(97, torq_lightpath_read),
    PLAIN(98, dev_empty_function),
    PLAIN(99, common_local_monitor_read),
    PLAIN(100, common_power_button_override_read),
    PLAIN(101, common_nmi_read),
    PLAIN(192, dev_empty_function),
    PLAIN(254, torq_read),
    STORAGE(DEV_STORAGE_RECORD, 1, kRegionSdr, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 2, kRegionEeprom, kEepromBoard),
    STORAGE(DEV_STORAGE_RECORD, 3, kRegionMbFru, kPathMbFru),
    STORAGE(DEV_STORAGE_RECORD, 240, kRegionSel, kFlash1),
    STORAGE(DEV_STORAGE_RECORD, 4, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 5, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 6, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 7, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 8, kRegionWhea, kPathWhea),
    STORAGE(DEV_STORAGE_RECORD, 9, kRegionBspbr, kPathBspbr),
    STORAGE(DEV_STORAGE_RECORD, 10, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 11, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 12, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 13, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 14, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 15, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_FILE, 0, kRegionMac[0], kPathMac),
    STORAGE(DEV_STORAGE_FILE, 1, kRegionMac[1], kPathMac),
    STORAGE(DEV_STORAGE_FILE, 2, kRegionMac[2], kPathMac),
    STORAGE(DEV_STORAGE_FILE, 3, kRegionMac[3], kPathMac),
    STORAGE(DEV_STORAGE_FILE, 192, kRegionWebKey, kPathWebKey),
    STORAGE(DEV_STORAGE_FILE, 193, kRegionWebCert, kPathWebCert),
    STORAGE(DEV_STORAGE_FILE, 194, kRegionWebCert, kPathWebCa),
    TERMINATOR,
};

// The count leaves out the TERMINATOR; the static_assert fixes the size, so adding or removing a
// row means updating it.
const int g_device_tbl_count = sizeof g_device_tbl / sizeof g_device_tbl[0] - 1;
static_assert(sizeof g_device_tbl / sizeof g_device_tbl[0] == 120, "119 rows and the terminator");

int board_redundant_psu_query(uint8_t* out) {
  *out = 0;
  return QMV_OK;
}

int helper_GetCurrentSystemPower(uint16_t* watts) {
  if (!watts) return QMV_BAD_PARAM;
  *watts = 0;
  return QMV_OK;
}

int helper_GetOEMByte(DeviceContext* ctx, uint8_t* out) {
  if (!ctx || !ctx->sdr || !out) return QMV_ERROR;
  // The OEM byte is at offset 46 for kind 1 records and offset 30 for kind 2 records; every other
  // kind fails.
  switch (ctx->kind) {
    case 1: *out = ctx->sdr[46]; return QMV_OK;
    case 2: *out = ctx->sdr[30]; return QMV_OK;
    default: return QMV_ERROR;
  }
}

int tach_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // Entity instance 3 is the optional fourth fan; when it is not fitted the reading is not
  // available, rather than zero.
  if (GetEntityInstance(ctx) == 3 && !optional_fan(ctx, false)) return QMV_NOT_AVAILABLE;
  u16 rps;
  if (IF_TACH_GetRPS_call(ctx, p[0], &rps) != 0) return QMV_NOT_AVAILABLE;
  const u16 rpm = static_cast<u16>(rps * 60);
  // M is the 10-bit factor built from SDR byte 24 and the top two bits of byte 25; without an SDR,
  // M is 1 and the raw RPM is used.
  const u32 m = ctx->sdr ? (ctx->sdr[24] | ((ctx->sdr[25] >> 6) << 8)) : 1;
  // An SDR without an M factor cannot scale the reading.
  if (m == 0) return QMV_NOT_AVAILABLE;
  // Rounded division, then clamped: 1200 RPM with M 50 gives (1200+25)/50 = 24, and 30000 RPM with
  // M 50 gives 600, stored as 255.
  const u16 q = static_cast<u16>((rpm + m / 2) / m);
  ctx->out->reading = q >= 256 ? 255 : static_cast<u8>(q);
  return QMV_OK;
}

int fan_sys_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 1);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 entity = GetEntityInstance(ctx);
  // Only entities 0 to 3 are valid, and 3 reports only when the optional fan is fitted.
  if (entity > 3) return QMV_ERROR;
  if (entity == 3 && !optional_fan(ctx, false)) return QMV_NOT_AVAILABLE;
  return fan_result(common_fanstat_fantest_helper(ctx, ctx->out, p[0], 1, 0, p[1], 0, nullptr, 0));
}

int fan_psu_std_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 1);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // The supply fan has only entity 0.
  if (GetEntityInstance(ctx) != 0) return QMV_ERROR;
  return fan_result(common_fanstat_fantest_helper(ctx, ctx->out, p[0], 1, 0, p[1], 0, nullptr, 0));
}

int fan_presence_read(DeviceContext* ctx, const Prop* args) {
  if (!arg_payload(args, 12, 3)) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // Reports state 1 when the optional fan is fitted and 2 otherwise, using the cached value.
  ctx->out->state = optional_fan(ctx, false) ? 1 : 2;
  return QMV_OK;
}

int psu_presence_std_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // The standard supply is always reported present.
  ctx->out->state = 1;
  return QMV_OK;
}

int fan_sys_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 entity = GetEntityInstance(ctx);
  if (entity > 3) return QMV_ERROR;
  // When helper_IsSystemOnSinceResetCycles(ctx, 8) holds, the condition helper sets the lightpath
  // state; otherwise the state comes from the sensor's own state.
  if (helper_IsSystemOnSinceResetCycles(ctx, 8)) {
    helper_CondxToLp(ctx, p[0], 42, 4, 33, 1, 1, p, 1, 8);
  } else {
    // The copy is taken before sensor_state changes the output, so IF_SDR_Status_to_LP gets the
    // old state and writes only into the copy.
    SensorOutput scratch = *ctx->out;
    u16 state = ctx->out->state;
    sensor_state(ctx, own_sensor(ctx), &state);
    ctx->out->state = state;
    IF_SDR_Status_to_LP(ctx, &scratch, scratch.state, 4, 2, 1, 1, 0, nullptr, 0, 0);
  }
  // If none of the low three bits is set, bit 0 is added, so 0x10 becomes 0x11 and the LED never
  // gets an empty low field.
  if (!(ctx->out->state & 7)) ctx->out->state |= 1;
  // LED group 3 is indexed by the entity number, 0 to 3.
  SetLightpathLED(ctx, 3, entity, ctx->out->state);
  return QMV_OK;
}

int fan_psu_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 entity = GetEntityInstance(ctx);
  if (helper_IsSystemOnSinceResetCycles(ctx, 8)) {
    helper_CondxToLp(ctx, p[0], 10, 4, 33, 1, 1, p, 1, 8);
  } else {
    // On this path a wrong entity returns early; on the condition path the helper runs first and
    // the check after the branch rejects the entity.
    if (entity != 0) return QMV_ERROR;
    u16 state = ctx->out->state;
    sensor_state(ctx, own_sensor(ctx), &state);
    ctx->out->state = state;
    SensorOutput scratch = {};
    // Unlike the system fans, the converter gets the updated state and a zeroed scratch output.
    IF_SDR_Status_to_LP(ctx, &scratch, state, 4, 2, 1, 1, 0, nullptr, 0, 0);
  }
  // Bit 0 is added only when the whole state is 0, unlike the system fans' test of the low three
  // bits.
  if (ctx->out->state == 0) ctx->out->state = 1;
  if (entity != 0) return QMV_ERROR;
  SetLightpathLED(ctx, 5, 0, ctx->out->state);
  return QMV_OK;
}

int lib_init(DeviceContext* ctx, const Prop*) {
  init_board_basics(ctx);
  // GPIO 115 is driven low while the power state is 1 and high otherwise, the same levels
  // torq_read sets on power-on and power-off events.
  drive_gpio(ctx, 115, helper_GetPowerState(ctx) == 1 ? 0 : 1);
  // Presence is reset and CPU flag 0 set to 1 before update_cpu_presence reads the fitted CPU
  // again.
  g_cpu_present = 0;
  const u8 one = 1;
  IF_CPU_SetFlags_call(ctx, 0, &one, nullptr, nullptr, nullptr, nullptr);
  update_cpu_presence(ctx);
  clear_presence_mask(ctx);
  // PWM 1 gets 124, PWMs 0, 2, 3 and 5 get 255, and PWM 4 gets 96 with a different fifth argument.
  IF_PWM_SetInfo_call(ctx, 1, 124, 1, 0, 0, 0);
  static const u8 kFullPwms[4] = {0, 2, 3, 5};
  for (u8 pwm : kFullPwms) IF_PWM_SetInfo_call(ctx, pwm, 255, 1, 0, 0, 0);
  IF_PWM_SetInfo_call(ctx, 4, 96, 1, 0, 2, 0);
  // All 12 tach channels get the same settings except channel 4, whose third argument is 0 instead
  // of 2.
  for (u8 tach = 0; tach < 12; ++tach) IF_TACH_SetInfo_call(ctx, tach, 1, tach == 4 ? 0 : 2, 1, 3);
  static const u8 kExpanderConfig[3] = {6, 0, 0};
  // The three bytes {6, 0, 0} go to address 0xE8 on bus 0 before the LED buffers are first sent.
  IF_I2C_call(ctx, 0, 0xE8, 3, kExpanderConfig, 0, nullptr);
  send_leds(ctx);
  clear_presence_mask(ctx);
  return QMV_OK;
}

int torq_read(DeviceContext* ctx, const Prop*) {
  common_torq_read(ctx, nullptr);
  send_leds(ctx);
  update_cpu_presence(ctx);
  // The temperature refresh needs power state 1 and a fitted first CPU, as read just above.
  if (helper_GetPowerState(ctx) == 1 && (g_cpu_present & 1)) IF_NM_Temp_Refresh_call(ctx, 0, 0xFFFF);
  // A pending system reset clears its own flag and the first-poll flag before the power call.
  if (g_persistent_errors & PE_SYSTEM_RESET) {
    g_persistent_errors &= static_cast<u8>(~(PE_SYSTEM_RESET | PE_FIRST_POLL));
    IF_SYSTEM_Power_call(ctx, 1, 12);
  }
  poll_memory_errors(ctx);
  update_drive_presence(ctx);
  u32 enforce = 0;
  // A failed read keeps the previous flag and cannot cause an emergency by itself.
  const bool enforce_read = read_enforce_max_fan(ctx, &enforce);
  if (enforce_read && enforce != bIsFanHighSpeedEnabled) {
    bIsFanHighSpeedEnabled = static_cast<u8>(enforce);
    log_printf("ConfEnforceMaxFanSpeed changed (0x%X - %d)", 0, enforce);
  }
  IF_COOLING_FanTest_call(ctx, nullptr, 30, 14, 4);
  // An emergency is declared when the enforce value reads as 1, or when any of sensors 71, 72 and
  // 70 has no state or has bit 2 set.
  bool emergency = enforce_read && enforce == 1;
  static const u8 kFanLightpaths[3] = {71, 72, 70};
  for (u8 sensor : kFanLightpaths) {
    u16 s;
    if (!sensor_state(ctx, sensor, &s) || (s & 4)) emergency = true;
  }
  if (emergency) {
    bEmergency = 1;
    // An emergency skips the base-mode choice, so BaseFanMode and bInPostState keep their values
    // from an earlier poll.
    for (u8 pwm = 0; pwm < 3; ++pwm) IF_PWM_SetDutyCycle_call(ctx, pwm, 255);
  } else {
    bEmergency = 0;
    u16 data = 0;
    u8 count = 0;
    // A failed query gives 10, no matches give 2, bit 4 gives 10, otherwise bit 3 gives 6,
    // otherwise 2; data 0x18 gives 10 because bit 4 is tested first.
    if (helper_GetPCIMatchInfo(ctx, 255, 0, &data, &count) != QMV_OK)
      BaseFanMode = 10;
    else if (count == 0)
      BaseFanMode = 2;
    else if (data & 0x10)
      BaseFanMode = 10;
    else if (data & 0x08)
      BaseFanMode = 6;
    else
      BaseFanMode = 2;
    // PWM 0 follows cooling input 0 on every non-emergency poll.
    pwm_from(ctx, 0, 0, 255);
    u32 post = 0;
    if (read_register(ctx, kRegPostState, &post) && (post & 1)) {
      bInPostState = 1;
      pwm_from(ctx, 17, 1, 255);
      pwm_from(ctx, 18, 2, 255);
    } else {
      bInPostState = 0;
      // With base mode 6, PWM 1 follows input 6 and PWM 2 follows input 8.
      pwm_from(ctx, BaseFanMode, 1, 255);
      pwm_from(ctx, static_cast<u8>(BaseFanMode + 2), 2, 255);
    }
  }
  u8 duty = 0;
  // Recomputed here so that the readers between polls see this poll's answer.
  const u8 fitted = optional_fan(ctx, true);
  // PWM 4 gets duty 0 without the optional fan; otherwise it gets the duty calculated for input
  // 14.
  if (fitted) IF_COOLING_CalcPWM_call(ctx, &duty, 14, 1);
  IF_PWM_SetDutyCycle_call(ctx, 4, duty);
  // PWM 3 follows input 15 when the optional fan is fitted and input 16 when it is not.
  pwm_from(ctx, fitted ? 15 : 16, 3, 255);
  u8 reduction = 0;
  IF_NM_SetCpuPowerLimit_call_extended(ctx, &reduction);
  // A power-on event clears the NMI and watchdog errors and drives GPIO 115 low; a power-off event
  // drives it high.
  if (gPowerOnEvent) {
    gPowerOnEvent = 0;
    g_persistent_errors &= static_cast<u8>(~(PE_NMI | PE_WATCHDOG));
    drive_gpio(ctx, 115, 0);
  }
  if (gPowerOffEvent) {
    gPowerOffEvent = 0;
    drive_gpio(ctx, 115, 1);
  }
  if (gSystemResetEvent) {
    gSystemResetEvent = 0;
    // A system reset replaces every persistent error with the first-poll flag alone.
    g_persistent_errors = PE_FIRST_POLL;
  }
  IF_DEBUG_Migration_call(ctx);
  // Cleared only after all the steps above have run in this poll.
  g_first_poll = 0;
  return QMV_OK;
}
