// Blade-chassis records: what the chassis management firmware reports through the BMC about
// the server blade, the management blades, power supplies, fans, temperature sensors,
// intrusion sensors, switch blades, the KVM blade and the micro-BMCs on the chassis IPMB.
// The caller owns a record; the reading methods of CIPMI_COMM fill it anew on every call.
#pragma once
#include <cstdint>

#include "IPMICOMM.h"

// Table sizes of the largest chassis; a record's count says how many entries are in use.
constexpr unsigned kOstrelMaxNics = 12;
constexpr unsigned kOstrelVersionDevices = 5;     // onboard LAN, mezzanine cards 1-4
constexpr unsigned kOstrelMaxPowerSupplies = 6;
constexpr unsigned kOstrelMaxFans = 48;
constexpr unsigned kOstrelMaxTemperatures = 24;
constexpr unsigned kOstrelMaxSwitchBlades = 8;
constexpr unsigned kOstrelMicroBmcs = 18;         // IPMB addresses C0h, C2h, ... E2h
constexpr uint16_t kOstrelNotRead = 0xFFFF;       // a status whose command failed

// Text fields hold at most the number of characters in their name and a terminator.
typedef char OSTREL_TEXT4[4 + 1];
typedef char OSTREL_TEXT20[20 + 1];
typedef char OSTREL_TEXT32[32 + 1];

struct OSTREL_COMM_SERVER_BLADE_INFO {
    uint16_t CPUBladeId;
    uint16_t NICCount;                     // 0-12
    uint8_t NICInfo[kOstrelMaxNics];       // bits 0-3 type, bits 4 and 7 state; FFh not reported
    uint8_t NICMACAddress[kOstrelMaxNics][6];  // six FFh: not reported
    OSTREL_TEXT20 OptionROMBIOSVersion[kOstrelVersionDevices];
    OSTREL_TEXT20 PeripheralDeviceFirmwareVersion[kOstrelVersionDevices];
};

struct OSTREL_COMM_SM_CTRL {
    uint16_t Value[8];
};

struct OSTREL_COMM_MANAGEMENT_BLADE_INFO {
    uint8_t AgentIPAddress[4];
    uint8_t ServiceIPAddress[4];
    uint8_t AgentNetmask[4];
    uint8_t ServiceNetmask[4];
    uint8_t AgentGateway[4];
    OSTREL_TEXT32 AdministrativeURL;
    uint16_t Status[2];
    OSTREL_TEXT20 Designation[2];
    OSTREL_TEXT20 FirmwareVersion[2];
    uint8_t PhysicalAddress0[2][6];        // service LAN
    uint8_t PhysicalAddress1[2][6];        // management LAN; six FFh: not reported
};

struct OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO {
    uint16_t SystemStatus;
    uint16_t Redundancy;
    uint16_t UnitCount;
    uint16_t UnitStatus[kOstrelMaxPowerSupplies];
    OSTREL_TEXT4 UnitFirmwareVersion[kOstrelMaxPowerSupplies];
};

struct OSTREL_COMM_SYSTEM_FAN_INFO {
    uint16_t FanCount;
    uint16_t Status[kOstrelMaxFans];
    OSTREL_TEXT20 Designation[kOstrelMaxFans];
    OSTREL_TEXT20 Identification[kOstrelMaxFans];
    uint16_t CurrentSpeed[kOstrelMaxFans];
    uint16_t NormalMaximumSpeed[kOstrelMaxFans];
    uint16_t CurrentMaximumSpeed[kOstrelMaxFans];
};

struct OSTREL_COMM_SYSTEM_TEMPERATURE_INFO {
    uint16_t SensorCount;
    uint16_t Status[kOstrelMaxTemperatures];
    OSTREL_TEXT20 Designation[kOstrelMaxTemperatures];
    uint16_t UpperWarningLevel[kOstrelMaxTemperatures];
    uint16_t UpperCriticalLevel[kOstrelMaxTemperatures];
    uint16_t CurrentValue[kOstrelMaxTemperatures];
};

struct OSTREL_COMM_SYSTEM_CHASSIS_INFO {
    uint16_t IntrusionStatus[2];
    OSTREL_TEXT20 Designation[2];
};

struct OSTREL_COMM_SWITCH_BLADE_INFO {
    uint16_t BladeCount;
    OSTREL_TEXT32 Name[kOstrelMaxSwitchBlades];
    uint16_t Status[kOstrelMaxSwitchBlades];
    OSTREL_TEXT20 FirmwareVersion[kOstrelMaxSwitchBlades];
    uint8_t PhysicalAddress[kOstrelMaxSwitchBlades][6];
    uint8_t ServicePortPhysicalAddress[kOstrelMaxSwitchBlades][6];
    uint8_t IPAddress[kOstrelMaxSwitchBlades][4];
    OSTREL_TEXT32 AdministrativeURL[kOstrelMaxSwitchBlades];
};

struct OSTREL_COMM_KVM_BLADE_INFO {
    OSTREL_TEXT20 Designation;
    uint8_t MACAddress[6];
};

struct OSTREL_COMM_UBMC_INFO {
    IPMI_DEVICE_ID DeviceId[kOstrelMicroBmcs];  // entry i: IPMB address C0h + 2i
    uint16_t CabinetStatus;                     // bits 0-1 of the I/O module's cabinet sensor

    OSTREL_COMM_UBMC_INFO();
};

// IPMB address of micro-BMC entry i.
constexpr uint16_t OstrelMicroBmcAddress(unsigned i)
{
    return uint16_t(0xC0 + 2 * i);
}
