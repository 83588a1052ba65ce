// The in-band tree merged with the out-of-band caches: the documented matches and replacements,
// and hostile in-band texts and NVMe replies.
#include "Calvoran_MainWorker.h"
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

class InbandMerge : public ::testing::Test {
protected:
    // Each test starts with an AIC cache built from a reply for one PCIe SSD card with serial
    // BTLJ12345; the ASSERT stops the test when no cache is built.
    void SetUp() override
    {
        initUpdateControl(&ctl_);
        ctl_.updateAll = 0;
        writeFile("appHelper", R"({"sdr": [{"number": 48, "type": 13, "entity": 4, "instance": 1, "description": "PCIeSSD1"}],
            "ipmi": [{"netFnLun": 184, "cmd": 245, "response": ")" + nvmeReply(7, 0x8086, "BTLJ12345", "PCIe SSD Slot 5", 0x20, 0x1F, 0xC4) + "\"}]}");
        ASSERT_NE(buildoobAicCache(&ctl_), nullptr);
    }
    void TearDown() override
    {
        // The globals are reset so the next test starts without caches.
        freeoobAicCache(oobAicCache);
        oobAicCache = nullptr;
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
    }
    void writeFile(const std::string &lib, const std::string &json)
    {
        // Written aside, then renamed, so the reader never sees half a file.
        std::ofstream(root_ + "/var/standin/" + lib + ".json.new") << json;
        std::rename((root_ + "/var/standin/" + lib + ".json.new").c_str(), (root_ + "/var/standin/" + lib + ".json").c_str());
    }
    static XmlDocument *parse(const std::string &text)
    {
        // The parser's context starts cleared, as in writeInbandTree.
        std::vector<unsigned char> context(kXmlParserContextSize, 0);
        return parseText(context.data(), text.c_str());
    }
    // tmp_ is declared before root_, so root_ is taken from a directory that already exists.
    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    const std::string root_ = tmp_.path();
    RST_UpdateControl ctl_;
};

std::string textOf(XmlNode *node, const char *name)
{
    XmlNode *n = findXmlNode(node, name);
    const char *t = n ? getElementText(n) : nullptr;
    // "(none)" tells a missing element or text apart from any real value.
    return t ? t : "(none)";
}

TEST_F(InbandMerge, PcieCardOfTheAgentTakesTheCardsValues)
{
    XmlDocument *doc = parse(R"(<CorvistaRaidStorageDeviceTree><System>
        <Adapter Nr="8"><SerialNumber>OTHER</SerialNumber><Type>RAID</Type><ChipTemperature>50</ChipTemperature></Adapter>
        <Adapter Nr="9"><Type>PCIe</Type><Vendor>INTEL</Vendor><SerialNumber>BTLJ12345</SerialNumber>
          <ChipTemperature>40</ChipTemperature><RatedEndurancePercent>7</RatedEndurancePercent>
          <PhysicalDrive Nr="0"><Temperature>41</Temperature></PhysicalDrive></Adapter>
        </System></CorvistaRaidStorageDeviceTree>)");
    ASSERT_NE(doc, nullptr);
    // The tidy-up comes first, as in writeInbandTree: Nr 9 loses its ChipTemperature, and the
    // merge then fills it and its drive from the AIC card matched by serial.
    EXPECT_EQ(removePCIeCards(&ctl_, doc), 0);
    EXPECT_EQ(mergeIbCacheWithOobMRCache(&ctl_, doc, nullptr), 0);
    XmlNode **adapters = getElementsByLocalName(doc->root, "Adapter");
    ASSERT_NE(adapters, nullptr);
    // Adapters come in document order: Nr 8, then Nr 9.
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
    // The card matched the second adapter, in-band index 1.
    EXPECT_EQ(oobAicCache->ctrlInfo[0]->ctrlIndex, 1u);
    freeXMLDoc(doc);

    XmlDocument *empty = parse("<CorvistaRaidStorageDeviceTree/>");
    ASSERT_NE(empty, nullptr);
    // A root without System gives 1 from all three, and so does a NULL control.
    EXPECT_EQ(removePCIeCards(&ctl_, empty), 1);
    EXPECT_EQ(addSourceIbToTree(&ctl_, empty), 1);
    EXPECT_EQ(mergeIbCacheWithOobMRCache(&ctl_, empty, nullptr), 1);
    EXPECT_EQ(mergeIbCacheWithOobMRCache(nullptr, empty, nullptr), 1);
    freeXMLDoc(empty);
}

TEST_F(InbandMerge, ValueChildHelpers)
{
    // A holds K both directly and below S, so "deep" must not match.
    XmlDocument *doc = parse("<System><A><K>v</K><S><K>deep</K></S></A><B><K>old</K></B></System>");
    ASSERT_NE(doc, nullptr);
    XmlNode *a = findXmlNode(doc->root, "A"), *b = findXmlNode(doc->root, "B");
    const struct {
        const char *name, *text;
        int expected;
    } cases[] = {{"K", "v", 1}, {"K", "deep", 0}, {"K", "V", 0}, {"X", "v", 0}, {nullptr, "v", 0}, {"K", nullptr, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(hasChildWithValue(a, c.name, c.text), c.expected) << (c.name ? c.name : "-") << (c.text ? c.text : "-");
    replaceValueChild(a, b, "K");
    EXPECT_EQ(textOf(b, "K"), "v");
    replaceValueChild(a, b, "Missing");
    EXPECT_EQ(findXmlNode(b, "Missing"), nullptr);
    // Kind 7 is neither MR nor AIC, so nothing is read.
    insertCtrlXmlElement(7, b, 0, 0, 9);
    insertCtrlXmlElement(kIbAicCtrl, b, 5, 0, 9); // no such card: nothing changes
    EXPECT_EQ(textOf(b, "SerialNumber"), "(none)");
    // Card 0 exists, so id 9 is written as SerialNumber.
    insertCtrlXmlElement(kIbAicCtrl, b, 0, 0, 9);
    EXPECT_EQ(textOf(b, "SerialNumber"), "BTLJ12345");
    freeXMLDoc(doc);
}

// The agent's text is kept only when longer than 1024 bytes; each text is released exactly once
// (the sanitizer builds catch a second release).
TEST_F(InbandMerge, AgentTextIsKeptWhenLongerThan1024BytesAndComparedWithThePrevious)
{
    // Trace: 1025 'a' with no previous text changes (1); the same again does not (0); 1024 'b' is
    // dropped (0, cache NULL); 2000 'c' after NULL changes (1); 10 'd' is dropped; 1025 'a' after
    // NULL changes (1).
    const struct {
        size_t length;
        char fill;
        bool kept;
        u8 changed;
    } steps[] = {{1025, 'a', true, 1}, {1025, 'a', true, 0}, {1024, 'b', false, 0},
                 {2000, 'c', true, 1}, {10, 'd', false, 0},  {1025, 'a', true, 1}};
    // ibEvent makes every call ask the agent; forceIbRefresh adds the refresh request recorded in
    // tova.calls.
    ctl_.ibEvent = 1;
    ctl_.forceIbRefresh = 1;
    for (const auto &s : steps) {
        writeFile("tova", R"({"answers": {"0x21d0": {"data": ")" + std::string(s.length, s.fill) + "\"}}}");
        // Starts at 9 to show that buildibMRCache resets it.
        u8 status = 9;
        char *text = buildibMRCache(&ctl_, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(text, ibMRCache);
        EXPECT_EQ(text != nullptr, s.kept) << s.length;
        if (text) {
            EXPECT_EQ(std::strlen(text), s.length);
        }
        EXPECT_EQ(ctl_.ibChanged, s.changed) << s.length << s.fill;
    }
    std::string calls = tmp_.read("/var/standin/tova.calls");
    EXPECT_NE(calls.find("0x21df"), std::string::npos) << "the refresh request";
    // Without a reason nothing is asked and the text stays.
    ctl_.ibEvent = 0;
    ctl_.mireletChanged = 0;
    ctl_.aicChanged = 0;
    // The text of the last step, which must survive a call without a reason.
    char *kept = ibMRCache;
    EXPECT_EQ(buildibMRCache(&ctl_, nullptr), kept);
    EXPECT_EQ(tmp_.read("/var/standin/tova.calls"), calls);
    // The global text is released here, since no TearDown step frees it.
    std::free(ibMRCache);
    ibMRCache = nullptr;
}

// Random and mutated in-band texts through the parse, the PCIe tidy-up and the merge; NVMe
// replies of any length and content through the cache and its readers.
class InbandMergeFuzz : public InbandMerge {};

TEST_F(InbandMergeFuzz, HostileTreesAndRepliesNeitherCrashNorLeak)
{
    // A fixed seed makes every run use the same texts.
    std::mt19937 rng(1234);
    const std::vector<std::string> pieces = {
        "<Adapter Nr=\"1\">", "</Adapter>", "<System>", "</System>", "<Type>PCIe</Type>", "<Vendor>INTEL</Vendor>",
        "<SerialNumber>BTLJ12345</SerialNumber>", "<SerialNumber>BTLJ12345</SerialNumber>", "<PhysicalDrive Nr=\"0\">",
        "</PhysicalDrive>", "<ChipTemperature>1</ChipTemperature>", "<RatedEndurancePercent>7</RatedEndurancePercent>",
        "<LogicalDrive/>", "<Enclosure/>", "<Name>x (0)</Name>", "&amp;", "<", ">", "\"", "text"};
    // 1100 PCIe INTEL adapters with the matched serial, so every one of them goes through the
    // tidy-up and the merge.
    std::string many = "<R><System>";
    for (int i = 0; i < 1100; ++i)
        many += "<Adapter Nr=\"" + std::to_string(i) + "\"><Type>PCIe</Type><Vendor>INTEL</Vendor>"
                "<SerialNumber>BTLJ12345</SerialNumber><PhysicalDrive/></Adapter>";
    many += "</System></R>";
    // PhysicalDrive opened 2000 levels deep and never closed.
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
        // One text in three gets a single byte replaced by a random one.
        if (rng() % 3 == 0 && !t.empty())
            t[rng() % t.size()] = static_cast<char>(rng() % 256);
        texts.push_back(t);
    }
    for (const auto &t : texts) {
        XmlDocument *doc = parse(t);
        if (!doc)
            continue;
        // forceUpdate varies, and the same document also serves as the out-of-band document.
        ctl_.forceUpdate = static_cast<u8>(rng() % 2);
        removePCIeCards(&ctl_, doc);
        addSourceIbToTree(&ctl_, doc);
        mergeIbCacheWithOobMRCache(&ctl_, doc, doc);
        freeXMLDoc(doc);
    }
    // NVMe replies of any length and content.
    for (int i = 0; i < 200; ++i) {
        // Odd rounds start with four fixed bytes, even rounds with none, followed by 0 to 299
        // random bytes.
        std::string reply = i % 2 ? "00 80 28 00" : "";
        int n = static_cast<int>(rng() % 300);
        for (int j = 0; j < n; ++j) {
            char b[4];
            std::snprintf(b, sizeof b, reply.empty() ? "%02X" : " %02X", static_cast<unsigned>(rng() % 256));
            reply += b;
        }
        writeFile("appHelper", R"({"sdr": [{"number": 48, "type": 13, "entity": 4, "description": "PCIeSSD1"}],
            "ipmi": [{"netFnLun": 184, "cmd": 245, "response": ")" + reply + "\"}]}");
        // aicRefresh makes each round build the cache from the new reply; updateAll is set every
        // third round.
        ctl_.aicRefresh = 1;
        ctl_.updateAll = static_cast<u8>(i % 3 == 0);
        if (buildoobAicCache(&ctl_)) {
            std::string text;
            int value = 0;
            // Reads every id from 0 to 79 and 0 to 44, whether or not the card has such a value.
            for (int id = 0; id < 80; ++id)
                oobAic_getCtrlInfo(id, 0, 0, &text, &value);
            for (int id = 0; id < 45; ++id)
                oobAic_getPDInfo(id, 0, 0, &text, &value);
        }
    }
}

} // namespace
