// Texts of the blade-chassis records: the status decoders, the server blade's NIC and device
// names, the cabinet text, and the blade platforms' words in the sensor state texts.
#include "OSTRELCOMM.h"

namespace {

// The texts of status values 0 to 6; a status whose command failed (FFFFh) reads notRead,
// any other value "?".
struct StatusNames {
    // Indexed by the status value itself, so the order of each table's names decides which value
    // reads which word.
    const char* names[7];
    // Returned for kOstrelNotRead (FFFFh); the tables differ here, some giving "N/A" and some "?".
    const char* notRead;
};

constexpr StatusNames kManagementBlade = {{"Ok", "NotPresent", "Error", "Critical", "Standby", "?", "?"}, "?"};
constexpr StatusNames kSystemPowerSupply = {{"Ok", "Degraded", "Critical", "?", "?", "?", "?"}, "N/A"};
constexpr StatusNames kPowerSupplyUnit = {{"Ok", "NotPresent", "Error", "Critical", "Off", "Dummy", "?"}, "N/A"};
// Fan statuses start at Disabled for 0, so Ok is 1 here, unlike the blade and supply tables where
// Ok is 0; the writers' checks on status values follow these tables.
constexpr StatusNames kFan = {
    {"Disabled", "Ok", "Failed", "Prefailure", "RedundantFailed", "NotManageable", "NotPresent"}, "N/A"};
constexpr StatusNames kTemperature = {{"Disabled", "Ok", "Failed", "Warning", "Critical", "NotAvailable", "?"}, "N/A"};
constexpr StatusNames kSwitchBlade = {{"Ok", "NotPresent", "Error", "Critical", "Standby", "Present", "?"}, "N/A"};
constexpr StatusNames kIntrusion = {{"Open", "Close", "?", "?", "?", "?", "?"}, "?"};

// The text of entry i of a status table with `count` entries.
template <size_t N>
const char* StatusText(const StatusNames& names, const uint16_t (&statuses)[N], uint16_t i, unsigned count = N)
{
    // Rejects indexes past the record's count or past the array, so a count larger than the table
    // cannot read out of bounds; every caller in this file leaves count at N.
    if (i >= count || i >= N) {
        return "?";
    }
    // Worked: with kFan, status 3 gives "Prefailure", FFFFh gives "N/A" and 9 gives "?".
    const uint16_t status = statuses[i];
    if (status == kOstrelNotRead) {
        return names.notRead;
    }
    return status < 7 ? names.names[status] : "?";
}

constexpr const char* kNicStatus[] = {"", "N/A", "Disabled", "Enabled"};
constexpr const char* kNicType[] = {"Onboard LAN", "LAN Mezzanine Card", "LAN PCI AddIn Card", "Torq LAN",
                                    "No LAN Mezzanine Card"};
constexpr const char* kDevices[] = {"LANOnboard", "MezzanineCard-1", "MezzanineCard-2", "MezzanineCard-3",
                                    "MezzanineCard-4"};

}  // namespace

// Returns an index into kNicStatus: 0 when the entry is out of range or FFh (not reported), 1 when
// bit 4 is set, otherwise 3 or 2 by bit 7.
uint16_t OSTREL_COMM_SERVER_BLADE_INFO::NICStatus(uint16_t i) const
{
    if (i >= kOstrelMaxNics || NICInfo[i] == 0xFF) {
        return 0;
    }
    // Bit 4 is tested first, so it wins over bit 7: 90h gives 1 ("N/A") although bit 7 is set,
    // while 81h gives 3 ("Enabled").
    if (NICInfo[i] & 0x10) {
        return 1;
    }
    return (NICInfo[i] & 0x80) ? 3 : 2;
}

const char* OSTREL_COMM_SERVER_BLADE_INFO::sNICStatus(uint16_t i) const
{
    return kNicStatus[NICStatus(i)];
}

const char* OSTREL_COMM_SERVER_BLADE_INFO::sNICType(uint16_t i) const
{
    if (i >= kOstrelMaxNics) {
        return "?";
    }
    // The low nibble indexes kNicType; 81h gives type 1, "LAN Mezzanine Card", while types 5 to
    // 15, including the FFh of an unreported entry, fall outside the table and get no name.
    const unsigned type = NICInfo[i] & 0x0F;
    return type < sizeof kNicType / sizeof kNicType[0] ? kNicType[type] : "";
}

