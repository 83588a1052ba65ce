// The RAID library stand-in: record sizes and contents, list builders, failure injection, counters.
#include "qmv_RaidHelper.h"
#include "quenza.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Assembles an unsigned value from width bytes stored least significant first, the order the tests
// read the library's records in; for bytes {0x02, 0x01} and width 2 it returns 0x0102. Callers
// here pass widths of 2 and 4, which fit the 32-bit result.
uint32_t le(const uint8_t *p, size_t width)
{
    uint32_t v = 0;
    // Byte i is shifted to bits 8*i through 8*i+7 and OR-ed in, so the result depends on each
    // byte's index, not on the order of the loop.
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// Test fixture shared by every test below. Each test gets a private temporary root, counters reset
// to zero and the default scenario written, and a test may call scenario() again to replace the
// JSON the library reads partway through.
class RaidStandin : public ::testing::Test {
protected:
    // Counters are reset before the scenario is written so that the exact counts the tests assert,
    // such as 2 * kCalls in the threaded test, start from zero in every test.
    void SetUp() override
    {
        raidStandinResetCounters();
        scenario(kScenario);
    }
    // Writes the JSON beside the target as raid.json.new and renames it over raid.json, so a
    // reader sees either the old file or the complete new one, never a partly written file. A
    // failed ASSERT here returns only from this helper, not from the calling test.
    void scenario(const std::string &json)
    {
        std::string path = root_ + "/var/standin/raid.json";
        std::ofstream(path + ".new") << json;
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        usleep(2000); // a new modification time for the reload
    }
    // Returns the call log the library appends under the temporary root; tests search it for lines
    // of the form "name arguments -> result" ending in a newline.
    std::string calls() const { return tmp_.read("/var/standin/raid.calls"); }

    // Offsets and sizes below are the firmware's, written here independently of the stand-in.
    static constexpr const char *kScenario = R"({
      "controllers": [
        {"id": 16, "number": 3,
         "info": [{"at": 1456, "u8": 1}, {"at": 1993, "u8": 47}, {"at": 1472, "u16": 2}, {"at": 2046, "u32": 4294967295}],
         "ops": {"0x01020100": [{"at": 0, "hex": "de ad"}], "0x05010000": [{"at": 0, "u8": 6}, {"at": 6, "u16": 301}]},
         "battery": 2,
         "pds": [{"id": 8, "type": 0, "entry": [{"at": 2, "u16": 252}, {"at": 5, "u8": 4}], "info": [{"at": 12, "text": "VENDOR"}, {"at": 402, "u8": 35}],
                  "progress": [{"at": 0, "u8": 1}], "identify": [{"at": 510, "u8": 165}],
                  "smart": [{"at": 2, "u8": 9}], "ldsOfPd": [{"at": 0, "u32": 1}, {"at": 67, "u8": 5}],
                  "temperature": 41, "rpm": 7200, "port": 3,
                  "ssd": {"flags": 6, "ratedEndurance": 3, "powerOnHours": 900, "bytesWritten": 12, "percent": 7}},
                 {"id": 9, "type": 13, "info": [{"at": 370, "u8": 1}]}],
         "enclosures": [{"id": 252, "connector": 2, "entry": [{"at": 10, "u8": 2}], "info": [{"at": 366, "u16": 65535}], "statusSize": 96,
                         "status": [{"at": 4, "u32": 8}], "pages": {"0x07": [{"at": 8191, "u8": 7}]},
                         "number": 1, "chain": 4, "processorNumber": 6, "port": 2, "state": 1,
                         "thresholds": [[60, 55, 5, 0]], "temperatures": [31]}],
         "sasConnectors": [{"at": 0, "u8": 2}],
         "lds": [{"target": 0, "info": [{"at": 0, "u8": 0}]}, {"target": 5, "entry": [{"at": 4, "u8": 3}], "info": [{"at": 0, "u8": 5}],
                  "progress": [{"at": 0, "u8": 3}], "pdsInLd": [{"at": 515, "u8": 2}]}],
         "oob": {"default": [{"at": 0, "u32": 524287}, {"at": 10, "u16": 512}]},
         "arrays": 1},
        {"id": 17}
      ],
      "texts": {"raid_GetLogicalDriveState": {"3": "Optimal"}, "raid_GetRaidLevel": {"1/1/2": "RAID-1"},
                "raid_GetBatteryState": {"4": 2}, "raid_GetEnclosureFanStatusString": {"252/1": "OK"},
                "raid_GetEnclosureFanLocation": {"5/0": "Front"}},
      "ssd": [{"product": "MZ7", "flags": 1, "ratedEndurance": 2, "powerOnHours": 3, "bytesWritten": 4, "percent": 5}],
      "enclosureTypes": {"JBOD12": {"sum": 24, "emm": 2, "fan": 4, "psu": 2, "temp": 3}}, "hddTempAvailable": 1
    })";

    // root_ is initialized from tmp_, which works only because members are constructed in
    // declaration order; declaring root_ above tmp_ would call path() on an object not yet built.
    TempRoot tmp_{"/var", "/var/standin"};
    const std::string root_ = tmp_.path();
};

