// The maker's OEM commands for the chassis hardware (fans and the fan test, LEDs, component
// status signals, microcontrollers), the BMC's firmware (selector, EEPROM versions, TFTP
// flash), the memory module table with SPD data, and the BMC's service channels (test
// command line, memory read, reset to defaults).
#include "IPMICOMM.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DEB.h"
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

constexpr uint8_t kOemCmd = 0xF5;
constexpr uint8_t kMemoryCmd = 0xF1;
constexpr uint8_t kApprovalCmd = 0x07;
constexpr uint8_t kFanTestCmd = 0x03;
constexpr uint8_t kFanRecord = 0x03;
constexpr uint8_t kFanControlRecord = 0x2C;
constexpr uint8_t kFanStateType = 0xE6;
constexpr uint8_t kMemoryDevice = 0x20;
constexpr uint16_t kMaxSignals = 200;
constexpr unsigned kFanTestPolls = 1200;
constexpr uint32_t kFanTestWaitMs = 500;
constexpr uint16_t kCliPiece = 23;
// A BMC that never ends its output: far more pieces than fill the largest output buffer.
constexpr unsigned kMaxCliPieces = 4096;
constexpr unsigned kResetAttempts = 300;
constexpr uint16_t kResetTimedOut = 255;

bool IsMakerRecord(const IPMI_SDR& slot, uint8_t subtype)
{
    const uint8_t* b = slot.Bytes;
    return b[3] == 0xC0 && b[5] == 0x80 && b[6] == 0x28 && b[7] == 0x00 && b[10] == subtype;
}

const char* Printable(uint8_t letter)
{
    static char text[2][2];
    static int which;
    which ^= 1;
    text[which][0] = letter >= 0x20 && letter <= 0x7E ? char(letter) : '\0';
    text[which][1] = '\0';
    return text[which];
}

}  // namespace

// ---- fans ----

uint16_t IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::NumberOfCalibrationMeasurementPoints() const
{
    uint16_t n = 0;
    while (n < kPoints && Points[n] != 0) {
        ++n;
    }
    return n;
}

const char* IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::sInfo(uint16_t point) const
{
    static char text[48];
    if (point >= kPoints) {
        text[0] = 0;
        return text;
    }
    const char mark = point == Lowest ? '-' : point == Highest ? '+' : ' ';
    int at = snprintf(text, sizeof text, "%02X%c  %5.0Lf", Points[point], mark, NominalSpeed[point]);
    if (point == Current && at > 0 && size_t(at) < sizeof text) {
        snprintf(text + at, sizeof text - at, "   %5.0Lf", CurrentSpeed);
    }
    return text;
}

const char* CIPMI_COMM::sVardenFanTestStatus(uint16_t status)
{
    static constexpr const char* kTexts[] = {"Fan Test Not Running", "Legacy Fan Test Running",
                                             "Dynamic Fan Test Running", "Dynamic Calibration Running"};
    return status < 4 ? kTexts[status] : "?";
}

uint16_t CIPMI_COMM::SillaReadFanMaxSpeed(IPMI_SDR* fan, long double* current, long double* nominal, uint16_t* status)
{
    long double unused[2];
    current = current ? current : &unused[0];
    nominal = nominal ? nominal : &unused[1];
    uint16_t ignored;
    status = status ? status : &ignored;
    *current = kNoValue;
    *nominal = kNoValue;
    *status = SENSOR_STATUS_UNKNOWN;
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!fan) {
        return IPMI_ERR_NOT_A_SENSOR;
    }
    dprintf("ReadFanMaximumSpeed(SensorNumber = 0x%02X)\n", fan->Bytes[7]);
    const uint8_t param = fan->Bytes[7];
    uint8_t response[5] = {};
    uint16_t got = 0;
    uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x33, &param, 1, sizeof response, response, &got);
    if (ret == IPMI_OK) {
        if (got >= 4) ConvertRawValue(fan, response[3], current);
        if (got >= 5) ConvertRawValue(fan, response[4], nominal);
    } else if (ret != IPMI_ERR_COMPLETION_CODE + 0xCB) {
        return ret;
    }
    for (unsigned i = 0; i < SdrCount; ++i) {
        IPMI_SDR& slot = Sdr[i];
        if (slot.Type() == IPMI_SDR::CompactSensor && slot.Bytes[8] == fan->Bytes[8] &&
            slot.Bytes[9] == fan->Bytes[9] && slot.Bytes[12] == kFanStateType) {
            long double value;
            return GetSensorReading(&slot, status, &value);
        }
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::SillaResetFanNominalMaxSpeed(uint16_t sensorNumber)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("ResetFanNominalSpeed(SensorNumber = 0x%02X)\n", sensorNumber);
    const uint8_t param = uint8_t(sensorNumber);
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x34, &param, 1, 3);
}

