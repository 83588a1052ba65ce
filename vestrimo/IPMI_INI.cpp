// The INI run: settings record and keyword table, the run frame, and the identity and sensor
// steps.
#include "IPMI_INI.h"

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

std::string sDisplay;
uint16_t GRet = 0;
std::uint64_t (*IniClock)(struct tm* t) = time_rtc;

namespace {

// One keyword of the control file (a family stands for its numbered keywords).
struct Keyword {
    const char* name;        // or the family's template
    unsigned count;          // slots per keyword
    unsigned maxLength;      // texts: longest text; 0 for numbers
    unsigned first, last;    // family numbers; 0, 0 for a plain keyword
    long* (*numbers)(INI&);
    char** (*texts)(INI&);
};

#define INI_NUMBER_ROW(name, count) {#name, count, 0, 0, 0, [](INI& r) { return r.name; }, nullptr},
#define INI_TEXT_ROW(name, count, most) {#name, count, most, 0, 0, nullptr, [](INI& r) { return r.name; }},
#define INI_FAMILY_ROW(name, format, first, last, most) \
    {format, 1, most, first, last, nullptr, [](INI& r) { return r.name; }},
#define INI_NUMBER_FAMILY_ROW(name, format, first, last, most) \
    {format, 1, 0, first, last, [](INI& r) { return r.name; }, nullptr},

const Keyword kKeywords[] = {
    INI_NUMBER_KEYWORDS(INI_NUMBER_ROW) INI_TEXT_KEYWORDS(INI_TEXT_ROW) INI_FAMILY_KEYWORDS(INI_FAMILY_ROW)
        INI_NUMBER_FAMILY_KEYWORDS(INI_NUMBER_FAMILY_ROW)};

constexpr uint16_t kNoKeyword = 0xFFFF;

void VDisplay(bool append, const char* format, va_list list)
{
    va_list copy;
    va_copy(copy, list);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        return;
    }
    std::string text(size_t(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, list);
    text.resize(size_t(length));
    if (append) {
        sDisplay += text;
    } else {
        sDisplay = text;
    }
}

}  // namespace

void Display(const char* format, ...)
{
    va_list list;
    va_start(list, format);
    VDisplay(false, format, list);
    va_end(list);
}

void DisplayAppend(const char* format, ...)
{
    va_list list;
    va_start(list, format);
    VDisplay(true, format, list);
    va_end(list);
}

INI::INI()
{
    for (const Keyword& keyword : kKeywords) {
        const unsigned slots = keyword.count * (keyword.last - keyword.first + 1);
        for (unsigned i = 0; i < slots; ++i) {
            if (keyword.numbers) {
                keyword.numbers(*this)[i] = INI_UNSET;
            } else {
                keyword.texts(*this)[i] = nullptr;
            }
        }
    }
    for (long& limit : TemperatureLowerLimit) {
        limit = 0;
    }
    for (long& limit : FanSpeedUpperLimit) {
        limit = 100000;
    }
    LANChannel[0] = 1;
}

INI::~INI()
{
    for (const Keyword& keyword : kKeywords) {
        const unsigned slots = keyword.count * (keyword.last - keyword.first + 1);
        for (unsigned i = 0; keyword.texts && i < slots; ++i) {
            delete[] keyword.texts(*this)[i];
        }
    }
}

uint16_t ScanNum(uint16_t previous, const char* key, char* value, const char* keyword, long* slots, unsigned count)
{
    if (strcmp(key, keyword) != 0) {
        return previous;
    }
    return INIScanValue(value, count, nullptr, slots) ? 1 : 0;
}

uint16_t ScanStr(uint16_t previous, const char* key, char* value, const char* keyword, char** slots,
                 unsigned maxLength, unsigned count)
{
    if (strcmp(key, keyword) != 0) {
        return previous;
    }
    for (unsigned i = 0; i < count; ++i) {
        delete[] slots[i];
        slots[i] = new (std::nothrow) char[maxLength + 1];
        if (!slots[i]) {
            return 1;
        }
        memset(slots[i], '$', maxLength);
        slots[i][maxLength] = '\0';
    }
    const uint16_t result = INIScanValue(value, count, slots, nullptr) ? 1 : 0;
    for (unsigned i = 0; i < count; ++i) {
        if (slots[i][0] == '$') {
            delete[] slots[i];
            slots[i] = nullptr;
        }
    }
    return result;
}

uint16_t INI::IniAnalyzeLine(char* key, char* value)
{
    uint16_t result = kNoKeyword;
    for (const Keyword& keyword : kKeywords) {
        for (unsigned n = keyword.first; n <= keyword.last; ++n) {
            char name[48];
            const char* keywordName = keyword.name;
            if (keyword.last != 0) {
                snprintf(name, sizeof name, keyword.name, n);
                keywordName = name;
            }
            const unsigned slot = (n - keyword.first) * keyword.count;
            if (keyword.numbers) {
                result = ScanNum(result, key, value, keywordName, keyword.numbers(*this) + slot, keyword.count);
            } else {
                result = ScanStr(result, key, value, keywordName, keyword.texts(*this) + slot, keyword.maxLength,
                                 keyword.count);
            }
        }
    }
    if (result == kNoKeyword) {
        return INI_KEY_NOT_FOUND;
    }
    return result == 1 ? uint16_t(INI_SYNTAX_ERROR) : uint16_t(0);
}

unsigned short IniAnalyzeLine(char* key, char* value, void* context)
{
    return static_cast<INI*>(context)->IniAnalyzeLine(key, value);
}

int SomeNumberPresent(unsigned count, const long* slots)
{
    for (unsigned i = 0; i < count; ++i) {
        if (slots[i] != INI_UNSET) {
            return 1;
        }
    }
    return 0;
}

