// Sensor readings: entity presence, the sensor state, conversion of raw values and the
// thresholds with their re-arm points.
#include <cmath>
#include <cstring>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

// Sensor network function with LUN 0 in the low two bits; SensorCommand adds the record's LUN.
constexpr uint16_t kNetFnSensor = 0x10;
constexpr uint8_t kGetSensorReadingFactors = 0x23;
constexpr uint8_t kGetSensorHysteresis = 0x25;
constexpr uint8_t kGetSensorThresholds = 0x27;
constexpr uint8_t kGetSensorReading = 0x2D;

// The sensor types searched for: entity presence and physical security.
constexpr uint8_t kEntityPresenceType = 0x25;
constexpr uint8_t kPhysicalSecurityType = 0x05;

// Threshold states in the order they win: non-recoverable, critical, non-critical; upper first.
struct ThresholdState {
    uint8_t bit;  // in state byte 2 of the reading
    uint16_t status;
};
// Example: state byte 12h (upper critical and lower critical both set) reports SENSOR_STATUS_UC,
// since it comes first.
constexpr ThresholdState kThresholdStates[] = {
    {0x20, SENSOR_STATUS_UNR}, {0x04, SENSOR_STATUS_LNR}, {0x10, SENSOR_STATUS_UC},
    {0x02, SENSOR_STATUS_LC},  {0x08, SENSOR_STATUS_UNC}, {0x01, SENSOR_STATUS_LNC},
};

// The six thresholds in output order: readable-mask bit, going-low event bits, record offset
// of the nominal value and response byte of Get Sensor Thresholds.
struct Threshold {
    uint8_t readable;
    uint32_t goingLow;
    uint8_t recordOffset;
    uint8_t responseByte;
};
// goingLow picks the going-low assert and deassert bits of the record's 32-bit event masks;
// shifted left by one it gives the going-high pair. For example, 00010001h pairs with 00020002h.
constexpr Threshold kThresholds[] = {
    {0x20, 0x04000400, 36, 6},  // upper non-recoverable
    {0x10, 0x01000100, 37, 5},  // upper critical
    {0x08, 0x00400040, 38, 4},  // upper non-critical
    {0x04, 0x00100010, 39, 3},  // lower non-recoverable
    {0x02, 0x00040004, 40, 2},  // lower critical
    {0x01, 0x00010001, 41, 1},  // lower non-critical
};

// One sensor command to the record's controller with its owner LUN; response bytes that do
// not arrive count as 0, never as what the buffer held before.
uint16_t SensorCommand(CIPMI_COMM& comm, const IPMI_SDR* record, uint8_t cmd, uint16_t reqLength, uint8_t* buffer,
                       uint16_t room, uint16_t* got = nullptr)
{
    // room is both the buffer size and the response limit.
    uint16_t length = room;
    // The low two bits of record byte 6 give the LUN.
    const uint16_t netFnLun = uint16_t(kNetFnSensor | (record->Bytes[6] & 0x03));
    const uint16_t ret = comm.ExecuteCommand(comm.ControllerAddress(record), netFnLun, cmd, reqLength, &length, buffer);
    // The zero fill is done only on success.
    if (ret == IPMI_OK && length < room) {
        memset(buffer + length, 0, room - length);
    }
    if (got) {
        *got = length;
    }
    return ret;
}

}  // namespace

