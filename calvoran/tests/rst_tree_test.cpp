// The tree frame and MegaRAID skeleton, the controller stage of the cache, the tree file and
// the small tree helpers; the MegaRAID builders and the controller reader are fakes here.
#include "Calvoran_MainWorker.h"
#include "testing/TextFiles.h"
#include "oobMR_cache.h"
#include "rst_log.h"
#include "rst_tree.h"
#include "mr_test_records.h"

#include "qmv_RaidHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// ---- fakes of the MegaRAID builders and reader ----
namespace {
// A canned reader answer: the value returned and the integer written to *value.
struct Param {
    int result;
    int value;
};
// An (ctrlIdx, paramId) pair missing from the map makes the fake reader return 1 with value 0.
std::map<std::pair<int, int>, Param> gParams; // (ctrlIdx, paramId)
} // namespace

// The fake reports that nothing changed, every time.
int raid_checkControllerChangeEvents(u8 *mrChanged)
{
    *mrChanged = 0;
    return 0;
}
// Both outputs are cleared first, so a caller never sees an earlier answer.
int oobMR_getCtrlInfo(int paramId, int ctrlIdx, std::string *text, int *value)
{
    text->clear();
    *value = 0;
    auto it = gParams.find({ctrlIdx, paramId});
    if (it == gParams.end())
        return 1;
    *value = it->second.value;
    return it->second.result;
}
// Each fake builder appends a marker child with the index it was given, so the serialized tree
// shows which builder ran for which controller or drive.
int addMRCtrlInfo2XML(XmlNode *adapter, int ctrlIdx) { return appendIntegerChild(adapter, "CtrlValues", ctrlIdx); }
int addCtrlBatteryInfo2XML(XmlNode *battery, int ctrlIdx) { return appendIntegerChild(battery, "BatteryValues", ctrlIdx); }
int addMRLDInfo2XML(XmlNode *ld, int, int ldIdx) { return appendIntegerChild(ld, "LdIndex", ldIdx); }
// The port fake appends an empty Port, which shows that the port builder was reached.
int addPortInfo2XML(XmlNode *adapter, int) { return appendChild(adapter, createElement("Port")); }

namespace {


std::string compact(const XmlDocument *doc)
{
    char work[kXmlWriterWorkSize] = {};
    // The work buffer is zeroed for each call; the returned text is freed with std::free, and a
    // null result reads as "(null)".
    char *text = writeXMLEnhancedForBf(work, doc, "UTF-8", 1, 0);
    std::string s = text ? text : "(null)";
    std::free(text);
    return s;
}

class Tree : public MrCacheFixture {
protected:
    void SetUp() override
    {
        MrCacheFixture::SetUp();
        // The canned answers are cleared so that one test's parameters cannot change another
        // test's tree.
        gParams.clear();
    }
    std::string file(const std::string &rel) const { return tmp_.read(rel); }
    // One pass of the cache's controller stage with the update flags given.
    void pass(u8 updateAll)
    {
        // noWrite is cleared before the pass, so the value checked afterwards comes from this pass
        // and the tree built after it.
        ctl_.updateAll = updateAll;
        ctl_.noWrite = 0;
        // 9 is only a start value; the check below shows that the stage always writes 0 back.
        u8 flag = 9;
        buildoobMRCache(&ctl_, &flag);
        EXPECT_EQ(flag, 0);
    }
    std::string tree()
    {
        // Each call builds a new document from the cache, and it is freed once serialized.
        XmlDocument *doc = getRSTfromCache(&ctl_);
        std::string s = compact(doc);
        freeXMLDoc(doc);
        return s;
    }

    // The two controllers carry adapter numbers 0 and 4; only the first has the info byte at 1456
    // set, and only controller 0 gets a Battery in the trees.
    static constexpr const char *kTwoControllers = R"({"controllers": [
        {"id": 16, "number": 0, "info": [{"at": 1456, "u8": 1}]},
        {"id": 17, "number": 4}]})";
};

// The frame around every expected tree; the closing text ends with the newline the writer adds.
const std::string kOpen = "<CorvistaRaidStorageDeviceTree Version=\"2\"><System>";
const std::string kClose = "</System></CorvistaRaidStorageDeviceTree>\n";