int ScanIP(const char* text, unsigned char address[4])
{
    unsigned short parts[4];
    if (sscanf(text, "%hu.%hu.%hu.%hu", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) {
        return 1;
    }
    // A number above 255 is no address byte: cut to 8 bits it would send the BMC elsewhere.
    for (unsigned short part : parts) {
        if (part > 255) {
            return 1;
        }
    }
    for (int i = 0; i < 4; ++i) {
        address[i] = static_cast<unsigned char>(parts[i]);
    }
    return 0;
}

int EnableDisable(const char* text)
{
    if (strstr(text, "Disable")) {
        return 0;
    }
    return strstr(text, "Enable") ? 1 : -1;
}

int GetEnum(const char* text, unsigned count, ...)
{
    va_list list;
    va_start(list, count);
    int found = -1;
    for (unsigned i = 0; i < count && found < 0; ++i) {
        const char* name = va_arg(list, const char*);
        const int value = va_arg(list, int);
        if (strstr(text, name)) {
            found = value;
        }
    }
    va_end(list);
    return found;
}

int INI::SensorWeakCheck(unsigned short status, long weak) const
{
    if (weak == 0) {
        return 1;
    }
    if (weak != 1 && SensorWeak[0] != 1) {
        return 1;
    }
    switch (status) {
    case SENSOR_STATUS_NOT_PRESENT:
    case SENSOR_STATUS_ENTITY_ABSENT:
    case SENSOR_STATUS_NO_RESPONSE:
    case SENSOR_STATUS_UNAVAILABLE:
        return 0;
    default:
        return 1;
    }
}

namespace {

const char kAllBytesMask[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFF";
constexpr unsigned kSelPatterns = 200;
// The record bytes a 10-digit pattern stands for: direction and type, sensor type, event data.
constexpr uint8_t kShortPatternBytes[5] = {12, 10, 13, 14, 15};
constexpr uint8_t kSystemEvent = 0x02;

// The text's first count hexadecimal pairs; false when fewer can be read.
bool ReadHexPairs(const char* text, unsigned count, unsigned short* values)
{
    for (unsigned i = 0; i < count; ++i) {
        char pair[3] = {};
        if (strlen(text) < 2 * i + 2) {
            return false;
        }
        memcpy(pair, text + 2 * i, 2);
        if (sscanf(pair, "%2hX", &values[i]) != 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

int INI::IsSignificant(IPMI_SEL_RECORD* record)
{
    const int inverted = SELTest[0] == 6 ? 1 : 0;
    for (unsigned k = 0; k < kSelPatterns; ++k) {
        const char* pattern = SELInsignificant[k];
        if (!pattern) {
            continue;
        }
        const char* mask = SELInsignifiMask[k] ? SELInsignifiMask[k] : kAllBytesMask;
        unsigned short p[14], m[14];
        const size_t length = strlen(pattern);
        if (length == 10) {
            if (!ReadHexPairs(pattern, 5, p) || !ReadHexPairs(mask, 5, m)) {
                continue;
            }
            bool match = record->Bytes[2] == kSystemEvent;
            for (unsigned i = 0; i < 5 && match; ++i) {
                match = ((p[i] ^ record->Bytes[kShortPatternBytes[i]]) & m[i] & 0xFF) == 0;
            }
            if (match) {
                return inverted;
            }
        } else if (length == 28) {
            if (!ReadHexPairs(pattern, 14, p) || !ReadHexPairs(mask, 14, m)) {
                continue;
            }
            bool match = true;
            for (unsigned i = 0; i < 14 && match; ++i) {
                match = ((p[i] ^ record->Bytes[2 + i]) & m[i] & 0xFF) == 0;
            }
            if (match) {
                return inverted;
            }
        }
    }
    return 1 - inverted;
}

void HandleResult()
{
    if (GRet == 0) {
        printf("OK:    %s\n", sDisplay.c_str());
        return;
    }
    printf("ERROR: %s\n", sDisplay.c_str());
    FILE* log = fopen("error.log", "a");
    if (!log) {
        return;
    }
    fprintf(log, "\n[VESTRIMO]\n");
    fprintf(log, "  Version=%s\n", sTitle);
#ifdef _WIN32
    // The command line as started, the password written as "****".
    fprintf(log, "  CmdLine=%s\n", CommandLineForLog());
#endif
    fprintf(log, "  TimeStamp=%s\n", stime(time_rtc(nullptr)));
    fprintf(log, "  Error=%s R=%u\n", sDisplay.c_str(), GRet);
    fclose(log);
}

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
    if (info->Lowest != info->Highest && info->Lowest < points && info->Highest < points &&
        !(info->NominalSpeed[info->Lowest] < 0.8L * info->NominalSpeed[info->Highest])) {
        return -1;
    }
    return 0;
}

bool WithinLimits(long double value, long lower, long upper)
{
    const long double whole = std::trunc(value);
    return whole >= lower && whole <= upper;
}

uint16_t ChooseLanChannel(const CIPMI_COMM& comm, long* setting)
{
    for (uint16_t i = 0; i < comm.ChannelCount; ++i) {
        const IPMI_CHANNEL_INFO& channel = comm.Channels[i];
        if ((channel.Bytes[1] & 0x7F) != 4) {
            continue;
        }
        if (--*setting == 0) {
            return channel.Channel();
        }
    }
    return 0xFFFF;
}

namespace {

constexpr long double kNoReading = kNoValue;
constexpr unsigned kThresholdUNR = 0, kThresholdUC = 1, kThresholdUNC = 2, kThresholdLNR = 3, kThresholdLC = 4,
                   kThresholdLNC = 5;

}  // namespace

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

namespace {

// What the steps work on.
struct Run {
    CIPMI_COMM& comm;
    INI& ini;
    uint16_t lanChannel;
};

// A failing step's code, or 0 to go on.
using StepCode = uint16_t;

bool Given(const long* slots, unsigned count)
{
    return SomeNumberPresent(count, slots) != 0;
}

StepCode DeviceIdentity(Run& run)
{
    const IPMI_DEVICE_ID& id = run.comm.DeviceId;
    const long* exp = run.ini.BMCDeviceId;
    const uint8_t* a = id.AuxFirmwareRevision;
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
    uint8_t sensorType;
    const char* notFound;
    const char* sensorText;
    const char* limitText;
    uint16_t code;
    bool scaled;          // limits in thousandths of the unit
    bool thresholdOnly;   // the status must be Ok whatever the event/reading type
    long* (*lower)(INI&);
    long* (*upper)(INI&);
    long* (*weak)(INI&);  // none: only the common setting
    long* (*expected)(INI&);
    bool (*selected)(INI&, unsigned);
};

const SensorClass kTemperature = {
    0x01, "Temperature%u: Sensor not found", "Temperature%u (%s): S=%s", " Obs=%.0Lf Limits=[%ld,%ld]", 20, false, false,
    [](INI& r) { return r.TemperatureLowerLimit; }, [](INI& r) { return r.TemperatureUpperLimit; },
    [](INI& r) { return r.TemperatureWeak; }, [](INI& r) { return r.TemperatureUpperLimit; },
    [](INI& r, unsigned i) { return r.TemperatureUpperLimit[i] != INI_UNSET; }};
const SensorClass kVoltage = {
    0x02, "Voltage%u: Sensor not found", "Voltage%u (%s): S=%s", " Obs=%.0Lf Limits=[%ld,%ld]", 22, true, true,
    [](INI& r) { return r.VoltageLowerLimit; }, [](INI& r) { return r.VoltageUpperLimit; },
    [](INI& r) { return r.VoltageWeak; }, nullptr,
    [](INI& r, unsigned i) { return r.VoltageLowerLimit[i] != INI_UNSET && r.VoltageUpperLimit[i] != INI_UNSET; }};
const SensorClass kOther = {
    0x0B, "Other%u: Sensor not found", "Other%u (%s): S=%s", " Obs=%.0Lf Limits=[%ld,%ld]", 22, true, false,
    [](INI& r) { return r.OtherLowerLimit; }, [](INI& r) { return r.OtherUpperLimit; }, nullptr,
    [](INI& r) { return r.OtherLowerLimit; },
    [](INI& r, unsigned i) { return r.OtherLowerLimit[i] != INI_UNSET && r.OtherUpperLimit[i] != INI_UNSET; }};

const SensorClass kFan = {
    0x04, "FanSpeed%u: Sensor not found", "FanSpeed%u (%s): S=%s", " Obs=%.0Lf Limits=[%ld,%ld]", 21, false, false,
    [](INI& r) { return r.FanSpeedLowerLimit; }, [](INI& r) { return r.FanSpeedUpperLimit; },
    [](INI& r) { return r.FanWeak; }, [](INI& r) { return r.FanSpeedLowerLimit; },
    [](INI& r, unsigned i) { return r.FanSpeedLowerLimit[i] != INI_UNSET; }};

constexpr unsigned kSensorSlots = 200;
constexpr uint32_t kFanTestWaitMs[] = {20000, 5000, 160000};

// The maker's fans: the companion status sensor decides the state, the fan test's maximum
// speed and the dynamic calibration data the reading.
StepCode FanAdjustments(Run& run, unsigned i, IPMI_SDR* sdr, uint16_t* status, long double* reading,
                        IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO* dynamic, bool* dynamicCheck)
{
    CIPMI_COMM& comm = run.comm;
    const long fanTest = run.ini.OEMFanTest[0];
    if (comm.IsSysId(6, 7, 17, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        long double current = kNoReading, nominal = kNoReading;
        uint16_t companion = *status;
        if (comm.SillaReadFanMaxSpeed(sdr, &current, &nominal, &companion) != IPMI_OK) {
            return 21;
        }
        if ((companion & 0x0020) && !(companion & 0x8000)) {
            *status = SENSOR_STATUS_ENTITY_ABSENT;
        } else if (!(companion & 0x0001) && !(companion & 0x8000)) {
            *status = 0xFFFF;
        }
        const char* text = comm.sSensorStatus(0xE6, 0, 0x6F, companion, 0, 0, 0);
        DisplayAppend("/%s", text ? text : "");
        if ((fanTest == 1 || fanTest == 2) && current != kNoReading) {
            *reading = current;
        }
    }
    if (fanTest == 2 && *status == SENSOR_STATUS_OK && comm.VardenGetDynamicFantestInfo(sdr, uint16_t(i), dynamic) == IPMI_OK) {
        *reading = dynamic->NominalSpeed[dynamic->Highest];
        *dynamicCheck = true;
    }
    return 0;
}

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
        if (ini.SensorWeakCheck(status, weak)) {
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
                const long double scaled = c.scaled ? reading * 1000 : reading;
                DisplayAppend(c.limitText, scaled, lower, upper);
                if (!WithinLimits(scaled, lower, upper)) {
                    return c.code;
                }
            }
        }
        HandleResult();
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
    long* (*slots)(INI&);
};

const PresenceClass kPowerSupply = {0x08, "PowerSupply%u: Sensor not found", "PowerSupply%u (%s): Obs=%s Exp=%s",
                                    [](INI& r) { return r.PowerSupply; }};
const PresenceClass kProcessor = {0x07, "Processor%u: Sensor not found", "Processor%u (%s): Obs=%s Exp=%s",
                                  [](INI& r) { return r.Processor; }};

constexpr unsigned kPresenceSlots = 8;

}  // namespace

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

namespace {

StepCode Presence(Run& run, const PresenceClass& c)
{
    INI& ini = run.ini;
    CIPMI_COMM& comm = run.comm;
    const long* slots = c.slots(ini);
    uint16_t indices[kPresenceSlots];
    uint16_t count = kPresenceSlots;
    uint8_t sensorType = c.sensorType;
    comm.BuildSdrList(sensorType, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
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

constexpr unsigned kButtonSlots = 4;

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

// ---- SEL and FRU steps ----

constexpr long kSelModeReadSave = 0x76;  // modes 1, 2, 4, 5, 6 as bits
constexpr long kSelModeCheck = 0x64;     // modes 2, 5, 6
constexpr long kSelModeClear = 0x18;     // modes 3, 4

bool SelMode(long mode, long modes)
{
    return mode >= 0 && mode < 8 && (modes >> mode & 1);
}

StepCode SelTest(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    const long mode = run.ini.SELTest[0];
    if (SelMode(mode, kSelModeReadSave)) {
        Display("SELTest: Read&Save");
        // The log must be safe in SEL.LOG before anything may clear it.
        if (comm.GetSELEntries() != IPMI_OK || comm.SaveSELToFile("SEL.LOG") != IPMI_OK) {
            return 30;
        }
        HandleResult();
    }
    if (SelMode(mode, kSelModeCheck)) {
        Display("SELTest: Check");
        for (uint16_t i = 0; i < comm.SelRecordCount; ++i) {
            comm.SelEntrySeverity = 0xFFFF;
            const char* line = comm.TranslateSELEntry(i);
            const uint16_t severity = comm.SelEntrySeverity;
            if (mode == 5 && severity != 0xFFFF && (severity & 0x70) == 0) {
                continue;
            }
            if (run.ini.IsSignificant(&comm.SelRecords[i])) {
                DisplayAppend(": %.84s", line ? line : "");
                return 31;
            }
        }
        HandleResult();
    }
    if (SelMode(mode, kSelModeClear)) {
        Display("SELTest: Clear");
        if (comm.ClearSEL() != IPMI_OK) {
            return 35;
        }
        HandleResult();
    }
    return 0;
}

constexpr unsigned long kSelClockSlack = 20;

StepCode SelTime(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    const long mode = run.ini.SELTime[0];
    if (mode == 1) {
        Display("SELTime Check: SEL");
        unsigned long sel = 0;
        if (comm.GetSELTime(&sel) != IPMI_OK) {
            return 35;
        }
        const unsigned long now = static_cast<unsigned long>(IniClock(nullptr));
        DisplayAppend(" %s", stime(sel));
        DisplayAppend(" - RTC %s", stime(now));
        if (sel > now + kSelClockSlack || sel + kSelClockSlack < now) {
            return 36;
        }
        HandleResult();
    } else if (mode == 2) {
        const unsigned long now = static_cast<unsigned long>(IniClock(nullptr));
        Display("SELTime Set: %s", stime(now));
        if (comm.SetSELTime(now) != IPMI_OK) {
            return 35;
        }
        HandleResult();
    }
    return 0;
}

constexpr unsigned kFruRoom = 12288;
constexpr unsigned kFruSlots = 200;
const char* const kFruFile = "idp.bin";

// Appends the locator's name to the step text.
void DisplayLocator(const IPMI_SDR* sdr)
{
    IPMI_SDR named = *sdr;  // the name getter writes into its slot
    DisplayAppend(" (%s)", named.sIDString());
}

// A file written beside its final place and put there only when every byte is written.
class ReplacingFile {
public:
    explicit ReplacingFile(const char* path) : Path(path), Temp(std::string(path) + ".tmp")
    {
        File = fopen(Temp.c_str(), "wb");
    }
    ~ReplacingFile()
    {
        if (File) {
            fclose(File);
        }
        if (!Done) {
            remove(Temp.c_str());
        }
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return File != nullptr; }
    bool Write(const void* data, size_t length)
    {
        return File && fwrite(data, 1, length, File) == length;
    }
    // Closes and puts the file in place; false leaves the old file as it was.
    bool Commit()
    {
        if (!File) {
            return false;
        }
        const bool written = fflush(File) == 0 && !ferror(File);
        const bool closed = fclose(File) == 0;
        File = nullptr;
        if (!written || !closed) {
            return false;
        }
        Done = rename(Temp.c_str(), Path.c_str()) == 0;
        if (!Done) {
            // Where rename does not replace a file, the old one goes first.
            remove(Path.c_str());
            Done = rename(Temp.c_str(), Path.c_str()) == 0;
        }
        return Done;
    }

private:
    std::string Path, Temp;
    FILE* File = nullptr;
    bool Done = false;
};

StepCode FruCheck(Run& run)
{
    INI& ini = run.ini;
    CIPMI_COMM& comm = run.comm;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kFruRoom]);
    std::unique_ptr<FRU> fru(new (std::nothrow) FRU);
    for (unsigned i = 0; i < kFruSlots; ++i) {
        IPMI_SDR* sdr = nullptr;
        if (ini.IdpCheckEntity[i] != INI_UNSET) {
            const unsigned long v = static_cast<unsigned long>(ini.IdpCheckEntity[i]);
            Display("IdpCheckEntity=0x%06lX", v);
            sdr = comm.GetFruSdr(uint16_t(v >> 16), uint16_t(v & 0xFFFF));
        } else if (ini.IdpCheck[i] != INI_UNSET) {
            Display("IdpCheck=0x%06lX", static_cast<unsigned long>(ini.IdpCheck[i]));
            sdr = comm.GetFruSdr(uint32_t(ini.IdpCheck[i]));
        } else {
            continue;
        }
        if (!sdr) {
            return 45;
        }
        DisplayLocator(sdr);
        uint16_t length = kFruRoom;
        if (!image || !fru || comm.ReadFRUInformation(sdr, &length, image.get()) != IPMI_OK) {
            return 46;
        }
        if (fru->ScanRawData(image.get(), std::min<unsigned>(length, kFruRoom)) != 0) {
            return 47;
        }
        HandleResult();
    }
    return 0;
}

// The locator of the FRU save or write: by record key when given, else by entity and instance.
IPMI_SDR* FruTarget(CIPMI_COMM& comm, const char* keyText, long key, const char* entityText, const long* entity)
{
    if (key != INI_UNSET) {
        Display("%s=0x%06lX", keyText, static_cast<unsigned long>(key));
        return comm.GetFruSdr(uint32_t(key));
    }
    Display("%s=%lu,%lu", entityText, static_cast<unsigned long>(entity[0]), static_cast<unsigned long>(entity[1]));
    return comm.GetFruSdr(uint16_t(entity[0] & 0xFFFF), uint16_t(entity[1] & 0xFFFF));
}

StepCode FruSave(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    IPMI_SDR* sdr = FruTarget(comm, "IdpSaveToFile", run.ini.IdpSaveToFile[0], "IdpReadEntity", run.ini.IdpReadEntity);
    if (!sdr) {
        return 40;
    }
    DisplayLocator(sdr);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kFruRoom]);
    uint16_t length = kFruRoom;
    if (!image || comm.ReadFRUInformation(sdr, &length, image.get()) != IPMI_OK) {
        return 41;
    }
    ReplacingFile file(kFruFile);
    if (!file.Write(image.get(), std::min<unsigned>(length, kFruRoom)) || !file.Commit()) {
        return 42;
    }
    HandleResult();
    return 0;
}

StepCode FruWrite(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    IPMI_SDR* sdr =
        FruTarget(comm, "IdpWriteFromFile", run.ini.IdpWriteFromFile[0], "IdpWriteEntity", run.ini.IdpWriteEntity);
    if (!sdr) {
        return 43;
    }
    DisplayLocator(sdr);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kFruRoom + 1]);
    std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[kFruRoom]);
    std::unique_ptr<FRU> fru(new (std::nothrow) FRU);
    if (!image || !back || !fru) {
        return 44;
    }
    FILE* in = fopen(kFruFile, "rb");
    if (!in) {
        DisplayAppend(": %s cannot be opened", kFruFile);
        return 44;
    }
    const size_t length = fread(image.get(), 1, kFruRoom + 1, in);
    const bool readError = ferror(in) != 0;
    fclose(in);
    // Nothing goes to the device before the file is known to be a whole image that fits.
    if (readError) {
        DisplayAppend(": %s cannot be read", kFruFile);
        return 44;
    }
    if (length == 0) {
        DisplayAppend(": %s is empty", kFruFile);
        return 44;
    }
    if (length > kFruRoom) {
        DisplayAppend(": %s is larger than %u bytes", kFruFile, kFruRoom);
        return 44;
    }
    if (fru->ScanRawData(image.get(), unsigned(length)) != 0) {
        DisplayAppend(": %s is no FRU image", kFruFile);
        return 44;
    }
    uint16_t area = kFruRoom;
    if (comm.ReadFRUInformation(sdr, &area, back.get()) != IPMI_OK) {
        return 46;
    }
    if (length > area) {
        DisplayAppend(": %s has %u bytes, the FRU area %u", kFruFile, unsigned(length), unsigned(area));
        return 44;
    }
    if (comm.WriteFRUInformation(sdr, uint16_t(length), image.get()) != IPMI_OK) {
        return 45;
    }
    uint16_t readBack = kFruRoom;
    if (comm.ReadFRUInformation(sdr, &readBack, back.get()) != IPMI_OK) {
        return 46;
    }
    if (memcmp(image.get(), back.get(), std::min<size_t>(length, std::min<unsigned>(readBack, kFruRoom))) != 0) {
        return 47;
    }
    HandleResult();
    return 0;
}

