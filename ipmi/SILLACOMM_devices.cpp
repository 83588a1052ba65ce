// The maker's OEM commands for the chassis hardware: fans and the fan test, LEDs, component
// status signals, microcontrollers. The BMC's own firmware, memory module table and service
// channels are in SILLACOMM_bmc.cpp.
#include "IPMICOMM.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DEB.h"
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

// Command byte of most OEM requests here; the third OemRequest argument selects the operation.
constexpr uint8_t kOemCmd = 0xF5;
constexpr uint8_t kFanTestCmd = 0x03;
// kFanRecord records carry the fan sensor numbers searched by VardenGetDynamicFantestInfo;
// kFanControlRecord records hold the calibration points it copies.
constexpr uint8_t kFanRecord = 0x03;
constexpr uint8_t kFanControlRecord = 0x2C;
// Sensor type of the compact record that SillaReadFanMaxSpeed reads for the fan state; the same
// type 0xE6 is decoded by the Fan rule in SILLACOMM_status.cpp.
constexpr uint8_t kFanStateType = 0xE6;
// 1200 polls with 500 ms pauses bound VardenWaitForFanTestReady to about 600 s of waiting, plus
// the time the requests take.
constexpr unsigned kFanTestPolls = 1200;
constexpr uint32_t kFanTestWaitMs = 500;

// True when the record type byte, three fixed header bytes and the subtype byte at offset 10 all
// match; the record length is not checked.
bool IsMakerRecord(const IPMI_SDR& slot, uint8_t subtype)
{
    const uint8_t* b = slot.Bytes;
    return b[3] == 0xC0 && b[5] == 0x80 && b[6] == 0x28 && b[7] == 0x00 && b[10] == subtype;
}

}  // namespace

// ---- fans ----

uint16_t IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::NumberOfCalibrationMeasurementPoints() const
{
    // Counts the leading nonzero points, so the list ends at the first zero or at kPoints. For
    // example, {0x20, 0x50, 0x30, 0, ...} gives 3.
    uint16_t n = 0;
    while (n < kPoints && Points[n] != 0) {
        ++n;
    }
    return n;
}

const char* IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::sInfo(uint16_t point) const
{
    // One static buffer serves every call, so each call overwrites the text the previous call
    // returned; an out-of-range point gives an empty text.
    static char text[48];
    if (point >= kPoints) {
        text[0] = 0;
        return text;
    }
    // With a single point Lowest equals Highest, and the mark is '-' because that test comes
    // first.
    const char mark = point == Lowest ? '-' : point == Highest ? '+' : ' ';
    int at = snprintf(text, sizeof text, "%02X%c  %5.0Lf", Points[point], mark, NominalSpeed[point]);
    // The current speed is appended only on the point the fan runs at, and only when the first
    // part was not truncated.
    if (point == Current && at > 0 && size_t(at) < sizeof text) {
        snprintf(text + at, sizeof text - at, "   %5.0Lf", CurrentSpeed);
    }
    return text;
}

const char* CIPMI_COMM::sVardenFanTestStatus(uint16_t status)
{
    // Indices 0 to 3 have texts; any other value gives "?".
    static constexpr const char* kTexts[] = {"Fan Test Not Running", "Legacy Fan Test Running",
                                             "Dynamic Fan Test Running", "Dynamic Calibration Running"};
    return status < 4 ? kTexts[status] : "?";
}

uint16_t CIPMI_COMM::SillaReadFanMaxSpeed(IPMI_SDR* fan, long double* current, long double* nominal, uint16_t* status)
{
    // Null outputs are pointed at local variables so the writes below need no checks. All three
    // start as no value or unknown and keep that when nothing overwrites them.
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
    // Request 0x33 sends the sensor number from SDR byte 7. The reply holds the current raw
    // reading at byte 3 and the nominal maximum at byte 4. Each is converted with the fan's own
    // SDR, and a reply too short for a value leaves it at kNoValue.
    uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x33, &param, 1, sizeof response, response, &got);
    if (ret == IPMI_OK) {
        if (got >= 4) ConvertRawValue(fan, response[3], current);
        if (got >= 5) ConvertRawValue(fan, response[4], nominal);
    } else if (ret != IPMI_ERR_COMPLETION_CODE + 0xCB) {
        return ret;
    }
    // The state comes from the first compact sensor record with the fan's bytes 8 and 9 and sensor
    // type kFanStateType, and its reading result becomes the return value. With no such record the
    // method returns IPMI_OK and status stays unknown.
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
    // Only the low byte of the sensor number is sent.
    const uint8_t param = uint8_t(sensorNumber);
    // No response buffer is given, so the caller sees only the returned code; the other set
    // requests below work the same way.
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x34, &param, 1, 3);
}

