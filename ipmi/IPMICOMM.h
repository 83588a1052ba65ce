// The command layer: every IPMI command of the tool, with repetitions and IPMB bridging,
// the device identity and the platform classification, the SDR table and the sensors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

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

// Appends a formatted text behind the zero-terminated text in a buffer of size bytes; what
// does not fit is cut off, the text stays terminated. Returns the text's new length.
size_t AppendText(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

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

// One sensor data record in its slot of the SDR table: the raw bytes as the BMC sent them,
// header included (record byte n as the IPMI standard numbers it is Bytes[n-1]). At most 64
// record bytes are kept; the 65th byte only ever takes the terminator of a 16-character name.
struct IPMI_SDR {
    enum : uint8_t {
        FullSensor = 0x01,
        CompactSensor = 0x02,
        EventOnlySensor = 0x03,
        GenericLocator = 0x10,
        FruLocator = 0x11,
        ControllerLocator = 0x12,
        ControllerConfirmation = 0x13,
    };
    static constexpr unsigned kRecordBytes = 64;
    // Longest unit text: base, operator, modifier, rate and "%", with the terminator.
    static constexpr unsigned kUnitTextRoom = 50;

    uint8_t Bytes[kRecordBytes + 1];

    uint8_t Type() const { return Bytes[3]; }
    bool IsSensor() const { return Type() == FullSensor || Type() == CompactSensor; }
    // SDR version 1.5 or later (the version byte holds the major digit in its low nibble).
    bool Version15() const;
    uint32_t RecordKey() const;
    bool IsType11hAndEEPROM() const;
    bool IsType12hWithFRU() const;
    // The ID string, terminated inside the slot (the slot changes); "?" when it has none.
    const char* sIDString();
    // Unit text of a sensor record into text (kUnitTextRoom bytes); empty for other types.
    void DetermineSensorUnits(char* text) const;
    // IPMB address of the controller that answers for the record; bmcAddress stands for
    // the BMC itself.
    uint16_t ControllerAddress(uint16_t bmcAddress) const;
};
static_assert(sizeof(IPMI_SDR) == 65, "SDR slot layout");

// Conversion factors as full sensor records and Get Sensor Reading Factors carry them: M and B
// are 10-bit two's complement (low byte, high bits in bits 7-6 of the next byte), the two
// exponents 4-bit two's complement nibbles.
inline int SignedTenBit(uint8_t low, uint8_t high)
{
    const int value = low | (high & 0xC0) << 2;
    return value >= 512 ? value - 1024 : value;
}

inline int SignedFourBit(unsigned nibble)
{
    nibble &= 0x0F;
    return nibble >= 8 ? int(nibble) - 16 : int(nibble);
}

// The 16-bit sensor state.
enum : uint16_t {
    SENSOR_STATUS_UNKNOWN = 0x8000,
    SENSOR_STATUS_NOT_PRESENT = 0x8001,
    SENSOR_STATUS_SCANNING_DISABLED = 0x8002,
    SENSOR_STATUS_ENTITY_ABSENT = 0x8003,
    SENSOR_STATUS_ENTITY_DISABLED = 0x8004,
    SENSOR_STATUS_NO_RESPONSE = 0x8005,
    SENSOR_STATUS_UNAVAILABLE = 0x8006,
    SENSOR_STATUS_OK = 0x8010,
    SENSOR_STATUS_UNR = 0x8011,
    SENSOR_STATUS_LNR = 0x8012,
    SENSOR_STATUS_UC = 0x8013,
    SENSOR_STATUS_LC = 0x8014,
    SENSOR_STATUS_UNC = 0x8015,
    SENSOR_STATUS_LNC = 0x8016,
    SENSOR_STATUS_EVENT_OFFSET = 0x8020,
};

// Marks a sensor value that was not obtained.
constexpr long double kNoValue = std::numeric_limits<long double>::max();

// Kinds word of BuildSdrList.
enum : uint16_t {
    SDR_LIST_FULL = 0x0001,
    SDR_LIST_COMPACT = 0x0002,
};

// File whose one slot image is appended to the SDR table at start-up (current directory only).
constexpr char kInjectedSdrFile[] = "vestrimo.inj";

// System event log information: the Get SEL Info response in its wire layout.
struct IPMI_SEL_INFO {
    uint8_t Version;               // BCD, low nibble the major digit (51h is 1.5)
    uint8_t EntryBytes[2];
    uint8_t FreeSpaceBytes[2];
    uint8_t AdditionTimeBytes[4];  // most recent addition
    uint8_t EraseTimeBytes[4];     // most recent erase
    uint8_t OperationSupport;      // bit 0 allocation info, 1 reserve, 2 partial add, 3 delete, 7 overflow

    IPMI_SEL_INFO();
    uint16_t Entries() const;
    uint16_t FreeSpace() const;
    uint32_t AdditionTimestamp() const;
    uint32_t EraseTimestamp() const;
    // Entries held plus those that fit into the free space (a record counts 16 bytes at least).
    uint16_t MaxNumberOfEntries(uint16_t recordSize) const;
};
static_assert(sizeof(IPMI_SEL_INFO) == 14, "Get SEL Info response layout");

// The Get SEL Allocation Info response in its wire layout.
struct IPMI_SEL_ALLOCATION_INFO {
    uint8_t PossibleUnitsBytes[2];
    uint8_t UnitSizeBytes[2];
    uint8_t FreeUnitsBytes[2];
    uint8_t LargestFreeBlockBytes[2];
    uint8_t MaxRecordUnits;

    IPMI_SEL_ALLOCATION_INFO();
    uint16_t PossibleUnits() const;
    uint16_t UnitSize() const;
    uint16_t FreeUnits() const;
    uint16_t LargestFreeBlock() const;
    uint16_t RecordSize() const;
};
static_assert(sizeof(IPMI_SEL_ALLOCATION_INFO) == 9, "Get SEL Allocation Info response layout");

// One system event log entry as the BMC returns it. System events (type 02h): 7-8 generator,
// 9 format revision, 10 sensor type, 11 sensor number, 12 direction (bit 7 deassertion) and
// event/reading type, 13-15 event data. OEM with time stamp (C0h-DFh): 7-9 manufacturer, 10-15 data.
struct IPMI_SEL_RECORD {
    uint8_t Bytes[16];

    uint16_t RecordId() const;
    uint8_t RecordType() const { return Bytes[2]; }
    uint32_t Timestamp() const;
    bool IsSystemEvent() const { return Bytes[2] == 0x02; }
    bool HasTimestamp() const { return Bytes[2] == 0x02 || (Bytes[2] >= 0xC0 && Bytes[2] <= 0xDF); }
    uint32_t ManufacturerId() const;
    // Direction/type, sensor type and the event data as ten hex digits, in one static buffer
    // shared by all records.
    const char* sSELEventCode() const;
};
static_assert(sizeof(IPMI_SEL_RECORD) == 16, "SEL entry layout");

// The Get Channel Info response in its wire layout.
struct IPMI_CHANNEL_INFO {
    uint8_t Bytes[9];  // channel, medium, protocol, session support/active sessions, vendor (3), aux (2)

    uint8_t Channel() const { return Bytes[0] & 0x0F; }
    uint8_t ActiveSessions() const { return Bytes[3] & 0x3F; }
    const char* sChannelMediumType() const;
    const char* sChannelProtocolType() const;
    const char* sSessionSupport() const;
};
static_assert(sizeof(IPMI_CHANNEL_INFO) == 9, "Get Channel Info response layout");

// The Get Channel Access response: byte 0 alerting, per-message and user-level
// authentication disabled (bits 5-3) and access mode (bits 2-0); byte 1 privilege limit.
struct IPMI_CHANNEL_ACCESS {
    uint8_t Bytes[2];

    const char* sAccessMode() const;
    const char* sChannelPrivilegeLevelLimit() const;
};
static_assert(sizeof(IPMI_CHANNEL_ACCESS) == 2, "Get Channel Access response layout");

// One user's access on one channel.
struct IPMI_USER_ACCESS {
    uint16_t PrivilegeLevelLimit;  // 0-15
    uint16_t CallbackOnly;
    uint16_t LinkAuthentication;
    uint16_t IpmiMessaging;
};

// A user name as the BMC returns it (16 bytes, not terminated), with a terminator behind.
struct IPMI_USER_NAME {
    char Name[17];
};

// The maker's OEM family. An IPv6 address in network order.
struct IPv6_ADDRESS {
    uint8_t Bytes[16];

    // Eight groups of two "%02X" bytes joined by ':', in a buffer the next call overwrites.
    const char* sAddress() const;
};
static_assert(sizeof(IPv6_ADDRESS) == 16, "IPv6 address layout");

// The BMC's IPv6 configuration, read from its configuration values.
struct IPMI_COMM_VARDEN_IPV6_CONFIG {
    static constexpr unsigned kMaxAddresses = 5;
    uint8_t Present;
    uint8_t Enabled;
    uint8_t AddressCount;
    uint8_t AddressType[kMaxAddresses];
    IPv6_ADDRESS Address[kMaxAddresses];
    uint8_t PrefixLength[kMaxAddresses];
    IPv6_ADDRESS Gateway;
    uint8_t RouterCount;
    IPv6_ADDRESS Router[kMaxAddresses];

    static const char* sAddressType(uint8_t type);
};

// The maker's SDRR version record seen in its SDR slot (slot byte n is Bytes[n]).
struct IPMI_COMM_SILLA_SDRR_VERSION {
    uint8_t Bytes[65];

    uint16_t SdrrId() const { return uint16_t(Bytes[15] | Bytes[16] << 8); }
    uint8_t Major() const { return Bytes[13]; }
    uint8_t Minor() const { return Bytes[12]; }
    // "%04X,%02X.%02X%s": ID, major, minor and the letter when printable; the next call overwrites it.
    const char* sVersion() const;
};
static_assert(sizeof(IPMI_COMM_SILLA_SDRR_VERSION) == sizeof(IPMI_SDR), "SDRR version record is an SDR slot");

class CIPMI_COMM;
struct OSTREL_COMM_SERVER_BLADE_INFO;
struct OSTREL_COMM_SM_CTRL;
struct OSTREL_COMM_MANAGEMENT_BLADE_INFO;
struct OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO;
struct OSTREL_COMM_SYSTEM_FAN_INFO;
struct OSTREL_COMM_SYSTEM_TEMPERATURE_INFO;
struct OSTREL_COMM_SYSTEM_CHASSIS_INFO;
struct OSTREL_COMM_SWITCH_BLADE_INFO;
struct OSTREL_COMM_KVM_BLADE_INFO;
struct OSTREL_COMM_UBMC_INFO;
// What a FRU image reader needs to read through a locator record (see ReadLocatorImage).
struct FRU_LOCATOR_SOURCE {
    CIPMI_COMM* comm;
    IPMI_SDR* locator;
};

class CIPMI_COMM {
public:
    IPMI_DEVICE_ID DeviceId;
    uint16_t SysId;
    uint16_t SavedAcpiState;  // FFFFh: none saved

    // The SDR table: SdrCount slots in use out of SdrCapacity, in repository order, the
    // copies of shared records behind the records read.
    std::unique_ptr<IPMI_SDR[]> Sdr;
    uint16_t SdrCount;
    uint32_t SdrCapacity;

    // System event log: the information and allocation information last read, and the
    // entries read (SelRecordCount of them: fewer than the information's count when the
    // log ended early).
    IPMI_SEL_INFO SelInfo;
    IPMI_SEL_ALLOCATION_INFO SelAllocationInfo;
    std::unique_ptr<IPMI_SEL_RECORD[]> SelRecords;
    uint16_t SelRecordCount = 0;
    // Channels that answered, in channel order (8 slots), and the users from ID 1 on (63 slots).
    uint16_t ChannelCount = 0;
    std::unique_ptr<IPMI_CHANNEL_INFO[]> Channels;
    uint16_t UserCount = 0;
    std::unique_ptr<IPMI_USER_NAME[]> Users;

    static constexpr size_t kSelTextSize = 512;
    static constexpr uint16_t kMaxChannels = 8;
    static constexpr uint16_t kMaxUsers = 63;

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

    // Start-up and SDR repository.
    uint16_t Startup();
    uint16_t GetSDRRepository();
    static const char* sEntityID(uint16_t code);
    static const char* sSensorType(uint16_t code);
    void BuildSdrList(uint16_t sensorType, uint16_t* count, uint16_t* indices, uint16_t kinds) const;
    IPMI_SDR* GetFruSdr(uint32_t key) const;
    IPMI_SDR* GetFruSdr(uint16_t entityId, uint16_t instance) const;
    uint16_t ControllerAddress(const IPMI_SDR* record) const;

    // FRU devices through their locator records.
    uint16_t ReadFRUInformation(IPMI_SDR* locator, uint16_t* length, uint8_t* buffer);
    uint16_t WriteFRUInformation(IPMI_SDR* locator, uint16_t length, uint8_t* buffer);
    uint16_t ReadFRUInventoryData(uint16_t address, uint16_t lun, uint16_t fruId, uint16_t* length,
                                  uint8_t* buffer);
    uint16_t WriteFRUInventoryData(uint16_t address, uint16_t lun, uint16_t fruId, uint16_t length,
                                   uint8_t* buffer);
    uint16_t MasterReadI2CProm(uint16_t lun, uint16_t busId, uint16_t slaveAddress, uint16_t deviceType,
                               uint16_t* length, uint8_t* buffer);
    uint16_t MasterWriteI2CProm(uint16_t lun, uint16_t busId, uint16_t slaveAddress, uint16_t deviceType,
                                uint16_t length, uint8_t* buffer);
    // A FRU image reader (FRU_IMAGE_READER) over a FRU_LOCATOR_SOURCE.
    static uint16_t ReadLocatorImage(void* source, uint16_t* length, uint8_t* buffer);

    // Sensor readings and thresholds.
    uint16_t GetSensorReading(IPMI_SDR* record, uint16_t* status, long double* value);
    uint16_t CheckEntityPresence(uint16_t address, uint16_t entityId, uint16_t instance, uint16_t* status);
    uint16_t ConvertRawValue(IPMI_SDR* record, uint8_t raw, long double* value);
    // UNR, UC, UNC, LNR, LC, LNC, then their re-arm points in the same order.
    uint16_t GetSensorThresholds(IPMI_SDR* record, long double* thresholds);
    uint16_t GetPhysicalSecurity(uint16_t* status);
    uint16_t CalculateThreshold(IPMI_SDR* record, uint32_t goingLowBits, uint8_t raw, uint8_t positiveHysteresis,
                                uint8_t negativeHysteresis, long double* threshold, long double* rearm);

    // Sensor state texts. The text of a state (status 8020h: of the event offset in ed1 with
    // the event data's extensions); a constant or the status text buffer, which the next call
    // overwrites; none when the buffer cannot be had.
    const char* sSensorStatus(uint16_t sensorType, uint16_t sensorNumber, uint16_t eventReadingType, uint16_t status,
                              uint8_t ed1, uint8_t ed2, uint8_t ed3);
    // Platform refinements of the text in the status text buffer; each acts only on its own
    // platforms and returns true when it changed the text.
    bool SillaSensorStatus(uint16_t sensorType, uint16_t sensorNumber, uint16_t eventReadingType, uint16_t stateBits,
                           uint8_t ed1, uint8_t ed2, uint8_t ed3);
    bool OstrelSensorStatus(uint16_t sensorType, uint16_t eventReadingType, uint16_t stateBits, uint8_t ed1,
                            uint8_t ed2, uint8_t ed3);
    bool DUNE50SensorStatus(uint16_t sensorType, uint16_t eventReadingType, uint16_t stateBits, uint8_t ed1,
                            uint8_t ed2, uint8_t ed3);

    static constexpr size_t kStatusTextSize = 256;

    // System event log.
    uint16_t GetSELEntries();
    uint16_t GetSELTime(unsigned long* seconds);
    uint16_t SetSELTime(unsigned long seconds);
    uint16_t ClearSEL();
    // The text line of entry index (0-based) in the SEL text buffer; none when the index is
    // not that of an entry read or the buffer cannot be had.
    const char* TranslateSELEntry(uint16_t index);
    // Decoders of OEM entries, each appending to the SEL text: 0 handled, -1 not.
    int SillaTranslateSELEntry(uint16_t index);
    int MicrosoftTranslateSELEntry(uint16_t index);
    // Every line, newest entry first.
    uint16_t SaveSELToFile(const char* path);

    // Channels and users.
    uint16_t GetChannelInfo();
    uint16_t GetChannelAccess(uint16_t channel, uint16_t active, uint16_t* access);
    uint16_t SetChannelAccess(uint16_t channel, uint16_t access);
    uint16_t GetUserNames();
    uint16_t SetUserConfiguration(uint16_t userId, const char* name, const char* password, uint16_t enable);
    uint16_t GetUserAccess(uint16_t userId, uint16_t channel, IPMI_USER_ACCESS* access);
    uint16_t SetUserAccess(uint16_t userId, uint16_t channel, const IPMI_USER_ACCESS* access);

    // Configuration parameters as raw bytes. Getters: *length is the most wanted on input
    // and the number delivered on output (the parameter revision is left out).
    uint16_t GetLANConfigParm(uint16_t channel, uint16_t parameter, uint16_t setSelector, uint16_t* length,
                              uint8_t* data);
    uint16_t SetLANConfigParm(uint16_t channel, uint16_t parameter, uint16_t length, const uint8_t* data);
    uint16_t GetSerialConfigParm(uint16_t channel, uint16_t parameter, uint16_t setSelector, uint16_t* length,
                                 uint8_t* data);
    uint16_t SetSerialConfigParm(uint16_t channel, uint16_t parameter, uint16_t length, const uint8_t* data);
    uint16_t SetPEFConfigParm(uint16_t parameter, uint16_t length, const uint8_t* data);
    uint16_t SetSystemBootOptions(uint16_t parameter, uint16_t length, const uint8_t* data);

    // The maker's OEM commands (netFn 2Eh, enterprise number 10368), each gated by platform.
    // Configuration space: *length is the capacity on input, the bytes stored on output.
    uint16_t SillaReadConfigSpace(uint16_t valueId, uint16_t object, uint16_t* length, uint8_t* data);
    uint16_t SillaWriteConfigSpace(uint16_t valueId, uint16_t object, uint16_t length, const uint8_t* data);
    // "object 1 - object 0 - object 2" of value 2150h on platforms 15 and 16, else none.
    const char* VardenGetFirmwareBuild();
    const IPMI_COMM_SILLA_SDRR_VERSION* SillaGetSDRRVersion() const;
    uint16_t VardenGetIPv6Info(IPMI_COMM_VARDEN_IPV6_CONFIG* config);
    uint16_t VardenResetNonVolatileConfig();
    uint16_t VardenResetConfigSpace();
    uint16_t VardenSetFactorySettings();
    uint16_t VardenMiscControl(uint16_t function, uint16_t* value);
    static const char* sVardenSDCardStatus(uint16_t value);
    uint16_t WriteToSystemDisplay(uint16_t line, const char* text);
    uint16_t SillaGetLANConfigParm(uint16_t channel, uint16_t parameter, uint16_t setSelector, uint16_t* length,
                                   uint8_t* data);
    uint16_t VardenDeleteUserId(uint16_t userId);

    // The BMC's own texts of SEL entries. Text buffers: 257 bytes for the long text, at
    // least 21 for the others.
    uint16_t SillaGetSELEntryLongText(uint16_t recordId, uint16_t* severity, char* text);
    uint16_t SillaGetSELEntryText(uint16_t recordId, uint16_t* severity, char* text);
    uint16_t SillaConvertSELDataToText(const IPMI_SEL_RECORD* record, uint16_t* severity, char* text);
    uint16_t VdGetErrorCodeFromSELData(uint16_t recordId, uint32_t* errorCode, uint16_t* severity);
    static const char* sSillaSeverity(uint16_t severity);
    // Severity of the SEL line translated last: bits 4-6 the class, bit 7 a component status
    // signal event; FFFFh none.
    uint16_t SelEntrySeverity = 0xFFFF;

    // Blade chassis (records in OSTRELCOMM.h). Each reading fills its record; a method outside
    // its platforms returns 7005h and sends nothing.
    uint16_t OstrelGetServerBladeInfo(OSTREL_COMM_SERVER_BLADE_INFO* info);
    uint16_t OstrelGetSmCtrl(OSTREL_COMM_SM_CTRL* values);
    uint16_t OstrelSetSmCtrl(OSTREL_COMM_SM_CTRL* values);
    uint16_t OstrelGetManagementBladeInfo(OSTREL_COMM_MANAGEMENT_BLADE_INFO* info);
    uint16_t OstrelSetAgentIPSettings(const uint8_t* address, const uint8_t* netmask, const uint8_t* gateway);
    uint16_t OstrelDeleteManagementBladeSEL();
    uint16_t OstrelGetSystemPowerSupplyInfo(OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO* info);
    uint16_t OstrelGetSystemFanInfo(OSTREL_COMM_SYSTEM_FAN_INFO* info);
    uint16_t OstrelEnableFanTest();
    uint16_t OstrelGetSystemTemperatureInfo(OSTREL_COMM_SYSTEM_TEMPERATURE_INFO* info);
    uint16_t OstrelGetSystemChassisInfo(OSTREL_COMM_SYSTEM_CHASSIS_INFO* info);
    uint16_t OstrelGetSwitchBladeInfo(OSTREL_COMM_SWITCH_BLADE_INFO* info);
    uint16_t OstrelGetKVMBladeInfo(OSTREL_COMM_KVM_BLADE_INFO* info);
    uint16_t OstrelGetuBMCInfo(OSTREL_COMM_UBMC_INFO* info);
    uint16_t OstrelGetSystemTime(uint32_t* localTime, uint32_t* gmtTime);
    uint16_t OstrelSetSystemTime(uint32_t localTime, uint32_t gmtTime);

private:
    IPMI_TRANSPORT& Transport;
    // The status text buffer, made at the first status text.
    std::unique_ptr<char[]> StatusText;

    // Replace or extend the text of the status text buffer, never beyond its size.
    void StatusSet(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void StatusAppend(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The SEL text buffer, made at the first SEL line.
    std::unique_ptr<char[]> SelText;

    uint16_t ReadSelEntry(uint16_t* recordId, IPMI_SEL_RECORD* entry);
    uint16_t GetConfigParm(uint16_t netFnLun, uint8_t cmd, uint16_t channel, uint16_t parameter,
                           uint16_t setSelector, uint16_t* length, uint8_t* data);
    uint16_t SetConfigParm(uint16_t netFnLun, uint8_t cmd, const uint8_t* head, uint16_t headLength,
                           uint16_t most, uint16_t length, const uint8_t* data);

    uint16_t ReadSdr(uint16_t* recordId, uint16_t* reservationId, uint16_t* reservations, IPMI_SDR* slot);
    uint16_t ExpandSharedRecords(uint32_t recordsRead);
    void InjectSdr();

    uint16_t Simple(uint16_t netFnLun, uint8_t cmd, const uint8_t* request, uint16_t reqLength,
                    uint16_t room, uint8_t* response = nullptr, uint16_t* responseLength = nullptr);
    // One OEM request: 80h 28h 00h, the sub-function and params to cmd; at most room response
    // bytes (enterprise number included) into response, their count into *got.
    uint16_t OemRequest(uint16_t netFnLun, uint8_t cmd, uint8_t sub, const uint8_t* params, uint16_t paramLength,
                        uint16_t room, uint8_t* response = nullptr, uint16_t* got = nullptr);
    uint16_t OemReset(uint8_t sub);
};