// ---- LAN, user, boot and LED settings ----

const char* const kLanFile = "lan_cfg.dat";
const char kLanMagic[4] = {'L', 'C', '0', '0'};
constexpr unsigned kLanSlots = 40;
constexpr uint16_t kLanRoom = 20;
constexpr unsigned kRecordRoom = 12288;
constexpr long kLanFileMost = 1L << 20;

void PutLe(uint8_t* to, unsigned long value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i) {
        to[i] = uint8_t(value >> (8 * i));
    }
}

StepCode SaveLanConfig(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    Display("SaveLANConfig");
    ReplacingFile file(kLanFile);
    if (!file.IsOpen() || !file.Write(kLanMagic, sizeof kLanMagic)) {
        return 70;
    }
    for (unsigned i = 0; i < kLanSlots; ++i) {
        const long slot = run.ini.SaveLANConfig[i];
        if (slot == INI_UNSET) {
            continue;
        }
        const unsigned long v = static_cast<unsigned long>(slot) & 0xFFFFFFFFUL;
        Display("SaveLANConfig: BBSSPPCC=0x%08lX", v);
        uint8_t record[6 + kLanRoom];
        uint16_t length = kLanRoom;
        if (comm.GetLANConfigParm(uint16_t(v & 0xFF), uint16_t(v >> 8 & 0xFF), uint16_t(v >> 16 & 0xFF), &length,
                                  record + 6) != IPMI_OK) {
            return 72;
        }
        length = std::min(length, kLanRoom);
        PutLe(record, v, 4);
        PutLe(record + 4, length, 2);
        if (!file.Write(record, 6u + length)) {
            return 70;
        }
        HandleResult();
    }
    Display("SaveLANConfig");
    return file.Commit() ? 0 : 70;
}

