// Records of the board tables: host descriptors, argument records and storage regions that
// the families' device tables share, and the row shorthands.
#pragma once
#include "table_records.h"

namespace {

// Host descriptors.
constexpr auto kPollFans = desc_u32(7, 0xF2);
// Every record below sits in an unnamed namespace inside a header, so each translation unit that
// includes it gets its own internal copy of each constant.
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
// Kind-2 byte records such as this one, kLm75, kPsu1 and kPsu2 hold two bytes;
// voltage_regulator_temp_read reads a kind-2 payload's first byte as the I2C bus and its second as
// the device address.
constexpr auto kAmbient = arg_bytes(2, 1, 0x9E);
constexpr auto kLm75 = arg_bytes(2, 1, 0x90);
// dimm_channel_temperature_read needs a kind-4 payload whose first byte is 0 and whose second is 0
// or 1. These two records give exactly those, and the second byte chooses which pair of sensor
// addresses is read.
constexpr PropRec<PayBytes> kDimmPair[2] = {arg_bytes(4, 0, 0), arg_bytes(4, 0, 1)};
constexpr auto kPsu1 = arg_bytes(2, 2, 0xB2);
constexpr auto kPsu2 = arg_bytes(2, 2, 0xB0);
// All controllers, drive 0: a request type other than 3 names one drive.
constexpr auto kDriveTempType2 = arg_bytes(6, 0xFF, 0x02, 0);
constexpr auto kDriveTempType0 = arg_bytes(6, 0xFF, 0x00, 0);
constexpr auto kBattery = arg_rec<5>(PayVbatt{3600, 215, 1, 15, 3, {0, 0}});
// Each eight-byte payload is read by pilot_volt_read. It takes a kind-1 record of size 16 and
// copies the first six bytes into three 16-bit words: the ADC channel, then the two words that
// scale the reading. The last two bytes are not read.
constexpr PropRec<PayBytes8> kVoltage[3] = {
    arg_rec<1>(PayBytes8{{0x00, 0x00, 0x10, 0x27, 0x34, 0x08, 0x00, 0x00}}),
    arg_rec<1>(PayBytes8{{0x08, 0x00, 0x8C, 0x0A, 0x34, 0x08, 0x00, 0x00}}),
    arg_rec<1>(PayBytes8{{0x0A, 0x00, 0xE8, 0x03, 0xDC, 0x05, 0x00, 0x00}})};
// In decimal these are 69, 70, 71 and 73, the same numbers that end the kSysFanStat and
// kPsuStdFanStat records.
constexpr PropRec<PayU32> kFanPre[4] = {arg_u32(0x45), arg_u32(0x46), arg_u32(0x47), arg_u32(73)};
// The values are not in index order, so an index into kTach is not the value it selects.
constexpr PropRec<PayU32> kTach[4] = {arg_u32(0), arg_u32(4), arg_u32(1), arg_u32(3)};
constexpr auto kPsuPowerSensors = arg_bytes(1, 23, 24);
// Entry i holds i, for i from 0 to 7.
constexpr PropRec<PayU32> kBus[8] = {arg_u32(0), arg_u32(1), arg_u32(2), arg_u32(3),
                                     arg_u32(4), arg_u32(5), arg_u32(6), arg_u32(7)};
constexpr auto kAmbientSensor = arg_u32(1);
constexpr auto kPsuRedundancy = arg_bytes(1, 44, 45);
// Supply status: the supply's temperatures, then its fan lightpath row.
constexpr auto kPsuStdFanLightpath = arg_u32(88);
constexpr PropRec<PayBytes> kPsuStat[2] = {arg_bytes(1, 6, 8, 89), arg_bytes(1, 7, 9, 90)};
// Same kind and bytes as kDimmPair[0].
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
// The enumerators index kSensor in its own order and are named after the value each entry holds,
// so S40 is 8 and selects arg_u32(40). An entry added to or moved in kSensor needs the same change
// here.
enum { S36, S38, S49, S50, S51, S52, S53, S54, S40, S41, S43, S46, S58 };
constexpr PropRec<PayU32> kDimmIndex[4] = {arg_u32(0), arg_u32(1), arg_u32(2), arg_u32(3)};
// The first values, 44 and 45, are the same pair that kPsuRedundancy holds.
constexpr PropRec<PayBytes> kPsuLightpath[2] = {arg_bytes(1, 44, 53), arg_bytes(1, 45, 54)};
constexpr auto kSummaryVolt = arg_select(3, 0);
constexpr auto kSummaryTemp = arg_select(2, 0);
constexpr auto kAllControllers = arg_u32(0xFF);
constexpr auto kSummaryAmbient = arg_select(1, 1);
// Ten selects with first value 2 and second values 2 through 11; kSummaryTemp uses second value 0
// with the same first value.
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
// Four records that differ only in the first value, which steps by 0x100 from 0x100 to 0x400, the
// same amount as the shared second value.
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

// Macros ignore the namespace they are defined in, and none is undefined. N, S and the row
// shorthands therefore stay defined in every source that includes this header, from this point on.
#define N nullptr
#define S SENSOR
// LP rows take a device function and its argument record, with P(kPlain) in the ninth position.
// PLAIN is the same row with no argument, and DRIVE_SLOT fixes the function to
// hdd_array_lightpath_read with P(kDriveSlot).
#define LP(num, fn, arg) S(num, N, N, fn, arg, N, N, N, P(kPlain), N, N)
#define PLAIN(num, fn) S(num, N, N, fn, N, N, N, N, P(kPlain), N, N)
#define DRIVE_SLOT(num) S(num, N, N, hdd_array_lightpath_read, N, N, N, N, P(kDriveSlot), N, N)

}  // namespace