uint16_t CIPMI_COMM::SillaStartFanTest()
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("StartFanTest()\n");
    return OemRequest(IPMI_NETFN_OEM, kFanTestCmd, 0x10, nullptr, 0, 3);
}

uint16_t CIPMI_COMM::VardenWaitForFanTestReady(uint16_t mode)
{
    if (mode > 1) {
        return 0xFFFF;
    }
    for (unsigned poll = 0; poll < kFanTestPolls; ++poll) {
        uint8_t running = 0;
        uint16_t length = 1;
        const uint16_t ret = SillaReadConfigSpace(0x2405, 0, &length, &running);
        if (ret != IPMI_OK) {
            return ret;
        }
        if ((mode == 0 && running == 0) || (mode == 1 && running != 0)) {
            return IPMI_OK;
        }
        IpmiSleepMs(kFanTestWaitMs);
    }
    return 0xFFFF;
}

uint16_t CIPMI_COMM::VardenGetFANControlPWMValue(uint16_t index, uint16_t* value)
{
    if (!IsSysId(10, 13, 15, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("VardenGetFANControlPWMValue(%u)\n", index);
    const uint8_t params[] = {'F', 'R', 0x01, 0x01, uint8_t(index), 0x00};
    uint8_t response[7] = {};
    uint16_t got = 0;
    const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x2D, params, sizeof params, sizeof response, response, &got);
    if (ret != IPMI_OK) {
        return ret;
    }
    if (got < 7) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    if (value) {
        *value = uint16_t(response[5] | response[6] << 8);
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::VardenGetDynamicFantestInfo(IPMI_SDR* fan, uint16_t object,
                                                 IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO* info)
{
    if (!IsSysId(10, 13, 15, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!fan || !info) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("VardenGetDynamicFantestInfo(SensorNumber = 0x%02X)\n", fan->Bytes[7]);
    const uint8_t sensor = fan->Bytes[7];
    uint16_t counter = 0xFFFF;
    const IPMI_SDR* match = nullptr;
    unsigned matchIndex = 0;
    for (unsigned i = 0; i < SdrCount && !match; ++i) {
        const IPMI_SDR& record = Sdr[i];
        if (!IsMakerRecord(record, kFanRecord)) {
            continue;
        }
        ++counter;
        uint16_t pwm = 0x40;
        VardenGetFANControlPWMValue(counter, &pwm);
        if (!(pwm & 0x40)) {
            continue;
        }
        const uint8_t* fans = record.Bytes + 16;
        if (std::find(fans, fans + 8, sensor) == fans + 8) {
            continue;
        }
        for (unsigned k = 0; k < SdrCount && !match; ++k) {
            const uint8_t* b = Sdr[k].Bytes;
            if (IsMakerRecord(Sdr[k], kFanControlRecord) &&
                (b[13] == counter || (b[12] > 1 && b[24] && b[25] && b[24] <= counter && counter <= b[25]))) {
                match = &Sdr[k];
                matchIndex = k;
            }
        }
    }
    if (!match || match->Bytes[12] == 0) {
        return 0xFFFF;
    }
    info->FanControlIndex = counter;
    info->FanControlRecordIndex = uint16_t(matchIndex);
#ifdef VESTRIMO_NEWER_BUILD
    dprintf("  Sdr03hIndex = %u\n", counter);
    dprintf("  FanControlDescription = \"%s\"\n", match->sFanControlDescription());
#endif
    memcpy(info->Points, match->Bytes + 14, sizeof info->Points);
    const uint16_t points = info->NumberOfCalibrationMeasurementPoints();
    if (std::all_of(info->Points, info->Points + 10, [](uint8_t p) { return p == 0; })) {
        return 0xFFFF;
    }
    info->Highest = 0;
    info->Lowest = 0;
    for (uint16_t p = 0; p < points; ++p) {
        if (info->Points[p] > info->Points[info->Highest]) info->Highest = p;
        if (info->Points[p] < info->Points[info->Lowest]) info->Lowest = p;
    }

    uint8_t raw[IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::kPoints];
    uint16_t length = 1;
    uint16_t ret = SillaReadConfigSpace(0x2402, object, &length, raw);
    if (ret != IPMI_OK) return ret;
    if (length == 0) return 0xFFFF;
    info->Current = raw[0];
    length = 1;
    if ((ret = SillaReadConfigSpace(0x2401, object, &length, raw)) != IPMI_OK) return ret;
    if (length == 0) return 0xFFFF;
    if ((ret = ConvertRawValue(fan, raw[0], &info->CurrentSpeed)) != IPMI_OK) return ret;
    length = sizeof raw;
    if ((ret = SillaReadConfigSpace(0x2404, object, &length, raw)) != IPMI_OK) return ret;
    if (length == 0) return 0xFFFF;
    for (unsigned p = 0; p < IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::kPoints; ++p) {
        info->NominalSpeed[p] = 0;
        if (p < length && (ret = ConvertRawValue(fan, raw[p], &info->NominalSpeed[p])) != IPMI_OK) return ret;
    }
    return IPMI_OK;
}

// ---- LEDs and component status signals ----

const char* CIPMI_COMM::sSillaLEDStatus(uint16_t state)
{
    static constexpr const char* kTexts[] = {"Off", "On", "Blink"};
    return state < 3 ? kTexts[state] : "?";
}

uint16_t CIPMI_COMM::SillaGetLEDStatus(uint16_t* identify, uint16_t* error)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    uint16_t* states[] = {identify, error};
    static constexpr uint8_t kSubs[] = {0xB1, 0xB3};
    static constexpr const char* kTraces[] = {"GetIdentifyLED()\n", "GetErrorLED()\n"};
    for (unsigned i = 0; i < 2; ++i) {
        dprintf("%s", kTraces[i]);
        uint8_t response[4] = {};
        uint16_t got = 0;
        const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, kSubs[i], nullptr, 0, sizeof response, response, &got);
        if (ret != IPMI_OK) {
            return ret;
        }
        // without byte 3 there is no state: the request's own byte would be read instead
        if (got < 4) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        if (states[i]) {
            *states[i] = response[3];
        }
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::SillaSetLEDStatus(uint16_t identify, uint16_t error)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("SetIdentifyLED()\n");
    uint8_t state = uint8_t(identify);
    uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0xB0, &state, 1, 3);
    if (ret != IPMI_OK) {
        return ret;
    }
    dprintf("SetErrorLED()\n");
    state = uint8_t(error);
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0xB2, &state, 1, 3);
}

const char* IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL::sSignalStatus() const
{
    switch (Bytes[3]) {
    case 0:
        return "Ok               ";
    case 1:
        return "Identify         ";
    case 2:
        return "PrefailureWarning";
    case 3:
        return "Failure          ";
    case 0xFF:
        return "NotPresent       ";
    default:
        return "?";
    }
}

uint16_t CIPMI_COMM::SillaGetComponentStatusSignals(uint16_t* count, IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL* entries)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!count || (!entries && *count)) {
        return IPMI_ERR_NO_MEMORY;
    }
    const uint16_t capacity = *count;
    uint16_t index = 0;
    uint16_t entry = 0;
    while (entry < capacity && index != 0xFFFF) {
        dprintf("AvailableComponentStatusSignals(Signal = %u)\n", entry);
        uint8_t buffer[28] = {0x80, 0x28, 0x00, 0x40, uint8_t(index), uint8_t(index >> 8), 0x01};
        uint16_t got = 27;
        const uint16_t ret = ExecuteCommand(IPMI_NETFN_OEM, kOemCmd, IsSysId(17, 0) ? 6 : 7, &got, buffer);
        if (ret != IPMI_OK && ret != IPMI_ERR_COMPLETION_CODE + 0x01) {
            return ret;
        }
        // Only what the BMC sent counts: without next index and entry the walk cannot go on.
        if (got < 5 || got > 27) {
            if (ret == IPMI_OK) {
                return IPMI_ERR_SHORT_RESPONSE;
            }
            break;
        }
        IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL& signal = entries[entry];
        memset(signal.Bytes, 0, sizeof signal.Bytes);
        memcpy(signal.Bytes, buffer + 5, std::min<size_t>(got - 5u, sizeof signal.Bytes));
        index = uint16_t(buffer[3] | buffer[4] << 8);
        if (ret != IPMI_OK) {
            signal.Bytes[3] = 0xFF;
        } else {
            uint16_t presence = SENSOR_STATUS_UNKNOWN;
            const uint16_t checked =
                CheckEntityPresence(uint16_t(Transport.BmcAddress() & 0xFE), signal.Bytes[0], signal.Bytes[1], &presence);
            if (checked != IPMI_OK) {
                return checked;
            }
            if (presence != SENSOR_STATUS_UNKNOWN) {
                signal.Bytes[3] = 0xFF;
            }
        }
        ++entry;
    }
    *count = entry;
    return IPMI_OK;
}