struct LanRecord {
    unsigned long head;  // 0xBBSSPPCC
    size_t offset, length;
};

StepCode RestoreLanConfig(Run& run)
{
    Display("RestoreLANConfig");
    FILE* in = fopen(kLanFile, "rb");
    if (!in) {
        return 70;
    }
    std::string data;
    char piece[4096];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, in)) > 0 && long(data.size()) <= kLanFileMost) {
        data.append(piece, got);
    }
    const bool readError = ferror(in) != 0;
    fclose(in);
    if (readError) {
        return 70;
    }
    if (data.size() < sizeof kLanMagic || memcmp(data.data(), kLanMagic, sizeof kLanMagic) != 0) {
        return 71;
    }
    if (long(data.size()) > kLanFileMost) {
        DisplayAppend(": file larger than %ld bytes", kLanFileMost);
        return 72;
    }
    // The whole file is checked before the first parameter is written.
    std::vector<LanRecord> records;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t at = sizeof kLanMagic; at < data.size();) {
        if (data.size() - at < 6) {
            DisplayAppend(": record at offset %u cut short", unsigned(at));
            return 72;
        }
        LanRecord r;
        r.head = static_cast<unsigned long>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                            uint32_t(bytes[at + 3]) << 24);
        r.length = size_t(bytes[at + 4] | bytes[at + 5] << 8);
        r.offset = at + 6;
        if (r.length > kRecordRoom || r.length > data.size() - r.offset) {
            DisplayAppend(": record at offset %u %s", unsigned(at), r.length > kRecordRoom ? "too long" : "cut short");
            return 72;
        }
        records.push_back(r);
        at = r.offset + r.length;
    }
    for (const LanRecord& r : records) {
        Display("RestoreConfig: BBSSPPCC=0x%08lX", r.head);
        if (run.comm.SetLANConfigParm(uint16_t(r.head & 0xFF), uint16_t(r.head >> 8 & 0xFF), uint16_t(r.length),
                                      bytes + r.offset) != IPMI_OK) {
            return 72;
        }
        HandleResult();
    }
    return 0;
}

