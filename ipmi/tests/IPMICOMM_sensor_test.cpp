// Sensor states, raw value conversion, thresholds and re-arm points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "testing/ScriptedTransport.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Sensor/event net function 04h shifted left two bits. The low two bits take the owner's LUN, as
// GoesWithTheOwnerLun shows with 10h | 02h.
constexpr uint16_t kSensorNetFn = 0x10;
// The number given to every sensor record built below and expected in each request for one.
constexpr uint8_t kSensorNumber = 0x21;

// The cases check y = (M x + B 10^k1) 10^k2, with M and B as 10-bit signed values and both
// exponents as 4-bit signed values.
struct Factors {
    unsigned format = 0;  // analog data format, sensor units 1 bits 7-6
    int m = 1;
    int b = 0;
    int k1 = 0;  // B exponent
    int k2 = 0;  // result exponent
    // Byte 23. In these cases, 07h gives a reciprocal, 70h and above means non-linear, and other
    // values are refused.
    uint8_t linearization = 0;
};

// A full threshold sensor record at the BMC with the given conversion factors.
IPMI_SDR Full(const Factors& f = {})
{
    IPMI_SDR s{};
    // Offsets in the full record: 2 version, 3 type, 4 length, 5 owner, 7 number, 13 event/reading
    // type (01h, threshold), 20 units 1, 23 linearization, 24-27 M and B, and 29 the exponents.
    s.Bytes[2] = 0x51;
    s.Bytes[3] = IPMI_SDR::FullSensor;
    s.Bytes[4] = 59;
    s.Bytes[5] = 0x20;
    s.Bytes[7] = kSensorNumber;
    s.Bytes[13] = 0x01;
    s.Bytes[20] = uint8_t(f.format << 6);
    s.Bytes[23] = f.linearization;
    s.Bytes[24] = uint8_t(f.m);
    // Bits 9-8 of M go to bits 7-6. For m = 511, 127 & C0h = 40h with low byte FFh, which gives
    // 1FFh. For m = -512, -128 & C0h = 80h with low byte 00h, which gives 200h, or -512 in 10
    // bits.
    s.Bytes[25] = uint8_t((f.m >> 2) & 0xC0);
    s.Bytes[26] = uint8_t(f.b);
    s.Bytes[27] = uint8_t((f.b >> 2) & 0xC0);
    // Each exponent keeps its low four bits in two's complement: k2 = -1 with k1 = -1 gives FFh,
    // and k2 = -8 gives 8xh.
    s.Bytes[29] = uint8_t((f.k2 & 0x0F) << 4 | (f.k1 & 0x0F));
    return s;
}

// A compact record carries no conversion factors. Only version, type, owner, number and
// event/reading type are set.
IPMI_SDR Compact(uint8_t eventType)
{
    IPMI_SDR s{};
    s.Bytes[2] = 0x51;
    s.Bytes[3] = IPMI_SDR::CompactSensor;
    s.Bytes[5] = 0x20;
    s.Bytes[7] = kSensorNumber;
    s.Bytes[13] = eventType;
    return s;
}