uint16_t CIPMI_COMM::SillaSetComponentStatusSignal(const IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL* entry)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!entry) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("ComponentStatusSignalSet()\n");
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x41, entry->Bytes, 4, 3);
}

uint16_t CIPMI_COMM::SillaSetResetCSSTestmode(uint16_t mode)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("Set/ResetCSSTestmode()\n");
    const uint8_t param = uint8_t(mode);
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0xB6, &param, 1, 3);
}

uint16_t CIPMI_COMM::SillaGetPICInfos(uint16_t* count, IPMI_COMM_SILLA_PIC_INFO* entries)
{
    if (!count) {
        return IPMI_ERR_NO_MEMORY;
    }
    const uint16_t capacity = entries ? *count : 0;
    *count = 0;
    for (unsigned i = 0; i < SdrCount && *count < capacity; ++i) {
        IPMI_SDR& slot = Sdr[i];
        const uint8_t* b = slot.Bytes;
        if (slot.Type() != IPMI_SDR::FruLocator) {
            continue;
        }
        const uint8_t entity = b[12];
        const bool pic = (b[10] == 0x1F && entity == 0xD2) ||
                         (b[10] == 0xBF && ((entity >= 0xD0 && entity <= 0xDA) || entity == 0xDD || entity == 0xDE ||
                                            entity == 0xE2));
        if (!pic) {
            continue;
        }
        IPMI_COMM_SILLA_PIC_INFO& entry = entries[*count];
        uint16_t length = 3;
        if (ReadFRUInformation(&slot, &length, entry.Bytes) == IPMI_OK) {
            entry.Bytes[3] = uint8_t(i);
            entry.Bytes[4] = uint8_t(i >> 8);
            ++*count;
        }
    }
#ifdef VESTRIMO_NEWER_BUILD
    if (IsSysId(15, 16, 0)) {
        ScanPICs(count, capacity, entries);
    }
#endif
    return IPMI_OK;
}