constexpr uint16_t kNoLanChannel = 0xFFFF;

// One value of the LAN channel's settings.
StepCode SetLanParameter(Run& run, uint16_t parameter, uint16_t length, const uint8_t* data, StepCode code)
{
    return run.comm.SetLANConfigParm(run.lanChannel, parameter, length, data) == IPMI_OK ? 0 : code;
}

// An address setting: checked, then written.
StepCode LanAddress(Run& run, const char* name, const char* text, uint16_t parameter)
{
    Display("%s=%s", name, text);
    if (run.lanChannel == kNoLanChannel) {
        return 74;
    }
    uint8_t address[4];
    if (ScanIP(text, address) != 0) {
        return 75;
    }
    return SetLanParameter(run, parameter, 4, address, 76);
}

// One "%hi" number and nothing else.
bool ScanShort(const char* text, short* value)
{
    char rest;
    return sscanf(text, "%hi%c", value, &rest) == 1;
}

StepCode LanSettings(Run& run)
{
    INI& ini = run.ini;
    const bool noLan = run.lanChannel == kNoLanChannel;
    if (ini.IPAddressSource[0]) {
        Display("IPAddressSource=%s", ini.IPAddressSource[0]);
        if (noLan) {
            return 74;
        }
        const uint8_t source = uint8_t(GetEnum(ini.IPAddressSource[0], 4, "Static", 1, "DHCP", 2, "BIOS/System", 3,
                                               "BMCSpecific", 4));
        if (StepCode code = SetLanParameter(run, 4, 1, &source, 76)) {
            return code;
        }
        HandleResult();
    }
    const struct {
        const char* name;
        char* (*text)(INI&);
        uint16_t parameter;
    } addresses[] = {{"IPAddress", [](INI& r) { return r.IPAddress[0]; }, 3},
                     {"SubnetMask", [](INI& r) { return r.SubnetMask[0]; }, 6},
                     {"DefaultGatewayAddress", [](INI& r) { return r.DefaultGatewayAddress[0]; }, 12}};
    for (const auto& a : addresses) {
        if (const char* text = a.text(ini)) {
            if (StepCode code = LanAddress(run, a.name, text, a.parameter)) {
                return code;
            }
            HandleResult();
        }
    }
    if (const char* text = ini.DefaultGatewayMACAddress[0]) {
        Display("DefaultGatewayMACAddress=%s", text);
        if (noLan) {
            return 74;
        }
        unsigned short v[6];
        if (sscanf(text, "%hX:%hX:%hX:%hX:%hX:%hX", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 6) {
            return 78;
        }
        uint8_t mac[6];
        for (int k = 0; k < 6; ++k) {
            mac[k] = uint8_t(v[k]);
        }
        if (StepCode code = SetLanParameter(run, 13, 6, mac, 79)) {
            return code;
        }
        HandleResult();
    }
    if (ini.VLAN[0] && ini.VLAN[1] && ini.VLAN[2]) {
        Display("VLAN=%s,%s,%s", ini.VLAN[0], ini.VLAN[1], ini.VLAN[2]);
        if (noLan) {
            return 74;
        }
        const int enable = EnableDisable(ini.VLAN[0]);
        short id = 0, priority = 0;
        if (enable == -1 || !ScanShort(ini.VLAN[1], &id) || !ScanShort(ini.VLAN[2], &priority)) {
            return 80;
        }
        const uint16_t word = uint16_t(uint16_t(id) | (enable ? 0x8000 : 0));
        const uint8_t vlan[2] = {uint8_t(word), uint8_t(word >> 8)};
        const uint8_t level = uint8_t(priority);
        if (StepCode code = SetLanParameter(run, 20, 2, vlan, 81)) {
            return code;
        }
        if (StepCode code = SetLanParameter(run, 21, 1, &level, 81)) {
            return code;
        }
        HandleResult();
    }
    if (const char* text = ini.CommunityString[0]) {
        Display("CommunityString=\"%s\"", text);
        uint8_t community[18] = {};
        memcpy(community, text, std::min(strlen(text), sizeof community));
        if (StepCode code = SetLanParameter(run, 16, sizeof community, community, 81)) {
            return code;
        }
        HandleResult();
    }
    return 0;
}

constexpr unsigned kFirstUser = 2, kLastUser = 16;

StepCode Users(Run& run)
{
    INI& ini = run.ini;
    CIPMI_COMM& comm = run.comm;
    for (unsigned u = kFirstUser; u <= kLastUser; ++u) {
        const unsigned slot = u - kFirstUser;
        const char* name = ini.UserName[slot];
        const char* password = ini.UserPassword[slot];
        if (name && password) {
            Display("UserName/Password.%u: \"%s\"/\"%s\"", u, name, password);
            if (comm.SetUserConfiguration(uint16_t(u), name, password, 1) != IPMI_OK) {
                return 77;
            }
            HandleResult();
        }
        const char* flags = ini.UserFlags[slot];
        if (!flags) {
            continue;
        }
        Display("UserFlags.%u=%s", u, flags);
        if (run.lanChannel == kNoLanChannel) {
            return 74;
        }
        IPMI_USER_ACCESS access{};
        if (comm.GetUserAccess(uint16_t(u), run.lanChannel, &access) != IPMI_OK) {
            return 78;
        }
        // No privilege word keeps the limit read: writing FFh would lock the user out.
        const int privilege = GetEnum(flags, 6, "Callback", 1, "User", 2, "Operator", 3, "Administrator", 4, "OEM", 5,
                                      "NoAccess", 0x0F);
        if (privilege >= 0) {
            access.PrivilegeLevelLimit = uint16_t(privilege);
        }
        const struct {
            const char* on;
            const char* off;
            uint16_t* field;
        } switches[] = {{"IPMIMess", "NoIPMIMess", &access.IpmiMessaging},
                        {"LinkAuth", "NoLinkAuth", &access.LinkAuthentication},
                        {"CallBack", "CallIn", &access.CallbackOnly}};
        for (const auto& s : switches) {
            if (strstr(flags, s.on)) {
                *s.field = 1;
            }
            if (strstr(flags, s.off)) {
                *s.field = 0;
            }
        }
        if (comm.SetUserAccess(uint16_t(u), run.lanChannel, &access) != IPMI_OK) {
            return 77;
        }
        HandleResult();
    }
    return 0;
}

StepCode BootSelector(Run& run)
{
    char* const* texts = run.ini.SetBootSelector;
    Display("SetBootSelector=%s,%s", texts[0], texts[1]);
    const int device =
        GetEnum(texts[0], 5, "PXE/iSCSI", 0x04, "Hard-drive", 0x08, "CDROM/DVD", 0x14, "Floppy", 0x3C, "BIOSSetup", 0x18);
    const int mode = GetEnum(texts[1], 4, "Persistent_Legacy", 0xC0, "Persistent_EFI", 0xE0, "NextBootOnly_Legacy",
                             0x80, "NextBootOnly_EFI", 0xA0);
    // Both words are checked before the boot flags are touched.
    if (device < 0 || mode < 0) {
        return 81;
    }
    const uint8_t clearing = 0x08;
    const uint8_t flags[5] = {uint8_t(mode), uint8_t(device), 0, 0, 0};
    if (run.comm.SetSystemBootOptions(3, 1, &clearing) != IPMI_OK ||
        run.comm.SetSystemBootOptions(5, sizeof flags, flags) != IPMI_OK) {
        return 81;
    }
    HandleResult();
    return 0;
}

StepCode ConfigSpaceText(Run& run)
{
    char* const* texts = run.ini.WriteConfigSpace;
    Display("WriteConfigSpace=%s,%s,%s", texts[0], texts[1], texts[2]);
    short valueId = 0, object = 0;
    if (!ScanShort(texts[0], &valueId) || !ScanShort(texts[1], &object)) {
        return 78;
    }
    if (run.comm.SillaWriteConfigSpace(uint16_t(valueId), uint16_t(object), uint16_t(strlen(texts[2]) + 1),
                                       reinterpret_cast<const uint8_t*>(texts[2])) != IPMI_OK) {
        return 78;
    }
    HandleResult();
    return 0;
}

StepCode ServiceLed(Run& run)
{
    const long value = run.ini.SetServiceLED[0];
    Display("SetServiceLED=%ld", value);
    if (run.comm.SysId >= 6 && run.comm.SysId <= 16 &&
        run.comm.SillaSetLEDStatus(uint16_t(value & 0xFFFF), uint16_t(value & 0xFFFF)) != IPMI_OK) {
        return 51;
    }
    HandleResult();
    return 0;
}

// ---- The BMC's own network, web, mail and directory settings ----

struct Word {
    const char* word;
    int value;
};

// The value of the first listed word that occurs in the text, else -1.
int FirstWord(const char* text, const Word* words, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (strstr(text, words[i].word)) {
            return words[i].value;
        }
    }
    return -1;
}

