// SDR record accessors and the IPMI name tables (entity IDs, sensor types, units).
#include <cstdio>
#include <cstring>

#include "IPMICOMM.h"

namespace {

// Inclusive code range mapped to one text; a single code has low equal to high.
struct CodeRange {
    uint16_t low;
    uint16_t high;
    const char* text;
};

// Codes 38h-3Fh, 43h-8Fh and above FFh match no entry and get the caller's default.
constexpr CodeRange kEntityNames[] = {
    {0x00, 0x00, "Unspecified"},
    {0x01, 0x01, "Other"},
    {0x02, 0x02, "Unknown"},
    {0x03, 0x03, "Processor"},
    {0x04, 0x04, "Disk(Bay)"},
    {0x05, 0x05, "PeripheralBay"},
    {0x06, 0x06, "SystemMngmtModule"},
    {0x07, 0x07, "SystemBoard"},
    {0x08, 0x08, "MemoryModule"},
    {0x09, 0x09, "ProcessorModule"},
    {0x0A, 0x0A, "PowerSupply"},
    {0x0B, 0x0B, "AddInCard"},
    {0x0C, 0x0C, "FrontPanelBoard"},
    {0x0D, 0x0D, "BackPanelBoard"},
    {0x0E, 0x0E, "PowerSystemBoard"},
    {0x0F, 0x0F, "DriveBackplane"},
    {0x10, 0x10, "ExpansionBoard"},
    {0x11, 0x11, "OtherSystemBoard"},
    {0x12, 0x12, "ProcessorBoard"},
    {0x13, 0x13, "PowerUnit"},
    {0x14, 0x14, "PowerModule"},
    {0x15, 0x15, "PowerManagement"},
    {0x16, 0x16, "ChassisBackPanelBoard"},
    {0x17, 0x17, "SystemChassis"},
    {0x18, 0x18, "SubChassis"},
    {0x19, 0x19, "OtherChassisBoard"},
    {0x1A, 0x1A, "DiskDriveBay"},
    {0x1B, 0x1B, "PeripheralBay"},
    {0x1C, 0x1C, "DeviceBay"},
    {0x1D, 0x1D, "Fan/CoolingDevice"},
    {0x1E, 0x1E, "CoolingUnit"},
    {0x1F, 0x1F, "Cable/Interconnect"},
    {0x20, 0x20, "MemoryDevice"},
    {0x21, 0x21, "SystemMngmntSoftware"},
    {0x22, 0x22, "SystemFirmware"},
    {0x23, 0x23, "OperatingSystem"},
    {0x24, 0x24, "SystemBus"},
    {0x25, 0x25, "Group"},
    {0x26, 0x26, "RemoteMgmntCommDevice"},
    {0x27, 0x27, "External/Ambient"},
    {0x28, 0x28, "Battery"},
    {0x29, 0x29, "ProcessingBlade"},
    {0x2A, 0x2A, "ConnectivitySwitch"},
    {0x2B, 0x2B, "Processor/MemoryModule"},
    {0x2C, 0x2C, "IOModule"},
    {0x2D, 0x2D, "ProcessorIOModule"},
    {0x2E, 0x2E, "MgmntCtrlFirmware"},
    {0x2F, 0x2F, "IPMIChannel"},
    {0x30, 0x30, "PCIBus"},
    {0x31, 0x31, "PCIExpressBus"},
    {0x32, 0x32, "SCSIBus"},
    {0x33, 0x33, "SATA/SASBus"},
    {0x34, 0x34, "ProcessorFSB"},
    {0x35, 0x35, "RealTimeClock"},
    {0x36, 0x36, "SystemFirmware"},
    {0x37, 0x37, "AirInlet"},
    {0x40, 0x40, "AirInlet"},
    {0x41, 0x41, "Processor"},
    {0x42, 0x42, "SystemBoard"},
    {0x90, 0xAF, "ChassisSpecific"},
    {0xB0, 0xCF, "BoardsetSpecific"},
    {0xD0, 0xFF, "OEMSpecific"},
};

// Covers every 16-bit code. C0h and up map to an empty text, so Lookup's default is never reached
// from sSensorType.
constexpr CodeRange kSensorTypeNames[] = {
    {0x00, 0x00, "UnknownSensorType"},
    {0x01, 0x01, "Temperature"},
    {0x02, 0x02, "Voltage"},
    {0x03, 0x03, "Current"},
    {0x04, 0x04, "Fan"},
    {0x05, 0x05, "PhysicalSecurity/ChassisIntrusion"},
    {0x06, 0x06, "PlatformSecurityVialotationAttempt"},
    {0x07, 0x07, "Processor"},
    {0x08, 0x08, "PowerSupply"},
    {0x09, 0x09, "PowerUnit"},
    {0x0A, 0x0A, "CoolingDevice"},
    {0x0B, 0x0B, "OtherUnitsBasedSensor"},
    {0x0C, 0x0C, "Memory"},
    {0x0D, 0x0D, "DriveSlot/Bay"},
    {0x0E, 0x0E, "POSTMemoryResize"},
    {0x0F, 0x0F, "SystemFirmwareProgress"},
    {0x10, 0x10, "EventLoggingDisabled"},
    {0x11, 0x11, "UnknownSensorType"},
    {0x12, 0x12, "SystemEvent"},
    {0x13, 0x13, "CriticalInterrupt"},
    {0x14, 0x14, "Button"},
    {0x15, 0x15, "Module/Board"},
    {0x16, 0x16, "Microcontroller"},
    {0x17, 0x17, "AddInCard"},
    {0x18, 0x18, "Chassis"},
    {0x19, 0x19, "ChipSet"},
    {0x1A, 0x1A, "OtherFRU"},
    {0x1B, 0x1B, "Cable/Interconnect"},
    {0x1C, 0x1C, "Terminator"},
    {0x1D, 0x1D, "SystemBootInitiated"},
    {0x1E, 0x1E, "BootError"},
    {0x1F, 0x1F, "OSBoot"},
    {0x20, 0x20, "OSCriticalStop"},
    {0x21, 0x21, "Slot/Connector"},
    {0x22, 0x22, "SystemACPIPowerState"},
    {0x23, 0x23, "Watchdog2"},
    {0x24, 0x24, "PlatformAlert"},
    {0x25, 0x25, "EntityPresence"},
    {0x26, 0x26, "MonitorASIC/IC"},
    {0x27, 0x27, "LAN"},
    {0x28, 0x28, "ManagementSubsystemHealth"},
    {0x29, 0x29, "Battery"},
    {0x2A, 0x2A, "SessionAudit"},
    {0x2B, 0x2B, "VersionChange"},
    {0x2C, 0x2C, "FRUState"},
    {0x2D, 0xBF, "UnknownSensorType"},
    {0xC0, 0xFFFF, ""},
};

// Linear scan that returns the text of the first range holding code, or otherwise.
const char* Lookup(const CodeRange* table, size_t size, uint16_t code, const char* otherwise)
{
    for (size_t i = 0; i < size; ++i) {
        if (code >= table[i].low && code <= table[i].high) {
            return table[i].text;
        }
    }
    return otherwise;
}

// Unit type codes 0 to 92; F8h is the degree sign of code page 437.
constexpr const char* kUnitNames[] = {
    "",          "\xF8" "C",   "\xF8" "F",     "K",           "V",          "A",
    "W",         "J",          "C",            "VA",          "Nits",       "lumen",
    "lux",       "Candela",    "kPa",          "PSI",         "Newton",     "CFM",
    "RPM",       "Hz",         "us",           "ms",          "s",          "min",
    "hour",      "day",        "week",         "mil",         "inches",     "feet",
    "in^3",      "feet^3",     "mm",           "cm",          "m",          "cm^3",
    "m^3",       "liters",     "fluid ounce",  "radians",     "steradians", "revolutions",
    "cycles",    "gravities",  "ounce",        "pound",       "ft-lb",      "oz-in",
    "gauss",     "gilberts",   "H",            "mH",          "F",          "uF",
    "Ohm",       "Siemens",    "mol",          "becquerel",   "ppm",        "-",
    "Decibels",  "DbA",        "DbC",          "gray",        "sievert",    "ColorTempK",
    "Bit",       "kBit",       "MBit",         "GBit",        "Byte",       "kByte",
    "MByte",     "GByte",      "Word",         "DWord",       "QWord",      "Line",
    "Hit",       "Miss",       "Retry",        "Reset",       "Overrun",    "Underrun",
    "Collision", "Packets",    "Messages",     "Characters",  "Error",      "CorrectableError",
    "UncorrectableError",      "FatalError",   "Grams",
};
// The count ties the table to codes 0 to 92, the bound UnitName checks against.
static_assert(sizeof kUnitNames / sizeof kUnitNames[0] == 93, "unit codes 0 to 92");

// Rate units by sensor units 1 bits 5-3.
constexpr const char* kRateNames[] = {"", "PerMicroSec", "PerMilliSec", "PerSec",
                                      "PerMin", "PerHour", "PerDay", ""};

const char* UnitName(uint8_t code)
{
    // Codes past 92 give "?".
    return code < sizeof kUnitNames / sizeof kUnitNames[0] ? kUnitNames[code] : "?";
}

// Offset of the ID string type/length byte, 0 for records without an ID string.
unsigned IdStringOffset(uint8_t type)
{
    // Byte position of the type/length byte in each layout, so a full sensor's characters start at
    // byte 48.
    switch (type) {
    case IPMI_SDR::FullSensor: return 47;
    case IPMI_SDR::CompactSensor: return 31;
    case IPMI_SDR::EventOnlySensor: return 16;
    case IPMI_SDR::GenericLocator:
    case IPMI_SDR::FruLocator:
    case IPMI_SDR::ControllerLocator: return 15;
    default: return 0;
    }
}

uint32_t Le24(const uint8_t* p)
{
    // Three bytes, low first: 20h, 00h, 05h give 050020h.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

}  // namespace

const char* CIPMI_COMM::sEntityID(uint16_t code)
{
    // Codes in no range give "?".
    return Lookup(kEntityNames, sizeof kEntityNames / sizeof kEntityNames[0], code, "?");
}

const char* CIPMI_COMM::sSensorType(uint16_t code)
{
    return Lookup(kSensorTypeNames, sizeof kSensorTypeNames / sizeof kSensorTypeNames[0], code, "");
}

bool IPMI_SDR::Version15() const
{
    // Swaps the nibbles of the version byte so it compares as major.minor: 51h becomes 15h and
    // passes, 01h becomes 10h and does not.
    const uint8_t swapped = uint8_t(Bytes[2] << 4 | Bytes[2] >> 4);
    return swapped > 0x14;
}

uint32_t IPMI_SDR::RecordKey() const
{
    switch (Type()) {
    case FullSensor:
    case CompactSensor:
        return Le24(Bytes + 5);
    case FruLocator:
        return Version15() ? Le24(Bytes + 5) | uint32_t(Bytes[8]) << 24 : Le24(Bytes + 5);
    case ControllerLocator:
        return uint32_t(Bytes[5]) | 0x800000u | (Version15() ? uint32_t(Bytes[6]) << 24 : 0u);
    default:
        return 0;
    }
}

// On a FRU locator, device types 02h, 08h-10h and C0h count as EEPROM.
bool IPMI_SDR::IsType11hAndEEPROM() const
{
    const uint8_t deviceType = Bytes[10];
    return Type() == FruLocator && (deviceType == 0x02 || (deviceType >= 0x08 && deviceType <= 0x10) ||
                                    deviceType == 0xC0);
}

bool IPMI_SDR::IsType12hWithFRU() const
{
    // The flag byte moves from 7 to 8 in version 1.5 records; bit 3 flags FRU data.
    return Type() == ControllerLocator && (Bytes[Version15() ? 8 : 7] & 0x08);
}

// Writes a 0 into the record right after the string, so the returned pointer points into Bytes and
// lives as long as the record. Only type bits 11b with lengths up to 16 are accepted; anything
// else gives "?". Example at 47 with C5h: 5 characters at 48-52, and 0 written at 53.
const char* IPMI_SDR::sIDString()
{
    const unsigned at = IdStringOffset(Type());
    if (at == 0) {
        return "?";
    }
    const uint8_t typeLength = Bytes[at];
    const unsigned length = typeLength & 0x1F;
    if ((typeLength & 0xC0) != 0xC0 || length > 16) {
        return "?";
    }
    Bytes[at + length + 1] = 0;
    return reinterpret_cast<const char*>(Bytes + at + 1);
}

// Builds base unit, optional operator and modifier unit, rate, then "%" into text, which needs
// kUnitTextRoom bytes. Bytes 20, 21 and 22 hold units 1, the base code and the modifier code.
void IPMI_SDR::DetermineSensorUnits(char* text) const
{
    text[0] = 0;
    if (!IsSensor()) {
        return;
    }
    const uint8_t units1 = Bytes[20];
    const char* op = "";
    const char* modifier = "";
    // A zero modifier code drops the operator too, whatever bits 2-1 say.
    if (Bytes[22] != 0) {
        const unsigned use = (units1 >> 1) & 0x03;
        // Bits 2-1 of units 1: 1 divides and 2 multiplies; 0 and 3 give no operator.
        op = use == 1 ? "/" : use == 2 ? "*" : "";
        modifier = UnitName(Bytes[22]);
    }
    // Example: units 1 = 02h, base 6 and modifier 22 give W/s; bits 5-3 select the rate and bit 0
    // appends "%".
    snprintf(text, kUnitTextRoom, "%s%s%s%s%s", UnitName(Bytes[21]), op, modifier, kRateNames[(units1 >> 3) & 0x07],
             (units1 & 0x01) ? "%" : "");
}

// Sensor records with bit 0 of byte 5 set use bmcAddress instead of byte 5, and every path clears
// bit 0. Byte 5 = 41h with bmcAddress 20h gives 20h, while byte 5 = 82h gives 82h. Unlisted types
// fall back to bmcAddress.
uint16_t IPMI_SDR::ControllerAddress(uint16_t bmcAddress) const
{
    switch (Type()) {
    case FullSensor:
    case CompactSensor:
    case EventOnlySensor:
        return uint16_t(((Bytes[5] & 0x01) ? bmcAddress : Bytes[5]) & 0xFE);
    case GenericLocator:
    case FruLocator:
    case ControllerLocator:
    case ControllerConfirmation:
        return uint16_t(Bytes[5] & 0xFE);
    default:
        return uint16_t(bmcAddress & 0xFE);
    }
}

uint32_t IPMI_SDR::OemManufacturerId() const
{
    // Bytes 5-7, low first, with no masking.
    return uint32_t(Bytes[5]) | uint32_t(Bytes[6]) << 8 | uint32_t(Bytes[7]) << 16;
}

// Copies the description at byte 34, with its length from byte 33, into a static buffer that the
// next call overwrites.
const char* IPMI_SDR::sFanControlDescription() const
{
    // A text of its own: terminating it inside the slot would put a 0 where the record has a byte.
    static char text[kRecordBytes];
    const size_t room = kRecordBytes - 34;  // from byte 34 to the slot's last record byte
    // The length byte is clipped to what the slot holds, so text, kRecordBytes long, always has
    // room for the final 0.
    const size_t length = Bytes[33] <= room ? Bytes[33] : room;
    memcpy(text, Bytes + 34, length);
    text[length] = 0;
    return text;
}