// Puts the given slots into the command layer's table.
void SetTable(CIPMI_COMM& comm, const std::vector<IPMI_SDR>& slots)
{
    // Count and capacity both equal the number of slots. The records are copied, so a test passes
    // a pointer into comm.Sdr, not into the vector.
    comm.Sdr.reset(new IPMI_SDR[slots.size()]);
    for (size_t i = 0; i < slots.size(); ++i) comm.Sdr[i] = slots[i];
    comm.SdrCount = uint16_t(slots.size());
    comm.SdrCapacity = uint32_t(slots.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Conversion

struct ConversionCase {
    // One ConvertRawValue case: the record, the raw byte, the scripted factors reply and its code,
    // and the value and result expected.
    const char* name;
    IPMI_SDR record;
    uint8_t raw;
    Bytes factorsReply;  // Get Sensor Reading Factors answer, for non-linear sensors
    uint16_t factorsResult;
    long double value;   // kNoValue: no value
    uint16_t result;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};
// Lets gtest print a case by its name.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Conversion, ConvertsRawReadings)
{
    const ConversionCase& c = GetParam();
    ScriptedTransport t;
    // Mirrors the rule under test. Only a full record whose linearization (low seven bits of byte
    // 23) is 70h or more asks for Get Sensor Reading Factors (23h), sending the sensor number and
    // the raw reading.
    if ((c.record.Bytes[23] & 0x7F) >= 0x70 && c.record.Bytes[3] == IPMI_SDR::FullSensor) {
        t.Expect(kSensorNetFn, 0x23, {kSensorNumber, c.raw}, c.factorsResult, c.factorsReply);
    }
    CIPMI_COMM comm(t);
    IPMI_SDR record = c.record;
    long double value = 0;
    EXPECT_EQ(c.result, comm.ConvertRawValue(&record, c.raw, &value));
    if (c.value == kNoValue) {
        EXPECT_EQ(kNoValue, value);
    } else {
        // Powers of ten such as 10^-1 are not exact, so values are compared within 1e-12 plus
        // 1e-15 of their size.
        EXPECT_NEAR(double(c.value), double(value), 1e-12 + std::fabs(double(c.value)) * 1e-15);
    }
    EXPECT_TRUE(t.Script.empty());
}

Factors With(unsigned format, int m, int b, int k1, int k2, uint8_t linearization)
{
    Factors f;
    f.format = format;
    f.m = m;
    f.b = b;
    f.k1 = k1;
    f.k2 = k2;
    f.linearization = linearization;
    return f;
}

// Format 1 is ones' complement (80h = -127, FFh = -0 = 0), 2 is two's complement, and 3 has no
// numeric reading. For BWithNegativeExponents, (2 x 10 + 5 x 10^-1) x 10^-1 = 2.05, and for
// MostNegativeB, 12 - 512 = -500. Linearization 07h gives 1/x, with 0 kept at 0. The factors reply
// holds M = 2, B = 1 and a last byte of 0Fh (B exponent -1), so 2 x 10 + 0.1 = 20.1 and the
// record's 99s go unused.
INSTANTIATE_TEST_SUITE_P(
    Sensors, Conversion,
    ::testing::Values(
        ConversionCase{"Unsigned", Full(), 25, {}, 0, 25, 0},
        ConversionCase{"UnsignedTop", Full(), 0xFF, {}, 0, 255, 0},
        ConversionCase{"NegativeResultExponent", Full(With(0, 1, 0, 0, -1, 0)), 25, {}, 0, 2.5L, 0},
        ConversionCase{"SmallestResultExponent", Full(With(0, 1, 0, 0, -8, 0)), 3, {}, 0, 3e-8L, 0},
        ConversionCase{"LargestResultExponent", Full(With(0, 1, 0, 0, 7, 0)), 3, {}, 0, 3e7L, 0},
        ConversionCase{"OnesComplementMinus127", Full(With(1, 1, 0, 0, 0, 0)), 0x80, {}, 0, -127, 0},
        ConversionCase{"OnesComplementMinusZero", Full(With(1, 1, 0, 0, 0, 0)), 0xFF, {}, 0, 0, 0},
        ConversionCase{"OnesComplementPositive", Full(With(1, 1, 0, 0, 0, 0)), 0x7F, {}, 0, 127, 0},
        ConversionCase{"TwosComplementMinus128", Full(With(2, 1, 0, 0, 0, 0)), 0x80, {}, 0, -128, 0},
        ConversionCase{"TwosComplementMinus1", Full(With(2, 1, 0, 0, 0, 0)), 0xFF, {}, 0, -1, 0},
        ConversionCase{"MostNegativeM", Full(With(0, -512, 0, 0, 0, 0)), 2, {}, 0, -1024, 0},
        ConversionCase{"LargestM", Full(With(0, 511, 0, 0, 0, 0)), 2, {}, 0, 1022, 0},
        ConversionCase{"MinusOneM", Full(With(0, -1, 0, 0, 0, 0)), 7, {}, 0, -7, 0},
        ConversionCase{"NegativeBWithExponent", Full(With(0, 0, -3, 2, 0, 0)), 9, {}, 0, -300, 0},
        ConversionCase{"MostNegativeB", Full(With(0, 1, -512, 0, 0, 0)), 12, {}, 0, -500, 0},
        ConversionCase{"BWithNegativeExponents", Full(With(0, 2, 5, -1, -1, 0)), 10, {}, 0, 2.05L, 0},
        ConversionCase{"Reciprocal", Full(With(0, 1, 0, 0, 0, 0x07)), 4, {}, 0, 0.25L, 0},
        ConversionCase{"ReciprocalOfZeroStaysZero", Full(With(0, 1, 0, 0, 0, 0x07)), 0, {}, 0, 0, 0},
        ConversionCase{"OtherLinearizationRefused", Full(With(0, 1, 0, 0, 0, 0x01)), 25, {}, 0, kNoValue, 0x7001},
        ConversionCase{"NoNumericReading", Full(With(3, 1, 0, 0, 0, 0)), 25, {}, 0, kNoValue, 0},
        ConversionCase{"CompactHasNoValue", Compact(0x01), 25, {}, 0, kNoValue, 0},
        ConversionCase{"NonLinearTakesReadingFactors", Full(With(0, 99, 99, 0, 0, 0x70)), 10,
                       {0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x0F}, 0, 20.1L, 0},
        ConversionCase{"NonLinearFactorsFailure", Full(With(0, 1, 0, 0, 0, 0x7F)), 10, {}, 0x1CB, kNoValue, 0x1CB},
        ConversionCase{"NonLinearShortFactors", Full(With(0, 1, 0, 0, 0, 0x70)), 10, {0x00, 0x02}, 0, kNoValue,
                       IPMI_ERR_SHORT_RESPONSE}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Reading states

struct ReadingCase {
    const char* name;
    IPMI_SDR record;
    uint16_t transportResult;
    Bytes reply;
    uint16_t result;
    uint16_t status;
    long double value;
};

class Reading : public ::testing::TestWithParam<ReadingCase> {};
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

// A 1CBh answer is not returned but becomes state 8005h. A transport failure such as 24 is
// returned, with state 8000h.
TEST_P(Reading, ClassifiesTheAnswer)
{
    const ReadingCase& c = GetParam();
    ScriptedTransport t;
    CountingSleep sleep;
    // Only a sensor record sends Get Sensor Reading (2Dh), so the NotASensorRecord case scripts
    // nothing and gets 7001h.
    if (c.record.IsSensor()) {
        t.Expect(kSensorNetFn, 0x2D, {kSensorNumber}, c.transportResult, c.reply);
    }
    CIPMI_COMM comm(t);
    IPMI_SDR record = c.record;
    uint16_t status = 0;
    long double value = 0;
    EXPECT_EQ(c.result, comm.GetSensorReading(&record, &status, &value));
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.value, value);
    EXPECT_TRUE(t.Script.empty());
}

// Sets the owner LUN byte (6) on a copy of the record.
IPMI_SDR OnLun(IPMI_SDR s, uint8_t lun)
{
    s.Bytes[6] = lun;
    return s;
}

// A value needs bit 6 of reply byte 1: 80h gives 8002h, and 60h (bit 5 set) gives 8006h, even with
// threshold bits set. Byte 2's bits (0 LNC, 1 LC, 2 LNR, 3 UNC, 4 UC, 5 UNR) are ranked UNR, LNR,
// UC, LC, UNC, LNC, so 24h gives 8011h and 1Eh gives 8012h. Discrete states put byte 3 over byte
// 2, and FFh there becomes 7Fh.
INSTANTIATE_TEST_SUITE_P(
    Sensors, Reading,
    ::testing::Values(
        ReadingCase{"WithinThresholds", Full(), 0, {45, 0xC0, 0x00, 0x00}, 0, 0x8010, 45},
        ReadingCase{"ScanningDisabledDespiteThresholdBits", Full(), 0, {45, 0x80, 0x3F, 0x00}, 0, 0x8002, kNoValue},
        ReadingCase{"ReadingUnavailable", Full(), 0, {45, 0x60, 0x00, 0x00}, 0, 0x8006, kNoValue},
        ReadingCase{"UpperNonRecoverableBeforeLower", Full(), 0, {45, 0x40, 0x24}, 0, 0x8011, 45},
        ReadingCase{"LowerNonRecoverableBeforeCritical", Full(), 0, {45, 0x40, 0x1E}, 0, 0x8012, 45},
        ReadingCase{"UpperCriticalBeforeLowerCritical", Full(), 0, {45, 0x40, 0x1A}, 0, 0x8013, 45},
        ReadingCase{"LowerCriticalBeforeNonCritical", Full(), 0, {45, 0x40, 0x0A}, 0, 0x8014, 45},
        ReadingCase{"UpperNonCritical", Full(), 0, {45, 0x40, 0x09}, 0, 0x8015, 45},
        ReadingCase{"LowerNonCritical", Full(), 0, {45, 0x40, 0x01}, 0, 0x8016, 45},
        ReadingCase{"DiscreteStateBits", Compact(0x6F), 0, {0, 0x40, 0x01, 0xFF}, 0, 0x7F01, kNoValue},
        ReadingCase{"DiscreteThreeBytesGiveBitsZeroToSeven", Compact(0x6F), 0, {0, 0x40, 0x85}, 0, 0x0085,
                    kNoValue},
        ReadingCase{"MissingStateBytesCountAsZero", Compact(0x6F), 0, {0, 0x40}, 0, 0x0000, kNoValue},
        ReadingCase{"CompletionCodeIsNoResponse", Full(), 0x1CB, {}, 0, 0x8005, kNoValue},
        ReadingCase{"TransportFailureIsReturned", Full(), 24, {}, 24, 0x8000, kNoValue},
        ReadingCase{"NotASensorRecord", IPMI_SDR{{0, 0, 0x51, 0x11}}, 0, {}, 0x7001, 0x8000, kNoValue}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// Owner LUN 2 from record byte 6 goes into the low bits of the net function: 10h | 02h = 12h.
TEST(ReadingRequest, GoesWithTheOwnerLun)
{
    ScriptedTransport t;
    t.Expect(kSensorNetFn | 0x02, 0x2D, {kSensorNumber}, 0, {45, 0xC0, 0, 0});
    CIPMI_COMM comm(t);
    IPMI_SDR record = OnLun(Full(), 0x02);
    uint16_t status;
    long double value;
    EXPECT_EQ(0, comm.GetSensorReading(&record, &status, &value));
    EXPECT_EQ(0x8010, status);
}

// ---------------------------------------------------------------------------------------------
// Entity presence

struct PresenceCase {
    const char* name;
    uint8_t eventType;
    uint8_t state;      // state byte of the presence sensor
    uint16_t status;    // expected state of the dependent sensor
};

class EntityPresence : public ::testing::TestWithParam<PresenceCase> {};
void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

// The dependent record has entity 1Fh/01h and bit 7 of byte 11 set. The presence sensor of that
// entity (type 25h, number 30h) is read first, and unless it reports present, the dependent sensor
// is never read and gets no value. A presence record of instance 02h sits before it in the table.
TEST_P(EntityPresence, DecidesBeforeTheSensorIsRead)
{
    const PresenceCase& c = GetParam();
    IPMI_SDR dependent = Full();
    dependent.Bytes[8] = 0x1F;
    dependent.Bytes[9] = 0x01;
    dependent.Bytes[11] = 0x80;
    IPMI_SDR presence = Compact(c.eventType);
    presence.Bytes[7] = 0x30;
    presence.Bytes[8] = 0x1F;
    presence.Bytes[9] = 0x01;
    presence.Bytes[12] = 0x25;
    IPMI_SDR otherEntity = presence;
    otherEntity.Bytes[9] = 0x02;

    ScriptedTransport t;
    t.Expect(kSensorNetFn, 0x2D, {0x30}, 0, {0, 0x40, c.state});
    // Only a present entity leads to the second Get Sensor Reading, which is for the dependent
    // sensor itself.
    const bool read = c.status == 0x8010;
    if (read) {
        t.Expect(kSensorNetFn, 0x2D, {kSensorNumber}, 0, {45, 0xC0, 0});
    }
    CIPMI_COMM comm(t);
    SetTable(comm, {dependent, otherEntity, presence});
    uint16_t status;
    long double value;
    EXPECT_EQ(0, comm.GetSensorReading(&comm.Sdr[0], &status, &value));
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(read ? 45 : kNoValue, value);
    EXPECT_TRUE(t.Script.empty());
}

// For type 08h, bit 0 is absent and bit 1 is present. For type 09h, 01h gives disabled. For 6Fh,
// bit 0 is present, bit 1 absent and bit 2 disabled: absent outranks present (03h), disabled
// outranks both (05h), and a clear present bit counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Sensors, EntityPresence,
    ::testing::Values(PresenceCase{"DeviceAbsent", 0x08, 0x01, 0x8003},
                      PresenceCase{"DevicePresent", 0x08, 0x02, 0x8010},
                      PresenceCase{"DeviceDisabled", 0x09, 0x01, 0x8004},
                      PresenceCase{"SpecificPresentBitClear", 0x6F, 0x00, 0x8003},
                      PresenceCase{"SpecificAbsentBit", 0x6F, 0x03, 0x8003},
                      PresenceCase{"SpecificDisabledWins", 0x6F, 0x05, 0x8004},
                      PresenceCase{"SpecificPresent", 0x6F, 0x01, 0x8010}),
    [](const ::testing::TestParamInfo<PresenceCase>& info) { return std::string(info.param.name); });

// A failed presence read returns its code with 8000h. The same 1CBh on the sensor itself returns 0
// with 8005h.
TEST(EntityPresenceFailure, CompletionCodeOfThePresenceSensorIsReturned)
{
    IPMI_SDR dependent = Full();
    dependent.Bytes[11] = 0x80;
    IPMI_SDR presence = Compact(0x08);
    presence.Bytes[7] = 0x30;
    presence.Bytes[12] = 0x25;
    ScriptedTransport t;
    t.Expect(kSensorNetFn, 0x2D, {0x30}, 0x1CB);
    CIPMI_COMM comm(t);
    SetTable(comm, {dependent, presence});
    uint16_t status;
    long double value;
    EXPECT_EQ(0x1CB, comm.GetSensorReading(&comm.Sdr[0], &status, &value));
    EXPECT_EQ(0x8000, status);
}

// With no record of sensor type 05h the state is 8001h and no request is sent. With a compact one,
// the state bits of its reading (01h) become the status.
TEST(PhysicalSecurity, NoSensorOrItsState)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    SetTable(comm, {Full()});
    uint16_t status = 0;
    EXPECT_EQ(0, comm.GetPhysicalSecurity(&status));
    EXPECT_EQ(0x8001, status);

    IPMI_SDR intrusion = Compact(0x6F);
    intrusion.Bytes[12] = 0x05;
    SetTable(comm, {Full(), intrusion});
    t.Expect(kSensorNetFn, 0x2D, {kSensorNumber}, 0, {0, 0x40, 0x01, 0});
    EXPECT_EQ(0, comm.GetPhysicalSecurity(&status));
    EXPECT_EQ(0x0001, status);
}

// ---------------------------------------------------------------------------------------------
// Thresholds and re-arm points

// Record thresholds UNR..LNC 100, 95, 85, 3, 5, 10 (M = 1), hysteresis 2 / 2, events going high
// for the upper and going low for the lower thresholds.
IPMI_SDR ThresholdRecord(uint8_t access, uint8_t hysteresis, uint8_t readable)
{
    IPMI_SDR s = Full();
    // Byte 11 holds hysteresis support in bits 5-4 and threshold access in bits 3-2. Access 1 and
    // 2 ask the BMC, 3 takes record bytes 36-41, and 0 gives nothing. Hysteresis 1 and 2 ask the
    // BMC, 3 takes record bytes 42-43, and 0 gives none.
    s.Bytes[11] = uint8_t(hysteresis << 4 | access << 2);
    const uint32_t events = 0x0A80 | 0x0015;  // UNR, UC, UNC going high; LNR, LC, LNC going low
    s.Bytes[14] = uint8_t(events);
    s.Bytes[15] = uint8_t(events >> 8);
    // Byte 18 marks which thresholds are readable, from bit 0 (LNC) up to bit 5 (UNR).
    s.Bytes[18] = readable;
    // Record order is UNR, UC, UNC, LNR, LC, LNC, the same order the twelve outputs use for the
    // thresholds and then the re-arm points.
    const uint8_t raw[] = {100, 95, 85, 3, 5, 10};
    for (int i = 0; i < 6; ++i) s.Bytes[36 + i] = raw[i];
    s.Bytes[42] = 2;
    s.Bytes[43] = 2;
    return s;
}

// GetSensorThresholds fills twelve values: six thresholds, then their six re-arm points.
std::vector<long double> Read12(CIPMI_COMM& comm, IPMI_SDR record, uint16_t expectedResult)
{
    long double out[12];
    EXPECT_EQ(expectedResult, comm.GetSensorThresholds(&record, out));
    return std::vector<long double>(out, out + 12);
}

const long double N = kNoValue;

TEST(Thresholds, ReadableAccessTakesRecordValuesWhereTheBmcAnswersZero)
{
    ScriptedTransport t;
    // LNC, LC, LNR, UNC, UC, UNR: UC answered 0, UNR answered FFh.
    t.Expect(kSensorNetFn, 0x27, {kSensorNumber}, 0, {0x3F, 12, 6, 2, 80, 0, 0xFF});
    // Get Sensor Hysteresis sends the sensor number and FFh. The reply 0, 4 gives positive 0 and
    // negative 4, so upper re-arm points drop 3 (95 to 92) and lower ones rise 5 (2 to 7).
    t.Expect(kSensorNetFn, 0x25, {kSensorNumber, 0xFF}, 0, {0, 4});
    CIPMI_COMM comm(t);
    // Record marks only the lower thresholds and UNC readable.
    std::vector<long double> v = Read12(comm, ThresholdRecord(1, 1, 0x0F), 0);
    // UNR answered FFh and not marked readable: left out. Positive hysteresis from the record (2).
    std::vector<long double> expected = {N, 95, 80, 2, 6, 12, N, 92, 77, 7, 11, 17};
    EXPECT_EQ(expected, v);
    EXPECT_TRUE(t.Script.empty());
}

// Access 3 and hysteresis 3 need no request. Every value comes from the record, and each re-arm
// point lies 2 + 1 = 3 from its threshold.
TEST(Thresholds, FixedAccessAndHysteresisComeFromTheRecord)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    std::vector<long double> expected = {100, 95, 85, 3, 5, 10, 97, 92, 82, 6, 8, 13};
    EXPECT_EQ(expected, Read12(comm, ThresholdRecord(3, 3, 0x3F), 0));
}

TEST(Thresholds, NoAccessNoHysteresis)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    EXPECT_EQ(std::vector<long double>(12, N), Read12(comm, ThresholdRecord(0, 0, 0x3F), 0));
    // Fixed thresholds without hysteresis: no re-arm points.
    std::vector<long double> expected = {100, 95, 85, 3, 5, 10, N, N, N, N, N, N};
    EXPECT_EQ(expected, Read12(comm, ThresholdRecord(3, 0, 0x00), 0));
}

// The first call fails on thresholds and sends no hysteresis request. The second reads the
// thresholds but fails on hysteresis, and even the thresholds already read come back as kNoValue.
TEST(Thresholds, FailureLeavesEverythingAtTheMark)
{
    ScriptedTransport t;
    t.Expect(kSensorNetFn, 0x27, {kSensorNumber}, 0x1C1);
    t.Expect(kSensorNetFn, 0x27, {kSensorNumber}, 0, {0x3F, 1, 2, 3, 4, 5, 6});
    t.Expect(kSensorNetFn, 0x25, {kSensorNumber, 0xFF}, 24);
    CIPMI_COMM comm(t);
    EXPECT_EQ(std::vector<long double>(12, N), Read12(comm, ThresholdRecord(2, 3, 0x3F), 0x1C1));
    EXPECT_EQ(std::vector<long double>(12, N), Read12(comm, ThresholdRecord(2, 2, 0x3F), 24));
}

// A reading type other than 01h, or a compact record, gives twelve kNoValue and 0 without any
// request.
TEST(Thresholds, OnlyFullThresholdSensors)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    IPMI_SDR discrete = ThresholdRecord(3, 3, 0x3F);
    discrete.Bytes[13] = 0x6F;
    EXPECT_EQ(std::vector<long double>(12, N), Read12(comm, discrete, 0));
    IPMI_SDR compact = Compact(0x01);
    EXPECT_EQ(std::vector<long double>(12, N), Read12(comm, compact, 0));
}