#ifdef VESTRIMO_NEWER_BUILD
// Microcontrollers that answer on the board's private I2C bus; those already found through the
// SDR table are dropped once each.
void CIPMI_COMM::ScanPICs(uint16_t* count, uint16_t capacity, IPMI_COMM_SILLA_PIC_INFO* entries)
{
    constexpr uint8_t kBus = 0x09;  // channel 0, private bus 4
    const uint16_t fromSdr = *count;
    for (unsigned address = 0x10; address <= 0xBE && *count < capacity; address += 2) {
        if (address == 0x90) {
            address = 0xB0;
        }
        const uint8_t offset = 0x00;
        uint8_t read[3];
        if (MasterWriteRead(kBus, uint16_t(address), 1, 3, &offset, read) != IPMI_OK) {
            if (address < 0xB0 && (address & 0x0F) == 0) {
                address |= 0x0E;  // nobody at the first address of a group of 16: skip the group
            }
            continue;
        }
        IPMI_COMM_SILLA_PIC_INFO& entry = entries[*count];
        memcpy(entry.Bytes, read, 3);
        const uint16_t index = uint16_t(address | IPMI_COMM_SILLA_PIC_INFO::kScanned);
        entry.Bytes[3] = uint8_t(index);
        entry.Bytes[4] = uint8_t(index >> 8);
        ++*count;
    }
    for (uint16_t s = 0; s < fromSdr; ++s) {
        for (uint16_t k = fromSdr; k < *count; ++k) {
            if (entries[s].PicInfoEqual(entries[k])) {
                std::copy(entries + k + 1, entries + *count, entries + k);
                --*count;
                break;
            }
        }
    }
}
#endif

