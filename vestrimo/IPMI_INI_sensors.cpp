// The INI run's device, sensor and fan tests: the device identity, the limits and states of
// temperature, fan, voltage and other sensors, the maker's fan test, power supplies,
// processors, buttons and chassis intrusion; with the limit conversions they use.
#include "IPMI_INI.h"
#include "IPMI_INI_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "INI_FILE.h"
#include "IPMICOMM.h"
#include "IPMIFRU.h"
#ifdef _WIN32
#include "IPMIInterface_win.h"  // the Windows build's transports
#else
#include "IPMIInterface.h"
#endif
#include "TIME_RTC.h"
#include "VESTRIMO.h"


// Prints each calibration point with its nominal speed, then returns -1 on a failed ordering or
// spread test and 0 otherwise. Example: 3000 at point 0x20 against 2800 at 0x40 fails, since 3000
// > 2940. Lowest 2500 against Highest 3000 fails the 80 % test (2500 is not below 2400); 2000
// passes.
int CheckDynamicFantestNominalSpeeds(IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO* info)
{
    const unsigned points = std::min<unsigned>(info->NumberOfCalibrationMeasurementPoints(),
                                               IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::kPoints);
    for (unsigned k = 0; k < points; ++k) {
        DisplayAppend(" %02X=%.0Lf", info->Points[k], info->NominalSpeed[k]);
    }
    for (unsigned a = 0; a < points; ++a) {
        for (unsigned b = 0; b < points; ++b) {
            // A point with less duty may be at most 5 % faster than one with more.
            if (a != b && info->Points[b] < info->Points[a] && info->NominalSpeed[b] > 1.05L * info->NominalSpeed[a]) {
                return -1;
            }
        }
    }
    // The 80 % test is made only when Lowest and Highest differ and both index a point in range.
    if (info->Lowest != info->Highest && info->Lowest < points && info->Highest < points &&
        !(info->NominalSpeed[info->Lowest] < 0.8L * info->NominalSpeed[info->Highest])) {
        return -1;
    }
    return 0;
}

// Truncates toward zero before an inclusive comparison. Example: 12500.9 becomes 12500 and passes
// an upper limit of 12500.
bool WithinLimits(long double value, long lower, long upper)
{
    const long double whole = std::trunc(value);
    return whole >= lower && whole <= upper;
}
namespace {

constexpr long double kNoReading = kNoValue;
// Indices into the 12-value array filled by GetSensorThresholds.
constexpr unsigned kThresholdUNR = 0, kThresholdUC = 1, kThresholdUNC = 2, kThresholdLNR = 3, kThresholdLC = 4,
                   kThresholdLNC = 5;

}  // namespace

// A limit of 0 or more is taken as given; a negative one is an offset from the UNC threshold, or
// from UC when UNC is absent, and stays unchanged when neither is present. Example: -5 with a UNC
// of 85 becomes 80. The INI value is rewritten in place; 49 when thresholds cannot be read.
uint16_t ConvertTemperatureLimit(CIPMI_COMM& comm, long& limit, IPMI_SDR* sdr)
{
    if (limit >= 0) {
        return 0;
    }
    long double thresholds[12];
    if (comm.GetSensorThresholds(sdr, thresholds) != IPMI_OK) {
        return 49;
    }
    if (thresholds[kThresholdUNC] != kNoReading) {
        limit += long(std::trunc(thresholds[kThresholdUNC]));
    } else if (thresholds[kThresholdUC] != kNoReading) {
        limit += long(std::trunc(thresholds[kThresholdUC]));
    }
    return 0;
}