TEST_F(Tree, FrameCarriesTheSystemNameWhenReadable)
{
    // The cases cover markup characters escaped in the name, no name (System written as an empty
    // element), and a name cut to its first 64 characters.
    const struct {
        const char *appHelper;
        std::string expected;
    } cases[] = {
        {R"({"config": {"0x201/0": "RX-42 & <co>"}})", kOpen + "<Name>RX-42 &amp; &lt;co&gt;</Name>" + kClose},
        {R"({"config": {}})", "<CorvistaRaidStorageDeviceTree Version=\"2\"><System/></CorvistaRaidStorageDeviceTree>\n"},
        {R"({"config": {"0x201/0": "0123456789012345678901234567890123456789012345678901234567890123TAIL"}})",
         kOpen + "<Name>0123456789012345678901234567890123456789012345678901234567890123</Name>" + kClose},
    };
    // With an empty controller list there is no cache, yet the frame is still built from the
    // system name.
    scenario("raid", R"({"controllers": []})");
    for (const auto &c : cases) {
        scenario("appHelper", c.appHelper);
        pass(0);
        EXPECT_EQ(oobMRCache, nullptr) << "no controller, no cache";
        EXPECT_EQ(tree(), c.expected) << c.appHelper;
        EXPECT_EQ(ctl_.noWrite, 0);
    }
}

TEST_F(Tree, ControllersReadInTheSecondPassAfterARebuild)
{
    scenario("raid", kTwoControllers);
    // The pass with a full rebuild pending makes the cache but reads nothing.
    pass(1);
    ASSERT_NE(oobMRCache, nullptr);
    EXPECT_EQ(ctl_.mrChanged, 1);
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 0u);
    // Controllers that are not yet read show Status Initializing and their family instead of
    // builder output.
    EXPECT_EQ(tree(), kOpen +
                          "<Adapter Nr=\"0\"><Status>Initializing</Status><ControllerFamily>MR</ControllerFamily></Adapter>"
                          "<Adapter Nr=\"4\"><Status>Initializing</Status><ControllerFamily>MR</ControllerFamily></Adapter>" +
                          kClose);
    EXPECT_EQ(ctl_.noWrite, 1) << "a tree with unread controllers is not written";

    pass(0);
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 2u);
    // Properties and the four second-stage records each; controller 0 also its battery status
    // (type 0: no further battery records).
    EXPECT_EQ(raidStandinCallCount("raid_ControllerGetOperation"), 11u);
    // Controller 0 reports 0 devices, so no Port is built for it; controller 1 has no entry, so
    // its reads return 1 and it gets no drives or port.
    gParams[{0, kCtrlParamCurrentDevice}] = {0, 0};
    EXPECT_EQ(tree(), kOpen + "<Adapter Nr=\"0\"><CtrlValues>0</CtrlValues><Battery><BatteryValues>0</BatteryValues></Battery></Adapter>"
                              "<Adapter Nr=\"4\"><CtrlValues>1</CtrlValues></Adapter>" + kClose);
    EXPECT_EQ(ctl_.noWrite, 0);

    // Nothing obsolete: the next pass reads no controller again.
    pass(0);
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 2u);
}