// Static: names version slot d of OptionROMBIOSVersion and PeripheralDeviceFirmwareVersion, slot 0
// being the onboard LAN and 1-4 the mezzanine cards.
const char* OSTREL_COMM_SERVER_BLADE_INFO::sDevice(uint16_t d)
{
    return d < kOstrelVersionDevices ? kDevices[d] : "?";
}

const char* OSTREL_COMM_MANAGEMENT_BLADE_INFO::sManagementBladeStatus(uint16_t i) const
{
    return StatusText(kManagementBlade, Status, i);
}

const char* OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO::sSystemPowerSupplyStatus() const
{
    // Wraps the single value in a one-entry array so the shared StatusText decoder, with its FFFFh
    // and range rules, serves it too.
    const uint16_t status[1] = {SystemStatus};
    return StatusText(kSystemPowerSupply, status, 0);
}

const char* OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO::sPowerSupplyUnitStatus(uint16_t i) const
{
    return StatusText(kPowerSupplyUnit, UnitStatus, i);
}

const char* OSTREL_COMM_SYSTEM_FAN_INFO::sSystemFanStatus(uint16_t i) const
{
    return StatusText(kFan, Status, i);
}

const char* OSTREL_COMM_SYSTEM_TEMPERATURE_INFO::sSystemTemperatureSensorStatus(uint16_t i) const
{
    return StatusText(kTemperature, Status, i);
}

const char* OSTREL_COMM_SYSTEM_CHASSIS_INFO::sSystemChassisIntrusionStatus(uint16_t i) const
{
    return StatusText(kIntrusion, IntrusionStatus, i);
}

const char* OSTREL_COMM_SWITCH_BLADE_INFO::sSwitchBladeStatus(uint16_t i) const
{
    return StatusText(kSwitchBlade, Status, i);
}

const char* OSTREL_COMM_UBMC_INFO::sQuessaCabinetStatus() const
{
    // Only 2 and 3 name a floorstand; every other value, FFFFh included, reads "Rack".
    switch (CabinetStatus) {
    case 2:
        return "Floorstand/DoorOpen";
    case 3:
        return "Floorstand/DoorClosed";
    default:
        return "Rack";
    }
}

// ---- Sensor state texts on the blade platforms ----------------------------------------------

namespace {

// POST errors of the system firmware (ed1 A0h) that replace the text, by ed2; 70h by ed3
// (none for ed3 0, 1 and above 7).
struct PostError {
    uint8_t ed2;
    const char* text;
};
// Searched by PostErrorText; an ed2 found here replaces the status text and may then take a suffix
// from kPostSuffixes.
constexpr PostError kPostErrors[] = {
    {0x09, "POSTError-CMOSChecksumFailed"},
    {0x98, "POSTError-BootOptionFail"},
    {0xC3, "POSTError-PCIDeviceError"},
};
// Entries 0 and 1 are null, so ed3 0 or 1 reaches the false return in OstrelSensorStatus, as does
// any ed3 of 8 or more.
constexpr const char* kCpuMismatch[8] = {nullptr,
                                         nullptr,
                                         "POSTError-CPU1FrequencyChanged",
                                         "POSTError-CPU1/2FrequencyMismatch",
                                         "POSTError-CPU1/2SteppingMismatch",
                                         "POSTError-CPU1/2SystemBusFrequencyMismatch",
                                         "POSTError-CPU1/2CacheSizeMismatch",
                                         "POSTError-CPU1FrequencyChanged"};
// What follows a POST error's text, by ed2 and ed3.
struct Suffix {
    uint8_t ed2, ed3;
    const char* text;
};
// Matched on both ed2 and ed3; a pair not listed adds nothing, so ed2 98h with ed3 3 leaves the
// bare "POSTError-BootOptionFail".
constexpr Suffix kPostSuffixes[] = {
    {0x98, 1, "-PXELAN1"}, {0x98, 2, "-PXELAN2"}, {0x98, 5, "-AddInPCILAN1"}, {0x98, 6, "-AddInPCILAN2"},
    {0xC3, 3, "-OnBoard"}, {0xC3, 4, "-AddIn"},
};
// The hard disks behind the controller (ed1 E2h, ed2 02h), by ed3.
constexpr const char* kDiskMix[] = {"-Ok", "-SAS HDD not supported by SATA Controller",
                                    "-mixed SATA/SAS HDD not supported", "-SAS HDD inhibits power on",
                                    "-mixed SATA/SAS HDD inhibits power on"};
// The OEM sensor's bus errors, by ed2.
constexpr const char* kBusErrors[] = {"SMBUSError", "IPMBError", "IMBError", "FSBError"};

// Linear search of kPostErrors; nullptr for an ed2 not listed, which sends the caller to the
// generic code text.
const char* PostErrorText(uint8_t ed2)
{
    for (const PostError& entry : kPostErrors) {
        if (entry.ed2 == ed2) {
            return entry.text;
        }
    }
    return nullptr;
}

}  // namespace

