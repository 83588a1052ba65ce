// The update pass and the worker's decisions, against fake tree and cache units.
#include "Calvoran_MainWorker.h"
#include "rst_log.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// ---- fakes of the units the pass calls ----
namespace {
// Selects what the fake getRSTfromCache returns: no document, a document without a root element,
// or one with a root.
enum class DocKind { Missing, NoRoot, Good };
// Knobs for the fakes' results, a write counter and the names of the calls made, in order, for
// checking sequences.
struct Fakes {
    DocKind doc = DocKind::Good;
    u8 mrChanged = 1;
    u8 setNoWrite = 0;
    int writeResult = 0;
    int hideResult = 1;
    int writes = 0;
    std::vector<std::string> calls;
    OobMRCache *mrCache = nullptr;
};
// Reset by each test's SetUp, and again per case where a test loops.
Fakes fakes;
} // namespace

std::atomic<u32> gRaidFeatureEnabled{1};
// Copies the configured change flag into the control block, as the pass reads it from there, and
// returns the configured cache, which is null by default.
OobMRCache *buildoobMRCache(RST_UpdateControl *uc, u8 *flag)
{
    *flag = 0;
    uc->mrChanged = fakes.mrChanged;
    fakes.calls.push_back("buildoobMRCache");
    return fakes.mrCache;
}
void freeoobMRCache(OobMRCache *) { fakes.calls.push_back("freeoobMRCache"); }
void Calvoran_startScheduleMRControllerSelEvents(void) { fakes.calls.push_back("startSchedule"); }
AicCache *buildoobAicCache(RST_UpdateControl *) { fakes.calls.push_back("buildoobAicCache"); return nullptr; }
void freeoobAicCache(AicCache *) { fakes.calls.push_back("freeoobAicCache"); }
int oobAicCacheChanged(AicCache *) { return 0; }
int add_RSTfromAicCache(XmlNode *, int) { return 0; }
MireletCache *buildoobMireletCache(RST_UpdateControl *) { fakes.calls.push_back("buildoobMireletCache"); return nullptr; }
void freeoobMireletCache(MireletCache *) { fakes.calls.push_back("freeoobMireletCache"); }
int oobMireletCacheChanged(MireletCache *) { return 0; }
int add_RSTfromMireletCache(XmlNode *, int) { return 0; }
// Always fails, so the pass runs with no Mirelet state.
int updateMireletStateInfo(void) { return -1; }
XmlDocument *getRSTfromCache(RST_UpdateControl *ctl)
{
    // Lets a case mark the control block as not to be written, as happens when the controller
    // could not be read.
    if (fakes.setNoWrite)
        ctl->noWrite = 1;
    switch (fakes.doc) {
    case DocKind::Missing:
        return nullptr;
    case DocKind::NoRoot:
        return createXMLDoc();
    case DocKind::Good:
        break;
    }
    XmlDocument *doc = createXMLDoc();
    setDocumentElement(doc, createElement("r"));
    return doc;
}
// Returns 1 by default, which the trace test expects to see logged as a failure.
int hide_Aic_MR_Device(AicCache *, OobMRCache *) { return fakes.hideResult; }
int writeRST2File(XmlDocument *, const char *)
{
    ++fakes.writes;
    return fakes.writeResult;
}
int removeCalvoran_xmlFile(void) { return 0; }
void addSvrPhysicalDeviceIdx(XmlNode *) {}
int addMultiplexerToSystem(XmlNode *) { return 0; }
int iBDataAvailable(void) { return 1; }
// Always falls back, so every pass in these tests takes the out-of-band path.
InbandOutcome runInbandBranch(RST_UpdateControl *, int *) { return InbandOutcome::FallBack; }
void RAIDInitialization(void) { fakes.calls.push_back("RAIDInitialization"); }

