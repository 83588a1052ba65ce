// End-to-end: the daemon's event poll against the RAID library stand-in, whose status poll answers
// from the controllers' current state, and the SEL the application-library stand-in keeps.
#include "daemon_test_run.h"
#include "testing/TextFiles.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;

// The controllers as the RAID stand-in shows them; written whole at every change.
struct Drive {
    int id, enclosure, slot, state;
    int predictiveFailure;
};
struct LogicalDrive {
    int target, state;
};
struct Enclosure {
    int id, number;
    const char *product;
};
struct Controller {
    int id;
    int subDevice;
    bool battery;
    long bbuStatus;
    int adapterStatus;
    std::vector<Enclosure> enclosures;
    std::vector<Drive> pds;
    std::vector<LogicalDrive> lds;
    long newest, newestOob;
    std::vector<std::pair<long, std::string>> events; // controller event log: sequence number, packed event
    std::vector<std::string> pollEvents;              // packed events for the status poll
};

std::string json(const std::vector<Controller> &controllers)
{
    std::ostringstream j;
    j << R"({"enclosureTypes": {"ENC250": {"sum": 2, "fan": 2}, "ENC252": {"sum": 4, "emm": 1, "fan": 2, "psu": 1}},
             "controllers": [)";
    for (size_t i = 0; i < controllers.size(); ++i) {
        const Controller &c = controllers[i];
        j << (i ? "," : "") << R"({"id": )" << c.id << R"(, "number": )" << i << R"(, "info": [{"at": 6, "u16": )" << c.subDevice
          << R"(}, {"at": 1456, "u8": )" << (c.battery ? 1 : 0) << R"(}], "ops": {"0x05010000": [{"at": 2, "u16": 4100},
             {"at": 6, "u16": 35}, {"at": 8, "u32": )"
          << c.bbuStatus << R"(}]}, "adapterStatus": )" << c.adapterStatus << R"(, "enclosures": [)";
        for (size_t k = 0; k < c.enclosures.size(); ++k) {
            const Enclosure &e = c.enclosures[k];
            j << (k ? "," : "") << R"({"id": )" << e.id << R"(, "number": )" << e.number << R"(, "processorNumber": )" << e.number
              << R"(, "entry": [{"at": 10, "u8": 2}], "info": [{"at": 20, "text": ")" << e.product << R"("}]})";
        }
        j << R"(], "pds": [)";
        for (size_t k = 0; k < c.pds.size(); ++k) {
            const Drive &d = c.pds[k];
            j << (k ? "," : "") << R"({"id": )" << d.id << R"(, "state": )" << d.state << R"(, "predictiveFailure": )"
              << d.predictiveFailure << R"(, "entry": [{"at": 2, "u16": )" << d.enclosure << R"(}, {"at": 5, "u8": )" << d.slot
              << R"(}], "info": [{"at": 256, "u16": )" << d.enclosure << R"(}, {"at": 259, "u8": )" << d.slot << "}]}";
        }
        j << R"(], "lds": [)";
        for (size_t k = 0; k < c.lds.size(); ++k)
            j << (k ? "," : "") << R"({"target": )" << c.lds[k].target << R"(, "state": )" << c.lds[k].state << "}";
        j << R"(], "eventLog": {"newest": )" << c.newest << R"(, "newestOOB": )" << (c.newestOob < 0 ? c.newest : c.newestOob)
          << R"(, "events": [)";
        for (size_t k = 0; k < c.events.size(); ++k)
            j << (k ? "," : "") << R"({"seq": )" << c.events[k].first << R"(, "hex": ")" << c.events[k].second << "\"}";
        j << R"(]}, "pollEvents": [)";
        for (size_t k = 0; k < c.pollEvents.size(); ++k)
            j << (k ? "," : "") << "\"" << c.pollEvents[k] << "\"";
        j << "]}";
    }
    j << "]}";
    return j.str();
}

// A packed enclosure event: code, sequence number, enclosure device id, component number.
std::string enclosureEvent(int code, long seq, int enclosure, int number)
{
    char hex[128];
    std::snprintf(hex, sizeof hex, "00 14 %02x %02x %02lx %02lx %02lx %02lx 00 00 00 00 %02x %02x 00 00 %02x 00 00 00", code & 0xFF,
                  code >> 8, seq & 0xFF, (seq >> 8) & 0xFF, (seq >> 16) & 0xFF, (seq >> 24) & 0xFF, enclosure & 0xFF,
                  enclosure >> 8, number);
    return hex;
}

class CalvoranRaidEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        appHelper(1, 0);
        scenario("tova", R"({"peer": true})");
    }
    void TearDown() override
    {
        daemontest::killLeftovers(started_);
        std::string err = tmp_.read("/stderr");
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    void scenario(const std::string &lib, const std::string &text)
    {
        ASSERT_TRUE(daemontest::writeScenario(root_, lib, text));
    }
    // The SEL logging value and the configuration-change notifications so far.
    void appHelper(int logging, int notifications)
    {
        std::string list;
        for (int i = 0; i < notifications; ++i)
            list += std::string(i ? "," : "") + R"({"valueId": 6817, "objectId": 0})";
        scenario("appHelper", R"({"hostState": 3, "config": {"0x1aa0/0": 1, "0x2aa4/0": 15, "0x2aa4/2": 5, "0x1aa1/0": )" +
                                  std::to_string(logging) + R"(}, "notifications": [)" + list + "]}");
    }
    void raid(const std::vector<Controller> &controllers) { scenario("raid", json(controllers)); }

    pid_t start(int scale)
    {
        pid_t pid = daemontest::startDaemon(daemontest::daemonBuild().bin, root_, root_, {"-D"}, scale);
        started_.push_back(pid);
        return pid;
    }
    static bool waitUntil(const std::function<bool()> &done, double seconds) { return daemontest::waitUntil(done, seconds); }
    // SIGINT, then the exit status: every thread ended by itself within its limit (none is reported
    // as left behind); the time the stop took is shown.
    void stop(pid_t pid)
    {
        ASSERT_EQ(kill(pid, SIGINT), 0);
        int status = 0;
        auto begin = Clock::now();
        ASSERT_TRUE(waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, daemontest::kEventSeconds)) << "no stop";
        daemontest::showStopSeconds(std::chrono::duration<double>(Clock::now() - begin).count());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string err = tmp_.read("/stderr");
        EXPECT_EQ(err.find("did not stop in time"), std::string::npos) << err;
    }
    long polls() const { return std::atol(tmp_.read("/var/standin/raid.polls").c_str()); }
    // Waits for n more status polls after now.
    bool morePolls(long n, double seconds = daemontest::kEventSeconds)
    {
        long from = polls();
        return waitUntil([&] { return polls() >= from + n; }, seconds);
    }
    std::vector<std::string> sel() const
    {
        std::istringstream in(tmp_.read("/var/standin/sel"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Waits for the SEL to hold n entries, then for the polls of one more pass: none may follow.
    void awaitEntries(size_t n, long pollsPerPass)
    {
        ASSERT_TRUE(waitUntil([&] { return sel().size() >= n; }, daemontest::kEventSeconds)) << "SEL:\n" << tmp_.read("/var/standin/sel");
        ASSERT_TRUE(morePolls(pollsPerPass + 1));
        ASSERT_EQ(sel().size(), n) << tmp_.read("/var/standin/sel");
    }
    int count(const std::string &rel, const std::string &what) const
    {
        return CountOf(tmp_.read(rel), what);
    }

    // Controller 16: class 2, no battery, enclosure 250 with two fans, event log at 500.
    // Controller 17: class 1, battery, enclosure 252 with drives 9 and 10 online, logical drive 4 optimal.
    std::vector<Controller> documented() const
    {
        return {{16, 0x1234, false, 0, 0, {{250, 1, "ENC250"}}, {}, {}, 500, -1, {}, {}},
                {17, 0x1237, true, 0, 0, {{252, 2, "ENC252"}}, {{9, 252, 3, 0x18, 0}, {10, 252, 4, 0x18, 0}}, {{4, 3}}, 300, -1, {}, {}}};
    }
    // Runs the documented steps; the tree file at the end.
    std::string documentedScenario()
    {
        std::vector<Controller> c = documented();
        raid(c);
        pid_t pid = start(60);
        // Both controllers registered: each is polled.
        EXPECT_TRUE(waitUntil([&] { return polls() >= 4; }, daemontest::kEventSeconds)) << "no status polls";
        EXPECT_TRUE(sel().empty());
        const std::function<void()> steps[] = {
            [&] { c[1].pds[0].state = 0x11, c[1].lds[0].state = 2; },
            [&] { c[1].pds[0].state = 0x14; },
            [&] { c[1].pds[0].state = 0x18, c[1].lds[0].state = 3; },
            [&] { c[1].pollEvents.push_back(enclosureEvent(0x00D0, 301, 252, 1)); },
            [&] { c[0].newest = 501, c[0].events.push_back({501, enclosureEvent(0x00D0, 501, 250, 2)}); },
            [&] { c[1].bbuStatus = 0x0002; },
            [&] { c[1].adapterStatus = 0x0020; },
        };
        const size_t entries[] = {2, 3, 5, 6, 7, 8, 9};
        for (size_t i = 0; i < 7; ++i) {
            steps[i]();
            raid(c);
            awaitEntries(entries[i], 2);
            if (HasFatalFailure())
                break;
        }
        // Controller 17 leaves the list: the tree has one adapter, nothing more is written.
        c.pop_back();
        raid(c);
        EXPECT_TRUE(waitUntil(
            [&] {
                std::string tree = daemontest::readLocked(root_ + "/var/RAIDStorageDeviceTree.xml");
                return tree.find("<Adapter ") != std::string::npos && tree.find("<Adapter ") == tree.rfind("<Adapter ");
            },
            daemontest::kEventSeconds))
            << daemontest::readLocked(root_ + "/var/RAIDStorageDeviceTree.xml");
        EXPECT_TRUE(morePolls(3));
        EXPECT_EQ(sel(), (std::vector<std::string>{"00 E7 FE 6F A3 22 03", "00 E7 FE 7E A2 20 04", "00 E7 FE 6F A5 22 03",
                                                   "00 E7 FE 6F A1 22 03", "00 E7 FE 7E A0 20 04", "00 E7 FE F1 A1 22 00",
                                                   "00 E7 FE F1 A1 01 01", "00 29 FE 7F A2 E0 01", "00 15 FE 7D A1 20 FF"}));
        stop(pid);
        return daemontest::readLocked(root_ + "/var/RAIDStorageDeviceTree.xml");
    }

    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    const std::string root_ = tmp_.path();
    std::vector<pid_t> started_;
};

// Leaves the SEL and the last tree file of the documented scenario under examples/raid-events.
TEST_F(CalvoranRaidEvents, DocumentedScenario)
{
    std::string tree = documentedScenario();
    ASSERT_STRNE(daemontest::daemonBuild().examples, "") << "this build leaves no documented outputs";
    std::string dir = std::string(daemontest::daemonBuild().examples) + "/raid-events";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/sel.txt") << tmp_.read("/var/standin/sel");
    std::ofstream(dir + "/tree.xml") << tree;
    if (*daemontest::daemonBuild().reference) {
        // The BMC's build writes the same entries and the same last tree as the native daemon.
        EXPECT_EQ(tmp_.read("/var/standin/sel"), daemontest::nativeOutput("raid-events/sel.txt"));
        EXPECT_EQ(tree, daemontest::nativeOutput("raid-events/tree.xml"));
    }
}

// The same steps, where the build leaves no outputs (the sanitizer builds).
TEST_F(CalvoranRaidEvents, DocumentedStepsWriteTheirEntriesInOrder)
{
    documentedScenario();
}

TEST_F(CalvoranRaidEvents, LoggingSwitchNewDriveAndMissingBattery)
{
    std::vector<Controller> c = documented();
    c.erase(c.begin());
    // The controller answers that it has no battery.
    auto write = [&] {
        std::string text = json(c);
        text.insert(text.size() - 1, R"(, "fail": {"QMVRAID_SendDCMDPassThru_Ex/0x05010000": 34})");
        scenario("raid", text);
    };
    write();
    pid_t pid = start(60);
    ASSERT_TRUE(waitUntil([&] { return polls() >= 3; }, daemontest::kEventSeconds));
    const std::string batteryRead = "QMVRAID_SendDCMDPassThru_Ex ctrlId=0x11 opcode=0x5010000";
    EXPECT_EQ(count("/var/standin/raid.calls", batteryRead), 1) << "the battery is read once";
    // Logging off by notification: the failure writes nothing, but the table keeps it.
    appHelper(0, 1);
    ASSERT_TRUE(waitUntil([&] { return count("/var/standin/appHelper.calls", "configSpaceRead flags=0 valueId=0x1aa1") >= 2; }, daemontest::kEventSeconds));
    c[0].pds[0].state = 0x11;
    write();
    ASSERT_TRUE(morePolls(3));
    EXPECT_TRUE(sel().empty());
    // Logging on again: drive 9 back online after the failure the table kept, and a drive that was
    // never handed over, named by the status poll: read, registered and checked from then on.
    appHelper(1, 2);
    ASSERT_TRUE(waitUntil([&] { return count("/var/standin/appHelper.calls", "configSpaceRead flags=0 valueId=0x1aa1") >= 3; }, daemontest::kEventSeconds));
    c[0].pds[0].state = 0x18;
    c[0].pds.push_back({11, 252, 5, 0x18, 0});
    write();
    awaitEntries(1, 1);
    c[0].pds[2].state = 0x11;
    write();
    awaitEntries(2, 1);
    EXPECT_EQ(sel(), (std::vector<std::string>{"00 E7 FE 6F A1 02 03", "00 E7 FE 6F A3 02 05"}));
    EXPECT_EQ(count("/var/standin/raid.calls", batteryRead), 1);
    stop(pid);
}

// Two controllers of 32 drives and 4 logical drives each cycle online -> failed -> rebuild -> online
// in batches, one batch per pass, while the agent asks for the tree and a third controller (whose
// event read keeps the table locked in every pass) joins the list. Every transition gives its one
// entry; after controller 17 leaves, nothing more comes; the stop stays within its bound.
TEST_F(CalvoranRaidEvents, StressBatchesOfTransitionsAreEachLoggedOnce)
{
    std::vector<Controller> c;
    for (int id : {16, 17}) {
        Controller ctrl{id, 0x1237, false, 0, 0, {}, {}, {}, 50, -1, {}, {}};
        for (int d = 0; d < 32; ++d)
            ctrl.pds.push_back({d, 0xFFFF, d, 0x18, 0});
        for (int t = 0; t < 4; ++t)
            ctrl.lds.push_back({t, 3});
        c.push_back(ctrl);
    }
    const std::string busyEvents = R"(, "fail": {"raid_SendDCMDPassThru/0x01040300": 35})";
    auto write = [&] {
        std::string text = json(c);
        text.insert(text.size() - 1, busyEvents);
        scenario("raid", text);
    };
    std::string requests;
    for (int i = 0; i < 300; ++i)
        requests += std::string(i ? "," : "") + R"({"command": 8624, "value": 1})";
    scenario("tova", R"({"peer": true, "requests": [)" + requests + "]}");
    write();
    pid_t pid = start(100);
    ASSERT_TRUE(waitUntil([&] { return polls() >= 4; }, daemontest::kEventSeconds));
    ASSERT_TRUE(sel().empty());

    // Drive states and logical-drive states of the three phases, with their entry offsets.
    const struct {
        int drive, ld;
        const char *driveOffset, *ldOffset;
    } phases[] = {{0x11, 0, "A3", "A3"}, {0x14, 2, "A5", "A2"}, {0x18, 3, "A1", "A0"}};
    std::map<std::string, int> expected;
    long pollsPerPass = 2;
    for (int cycle = 0; cycle < 2; ++cycle) {
        if (cycle == 1) {
            // A third controller joins: every registration is made again.
            c.push_back({18, 0x1234, false, 0, 0, {}, {}, {}, 10, 20, {}, {}});
            write();
            ASSERT_TRUE(waitUntil([&] { return count("/var/standin/raid.calls", "ctrlId=0x12 opcode=0xb040000") >= 1; }, daemontest::kEventSeconds));
            pollsPerPass = 3;
            ASSERT_TRUE(morePolls(pollsPerPass + 1));
        }
        for (const auto &phase : phases) {
            for (int batch = 0; batch < 4; ++batch) {
                for (int k = 0; k < 2; ++k) {
                    for (int d = batch * 8; d < batch * 8 + 8; ++d) {
                        c[k].pds[d].state = phase.drive;
                        char line[32];
                        std::snprintf(line, sizeof line, "00 E7 FE 6F %s %02X %02X", phase.driveOffset, (k << 5) | 0x1F, d);
                        ++expected[line];
                    }
                    c[k].lds[batch].state = phase.ld;
                    char line[32];
                    std::snprintf(line, sizeof line, "00 E7 FE 7E %s %02X %02X", phase.ldOffset, k << 5, batch);
                    ++expected[line];
                }
                write();
                ASSERT_TRUE(morePolls(pollsPerPass + 1));
            }
        }
    }
    size_t total = 0;
    for (const auto &e : expected)
        total += static_cast<size_t>(e.second);
    ASSERT_TRUE(waitUntil([&] { return sel().size() >= total; }, daemontest::kEventSeconds));
    // Controller 17 leaves: its registration is erased, nothing more is written.
    c.erase(c.begin() + 1);
    write();
    ASSERT_TRUE(morePolls(8));
    std::map<std::string, int> got;
    for (const std::string &line : sel())
        ++got[line];
    EXPECT_EQ(got, expected);
    EXPECT_EQ(sel().size(), total);
    // The agent's requests are answered beside the polls.
    EXPECT_TRUE(waitUntil([&] { return count("/var/standin/tova.calls", "command=0x21b0") > 1; }, daemontest::kEventSeconds))
        << tmp_.read("/var/standin/tova.calls");
    stop(pid);
}

} // namespace
