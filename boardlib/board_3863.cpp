// Board family 3863: device table, fans, drive backplanes, library set-up and periodic poll.
#include <string.h>

#include "psu_3863.h"
#include "board_records.h"


// Device table read by the rest of the library. Each row is built by a macro (ROW, S, LP, PLAIN,
// DRIVE_SLOT, STORAGE), and TERMINATOR closes the list. The leading number of a row is the sensor
// or record number, and other code looks rows up by it: UpdateFanCtrlMode reads the states of
// sensors 86 and 87 (fan_sys_lightpath_read rows), and torq_read is the row numbered 254. Rows 69
// to 71 share the same kFanFitted argument.
const DeviceEntry g_device_tbl[] = {
    ROW(DEV_LIBRARY, 1, N, N, N, N, N, N, lib_init, N, N, N, N, N),
    S(1, common_pre_ambient_extop_check, P(kAmbientPre), common_ambient_temp_read, P(kAmbient),
      common_summary_lightpath_init, P(kSummaryAmbient), P(kPollStatus), P(kPlain), N, "Ext."),
    S(2, N, N, common_lm75_temp_read, P(kLm75), common_summary_lightpath_init, P(kSummaryTemps[0]), P(kPollStatus), P(kPlain), N, N),
    S(3, N, N, cpu_temp_read, N, common_summary_lightpath_init, P(kSummaryTemps[1]), P(kPollStatus), P(kCpuTemp), N, N),
    S(4, N, N, dimm_channel_temperature_read, P(kDimmPair[0]), common_summary_lightpath_init, P(kSummaryTemps[2]), P(kPollStatus), P(kDimmTemp), N, N),
    S(5, N, N, dimm_channel_temperature_read, P(kDimmPair[1]), common_summary_lightpath_init, P(kSummaryTemps[3]), P(kPollStatus), P(kDimmTemp), N, N),
    S(6, pre_check_psu_presence, N, PMBus_temperature_1_read, P(kPsu1), common_summary_lightpath_init, P(kSummaryTemps[4]), P(kPollStatus), P(kPlain), N, N),
    S(7, pre_check_psu_presence, N, PMBus_temperature_1_read, P(kPsu2), common_summary_lightpath_init, P(kSummaryTemps[5]), P(kPollStatus), P(kPlain), N, N),
    S(8, pre_check_psu_presence, N, PMBus_temperature_2_read, P(kPsu1), common_summary_lightpath_init, P(kSummaryTemps[6]), P(kPollStatus), P(kPlain), N, N),
    S(9, pre_check_psu_presence, N, PMBus_temperature_2_read, P(kPsu2), common_summary_lightpath_init, P(kSummaryTemps[7]), P(kPollStatus), P(kPlain), N, N),
    S(10, N, N, common_hdd_raid_temp_read, P(kDriveTempType2), common_summary_lightpath_init, P(kSummaryTemps[8]), N, P(kDriveTemp), N, N),
    S(11, N, N, common_hdd_raid_temp_read, P(kDriveTempType0), common_summary_lightpath_init, P(kSummaryTemps[9]), N, P(kDriveTemp), N, "RAID"),
    S(13, N, N, common_vbatt_read, P(kBattery), N, N, P(kPollVolt), N, N, "Batt"),
    S(14, N, N, pilot_volt_read, P(kVoltage[0]), common_summary_lightpath_init, P(kSummaryVolts[0]), P(kPollVolt), P(kVolt), N, N),
    S(15, N, N, pilot_volt_read, P(kVoltage[1]), common_summary_lightpath_init, P(kSummaryVolts[1]), P(kPollVolt), P(kVolt), N, N),
    S(16, N, N, pilot_volt_read, P(kVoltage[2]), common_summary_lightpath_init, P(kSummaryVolts[2]), P(kPollVolt), P(kVolt), N, N),
    S(17, common_pre_presence_sdr_check, P(kFanPre[0]), tach_read, P(kTach[0]), N, N, P(kPollStatus), N, N, N),
    S(18, common_pre_presence_sdr_check, P(kFanPre[1]), tach_read, P(kTach[1]), N, N, P(kPollStatus), N, N, N),
    S(19, common_pre_presence_sdr_check, P(kFanPre[2]), tach_read, P(kTach[2]), N, N, P(kPollStatus), N, N, N),
    S(20, common_pre_presence_sdr_check, P(kFanPre[3]), tach_read, P(kTach[3]), N, N, P(kPollStatus), N, N, N),
    S(21, pre_check_psu_presence, N, PMBus_fan_speed_1_read, P(kPsu1), N, N, P(kPollStatus), P(kPsuFan), N, N),
    S(22, pre_check_psu_presence, N, PMBus_fan_speed_1_read, P(kPsu2), N, N, P(kPollStatus), P(kPsuFan), N, N),
    S(23, pre_check_psu_presence, N, psu_power_watt_read, P(kPsu1), N, N, P(kPollVolt), P(kPower), N, N),
    S(24, pre_check_psu_presence, N, psu_power_watt_read, P(kPsu2), N, N, P(kPollVolt), P(kPower), N, N),
    S(25, N, N, total_power_watt_read, P(kPsuPowerSensors), N, N, P(kPollVolt), P(kPower), N, "Power"),
    S(26, N, N, total_power_out_watt_read, P(kPsuPowerSensors), N, N, P(kPollVolt), P(kPower), N, N),
    LP(27, common_i2c_error_ratio_read, P(kBus[0])),
    LP(28, common_i2c_error_ratio_read, P(kBus[1])),
    LP(29, common_i2c_error_ratio_read, P(kBus[2])),
    LP(30, common_i2c_error_ratio_read, P(kBus[3])),
    LP(31, common_i2c_error_ratio_read, P(kBus[4])),
    LP(32, common_i2c_error_ratio_read, P(kBus[5])),
    LP(33, common_i2c_error_ratio_read, P(kBus[6])),
    LP(34, common_i2c_error_ratio_read, P(kBus[7])),
    PLAIN(35, common_sel_level_read),
    LP(36, common_ambient_stat_read, P(kAmbient)),
    LP(37, common_threshold_limit_uc_unr_read, P(kAmbientSensor)),
    S(38, N, N, cpu_stat_read, N, N, N, N, P(kCpuStatus), N, "System"),
    PLAIN(39, common_total_power_limit_exceed_read),
    S(40, N, N, psu_redundancy_stat_read, P(kPsuRedundancy), N, N, P(kPollStatus), P(kPlain), N, N),
    S(41, N, N, psu_config_stat_read, N, N, N, P(kPollStatus), P(kPlain), N, N),
    PLAIN(42, N),
    S(43, N, N, psu_std_stat_read, P(kPsuStdFanLightpath), N, N, N, P(kPlain), P(kGroup3), N),
    S(44, N, N, psu_stat_read, P(kPsuStat[0]), N, N, P(kPollStatus), P(kPlain), N, N),
    S(45, N, N, psu_stat_read, P(kPsuStat[1]), N, N, P(kPollStatus), P(kPlain), N, N),
    PLAIN(46, common_power_level_status_read),
    LP(47, common_pstate_throttle_read, P(kThrottle)),
    PLAIN(48, N),
    S(49, N, N, fan_sys_stat_read, P(kSysFanStat[0]), N, N, P(kPollFans), P(kSysFan), P(kGroup1), N),
    S(50, N, N, fan_sys_stat_read, P(kSysFanStat[1]), N, N, P(kPollFans), P(kSysFan), P(kGroup1), N),
    S(51, N, N, fan_sys_stat_read, P(kSysFanStat[2]), N, N, P(kPollFans), P(kSysFan), P(kGroup1), N),
    S(52, N, N, fan_psu_std_stat_read, P(kPsuStdFanStat), N, N, P(kPollStatus), P(kPsuFan), P(kGroup1), N),
    S(53, N, N, fan_psu_stat_read, P(kPsuFanStat[0]), N, N, P(kPollStatus), P(kPsuFan), P(kGroupB1), N),
    S(54, N, N, fan_psu_stat_read, P(kPsuFanStat[1]), N, N, P(kPollStatus), P(kPsuFan), P(kGroupB1), N),
    PLAIN(55, watchdog_read),
    LP(56, common_housing_open_read, P(kHousingGpio)),
    PLAIN(57, cpu_detection_lightpath_read),
    PLAIN(58, common_me_status_read),
    PLAIN(59, common_torq_request_read),
    S(60, N, N, common_i2c_status_read, P(kBus[0]), N, N, N, N, P(kGroup2), N),
    S(61, N, N, common_i2c_status_read, P(kBus[1]), N, N, N, N, P(kGroup2), N),
    S(62, N, N, common_i2c_status_read, P(kBus[2]), N, N, N, N, P(kGroup2), N),
    S(63, N, N, common_i2c_status_read, P(kBus[3]), N, N, N, N, P(kGroup2), N),
    S(64, N, N, common_i2c_status_read, P(kBus[4]), N, N, N, N, P(kGroup2), N),
    S(65, N, N, common_i2c_status_read, P(kBus[5]), N, N, N, N, P(kGroup2), N),
    S(66, N, N, common_i2c_status_read, P(kBus[6]), N, N, N, N, P(kGroup2), N),
    S(67, N, N, common_i2c_status_read, P(kBus[7]), N, N, N, N, P(kGroup2), N),
    PLAIN(68, common_config_backup_read),
    S(69, N, N, fan_presence_read, P(kFanFitted), N, N, N, P(kFanPresence), P(kGroup3), N),
    S(70, N, N, fan_presence_read, P(kFanFitted), N, N, N, P(kFanPresence), P(kGroup3), N),
    S(71, N, N, fan_presence_read, P(kFanFitted), N, N, N, P(kFanPresence), P(kGroup3), N),
    S(72, N, N, psu_presence_red_read, N, N, N, N, P(kPlain), P(kGroup3), N),
    S(73, N, N, psu_presence_std_read, N, N, N, N, P(kPlain), P(kGroup3), N),
    S(74, N, N, psu_presence_red_read, N, N, N, N, P(kPlain), P(kGroup3), N),
    S(75, N, N, psu_presence_red_read, N, N, N, N, P(kPlain), P(kGroup3), N),
    S(76, N, N, psu_presence_red_read, N, N, N, N, P(kPlain), P(kGroup3), N),
    S(77, N, N, psu_presence_red_read, N, N, N, N, P(kPlain), P(kGroup3), N),
    PLAIN(78, common_power_level_presence_read),
    LP(79, common_availability_lightpath_read, P(kSensor[S36])),
    LP(80, cpu_lightpath_read, P(kSensor[S38])),
    LP(81, common_dimm_lightpath_read, P(kDimmIndex[0])),
    LP(82, common_dimm_lightpath_read, P(kDimmIndex[1])),
    LP(83, common_dimm_lightpath_read, P(kDimmIndex[2])),
    LP(84, common_dimm_lightpath_read, P(kDimmIndex[3])),
    LP(85, fan_sys_lightpath_read, P(kSensor[S49])),
    LP(86, fan_sys_lightpath_read, P(kSensor[S50])),
    LP(87, fan_sys_lightpath_read, P(kSensor[S51])),
    LP(88, fan_psu_lightpath_read, P(kSensor[S52])),
    LP(89, fan_psu_lightpath_read, P(kSensor[S53])),
    LP(90, fan_psu_lightpath_read, P(kSensor[S54])),
    PLAIN(91, common_battery_lightpath_read),
    S(92, N, N, common_summary_lightpath_read, P(kSummaryVolt), N, N, N, N, N, "Volt"),
    S(93, N, N, common_summary_lightpath_read, P(kSummaryTemp), N, N, N, N, N, "Temp"),
    PLAIN(94, common_bbu_lightpath_read),
    LP(95, psu_redundancy_lightpath_read, P(kSensor[S40])),
    LP(96, psu_config_lightpath_read, P(kSensor[S41])),
    LP(97, psu_std_lightpath_read, P(kSensor[S43])),
    LP(98, psu_lightpath_read, P(kPsuLightpath[0])),
    LP(99, psu_lightpath_read, P(kPsuLightpath[1])),
    LP(100, common_power_level_lightpath_read, P(kSensor[S46])),
    PLAIN(101, common_pci_lightpath_read),
    PLAIN(102, common_pci_lightpath_read),
    PLAIN(103, common_pci_lightpath_read),
    PLAIN(104, common_pci_lightpath_read),
    LP(105, common_hdd_raid_lightpath_read, P(kAllControllers)),
    PLAIN(106, common_hdd_lightpath_read),
    DRIVE_SLOT(107), DRIVE_SLOT(108), DRIVE_SLOT(109), DRIVE_SLOT(110), DRIVE_SLOT(111), DRIVE_SLOT(112),
    DRIVE_SLOT(113), DRIVE_SLOT(114), DRIVE_SLOT(115), DRIVE_SLOT(116), DRIVE_SLOT(117), DRIVE_SLOT(118),
    DRIVE_SLOT(119), DRIVE_SLOT(120), DRIVE_SLOT(121), DRIVE_SLOT(122), DRIVE_SLOT(123), DRIVE_SLOT(124),
    DRIVE_SLOT(125), DRIVE_SLOT(126), DRIVE_SLOT(127), DRIVE_SLOT(128), DRIVE_SLOT(129), DRIVE_SLOT(130),
    PLAIN(131, common_last_lightpath_read),
    PLAIN(132, common_last_lightpath_read),
    LP(133, common_me_lightpath_read, P(kSensor[S58])),
    PLAIN(134, torq_lightpath_read),
    PLAIN(135, dev_empty_function),
    PLAIN(136, common_local_monitor_read),
    PLAIN(137, common_power_button_override_read),
    PLAIN(138, common_nmi_read),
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
    STORAGE(DEV_STORAGE_RECORD, 10, kRegionEeprom, kEepromA2),
    STORAGE(DEV_STORAGE_RECORD, 11, kRegionEeprom, kEepromA0),
    STORAGE(DEV_STORAGE_RECORD, 12, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 13, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 14, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 15, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 16, kRegionSmall, kEepromBp[0]),
    STORAGE(DEV_STORAGE_RECORD, 17, kRegionSmall, kEepromBp[1]),
    STORAGE(DEV_STORAGE_RECORD, 18, kRegionSmall, kEepromBp[2]),
    STORAGE(DEV_STORAGE_RECORD, 19, kRegionSmall, kEepromBp[3]),
    STORAGE(DEV_STORAGE_RECORD, 20, kRegionSmall, kEepromBp[4]),
    STORAGE(DEV_STORAGE_RECORD, 21, kRegionSmall, kEepromBp[5]),
    STORAGE(DEV_STORAGE_RECORD, 22, kRegionSmall, kEepromBp[6]),
    STORAGE(DEV_STORAGE_RECORD, 23, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_RECORD, 24, kRegionFlash, kFlash0),
    STORAGE(DEV_STORAGE_FILE, 0, kRegionMac[0], kPathMac),
    STORAGE(DEV_STORAGE_FILE, 1, kRegionMac[1], kPathMac),
    STORAGE(DEV_STORAGE_FILE, 2, kRegionMac[2], kPathMac),
    STORAGE(DEV_STORAGE_FILE, 3, kRegionMac[3], kPathMac),
    STORAGE(DEV_STORAGE_FILE, 192, kRegionWebKey, kPathWebKey),
    STORAGE(DEV_STORAGE_FILE, 193, kRegionWebCert, kPathWebCert),
    STORAGE(DEV_STORAGE_FILE, 194, kRegionWebCert, kPathWebCa),
    TERMINATOR,
};