enum class Form { Byte, Word, Switch, List, Text, Address, Rights, ServiceLan, Reset };

struct WordList {
    const Word* words;
    unsigned count;
};

#define WORD_LIST(name, ...)                            \
    constexpr Word name##Words[] = {__VA_ARGS__};       \
    constexpr WordList name = {name##Words, sizeof name##Words / sizeof name##Words[0]};

WORD_LIST(kServiceLanWords, {"Disable", 99}, {"Service", 0}, {"Shared1", 1}, {"Shared2", 2}, {"Shared3", 3},
          {"Shared4", 4}, {"Shared", 1})
WORD_LIST(kShellWords, {"CLP", 0}, {"Remote", 2}, {"IPMIBasic", 3}, {"IPMITerminal", 4})
WORD_LIST(kMailFormatWords, {"Standard", 0}, {"Quorel", 1}, {"Halvex", 2}, {"FixedSubject", 3})
WORD_LIST(kMailServerWords, {"Auto", 0}, {"Primary", 1}, {"Secondary", 2})
WORD_LIST(kAuthTypeWords, {"None", 0}, {"SMTP", 1})
WORD_LIST(kLanSpeedWords, {"Auto", 0}, {"100MbFullDuplex", 1}, {"100MbHalfDuplex", 2}, {"10MbFullDuplex", 3},
          {"10MbHalfDuplex", 4}, {"1Gb", 5})

constexpr Word kRightsValues[] = {{"ConfigureUserAccount", 0x1453},
                                  {"ConfigureTorqSettings", 0x145D},
                                  {"VideoRedirectionEnabled", 0x145E},
                                  {"RemoteStorageEnabled", 0x145F}};

// One setting: its keyword (a template for numbered ones), how it is written, where, and
// its failure code. The slot accessors give the keyword's slots; a numbered keyword's
// slot n - first is that of number n.
struct Setting {
    const char* name;
    Form form;
    uint16_t valueId;
    uint16_t code;
    long* (*numbers)(INI&);
    char** (*texts)(INI&);
    const WordList* words;
    uint16_t object;  // plain keywords
};

#define NUMBER(key, form, id, code) {#key, Form::form, id, code, [](INI& r) { return r.key; }, nullptr, nullptr, 0}
#define TEXT(key, form, id, code) {#key, Form::form, id, code, nullptr, [](INI& r) { return r.key; }, nullptr, 0}
#define TEXT_AT(key, form, id, object) {#key, Form::form, id, 71, nullptr, [](INI& r) { return r.key; }, nullptr, object}
#define LIST(key, id, list) {#key, Form::List, id, 71, nullptr, [](INI& r) { return r.key; }, &list, 0}
#define FAMILY(key, format, form, id, list) \
    {format, Form::form, id, 71, nullptr, [](INI& r) { return r.key; }, list, 0}

// A block of settings: plain (first = last = 0), or repeated for the numbers first to last
// with the object index number - 1.
struct SettingBlock {
    const Setting* settings;
    unsigned count;
    unsigned first, last;
};

const Setting kNetworkSettings[] = {
    {"VdServiceLAN", Form::ServiceLan, 0x1966, 71, nullptr, [](INI& r) { return r.VdServiceLAN; },
     &kServiceLanWords, 0},
    NUMBER(VdHTTPPort, Word, 0x1420, 70),
    NUMBER(VdHTTPSPort, Word, 0x1421, 70),
    NUMBER(VdTelnetPort, Word, 0x1422, 70),
    NUMBER(VdSSHPort, Word, 0x1423, 70),
    TEXT(VdForceHTTPS, Switch, 0x1425, 71),
    TEXT(VdTelnetEnable, Switch, 0x1426, 71),
    NUMBER(VdTelnetDropTime, Word, 0x1222, 71),
    TEXT(VdRegisterDHCPInDNS, Switch, 0x144A, 71),
    TEXT(VdUseTorqNameInsteadOfHostName, Switch, 0x1431, 71),
    TEXT(VdAddSerialNumber, Switch, 0x1433, 71),
    TEXT(VdAddExtension, Switch, 0x1434, 71),
    TEXT(VdTorqName, Text, 0x1430, 71),
    TEXT(VdExtension, Text, 0x1432, 71),
    TEXT(VdDNSEnabled, Switch, 0x144B, 71),
    TEXT(VdObtainDNSConfigFromDHCP, Switch, 0x144C, 71),
    TEXT(VdDNSDomain, Text, 0x144D, 71),
};
const Setting kDnsServers[] = {FAMILY(VdDNSServer, "VdDNSServer%u", Address, 0x144F, nullptr)};
const Setting kUserSettings[] = {
    FAMILY(VdUserShell, "VdUserShell.%u", List, 0x1459, &kShellWords),
    FAMILY(VdEmailEnabled, "VdEmailEnabled.%u", Switch, 0x145A, nullptr),
    FAMILY(VdMailFormat, "VdMailFormat.%u", List, 0x1288, &kMailFormatWords),
    FAMILY(VdPreferedMailServer, "VdPreferedMailServer.%u", List, 0x145C, &kMailServerWords),
    FAMILY(VdUserDescription, "VdUserDescription.%u", Text, 0x1455, nullptr),
    FAMILY(VdUserMailAddress, "VdUserMailAddress.%u", Text, 0x1458, nullptr),
    FAMILY(VdUserRights, "VdUserRights.%u", Rights, 0, nullptr),
};
const Setting kMailSettings[] = {
    TEXT(VdEmailAlerting, Switch, 0x14F3, 71),
    NUMBER(VdSMTPRetries, Byte, 0x128A, 71),
    NUMBER(VdSMTPRetryDelay, Word, 0x128B, 71),
    NUMBER(VdSMTPResponseTimout, Word, 0x128D, 71),
};
const Setting kSmtpServers[] = {
    FAMILY(VdSMTPServer, "VdSMTPServer%u", Text, 0x1282, nullptr),
    {"VdSMTPPort%u", Form::Word, 0x1424, 71, [](INI& r) { return r.VdSMTPPort; }, nullptr, nullptr, 0},
    FAMILY(VdAuthType, "VdAuthType%u", List, 0x1270, &kAuthTypeWords),
    FAMILY(VdAuthUserName, "VdAuthUserName%u", Text, 0x1272, nullptr),
    FAMILY(VdAuthPassword, "VdAuthPassword%u", Text, 0x1273, nullptr),
};
const Setting kMailTexts[] = {
    TEXT(VdEmailSubject, Text, 0x1284, 71),
    TEXT(VdEmailMessage, Text, 0x1285, 71),
};
const Setting kSnmpDestinations[] = {FAMILY(VdSNMPDestination, "VdSNMPDestination%u", Text, 0x1413, nullptr)};
const Setting kDirectorySettings[] = {
    LIST(VdLANSpeed, 0x1965, kLanSpeedWords),
    NUMBER(VdResetToDefault, Reset, 0, 95),
    TEXT(LDAPEnable, Switch, 0x1971, 71),
    TEXT(LDAPSSLEnable, Switch, 0x1972, 71),
    TEXT(DisableLocalLogin, Switch, 0x197B, 71),
    TEXT(AlwaysUseSSLLogin, Switch, 0x197C, 71),
    TEXT_AT(LDAPServer1, Text, 0x1976, 0),
    TEXT_AT(LDAPServer2, Text, 0x1976, 1),
    TEXT(LDAPDomainName, Text, 0x1977, 71),
    TEXT(LDAPDeptName, Text, 0x1978, 71),
    TEXT(LDAPGroupDNContext, Text, 0x1992, 71),
    TEXT(LDAPUserSearchContext, Text, 0x1993, 71),
    TEXT(LDAPUserLoginSearchFilter, Text, 0x1994, 71),
    TEXT(LDAPEnhancedUserLogin, Switch, 0x1995, 71),
};

#undef NUMBER
#undef TEXT
#undef TEXT_AT
#undef LIST
#undef FAMILY

#define BLOCK(settings, first, last) {settings, sizeof settings / sizeof settings[0], first, last}
const SettingBlock kSettingBlocks[] = {
    BLOCK(kNetworkSettings, 0, 0), BLOCK(kDnsServers, 1, 5),  BLOCK(kUserSettings, 2, 16),
    BLOCK(kMailSettings, 0, 0),    BLOCK(kSmtpServers, 1, 2), BLOCK(kMailTexts, 0, 0),
    BLOCK(kSnmpDestinations, 1, 7), BLOCK(kDirectorySettings, 0, 0),
};
#undef BLOCK

const char kResetLine[] = "       Reset to Default and Reboot Firmware ...";
constexpr uint8_t kServiceLanParameter = 207;
constexpr int kServiceLanOff = 99;

StepCode ServiceLan(Run& run, const Setting& s, const char* text)
{
    CIPMI_COMM& comm = run.comm;
    const int mode = FirstWord(text, s.words->words, s.words->count);
    uint8_t state = 0;
    uint16_t length = 1;
    if (comm.GetLANConfigParm(run.lanChannel, kServiceLanParameter, 0, &length, &state) != IPMI_OK || length < 1) {
        return s.code;
    }
    state = uint8_t(mode == kServiceLanOff ? state & ~1u : state | 1u);
    if (comm.SetLANConfigParm(run.lanChannel, kServiceLanParameter, 1, &state) != IPMI_OK) {
        return s.code;
    }
    const uint8_t value = uint8_t(mode);
    if (mode != kServiceLanOff && comm.SillaWriteConfigSpace(s.valueId, 0, 1, &value) != IPMI_OK) {
        return s.code;
    }
    return 0;
}

// One given setting (a number, or a text): its text and its writes; the code of the first
// write that fails, or 0.
StepCode WriteSetting(Run& run, const Setting& s, const char* name, long number, const char* text, uint16_t object)
{
    CIPMI_COMM& comm = run.comm;
    const unsigned long value = static_cast<unsigned long>(number);
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8)};
    const uint8_t* data = bytes;
    uint16_t length = 1;
    switch (s.form) {
    case Form::Byte:
    case Form::Word:
        Display("%s=%lu", name, value);
        length = s.form == Form::Word ? 2 : 1;
        break;
    case Form::Reset:
        printf("%s\n", kResetLine);
        fflush(stdout);
        Display("%s=%lu", name, value);
        return comm.VardenResetToDefault(uint16_t(value & 0xFFFF)) == IPMI_OK ? 0 : s.code;
    case Form::Switch:
        Display("%s=%s", name, text);
        bytes[0] = uint8_t(EnableDisable(text));
        break;
    case Form::List:
        Display("%s=%s", name, text);
        bytes[0] = uint8_t(FirstWord(text, s.words->words, s.words->count));
        break;
    case Form::Text:
        Display("%s=\"%s\"", name, text);
        data = reinterpret_cast<const uint8_t*>(text);
        length = uint16_t(strlen(text) + 1);
        break;
    case Form::Address:
        Display("%s=%s", name, text);
        if (ScanIP(text, bytes) != 0) {
            return 75;
        }
        length = 4;
        break;
    case Form::Rights:
        Display("%s=%s", name, text);
        for (const Word& right : kRightsValues) {
            const uint8_t granted = strstr(text, right.word) ? 1 : 0;
            if (comm.SillaWriteConfigSpace(uint16_t(right.value), object, 1, &granted) != IPMI_OK) {
                return s.code;
            }
        }
        return 0;
    case Form::ServiceLan:
        Display("%s=%s", name, text);
        return ServiceLan(run, s, text);
    }
    return comm.SillaWriteConfigSpace(s.valueId, object, length, data) == IPMI_OK ? 0 : s.code;
}

