// The RAID library stand-in: record sizes and contents, list builders, failure injection, counters.
#include "qmv_RaidHelper.h"
#include "temp_root.h"

#include <gtest/gtest.h>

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

uint32_t le(const uint8_t *p, size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

class RaidStandin : public ::testing::Test {
protected:
    void SetUp() override
    {
        raidStandinResetCounters();
        scenario(kScenario);
    }
    void scenario(const std::string &json)
    {
        std::string path = root_ + "/var/standin/raid.json";
        std::ofstream(path + ".new") << json;
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        usleep(2000); // a new modification time for the reload
    }
    std::string calls() const { return tmp_.read("/var/standin/raid.calls"); }

    // Offsets and sizes below are the firmware's, written here independently of the stand-in.
    static constexpr const char *kScenario = R"({
      "controllers": [
        {"id": 16, "number": 3,
         "info": [{"at": 1456, "u8": 1}, {"at": 1993, "u8": 47}, {"at": 1472, "u16": 2}, {"at": 2046, "u32": 4294967295}],
         "ops": {"0x01020100": [{"at": 0, "hex": "de ad"}], "0x05010000": [{"at": 0, "u8": 6}, {"at": 6, "u16": 301}]},
         "battery": 2,
         "pds": [{"id": 8, "type": 0, "info": [{"at": 12, "text": "VENDOR"}, {"at": 402, "u8": 35}],
                  "progress": [{"at": 0, "u8": 1}], "identify": [{"at": 510, "u8": 165}],
                  "smart": [{"at": 2, "u8": 9}], "ldsOfPd": [{"at": 0, "u32": 1}, {"at": 67, "u8": 5}],
                  "temperature": 41, "rpm": 7200, "port": 3, "enclosureNumber": 2,
                  "ssd": {"flags": 6, "ratedEndurance": 3, "powerOnHours": 900, "bytesWritten": 12, "percent": 7}},
                 {"id": 9, "type": 13, "info": [{"at": 370, "u8": 1}]}],
         "enclosures": [{"id": 252, "connector": 2, "info": [{"at": 366, "u16": 65535}], "statusSize": 96,
                         "status": [{"at": 4, "u32": 8}], "pages": {"0x07": [{"at": 8191, "u8": 7}]},
                         "number": 1, "chain": 4, "processorNumber": 6, "port": 2, "state": 1,
                         "thresholds": [[60, 55, 5, 0]], "temperatures": [31]}],
         "sasConnectors": [{"at": 0, "u8": 2}],
         "lds": [{"target": 0, "info": [{"at": 0, "u8": 0}]}, {"target": 5, "info": [{"at": 0, "u8": 5}],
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

    TempRoot tmp_{"/var", "/var/standin"};
    const std::string root_ = tmp_.path();
};

TEST_F(RaidStandin, RecordsHaveTheFirmwareSizesZerosAndPatchedValues)
{
    struct Case {
        const char *what;
        size_t size;
        std::function<int(uint8_t *)> call;
        std::vector<std::pair<size_t, uint32_t>> bytes; // offset, expected byte
    };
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
         {{4, 2}, {8, 8}, {8 + 6, 0}, {32, 9}, {32 + 6, 13}, {56, 0}}},
        {"MR_ENCL_LIST", 4616, [](uint8_t *b) { return raid_GetEnclosureList(16, b); }, {{0, 1}, {8, 252}, {8 + 13, 2}}},
        {"SATA SMART", 512, [](uint8_t *b) { return raid_FirePDSATAPassthru_Smart(16, 8, b); }, {{2, 9}}},
        {"SES page 07h", 8192, [](uint8_t *b) { return raid_ReceiveDiagnosticResults(16, 252, 7, b, 8192); }, {{8191, 7}}},
        {"OOB defaults", 12, [](uint8_t *b) { return raid_GetOOBParameter(16, b, 1); }, {{0, 0xFF}, {2, 7}, {11, 2}}},
        {"drives of a logical drive", 516,
         [](uint8_t *b) {
             RAID_DIRECT_COMMAND cmd{};
             cmd.type = 3, cmd.command = RAID_DIRECT_PDS_OF_LD, cmd.ctrlId = 16, cmd.target = 5, cmd.size = 516, cmd.buffer = b;
             return QMVRAID_DirectLibCommand(16, &cmd);
         },
         {{515, 2}}},
        {"logical drives of a drive", 68,
         [](uint8_t *b) {
             RAID_DIRECT_COMMAND cmd{};
             cmd.type = 3, cmd.command = RAID_DIRECT_LDS_OF_PD, cmd.ctrlId = 16, cmd.target = 8, cmd.size = 68, cmd.buffer = b;
             return QMVRAID_DirectLibCommand(16, &cmd);
         },
         {{0, 1}, {67, 5}}},
        {"pass-through drive information", 512,
         [](uint8_t *b) {
             RAID_DCMD_REQUEST r{};
             r.size = 512, r.opcode = 0x02020000, r.direction = 2, r.mailbox[0] = 8, r.data = b;
             return QMVRAID_SendDCMDPassThru_Ex(16, &r, 5);
         },
         {{402, 35}}},
        {"pass-through logical-drive information", 384,
         [](uint8_t *b) {
             RAID_DCMD_REQUEST r{};
             r.size = 384, r.opcode = 0x03020000, r.direction = 2, r.mailbox[0] = 5, r.data = b;
             return raid_SendDCMDPassThru(16, &r);
         },
         {{0, 5}}},
        {"pass-through enclosure list", 4616,
         [](uint8_t *b) {
             RAID_DCMD_REQUEST r{};
             r.size = 4616, r.opcode = 0x09010000, r.direction = 2, r.data = b;
             return raid_SendDCMDPassThru(16, &r);
         },
         {{0, 1}, {8, 252}}},
        {"MR_LD_LIST", 4104, [](uint8_t *b) { return raid_LogicalDriveGetList(16, b, 4104); }, {{0, 2}, {8, 0}, {24, 5}}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> buffer(c.size + 64, 0xCC);
        ASSERT_EQ(c.call(buffer.data()), 0) << c.what;
        for (const auto &b : c.bytes)
            EXPECT_EQ(buffer[b.first], b.second) << c.what << " byte " << b.first;
        size_t nonzero = 0;
        for (size_t i = 0; i < c.size; ++i)
            nonzero += buffer[i] != 0;
        EXPECT_LE(nonzero, 8u) << c.what << ": the rest is zero-filled";
        for (size_t i = c.size; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xCC) << c.what << ": written past its " << c.size << " bytes";
    }
}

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
        EXPECT_EQ(buffer[op.second - 1], 0) << std::hex << op.first;
        EXPECT_EQ(buffer[op.second], 0xCC) << std::hex << op.first;
        if (op.second > 1) {
            EXPECT_EQ(raid_ControllerGetOperation(17, op.first, buffer.data(), op.second - 1), RAID_ERR_BUFFER_SIZE)
                << std::hex << op.first;
        }
    }
    uint8_t byte = 0;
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
    EXPECT_EQ(raid_GetControllerNumber(17), 1) << "position in the list when the scenario gives none";

    uint32_t size = 0;
    ASSERT_EQ(raid_ConfigReadSize(16, &size), 0);
    EXPECT_EQ(size, 32u + 288u + 2u * 256u);
    std::vector<uint8_t> config(size);
    ASSERT_EQ(raid_ConfigRead(16, config.data(), size), 0);
    EXPECT_EQ(le(&config[4], 2), 1u);
    EXPECT_EQ(le(&config[8], 2), 2u);
    EXPECT_EQ(config[32 + 288 + 256], 5) << "second logical drive's target id";
    EXPECT_EQ(raid_ConfigRead(16, config.data(), size - 1), RAID_ERR_BUFFER_SIZE);

    void *status = nullptr;
    ASSERT_EQ(raid_GetEnclosureStatusFunc(16, 252, &status), 0);
    EXPECT_EQ(le(static_cast<uint8_t *>(status) + 4, 4), 8u);
    std::free(status);
    int battery = -1;
    ASSERT_EQ(raid_ControllerGetBatteryStatus(16, &battery), 0);
    EXPECT_EQ(battery, 2);

    EXPECT_STREQ(raid_GetLogicalDriveState(3), "Optimal");
    EXPECT_STREQ(raid_GetLogicalDriveState(4), "Unknown");
    EXPECT_STREQ(raid_GetRaidLevel(1, 1, 2), "RAID-1");
    EXPECT_EQ(raid_GetBatteryState(4), 2);

    // Unknown controllers, drives and targets, and missing buffers, fail without touching memory.
    uint8_t buffer[2048];
    EXPECT_EQ(raid_ReadControllerInfoRaw(99, buffer), RAID_ERR_INVALID_CTRL);
    EXPECT_EQ(raid_PhysicalDeviceGetInfo(16, 77, buffer), RAID_ERR_INVALID_DEVICE);
    EXPECT_EQ(raid_LogicalDriveGetInfo(16, 1, buffer), RAID_ERR_INVALID_DEVICE);
    EXPECT_EQ(raid_ReadControllerInfoRaw(16, nullptr), RAID_ERR_NULL_ARGUMENT);
    EXPECT_EQ(raid_GetControllerList(nullptr), RAID_ERR_NULL_ARGUMENT);
    EXPECT_EQ(raid_GetControllerNumber(99), -1);
}

TEST_F(RaidStandin, DriveEnclosureAndSettingValues)
{
    uint8_t pdInfo[512] = {8, 0};
    uint8_t enclInfo[512] = {252, 0};
    uint32_t rpm = 0;
    EXPECT_EQ(raid_PhysicalGetDriveTemperature(16, 8), 41);
    EXPECT_EQ(raid_PhysicalDriveGetSasRotationalSpeed(16, 8, &rpm), 0);
    EXPECT_EQ(rpm, 7200u);
    EXPECT_EQ(raid_PhysicalDriveGetAtaRotationalSpeed(16, 99, &rpm), RAID_ERR_INVALID_DEVICE);
    EXPECT_EQ(raid_PhysicalDeviceGetPortNumber(pdInfo, nullptr), 3);
    EXPECT_EQ(raid_PhysicalDeviceGetPortNumber(enclInfo, nullptr), 2);
    EXPECT_EQ(raid_PhysicalDriveGetEnclosureNumber(pdInfo, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(raid_EnclosureGetEnclosureNumber(enclInfo, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(raid_EnclosureGetChainNumber(enclInfo, nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(raid_ProcessorGetEnclosureNumber(enclInfo, nullptr, nullptr, nullptr), 6);

    uint64_t endurance = 0, hours = 0, written = 0;
    uint32_t percent = 0;
    EXPECT_EQ(raid_FirePDSASPassthru_Smart(16, 8, "V", "P", &endurance, &hours, &written, &percent, 1), 6u);
    EXPECT_EQ(hours, 900u);
    EXPECT_EQ(percent, 7u);
    uint8_t smart[512] = {};
    EXPECT_EQ(raid_PhysicalSSDEvaluate(smart, "V", "MZ7", &endurance, &hours, &written, &percent), 1u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(raid_PhysicalSSDEvaluate(smart, "V", "other", &endurance, &hours, &written, &percent), 0u);

    EXPECT_NE(raid_IsDiagnosticPageValid(16, 252, 7), 0);
    EXPECT_EQ(raid_IsDiagnosticPageValid(16, 252, 1), 0);
    EXPECT_EQ(QMVRAID_GetEnclSumCompCount("JBOD12"), 24);
    EXPECT_EQ(QMVRAID_GetEnclTempSensorCount("JBOD12"), 3);
    EXPECT_EQ(QMVRAID_GetEnclFanCount("unknown"), 0);
    EXPECT_EQ(QMVRAID_EvaluateHDDTempAvailable(), 1u);

    void *status = nullptr;
    ASSERT_EQ(raid_GetEnclosureStatusFunc(16, 252, &status), 0);
    EXPECT_EQ(raid_GetEnclosureStatus(status), 1);
    EXPECT_FLOAT_EQ(raid_GetEnclosureTemperature(status, 0), 31.0f);
    EXPECT_STREQ(raid_GetEnclosureFanStatusString(status, 1), "OK");
    EXPECT_STREQ(raid_GetEnclosureFanStatusString(status, 0), "Unknown");
    EXPECT_STREQ(raid_GetEnclosureFanLocation(5, status, 0), "Front");
    float record[8] = {};
    ASSERT_EQ(raid_GetEnclosureTemperatureThreshold(16, 252, 0, status, record), 0);
    EXPECT_FLOAT_EQ(record[4], 60.0f);
    EXPECT_FLOAT_EQ(record[5], 55.0f);
    EXPECT_EQ(raid_GetEnclosureTemperatureThreshold(16, 252, 1, status, record), RAID_ERR_INVALID_DEVICE);
    std::free(status);

    // Settings written are read back as the current ones; the defaults stay.
    uint8_t set[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, got[12] = {};
    ASSERT_EQ(raid_SetOOBParameter(16, set), 0);
    ASSERT_EQ(raid_GetOOBParameter(16, got, 0), 0);
    EXPECT_EQ(std::memcmp(set, got, 12), 0);
    ASSERT_EQ(raid_GetOOBParameter(16, got, 1), 0);
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_NE(calls().find("raid_SetOOBParameter ctrlId=0x10 record=0102030405060708090a0b0c -> 0\n"), std::string::npos);

    // Descriptors: overall (2 text bytes) and two elements (1 and 0 text bytes).
    const uint8_t descriptors[] = {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 1, 'c', 0, 0, 0, 0, 0xEE};
    EXPECT_EQ(raid_SkipQuillDescriptors(descriptors, 2), descriptors + 15);
    const uint8_t big[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t host = 0;
    raid_swapBytes(big, &host, 4);
    EXPECT_EQ(host, 0x12345678u);

    RAID_DIRECT_COMMAND bad{};
    bad.type = 3, bad.command = 99;
    EXPECT_EQ(QMVRAID_DirectLibCommand(16, &bad), RAID_ERR_INVALID_OPCODE);
    RAID_DCMD_REQUEST tooSmall{};
    uint8_t b[64];
    tooSmall.size = 63, tooSmall.opcode = 0x01020100, tooSmall.data = b;
    EXPECT_EQ(raid_SendDCMDPassThru(16, &tooSmall), RAID_ERR_BUFFER_SIZE);
}

TEST_F(RaidStandin, FailureInjectionCountsCallsPerRule)
{
    scenario(std::string(kScenario).insert(1, R"("fail": {"raid_GetControllerList": 5,
        "raid_ReadControllerInfoRaw": {"result": 7, "ctrlId": 16, "after": 1, "times": 2}},)"));
    SL_CTRL_LIST_T list;
    EXPECT_EQ(raid_GetControllerList(&list), 5);
    EXPECT_EQ(raid_GetControllerList(&list), 5);
    uint8_t info[2048];
    std::vector<int> results;
    for (int i = 0; i < 5; ++i)
        results.push_back(raid_ReadControllerInfoRaw(16, info));
    EXPECT_EQ(results, (std::vector<int>{0, 7, 7, 0, 0}));
    EXPECT_EQ(raid_ReadControllerInfoRaw(17, info), 0) << "the rule names controller 16 only";
    EXPECT_EQ(raidStandinCallCount("raid_GetControllerList"), 2u);
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 6u);
    EXPECT_EQ(raidStandinCallCount("raid_GetSasConnectors"), 0u);
    std::string text = calls();
    EXPECT_NE(text.find("raid_GetControllerList -> 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("raid_ReadControllerInfoRaw ctrlId=0x10 -> 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("raid_ReadControllerInfoRaw ctrlId=0x11 -> 0\n"), std::string::npos) << text;
}

TEST_F(RaidStandin, TwoThreadsCallAtOnce)
{
    constexpr int kCalls = 300;
    auto reader = [](uint32_t ctrlId, int *bad) {
        uint8_t info[2048];
        for (int i = 0; i < kCalls; ++i) {
            if (raid_ReadControllerInfoRaw(ctrlId, info) != 0 || (ctrlId == 16 && info[1993] != 47))
                ++*bad;
            raid_GetLogicalDriveState(3);
        }
    };
    int bad1 = 0, bad2 = 0;
    std::thread a(reader, 16, &bad1);
    std::thread b(reader, 17, &bad2);
    a.join();
    b.join();
    EXPECT_EQ(bad1 + bad2, 0);
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 2u * kCalls);
    EXPECT_EQ(raidStandinCallCount("raid_GetLogicalDriveState"), 2u * kCalls);
}

} // namespace
