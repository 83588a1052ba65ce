/*
 * Checks the platform-specific status texts that CIPMI_COMM::sSensorStatus builds from a sensor
 * type, reading type, status and three event data bytes. Each table row runs twice on one object:
 * first with SysId 0 to get the standard text, then with the row's platform. The expected string
 * is formed from that standard text according to the row's Is kind, so the table never spells out
 * standard texts. A second test repeats the widest drive-slot text on one object to see that it
 * fits and does not grow across calls. Neither test expects any exchange with the transport.
 */
#include <gtest/gtest.h>

#include <string>

#include "IPMICOMM.h"
#include "testing/ScriptedTransport.h"

namespace {

// Rows passing this status are treated as events, and the platform rules read their ed1 to ed3.
// Rows passing a small mask such as 0x0001 or 0x0008 stand for readings instead; they show which
// rules then keep the standard text and which still replace it.
constexpr uint16_t kEvent = SENSOR_STATUS_EVENT_OFFSET;

// What the maker's rules make of the standard text: the exact text, or the standard text (as
// platform 0 leaves it) with a tail, or the standard text unchanged.
enum class Is { Text, Tail, Kept };

// One row holds the inputs of both sSensorStatus calls, except the sensor number, which the test
// fixes at 0x42. It also holds the kind of result expected on the row's platform.
struct Case {
    // Platform number written to comm.SysId for the second call; the first call of each row runs
    // with 0.
    uint16_t sysId;
    uint8_t sensorType;
    uint8_t readingType;
    uint16_t status;
    // Event data bytes are handed through unchanged; rows whose rule reads no event data pass
    // zeros.
    uint8_t ed1, ed2, ed3;
    Is is;
    // For Is::Text this is the whole expected text; for Is::Tail, the expected tail after the
    // standard text. For Is::Kept it is an empty string that is never read.
    const char* text;
};

// Each rule with a hit and a near miss (a platform just outside its list, a reading's status
// where ed1 is a bit number), the ends and gaps of its lists, the misspellings as they are.
constexpr Case kCases[] = {
    // processor: MCA error and CPU; other low nibbles only the CPU; 17 is outside 6-16
    {8, 0x07, 0x6F, kEvent, 0xA0, 0x05, 0x01, Is::Tail, "-MCAError=5h-CPU1"},
    {8, 0x07, 0x6F, kEvent, 0xA5, 0x05, 0x01, Is::Tail, "-CPU1"},
    {6, 0x07, 0x6F, kEvent, 0xA0, 0x1F, 0x02, Is::Tail, "-MCAError=1Fh-CPU2"},
    {16, 0x07, 0x6F, kEvent, 0xA0, 0x05, 0x01, Is::Tail, "-MCAError=5h-CPU1"},
    {17, 0x07, 0x6F, kEvent, 0xA0, 0x05, 0x01, Is::Kept, ""},
    {5, 0x07, 0x6F, kEvent, 0xA0, 0x05, 0x01, Is::Kept, ""},
    {8, 0x07, 0x6F, 0x0001, 0xA0, 0x05, 0x01, Is::Kept, ""},  // a reading: ed1 is bit 0
    // memory: older boards by module, platform 17 by riser and DIMM
    {15, 0x0C, 0x6F, kEvent, 0xA1, 0x00, 0x07, Is::Tail, "-MEM7"},
    {14, 0x0C, 0x6F, kEvent, 0xA1, 0x00, 0x07, Is::Tail, "-0Errors/Row7"},  // the blade words, no module
    {17, 0x0C, 0x6F, kEvent, 0x20, 0x00, 0x43, Is::Tail, "-MemB-DIMM2B"},
    {17, 0x0C, 0x6F, kEvent, 0x20, 0x00, 0x7F, Is::Tail, "-MemB"},
    {17, 0x0C, 0x6F, kEvent, 0xA0, 0x00, 0x80, Is::Tail, "-MemC-DIMM1A"},
    {17, 0x0C, 0x6F, kEvent, 0x30, 0x00, 0x43, Is::Kept, ""},
    {16, 0x0C, 0x6F, kEvent, 0x20, 0x00, 0x43, Is::Kept, ""},
    // system firmware progress
    {15, 0x0F, 0x6F, kEvent, 0xE0, 0x00, 0x10, Is::Text, "POSTError-StuckKey"},
    {13, 0x0F, 0x6F, kEvent, 0xE0, 0x00, 0xFF, Is::Text, "POSTError-UnknownError"},
    {6, 0x0F, 0x6F, kEvent, 0xE0, 0x00, 0x5E, Is::Text, "POSTError-Torq NVRAM defaults loaded"},
    {15, 0x0F, 0x6F, kEvent, 0xE0, 0x00, 0x11, Is::Kept, ""},  // no row
    {15, 0x0F, 0x6F, kEvent, 0xE0, 0x00, 0x0F, Is::Kept, ""},  // below 10h: not looked up
    {15, 0x0F, 0x6F, kEvent, 0xE0, 0x01, 0x10, Is::Kept, ""},
    {14, 0x0F, 0x6F, kEvent, 0xE0, 0x00, 0x10, Is::Kept, ""},
    {10, 0x0F, 0x6F, kEvent, 0xE1, 0x00, 0x3C, Is::Text, "SystemFirmwareHang-POSTErrorCode=0x3C"},
    {17, 0x0F, 0x6F, kEvent, 0xA0, 0x34, 0x12, Is::Text, "BIOSPOSTError=0x1234"},
    {15, 0x0F, 0x6F, kEvent, 0xA0, 0x34, 0x12, Is::Kept, ""},
    // event logging disabled
    {6, 0x10, 0x6F, kEvent, 0x01, 0x13, 0x37, Is::Text, "PCIBusCorrectableErrorLoggingDisabled"},
    {16, 0x10, 0x6F, kEvent, 0xC1, 0x07, 0x31, Is::Text, "Correctable CPU Bus/Link error logging disabled"},
    {16, 0x10, 0x6F, kEvent, 0x01, 0x07, 0x32, Is::Kept, ""},
    {17, 0x10, 0x6F, kEvent, 0x01, 0x13, 0x37, Is::Kept, ""},
    // system event
    {10, 0x12, 0x6F, kEvent, 0x82, 0x00, 0x00, Is::Text, "NoBootableCPU"},
    {9, 0x12, 0x6F, kEvent, 0x82, 0x00, 0x00, Is::Kept, ""},
    {10, 0x12, 0x6F, kEvent, 0x82, 0x01, 0x00, Is::Kept, ""},
    // critical interrupt
    {6, 0x13, 0x6F, kEvent, 0xA4, 0x41, 0x03, Is::Tail, "-CPU3"},
    {6, 0x13, 0x6F, kEvent, 0xA4, 0x85, 0x1A, Is::Tail, "-PCIBus5Device3Function2"},
    {6, 0x13, 0x6F, kEvent, 0xA4, 0x05, 0x1A, Is::Tail, "-PCISlot26"},
    {6, 0x13, 0x6F, kEvent, 0xA4, 0xC5, 0x1A, Is::Kept, ""},
    {17, 0x13, 0x6F, kEvent, 0x84, 0x07, 0x00, Is::Tail, "-PCIBus7"},
    {17, 0x13, 0x6F, kEvent, 0xA4, 0x85, 0x1A, Is::Tail, "-PCIBus5Device3Function2"},
    {17, 0x13, 0x6F, kEvent, 0xA4, 0x05, 0x1A, Is::Tail, "-PCISlot10"},
    {17, 0x13, 0x6F, 0x0010, 0x84, 0x07, 0x00, Is::Kept, ""},
    // drive slot (OEM reading type 7Fh)
    {10, 0x15, 0x7F, kEvent, 0xA4, 0x82, 0x05, Is::Text, "SCSI HD (2:5) on controller 66 formating"},
    {16, 0x15, 0x7F, kEvent, 0xAA, 0xC1, 0x00, Is::Text, "SAS HD (1:0) on controller 66 added"},
    {16, 0x15, 0xFF, kEvent, 0xA0, 0x03, 0x09, Is::Text, "SATA HD (3:9) on controller 66 online"},
    {16, 0x15, 0x7F, kEvent, 0xAB, 0x41, 0x02, Is::Tail, " HD (1:2) on controller 66 "},
    {16, 0x15, 0x6F, kEvent, 0xA4, 0x82, 0x05, Is::Kept, ""},
    {9, 0x15, 0x7F, kEvent, 0xA4, 0x82, 0x05, Is::Kept, ""},
    // link degraded: 7 is not listed
    {6, 0x1B, 0x6F, kEvent, 0xA6, 0x45, 0x1A, Is::Text, "PCIExLinkDegraded-PCIBus5Device3Function2"},
    {8, 0x1B, 0x6F, kEvent, 0xA6, 0x05, 0x1A, Is::Text, "PCIExLinkDegraded-PCISlot26"},
    {7, 0x1B, 0x6F, kEvent, 0xA6, 0x05, 0x1A, Is::Kept, ""},
    // watchdog, event log, version change
    {6, 0x23, 0x6F, kEvent, 0x04, 0x00, 0x00, Is::Text, "HardwareWatchdogExpired"},
    {17, 0x23, 0x6F, kEvent, 0x04, 0x00, 0x00, Is::Kept, ""},
    {16, 0x26, 0x6F, kEvent, 0x57, 0x00, 0x00, Is::Text, "MonitorASIC/IC-SELAlmostFull-Previous=0x00-Severity=0x00"},
    {16, 0x26, 0x6F, kEvent, 0x07, 0x00, 0x00, Is::Kept, ""},
    {16, 0x2B, 0x6F, kEvent, 0xA1, 0x02, 0x05, Is::Tail, "-NewFW=2.05"},
    {16, 0x2B, 0x6F, kEvent, 0xA2, 0x02, 0x05, Is::Kept, ""},
    // battery of a RAID controller
    {10, 0x29, 0x7F, kEvent, 0xA0, 0x00, 0x02, Is::Text, "BBU on RAID controller 2 online"},
    {10, 0x29, 0x7F, kEvent, 0xA5, 0x00, 0x02, Is::Text, "BBU on RAID controller 2 failed"},
    {10, 0x29, 0x7F, kEvent, 0xA6, 0x00, 0x02, Is::Text, "BBU on RAID controller 2 "},
    {9, 0x29, 0x7F, kEvent, 0xA0, 0x00, 0x02, Is::Kept, ""},
    // power consumption, component state, memory mode: 8-16
    {8, 0xDD, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "System Power Consumption within Limit"},
    {16, 0xDD, 0x6F, kEvent, 0x02, 0, 0, Is::Text, "System Power Consumption above Critical Level"},
    {16, 0xDD, 0x6F, kEvent, 0x03, 0, 0, Is::Text, "OEM"},
    {7, 0xDD, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "OEM"},
    {8, 0xDE, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "EmptySlot"},
    {8, 0xDE, 0x6F, kEvent, 0x05, 0, 0, Is::Text, "PrefailureWarning"},
    {8, 0xDE, 0x6F, 0x0008, 0x00, 0, 0, Is::Text, "RunningButError"},  // a reading: the lowest state bit
    {17, 0xDE, 0x6F, kEvent, 0x05, 0, 0, Is::Text, "OEM"},
    {8, 0xDF, 0x6F, kEvent, 0x04, 0, 0, Is::Text, "RAID"},
    {8, 0xDF, 0x6F, kEvent, 0x05, 0, 0, Is::Text, "OEM"},
    // ROM pilot, memory events (5-16)
    {6, 0xE0, 0x6F, kEvent, 0xA0, 0x00, 0x3F, Is::Text, "RomPilotError=0x3F"},
    {6, 0xE0, 0x6F, kEvent, 0xA1, 0x00, 0x3F, Is::Text, "OEM"},
    {5, 0xE1, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "NonWYNMemoryModule"},
    {16, 0xE1, 0x6F, kEvent, 0xAF, 0, 0x03, Is::Text, "Memory module(s) changed-MEM3"},
    {16, 0xE1, 0x6F, kEvent, 0x0D, 0, 0, Is::Text, "Memory inserted"},
    {16, 0xE1, 0xEF, kEvent, 0x0D, 0, 0, Is::Text, "Memory removed"},
    {16, 0xE1, 0x6F, kEvent, 0xB4, 0, 0x03, Is::Text, "RecoverableECCMemoryError"},
    {4, 0xE1, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "OEM"},
    {17, 0xE1, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "OEM"},
    // wake, processors / TCG, BIOS resources
    {6, 0xE2, 0x6F, kEvent, 0xA0, 0, 1, Is::Text, "PowerOn/WakeBySwitch"},
    {6, 0xE2, 0x6F, kEvent, 0xA0, 0, 28, Is::Text, "PowerOn/WakeByChipcardReader"},
    {6, 0xE2, 0x6F, kEvent, 0xA0, 0, 2, Is::Text, "OEM"},
    {6, 0xE2, 0x6F, kEvent, 0xA0, 0, 29, Is::Text, "OEM"},
    {6, 0xE3, 0x6F, kEvent, 0x02, 0, 0, Is::Text, "NoUsableCPUPresent"},
    {6, 0xE3, 0x6F, kEvent, 0xA0, 0, 0, Is::Text, "TCG: MPD initialization failed"},
    {6, 0xE3, 0x6F, kEvent, 0xA0, 0, 11, Is::Text, "TCG: TPM presence check failed"},
    {6, 0xE3, 0x6F, kEvent, 0xA0, 0, 12, Is::Text, "OEM"},
    {6, 0xE4, 0x6F, kEvent, 0x00, 0, 3, Is::Text, "InvalidBIOSSystemConfigurationData"},
    {6, 0xE4, 0x6F, kEvent, 0xA1, 0, 3, Is::Text, "BIOSDetectedResourceConflict-PCISlot3"},
    {6, 0xE4, 0x6F, kEvent, 0xA4, 0, 3, Is::Text, "BIOSCannotInitializeExpansionROM-PCISlot3"},
    {6, 0xE4, 0x6F, kEvent, 0xA5, 0, 3, Is::Text, "OEM"},
    // fans (6-17), power supplies, redundancy, shutdowns
    {17, 0xE6, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "FanOk"},
    {6, 0xE6, 0x6F, kEvent, 0x07, 0, 0, Is::Text, "FanInInitPhase"},
    {6, 0xE6, 0x6F, kEvent, 0x06, 0, 0, Is::Text, "OEM"},
    {5, 0xE6, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "OEM"},
    {15, 0xE6, 0x6F, 0x0002, 0x00, 0, 0, Is::Text, "FanFailed"},
    {6, 0xE8, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "PowersupplyNotPresent"},
    {6, 0xE8, 0x6F, kEvent, 0x0B, 0, 0, Is::Text, "PowersupplyACFailed"},
    {6, 0xE8, 0x6F, kEvent, 0x0C, 0, 0, Is::Text, "OEM"},
    {6, 0xE9, 0x6F, kEvent, 0x04, 0, 0, Is::Text, "DCFail"},
    {6, 0xE9, 0x6F, kEvent, 0x01, 0, 0, Is::Text, "OEM"},
    {17, 0xEA, 0x6F, kEvent, 0x09, 0, 0, Is::Text, "SELCleared"},
    {17, 0xEA, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "GracefulSystemShutdownRequest"},
    {17, 0xEA, 0x6F, kEvent, 0x0A, 0, 0, Is::Text, "OEM"},
    // online flash: the version part also where the first part has no text
    {8, 0xEC, 0x6F, kEvent, 0x00, 0x83, 0x04, Is::Text, "OnlineFlashDone/V3.4/EEPROM2"},
    {8, 0xEC, 0x6F, kEvent, 0x01, 0x03, 0x04, Is::Text, "OnlineFlashCausedReset/V3.4/EEPROM1"},
    {8, 0xEC, 0x6F, kEvent, 0x02, 0x03, 0x04, Is::Text, "OEMV3.4/EEPROM1"},
    {7, 0xEC, 0x6F, kEvent, 0x00, 0x03, 0x04, Is::Text, "OEM"},
    // power on and off reasons
    {17, 0xEE, 0x6F, kEvent, 0x80, 0, 0, Is::Text, "PowerOn/RebootBySoftware"},
    {17, 0xEE, 0x6F, kEvent, 0xB0, 241, 0, Is::Text, "PowerOnAfterHousingClosed"},  // bits 5-4 ignored
    {6, 0xEE, 0x6F, kEvent, 0x80, 30, 0, Is::Text, "ResetByRemoteManager"},
    {6, 0xEE, 0x6F, kEvent, 0x80, 13, 0, Is::Text, "OEM"},
    {6, 0xEE, 0x6F, kEvent, 0x80, 0xF2, 0, Is::Text, "OEM"},
    {6, 0xEE, 0x6F, kEvent, 0x82, 241, 0, Is::Text, "PowerOffAfterHousingOpened"},
    {6, 0xEE, 0x6F, kEvent, 0x82, 6, 0, Is::Text, "OEM"},
    // ID PROM (10-16)
    {10, 0xEF, 0x6F, kEvent, 0x07, 0, 0, Is::Text, "Chassis IDPROM: Motherboard Exchange detected"},
    {9, 0xEF, 0x6F, kEvent, 0x07, 0, 0, Is::Text, "OEM"},
    // logins
    {6, 0xC8, 0x6F, kEvent, 0x09, 0, 0xFF, Is::Text, "CLI/Telnet login failed"},
    {6, 0xC8, 0x6F, kEvent, 0x01, 0, 0x03, Is::Text, "Remote management user 3 login"},
    {6, 0xC8, 0x6F, kEvent, 0x0E, 0, 0x04, Is::Text, "CLI/Telnet user 4 login failed"},
    {6, 0xC8, 0x6F, kEvent, 0x00, 0, 0x05, Is::Text, "Remote management 5 consecutive illegal logins"},
    {6, 0xC8, 0x6F, kEvent, 0x07, 0, 0x05, Is::Text, "Remote management "},
    {5, 0xC8, 0x6F, kEvent, 0x01, 0, 0x03, Is::Text, "OEM"},
    // remote actions, pages, memory diagnosis, remote card
    {6, 0xC9, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "Remote-initiated <Ctrl-Alt-Del>"},
    {6, 0xC9, 0x6F, kEvent, 0x08, 0, 0x84, Is::Text, "Remote-initiated graceful reboot (no agent connected)"},
    {6, 0xC9, 0x6F, kEvent, 0x08, 0, 0x06, Is::Text, "Remote-initiated graceful aborted"},
    {6, 0xC9, 0x6F, kEvent, 0x08, 0, 0x07, Is::Text, "Remote-initiated graceful "},
    {6, 0xC9, 0x6F, kEvent, 0x09, 0, 0, Is::Text, "Remote-initiated NMI"},
    {6, 0xC9, 0x6F, kEvent, 0x0A, 0, 0, Is::Text, "OEM"},
    {6, 0xCA, 0x6F, kEvent, 0x01, 0, 2, Is::Text, "Remote management user 2 page: Modem error"},
    {6, 0xCA, 0x6F, kEvent, 0x06, 0, 2, Is::Text, "Remote management user 2 Email notification failed"},
    {6, 0xCA, 0x6F, kEvent, 0x00, 0, 2, Is::Text, "OEM"},
    {6, 0xCB, 0x6F, kEvent, 0x03, 0, 0xAB, Is::Text, "Remote Ctrl. Card Memory diag. stopped, error: AB"},
    {6, 0xCB, 0x6F, kEvent, 0x04, 0, 0xAB, Is::Text, "OEM"},
    {6, 0xCC, 0x6F, kEvent, 0x00, 0, 0, Is::Text, "Remote Ctrl. Card Started"},
    {6, 0xCC, 0x6F, kEvent, 0x05, 0, 7, Is::Text, "Remote Ctrl. Card Config 7, set to default"},
    {6, 0xCC, 0x6F, kEvent, 0x09, 0, 30, Is::Text, "Remote Ctrl. Card Certificate Expires in 30 Days"},
    {6, 0xCC, 0x6F, kEvent, 0x0A, 0, 30, Is::Text, "OEM"},
};

// Every row runs on the same CIPMI_COMM, and only SysId changes between the two calls of a row, so
// the two texts differ only through the platform.
TEST(MakerSensorStatus, EveryRuleByPlatformTypeAndEventData)
{
    // The transport gets no scripted exchanges, since texts are built locally; anything sent would
    // be recorded in Sent and fail the final check.
    ScriptedTransport transport;
    CIPMI_COMM comm(transport);
    for (const Case& c : kCases) {
        // Platform 0 gives the plain standard text, the base that Tail and Kept rows are measured
        // against.
        comm.SysId = 0;
        // The result is copied into a std::string at once, because the returned pointer refers to
        // a status buffer that the next call on the same object writes again. The sensor number
        // 0x42 is the same in both calls; drive-slot rows show it as controller 66.
        const std::string standard = comm.sSensorStatus(c.sensorType, 0x42, c.readingType, c.status, c.ed1, c.ed2, c.ed3);
        comm.SysId = c.sysId;
        const char* text = comm.sSensorStatus(c.sensorType, 0x42, c.readingType, c.status, c.ed1, c.ed2, c.ed3);
        // ASSERT stops the test on a null pointer, so the comparison below never builds a string
        // from null.
        ASSERT_NE(nullptr, text);
        // Worked example: row {8, 0x07, 0x6F, kEvent, 0xA0, 0x05, 0x01, Tail, "-MCAError=5h-CPU1"}
        // expects the platform 0 text followed by "-MCAError=5h-CPU1". The same data on platform
        // 17 is Kept and must equal the platform 0 text exactly.
        const std::string expected =
            c.is == Is::Text ? std::string(c.text) : c.is == Is::Tail ? standard + c.text : standard;
        // std::hex is inserted after the platform, so the platform prints in decimal and every
        // later field in hex, matching how the rows write them.
        EXPECT_EQ(expected, text) << "platform " << c.sysId << std::hex << " sensor type " << unsigned(c.sensorType)
                                  << " reading type " << unsigned(c.readingType) << " status " << c.status
                                  << " ed " << unsigned(c.ed1) << ' ' << unsigned(c.ed2) << ' ' << unsigned(c.ed3);
    }
    // Checked once after all rows: building a status text must not send any request.
    EXPECT_TRUE(transport.Sent.empty()) << "texts never talk to the BMC";
}

TEST(MakerSensorStatus, LongTextsStayInsideTheStatusBuffer)
{
    ScriptedTransport transport;
    CIPMI_COMM comm(transport);
    // Platform 10 is the lowest platform in the table where the drive-slot rule applies; the same
    // data on platform 9 is Kept.
    comm.SysId = 10;
    // the longest replace and the drive appends, again and again on one buffer
    for (int i = 0; i < 3; ++i) {
        // Every field is at its widest. Sensor number 0xFF prints as controller 255, and ed2 0xCF
        // gives the SAS prefix (high bits as in the 0xC1 row) and 15 from its low nibble. ed3 0xFF
        // gives 255, and ed1 0xA9 selects "prefail", so the replaced text plus both appends
        // reaches its longest form.
        const char* text = comm.sSensorStatus(0x15, 0xFF, 0x7F, kEvent, 0xA9, 0xCF, 0xFF);
        ASSERT_NE(nullptr, text);
        // The same result on each of three calls shows that each call starts from a fresh replace
        // instead of piling onto the previous text in the shared buffer.
        EXPECT_STREQ("SAS HD (15:255) on controller 255 prefail", text);
    }
}

}  // namespace