StepCode NetworkSettings(Run& run)
{
    for (const SettingBlock& block : kSettingBlocks) {
        for (unsigned n = block.first; n <= block.last; ++n) {
            for (unsigned k = 0; k < block.count; ++k) {
                const Setting& s = block.settings[k];
                const unsigned slot = n - block.first;
                const long number = s.numbers ? s.numbers(run.ini)[slot] : INI_UNSET;
                const char* text = s.texts ? s.texts(run.ini)[slot] : nullptr;
                if (s.numbers ? number == INI_UNSET : text == nullptr) {
                    continue;
                }
                char name[48];
                snprintf(name, sizeof name, s.name, n);
                const uint16_t object = n ? uint16_t(n - 1) : s.object;
                if (StepCode code = WriteSetting(run, s, name, number, text, object)) {
                    return code;
                }
                HandleResult();
            }
        }
    }
    return 0;
}

// The steps after the start, in their order; each runs only when its keywords are given.
struct Step {
    bool (*given)(INI&);
    StepCode (*run)(Run&);
};

const Step kSteps[] = {
    {[](INI& r) { return Given(r.BMCDeviceId, 7); }, DeviceIdentity},
    {[](INI& r) { return AnySelected(kTemperature, r); }, [](Run& run) { return SensorLimits(run, kTemperature); }},
    {[](INI& r) { return Given(r.OEMFanTest, 1); }, FanTest},
    {[](INI& r) { return AnySelected(kFan, r); }, [](Run& run) { return SensorLimits(run, kFan); }},
    {[](INI& r) { return AnySelected(kVoltage, r); }, [](Run& run) { return SensorLimits(run, kVoltage); }},
    {[](INI& r) { return AnySelected(kOther, r); }, [](Run& run) { return SensorLimits(run, kOther); }},
    {[](INI& r) { return Given(r.PowerSupply, kPresenceSlots); }, [](Run& run) { return Presence(run, kPowerSupply); }},
    {[](INI& r) { return Given(r.Processor, kPresenceSlots); }, [](Run& run) { return Presence(run, kProcessor); }},
    {[](INI& r) { return Given(r.Button, kButtonSlots); }, Buttons},
    {[](INI& r) { return Given(r.ChassisIntrusion, 1); }, Intrusion},
    {[](INI& r) { return Given(r.SELTest, 1); }, SelTest},
    {[](INI& r) { return Given(r.SELTime, 1); }, SelTime},
    {[](INI& r) { return Given(r.IdpCheckEntity, kFruSlots) || Given(r.IdpCheck, kFruSlots); }, FruCheck},
    {[](INI& r) { return Given(r.IdpSaveToFile, 1) || Given(r.IdpReadEntity, 1); }, FruSave},
    {[](INI& r) { return Given(r.IdpWriteFromFile, 1) || Given(r.IdpWriteEntity, 1); }, FruWrite},
    {[](INI& r) { return Given(r.SaveLANConfig, 1); }, SaveLanConfig},
    {[](INI& r) { return r.RestoreLANConfig[0] == 1; }, RestoreLanConfig},
    {[](INI&) { return true; }, LanSettings},
    {[](INI&) { return true; }, Users},
    {[](INI& r) { return r.SetBootSelector[0] && r.SetBootSelector[1]; }, BootSelector},
    {[](INI& r) { return r.WriteConfigSpace[0] && r.WriteConfigSpace[1] && r.WriteConfigSpace[2]; },
     ConfigSpaceText},
    {[](INI& r) { return Given(r.SetServiceLED, 1); }, ServiceLed},
    // the OEM family and the blade chassis (IPMI_INI_oem.cpp), before the BMC's network settings
    {[](INI&) { return true; }, [](Run& run) { return IniOemBladeSteps(run.comm, run.ini); }},
    {[](INI&) { return true; }, NetworkSettings},
};

}  // namespace