bool IPMI_COMM_SILLA_PIC_INFO::PicInfoEqual(const IPMI_COMM_SILLA_PIC_INFO& other) const
{
    return memcmp(Bytes, other.Bytes, 3) == 0;
}

uint16_t CIPMI_COMM::MasterWriteRead(uint16_t busId, uint16_t slaveAddress, uint16_t writeCount, uint16_t readCount,
                                     const uint8_t* writeData, uint8_t* readData)
{
    const size_t size = std::max<size_t>(writeCount + 3u, readCount);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer || (writeCount && !writeData) || (readCount && !readData)) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("MasterWriteRead(BusID=0x%02X, SlaveAddress=0x%02X)\n", busId, slaveAddress);
    buffer[0] = uint8_t(busId);
    buffer[1] = uint8_t(slaveAddress);
    buffer[2] = uint8_t(readCount);
    if (writeCount) {
        memcpy(buffer.get() + 3, writeData, writeCount);
    }
    uint16_t length = readCount;
    uint16_t ret = ExecuteCommand(IPMI_NETFN_APP, 0x52, uint16_t(writeCount + 3), &length, buffer.get());
    if (ret == IPMI_OK && length < readCount) {
        ret = IPMI_ERR_SHORT_RESPONSE;
    }
    if (ret == IPMI_OK && readCount) {
        memcpy(readData, buffer.get(), readCount);
    }
    return ret;
}

const char* CIPMI_COMM::sPowerControlMode(uint16_t mode)
{
    static constexpr const char* kModes[] = {"Disabled",   "BestPerformance", "MinimumPower", "Automatic",
                                             "Scheduled",  "Limitiation",     "LowNoiseMode"};
    return mode < sizeof kModes / sizeof kModes[0] ? kModes[mode] : "?";
}

const char* IPMI_COMM_SILLA_PIC_INFO::sPicInfo(CIPMI_COMM& comm) const
{
    static constexpr const char* kKinds[] = {"PIC_FAN", "PIC_MBC", "PIC_PBC", "PIC_LCD", "PIC_PWR", "PIC_BAT",
                                             "PIC_SGX", "PIC_PWC", "PIC_COP", "PIC_BRG", "PIC_PCI"};
    static char text[64];
    const unsigned kind = Bytes[0] & 0x0F;
    if (SdrIndex() & kScanned) {
        snprintf(text, sizeof text, "%s,HW-V%02X,FW-V%02X,\"0x%02X\"", kind < 11 ? kKinds[kind] : "?", Bytes[1],
                 Bytes[2], unsigned(SdrIndex() & 0xFF));
        return text;
    }
    const char* name = SdrIndex() < comm.SdrCount ? comm.Sdr[SdrIndex()].sIDString() : "";
    snprintf(text, sizeof text, "%s,HW-V%02X,FW-V%02X,\"%.16s\"", kind < 11 ? kKinds[kind] : "?", Bytes[1], Bytes[2],
             name);
    return text;
}

// ---- firmware ----

uint16_t CIPMI_COMM::VardenGetFirmwareSelector(uint16_t* selector, uint16_t* image)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("GetFirmwareSelector()\n");
    if (IsSysId(8, 9, 10, 11, 12, 13, 14, 0)) {
        uint8_t response[2] = {};
        uint16_t got = sizeof response;
        const uint16_t ret = ExecuteCommand(IPMI_NETFN_FIRMWARE, 0x05, 0, &got, response);
        if (ret == IPMI_OK) {
            if (selector) *selector = response[0];
            if (image) *image = response[1];
        }
        return ret;
    }
    static constexpr uint8_t kItems[] = {0x02, 0x07};
    uint16_t* into[] = {selector, image};
    for (unsigned i = 0; i < 2; ++i) {
        dprintf("DualImageSupport(%u)\n", kItems[i]);
        uint8_t response[4] = {};
        const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x07, &kItems[i], 1, sizeof response, response);
        if (ret != IPMI_OK) {
            return ret;
        }
        if (into[i]) *into[i] = response[3];
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::VardenSetFirmwareSelector(uint16_t selector)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("SetFirmwareSelector()\n");
    if (IsSysId(8, 9, 10, 11, 12, 13, 14, 0)) {
        uint8_t request[1] = {uint8_t(selector)};
        uint16_t got = 0;
        return ExecuteCommand(IPMI_NETFN_FIRMWARE, 0x04, 1, &got, request);
    }
    dprintf("DualImageSupport(1)\n");
    const uint8_t params[] = {0x01, uint8_t(selector)};
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x07, params, sizeof params, 4);
}

