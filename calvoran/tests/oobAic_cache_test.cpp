// The add-in-card cache against the application-helper stand-in: discovery over the SDR, the
// OEM information block, the build's refresh rules across cycles, the readers and the tree part.
#include "Calvoran_MainWorker.h"
#include "oobAic_cache.h"
#include "oobMR_cache.h"
#include "oobMR_params.h"
#include "qmv_RaidHelper.h"
#include "rst_log.h"
#include "rst_tree.h"
#include "nvme_reply_test.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Card {
    int number;
    int lun;
    int entity;
    int instance;
    std::string description;
    std::string reply; // hex; empty: not answered (C1h)
};

// The first argument reads back as drive value 44 (7 for card 0) and the last as drive value 34
// (0xC4 reads as 196). The Samsung serial is exactly the 20 characters that nvmeReply pads to.
const std::string kIntel = nvmeReply(7, 0x8086, "BTLJ12345", "PCIe SSD Slot 5", 0x20, 0x1F, 0xC4);
const std::string kIntel2 = nvmeReply(0, 0x8086, "BTLJ77777", "PCIe SSD Slot 6", 0x20, 0x1F, 30);
const std::string kSamsung = nvmeReply(101, 0x144D, "S3EVNX0K123456789012", "PM1725a SSD", 0x20, 0x1D, 0x80);

// The sensors of the storage-tree scenario: three cards answer.
const std::vector<Card> kScenario = {
    {0x30, 0, 4, 1, "PCIeSSD1", kIntel},   {0x31, 0, 4, 2, "PCIeSSD2", ""},
    {0x32, 0, 4, 3, "PCIeSSD3", kIntel2},  {0x33, 1, 4, 4, "PCIeSSD4", kSamsung},
    {0x40, 0, 4, 5, "Drive5", kIntel},     {0x41, 0, 7, 6, "PCIeSSD9", kIntel},
};

class AicCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives aicRefresh and aicCheck their starting values; the tests read both after each
        // cycle.
        initUpdateControl(&ctl_);
        // Only reset here, not freed: the previous test's TearDown has already released it.
        oobAicCache = nullptr;
    }
    void TearDown() override
    {
        freeoobAicCache(oobAicCache);
        oobAicCache = nullptr;
    }
    // Every card gets an SDR entry of type 13, but only cards with a reply get an IPMI entry, so
    // the others go unanswered. `extra` is spliced into the top-level object, as ", \"session\":
    // 0" does.
    void scenario(const std::vector<Card> &cards, const std::string &extra = "")
    {
        std::ostringstream json;
        json << "{\"sdr\": [";
        for (size_t i = 0; i < cards.size(); ++i)
            json << (i ? "," : "") << "{\"number\": " << cards[i].number << ", \"lun\": " << cards[i].lun
                 << ", \"type\": 13, \"entity\": " << cards[i].entity << ", \"instance\": " << cards[i].instance
                 << ", \"description\": \"" << cards[i].description << "\"}";
        json << "], \"ipmi\": [";
        bool first = true;
        for (const auto &c : cards) {
            if (c.reply.empty())
                continue;
            char request[64];
            // The request ends with the sensor number and LUN. count() can therefore pick out one
            // card's queries by a suffix such as "00 00 00 33 01".
            std::snprintf(request, sizeof request, "80 28 00 8D 00 00 00 %02X %02X", c.number, c.lun);
            json << (first ? "" : ",") << "{\"netFnLun\": 184, \"cmd\": 245, \"request\": \"" << request
                 << "\", \"response\": \"" << c.reply << "\"}";
            first = false;
        }
        json << "]" << extra << "}";
        std::string path = root_ + "/var/standin/appHelper.json";
        std::ofstream(path + ".new") << json.str();
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    ::AicCache *cycle(u8 updateAll = 0)
    {
        // One cache build with the given updateAll; it returns the built cache, or nullptr when
        // none is left.
        ctl_.updateAll = updateAll;
        return buildoobAicCache(&ctl_);
    }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream in(tmp_.read("/var/standin/appHelper.calls"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Lines of the call record that contain text, from line `from` on.
    size_t count(const std::string &text, size_t from = 0) const
    {
        auto lines = calls();
        size_t n = 0;
        // Each line counts at most once, however often the text occurs in it.
        for (size_t i = from; i < lines.size(); ++i)
            n += lines[i].find(text) != std::string::npos;
        return n;
    }
    std::string ctrlText(int id, int idx, int *result = nullptr)
    {
        std::string text;
        int value = 0;
        int r = oobAic_getCtrlInfo(id, idx, 0, &text, &value);
        if (result)
            *result = r;
        // A successful read with empty text is turned into its number. A record whose text really
        // is empty therefore reads as "0", so such cases call oobAic_getCtrlInfo directly.
        return r == 0 && text.empty() ? std::to_string(value) : text;
    }
    std::string pdText(int id, int idx, int *result = nullptr)
    {
        std::string text;
        int value = 0;
        int r = oobAic_getPDInfo(id, idx, 0, &text, &value);
        if (result)
            *result = r;
        return r == 0 && text.empty() ? std::to_string(value) : text;
    }

    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    // This must stay declared after tmp_, because members initialise in declaration order and
    // root_ reads tmp_.path().
    const std::string root_ = tmp_.path();
    RST_UpdateControl ctl_;
};

TEST_F(AicCache, FindsTheAnsweringPcieSsdSlotsAndReadsTheirValues)
{
    scenario(kScenario);
    ASSERT_NE(cycle(), nullptr);
    // Of the six sensors, 0x31 has no reply, 0x40 has another description and 0x41 another entity,
    // which leaves three cards.
    ASSERT_EQ(oobAicCache->ctrlCount, 3) << "C1h, another description and another entity are not cards";
    // Worked example: sensor 0x33 with owner LUN 1 is stored as 0x133.
    EXPECT_EQ(oobAicCache->ctrlInfo[2]->sensor, 0x133u) << "sensor number and owner LUN";
    EXPECT_EQ(ctl_.aicRefresh, 1);
    EXPECT_EQ(ctl_.aicCheck, 1);

    // A null expectation means the reader must return 1; every other row must return 0 with that
    // text or number.
    const struct {
        bool drive;
        int id;
        int card;
        const char *expected; // nullptr: not available
    } rows[] = {
        {false, 0, 0, "OOB"},
        {false, 1, 0, "Direct"},
        {false, 2, 0, "4"},
        {false, 3, 2, "4"},
        {false, 4, 0, "PCIe"},
        {false, 5, 2, "2"},
        {false, 6, 0, "Intel PCIe Device Adapter (BTLJ12345)"},
        {false, 6, 2, "Samsung PCIe Device Adapter (S3EVNX0K123456789012)"},
        {false, 7, 2, "SAMSUNG"},
        {false, 8, 0, "PCIe SSD Slot 5"},
        {false, 8, 2, "PM1725a SSD"},
        {false, 9, 0, "BTLJ12345"},
        {false, 9, 2, "S3EVNX0K123456789012"},
        {false, 12, 0, "Intern"},
        {false, 17, 0, "NVMe"},
        {false, 64, 0, "0"},
        {false, 64, 1, "30"},
        {false, 64, 2, nullptr},
        {false, 65, 0, "OK"},
        {false, 65, 2, "Failed"},
        {false, 69, 0, "1"},
        {false, 71, 0, "0x8086"},
        {false, 78, 0, "1"},
        {false, 10, 0, nullptr},
        {false, 80, 0, nullptr},
        {true, 3, 2, "5197"},
        {true, 4, 0, "INTEL"},
        {true, 6, 0, "NVMe"},
        {true, 8, 2, "S3EVNX0K123456789012"},
        {true, 13, 0, "0"},
        {true, 14, 0, "5"},
        {true, 14, 2, "1725"},
        {true, 20, 0, "Available"},
        {true, 20, 2, "Failed"},
        {true, 21, 0, "False"},
        {true, 22, 0, "False"},
        {true, 23, 0, "False"},
        {true, 23, 2, "True"},
        {true, 26, 0, "False"},
        {true, 32, 0, "SSD"},
        {true, 34, 0, "196"},
        {true, 34, 2, "128"},
        {true, 44, 0, "7"},
        {true, 44, 2, nullptr},
        {true, 0, 0, nullptr},
        {true, 2, 0, nullptr},
        {true, 45, 0, nullptr},
    };
    for (const auto &r : rows) {
        int result = -1;
        std::string got = r.drive ? pdText(r.id, r.card, &result) : ctrlText(r.id, r.card, &result);
        if (r.expected) {
            EXPECT_EQ(result, 0) << (r.drive ? "drive " : "controller ") << r.id << " card " << r.card;
            EXPECT_EQ(got, r.expected) << (r.drive ? "drive " : "controller ") << r.id << " card " << r.card;
        } else {
            EXPECT_EQ(result, 1) << (r.drive ? "drive " : "controller ") << r.id << " card " << r.card;
        }
    }
    // The 20-character serial fills its field completely, so this checks that the product bytes
    // stored after it are still intact.
    EXPECT_EQ(std::string(oobAicCache->nvmeInfo[2]->product, 11), "PM1725a SSD") << "the serial leaves the product alone";
    EXPECT_EQ(ctrlText(9, 2), "S3EVNX0K123456789012") << "the same on every call";
    int result = 0;
    // With ctrlCount 3, index 3 is out of range and gives 2, not the 1 of a missing value.
    ctrlText(0, 3, &result);
    EXPECT_EQ(result, 2) << "no such card";
    std::string text;
    // With no value pointer, a field that is answered as a number returns 1.
    EXPECT_EQ(oobAic_getCtrlInfo(0, 0, 0, &text, nullptr), 1);
}

// Each case rebuilds with updateAll 1, so the new reply is read. For example, b46 0x00 gives flags
// 0x04 and Failed/Failed, and b47 0x1E gives 0x08 and Warning/Offline.
TEST_F(AicCache, FlagsAndStatusFollowTheReplyBits)
{
    const struct {
        int b46, b47;
        const char *ctrl, *drive;
        u8 flags;
    } cases[] = {
        {0x20, 0x1F, "OK", "Available", 0x00},     {0x00, 0x1F, "Failed", "Failed", 0x04},
        {0x20, 0x1E, "Warning", "Offline", 0x08},  {0x20, 0x1D, "Failed", "Failed", 0x10},
        {0x20, 0x1B, "Warning", "Offline", 0x20},  {0x20, 0x17, "Failed", "Failed", 0x40},
        {0x20, 0x0F, "Warning", "Offline", 0x80},
    };
    for (const auto &c : cases) {
        scenario({{0x30, 0, 4, 1, "PCIeSSD1", nvmeReply(1, 0x1234, "X", "ABC 512x", c.b46, c.b47, 20)}});
        ASSERT_NE(cycle(1), nullptr);
        EXPECT_EQ(oobAicCache->nvmeInfo[0]->flags, c.flags) << c.b46 << "/" << c.b47;
        EXPECT_EQ(ctrlText(65, 0), c.ctrl) << c.b46 << "/" << c.b47;
        EXPECT_EQ(pdText(20, 0), c.drive) << c.b46 << "/" << c.b47;
    }
    // These read the last case's card. For a vendor other than Intel or Samsung, the description
    // is "product (serial)" and the vendor is its hex id. Drive value 14 takes the digits of the
    // product name, 512 here as 1725 for PM1725a.
    EXPECT_EQ(ctrlText(6, 0), "ABC 512x (X)") << "other vendors: the product and the serial";
    EXPECT_EQ(ctrlText(7, 0), "0x1234");
    EXPECT_EQ(pdText(14, 0), "512");
}

TEST_F(AicCache, QueriesEachCardThreeTimesWhenCreatingAndTwiceAfterwards)
{
    scenario(kScenario);
    ASSERT_NE(cycle(), nullptr);
    // Creating the cache sends three queries to each answering card; the unanswered sensor 0x31 is
    // not counted.
    for (const char *sensor : {"00 00 00 30 00", "00 00 00 32 00", "00 00 00 33 01"})
        EXPECT_EQ(count(sensor), 3u) << sensor;
    size_t mark = calls().size();
    ASSERT_NE(cycle(), nullptr);
    for (const char *sensor : {"00 00 00 30 00", "00 00 00 32 00", "00 00 00 33 01"})
        EXPECT_EQ(count(sensor, mark), 2u) << sensor;
    mark = calls().size();
    ASSERT_NE(cycle(1), nullptr);
    // After three cycles there has been one session, one SDR lock and one "flags=60" call per
    // cycle.
    EXPECT_EQ(count("00 00 00 30 00", mark), 3u) << "a full refresh creates the cache again";
    EXPECT_EQ(count("ipmiCreateLocalSession"), 3u);
    EXPECT_EQ(count("ipmiCloseLocalSession"), 3u);
    EXPECT_EQ(count("SdrCache_Lock"), 3u);
    EXPECT_EQ(count("SdrCache_Unlock"), 3u);
    EXPECT_EQ(count("flags=60"), 3u);
}

TEST_F(AicCache, RefreshAndCheckRules)
{
    // No card: no cache and no more scans.
    scenario({{0x31, 0, 4, 2, "PCIeSSD2", ""}});
    // When no card answers, aicRefresh is cleared, and later cycles send nothing until a test sets
    // it to 1 again.
    EXPECT_EQ(cycle(), nullptr);
    EXPECT_EQ(ctl_.aicRefresh, 0);
    size_t mark = calls().size();
    EXPECT_EQ(cycle(), nullptr);
    EXPECT_EQ(calls().size(), mark) << "nothing is asked until the scan is re-armed";

    // No session: nothing found.
    ctl_.aicRefresh = 1;
    scenario(kScenario, ", \"session\": 0");
    EXPECT_EQ(cycle(), nullptr);
    EXPECT_EQ(ctl_.aicRefresh, 0);
    // The session-0 cycle added no SDR lock, so a failed session ends the cycle before the SDR
    // walk.
    EXPECT_EQ(count("SdrCache_Lock"), 1u) << "only the first cycle walked the SDR";

    // A card that answers the scan but not the information read, before any read worked.
    ctl_.aicRefresh = 1;
    // This card answers with only five bytes, so no information read succeeds. No cache is built
    // and aicCheck stays 0.
    scenario({{0x30, 0, 4, 1, "PCIeSSD1", "00 80 28 00 07"}});
    EXPECT_EQ(cycle(), nullptr);
    EXPECT_EQ(ctl_.aicRefresh, 0);
    EXPECT_EQ(ctl_.aicCheck, 0);

    // The card count changes: a new cache.
    ctl_.aicRefresh = 1;
    scenario(kScenario);
    ASSERT_NE(cycle(), nullptr);
    EXPECT_EQ(oobAicCache->ctrlCount, 3);
    std::vector<Card> four = kScenario;
    // Giving the silent sensor a reply raises the count to four, which makes this cycle build a
    // new cache.
    four[1].reply = kIntel2;
    scenario(four);
    ASSERT_NE(cycle(), nullptr);
    EXPECT_EQ(oobAicCache->ctrlCount, 4);
    EXPECT_EQ(ctl_.aicRefresh, 1);

    // The last card's update read fails: the whole cache goes, the scan stays armed.
    four[3].reply = "00 80 28 00";
    scenario(four);
    EXPECT_EQ(cycle(), nullptr);
    EXPECT_EQ(oobAicCache, nullptr);
    EXPECT_EQ(ctl_.aicRefresh, 1);
}

TEST_F(AicCache, PartialCacheAfterAFailedReadIsUsableInLaterCycles)
{
    std::vector<Card> cards = {{0x30, 0, 4, 1, "PCIeSSD1", kIntel},
                               {0x32, 0, 4, 3, "PCIeSSD3", "00 80 28 00 01 02 03"},
                               {0x33, 1, 4, 4, "PCIeSSD4", kSamsung}};
    scenario(cards);
    ASSERT_NE(cycle(), nullptr) << "the first card's read arms the check, so the second's failure keeps the cache";
    EXPECT_EQ(ctl_.aicCheck, 1);
    // The build stops at the failing card: card 1 keeps a zeroed record and card 2 gets none, so
    // card 2 reads as result 2.
    EXPECT_EQ(oobAicCache->nvmeInfo[2], nullptr);
    int result = 0;
    ctrlText(9, 2, &result);
    EXPECT_EQ(result, 2);
    std::string serial = "x";
    int value = 0;
    // Called directly, because ctrlText would turn the empty serial of the zeroed record into "0".
    EXPECT_EQ(oobAic_getCtrlInfo(9, 1, 0, &serial, &value), 0);
    EXPECT_EQ(serial, "") << "a zeroed record";
    // Later update cycles keep the partial cache and card 0's values.
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(cycle(), nullptr) << "cycle " << i;
        EXPECT_EQ(ctrlText(9, 0), "BTLJ12345");
    }
    auto *doc = createXMLDoc();
    XmlNode *root = createElement("CorvistaRaidStorageDeviceTree");
    setDocumentElement(doc, root);
    XmlNode *system = createElement("System");
    appendChild(root, system);
    EXPECT_EQ(add_RSTfromAicCache(root, 0), 0);
    // The result is a null-terminated array of nodes that the caller releases with free().
    XmlNode **adapters = getElementsByLocalName(root, "Adapter");
    ASSERT_NE(adapters, nullptr);
    size_t n = 0;
    while (adapters[n])
        ++n;
    std::free(adapters);
    EXPECT_EQ(n, 2u) << "the card without records is left out";
    freeXMLDoc(doc);
}

TEST_F(AicCache, ShortOrForeignRepliesFailTheReadAndKeepTheRecord)
{
    scenario({{0x30, 0, 4, 1, "PCIeSSD1", kIntel}});
    ASSERT_NE(cycle(), nullptr);
    // This keeps a copy of a good record, so each failed read can be checked for leaving its
    // target unchanged.
    t_CalvoranNvmeInfo info = *oobAicCache->nvmeInfo[0];
    std::string full = kIntel;
    // The full reply has 49 bytes. The four variants are cut to 48 bytes, have the fourth header
    // byte changed, have the first byte set to C0, and are cut to three header bytes.
    for (const std::string &reply : {full.substr(0, 47 * 3 + 2), std::string("00 80 28 01") + full.substr(11),
                                     std::string("C0") + full.substr(2), std::string("00 80 28")}) {
        scenario({{0x30, 0, 4, 1, "PCIeSSD1", reply}});
        t_CalvoranNvmeInfo record = info;
        EXPECT_EQ(Aic_getInfo(nullptr, 0x30, &record), -1) << reply;
        EXPECT_EQ(std::memcmp(&record, &info, sizeof info), 0) << reply;
    }
    EXPECT_EQ(Aic_getInfo(nullptr, 0x30, nullptr), -1);
    int n = 0;
    u32 s[1], e[1], in[1];
    // Without a count pointer, or without the id array, discovery returns 12 and does nothing
    // else.
    EXPECT_EQ(Calvoran_getNvmeCount(nullptr, s, e, in), 12);
    EXPECT_EQ(Calvoran_getNvmeCount(&n, s, nullptr, in), 12);
}

TEST_F(AicCache, DiscoveryStopsAtTheRoomOfItsArrays)
{
    std::ostringstream json;
    json << "{\"sdr\": [";
    // This makes 520 matching SDR entries, with numbers repeating every 256. The single IPMI entry
    // has no request field, and every sensor counts as found.
    for (int i = 0; i < 520; ++i)
        json << (i ? "," : "") << "{\"number\": " << (i & 0xFF) << ", \"type\": 13, \"entity\": 4, \"description\": \"PCIeSSD\"}";
    json << "], \"ipmi\": [{\"netFnLun\": 184, \"cmd\": 245, \"response\": \"" << kIntel << "\"}]}";
    // This is written directly rather than renamed, because no build is running at that moment.
    std::ofstream(root_ + "/var/standin/appHelper.json") << json.str();
    // Eight extra sentinel slots show whether discovery writes past kAicMaxCards entries.
    std::vector<u32> sensors(kAicMaxCards + 8, 0xFFFFFFFF), ids(kAicMaxCards), instances(kAicMaxCards);
    int n = 0;
    EXPECT_EQ(Calvoran_getNvmeCount(&n, sensors.data(), ids.data(), instances.data()), 0);
    EXPECT_EQ(n, kAicMaxCards);
    EXPECT_EQ(sensors[kAicMaxCards], 0xFFFFFFFFu);
}

TEST_F(AicCache, TreeNumbersCardsAfterTheAdaptersAndSkipsHiddenOnes)
{
    scenario(kScenario);
    ASSERT_NE(cycle(), nullptr);
    // Hides card 1 for the append case; the replace case clears the flag again.
    oobAicCache->ctrlInfo[1]->hidden = 1;
    const struct {
        bool replace;
        std::vector<std::string> numbers;
    } cases[] = {{false, {"0", "1", "3"}}, {true, {"0", "9", "9", "9"}}};
    for (const auto &c : cases) {
        auto *doc = createXMLDoc();
        XmlNode *root = createElement("CorvistaRaidStorageDeviceTree");
        setDocumentElement(doc, root);
        XmlNode *system = createElement("System");
        appendChild(root, system);
        XmlNode *mr = createElement("Adapter");
        setAttribute(mr, "Nr", "0");
        appendChild(system, mr);
        if (c.replace) {
            XmlNode *cards = createElement("Adapter");
            setAttribute(cards, "Nr", "9");
            appendTextChild(cards, "ControllerFamily", "AIC");
            appendChild(system, cards);
            oobAicCache->ctrlInfo[1]->hidden = 0;
        }
        EXPECT_EQ(add_RSTfromAicCache(root, 0), 0);
        XmlNode **adapters = getElementsByLocalName(root, "Adapter");
        std::vector<std::string> numbers;
        for (size_t i = 0; adapters && adapters[i]; ++i) {
            std::string nr;
            getXmlAttributeValue(adapters[i], "Nr", &nr);
            numbers.push_back(nr);
        }
        std::free(adapters);
        EXPECT_EQ(numbers, c.numbers) << (c.replace ? "replace" : "append");
        freeXMLDoc(doc);
    }
    // A null root returns 1 and a null cache returns -1, with nothing else done.
    EXPECT_EQ(add_RSTfromAicCache(nullptr, 0), 1);
    EXPECT_EQ(sendAicChanceEventToOS(nullptr, 0), -1);
}

// The MegaRAID side of the hiding: controllers read from the RAID stand-in with their drives.
TEST_F(AicCache, CardsThatAMegaRaidControllerReportsAsADriveAreHidden)
{
    scenario(kScenario);
    ASSERT_NE(cycle(), nullptr);
    // The drive serial sits in each drive's info at offset 40. BTLJ77777 plus a trailing space
    // belongs to card 1, and BTLJ12345 on controller 17 belongs to card 0.
    std::ofstream(root_ + "/var/standin/raid.json")
        << R"({"controllers": [{"id": 16, "number": 0, "pds": [{"id": 8, "info": [{"at": 40, "text": "BTLJ00000"}]},
                                                               {"id": 9, "info": [{"at": 40, "text": "BTLJ77777 "}]}]},
                               {"id": 17, "number": 1, "pds": [{"id": 8, "info": [{"at": 40, "text": "BTLJ12345"}]}]}]})";
    RST_UpdateControl mr;
    initUpdateControl(&mr);
    mr.updateAll = 0;
    u8 flag = 0;
    // The global MegaRAID cache is cleared before the build, because this fixture never frees it.
    freeoobMRCache(oobMRCache);
    oobMRCache = nullptr;
    ASSERT_NE(buildoobMRCache(&mr, &flag), nullptr);
    ASSERT_EQ(oobMRCache->ctrlCount, 2);
    // The drive stage has read each controller's drives.
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(oobMRCache->mrCtrlInst[i]->mrPdInfo, nullptr);
    std::string serial;
    int drives = 0;
    ASSERT_EQ(oobMR_getCtrlInfo(kCtrlParamCurrentDevice, 0, &serial, &drives), 0);
    ASSERT_EQ(drives, 2);
    ASSERT_EQ(oobMR_getPDInfo(8, 0, 1, &serial, &drives), 0);
    ASSERT_EQ(serial, "BTLJ77777");
    // The second controller's drive would hide the first card, but the controller is not readable.
    oobMRCache->ctrlCacheStatus[1]->accessError = 1;
    EXPECT_EQ(hide_Aic_MR_Device(oobAicCache, oobMRCache), 0);
    EXPECT_EQ(oobAicCache->ctrlInfo[0]->hidden, 0);
    EXPECT_EQ(oobAicCache->ctrlInfo[1]->hidden, 1) << "the drive's serial, trimmed, equals the card's";
    EXPECT_EQ(oobAicCache->ctrlInfo[2]->hidden, 0);
    EXPECT_NE(tmp_.read("/var/LogFile.Calvoran.log").find("hide_Aic_MR_Device():\t hide AciCtrl(1)"), std::string::npos);
    oobMRCache->ctrlCacheStatus[1]->accessError = 0;
    EXPECT_EQ(hide_Aic_MR_Device(oobAicCache, oobMRCache), 0);
    // Once the controller is readable, its drive's serial hides card 0 as well. Card 1 stays
    // hidden from the previous call.
    EXPECT_EQ(oobAicCache->ctrlInfo[0]->hidden, 1);
    EXPECT_EQ(hide_Aic_MR_Device(nullptr, oobMRCache), 1);
    EXPECT_EQ(hide_Aic_MR_Device(oobAicCache, nullptr), 1);
    // Freed here, since TearDown only releases the add-in-card cache.
    freeoobMRCache(oobMRCache);
    oobMRCache = nullptr;
}

} // namespace