// events is written to bytes 14-17, the assertion mask and then the deassertion mask. goingLow
// marks the threshold's going-low bit in both halves: 00400040h is bit 6, and 00010001h is bit 0.
struct RearmCase {
    const char* name;
    uint32_t events;
    uint32_t goingLow;
    uint8_t raw, positive, negative;
    long double rearm;
};

// The re-arm point lies one past the hysteresis. Going high uses the positive hysteresis downward
// (200 - 3 = 197), and going low uses the negative one upward (10 + 4 = 14). Any matching
// going-low bit wins. With no events, the negative hysteresis is used when nonzero (200 + 5 =
// 205). Raw arithmetic wraps at 256: 254 + 4 = 2 and 1 - 3 = 254.
TEST(Thresholds, RearmPointsFollowTheEventDirection)
{
    const RearmCase cases[] = {
        {"UpperGoingHigh", 0x00000080, 0x00400040, 200, 2, 0, 197},
        {"LowerGoingLow", 0x00000001, 0x00010001, 10, 0, 3, 14},
        {"DeassertionMaskCounts", 0x00010000, 0x00010001, 10, 1, 3, 14},
        {"GoingLowWinsOverGoingHigh", 0x00000003, 0x00010001, 10, 1, 3, 14},
        {"NoEventsNegativeHysteresis", 0, 0x00400040, 200, 2, 4, 205},
        {"NoEventsPositiveOnly", 0, 0x00400040, 200, 2, 0, 197},
        {"WrapsAroundUpward", 0x00000001, 0x00010001, 254, 0, 3, 2},
        {"WrapsAroundDownward", 0x00000080, 0x00400040, 1, 2, 0, 254},
        {"NoHysteresisNoRearm", 0x00000080, 0x00400040, 200, 0, 0, N},
    };
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    for (const RearmCase& c : cases) {
        IPMI_SDR record = Full();
        for (int i = 0; i < 4; ++i) record.Bytes[14 + i] = uint8_t(c.events >> (8 * i));
        long double threshold = 0, rearm = N;  // as GetSensorThresholds hands it over
        EXPECT_EQ(0, comm.CalculateThreshold(&record, c.goingLow, c.raw, c.positive, c.negative, &threshold, &rearm))
            << c.name;
        // Full() has M = 1 and B = 0, so the threshold converts to its raw byte and the re-arm
        // point to the wrapped raw value.
        EXPECT_EQ(c.raw, threshold) << c.name;
        EXPECT_EQ(c.rearm, rearm) << c.name;
    }
}
