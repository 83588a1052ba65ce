// Board family 3863: device table and the board's answer to the host's supply query.
#include "table_records.h"

namespace {

// Host descriptors.
constexpr auto kPollFans = desc_u32(7, 0xF2);
constexpr auto kPollStatus = desc_u32(7, 0xF3);
constexpr auto kPollVolt = desc_u32(7, 0xF6);
constexpr auto kPlain = desc_pair(0x101, 0);
constexpr auto kCpuTemp = desc_pair(1, 0x614);
constexpr auto kDimmTemp = desc_pair(1, 0x808);
constexpr auto kDriveTemp = desc_pair(1, 0xA0A);
constexpr auto kVolt = desc_pair(1, 1);
constexpr auto kFanPresence = desc_pair(1, 6);
constexpr auto kSysFan = desc_pair(1, 7);
constexpr auto kPsuFan = desc_pair(1, 8);
constexpr auto kPower = desc_pair(1, 0xE0E);
constexpr auto kDriveSlot = desc_pair(1, 0x404);
constexpr auto kCpuStatus = desc_pair(0x800101, 0);
constexpr auto kGroup1 = desc_u32(6, 1);
constexpr auto kGroup2 = desc_u32(6, 2);
constexpr auto kGroup3 = desc_u32(6, 3);
constexpr auto kGroupB1 = desc_u32(6, 0xB1);
constexpr auto kFlash0 = desc_u32(8, 0);
constexpr auto kFlash1 = desc_u32(8, 1);

// Argument records.
constexpr auto kAmbientPre = arg_bytes(4, 0xA0, 0xAC);
constexpr auto kAmbient = arg_bytes(2, 1, 0x9E);
constexpr auto kLm75 = arg_bytes(2, 1, 0x90);
constexpr PropRec<PayBytes> kDimmPair[2] = {arg_bytes(4, 0, 0), arg_bytes(4, 0, 1)};
constexpr auto kPsu1 = arg_bytes(2, 2, 0xB2);
constexpr auto kPsu2 = arg_bytes(2, 2, 0xB0);
// All controllers, drive 0: a request type other than 3 names one drive.
constexpr auto kDriveTempType2 = arg_bytes(6, 0xFF, 0x02, 0);
constexpr auto kDriveTempType0 = arg_bytes(6, 0xFF, 0x00, 0);
constexpr auto kBattery = arg_rec<5>(PayVbatt{3600, 215, 1, 15, 3, {0, 0}});
constexpr PropRec<PayBytes8> kVoltage[3] = {
    arg_rec<1>(PayBytes8{{0x00, 0x00, 0x10, 0x27, 0x34, 0x08, 0x00, 0x00}}),
    arg_rec<1>(PayBytes8{{0x08, 0x00, 0x8C, 0x0A, 0x34, 0x08, 0x00, 0x00}}),
    arg_rec<1>(PayBytes8{{0x0A, 0x00, 0xE8, 0x03, 0xDC, 0x05, 0x00, 0x00}})};
constexpr PropRec<PayU32> kFanPre[4] = {arg_u32(0x45), arg_u32(0x46), arg_u32(0x47), arg_u32(73)};
constexpr PropRec<PayU32> kTach[4] = {arg_u32(0), arg_u32(4), arg_u32(1), arg_u32(3)};
constexpr auto kPsuPowerSensors = arg_bytes(1, 23, 24);
constexpr PropRec<PayU32> kBus[8] = {arg_u32(0), arg_u32(1), arg_u32(2), arg_u32(3),
                                     arg_u32(4), arg_u32(5), arg_u32(6), arg_u32(7)};
constexpr auto kAmbientSensor = arg_u32(1);
constexpr auto kPsuRedundancy = arg_bytes(1, 44, 45);
// Supply status: the supply's temperatures, then its fan lightpath row.
constexpr auto kPsuStdFanLightpath = arg_u32(88);
constexpr PropRec<PayBytes> kPsuStat[2] = {arg_bytes(1, 6, 8, 89), arg_bytes(1, 7, 9, 90)};
constexpr auto kThrottle = arg_bytes(4, 0, 0);
constexpr PropRec<PayBytes> kSysFanStat[3] = {arg_bytes(1, 0, 17, 69), arg_bytes(1, 1, 18, 70),
                                              arg_bytes(1, 2, 19, 71)};
constexpr auto kPsuStdFanStat = arg_bytes(1, 20, 73);
constexpr PropRec<PayBytes> kPsuFanStat[2] = {arg_bytes(1, 21, 0, 72), arg_bytes(1, 22, 1, 74)};
constexpr auto kHousingGpio = arg_u32(40);
constexpr auto kFanFitted = arg_u32(1);
constexpr PropRec<PayU32> kSensor[] = {arg_u32(36), arg_u32(38), arg_u32(49), arg_u32(50), arg_u32(51),
                                       arg_u32(52), arg_u32(53), arg_u32(54), arg_u32(40), arg_u32(41),
                                       arg_u32(43), arg_u32(46), arg_u32(58)};
enum { S36, S38, S49, S50, S51, S52, S53, S54, S40, S41, S43, S46, S58 };
constexpr PropRec<PayU32> kDimmIndex[4] = {arg_u32(0), arg_u32(1), arg_u32(2), arg_u32(3)};
constexpr PropRec<PayBytes> kPsuLightpath[2] = {arg_bytes(1, 44, 53), arg_bytes(1, 45, 54)};
constexpr auto kSummaryVolt = arg_select(3, 0);
constexpr auto kSummaryTemp = arg_select(2, 0);
constexpr auto kAllControllers = arg_u32(0xFF);
constexpr auto kSummaryAmbient = arg_select(1, 1);
constexpr PropRec<PayTwoU32> kSummaryTemps[] = {arg_select(2, 2), arg_select(2, 3), arg_select(2, 4),
                                                arg_select(2, 5), arg_select(2, 6), arg_select(2, 7),
                                                arg_select(2, 8), arg_select(2, 9), arg_select(2, 10),
                                                arg_select(2, 11)};
constexpr PropRec<PayTwoU32> kSummaryVolts[3] = {arg_select(3, 14), arg_select(3, 15), arg_select(3, 16)};

// Storage regions.
constexpr auto kRegionSdr = desc_region(0, 0xA000, 1, 0xC0, 0);
constexpr auto kRegionEeprom = desc_region(0, 0x100, 0, 0x0F, 0);
constexpr auto kRegionMbFru = desc_region(0, 0x100, 3, 0x09, 0);
constexpr auto kRegionFlash = desc_region(0, 0x1000, 1, 0xC0, 0);
constexpr auto kRegionWhea = desc_region(0, 0x1000, 2, 0xC1, 0);
constexpr auto kRegionBspbr = desc_region(0, 0x40000, 2, 0xC1, 0);
constexpr auto kRegionSmall = desc_region(0, 0x40, 0, 0x0F, 0);
constexpr auto kRegionSel = desc_region(0, 0x2800, 1, 0xC0, 0);
constexpr PropRec<PayRegion> kRegionMac[4] = {desc_region(0x100, 0x100, 3, 0, 0), desc_region(0x200, 0x100, 3, 0, 0),
                                              desc_region(0x300, 0x100, 3, 0, 0), desc_region(0x400, 0x100, 3, 0, 0)};
constexpr auto kRegionWebKey = desc_region(0, 0x1000, 2, 0, 0);
constexpr auto kRegionWebCert = desc_region(0, 0x1600, 2, 0, 0);
constexpr auto kEepromBoard = desc_eeprom(1, 0xA6);
constexpr auto kEepromA2 = desc_eeprom(2, 0xA2);
constexpr auto kEepromA0 = desc_eeprom(2, 0xA0);
constexpr PropRec<PayBytes> kEepromBp[7] = {desc_eeprom(4, 0xBA), desc_eeprom(4, 0x10), desc_eeprom(4, 0x12),
                                            desc_eeprom(4, 0x20), desc_eeprom(4, 0x22), desc_eeprom(4, 0x30),
                                            desc_eeprom(4, 0x32)};
constexpr auto kPathMbFru = desc_path("$MB_FRU_PATH");
constexpr auto kPathWhea = desc_path("$PLATFORM_PATH/whea_fru.bin");
constexpr auto kPathBspbr = desc_path("$PLATFORM_PATH/bspbr_fru.bin");
constexpr auto kPathMac = desc_path("$MAC_ADDR_PATH");
constexpr auto kPathWebKey = desc_path("$WEB_KEY_PATH");
constexpr auto kPathWebCert = desc_path("$WEB_CERT_PATH");
constexpr auto kPathWebCa = desc_path("$WEB_CA_PATH");

#define N nullptr
#define S SENSOR
#define LP(num, fn, arg) S(num, N, N, fn, arg, N, N, N, P(kPlain), N, N)
#define PLAIN(num, fn) S(num, N, N, fn, N, N, N, N, P(kPlain), N, N)

}  // namespace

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
#define DRIVE_SLOT(num) S(num, N, N, hdd_array_lightpath_read, N, N, N, N, P(kDriveSlot), N, N)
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

const int g_device_tbl_count = sizeof g_device_tbl / sizeof g_device_tbl[0] - 1;
static_assert(sizeof g_device_tbl / sizeof g_device_tbl[0] == 173, "172 rows and the terminator");

int board_redundant_psu_query(uint8_t* out) {
  *out = Update_HasSystemRedundantPSUs();
  return *out == 0xFF ? QMV_BAD_ARGS : QMV_OK;
}
