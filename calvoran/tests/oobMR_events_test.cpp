// Controller event commands, the enclosure filter, the library's direct commands and the
// numbering of the tree's drives, against the RAID library and debug-output stand-ins.
#include "oobMR_events.h"
#include "rst_log.h"
#include "standin_root_fixture.h"

#include "qmv_RaidHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class EventCommands : public StandinRootTest {
protected:
    // SetUp starts the trace before any scenario runs and TearDown stops it, so trace() only holds
    // output from the current test.
    void SetUp() override { startTrace(); }
    void TearDown() override { stopTrace(); }
    void scenario(const std::string &json)
    {
        putScenario("raid", json);
        for (const char *lib : {"raid", "plimdo"})
            unlink((root_ + "/var/standin/" + lib + ".calls").c_str());
    }
    std::vector<std::string> calls(const char *lib, const std::string &prefix) const
    {
        std::istringstream in(tmp_.read(std::string("/var/standin/") + lib + ".calls"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.rfind(prefix, 0) == 0) // a debug line brings its own line end
                lines.push_back(line);
        return lines;
    }
    std::string trace() const { return tmp_.read("/tmp/trace"); }
};

// Base scenario: controller 16 has events with sequence numbers 4, 7 and 9 and reports 9 as
// newest; controller 17 has no event log at all. The failure test adds a fail entry to this text.
constexpr const char *kLog = R"({"controllers": [{"id": 16, "eventLog": {"newest": 9, "events": [
    {"seq": 4, "hex": "00 08 01 00 04 00 00 00"},
    {"seq": 7, "hex": "00 0c 8a 00 07 00 00 00 00 00 05 00"},
    {"seq": 9, "hex": "00 08 8b 00 09 00 00 00"}]}}, {"id": 17}]})";

TEST_F(EventCommands, FramesAndAnswersOfTheEventLog)
{
    scenario(kLog);
    evtLogInfo info;
    // The 0xA5 fill means every field checked below as zero must have been written by the call,
    // for example other[3].
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(raid_ControllerGetEventSequenceInfo(16, &info), 0);
    EXPECT_EQ(info.newestSeqNum, 9u);
    EXPECT_EQ(info.other[3], 0u);
    u32 count = 99;
    // Counting from sequence 5 leaves the events 7 and 9, so the count is 2.
    ASSERT_EQ(raid_ControllerGetEventCount(16, 5, &count), 0);
    EXPECT_EQ(count, 2u);
    uint8_t list[64];
    std::memset(list, 0xEE, sizeof list);
    // The answer starts with the event count in byte 0, and records follow from byte 4. The second
    // record starts 12 bytes after the first, which is the length of the seq 7 entry's hex.
    ASSERT_EQ(raid_ControllerGetEventInfo(16, 5, list, sizeof list), 0);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[4 + 2], 0x8a);
    EXPECT_EQ(list[4 + 12 + 2], 0x8b);
    // The three requests are recorded in call order. The size of the last one is 64, the same as
    // sizeof list, so the caller's buffer length reaches the request unchanged.
    EXPECT_EQ(calls("raid", "raid_SendDCMDPassThru"),
              (std::vector<std::string>{
                  "raid_SendDCMDPassThru ctrlId=0x10 opcode=0x1040100 size=20 direction=2 mailbox=0,0,0 -> 0",
                  "raid_SendDCMDPassThru ctrlId=0x10 opcode=0x1040400 size=4 direction=2 mailbox=5,65535,0 -> 0",
                  "raid_SendDCMDPassThru ctrlId=0x10 opcode=0x1040300 size=64 direction=2 mailbox=5,65535,1 -> 0"}));
    EXPECT_NE(trace().find("Calvoran_SEL: Debug 30 - raid_ControllerGetEventInfo() ctrlId 16 seqNum 5 retVal 0 \n"),
              std::string::npos);
    // A controller without an event log.
    ASSERT_EQ(raid_ControllerGetEventSequenceInfo(17, &info), 0);
    EXPECT_EQ(info.newestSeqNum, 0u);
    ASSERT_EQ(raid_ControllerGetEventCount(17, 0, &count), 0);
    EXPECT_EQ(count, 0u);
    // No place for the answer: no request.
    unlink((root_ + "/var/standin/raid.calls").c_str());
    // With no place for the answer, each call returns 32793. It sends no pass-through request and
    // writes no debug line, which the empty plimdo log shows.
    EXPECT_EQ(raid_ControllerGetEventSequenceInfo(16, nullptr), 32793);
    EXPECT_EQ(raid_ControllerGetEventCount(16, 0, nullptr), 32793);
    EXPECT_EQ(raid_ControllerGetEventInfo(16, 0, nullptr, 8), 32793);
    EXPECT_TRUE(calls("raid", "raid_SendDCMDPassThru").empty());
    EXPECT_TRUE(calls("plimdo", "").empty());
}

