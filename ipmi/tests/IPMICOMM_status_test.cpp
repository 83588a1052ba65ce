/*
 * Pins the exact text that CIPMI_COMM::sSensorStatus returns for a sensor type, reading type,
 * status word and three event-data bytes. It also checks AppendText, the bounded helper that
 * builds those texts. The table test sets the communicator's SysId before each call because some
 * texts depend on the platform, then confirms the scripted transport sent nothing. A second test
 * shows that fixed-state texts come back as separate strings, while composed texts live in one
 * per-object buffer that the next composing call overwrites. The last test puts guard bytes behind
 * a declared size to prove appends cut their text and keep a terminator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "IPMICOMM.h"
#include "testing/ScriptedTransport.h"

namespace {

// When the status word equals this value, the rows take the event offset from ed1's low nibble,
// e.g. 0x57 gives offset 7. Bits 7:6 of ed1 say what ed2 holds and bits 5:4 what ed3 holds, as in
// the IPMI event-data layout: 0x57 marks ed2 as a trigger reading and ed3 as a threshold, while
// 0xF7 marks neither as usable. Any other status below 8000h is a bitmask whose lowest set bit
// picks the state.
constexpr uint16_t kEvent = SENSOR_STATUS_EVENT_OFFSET;

// One input set for sSensorStatus plus the text it must produce; the sensor number argument is not
// part of a case.
struct StatusCase {
    // Copied into comm.SysId before the call; only the rows for 21 differ from the platform 0 rows
    // with the same inputs.
    uint16_t sysId;
    uint8_t sensorType;
    uint8_t readingType;
    // Values from 8000h up are fixed states that give the same text whatever the types, as the
    // first block shows; 0x0000 gives "/".
    uint16_t status;
    // Read only for kEvent rows; the PowerCycle row with status 0x0002 carries event data that
    // leaves no trace in its text.
    uint8_t ed1, ed2, ed3;
    // Compared as a whole string, so an empty expectation means the call must return "" and not
    // null.
    const char* text;
};

// (sensor type, reading type, status, event data) -> the exact text. Every edge of the rules
// and one row per extension kind; the long tables are sampled at their ends and misspellings.
constexpr StatusCase kCases[] = {
    // States without a reading and threshold states: constants, whatever the types say.
    {0, 0x01, 0x01, 0x0000, 0, 0, 0, "/"},
    {0, 0x01, 0x01, 0x8000, 0, 0, 0, "UnkownSensorStatus"},
    {0, 0x01, 0x01, 0x8001, 0, 0, 0, "NoSensorPresent"},
    {0, 0x01, 0x01, 0x8002, 0, 0, 0, "ScanningDisabled"},
    {0, 0x01, 0x01, 0x8003, 0, 0, 0, "EntityAbsent"},
    {0, 0x01, 0x01, 0x8004, 0, 0, 0, "EntityDisabled"},
    {0, 0x01, 0x01, 0x8005, 0, 0, 0, "NoResponse"},
    {0, 0x01, 0x01, 0x8006, 0, 0, 0, "ReadingUnavailable"},
    {0, 0x01, 0x01, 0x8010, 0, 0, 0, "Ok"},
    {0, 0x01, 0x01, 0x8011, 0, 0, 0, ">UpperNonRecoverableThreshold"},
    {0, 0x01, 0x01, 0x8012, 0, 0, 0, "<LowerNonRecoverableThreshold"},
    {0, 0x01, 0x01, 0x8013, 0, 0, 0, ">UpperCriticalThreshold"},
    {0, 0x01, 0x01, 0x8014, 0, 0, 0, "<LowerCriticalThreshold"},
    {0, 0x01, 0x01, 0x8015, 0xC0, 0x12, 0x34, ">UpperNonCriticalThreshold"},
    {0, 0xC5, 0x7F, 0x8016, 0, 0, 0, "<LowerNonCriticalThreshold"},

    // Generic types: a reading's lowest state bit, an event's offset; ends of the tables.
    {0, 0x01, 0x02, 0x0006, 0, 0, 0, "Active"},
    {0, 0x01, 0x02, kEvent, 0x02, 0, 0, "Busy"},
    {0, 0x01, 0x02, kEvent, 0x03, 0, 0, "UnkownSensorStatus"},
    {0, 0x01, 0x07, 0x4000, 0, 0, 0, "UnkownSensorStatus"},  // bit 14: offset without text
    {0, 0x01, 0x07, 0x0100, 0, 0, 0, "Informational"},
    {0, 0x01, 0x0B, kEvent, 0x06, 0, 0, "RundandancyDegraded<-FullyRedundant"},
    {0, 0x01, 0x0C, kEvent, 0x03, 0, 0, "ACPI_D3_PowerState"},
    {0, 0x01, 0x01, kEvent, 0x0B, 0, 0, "UpperNonRecoverableThresholdGoingHigh"},
    {0, 0x01, 0x02, kEvent, 0x0F, 0, 0, "UnkownSensorStatus"},  // offset 15 has no bit
    {0, 0x01, 0x00, 0x0001, 0, 0, 0, ""},
    {0, 0x01, 0x0D, 0x0001, 0, 0, 0, "UnkownSensorStatus"},
    {0, 0x01, 0x6E, 0x0001, 0, 0, 0, "UnkownSensorStatus"},

    // Threshold events: trigger reading and threshold; FFh means not given; 11b is no use here.
    {0, 0x01, 0x01, kEvent, 0x57, 0x9A, 0x80, "UpperNonCriticalThresholdGoingHigh-Trigger=0x9A-Threshold=0x80"},
    {0, 0x01, 0x81, kEvent, 0x57, 0xFF, 0x80, "UpperNonCriticalThresholdGoingHigh-Threshold=0x80"},
    {0, 0x01, 0x01, kEvent, 0x50, 0x9A, 0xFF, "LowerNonCriticalThresholdGoingLow-Trigger=0x9A"},
    {0, 0x01, 0x01, kEvent, 0xF7, 0x9A, 0x80, "UpperNonCriticalThresholdGoingHigh"},
    // Discrete events: previous state and severity unless Fh; a reading never has them.
    {0, 0x09, 0x6F, kEvent, 0x41, 0xF1, 0xFF, "PowerCycle-Previous=0x01"},
    {0, 0x09, 0x6F, kEvent, 0x41, 0x2F, 0xFF, "PowerCycle-Severity=0x02"},
    {0, 0x01, 0x03, kEvent, 0x41, 0x20, 0xFF, "StateAsserted-Previous=0x00-Severity=0x02"},
    {0, 0x01, 0x00, kEvent, 0x41, 0x23, 0xFF, "-Previous=0x03-Severity=0x02"},
    {0, 0x09, 0x6F, 0x0002, 0x41, 0x23, 0xFF, "PowerCycle"},

    // OEM types: reading types 70h up (the direction bit does not count), sensor types C0h up.
    {0, 0x01, 0x70, 0x0001, 0, 0, 0, "OEM"},
    {0, 0x01, 0xF0, kEvent, 0x00, 0, 0, "OEM"},
    {0, 0xC0, 0x6F, 0x0001, 0, 0, 0, "OEM"},
    {0, 0xC1, 0xEF, kEvent, 0x01, 0, 0, "OEM"},
    {0, 0x2D, 0x6F, 0x0001, 0, 0, 0, "UnkownSensorStatus"},
    {0, 0x0A, 0x6F, 0x0001, 0, 0, 0, "UnkownSensorStatus"},
    {0, 0x04, 0x6F, 0x0001, 0, 0, 0, "UnkownSensorStatus"},

    // Processor and power supply: the first state bit of a priority order.
    {0, 0x07, 0x6F, 0x0081, 0, 0, 0, "IERR"},
    {0, 0x07, 0x6F, 0x0080, 0, 0, 0, "ProcessorPresenceDetected"},
    {0, 0x07, 0x6F, kEvent, 0x0F, 0, 0, "NotPresent"},
    {0, 0x07, 0x6F, 0x0181, 0, 0, 0, "ProcessorDisabled"},
    {0, 0x07, 0x6F, 0x1080, 0, 0, 0, "CorrectableMachineCheckError"},
    {0, 0x07, 0x6F, kEvent, 0x0A, 0, 0, "ProcessorThrottled/ProcHot"},
    {0, 0x08, 0x6F, 0x0003, 0, 0, 0, "PowerSupplyFailureDetected"},
    {0, 0x08, 0x6F, 0x0018, 0, 0, 0, "PowerSupplyInputLost(AC/DC)"},
    {0, 0x08, 0x6F, 0x0001, 0, 0, 0, "PresenceDetected"},
    {0, 0x08, 0x6F, kEvent, 0x06, 0, 0, "PowersupplyConfigError"},
    {0, 0x08, 0x6F, 0x0080, 0, 0, 0, "NotPresent"},

    // Sensor-specific texts and their extensions, one row per kind.
    {0, 0x05, 0x6F, kEvent, 0xC4, 0x03, 0xFF, "LANLeashLost-Controller3"},
    {0, 0x05, 0x6F, kEvent, 0xC9, 0x03, 0xFF, "NoIntrusion"},
    {0, 0x06, 0x6F, kEvent, 0x05, 0, 0, "OutOfBandAccessPasswordViolation"},
    {0, 0x0C, 0x6F, kEvent, 0x31, 0x00, 0x03, "UncorrectableECCMemoryError-DIMM3"},
    {0, 0x0C, 0x6F, kEvent, 0x01, 0x00, 0x03, "UncorrectableECCMemoryError"},
    {0, 0x0C, 0x6F, kEvent, 0x71, 0x21, 0x03, "UncorrectableECCMemoryError-DIMM3-Previous=0x01-Severity=0x02"},
    {0, 0x0C, 0x6F, kEvent, 0x3B, 0x00, 0x03, "UnkownSensorStatus"},
    {0, 0x0E, 0x6F, kEvent, 0x09, 0, 0, "POSTMemoryResize"},
    {0, 0x0F, 0x6F, kEvent, 0xC0, 0x0B, 0xFF, "SystemFirmwareError-Firmware/BIOSROMCorruptionDetected"},
    {0, 0x0F, 0x6F, kEvent, 0xC0, 0x0D, 0xFF, "SystemFirmwareError-CPUSpeedMatchingFailure"},
    {0, 0x0F, 0x6F, kEvent, 0xC0, 0x0E, 0xFF, "SystemFirmwareError"},
    {0, 0x0F, 0x6F, kEvent, 0xC1, 0x19, 0xFF, "SystemFirmwareHang-PrimaryProcessorInitialization"},
    {0, 0x0F, 0x6F, kEvent, 0xC2, 0x15, 0xFF, "SystemFirmwareProgress"},
    {0, 0x0F, 0x6F, kEvent, 0xC2, 0x1A, 0xFF, "SystemFirmwareProgress"},
    {0, 0x0F, 0x6F, kEvent, 0xC2, 0x12, 0xFF, "SystemFirmwareProgress-CallingOperationSystemWakeupVector"},
    {0, 0x0F, 0x6F, kEvent, 0x02, 0x01, 0xFF, "SystemFirmwareProgress"},
    {0, 0x10, 0x6F, kEvent, 0xC0, 0x02, 0xFF, "CorrectableMemoryErrorLoggingDisabled-DIMM2"},
    {0, 0x10, 0x6F, kEvent, 0x35, 0xFF, 0x5A, "SELAlmostFull(90%)"},
    {0, 0x10, 0x6F, kEvent, 0xF6, 0x01, 0x80, "CorrectableMachineCheckErrorLoggingDisabled-ProcessorNumber=1"},
    {0, 0x10, 0x6F, kEvent, 0xF6, 0x01, 0x00, "CorrectableMachineCheckErrorLoggingDisabled-ProcessorInstance=1"},
    {0, 0x10, 0x6F, kEvent, 0xC6, 0x01, 0x80, "CorrectableMachineCheckErrorLoggingDisabled-ProcessorInstance=1"},
    {0, 0x12, 0x6F, kEvent, 0xC4, 0x06, 0xFF, "PEFAction-Reset"},
    {0, 0x12, 0x6F, kEvent, 0xC4, 0x31, 0xFF, "PEFAction-NMI"},
    {0, 0x12, 0x6F, kEvent, 0xC4, 0x00, 0xFF, "PEFAction"},
    {0, 0x12, 0x6F, kEvent, 0xC5, 0x80, 0xFF, "TimestampClockSynchronization-SecondOfPair"},
    {0, 0x12, 0x6F, kEvent, 0xC5, 0x7F, 0xFF, "TimestampClockSynchronization-FirstOfPair"},
    {0, 0x13, 0x6F, kEvent, 0x06, 0, 0, "EISAFailsaveTimeout"},
    {0, 0x19, 0x6F, kEvent, 0xF0, 0x00, 0x05, "SoftPowerControlFailureS0/G0->S5/G2"},
    {0, 0x19, 0x6F, kEvent, 0x30, 0x00, 0x05, "SoftPowerControlFailure->S5/G2"},
    {0, 0x19, 0x6F, kEvent, 0xF0, 0x0D, 0x0D, "SoftPowerControlFailure->"},
    {0, 0x19, 0x6F, kEvent, 0xF1, 0x00, 0x05, "ThermalTrip"},
    {0, 0x21, 0x6F, kEvent, 0xF2, 0x89, 0x04, "Slot/ConnectorDeviceInstalled-PCIExpress4"},
    {0, 0x21, 0x6F, kEvent, 0xC9, 0x0C, 0x04, "Slot/ConnectorHoldsSpareDevice"},
    {0, 0x22, 0x6F, kEvent, 0x0C, 0, 0, "LegacyOffState"},
    {0, 0x22, 0x6F, kEvent, 0x0D, 0, 0, "UnkownSensorStatus"},
    {0, 0x22, 0x6F, kEvent, 0x0E, 0, 0, "Unknown"},
    {0, 0x23, 0x6F, kEvent, 0xC8, 0x21, 0xFF, "TimerInterrupt-BIOS/FRB2-NMI"},
    {0, 0x23, 0x6F, kEvent, 0xC3, 0x45, 0xFF, "PowerCycle"},
    {0, 0x23, 0x6F, kEvent, 0xC5, 0x21, 0xFF, "UnkownSensorStatus"},
    {0, 0x26, 0x6F, kEvent, 0x0F, 0, 0, "MonitorASIC/IC"},
    {0, 0x28, 0x6F, kEvent, 0xC4, 0x31, 0xFF, "SensorFailure-SensorNumber=49"},
    {0, 0x2A, 0x6F, kEvent, 0xF2, 0xC5, 0xF1, "InvalidUsernameOrPassword-UserID=5-ChannelNb=1"},
    {0, 0x2B, 0x6F, kEvent, 0xC1, 0xAB, 0xFF, "FirmwareChangeDetected-ChangeType=ABh"},
    {0, 0x2C, 0x6F, kEvent, 0x07, 0, 0, "FRUCommunicationLost"},

    // The multi-node server (platform 21) and the same events elsewhere.
    {21, 0x0C, 0x6F, kEvent, 0xA0, 0x00, 0x07, "CorrectableECCMemoryError-DIMM7"},
    {0, 0x0C, 0x6F, kEvent, 0xA0, 0x00, 0x07, "CorrectableECCMemoryError"},
    {21, 0x0F, 0x6F, kEvent, 0xA0, 0x34, 0x12, "POSTError-Code=0x1234"},
    {0, 0x0F, 0x6F, kEvent, 0xA0, 0x34, 0x12, "SystemFirmwareError"},
    {21, 0xC1, 0x6F, kEvent, 0x01, 0, 0, "PDBPretestFailed"},
    {21, 0xC1, 0x6F, 0x0004, 0, 0, 0, "ProgrammingHDDRepeaterFailed"},
    {21, 0xC1, 0x6F, kEvent, 0x03, 0, 0, "OEM"},
    {21, 0xC1, 0x6F, 0x8005, 0, 0, 0, "NoResponse"},
};

// Every row runs through one communicator, so a text must not depend on what an earlier row left
// in the shared buffer.
TEST(SensorStatusText, GivesTheExactTextOfEveryCase)
{
    ScriptedTransport transport;
    CIPMI_COMM comm(transport);
    for (const StatusCase& c : kCases) {
        // Platform 21 adds texts such as the DIMM number, the POST code and its own OEM
        // sensor-type texts. The same inputs on platform 0 fall back to the generic text.
        comm.SysId = c.sysId;
        const char* text = comm.sSensorStatus(c.sensorType, 0x42, c.readingType, c.status, c.ed1, c.ed2, c.ed3);
        // A null return would make the std::string below undefined, so the ASSERT stops the test
        // first.
        ASSERT_NE(nullptr, text);
        // The message prints every input, with all but the platform in hex, so a failing row can
        // be found in the table.
        EXPECT_EQ(std::string(c.text), text)
            << "platform " << c.sysId << std::hex << " sensor type " << unsigned(c.sensorType) << " reading type "
            << unsigned(c.readingType) << " status " << c.status << " ed " << unsigned(c.ed1) << ' '
            << unsigned(c.ed2) << ' ' << unsigned(c.ed3);
    }
    // Building texts must not touch the transport: no exchange may be recorded for any row.
    EXPECT_TRUE(transport.Sent.empty()) << "texts never talk to the BMC";
}

TEST(SensorStatusText, FixedStateLeavesOnlyTheStartWordInTheBuffer)
{
    ScriptedTransport transport;
    CIPMI_COMM comm(transport);
    // This threshold event is a composed text,
    // "UpperNonCriticalThresholdGoingHigh-Trigger=0x9A-Threshold=0x80", held in the buffer. first
    // copies it so it survives the buffer changing.
    const char* buffer = comm.sSensorStatus(0x01, 0, 0x01, kEvent, 0x57, 0x9A, 0x80);
    const std::string first = buffer;
    // A fixed state returns a pointer other than the buffer, yet the buffer check below shows it
    // still resets the buffer to its leading word.
    const char* fixed = comm.sSensorStatus(0x01, 0, 0x01, SENSOR_STATUS_LNR, 0, 0, 0);
    EXPECT_NE(buffer, fixed);
    EXPECT_STREQ("<LowerNonRecoverableThreshold", fixed);
    EXPECT_STREQ("UnkownSensorStatus", buffer);
    EXPECT_NE(first, buffer) << "the next call overwrites the buffer";
    // A generic discrete reading (type 0x03, state bit 1) is composed, so it comes back at the
    // same address as the first call.
    EXPECT_EQ(buffer, comm.sSensorStatus(0x02, 0, 0x03, 0x0002, 0, 0, 0)) << "one buffer per command layer";
}

// Guard bytes behind the buffer tell whether an append wrote past its size.
struct AppendCase {
    // Text already in the buffer; the addition is written after it.
    const char* before;
    // The whole buffer size, terminator included, not the free space left. The 64-byte array is
    // larger, so bytes from size on act as guards.
    size_t size;
    const char* added;
    const char* after;
    // The return value is the length of the resulting string, capped at size - 1. For example,
    // "Unkown" (6) plus "-DIMM3" (6) into 10 bytes gives 9, leaving "Unkown-DI".
    size_t length;
};
// The rows cover a fit, a cut in the middle of the addition, a buffer already at size - 1 that
// takes nothing, an empty start, and a size of 1 that holds only the terminator.
constexpr AppendCase kAppends[] = {
    {"Unkown", 16, "-DIMM3", "Unkown-DIMM3", 12},
    {"Unkown", 10, "-DIMM3", "Unkown-DI", 9},
    {"123456789", 10, "-Trigger", "123456789", 9},
    {"", 4, "abcdef", "abc", 3},
    {"", 1, "abc", "", 0},
};

TEST(SensorStatusText, AppendsStayInsideTheBuffer)
{
    for (const AppendCase& c : kAppends) {
        char memory[64];
        // Filling with '#' before strcpy makes every byte past the terminator a known guard value.
        memset(memory, '#', sizeof memory);
        strcpy(memory, c.before);
        // AppendText takes a printf-style format; passing the addition through %s keeps its
        // characters from being read as directives.
        EXPECT_EQ(c.length, AppendText(memory, c.size, "%s", c.added)) << c.before << " + " << c.added;
        EXPECT_STREQ(c.after, memory);
        // Bytes from size on must still be '#'. A change there would mean a write outside the
        // buffer the call was told about.
        for (size_t i = c.size; i < sizeof memory; ++i) {
            ASSERT_EQ('#', memory[i]) << "byte " << i << " behind a buffer of " << c.size;
        }
    }
    // A text that fills its buffer without a terminator is cut to keep one.
    char full[8];
    // No terminator anywhere in the 8 bytes: the call must still return 7, the longest string 8
    // bytes hold, and leave '\0' at index 7.
    memset(full, 'x', sizeof full);
    EXPECT_EQ(7u, AppendText(full, sizeof full, "%s", "more"));
    EXPECT_EQ('\0', full[7]);
}

}  // namespace
