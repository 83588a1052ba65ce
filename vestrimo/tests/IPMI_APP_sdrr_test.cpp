/*
 * Checks PrintSdrRepository's summary table, per-record details and hex dumps over SDR tables
 * written straight into CIPMI_COMM. A scripted transport must see no request unless a record's
 * thresholds are readable. One test fixes the exact output for six record kinds, and another the
 * output for an empty table. A third edits single bytes of one full record to check the computed
 * lines. The last checks what a refused threshold read does to the report.
 */
#include "IPMI_APP.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "testing/ScriptedTransport.h"

namespace {

using Record = std::vector<uint8_t>;

void Fill(CIPMI_COMM* comm, const std::vector<Record>& records)
{
    // One slot more than there are records, all zeroed by the (). Each record is copied byte for
    // byte, and the rest of its slot stays zero.
    comm->Sdr.reset(new IPMI_SDR[records.size() + 1]());
    comm->SdrCapacity = uint32_t(records.size() + 1);
    comm->SdrCount = uint16_t(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        std::copy(records[i].begin(), records[i].end(), comm->Sdr[i].Bytes);
    }
}

std::string Report(CIPMI_COMM* comm)
{
    testing::internal::CaptureStdout();
    PrintSdrRepository(*comm);
    return testing::internal::GetCapturedStdout();
}

Record Bytes(const std::string& text)
{
    return Record(text.begin(), text.end());
}

Record Join(Record a, const Record& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A discrete sensor in a full record: M = -240 (bytes 24, 25 = 10h, C3h), tolerance 3,
// B = 5, B exponent +1, R exponent -1, accuracy 362 exponent 3, direction 1, no flags.
Record DiscreteFull()
{
    // Id 0x0010, version 0x51, type 01, length 0x2F: 5 header bytes plus 47 give 52, which is the
    // 48 bytes here plus "Proc". Byte 29 (0xF1) holds R exponent -1 in its high nibble and B
    // exponent +1 in its low one.
    return Join({0x10, 0x00, 0x51, 0x01, 0x2F, 0x20, 0x00, 0x21, 0x03, 0x01, 0x7F, 0x00, 0x07, 0x6F, 0x81, 0x00,
                 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0xC3, 0x05, 0x2A, 0x5D, 0xF1, 0x00, 0x00,
                 0x02, 0x00, 0xFF, 0x00, 0x64, 0x5F, 0x55, 0x01, 0x05, 0x0A, 0x01, 0x02, 0x00, 0x00, 0x00, 0xC4},
                Bytes("Proc"));
}

const char kHeader[] =
    "R-ID Type Owner/ LUN Sensor/ EntityID SensorType  DeviceType IDString\n"
    "          DevAdr     FRU-Num Instance E/RTypeCode Modifier\n";
const char kDumpHeader[] = "                0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F 0123456789ABCDEF\n";

TEST(SdrReport, PrintsEveryRecordKindInSummaryAndDetail)
{
    // Byte 11 of the first record is 0 and no threshold bits are set, so no reading is requested.
    ScriptedTransport transport;  // nothing is asked of the BMC: no threshold sensor here
    CIPMI_COMM comm(transport);
    Record longRecord(65, 'A');
    // Id 0x0015, type C0, length FFh. The manufacturer bytes 80 28 00 print as 002880, low byte
    // first.
    const uint8_t longHead[] = {0x15, 0x00, 0x51, 0xC0, 0xFF, 0x80, 0x28, 0x00};
    std::copy(std::begin(longHead), std::end(longHead), longRecord.begin());
    // The filler 'A' and the final 'Z' at index 64 show where the dump stops.
    longRecord[64] = 'Z';
    Fill(&comm, {
                    DiscreteFull(),
                    Join({0x11, 0x00, 0x51, 0x03, 0x12, 0x20, 0x00, 0x40, 0x07, 0x01, 0x12, 0x6F, 0x01, 0x00, 0x00,
                          0x00, 0xC6},
                         Bytes("SysEvt")),
                    Join({0x12, 0x00, 0x51, 0x10, 0x0F, 0x20, 0x50, 0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x01, 0x00,
                          0xC4},
                         Bytes("GLoc")),
                    {0x13, 0x00, 0x51, 0x13, 0x0B, 0x20, 0x14, 0x05, 0x02, 0x34, 0x51, 0x80, 0x28, 0x00, 0x51, 0x03},
                    {0x14, 0x00, 0x51, 0xC0, 0x05, 0x80, 0x28, 0x00, 0x01, 0x02},
                    longRecord,
                });
    // Converted values follow (M·x + B·10^Bexp)·10^Rexp. For example, NormalMaximum 0x02 gives
    // (-480 + 50)/10 = -43, and 0xFF gives (-61200 + 50)/10 = -6115. Tolerance prints as half its
    // raw value: 3 gives 1.5. In the dumps, only bytes below 0x20 show as '.'; 0x7F and above
    // print as they are.
    const std::string expected = std::string("NumberOfSDRs = 6\n\n") + kHeader +
        "0010 01   20     00  21      03-01    07-6F                  Proc\n"
        "0011 03   20     00  40      07-01    12-6F                  SysEvt\n"
        "0012 10   20     00  50      10-01                08-00      GLoc\n"
        "0013 13   \n"
        "0014 C0   002880\n"
        "0015 C0   002880\n"
        "\n"
        // A discrete sensor: six threshold lines with their raw bytes and no values.
        "RecordID     = 0x0010\nSDRVersion   = 0x51\nRecordType   = 0x01\nRecordLength = 0x2F\n\n"
        "SensorOwnerID                = 0x20\n"
        "SensorOwnerLUN               = 0x00\n"
        "SensorNumber                 = 0x21\n"
        "EntityID                     = 0x03 = Processor\n"
        "EntityInstance               = 0x01\n"
        "SensorInitialization         = 0x7F\n"
        "SensorCapabilities           = 0x00\n"
        "SensorType                   = 0x07 = Processor\n"
        "EventReadingTypeCode         = 0x6F\n"
        "AssertionEventMask           = 0x0081\n"
        "DeassertionEventMask         = 0x0080\n"
        "SetReadableThresholdMask     = 0x0000\n"
        "SensorUnits1                 = 0x00\n"
        "SensorUnits2_BaseUnit        = 0x01 = \xF8" "C\n"
        "SensorUnits3_ModifierUnit    = 0x00\n"
        "Linearization                = 0x00\n"
        "(M x + (B eBexp)) eRexp      = (-240 x + 5e+1) e-1\n"
        "Tolerance                    = +/- 1.5\n"
        "Accuracy                     = 362 e+3\n"
        "SensorDirection              = 1\n"
        "AnalogChararisticFlags       = 0x00\n"
        "NominalReading               = 0x00\n"
        "NormalMaximum                = 0x02 = -43.0000\n"
        "NormalMinimum                = 0x00\n"
        "SensorMaximumReading         = 0xFF = -6115.0000\n"
        "SensorMinimumReading         = 0x00 = 5.0000\n"
        "UpperNonRecoverableThreshold = 0x64\n"
        "UpperCriticalThreshold       = 0x5F\n"
        "UpperNonCriticalThreshold    = 0x55\n"
        "LowerNonRecoverableThreshold = 0x01\n"
        "LowerCriticalThreshold       = 0x05\n"
        "LowerNonCriticalThreshold    = 0x0A\n"
        "PositiveGoingHysteresisValue = 0x01\n"
        "NegativeGoingHysteresisValue = 0x02\n"
        "IDStringBytes                = \"Proc\"\n"
        "\n" +
        kDumpHeader +
        "       0 00000 10 00 51 01 2F 20 00 21 03 01 7F 00 07 6F 81 00 ..Q./ .!..\x7F..o\x81.\n"
        "      16 00010 80 00 00 00 00 01 00 00 10 C3 05 2A 5D F1 00 00 \x80........\xC3.*]\xF1..\n"
        "      32 00020 02 00 FF 00 64 5F 55 01 05 0A 01 02 00 00 00 C4 ..\xFF.d_U........\xC4\n"
        "      48 00030 50 72 6F 63                                     Proc\n"
        "\n"
        // An event-only record runs straight into its dump.
        "RecordID     = 0x0011\nSDRVersion   = 0x51\nRecordType   = 0x03\nRecordLength = 0x12\n\n"
        "SensorOwnerID                = 0x20\n"
        "SensorOwnerLUN               = 0x00\n"
        "SensorNumber                 = 0x40\n"
        "EntityID                     = 0x07 = SystemBoard\n"
        "EntityInstance               = 0x01\n"
        "SensorType                   = 0x12 = SystemEvent\n"
        "EventReadingTypeCode         = 0x6F\n"
        "SensorRecordSharingDirection = 0x0001\n"
        "IDStringBytes                = \"SysEvt\"\n" +
        kDumpHeader +
        "       0 00000 11 00 51 03 12 20 00 40 07 01 12 6F 01 00 00 00 ..Q.. .@...o....\n"
        "      16 00010 C6 53 79 73 45 76 74                            \xC6SysEvt\n"
        "\n"
        // Generic locator and controller confirmation: header lines and the dump.
        "RecordID     = 0x0012\nSDRVersion   = 0x51\nRecordType   = 0x10\nRecordLength = 0x0F\n\n" +
        kDumpHeader +
        "       0 00000 12 00 51 10 0F 20 50 00 00 00 08 00 10 01 00 C4 ..Q.. P........\xC4\n"
        "      16 00010 47 4C 6F 63                                     GLoc\n"
        "\n"
        "RecordID     = 0x0013\nSDRVersion   = 0x51\nRecordType   = 0x13\nRecordLength = 0x0B\n\n" +
        kDumpHeader +
        "       0 00000 13 00 51 13 0B 20 14 05 02 34 51 80 28 00 51 03 ..Q.. ...4Q\x80(.Q.\n"
        "\n"
        "RecordID     = 0x0014\nSDRVersion   = 0x51\nRecordType   = 0xC0\nRecordLength = 0x05\n\n"
        "ManufacturerID = 0x002880\n\n" +
        kDumpHeader +
        "       0 00000 14 00 51 C0 05 80 28 00 01 02                   ..Q\xC0.\x80(...\n"
        "\n"
        // Record length FFh: the dump ends with the 65-byte slot.
        "RecordID     = 0x0015\nSDRVersion   = 0x51\nRecordType   = 0xC0\nRecordLength = 0xFF\n\n"
        "ManufacturerID = 0x002880\n\n" +
        kDumpHeader +
        "       0 00000 15 00 51 C0 FF 80 28 00 41 41 41 41 41 41 41 41 ..Q\xC0\xFF\x80(.AAAAAAAA\n"
        "      16 00010 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 AAAAAAAAAAAAAAAA\n"
        "      32 00020 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 AAAAAAAAAAAAAAAA\n"
        "      48 00030 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 AAAAAAAAAAAAAAAA\n"
        "      64 00040 5A                                              Z\n"
        "\n";
    EXPECT_EQ(expected, Report(&comm));
    EXPECT_TRUE(transport.Sent.empty());
}

TEST(SdrReport, EmptyTablePrintsCountAndHeadersOnly)
{
    ScriptedTransport transport;
    CIPMI_COMM comm(transport);
    Fill(&comm, {});
    // An empty table still prints the count line, both header lines and one blank line.
    EXPECT_EQ(std::string("NumberOfSDRs = 0\n\n") + kHeader + "\n", Report(&comm));
}

// Lines that depend on one field of the discrete full record above.
struct FieldCase {
    const char* name;
    // The byte offset into DiscreteFull, the value written there, and the lines the report must
    // then contain.
    uint8_t offset;
    uint8_t value;
    std::vector<const char*> lines;
};

TEST(SdrReport, ComputedFieldsOfFullRecords)
{
    // Byte 25 keeps its top bits (part of M) while its tolerance becomes 4, giving 2.0. Flag byte
    // 30 set to 1 converts the nominal reading only. Units byte 20 at 0xC0 drops every converted
    // value. Byte 29 at 0x1F swaps the exponent signs.
    const FieldCase cases[] = {
        {"ToleranceFourIsTwoPointZero", 25, 0xC4, {"Tolerance                    = +/- 2.0\n"}},
        {"NominalZeroConvertedWhenFlagged", 30, 0x01,
         {"NominalReading               = 0x00 = 5.0000\n", "NormalMinimum                = 0x00\n"}},
        {"NoNumericReading", 20, 0xC0,
         {"NormalMaximum                = 0x02\n", "SensorMaximumReading         = 0xFF\n",
          "SensorMinimumReading         = 0x00\n"}},
        {"PositiveExponents", 29, 0x1F, {"(M x + (B eBexp)) eRexp      = (-240 x + 5e-1) e+1\n"}},
    };
    for (const FieldCase& c : cases) {
        // A fresh transport and table for each case, so every report holds one record.
        ScriptedTransport transport;
        CIPMI_COMM comm(transport);
        Record record = DiscreteFull();
        record[c.offset] = c.value;
        Fill(&comm, {record});
        const std::string report = Report(&comm);
        for (const char* line : c.lines) {
            EXPECT_NE(std::string::npos, report.find(line)) << c.name << ": " << line << "in\n" << report;
        }
    }
}

TEST(SdrReport, RefusedThresholdsEndTheRecordWithoutItsDump)
{
    ScriptedTransport transport;
    // The threshold read for sensor 0x21 is answered with 0x1CB.
    transport.Expect(0x10, 0x27, {0x21}, 0x1CB);
    CIPMI_COMM comm(transport);
    Record threshold = DiscreteFull();
    // Together with type code 01 in byte 13, this makes the record ask for its thresholds.
    threshold[11] = 0x04;  // thresholds readable
    threshold[13] = 0x01;
    Fill(&comm, {threshold, {0x14, 0x00, 0x51, 0xC0, 0x05, 0x80, 0x28, 0x00, 0x01, 0x02}});
    const std::string report = Report(&comm);
    // The record stops right after SensorMinimumReading, and the next record follows directly,
    // with no blank line.
    EXPECT_NE(std::string::npos, report.find("SensorMinimumReading         = 0x00 = 5.0000\n"
                                             "RecordID     = 0x0014\n"))
        << report;
    EXPECT_EQ(std::string::npos, report.find("UpperNonRecoverableThreshold")) << report;
    EXPECT_EQ(std::string::npos, report.find("       0 00000 10 00")) << "no dump of the refused record";
    // The script is used up, so exactly one threshold read was sent.
    EXPECT_TRUE(transport.Script.empty());
}

}  // namespace