// Number of real rows. The trailing TERMINATOR is subtracted, so code that walks the table by
// count never reaches it.
const int g_device_tbl_count = sizeof g_device_tbl / sizeof g_device_tbl[0] - 1;
// Pins the table size at 173 entries. Adding or removing any row means updating this number, or
// the build stops.
static_assert(sizeof g_device_tbl / sizeof g_device_tbl[0] == 173, "172 rows and the terminator");

// Writes the redundancy answer to *out in every case, even when it is 0xFF. A value of 0xFF is
// reported as QMV_BAD_ARGS, so a caller should check the return value before trusting *out.
int board_redundant_psu_query(uint8_t* out) {
  *out = Update_HasSystemRedundantPSUs();
  return *out == 0xFF ? QMV_BAD_ARGS : QMV_OK;
}

// Sensor numbers other code can name without repeating the literal. Row 13 of the table is the
// common_vbatt_read entry.
const u8 kBatterySensor = 13;
const u8 kTorqStateSensor = 68;

namespace {

// Register read by helperCheckLowNoiseMode. If it can't be read, or its bit 0 is set, the cached
// g_low_noise is returned instead of recomputing.
constexpr u32 kRegPostState = 261;

// Drive backplanes per configuration variant: controllers of four slots each on bus 4.
struct Backplane {
  // variant is the configuration variant the backplane belongs to, and 0 ends the table. slots is
  // the number of consecutive drive slots starting at the 1-based slot first. bus and addr are the
  // I2C bus and address of the controller. reserved is passed through unchanged to
  // IF_SDR_Set_OobHddCtrlInfo.
  u8 variant, slots, reserved, first, bus, addr;
};
// Rows of one variant must be adjacent, because for_variant_backplanes stops at the first
// non-matching row after a match. For example, variant 3 covers three controllers with slots 1-4,
// 5-8 and 9-12. The all-zero row stops the walk.
constexpr Backplane kBackplanes[] = {
    {1, 4, 1, 1, 4, 0xB0},
    {2, 4, 1, 1, 4, 0xB0}, {2, 4, 1, 5, 4, 0xB8},
    {3, 4, 1, 1, 4, 0xB0}, {3, 4, 1, 5, 4, 0xB8}, {3, 4, 1, 9, 4, 0xBA},
    {4, 4, 1, 1, 4, 0x10}, {4, 4, 1, 5, 4, 0x12},
    {5, 4, 1, 1, 4, 0x10}, {5, 4, 1, 5, 4, 0x12}, {5, 4, 1, 9, 4, 0x20}, {5, 4, 1, 13, 4, 0x22},
    {6, 4, 1, 1, 4, 0x10}, {6, 4, 1, 5, 4, 0x12}, {6, 4, 1, 9, 4, 0x20}, {6, 4, 1, 13, 4, 0x22},
    {6, 4, 1, 17, 4, 0x30}, {6, 4, 1, 21, 4, 0x32},
    {7, 4, 1, 1, 4, 0x10}, {7, 4, 1, 5, 4, 0x12}, {7, 4, 1, 9, 4, 0x20}, {7, 4, 1, 13, 4, 0x22},
    {7, 4, 1, 17, 4, 0xBA},
    {8, 4, 1, 1, 4, 0xB0}, {8, 4, 1, 5, 4, 0xB8}, {8, 4, 1, 9, 4, 0x30}, {8, 4, 1, 13, 4, 0x32},
    {9, 4, 1, 1, 4, 0xB0},
    {10, 4, 1, 1, 4, 0x10}, {10, 4, 1, 5, 4, 0x12},
    {0, 0, 0, 0, 0, 0},
};

// Fan failure bits: system fans by entity instance, 12 and 13 the supplies' fans, 15 the
// standard supply's fan.
u16 g_fan_failures;
// Filled by the first fan_presence_read call from configuration_variant and never refreshed
// afterwards.
int g_fan_variant = -2;   // -2: not yet read
// Last value read from read_enforce_max_fan. When it equals 1, UpdateFanCtrlMode chooses mode 254
// (variants 1 and 4) or 255 (all other variants).
u32 g_enforce_max_fan;
// Result of the last full low-noise evaluation. It is returned unchanged whenever the POST
// register check skips the evaluation.
u8 g_low_noise;

// Every read function below dereferences ctx->out, so each one rejects a call without an output
// before touching it.
bool has_out(const Ctx* ctx) { return ctx && ctx->out; }

// Calls fn for each backplane of the given variant, in table order. An unknown variant, including
// 0, makes no calls.
template <class Fn>
void for_variant_backplanes(int variant, Fn fn) {
  // Once a run of matching rows has been seen, the first different variant ends the loop without
  // scanning the rest of the table.
  bool matched = false;
  for (const Backplane* b = kBackplanes; b->variant; ++b) {
    if (b->variant == variant) {
      matched = true;
      fn(*b);
    } else if (matched) {
      break;
    }
  }
}

// Decides between RAID and backplane drives and publishes a slot presence bitmap under index 2.
// Called from lib_init and from every torq_read poll made while power state is 1.
void update_drive_presence(Ctx* ctx) {
  u8 raid = 0;
  // A failed RAID query counts as "no RAID", so control falls through to probing the backplanes.
  if (IF_HDD_RAID_GetPresence_call(ctx, 0, &raid) == 0 && raid) {
    g_drive_mode = DRIVES_RAID;
    static const u8 kNone[6] = {};
    // In RAID mode an all-zero six-byte mask is published, so no backplane slot appears present.
    IF_SDR_Set_PresenceMask_Array(ctx, 2, kNone, sizeof kNone);
    return;
  }
  g_drive_mode = DRIVES_BACKPLANE;
  // 16 bytes give 128 slot bits. The largest variant here (variant 6) reaches slot 24.
  u8 mask[16] = {};
  for_variant_backplanes(configuration_variant(ctx), [&](const Backplane& b) {
    const u8 zero = 0;
    u8 answer;
    // Writes a single 0 byte and reads one byte back. Only the success of the transfer matters,
    // since the answered byte is never examined. A controller that fails to answer leaves its
    // slots cleared.
    if (IF_I2C_call(ctx, b.bus, b.addr, 1, &zero, 1, &answer) != 0) return;
    // Marks bits first through first+slots-1. For example, variant 2 with both controllers
    // answering sets bits 1 to 8.
    for (unsigned s = b.first; s < b.first + b.slots; ++s) bit_array_set_bit(mask, sizeof mask, s, 1);
  });
  IF_SDR_Set_PresenceMask_Array(ctx, 2, mask, sizeof mask);
}

// Maps the fan test helper's code to a library status: 0 gives QMV_OK, 6 gives QMV_NOT_AVAILABLE,
// and anything else gives QMV_ERROR.
int fan_result(int r) { return r == 0 ? QMV_OK : r == 6 ? QMV_NOT_AVAILABLE : QMV_ERROR; }

// Latches a failure bit when bit 3 (value 8) of the output state is set. The bit is never cleared
// here; only fan_lightpath clears it. The caller must already have checked ctx->out.
void note_fan_failure(const Ctx* ctx, unsigned bit) {
  if (ctx->out->state & 8) g_fan_failures |= static_cast<u16>(1u << bit);
}

// Lightpath of a fan: condition mapping once the system has run for a while, else the row's
// own state with its failure bit.
int fan_lightpath(DeviceContext* ctx, const u8* arg, u16 a, unsigned failure_bit) {
  // The value a is 42 for system fans and 10 for supply fans. The failure bit plays no part on
  // this path.
  if (helper_IsSystemOnSinceResetCycles(ctx, 8)) return helper_CondxToLp(ctx, arg[0], a, 4, 33, 1, 1, arg, 1, 8);
  u16 state = ctx->out->state;
  sensor_state(ctx, own_sensor(ctx), &state);
  if (state & 1)
    g_fan_failures &= static_cast<u16>(~(1u << failure_bit));
  else if (g_fan_failures & (1u << failure_bit))
    state = 2;
  // Whatever IF_SDR_Status_to_LP writes into scratch is discarded; only the computed state is
  // stored back into ctx->out.
  SensorOutput scratch = {};
  IF_SDR_Status_to_LP(ctx, &scratch, state, 4, 2, 1, 1, 0, nullptr, 0, 0);
  ctx->out->state = state;
  return QMV_OK;
}

// The duty cycle starts at preset and is recomputed by the cooling calculation from input. The
// result is applied to PWM channel pwm. Callers ignore the returned status.
int pwm_from(Ctx* ctx, u8 input, u8 pwm, u8 preset) {
  u8 duty = preset;
  IF_COOLING_CalcPWM_call(ctx, &duty, input, 1);
  return IF_PWM_SetDutyCycle_call(ctx, pwm, duty);
}

}  // namespace