uint16_t CIPMI_COMM::SillaStartFanTest()
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("StartFanTest()\n");
    // This request uses kFanTestCmd instead of kOemCmd, with operation 0x10 and no parameters.
    return OemRequest(IPMI_NETFN_OEM, kFanTestCmd, 0x10, nullptr, 0, 3);
}

uint16_t CIPMI_COMM::VardenWaitForFanTestReady(uint16_t mode)
{
    // Mode 0 waits until the byte read from config item 0x2405 is zero, and mode 1 until it is
    // nonzero. Any other mode returns 0xFFFF at once.
    if (mode > 1) {
        return 0xFFFF;
    }
    for (unsigned poll = 0; poll < kFanTestPolls; ++poll) {
        uint8_t running = 0;
        uint16_t length = 1;
        // A read error ends the wait at once with that error, so only a timeout gives 0xFFFF.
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
    // The index goes into byte 4 of the fixed parameter pattern and is cut to 8 bits.
    const uint8_t params[] = {'F', 'R', 0x01, 0x01, uint8_t(index), 0x00};
    uint8_t response[7] = {};
    uint16_t got = 0;
    const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x2D, params, sizeof params, sizeof response, response, &got);
    if (ret != IPMI_OK) {
        return ret;
    }
    // The value is little-endian in bytes 5 and 6, so a reply under 7 bytes is rejected. For
    // example, byte 5 = 0x40 and byte 6 = 0x01 give 0x0140.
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
    // Starts at 0xFFFF so that the first maker fan record wraps it to 0. It is then the zero-based
    // number of the current kFanRecord record and also the index passed to
    // VardenGetFANControlPWMValue.
    uint16_t counter = 0xFFFF;
    const IPMI_SDR* match = nullptr;
    unsigned matchIndex = 0;
    for (unsigned i = 0; i < SdrCount && !match; ++i) {
        const IPMI_SDR& record = Sdr[i];
        if (!IsMakerRecord(record, kFanRecord)) {
            continue;
        }
        ++counter;
        // Preset to 0x40 so that a failed PWM request leaves bit 6 set and the record is still
        // considered; only a reply with bit 6 clear skips it.
        uint16_t pwm = 0x40;
        VardenGetFANControlPWMValue(counter, &pwm);
        if (!(pwm & 0x40)) {
            continue;
        }
        // Bytes 16 to 23 list up to eight fan sensor numbers, and the record is used only if the
        // fan's number is among them.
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
    // Both loops stop at the first match, so counter and matchIndex still describe it; a match
    // whose byte 12 is zero is treated like no match.
    if (!match || match->Bytes[12] == 0) {
        return 0xFFFF;
    }
    info->FanControlIndex = counter;
    info->FanControlRecordIndex = uint16_t(matchIndex);
#ifdef VESTRIMO_NEWER_BUILD
    dprintf("  Sdr03hIndex = %u\n", counter);
    dprintf("  FanControlDescription = \"%s\"\n", match->sFanControlDescription());
#endif
    // Points are copied from byte 14 of the control record onward.
    memcpy(info->Points, match->Bytes + 14, sizeof info->Points);
    const uint16_t points = info->NumberOfCalibrationMeasurementPoints();
    // An all-zero point list means there is no calibration data; the test covers the first ten
    // points.
    if (std::all_of(info->Points, info->Points + 10, [](uint8_t p) { return p == 0; })) {
        return 0xFFFF;
    }
    info->Highest = 0;
    info->Lowest = 0;
    // Highest and Lowest are the indices of the largest and smallest counted points, and ties keep
    // the earliest. For example, {0x20, 0x50, 0x30} gives Highest 1 and Lowest 0.
    for (uint16_t p = 0; p < points; ++p) {
        if (info->Points[p] > info->Points[info->Highest]) info->Highest = p;
        if (info->Points[p] < info->Points[info->Lowest]) info->Lowest = p;
    }

    uint8_t raw[IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::kPoints];
    uint16_t length = 1;
    // Three config items are read for the object: 0x2402 gives the index of the current point,
    // 0x2401 the raw current speed and 0x2404 one raw nominal speed per point. A failed read
    // returns its error and an empty read returns 0xFFFF, and info may already be partly filled
    // then.
    uint16_t ret = SillaReadConfigSpace(0x2402, object, &length, raw);
    if (ret != IPMI_OK) return ret;
    if (length == 0) return 0xFFFF;
    info->Current = raw[0];
    length = 1;
    if ((ret = SillaReadConfigSpace(0x2401, object, &length, raw)) != IPMI_OK) return ret;
    if (length == 0) return 0xFFFF;
    if ((ret = ConvertRawValue(fan, raw[0], &info->CurrentSpeed)) != IPMI_OK) return ret;
    // length is set before each read because the call returns in it the count it read.
    length = sizeof raw;
    if ((ret = SillaReadConfigSpace(0x2404, object, &length, raw)) != IPMI_OK) return ret;
    if (length == 0) return 0xFFFF;
    // Points beyond the returned length get a nominal speed of 0.
    for (unsigned p = 0; p < IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO::kPoints; ++p) {
        info->NominalSpeed[p] = 0;
        if (p < length && (ret = ConvertRawValue(fan, raw[p], &info->NominalSpeed[p])) != IPMI_OK) return ret;
    }
    return IPMI_OK;
}

// ---- LEDs and component status signals ----

const char* CIPMI_COMM::sSillaLEDStatus(uint16_t state)
{
    // Any state above 2 gives "?".
    static constexpr const char* kTexts[] = {"Off", "On", "Blink"};
    return state < 3 ? kTexts[state] : "?";
}

uint16_t CIPMI_COMM::SillaGetLEDStatus(uint16_t* identify, uint16_t* error)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    // Identify is read with 0xB1 and error with 0xB3, in that order. A failure on the second
    // request returns after identify was already stored. A null output is still requested but not
    // written.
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
    // Identify (0xB0) is set before error (0xB2), and the second is not sent if the first fails.
    // Only the low byte of each state is sent.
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
    // The state is byte 3 of the entry. 0xFF is also what SillaGetComponentStatusSignals writes
    // for signals it marks absent.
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
    // A nonzero capacity needs an entries array. A capacity of zero with null entries returns a
    // count of 0 without any request.
    if (!count || (!entries && *count)) {
        return IPMI_ERR_NO_MEMORY;
    }
    // The walk starts at index 0 and follows the next index the BMC returns, until that is 0xFFFF
    // or capacity entries are filled.
    const uint16_t capacity = *count;
    uint16_t index = 0;
    uint16_t entry = 0;
    while (entry < capacity && index != 0xFFFF) {
        dprintf("AvailableComponentStatusSignals(Signal = %u)\n", entry);
        // The buffer holds the request and then receives the reply. got passes in the 27 bytes of
        // reply room and returns the reply length. On platform 17 the request is 6 bytes, leaving
        // out the trailing 0x01.
        uint8_t buffer[28] = {0x80, 0x28, 0x00, 0x40, uint8_t(index), uint8_t(index >> 8), 0x01};
        uint16_t got = 27;
        const uint16_t ret = ExecuteCommand(IPMI_NETFN_OEM, kOemCmd, IsSysId(17, 0) ? 6 : 7, &got, buffer);
        // Completion code 0x01 is accepted. Such an entry is stored as NotPresent, or the walk
        // ends if its reply is too short.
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
        // Entry bytes come from reply byte 5 onward, zero-filled past what was received; reply
        // bytes 3 and 4 carry the next index little-endian.
        memcpy(signal.Bytes, buffer + 5, std::min<size_t>(got - 5u, sizeof signal.Bytes));
        index = uint16_t(buffer[3] | buffer[4] << 8);
        if (ret != IPMI_OK) {
            signal.Bytes[3] = 0xFF;
        } else {
            uint16_t presence = SENSOR_STATUS_UNKNOWN;
            // Entry bytes 0 and 1 go to CheckEntityPresence with the low bit of the BMC address
            // cleared. Any presence other than SENSOR_STATUS_UNKNOWN marks the entry NotPresent,
            // and a failing check ends the walk with its error.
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
    // Only the first four entry bytes are sent, byte 3 being the state.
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
    // Without an entries array nothing is collected and count comes back as 0.
    const uint16_t capacity = entries ? *count : 0;
    *count = 0;
    for (unsigned i = 0; i < SdrCount && *count < capacity; ++i) {
        IPMI_SDR& slot = Sdr[i];
        const uint8_t* b = slot.Bytes;
        if (slot.Type() != IPMI_SDR::FruLocator) {
            continue;
        }
        const uint8_t entity = b[12];
        // Only FRU locator records with one of these pairs of byte 10 and entity byte 12 are taken
        // as microcontrollers.
        const bool pic = (b[10] == 0x1F && entity == 0xD2) ||
                         (b[10] == 0xBF && ((entity >= 0xD0 && entity <= 0xDA) || entity == 0xDD || entity == 0xDE ||
                                            entity == 0xE2));
        if (!pic) {
            continue;
        }
        IPMI_COMM_SILLA_PIC_INFO& entry = entries[*count];
        // Three FRU bytes are read into the entry, and bytes 3 and 4 then hold the SDR index
        // little-endian for sPicInfo to find the name. A failed read skips the record and its slot
        // is reused.
        uint16_t length = 3;
        if (ReadFRUInformation(&slot, &length, entry.Bytes) == IPMI_OK) {
            entry.Bytes[3] = uint8_t(i);
            entry.Bytes[4] = uint8_t(i >> 8);
            ++*count;
        }
    }
#ifdef VESTRIMO_NEWER_BUILD
    if (IsSysId(15, 16, 0)) {
        // Scanned entries follow the SDR ones and share the same capacity.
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
    // Entries below fromSdr came from the SDR table, and only entries at or after it can be
    // removed.
    const uint16_t fromSdr = *count;
    // Addresses are in 8-bit form: every even one from 0x10 to 0x8E, then 0xB0 to 0xBE, because
    // reaching 0x90 jumps to 0xB0.
    for (unsigned address = 0x10; address <= 0xBE && *count < capacity; address += 2) {
        if (address == 0x90) {
            address = 0xB0;
        }
        const uint8_t offset = 0x00;
        uint8_t read[3];
        if (MasterWriteRead(kBus, uint16_t(address), 1, 3, &offset, read) != IPMI_OK) {
            // For example, no answer at 0x20 sets 0x2E, and the loop's step then goes on at 0x30.
            if (address < 0xB0 && (address & 0x0F) == 0) {
                address |= 0x0E;  // nobody at the first address of a group of 16: skip the group
            }
            continue;
        }
        IPMI_COMM_SILLA_PIC_INFO& entry = entries[*count];
        memcpy(entry.Bytes, read, 3);
        // A scanned entry stores its address with kScanned set instead of an SDR index, and
        // sPicInfo prints that address in quotes.
        const uint16_t index = uint16_t(address | IPMI_COMM_SILLA_PIC_INFO::kScanned);
        entry.Bytes[3] = uint8_t(index);
        entry.Bytes[4] = uint8_t(index >> 8);
        ++*count;
    }
    for (uint16_t s = 0; s < fromSdr; ++s) {
        for (uint16_t k = fromSdr; k < *count; ++k) {
            if (entries[s].PicInfoEqual(entries[k])) {
                // Removal shifts the later scanned entries down one place, and the break lets each
                // SDR entry remove at most one match.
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
    // Only the three FRU bytes are compared, not the index in bytes 3 and 4.
    return memcmp(Bytes, other.Bytes, 3) == 0;
}

uint16_t CIPMI_COMM::MasterWriteRead(uint16_t busId, uint16_t slaveAddress, uint16_t writeCount, uint16_t readCount,
                                     const uint8_t* writeData, uint8_t* readData)
{
    // One buffer holds the request (bus, address, read count, data) and then the reply, so it
    // takes the larger of the two sizes. For example, one written and three read bytes need max(4,
    // 3) = 4.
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
    // NetFn App command 0x52 is the standard IPMI Master Write-Read. length passes in the read
    // count and returns the reply length.
    uint16_t ret = ExecuteCommand(IPMI_NETFN_APP, 0x52, uint16_t(writeCount + 3), &length, buffer.get());
    // A reply shorter than requested is an error, and readData is left untouched.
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
    // There are seven modes, and any larger value gives "?".
    return mode < sizeof kModes / sizeof kModes[0] ? kModes[mode] : "?";
}

const char* IPMI_COMM_SILLA_PIC_INFO::sPicInfo(CIPMI_COMM& comm) const
{
    static constexpr const char* kKinds[] = {"PIC_FAN", "PIC_MBC", "PIC_PBC", "PIC_LCD", "PIC_PWR", "PIC_BAT",
                                             "PIC_SGX", "PIC_PWC", "PIC_COP", "PIC_BRG", "PIC_PCI"};
    static char text[64];
    // The low nibble of byte 0 selects one of eleven kinds, and larger nibbles print "?". The text
    // goes to one static buffer shared by all calls.
    const unsigned kind = Bytes[0] & 0x0F;
    if (SdrIndex() & kScanned) {
        snprintf(text, sizeof text, "%s,HW-V%02X,FW-V%02X,\"0x%02X\"", kind < 11 ? kKinds[kind] : "?", Bytes[1],
                 Bytes[2], unsigned(SdrIndex() & 0xFF));
        return text;
    }
    // An index outside the SDR table gives an empty name, and the name is cut at 16 characters.
    const char* name = SdrIndex() < comm.SdrCount ? comm.Sdr[SdrIndex()].sIDString() : "";
    snprintf(text, sizeof text, "%s,HW-V%02X,FW-V%02X,\"%.16s\"", kind < 11 ? kKinds[kind] : "?", Bytes[1], Bytes[2],
             name);
    return text;
}