const char* IPMI_COMM_VARDEN_EEPROM_VERSION::sVersion() const
{
    static char text[80];
    const uint8_t* b = Bytes;
    snprintf(text, sizeof text, "FW%u.%02X_%u.%02u%s,SDRR%02X.%02X%s,BOOTER%u.%02X_%u.%02u", b[1], b[2], b[3], b[4],
             Printable(b[6]), b[7], b[8], Printable(b[9]), b[12], b[13], b[14], b[15]);
    return text;
}

uint16_t CIPMI_COMM::VardenGetEEPROMVersions(IPMI_COMM_VARDEN_EEPROM_VERSION* versions)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!versions) {
        return IPMI_ERR_NO_MEMORY;
    }
    for (uint8_t eeprom = 0; eeprom < 2; ++eeprom) {
        dprintf("GetEEPROMVersionInfo(%u)\n", eeprom);
        uint8_t response[19] = {};
        const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x12, &eeprom, 1, sizeof response, response);
        if (ret != IPMI_OK) {
            return ret;
        }
        memcpy(versions[eeprom].Bytes, response + 3, sizeof versions[eeprom].Bytes);
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::StartTorqTFTPFlash(uint16_t select)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("StartTorqTFTPFlash()\n");
    const uint8_t param = uint8_t(select);
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x0B, &param, 1, 3);
}

uint16_t CIPMI_COMM::GetTorqTFTPFlashStatus(uint16_t* status, uint16_t* progress)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("GetTorqTFTPFlashStatus()\n");
    uint8_t response[6] = {};
    uint16_t got = 0;
    const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x0D, nullptr, 0, sizeof response, response, &got);
    if (ret != IPMI_OK) {
        return ret;
    }
    if (got < 6) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    if (status) *status = response[3];
    if (progress) *progress = response[5];
    return IPMI_OK;
}

// ---- memory modules ----

const char* IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::sEnableDisable() const
{
    return Enable & 0x01 ? "Enabled" : Enable & 0x02 ? "DisabledManual" : "DisabledByFail";
}

const char* IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::sStatus() const
{
    switch (Status) {
    case 0: return "Empty";
    case 1: return "Ok";
    case 3: return "Error";
    case 4: return "Fail";
    case 5: return "Prefail";
    case 7: return "Unknown";
    case 9: return "NoSlot";
    case 0xFF: return "-";
    default: return "?";
    }
}

const char* IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::sConfiguration() const
{
    switch (Configuration) {
    case 0: return "Normal";
    case 1: return "Disabled";
    case 2: return "SpareMode";
    case 3: return "MirrorMode";
    case 4: return "RAIDModule";
    case 5: return "NotUseable";
    case 7: return "Unknown";
    case 0xFF: return "-";
    default: return "?";
    }
}

const char* IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::sApprovedState() const
{
    switch (Approved) {
    case 0: return "No";
    case 1: return "Yes";
    case 0xFF: return "-";
    default: return "?";
    }
}