// Each case calls one entry point into a buffer 64 bytes longer than its record, all preset to
// 0xCC, then checks the patched bytes, that the rest of the record was zero-filled, and that
// nothing past the record changed.
TEST_F(RaidStandin, RecordsHaveTheFirmwareSizesZerosAndPatchedValues)
{
    // One entry point: a label for failure messages, the record size it must fill, the call
    // itself, and the bytes expected at given offsets.
    struct Case {
        const char *what;
        size_t size;
        std::function<int(uint8_t *)> call;
        std::vector<std::pair<size_t, uint32_t>> bytes; // offset, expected byte
    };
    // Multi-byte patches land least significant byte first: the u16 2 at 1472 gives 2 at 1472 and
    // 0 at 1473. The u32 4294967295 at 2046 would span 2046 through 2049, but the record ends at
    // 2048, so the test expects 0xFF at 2047 and the guard bytes from 2048 on untouched. In the
    // lists, counts come before entries: MR_PD_LIST holds 2 at offset 4 and entries 24 bytes apart
    // from 8; MR_LD_LIST holds 2 at offset 0 and 16-byte entries from 8.
    const Case cases[] = {
        {"MR_CTRL_INFO", 2048, [](uint8_t *b) { return raid_ReadControllerInfoRaw(16, b); },
         {{1456, 1}, {1993, 47}, {1472, 2}, {1473, 0}, {2047, 0xFF}, {0, 0}}},
        {"MR_CTRL_PROP", 64, [](uint8_t *b) { return raid_ControllerGetOperation(16, 0x01020100, b, 64); }, {{0, 0xDE}, {1, 0xAD}}},
        {"MR_BBU_STATUS", 64, [](uint8_t *b) { return raid_ControllerGetOperation(16, 0x05010000, b, 64); },
         {{0, 6}, {6, 301 & 0xFF}, {7, 301 >> 8}}},
        {"MR_PD_INFO", 512, [](uint8_t *b) { return raid_PhysicalDeviceGetInfo(16, 8, b); }, {{12, 'V'}, {17, 'R'}, {402, 35}}},
        {"enclosure's MR_PD_INFO", 512, [](uint8_t *b) { return raid_PhysicalDeviceGetInfo(16, 252, b); }, {{366, 0xFF}, {367, 0xFF}}},
        {"MR_PD_PROGRESS", 32, [](uint8_t *b) { return raid_PhysicalDriveGetProgress(16, 8, b); }, {{0, 1}}},
        {"ATA IDENTIFY", 512, [](uint8_t *b) { return raid_FirePDSATAPassthru_Identify(16, 8, b); }, {{510, 0xA5}}},
        {"MR_LD_INFO", 384, [](uint8_t *b) { return raid_LogicalDriveGetInfo(16, 5, b); }, {{0, 5}}},
        {"MR_LD_PROGRESS", 36, [](uint8_t *b) { return raid_LogicalDriveGetProgress(16, 5, b); }, {{0, 3}}},
        {"MR_SAS_CONNECTORS", 168, [](uint8_t *b) { return raid_GetSasConnectors(16, b); }, {{0, 2}}},
        {"MR_PD_LIST", 6152, [](uint8_t *b) { return raid_GetControllerPDList(16, b); },
         {{4, 2}, {8, 8}, {8 + 2, 252}, {8 + 5, 4}, {8 + 6, 0}, {32, 9}, {32 + 6, 13}, {56, 0}}},
        {"MR_ENCL_LIST", 4616, [](uint8_t *b) { return raid_GetEnclosureList(16, b); }, {{0, 1}, {8, 252}, {8 + 10, 2}, {8 + 13, 2}}},
        {"SATA SMART", 512, [](uint8_t *b) { return raid_FirePDSATAPassthru_Smart(16, 8, b); }, {{2, 9}}},
        {"SES page 07h", 8192, [](uint8_t *b) { return raid_ReceiveDiagnosticResults(16, 252, 7, b, 8192); }, {{8191, 7}}},
        {"OOB defaults", 12, [](uint8_t *b) { return raid_GetOOBParameter(16, b, 1); }, {{0, 0xFF}, {2, 7}, {11, 2}}},
        {"drives of a logical drive", 516,
         [](uint8_t *b) {
             // Value-initialized so every field the case does not set is zero. Type 3 with
             // RAID_DIRECT_PDS_OF_LD and target 5 serves logical drive 5's pdsInLd bytes; the u8 2
             // at 515 is the last byte of the 516-byte record, so this case also proves the record
             // reaches its full size.
             RAID_DIRECT_COMMAND cmd{};
             cmd.type = 3, cmd.command = RAID_DIRECT_PDS_OF_LD, cmd.ctrlId = 16, cmd.target = 5, cmd.size = 516, cmd.buffer = b;
             return QMVRAID_DirectLibCommand(16, &cmd);
         },
         {{515, 2}}},
        {"logical drives of a drive", 68,
         [](uint8_t *b) {
             // The same command type with RAID_DIRECT_LDS_OF_PD takes a drive id as target: drive
             // 8's ldsOfPd patches put the u32 1 at 0 and the u8 5 at 67, the last byte of the
             // 68-byte record.
             RAID_DIRECT_COMMAND cmd{};
             cmd.type = 3, cmd.command = RAID_DIRECT_LDS_OF_PD, cmd.ctrlId = 16, cmd.target = 8, cmd.size = 68, cmd.buffer = b;
             return QMVRAID_DirectLibCommand(16, &cmd);
         },
         {{0, 1}, {67, 5}}},
        {"pass-through drive information", 512,
         [](uint8_t *b) {
             // mailbox[0] names the drive: with 8 the reply carries the same 35 at 402 as
             // raid_PhysicalDeviceGetInfo(16, 8) in the MR_PD_INFO case.
             RAID_DCMD_REQUEST r{};
             r.size = 512, r.opcode = 0x02020000, r.direction = 2, r.mailbox[0] = 8, r.data = b;
             return QMVRAID_SendDCMDPassThru_Ex(16, &r, 5);
         },
         {{402, 35}}},
        {"pass-through logical-drive information", 384,
         [](uint8_t *b) {
             // With mailbox[0] set to 5, this opcode returns logical drive 5's information,
             // matching the MR_LD_INFO case's 5 at byte 0.
             RAID_DCMD_REQUEST r{};
             r.size = 384, r.opcode = 0x03020000, r.direction = 2, r.mailbox[0] = 5, r.data = b;
             return raid_SendDCMDPassThru(16, &r);
         },
         {{0, 5}}},
        {"pass-through enclosure list", 4616,
         [](uint8_t *b) {
             // No mailbox value is set here; the reply has the MR_ENCL_LIST layout, with the count
             // 1 at 0 and enclosure 252 in the first entry.
             RAID_DCMD_REQUEST r{};
             r.size = 4616, r.opcode = 0x09010000, r.direction = 2, r.data = b;
             return raid_SendDCMDPassThru(16, &r);
         },
         {{0, 1}, {8, 252}}},
        {"MR_LD_LIST", 4104, [](uint8_t *b) { return raid_LogicalDriveGetList(16, b, 4104); }, {{0, 2}, {8, 0}, {24, 5}, {24 + 4, 3}, {8 + 4, 0}}},
    };
    // ASSERT stops the whole test at the first case whose call fails or that writes past its
    // record. The byte checks use EXPECT, so every wrong byte of one case is reported.
    for (const Case &c : cases) {
        std::vector<uint8_t> buffer(c.size + 64, 0xCC);
        ASSERT_EQ(c.call(buffer.data()), 0) << c.what;
        for (const auto &b : c.bytes)
            EXPECT_EQ(buffer[b.first], b.second) << c.what << " byte " << b.first;
        // Counts non-zero bytes inside the record only; the cases patch at most eight. For the OOB
        // defaults, the u32 524287 at 0 writes FF FF 07 00 and the u16 512 at 10 writes 00 02,
        // which makes four non-zero bytes.
        size_t nonzero = 0;
        for (size_t i = 0; i < c.size; ++i)
            nonzero += buffer[i] != 0;
        EXPECT_LE(nonzero, 8u) << c.what << ": the rest is zero-filled";
        for (size_t i = c.size; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xCC) << c.what << ": written past its " << c.size << " bytes";
    }
}