TEST_F(Tree, FailedReadsMarkTheControllerAndAreRetriedNextPass)
{
    // The fail object is inserted right after the opening brace: one failure with result 9, for
    // controller id 17 only.
    scenario("raid", std::string(kTwoControllers).insert(1, R"("fail": {"raid_ControllerGetOperation":
        {"result": 9, "ctrlId": 17, "times": 1}}, )"));
    pass(0);
    // The controller whose read failed shows Status Failed, and a tree with a failed controller is
    // not written.
    EXPECT_EQ(tree(), kOpen + "<Adapter Nr=\"0\"><CtrlValues>0</CtrlValues><Battery><BatteryValues>0</BatteryValues></Battery></Adapter>"
                              "<Adapter Nr=\"4\"><Status>Failed</Status><ControllerFamily>MR</ControllerFamily></Adapter>" +
                          kClose);
    EXPECT_EQ(ctl_.noWrite, 1);
    std::string log = file("/var/LogFile.Calvoran.log");
    EXPECT_NE(log.find("createCache_CtrlInfo(1): Error in reading MR_CTRL_PROP"), std::string::npos) << log;
    pass(0);
    // 2 reads in the first pass plus 1 retry for the failed controller gives 3.
    EXPECT_EQ(raidStandinCallCount("raid_ReadControllerInfoRaw"), 3u) << "only the failed controller is read again";
    EXPECT_EQ(ctl_.noWrite, 0);
    EXPECT_NE(tree().find("<Adapter Nr=\"4\"><CtrlValues>1</CtrlValues></Adapter>"), std::string::npos);

    // Another controller count makes a new cache; a list that cannot be read drops it.
    scenario("raid", R"({"controllers": [{"id": 16}]})");
    pass(0);
    // The count changed from 2 to 1, so the cache is rebuilt with one controller.
    EXPECT_EQ(oobMRCache->ctrlCount, 1);
    EXPECT_EQ(CountOf(file("/var/LogFile.Calvoran.log"), "Calvoran_eraseScheduleMRCtrl_SelEvents(): "), 1)
        << "subsystem 6 forgets the old registrations";
    // When the controller list cannot be read, the cache is dropped and the error is logged.
    scenario("raid", R"({"controllers": [{"id": 16}], "fail": {"raid_GetControllerList": 3}})");
    pass(0);
    EXPECT_EQ(oobMRCache, nullptr);
    EXPECT_NE(file("/var/LogFile.Calvoran.log").find("buildoobMRCache():\t\t Cannot get controller info from storelib!"),
              std::string::npos);
}

TEST_F(Tree, LoadedControllerSkeletonFollowsCountsAndRecords)
{
    scenario("raid", R"({"controllers": [{"id": 16, "number": 2}]})");
    pass(0);
    MrCtrlInst *inst = oobMRCache->mrCtrlInst[0];
    ASSERT_NE(inst, nullptr);
    // Three logical drives reported, two records held (targets 7 and 3), in place of the
    // configuration the stage read.
    for (u8 ***records : {&inst->mrLdInfo, &inst->mrLdProgress, &inst->pdInLd}) {
        traced_free(*records);
        *records = nullptr;
    }
    traced_free(inst->mrCfgData);
    // The buffer is 32 + 2 × 256 = 544 bytes long.
    inst->mrCfgData = static_cast<u8 *>(std::calloc(1, 32 + 2 * 256));
    inst->cfgSize = 32 + 2 * 256;
    inst->mrCfgData[8] = 2;
    inst->mrLdInfo = static_cast<u8 **>(std::calloc(2, sizeof(u8 *)));
    for (int j = 0; j < 2; ++j) {
        inst->mrLdInfo[j] = static_cast<u8 *>(std::calloc(1, 384));
        // The first byte of each record is the drive's target, which appears as LogicalDrive Nr 7
        // and 3.
        inst->mrLdInfo[j][0] = j == 0 ? 7 : 3;
    }
    const struct {
        Param lds, devices;
        std::string expected;
    } cases[] = {
        {{0, 3}, {0, 5},
         "<Adapter Nr=\"2\"><CtrlValues>0</CtrlValues><LogicalDrive Nr=\"7\"><LdIndex>0</LdIndex></LogicalDrive>"
         "<LogicalDrive Nr=\"3\"><LdIndex>1</LdIndex></LogicalDrive><Port/></Adapter>"},
        {{1, 3}, {0, 0}, "<Adapter Nr=\"2\"><CtrlValues>0</CtrlValues></Adapter>"},
        {{0, 1}, {1, 5}, "<Adapter Nr=\"2\"><CtrlValues>0</CtrlValues><LogicalDrive Nr=\"7\"><LdIndex>0</LdIndex></LogicalDrive></Adapter>"},
    };
    for (const auto &c : cases) {
        gParams[{0, kCtrlParamCurrentLogicalDrives}] = c.lds;
        gParams[{0, kCtrlParamCurrentDevice}] = c.devices;
        EXPECT_EQ(tree(), kOpen + c.expected + kClose);
    }
    // A missing instance leaves the controller out.
    MrCtrlInst *kept = inst;
    // A controller without an instance is left out, and System becomes empty.
    oobMRCache->mrCtrlInst[0] = nullptr;
    EXPECT_EQ(tree(), "<CorvistaRaidStorageDeviceTree Version=\"2\"><System/></CorvistaRaidStorageDeviceTree>\n");
    // The instance is put back, so it is freed with the cache after the test.
    oobMRCache->mrCtrlInst[0] = kept;
}

