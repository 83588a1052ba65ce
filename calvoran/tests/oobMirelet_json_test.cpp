// The boot module's JSON answer and change events, from a cache installed by the test: the
// answer's members in order, its status, absent cards, the event generator against the
// command-interface stand-in and the event logger's queue, and answers built while another
// thread installs and releases the cache.
#include "mirelet_cache_seam.h"
#include "oobMirelet_json.h"
#include "qmv_Tova.h"
#include "rst_treeRequests.h"
#include "sel_raidinfo.h"
#include "temp_root.h"
#include "tova_records_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class MireletJson : public ::testing::Test {
protected:
    // The queue reset lets each test count queued events from zero.
    void SetUp() override
    {
        tovaStandinResetCounters();
        RAIDInitialization();
        initUpdateControl(&ctl_);
        ctl_.mireletCheck = 1; // a filled cache is checked
    }
    void TearDown() override
    {
        freeoobMireletCache(oobMireletCache);
        oobMireletCache = nullptr;
        // Repeating the reset keeps events queued by one test out of the next.
        RAIDInitialization();
    }
    // The answer, parsed; the document's "TorqStorageDeviceTree" object in tree_.
    json_object *answer()
    {
        // The text is heap memory released with traced_free after parsing. doc_ keeps the parsed
        // document, so the returned tree stays valid until the next answer() or destruction. The
        // previous document is released before it is replaced.
        char *text = getMireletJsonString(0, &ctl_);
        EXPECT_NE(text, nullptr);
        if (!text)
            return nullptr;
        if (doc_)
            json_object_put(doc_);
        doc_ = json_tokener_parse(text);
        traced_free(text);
        json_object *tree = nullptr;
        // Gives nullptr when the member is missing, and every helper below accepts nullptr.
        json_object_object_get_ex(doc_, "TorqStorageDeviceTree", &tree);
        return tree;
    }
    ~MireletJson() override
    {
        if (doc_)
            json_object_put(doc_);
    }
    static Strings keys(json_object *object)
    {
        Strings names;
        if (!object || !json_object_is_type(object, json_type_object))
            return names;
        // json-c keeps an object's members in insertion order, so these lists check the order in
        // which the builder adds members. A null or non-object gives an empty list.
        json_object_object_foreach(object, key, value)
        {
            (void)value;
            names.push_back(key);
        }
        return names;
    }
    static json_object *at(json_object *object, const char *key)
    {
        json_object *v = nullptr;
        return json_object_object_get_ex(object, key, &v) ? v : nullptr;
    }
    static json_object *item(json_object *array, size_t i)
    {
        // Type and bounds are checked so that a missing or short array gives nullptr and a failed
        // expectation, not a crash.
        return array && json_object_is_type(array, json_type_array) && i < json_object_array_length(array)
                   ? json_object_array_get_idx(array, i)
                   : nullptr;
    }
    // "(none)" marks an absent member. json_object_get_string also renders an int as decimal text,
    // so numbers compare here as strings.
    static std::string str(json_object *v) { return v ? json_object_get_string(v) : "(none)"; }
    std::string standin() const { return tmp_.path() + "/var/standin"; }

    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    RST_UpdateControl ctl_;
    json_object *doc_ = nullptr;
};