// Starts from 1 (low noise allowed) and clears it on any disqualifier. These are: a PCI match
// query that fails or finds any card; RAID drives; or, in backplane mode, a failed presence check,
// no match, zero drives, more than 2 drives on variant 1, or more than 4 drives on variant 4. For
// example, variant 1 with 3 drives gives 0. The outcome also becomes the new cached value.
int helperCheckLowNoiseMode(Ctx* ctx, int variant) {
  u32 post = 0;
  if (!read_register(ctx, kRegPostState, &post) || (post & 1)) return g_low_noise;
  u8 result = 1;
  u16 data = 0;
  u8 cards = 0;
  if (helper_GetPCIMatchInfo(ctx, 255, 0, &data, &cards) != QMV_OK || cards != 0) result = 0;
  // When g_drive_mode is neither RAID nor backplane, only the PCI check applies.
  if (g_drive_mode == DRIVES_RAID) {
    result = 0;
  } else if (g_drive_mode == DRIVES_BACKPLANE) {
    u8 met = 0, count = 0;
    if (IF_HDD_P89LPC920_CheckHDDPresence_call(ctx, 3, &met, &count) != 0 || !met || !count ||
        (variant == 1 && count > 2) || (variant == 4 && count > 4))
      result = 0;
  }
  g_low_noise = result;
  return result;
}

