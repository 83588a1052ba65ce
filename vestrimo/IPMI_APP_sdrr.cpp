// SDRR: the SDR repository report, one summary line per record, then every record field by
// field with its converted values, the thresholds the BMC holds now and a hex dump.
#include <algorithm>
#include <cstdio>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMI_APP.h"
#include "VESTRIMO.h"

namespace {

// Record type of OEM records. The summary prints their 3-byte value at bytes 5-7, and the detail
// pass decodes them in a way that depends on the build.
constexpr uint8_t kOemRecord = 0xC0;

// Reads a little-endian 16-bit field, so bytes 0x34, 0x12 give 0x1234; it is used for record IDs,
// event masks and the sharing word.
uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Little-endian 24-bit read, widened to unsigned long to match the %lX formats that print it.
unsigned long Le24(const uint8_t* p)
{
    return (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16;
}

// One row of the summary table under the two heading lines PrintSdrRepository prints. The columns
// come from fixed byte offsets that differ by record type, and a type not listed gets only its ID
// and type.
void PrintSummary(IPMI_SDR& slot)
{
    const uint8_t* b = slot.Bytes;
    printf("%04X %02X   ", Le16(b), slot.Type());
    switch (slot.Type()) {
    case IPMI_SDR::FullSensor:
    case IPMI_SDR::CompactSensor:
        printf("%02X     %02X  %02X      %02X-%02X    %02X-%02X                  %s", b[5], b[6], b[7], b[8], b[9],
               b[12], b[13], slot.sIDString());
        break;
    case IPMI_SDR::EventOnlySensor:
        printf("%02X     %02X  %02X      %02X-%02X    %02X-%02X                  %s", b[5], b[6], b[7], b[8], b[9],
               b[10], b[11], slot.sIDString());
        break;
    case IPMI_SDR::GenericLocator:
    case IPMI_SDR::FruLocator:
    case IPMI_SDR::ControllerLocator:
        // Locator rows fill the first two columns from bytes 5 and 7 in that order, the entity
        // from bytes 12-13, and the type pair from bytes 10-11, placed in the DeviceType column
        // instead of the sensor-type one.
        printf("%02X     %02X  %02X      %02X-%02X                %02X-%02X      %s", b[5], b[7], b[6], b[12],
               b[13], b[10], b[11], slot.sIDString());
        break;
    case kOemRecord:
        // OEM rows show only the 3-byte value at bytes 5-7 after the ID and type.
        printf("%06lX", Le24(b + 5));
        break;
    default:
        break;
    }
    printf("\n");
}

// Bytes 5-22, the same in full and compact sensor records.
void PrintSensorHead(IPMI_SDR& slot)
{
    const uint8_t* b = slot.Bytes;
    char unit[IPMI_SDR::kUnitTextRoom];
    // The unit text goes into a buffer of the size the record class declares for it and is printed
    // beside the base-unit byte.
    slot.DetermineSensorUnits(unit);
    printf("SensorOwnerID                = 0x%02X\n", b[5]);
    printf("SensorOwnerLUN               = 0x%02X\n", b[6]);
    printf("SensorNumber                 = 0x%02X\n", b[7]);
    printf("EntityID                     = 0x%02X = %s\n", b[8], CIPMI_COMM::sEntityID(b[8]));
    printf("EntityInstance               = 0x%02X\n", b[9]);
    printf("SensorInitialization         = 0x%02X\n", b[10]);
    printf("SensorCapabilities           = 0x%02X\n", b[11]);
    printf("SensorType                   = 0x%02X = %s\n", b[12], CIPMI_COMM::sSensorType(b[12]));
    printf("EventReadingTypeCode         = 0x%02X\n", b[13]);
    // The three masks are two-byte fields at 14, 16 and 18, which is why the next single byte read
    // is 20.
    printf("AssertionEventMask           = 0x%04X\n", Le16(b + 14));
    printf("DeassertionEventMask         = 0x%04X\n", Le16(b + 16));
    printf("SetReadableThresholdMask     = 0x%04X\n", Le16(b + 18));
    printf("SensorUnits1                 = 0x%02X\n", b[20]);
    printf("SensorUnits2_BaseUnit        = 0x%02X = %s\n", b[21], unit);
    printf("SensorUnits3_ModifierUnit    = 0x%02X\n", b[22]);
}

// A converted sensor limit; the raw byte alone when the sensor has no numeric reading.
void PrintReading(const char* line, uint8_t raw, long double value)
{
    printf("%s0x%02X", line, raw);
    // An exact match with kNoValue is how the printers in this file decide to leave out the "=
    // value" part.
    if (value != kNoValue) {
        printf(" = %.4Lf", value);
    }
    printf("\n");
}

// The full record's lines; false when its thresholds could not be read, and the rest of the
// record is left out.
bool PrintFullSensor(CIPMI_COMM& comm, IPMI_SDR& slot)
{
    const uint8_t* b = slot.Bytes;
    PrintSensorHead(slot);
    printf("Linearization                = 0x%02X\n", b[23]);
    // M and B each take two bytes (24-25 and 26-27). The low nibble of byte 29 is printed as B's
    // exponent and the high nibble as the result exponent, both through SignedFourBit.
    printf("(M x + (B eBexp)) eRexp      = (%d x + %de%+d) e%+d\n", SignedTenBit(b[24], b[25]),
           SignedTenBit(b[26], b[27]), SignedFourBit(b[29]), SignedFourBit(b[29] >> 4));
    // Tolerance counts half units, so 5 prints "+/- 2.5" and 4 prints "+/- 2.0".
    const unsigned tolerance = b[25] & 0x3F;
    printf("Tolerance                    = +/- %u.%u\n", tolerance / 2, tolerance % 2 ? 5u : 0u);
    // Accuracy joins the low six bits of byte 27 with the top nibble of byte 28 as bits 6-9, and
    // takes its exponent from bits 2-3 of byte 28. Bytes 0x05 and 0x14 give 0x45 = 69 with
    // exponent 1, printed "69 e+1".
    printf("Accuracy                     = %u e+%u\n", unsigned((b[27] & 0x3F) | (b[28] & 0xF0) << 2),
           unsigned((b[28] >> 2) & 0x03));
    // The two low bits of byte 28, the same byte the accuracy fields above draw on.
    printf("SensorDirection              = %u\n", unsigned(b[28] & 0x03));
    printf("AnalogChararisticFlags       = 0x%02X\n", b[30]);

    // Offset and flag bit of each normal reading; the flag is tested against byte 30.
    struct Normal {
        const char* label;
        uint8_t offset;
        uint8_t flag;
    };
    static constexpr Normal kNormals[] = {
        {"NominalReading", 31, 0x01}, {"NormalMaximum", 32, 0x02}, {"NormalMinimum", 33, 0x04}};
    for (const Normal& normal : kNormals) {
        long double value = kNoValue;
        const uint8_t raw = b[normal.offset];
        // A normal value is converted when its flag in byte 30 is set or its raw byte is nonzero.
        // Otherwise value stays kNoValue and only the raw byte is shown: NormalMaximum with bit
        // 0x02 clear and raw 0 prints "= 0x00" alone.
        if ((b[30] & normal.flag) || raw != 0) {
            comm.ConvertRawValue(&slot, raw, &value);
        }
        // Passing kNoValue as the second value keeps DisplayValue from adding a parenthesized
        // number.
        DisplayValue(normal.label, raw, value, kNoValue);
    }
    long double value;
    // The sensor maximum and minimum are converted with no flag test and printed through
    // PrintReading, whose label strings carry their own padding.
    comm.ConvertRawValue(&slot, b[34], &value);
    PrintReading("SensorMaximumReading         = ", b[34], value);
    comm.ConvertRawValue(&slot, b[35], &value);
    PrintReading("SensorMinimumReading         = ", b[35], value);

    // Twelve values, where entry i and entry 6+i belong to the same threshold and the second is
    // shown in parentheses.
    long double thresholds[12];
    // A failed threshold read ends the record here. The caller then skips the hex dump as well, so
    // nothing after the minimum reading appears for this record.
    if (comm.GetSensorThresholds(&slot, thresholds) != 0) {
        return false;
    }
    static constexpr const char* kThresholdLabels[] = {
        "UpperNonRecoverableThreshold", "UpperCriticalThreshold", "UpperNonCriticalThreshold",
        "LowerNonRecoverableThreshold", "LowerCriticalThreshold", "LowerNonCriticalThreshold",
    };
    for (int i = 0; i < 6; ++i) {
        // The raw byte comes from the stored record (bytes 36-41) while both values come from the
        // BMC, so each line sets the record's byte beside what the BMC reports now.
        DisplayValue(kThresholdLabels[i], b[36 + i], thresholds[i], thresholds[6 + i]);
    }
    printf("PositiveGoingHysteresisValue = 0x%02X\n", b[42]);
    printf("NegativeGoingHysteresisValue = 0x%02X\n", b[43]);
    printf("IDStringBytes                = \"%s\"\n", slot.sIDString());
    printf("\n");
    return true;
}

void PrintCompactSensor(IPMI_SDR& slot)
{
    const uint8_t* b = slot.Bytes;
    PrintSensorHead(slot);
    // Compact records follow the shared head with a two-byte sharing field at 23-24, so their
    // hysteresis bytes sit at 25-26 instead of the full record's 42-43.
    printf("SensorRecordSharingDirection = 0x%04X\n", Le16(b + 23));
    printf("PositiveGoingHysteresisValue = 0x%02X\n", b[25]);
    printf("NegativeGoingHysteresisValue = 0x%02X\n", b[26]);
    printf("IDStringBytes                = \"%s\"\n", slot.sIDString());
    printf("\n");
}

void PrintEventOnlySensor(IPMI_SDR& slot)
{
    // Event-only records have no initialization, capability, mask or unit bytes. Sensor type and
    // reading type therefore move up to bytes 10 and 11, and PrintSensorHead cannot be used.
    const uint8_t* b = slot.Bytes;
    printf("SensorOwnerID                = 0x%02X\n", b[5]);
    printf("SensorOwnerLUN               = 0x%02X\n", b[6]);
    printf("SensorNumber                 = 0x%02X\n", b[7]);
    printf("EntityID                     = 0x%02X = %s\n", b[8], CIPMI_COMM::sEntityID(b[8]));
    printf("EntityInstance               = 0x%02X\n", b[9]);
    printf("SensorType                   = 0x%02X = %s\n", b[10], CIPMI_COMM::sSensorType(b[10]));
    printf("EventReadingTypeCode         = 0x%02X\n", b[11]);
    printf("SensorRecordSharingDirection = 0x%04X\n", Le16(b + 12));
    printf("IDStringBytes                = \"%s\"\n", slot.sIDString());
}

void PrintFruLocator(IPMI_SDR& slot)
{
    const uint8_t* b = slot.Bytes;
    printf("DeviceAccessAddress             = 0x%02X\n", b[5]);
    printf("FRUDeviceID_DeviceSlaveAddress  = 0x%02X\n", b[6]);
    printf("LogicalPhysical_AccessLUN_BusID = 0x%02X\n", b[7]);
    printf("ChannelNumber                   = 0x%02X\n", b[8]);
    // Byte 9 is not printed; device type and modifier are bytes 10-11.
    printf("DeviceType                      = 0x%02X\n", b[10]);
    printf("DeviceTypeModifier              = 0x%02X\n", b[11]);
    printf("FRUEntityID                     = 0x%02X = %s\n", b[12], CIPMI_COMM::sEntityID(b[12]));
    printf("FRUEntityInstance               = 0x%02X\n", b[13]);
    printf("DeviceIDString                  = \"%s\"\n", slot.sIDString());
    printf("\n");
}

void PrintControllerLocator(IPMI_SDR& slot)
{
    const uint8_t* b = slot.Bytes;
    printf("DeviceSlaveAddress                          = 0x%02X\n", b[5]);
    printf("ChannelNumber                               = 0x%02X\n", b[6]);
    printf("PowerStateNotification_GlobalInitialization = 0x%02X\n", b[7]);
    printf("DeviceCapablilities                         = 0x%02X\n", b[8]);
    // Bytes 9 to 11 are not printed, and the entity pair sits at 12-13 as in the FRU locator.
    printf("EntityID                                    = 0x%02X = %s\n", b[12], CIPMI_COMM::sEntityID(b[12]));
    printf("EntityInstance                              = 0x%02X\n", b[13]);
    printf("DeviceIDString                              = \"%s\"\n", slot.sIDString());
    printf("\n");
}

// The record's bytes, printed with or without the trace switch. A record longer than its
// slot (the slot keeps its first 64 bytes) is dumped only as far as the slot goes.
void DumpRecord(const IPMI_SDR& slot)
{
    // Five header bytes plus the count in the length byte. RecordLength 0x3B gives 64 bytes; 0x40
    // would give 69 and is cut to the slot size.
    const size_t length = std::min<size_t>(slot.Bytes[4] + 5u, sizeof slot.Bytes);
    // Deb is forced to 1 only for the dump and then restored, so the caller's trace setting is the
    // same afterwards.
    const uint16_t savedDeb = Deb;
    Deb = 1;
    dumphex(slot.Bytes, length);
    Deb = savedDeb;
    printf("\n");
}

}  // namespace

// Shared label and value line. The label is left-aligned in 28 columns so " = " lands where the
// fixed-width labels elsewhere put it, and either value is left out when it equals kNoValue.
void DisplayValue(const char* label, unsigned short raw, long double value, long double second)
{
    printf("%-28s = 0x%02X", label, raw);
    if (value != kNoValue) {
        printf(" = %.4Lf", value);
    }
    if (second != kNoValue) {
        printf(" (%.4Lf)", second);
    }
    printf("\n");
}

#ifdef VESTRIMO_NEWER_BUILD
// An OEM record; the maker's fan and fan-control records with their fields.
static void PrintOemRecord(const IPMI_SDR& slot, unsigned* fanRecords)
{
    // Only records whose manufacturer ID equals this value are decoded further; other makers'
    // records print their ID alone.
    constexpr uint32_t kMaker = 0x002880;
    const uint8_t* b = slot.Bytes;
    printf("ManufacturerID               = 0x%06lX\n\n", static_cast<unsigned long>(slot.OemManufacturerId()));
    if (slot.OemManufacturerId() != kMaker) {
        return;
    }
    // Byte 10 picks the kind of maker record, and any other value prints nothing beyond the
    // manufacturer ID.
    if (b[10] == 0x03) {
        // The post-increment numbers fan records 0, 1, 2... in table order. The counter lives in
        // the caller, so it runs across all records of one report.
        printf("*Index                       = %u\n", (*fanRecords)++);
        printf("FanNumber                    = 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X\n", b[16], b[17],
               b[18], b[19], b[20], b[21], b[22], b[23]);
        printf("\n");
    } else if (b[10] == 0x2C) {
        printf("Version                      = 0x%02X\n", b[12]);
        printf("FanControlIndex              = %u\n", b[13]);
        printf("FanControlIndexRangeStart    = %u\n", b[24]);
        printf("FanControlIndexRangeEnd      = %u\n", b[25]);
        printf("CalibrationMeasurementPoints = 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X\n",
               b[14], b[15], b[16], b[17], b[18], b[19], b[20], b[21], b[22], b[23]);
        printf("FanControlDescription        = \"%s\"\n", slot.sFanControlDescription());
        printf("\n");
    }
}
#endif

// Two passes over the same table: first the summary rows, then each record's header, type-specific
// fields and hex dump.
void PrintSdrRepository(CIPMI_COMM& comm)
{
    printf("NumberOfSDRs = %u\n\n", comm.SdrCount);
    printf("R-ID Type Owner/ LUN Sensor/ EntityID SensorType  DeviceType IDString\n");
    printf("          DevAdr     FRU-Num Instance E/RTypeCode Modifier\n");
    for (unsigned i = 0; i < comm.SdrCount; ++i) {
        PrintSummary(comm.Sdr[i]);
    }
    printf("\n");

#ifdef VESTRIMO_NEWER_BUILD
    unsigned fanRecords = 0;  // the maker's fan records of this run
#endif
    for (unsigned i = 0; i < comm.SdrCount; ++i) {
        IPMI_SDR& slot = comm.Sdr[i];
        const uint8_t* b = slot.Bytes;
        printf("RecordID     = 0x%04X\n", Le16(b));
        printf("SDRVersion   = 0x%02X\n", b[2]);
        printf("RecordType   = 0x%02X\n", b[3]);
        printf("RecordLength = 0x%02X\n", b[4]);
        printf("\n");
        // Generic locators and unlisted types have no detail case and get only the header lines
        // and the dump.
        switch (slot.Type()) {
        case IPMI_SDR::FullSensor:
            if (!PrintFullSensor(comm, slot)) {
                // continue skips DumpRecord for a full sensor whose thresholds could not be read
                // and moves straight to the next record.
                continue;
            }
            break;
        case IPMI_SDR::CompactSensor: PrintCompactSensor(slot); break;
        case IPMI_SDR::EventOnlySensor: PrintEventOnlySensor(slot); break;
        case IPMI_SDR::FruLocator: PrintFruLocator(slot); break;
        case IPMI_SDR::ControllerLocator: PrintControllerLocator(slot); break;
#ifdef VESTRIMO_NEWER_BUILD
        case kOemRecord: PrintOemRecord(slot, &fanRecords); break;
#else
        case kOemRecord: printf("ManufacturerID = 0x%06lX\n\n", Le24(b + 5)); break;
#endif
        default: break;
        }
        DumpRecord(slot);
    }
}

void Sdrr()
{
    // Startup must succeed before the SDR table is used; a nonzero result ends the command with
    // nothing printed here.
    if (IpmiComm.Startup() != 0) {
        return;
    }
    PrintSdrRepository(IpmiComm);
}