TEST_F(MireletJson, AnswerForOneControllerListsItsValuesDriveAndCardsInTableOrder)
{
    installMireletCache(1);
    fillMireletModule(oobMireletCache->moduleData[0]);
    // The Name member takes this adapterNumber, 4, while the AdapterNumber member still reads "0".
    oobMireletCache->stateInfo[0]->adapterNumber = 4;
    json_object *tree = answer();
    // "@Status" comes after "Adapter", so it is added last.
    EXPECT_EQ(keys(tree), (Strings{"@Version", "Adapter", "@Status"}));
    EXPECT_EQ(json_object_get_int(at(tree, "@Version")), 1);
    EXPECT_EQ(str(at(tree, "@Status")), "OK");
    ASSERT_EQ(json_object_array_length(at(tree, "Adapter")), 1u);
    json_object *ctrl = item(at(tree, "Adapter"), 0);
    EXPECT_EQ(keys(ctrl), (Strings{"@Nr", "Source", "AttachMode", "Type", "AdapterNumber", "Name", "Vendor", "Product",
                                   "SerialNumber", "PortCount", "PortType", "Protocol", "HardwareVersion",
                                   "FirmwareVersion", "Status", "ControllerFamily", "CurrentDevice",
                                   "CurrentLogicalDrives", "VendorID", "DeviceID", "BusType", "MaxPhysDevices",
                                   "MaxLogDrives", "LogicalDrive", "PhysicalDrive"}));
    const std::pair<const char *, const char *> ctrlValues[] = {
        {"@Nr", "0"}, {"Source", "OOB"}, {"AttachMode", "Controller"}, {"Type", "USB"}, {"AdapterNumber", "0"},
        {"Name", "Mirelet (4)"}, {"Vendor", "Korvane Limited"}, {"Product", "Mirelet"},
        {"SerialNumber", "00112233445566778899AABBCCDDEEFF"}, {"PortCount", "2"}, {"PortType", "Intern"},
        {"Protocol", "OEM"}, {"HardwareVersion", "02"}, {"FirmwareVersion", "1.3 (LPC), 2.1 (FX3S)"}, {"Status", "OK"},
        {"ControllerFamily", "Mirelet"}, {"CurrentDevice", "2"}, {"CurrentLogicalDrives", "1"}, {"VendorID", "0x1234"},
        {"DeviceID", "0xABCD"}, {"BusType", "USB"}, {"MaxPhysDevices", "2"}, {"MaxLogDrives", "1"}};
    for (const auto &v : ctrlValues)
        EXPECT_EQ(str(at(ctrl, v.first)), v.second) << v.first;
    // A string comparison cannot tell 2 from "2", so the JSON types are checked separately.
    EXPECT_TRUE(json_object_is_type(at(ctrl, "PortCount"), json_type_int));
    EXPECT_TRUE(json_object_is_type(at(ctrl, "Name"), json_type_string));

    json_object *drive = item(at(ctrl, "LogicalDrive"), 0);
    EXPECT_EQ(keys(drive), (Strings{"@Nr", "LogDriveNumber", "LogicalSize", "PhysicalSize", "RAIDLevel", "Name", "Status",
                                    "DisplayName", "Layout"}));
    // 29 << 11 = 59392.
    EXPECT_EQ(json_object_get_int(at(drive, "PhysicalSize")), 29 << 11);
    EXPECT_EQ(str(at(drive, "Status")), "Operational");
    json_object *container = item(at(at(drive, "Layout"), "Container"), 0);
    EXPECT_EQ(keys(container), (Strings{"@Nr", "PhysDrive"}));
    EXPECT_EQ(str(at(item(at(container, "PhysDrive"), 1), "Name")), "MICRON Regular RD/WR SD card (1)");

    json_object *cards = at(ctrl, "PhysicalDrive");
    ASSERT_EQ(json_object_array_length(cards), 2u);
    Strings cardKeys = {"@Nr", "PortNumber", "Name", "VendorId", "Vendor", "Product", "Type", "DeviceNumber", "Slot",
                        "PhysicalSize", "Status", "Activity", "MediaType", "Layout"};
    EXPECT_EQ(keys(item(cards, 0)), cardKeys);
    // Card 1 carries BadBlocks and RatedEndurancePercent, inserted just before its final Layout.
    // Card 0 has neither with this module data.
    cardKeys.insert(cardKeys.end() - 1, {"BadBlocks", "RatedEndurancePercent"});
    EXPECT_EQ(keys(item(cards, 1)), cardKeys);
    EXPECT_EQ(str(at(item(cards, 0), "Product")), "Industrial 64GB");
    EXPECT_EQ(json_object_get_int(at(item(cards, 1), "RatedEndurancePercent")), 12);
    // Card 1's layout refers back to logical drive 0 by name.
    json_object *logDrive = item(at(at(item(cards, 1), "Layout"), "LogDrive"), 0);
    EXPECT_EQ(keys(logDrive), (Strings{"@Nr", "Name"}));
    EXPECT_EQ(str(at(logDrive, "Name")), "LogicalDrive_0");
}