// Applies only when lower is 0..100, upper is -1, and the record is a full sensor record with byte
// 13 equal to 0x01; otherwise the limits stay. Lower is then a percentage moving each threshold
// toward the nominal, and both limits come out in thousandths. Example: UNC 12.6, LNC 11.4,
// nominal 12.0, lower 50 gives upper 12600 - 300 = 12300 and lower 11400 + 300 = 11700; 100 would
// give 12000 for both.
uint16_t ConvertVoltageLimits(CIPMI_COMM& comm, long& lower, long& upper, IPMI_SDR* sdr)
{
    if (lower < 0 || lower > 100 || upper != -1 || sdr->Type() != IPMI_SDR::FullSensor || sdr->Bytes[13] != 0x01) {
        return 0;
    }
    long double thresholds[12];
    if (comm.GetSensorThresholds(sdr, thresholds) != IPMI_OK) {
        return 45;
    }
    long double u = thresholds[kThresholdUNC] != kNoReading ? thresholds[kThresholdUNC] : thresholds[kThresholdUC];
    long double l = thresholds[kThresholdLNC] != kNoReading ? thresholds[kThresholdLNC] : thresholds[kThresholdLC];
    if (u == kNoReading || l == kNoReading) {
        return 47;
    }
    long double nominal;
    // With bit 0 of byte 30 clear the nominal is the midpoint; with it set, byte 31 converted
    // through the record.
    if (!(sdr->Bytes[30] & 0x01)) {
        nominal = (u + l) / 2;
    } else if (comm.ConvertRawValue(sdr, sdr->Bytes[31], &nominal) != IPMI_OK) {
        return 46;
    }
    const long p = lower;
    upper = long(std::trunc(1000 * u - 10 * p * (u - nominal)));
    lower = long(std::trunc(1000 * l + 10 * p * (nominal - l)));
    return 0;
}

