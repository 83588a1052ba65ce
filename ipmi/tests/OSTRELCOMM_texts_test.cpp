// Texts of the blade-chassis records: the blade platforms' words in the sensor state texts,
// the status decoders, the server blade's NIC and device names and the cabinet text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OSTRELCOMM.h"
#include "testing/ScriptedTransport.h"

namespace {

constexpr uint16_t kEvent = SENSOR_STATUS_EVENT_OFFSET;

// What the blade rules make of the standard text (as platform 0 leaves it): the exact text,
// the standard text with a tail, or the standard text unchanged.
enum class Is { Text, Tail, Kept };

struct Case {
    uint16_t sysId;
    uint8_t sensorType;
    uint8_t ed1, ed2, ed3;
    Is is;
    const char* text;
};

// Platform 4 has none of the maker's other rules, so each row shows the blade rule alone;
// the other blade platforms where no other rule touches the sensor type.
constexpr Case kCases[] = {
    // memory: errors by DIMM and row, by row, on an extension board or the motherboard
    {11, 0x0C, 0xA0, 0x05, 0x1B, Is::Tail, "-5Errors/DIMM3Row3"},
    {16, 0x0C, 0xA0, 0xFF, 0xFF, Is::Tail, "-255Errors/DIMM31Row7"},
    {4, 0x0C, 0xA1, 0x02, 0x09, Is::Tail, "-2Errors/Row9"},
    {5, 0x0C, 0xB3, 0xA5, 0x00, Is::Tail, "-MemoryExtensionBoard2/Row5"},
    {7, 0x0C, 0xBF, 0x7F, 0x00, Is::Tail, "-Motherboard/Row15"},
    {9, 0x0C, 0xA2, 0x05, 0x1B, Is::Kept, ""},
    // POST errors
    {12, 0x0F, 0xA0, 0x09, 0x00, Is::Text, "POSTError-CMOSChecksumFailed"},
    {14, 0x0F, 0xA0, 0x28, 0x04, Is::Text, "POSTError-DIMMTypeMismatch-DIMM4"},
    {4, 0x0F, 0xA0, 0x70, 0x00, Is::Kept, ""},
    {4, 0x0F, 0xA0, 0x70, 0x01, Is::Kept, ""},
    {4, 0x0F, 0xA0, 0x70, 0x02, Is::Text, "POSTError-CPU1FrequencyChanged"},
    {4, 0x0F, 0xA0, 0x70, 0x03, Is::Text, "POSTError-CPU1/2FrequencyMismatch"},
    {4, 0x0F, 0xA0, 0x70, 0x04, Is::Text, "POSTError-CPU1/2SteppingMismatch"},
    {4, 0x0F, 0xA0, 0x70, 0x05, Is::Text, "POSTError-CPU1/2SystemBusFrequencyMismatch"},
    {4, 0x0F, 0xA0, 0x70, 0x06, Is::Text, "POSTError-CPU1/2CacheSizeMismatch"},
    {4, 0x0F, 0xA0, 0x70, 0x07, Is::Text, "POSTError-CPU1FrequencyChanged"},
    {4, 0x0F, 0xA0, 0x70, 0x08, Is::Kept, ""},
    {4, 0x0F, 0xA0, 0x70, 0xFF, Is::Kept, ""},
    {4, 0x0F, 0xA0, 0x98, 0x00, Is::Text, "POSTError-BootOptionFail"},
    {4, 0x0F, 0xA0, 0x98, 0x01, Is::Text, "POSTError-BootOptionFail-PXELAN1"},
    {4, 0x0F, 0xA0, 0x98, 0x02, Is::Text, "POSTError-BootOptionFail-PXELAN2"},
    {4, 0x0F, 0xA0, 0x98, 0x03, Is::Text, "POSTError-BootOptionFail"},
    {4, 0x0F, 0xA0, 0x98, 0x05, Is::Text, "POSTError-BootOptionFail-AddInPCILAN1"},
    {4, 0x0F, 0xA0, 0x98, 0x06, Is::Text, "POSTError-BootOptionFail-AddInPCILAN2"},
    {4, 0x0F, 0xA0, 0xC3, 0x03, Is::Text, "POSTError-PCIDeviceError-OnBoard"},
    {4, 0x0F, 0xA0, 0xC3, 0x04, Is::Text, "POSTError-PCIDeviceError-AddIn"},
    {4, 0x0F, 0xA0, 0xC3, 0x05, Is::Text, "POSTError-PCIDeviceError"},
    {4, 0x0F, 0xA0, 0x42, 0x00, Is::Text, "POSTError-Code=0x42"},
    {4, 0x0F, 0xE0, 0x00, 0x3E, Is::Text, "HotSpareNotAvailable"},
    {4, 0x0F, 0xE0, 0x00, 0x3F, Is::Text, "MemoryMirrorNotAvailable"},
    {4, 0x0F, 0xE0, 0x00, 0x40, Is::Kept, ""},
    {4, 0x0F, 0xE2, 0x02, 0x00, Is::Tail, "-Ok"},
    {4, 0x0F, 0xE2, 0x02, 0x01, Is::Tail, "-SAS HDD not supported by SATA Controller"},
    {4, 0x0F, 0xE2, 0x02, 0x02, Is::Tail, "-mixed SATA/SAS HDD not supported"},
    {4, 0x0F, 0xE2, 0x02, 0x03, Is::Tail, "-SAS HDD inhibits power on"},
    {4, 0x0F, 0xE2, 0x02, 0x04, Is::Tail, "-mixed SATA/SAS HDD inhibits power on"},
    {4, 0x0F, 0xE2, 0x02, 0x05, Is::Kept, ""},
    {4, 0x0F, 0xE2, 0x03, 0x00, Is::Kept, ""},
    // critical interrupt: bus, device, function
    {4, 0x13, 0xA4, 0x03, 0x2D, Is::Tail, "-Bus3Dev5Fct5"},
    {4, 0x13, 0xA5, 0x00, 0xFF, Is::Tail, "-Bus0Dev31Fct7"},
    {4, 0x13, 0xA6, 0x03, 0x2D, Is::Kept, ""},
    // the OEM sensor's bus errors
    {16, 0xC0, 0x00, 0x00, 0x00, Is::Text, "SMBUSError"},
    {11, 0xC0, 0x00, 0x01, 0x00, Is::Text, "IPMBError"},
    {4, 0xC0, 0x00, 0x02, 0x00, Is::Text, "IMBError"},
    {5, 0xC0, 0x00, 0x03, 0x00, Is::Text, "FSBError"},
    {5, 0xC0, 0x00, 0x04, 0x00, Is::Kept, ""},
};

TEST(BladeSensorStatus, EveryRuleOnTheBladePlatformsAndNoneElsewhere)
{
    ScriptedTransport transport;
    CIPMI_COMM comm(transport);
    for (const Case& c : kCases) {
        // The platform-0 text is the baseline for every check in this row; it is held as a
        // std::string so it stays fixed while the later calls on comm return their own texts.
        comm.SysId = 0;
        const std::string standard = comm.sSensorStatus(c.sensorType, 0x42, 0x6F, kEvent, c.ed1, c.ed2, c.ed3);
        comm.SysId = c.sysId;
        const char* text = comm.sSensorStatus(c.sensorType, 0x42, 0x6F, kEvent, c.ed1, c.ed2, c.ed3);
        ASSERT_NE(nullptr, text);
        // Text rows must match the row's text exactly, Tail rows the baseline with the row's text
        // appended, and Kept rows the baseline itself. For example, platform 11, sensor type 0Ch,
        // event data A0h 05h 1Bh must give the baseline followed by "-5Errors/DIMM3Row3". With 1Bh
        // giving DIMM3Row3 and FFh giving DIMM31Row7, the DIMM comes from the upper five bits of
        // the third byte and the row from the lower three.
        const std::string expected =
            c.is == Is::Text ? std::string(c.text) : c.is == Is::Tail ? standard + c.text : standard;
        // The failure message carries the platform and, in hex, the sensor type and all three
        // event data bytes, so a failing row can be found in kCases.
        EXPECT_EQ(expected, text) << "platform " << c.sysId << std::hex << " sensor type " << unsigned(c.sensorType)
                                  << " ed " << unsigned(c.ed1) << ' ' << unsigned(c.ed2) << ' ' << unsigned(c.ed3);
        // off the blade platforms (and where no other rule of the maker acts) the text stays
        for (uint16_t other : {1, 2, 3, 18, 19}) {
            // Platforms 1, 2, 3, 18 and 19 must give back the platform-0 baseline for every row,
            // including rows whose blade platform rewrites the text.
            comm.SysId = other;
            text = comm.sSensorStatus(c.sensorType, 0x42, 0x6F, kEvent, c.ed1, c.ed2, c.ed3);
            ASSERT_NE(nullptr, text);
            EXPECT_EQ(standard, text) << "platform " << other;
        }
    }
    // ScriptedTransport collects whatever the comm object sends. An empty Sent list after all the
    // cases shows the texts were built without any exchange with the BMC.
    EXPECT_TRUE(transport.Sent.empty()) << "texts never talk to the BMC";
}

// The seven status decoders over one status value each: values 0 to 6, 7, FFFFh.
TEST(BladeDecoders, StatusMatrixWithUnreadAndUnknownValues)
{
    // Each row has a name for failure messages, a decoder that stores one status and returns its
    // text, and the nine expected texts for the values in the array below.
    struct Row {
        const char* name;
        const char* (*decode)(uint16_t status);
        const char* texts[9];  // 0-6, 7, FFFFh
    };
    // The objects are static because captureless lambdas must convert to the plain function
    // pointer in Row. Such lambdas can reach static locals but not automatic ones.
    static OSTREL_COMM_MANAGEMENT_BLADE_INFO mb;
    static OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO ps;
    static OSTREL_COMM_SYSTEM_FAN_INFO fan;
    static OSTREL_COMM_SYSTEM_TEMPERATURE_INFO temp;
    static OSTREL_COMM_SWITCH_BLADE_INFO sw;
    static OSTREL_COMM_SYSTEM_CHASSIS_INFO chassis;
    // Each lambda writes its value into one slot (index 1, 5, 47, 23, 7 or 1) and decodes that
    // same slot. The next index up is checked at the end of the test and must give "?".
    const Row rows[] = {
        {"management blade", [](uint16_t s) { mb.Status[1] = s; return mb.sManagementBladeStatus(1); },
         {"Ok", "NotPresent", "Error", "Critical", "Standby", "?", "?", "?", "?"}},
        {"system power supply", [](uint16_t s) { ps.SystemStatus = s; return ps.sSystemPowerSupplyStatus(); },
         {"Ok", "Degraded", "Critical", "?", "?", "?", "?", "?", "N/A"}},
        {"power supply unit", [](uint16_t s) { ps.UnitStatus[5] = s; return ps.sPowerSupplyUnitStatus(5); },
         {"Ok", "NotPresent", "Error", "Critical", "Off", "Dummy", "?", "?", "N/A"}},
        {"fan", [](uint16_t s) { fan.Status[47] = s; return fan.sSystemFanStatus(47); },
         {"Disabled", "Ok", "Failed", "Prefailure", "RedundantFailed", "NotManageable", "NotPresent", "?", "N/A"}},
        {"temperature", [](uint16_t s) { temp.Status[23] = s; return temp.sSystemTemperatureSensorStatus(23); },
         {"Disabled", "Ok", "Failed", "Warning", "Critical", "NotAvailable", "?", "?", "N/A"}},
        {"switch blade", [](uint16_t s) { sw.Status[7] = s; return sw.sSwitchBladeStatus(7); },
         {"Ok", "NotPresent", "Error", "Critical", "Standby", "Present", "?", "?", "N/A"}},
        {"intrusion", [](uint16_t s) { chassis.IntrusionStatus[1] = s; return chassis.sSystemChassisIntrusionStatus(1); },
         {"Open", "Close", "?", "?", "?", "?", "?", "?", "?"}},
    };
    // FFFFh decodes to "N/A" for five of the decoders, but to "?" for the management blade and
    // intrusion rows. The value 7 gives "?" in every row.
    const uint16_t values[9] = {0, 1, 2, 3, 4, 5, 6, 7, 0xFFFF};
    for (const Row& row : rows) {
        for (unsigned v = 0; v < 9; ++v) {
            EXPECT_STREQ(row.texts[v], row.decode(values[v])) << row.name << " status " << values[v];
        }
    }
    // an index past its table
    memset(&mb, 0, sizeof mb);
    // With every status cleared to zero, a slot inside its table would read as Ok, Disabled or
    // Open. A "?" from the calls below must therefore come from the index being past its table,
    // not from the stored value.
    memset(&ps, 0, sizeof ps);
    memset(&fan, 0, sizeof fan);
    memset(&temp, 0, sizeof temp);
    memset(&sw, 0, sizeof sw);
    memset(&chassis, 0, sizeof chassis);
    EXPECT_STREQ("?", mb.sManagementBladeStatus(2));
    EXPECT_STREQ("?", ps.sPowerSupplyUnitStatus(6));
    EXPECT_STREQ("?", fan.sSystemFanStatus(48));
    EXPECT_STREQ("?", temp.sSystemTemperatureSensorStatus(24));
    EXPECT_STREQ("?", sw.sSwitchBladeStatus(8));
    EXPECT_STREQ("?", chassis.sSystemChassisIntrusionStatus(2));
    // An index of FFFFh must also give "?" rather than reading outside the table.
    EXPECT_STREQ("?", chassis.sSystemChassisIntrusionStatus(0xFFFF));
}

TEST(BladeDecoders, NicStatusTypeAndDevices)
{
    // Each row gives the raw NIC info byte for one slot, the numeric status expected from it, and
    // the expected status and type texts.
    struct Row {
        uint8_t info;
        uint16_t status;
        const char* statusText;
        const char* type;
    };
    // The low nibble selects the type: 0 to 4 give the five type names, while 5 and F give an
    // empty type. The byte FFh stands for a NIC that is not reported, giving status 0 with empty
    // texts.
    const Row rows[] = {
        {0xFF, 0, "", ""},                      // not reported: type bits F give no type either
        {0x10, 1, "N/A", "Onboard LAN"},
        {0x91, 1, "N/A", "LAN Mezzanine Card"},  // bit 4 wins over bit 7
        {0x02, 2, "Disabled", "LAN PCI AddIn Card"},
        {0x83, 3, "Enabled", "Torq LAN"},
        {0x84, 3, "Enabled", "No LAN Mezzanine Card"},
        {0x85, 3, "Enabled", ""},
        {0x6F, 2, "Disabled", ""},
    };
    // Zero-initialised, so every NIC slot other than 11 starts with a zero byte.
    OSTREL_COMM_SERVER_BLADE_INFO info = {};
    for (const Row& row : rows) {
        info.NICInfo[11] = row.info;
        EXPECT_EQ(row.status, info.NICStatus(11)) << std::hex << unsigned(row.info);
        EXPECT_STREQ(row.statusText, info.sNICStatus(11)) << std::hex << unsigned(row.info);
        EXPECT_STREQ(row.type, info.sNICType(11)) << std::hex << unsigned(row.info);
    }
    // Index 12 gives status 0 and an empty status text, like an unreported NIC, but its type is
    // "?" rather than "".
    EXPECT_EQ(0, info.NICStatus(12));
    EXPECT_STREQ("", info.sNICStatus(12));
    EXPECT_STREQ("?", info.sNICType(12));
    // Device numbers 0 to 4 are named, and 5 and FFFFh fall through to "?". sDevice is static, so
    // it is called on the class with no object.
    const char* devices[] = {"LANOnboard", "MezzanineCard-1", "MezzanineCard-2", "MezzanineCard-3",
                             "MezzanineCard-4", "?"};
    for (uint16_t d = 0; d < 6; ++d) {
        EXPECT_STREQ(devices[d], OSTREL_COMM_SERVER_BLADE_INFO::sDevice(d));
    }
    EXPECT_STREQ("?", OSTREL_COMM_SERVER_BLADE_INFO::sDevice(0xFFFF));
}

TEST(BladeDecoders, CabinetStatus)
{
    // The struct is not initialised, but CabinetStatus is set before each call, and that is the
    // only field this check reads.
    OSTREL_COMM_UBMC_INFO info;
    // Values 2 and 3 are the floorstand cabinet with its door open or closed. Values 0, 1 and 4
    // all read as Rack.
    const char* texts[] = {"Rack", "Rack", "Floorstand/DoorOpen", "Floorstand/DoorClosed", "Rack"};
    for (uint16_t v = 0; v < 5; ++v) {
        info.CabinetStatus = v;
        EXPECT_STREQ(texts[v], info.sQuessaCabinetStatus()) << v;
    }
}

}  // namespace
