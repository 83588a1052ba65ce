// The controller's records as the RAID library delivers them, read into the cache and through the
// readers: every field is taken at its byte offset, so the same raw bytes give the same values on
// every build. The same program runs natively and, built for the BMC, under qemu-arm, where long
// has 32 bits, time_t needs asking for 64, plain char is unsigned and 64-bit fields align
// differently in structures.
#include "mr_test_records.h"
#include "oobMR_params.h"
#include "oobMR_stages.h"

#include <cstddef>
#include <string>

namespace {

// One controller whose records carry values that a 32-bit reading, a host structure or a signed
// byte would change: 64-bit sizes, addresses and counters, unsigned 8- and 16-bit temperatures
// above 127, dates past 2038, a negative enclosure temperature.
constexpr const char *kRecords = R"({"controllers": [{"id": 16,
  "info": [{"at": 1344, "text": "EP420i"}, {"at": 1456, "u8": 1}, {"at": 1457, "u8": 8}, {"at": 1994, "u8": 200},
           {"at": 1488, "u16": 65535}, {"at": 1920, "u16": 0}],
  "ops": {"0x05010000": [{"at": 0, "u8": 5}, {"at": 6, "u16": 200}],
          "0x05050100": [{"at": 4, "u32": 4294967295}],
          "0x01070200": [{"at": 196, "u32": 4026531840}],
          "0x010e0201": [{"at": 0, "u64": 5766302626367042208}]},
  "enclosures": [{"id": 252, "connector": 0, "entry": [{"at": 10, "u8": 2}],
                  "status": [{"at": 16, "u32": 1}, {"at": 32, "u32": 1}], "temperatures": [-7.5]}],
  "pds": [{"id": 12, "enclosure": 252, "slot": 0,
           "info": [{"at": 189, "u8": 32}, {"at": 370, "u8": 1}, {"at": 402, "u8": 200},
                    {"at": 168, "u32": 4294967295}, {"at": 172, "u32": 2147483647},
                    {"at": 200, "u64": 5764824127130326530}, {"at": 208, "u64": 18364758544493064720},
                    {"at": 232, "u64": 8589936640}, {"at": 248, "u64": 12884905984}],
           "ssd": {"flags": 1, "ratedEndurance": 2, "powerOnHours": 4294977296, "bytesWritten": 1099511627776}}],
  "lds": [{"target": 4, "info": [{"at": 0, "u8": 4}, {"at": 256, "u64": 17179869184}]}]}]})";

enum Reader { kCtrl, kBattery, kPd, kLd, kEnclSensor };

struct Case {
    const char *what;
    Reader reader;
    int paramId;
    int result;       // reader result
    const char *text; // expected text, or NULL for an integer
    int value;
};

constexpr Case kCases[] = {
    // Controller information and its second records.
    {"MemorySize: u16 65535", kCtrl, 24, kReaderValue, nullptr, 65535},
    {"ChipTemperature: u8 200", kCtrl, 64, kReaderValue, nullptr, 200},
    {"MaxPhysDevices: u16 0 minus 1", kCtrl, 78, kReaderValue, nullptr, -1},
    {"SASAddress: u64 of the manufacturing defaults", kCtrl, 10, kReaderValue, "0x500605B0000272A0", 0},
    {"NextExec: 32-bit seconds from 2000, past 2038", kCtrl, 37, kReaderValue, "08/06/2127 09:04:00", 0},
    {"battery Temperature: u16 200", kBattery, 15, kReaderValue, nullptr, 200},
    {"battery NextLearnTime: 32-bit seconds from 2000, past 2038", kBattery, 9, kReaderValue, "2136-02-07 06:28:15", 0},
    // Drive information and the SSD's life data.
    {"PhysicalSize: u64 blocks beyond 32 bits", kPd, 18, kReaderValue, nullptr, 4194305},
    {"ConfigurableSize: u64 blocks beyond 32 bits", kPd, 19, kReaderValue, nullptr, 6291458},
    {"SASAddress00: u64", kPd, 16, kReaderValue, "0x5000C50012345602", 0},
    {"SASAddress01: u64 with the top bit set", kPd, 17, kReaderValue, "0xFEDCBA9876543210", 0},
    {"MediaErrorCount: u32 all ones", kPd, 29, kReaderValue, nullptr, -1},
    {"MiscErrors: u32 2^31-1", kPd, 30, kReaderValue, nullptr, 2147483647},
    {"Temperature: u8 200, not a negative char", kPd, 34, kReaderValue, nullptr, 200},
    {"BytesWritten: 2^40, its low 32 bits", kPd, 45, kReaderValue, nullptr, 0},
    {"PowerOnHours: beyond 32 bits, kept to five years", kPd, 46, kReaderValue, nullptr, 43829},
    {"RatedEndurancePercent: the five years of power-on hours", kPd, 44, kReaderValue, nullptr, 100},
    // Logical-drive information.
    {"LogicalSize: u64 blocks beyond 32 bits", kLd, 2, kReaderValue, nullptr, 8388608},
    // The enclosure status record's temperature sensor, as the library's float.
    {"enclosure sensor Temperature: -7.5 degrees", kEnclSensor, 7, kReaderValue, nullptr, -7},
};

class CalvoranRecordLayout : public MrStandinTest {
protected:
    void SetUp() override
    {
        MrStandinTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    static int read(const Case &c, std::string *text, int *value)
    {
        switch (c.reader) {
        case kCtrl: return oobMR_getCtrlInfo(c.paramId, 0, text, value);
        case kBattery: return oobMR_getCtrlBatteryInfo(c.paramId, 0, text, value);
        case kPd: return oobMR_getPDInfo(c.paramId, 0, 0, text, value);
        case kLd: return oobMR_getLDInfo(c.paramId, 0, 0, text, value);
        case kEnclSensor: return oobMR_getEnclTempSensorInfo(c.paramId, 0, 0, 0, text, value);
        }
        return -1;
    }
};

TEST_F(CalvoranRecordLayout, RawRecordsReadToTheSameValuesOnEveryBuild)
{
    scenario(kRecords);
    pass();
    ASSERT_NE(oobMRCache, nullptr);
    ASSERT_NE(inst(0), nullptr);
    ASSERT_EQ(inst(0)->numPd, 1);
    for (const Case &c : kCases) {
        std::string text;
        int value = 0;
        EXPECT_EQ(read(c, &text, &value), c.result) << c.what;
        if (c.text)
            EXPECT_EQ(text, c.text) << c.what;
        else
            EXPECT_EQ(value, c.value) << c.what;
    }
}

} // namespace