namespace ini_steps {

// Compares up to seven expected values; unset ones are skipped and the first mismatch returns 10.
// Entries 4 and 6 must match whole, the others only in their low 16 bits. Example: expected
// 0x10003 matches an observed 3.
StepCode DeviceIdentity(Run& run)
{
    const IPMI_DEVICE_ID& id = run.comm.DeviceId;
    const long* exp = run.ini.BMCDeviceId;
    const uint8_t* a = id.AuxFirmwareRevision;
    // a[3] is widened to uint32_t before the shift, since a byte above 0x7F shifted left 24 as int
    // would overflow; the four bytes form a little-endian value.
    const unsigned long aux = static_cast<unsigned long>(a[0] | a[1] << 8 | a[2] << 16 | uint32_t(a[3]) << 24);
    const unsigned long observed[7] = {id.DeviceId,
                                       id.DeviceRevision & 0x0Fu,
                                       id.FirmwareRevision1 & 0x7Fu,
                                       id.MinorFirmwareRevision(),
                                       id.ManufacturerId(),
                                       id.ProductId(),
                                       aux};
    Display("BMCDeviceId: Exp=0x%lX,%ld,%ld,%ld,0x%lX,0x%lX,0x%lX Obs=0x%X,%u,%u,%u,0x%lX,0x%X,0x%lX",
            exp[0], exp[1], exp[2], exp[3], exp[4], exp[5], exp[6], unsigned(observed[0]), unsigned(observed[1]),
            unsigned(observed[2]), unsigned(observed[3]), observed[4], unsigned(observed[5]), observed[6]);
    for (int i = 0; i < 7; ++i) {
        if (exp[i] == INI_UNSET) {
            continue;
        }
        const bool whole = i == 4 || i == 6;
        const bool same = whole ? (unsigned long)exp[i] == observed[i]
                                : (unsigned long)(exp[i] & 0xFFFF) == (observed[i] & 0xFFFF);
        if (!same) {
            return 10;
        }
    }
    HandleResult();
    return 0;
}

// One sensor class of the limit and state checks.
struct SensorClass {
    // Passed to BuildSdrList and also chooses the limit conversion in SensorLimits.
    uint8_t sensorType;
    const char* notFound;
    const char* sensorText;
    const char* limitText;
    // Returned for any failure in this class's step.
    uint16_t code;
    bool scaled;          // limits in thousandths of the unit
    bool thresholdOnly;   // the status must be Ok whatever the event/reading type
    // Each accessor returns the INI array of that setting, indexed by slot.
    long* (*lower)(INI&);
    long* (*upper)(INI&);
    long* (*weak)(INI&);  // none: only the common setting
    // Called only when thresholdOnly is false and the record's byte 13 is not 0x01, so it may be
    // null where thresholdOnly is set; elsewhere the expected state shares its array with a limit
    // setting.
    long* (*expected)(INI&);
    bool (*selected)(INI&, unsigned);
};

// Selected by the upper limit alone; that array also holds the expected state for non-threshold
// sensors.
const SensorClass kTemperature = {
    0x01, "Temperature%u: Sensor not found", "Temperature%u (%s): S=%s", " Obs=%.0Lf Limits=[%ld,%ld]", 20, false, false,
    [](INI& r) { return r.TemperatureLowerLimit; }, [](INI& r) { return r.TemperatureUpperLimit; },
    [](INI& r) { return r.TemperatureWeak; }, [](INI& r) { return r.TemperatureUpperLimit; },
    [](INI& r, unsigned i) { return r.TemperatureUpperLimit[i] != INI_UNSET; }};
// Limits in thousandths, matching ConvertVoltageLimits; both limits must be given.
const SensorClass kVoltage = {
    0x02, "Voltage%u: Sensor not found", "Voltage%u (%s): S=%s", " Obs=%.0Lf Limits=[%ld,%ld]", 22, true, true,
    [](INI& r) { return r.VoltageLowerLimit; }, [](INI& r) { return r.VoltageUpperLimit; },
    [](INI& r) { return r.VoltageWeak; }, nullptr,
    [](INI& r, unsigned i) { return r.VoltageLowerLimit[i] != INI_UNSET && r.VoltageUpperLimit[i] != INI_UNSET; }};
// Scaled like voltage; the lower-limit array doubles as the expected state.
const SensorClass kOther = {
    0x0B, "Other%u: Sensor not found", "Other%u (%s): S=%s", " Obs=%.0Lf Limits=[%ld,%ld]", 22, true, false,
    [](INI& r) { return r.OtherLowerLimit; }, [](INI& r) { return r.OtherUpperLimit; }, nullptr,
    [](INI& r) { return r.OtherLowerLimit; },
    [](INI& r, unsigned i) { return r.OtherLowerLimit[i] != INI_UNSET && r.OtherUpperLimit[i] != INI_UNSET; }};

// Selected by the lower limit alone, which also serves as the expected state.
const SensorClass kFan = {
    0x04, "FanSpeed%u: Sensor not found", "FanSpeed%u (%s): S=%s", " Obs=%.0Lf Limits=[%ld,%ld]", 21, false, false,
    [](INI& r) { return r.FanSpeedLowerLimit; }, [](INI& r) { return r.FanSpeedUpperLimit; },
    [](INI& r) { return r.FanWeak; }, [](INI& r) { return r.FanSpeedLowerLimit; },
    [](INI& r, unsigned i) { return r.FanSpeedLowerLimit[i] != INI_UNSET; }};

constexpr unsigned kSensorSlots = 200;
// Waits passed to IpmiSleepMs after starting the test, one per system family branch in FanTest.
constexpr uint32_t kFanTestWaitMs[] = {20000, 5000, 160000};

// The maker's fans: the companion status sensor decides the state, the fan test's maximum
// speed and the dynamic calibration data the reading.
StepCode FanAdjustments(Run& run, unsigned i, IPMI_SDR* sdr, uint16_t* status, long double* reading,
                        IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO* dynamic, bool* dynamicCheck)
{
    CIPMI_COMM& comm = run.comm;
    const long fanTest = run.ini.OEMFanTest[0];
    // Returns 21 when the companion read fails; otherwise it only adjusts status and reading.
    if (comm.IsSysId(6, 7, 17, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        long double current = kNoReading, nominal = kNoReading;
        uint16_t companion = *status;
        if (comm.SillaReadFanMaxSpeed(sdr, &current, &nominal, &companion) != IPMI_OK) {
            return 21;
        }
        // Bit 0x0020 without 0x8000 marks the fan absent; neither 0x0001 nor 0x8000 makes the
        // status 0xFFFF; any other value leaves it.
        if ((companion & 0x0020) && !(companion & 0x8000)) {
            *status = SENSOR_STATUS_ENTITY_ABSENT;
        } else if (!(companion & 0x0001) && !(companion & 0x8000)) {
            *status = 0xFFFF;
        }
        const char* text = comm.sSensorStatus(0xE6, 0, 0x6F, companion, 0, 0, 0);
        DisplayAppend("/%s", text ? text : "");
        // Under fan test 1 or 2 the measured maximum speed replaces the reading when one came
        // back.
        if ((fanTest == 1 || fanTest == 2) && current != kNoReading) {
            *reading = current;
        }
    }
    // Fan test 2 on an Ok fan takes the nominal speed at the Highest point as the reading and asks
    // SensorLimits for the nominal check.
    if (fanTest == 2 && *status == SENSOR_STATUS_OK && comm.VardenGetDynamicFantestInfo(sdr, uint16_t(i), dynamic) == IPMI_OK) {
        *reading = dynamic->NominalSpeed[dynamic->Highest];
        *dynamicCheck = true;
    }
    return 0;
}

// Mode 2 or 3 first resets the nominal maximum speed of each full-record fan on the listed systems
// (38 on the first failure); mode 1 or 2 then starts the test with a wait per system family, and
// systems in none of the lists only print the notice. Mode 3 resets without testing.
StepCode FanTest(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    const long value = run.ini.OEMFanTest[0];
    Display("OEMFanTest=%ld", value);
    if ((value == 2 || value == 3) && comm.IsSysId(6, 17, 8, 10, 13, 15, 0)) {
        uint16_t indices[kSensorSlots];
        uint16_t count = kSensorSlots;
        comm.BuildSdrList(0x04, &count, indices, SDR_LIST_FULL);
        for (uint16_t n = 0; n < count; ++n) {
            if (comm.SillaResetFanNominalMaxSpeed(comm.Sdr[indices[n]].Bytes[7]) != IPMI_OK) {
                return 38;
            }
        }
    }
    if (value == 1 || value == 2) {
        printf("       Execute Fan Test ...\n");
        fflush(stdout);
        if (comm.IsSysId(6, 17, 8, 10, 0)) {
            comm.SillaStartFanTest();
            IpmiSleepMs(kFanTestWaitMs[0]);
        } else if (comm.IsSysId(13, 15, 0)) {
            // Any failure in this ready, start, ready, ready order ends the step with 39 before
            // the wait.
            if (comm.VardenWaitForFanTestReady(0) != IPMI_OK || comm.SillaStartFanTest() != IPMI_OK ||
                comm.VardenWaitForFanTestReady(1) != IPMI_OK || comm.VardenWaitForFanTestReady(0) != IPMI_OK) {
                return 39;
            }
            IpmiSleepMs(kFanTestWaitMs[1]);
        } else if (comm.IsSysId(12, 14, 16, 0)) {
            comm.OstrelEnableFanTest();
            IpmiSleepMs(kFanTestWaitMs[2]);
        }
    }
    HandleResult();
    return 0;
}

bool AnySelected(const SensorClass& c, INI& ini)
{
    for (unsigned i = 0; i < kSensorSlots; ++i) {
        if (c.selected(ini, i)) {
            return true;
        }
    }
    return false;
}

const char* StatusText(CIPMI_COMM& comm, const IPMI_SDR& sdr, uint16_t status)
{
    const char* text = comm.sSensorStatus(sdr.Bytes[12], sdr.Bytes[7], sdr.Bytes[13], status, 0, 0, 0);
    return text ? text : "";
}

// The i-th selected slot is the i-th sensor of this type in the list. Each action first sets its
// Display text, so a failure returned here is reported by the caller under that text. The first
// selected slot beyond the list ends the whole step: with the class code when SensorWeakCheck
// counts a missing sensor, else with 0, so later slots are not checked.
StepCode SensorLimits(Run& run, const SensorClass& c)
{
    INI& ini = run.ini;
    CIPMI_COMM& comm = run.comm;
    uint16_t indices[kSensorSlots];
    uint16_t count = kSensorSlots;
    comm.BuildSdrList(c.sensorType, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
    for (unsigned i = 0; i < kSensorSlots; ++i) {
        if (!c.selected(ini, i)) {
            continue;
        }
        const long weak = c.weak ? c.weak(ini)[i] : INI_UNSET;
        Display(c.notFound, i);
        if (i >= count) {
            return ini.SensorWeakCheck(SENSOR_STATUS_NOT_PRESENT, weak) ? c.code : 0;
        }
        IPMI_SDR* sdr = &comm.Sdr[indices[i]];
        Display("GetSensorReading()");
        uint16_t status = 0;
        long double reading = kNoReading;
        if (comm.GetSensorReading(sdr, &status, &reading) != IPMI_OK) {
            return c.code;
        }
        IPMI_SDR named = *sdr;  // the name getter writes into its slot
        Display(c.sensorText, i, named.sIDString(), StatusText(comm, *sdr, status));
        // References, because the conversions below rewrite the INI's limits in place and the
        // check and its line then use the converted values.
        long& lower = c.lower(ini)[i];
        long& upper = c.upper(ini)[i];
        IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO dynamic;
        bool dynamicCheck = false;
        if (c.sensorType == 0x01) {
            ConvertTemperatureLimit(comm, upper, sdr);
        } else if (c.sensorType == 0x02) {
            ConvertVoltageLimits(comm, lower, upper, sdr);
        } else if (c.sensorType == 0x04) {
            if (StepCode code = FanAdjustments(run, i, sdr, &status, &reading, &dynamic, &dynamicCheck)) {
                return code;
            }
        }
        // When SensorWeakCheck is false for this status and weak setting, neither state nor limits
        // are checked and the slot passes.
        if (ini.SensorWeakCheck(status, weak)) {
            // Threshold sensors and threshold-only classes need exactly SENSOR_STATUS_OK; the
            // others need the low 16 bits of the expected setting to equal the status.
            if (c.thresholdOnly || sdr->Bytes[13] == 0x01) {
                if (status != SENSOR_STATUS_OK) {
                    return c.code;
                }
            } else {
                const long expected = c.expected(ini)[i];
                DisplayAppend(" Obs=0x%X Exp=0x%lX", status, expected);
                if ((expected & 0xFFFF) != status) {
                    return c.code;
                }
            }
            if (reading != kNoReading) {
                // Example: a voltage reading of 12.05 becomes 12050 and passes [11700,12300].
                const long double scaled = c.scaled ? reading * 1000 : reading;
                DisplayAppend(c.limitText, scaled, lower, upper);
                if (!WithinLimits(scaled, lower, upper)) {
                    return c.code;
                }
            }
        }
        HandleResult();
        // The nominal check comes after the slot's OK line and prints its own, failing with 29.
        if (dynamicCheck && ini.SensorWeakCheck(status, weak)) {
            Display("Nominals%u (%s):", i, named.sIDString());
            if (CheckDynamicFantestNominalSpeeds(&dynamic) != 0) {
                return 29;
            }
            HandleResult();
        }
    }
    return 0;
}

// Power supplies and processors: present-and-ok against not-present.
struct PresenceClass {
    uint8_t sensorType;
    const char* notFound;
    const char* sensorText;
    // Each slot holds 0 to expect the entity absent or 1 to expect it present and Ok; unset slots
    // are skipped.
    long* (*slots)(INI&);
};

const PresenceClass kPowerSupply = {0x08, "PowerSupply%u: Sensor not found", "PowerSupply%u (%s): Obs=%s Exp=%s",
                                    [](INI& r) { return r.PowerSupply; }};
const PresenceClass kProcessor = {0x07, "Processor%u: Sensor not found", "Processor%u (%s): Obs=%s Exp=%s",
                                  [](INI& r) { return r.Processor; }};


}  // namespace ini_steps

// Maps a status to 0 for absent, 1 for present and Ok, and 2 for anything else, by bit tests that
// differ per sensor type; an entity-absent status gives 0 whatever the type. Example: for type
// 0x08, 0x0000 gives 0, 0x0001 gives 1, 0x0003 gives 2; for 0xE8, 0x0001 gives 0 and 0x0002 gives
// 1.
unsigned PresenceState(uint8_t sensorType, uint16_t status)
{
    unsigned state = 2;
    if (sensorType == 0x08) {
        if ((status & 0x8001) == 0) state = 0;
        if (status == 0x0001) state = 1;
    } else if (sensorType == 0xE8) {
        if ((status & 0x8001) == 0x0001) state = 0;
        if ((status & 0x801F) == 0x0002) state = 1;
    } else if (sensorType == 0x07) {
        if ((status & 0x8080) == 0) state = 0;
        if (status == 0x0080) state = 1;
    }
    if (status == SENSOR_STATUS_ENTITY_ABSENT) state = 0;
    return state;
}

namespace ini_steps {

StepCode Presence(Run& run, const PresenceClass& c)
{
    INI& ini = run.ini;
    CIPMI_COMM& comm = run.comm;
    const long* slots = c.slots(ini);
    uint16_t indices[kPresenceSlots];
    uint16_t count = kPresenceSlots;
    uint8_t sensorType = c.sensorType;
    comm.BuildSdrList(sensorType, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
    // On systems 6 to 16 with no type 0x08 sensor, the list is rebuilt for type 0xE8, which
    // PresenceState tests by its own bits.
    if (count == 0 && sensorType == 0x08 && comm.SysId >= 6 && comm.SysId <= 16) {
        sensorType = 0xE8;
        count = kPresenceSlots;
        comm.BuildSdrList(sensorType, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
    }
    for (unsigned i = 0; i < kPresenceSlots; ++i) {
        if (slots[i] == INI_UNSET) {
            continue;
        }
        Display(c.notFound, i);
        // A missing sensor ends the step: 70 when SensorWeakCheck counts it, else 0.
        if (i >= count) {
            return ini.SensorWeakCheck(SENSOR_STATUS_NOT_PRESENT, INI_UNSET) ? 70 : 0;
        }
        IPMI_SDR* sdr = &comm.Sdr[indices[i]];
        Display("GetSensorReading()");
        uint16_t status = 0;
        long double reading;
        if (comm.GetSensorReading(sdr, &status, &reading) != IPMI_OK) {
            return 70;
        }
        IPMI_SDR named = *sdr;
        Display(c.sensorText, i, named.sIDString(), StatusText(comm, *sdr, status),
                slots[i] == 0 ? "NotPresent" : "Present&Ok");
        const unsigned state = PresenceState(sensorType, status);
        // State 0 is turned into the entity-absent status before the weak check, so
        // SensorWeakCheck sees absence in one form.
        if (state == 0) {
            status = SENSOR_STATUS_ENTITY_ABSENT;
        }
        if (ini.SensorWeakCheck(status, INI_UNSET) && (unsigned long)(slots[i] & 0xFFFF) != state) {
            return 70;
        }
        HandleResult();
    }
    return 0;
}


// Unlike the sensor checks, a missing button always fails (70), and there is no weak check: the
// whole 16-bit status must equal the slot value. 71 when the reading fails, 72 on a mismatch.
StepCode Buttons(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    const long* slots = run.ini.Button;
    uint16_t indices[kButtonSlots];
    uint16_t count = kButtonSlots;
    comm.BuildSdrList(0x14, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
    for (unsigned i = 0; i < kButtonSlots; ++i) {
        if (slots[i] == INI_UNSET) {
            continue;
        }
        Display("Button%u: Sensor not found", i);
        if (i >= count) {
            return 70;
        }
        IPMI_SDR* sdr = &comm.Sdr[indices[i]];
        uint16_t status = 0;
        long double reading;
        if (comm.GetSensorReading(sdr, &status, &reading) != IPMI_OK) {
            return 71;
        }
        IPMI_SDR named = *sdr;
        Display("Button%u (%s): Obs=0x%04X=%s Exp=0x%04lX", i, named.sIDString(), status,
                StatusText(comm, *sdr, status), slots[i]);
        if ((slots[i] & 0xFFFF) != status) {
            return 72;
        }
        HandleResult();
    }
    return 0;
}

// The expected and observed states are both shown as texts for the fixed type 0x05 and 0x6F; 50
// both when the read fails and on a mismatch that SensorWeakCheck lets count.
StepCode Intrusion(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    const long expected = run.ini.ChassisIntrusion[0];
    Display("ChassisIntrusion");
    uint16_t status = 0;
    if (comm.GetPhysicalSecurity(&status) != IPMI_OK) {
        return 50;
    }
    const char* text = comm.sSensorStatus(0x05, 0, 0x6F, uint16_t(expected), 0, 0, 0);
    Display("ChassisIntrusion: Exp=%s Obs=", text ? text : "");
    text = comm.sSensorStatus(0x05, 0, 0x6F, status, 0, 0, 0);
    DisplayAppend("%s", text ? text : "");
    if (run.ini.SensorWeakCheck(status, INI_UNSET) && (expected & 0xFFFF) != status) {
        return 50;
    }
    HandleResult();
    return 0;
}

}  // namespace ini_steps