namespace {

// Each test starts from fresh fakes, a reset control block, the feature on and in-band use off.
class Worker : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes = Fakes{};
        initUpdateControl(&ctl_);
        gRaidFeatureEnabled = 1;
        gUseInband = gUseInbandPrev = 0;
    }
    std::string logText() const { return tmp_.read("/var/LogFile.Calvoran.log"); }
    TempRoot tmp_;
    // Declared after tmp_ so the temporary root exists before its path is copied.
    const std::string root_ = tmp_.path();
    RST_UpdateControl ctl_;
};

TEST_F(Worker, RefreshFlagsFollowTheCycleNumber)
{
    // Expected pattern: controller and SSD temperatures refresh on odd cycles, HDD temperatures
    // and progress refresh on cycles 1, 13 and 25, the in-band refresh happens only on cycle 1,
    // and updateAll forces all of them.
    for (unsigned n = 1; n <= 30; ++n) {
        ctl_.updateAll = 0;
        ctl_.noWrite = 1;
        setCycleFlags(&ctl_, n);
        SCOPED_TRACE(n);
        EXPECT_EQ(ctl_.noWrite, 0);
        EXPECT_EQ(ctl_.forceCtrlTemperatureUpdate, n % 2);
        EXPECT_EQ(ctl_.forceSSDTemperatureUpdate, n % 2);
        EXPECT_EQ(ctl_.forceHDDTemperatureUpdate, n == 1 || n == 13 || n == 25);
        EXPECT_EQ(ctl_.forceProgressUpdate, n == 1 || n == 13 || n == 25);
        EXPECT_EQ(ctl_.forceIbRefresh, n == 1);
        ctl_.updateAll = 1;
        setCycleFlags(&ctl_, n);
        EXPECT_TRUE(ctl_.forceCtrlTemperatureUpdate && ctl_.forceHDDTemperatureUpdate &&
                    ctl_.forceSSDTemperatureUpdate && ctl_.forceProgressUpdate && ctl_.forceIbRefresh);
    }
}

TEST_F(Worker, FollowsTheHostStateAndRunsPassesOnlyAfterPost)
{
    // The pass runs only from the second consecutive report of state 3 onward. Leaving state 3
    // calls RAIDInitialization once, and each state other than 3 requests a full rebuild.
    struct Step {
        u32 state;
        bool runs;
        int raidInits; // calls so far
    } steps[] = {
        {1, false, 0}, {1, false, 0}, {3, false, 0}, {3, true, 0}, {3, true, 0},
        {2, false, 1}, // leaving state 3 re-initialises once
        {0, false, 1}, {3, false, 1}, {3, true, 1}, {7, false, 2},
    };
    int waiting = 1;
    int logLines = 0;
    u32 previous = ctl_.SystemStatusSemVal;
    for (const Step &s : steps) {
        // Fields are reset before each call, so the checks below show that this call set them.
        ctl_.updateAll = 0;
        ctl_.mireletRefresh = 0;
        ctl_.mireletCheck = 1;
        ctl_.treeSource = 2;
        bool runs = followHostState(&ctl_, s.state, &waiting);
        SCOPED_TRACE(s.state);
        EXPECT_EQ(runs, s.runs);
        EXPECT_EQ(static_cast<int>(std::count(fakes.calls.begin(), fakes.calls.end(), "RAIDInitialization")), s.raidInits);
        if (s.state != 3) {
            EXPECT_EQ(ctl_.updateAll, 1);
            EXPECT_EQ(ctl_.updateAllPrev, 1);
            EXPECT_EQ(ctl_.mireletRefresh.load(), 1);
            EXPECT_EQ(ctl_.mireletCheck.load(), 0);
            EXPECT_EQ(ctl_.treeSource, 0u);
        }
        // One log line is expected for each change of state, counted from the control block's
        // initial value.
        if (s.state != previous)
            ++logLines;
        previous = s.state;
    }
    std::string log = logText();
    EXPECT_EQ(static_cast<int>(std::count(log.begin(), log.end(), '\n')), logLines);
    EXPECT_NE(log.find("Calvoran_MainWorker: \tpRST_UpdateControl->SystemStatusSemVal = HOST_STATE_PWR_OFF \n"), std::string::npos);
    EXPECT_NE(log.find("SystemStatusSemVal = HOST_STATE_AFTER_BIOS_POST \n"), std::string::npos);
    EXPECT_NE(log.find("SystemStatusSemVal = HOST_STATE_INVALID \n"), std::string::npos);
}