TEST_F(EventCommands, FailuresOtherThan35AreReported)
{
    // Each case forces one opcode to fail with a given result. It names the call that sends that
    // opcode and the single debug line expected, if any.
    const struct {
        const char *opcode;
        int result;
        std::function<int()> call;
        const char *line; // NULL: no debug output
    } cases[] = {
        {"0x01040100", 9, [] { evtLogInfo i; return raid_ControllerGetEventSequenceInfo(16, &i); },
         "130 [raid_storageTree_MR_helper:132]FAILED Controller GET operation MR_DCMD_CTRL_EVENT_GET_INFO opCode=0x01040100 "
         "ctrlId=0x10 ret=0x00000009 (Controller command failed)"},
        {"0x01040400", 9, [] { u32 n; return raid_ControllerGetEventCount(16, 1, &n); },
         "130 [raid_storageTree_MR_helper:168]FAILED Controller GET operation MR_DCMD_CTRL_EVENT_COUNT opCode=0x01040400 "
         "ctrlId=0x10 ret=0x00000009 (Controller command failed)"},
        {"0x01040300", 9, [] { uint8_t b[32]; return raid_ControllerGetEventInfo(16, 1, b, sizeof b); },
         "130 [raid_storageTree_MR_helper:226]FAILED Controller GET operation MR_DCMD_CTRL_EVENT_GET opCode=0x01040300 "
         "ctrlId=0x10 ret=0x00000009 (Controller command failed)"},
        {"0x01040400", 35, [] { u32 n; return raid_ControllerGetEventCount(16, 1, &n); }, nullptr},
        {"0x01040300", 35, [] { uint8_t b[32]; return raid_ControllerGetEventInfo(16, 1, b, sizeof b); }, nullptr},
        {"0x01040100", 35, [] { evtLogInfo i; return raid_ControllerGetEventSequenceInfo(16, &i); },
         "130 [raid_storageTree_MR_helper:132]FAILED Controller GET operation MR_DCMD_CTRL_EVENT_GET_INFO opCode=0x01040100 "
         "ctrlId=0x10 ret=0x00000023 (Controller command failed)"},
    };
    // The cases share the same log and differ only in the injected failure; each run starts from a
    // fresh scenario, so earlier call logs do not carry over.
    for (const auto &c : cases) {
        std::string json = kLog;
        // Inserting at position 1, just after the opening brace, makes the fail entry the first
        // member of the top object, e.g. {"fail": {"raid_SendDCMDPassThru/0x01040400": 9},
        // "controllers": ...}.
        json.insert(1, std::string(R"("fail": {"raid_SendDCMDPassThru/)") + c.opcode + "\": " + std::to_string(c.result) +
                           "}, ");
        scenario(json);
        EXPECT_EQ(c.call(), c.result) << c.opcode;
        std::vector<std::string> lines = calls("plimdo", "");
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u) << c.opcode;
            EXPECT_EQ(lines[0], c.line);
        } else {
            EXPECT_TRUE(lines.empty()) << c.opcode << " " << c.result;
        }
    }
}