uint16_t IniRunSteps(CIPMI_COMM& comm, INI& ini, uint16_t lanChannel)
{
    Run run{comm, ini, lanChannel};
    GRet = 0;
    for (const Step& step : kSteps) {
        if (step.given(ini) && (GRet = step.run(run)) != 0) {
            return GRet;
        }
    }
    return 0;
}

uint16_t RunIniFile(CIPMI_COMM& comm, char* file, char* section)
{
    GRet = 0;
    sDisplay.clear();
    std::unique_ptr<INI> ini(new (std::nothrow) INI);
    if (!ini) {
        GRet = 99;
    }
    if (GRet == 0) {
        Display("ReadINIFile %s [%s]", file, section ? section : "");
        if (INIScanFile(file, section, IniAnalyzeLine, ini.get()) != INI_OK) {
            GRet = 1;
        } else {
            HandleResult();
        }
    }
    if (GRet == 0) {
        Display("StartupIPMICommunication");
        if (comm.Startup() != IPMI_OK) {
            GRet = 99;
        } else {
            HandleResult();
        }
    }
    if (GRet == 0) {
        comm.GetChannelInfo();
        GRet = IniRunSteps(comm, *ini, ChooseLanChannel(comm, &ini->LANChannel[0]));
    }
    if (GRet != 0) {
        HandleResult();
    }
    printf("\n");
    return GRet;
}

uint16_t IniOemFanTest(CIPMI_COMM& comm, INI& ini)
{
    Run run{comm, ini, 0xFFFF};
    return FanTest(run);
}

uint16_t ExecuteIniFile(char* file, char* section)
{
    return RunIniFile(IpmiComm, file, section);
}