uint16_t CIPMI_COMM::VardenGetMemoryModuleInfo(uint16_t* count, IPMI_COMM_VARDEN_MEMORY_MODULE_INFO* modules)
{
    if (count) {
        *count = 0;
    }
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!count || !modules) {
        return IPMI_ERR_NO_MEMORY;
    }
    const unsigned most = IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::kMaxModules;
    // Every module starts as not read, also those only the signals below reach.
    for (unsigned m = 0; m < most; ++m) {
        modules[m] = {0, 0xFF, 0xFF, 0xFF, 0, 0, {}};
    }
    for (uint16_t object = 0; object < most / 32; ++object) {
        uint8_t enabled[4] = {}, disabled[4] = {};
        uint16_t length = sizeof enabled;
        if (SillaReadConfigSpace(0x0021, object, &length, enabled) != IPMI_OK) break;
        length = sizeof disabled;
        if (SillaReadConfigSpace(0x0024, object, &length, disabled) != IPMI_OK) break;
        for (unsigned n = 0; n < 32; ++n) {
            const bool on = enabled[n / 8] & (1u << (n % 8));
            const bool off = disabled[n / 8] & (1u << (n % 8));
            modules[object * 32 + n].Enable = uint8_t((off ? 2 : 0) | (on ? 1 : 0));
        }
        *count = uint16_t(*count + 32);
    }
    for (uint16_t m = 0; m < *count; ++m) {
        IPMI_COMM_VARDEN_MEMORY_MODULE_INFO& module = modules[m];
        const uint8_t index = uint8_t(m);
        uint8_t response[10] = {};
        uint16_t got = 0;
        dprintf("MemoryModuleStatusSetGet(%u)\n", m);
        uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x48, &index, 1, 4, response, &got);
        module.Status = ret == IPMI_OK && got > 3 ? response[3] : 0xFF;
        dprintf("MemoryModuleConfigurationSetGet(%u)\n", m);
        ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x49, &index, 1, 4, response, &got);
        module.Configuration = ret == IPMI_OK && got > 3 ? response[3] : 0xFF;
        dprintf("GetMemoryModuleApprovedState(%u)\n", m);
        ret = OemRequest(IPMI_NETFN_OEM, kApprovalCmd, 0x05, &index, 1, 9, response, &got);
        module.Approved = ret == IPMI_OK && got > 4 ? response[4] : 0xFF;
        dprintf("GetMemoryInfo(%u)\n", m);
        ret = OemRequest(IPMI_NETFN_OEM, kMemoryCmd, 0x18, &index, 1, 10, response, &got);
        if (ret == IPMI_OK && got >= 7) {
            module.Frequency = uint16_t(response[3] | response[4] << 8);
            const uint16_t raw = uint16_t(response[5] | response[6] << 8);
            module.Size = raw <= 0x8000 ? raw : uint64_t(raw & 0x7FFF) * 1024;
        } else {
            module.Frequency = 0;
            module.Size = 0;
        }
        memset(module.Name, 0, sizeof module.Name);
    }

    std::unique_ptr<IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL[]> signals(
        new (std::nothrow) IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL[kMaxSignals]);
    uint16_t signalCount = kMaxSignals;
    if (signals && SillaGetComponentStatusSignals(&signalCount, signals.get()) == IPMI_OK) {
        int highest = -1;
        for (unsigned i = 0; i < signalCount; ++i) {
            const uint8_t* s = signals[i].Bytes;
            if (s[0] != kMemoryDevice || s[1] >= 0x80) {
                continue;
            }
            memcpy(modules[s[1]].Name, s + 6, 16);
            modules[s[1]].Name[16] = 0;
            highest = std::max<int>(highest, s[1]);
        }
        if (highest >= 0) {
            *count = uint16_t(highest + 1);
        }
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::VardenGetMemorySPDData(uint16_t module, uint8_t* data)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!data) {
        return IPMI_ERR_NO_MEMORY;
    }
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned offset = 0; offset < 256; offset += 16) {
            dprintf("GetMemorySPDData(%u,%u)\n", module, half * 256 + offset);
            uint8_t response[19] = {};
            uint16_t got = 0;
            uint16_t ret;
            if (half == 0) {
                const uint8_t params[] = {uint8_t(module), uint8_t(offset), 0x10};
                ret = OemRequest(IPMI_NETFN_OEM, kMemoryCmd, 0x31, params, sizeof params, sizeof response, response, &got);
            } else {
                const uint8_t params[] = {0x81, uint8_t(module), uint8_t(offset), 0x01, 0x10, 0x00};
                ret = OemRequest(IPMI_NETFN_OEM, kMemoryCmd, 0x31, params, sizeof params, sizeof response, response, &got);
            }
            if (ret != IPMI_OK) {
                return half == 0 ? ret : uint16_t(IPMI_OK);
            }
            if (got < 19) {
                return IPMI_ERR_SHORT_RESPONSE;
            }
            memcpy(data + half * 256 + offset, response + 3, 16);
        }
    }
    return IPMI_OK;
}

// ---- service channels ----