TEST_F(EventCommands, EnclosureListKeepsEnclosureDevicesOnly)
{
    // Entries with byte 10 set to 2 are taken without a query. An entry with byte 10 at 0 and a
    // nonzero id costs one raid_PhysicalDeviceGetInfo and is kept only when byte 165 of that
    // answer is 13. The all-zero entry is skipped without any query.
    const struct {
        const char *what;
        std::string enclosures;
        std::vector<int> taken; // device ids in order
        int queries;            // drive-information requests
    } cases[] = {
        {"kind 2 without a query", R"({"id": 252, "entry": [{"at": 10, "u8": 2}]})", {252}, 0},
        {"kind 0 of an enclosure device", R"({"id": 250, "info": [{"at": 165, "u8": 13}]})", {250}, 1},
        {"kind 0 of another device", R"({"id": 250, "info": [{"at": 165, "u8": 0}]})", {}, 1},
        {"other kinds", R"({"id": 249, "entry": [{"at": 10, "u8": 1}]}, {"id": 248, "entry": [{"at": 10, "u8": 3}]})", {}, 0},
        {"all-zero entry", R"({"id": 0})", {}, 0},
        {"mixed, in list order",
         R"({"id": 249, "entry": [{"at": 10, "u8": 1}]}, {"id": 251, "entry": [{"at": 10, "u8": 2}]},
            {"id": 250, "info": [{"at": 165, "u8": 13}]})",
         {251, 250}, 1},
    };
    for (const auto &c : cases) {
        scenario(R"({"controllers": [{"id": 16, "enclosures": [)" + c.enclosures + "]}]}");
        // The 0xEE fill shows which parts of the list the call clears or writes.
        std::vector<u8> list(kMrEnclListSize, 0xEE);
        ASSERT_EQ(oobMR_GetEnclList(16, list.data()), 0) << c.what;
        std::vector<int> taken;
        // Each kept entry takes 144 bytes from byte 8, with the device id little-endian in its
        // first two bytes; device 251 gives list[8] = 0xFB and list[9] = 0.
        for (u32 i = 0; i < list[0]; ++i)
            taken.push_back(list[8 + 144 * i] | list[9 + 144 * i] << 8);
        EXPECT_EQ(taken, c.taken) << c.what;
        // The slot after the last kept entry must read 0, so unused slots are cleared and not left
        // at 0xEE.
        EXPECT_EQ(list[8 + 144 * taken.size()], 0) << "the rest of the list is clear";
        EXPECT_EQ(static_cast<int>(calls("raid", "raid_PhysicalDeviceGetInfo").size()), c.queries) << c.what;
    }
    // A failed drive-information request drops the entry.
    scenario(R"({"controllers": [{"id": 16, "enclosures": [{"id": 250, "info": [{"at": 165, "u8": 13}]}]}],
                 "fail": {"raid_PhysicalDeviceGetInfo": 5}})");
    std::vector<u8> list(kMrEnclListSize, 0xEE);
    ASSERT_EQ(oobMR_GetEnclList(16, list.data()), 0);
    EXPECT_EQ(list[0], 0);
    // A list that cannot be read: 14 with an empty list; an empty list: 0.
    scenario(R"({"controllers": [{"id": 16, "enclosures": [{"id": 252, "entry": [{"at": 10, "u8": 2}]}]}],
                 "fail": {"raid_GetEnclosureList": 5}})");
    std::fill(list.begin(), list.end(), 0xEE);
    // When the list cannot be read, the call returns 14 and zeroes the whole buffer, not just the
    // count.
    EXPECT_EQ(oobMR_GetEnclList(16, list.data()), 14);
    EXPECT_EQ(std::vector<u8>(list.begin(), list.end()), std::vector<u8>(kMrEnclListSize, 0));
    scenario(R"({"controllers": [{"id": 16}]})");
    EXPECT_EQ(oobMR_GetEnclList(16, list.data()), 0);
    EXPECT_EQ(list[0], 0);
    // A count beyond what the list holds: only its 32 entries are looked at.
    std::string many;
    // 32 entries, all of a kept kind, while the count claims 1000000. Only the 32 the list holds
    // are looked at, so list[0] is 32.
    for (int i = 0; i < 32; ++i)
        many += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(200 + i) + R"(, "entry": [{"at": 10, "u8": 2}]})";
    scenario(R"({"controllers": [{"id": 16, "enclListCount": 1000000, "enclosures": [)" + many + "]}]}");
    EXPECT_EQ(oobMR_GetEnclList(16, list.data()), 0);
    EXPECT_EQ(list[0], 32);
}

TEST_F(EventCommands, DirectCommandsCarryTheirFields)
{
    scenario(R"({"controllers": [{"id": 16, "lds": [{"target": 5, "pdsInLd": [{"at": 0, "u8": 7}]}],
                                  "pds": [{"id": 264, "ldsOfPd": [{"at": 0, "u8": 3}]}]}]})");
    // Zeroed buffers make sure pds[0] and lds[0] can only come from the answers.
    uint8_t pds[kPdsOfLdSize] = {}, lds[kLdsOfPdSize] = {};
    EXPECT_EQ(oobMR_GetPDsOfLD(16, 5, pds), 0);
    EXPECT_EQ(pds[0], 7);
    EXPECT_EQ(raid_GetLDsOfPD(16, 8, lds), 0); // the low byte of device 264
    EXPECT_EQ(lds[0], 3);
    // Both queries go out as direct library frames of type 3, with commands 11 and 16, carrying
    // the controller and the target as given.
    EXPECT_EQ(calls("raid", "QMVRAID_DirectLibCommand frame"),
              (std::vector<std::string>{"QMVRAID_DirectLibCommand frame type=3 command=11 ctrlId=0x10 target=5 size=516",
                                        "QMVRAID_DirectLibCommand frame type=3 command=16 ctrlId=0x10 target=8 size=68"}));
    // A failing direct command hands its result, 9, back from both calls. Each call also writes a
    // trace line with its name, the ids and the failure text.
    scenario(R"({"controllers": [{"id": 16}], "fail": {"QMVRAID_DirectLibCommand": 9}})");
    EXPECT_EQ(oobMR_GetPDsOfLD(16, 5, pds), 9);
    EXPECT_EQ(raid_GetLDsOfPD(16, 8, lds), 9);
    std::string t = trace();
    EXPECT_NE(t.find("oobMR_GetPDsOfLD(): FAILED to get physical disks for logical disk with ctrlId=16, devId=5 "
                     "ret=9(Controller command failed)\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("raid_GetLDsOfPD(): FAILED to get logical disks for physical disk with ctrlId=16, devId=8 "
                     "ret=9(Controller command failed)\n"),
              std::string::npos)
        << t;
}

