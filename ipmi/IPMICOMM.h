// The command layer: every IPMI command of the tool, with repetitions and IPMB bridging,
// the device identity and the platform classification.
#pragma once
#include <cstdint>
#include <cstdio>

#include "IPMITRANSPORT.h"

// Result words of the command layer itself (the transport's are in IPMIInterface.h).
enum : uint16_t {
    IPMI_ERR_NO_MEMORY = 0x7000,
    IPMI_ERR_NOT_A_SENSOR = 0x7001,
    IPMI_ERR_FRU_DEVICE_TYPE = 0x7002,
    IPMI_ERR_NOT_A_FRU_LOCATOR = 0x7003,
    IPMI_ERR_FILE = 0x7004,
    IPMI_ERR_NOT_SUPPORTED = 0x7005,
    IPMI_ERR_SDR_TABLE_FULL = 0x7006,
    IPMI_ERR_BUFFER_FULL = 0x7007,
    IPMI_ERR_BRIDGE_RESPONSE = 0x7100,
};

// Waits between repetitions and polls go through this hook, so tests need not wait.
extern void (*IpmiSleepMs)(uint32_t milliseconds);

// The Get Device ID response in its wire layout.
struct IPMI_DEVICE_ID {
    uint8_t DeviceId;
    uint8_t DeviceRevision;       // bit 7 provides device SDRs, bits 0-3 revision
    uint8_t FirmwareRevision1;    // bit 7 device available, bits 0-6 major revision
    uint8_t FirmwareRevision2;    // minor revision, BCD
    uint8_t IpmiVersion;          // bits 0-3 major, bits 4-7 minor
    uint8_t AdditionalDeviceSupport;
    uint8_t ManufacturerIdBytes[3];
    uint8_t ProductIdBytes[2];
    uint8_t AuxFirmwareRevision[4];  // FFFFFFFFh when the BMC did not send it

    IPMI_DEVICE_ID();
    bool IsValid() const;
    const char* sFirmwareRevision() const;
    uint8_t MinorFirmwareRevision() const;
    uint32_t ManufacturerId() const;
    uint16_t ProductId() const;
    uint16_t SysId() const;
    const char* sSysId() const;
    const char* sAuxFWRevInfo() const;
    void Dump(uint16_t bmcAddress) const;
    void SCD(FILE* file, const char* keyPrefix) const;
};
static_assert(sizeof(IPMI_DEVICE_ID) == 15, "Get Device ID response layout");

// Platform name of a platform number ("Unknown" outside the table).
const char* SysIdName(uint16_t sysId);
// Platform number of a manufacturer, device ID and product ID (0 when none matches).
uint16_t ClassifyPlatform(uint32_t manufacturerId, uint8_t deviceId, uint16_t productId);

// 16 GUID bytes as the BMC returns them; all FFh means none.
struct IPMI_GUID {
    uint8_t Bytes[16];

    IPMI_GUID();
    bool Valid() const;
    const char* sGuid() const;
};
static_assert(sizeof(IPMI_GUID) == 16, "GUID layout");

class CIPMI_COMM {
public:
    IPMI_DEVICE_ID DeviceId;
    uint16_t SysId;
    uint16_t SavedAcpiState;  // FFFFh: none saved

    explicit CIPMI_COMM(IPMI_TRANSPORT& transport);
    ~CIPMI_COMM();
    CIPMI_COMM(const CIPMI_COMM&) = delete;
    CIPMI_COMM& operator=(const CIPMI_COMM&) = delete;

    // The command to the BMC itself.
    uint16_t ExecuteCommand(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                            uint8_t* buffer);
    // The command to an IPMB address; repeated while the BMC reports a passing condition.
    uint16_t ExecuteCommand(uint16_t target, uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                            uint16_t* length, uint8_t* buffer);
    uint16_t ExecuteCommandIpmb(uint16_t target, uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                uint16_t* length, uint8_t* buffer);

    // True when the platform number is one of the listed ones (the list ends with 0).
    bool IsSysId(uint16_t number, ...) const;

    uint16_t GetDeviceID(uint16_t target, IPMI_DEVICE_ID* record);
    uint16_t ChassisControl(uint8_t control);
    uint16_t ColdReset();
    uint16_t WarmReset();
    uint16_t StopWatchdogTimer();
    uint16_t GetPOHCounter(uint32_t* minutes);
    static const char* sPOHCounter(uint32_t minutes);
    uint16_t GetChassisStatus(uint8_t* buffer);
    uint16_t ChassisIdentify(uint8_t interval);
    uint16_t SetPowerRestorePolicy(uint8_t policy);
    uint16_t GetDeviceGUID(IPMI_GUID* guid);
    uint16_t GetSystemGUID(IPMI_GUID* guid);
    uint16_t EnableMessageChannelReceive();
    uint16_t SetACPIPowerState(uint8_t system, uint8_t device);
    uint16_t GetACPIPowerState(uint8_t* system, uint8_t* device);

private:
    IPMI_TRANSPORT& Transport;

    uint16_t Simple(uint16_t netFnLun, uint8_t cmd, const uint8_t* request, uint16_t reqLength,
                    uint16_t room, uint8_t* response = nullptr, uint16_t* responseLength = nullptr);
};