// Returns a fan mode code that torq_read turns into PWM settings. Variants 1 and 4 give 254 when
// max fan is enforced, 11 in low noise mode, and 0 otherwise. Every other variant gives 255 or a
// base value of 251 or 252.
int UpdateFanCtrlMode(Ctx* ctx) {
  u32 enforce;
  // A failed read keeps the previous enforce setting.
  if (read_enforce_max_fan(ctx, &enforce) && enforce != g_enforce_max_fan) {
    log_printf("ConfEnforceMaxFanSpeed changed (0x%X - %d)", 0, enforce);
    g_enforce_max_fan = enforce;
  }
  const int variant = configuration_variant(ctx);
  if (variant == 1 || variant == 4) {
    // Low noise is evaluated even when enforce is 1, so its cache still updates.
    const int low_noise = helperCheckLowNoiseMode(ctx, variant);
    return g_enforce_max_fan == 1 ? 254 : low_noise ? 11 : 0;
  }
  // Variants 2, 3 and 5 to 8 use 252. Variants 9, 10 and any unknown variant use 251.
  const int base = (variant >= 2 && variant <= 8 && variant != 4) ? 252 : 251;
  u16 s86, s87;
  // Sensors 86 and 87 are the lightpath rows of the second and third system fans. If either state
  // is unreadable or has bit 2 set, or max fan is enforced, the result is 255.
  if (!sensor_state(ctx, 86, &s86) || !sensor_state(ctx, 87, &s87) || ((s86 | s87) & 4) || g_enforce_max_fan == 1)
    return 255;
  return base;
}