uint16_t CIPMI_COMM::GetSensorReading(IPMI_SDR* record, uint16_t* status, long double* value)
{
    *status = SENSOR_STATUS_UNKNOWN;
    *value = kNoValue;
    if (!record->IsSensor()) {
        return IPMI_ERR_NOT_A_SENSOR;
    }
    const uint8_t* b = record->Bytes;
    uint16_t ret;
    // Bit 7 of byte 11 asks for the entity presence check first; an absent or disabled status ends
    // the call without reading the sensor.
    if (b[11] & 0x80) {
        if ((ret = CheckEntityPresence(ControllerAddress(record), b[8], b[9], status)) != IPMI_OK) {
            return ret;
        }
        if (*status != SENSOR_STATUS_UNKNOWN) {
            return IPMI_OK;
        }
    }
    dprintf("GetSensorReading(SensorNumber=0x%02X)\n", b[7]);
    uint8_t reading[4] = {b[7]};
    ret = SensorCommand(*this, record, kGetSensorReading, 1, reading, sizeof reading);
    // Any completion-code error returns IPMI_OK with status NO_RESPONSE instead of an error.
    if ((ret & 0xFF00) == IPMI_ERR_COMPLETION_CODE) {
        *status = SENSOR_STATUS_NO_RESPONSE;
        return IPMI_OK;
    }
    if (ret != IPMI_OK) {
        return ret;
    }
    const uint8_t flags = reading[1];
    // Flag bit 6 clear means scanning is disabled and bit 5 set means the reading is unavailable;
    // either way the value stays kNoValue.
    if (!(flags & 0x40)) {
        *status = SENSOR_STATUS_SCANNING_DISABLED;
        return IPMI_OK;
    }
    if (flags & 0x20) {
        *status = SENSOR_STATUS_UNAVAILABLE;
        return IPMI_OK;
    }
    // Event/reading type 01h is a threshold sensor: the first set bit in kThresholdStates gives
    // the status, otherwise OK.
    if (b[13] == 0x01) {
        *status = SENSOR_STATUS_OK;
        for (const ThresholdState& state : kThresholdStates) {
            if (reading[2] & state.bit) {
                *status = state.status;
                break;
            }
        }
    } else {
        *status = uint16_t((reading[2] | reading[3] << 8) & 0x7FFF);
    }
    // The status stays set even if conversion fails.
    return ConvertRawValue(record, reading[0], value);
}