TEST_F(Worker, IterationLastsTwoSecondsWhileARebuildIsPending)
{
    struct Case {
        u8 all, prev;
        long limit;
    } cases[] = {{1, 1, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 30}};
    for (const Case &c : cases) {
        ctl_.updateAll = c.all;
        ctl_.updateAllPrev = c.prev;
        EXPECT_EQ(iterationLimit(&ctl_), c.limit);
    }
}

TEST_F(Worker, PassResultsAndTheRebuildFlags)
{
    struct Case {
        const char *name;
        u32 feature;
        DocKind doc;
        u8 mrChanged, noWrite;
        int writeResult;
        int result;
        // A completed pass moves the request from updateAll into updateAllPrev; failing cases
        // leave both fields as they were.
        bool passCompleted; // updateAll moved into updateAllPrev
        int writes;
        const char *logged;
    } cases[] = {
        {"written", 1, DocKind::Good, 1, 0, 0, 0, true, 1, "Use Out-of-Band RAID data!"},
        {"feature off", 0x100, DocKind::Good, 1, 0, 0, 5, false, 0, nullptr},
        {"nothing changed", 1, DocKind::Good, 0, 0, 0, 0, true, 0, "no changes on oobMRCache: No updates on '"},
        {"no document", 1, DocKind::Missing, 1, 0, 0, 2, false, 0, "END with ERROR= 2 (XML DOM tree creation failed!)!"},
        {"document without root", 1, DocKind::NoRoot, 1, 0, 0, 2, false, 0, "END with ERROR= 2"},
        {"controller not read", 1, DocKind::Good, 1, 1, 0, 3, true, 0, "RAIDStorageDeviceTree.xml' failed! (ret=1) \n"},
        {"write failed", 1, DocKind::Good, 1, 0, 28, 3, true, 1, "RAIDStorageDeviceTree.xml' failed! (ret=28) \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is deleted so that each case checks only its own lines.
        unlink((root_ + "/var/LogFile.Calvoran.log").c_str());
        fakes = Fakes{};
        fakes.doc = c.doc;
        fakes.mrChanged = c.mrChanged;
        fakes.setNoWrite = c.noWrite;
        fakes.writeResult = c.writeResult;
        gRaidFeatureEnabled = c.feature;
        initUpdateControl(&ctl_);
        ctl_.updateAllPrev = 0;
        EXPECT_EQ(updateRAIDStorageTree(&ctl_), c.result);
        EXPECT_EQ(ctl_.updateAll, c.passCompleted ? 0 : 1);
        EXPECT_EQ(ctl_.updateAllPrev, c.passCompleted ? 1 : 0);
        EXPECT_EQ(fakes.writes, c.writes);
        if (c.logged)
            EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
        else
            EXPECT_EQ(logText(), "");
    }
    // A null control block gives result 1.
    EXPECT_EQ(updateRAIDStorageTree(nullptr), 1);
}

TEST_F(Worker, FullRebuildReleasesEveryCacheBeforeBuildingInOrder)
{
    ctl_.updateAll = 1;
    updateRAIDStorageTree(&ctl_);
    // With a rebuild requested, every cache is freed first. They are then built in the order
    // Mirelet, Aic, MR, and SEL scheduling starts last.
    std::vector<std::string> expected = {"freeoobMRCache", "freeoobMireletCache", "freeoobAicCache",
                                         "buildoobMireletCache", "buildoobAicCache", "buildoobMRCache",
                                         "startSchedule"};
    EXPECT_EQ(fakes.calls, expected);
    fakes.calls.clear();
    updateRAIDStorageTree(&ctl_); // updateAll now clear: nothing is released
    EXPECT_EQ(fakes.calls.front(), "buildoobMireletCache");
}

TEST_F(Worker, SwitchFromInbandToOutOfBandRereadsEverything)
{
    // Tree source 1 is in-band; the out-of-band pass sets it to 2, marks the switch, raises
    // ibEvent and clears the force flags.
    ctl_.treeSource = 1;
    ctl_.forceCtrlTemperatureUpdate = ctl_.forceHDDTemperatureUpdate = 1;
    ctl_.forceSSDTemperatureUpdate = ctl_.forceProgressUpdate = 1;
    ctl_.ibEvent = 0;
    updateRAIDStorageTree(&ctl_);
    EXPECT_EQ(ctl_.treeSource, 2u);
    EXPECT_EQ(ctl_.sourceSwitched, 1);
    EXPECT_EQ(ctl_.ibEvent, 1);
    EXPECT_EQ(ctl_.forceCtrlTemperatureUpdate + ctl_.forceHDDTemperatureUpdate + ctl_.forceSSDTemperatureUpdate +
                  ctl_.forceProgressUpdate,
              0);
    EXPECT_NE(logText().find("Source changed from IB -> OOB --> update complete OOB Cache"), std::string::npos);
}

TEST_F(Worker, ChangeOfSourceRegistersControllersAgain)
{
    // The null middle entry checks that absent controllers are skipped.
    oobMR_Ctrl_Cache_Status s0{0, 10, 0, 0, 0, 1}, s1{1, 11, 0, 0, 0, 1};
    oobMR_Ctrl_Cache_Status *status[] = {&s0, nullptr, &s1};
    OobMRCache cache{3, 0, nullptr, status, nullptr};
    oobMRCache = &cache;
    // Arguments (1, 1) register each present controller without calling RAIDInitialization; (0, 1)
    // calls it once and clears the registrations.
    restartSelScheduling(1, 1);
    EXPECT_TRUE(fakes.calls.empty());
    EXPECT_EQ(s0.selRegistered + s1.selRegistered, 2);
    restartSelScheduling(0, 1);
    EXPECT_EQ(fakes.calls, std::vector<std::string>{"RAIDInitialization"});
    EXPECT_EQ(s0.selRegistered + s1.selRegistered, 0);
    // Resets the global so that later tests do not see this stack object.
    oobMRCache = nullptr;
}

TEST_F(Worker, TraceSwitchFileTurnsFunctionLinesOn)
{
    // Creates the directory that holds the trace switch file under the temporary root.
    mkdir((root_ + "/tmp").c_str(), 0755);
    std::string traceFile = root_ + "/tmp/TraceFile.RST";
    updateRAIDStorageTree(&ctl_);
    EXPECT_EQ(gTraceEnabled.load(), 0u);
    // While the file exists, a pass turns tracing on, prints its start line to stdout and writes
    // its function lines into that file, including the hide_Aic_MR_Device result of 1.
    std::ofstream(traceFile).put('x');
    testing::internal::CaptureStdout();
    updateRAIDStorageTree(&ctl_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "START of updateRAIDStorageTree... =====>\n");
    EXPECT_EQ(gTraceEnabled.load(), 1u);
    std::ifstream in(traceFile);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    EXPECT_EQ(text.rfind("updateRAIDStorageTree(): START\nupdateRAIDStorageTree(): vmrss=", 0), 0u) << text;
    EXPECT_NE(text.find("updateRAIDStorageTree(): hide_Aic_MR_Device() failed -> 1\n"), std::string::npos);
    EXPECT_NE(text.find("updateRAIDStorageTree(): END -> 0\n"), std::string::npos);
    unlink(traceFile.c_str());
    // Once the file is removed, the next pass turns tracing off again.
    updateRAIDStorageTree(&ctl_);
    EXPECT_EQ(gTraceEnabled.load(), 0u);
}

} // namespace