int tach_read(DeviceContext* ctx, const Prop* args) { return common_tach_read(ctx, args); }

// The first byte of the payload is read as a raw fitted flag. Its polarity is inverted for
// variants 1 and 4 compared with variants 2, 3 and 5 to 10. For any other variant the output state
// is left as it was, yet QMV_OK is returned.
int fan_presence_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  if (g_fan_variant == -2) g_fan_variant = configuration_variant(ctx);
  const int v = g_fan_variant;
  if (v == 2 || v == 3 || (v >= 5 && v <= 10))
    ctx->out->state = p[0] == 0 ? 2 : 1;
  else if (v == 1 || v == 4)
    ctx->out->state = p[0] == 0 ? 1 : 2;
  return QMV_OK;
}

// The entity instance is used as the bit index in the 16-bit g_fan_failures, so 16 or more is
// rejected. The fan's GPIO number is the first payload byte plus 48. A level of 1 is passed to the
// fan test helper as a flag.
int fan_sys_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 1);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 entity = GetEntityInstance(ctx);
  if (entity >= 16) return QMV_ERROR;
  u8 level;
  if (IF_GPIO_Read_call(ctx, static_cast<u16>(p[0] + 48), &level, nullptr, nullptr, nullptr, nullptr) != 0)
    return QMV_ERROR;
  const int r = common_fanstat_fantest_helper(ctx, ctx->out, p[1], 1, level == 1, p[2], 0, nullptr, 0);
  // Runs after the helper has written ctx->out, so it latches the state the helper just produced.
  note_fan_failure(ctx, entity);
  return fan_result(r);
}