// Controller 17 has no op patches in the scenario, so each opcode must return a block of exactly
// its listed size, all zeros, and must refuse a buffer one byte shorter.
TEST_F(RaidStandin, EveryOperationOpcodeServesItsBlockSize)
{
    const std::pair<uint32_t, uint32_t> operations[] = {
        {0x01020100, 64},  {0x01030100, 1},   {0x010C0100, 64},  {0x010E0201, 80},  {0x01040100, 20},
        {0x01040400, 4},   {0x01070100, 16},  {0x01070200, 208}, {0x01140200, 168}, {0x02020000, 512},
        {0x03020000, 384}, {0x05010000, 64},  {0x05020000, 48},  {0x05030000, 64},  {0x05050100, 32},
        {0x07030000, 168}, {0x09010000, 4616}, {0x0B040000, 8192},
    };
    for (const auto &op : operations) {
        std::vector<uint8_t> buffer(op.second + 16, 0xCC);
        EXPECT_EQ(raid_ControllerGetOperation(17, op.first, buffer.data(), op.second), 0) << std::hex << op.first;
        // Because the buffer starts at 0xCC, a 0 at the last index proves the block was
        // zero-filled to its end, and 0xCC at index size proves the write stopped there.
        EXPECT_EQ(buffer[op.second - 1], 0) << std::hex << op.first;
        EXPECT_EQ(buffer[op.second], 0xCC) << std::hex << op.first;
        // The one-byte block is skipped because one byte shorter would be a length of 0, which the
        // test does not cover.
        if (op.second > 1) {
            EXPECT_EQ(raid_ControllerGetOperation(17, op.first, buffer.data(), op.second - 1), RAID_ERR_BUFFER_SIZE)
                << std::hex << op.first;
        }
    }
    uint8_t byte = 0;
    // An opcode missing from the table fails with RAID_ERR_INVALID_OPCODE instead of returning
    // zeros; the next line checks the text the library gives for that code.
    EXPECT_EQ(raid_ControllerGetOperation(17, 0x12345678, &byte, 1), RAID_ERR_INVALID_OPCODE);
    EXPECT_STREQ(raid_GetErrorStatus(RAID_ERR_INVALID_OPCODE), "Invalid opcode");
}

TEST_F(RaidStandin, ListsConfigurationAndAllocatedRecords)
{
    SL_CTRL_LIST_T list;
    ASSERT_EQ(raid_GetControllerList(&list), 0);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.ctrlId[0], 16u);
    EXPECT_EQ(list.ctrlId[1], 17u);
    EXPECT_EQ(raid_GetControllerNumber(16), 3);
    // Controller 17 sits at index 1 and gets 1, so without a "number" the position counts from
    // zero. Controller 16's own number 3 takes precedence over its index 0.
    EXPECT_EQ(raid_GetControllerNumber(17), 1) << "position in the list when the scenario gives none";

    uint32_t size = 0;
    // With one array and two logical drives in the scenario, the size is 32 + 288 + 2 * 256 = 832
    // bytes, and the second logical drive's record starts at 32 + 288 + 256 = 576.
    ASSERT_EQ(raid_ConfigReadSize(16, &size), 0);
    EXPECT_EQ(size, 32u + 288u + 2u * 256u);
    std::vector<uint8_t> config(size);
    ASSERT_EQ(raid_ConfigRead(16, config.data(), size), 0);
    // The two header values 1 and 2 match the scenario's one array and two logical drives.
    EXPECT_EQ(le(&config[4], 2), 1u);
    EXPECT_EQ(le(&config[8], 2), 2u);
    EXPECT_EQ(config[32 + 288 + 256], 5) << "second logical drive's target id";
    // A buffer one byte smaller than the reported size is refused, so callers must ask for the
    // size first.
    EXPECT_EQ(raid_ConfigRead(16, config.data(), size - 1), RAID_ERR_BUFFER_SIZE);

    void *status = nullptr;
    // The call allocates the status record and hands it back through status, and the caller
    // releases it with std::free. The scenario's u32 8 at offset 4 is read back from it.
    ASSERT_EQ(raid_GetEnclosureStatusFunc(16, 252, &status), 0);
    EXPECT_EQ(le(static_cast<uint8_t *>(status) + 4, 4), 8u);
    std::free(status);
    int battery = -1;
    ASSERT_EQ(raid_ControllerGetBatteryStatus(16, &battery), 0);
    EXPECT_EQ(battery, 2);

    // Text lookups come from the scenario's "texts" table, keyed by the arguments as decimal
    // strings; an argument missing from the table, like 4, gives "Unknown".
    EXPECT_STREQ(raid_GetLogicalDriveState(3), "Optimal");
    EXPECT_STREQ(raid_GetLogicalDriveState(4), "Unknown");
    // Several arguments form one key joined by '/', so (1, 1, 2) finds "1/1/2".
    EXPECT_STREQ(raid_GetRaidLevel(1, 1, 2), "RAID-1");
    // The table may hold numbers as well as texts: battery state 4 maps to 2.
    EXPECT_EQ(raid_GetBatteryState(4), 2);

    // Unknown controllers, drives and targets, and missing buffers, fail without touching memory.
    uint8_t buffer[2048];
    EXPECT_EQ(raid_ReadControllerInfoRaw(99, buffer), RAID_ERR_INVALID_CTRL);
    // 77 is neither a drive nor an enclosure of controller 16; the same call accepts enclosure id
    // 252, as the first test shows.
    EXPECT_EQ(raid_PhysicalDeviceGetInfo(16, 77, buffer), RAID_ERR_INVALID_DEVICE);
    // Controller 16 has logical drives with targets 0 and 5 only.
    EXPECT_EQ(raid_LogicalDriveGetInfo(16, 1, buffer), RAID_ERR_INVALID_DEVICE);
    EXPECT_EQ(raid_ReadControllerInfoRaw(16, nullptr), RAID_ERR_NULL_ARGUMENT);
    EXPECT_EQ(raid_GetControllerList(nullptr), RAID_ERR_NULL_ARGUMENT);
    EXPECT_EQ(raid_GetControllerNumber(99), -1);
}