// Words the event data of sensor types 0Ch, 0Fh, 13h and C0h; returns true once it has set or
// extended the status text, and false for any other type or data, having then written nothing. The
// two unnamed arguments are not read.
bool CIPMI_COMM::OstrelSensorStatus(uint16_t sensorType, uint16_t, uint16_t, uint8_t ed1, uint8_t ed2, uint8_t ed3)
{
    // Nothing is written unless StatusText is set and IsSysId accepts the listed values.
    if (!StatusText || !IsSysId(4, 5, 7, 9, 11, 12, 14, 16, 0)) {
        return false;
    }
    switch (sensorType) {
    case 0x0C:  // memory
        if (ed1 == 0xA0) {
            // ed3 packs the DIMM in bits 3-7 and the row in bits 0-2: ed2 5 with ed3 1Ah gives
            // "-5Errors/DIMM3Row2".
            StatusAppend("-%uErrors/DIMM%uRow%u", unsigned(ed2), unsigned(ed3 >> 3), unsigned(ed3 & 0x07));
        } else if (ed1 == 0xA1) {
            StatusAppend("-%uErrors/Row%u", unsigned(ed2), unsigned(ed3));
        } else if ((ed1 & 0xF0) == 0xB0 && (ed2 & 0x80)) {
            StatusAppend("-MemoryExtensionBoard%u/Row%u", unsigned((ed2 >> 4) & 0x07), unsigned(ed2 & 0x0F));
        } else if ((ed1 & 0xF0) == 0xB0) {
            StatusAppend("-Motherboard/Row%u", unsigned(ed2 & 0x0F));
        } else {
            return false;
        }
        return true;
    case 0x0F:  // system firmware progress
        // Every ed1 A0h ends true except a CPU mismatch whose ed3 has no text.
        if (ed1 == 0xA0) {
            if (ed2 == 0x70) {
                if (ed3 >= 8 || !kCpuMismatch[ed3]) {
                    return false;
                }
                StatusSet("%s", kCpuMismatch[ed3]);
            } else if (ed2 == 0x28) {
                StatusSet("POSTError-DIMMTypeMismatch-DIMM%u", unsigned(ed3));
            } else if (const char* text = PostErrorText(ed2)) {
                StatusSet("%s", text);
                // There is no break, so every matching suffix would be appended; each listed pair
                // occurs once.
                for (const Suffix& suffix : kPostSuffixes) {
                    if (suffix.ed2 == ed2 && suffix.ed3 == ed3) {
                        StatusAppend("%s", suffix.text);
                    }
                }
            } else {
                // Worked: ed2 41h, in no table, gives "POSTError-Code=0x41".
                StatusSet("POSTError-Code=0x%02X", unsigned(ed2));
            }
            return true;
        }
        // Under E0h the meaning is in ed3; other ed3 values fall through to false.
        if (ed1 == 0xE0 && (ed3 == 0x3E || ed3 == 0x3F)) {
            StatusSet("%s", ed3 == 0x3E ? "HotSpareNotAvailable" : "MemoryMirrorNotAvailable");
            return true;
        }
        // The bound keeps ed3 inside kDiskMix's five entries; ed3 3 appends "-SAS HDD inhibits
        // power on".
        if (ed1 == 0xE2 && ed2 == 0x02 && ed3 < sizeof kDiskMix / sizeof kDiskMix[0]) {
            StatusAppend("%s", kDiskMix[ed3]);
            return true;
        }
        return false;
    case 0x13:  // critical interrupt
        if (ed1 != 0xA4 && ed1 != 0xA5) {
            return false;
        }
        // Same bit split as the memory DIMM case: ed2 2 with ed3 1Ah gives "-Bus2Dev3Fct2".
        StatusAppend("-Bus%uDev%uFct%u", unsigned(ed2), unsigned(ed3 >> 3), unsigned(ed3 & 0x07));
        return true;
    case 0xC0:  // OEM
        // Only ed2 is checked for the OEM sensor; ed1 and ed3 are not read, and ed2 0-3 pick the
        // bus word.
        if (ed2 >= sizeof kBusErrors / sizeof kBusErrors[0]) {
            return false;
        }
        StatusSet("%s", kBusErrors[ed2]);
        return true;
    default:
        return false;
    }
}