// Only entity 0 is accepted. Its failure is latched in bit 15.
int fan_psu_std_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 1);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  if (GetEntityInstance(ctx) != 0) return QMV_ERROR;
  const int r = common_fanstat_fantest_helper(ctx, ctx->out, p[0], 1, 0, p[1], 0, nullptr, 0);
  note_fan_failure(ctx, 15);
  return fan_result(r);
}

// Entity 4 maps to supply index 1 and failure bit 12. Entity 8 maps to index 2 and bit 13.
int fan_psu_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 1);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 entity = GetEntityInstance(ctx);
  if (entity != 4 && entity != 8) return QMV_ERROR;
  const int index = entity / 4;
  // While the supply is still waiting, the call returns before the helper runs, so the failure bit
  // keeps its old value.
  if (psu_waiting(ctx, index, 8)) return QMV_NOT_AVAILABLE;
  const int r = common_fanstat_fantest_helper(ctx, ctx->out, p[0], 0, !psu_present(index), p[2], 1,
                                              const_cast<u8*>(p + 1), 1);
  note_fan_failure(ctx, index == 1 ? 12 : 13);
  return fan_result(r);
}

// Entity instances above 15 are rejected only before the system has been on for 8 reset cycles.
// After that, entity & 15 keeps the shift inside the 16-bit mask. The state is forced to at least
// 1 when its low three bits are clear, then shown on LED group 3 at the entity's index.
int fan_sys_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 entity = GetEntityInstance(ctx);
  if (!helper_IsSystemOnSinceResetCycles(ctx, 8) && entity > 15) return QMV_ERROR;
  const int r = fan_lightpath(ctx, p, 42, entity & 15);
  if (!(ctx->out->state & 7)) ctx->out->state |= 1;
  SetLightpathLED(ctx, 3, entity, ctx->out->state);
  return r;
}