TEST_F(RaidStandin, DriveEnclosureAndSettingValues)
{
    // Each record names its device in its first bytes as a little-endian id, here drive 8; byte
    // 256 names the drive's enclosure.
    uint8_t pdInfo[512] = {8, 0};
    pdInfo[256] = 252; // the drive's enclosure
    uint8_t missing[512] = {};
    missing[256] = 252; // a missing drive's record: enclosure and slot only
    missing[259] = 4;
    uint8_t unplaced[512] = {8, 0};
    // Enclosure 252 in the same layout; calls given this record answer from the enclosure's entry
    // in the scenario.
    uint8_t enclInfo[512] = {252, 0};
    uint32_t rpm = 0;
    EXPECT_EQ(raid_PhysicalGetDriveTemperature(16, 8), 41);
    EXPECT_EQ(raid_PhysicalDriveGetSasRotationalSpeed(16, 8, &rpm), 0);
    EXPECT_EQ(rpm, 7200u);
    EXPECT_EQ(raid_PhysicalDriveGetAtaRotationalSpeed(16, 99, &rpm), RAID_ERR_INVALID_DEVICE);
    // The port number follows the record's id: drive 8 has port 3 and enclosure 252 has port 2.
    EXPECT_EQ(raid_PhysicalDeviceGetPortNumber(pdInfo, nullptr), 3);
    EXPECT_EQ(raid_PhysicalDeviceGetPortNumber(enclInfo, nullptr), 2);
    // The drive's enclosure number comes from byte 256. A 252 there finds enclosure 252, whose
    // number is 1, even for the missing record with id 0. The unplaced record has id 8 but a zero
    // byte 256, and it gives -1.
    EXPECT_EQ(raid_PhysicalDriveGetEnclosureNumber(pdInfo, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(raid_PhysicalDriveGetEnclosureNumber(missing, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(raid_PhysicalDriveGetEnclosureNumber(unplaced, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(raid_EnclosureGetEnclosureNumber(enclInfo, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(raid_EnclosureGetChainNumber(enclInfo, nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(raid_ProcessorGetEnclosureNumber(enclInfo, nullptr, nullptr, nullptr), 6);

    uint64_t endurance = 0, hours = 0, written = 0;
    uint32_t percent = 0;
    // With its last argument 1, the call answers from drive 8's "ssd" object: it returns the flags
    // 6 and fills in hours 900 and percent 7.
    EXPECT_EQ(raid_FirePDSASPassthru_Smart(16, 8, "V", "P", &endurance, &hours, &written, &percent, 1), 6u);
    EXPECT_EQ(hours, 900u);
    EXPECT_EQ(percent, 7u);
    uint8_t smart[512] = {};
    // The product name is looked up in the scenario's top-level "ssd" list: "MZ7" matches and
    // gives flags 1 and bytesWritten 4, while an unlisted product gives 0.
    EXPECT_EQ(raid_PhysicalSSDEvaluate(smart, "V", "MZ7", &endurance, &hours, &written, &percent), 1u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(raid_PhysicalSSDEvaluate(smart, "V", "other", &endurance, &hours, &written, &percent), 0u);

    // Only pages listed under the enclosure's "pages" count as valid: 07h is listed and 01h is
    // not.
    EXPECT_NE(raid_IsDiagnosticPageValid(16, 252, 7), 0);
    EXPECT_EQ(raid_IsDiagnosticPageValid(16, 252, 1), 0);
    // Counts come from "enclosureTypes" by type name; a name not listed there gives 0.
    EXPECT_EQ(QMVRAID_GetEnclSumCompCount("JBOD12"), 24);
    EXPECT_EQ(QMVRAID_GetEnclTempSensorCount("JBOD12"), 3);
    EXPECT_EQ(QMVRAID_GetEnclFanCount("unknown"), 0);
    EXPECT_EQ(QMVRAID_EvaluateHDDTempAvailable(), 1u);

    void *status = nullptr;
    ASSERT_EQ(raid_GetEnclosureStatusFunc(16, 252, &status), 0);
    // The status record carries the enclosure's "state" 1 and its "temperatures" list, whose first
    // entry is 31.
    EXPECT_EQ(raid_GetEnclosureStatus(status), 1);
    EXPECT_FLOAT_EQ(raid_GetEnclosureTemperature(status, 0), 31.0f);
    // Fan status texts are keyed by enclosure id and element index, as in "252/1"; index 0 has no
    // entry and gives "Unknown".
    EXPECT_STREQ(raid_GetEnclosureFanStatusString(status, 1), "OK");
    EXPECT_STREQ(raid_GetEnclosureFanStatusString(status, 0), "Unknown");
    // The fan location key joins the first argument with the index, giving "5/0".
    EXPECT_STREQ(raid_GetEnclosureFanLocation(5, status, 0), "Front");
    float record[8] = {};
    // Row 0 of "thresholds", [60, 55, 5, 0], fills the float record from index 4 on, as tested.
    // Only one row exists, so index 1 fails with RAID_ERR_INVALID_DEVICE.
    ASSERT_EQ(raid_GetEnclosureTemperatureThreshold(16, 252, 0, status, record), 0);
    EXPECT_FLOAT_EQ(record[4], 60.0f);
    EXPECT_FLOAT_EQ(record[5], 55.0f);
    EXPECT_EQ(raid_GetEnclosureTemperatureThreshold(16, 252, 1, status, record), RAID_ERR_INVALID_DEVICE);
    std::free(status);

    // Settings written are read back as the current ones; the defaults stay.
    uint8_t set[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, got[12] = {};
    ASSERT_EQ(raid_SetOOBParameter(16, set), 0);
    // A last argument of 0 reads the current setting and 1 reads the defaults. The defaults keep
    // 0xFF in byte 0, from the scenario's "oob" default.
    ASSERT_EQ(raid_GetOOBParameter(16, got, 0), 0);
    EXPECT_EQ(std::memcmp(set, got, 12), 0);
    ASSERT_EQ(raid_GetOOBParameter(16, got, 1), 0);
    EXPECT_EQ(got[0], 0xFF);
    // The call log shows the controller id in hex and the record as lowercase hex bytes.
    EXPECT_NE(calls().find("raid_SetOOBParameter ctrlId=0x10 record=0102030405060708090a0b0c -> 0\n"), std::string::npos);

    // Descriptors: overall (2 text bytes) and two elements (1 and 0 text bytes).
    const uint8_t descriptors[] = {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 1, 'c', 0, 0, 0, 0, 0xEE};
    // Each descriptor is a 4-byte header whose byte 3 holds the text length, followed by the text.
    // The overall one takes 4 + 2 = 6 bytes, the first element 4 + 1 = 5 and the second 4 + 0 = 4,
    // so the returned pointer is 15 bytes in, at 0xEE.
    EXPECT_EQ(raid_SkipQuillDescriptors(descriptors, 2), descriptors + 15);
    const uint8_t big[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t host = 0;
    // The source is taken as big-endian, so the bytes 12 34 56 78 give 0x12345678 on the host.
    raid_swapBytes(big, &host, 4);
    EXPECT_EQ(host, 0x12345678u);

    RAID_DIRECT_COMMAND bad{};
    bad.type = 3, bad.command = 99;
    // Command 99 is none of the direct commands and fails as an invalid opcode.
    EXPECT_EQ(QMVRAID_DirectLibCommand(16, &bad), RAID_ERR_INVALID_OPCODE);
    RAID_DCMD_REQUEST tooSmall{};
    uint8_t b[64];
    tooSmall.size = 63, tooSmall.opcode = 0x01020100, tooSmall.data = b;
    // The request's size is checked, not the data buffer's: 63 is one byte short of this opcode's
    // 64-byte block.
    EXPECT_EQ(raid_SendDCMDPassThru(16, &tooSmall), RAID_ERR_BUFFER_SIZE);
}

// Failure rules live in a "fail" object of the scenario; the library counts and logs every call,
// whether it failed or not.
TEST_F(RaidStandin, FailureInjectionCountsCallsPerRule)
{
    // Inserting at index 1 puts "fail" just after the opening brace as the first key, and the
    // trailing comma keeps the JSON valid. A bare number fails every call with that result. An
    // object limits the rule to one controller, skips the first "after" matching calls and fails
    // the next "times" calls.
    scenario(std::string(kScenario).insert(1, R"("fail": {"raid_GetControllerList": 5,
        "raid_ReadControllerInfoRaw": {"result": 7, "ctrlId": 16, "after": 1, "times": 2}},)"));
    SL_CTRL_LIST_T list;
    EXPECT_EQ(raid_GetControllerList(&list), 5);
    EXPECT_EQ(raid_GetControllerList(&list), 5);
    uint8_t info[2048];
    std::vector<int> results;
    for (int i = 0; i < 5; ++i)
        results.push_back(raid_ReadControllerInfoRaw(16, info));
    // With after 1 and times 2, the first call is served, the next two return 7, and later calls
    // are served again.
    EXPECT_EQ(results, (std::vector<int>{0, 7, 7, 0, 0}));
    // A call for controller 17 does not match the rule and is served.
    EXPECT_EQ(raid_ReadControllerInfoRaw(17, info), 0) << "the rule names controller 16 only";
    // Counts include failed calls: two list calls, and five plus one info calls, which makes 6.
    EXPECT_EQ(raidStandinCallCount("raid_GetControllerList"), 2u);
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 6u);
    EXPECT_EQ(raidStandinCallCount("raid_GetSasConnectors"), 0u);
    std::string text = calls();
    // A call without arguments is logged as its name and its result only.
    EXPECT_NE(text.find("raid_GetControllerList -> 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("raid_ReadControllerInfoRaw ctrlId=0x10 -> 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("raid_ReadControllerInfoRaw ctrlId=0x11 -> 0\n"), std::string::npos) << text;

    // A controller command's rule may name its opcode: other opcodes are served.
    scenario(std::string(kScenario).insert(1, R"("fail": {
        "raid_ControllerGetOperation/0x05010000": {"result": 6, "ctrlId": 16, "times": 1}},)"));
    uint8_t record[64];
    // A different opcode on controller 16 is served, and so is the same opcode on controller 17.
    EXPECT_EQ(raid_ControllerGetOperation(16, 0x05030000, record, sizeof record), 0);
    EXPECT_EQ(raid_ControllerGetOperation(17, 0x05010000, record, sizeof record), 0);
    EXPECT_EQ(raid_ControllerGetOperation(16, 0x05010000, record, sizeof record), 6);
    // Because times is 1, the second call for controller 16 with this opcode is served again.
    EXPECT_EQ(raid_ControllerGetOperation(16, 0x05010000, record, sizeof record), 0);
}

// Two threads read different controllers at once. Every reply must succeed, controller 16's
// patched byte must be intact, and the counters must add up with no lost increments.
TEST_F(RaidStandin, TwoThreadsCallAtOnce)
{
    constexpr int kCalls = 300;
    // kCalls is a constexpr local, so the non-capturing lambda can read its value without
    // capturing it.
    auto reader = [](uint32_t ctrlId, int *bad) {
        uint8_t info[2048];
        for (int i = 0; i < kCalls; ++i) {
            // Controller 17 has no info patches, so only replies for controller 16 are checked for
            // the patched 47.
            if (raid_ReadControllerInfoRaw(ctrlId, info) != 0 || (ctrlId == 16 && info[1993] != 47))
                ++*bad;
            raid_GetLogicalDriveState(3);
        }
    };
    int bad1 = 0, bad2 = 0;
    // Each thread has its own bad counter, so the test itself shares no writable state between the
    // threads.
    std::thread a(reader, 16, &bad1);
    std::thread b(reader, 17, &bad2);
    a.join();
    b.join();
    EXPECT_EQ(bad1 + bad2, 0);
    // 300 calls per thread from two threads must give exactly 600 for each function.
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 2u * kCalls);
    EXPECT_EQ(raidStandinCallCount("raid_GetLogicalDriveState"), 2u * kCalls);
}

// Every call of the interface once with the scenario, then once with a failure injected for it:
// the bytes it writes, its result, and what an injected failure gives its caller.
class RaidEveryCall : public RaidStandin {
protected:
    // The base SetUp runs first so the scenario exists before the status record is fetched. The
    // hand-built list has the layout the raidInternal_* functions return: RAID_INTERNAL_LIST_SLOTS
    // pointers, zeroed by calloc, then the count stored as an integer in the slot after them. Here
    // the count is one controller, the first Adapter.
    void SetUp() override
    {
        RaidStandin::SetUp();
        ASSERT_EQ(raid_GetEnclosureStatusFunc(16, 252, &status_), 0);
        ctrlList_ = static_cast<XmlNode **>(std::calloc(RAID_INTERNAL_LIST_SLOTS + 1, sizeof(XmlNode *)));
        ctrlList_[0] = doc_->root->firstChild;
        ctrlList_[RAID_INTERNAL_LIST_SLOTS] = reinterpret_cast<XmlNode *>(intptr_t{1});
    }
    // Releases what SetUp and the member initializer allocated: the status record, the hand-built
    // list and the parsed document.
    void TearDown() override
    {
        std::free(status_);
        std::free(ctrlList_);
        freeXMLDoc(doc_);
    }
    // Each parse gets its own zeroed context buffer of kXmlParserContextSize bytes.
    static XmlDocument *parse(const char *text)
    {
        std::vector<char> context(kXmlParserContextSize, 0);
        return parseText(context.data(), text);
    }
    // Count of a heap list (then released), or "NULL".
    static std::string count(XmlNode **list)
    {
        // A null list gives "NULL" so it can be compared with the expected column like any other
        // result.
        if (!list)
            return "NULL";
        // The count lives in the slot after the pointers; the list is freed once the count is
        // read.
        std::string n = std::to_string(reinterpret_cast<intptr_t>(list[RAID_INTERNAL_LIST_SLOTS]));
        std::free(list);
        return n;
    }
    // Numbers are turned into strings so every call's result compares against one string column.
    static std::string str(long v) { return std::to_string(v); }

    // The document has two Adapters. The first holds a Port with one Enclosure of two drives, a
    // logical drive, and one drive directly below the Adapter; the second is empty. The lists
    // built from it hold 2 controllers, 3 drives, 1 logical drive and 1 enclosure.
    XmlDocument *doc_ = parse("<System><Adapter><Port><Enclosure><PhysicalDrive/><PhysicalDrive/></Enclosure></Port>"
                              "<LogicalDrive/><PhysicalDrive/></Adapter><Adapter/></System>");
    void *status_ = nullptr;
    XmlNode **ctrlList_ = nullptr;
};

TEST_F(RaidEveryCall, EachCallServesItsRecordResultAndInjectedFailure)
{
    struct Call {
        const char *name;
        size_t size; // bytes the call writes into the buffer from its start (0: none)
        std::function<std::string(uint8_t *)> call;
        const char *result;   // with the scenario
        const char *injected; // with a failure of result 9 injected for the call
    };
    // Local copies let the lambdas capture plain values instead of this.
    void *st = status_;
    XmlNode *system = doc_->root;
    XmlNode **ctrls = ctrlList_;
    // pdInfo and the arrays below have static storage, so the non-capturing lambdas can use them
    // directly.
    static const auto pdInfo = [] {
        std::array<uint8_t, 512> r{8, 0};
        r[256] = 252; // its enclosure
        return r;
    }();
    static const uint8_t enclInfo[512] = {252, 0}, smart[512] = {};
    static const uint8_t descriptors[] = {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 1, 'c', 0, 0, 0, 0, 0xEE};
    // The first three bytes are set and the other nine are zero.
    static const uint8_t setting[12] = {1, 2, 3};
    // Output variables for the SSD calls, captured by reference through [&].
    uint64_t e = 0, h = 0, w = 0;
    uint32_t pct = 0;
    // Builds a pass-through request of direction 2 whose data is the case's buffer.
    auto dcmd = [](uint8_t *b, uint32_t opcode, uint32_t size) {
        RAID_DCMD_REQUEST r{};
        r.size = size, r.opcode = opcode, r.direction = 2, r.data = b;
        return r;
    };
    auto direct = [](uint8_t *b, uint8_t command, uint8_t target, uint32_t size) {
        RAID_DIRECT_COMMAND c{};
        c.type = 3, c.command = command, c.ctrlId = 16, c.target = target, c.size = size, c.buffer = b;
        return c;
    };
    // Numeric results come back as text. With failure 9 injected, calls returning a status give 9
    // and leave their buffer alone, text lookups still give their text, numeric getters give -1 or
    // 0, raid_GetEnclosureStatus gives 3, and list builders give NULL. The raid_swapBytes case
    // reverses the first four bytes of descriptors, {0, 0, 0, 2}, so b[0] is 2. raid_ConfigRead
    // uses the 832 bytes worked out earlier.
    const Call calls[] = {
        {"raid_GetControllerList", 260, [](uint8_t *b) { return str(raid_GetControllerList(reinterpret_cast<SL_CTRL_LIST_T *>(b))); }, "0", "9"},
        {"raid_GetControllerPDList", 6152, [](uint8_t *b) { return str(raid_GetControllerPDList(16, b)); }, "0", "9"},
        {"raid_LogicalDriveGetList", 4104, [](uint8_t *b) { return str(raid_LogicalDriveGetList(16, b, 4104)); }, "0", "9"},
        {"raid_GetEnclosureList", 4616, [](uint8_t *b) { return str(raid_GetEnclosureList(16, b)); }, "0", "9"},
        {"raid_GetSasConnectors", 168, [](uint8_t *b) { return str(raid_GetSasConnectors(16, b)); }, "0", "9"},
        {"raid_ConfigReadSize", 4, [](uint8_t *b) { return str(raid_ConfigReadSize(16, reinterpret_cast<uint32_t *>(b))); }, "0", "9"},
        {"raid_ConfigRead", 832, [](uint8_t *b) { return str(raid_ConfigRead(16, b, 832)); }, "0", "9"},
        {"raid_ReadControllerInfoRaw", 2048, [](uint8_t *b) { return str(raid_ReadControllerInfoRaw(16, b)); }, "0", "9"},
        {"raid_ControllerGetOperation", 208, [](uint8_t *b) { return str(raid_ControllerGetOperation(16, 0x01070200, b, 208)); }, "0", "9"},
        {"raid_PhysicalDeviceGetInfo", 512, [](uint8_t *b) { return str(raid_PhysicalDeviceGetInfo(16, 8, b)); }, "0", "9"},
        {"raid_PhysicalDriveGetProgress", 32, [](uint8_t *b) { return str(raid_PhysicalDriveGetProgress(16, 8, b)); }, "0", "9"},
        {"raid_FirePDSATAPassthru_Identify", 512, [](uint8_t *b) { return str(raid_FirePDSATAPassthru_Identify(16, 8, b)); }, "0", "9"},
        {"raid_LogicalDriveGetInfo", 384, [](uint8_t *b) { return str(raid_LogicalDriveGetInfo(16, 5, b)); }, "0", "9"},
        {"raid_LogicalDriveGetProgress", 36, [](uint8_t *b) { return str(raid_LogicalDriveGetProgress(16, 5, b)); }, "0", "9"},
        {"raid_ControllerGetBatteryStatus", sizeof(int), [](uint8_t *b) { return str(raid_ControllerGetBatteryStatus(16, reinterpret_cast<int *>(b))); }, "0", "9"},
        {"raid_GetEnclosureStatusFunc", sizeof(void *),
         [](uint8_t *b) {
             // The buffer receives the pointer, hence its size of sizeof(void *); on success the
             // allocated record is freed at once so each pass leaks nothing.
             int rc = raid_GetEnclosureStatusFunc(16, 252, reinterpret_cast<void **>(b));
             if (rc == 0)
                 std::free(*reinterpret_cast<void **>(b));
             return str(rc);
         },
         "0", "9"},
        {"raid_GetEnclosureTypeString", 0, [](uint8_t *) { return std::string(raid_GetEnclosureTypeString(1)); }, "Unknown", "Unknown"},
        {"raid_GetLogicalDriveState", 0, [](uint8_t *) { return std::string(raid_GetLogicalDriveState(3)); }, "Optimal", "Optimal"},
        {"raid_GetLogicalDriveAccessPolicy", 0, [](uint8_t *) { return std::string(raid_GetLogicalDriveAccessPolicy(0)); }, "Unknown", "Unknown"},
        {"raid_GetLogicalDriveCacheIoPolicy", 0, [](uint8_t *) { return std::string(raid_GetLogicalDriveCacheIoPolicy(0)); }, "Unknown", "Unknown"},
        {"raid_GetLogicalDriveCacheReadPolicy", 0, [](uint8_t *) { return std::string(raid_GetLogicalDriveCacheReadPolicy(0)); }, "Unknown", "Unknown"},
        {"raid_GetLogicalDriveCacheWritePolicy", 0, [](uint8_t *) { return std::string(raid_GetLogicalDriveCacheWritePolicy(0)); }, "Unknown", "Unknown"},
        {"raid_GetLogicalDriveDefaultCacheWritePolicy", 0, [](uint8_t *) { return std::string(raid_GetLogicalDriveDefaultCacheWritePolicy(0)); }, "Unknown", "Unknown"},
        {"raid_GetPhysicalDriveCachePolicy", 0, [](uint8_t *) { return std::string(raid_GetPhysicalDriveCachePolicy(0)); }, "Unknown", "Unknown"},
        {"raid_GetStripeSize", 0, [](uint8_t *) { return std::string(raid_GetStripeSize(7)); }, "Unknown", "Unknown"},
        {"raid_GetBatteryType", 0, [](uint8_t *) { return std::string(raid_GetBatteryType(1)); }, "Unknown", "Unknown"},
        {"raid_GetBatteryAutoLearnMode", 0, [](uint8_t *) { return std::string(raid_GetBatteryAutoLearnMode(1)); }, "Unknown", "Unknown"},
        {"raid_GetPatrolReadState", 0, [](uint8_t *) { return std::string(raid_GetPatrolReadState(1)); }, "Unknown", "Unknown"},
        {"raid_GetPCIVendorName", 0, [](uint8_t *) { return std::string(raid_GetPCIVendorName(0x1000)); }, "Unknown", "Unknown"},
        {"raid_GetDeviceInterfaceType", 0, [](uint8_t *) { return std::string(raid_GetDeviceInterfaceType(1)); }, "Unknown", "Unknown"},
        {"raid_GetHddPowerState", 0, [](uint8_t *) { return std::string(raid_GetHddPowerState(0)); }, "Unknown", "Unknown"},
        {"raid_GetRaidLevel", 0, [](uint8_t *) { return std::string(raid_GetRaidLevel(1, 1, 2)); }, "RAID-1", "RAID-1"},
        {"raid_GetBatteryState", 0, [](uint8_t *) { return str(raid_GetBatteryState(4)); }, "2", "-1"},
        {"raid_GetControllerNumber", 0, [](uint8_t *) { return str(raid_GetControllerNumber(16)); }, "3", "-1"},
        {"raid_GetErrorStatus", 0, [](uint8_t *) { return std::string(raid_GetErrorStatus(RAID_ERR_INVALID_CTRL)); }, "Invalid controller", "Invalid controller"},
        {"raid_FirePDSATAPassthru_Smart", 512, [](uint8_t *b) { return str(raid_FirePDSATAPassthru_Smart(16, 8, b)); }, "0", "9"},
        {"raid_PhysicalSSDEvaluate", 0, [&](uint8_t *) { return str(raid_PhysicalSSDEvaluate(smart, "V", "MZ7", &e, &h, &w, &pct)); }, "1", "0"},
        {"raid_FirePDSASPassthru_Smart", 0, [&](uint8_t *) { return str(raid_FirePDSASPassthru_Smart(16, 8, "V", "P", &e, &h, &w, &pct, 1)); }, "6", "0"},
        {"raid_PhysicalGetDriveTemperature", 0, [](uint8_t *) { return str(raid_PhysicalGetDriveTemperature(16, 8)); }, "41", "0"},
        {"raid_PhysicalDriveGetSasRotationalSpeed", 4, [](uint8_t *b) { return str(raid_PhysicalDriveGetSasRotationalSpeed(16, 8, reinterpret_cast<uint32_t *>(b))); }, "0", "9"},
        {"raid_PhysicalDriveGetAtaRotationalSpeed", 4, [](uint8_t *b) { return str(raid_PhysicalDriveGetAtaRotationalSpeed(16, 8, reinterpret_cast<uint32_t *>(b))); }, "0", "9"},
        {"raid_PhysicalDeviceGetPortNumber", 0, [](uint8_t *) { return str(raid_PhysicalDeviceGetPortNumber(pdInfo.data(), nullptr)); }, "3", "-1"},
        {"raid_PhysicalDriveGetEnclosureNumber", 0, [](uint8_t *) { return str(raid_PhysicalDriveGetEnclosureNumber(pdInfo.data(), nullptr, nullptr, nullptr)); }, "1", "-1"},
        {"raid_IsDiagnosticPageValid", 0, [](uint8_t *) { return str(raid_IsDiagnosticPageValid(16, 252, 7)); }, "1", "0"},
        {"raid_ReceiveDiagnosticResults", 8192, [](uint8_t *b) { return str(raid_ReceiveDiagnosticResults(16, 252, 7, b, 8192)); }, "0", "9"},
        {"raid_SkipQuillDescriptors", 0, [](uint8_t *) { return str(raid_SkipQuillDescriptors(descriptors, 2) - descriptors); }, "15", "15"},
        {"raid_swapBytes", 4, [](uint8_t *b) { raid_swapBytes(descriptors, b, 4); return str(b[0]); }, "2", "2"},
        {"QMVRAID_GetEnclSumCompCount", 0, [](uint8_t *) { return str(QMVRAID_GetEnclSumCompCount("JBOD12")); }, "24", "0"},
        {"QMVRAID_GetEnclEmmCount", 0, [](uint8_t *) { return str(QMVRAID_GetEnclEmmCount("JBOD12")); }, "2", "0"},
        {"QMVRAID_GetEnclFanCount", 0, [](uint8_t *) { return str(QMVRAID_GetEnclFanCount("JBOD12")); }, "4", "0"},
        {"QMVRAID_GetEnclPsuCount", 0, [](uint8_t *) { return str(QMVRAID_GetEnclPsuCount("JBOD12")); }, "2", "0"},
        {"QMVRAID_GetEnclTempSensorCount", 0, [](uint8_t *) { return str(QMVRAID_GetEnclTempSensorCount("JBOD12")); }, "3", "0"},
        {"raid_EnclosureGetEnclosureNumber", 0, [](uint8_t *) { return str(raid_EnclosureGetEnclosureNumber(enclInfo, nullptr, nullptr, nullptr)); }, "1", "-1"},
        {"raid_EnclosureGetChainNumber", 0, [](uint8_t *) { return str(raid_EnclosureGetChainNumber(enclInfo, nullptr, nullptr, nullptr)); }, "4", "-1"},
        {"raid_ProcessorGetEnclosureNumber", 0, [](uint8_t *) { return str(raid_ProcessorGetEnclosureNumber(enclInfo, nullptr, nullptr, nullptr)); }, "6", "-1"},
        {"raid_GetEnclosureTemperature", 0, [st](uint8_t *) { return str(static_cast<long>(raid_GetEnclosureTemperature(st, 0))); }, "31", "31"},
        {"raid_GetEnclosureTemperatureThreshold", 32, [st](uint8_t *b) { return str(raid_GetEnclosureTemperatureThreshold(16, 252, 0, st, b)); }, "0", "9"},
        {"raid_GetEnclosureStatus", 0, [st](uint8_t *) { return str(raid_GetEnclosureStatus(st)); }, "1", "3"},
        {"raid_GetEnclosureTempStatusString", 0, [st](uint8_t *) { return std::string(raid_GetEnclosureTempStatusString(st, 0)); }, "Unknown", "Unknown"},
        {"raid_GetEnclosurePowerSupplyStatusString", 0, [st](uint8_t *) { return std::string(raid_GetEnclosurePowerSupplyStatusString(st, 0)); }, "Unknown", "Unknown"},
        {"raid_GetEnclosureFanLocation", 0, [st](uint8_t *) { return std::string(raid_GetEnclosureFanLocation(5, st, 0)); }, "Front", "Front"},
        {"raid_GetEnclosureFanSpeedString", 0, [st](uint8_t *) { return std::string(raid_GetEnclosureFanSpeedString(st, 0)); }, "Unknown", "Unknown"},
        {"raid_GetEnclosureFanStatusString", 0, [st](uint8_t *) { return std::string(raid_GetEnclosureFanStatusString(st, 1)); }, "OK", "OK"},
        {"raid_SendDCMDPassThru", 4, [&](uint8_t *b) { auto r = dcmd(b, 0x01040400, 4); return str(raid_SendDCMDPassThru(16, &r)); }, "0", "9"},
        {"QMVRAID_SendDCMDPassThru_Ex", 8192, [&](uint8_t *b) { auto r = dcmd(b, 0x0B040000, 8192); return str(QMVRAID_SendDCMDPassThru_Ex(16, &r, 5)); }, "0", "9"},
        {"QMVRAID_DirectLibCommand", 516, [&](uint8_t *b) { auto c = direct(b, RAID_DIRECT_PDS_OF_LD, 5, 516); return str(QMVRAID_DirectLibCommand(16, &c)); }, "0", "9"},
        {"QMVRAID_DirectLibCommand", 68, [&](uint8_t *b) { auto c = direct(b, RAID_DIRECT_LDS_OF_PD, 8, 68); return str(QMVRAID_DirectLibCommand(16, &c)); }, "0", "9"},
        {"raid_GetOOBParameter", 12, [](uint8_t *b) { return str(raid_GetOOBParameter(16, b, 1)); }, "0", "9"},
        {"raid_SetOOBParameter", 0, [](uint8_t *) { return str(raid_SetOOBParameter(16, setting)); }, "0", "9"},
        {"QMVRAID_EvaluateHDDTempAvailable", 0, [](uint8_t *) { return str(QMVRAID_EvaluateHDDTempAvailable()); }, "1", "0"},
        {"raidInternal_getCtrlList", 0, [system](uint8_t *) { return count(raidInternal_getCtrlList(system)); }, "2", "NULL"},
        {"raidInternal_getPdList", 0, [ctrls](uint8_t *) { return count(raidInternal_getPdList(ctrls, 0)); }, "3", "NULL"},
        {"raidInternal_getLdList", 0, [ctrls](uint8_t *) { return count(raidInternal_getLdList(ctrls, 0)); }, "1", "NULL"},
        {"raidInternal_getEncList", 0, [ctrls](uint8_t *) { return count(raidInternal_getEncList(ctrls, 0)); }, "1", "NULL"},
    };
    // Builds one "fail" object with a rule of result 9 for every listed name. The loop leaves ", "
    // after the last rule, which the replace turns into "}," so the object closes and the comma
    // comes before the scenario's first key.
    std::string fail = R"("fail": {)";
    for (const Call &c : calls)
        fail += std::string("\"") + c.name + "\": 9, ";
    fail.replace(fail.size() - 2, 2, "},");

    // The first pass runs against the plain scenario, and the second runs after the scenario is
    // rewritten with every call set to fail.
    for (bool injected : {false, true}) {
        if (injected)
            scenario(std::string(kScenario).insert(1, fail));
        for (const Call &c : calls) {
            SCOPED_TRACE(std::string(c.name) + (injected ? " (failure injected)" : ""));
            std::vector<uint8_t> buffer(c.size + 64, 0xCC);
            // Each call, whether it fails or not and whether it returns text or a status, must
            // raise its name's counter by exactly one.
            unsigned long before = raidStandinCallCount(c.name);
            EXPECT_EQ(c.call(buffer.data()), injected ? c.injected : c.result);
            EXPECT_EQ(raidStandinCallCount(c.name), before + 1) << "counted once";
            // Guard bytes past the record must still be 0xCC in both passes.
            for (size_t i = c.size; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], 0xCC) << "written past its " << c.size << " bytes";
            // A case counts as failed only when its injected result differs from its normal one.
            // Text lookups and the byte helpers give the same result in both passes and are
            // checked like served calls.
            bool failed = injected && std::strcmp(c.injected, c.result) != 0;
            // A served call with a non-zero size must reach its last byte, which proves the full
            // record was written; the size column is the exact record length.
            if (c.size > 0 && !failed) {
                EXPECT_NE(buffer[c.size - 1], 0xCC) << "record's last byte written";
            }
            // A failed call must leave every byte of its record at 0xCC, so the caller gets no
            // partial data.
            for (size_t i = 0; failed && i < c.size; ++i)
                ASSERT_EQ(buffer[i], 0xCC) << "a failed call leaves the buffer alone";
        }
    }
}

TEST_F(RaidEveryCall, InBandListsHoldTheElementsInDocumentOrder)
{
    // The controller list holds the System's Adapter children in document order, with the count 2
    // in the slot after the pointers and a null entry after the last one.
    XmlNode **ctrls = raidInternal_getCtrlList(doc_->root);
    ASSERT_NE(ctrls, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(ctrls[RAID_INTERNAL_LIST_SLOTS]), 2);
    EXPECT_EQ(ctrls[0], doc_->root->firstChild);
    EXPECT_EQ(ctrls[1], doc_->root->firstChild->nextSibling);
    EXPECT_EQ(ctrls[2], nullptr);

    // Index 0 takes the first Adapter. Drives inside enclosures come first, then the drive
    // directly below the Adapter.
    XmlNode **pds = raidInternal_getPdList(ctrls, 0);
    ASSERT_NE(pds, nullptr);
    ASSERT_EQ(reinterpret_cast<intptr_t>(pds[RAID_INTERNAL_LIST_SLOTS]), 3);
    XmlNode *enclosure = doc_->root->firstChild->firstChild->firstChild;
    EXPECT_EQ(pds[0], enclosure->firstChild) << "drives below enclosures first, in document order";
    EXPECT_EQ(pds[1], enclosure->firstChild->nextSibling);
    EXPECT_STREQ(pds[2]->parent->localName, "Adapter");
    std::free(pds);

    // The second Adapter has no enclosures and yields an empty list with count 0, not null; null
    // is returned for a bad index or a null input.
    XmlNode **none = raidInternal_getEncList(ctrls, 1);
    ASSERT_NE(none, nullptr) << "a controller without enclosures has an empty list";
    EXPECT_EQ(reinterpret_cast<intptr_t>(none[RAID_INTERNAL_LIST_SLOTS]), 0);
    std::free(none);
    EXPECT_EQ(raidInternal_getLdList(ctrls, 2), nullptr) << "index past the controllers";
    EXPECT_EQ(raidInternal_getLdList(ctrls, -1), nullptr);
    EXPECT_EQ(raidInternal_getLdList(nullptr, 0), nullptr);
    EXPECT_EQ(raidInternal_getCtrlList(nullptr), nullptr);
    std::free(ctrls);

    // More elements than slots: the first ones, and the count of those kept.
    std::string wide = "<System>";
    // 1100 Adapters exceed the list's capacity, so the list keeps the first ones and its count
    // stops at 1024.
    for (int i = 0; i < 1100; ++i)
        wide += "<Adapter/>";
    XmlDocument *big = parse((wide + "</System>").c_str());
    ASSERT_NE(big, nullptr);
    XmlNode **many = raidInternal_getCtrlList(big->root);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(many[RAID_INTERNAL_LIST_SLOTS]), 1024);
    EXPECT_NE(many[1023], nullptr);
    std::free(many);
    freeXMLDoc(big);
}

} // namespace
