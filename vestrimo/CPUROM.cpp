// Processor information ROM parser: area location, the field tables of the data format
// revisions below 5 and of revision 5, and the description file lines.
#include "CPUROM.h"

#include <cstdio>
#include <cstring>

#include "STRTRIM.h"

namespace {

using F = CPUROM_FIELD;

// "%u " followed by the degree sign of code page 437.
#define DEGREES "\xF8" "C"

// Indexed by a Choice value masked to two bits, so each such table needs exactly four texts.
const char* const kMultiprocessorR4[] = {"UP", "DP", "RSVD", "MP"};
const char* const kMultiprocessorR5[] = {"SingleSocket", "Scalable2Socket", "Scalable4Socket", "Scalable8Socket"};

// Offsets count from the ROM's first byte; bytes 3 to 10 hold the offsets of areas 1 to 8, read by
// pArea as Data[2 + area], and byte 13 is the header's checksum in its 14 bytes.
constexpr F kHeader[] = {
    {"DataFormatRevision", 0, F::Byte, 0, 0, "0x%02X", nullptr},
    {"EEPROMSize", 1, F::Word, 0, 0, "%u", nullptr},
    {"ProcessorDataAddress", 3, F::Byte, 0, 0, "0x%02X", nullptr},
    {"ProcessorCoreDataAddress", 4, F::Byte, 0, 0, "0x%02X", nullptr},
    {"ProcessorUncoreDataAddress", 5, F::Byte, 0, 0, "0x%02X", nullptr},
    {"PackageDataAddress", 6, F::Byte, 0, 0, "0x%02X", nullptr},
    {"PartNumberDataAddress", 7, F::Byte, 0, 0, "0x%02X", nullptr},
    {"ThermalReferenceDataAddress", 8, F::Byte, 0, 0, "0x%02X", nullptr},
    {"FeatureDataAddress", 9, F::Byte, 0, 0, "0x%02X", nullptr},
    {"OtherDataAddress", 10, F::Byte, 0, 0, "0x%02X", nullptr},
};

// Revisions below 5.
constexpr F kProcessorDataR4[] = {
    {"SSpec_QDFNumber", 0, F::Text, 0, 6, nullptr, nullptr},
    {"Sample_Production", 6, F::Bits, 0, 0x03, "%u", nullptr},
};
// Byte 0 = 0x1A with byte 1 = 0xC5 gives type (0x1A >> 6) & 3 = 0, family (0x1A >> 2) & 0xF = 6,
// and model 4 x (0x1A & 3) + (0xC5 >> 6) = 4 x 2 + 3 = 11, printed 0xB.
constexpr F kProcessorCoreDataR4[] = {
    {"ProcessorCoreType", 0, F::Bits, 6, 0x03, "%u", nullptr},
    {"ProcessorCoreFamily", 0, F::Bits, 2, 0x0F, "0x%X", nullptr},
    {"ProcessorCoreModel", 0, F::Split, 0, 0x03, "0x%X", nullptr},
    {"ProcessorCoreStepping", 1, F::Bits, 2, 0x0F, "0x%X", nullptr},
    {"ExtendedFamily", 2, F::Split, 0, 0x3F, "0x%X", nullptr},
    {"ExtendedModel", 3, F::Bits, 2, 0x0F, "0x%X", nullptr},
    {"FrontSideBusSpeed", 4, F::Word, 0, 0, "%u MHz", nullptr},
    {"MultiprocessorSupport", 6, F::Choice, 6, 0x03, nullptr, kMultiprocessorR4},
    {"MaximumCoreFrequency", 7, F::Word, 0, 0, "%u MHz", nullptr},
    {"MaximumCoreVID", 9, F::Word, 0, 0, "%u mV", nullptr},
    {"MinimumCoreVoltage", 11, F::Word, 0, 0, "%u mV", nullptr},
    {"TCASEMaximum", 13, F::Byte, 0, 0, "%u " DEGREES, nullptr},
};
constexpr F kProcessorUncoreDataR4[] = {
    {"L2CacheSize", 2, F::Word, 0, 0, "%u kB", nullptr},
    {"L3CacheSize", 4, F::Word, 0, 0, "%u kB", nullptr},
    {"MaximumCacheVID", 6, F::Word, 0, 0, "%u mV", nullptr},
    {"MinimumCacheVoltage", 8, F::Word, 0, 0, "%u mV", nullptr},
};
constexpr F kPackageDataR4[] = {
    {"PackageRevision", 0, F::Text, 0, 4, nullptr, nullptr},
};
// The signature takes bytes 21 to 28, eight bytes read as two big-endian numbers.
constexpr F kPartNumberDataR4[] = {
    {"ProcessorPartNumber", 0, F::Text, 0, 7, nullptr, nullptr},
    {"BOMID", 7, F::Text, 0, 14, nullptr, nullptr},
    {"ProcessorSerialElectronicSignature", 21, F::Signature, 0, 0, "0x%08lX%08lX", nullptr},
};
constexpr F kThermalReferenceDataR4[] = {
    {"ThermalReferenceByte", 0, F::Byte, 0, 0, "0x%02X", nullptr},
};
// Byte 5 holds two counts: 0x1A gives 0x1A & 3 = 2 threads per core and (0x1A >> 2) & 0x3F = 6
// cores.
constexpr F kFeatureDataR4[] = {
    {"ProcessorCoreFeatureFlags", 0, F::Long, 0, 0, "0x%08lX", nullptr},
    {"ProcessorFeatureFlags", 4, F::Byte, 0, 0, "0x%02X", nullptr},
    {"NumberOfThreadsPerCore", 5, F::Bits, 0, 0x03, "%u", nullptr},
    {"NumberOfCores", 5, F::Bits, 2, 0x3F, "%u", nullptr},
    {"AdditionalProcessorFeatureFlags", 6, F::Byte, 0, 0, "0x%02X", nullptr},
    {"MeasurementCorrectionFactor", 7, F::Byte, 0, 0, "0x%02X", nullptr},
    {"TemperatureTarget", 8, F::Byte, 0, 0, "0x%02X", nullptr},
};

// Revision 5: values printed with "%X" show the digits of the stored number.
constexpr F kProcessorDataR5[] = {
    {"SSpec_QDFNumber", 0, F::Text, 0, 6, nullptr, nullptr},
    {"Sample_Production", 6, F::Bits, 0, 0x03, "%u", nullptr},
    {"NumberOfThreadsPerCore", 7, F::Bits, 0, 0x03, "%u", nullptr},
    {"NumberOfCores", 7, F::Bits, 2, 0x3F, "%u", nullptr},
    {"SystemBusSpeed", 8, F::Word, 0, 0, "%X MHz", nullptr},
};
// Type and family share byte 0: 0x16 gives type (0x16 >> 4) & 1 = 1 and family 0x16 & 0xF = 6,
// printed 0x6.
constexpr F kProcessorCoreDataR5[] = {
    {"ProcessorType", 0, F::Bits, 4, 0x01, "%u", nullptr},
    {"ProcessorFamily", 0, F::Bits, 0, 0x0F, "0x%X", nullptr},
    {"ProcessorModel", 1, F::Bits, 4, 0x0F, "0x%X", nullptr},
    {"ProcessorStepping", 1, F::Bits, 0, 0x0F, "0x%X", nullptr},
    {"MaximumP1CoreFrequency", 4, F::Word, 0, 0, "%X MHz", nullptr},
    {"MaximumP0CoreFrequency", 6, F::Word, 0, 0, "%X MHz", nullptr},
    {"MaximumCoreVID", 8, F::Word, 0, 0, "%X mV", nullptr},
    {"MinimumCoreVID", 10, F::Word, 0, 0, "%X mV", nullptr},
    {"CoreVoltageToleranceHigh", 12, F::Byte, 0, 0, "%X mV", nullptr},
    {"CoreVoltageToleranceLow", 13, F::Byte, 0, 0, "%X mV", nullptr},
};
// Bytes 17 to 20 carry no field; the fields resume at 21, and the checksum of this 34-byte area is
// byte 33.
constexpr F kProcessorUncoreDataR5[] = {
    {"MaximumIntelQPITransferRate", 0, F::Word, 0, 0, "%X MHz", nullptr},
    {"MinimumIntelQPITransferRate", 2, F::Word, 0, 0, "%X MHz", nullptr},
    {"IntelQPIVersionNumber", 4, F::Text, 0, 4, nullptr, nullptr},
    {"LTSX", 8, F::Bits, 0, 0x03, "%u", nullptr},
    {"MaximumIntelSMITransferRate", 9, F::Word, 0, 0, "%X MHz", nullptr},
    {"MinimumIntelSMITransferRate", 11, F::Word, 0, 0, "%X MHz", nullptr},
    {"VIO_VID", 13, F::Word, 0, 0, "%X mV", nullptr},
    {"VIOVoltageToleranceHigh", 15, F::Byte, 0, 0, "%X mV", nullptr},
    {"VIOVoltageToleranceLow", 16, F::Byte, 0, 0, "%X mV", nullptr},
    {"L2CacheSize", 21, F::Word, 0, 0, "%u kB", nullptr},
    {"L3CacheSize", 23, F::Word, 0, 0, "%u kB", nullptr},
    {"CacheVoltageID", 25, F::Word, 0, 0, "%X mV", nullptr},
    {"CacheVoltageToleranceHigh", 27, F::Byte, 0, 0, "%X mV", nullptr},
    {"CacheVoltageToleranceLow", 28, F::Byte, 0, 0, "%X mV", nullptr},
};
constexpr F kPackageDataR5[] = {
    {"PackageRevision", 0, F::Text, 0, 4, nullptr, nullptr},
    {"SubstrateRevisionSoftwareID", 4, F::Byte, 0, 0, "0x%02X", nullptr},
};
constexpr F kPartNumberDataR5[] = {
    {"ProcessorFamilyNumber", 0, F::Text, 0, 7, nullptr, nullptr},
    {"ProcessorSKUNumber", 7, F::Text, 0, 8, nullptr, nullptr},
};
constexpr F kThermalReferenceDataR5[] = {
    {"ThermalertUpperThreshold", 0, F::Byte, 0, 0, "%u", nullptr},
    {"ThermalCalibrationOffset", 1, F::Byte, 0, 0, "%u", nullptr},
    {"TCASEMaximum", 2, F::Byte, 0, 0, "%02X " DEGREES, nullptr},
    {"ThermalDesignPower", 3, F::Word, 0, 0, "%X W", nullptr},
};
constexpr F kFeatureDataR5[] = {
    {"ProcessorCoreFeatureFlags", 0, F::Long, 0, 0, "0x%08lX", nullptr},
    {"ProcessorFeatureFlags", 4, F::Byte, 0, 0, "0x%02X", nullptr},
    {"AdditionalProcessorFeatureFlags", 5, F::Byte, 0, 0, "0x%02X", nullptr},
    {"MultiprocessorSupport", 6, F::Choice, 0, 0x03, nullptr, kMultiprocessorR5},
    {"TapChainDeviceCount", 7, F::Byte, 0, 0, "%u", nullptr},
};
// At revision 5 the signature has an area of its own: 8 bytes plus the checksum.
constexpr F kOtherDataR5[] = {
    {"ProcessorSerialElectronicSignature", 0, F::Signature, 0, 0, "0x%08lX%08lX", nullptr},
};

// One area class: its table, its size in bytes (checksum last) and its value buffer.
struct AreaClass {
    const F* fields;
    uint16_t count;
    // Bytes in the area, checksum included; 0 makes the area absent to View and to both checksums.
    uint16_t size;
    // Where the class's sFieldValue writes its text; both revisions' header classes share
    // gHeaderText.
    char* buffer;
};

// Takes the element count from the array's type, so the count follows any change to the table.
template <size_t N>
constexpr uint16_t CountOf(const F (&)[N])
{
    return uint16_t(N);
}

// Value text of the header class at every revision, since its layout does not change.
char gHeaderText[CPUROM_AREA::kValueSize];
// One value buffer per revision index (0 below 5, 1 at 5) and area number.
char gAreaTexts[2][CPUROM::kAreas][CPUROM_AREA::kValueSize];

// Supplies the count from the table and the buffer from gAreaTexts; revision and area must match
// the row and column the entry stands in.
#define AREA(table, size, revision, area) {table, CountOf(table), size, gAreaTexts[revision][area]}

// Area 0 is the header at both revisions; below 5 the other-data area has neither size nor fields.
const AreaClass kClasses[2][CPUROM::kAreas] = {
    {
        {kHeader, CountOf(kHeader), 14, gHeaderText},
        AREA(kProcessorDataR4, 8, 0, 1),
        AREA(kProcessorCoreDataR4, 15, 0, 2),
        AREA(kProcessorUncoreDataR4, 13, 0, 3),
        AREA(kPackageDataR4, 6, 0, 4),
        AREA(kPartNumberDataR4, 56, 0, 5),
        AREA(kThermalReferenceDataR4, 4, 0, 6),
        AREA(kFeatureDataR4, 12, 0, 7),
        {nullptr, 0, 0, nullptr},
    },
    {
        {kHeader, CountOf(kHeader), 14, gHeaderText},
        AREA(kProcessorDataR5, 13, 1, 1),
        AREA(kProcessorCoreDataR5, 15, 1, 2),
        AREA(kProcessorUncoreDataR5, 34, 1, 3),
        AREA(kPackageDataR5, 8, 1, 4),
        AREA(kPartNumberDataR5, 18, 1, 5),
        AREA(kThermalReferenceDataR5, 6, 1, 6),
        AREA(kFeatureDataR5, 11, 1, 7),
        AREA(kOtherDataR5, 9, 1, 8),
    },
};

// Printed as the comment line before each area's keys, in area order 0 to 8.
const char* const kAreaNames[CPUROM::kAreas] = {
    "HEADER",           "PROCESSOR_DATA",   "PROCESSOR_CORE_DATA", "PROCESSOR_UNCORE_DATA", "PACKAGE_DATA",
    "PART_NUMBER_DATA", "THERMAL_REF_DATA", "FEATURE_DATA",        "OTHER_DATA",
};

// Most significant byte first: 0x01 0xF4 gives 500.
unsigned Be16(const uint8_t* p)
{
    return unsigned(p[0]) << 8 | p[1];
}

// Each byte is widened to unsigned long before shifting, so a first byte of 0x80 or more cannot
// overflow int; 0x12 0x34 0x56 0x78 gives 0x12345678.
unsigned long Be32(const uint8_t* p)
{
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

}  // namespace

// Null for an index past the table, which is every index of a view without fields.
const char* CPUROM_AREA::sFieldName(uint16_t field) const
{
    return field < Count ? Fields[field].name : nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Formats into the class's own buffer and returns it, so the text lasts until the next value of
// the same class; Choice instead returns a table text, and an index past the table gives null.
const char* CPUROM_AREA::sFieldValue(uint16_t field) const
{
    if (field >= Count)
        return nullptr;
    const F& f = Fields[field];
    // Field offsets count from the area's first byte; pArea has checked that the area's Size bytes
    // lie inside the data.
    const uint8_t* p = Area + f.offset;
    switch (f.kind) {
    case F::Byte:
        snprintf(Buffer, kValueSize, f.format, unsigned(p[0]));
        break;
    case F::Word:
        snprintf(Buffer, kValueSize, f.format, Be16(p));
        break;
    case F::Long:
        snprintf(Buffer, kValueSize, f.format, Be32(p));
        break;
    case F::Bits:
        snprintf(Buffer, kValueSize, f.format, unsigned(p[0] >> f.shift & f.mask));
        break;
    case F::Split:
        snprintf(Buffer, kValueSize, f.format, 4 * unsigned(p[0] & f.mask) + (p[1] >> 6));
        break;
    case F::Signature:
        snprintf(Buffer, kValueSize, f.format, Be32(p), Be32(p + 4));
        break;
    case F::Choice:
        // The table text comes back directly and the buffer is not touched; a mask of 3 keeps the
        // index within the four texts.
        return f.texts[p[0] >> f.shift & f.mask];
    case F::Text: {
        // Up to the width or a NUL; line ends, quotes and bytes outside ASCII would break the
        // quoted key line, so they are shown as '_'.
        char text[kValueSize / 2];
        strtrim(text, const_cast<char*>(reinterpret_cast<const char*>(p)), f.mask, 0);
        snprintf(Buffer, kValueSize, "\"%s\"", text);
        break;
    }
    }
    return Buffer;
}
#pragma GCC diagnostic pop

// Keeps only the pointer and length; a failed call also drops the ROM of any earlier call, so
// every area then reads as absent.
int CPUROM::ScanData(const uint8_t* data, uint16_t length)
{
    if (data == nullptr || length < kHeaderSize) {
        Data = nullptr;
        Length = 0;
        return -1;
    }
    Data = data;
    Length = length;
    return 0;
}

const char* CPUROM::sArea(uint16_t area)
{
    return area < kAreas ? kAreaNames[area] : "?";
}

uint16_t CPUROM::Size(uint16_t area) const
{
    // Revisions 0 to 4 share the first table set and revision 5 uses the second; above 5 no area
    // has a size.
    if (Data == nullptr || area >= kAreas || Data[0] > 5)
        return 0;
    return kClasses[Data[0] == 5][area].size;
}

const uint8_t* CPUROM::pArea(uint16_t area) const
{
    if (Data == nullptr || area >= kAreas)
        return nullptr;
    // The header always starts at the first byte, and ScanData has made sure its 14 bytes are
    // there.
    if (area == 0)
        return Data;
    // Offset 0 marks the area absent. Example: Data[3] = 0x0E at revision 5 puts area 1 at bytes
    // 14 to 26, so Length must be at least 14 + 13 = 27.
    const unsigned offset = Data[2 + area];
    if (offset == 0 || offset + Size(area) > Length)
        return nullptr;
    return Data + offset;
}

int CPUROM::Checksum(uint16_t area) const
{
    const uint8_t* p = pArea(area);
    const uint16_t size = Size(area);
    if (p == nullptr || size == 0)
        return -1;
    // The stored checksum is the area's last byte.
    return p[size - 1];
}

int CPUROM::CalculatedChecksum(uint16_t area) const
{
    const uint8_t* p = pArea(area);
    const uint16_t size = Size(area);
    if (p == nullptr || size == 0)
        return -1;
    unsigned sum = 0;
    // Adds every byte but the checksum; the result is the byte that brings the total to a multiple
    // of 256. A sum of 0x1F3 gives 0x100 - 0xF3 = 0x0D; a sum ending in 0x00 gives 0x100, which
    // the cast turns into 0.
    for (uint16_t i = 0; i + 1 < size; ++i)
        sum += p[i];
    return uint8_t(0x100 - (sum & 0xFF));
}

// Every failure gives a view with no fields and no buffer, whose count of 0 the callers take as an
// absent area.
CPUROM_AREA CPUROM::View(uint16_t area) const
{
    const uint8_t* p = pArea(area);
    if (p == nullptr || Size(area) == 0)
        return CPUROM_AREA(nullptr, 0, nullptr, nullptr);
    const AreaClass& c = kClasses[Data[0] == 5][area];
    return CPUROM_AREA(c.fields, c.count, c.buffer, p);
}

uint16_t CPUROM::NumberOfFields(uint16_t area) const
{
    const uint16_t own = View(area).NumberOfFields();
    // One more than the table for the checksum field, always last; an absent area stays at 0
    // instead of showing a lone checksum.
    return own == 0 ? 0 : own + 1;
}

const char* CPUROM::sFieldName(uint16_t area, uint16_t field) const
{
    const uint16_t count = NumberOfFields(area);
    if (field >= count)
        return nullptr;
    // The last index names the checksum field; earlier ones come from the area's table.
    return field + 1 == count ? "Checksum" : View(area).sFieldName(field);
}

const char* CPUROM::sFieldValue(uint16_t area, uint16_t field) const
{
    // One static buffer shared by every area and every CPUROM object, overwritten by the next
    // checksum value.
    static char checksumText[16];
    const uint16_t count = NumberOfFields(area);
    if (field >= count)
        return nullptr;
    if (field + 1 < count)
        return View(area).sFieldValue(field);
    // Stored byte first, computed second, e.g. "0x0D,0x0D" when they agree; a non-zero field count
    // has already ruled out the -1 results.
    snprintf(checksumText, sizeof checksumText, "0x%02X,0x%02X", unsigned(Checksum(area) & 0xFF),
             unsigned(CalculatedChecksum(area) & 0xFF));
    return checksumText;
}

// Replaces any ROM held before with these bytes, then writes areas 0 to 8 in order.
void CPUROM::SCD(FILE* file, uint16_t instance, const uint8_t* data, uint16_t length)
{
    // Too little data writes nothing, not even the closing blank line.
    if (ScanData(data, length) != 0)
        return;
    for (uint16_t area = 0; area < kAreas; ++area) {
        const uint16_t count = NumberOfFields(area);
        for (uint16_t field = 0; field < count; ++field) {
            // The area's name line comes only before its first key, so an absent area leaves
            // nothing in the file.
            if (field == 0)
                fprintf(file, "  ; %s\n", sArea(area));
            // Each key is the field name, a dot and the instance, e.g. "    EEPROMSize.0=256".
            fprintf(file, "    %s.%u=%s\n", sFieldName(area, field), unsigned(instance), sFieldValue(area, field));
        }
    }
    // A blank line closes this instance's block.
    fprintf(file, "\n");
}