int fan_psu_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 entity = GetEntityInstance(ctx);
  // Entity 0 uses bit 15 and entity 4 uses bit 12. Every other instance falls through to bit 13.
  const unsigned bit = entity == 0 ? 15 : entity == 4 ? 12 : 13;
  const int r = fan_lightpath(ctx, p, 10, bit);
  if (ctx->out->state == 0) ctx->out->state = 1;
  // LED index entity/4 gives 0, 1 or 2 for entities 0, 4 and 8.
  SetLightpathLED(ctx, 5, entity / 4, ctx->out->state);
  return r;
}

// Sends the first payload byte as a register number to address 0xD6 on bus 2, and reads one byte
// straight into the reading.
int mbc_skarn_volt_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  return IF_I2C_call(ctx, 2, 0xD6, 1, p, 1, &ctx->out->reading) == 0 ? QMV_OK : QMV_NOT_AVAILABLE;
}

// The payload holds the bus in p[0], the address in p[1], the current register in p[2], and up to
// five voltage registers in p[3] to p[7], where a 0 register is skipped. Any failed transfer
// returns QMV_NOT_AVAILABLE without touching the reading. For example, two voltage reads of 150
// give a sum of 24.0. With a current of 100, 24 × 100 × 0.0533 = 127.92, which truncates to 127
// and halves to 63. Results above 255 are clamped to 255.
int mbc_skarn_pwr_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 16, 1);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  double sum = 0;
  for (int i = 3; i < 8; ++i) {
    if (p[i] == 0) continue;
    u8 v;
    if (IF_I2C_call(ctx, p[0], p[1], 1, p + i, 1, &v) != 0) return QMV_NOT_AVAILABLE;
    sum += v * 0.08;
  }
  u8 current;
  if (IF_I2C_call(ctx, p[0], p[1], 1, p + 2, 1, &current) != 0) return QMV_NOT_AVAILABLE;
  const unsigned power = static_cast<u16>(sum * current * 0.0533) >> 1;
  ctx->out->reading = power > 255 ? 255 : static_cast<u8>(power);
  return QMV_OK;
}

// Bit 0 of g_cpu_present gates CPU 1 and bit 1 gates CPU 2. An absent CPU reports
// QMV_NOT_AVAILABLE without any bus access.
int mbc_skarn_pwr_cpu1_read(DeviceContext* ctx, const Prop* args) {
  return (g_cpu_present & 1) ? mbc_skarn_pwr_read(ctx, args) : QMV_NOT_AVAILABLE;
}
int mbc_skarn_pwr_cpu2_read(DeviceContext* ctx, const Prop* args) {
  return (g_cpu_present & 2) ? mbc_skarn_pwr_read(ctx, args) : QMV_NOT_AVAILABLE;
}
int cpu1_adc_read(DeviceContext* ctx, const Prop* args) {
  return (g_cpu_present & 1) ? common_adc_read(ctx, args) : QMV_NOT_AVAILABLE;
}
int cpu2_adc_read(DeviceContext* ctx, const Prop* args) {
  return (g_cpu_present & 2) ? common_adc_read(ctx, args) : QMV_NOT_AVAILABLE;
}