// Writes the document to a heap string with a zeroed work buffer, frees that string, and drops
// everything before "<System" so the comparisons do not depend on the XML declaration.
std::string compact(const XmlDocument *doc)
{
    char work[kXmlWriterWorkSize] = {};
    char *text = writeXMLEnhancedForBf(work, doc, "UTF-8", 0, 0);
    std::string s = text ? text : "(null)";
    std::free(text);
    return s.substr(s.find("<System"));
}

// Every PhysicalDrive element gets an svrPhysicalDeviceIdx child, appended last, numbered from 1
// in document order across all adapters without restarting. PhysDrive references inside containers
// are not counted, and the Nr attribute plays no part, so adapter 2's drive with Nr 0 becomes 7.
TEST_F(EventCommands, DrivesAreNumberedInDocumentOrder)
{
    const char *tree = "<System>"
                       "<Adapter Nr=\"0\"><Port><PhysicalDrive Nr=\"1\"><Layout><LogDrive/></Layout></PhysicalDrive>"
                       "<PhysicalDrive Nr=\"2\"/></Port><LogicalDrive><Layout><Container><PhysDrive Nr=\"1\"/>"
                       "</Container></Layout></LogicalDrive><PhysicalDrive Nr=\"3\"/></Adapter>"
                       "<Adapter Nr=\"1\"><PhysicalDrive Nr=\"4\"/><PhysicalDrive Nr=\"5\"/><PhysicalDrive Nr=\"6\"/></Adapter>"
                       "<Adapter Nr=\"2\"><ControllerFamily>Mirelet</ControllerFamily><PhysicalDrive Nr=\"0\"/>"
                       "<PhysicalDrive Nr=\"1\"/></Adapter></System>";
    char context[kXmlParserContextSize] = {};
    XmlDocument *doc = parseText(context, tree);
    ASSERT_NE(doc, nullptr);
    addSvrPhysicalDeviceIdx(doc->root);
    EXPECT_EQ(compact(doc),
              "<System><Adapter Nr=\"0\"><Port><PhysicalDrive Nr=\"1\"><Layout><LogDrive/></Layout>"
              "<svrPhysicalDeviceIdx>1</svrPhysicalDeviceIdx></PhysicalDrive>"
              "<PhysicalDrive Nr=\"2\"><svrPhysicalDeviceIdx>2</svrPhysicalDeviceIdx></PhysicalDrive></Port>"
              "<LogicalDrive><Layout><Container><PhysDrive Nr=\"1\"/></Container></Layout></LogicalDrive>"
              "<PhysicalDrive Nr=\"3\"><svrPhysicalDeviceIdx>3</svrPhysicalDeviceIdx></PhysicalDrive></Adapter>"
              "<Adapter Nr=\"1\"><PhysicalDrive Nr=\"4\"><svrPhysicalDeviceIdx>4</svrPhysicalDeviceIdx></PhysicalDrive>"
              "<PhysicalDrive Nr=\"5\"><svrPhysicalDeviceIdx>5</svrPhysicalDeviceIdx></PhysicalDrive>"
              "<PhysicalDrive Nr=\"6\"><svrPhysicalDeviceIdx>6</svrPhysicalDeviceIdx></PhysicalDrive></Adapter>"
              "<Adapter Nr=\"2\"><ControllerFamily>Mirelet</ControllerFamily>"
              "<PhysicalDrive Nr=\"0\"><svrPhysicalDeviceIdx>7</svrPhysicalDeviceIdx></PhysicalDrive>"
              "<PhysicalDrive Nr=\"1\"><svrPhysicalDeviceIdx>8</svrPhysicalDeviceIdx></PhysicalDrive></Adapter>"
              "</System>\n");
    freeXMLDoc(doc);

    // An adapter without drives is written back unchanged, and a null root is accepted without
    // effect.
    doc = parseText(context, "<System><Adapter Nr=\"0\"/></System>");
    ASSERT_NE(doc, nullptr);
    addSvrPhysicalDeviceIdx(doc->root);
    EXPECT_EQ(compact(doc), "<System><Adapter Nr=\"0\"/></System>\n");
    addSvrPhysicalDeviceIdx(nullptr);
    freeXMLDoc(doc);
}

} // namespace