uint16_t CIPMI_COMM::CheckEntityPresence(uint16_t address, uint16_t entityId, uint16_t instance, uint16_t* status)
{
    // Every matching presence sensor is read, not only the first, so a later one can overwrite the
    // status. A present entity leaves the status unchanged.
    for (uint32_t i = 0; i < SdrCount; ++i) {
        IPMI_SDR* slot = &Sdr[i];
        const uint8_t* b = slot->Bytes;
        if (slot->Type() != IPMI_SDR::CompactSensor || b[12] != kEntityPresenceType || b[8] != entityId ||
            b[9] != instance) {
            continue;
        }
        // Instances whose low seven bits are 60h or more are device-relative, so the record's
        // owner byte must also match the address.
        if ((instance & 0x7F) >= 0x60 && b[5] != address) {
            continue;
        }
        dprintf("GetSensorReading(SensorNumber=0x%02X)\n", b[7]);
        uint8_t reading[4] = {b[7]};
        const uint16_t ret = SensorCommand(*this, slot, kGetSensorReading, 1, reading, sizeof reading);
        if (ret != IPMI_OK) {
            return ret;
        }
        const uint8_t state = reading[2];
        // For types 08h and 09h, bit 0 means absent or disabled. For 6Fh, bit 0 clear or bit 1 set
        // means absent, and bit 2 (disabled) wins over both.
        switch (b[13]) {
        case 0x08:
            if (state & 0x01) *status = SENSOR_STATUS_ENTITY_ABSENT;
            break;
        case 0x09:
            if (state & 0x01) *status = SENSOR_STATUS_ENTITY_DISABLED;
            break;
        case 0x6F:
            if (!(state & 0x01) || (state & 0x02)) *status = SENSOR_STATUS_ENTITY_ABSENT;
            if (state & 0x04) *status = SENSOR_STATUS_ENTITY_DISABLED;
            break;
        default:
            break;
        }
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::ConvertRawValue(IPMI_SDR* record, uint8_t raw, long double* value)
{
    *value = kNoValue;
    const uint8_t* b = record->Bytes;
    // Bits 7:6 of byte 20: 0 is unsigned, 1 ones' complement, 2 two's complement, and 3 has no
    // analog value. Format 3, like a compact record, returns IPMI_OK with kNoValue.
    const unsigned format = b[20] >> 6;
    if (record->Type() != IPMI_SDR::FullSensor || format == 3) {
        return IPMI_OK;
    }
    long double x;
    if (format == 1) {
        // Example: in ones' complement, FEh gives -1 and FFh gives -0.
        x = (raw & 0x80) ? -static_cast<long double>(uint8_t(~raw)) : raw;
    } else if (format == 2) {
        x = static_cast<int8_t>(raw);
    } else {
        x = raw;
    }

    // factors[0] stands in for the response's first byte, so both sources share the same indices.
    uint8_t factors[7] = {0, b[24], b[25], b[26], b[27], b[28], b[29]};
    unsigned linearization = b[23] & 0x7F;
    // Linearization 70h and above is non-linear; the BMC supplies factors for this raw value,
    // which are then applied linearly.
    if (linearization >= 0x70) {
        dprintf("GetSensorReadingFactors(SensorNumber=0x%02X, RawValue=0x%02X)\n", b[7], raw);
        uint8_t response[7] = {b[7], raw};
        uint16_t length = 0;
        const uint16_t ret = SensorCommand(*this, record, kGetSensorReadingFactors, 2, response, sizeof response,
                                           &length);
        if (ret != IPMI_OK) {
            return ret;
        }
        // All seven response bytes are required.
        if (length < sizeof response) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        memcpy(factors, response, sizeof factors);
        linearization = 0x00;
    }
    const long double m = SignedTenBit(factors[1], factors[2]);
    const long double bOffset = SignedTenBit(factors[3], factors[4]);
    const long double k1 = SignedFourBit(factors[6]);
    const long double k2 = SignedFourBit(factors[6] >> 4);
    dprintf("M=%Lf, B=%Lf, Bexp=%Lf, Rexp=%Lf Lin=0x%02X\n", m, bOffset, k1, k2, linearization);

    // Example: M 2, B 0, both exponents 0 and raw 50 give 100. Linearization 07h gives 1/y
    // instead, with y of 0 giving 0.
    const long double y = (m * x + bOffset * powl(10.0L, k1)) * powl(10.0L, k2);
    if (linearization == 0x00) {
        *value = y;
    } else if (linearization == 0x07) {
        *value = y == 0 ? 0 : 1 / y;
    } else {
        // Other linearizations leave kNoValue and return IPMI_ERR_NOT_A_SENSOR.
        return IPMI_ERR_NOT_A_SENSOR;
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::GetSensorThresholds(IPMI_SDR* record, long double* thresholds)
{
    // thresholds holds 12 values: 0-5 are the thresholds in kThresholds order and 6-11 their
    // re-arm points. Any value not computed keeps kNoValue.
    for (int i = 0; i < 12; ++i) {
        thresholds[i] = kNoValue;
    }
    const uint8_t* b = record->Bytes;
    // Only full records with event/reading type 01h have thresholds.
    if (record->Type() != IPMI_SDR::FullSensor || b[13] != 0x01) {
        return IPMI_OK;
    }
    uint8_t readable = b[18];
    uint8_t raw[6] = {};
    uint8_t positive = 0;
    uint8_t negative = 0;
    uint16_t ret;

    // Bits 3:2 of byte 11: 0 means none are readable, 3 means they are fixed in the record, and 1
    // or 2 means they are read by command.
    const unsigned access = (b[11] >> 2) & 0x03;
    if (access == 0) {
        readable = 0;
    } else if (access == 3) {
        for (int i = 0; i < 6; ++i) {
            raw[i] = b[kThresholds[i].recordOffset];
        }
    } else {
        dprintf("GetSensorThresholds(SensorNumber=0x%02X)\n", b[7]);
        // Thresholds that do not arrive count as 0 and so take the record's values.
        uint8_t response[7] = {b[7]};
        if ((ret = SensorCommand(*this, record, kGetSensorThresholds, 1, response, sizeof response)) != IPMI_OK) {
            return ret;
        }
        for (int i = 0; i < 6; ++i) {
            raw[i] = response[kThresholds[i].responseByte];
            if (raw[i] == 0) {
                raw[i] = b[kThresholds[i].recordOffset];
            }
        }
    }

    // Bits 5:4 of byte 11 give the hysteresis access in the same way; 0 leaves both at 0, so no
    // re-arm points are computed.
    const unsigned hysteresis = (b[11] >> 4) & 0x03;
    if (hysteresis == 3) {
        positive = b[42];
        negative = b[43];
    } else if (hysteresis != 0) {
        dprintf("GetSensorHysteresis(SensorNumber=0x%02X)\n", b[7]);
        uint8_t response[2] = {b[7], 0xFF};
        if ((ret = SensorCommand(*this, record, kGetSensorHysteresis, 2, response, sizeof response)) != IPMI_OK) {
            return ret;
        }
        // A zero from the BMC falls back to the record's value.
        positive = response[0] ? response[0] : b[42];
        negative = response[1] ? response[1] : b[43];
    }

    // Any raw threshold other than 00h or FFh counts as readable, in addition to the mask in byte
    // 18.
    for (int i = 0; i < 6; ++i) {
        if (raw[i] != 0x00 && raw[i] != 0xFF) {
            readable |= kThresholds[i].readable;
        }
    }
    for (int i = 0; i < 6; ++i) {
        if (!(readable & kThresholds[i].readable)) {
            continue;
        }
        if ((ret = CalculateThreshold(record, kThresholds[i].goingLow, raw[i], positive, negative, &thresholds[i],
                                      &thresholds[6 + i])) != IPMI_OK) {
            return ret;
        }
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::CalculateThreshold(IPMI_SDR* record, uint32_t goingLowBits, uint8_t raw,
                                        uint8_t positiveHysteresis, uint8_t negativeHysteresis,
                                        long double* threshold, long double* rearm)
{
    uint16_t ret = ConvertRawValue(record, raw, threshold);
    if (ret != IPMI_OK) {
        return ret;
    }
    // Without hysteresis the re-arm point is left as the caller set it.
    if (positiveHysteresis == 0 && negativeHysteresis == 0) {
        return IPMI_OK;
    }
    const uint8_t* b = record->Bytes;
    const uint32_t events = uint32_t(b[14]) | uint32_t(b[15]) << 8 | uint32_t(b[16]) << 16 | uint32_t(b[17]) << 24;
    // Example: raw 100 with positive 3 and negative 2 gives up 103 and down 96. The arithmetic
    // wraps modulo 256, so raw 254 plus 3 gives 1.
    const uint8_t up = uint8_t(raw + negativeHysteresis + 1);
    const uint8_t down = uint8_t(raw - positiveHysteresis - 1);
    uint8_t rearmRaw;
    // A going-low event for this threshold re-arms above it and a going-high one below it. With
    // neither, the non-zero hysteresis decides, the negative one first.
    if (events & goingLowBits) {
        rearmRaw = up;
    } else if (events & (goingLowBits << 1)) {
        rearmRaw = down;
    } else {
        rearmRaw = negativeHysteresis != 0 ? up : down;
    }
    return ConvertRawValue(record, rearmRaw, rearm);
}

uint16_t CIPMI_COMM::GetPhysicalSecurity(uint16_t* status)
{
    *status = SENSOR_STATUS_NOT_PRESENT;
    // Only the first compact physical-security sensor is read. Without one, the status is
    // NOT_PRESENT and the result is IPMI_OK.
    for (uint32_t i = 0; i < SdrCount; ++i) {
        IPMI_SDR* slot = &Sdr[i];
        if (slot->Type() != IPMI_SDR::CompactSensor || slot->Bytes[12] != kPhysicalSecurityType) {
            continue;
        }
        *status = SENSOR_STATUS_UNKNOWN;
        long double value;
        uint16_t ret = GetSensorReading(slot, status, &value);
        // Completion code CEh counts as success, keeping the status GetSensorReading left.
        return ret == uint16_t(IPMI_ERR_COMPLETION_CODE + 0xCE) ? uint16_t(IPMI_OK) : ret;
    }
    return IPMI_OK;
}