uint16_t CIPMI_COMM::VardenTestCLI(const char* command, uint16_t size, char* output)
{
    if (!command || !output || size == 0) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("VardenTestCLI(%s)\n", command);
    const size_t commandLength = strlen(command);
    if (commandLength > 0xFFFF - 10) {
        return IPMI_ERR_NO_MEMORY;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<size_t>(commandLength + 10, kCliPiece)]);
    if (!buffer) {
        return IPMI_ERR_NO_MEMORY;
    }
    memset(output, 0, size);
    size_t used = 0;
    uint8_t piece = 0;
    uint16_t ret = IPMI_OK;
    bool cut = false;
    unsigned pieces = 0;
    do {
        if (++pieces > kMaxCliPieces) {
            cut = true;  // the BMC never said it was done: the output is incomplete
            break;
        }
        uint8_t* b = buffer.get();
        const uint8_t head[] = {0x80, 0x28, 0x00, 0x2E, 0x01, 0x00, 0x10, 0x00, piece};
        memcpy(b, head, sizeof head);
        uint16_t reqLength = sizeof head;
        if (piece == 0) {
            memcpy(b + reqLength, command, commandLength + 1);
            reqLength = uint16_t(reqLength + commandLength + 1);
        }
        uint16_t got = kCliPiece;
        ret = ExecuteCommand(IPMI_NETFN_OEM, kOemCmd, reqLength, &got, b);
        if (ret != IPMI_OK) {
            break;
        }
        if (got <= 6) {
            ret = IPMI_ERR_SHORT_RESPONSE;
            break;
        }
        size_t length = got - 7u;
        if (used + length > size - 1u) {
            length = size - 1u - used;
            cut = true;
        }
        memcpy(output + used, b + 6, length);
        used += length;
        output[used] = 0;
        dprintf("\"%.*s\"\n", int(got - 7), reinterpret_cast<const char*>(b + 6));
        piece = b[5];
    } while (piece != 0);
    // A cut output stays reported as cut, also when the pieces after it were empty.
    if (ret == IPMI_OK && cut) {
        ret = IPMI_ERR_BUFFER_FULL;
    }
    dprintf("%s\n", output);
    return ret;
}

uint16_t CIPMI_COMM::VardenReadFromMemory(uint32_t address, uint16_t length, uint8_t* data)
{
    if (!data && length) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("VardenReadFromMemory(Address=0x%08lX, %u)\n", static_cast<unsigned long>(address), length);
    uint16_t done = 0;
    while (done < length) {
        const uint8_t count = uint8_t(std::min(16, length - done));
        const uint8_t params[] = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
                                  count};
        uint8_t response[19] = {};
        uint16_t got = 0;
        const uint16_t ret =
            OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x00, params, sizeof params, uint16_t(count + 3), response, &got);
        if (ret != IPMI_OK) {
            return ret;
        }
        if (got < 4) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        const uint16_t n = uint16_t(std::min<unsigned>(got - 3u, length - done));
        memcpy(data + done, response + 3, n);
        done = uint16_t(done + n);
        address += n;
    }
    dumphex(data, length);
    return IPMI_OK;
}

uint16_t CIPMI_COMM::VardenResetToDefault(uint16_t mode)
{
    uint16_t ret;
    if (mode == 1) {
        if ((ret = VardenResetNonVolatileConfig()) != IPMI_OK || (ret = VardenResetConfigSpace()) != IPMI_OK) {
            return ret;
        }
    } else if (mode == 2) {
        if ((ret = VardenSetFactorySettings()) != IPMI_OK) {
            return ret;
        }
    }
    IpmiSleepMs(5000);
    WarmReset();
    IpmiSleepMs(30000);
    constexpr uint16_t kTextSize = 3000;
    std::unique_ptr<char[]> text(new (std::nothrow) char[kTextSize]);
    if (!text) {
        return kResetTimedOut;
    }
    for (unsigned attempt = 0; attempt < kResetAttempts; ++attempt) {
        IpmiSleepMs(1000);
        IPMI_DEVICE_ID identity;
        ret = GetDeviceID(Transport.BmcAddress(), &identity);
        if (ret != IPMI_OK) {
            continue;
        }
        if (!IsSysId(15, 16, 0)) {
            return ret;
        }
        ret = VardenTestCLI("stat m", kTextSize, text.get());
        if ((ret == IPMI_OK || ret == IPMI_ERR_BUFFER_FULL) && strstr(text.get(), "QMV_WebServer")) {
            return ret;
        }
    }
    // The BMC did not come back as it should within the attempts: not a success.
    return kResetTimedOut;
}
