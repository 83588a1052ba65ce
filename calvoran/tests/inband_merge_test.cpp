// The in-band tree merged with the out-of-band caches: the documented matches and replacements,
// and hostile in-band texts and NVMe replies.
#include "Calvoran_MainWorker.h"
#include "testing/TextFiles.h"
#include "inband_merge.h"
#include "nvme_reply_test.h"
#include "oobAic_cache.h"
#include "oobMR_cache.h"
#include "oobMR_params.h"
#include "rst_log.h"
#include "rst_tree.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Each test gets its own temporary root holding var, var/standin and tmp. SetUp writes an
// appHelper scenario with one sensor record named PCIeSSD1 and one IPMI reply built by nvmeReply,
// then builds the global out-of-band AIC cache from it. TearDown frees both global out-of-band
// caches and sets them to null, so the next test builds its own and no cache is freed twice.
class InbandMerge : public ::testing::Test {
protected:
    void SetUp() override
    {
        initUpdateControl(&ctl_);
        ctl_.updateAll = 0;
        // The scenario is one JSON text: the reply from nvmeReply is spliced between the quotes of
        // "response", so it must hold no double quote of its own.
        writeFile("appHelper", R"({"sdr": [{"number": 48, "type": 13, "entity": 4, "instance": 1, "description": "PCIeSSD1"}],
            "ipmi": [{"netFnLun": 184, "cmd": 245, "response": ")" + nvmeReply(7, 0x8086, "BTLJ12345", "PCIe SSD Slot 5", 0x20, 0x1F, 0xC4) + "\"}]}");
        // A failed assertion in SetUp skips the test body; the tests read oobAicCache->ctrlInfo[0]
        // and would otherwise dereference a null cache.
        ASSERT_NE(buildoobAicCache(&ctl_), nullptr);
    }
    void TearDown() override
    {
        // Setting each pointer to null after the free keeps a later build or free from touching
        // the released cache.
        freeoobAicCache(oobAicCache);
        oobAicCache = nullptr;
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
    }
    // Written beside its final name and renamed over it, like writeScenario, so a reader never
    // sees half a scenario; the rename's result is not checked here.
    void writeFile(const std::string &lib, const std::string &json)
    {
        std::ofstream(root_ + "/var/standin/" + lib + ".json.new") << json;
        std::rename((root_ + "/var/standin/" + lib + ".json.new").c_str(), (root_ + "/var/standin/" + lib + ".json").c_str());
    }
    // Each parse gets its own zero-filled context of kXmlParserContextSize bytes, which lives only
    // for the call. The result is null when the text does not parse, and the fuzz test skips those
    // texts.
    static XmlDocument *parse(const std::string &text)
    {
        std::vector<unsigned char> context(kXmlParserContextSize, 0);
        return parseText(context.data(), text.c_str());
    }
    // tmp_ is declared before root_, so it is constructed first and root_ can take its path;
    // swapping the two declarations would read a TempRoot that does not exist yet.
    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    const std::string root_ = tmp_.path();
    RST_UpdateControl ctl_;
};

// Returns "(none)" both for a missing element and for one without text, so expectations compare
// plain strings in every case.
std::string textOf(XmlNode *node, const char *name)
{
    XmlNode *n = findXmlNode(node, name);
    const char *t = n ? getElementText(n) : nullptr;
    return t ? t : "(none)";
}


// Adapter 8 has type RAID and keeps its own values. Adapter 9 is PCIe with serial BTLJ12345, the
// serial of the NVMe reply in SetUp, so it takes the card's values: ChipTemperature 0, Protocol
// NVMe, and for its drive Temperature 196 (0xC4, the last value passed to nvmeReply), Slot 5 from
// "PCIe SSD Slot 5", and MediaType SSD.
TEST_F(InbandMerge, PcieCardOfTheAgentTakesTheCardsValues)
{
    XmlDocument *doc = parse(R"(<CorvistaRaidStorageDeviceTree><System>
        <Adapter Nr="8"><SerialNumber>OTHER</SerialNumber><Type>RAID</Type><ChipTemperature>50</ChipTemperature></Adapter>
        <Adapter Nr="9"><Type>PCIe</Type><Vendor>INTEL</Vendor><SerialNumber>BTLJ12345</SerialNumber>
          <ChipTemperature>40</ChipTemperature><RatedEndurancePercent>7</RatedEndurancePercent>
          <PhysicalDrive Nr="0"><Temperature>41</Temperature></PhysicalDrive></Adapter>
        </System></CorvistaRaidStorageDeviceTree>)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(removePCIeCards(&ctl_, doc), 0);
    EXPECT_EQ(mergeIbCacheWithOobMRCache(&ctl_, doc, nullptr), 0);
    // The list is a null-terminated array that the caller frees; the nodes in it still belong to
    // the document, so only the array is released.
    XmlNode **adapters = getElementsByLocalName(doc->root, "Adapter");
    ASSERT_NE(adapters, nullptr);
    XmlNode *eight = adapters[0], *nine = adapters[1];
    std::free(adapters);
    EXPECT_EQ(textOf(eight, "Source"), "IB");
    EXPECT_EQ(textOf(eight, "ChipTemperature"), "50") << "other types are untouched";
    EXPECT_EQ(textOf(nine, "Source"), "IB");
    EXPECT_EQ(textOf(nine, "ChipTemperature"), "0");
    EXPECT_EQ(textOf(nine, "Protocol"), "NVMe");
    XmlNode *drive = findXmlNode(nine, "PhysicalDrive");
    EXPECT_EQ(textOf(drive, "Temperature"), "196");
    EXPECT_EQ(textOf(drive, "Slot"), "5");
    EXPECT_EQ(textOf(drive, "MediaType"), "SSD");
    EXPECT_EQ(textOf(drive, "RatedEndurancePercent"), "7");
    // The first AIC cache entry ends with index 1, the position of adapter 9 in the Adapter list.
    EXPECT_EQ(oobAicCache->ctrlInfo[0]->ctrlIndex, 1u);
    freeXMLDoc(doc);

    // A root without System or Adapter makes each step return 1; a null control block returns 1 as
    // well.
    XmlDocument *empty = parse("<CorvistaRaidStorageDeviceTree/>");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(removePCIeCards(&ctl_, empty), 1);
    EXPECT_EQ(addSourceIbToTree(&ctl_, empty), 1);
    EXPECT_EQ(mergeIbCacheWithOobMRCache(&ctl_, empty, nullptr), 1);
    EXPECT_EQ(mergeIbCacheWithOobMRCache(nullptr, empty, nullptr), 1);
    freeXMLDoc(empty);
}

TEST_F(InbandMerge, ValueChildHelpers)
{
    // hasChildWithValue matches only a direct child whose name and text are equal: "deep" lies
    // under S and gives 0, "V" differs in case and gives 0, and a null name or text gives 0.
    XmlDocument *doc = parse("<System><A><K>v</K><S><K>deep</K></S></A><B><K>old</K></B></System>");
    ASSERT_NE(doc, nullptr);
    XmlNode *a = findXmlNode(doc->root, "A"), *b = findXmlNode(doc->root, "B");
    const struct {
        const char *name, *text;
        int expected;
    } cases[] = {{"K", "v", 1}, {"K", "deep", 0}, {"K", "V", 0}, {"X", "v", 0}, {nullptr, "v", 0}, {"K", nullptr, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(hasChildWithValue(a, c.name, c.text), c.expected) << (c.name ? c.name : "-") << (c.text ? c.text : "-");
    // B's K text "old" becomes A's "v"; a name that A lacks adds nothing to B.
    replaceValueChild(a, b, "K");
    EXPECT_EQ(textOf(b, "K"), "v");
    replaceValueChild(a, b, "Missing");
    EXPECT_EQ(findXmlNode(b, "Missing"), nullptr);
    insertCtrlXmlElement(7, b, 0, 0, 9);
    insertCtrlXmlElement(kIbAicCtrl, b, 5, 0, 9); // no such card: nothing changes
    EXPECT_EQ(textOf(b, "SerialNumber"), "(none)");
    // With index 0 the AIC card is found and its serial from the reply is inserted into B.
    insertCtrlXmlElement(kIbAicCtrl, b, 0, 0, 9);
    EXPECT_EQ(textOf(b, "SerialNumber"), "BTLJ12345");
    freeXMLDoc(doc);
}

// The agent's text is kept only when longer than 1024 bytes; each text is released exactly once
// (the sanitizer builds catch a second release).
TEST_F(InbandMerge, AgentTextIsKeptWhenLongerThan1024BytesAndComparedWithThePrevious)
{
    // A kept text equal to the kept text before it gives changed 0, a new kept text gives 1, and a
    // text of 1024 bytes or fewer is dropped with changed 0. The steps trace this: 1025 'a' kept
    // and new (1), the same again (0), 1024 'b' dropped (0), 2000 'c' kept and new (1), 10 'd'
    // dropped (0), then 1025 'a' kept and new again (1).
    const struct {
        size_t length;
        char fill;
        bool kept;
        u8 changed;
    } steps[] = {{1025, 'a', true, 1}, {1025, 'a', true, 0}, {1024, 'b', false, 0},
                 {2000, 'c', true, 1}, {10, 'd', false, 0},  {1025, 'a', true, 1}};
    // Both flags stay set for every step, so each build asks the agent; the end of the test clears
    // the reasons to show that no request is sent without them.
    ctl_.ibEvent = 1;
    ctl_.forceIbRefresh = 1;
    for (const auto &s : steps) {
        writeFile("tova", R"({"answers": {"0x21d0": {"data": ")" + std::string(s.length, s.fill) + "\"}}}");
        u8 status = 9;
        // status starts at 9 so the check proves the call wrote 0. The returned pointer is the
        // global ibMRCache itself.
        char *text = buildibMRCache(&ctl_, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(text, ibMRCache);
        EXPECT_EQ(text != nullptr, s.kept) << s.length;
        if (text) {
            EXPECT_EQ(std::strlen(text), s.length);
        }
        EXPECT_EQ(ctl_.ibChanged, s.changed) << s.length << s.fill;
    }
    // The call log is kept so the last build can be shown to add no request to it.
    std::string calls = tmp_.read("/var/standin/tova.calls");
    EXPECT_NE(calls.find("0x21df"), std::string::npos) << "the refresh request";
    // Without a reason nothing is asked and the text stays.
    ctl_.ibEvent = 0;
    ctl_.mireletChanged = 0;
    ctl_.aicChanged = 0;
    char *kept = ibMRCache;
    EXPECT_EQ(buildibMRCache(&ctl_, nullptr), kept);
    EXPECT_EQ(tmp_.read("/var/standin/tova.calls"), calls);
    // The kept text is freed here because this fixture's TearDown frees only the two out-of-band
    // caches.
    std::free(ibMRCache);
    ibMRCache = nullptr;
}

// MegaRAID controllers of the RAID library stand-in: (serial, sub-vendor id, sub-device id) each.
struct MrKeys {
    const char *serial;
    int subVendor, subDevice;
};
// Controller i gets id 16 + i and number i, so three controllers have ids 16, 17 and 18; the
// merged in-band controllers later show these ids as CtrlId. A serial with a double quote would
// break the JSON.
std::string megaRaidScenario(const std::vector<MrKeys> &ctrls)
{
    std::string json = R"({"controllers": [)";
    for (size_t i = 0; i < ctrls.size(); ++i)
        json += std::string(i ? "," : "") + R"({"id": )" + std::to_string(16 + i) + R"(, "number": )" +
                std::to_string(i) + R"(, "info": [{"at": 1344, "text": "PRAID EP420i"}, {"at": 1424, "text": ")" +
                ctrls[i].serial + R"("}, {"at": 4, "u16": )" + std::to_string(ctrls[i].subVendor) +
                R"(}, {"at": 6, "u16": )" + std::to_string(ctrls[i].subDevice) + "}]}";
    return json + "]}";
}

// An in-band controller with these keys (hex ids as the out-of-band readers give them).
std::string inbandController(const char *nr, const char *serial, int subVendor, int subDevice, const std::string &more = "")
{
    // 96 bytes hold the fixed tag text of 66 characters plus the two padded ids; %04X turns 0x1211
    // into "1211".
    char ids[96];
    std::snprintf(ids, sizeof ids, "<SubDeviceID>0x%04X</SubDeviceID><SubVendorID>0x%04X</SubVendorID>", subDevice,
                  subVendor);
    return std::string("<Adapter Nr=\"") + nr + "\"><SerialNumber>" + serial + "</SerialNumber>" + ids + more +
           "</Adapter>";
}

class InbandMegaRaid : public InbandMerge {
protected:
    // The previous out-of-band cache is freed before the new build. The count check stops the test
    // when the cache does not hold exactly the controllers given.
    void megaRaid(const std::vector<MrKeys> &ctrls)
    {
        writeFile("raid", megaRaidScenario(ctrls));
        u8 flag = 0;
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        oobMRCache = buildoobMRCache(&ctl_, &flag);
        ASSERT_NE(oobMRCache, nullptr);
        ASSERT_EQ(oobMRCache->ctrlCount, static_cast<int>(ctrls.size()));
    }
    std::vector<XmlNode *> adapters(XmlDocument *doc)
    {
        std::vector<XmlNode *> out;
        // A missing list yields an empty vector; otherwise the pointers are copied up to the
        // terminating null and the array is freed.
        if (XmlNode **list = getElementsByLocalName(doc->root, "Adapter")) {
            for (int i = 0; list[i]; ++i)
                out.push_back(list[i]);
            std::free(list);
        }
        return out;
    }
    std::string log() const { return tmp_.read("/var/LogFile.Calvoran.log"); }
};

// A controller is merged only when serial number and both sub-ids are equal; of two out-of-band
// controllers with the same keys only the one with the lower index is merged.
TEST_F(InbandMegaRaid, AllThreeKeysMustMatchAndTheLowerIndexWins)
{
    // Out-of-band controllers 0 and 1 share their keys. In-band 0 matches controller 0 (CtrlId
    // 16). In-band 1 differs in sub-vendor and in-band 2 in sub-device. In-band 3 has "SV20", a
    // prefix of "SV200", and is not taken, so serials are compared whole. In-band 4 matches
    // controller 2 (CtrlId 18).
    megaRaid({{"SV100", 0x1734, 0x1211}, {"SV100", 0x1734, 0x1211}, {"SV200", 0x1734, 0x1211}});
    // forceUpdate 0 selects the merge, in which the in-band node stays in place and gains fields;
    // the next test sets it to 1 for replace mode.
    ctl_.forceUpdate = 0;
    XmlDocument *doc = parse("<R><System>" +
                             inbandController("0", "SV100", 0x1734, 0x1211,
                                              "<PhysicalDrive Nr=\"0\"/><LogicalDrive Nr=\"0\"/><Enclosure Nr=\"0\"/>") +
                             inbandController("1", "SV200", 0x1000, 0x1211) + inbandController("2", "SV200", 0x1734, 0x1212) +
                             inbandController("3", "SV20", 0x1734, 0x1211) + inbandController("4", "SV200", 0x1734, 0x1211) +
                             "</System></R>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(mergeIbCacheWithOobMRCache(&ctl_, doc, nullptr), 0);
    std::vector<XmlNode *> ib = adapters(doc);
    ASSERT_EQ(ib.size(), 5u);
    const struct {
        const char *ctrlId; // "(none)": not merged
    } expected[] = {{"16"}, {"(none)"}, {"(none)"}, {"(none)"}, {"18"}};
    for (size_t k = 0; k < ib.size(); ++k) {
        EXPECT_EQ(textOf(ib[k], "CtrlId"), expected[k].ctrlId) << "in-band controller " << k;
        EXPECT_EQ(textOf(ib[k], "Source"), "IB") << k;
    }
    // Only the matched controller has drive, logical drive and enclosure children, and each of the
    // three matching AllowedLocate flags becomes Yes.
    EXPECT_EQ(textOf(ib[0], "PdAllowedLocate"), "Yes");
    EXPECT_EQ(textOf(ib[0], "LdAllowedLocate"), "Yes");
    EXPECT_EQ(textOf(ib[0], "EncAllowedLocate"), "Yes");
    // ctrlIdx records which in-band controller took each out-of-band entry: entry 0 took 0, entry
    // 2 took 4, and entry 1 none.
    EXPECT_EQ(oobMRCache->ctrlCacheStatus[0]->ctrlIdx, 0);
    EXPECT_EQ(oobMRCache->ctrlCacheStatus[2]->ctrlIdx, 4);
    EXPECT_NE(oobMRCache->ctrlCacheStatus[1]->ctrlIdx, 0) << "the second controller with the same keys is not taken";
    EXPECT_NE(log().find("Merge of IB Ctrl 0 with OOB Ctrl 0 "), std::string::npos);
    EXPECT_EQ(log().find("with OOB Ctrl 1 "), std::string::npos) << log();
    freeXMLDoc(doc);
}

// Replace mode: the out-of-band Adapter takes the in-band controller's place and number, and the
// card step that follows works on the copy. Without an out-of-band document nothing is replaced.
TEST_F(InbandMegaRaid, ReplacedControllerIsTheOutOfBandCopyAndTheCardStepReadsTheCopy)
{
    megaRaid({{"SV100", 0x1734, 0x1211}});
    // The out-of-band document is built from the cache just made; the test owns it and frees it
    // after both runs.
    XmlDocument *oob = getRSTfromCache(&ctl_);
    ASSERT_NE(oob, nullptr);
    const std::string text = "<R><System>" +
                             inbandController("7", "SV100", 0x1734, 0x1211,
                                              "<DriverName>megaraid_sas</DriverName><PCIBus>3</PCIBus>") +
                             R"(<Adapter Nr="9"><Type>PCIe</Type><Vendor>INTEL</Vendor><SerialNumber>BTLJ12345</SerialNumber>
                                <PhysicalDrive Nr="0"><Temperature>41</Temperature></PhysicalDrive></Adapter></System></R>)";
    // The same in-band text is parsed anew for each run, because a run changes the document.
    for (XmlDocument *outOfBand : {oob, static_cast<XmlDocument *>(nullptr)}) {
        SCOPED_TRACE(outOfBand ? "with the out-of-band document" : "without it");
        ctl_.forceUpdate = 1;
        ctl_.ibChanged = 0;
        XmlDocument *doc = parse(text);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(mergeIbCacheWithOobMRCache(&ctl_, doc, outOfBand), 0);
        std::vector<XmlNode *> ib = adapters(doc);
        ASSERT_EQ(ib.size(), 2u);
        // With the out-of-band document the replaced controller follows the card in the Adapter
        // list; without it the parsed order stays.
        XmlNode *seven = outOfBand ? ib[1] : ib[0], *nine = outOfBand ? ib[0] : ib[1];
        std::string nr;
        getXmlAttributeValue(seven, "Nr", &nr);
        // In both runs Nr stays 7: the copy takes the in-band controller's number.
        EXPECT_EQ(nr, "7");
        EXPECT_EQ(textOf(seven, "DriverName"), "megaraid_sas");
        EXPECT_EQ(textOf(nine, "ChipTemperature"), "0") << "the card is completed after the replacement";
        EXPECT_EQ(textOf(findXmlNode(nine, "PhysicalDrive"), "Temperature"), "196");
        if (outOfBand) {
            EXPECT_EQ(textOf(seven, "Source"), "OOB");
            EXPECT_EQ(textOf(seven, "AdapterNumber"), "7");
            // The name "PRAID EP420i" from the raid scenario gets the adapter number 7 appended.
            // DriverName and PCIBus of the in-band controller are still found in the copy.
            EXPECT_EQ(textOf(seven, "Name"), "PRAID EP420i (7)");
            EXPECT_EQ(textOf(seven, "PCIBus"), "3");
            // ibChanged becomes 1 only when a controller was replaced.
            EXPECT_EQ(ctl_.ibChanged, 1);
        } else {
            EXPECT_EQ(textOf(seven, "Source"), "IB");
            EXPECT_EQ(textOf(seven, "AdapterNumber"), "(none)");
            EXPECT_EQ(ctl_.ibChanged, 0);
        }
        freeXMLDoc(doc);
    }
    freeXMLDoc(oob);
}

// The update pass with the in-band source allowed, against the agent of the stand-ins.
class InbandPass : public InbandMegaRaid {
protected:
    // The base SetUp runs first. The in-band source is then allowed, and the raid scenario lists
    // no controllers, so no out-of-band MegaRAID controller can match.
    void SetUp() override
    {
        InbandMegaRaid::SetUp();
        gForceOutOfBand = 0;
        gRaidFeatureEnabled = 1;
        gUseInband = gUseInbandPrev = 0;
        ctl_.updateAllPrev = 0;
        writeFile("raid", R"({"controllers": []})");
    }
    void TearDown() override
    {
        // These globals are set back to 1 and 0, and the in-band text and the Mirelet cache that a
        // pass may build are freed, before the base TearDown frees the out-of-band caches.
        gForceOutOfBand = 1;
        gRaidFeatureEnabled = 0;
        std::free(ibMRCache);
        ibMRCache = nullptr;
        freeoobMireletCache(oobMireletCache);
        oobMireletCache = nullptr;
        InbandMegaRaid::TearDown();
    }
    // The agent's state byte (OEM answer) and its tree text.
    void agent(int state, const std::string &tree)
    {
        char answer[64];
        // The state is the last byte of the OEM answer: state 2 is written as "00 80 28 00 01 02".
        std::snprintf(answer, sizeof answer, "00 80 28 00 01 %02X", state);
        std::string quoted;
        // Double quotes in the tree are escaped so attribute values such as Nr="9" stay inside the
        // JSON string.
        for (char c : tree)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        writeFile("appHelper", R"({"sdr": [{"number": 48, "type": 13, "entity": 4, "instance": 1, "description": "PCIeSSD1"}],
            "ipmi": [{"netFnLun": 184, "cmd": 2, "request": "80 28 00 08", "response": ")" + std::string(answer) + R"("},
                     {"netFnLun": 184, "cmd": 245, "response": ")" + nvmeReply(7, 0x8086, "BTLJ12345", "PCIe SSD Slot 5", 0x20, 0x1F, 0xC4) + "\"}]}");
        writeFile("tova", R"({"answers": {"0x21d0": {"data": ")" + quoted + "\"}}}");
    }
    // An in-band tree of exactly length bytes.
    static std::string treeOfLength(size_t length)
    {
        // head and tail together are 100 bytes, so a length of 1025 adds 925 'n' characters to
        // Name. A length of 100 or less adds none, and the text is then 100 bytes long.
        const std::string head = R"(<R><System><Adapter Nr="9"><SerialNumber>BTLJ12345</SerialNumber><Name>)";
        const std::string tail = "</Name></Adapter></System></R>";
        size_t fixed = head.size() + tail.size();
        return head + std::string(length > fixed ? length - fixed : 0, 'n') + tail;
    }
    std::string tree() const { return tmp_.read("/var/RAIDStorageDeviceTree.xml"); }
};

TEST_F(InbandPass, AgentsTreeIsWrittenWhenConnectedAndLongerThan1024Bytes)
{
    const struct {
        const char *what;
        int state;
        size_t length;
        bool inband;
    } cases[] = {{"agent not connected", 0, 1025, false},
                 {"agent's state unknown", 5, 1025, false},
                 {"1024 bytes are no tree", 2, 1024, false},
                 {"1025 bytes are used", 2, 1025, true},
                 {"state 1 counts as connected too", 1, 2000, true}};
    // States 0 and 5 leave treeSource at 2 and adapter 9 absent. With state 2, a tree of 1024
    // bytes is not used either. Only the 1025- and 2000-byte trees with states 2 and 1 give
    // treeSource 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        agent(c.state, treeOfLength(c.length));
        ctl_.ibEvent = 1;
        EXPECT_EQ(updateRAIDStorageTree(&ctl_), 0);
        EXPECT_EQ(ctl_.treeSource, c.inband ? 1u : 2u);
        EXPECT_EQ(tree().find("<Adapter Nr=\"9\">") != std::string::npos, c.inband) << tree();
        if (c.inband) {
            EXPECT_NE(tree().find("<Source>IB</Source>"), std::string::npos) << tree();
            EXPECT_NE(tree().find("<Protocol>NVMe</Protocol>"), std::string::npos) << "merged with the card";
        }
    }
    std::string calls = tmp_.read("/var/standin/tova.calls");
    // The command is sent in the three cases with state 1 or 2, the 1024-byte case included, even
    // though its text is then not used.
    EXPECT_EQ(CountOf(calls, "command=0x21d0"), 3) << "asked only while the agent is connected";
}

// Nothing changed: the file is left alone (1); a text that does not parse ends the pass with 3.
TEST_F(InbandPass, UnchangedOrUnreadableTreeLeavesTheFileAlone)
{
    agent(2, treeOfLength(1500));
    ctl_.ibEvent = 1;
    ASSERT_EQ(updateRAIDStorageTree(&ctl_), 0);
    const std::string written = tree();
    // A second pass with forceUpdate and aicCheck cleared and the same agent text returns 1 and
    // leaves the file byte for byte.
    ctl_.forceUpdate = 0;
    ctl_.aicCheck = 0;
    EXPECT_EQ(updateRAIDStorageTree(&ctl_), 1);
    EXPECT_EQ(tree(), written);
    agent(2, std::string(1500, 'x'));
    // 1500 'x' do not parse: the pass returns 3, the file stays as written and treeSource stays at
    // 1.
    EXPECT_EQ(updateRAIDStorageTree(&ctl_), 3);
    EXPECT_EQ(tree(), written);
    EXPECT_EQ(ctl_.treeSource, 1u);
}

// Random and mutated in-band texts through the parse, the PCIe tidy-up and the merge; NVMe
// replies of any length and content through the cache and its readers.
class InbandMergeFuzz : public InbandMerge {};

TEST_F(InbandMergeFuzz, HostileTreesAndRepliesNeitherCrashNorLeak)
{
    // The fixed seed makes every run build the same texts, so a failure can be repeated.
    std::mt19937 rng(1234);
    const std::vector<std::string> pieces = {
        "<Adapter Nr=\"1\">", "</Adapter>", "<System>", "</System>", "<Type>PCIe</Type>", "<Vendor>INTEL</Vendor>",
        "<SerialNumber>BTLJ12345</SerialNumber>", "<SerialNumber>BTLJ12345</SerialNumber>", "<PhysicalDrive Nr=\"0\">",
        "</PhysicalDrive>", "<ChipTemperature>1</ChipTemperature>", "<RatedEndurancePercent>7</RatedEndurancePercent>",
        "<LogicalDrive/>", "<Enclosure/>", "<Name>x (0)</Name>", "&amp;", "<", ">", "\"", "text"};
    std::string many = "<R><System>";
    // many has 1100 PCIe adapters that all carry the card's serial; deep opens 2000 PhysicalDrive
    // elements and closes none.
    for (int i = 0; i < 1100; ++i)
        many += "<Adapter Nr=\"" + std::to_string(i) + "\"><Type>PCIe</Type><Vendor>INTEL</Vendor>"
                "<SerialNumber>BTLJ12345</SerialNumber><PhysicalDrive/></Adapter>";
    many += "</System></R>";
    std::string deep = "<R><System><Adapter>";
    for (int i = 0; i < 2000; ++i)
        deep += "<PhysicalDrive>";
    deep += "<Type>PCIe</Type>";
    std::vector<std::string> texts = {"", "no root", "<System/>", "<R><System/></R>", many, deep};
    for (int i = 0; i < 300; ++i) {
        std::string t = "<R><System>";
        int n = static_cast<int>(rng() % 40);
        for (int j = 0; j < n; ++j)
            t += pieces[rng() % pieces.size()];
        t += "</System></R>";
        // In about a third of the texts one byte is replaced by any value from 0 to 255; a zero
        // byte ends the C string that the parse reads.
        if (rng() % 3 == 0 && !t.empty())
            t[rng() % t.size()] = static_cast<char>(rng() % 256);
        texts.push_back(t);
    }
    for (const auto &t : texts) {
        XmlDocument *doc = parse(t);
        if (!doc)
            continue;
        ctl_.forceUpdate = static_cast<u8>(rng() % 2);
        removePCIeCards(&ctl_, doc);
        addSourceIbToTree(&ctl_, doc);
        // The same document is passed as the in-band and the out-of-band tree, so replace mode
        // copies from the tree it is changing.
        mergeIbCacheWithOobMRCache(&ctl_, doc, doc);
        freeXMLDoc(doc);
    }
    // NVMe replies of any length and content.
    for (int i = 0; i < 200; ++i) {
        // Odd rounds start with the bytes "00 80 28 00", even rounds start empty; up to 299 random
        // bytes follow.
        std::string reply = i % 2 ? "00 80 28 00" : "";
        int n = static_cast<int>(rng() % 300);
        for (int j = 0; j < n; ++j) {
            char b[4];
            // Four bytes hold " XX" and its terminator; the first byte of an empty reply gets no
            // blank in front.
            std::snprintf(b, sizeof b, reply.empty() ? "%02X" : " %02X", static_cast<unsigned>(rng() % 256));
            reply += b;
        }
        writeFile("appHelper", R"({"sdr": [{"number": 48, "type": 13, "entity": 4, "description": "PCIeSSD1"}],
            "ipmi": [{"netFnLun": 184, "cmd": 245, "response": ")" + reply + "\"}]}");
        ctl_.aicRefresh = 1;
        ctl_.updateAll = static_cast<u8>(i % 3 == 0);
        // When a cache is built, the readers are called with every id from 0 to 79 and from 0 to
        // 44, so ids past what the cache holds are read too.
        if (buildoobAicCache(&ctl_)) {
            std::string text;
            int value = 0;
            for (int id = 0; id < 80; ++id)
                oobAic_getCtrlInfo(id, 0, 0, &text, &value);
            for (int id = 0; id < 45; ++id)
                oobAic_getPDInfo(id, 0, 0, &text, &value);
        }
    }
}

} // namespace