TEST_F(Tree, TreeFileIsWrittenWholeUnderTheLock)
{
    std::string path = root_ + "/var/RAIDStorageDeviceTree.xml";
    XmlDocument *doc = createXMLDoc();
    setDocumentElement(doc, createElement("T"));
    appendTextChild(doc->root, "V", "1");
    // A null document or a null path returns 1; a folder that does not exist returns ENOENT.
    EXPECT_EQ(writeRST2File(nullptr, path.c_str()), 1);
    EXPECT_EQ(writeRST2File(doc, nullptr), 1);
    EXPECT_EQ(writeRST2File(doc, (root_ + "/no/such/folder/x.xml").c_str()), ENOENT);
    // The file is filled with 5000 bytes first, so any leftover tail after the shorter tree would
    // show.
    std::ofstream(path) << std::string(5000, 'x'); // longer than the tree: nothing of it may stay
    ASSERT_EQ(writeRST2File(doc, path.c_str()), 0);
    // The writer adds the XML declaration and indents child elements by two blanks.
    EXPECT_EQ(file("/var/RAIDStorageDeviceTree.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<T>\n  <V>1</V>\n</T>\n");

    // Another process holds the lock: the writer waits for it and the holder sees the old text.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        // The child locks the file with lockf, tells the parent, waits for the release byte, and
        // exits 0 only if every step worked; the lock goes away with the process.
        int fd = open(path.c_str(), O_RDWR);
        char c = 0;
        if (fd < 0 || lockf(fd, F_LOCK, 0) != 0 || write(ready[1], "r", 1) != 1 || read(release[0], &c, 1) != 1)
            _exit(1);
        _exit(0);
    }
    char c;
    // The parent goes on only once the child holds the lock.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    appendTextChild(doc->root, "W", "2");
    std::atomic<int> result{-1};
    // The write runs on a thread, because it is expected to block on the lock.
    std::thread writer([&] { result = writeRST2File(doc, path.c_str()); });
    // After 200 ms a result still at -1 shows the writer has not returned while the lock is held.
    usleep(200000);
    EXPECT_EQ(result.load(), -1) << "wrote while another process held the lock";
    EXPECT_EQ(file("/var/RAIDStorageDeviceTree.xml").find("<W>"), std::string::npos);
    // Sending the release byte lets the child exit, which frees the lock and lets the writer
    // finish.
    ASSERT_EQ(write(release[1], "g", 1), 1);
    writer.join();
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(result.load(), 0);
    EXPECT_NE(file("/var/RAIDStorageDeviceTree.xml").find("<W>2</W>"), std::string::npos);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);

    // Emptied at start; a file that is not there stays absent.
    EXPECT_EQ(removeCalvoran_xmlFile(), 0);
    EXPECT_EQ(file("/var/RAIDStorageDeviceTree.xml"), "");
    unlink(path.c_str());
    EXPECT_EQ(removeCalvoran_xmlFile(), 2);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    freeXMLDoc(doc);
}

TEST_F(Tree, StringFileAndReaderHelpers)
{
    std::string path = root_ + "/ib.xml";
    std::ofstream(path) << "keep";
    // A null string returns 0 and leaves the file as it was.
    EXPECT_EQ(writeRSTString2File(nullptr, path.c_str()), 0);
    EXPECT_EQ(file("/ib.xml"), "keep");
    EXPECT_EQ(writeRSTString2File("<a><b>x</b></a>", path.c_str()), 0);
    EXPECT_EQ(file("/ib.xml"), "<a><b>x</b></a>");
    EXPECT_EQ(writeRSTString2File("x", (root_ + "/none/ib.xml").c_str()), ENOENT);

    // A file that parses is written as a formatted copy to /tmp/ibRAID.xml under the root; a file
    // that is malformed or missing returns 1.
    EXPECT_EQ(readXMLFile(path.c_str()), 0);
    EXPECT_EQ(file("/tmp/ibRAID.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b>x</b>\n</a>\n");
    std::ofstream(path, std::ios::trunc) << "<a><b></a>";
    EXPECT_EQ(readXMLFile(path.c_str()), 1);
    EXPECT_EQ(readXMLFile((root_ + "/missing.xml").c_str()), 1);
}

TEST(TreeHelpers, StringTrimStripsOnlyTheEnds)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"  <Disk 1>\n", "Disk 1"},
        {"abc", "abc"},
        {"   &&  & ", ""},
        {"", ""},
        {"VENDOR\xE4", "VENDOR"},
        {"'\"a&b\"'", "a&b"},
        {"{x} ~", "x"},
        {"x{y", "x{y"},
        {std::string("\0\x01z\x7F", 4), "z"},
        {"a b", "a b"},
    };
    for (const auto &c : cases) {
        std::string s = c.in;
        string_trim(&s);
        EXPECT_EQ(s, c.out) << c.in;
    }
    // A null pointer is accepted and does nothing.
    string_trim(nullptr);
}