TEST_F(MireletJson, StatusFollowsTheRequestsAndTheCache)
{
    // Without a cache, refresh alone gives "Initializing", neither flag gives "Controller not
    // available", and check gives "Failed". With check set, a cache lacking module records or
    // controllers is also "Failed", and the tree then has only "@Version" and "@Status".
    const struct {
        const char *what;
        u8 refresh, check;
        int controllers; // -1: no cache
        bool moduleArray;
        const char *status;
        int adapters; // -1: no "Adapter"
    } cases[] = {
        {"before the first build", 1, 0, -1, true, "Initializing", -1},
        {"after the build", 0, 0, -1, true, "Controller not available", -1},
        {"checked without cache", 1, 1, -1, true, "Failed", -1},
        {"no module records", 1, 1, 1, false, "Failed", -1},
        {"no controllers", 1, 1, 0, true, "Failed", -1},
        {"first of two not available", 1, 1, 2, true, "OK", 1},
        {"one controller", 1, 1, 1, true, "OK", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a cache, so the previous case's cache is released here.
        freeoobMireletCache(oobMireletCache);
        oobMireletCache = nullptr;
        if (c.controllers >= 0) {
            installMireletCache(c.controllers);
            for (int i = 0; i < c.controllers; ++i) {
                fillMireletModule(oobMireletCache->moduleData[i]);
                // A single controller is available. Of two, only the second is available, and the
                // answer lists only that one.
                oobMireletCache->moduleData[i]->available = c.controllers == 1 || i == 1;
            }
            // Frees the records and their array and clears the pointer, leaving a cache with a
            // nonzero controller count but no moduleData.
            if (!c.moduleArray) {
                for (int i = 0; i < c.controllers; ++i)
                    traced_free(oobMireletCache->moduleData[i]);
                traced_free(oobMireletCache->moduleData);
                oobMireletCache->moduleData = nullptr;
            }
        }
        ctl_.mireletRefresh = c.refresh;
        ctl_.mireletCheck = c.check;
        json_object *tree = answer();
        EXPECT_EQ(str(at(tree, "@Status")), c.status);
        EXPECT_EQ(json_object_get_int(at(tree, "@Version")), 1);
        if (c.adapters < 0) {
            EXPECT_EQ(keys(tree), (Strings{"@Version", "@Status"}));
        } else {
            EXPECT_EQ(json_object_array_length(at(tree, "Adapter")), static_cast<size_t>(c.adapters));
        }
    }
}

TEST_F(MireletJson, OnlyCardOneGivesOneCardNumberedZeroWhileTheLayoutNamesCardZero)
{
    installMireletCache(1);
    fillMireletModule(oobMireletCache->moduleData[0]);
    // Card 0 absent and card 1 present.
    oobMireletCache->moduleData[0]->card[0].status = 0;
    json_object *ctrl = item(at(answer(), "Adapter"), 0);
    json_object *cards = at(ctrl, "PhysicalDrive");
    ASSERT_EQ(json_object_array_length(cards), 1u);
    EXPECT_EQ(json_object_get_int(at(item(cards, 0), "@Nr")), 0);
    // The only listed card is renumbered 0, but its values, such as PortNumber 1, are card 1's.
    EXPECT_EQ(json_object_get_int(at(item(cards, 0), "PortNumber")), 1) << "the values are card 1's";
    json_object *layout = at(at(item(at(ctrl, "LogicalDrive"), 0), "Layout"), "Container");
    json_object *listed = at(item(layout, 0), "PhysDrive");
    ASSERT_EQ(json_object_array_length(listed), 1u);
    EXPECT_EQ(json_object_get_int(at(item(listed, 0), "@Nr")), 0);
    // The layout entry is also numbered 0, yet its name carries card 0's product and number. The
    // empty text before the space is where a present card's vendor goes, as in "MICRON ...".
    EXPECT_EQ(str(at(item(listed, 0), "Name")), " Industrial 64GB (0)");
    // No card present: no logical drive, an empty card list.
    oobMireletCache->moduleData[0]->card[1].status = 0;
    ctrl = item(at(answer(), "Adapter"), 0);
    EXPECT_EQ(json_object_array_length(at(ctrl, "LogicalDrive")), 0u);
    EXPECT_EQ(json_object_array_length(at(ctrl, "PhysicalDrive")), 0u);
}

TEST_F(MireletJson, SmallMembersRefuseMissingArguments)
{
    json_object *object = json_object_new_object();
    // Every helper returns -1 or nullptr on a null object, key or value.
    EXPECT_EQ(addJsonString(nullptr, "k", "v"), -1);
    EXPECT_EQ(addJsonString(object, nullptr, "v"), -1);
    EXPECT_EQ(addJsonString(object, "k", nullptr), -1);
    EXPECT_EQ(addJsonInt(nullptr, "k", 1), -1);
    EXPECT_EQ(addJsonInt(object, nullptr, 1), -1);
    EXPECT_EQ(get_JsonArrayObject(nullptr, "a"), nullptr);
    EXPECT_EQ(appendJsonInt(nullptr, 1), -1);
    // The array is created under "a" inside object, so the single json_object_put below releases
    // both. An empty string value is accepted.
    json_object *array = get_JsonArrayObject(object, "a");
    EXPECT_EQ(appendJsonInt(array, -5), 0);
    EXPECT_EQ(addJsonString(object, "s", ""), 0);
    EXPECT_STREQ(json_object_to_json_string_ext(object, JSON_C_TO_STRING_PLAIN), R"({"a":[-5],"s":""})");
    json_object_put(object);
    EXPECT_EQ(sendMireletChanceEventToOS(nullptr, 3), -1);
    EXPECT_EQ(getMireletEventJsonString(nullptr), nullptr);
}

// One expected event: its members as json-c's plain text without the time stamp.
struct Expected {
    int id;
    const char *rest; // the members after "TimeStamp"
};

// The three state texts in the generator's order: card 0, card 1, logical drive.
struct States {
    char text[kMireletStateBuffer];
    // Each text goes into its own kMireletStateText-wide slot. snprintf cuts a longer text and
    // ends it with a NUL inside the slot, and the memset leaves unused bytes zero, so "" is an
    // empty slot.
    States(const char *card0, const char *card1, const char *ld)
    {
        std::memset(text, 0, sizeof text);
        std::snprintf(text, kMireletStateText, "%s", card0);
        std::snprintf(text + kMireletStateText, kMireletStateText, "%s", card1);
        std::snprintf(text + 2 * kMireletStateText, kMireletStateText, "%s", ld);
    }
};

// The event document without its time stamp, which must be a number.
std::string withoutTimeStamp(const std::string &event)
{
    size_t at = event.find("\"TimeStamp\":");
    if (at == std::string::npos)
        return event;
    // The 12 characters of "TimeStamp": are skipped, and the stamp runs to the next comma. For
    // example, {"ID":5,"TimeStamp":123,"Severity":...} becomes {"ID":5,"Severity":...}. If no
    // comma follows, end is npos and the stamp takes in the closing brackets, so the digit check
    // fails and the text comes back unchanged.
    size_t end = event.find(',', at);
    std::string stamp = event.substr(at + 12, end - at - 12);
    if (stamp.empty() || stamp.find_first_not_of("0123456789") != std::string::npos)
        return event;
    return event.substr(0, at) + event.substr(end + 1);
}

std::string eventText(int id, const std::string &rest)
{
    // ID comes first and the removed stamp follows it, so the expected rest starts with Severity
    // or Description.
    return R"({"TorqStorageDeviceTreeEvent":{"@Version":1,"Event":[{"ID":)" + std::to_string(id) + "," + rest + "}]}}";
}

TEST_F(MireletJson, GeneratorSendsAndQueuesOneEventPerMatchingChange)
{
    const struct {
        const char *what;
        // The rows show the rules. A previous "Unknown" gives only event 0. An empty previous card
        // moving to Rebuilding reports from Offline. The logical drive's event comes before card
        // 0's and card 1's. A card moving from Failed to Operational, any move to Rebuilding
        // except from Offline or empty, and unchanged texts give no event.
        States previous, current;
        u32 adapter;
        std::vector<Expected> events;
        // Only events with a nonzero ID are queued, and only for an adapter the logger accepts: 63
        // queues, 64 does not, though both are sent.
        int queued;
    } cases[] = {
        {"initialised: no other comparison", {"Unknown", "Unknown", "Unknown"}, {"Failed", "Operational", "Operational"}, 1,
         {{0, R"("Description":"Torq Storage Device Tree is initialized","Type":"NONE")"}}, 0},
        {"empty previous texts count as operational", {"", "", ""}, {"Failed", "Operational", "Failed"}, 3,
         {{10414, R"("Severity":"Error","Description":"Adapter 3: State change on logical drive 0 from operational to failed","Type":"LD","Parameter":[3,0])"},
          {10471, R"("Severity":"Error","Description":"Adapter 3: State change on disk (0) from operational to failed","Type":"PD","Parameter":[3,0])"}},
         2},
        {"empty previous card to rebuilding", {"Operational", "", "Degraded"}, {"Operational", "Rebuilding", "Operational"}, 0,
         {{10415, R"("Severity":"Information","Description":"Adapter 0: State change on logical drive 0 from degraded to operational","Type":"LD","Parameter":[0,0])"},
          {10504, R"("Severity":"Information","Description":"Adapter 0: State change on disk (1) from Offline to Rebuilding","Type":"PD","Parameter":[0,1])"}},
         2},
        {"a failed card gives none, fields kept for the next", {"Failed", "Rebuilding", "Failed"}, {"Operational", "Operational", "Degraded"}, 5,
         {{10424, R"("Severity":"Warning","Description":"Adapter 5: State change on logical drive 0 from failed to degraded","Type":"LD","Parameter":[5,0])"},
          {10469, R"("Severity":"Information","Description":"Adapter 5: State change on disk (1) from rebuilding to operational","Type":"PD","Parameter":[5,1])"}},
         2},
        {"remaining rows", {"Operational", "Offline", "Failed"}, {"Offline", "Operational", "Operational"}, 63,
         {{10423, R"("Severity":"Information","Description":"Adapter 63: State change on logical drive 0 from failed to operational","Type":"LD","Parameter":[63,0])"},
          {10505, R"("Severity":"Error","Description":"Adapter 63: State change on disk (0) from operational to offline","Type":"PD","Parameter":[63,0])"},
          {10503, R"("Severity":"Information","Description":"Adapter 63: State change on disk (1) from offline to operational","Type":"PD","Parameter":[63,1])"}},
         3},
        {"operational to degraded", {"Operational", "Operational", "Operational"}, {"Operational", "Operational", "Degraded"}, 2,
         {{10412, R"("Severity":"Warning","Description":"Adapter 2: State change on logical drive 0 from operational to degraded","Type":"LD","Parameter":[2,0])"}},
         1},
        {"no event: rebuilding, failed to operational, same texts", {"Operational", "Failed", "Unknown"}, {"Rebuilding", "Operational", "Unknown"}, 0,
         {}, 0},
        {"the logical drive's number 64 is refused by the event logger", {"Operational", "Operational", "Degraded"}, {"Operational", "Operational", "Failed"}, 64,
         {{10418, R"("Severity":"Error","Description":"Adapter 64: State change on logical drive 0 from degraded to failed","Type":"LD","Parameter":[64,0])"}},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The queues are emptied for each case, but the kept transactions are not, so sent events
        // are counted from before.
        RAIDInitialization();
        size_t before = keptWithData(standin(), "21B1").size();
        generateMireletEvent(c.previous.text, c.current.text, c.adapter);
        std::vector<KeptTransaction> sent = keptWithData(standin(), "21B1");
        ASSERT_EQ(sent.size() - before, c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            const KeptTransaction &t = sent[before + i];
            EXPECT_EQ(withoutTimeStamp(t.block), eventText(c.events[i].id, c.events[i].rest));
            EXPECT_EQ(t.length, t.block.size()) << "sent without the end byte";
            EXPECT_EQ(t.value, 0u);
        }
        int queued = 0;
        // Summing every entry also proves nothing was queued under another adapter.
        for (const t_RAIDInfo &entry : gRAIDInfo)
            queued += entry.eventCount;
        EXPECT_EQ(queued, c.queued);
        // The queued copies are the records that were sent.
        if (c.adapter < kRaidInfoEntries) {
            size_t at = 0;
            for (const Expected &e : c.events) {
                if (e.id == 0)
                    continue;
                ASSERT_LT(at, static_cast<size_t>(gRAIDInfo[c.adapter].eventCount));
                const t_MireletEvent *copy = gRAIDInfo[c.adapter].eventQueue[at++];
                EXPECT_EQ(copy->ID, static_cast<u32>(e.id));
                EXPECT_EQ(copy->one, 1u);
                EXPECT_EQ(copy->reserved1[2], 1);
                EXPECT_EQ(copy->adapterNumber, c.adapter);
                EXPECT_EQ(copy->ldNumber, copy->pdNumber);
            }
        }
    }
    // Missing buffers: nothing at all.
    size_t before = keptTransactions(standin()).size();
    States some("Operational", "Operational", "Operational");
    // A null previous or current buffer sends nothing, counted over all kept transactions, not
    // only the 21B1 ones.
    generateMireletEvent(nullptr, some.text, 0);
    generateMireletEvent(some.text, nullptr, 0);
    EXPECT_EQ(keptTransactions(standin()).size(), before);
}

TEST_F(MireletJson, FailedSendIsOnlyTracedAndTheEventStillQueued)
{
    // The test's tova.json makes transactions fail.
    std::ofstream(standin() + "/tova.json") << R"({"failTransactions": 100})";
    States previous("Operational", "Operational", "Operational"), current("Failed", "Operational", "Operational");
    generateMireletEvent(previous.text, current.text, 1);
    // The failed send does not stop queueing: adapter 1 still holds the one event.
    EXPECT_EQ(gRAIDInfo[1].eventCount, 1);
    EXPECT_TRUE(keptWithData(standin(), "21B1").size() == 2u) << "opened twice, both failed";
}

#if defined(MIRELET_EXAMPLES_DIR) && !defined(CALVORAN_SANITIZED)
// Leaves the events of the documented state changes under examples/mirelet-events in the build tree.
TEST_F(MireletJson, DocumentedEvents)
{
    // The second step sends the logical drive's event and then card 1's, with card 0 unchanged.
    // The fourth step, Operational to Rebuilding, sends nothing, so there are four events in all.
    const struct {
        States previous, current;
        u32 adapter;
    } steps[] = {
        {{"Unknown", "Unknown", "Unknown"}, {"Operational", "Operational", "Operational"}, 0},
        {{"Operational", "Operational", "Degraded"}, {"Operational", "Failed", "Failed"}, 0},
        {{"Offline", "Operational", "Operational"}, {"Rebuilding", "Operational", "Operational"}, 2},
        {{"Operational", "Operational", "Operational"}, {"Rebuilding", "Operational", "Operational"}, 2},
    };
    for (const auto &s : steps)
        generateMireletEvent(s.previous.text, s.current.text, s.adapter);
    std::vector<KeptTransaction> events = keptWithData(standin(), "21B1");
    ASSERT_EQ(events.size(), 4u);
    const std::string expected[] = {
        eventText(0, R"("Description":"Torq Storage Device Tree is initialized","Type":"NONE")"),
        eventText(10418, R"("Severity":"Error","Description":"Adapter 0: State change on logical drive 0 from degraded to failed","Type":"LD","Parameter":[0,0])"),
        eventText(10471, R"("Severity":"Error","Description":"Adapter 0: State change on disk (1) from operational to failed","Type":"PD","Parameter":[0,1])"),
        eventText(10504, R"("Severity":"Information","Description":"Adapter 2: State change on disk (0) from Offline to Rebuilding","Type":"PD","Parameter":[2,0])"),
    };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(withoutTimeStamp(events[i].block), expected[i]);
    // Adapter 0 queues 2 of its 3 events because ID 0 is not queued, and adapter 2 queues its one.
    EXPECT_EQ(gRAIDInfo[0].eventCount, 2);
    EXPECT_EQ(gRAIDInfo[2].eventCount, 1);
    std::string dir = MIRELET_EXAMPLES_DIR;
    // mkdir -p creates the whole path and accepts an existing directory. The quotes keep the path
    // one argument.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/events.txt") << eventLines(events);
}
#endif

TEST_F(MireletJson, AnswersBuiltWhileAnotherThreadInstallsAndReleasesTheCache)
{
    std::atomic<bool> done{false};
    // Alternates between one and two controllers. Install and fill happen under gCacheMutex, so an
    // answer never sees an installed cache whose records are still empty.
    std::thread updater([&] {
        for (int round = 0; round < 200; ++round) {
            pthread_mutex_lock(&gCacheMutex);
            installMireletCache(1 + round % 2);
            for (int i = 0; i < oobMireletCache->ctrlCount; ++i)
                fillMireletModule(oobMireletCache->moduleData[i]);
            pthread_mutex_unlock(&gCacheMutex);
            // The release erases the boot module's queued events: gCacheMutex before gRAIDInfoMutex.
            States previous("Operational", "Operational", "Operational"), current("Failed", "Operational", "Operational");
            generateMireletEvent(previous.text, current.text, 0);
            pthread_mutex_lock(&gCacheMutex);
            freeoobMireletCache(oobMireletCache);
            oobMireletCache = nullptr;
            pthread_mutex_unlock(&gCacheMutex);
        }
        done = true;
    });
    int answers = 0, ok = 0;
    // Runs until the updater is done and at least one answer exists, so a fast updater cannot
    // leave the loop without any check.
    while (!done.load() || answers == 0) {
        char *text = nullptr;
        ASSERT_TRUE(buildTreeAnswer(&ctl_, &text));
        ASSERT_NE(text, nullptr);
        json_object *doc = json_tokener_parse(text);
        json_object *tree = at(doc, "TorqStorageDeviceTree");
        std::string status = str(at(tree, "@Status"));
        // Only "OK" and "Failed" are accepted, the two statuses seen with mireletCheck set for a
        // filled cache and for no cache.
        EXPECT_TRUE(status == "OK" || status == "Failed") << status;
        if (status == "OK") {
            ++ok;
            // Because install and fill happen together under the mutex, an "OK" answer lists at
            // least one adapter.
            EXPECT_GE(json_object_array_length(at(tree, "Adapter")), 1u);
        }
        json_object_put(doc);
        traced_free(text);
        ++answers;
    }
    updater.join();
    EXPECT_GT(answers, 0);
    EXPECT_EQ(gRAIDInfo[0].eventCount, 0) << "the last release erased the queue";
    // A stop asked while the mutex is held elsewhere ends the wait for it after one time limit.
    pthread_mutex_lock(&gCacheMutex);
    ctl_.stopFlag = 1;
    // A non-null marker lets the expectation below show that buildTreeAnswer wrote nullptr when it
    // gave up.
    char *text = reinterpret_cast<char *>(1);
    bool built = true;
    // The build runs on another thread because this thread holds gCacheMutex, so the waiter
    // contends for it like any other caller.
    std::thread waiter([&] { built = buildTreeAnswer(&ctl_, &text); });
    waiter.join();
    pthread_mutex_unlock(&gCacheMutex);
    EXPECT_FALSE(built);
    EXPECT_EQ(text, nullptr);
}

} // namespace
