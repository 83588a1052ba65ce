// SENSORINFO and FANINFO: the sensors of the SDR table with their readings and states, and
// the fans of the maker's BMCs with their maximum speeds and calibration points.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"
#include "IPMI_APP.h"
#include "VESTRIMO.h"

namespace {

// Capacity of every per-fan array in FanReport and the limit passed to BuildSdrList.
constexpr uint16_t kMaxFans = 64;
// The report's result when no fan records are listed; kFailed covers a failed start, a failed
// allocation or a fan state that does not pass.
constexpr uint16_t kNoFans = 85;
constexpr uint16_t kFailed = 255;
// Sensor type handed to BuildSdrList to pick the fan records.
constexpr uint8_t kFanType = 0x04;
// Sensor type handed to sSensorStatus for the fans' status texts.
constexpr uint8_t kFanStateType = 0xE6;

// The fan report's headings and the column of its calibration points: one place for them.
#ifdef VESTRIMO_NEWER_BUILD
constexpr char kFanHeader1[] =
    "SN ----EntityID/Instance----- ------Name------ ---------Status---------- ---Standard---- ------Dynamic------ "
    "---FanControlMode---";
#else
constexpr char kFanHeader1[] =
    "SN ----EntityID/Instance----- ------Name------ ---------Status---------- ---Standard---- ------Dynamic------";
#endif
// The second heading line, whose columns sit under the first line's Standard and Dynamic groups.
constexpr char kFanHeader2[] =
    "                                                                         Current/Nominal PWM Nominal Current";
constexpr int kPointColumn = 88;  // later points: this many blanks, a blank, the text (column 90)

// Fan states that pass: FanOk, FanNotManageable, FanNotInstalled alone; no state; absent; disabled.
bool FanStateAcceptable(uint16_t state)
{
    // The listed values pass only as exact matches, so a state with any further bit set fails.
    switch (state) {
    case 0x0001:
    case 0x0010:
    case 0x0020:
    case SENSOR_STATUS_UNKNOWN:
    case SENSOR_STATUS_ENTITY_ABSENT:
    case SENSOR_STATUS_ENTITY_DISABLED:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Lists only the records IsSensor accepts, one row each, with the reading fetched from the BMC for
// each sensor.
void SensorReport(CIPMI_COMM& comm)
{
    printf("RT SN SensorType------------- ET EntityID/Instance--------- IdString-------- Units------- Value--- "
           "Status-------------------\n");
    for (unsigned i = 0; i < comm.SdrCount; ++i) {
        IPMI_SDR& sdr = comm.Sdr[i];
        if (!sdr.IsSensor()) {
            continue;
        }
        const uint8_t* b = sdr.Bytes;
        // These defaults stand if the reading call leaves them unset: kNoValue prints "-", and the
        // unknown state picks that status text.
        uint16_t state = SENSOR_STATUS_UNKNOWN;
        long double value = kNoValue;
        comm.GetSensorReading(&sdr, &state, &value);
        const char* status = comm.sSensorStatus(b[12], b[7], b[13], state, 0, 0, 0);
        char units[IPMI_SDR::kUnitTextRoom];
        sdr.DetermineSensorUnits(units);
        printf("%02X %02X %02X %-20.20s %02X %02X/%02X %-20.20s %-16.16s %-12.12s ", b[3], b[7], b[12],
               CIPMI_COMM::sSensorType(b[12]), b[13], b[8], b[9], CIPMI_COMM::sEntityID(b[8]), sdr.sIDString(), units);
        // An absent entity prints "-" even when a value came back.
        if (value == kNoValue || state == SENSOR_STATUS_ENTITY_ABSENT) {
            printf("-       ");
        } else {
            printf("%-8.2Lf", value);
        }
        // A null status text prints as blank.
        printf(" %-25.25s\n", status ? status : "");
    }
    printf("\n");
}

void SensorInfo()
{
    if (IpmiComm.Startup() != IPMI_OK) {
        return;
    }
    SensorReport(IpmiComm);
}

uint16_t FanReport(CIPMI_COMM& comm)
{
    // Allocations use nothrow, so a null from any of them makes the report return kFailed, and the
    // unique_ptrs release whichever arrays did succeed.
    std::unique_ptr<uint16_t[]> fans(new (std::nothrow) uint16_t[kMaxFans]);
    std::unique_ptr<long double[]> current(new (std::nothrow) long double[kMaxFans]);
    std::unique_ptr<long double[]> nominal(new (std::nothrow) long double[kMaxFans]);
    std::unique_ptr<uint16_t[]> states(new (std::nothrow) uint16_t[kMaxFans]);
    std::unique_ptr<IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO[]> tests(new (std::nothrow)
                                                                       IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO[kMaxFans]);
    if (!fans || !current || !nominal || !states || !tests) {
        return kFailed;
    }
    // Zeroed so a fan whose maximum-speed read fails keeps an all-zero test record.
    memset(tests.get(), 0, kMaxFans * sizeof tests[0]);
    // count goes in as the capacity of fans and is read back as the number listed, so zero means
    // no fan records.
    uint16_t count = kMaxFans;
    comm.BuildSdrList(kFanType, &count, fans.get(), SDR_LIST_FULL);
    if (count == 0) {
        return kNoFans;
    }
    for (uint16_t i = 0; i < count; ++i) {
        // fans holds indexes into comm.Sdr, not the records themselves.
        IPMI_SDR* fan = &comm.Sdr[fans[i]];
        // Fan-test data is fetched only for fans whose maximum speed was read.
        if (comm.SillaReadFanMaxSpeed(fan, &current[i], &nominal[i], &states[i]) == IPMI_OK) {
            comm.VardenGetDynamicFantestInfo(fan, i, &tests[i]);
        }
    }
    printf("%s\n%s\n", kFanHeader1, kFanHeader2);
    uint16_t result = 0;
    for (uint16_t i = 0; i < count; ++i) {
        IPMI_SDR& fan = comm.Sdr[fans[i]];
        const uint8_t* b = fan.Bytes;
        const char* status = comm.sSensorStatus(kFanStateType, 0, 0x6F, states[i], 0, 0, 0);
        printf("%02X %02X/%02X %-20.20s %-16.16s %-25.25s", b[7], b[8], b[9] & 0x7F, CIPMI_COMM::sEntityID(b[8]),
               fan.sIDString(), status ? status : "");
        // Missing speed values print dashes and an absent fan prints N/A; otherwise both speeds
        // are rounded to whole numbers.
        if (current[i] == kNoValue || nominal[i] == kNoValue) {
            printf("      -       - ");
        } else if (states[i] == SENSOR_STATUS_ENTITY_ABSENT) {
            printf("    N/A     N/A ");
        } else {
            printf("  %5.0Lf   %5.0Lf ", current[i], nominal[i]);
        }
        const uint16_t points = tests[i].NumberOfCalibrationMeasurementPoints();
        // A fan with no calibration points ends its row here; otherwise the first point finishes
        // the row.
        if (points == 0) {
            printf("\n");
        }
        for (uint16_t p = 0; p < points; ++p) {
#ifdef VESTRIMO_NEWER_BUILD
            if (p == 0) {
                // The first point with the fan's fan-control mode beside it.
                const IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO& test = tests[i];
                // The index is checked against SdrCount before the table is used, and an index out
                // of range shows an empty mode.
                const char* mode = test.FanControlRecordIndex < comm.SdrCount
                                       ? comm.Sdr[test.FanControlRecordIndex].sFanControlDescription()
                                       : "";
                printf(" %-19.19s %-.20s (%u)\n", test.sInfo(0), mode, test.FanControlIndex);
                continue;
            }
#endif
            // Point 0 uses a zero-width pad and so continues the fan's row after the speeds; each
            // later point starts a new line beneath it.
            printf("%*s %s\n", p ? kPointColumn : 0, "", tests[i].sInfo(p));
        }
        // Every fan is still printed after one fails; result only records that some state did not
        // pass.
        if (!FanStateAcceptable(states[i])) {
            result = kFailed;
        }
    }
    printf("\n");
    uint8_t testStatus = 0;
    uint16_t length = 1;
    // The fan test status is shown only when the one-byte read succeeds, and it never changes the
    // result.
    if (comm.SillaReadConfigSpace(0x2405, 0, &length, &testStatus) == IPMI_OK) {
        printf("FanTestStatus = %s\n\n", CIPMI_COMM::sVardenFanTestStatus(testStatus));
    }
    return result;
}

uint16_t FanInfo()
{
    if (IpmiComm.Startup() != IPMI_OK) {
        return kFailed;
    }
    return FanReport(IpmiComm);
}
