// Device functions and board functions that the device tables bind, and the board
// services the library-side interfaces call.
#pragma once
#include "qmv_sys.h"

// Device functions of the board families (their own code per family).
#define QMV_BOARD_DEVICE_FUNCTIONS(X) \
  X(lib_init) X(torq_read) X(cpu_temp_read) X(dimm_channel_temperature_read) X(pilot_volt_read) \
  X(tach_read) X(cpu_stat_read) X(psu_std_stat_read) X(fan_sys_stat_read) X(fan_psu_std_stat_read) \
  X(watchdog_read) X(cpu_detection_lightpath_read) X(fan_presence_read) X(psu_presence_std_read) \
  X(cpu_lightpath_read) X(fan_sys_lightpath_read) X(fan_psu_lightpath_read) \
  X(common_battery_lightpath_read) X(common_bbu_lightpath_read) X(psu_std_lightpath_read) \
  X(hdd_array_lightpath_read) X(torq_lightpath_read) X(common_nmi_read)

// Device functions every board shares, in the device-function form.
#define QMV_COMMON_DEVICE_FUNCTIONS(X) \
  X(dev_empty_function) X(common_init) \
  X(common_ambient_temp_read) X(common_lm75_temp_read) X(common_adt_temp_read) \
  X(common_cpu_nm_temp_read) X(common_mem_ch_nm_temp_read) X(common_hdd_raid_temp_read) \
  X(common_adc_read) X(common_vbatt_read) X(common_tach_read) X(common_i2c_error_ratio_read) \
  X(common_sel_level_read) X(common_pstate_throttle_read) \
  X(common_ambient_stat_read) X(common_i2c_presence_read) X(common_i2c_status_read) \
  X(common_threshold_limit_uc_unr_read) X(common_total_power_limit_exceed_read) \
  X(common_config_backup_read) X(common_BIOS_BSPBR_read) X(common_power_level_status_read) \
  X(common_power_level_presence_read) X(common_system_state_read) X(common_watchdog_read) \
  X(common_torq_request_read) X(common_housing_open_read) X(common_power_button_override_read) \
  X(common_local_monitor_read) X(common_me_status_read) X(common_pre_presence_sdr_check) \
  X(common_pre_ambient_extop_check) X(force_presence_available) X(force_presence_absent) \
  X(force_lightpath_ok) X(common_last_status_read) X(common_torq_read) \
  X(common_availability_lightpath_read) X(common_power_level_lightpath_read) \
  X(common_me_lightpath_read) X(common_BIOS_BSPBR_lightpath_read) X(common_last_lightpath_read) \
  X(common_zarm_lightpath_read) X(common_summary_lightpath_init) X(common_summary_lightpath_read) \
  X(common_dimm_lightpath_read) X(common_pci_lightpath_read) X(common_hdd_raid_lightpath_read) \
  X(common_hdd_lightpath_read) X(common_hdd_raid_array_lightpath_read) \
  X(common_hdd_P89LPC920_array_lightpath_read) X(common_hdd_empty_array_lightpath_read) \
  X(common_storage_read_function) X(common_storage_write_function)

// Device functions of board family 3863 only (its power supplies on PMBus).
#define QMV_3863_DEVICE_FUNCTIONS(X) \
  X(PMBus_temperature_1_read) X(PMBus_temperature_2_read) X(PMBus_fan_speed_1_read) \
  X(psu_power_watt_read) X(total_power_watt_read) X(total_power_out_watt_read) \
  X(psu_redundancy_stat_read) X(psu_config_stat_read) X(psu_stat_read) X(fan_psu_stat_read) \
  X(psu_presence_red_read) X(psu_redundancy_lightpath_read) X(psu_config_lightpath_read) \
  X(psu_lightpath_read) X(pre_check_psu_presence)

#define QMV_DECLARE_DEVICE_FN(name) QMV_EXPORT int name(DeviceContext* ctx, const Prop* args);
QMV_BOARD_DEVICE_FUNCTIONS(QMV_DECLARE_DEVICE_FN)
QMV_COMMON_DEVICE_FUNCTIONS(QMV_DECLARE_DEVICE_FN)
QMV_3863_DEVICE_FUNCTIONS(QMV_DECLARE_DEVICE_FN)

// Present input power of the supplies, in watts.
QMV_EXPORT int helper_GetCurrentSystemPower(uint16_t* watts);
// SDR debug command line: argument count, argument vector, output stream (a FILE*).
QMV_EXPORT int SysIf_SDRDBG_DefaultFunc(int argc, void* argv, int size, void* stream);
#if QMV_FAMILY == 3863
// 1 redundant supplies, 0 standard supply, 255 unknown.
QMV_EXPORT uint8_t Update_HasSystemRedundantPSUs(void);
#endif

// Board answer to the host's redundant-supply query: 0 with *out set, or 4.
int board_redundant_psu_query(uint8_t* out);