TEST(TreeHelpers, AttributeLookupAndDifferences)
{
    XmlNode *e = createElement("e");
    setAttribute(e, "Nr", "3");
    setAttribute(e, "Name", "");
    std::string out = "unchanged";
    // A name that does not match leaves the output string as it was.
    getXmlAttributeValue(e, "nr", &out);
    EXPECT_EQ(out, "unchanged") << "names compare exactly";
    getXmlAttributeValue(e, "Nr", &out);
    EXPECT_EQ(out, "3");
    getXmlAttributeValue(e, "Name", &out);
    EXPECT_EQ(out, "");
    freeXMLNode(e);

    const char a[] = "abcd", b[] = "abce";
    // Two nulls count as equal and a single null as different; otherwise only the first n bytes
    // are compared, so "abcd" and "abce" are equal for n = 3.
    EXPECT_EQ(differentContent(nullptr, nullptr, 4), 0);
    EXPECT_EQ(differentContent(a, nullptr, 4), 1);
    EXPECT_EQ(differentContent(nullptr, b, 4), 1);
    EXPECT_EQ(differentContent(a, b, 3), 0);
    EXPECT_EQ(differentContent(a, b, 4), 1);

    auto parse = [](const char *text) {
        char context[kXmlParserContextSize] = {};
        return parseText(context, text);
    };
    const struct {
        const char *one, *two;
        // The cases show the node found is taken from the first tree: a differing value, a value
        // against an empty element, a difference one level deeper, and text under elements with
        // different names.
        const char *found; // value of the node found, "" for an element, NULL for none
    } cases[] = {
        {"<r><A><S>1</S></A></r>", "<r><A><S>1</S></A></r>", nullptr},
        {"<r><A><S>1</S></A></r>", "<r><A><S>2</S></A></r>", "1"},
        {"<r><A><S>1</S><T>x</T></A></r>", "<r><A><S>1</S><T>y</T></A></r>", "x"},
        {"<r><A><S>1</S></A></r>", "<r><A><S/></A></r>", "1"},
        {"<r><A><B><S>1</S></B></A></r>", "<r><A><B><S>9</S></B></A></r>", "1"},
        {"<r><A><S>1</S></A></r>", "<r><X><S>2</S></X></r>", "1"},
        {"<r><A>1</A></r>", "<r><B>2</B></r>", nullptr},
    };
    for (const auto &c : cases) {
        XmlDocument *d1 = parse(c.one);
        XmlDocument *d2 = parse(c.two);
        ASSERT_TRUE(d1 && d2);
        XmlNode *found = findXmlNodeWhichIsDifferent(d1->root, d2->root);
        if (!c.found) {
            EXPECT_EQ(found, nullptr) << c.one << " / " << c.two;
        } else {
            ASSERT_NE(found, nullptr) << c.one << " / " << c.two;
            EXPECT_STREQ(found->nodeValue ? found->nodeValue : "", c.found) << c.one << " / " << c.two;
        }
        freeXMLDoc(d1);
        freeXMLDoc(d2);
    }
    XmlNode *lone = createElement("x");
    // With one side null the other node is returned; with both null the result is null.
    EXPECT_EQ(findXmlNodeWhichIsDifferent(nullptr, nullptr), nullptr);
    EXPECT_EQ(findXmlNodeWhichIsDifferent(lone, nullptr), lone);
    EXPECT_EQ(findXmlNodeWhichIsDifferent(nullptr, lone), lone);
    freeXMLNode(lone);
}

} // namespace
