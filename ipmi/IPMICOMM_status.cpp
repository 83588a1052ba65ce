// Sensor state texts: the fixed states of a reading, the threshold states, the generic and
// sensor-specific event texts with the extensions the event data carry, and the texts of the
// multi-node server. The texts are the tool's own words, misspellings included: files and
// scripts compare them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "IPMICOMM.h"

namespace {

// Default text: sSensorStatus sets it before any lookup, so a status that no later step matches
// comes back as this text.
constexpr char kUnknownStatus[] = "UnkownSensorStatus";

// States that need no table and no buffer.
struct FixedText {
    // Compared for equality with the whole status word, not tested as a bit mask.
    uint16_t status;
    // Handed back to the caller as is, so these texts never pass through the status buffer.
    const char* text;
};
// Searched first in sSensorStatus. A match returns at once, skipping the reading-type tables, the
// platform hooks and the event-data suffixes. A status of 0 maps to "/".
constexpr FixedText kFixedTexts[] = {
    {0x0000, "/"},
    {SENSOR_STATUS_UNKNOWN, kUnknownStatus},
    {SENSOR_STATUS_NOT_PRESENT, "NoSensorPresent"},
    {SENSOR_STATUS_SCANNING_DISABLED, "ScanningDisabled"},
    {SENSOR_STATUS_ENTITY_ABSENT, "EntityAbsent"},
    {SENSOR_STATUS_ENTITY_DISABLED, "EntityDisabled"},
    {SENSOR_STATUS_NO_RESPONSE, "NoResponse"},
    {SENSOR_STATUS_UNAVAILABLE, "ReadingUnavailable"},
    {SENSOR_STATUS_OK, "Ok"},
    {SENSOR_STATUS_UNR, ">UpperNonRecoverableThreshold"},
    {SENSOR_STATUS_LNR, "<LowerNonRecoverableThreshold"},
    {SENSOR_STATUS_UC, ">UpperCriticalThreshold"},
    {SENSOR_STATUS_LC, "<LowerCriticalThreshold"},
    {SENSOR_STATUS_UNC, ">UpperNonCriticalThreshold"},
    {SENSOR_STATUS_LNC, "<LowerNonCriticalThreshold"},
};

// Texts by event offset for one reading type or sensor type; a null entry has no text.
// "every" rows give their one text for every offset.
struct OffsetTexts {
    // Event/reading type for generic rows, sensor type for sensor-specific rows; FindRow matches
    // on it.
    uint8_t code;
    // Indexed by the event offset 0..15; an entry may be null, which means no text.
    const char* const* texts;
    // Number of entries in texts; an offset at or above it has no text.
    uint8_t count;
    // When set, OffsetText ignores the offset and returns texts[0].
    bool every;
};

// The count comes from the array size, so a table and its length cannot drift apart; an array
// longer than 255 would not fit the uint8_t count.
template <size_t N>
constexpr OffsetTexts ByOffset(uint8_t code, const char* const (&texts)[N])
{
    return {code, texts, uint8_t(N), false};
}

// Builds a row that maps every offset to one text; the static_assert rejects arrays that are not
// exactly one long.
template <size_t N>
constexpr OffsetTexts EveryOffset(uint8_t code, const char* const (&texts)[N])
{
    static_assert(N == 1, "one text for every offset");
    return {code, texts, 1, true};
}

// Generic event/reading types.
constexpr const char* kThresholdEvents[] = {
    "LowerNonCriticalThresholdGoingLow",     "LowerNonCriticalThresholdGoingHigh",
    "LowerCriticalThresholdGoingLow",        "LowerCriticalThresholdGoingHigh",
    "LowerNonRecoverableThresholdGoingLow",  "LowerNonRecoverableThresholdGoingHigh",
    "UpperNonCriticalThresholdGoingLow",     "UpperNonCriticalThresholdGoingHigh",
    "UpperCriticalThresholdGoingLow",        "UpperCriticalThresholdGoingHigh",
    "UpperNonRecoverableThresholdGoingLow",  "UpperNonRecoverableThresholdGoingHigh",
};
constexpr const char* kUsageState[] = {"Idle", "Active", "Busy"};
constexpr const char* kStateAsserted[] = {"StateDeasserted", "StateAsserted"};
constexpr const char* kPredictiveFailure[] = {"PredictiveFailureDeasserted", "PredictiveFailureAsserted"};
constexpr const char* kLimit[] = {"LimitNotExceeded", "LimitExceeded"};
constexpr const char* kPerformance[] = {"PerformanceMet", "PerformanceLags"};
constexpr const char* kSeverity[] = {
    "Ok", "WorseningToNonCritical", "WorseningToCritical", "WorseningToNonRecoverable", "BetteringToNonCritical",
    "BetteringToCritical", "BetteringToNonRecoverable", "Monitor", "Informational",
};
constexpr const char* kDevicePresence[] = {"DeviceNotPresent", "DevicePresent"};
constexpr const char* kDeviceEnabled[] = {"DeviceDisabled", "DeviceEnabled"};
constexpr const char* kAvailability[] = {
    "Running", "Testing", "PowerOff", "Online", "Offline", "OffDuty", "Degraded", "Powersave", "InstallError",
};
constexpr const char* kRedundancy[] = {
    "RedundancyRegained",
    "RedundancyLost",
    "RedundancyDegraded",
    "NonRedundantSufficient<-Redundant",
    "NonRedundantSufficient<-Insufficient",
    "NonRedundantInsufficient",
    "RundandancyDegraded<-FullyRedundant",
    "RundandancyDegraded<-NonRedundant",
};
constexpr const char* kAcpiDeviceState[] = {
    "ACPI_D0_PowerState", "ACPI_D1_PowerState", "ACPI_D2_PowerState", "ACPI_D3_PowerState",
};

// Holds a row for each type from 0x01 to 0x0C. sSensorStatus dereferences FindRow's result for
// that range without a null check.
constexpr OffsetTexts kGenericTexts[] = {
    ByOffset(0x01, kThresholdEvents), ByOffset(0x02, kUsageState),      ByOffset(0x03, kStateAsserted),
    ByOffset(0x04, kPredictiveFailure), ByOffset(0x05, kLimit),         ByOffset(0x06, kPerformance),
    ByOffset(0x07, kSeverity),        ByOffset(0x08, kDevicePresence),  ByOffset(0x09, kDeviceEnabled),
    ByOffset(0x0A, kAvailability),    ByOffset(0x0B, kRedundancy),      ByOffset(0x0C, kAcpiDeviceState),
};

// Sensor-specific offsets by sensor type.
constexpr const char* kPhysicalSecurity[] = {
    "ChassisIntrusion", "DriveBayIntrusion", "IOCardAreaIntrusion", "ProcessorAreaIntrusion", "LANLeashLost",
    "UnauthorizedDock", "FanAreaIntrusion", "NoIntrusion",          "NoIntrusion",            "NoIntrusion",
    "NoIntrusion",      "NoIntrusion",      "NoIntrusion",          "NoIntrusion",            "NoIntrusion",
    "NoIntrusion",
};
constexpr const char* kPlatformSecurity[] = {
    "SecureModeViolation",      "PrebootUserPasswordViolation",    "PrebootSetupPasswordViolation",
    "PrebootNetworkbootPasswordViolation", "PrebootPasswordViolation", "OutOfBandAccessPasswordViolation",
};
constexpr const char* kPowerUnit[] = {
    "PowerOff/Down", "PowerCycle", "240VAPowerDown", "InterlockPowerDown", "ACLost", "SoftPowerControlFailure",
    "PowerUnitFailure", "PredictiveFailure",
};
constexpr const char* kMemory[] = {
    "CorrectableECCMemoryError", "UncorrectableECCMemoryError", "Parity", "MemoryScrubFailed",
    "MemoryDeviceDisabled", "MemoryErrorLoggingLimitReached", "PresenceDetected", "ConfigurationError", "SpareUnit",
    "MemoryAutomaticallyThrottled", "CriticalOvertemperature",
};
constexpr const char* kDriveSlot[] = {
    "DrivePresence", "DriveFault", "PredictiveFailure", "HotSpare", "ConsistencyCheckInProgress",
    "InCriticalArray", "InFailedArray", "RebuildInProgress", "RebuildAborted",
};
constexpr const char* kPostMemoryResize[] = {"POSTMemoryResize"};
constexpr const char* kFirmwareProgress[] = {"SystemFirmwareError", "SystemFirmwareHang", "SystemFirmwareProgress"};
constexpr const char* kEventLogging[] = {
    "CorrectableMemoryErrorLoggingDisabled", "EventTypeLoggingDisabled", "LogAreaReset/Cleared",
    "AllEventLoggingDisabled", "SELFull", "SELAlmostFull", "CorrectableMachineCheckErrorLoggingDisabled",
};
constexpr const char* kSystemEvent[] = {
    "SystemReconfigured", "OEMSystemBootEvent", "UndeterminedSystemHWFailure", "EntryAddedToAuxiliaryLog",
    "PEFAction", "TimestampClockSynchronization",
};
constexpr const char* kCriticalInterrupt[] = {
    "FrontPanelNMI", "BusTimeout",         "IOChannelCheckNMI",     "SoftwareNMI", "PCI_PERR",      "PCI_SERR",
    "EISAFailsaveTimeout", "BusCorrectableError", "BusUncorrectableError", "FatalNMI", "BusFatalError", "BusDegraded",
};
constexpr const char* kButton[] = {
    "PowerButtonPressed", "SleepButtonPressed", "ResetButtonPressed", "FRULatchOpen", "FRUServiceRequestButton",
};
constexpr const char* kChipSet[] = {"SoftPowerControlFailure", "ThermalTrip"};
constexpr const char* kCable[] = {"Cable/InterconnectIsConnected", "IncorrectCableConnected"};
constexpr const char* kBootInitiated[] = {
    "BootByPowerUp", "BootByHardReset", "BootByWarmReset", "PXEBoot", "BootToDiagnostic", "OSInitiatedHardReset",
    "OSInitiatedWarmReset", "SystemRestart",
};
constexpr const char* kBootError[] = {
    "NoBootableMedia", "NonBootableDisketteLeftInDrive", "PXEServerNotFound", "InvalidBootSector",
    "TimeoutAtUserBootsourceSelection",
};
constexpr const char* kOsBoot[] = {
    "A:BootCompleted", "C:BootCompleted", "PXEBootCompleted", "DiagnosticBootCompleted", "CDROMBootCompleted",
    "ROMBootCompleted", "BootCompleted",
};
constexpr const char* kOsStop[] = {
    "StopDuringOSLoad", "RuntimeStop", "OSGracefulStop", "OSGracefulShutdown", "SoftShutdownByPEF",
    "AgentNotResponding",
};
constexpr const char* kSlot[] = {
    "Slot/ConnectorFaultyStatus",          "Slot/ConnectorIdentifyStatus",
    "Slot/ConnectorDeviceInstalled",       "Slot/ConnectorReadyForDeviceInstall",
    "Slot/ConnectorReadyForDeviceRemoval", "Slot/ConnectorPoweredOff",
    "Slot/ConnectorDeviceRemovalRequest",  "Slot/ConnectorInterlockAsserted",
    "Slot/ConnectorDisabled",              "Slot/ConnectorHoldsSpareDevice",
};
// Offset 13 is null, so that offset leaves the default unknown text in place.
constexpr const char* kAcpiSystemState[] = {
    "S0/G0-Working",
    "S1-SleepingAllContextsMaintained",
    "S2-SleepingProcessorContextLost",
    "S3-SleepingAllContextsLost",
    "S4-NonVolatileSleep/SuspendToDisk",
    "S5/G2-SoftOff",
    "S4/S5-SoftOff",
    "G3-MechanicalOff",
    "S1/S2/S3",
    "G1-Sleeping",
    "S5-EnteredByOverride",
    "LegacyOnState",
    "LegacyOffState",
    nullptr,
    "Unknown",
};
// Offsets 4-7 are null and give no text.
constexpr const char* kWatchdog2[] = {
    "TimerExpired", "HardReset", "PowerDown", "PowerCycle", nullptr, nullptr, nullptr, nullptr, "TimerInterrupt",
};
constexpr const char* kPlatformAlert[] = {
    "PlatformGeneratedPage", "PlatformGeneratedLANAlert", "PlatformGeneratedEventTrap", "PlatformGeneratedSNMPTrap",
};
constexpr const char* kEntityPresence[] = {"EntityPresent", "EntityAbsent", "EntityDisabled"};
constexpr const char* kMonitorAsic[] = {"MonitorASIC/IC"};
constexpr const char* kLan[] = {"LANHeartbeatLost", "LANHeartbeat"};
constexpr const char* kManagementHealth[] = {
    "SensorAccessDegradedOrUnavailable", "ControllerAccessDegradedOrUnavailable", "ManagementControllerOffline",
    "ManagementControllerUnavailable", "SensorFailure", "FRUFailure",
};
constexpr const char* kBattery[] = {"BatteryLow", "BatteryFailed", "BatteryPresenceDetected"};
constexpr const char* kSessionAudit[] = {
    "SessionActivated", "SessionDeactivated", "InvalidUsernameOrPassword", "InvalidPasswordDisable",
};
constexpr const char* kVersionChange[] = {
    "HardwareChangeDetected", "FirmwareChangeDetected", "HardwareIncompatibility", "FirmwareIncompatibility",
    "InvalidHardwareVersion", "InvalidFirmwareVersion", "SuccessfulHardwareChangeDetected",
    "SuccessfulSoftwareChangeDetected",
};
constexpr const char* kFruState[] = {
    "FRUNotInstalled", "FRUInactive", "FRUActivationRequested", "FRUActivationInProgress", "FRUActive",
    "FRUDeactivationRequested", "FRUDeactivationInProgress", "FRUCommunicationLost",
};

// Sensor types without a row here, such as 0x07 and 0x08, keep whatever text the priority step or
// the default left.
constexpr OffsetTexts kSpecificTexts[] = {
    ByOffset(0x05, kPhysicalSecurity), ByOffset(0x06, kPlatformSecurity), ByOffset(0x09, kPowerUnit),
    ByOffset(0x0C, kMemory),           ByOffset(0x0D, kDriveSlot),        EveryOffset(0x0E, kPostMemoryResize),
    ByOffset(0x0F, kFirmwareProgress), ByOffset(0x10, kEventLogging),     ByOffset(0x12, kSystemEvent),
    ByOffset(0x13, kCriticalInterrupt), ByOffset(0x14, kButton),          ByOffset(0x19, kChipSet),
    ByOffset(0x1B, kCable),            ByOffset(0x1D, kBootInitiated),    ByOffset(0x1E, kBootError),
    ByOffset(0x1F, kOsBoot),           ByOffset(0x20, kOsStop),           ByOffset(0x21, kSlot),
    ByOffset(0x22, kAcpiSystemState),  ByOffset(0x23, kWatchdog2),        ByOffset(0x24, kPlatformAlert),
    ByOffset(0x25, kEntityPresence),   EveryOffset(0x26, kMonitorAsic),   ByOffset(0x27, kLan),
    ByOffset(0x28, kManagementHealth), ByOffset(0x29, kBattery),          ByOffset(0x2A, kSessionAudit),
    ByOffset(0x2B, kVersionChange),    ByOffset(0x2C, kFruState),
};

// Processor and power supply sensors report several states at once: the first state bit
// set in this list gives the text; the last entry (no bit) holds when none is set.
constexpr uint8_t kAlways = 0xFF;
// One entry of a priority list: the state bit to test and the text it selects.
struct PriorityText {
    // Index into the 16 state bits; kAlways matches without testing any bit.
    uint8_t bit;
    const char* text;
};
// Example: state bits 0x0006 (bits 1 and 2) on sensor type 0x07. Bits 8, 9 and 0 are tried first,
// then bit 1 matches, giving "ThermalTrip" even though bit 2 is set as well.
constexpr PriorityText kProcessorPriority[] = {
    {8, "ProcessorDisabled"},   {9, "TerminatorPresenceDetected"},  {0, "IERR"},
    {1, "ThermalTrip"},         {2, "FRB1BISTFailure"},             {3, "FRB2POSTFailure"},
    {4, "FRB3StartupFailure"},  {5, "ConfigurationError"},          {6, "SMBIOSError"},
    {10, "ProcessorThrottled/ProcHot"}, {11, "MachineCheckException"}, {12, "CorrectableMachineCheckError"},
    {7, "ProcessorPresenceDetected"}, {kAlways, "NotPresent"},
};
// The input-lost states (bits 3-5) outrank a failure (bit 1). Presence (bit 0) is tried last, just
// before the kAlways entry.
constexpr PriorityText kPowerSupplyPriority[] = {
    {3, "PowerSupplyInputLost(AC/DC)"}, {4, "PowerSupplyInputLostOrOutOfRange"}, {5, "PowerSupplyInputOutOfRange"},
    {1, "PowerSupplyFailureDetected"},  {2, "PredictiveFailure"},                {6, "PowersupplyConfigError"},
    {0, "PresenceDetected"},            {kAlways, "NotPresent"},
};
// Ties one sensor type to its priority list and that list's length.
struct PriorityTexts {
    uint8_t sensorType;
    const PriorityText* texts;
    uint8_t count;
};
// Like ByOffset, takes the count from the array size.
template <size_t N>
constexpr PriorityTexts ByStateBits(uint8_t sensorType, const PriorityText (&texts)[N])
{
    return {sensorType, texts, uint8_t(N)};
}
// sSensorStatus visits every row here. A sensor type that also had a row in kSpecificTexts would
// have the priority text replaced by the specific one.
constexpr PriorityTexts kPriorityTexts[] = {
    ByStateBits(0x07, kProcessorPriority),
    ByStateBits(0x08, kPowerSupplyPriority),
};

// Names of codes carried in the event data.
constexpr const char* kFirmwareErrors[] = {
    "-Unspecified",
    "-NoSystemMemoryPhysicallyInstalled",
    "-NoUsableSystemMemoryAvailable",
    "-UnrecoverableHD/ATAPI/IDEDeviceFailure",
    "-UnrecoverableSystemBoardFailure",
    "-UnrecoverableDisketteSubsystemFailure",
    "-UnrecoverableHarddiskControllerFailure",
    "-UnrecoverablePS2/USBKeyboardFailure",
    "-RemovableBootMediaNotFound",
    "-UnrecoverableVideoControllerFailure",
    "-NoVideoDeviceDetected",
    "-Firmware/BIOSROMCorruptionDetected",
    "-CPUVoltageRequirementMismatch",
    "-CPUSpeedMatchingFailure",
};
// Indexed by the whole ed2 byte for offsets 1 and 2 of sensor type 0x0F. A code past the end
// appends nothing.
constexpr const char* kFirmwareProgressCodes[] = {
    "-Unspecified",
    "-MemoryInitialization",
    "-HarddiskInitialization",
    "-SecondaryProcessorInitialization",
    "-UserAuthentication",
    "-UserInitiatedSystemSetup",
    "-USBResourceConfiguration",
    "-PCIResourceConfiguration",
    "-OptionROMInitialization",
    "-VideoInitialization",
    "-CacheInitialization",
    "-SMBusInitialization",
    "-KeyboardControllerInitialization",
    "-EmbeddedControllerInitialization",
    "-DockingStationAttachment",
    "-EnablingDockingStation",
    "-DockingStationEjection",
    "-DisablingDockingStation",
    "-CallingOperationSystemWakeupVector",
    "-CallingOperationSystemBootProcess",
    "-Baseboard/MotherboardInitialization",
    "",
    "-FloppyInitialization",
    "-KeyboardTest",
    "-PointingDeviceTest",
    "-PrimaryProcessorInitialization",
};
// Used for both ed2 and ed3 of sensor type 0x19 at offset 0. The ed3 row adds "->", so ed2 0 and
// ed3 3 give "S0/G0->S3".
constexpr const char* kPowerStates[] = {
    "S0/G0", "S1", "S2", "S3", "S4", "S5/G2", "S4/S5", "G3", "S1-3", "G1", "S5", "LegacyON", "LegacyOFF",
};
// Selected by ed2 bit 7, through shift 7 and mask 0x01.
constexpr const char* kPairHalf[] = {"-FirstOfPair", "-SecondOfPair"};
// Selected by ed2 & 0x7F.
constexpr const char* kSlotKinds[] = {
    "-PCI", "-DriveArray", "-ExternalConnector", "-Docking", "-ExpansionSlot", "-Slot", "-AdvancedTCA",
    "-DIMM/Memory", "-Fan", "-PCIExpress", "-SCSI", "-SATA/SAS",
};
// Selected by the low nibble of ed2.
constexpr const char* kTimerUse[] = {"", "-BIOS/FRB2", "-BIOS/POST", "-OSLoad", "-SMS/OS"};
// Selected by the high nibble of ed2.
constexpr const char* kTimerInterrupt[] = {"", "-SMI", "-NMI", "-MessagingInt"};
// Scanned from bit 5 down, so the highest set bit wins: ed2 0x05 gives "-Reset", not "-Alert".
constexpr PriorityText kPefActions[] = {
    {5, "-NMI"}, {4, "-OEM"}, {3, "-PowerCycle"}, {2, "-Reset"}, {1, "-PowerOff"}, {0, "-Alert"},
};

// Extensions of the sensor-specific texts. An ed2 extension is there when ed1 bits 7-6 are
// 11b, an ed3 extension when ed1 bits 5-4 are 11b. Rows of one sensor type apply in order.
enum class Source : uint8_t { Ed2, Ed3 };
// Chooses how sSensorStatus turns the selected event-data byte into a suffix.
enum class Kind : uint8_t {
    Number,     // format with the byte AND mask
    Name,       // prefix, then names[(byte >> shift) AND mask] when the table has it
    FirstBit,   // the first entry of a bit list whose bit is set in the byte
    Processor,  // processor number or instance, by ed3 bit 7 when ed3 holds an extension
};
// All 16 offset bits set, so the row applies at any offset.
constexpr uint16_t kEveryOffset = 0xFFFF;
// One suffix rule. A row applies when its sensor type matches, its offsets bit for the current
// offset is set, and its source byte holds an extension.
struct Extension {
    uint8_t sensorType;
    uint16_t offsets;  // bit n: applies to offset n
    Source source;
    Kind kind;
    const char* format;  // Number: the format; Name: the prefix
    // Applied after the shift.
    uint8_t mask;
    // Right shift of the byte before masking; only Name rows use it.
    uint8_t shift;
    // Name table indexed by the shifted, masked byte; null for the other kinds.
    const char* const* names;
    // Length of names; a larger index selects the empty suffix.
    uint8_t count;
};

// The default mask keeps the whole byte.
constexpr Extension Number(uint8_t sensorType, uint16_t offsets, Source source, const char* format,
                           uint8_t mask = 0xFF)
{
    return {sensorType, offsets, source, Kind::Number, format, mask, 0, nullptr, 0};
}
// The prefix is stored in the format field and is written before the name, even when the index is
// out of range.
template <size_t N>
constexpr Extension Name(uint8_t sensorType, uint16_t offsets, Source source, const char* const (&names)[N],
                         uint8_t mask = 0xFF, uint8_t shift = 0, const char* prefix = "")
{
    return {sensorType, offsets, source, Kind::Name, prefix, mask, shift, names, uint8_t(N)};
}
// The source is fixed to Ed2, so FirstBit and Processor read ed2 and need ed1 bits 7-6 to be 11b.
constexpr Extension Special(uint8_t sensorType, uint16_t offsets, Kind kind)
{
    return {sensorType, offsets, Source::Ed2, kind, "", 0xFF, 0, nullptr, 0};
}
// Bit mask for a single offset; n must be below 16 to fit the uint16_t.
constexpr uint16_t Offset(unsigned n)
{
    return uint16_t(1u << n);
}

// Example: sensor type 0x05, ed1 0xC4, ed2 3. Offset 4 gives "LANLeashLost", and the first row
// appends "-Controller3". For sensor type 0x23 with ed1 0xC0 and ed2 0x21, the two watchdog rows
// give "TimerExpired-BIOS/FRB2-NMI".
constexpr Extension kExtensions[] = {
    Number(0x05, Offset(4), Source::Ed2, "-Controller%u"),
    Number(0x0C, kEveryOffset, Source::Ed3, "-DIMM%u"),
    Name(0x0F, Offset(0), Source::Ed2, kFirmwareErrors),
    Name(0x0F, Offset(1) | Offset(2), Source::Ed2, kFirmwareProgressCodes),
    Number(0x10, Offset(0), Source::Ed2, "-DIMM%u"),
    Number(0x10, Offset(5), Source::Ed3, "(%u%%)"),
    Special(0x10, Offset(6), Kind::Processor),
    Special(0x12, Offset(4), Kind::FirstBit),
    Name(0x12, Offset(5), Source::Ed2, kPairHalf, 0x01, 7),
    Name(0x19, Offset(0), Source::Ed2, kPowerStates),
    Name(0x19, Offset(0), Source::Ed3, kPowerStates, 0xFF, 0, "->"),
    Name(0x21, kEveryOffset, Source::Ed2, kSlotKinds, 0x7F),
    Number(0x21, kEveryOffset, Source::Ed3, "%u"),
    Name(0x23, kEveryOffset, Source::Ed2, kTimerUse, 0x0F),
    Name(0x23, kEveryOffset, Source::Ed2, kTimerInterrupt, 0x0F, 4),
    Number(0x28, Offset(4), Source::Ed2, "-SensorNumber=%u"),
    Number(0x2A, kEveryOffset, Source::Ed2, "-UserID=%u", 0x3F),
    Number(0x2A, kEveryOffset, Source::Ed3, "-ChannelNb=%u", 0x0F),
    Number(0x2B, kEveryOffset, Source::Ed2, "-ChangeType=%Xh"),
};

// Offset used when none of state bits 0..14 is set. It is also the end of the bit scan, so bit 15
// of a status is never taken as an offset.
constexpr unsigned kNoOffset = 15;

// Returns null when the offset lies past the row, and also when the entry itself is null.
const char* OffsetText(const OffsetTexts& row, unsigned offset)
{
    if (row.every) {
        return row.texts[0];
    }
    return offset < row.count ? row.texts[offset] : nullptr;
}

// Linear scan that returns the first row with the code, or null when there is none.
template <size_t N>
const OffsetTexts* FindRow(const OffsetTexts (&table)[N], unsigned code)
{
    for (const OffsetTexts& row : table) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

// Appends formatted text to the NUL-terminated string in a buffer of size bytes and returns the
// new length, capped at size-1 on truncation. Example: size 8, text "abc", appending "defgh". 3+5
// is not below 8, so the buffer holds "abcdefg" and 7 is returned.
size_t AppendText(char* text, size_t size, const char* format, ...)
{
    // A null buffer or a zero size returns 0 without formatting.
    if (!text || size == 0) {
        return 0;
    }
    // Bounding strnlen by size-1 and writing a NUL at used keeps the string terminated even when
    // the buffer had no NUL in its first size-1 bytes.
    const size_t used = strnlen(text, size - 1);
    text[used] = 0;
    va_list args;
    va_start(args, format);
    // vsnprintf gets only the remaining room, so it truncates and terminates there; wanted is the
    // full length the output needed.
    const int wanted = vsnprintf(text + used, size - used, format, args);
    va_end(args);
    // On a formatting error, any partial output is cut back to the old text.
    if (wanted < 0) {
        text[used] = 0;
        return used;
    }
    return used + size_t(wanted) < size ? used + size_t(wanted) : size - 1;
}

// Replaces the whole status text; output longer than kStatusTextSize-1 characters is cut.
void CIPMI_COMM::StatusSet(const char* format, ...)
{
    StatusText[0] = 0;
    va_list args;
    va_start(args, format);
    vsnprintf(StatusText.get(), kStatusTextSize, format, args);
    va_end(args);
}

// AppendText takes "..." rather than a va_list, so the piece is formatted here first and then
// passed as a single %s argument. The combined text is still cut at kStatusTextSize-1.
void CIPMI_COMM::StatusAppend(const char* format, ...)
{
    char piece[kStatusTextSize];
    va_list args;
    va_start(args, format);
    vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    AppendText(StatusText.get(), kStatusTextSize, "%s", piece);
}

// Returns either a constant from kFixedTexts or the StatusText buffer. Otherwise the text is built
// in stages: the reading-type text, then the sensor-specific extensions, the OEM override, the
// platform hooks and finally the event-data suffixes. The next call overwrites the buffer.
const char* CIPMI_COMM::sSensorStatus(uint16_t sensorType, uint16_t sensorNumber, uint16_t eventReadingType,
                                      uint16_t status, uint8_t ed1, uint8_t ed2, uint8_t ed3)
{
    // The buffer is allocated on the first call. If allocation fails, the call returns null and a
    // later call tries again.
    if (!StatusText) {
        StatusText.reset(new (std::nothrow) char[kStatusTextSize]);
        if (!StatusText) {
            return nullptr;
        }
    }
    StatusSet("%s", kUnknownStatus);
    for (const FixedText& fixed : kFixedTexts) {
        if (fixed.status == status) {
            return fixed.text;
        }
    }

    // The offset that selects the text, and the state bits it stands for. A reading has no
    // event data: its ed1 becomes the offset, so no extension is looked for.
    unsigned offset;
    // The states the status stands for, as one bit per offset; used by the priority lists and
    // handed to the platform hooks.
    uint16_t stateBits;
    // The low nibble of ed1 is the offset. Example: ed1 0xC4 gives offset 4 and stateBits 0x0010.
    if (status == SENSOR_STATUS_EVENT_OFFSET) {
        offset = ed1 & 0x0F;
        stateBits = offset < kNoOffset ? uint16_t(1u << offset) : 0;
    } else {
        // Otherwise the status is itself a state mask, and its lowest set bit picks the offset:
        // 0x0006 gives offset 1. With none of bits 0..14 set, the offset stays 15.
        stateBits = status;
        offset = kNoOffset;
        for (unsigned bit = 0; bit < kNoOffset; ++bit) {
            if (status & (1u << bit)) {
                offset = bit;
                break;
            }
        }
        // Writing the offset into ed1 clears bits 7-4, so the threshold and discrete suffixes at
        // the end also find bits 7-6 at 00 and add nothing.
        ed1 = uint8_t(offset);
    }

    // Bit 7 of the event/reading type is masked off before any comparison.
    const unsigned r = eventReadingType & 0x7F;
    // Bits 7-6 and bits 5-4 of ed1 at 11b mark ed2 and ed3 as holding extension data.
    const bool ext2 = (ed1 & 0xC0) == 0xC0;
    const bool ext3 = (ed1 & 0x30) == 0x30;
    // Type 0 gives an empty text rather than the unknown one.
    if (r == 0x00) {
        StatusSet("%s", "");
    } else if (r <= 0x0C) {
        // An offset without text leaves the unknown text in place.
        const char* text = OffsetText(*FindRow(kGenericTexts, r), offset);
        if (text) {
            StatusSet("%s", text);
        }
    } else if (r == 0x6F && sensorType >= 0x05 && sensorType <= 0x2C) {
        for (const PriorityTexts& row : kPriorityTexts) {
            if (row.sensorType != sensorType) {
                continue;
            }
            for (unsigned i = 0; i < row.count; ++i) {
                // The kAlways entry at the end always matches, so a sensor type in this table
                // never keeps the unknown text at this step.
                if (row.texts[i].bit == kAlways || (stateBits & (1u << row.texts[i].bit))) {
                    StatusSet("%s", row.texts[i].text);
                    break;
                }
            }
        }
        // A sensor-specific text replaces the earlier one. Extensions are looked for only once a
        // text has been found.
        if (const OffsetTexts* row = FindRow(kSpecificTexts, sensorType)) {
            if (const char* text = OffsetText(*row, offset)) {
                StatusSet("%s", text);
                // Matching rows are applied in table order, each appending its suffix to the text.
                for (const Extension& e : kExtensions) {
                    const bool present = e.source == Source::Ed2 ? ext2 : ext3;
                    if (e.sensorType != sensorType || !(e.offsets & (1u << offset)) || !present) {
                        continue;
                    }
                    // Ed2 rows read ed2 and Ed3 rows read ed3; Special rows always read ed2.
                    const uint8_t value = e.source == Source::Ed2 ? ed2 : ed3;
                    switch (e.kind) {
                    case Kind::Number:
                        StatusAppend(e.format, unsigned(value & e.mask));
                        break;
                    case Kind::Name: {
                        // Example: a watchdog row with shift 4 and mask 0x0F turns ed2 0x21 into
                        // index 2, which is "-NMI".
                        const unsigned index = (value >> e.shift) & e.mask;
                        StatusAppend("%s%s", e.format, index < e.count ? e.names[index] : "");
                        break;
                    }
                    case Kind::FirstBit:
                        // Appends at most one action, the one with the highest set bit.
                        for (const PriorityText& action : kPefActions) {
                            if (value & (1u << action.bit)) {
                                StatusAppend("%s", action.text);
                                break;
                            }
                        }
                        break;
                    case Kind::Processor:
                        // The value is always ed2. Only the label depends on ed3 bit 7, and only
                        // when ed3 holds an extension.
                        StatusAppend(ext3 && (ed3 & 0x80) ? "-ProcessorNumber=%u" : "-ProcessorInstance=%u",
                                     unsigned(value));
                        break;
                    }
                }
            }
        }
    }
    // "OEM" replaces any standard text built so far, extensions included. Types 0x70 and above,
    // and sensor-specific events of sensor types 0xC0 and above, are OEM-defined.
    if (r >= 0x70 || (r == 0x6F && sensorType >= 0xC0)) {
        StatusSet("%s", "OEM");
    }

    // The platform hooks run in this order on the text built so far, and each may replace or
    // extend it. Their return values are not used here.
    SillaSensorStatus(sensorType, sensorNumber, eventReadingType, stateBits, ed1, ed2, ed3);
    OstrelSensorStatus(sensorType, eventReadingType, stateBits, ed1, ed2, ed3);
    DUNE50SensorStatus(sensorType, eventReadingType, stateBits, ed1, ed2, ed3);

    // What the event data say besides the offset: the trigger reading and threshold of a
    // threshold event, the previous state and severity of a discrete one.
    if (r == 0x01) {
        // For threshold events, ed1 bits 7-6 at 01b mean ed2 is the trigger reading, and bits 5-4
        // at 01b mean ed3 is the threshold. A byte of 0xFF is skipped.
        if ((ed1 & 0xC0) == 0x40 && ed2 != 0xFF) {
            StatusAppend("-Trigger=0x%02X", ed2);
        }
        if ((ed1 & 0x30) == 0x10 && ed3 != 0xFF) {
            StatusAppend("-Threshold=0x%02X", ed3);
        }
    } else if ((ed1 & 0xC0) == 0x40) {
        // For discrete events, the low nibble of ed2 is the previous state and the high nibble is
        // the severity; 0xF means none. Example: ed2 0x1F appends only "-Severity=0x01".
        if ((ed2 & 0x0F) != 0x0F) {
            StatusAppend("-Previous=0x%02X", ed2 & 0x0F);
        }
        if ((ed2 >> 4) != 0x0F) {
            StatusAppend("-Severity=0x%02X", ed2 >> 4);
        }
    }
    // These suffixes come after any text the hooks wrote.
    return StatusText.get();
}

// Acts only when IsSysId(21, 0) holds. Returns true when it changed the text and false when it
// left it as is.
bool CIPMI_COMM::DUNE50SensorStatus(uint16_t sensorType, uint16_t, uint16_t, uint8_t ed1, uint8_t ed2, uint8_t ed3)
{
    if (!IsSysId(21, 0)) {
        return false;
    }
    // Memory ECC events carry the DIMM in ed3 with OEM data in ed2 and ed3.
    if (sensorType == 0x0C && (ed1 == 0xA0 || ed1 == 0xA1)) {
        // ed1 0xA0 or 0xA1 has bits 7-6 at 10b, so ext3 was false and the generic "-DIMM" row did
        // not apply; this appends it. Example: ed1 0xA1 with ed3 3 gives
        // "UncorrectableECCMemoryError-DIMM3".
        StatusAppend("-DIMM%u", ed3);
        return true;
    }
    // A POST error carries its 16-bit code, high byte in ed3.
    if (sensorType == 0x0F && ed1 == 0xA0) {
        // Replaces the whole text. Example: ed2 0x34 and ed3 0x12 give "POSTError-Code=0x1234".
        StatusSet("POSTError-Code=0x%02X%02X", ed3, ed2);
        return true;
    }
    // Sensor type 0xC1 is at or above 0xC0, so a sensor-specific event of this type arrives here
    // as "OEM". The whole ed1 byte, not just its offset nibble, indexes the names.
    if (sensorType == 0xC1) {
        static constexpr const char* kPowerDistribution[] = {
            "PDBAbnormalReset", "PDBPretestFailed", "ProgrammingHDDRepeaterFailed",
        };
        // An ed1 above 2 falls through and returns false, leaving the text as it was.
        if (ed1 < sizeof kPowerDistribution / sizeof kPowerDistribution[0]) {
            StatusSet("%s", kPowerDistribution[ed1]);
            return true;
        }
    }
    return false;
}