// Library set-up, run through the DEV_LIBRARY row. g_cpu_present is cleared before
// update_cpu_presence rebuilds it. Supply records are initialised before the configuration probe,
// and status is read only when g_psu_config is 0.
int lib_init(DeviceContext* ctx, const Prop*) {
  init_board_basics(ctx);
  drive_gpio(ctx, 115, 1);
  g_cpu_present = 0;
  psu_init_records();
  const u8 one = 1;
  IF_CPU_SetFlags_call(ctx, 0, &one, nullptr, nullptr, nullptr, nullptr);
  update_cpu_presence(ctx);
  psu_probe_configuration(ctx);
  if (g_psu_config == 0) psu_update_status(ctx);
  u8 i = 0;
  // Registers the variant's backplane controllers under consecutive indices in table order,
  // starting at 0.
  for_variant_backplanes(configuration_variant(ctx), [&](const Backplane& b) {
    IF_SDR_Set_OobHddCtrlInfo(ctx, i++, b.reserved, b.first, b.bus, b.addr);
  });
  // Clears every remaining slot up to 16. update_drive_presence comes after, so it probes only the
  // controllers just registered.
  for (; i < 16; ++i) IF_SDR_Set_OobHddCtrlInfo(ctx, i, 0, 0, 0, 0);
  update_drive_presence(ctx);
  // Six PWM channels get identical settings, except that channel 1 gets 124 where the others get
  // 255. Twelve tach channels follow, all with the same settings.
  for (u8 pwm = 0; pwm < 6; ++pwm) IF_PWM_SetInfo_call(ctx, pwm, pwm == 1 ? 124 : 255, 1, 0, 0, 0);
  for (u8 tach = 0; tach < 12; ++tach) IF_TACH_SetInfo_call(ctx, tach, 1, 2, 1, 3);
  static const u8 kExpanderConfig[3] = {6, 0, 0};
  // Writes three bytes to address 0xE8 on bus 0 with no read back. The status is ignored.
  IF_I2C_call(ctx, 0, 0xE8, 3, kExpanderConfig, 0, nullptr);
  send_leds(ctx);
  return QMV_OK;
}

// Periodic poll. The cooling fan test runs before UpdateFanCtrlMode chooses a mode. Drive presence
// is refreshed only while power state is 1, so the low-noise check may use the drive mode from an
// earlier poll.
int torq_read(DeviceContext* ctx, const Prop*) {
  common_torq_read(ctx, nullptr);
  send_leds(ctx);
  update_cpu_presence(ctx);
  if (helper_GetPowerState(ctx) == 1) {
    if (g_cpu_present & 1) IF_NM_Temp_Refresh_call(ctx, 0, 0xFFFF);
    update_drive_presence(ctx);
  }
  // A pending system reset error is consumed exactly once. It clears both that flag and
  // PE_FIRST_POLL before the power call is made.
  if (g_persistent_errors & PE_SYSTEM_RESET) {
    g_persistent_errors &= static_cast<u8>(~(PE_SYSTEM_RESET | PE_FIRST_POLL));
    IF_SYSTEM_Power_call(ctx, 1, 12);
  }
  poll_memory_errors(ctx);
  psu_probe_configuration(ctx);
  psu_update_status(ctx);
  IF_COOLING_FanTest_call(ctx, nullptr, 30, 14, 4);
  const int mode = UpdateFanCtrlMode(ctx);
  // Mode 0 or 11 drives channel 0 from an input equal to the mode. Mode 251 drives channel 4 from
  // input 4 and channel 1 from input 7, while 252 uses input 13 for channel 1. Mode 254 forces
  // channel 0 to 255, and 255 forces channels 4 and 1 to 255. Any other value leaves the PWM
  // outputs untouched.
  g_fan_mode = static_cast<u32>(mode);
  switch (mode) {
    case 0:
    case 11:
      pwm_from(ctx, static_cast<u8>(mode), 0, 255);
      break;
    case 251:
      pwm_from(ctx, 4, 4, 255);
      pwm_from(ctx, 7, 1, 255);
      break;
    case 252:
      pwm_from(ctx, 4, 4, 255);
      pwm_from(ctx, 13, 1, 255);
      break;
    case 254:
      IF_PWM_SetDutyCycle_call(ctx, 0, 255);
      break;
    case 255:
      IF_PWM_SetDutyCycle_call(ctx, 4, 255);
      IF_PWM_SetDutyCycle_call(ctx, 1, 255);
      break;
    default:
      break;
  }
  // The supply fans follow the supply configuration. Configuration 1 drives PWM channel 3 from
  // input 3. Configuration 0 computes a duty from input 10, starting at 100, and hands it to
  // psu_set_fans.
  if (g_psu_config == 1) {
    pwm_from(ctx, 3, 3, 255);
  } else if (g_psu_config == 0) {
    u8 duty = 100;
    IF_COOLING_CalcPWM_call(ctx, &duty, 10, 1);
    psu_set_fans(ctx, duty);
  }
  u8 reduction = psu_power_reduction();
  IF_NM_SetCpuPowerLimit_call_extended(ctx, &reduction);
  // A power-on event clears the NMI and watchdog errors. A system reset event replaces the whole
  // error mask with PE_FIRST_POLL alone. Both restart the supply timers.
  if (gPowerOnEvent) {
    gPowerOnEvent = 0;
    g_persistent_errors &= static_cast<u8>(~(PE_NMI | PE_WATCHDOG));
    psu_restart_timers(ctx);
  }
  if (gPowerOffEvent) gPowerOffEvent = 0;
  if (gSystemResetEvent) {
    gSystemResetEvent = 0;
    g_persistent_errors = PE_FIRST_POLL;
    psu_restart_timers(ctx);
  }
  IF_DEBUG_Migration_call(ctx);
  // Cleared last, so everything earlier in this poll still sees the first-poll flag as it was on
  // entry.
  g_first_poll = 0;
  return QMV_OK;
}
