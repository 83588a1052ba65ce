// End-to-end: the real daemon in a temporary root, driven through the stand-ins' scenario files.
#include "daemon_test_run.h"
#include "testing/TextFiles.h"
#include "nvme_reply_test.h"
#include "temp_root.h"
#include "tova_records_test.h"

#include <json-c/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <regex>
#include <random>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Turns a log line's leading stamp into seconds of the day. strptime fills hour, minute and
// second, and the seven characters from index 19 (the dot and six digits) add the fraction. For
// "YYYY-MM-DDT10:00:02.250000  ..." the result is 36000 + 0 + 2 + 0.25 = 36002.25. The date fields
// are parsed but do not enter the sum. A line strptime cannot parse gives -1.
double secondsOfStamp(const std::string &line)
{
    // "YYYY-MM-DDTHH:MM:SS.uuuuuu  ..."
    struct tm tm {};
    if (!strptime(line.c_str(), "%Y-%m-%dT%H:%M:%S", &tm))
        return -1;
    return static_cast<double>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) + std::stod(line.substr(19, 7));
}

// Fixture for every test below. It owns a temporary root, writes scenario files into it, starts
// daemon processes under it and reads back their log, call records and output files. Each started
// pid is remembered, so TearDown can kill what a failed test left running before it scans stderr
// for sanitizer reports.
class Calvoran : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The daemon's own child is handed to us when its parent returns.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // Each test begins in host state 3, which the log names HOST_STATE_AFTER_BIOS_POST and in
        // which passes run. 0x1aa0/0 is set to 1; the disabled-feature test sets it to 0 to stop
        // passes. Tests that need another state write this scenario again, before or after the
        // start.
        scenario("appHelper", R"({"hostState": 3, "config": {"0x1aa0/0": 1}})");
    }

    // gtest runs this after every test body, also after a failed ASSERT. Leftover daemons are
    // therefore killed before stderr is judged.
    void TearDown() override
    {
        // started_ also holds daemons taken from the pid file, so a forked daemon that outlived
        // its test is ended here too.
        daemontest::killLeftovers(started_);
        // Any sanitizer banner or undefined-behaviour "runtime error" line in the shared stderr
        // fails the test, and the whole text is printed with it.
        std::string err = file("/stderr");
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    // An ASSERT inside a void helper returns only from the helper. A failed write marks the test
    // as failed, but the caller goes on running.
    void scenario(const std::string &lib, const std::string &json)
    {
        ASSERT_TRUE(daemontest::writeScenario(root_, lib, json));
    }

    // Paths are relative to the temporary root, for example "/syslog" or
    // "/var/LogFile.Calvoran.log".
    std::string file(const std::string &rel) const { return tmp_.read(rel); }
    // Checks a path under root_. stat also fails for a path that runs through a plain file, so
    // such a path counts as absent.
    bool exists(const std::string &rel) const
    {
        struct stat st;
        return stat((root_ + rel).c_str(), &st) == 0;
    }
    // Read anew on every call, so the polling helpers see whatever the daemon has written so far.
    std::string log() const { return file("/var/LogFile.Calvoran.log"); }

    // Starts the daemon (another build of it when binary is given); scale 0 keeps the real clock.
    pid_t start(std::vector<std::string> args, int scale = 10, const std::string &root = "",
                const char *binary = daemontest::daemonBuild().bin)
    {
        // With no root given, the daemon runs in root_. With a root, it runs there while scenario,
        // syslog and stdout files stay in root_; this keeps the unwritable-root test's syslog
        // readable. Every pid goes into started_ for TearDown.
        pid_t pid = daemontest::startDaemon(binary, root.empty() ? root_ : root, root_, std::move(args), scale);
        started_.push_back(pid);
        return pid;
    }

    // Polls done until it returns true or the seconds run out. Every waiting helper below goes
    // through it.
    static bool waitUntil(const std::function<bool()> &done, double seconds) { return daemontest::waitUntil(done, seconds); }

    // Waits for the process to end; false when it is still running after the time given.
    bool waitExit(pid_t pid, double seconds, int *status)
    {
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once the child is
        // reaped. A null status is allowed. A reaped pid cannot be waited for again, so callers
        // must take the status from this one call.
        return waitUntil([&] { return waitpid(pid, status, WNOHANG) == pid; }, seconds);
    }

    // Substring search over the whole log on each poll. Without a limit, it waits up to
    // daemontest::kEventSeconds.
    bool logShows(const std::string &what, double seconds = daemontest::kEventSeconds)
    {
        return waitUntil([&] { return log().find(what) != std::string::npos; }, seconds);
    }

    // Gives one stamp per log line that contains what, in log order; a line without a parsable
    // stamp gives -1. Tests compare differences, such as the time from the host-state line to the
    // first pass.
    std::vector<double> stampsOf(const std::string &what) const
    {
        std::vector<double> stamps;
        std::istringstream lines(log());
        std::string line;
        while (std::getline(lines, line))
            if (line.find(what) != std::string::npos)
                stamps.push_back(secondsOfStamp(line));
        return stamps;
    }

    // SIGINT, then the exit status. The stop waits for each thread only within its own limit: every
    // thread ended by itself (none is reported as left behind), and the time the stop took is shown.
    void stopInOrder(pid_t pid)
    {
        // kill fails for a pid that is gone or already reaped, so this also shows the daemon was
        // still there to stop.
        ASSERT_EQ(kill(pid, SIGINT), 0);
        int status = 0;
        auto begin = Clock::now();
        // The time measured runs from the signal to the reaped exit, and it is only shown, not
        // compared. A stop that outlasts kEventSeconds fails here, leaving TearDown to kill the
        // process.
        ASSERT_TRUE(waitExit(pid, daemontest::kEventSeconds, &status)) << "no stop";
        daemontest::showStopSeconds(std::chrono::duration<double>(Clock::now() - begin).count());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // This text in stderr would mean the stop gave up on a thread. Its absence is how "every
        // thread ended by itself" is checked.
        EXPECT_EQ(file("/stderr").find("did not stop in time"), std::string::npos) << file("/stderr");
    }

    // The configuration reads and notification registrations of the call record, in order.
    std::vector<std::string> initCalls()
    {
        // The call record lists every call made to the configuration and notification functions,
        // one line each, in call order.
        std::istringstream lines(file("/var/standin/appHelper.calls"));
        std::vector<std::string> order;
        for (std::string line; std::getline(lines, line);) {
            // Reads of valueId 0x201 are left out; the trailing space keeps ids such as 0x2010 in.
            // Each kept line is cut before " length" or " key", so "configSpaceRead flags=0
            // valueId=0x2aa4 objectId=0 length..." becomes "configSpaceRead flags=0 valueId=0x2aa4
            // objectId=0". Only call order and ids are compared.
            if (line.rfind("configSpaceRead", 0) == 0 && line.find("valueId=0x201 ") == std::string::npos)
                order.push_back(line.substr(0, line.find(" length")));
            else if (line.rfind("csvNotifyRegister", 0) == 0)
                order.push_back(line.substr(0, line.find(" key")));
        }
        return order;
    }
    // Waits until the worker has done the host-state step of the iteration under way: it looks for
    // its event pipe (and makes it again when gone) only after that step.
    void awaitHostStep()
    {
        // The first wait makes sure the pipe exists, because unlinking a missing file would fail
        // the ASSERT. The second wait sees the worker's new pipe, which it makes only after its
        // host-state step. That proves a whole step ran after the unlink.
        const std::string pipe = root_ + "/var/pipe/tova_event";
        ASSERT_TRUE(waitUntil([&] { return exists("/var/pipe/tova_event"); }, daemontest::kEventSeconds));
        ASSERT_EQ(unlink(pipe.c_str()), 0);
        ASSERT_TRUE(waitUntil([&] { return exists("/var/pipe/tova_event"); }, daemontest::kEventSeconds));
    }
    // atoi gives 0 for a missing or non-numeric pid file, which callers catch with
    // ASSERT_GT(daemon, 0) or by comparing with a known pid.
    pid_t pidFromFile() const { return static_cast<pid_t>(std::atoi(file("/var/run/Calvoran.pid").c_str())); }

    // Makes a fresh root with these folders. Below /var go the daemon's log, pid, pipe and tree
    // files; below /var/standin go scenarios and call records; /tmp holds the trace switch.
    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    // Declared after tmp_ so that it is built from an existing root. Members are initialised in
    // declaration order, so moving this line above tmp_ would read an unconstructed object.
    const std::string root_ = tmp_.path();
    std::vector<pid_t> started_;
    // Logged once per update pass. Tests count and time passes by this line.
    static constexpr const char *kPass = "updateRAIDStorageTree():\t Use Out-of-Band RAID data!";
};

TEST_F(Calvoran, ForegroundRunLogsStartAndStopsInOrderOnSigint)
{
    // -D keeps the daemon in the foreground, so the pid returned is the daemon itself, as the
    // pid-file check confirms.
    pid_t pid = start({"-D"});
    ASSERT_TRUE(logShows(kPass));
    EXPECT_EQ(pidFromFile(), pid);
    // The start line has a microsecond stamp, two spaces, a whole-second stamp, a tab, the binary
    // path as passed, the version and the pid, then a blank line. The path is joined in unescaped,
    // so any dot in it matches any character.
    std::regex started(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}  \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\tstarted )" +
                       std::string(daemontest::daemonBuild().bin) + R"( version 1\.0\.71  pid: )" + std::to_string(pid) + "\n\n");
    EXPECT_TRUE(std::regex_search(log(), started)) << log();
    EXPECT_EQ(file("/syslog"), "daemon version 1.0.71  started.\n");
    // In the foreground the process monitor is never called, so its call record is never created.
    EXPECT_FALSE(exists("/var/standin/muldor.calls")) << "a foreground run never registers";
    stopInOrder(pid);
    std::string text = log();
    // The orderly stop logs the signal number (2 for SIGINT) and then the registration state. The
    // foreground run reports 0, and the order of the two finds is checked.
    size_t got = text.find("  Calvoran got signal 2\n\n");
    size_t registered = text.find("  Calvoran is registered 0\n\n");
    ASSERT_NE(got, std::string::npos) << text;
    EXPECT_GT(registered, got);
    // The pid file is removed only by the orderly stop. The SIGTERM test below shows it stays when
    // the process is killed.
    EXPECT_FALSE(exists("/var/run/Calvoran.pid"));
    EXPECT_EQ(file("/syslog"), "daemon version 1.0.71  started.\ndaemon version 1.0.71  stopped.\n");
    // Every thread ended, the one waiting for the agent's next request too (cancelled in that wait).
    EXPECT_EQ(file("/stderr"), "");
}

TEST_F(Calvoran, DaemonRegistersWithTheProcessMonitorAndDeregistersOnStop)
{
    // Without -D the started process forks the daemon and exits 0. Because of the subreaper set in
    // SetUp, the orphaned daemon is reparented to the test, so kill and waitpid reach it.
    pid_t parent = start({});
    int status = 0;
    ASSERT_TRUE(waitExit(parent, daemontest::kEventSeconds, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(logShows(kPass));
    // The daemon's pid is known only from its pid file. It is added to started_ so TearDown kills
    // it if an ASSERT ends the test early.
    pid_t daemon = pidFromFile();
    ASSERT_GT(daemon, 0);
    EXPECT_NE(daemon, parent);
    started_.push_back(daemon);
    // Exactly one registration, with the installed path, flags 0, restart 0 and timeout 0, and
    // nothing else in that record at this point.
    EXPECT_EQ(file("/var/standin/muldor.calls"),
              "ProcMonitorRegister path=/usr/local/bin/Calvoran flags=0 name=Calvoran restart=0 timeout=0\n");
    // getsid returning the daemon's own pid means it called setsid and leads a new session without
    // a controlling terminal.
    EXPECT_EQ(getsid(daemon), daemon) << "the daemon leads its own session";
    stopInOrder(daemon);
    // One "registered 1" line from the stop, and one deregistration in the monitor's record: the
    // stop deregisters once, and only because the start registered.
    EXPECT_EQ(CountOf(log(), "Calvoran is registered 1\n"), 1);
    EXPECT_EQ(CountOf(file("/var/standin/muldor.calls"), "ProcMonitorDeRegister path=/usr/local/bin/Calvoran\n"), 1);
    EXPECT_FALSE(exists("/var/run/Calvoran.pid"));
}

TEST_F(Calvoran, FailedRegistrationLeavesTheDaemonRunningUnregistered)
{
    // The monitor's register call returns -1. The daemon keeps running, reports itself
    // unregistered and never sends a deregistration.
    scenario("muldor", R"({"register": -1})");
    pid_t parent = start({});
    // Only the parent's exit matters here, so no status is collected.
    ASSERT_TRUE(waitExit(parent, daemontest::kEventSeconds, nullptr));
    ASSERT_TRUE(logShows(kPass));
    pid_t daemon = pidFromFile();
    started_.push_back(daemon);
    stopInOrder(daemon);
    EXPECT_EQ(CountOf(log(), "Calvoran is registered 0\n"), 1);
    EXPECT_EQ(CountOf(file("/var/standin/muldor.calls"), "ProcMonitorDeRegister"), 0);
}

TEST_F(Calvoran, MissingCommandInterfacePeerDoesNotStopTheTree)
{
    // The command-interface connection cannot be opened. The call record must show exactly one
    // failed open by the time two passes have run.
    scenario("tova", R"({"peer": false})");
    pid_t pid = start({"-D"});
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 2; }, daemontest::kEventSeconds));
    EXPECT_EQ(CountOf(file("/var/standin/tova.calls"), "OpenTovaConnection -> -1\n"), 1);
    // The root element with Version 2, read under the writer's lock, shows the tree file is still
    // written without the peer.
    EXPECT_TRUE(waitUntil([&] { return daemontest::readLocked(root_ + "/var/RAIDStorageDeviceTree.xml").find("\n<CorvistaRaidStorageDeviceTree Version=\"2\">") != std::string::npos; }, daemontest::kEventSeconds));
    stopInOrder(pid);
    EXPECT_EQ(file("/stderr"), "") << "without a peer no transaction waits, so every thread ends";
}

TEST_F(Calvoran, UnwritableRootStillRunsAndStops)
{
    // A plain file as the root means every path the daemon builds below it fails to open or
    // create.
    std::string notAFolder = root_ + "/plain-file";
    std::ofstream(notAFolder) << "x";
    pid_t pid = start({"-D"}, 10, notAFolder);
    // Nothing can be written below it; the daemon must neither crash nor hang.
    ASSERT_TRUE(waitUntil([&] { return !file("/syslog").empty(); }, daemontest::kEventSeconds));
    usleep(1000000);
    int status = 0;
    // After one more second the process must still run. waitpid with WNOHANG returns 0 only for a
    // live child; its pid or -1 would mean it exited or crashed.
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended on its own: " << status;
    stopInOrder(pid);
    EXPECT_EQ(file("/syslog"), "daemon version 1.0.71  started.\ndaemon version 1.0.71  stopped.\n");
}

TEST_F(Calvoran, TraceSwitchFileTurnsFunctionLinesOnAndOff)
{
    // Scale 30 runs many passes within the event wait.
    pid_t pid = start({"-D"}, 30);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 2; }, daemontest::kEventSeconds));
    EXPECT_FALSE(exists("/tmp/TraceFile.RST"));
    // Passes 1..before looked at the switch before it was there.
    const int before = CountOf(log(), kPass);
    // Creating the empty file is the switch. Pass counts before and after it bound which passes
    // may trace.
    std::ofstream(root_ + "/tmp/TraceFile.RST").close();
    ASSERT_TRUE(waitUntil([&] { return CountOf(file("/tmp/TraceFile.RST"), "updateRAIDStorageTree(): END -> 0\n") >= 1; }, daemontest::kEventSeconds));
    std::string on = file("/tmp/TraceFile.RST");
    // rfind at position 0 tests a prefix: the trace must begin with START followed by the memory
    // line, so nothing is traced before the first traced pass.
    EXPECT_EQ(on.rfind("updateRAIDStorageTree(): START\nupdateRAIDStorageTree(): vmrss=", 0), 0u) << on;
    EXPECT_NE(file("/stdout").find("START of updateRAIDStorageTree... =====>\n"), std::string::npos);
    // The open trace file stays open; a second name for it shows what is written after the switch is gone.
    ASSERT_EQ(link((root_ + "/tmp/TraceFile.RST").c_str(), (root_ + "/trace-kept").c_str()), 0);
    ASSERT_EQ(unlink((root_ + "/tmp/TraceFile.RST").c_str()), 0);
    // One worker runs the passes, so at most pass after+1 was under way when the switch went:
    // passes from after+2 on find it gone. Once pass after+3 is logged, after+2 has ended.
    const int after = CountOf(log(), kPass);
    // With before = 2 and after = 5, this waits for 8 passes. The kept file may then hold at most
    // 5 + 1 - 2 = 4 traced passes, and at least one.
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= after + 3; }, daemontest::kEventSeconds));
    std::string off = file("/trace-kept");
    const int traced = CountOf(off, "updateRAIDStorageTree(): START\n");
    EXPECT_GE(traced, 1) << off;
    EXPECT_LE(traced, after + 1 - before) << "only passes begun while the switch was there";
    // One more pass must leave the kept file byte for byte unchanged.
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= after + 4; }, daemontest::kEventSeconds));
    EXPECT_EQ(file("/trace-kept"), off) << "nothing traced once the switch is gone";
    stopInOrder(pid);
}

TEST_F(Calvoran, FollowsTheHostStateAndRunsPassesOnlyAfterPost)
{
    // State 1 is logged as HOST_STATE_PWR_OFF. No pass runs in it.
    scenario("appHelper", R"({"hostState": 1, "config": {"0x1aa0/0": 1}})");
    pid_t pid = start({"-D"});
    ASSERT_TRUE(logShows("Calvoran_MainWorker: \tpRST_UpdateControl->SystemStatusSemVal = HOST_STATE_PWR_OFF \n"));
    usleep(800000); // four iterations on the scaled clock
    EXPECT_EQ(CountOf(log(), kPass), 0);
    scenario("appHelper", R"({"hostState": 3, "config": {"0x1aa0/0": 1}})");
    ASSERT_TRUE(logShows(kPass));
    // Exactly one state-3 line, so its stamp marks the change that the first pass follows.
    std::vector<double> state = stampsOf("HOST_STATE_AFTER_BIOS_POST");
    std::vector<double> passes = stampsOf(kPass);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_GT(passes[0] - state[0], 0.05) << "the first iteration in state 3 runs no pass";
    // 0x1aa0 has been read once by now, at start. Reaching state 3 does not read it again.
    EXPECT_EQ(CountOf(file("/var/standin/appHelper.calls"), "configSpaceRead flags=0 valueId=0x1aa0"), 1);
    scenario("appHelper", R"({"hostState": 2, "config": {"0x1aa0/0": 1}})");
    ASSERT_TRUE(logShows("SystemStatusSemVal = HOST_STATE_BIOS_POST \n"));
    // Leaving state 3 initialises the RAID table again, which reads the settings.
    ASSERT_TRUE(waitUntil([&] { return CountOf(file("/var/standin/appHelper.calls"), "configSpaceRead flags=0 valueId=0x1aa0") == 2; }, daemontest::kEventSeconds));
    int after = CountOf(log(), kPass);
    // Over 0.6 s in state 2, the pass count must not grow.
    usleep(600000);
    EXPECT_EQ(CountOf(log(), kPass), after);
    stopInOrder(pid);
}

// The scaled clock runs four times faster: an iteration of 2 s lasts 0.25 to 0.5 s, one of 30 s 7.25
// to 7.5 s. Each pass begins one iteration after the one before, so a slow or busy machine can only
// stretch an interval (by the time the pass itself takes); the bounds leave seconds for that and
// still tell 2 from 30 and 30 from 60.
TEST_F(Calvoran, PassesEveryTwoSecondsWhileRebuildingThenEveryThirty)
{
    // Scale 4 makes the scaled seconds long enough to tell 2 s from 30 s, as the comment above
    // explains.
    pid_t pid = start({"-D"}, 4);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 3; }, daemontest::kEventSeconds));
    // The agent's change event neither shortens nor lengthens the iteration.
    int fifo = open((root_ + "/var/pipe/tova_event").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    // Two 32-bit words, the event id and its value, written in one call. The call record must show
    // them as eventId=0x21de value=0, once.
    uint32_t event[2] = {0x21DE, 0};
    ASSERT_EQ(write(fifo, event, sizeof event), static_cast<ssize_t>(sizeof event));
    close(fifo);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 4; }, daemontest::kEventSeconds));
    std::vector<double> t = stampsOf(kPass);
    // Intervals are printed to show slow machines in the output; the checks use only the bounds.
    std::printf("intervals %.3f %.3f %.3f s\n", t[1] - t[0], t[2] - t[1], t[3] - t[2]);
    EXPECT_LT(t[1] - t[0], 3.5);                  // 2 s on the scaled clock
    for (int k : {1, 2}) {
        EXPECT_GT(t[k + 1] - t[k], 6.0) << k;     // 30 s on the scaled clock
        EXPECT_LT(t[k + 1] - t[k], 11.0) << k;
    }
    EXPECT_EQ(CountOf(file("/var/standin/tova.calls"), "readTovaEventQ eventId=0x21de value=0\n"), 1);
    stopInOrder(pid);
}

TEST_F(Calvoran, RealClockPassesEveryTwoSecondsWhileRebuildingThenEveryThirty)
{
    // Sanitized builds run slower, so the real cadence is only timed in the plain build.
    if (daemontest::daemonBuild().sanitized)
        GTEST_SKIP() << "the real cadence is timed once, in the plain build";
    pid_t pid = start({"-D"}, 0);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 3; }, daemontest::kEventSeconds));
    std::vector<double> state = stampsOf("HOST_STATE_AFTER_BIOS_POST");
    std::vector<double> t = stampsOf(kPass);
    // Whole seconds of the clock are compared, so an iteration of n seconds lasts between n-1 and n;
    // a busy machine only adds the time a pass takes, for which the upper bounds leave seconds.
    std::printf("intervals %.3f %.3f %.3f s\n", t[0] - state[0], t[1] - t[0], t[2] - t[1]);
    // The first interval runs from the state-3 line to the first pass. It spans at least one
    // whole-second iteration, hence more than 0.9.
    EXPECT_GT(t[0] - state[0], 0.9);
    EXPECT_LT(t[0] - state[0], 10.0);
    EXPECT_GT(t[1] - t[0], 0.9);
    EXPECT_LT(t[1] - t[0], 10.0);
    // Whole-second stamps put a 30 s iteration between 29 and 30 s. 28.9 is the lower bound, and
    // 40 leaves ten seconds for a slow pass.
    EXPECT_GT(t[2] - t[1], 28.9);
    EXPECT_LT(t[2] - t[1], 40.0);
    stopInOrder(pid);
}

TEST_F(Calvoran, DisabledFeatureSkipsPassesButWatchesHostAndQueue)
{
    // 0x1aa0/0 set to 0 is the disabled feature.
    scenario("appHelper", R"({"hostState": 3, "config": {"0x1aa0/0": 0}})");
    // Old content must be emptied at start, even though no pass writes a new tree.
    std::ofstream(root_ + "/var/RAIDStorageDeviceTree.xml") << "old tree";
    pid_t pid = start({"-D"});
    ASSERT_TRUE(logShows("HOST_STATE_AFTER_BIOS_POST"));
    ASSERT_TRUE(waitUntil([&] { return daemontest::readLocked(root_ + "/var/RAIDStorageDeviceTree.xml").empty(); }, daemontest::kEventSeconds)) << "emptied at start";
    // The queue is watched: a vanished pipe is made again.
    ASSERT_TRUE(waitUntil([&] { return exists("/var/pipe/tova_event"); }, daemontest::kEventSeconds));
    ASSERT_EQ(unlink((root_ + "/var/pipe/tova_event").c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return exists("/var/pipe/tova_event"); }, daemontest::kEventSeconds));
    // Two creations: one at start, and one after the unlink above, which shows the queue is still
    // watched.
    EXPECT_EQ(CountOf(file("/var/standin/tova.calls"), "createTovaEventQ"), 2);
    usleep(500000);
    // Half a second with the host in state 3 and no pass logged.
    EXPECT_EQ(CountOf(log(), kPass), 0);
    EXPECT_EQ(daemontest::readLocked(root_ + "/var/RAIDStorageDeviceTree.xml"), "");
    stopInOrder(pid);
}

TEST_F(Calvoran, StopIsBoundedWhileTheTreeRequestThreadWaitsForTheAgent)
{
    // Both requests carry command 8624, which is 0x21b0 as the call record writes it. The value
    // field is the cabinet number each answer echoes.
    scenario("tova", R"({"requests": [{"command": 8624, "value": 1}, {"command": 8624, "value": 2}]})");
    pid_t pid = start({"-D"});
    // Two requests are taken; the third transaction waits for ever.
    ASSERT_TRUE(waitUntil([&] { return CountOf(file("/var/standin/tova.calls"), "2 5 command=0x21b0") >= 3; }, daemontest::kEventSeconds));
    // The first only waits; each later one answers the request before it with that request's cabinet number.
    std::string calls = file("/var/standin/tova.calls");
    // A missing entry gives npos, the largest size_t. EXPECT_LT then fails when a later one is
    // missing, and the last check covers the third.
    size_t first = calls.find("OpenTovaTransaction 6 3 2 5 command=0x21b0 value=0 ");
    size_t second = calls.find("OpenTovaTransaction 6 2 2 5 command=0x21b0 value=1 ");
    size_t third = calls.find("OpenTovaTransaction 6 2 2 5 command=0x21b0 value=2 ");
    EXPECT_LT(first, second) << calls;
    EXPECT_LT(second, third) << calls;
    EXPECT_NE(third, std::string::npos) << calls;
    stopInOrder(pid);
    EXPECT_FALSE(exists("/var/run/Calvoran.pid"));
    // An empty stderr shows the thread blocked in its third transaction was ended by the stop
    // rather than abandoned.
    EXPECT_EQ(file("/stderr"), "") << "the waiting thread is ended, not left to the exit";
}

TEST_F(Calvoran, SigtermEndsTheDaemonAsItsDefaultAction)
{
    pid_t pid = start({"-D"});
    ASSERT_TRUE(logShows(kPass));
    // No SIGTERM handler is installed, so the default action kills the process. The exit is by
    // signal, and none of the orderly-stop effects happen.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitExit(pid, daemontest::kEventSeconds, &status));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Only the orderly stop removes the pid file and logs the signal, so both traces of the run
    // stay.
    EXPECT_TRUE(exists("/var/run/Calvoran.pid")) << "no orderly stop";
    EXPECT_EQ(log().find("got signal"), std::string::npos);
    EXPECT_EQ(file("/syslog"), "daemon version 1.0.71  started.\n");
}

TEST_F(Calvoran, OtherSwitchesPrintUsageAndStartNothing)
{
    for (const char *option : {"-x", "-h", "-?"}) {
        // Removing stdout first means each check reads a file written by this option's run only.
        unlink((root_ + "/stdout").c_str());
        pid_t pid = start({option});
        int status = 0;
        ASSERT_TRUE(waitExit(pid, daemontest::kEventSeconds, &status)) << option;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option;
        EXPECT_EQ(file("/stdout"), "Usage: Calvoran\n\n") << option;
    }
    // Neither the pid file nor the log is created when the switch is rejected.
    EXPECT_FALSE(exists("/var/run/Calvoran.pid"));
    EXPECT_FALSE(exists("/var/LogFile.Calvoran.log"));
}

// ---- the agent's tree requests ----

class CalvoranTreeRequests : public Calvoran {
protected:
    // Logged when a pass in state 3 finds no controller info for the boot-module cache. Tests wait
    // for it to know such a pass has run.
    static constexpr const char *kNoBootModule = "buildoobMireletCache():\t\t Cannot get Mirelet controller info!";
    // The agent's requests so far, each a JSON object's members.
    void requests(const std::vector<std::string> &entries)
    {
        // With entries a and b, this writes {"requests": [{a}, {b}]}. Each call replaces the whole
        // tova scenario, so callers list earlier requests again with new ones at the end.
        std::string json = R"({"requests": [)";
        for (size_t i = 0; i < entries.size(); ++i)
            json += (i ? ", {" : "{") + entries[i] + "}";
        scenario("tova", json + "]}");
    }
    // 8624 is 0x21b0, the command the answers are kept under.
    static std::string request(unsigned long value) { return R"("command": 8624, "value": )" + std::to_string(value); }
    // Kept transactions with data under 21B0 are the answers. 21B1 ones are events, which the
    // documented scenario expects none of.
    std::vector<KeptTransaction> answers() const { return keptWithData(root_ + "/var/standin", "21B0"); }
    std::vector<KeptTransaction> events() const { return keptWithData(root_ + "/var/standin", "21B1"); }
    // Waits for at least n answers in total, counting every answer since start.
    bool answered(size_t n, double seconds = daemontest::kEventSeconds)
    {
        return waitUntil([&] { return answers().size() >= n; }, seconds);
    }
    // Rewrites the appHelper scenario with the given host state and the feature left on.
    void host(int state) { scenario("appHelper", R"({"hostState": )" + std::to_string(state) + R"(, "config": {"0x1aa0/0": 1}})"); }
    // json-c's pretty text of an answer that carries only version and status.
    static std::string statusOnly(const char *status)
    {
        // Builds {"TorqStorageDeviceTree": {"@Version": 1, "@Status": status}} with json-c and
        // returns the pretty text. Comparisons then match json-c's own spacing and member order.
        // json_object_put on the root also frees the objects added to it.
        json_object *root = json_object_new_object();
        json_object *tree = json_object_new_object();
        json_object_object_add(tree, "@Version", json_object_new_int(1));
        json_object_object_add(tree, "@Status", json_object_new_string(status));
        json_object_object_add(root, "TorqStorageDeviceTree", tree);
        std::string text = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PRETTY);
        json_object_put(root);
        return text;
    }
    // CPU seconds the process has used.
    static double cpuSeconds(pid_t pid)
    {
        // The second field of /proc/<pid>/stat, the command name, may hold spaces or parentheses,
        // so parsing starts two characters after the last ')'. That is field 3, the state.
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::stringstream content;
        content << in.rdbuf();
        const std::string stat = content.str();
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // Fields 14 and 15 are user and system time in clock ticks. With utime 30, stime 10 and
        // 100 ticks a second, the result is 0.4 s.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // The documented scenario: the answers follow the boot-module build as the host state changes.
    void runDocumentedScenario()
    {
        // The host is off before start, so the first request is answered before any pass has built
        // the boot-module cache.
        host(1);
        pid_t pid = start({"-D"});
        ASSERT_TRUE(logShows("SystemStatusSemVal = HOST_STATE_PWR_OFF"));
        EXPECT_EQ(pidFromFile(), pid);
        // Each list repeats the earlier requests and adds one, and the answer count grows by one
        // each time.
        requests({request(5)});
        ASSERT_TRUE(answered(1));
        host(3);
        // The first kNoBootModule line shows a state-3 pass ran and found no controller, which
        // changes the next answer's status.
        ASSERT_TRUE(logShows(kNoBootModule));
        requests({request(5), request(7)});
        ASSERT_TRUE(answered(2));
        host(2);
        ASSERT_TRUE(logShows("SystemStatusSemVal = HOST_STATE_BIOS_POST"));
        // Leaving state 3 reads the settings again, then re-arms the refresh requests.
        ASSERT_TRUE(waitUntil([&] { return CountOf(file("/var/standin/appHelper.calls"), "valueId=0x1aa0") >= 3; }, daemontest::kEventSeconds));
        // Makes sure the worker has finished the host-state step of the current iteration before
        // the next request arrives.
        awaitHostStep();
        requests({request(5), request(7), request(9)});
        ASSERT_TRUE(answered(3));
        host(3);
        // A second kNoBootModule line shows the return to state 3 ran another pass.
        ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kNoBootModule) == 2; }, daemontest::kEventSeconds));
        requests({request(5), request(7), request(9), request(11)});
        ASSERT_TRUE(answered(4));
        stopInOrder(pid);
        EXPECT_FALSE(exists("/var/run/Calvoran.pid"));

        std::vector<KeptTransaction> sent = answers();
        ASSERT_EQ(sent.size(), 4u);
        // Statuses expected for the four answers: off, running without controller, back to state
        // 2, and running again.
        const char *status[] = {"Initializing", "Controller not available", "Initializing", "Controller not available"};
        const unsigned long value[] = {5, 7, 9, 11};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(sent[i].block, statusOnly(status[i])) << i;
            // The length field equals the block's size, so no trailing NUL byte is sent.
            EXPECT_EQ(sent[i].length, sent[i].block.size()) << "no end byte";
            EXPECT_EQ(sent[i].value, value[i]);
            EXPECT_EQ(sent[i].block.find('\0'), std::string::npos);
        }
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(CountOf(log(), kNoBootModule), 2);
    }
};

TEST_F(CalvoranTreeRequests, AnswersFollowTheBootModuleBuildAndEchoTheCabinetNumber)
{
    runDocumentedScenario();
}

// Leaves the answers, the events and the log of the documented scenario under
// examples/tree-requests in the build tree.
TEST_F(CalvoranTreeRequests, DocumentedScenario)
{
    runDocumentedScenario();
    // The build must name an examples folder; without one the test fails here.
    ASSERT_STRNE(daemontest::daemonBuild().examples, "") << "this build leaves no documented outputs";
    std::string dir = std::string(daemontest::daemonBuild().examples) + "/tree-requests";
    // Removing the folder first means a run that answers fewer requests leaves no stale numbered
    // files.
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/answers'").c_str()), 0);
    std::ofstream list(dir + "/answers.txt");
    int number = 0;
    for (const KeptTransaction &t : answers()) {
        ++number;
        // One line per answer: its number, command, cabinet number and length.
        list << number << " " << t.command << " " << t.value << " " << t.length << "\n";
        std::ofstream(dir + "/answers/" + std::to_string(number) + ".json", std::ios::binary) << t.block;
    }
    std::ofstream(dir + "/events.txt") << eventLines(events());
    std::ofstream(dir + "/LogFile.Calvoran.log") << log();
    // Runs only when the build names a reference. Each written file must then equal the output
    // kept for the native daemon.
    if (*daemontest::daemonBuild().reference) {
        // The BMC's build gives the same answers, byte for byte, and the same events as the native daemon.
        list.close();
        for (const char *rel : {"answers.txt", "events.txt", "answers/1.json", "answers/2.json", "answers/3.json", "answers/4.json"}) {
            std::ifstream in(dir + "/" + rel, std::ios::binary);
            std::stringstream written;
            written << in.rdbuf();
            EXPECT_EQ(written.str(), daemontest::nativeOutput(std::string("tree-requests/") + rel)) << rel;
        }
    }
}

TEST_F(CalvoranTreeRequests, StressEveryRequestIsAnsweredOnceInOrderWhileTheHostFlaps)
{
    // Cabinet numbers 1000 to 1299, so the answer order can be checked against the request order.
    constexpr unsigned long kRequests = 300;
    std::vector<std::string> listed;
    for (unsigned long i = 0; i < kRequests; ++i)
        listed.push_back(request(1000 + i));
    pid_t pid = start({"-D"}, 20);
    // A pass in state 3 has run before the requests arrive.
    ASSERT_TRUE(logShows(kNoBootModule));
    // All requests at once while the host flaps: each return to state 3 releases and rebuilds the caches.
    requests(listed);
    // Each loop polls 0.05 s for all answers and otherwise flips the host: flip 0 sets state 2,
    // flip 1 state 3, and so on. Flipping stops at 600.
    for (int flip = 0; !answered(kRequests, 0.05) && flip < 600; ++flip)
        host(flip % 2 ? 3 : 2);
    ASSERT_TRUE(answered(kRequests));
    // The pause leaves time for a duplicate answer to appear before the count is checked.
    usleep(300000);
    stopInOrder(pid);
    std::vector<KeptTransaction> sent = answers();
    ASSERT_EQ(sent.size(), kRequests) << "each answered exactly once";
    const std::string initializing = statusOnly("Initializing"), notAvailable = statusOnly("Controller not available");
    for (unsigned long i = 0; i < kRequests; ++i) {
        EXPECT_EQ(sent[i].value, 1000 + i) << "in order, the cabinet number echoed";
        EXPECT_EQ(sent[i].command, "21B0");
        EXPECT_TRUE(sent[i].block == initializing || sent[i].block == notAvailable) << sent[i].block;
    }
    EXPECT_GT(CountOf(log(), kNoBootModule), 0);
}

TEST_F(CalvoranTreeRequests, StressHostileRequestsAreAnsweredWithoutHarm)
{
    // A fixed seed gives the same 60 requests on every run.
    std::mt19937 random(32);
    std::vector<std::string> listed;
    std::vector<unsigned long> expected; // cabinet numbers of the requests that get an answer
    for (int i = 0; i < 60; ++i) {
        unsigned long value = random();
        // Any 16-bit command, not only the tree-request command.
        std::string entry = R"("command": )" + std::to_string(random() % 0x10000) + R"(, "value": )" + std::to_string(value);
        switch (i % 6) {
        case 0: { // a block of any length and bytes
            std::string hex;
            for (size_t n = random() % 3000; n > 0; --n)
                hex += std::to_string(random() % 10) + std::to_string(random() % 10) + " ";
            entry += R"(, "hex": ")" + hex + "\"";
            break;
        }
        case 1: // a length far beyond the block, or none at all
            // OR-ing 0x80000000 sets the top bit, so the length is at least 2147483648.
            entry += R"(, "length": )" + std::to_string(random() | 0x80000000u) + R"(, "block": false)";
            break;
        case 2: // a whole header of chosen bytes: its value field is the cabinet number
            entry = R"("header": "24 53 49 50 02 00 00 00 ff ff ff ff b0 21 00 00 00 00 00 00 00 00 00 00 )"
                    R"(0b 0c 0d 0e ff ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")";
            // The header replaces the whole entry, so the expected cabinet number is the one the
            // header carries, not the random value.
            value = 0x0E0D0C0B;
            break;
        case 3: // a failed status and a short block
            entry += R"(, "status": -1, "data": "x", "length": 70000)";
            break;
        case 4: // the read fails: no answer, the next request is taken by a plain wait
            entry += R"(, "fail": 1)";
            break;
        default:
            break;
        }
        listed.push_back(entry);
        // Every sixth request, the read fails and gets no answer, so it is left out of the
        // expected numbers.
        if (i % 6 != 4)
            expected.push_back(value);
    }
    // A plain request after the hostile ones must still be answered, with 77 echoed last.
    listed.push_back(request(77));
    expected.push_back(77);
    requests(listed);
    // The host stays off: no pass builds the boot-module table, so each answer is "Initializing",
    // however long the requests take.
    host(1);
    pid_t pid = start({"-D"});
    ASSERT_TRUE(answered(expected.size()));
    usleep(200000);
    stopInOrder(pid);
    std::vector<KeptTransaction> sent = answers();
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].value, expected[i]) << i;
        EXPECT_EQ(sent[i].block, statusOnly("Initializing")) << i;
    }
}

TEST_F(CalvoranTreeRequests, FailingCommandInterfaceIsAskedOncePerSecondAndTheStopIsSeen)
{
    host(1); // no update passes: the thread's own work is measured
    scenario("tova", R"({"failTransactions": 1000000000})");
    pid_t pid = start({"-D"}, 10);
    ASSERT_TRUE(logShows("SystemStatusSemVal = HOST_STATE_PWR_OFF"));
    // Counts lines in the transaction record that contain " 21B0 ".
    auto attempts = [&] { return CountOf(file("/var/standin/tova.transactions"), " 21B0 "); };
    ASSERT_TRUE(waitUntil([&] { return attempts() >= 2; }, daemontest::kEventSeconds));
    const int first = attempts();
    // CPU and wall time are measured over the same window of twenty more lines.
    double cpuBefore = cpuSeconds(pid);
    auto begin = Clock::now();
    // Ten more attempts: one scaled second (0.1 s) between them, each opened twice.
    ASSERT_TRUE(waitUntil([&] { return attempts() >= first + 20; }, daemontest::kEventSeconds));
    double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    double cpu = cpuSeconds(pid) - cpuBefore;
    int tries = attempts() - first;
    std::printf("%d attempts in %.2f s, %.2f s of CPU\n", tries, wall, cpu);
    // Less than 40 % of one CPU over the window means the retry loop waits instead of spinning.
    EXPECT_LT(cpu, 0.4 * wall) << "the daemon does not spin";
    // For 1.0 s of wall time, at most 2 * (10 + 2) = 24 lines. The +2 allows attempts that
    // straddle the window's ends.
    EXPECT_LE(tries, 2 * (static_cast<int>(wall / 0.1) + 2)) << "not more often than once a scaled second";
    stopInOrder(pid);
    EXPECT_EQ(file("/stderr"), "");
}

// ---- the storage tree and its file ----

class CalvoranTree : public Calvoran {
protected:
    // The tree file path below the root, shared by every tree test.
    static constexpr const char *kTree = "/var/RAIDStorageDeviceTree.xml";
    // The tree file as a reader of it sees it: taken under the writer's lock.
    std::string treeFile() const { return daemontest::readLocked(root_ + kTree); }
    // Log lines for a written tree, for a pass with nothing new, and for a pass that did not write
    // the file.
    static constexpr const char *kWritten = "writeRST2File():\t\t Have successfully written RST XML file! \n";
    static constexpr const char *kUnchanged = "no changes on oobMRCache: No updates on";
    static constexpr const char *kSkipped = "updateRAIDStorageTree():\t Writing XML RST into '";
    // The tree with each Adapter element's children left out (their values are shown elsewhere).
    static std::string skeleton(const std::string &tree)
    {
        // For "    <Adapter Nr=\"0\">", writes "    <Adapter Nr=\"0\"/>" and drops every line up
        // to and including "    </Adapter>". An adapter line already ending in "/>" is copied as
        // it stands.
        std::string out;
        std::istringstream lines(tree);
        bool inAdapter = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("    <Adapter ", 0) == 0 && line.back() == '>' && line[line.size() - 2] != '/') {
                out += line.substr(0, line.size() - 1) + "/>\n";
                inAdapter = true;
            } else if (inAdapter) {
                inAdapter = line != "    </Adapter>";
            } else {
                out += line + "\n";
            }
        }
        return out;
    }
    // The tree of a System element's content; the multiplexer of a tree without states ends it.
    static std::string treeOf(const std::string &system)
    {
        // Inserts kQuietMultiplexer before the last "  </System>\n" and wraps the content in the
        // XML declaration and the Version 2 root element. Without that end tag, no multiplexer is
        // added.
        const std::string end = "  </System>\n";
        std::string content = system;
        size_t at = content.rfind(end);
        if (at != std::string::npos)
            content.insert(at, kQuietMultiplexer);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CorvistaRaidStorageDeviceTree Version=\"2\">\n" + content +
               "</CorvistaRaidStorageDeviceTree>\n";
    }
    // The multiplexer of a tree with no adapter states: every status OK.
    static constexpr const char *kQuietMultiplexer = "    <Multiplexer>\n      <Status>Operational</Status>\n"
                                                     "      <StatusOverall>OK</StatusOverall>\n"
                                                     "      <StatusAdapters>OK</StatusAdapters>\n"
                                                     "      <StatusLogicalDrives>OK</StatusLogicalDrives>\n"
                                                     "      <StatusDisks>OK</StatusDisks>\n    </Multiplexer>\n";
};

TEST_F(CalvoranTree, WithoutControllersTheFrameIsWrittenEveryPass)
{
    // The system name holds <, > and &. The tree must show them escaped.
    scenario("appHelper", R"({"hostState": 3, "config": {"0x1aa0/0": 1, "0x201/0": "RX2540 <M5> & co"}})");
    scenario("raid", R"({"controllers": []})");
    // Old content that the first write must replace in full.
    std::ofstream(root_ + kTree) << "tree of the previous run";
    pid_t pid = start({"-D"}, 30);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kWritten) >= 3; }, daemontest::kEventSeconds));
    EXPECT_EQ(treeFile(), treeOf("  <System>\n    <Name>RX2540 &lt;M5&gt; &amp; co</Name>\n  </System>\n"));
    EXPECT_EQ(CountOf(log(), kUnchanged), 0) << "without a MegaRAID cache every pass counts as a change";
    // One missing-controller line per pass: each pass asks for the controller list again.
    EXPECT_EQ(CountOf(log(), "Cannot get controller info from storelib!"), CountOf(log(), kPass));
    stopInOrder(pid);
}

// A written tree ends its System element with one Multiplexer whose adapter states are the worst
// of the file's own Adapter states.
void expectMultiplexerFollowsAdapters(const std::string &tree)
{
    // The multiplexer must exist. The second search starts at at+5, past its '<', so any further
    // <Multiplexer> means there are two.
    size_t at = tree.find("    <Multiplexer>\n");
    ASSERT_NE(at, std::string::npos) << tree;
    EXPECT_EQ(tree.find("<Multiplexer>", at + 5), std::string::npos) << "one multiplexer";
    size_t end = tree.find("    </Multiplexer>\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string last = "    </Multiplexer>\n  </System>\n";
    // The multiplexer's end tag must be followed directly by the end of System.
    EXPECT_EQ(tree.compare(end, last.size(), last), 0) << "it ends System";
    std::string worst = "OK";
    // Matches each Adapter with attributes and takes its body lazily: only lines indented six
    // spaces, up to the first "    </Adapter>".
    std::regex adapter("\n    <Adapter[^>]*>\n((?:      .*\n)*?)    </Adapter>");
    // Takes the first Status at six spaces in the body, so Status elements of nested drives,
    // indented further, are not seen. The match ignores case.
    std::regex status("(^|\n)      <Status>([^<]*)</Status>", std::regex::icase);
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), adapter); it != std::sregex_iterator(); ++it) {
        std::string body = (*it)[1];
        std::smatch m;
        if (!std::regex_search(body, m, status))
            continue;
        std::string s = m[2];
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        // Failed outranks Warning, and Warning outranks OK. A status with any other text counts as
        // OK. With adapters Warning and OK, the worst is Warning.
        if (s == "failed")
            worst = "Failed";
        else if (s == "warning" && worst != "Failed")
            worst = "Warning";
    }
    std::string mux = tree.substr(at, end - at);
    EXPECT_NE(mux.find("      <Status>Operational</Status>\n      <StatusOverall>" + worst + "</StatusOverall>\n      <StatusAdapters>" +
                       worst + "</StatusAdapters>\n"),
              std::string::npos)
        << mux;
}

TEST_F(CalvoranTree, EveryWrittenTreeEndsSystemWithItsMultiplexer)
{
    scenario("raid", R"({"controllers": []})");
    pid_t pid = start({"-D"}, 30);
    for (int writes = 1; writes <= 3; ++writes) {
        ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kWritten) >= writes; }, daemontest::kEventSeconds)) << log();
        expectMultiplexerFollowsAdapters(treeFile());
    }
    // Controllers: their tree too.
    scenario("raid", R"({"controllers": [{"id": 16, "number": 0}, {"id": 17, "number": 4}]})");
    ASSERT_TRUE(waitUntil([&] { return treeFile().find("<Adapter") != std::string::npos; }, daemontest::kEventSeconds)) << log();
    expectMultiplexerFollowsAdapters(treeFile());
    stopInOrder(pid);
}

TEST_F(CalvoranTree, ControllersAreWrittenFirstOnceReadAndOnlyOnChange)
{
    scenario("raid", R"({"controllers": [{"id": 16, "number": 0}, {"id": 17, "number": 4}]})");
    pid_t pid = start({"-D"}, 30);
    // First pass: the rebuild leaves both controllers unread, so nothing is written.
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 1; }, daemontest::kEventSeconds));
    // The skip line appears while the controllers are still being read, and the file stays empty.
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kSkipped) >= 1; }, daemontest::kEventSeconds)) << log();
    EXPECT_EQ(treeFile(), "") << "emptied at start, kept empty while the controllers initialise";
    // Then the controllers are read and the tree goes out with that pass; the next pass's
    // temperature refresh writes it again.
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kWritten) >= 2; }, daemontest::kEventSeconds)) << log();
    const std::string written = treeFile();
    // Adapter numbers come from the scenario's "number" fields, 0 and 4.
    EXPECT_EQ(skeleton(written), treeOf("  <System>\n    <Adapter Nr=\"0\"/>\n    <Adapter Nr=\"4\"/>\n  </System>\n"));
    // A pass without change writes nothing.
    int unchanged = CountOf(log(), kUnchanged);
    int writes = CountOf(log(), kWritten);
    // The file's modification time must stay the same to the nanosecond across a pass with nothing
    // new: the file is not rewritten at all.
    struct stat before;
    ASSERT_EQ(stat((root_ + kTree).c_str(), &before), 0);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kUnchanged) > unchanged; }, daemontest::kEventSeconds)) << log();
    struct stat after;
    ASSERT_EQ(stat((root_ + kTree).c_str(), &after), 0);
    EXPECT_EQ(CountOf(log(), kWritten), writes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(treeFile(), written);
    // The controller list is read on every pass, changed or not.
    EXPECT_EQ(CountOf(file("/var/standin/raid.calls"), "raid_GetControllerList count=2 -> 0\n"), CountOf(log(), kPass));
    stopInOrder(pid);
}

TEST_F(CalvoranTree, FailingControllerKeepsTheLastTreeUntilItIsReadAgain)
{
    // Reading controller 17's info returns 12, so that controller stays unread and the tree is not
    // written.
    scenario("raid", R"({"controllers": [{"id": 16}, {"id": 17}],
                         "fail": {"raid_ReadControllerInfoRaw": {"result": 12, "ctrlId": 17}}})");
    pid_t pid = start({"-D"}, 30);
    ASSERT_TRUE(logShows("createCache_CtrlInfo(1): Error in reading MR_CTRL_INFO"));
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kSkipped) >= 2; }, daemontest::kEventSeconds));
    EXPECT_EQ(CountOf(log(), kWritten), 0);
    EXPECT_EQ(treeFile(), "");
    // 0x11 is controller 17 as the call record writes it.
    EXPECT_NE(file("/var/standin/raid.calls").find("raid_ReadControllerInfoRaw ctrlId=0x11 -> 12\n"), std::string::npos);
    // The controller answers again: read in full, then written.
    scenario("raid", R"({"controllers": [{"id": 16}, {"id": 17}]})");
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kWritten) >= 1; }, daemontest::kEventSeconds)) << log();
    // Once both controllers read, the tree holds two adapters, numbered 0 and 1.
    EXPECT_EQ(skeleton(treeFile()), treeOf("  <System>\n    <Adapter Nr=\"0\"/>\n    <Adapter Nr=\"1\"/>\n  </System>\n"));
    stopInOrder(pid);
}

TEST_F(CalvoranTree, ReaderTakingTheLockNeverSeesAHalfWrittenFile)
{
    // A long system name makes each write large.
    scenario("appHelper", R"({"hostState": 3, "config": {"0x1aa0/0": 1, "0x201/0": ")" + std::string(63, 'N') + R"("}})");
    scenario("raid", R"({"controllers": []})");
    pid_t pid = start({"-D"}, 60);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kWritten) >= 1; }, daemontest::kEventSeconds));
    const std::string whole = treeOf("  <System>\n    <Name>" + std::string(63, 'N') + "</Name>\n  </System>\n");
    int seen = 0, bad = 0;
    // The loop must overlap at least three more writes.
    const int writes = CountOf(log(), kWritten) + 3;
    auto end = Clock::now() + std::chrono::duration<double>(daemontest::kEventSeconds);
    // Ends at the deadline, or once three more writes are logged and the read count is a multiple
    // of 16.
    while (Clock::now() < end && (seen % 16 != 0 || CountOf(log(), kWritten) < writes)) {
        std::string text = treeFile();
        ++seen;
        // Any read that differs from the whole tree counts, an empty one included.
        bad += text != whole;
    }
    EXPECT_GE(CountOf(log(), kWritten), writes) << "the daemon went on writing meanwhile";
    EXPECT_EQ(bad, 0) << "of " << seen << " locked reads";
    stopInOrder(pid);
}

// ---- the MegaRAID cache's second stage ----

class CalvoranCache : public CalvoranTree {
protected:
    // Calls of a controller command for a controller, from the call record.
    int reads(int ctrlId, const char *opcode)
    {
        // %x writes controller 16 as "ctrlId=0x10". The trailing space stops an opcode from also
        // matching a longer one that starts with it.
        char what[96];
        std::snprintf(what, sizeof what, "raid_ControllerGetOperation ctrlId=0x%x opcode=%s ", ctrlId, opcode);
        return CountOf(file("/var/standin/raid.calls"), what);
    }
    // Opcodes as the call record writes them, without leading zeros. The scenario's keys below use
    // eight digits.
    static constexpr const char *kMfc = "0x10e0201";
    static constexpr const char *kBbuStatus = "0x5010000";
    static constexpr const char *kBbuCapacity = "0x5020000";
    static constexpr const char *kBbuProperties = "0x5050100";
    static constexpr const char *kBbuDesign = "0x5030000";
    // Battery types 5, 6 and 0 with the battery bit set, and a controller without it.
    static constexpr const char *kControllers = R"("controllers": [
        {"id": 16, "info": [{"at": 1456, "u8": 1}, {"at": 1993, "u8": 51}],
         "ops": {"0x05010000": [{"at": 0, "u8": 5}, {"at": 6, "u16": 40}]}},
        {"id": 17, "info": [{"at": 1456, "u8": 1}], "ops": {"0x05010000": [{"at": 0, "u8": 6}, {"at": 6, "u16": 300}]}},
        {"id": 18, "info": [{"at": 1456, "u8": 1}], "ops": {"0x05010000": [{"at": 0, "u8": 0}]}},
        {"id": 19, "ops": {"0x05010000": [{"at": 0, "u8": 5}]}}])";
};

TEST_F(CalvoranCache, SecondRecordsAreReadOnceAfterARebuildAndBatteryTemperaturesInRefreshes)
{
    scenario("raid", std::string("{") + kControllers + "}");
    pid_t pid = start({"-D"}, 30);
    // At least six passes give the event logger time to take over the controllers and refresh
    // them.
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kWritten) >= 1 && CountOf(log(), kPass) >= 6; }, daemontest::kEventSeconds)) << log();
    stopInOrder(pid);
    // Once the controllers are handed to the event logger, its mirrors serve the refreshes: its poll
    // reads the batteries too, so a refresh may find the mirror filled before it reads the controller.
    const int refreshes = CountOf(log(), "createCache_CtrlInfo2(0): Success in reading MR_BBU_STATUS  --> temperatureROC = 40 \n");
    EXPECT_GE(CountOf(log(), "forceBBUTemperatureUpdate:\t getStatusPollBBUTempSensor(0): temperature = 40"), 1) << log();
    // A temperature of 300 is never mirrored: every refresh reads it.
    const int unmirrored = CountOf(log(), "createCache_CtrlInfo2(1): Success in reading MR_BBU_STATUS  --> temperatureROC = 300 \n");
    EXPECT_GE(unmirrored, 1) << log();
    EXPECT_GE(CountOf(log(), "createCache_CtrlInfo(0): Success in reading MR_CTRL_INFO --> temperatureROC = 51\n"), 1) << log();
    const struct {
        int ctrlId;
        int mfc, status, capacity, properties, design;
    } expected[] = {
        {16, 1, 1 + refreshes, 1, 1, 1},
        {17, 1, 1 + unmirrored, 0, 1, 1}, // type 6: no capacity information
        {18, 1, 1, 0, 0, 0},             // type 0: no battery
        {19, 1, 0, 0, 0, 0},             // no battery bit
    };
    for (const auto &e : expected) {
        // Each controller's first-stage records are read exactly once. Only battery status reads
        // repeat.
        EXPECT_EQ(reads(e.ctrlId, kMfc), e.mfc) << e.ctrlId;
        EXPECT_EQ(reads(e.ctrlId, "0x1070100"), e.mfc) << e.ctrlId;
        EXPECT_EQ(reads(e.ctrlId, "0x1070200"), e.mfc) << e.ctrlId;
        EXPECT_EQ(reads(e.ctrlId, "0x1140200"), e.mfc) << e.ctrlId;
        EXPECT_EQ(reads(e.ctrlId, kBbuStatus), e.status) << e.ctrlId;
        EXPECT_EQ(reads(e.ctrlId, kBbuCapacity), e.capacity) << e.ctrlId;
        EXPECT_EQ(reads(e.ctrlId, kBbuProperties), e.properties) << e.ctrlId;
        EXPECT_EQ(reads(e.ctrlId, kBbuDesign), e.design) << e.ctrlId;
    }
}

TEST_F(CalvoranCache, FailingRecordIsLoggedAndTheControllerRebuiltBeforeTheTreeIsWritten)
{
    const struct {
        const char *opcode;
        const char *line;
    } cases[] = {
        {"0x05020000", "createCache_CtrlInfo2(0): Error in reading MR_BBU_CAPACITY_INFO (ret=9)\n"},
        {"0x01070100", "createCache_CtrlInfo2(0): Error in reading MR_PR_STATUS\n"},
        // The battery type is unknown then: its capacity is read all the same.
        {"0x05010000", "createCache_CtrlInfo2(0): Error in reading MR_DCMD_BBU_GET_STATUS (ret=9)\n"},
    };
    for (const auto &c : cases) {
        // Log and call record are removed for each case, so counts below cover only that run.
        unlink((root_ + "/var/LogFile.Calvoran.log").c_str());
        unlink((root_ + "/var/standin/raid.calls").c_str());
        scenario("raid", std::string(R"({"fail": {"raid_ControllerGetOperation/)") + c.opcode +
                             R"(": {"result": 9, "ctrlId": 16, "times": 1}}, )" + kControllers + "}");
        pid_t pid = start({"-D"}, 30);
        ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kWritten) >= 1; }, daemontest::kEventSeconds)) << log();
        stopInOrder(pid);
        std::string text = log();
        size_t failed = text.find(c.line);
        ASSERT_NE(failed, std::string::npos) << text;
        // The search starts at the failure line. If no rebuild follows, npos makes the EXPECT_LT
        // fail.
        size_t rebuilt = text.find("update oobMRCache for ctrlIdx=0 ", failed);
        // The first write of the run follows the rebuild: the pass of the failure wrote nothing.
        EXPECT_LT(rebuilt, text.find(kWritten)) << text;
        EXPECT_EQ(CountOf(text, c.line), 1);
        // Controller 16 is read twice, at the first build and at the rebuild after the failure.
        // Controller 17 is read once.
        EXPECT_EQ(reads(16, kMfc), 2) << c.opcode;
        EXPECT_EQ(reads(17, kMfc), 1) << c.opcode;
        EXPECT_EQ(reads(16, kBbuCapacity), 2) << c.opcode;
    }
}

// ---- controller and battery values ----

class CtrlValues : public CalvoranTree {
protected:
    void SetUp() override
    {
        CalvoranTree::SetUp();
        // UTC is set before any daemon starts, so the date and time texts in the expected tree do
        // not depend on the machine's zone.
        setenv("TZ", "UTC", 1);
    }
    // Elements with their texts at one indentation, empty texts as empty elements.
    static std::string elements(const std::vector<std::pair<const char *, std::string>> &values, int indent)
    {
        // With {"Name", "x"} and {"NextExec", ""} at indent 6, the result is "
        // <Name>x</Name>\n      <NextExec/>\n".
        std::string out;
        for (const auto &v : values)
            out += std::string(indent, ' ') +
                   (v.second.empty() ? "<" + std::string(v.first) + "/>\n"
                                     : "<" + std::string(v.first) + ">" + v.second + "</" + v.first + ">\n");
        return out;
    }
};

TEST_F(CtrlValues, AdapterAndBatteryHoldTheirValuesInTableOrder)
{
    scenario("raid", R"({"controllers": [
        {"id": 16, "number": 2, "battery": 0,
         "info": [{"at": 0, "u16": 4096}, {"at": 2, "u16": 22}, {"at": 4, "u16": 5940}, {"at": 6, "u16": 4660},
                  {"at": 104, "u8": 48}, {"at": 111, "u8": 8}, {"at": 180, "u32": 2},
                  {"at": 184, "text": "APP"}, {"at": 192, "text": "4.680.00-8290"}, {"at": 224, "text": "Jan 10 2020"},
                  {"at": 240, "text": "10:11:12"},
                  {"at": 256, "text": "BIOS"}, {"at": 264, "text": "6.36.00.3_4.19.08.00_0x06180203"},
                  {"at": 296, "text": "01/10/2020"}, {"at": 312, "text": "10:11:12"},
                  {"at": 1343, "u8": 64}, {"at": 1344, "text": "Corvista RAID EP420i"}, {"at": 1424, "text": "SV12345678"},
                  {"at": 1456, "u8": 3}, {"at": 1457, "u8": 4}, {"at": 1486, "u16": 32}, {"at": 1488, "u16": 2048},
                  {"at": 1490, "u16": 16}, {"at": 1492, "u16": 1}, {"at": 1504, "u8": 48}, {"at": 1507, "u8": 4},
                  {"at": 1551, "u8": 2}, {"at": 1600, "text": "24.21.0-0100"}, {"at": 1920, "u16": 240},
                  {"at": 1960, "text": "mr_sas 07.710.50.00"}, {"at": 1993, "u8": 55}],
         "ops": {"0x01020100": [{"at": 2, "u16": 300}, {"at": 8, "u8": 30}, {"at": 9, "u8": 31}, {"at": 10, "u8": 32},
                                {"at": 11, "u8": 33}, {"at": 12, "u8": 34}, {"at": 13, "u8": 4}, {"at": 14, "u8": 2},
                                {"at": 28, "u8": 1}, {"at": 32, "u8": 6}, {"at": 38, "u16": 30}],
                 "0x010e0201": [{"at": 0, "u64": 5766302626672301688}, {"at": 18, "u8": 1}],
                 "0x01070100": [{"at": 0, "u32": 12}, {"at": 4, "u8": 2}],
                 "0x01070200": [{"at": 1, "u8": 4}, {"at": 200, "u32": 604800}],
                 "0x01140200": [{"at": 0, "u8": 1}],
                 "0x01030100": [{"at": 0, "u8": 1}],
                 "0x010c0100": [{"at": 0, "u16": 65535}],
                 "0x05010000": [{"at": 0, "u8": 5}, {"at": 2, "u16": 4012}, {"at": 6, "u16": 30}],
                 "0x05020000": [{"at": 0, "u16": 90}, {"at": 4, "u16": 1100}, {"at": 6, "u16": 1200}],
                 "0x05050100": [{"at": 0, "u32": 2419200}, {"at": 9, "u8": 1}],
                 "0x05030000": [{"at": 0, "u32": 1033935}, {"at": 4, "u16": 1215}, {"at": 6, "u16": 3700},
                                {"at": 10, "u16": 4242}, {"at": 14, "text": "Corvista"}, {"at": 26, "text": "iBBU08"}]}},
        {"id": 17, "number": 3, "battery": 2, "info": [{"at": 1344, "text": "Corvista RAID EP540e"}],
         "ops": {"0x05010000": [{"at": 0, "u8": 5}]}}],
      "texts": {"raid_GetPCIVendorName": {"5940": "Corvista"}, "raid_GetPatrolReadState": {"2": "Active"},
                "raid_GetBatteryType": {"5": "iBBU08"}, "raid_GetBatteryAutoLearnMode": {"1": "Warn via Event"},
                "raid_GetBatteryState": {"0": 0}}})");
    // The daemon is stopped once one tree is written, so the file no longer changes when it is
    // read.
    pid_t pid = start({"-D"}, 30);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kWritten) >= 1; }, daemontest::kEventSeconds)) << log();
    stopInOrder(pid);
    // The whole Adapter element is compared as one string, so an element moved, added, or with
    // changed text fails the check.
    const std::string first = "    <Adapter Nr=\"2\">\n" +
        elements({{"Source", "OOB"}, {"AttachMode", "Controller"}, {"Type", "SAS, SATA"}, {"AdapterNumber", "0"},
                  {"Name", "Corvista RAID EP420i (2)"}, {"Vendor", "Corvista"}, {"Product", "Corvista RAID EP420i"},
                  {"SerialNumber", "SV12345678"}, {"SASAddress", "0x500605B012345678"}, {"PortCount", "8"},
                  {"PortType", "Intern"}, {"MaxChannelInUse", "0"}, {"DriverName", "mr_sas"},
                  {"DriverVersion", "07.710.50.00"}, {"UEFIDriverVersion", "0x06180203"}, {"Protocol", "SAS1200"},
                  {"FWPackageVersion", "24.21.0-0100"}, {"FirmwareVersion", "4.680.00-8290"},
                  {"FirmwareBuildTime", "Jan 10 2020 10:11:12"}, {"BIOSVersion", "6.36.00.3"},
                  {"BIOSBuildTime", "01/10/2020 10:11:12"}, {"MemorySize", "2048"}, {"FlashROMSize", "16"},
                  {"AlarmPresent", "true"}, {"EncryptionSupport", "true"}, {"NVRAMSize", "32"}, {"CorrErrorCount", "1"},
                  {"UncorrErrorCount", "0"}, {"Activity", "PR active"}, {"InconsistPolicy", "Make Data Consistent"},
                  {"SMARTSupport", "Enabled"}, {"PollingInterval", "300"}, {"PatrolReadMode", "Automatic"},
                  {"PatrolReadRate", "31"}, {"NextExec", ""}, {"PatrolReadMaxPD", "4"}, {"ContinousPatrolling", "No"},
                  {"PatrolReadDelay", "168"}, {"PatrolRdIterations", "12"}, {"AlarmControl", "Enabled"},
                  {"RebuildRate", "30"}, {"BGIRate", "32"}, {"MDCRate", "33"}, {"MigrationRate", "34"},
                  {"AutoFlushFreq", "4"}, {"DelayBetweenSpins", "2"}, {"DevicesPerSpins", "2"}, {"AutoRebuild", "Enabled"},
                  {"CoercionMode", "128 MB"}, {"AbortMDCOnError", "Enabled"}, {"InitMode", "Normal Initialization"},
                  {"CopyBack", "Enabled"}, {"CopybackOnSMARTError", "Enabled"}, {"CorrectMediaErrorsPR", "Enabled"},
                  {"CopybackSSDPnSMARTErr", "Disabled"}, {"PROnSSD", "Disabled"}, {"SpindownUnconfDisks", "Disabled"},
                  {"SpindownHotSpare", "Enabled"}, {"SpndownDelayTime", "30"}, {"MDCScheduleMode", "Sequential"},
                  {"NCQ", "Enabled"}, {"ChipTemperature", "55"}, {"Status", "OK"}, {"ControllerFamily", "MR"},
                  {"CtrlId", "16"}, {"CurrentDevice", "0"}, {"CurrentLogicalDrives", "0"}, {"VendorID", "0x1000"}, {"SubVendorID", "0x1734"},
                  {"PatrolRdStatus", "Active"}, {"DeviceID", "0x0016"}, {"SubDeviceID", "0x1234"}, {"BusType", "PCIe"},
                  {"MaxPhysDevices", "239"}, {"MaxLogDrives", "64"}, {"BBUPresent", "true"}, {"NVRAMPresent", "false"},
                  {"UARTPresent", "false"}},
                 6) +
        "      <Battery>\n" +
        elements({{"Name", "iBBU08"}, {"Vendor", "Corvista"}, {"ManufactureDate", "06/15/2019"}, {"DesignCapacity", "1200"},
                  {"DesignVoltage", "3.700"}, {"Type", "iBBU08"}, {"IntelligentBBU", "Yes"}, {"SerialNumber", "4242"},
                  {"Status", "Normal"}, {"NextLearnTime", ""}, {"DeviceName", "iBBU08"}, {"ModuleVersion", ""},
                  {"AutoLearnMode", "Warn via Event"}, {"AutoLearnPeriod", "28"}, {"Voltage", "4.012"},
                  {"Temperature", "30"}, {"Capacitance", "90"}, {"RemainingCapacity", "1100"}},
                 8) +
        "      </Battery>\n    </Adapter>\n";
    std::string tree = treeFile();
    EXPECT_NE(tree.find(first), std::string::npos) << tree;
    size_t second = tree.find("    <Adapter Nr=\"3\">\n");
    ASSERT_NE(second, std::string::npos) << tree;
    std::string other = tree.substr(second);
    // The second controller's "battery": 2 entry is expected to show an external port type, a
    // status of OK, and no Battery element.
    EXPECT_NE(other.find("      <PortType>Extern</PortType>\n"), std::string::npos) << other;
    EXPECT_NE(other.find("      <Status>OK</Status>\n"), std::string::npos) << "the battery state counts only with a battery";
    EXPECT_EQ(other.find("<Battery>"), std::string::npos);
}

// ---- configuration values ----

TEST_F(Calvoran, ConfigurationValuesAreReadRegisteredAndFollowed)
{
    // Seven configuration values, each read at start and all but 0x2aa4/2 registered for
    // notifications.
    const std::string config = R"("hostState": 3, "config": {"0x1aa0/0": 1, "0x2aa4/0": 15, "0x2aa4/2": 5, "0x2aa2/0": 0,
                                  "0x2aa3/0": 0, "0x1aa1/0": 1, "0x2b2b/0": 0})";
    scenario("appHelper", "{" + config + R"(, "notifications": []})");
    // The trace switch exists from the start, so notifications and skips are traced.
    std::ofstream(root_ + "/tmp/TraceFile.RST").close();
    pid_t pid = start({"-D"}, 30);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 2; }, daemontest::kEventSeconds));
    // Read in the event logger's order, then registered.
    std::vector<std::string> order = initCalls();
    // Seven reads plus six registrations. Any later entries, from later initialisations, are not
    // compared.
    order.resize(std::min<size_t>(order.size(), 13));
    EXPECT_EQ(order, (std::vector<std::string>{
                         "configSpaceRead flags=0 valueId=0x2aa4 objectId=0", "configSpaceRead flags=0 valueId=0x2aa4 objectId=2",
                         "configSpaceRead flags=0 valueId=0x2aa2 objectId=0", "configSpaceRead flags=0 valueId=0x2aa3 objectId=0",
                         "configSpaceRead flags=0 valueId=0x1aa1 objectId=0", "configSpaceRead flags=0 valueId=0x1aa0 objectId=0",
                         "configSpaceRead flags=0 valueId=0x2b2b objectId=0", "csvNotifyRegister valueId=0x2aa4",
                         "csvNotifyRegister valueId=0x2aa2", "csvNotifyRegister valueId=0x2aa3",
                         "csvNotifyRegister valueId=0x1aa1", "csvNotifyRegister valueId=0x1aa0",
                         "csvNotifyRegister valueId=0x2b2b"}));
    // The feature switched off: no more passes.
    scenario("appHelper", "{" + std::string(config).replace(config.find("\"0x1aa0/0\": 1"), 13, "\"0x1aa0/0\": 0") +
                              R"(, "notifications": [{"valueId": 6816, "objectId": 0}]})");
    ASSERT_TRUE(waitUntil([&] { return file("/tmp/TraceFile.RST").find("Got an CSV notify for ValueID 0x1aa0 (ObjectID 0)\n") !=
                                       std::string::npos; }, 10));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The disabled line may reach either the log or the trace, so either counts.
            return log().find("Calvoran_SEL: Debug 20 - Torq Raid Feature disabled\n") != std::string::npos ||
                   file("/tmp/TraceFile.RST").find("Torq Raid Feature disabled") != std::string::npos;
        },
        daemontest::kEventSeconds));
    // The worker's next pass skips; the pass it may have had under way has ended then.
    const char *skipped = "updateRAIDStorageTree(): update disabled by project setting, skipping\n";
    auto skips = [&] { return CountOf(file("/tmp/TraceFile.RST"), skipped); };
    ASSERT_TRUE(waitUntil([&] { return skips() >= 1; }, daemontest::kEventSeconds));
    int passes = CountOf(log(), kPass);
    const int skippedBefore = skips();
    // Two more skips after this count mean any pass that was under way has ended. The pass count
    // must then stay the same.
    ASSERT_TRUE(waitUntil([&] { return skips() >= skippedBefore + 2; }, daemontest::kEventSeconds));
    EXPECT_EQ(CountOf(log(), kPass), passes);
    // A receive error is traced and the wait goes on; the feature comes back.
    scenario("appHelper", "{" + config + R"(, "notifications": [{"valueId": 6816, "objectId": 0}, {"errno": 4},
                                                                  {"valueId": 6816, "objectId": 0}]})");
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) > passes; }, daemontest::kEventSeconds));
    EXPECT_NE(file("/tmp/TraceFile.RST").find("[Backend] Something bad with CSV notify: Interrupted system call\n"),
              std::string::npos);
    // The stop ends the thread in its wait.
    stopInOrder(pid);
    EXPECT_EQ(file("/stderr"), "");
}

// ---- the RAID information table's start ----

class CalvoranRaidInit : public Calvoran {
protected:
    // Logged when the worker initialises the RAID information table.
    static constexpr const char *kStart = "Calvoran_SEL: Debug 10 - RAIDInitialization() start \t initialize gRAIDInfo structure\n";
};

TEST_F(CalvoranRaidInit, ReadsAndRegistersAtStartAndWhenTheHostLeavesItsRunningState)
{
    const std::vector<std::string> once = {
        "configSpaceRead flags=0 valueId=0x2aa4 objectId=0", "configSpaceRead flags=0 valueId=0x2aa4 objectId=2",
        "configSpaceRead flags=0 valueId=0x2aa2 objectId=0", "configSpaceRead flags=0 valueId=0x2aa3 objectId=0",
        "configSpaceRead flags=0 valueId=0x1aa1 objectId=0", "configSpaceRead flags=0 valueId=0x1aa0 objectId=0",
        "configSpaceRead flags=0 valueId=0x2b2b objectId=0", "csvNotifyRegister valueId=0x2aa4",
        "csvNotifyRegister valueId=0x2aa2", "csvNotifyRegister valueId=0x2aa3",
        "csvNotifyRegister valueId=0x1aa1", "csvNotifyRegister valueId=0x1aa0",
        "csvNotifyRegister valueId=0x2b2b"};
    std::ofstream(root_ + "/tmp/TraceFile.RST").close();
    pid_t pid = start({"-D"}, 30);
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 2; }, daemontest::kEventSeconds));
    // Exactly one set of reads and registrations after two passes in state 3.
    EXPECT_EQ(initCalls(), once);
    // The worker's first initialisation comes before the first pass looks at the trace switch.
    EXPECT_EQ(CountOf(file("/tmp/TraceFile.RST"), kStart), 0);
    // The host leaves its running state: once more, and not again while it stays out.
    scenario("appHelper", R"({"hostState": 1, "config": {"0x1aa0/0": 1}})");
    ASSERT_TRUE(logShows("SystemStatusSemVal = HOST_STATE_PWR_OFF \n"));
    // A second identical set follows when the host leaves state 3.
    ASSERT_TRUE(waitUntil([&] { return initCalls().size() >= 2 * once.size(); }, daemontest::kEventSeconds));
    usleep(1500000); // several iterations on the scaled clock
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // Still exactly two sets after 1.5 s in state 1: staying out of state 3 starts no more
    // initialisations.
    EXPECT_EQ(initCalls(), twice);
    EXPECT_EQ(CountOf(file("/tmp/TraceFile.RST"), kStart), 1);
    stopInOrder(pid);
}


// NVMe add-in cards beside a MegaRAID controller whose drive is also one of the cards.
class CalvoranAic : public CalvoranTree {
protected:
    // A drive-slot sensor and, when reply is not empty, its NVMe information reply.
    struct Slot {
        // Sensor number, LUN, entity id and entity instance of one drive-slot record.
        int number, lun, entity, instance;
        const char *description;
        std::string reply;
    };
    // The expected counts (2 once the fourth slot fails, 4 once the second answers) leave the last
    // two records out of the cards.
    std::vector<Slot> slots_ = {
        {0x30, 0, 4, 1, "PCIeSSD1", nvmeReply(7, 0x8086, "BTLJ12345", "PCIe SSD Slot 5", 0x20, 0x1F, 0xC4)},
        {0x31, 0, 4, 2, "PCIeSSD2", ""},
        {0x32, 0, 4, 3, "PCIeSSD3", nvmeReply(0, 0x8086, "BTLJ77777", "PCIe SSD Slot 6", 0x20, 0x1F, 30)},
        {0x33, 1, 4, 4, "PCIeSSD4", nvmeReply(101, 0x144D, "S3EVNX0K123456789012", "PM1725a SSD", 0x20, 0x1D, 0x80)},
        {0x40, 0, 4, 5, "Drive5", nvmeReply(1, 0x8086, "X", "Y", 0x20, 0x1F, 0)},
        {0x41, 0, 7, 6, "PCIeSSD9", nvmeReply(1, 0x8086, "X", "Y", 0x20, 0x1F, 0)},
    };
    // Further IPMI answers of the scenario.
    std::vector<std::string> ipmi_;
    void cards(const std::string &extra = "")
    {
        std::ostringstream json;
        // Host state 3 with the feature on, one type-13 record per slot, then the IPMI answers.
        json << R"({"hostState": 3, "config": {"0x1aa0/0": 1}, "sdr": [)";
        for (size_t i = 0; i < slots_.size(); ++i)
            json << (i ? "," : "") << "{\"number\": " << slots_[i].number << ", \"lun\": " << slots_[i].lun
                 << ", \"type\": 13, \"entity\": " << slots_[i].entity << ", \"instance\": " << slots_[i].instance
                 << ", \"description\": \"" << slots_[i].description << "\"}";
        json << R"(], "ipmi": [)";
        bool first = true;
        // Answers from ipmi_ come first, then one answer per slot with a reply.
        for (const auto &e : ipmi_) {
            json << (first ? "" : ",") << e;
            first = false;
        }
        for (const auto &s : slots_) {
            if (s.reply.empty())
                continue;
            char request[40];
            // The NVMe request for a slot ends with its number and LUN: for slot 0x31 with LUN 0,
            // "... 31 00". The buffer of 40 holds the 26 characters and the NUL.
            std::snprintf(request, sizeof request, "80 28 00 8D 00 00 00 %02X %02X", s.number, s.lun);
            json << (first ? "" : ",") << R"({"netFnLun": 184, "cmd": 245, "request": ")" << request
                 << R"(", "response": ")" << s.reply << "\"}";
            first = false;
        }
        // extra is added after the ipmi list, inside the outer object.
        json << "]" << extra << "}";
        scenario("appHelper", json.str());
    }
    // Drive 8 of controller 16 has serial BTLJ77777, the same as the third slot's card. That card
    // is the one hidden.
    static constexpr const char *kMegaRaid =
        R"({"controllers": [{"id": 16, "number": 0, "pds": [{"id": 8, "info": [{"at": 40, "text": "BTLJ77777"}]}]}]})";
    // The element of the Adapter with the given Nr, up to its end tag.
    static std::string adapter(const std::string &tree, const std::string &nr)
    {
        // Returns the text from "<Adapter Nr=\"nr\">" up to, not including, the next "
        // </Adapter>", or "" when no such adapter exists. A self-closed adapter does not match.
        size_t at = tree.find("<Adapter Nr=\"" + nr + "\">");
        if (at == std::string::npos)
            return "";
        size_t end = tree.find("    </Adapter>", at);
        return tree.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    static bool has(const std::string &element, const std::string &name, const std::string &value)
    {
        // True only for an element with exactly this text, such as <Slot>5</Slot>.
        return element.find("<" + name + ">" + value + "</" + name + ">") != std::string::npos;
    }
    static bool hasChild(const std::string &element, const std::string &name)
    {
        return element.find("<" + name + ">") != std::string::npos;
    }
    // Whether the MegaRAID controller's tree lists its drives: only then can its drive hide a card.
    static bool megaRaidDrivesRead(const std::string &tree) { return hasChild(adapter(tree, "0"), "CurrentDevice"); }
    // The documented tree: the cards are there, and the card the MegaRAID controller also reports
    // as its drive is gone.
    std::string awaitTree()
    {
        // EXPECT rather than ASSERT: on timeout the tree is still returned, and its checks show
        // what is missing.
        EXPECT_TRUE(waitUntil(
            [&] {
                std::string tree = treeFile();
                return !adapter(tree, "3").empty() && megaRaidDrivesRead(tree) && adapter(tree, "2").empty();
            },
            daemontest::kEventSeconds))
            << treeFile();
        return treeFile();
    }
    void expectDocumentedTree(const std::string &tree)
    {
        EXPECT_NE(adapter(tree, "0"), "");
        EXPECT_TRUE(megaRaidDrivesRead(tree)) << tree;
        EXPECT_EQ(adapter(tree, "2"), "") << "the card behind the MegaRAID controller is hidden";
        EXPECT_NE(log().find("hide_Aic_MR_Device():\t hide AciCtrl(1)"), std::string::npos);
        std::string one = adapter(tree, "1");
        const std::pair<const char *, const char *> oneValues[] = {
            {"Name", "Intel PCIe Device Adapter (BTLJ12345)"}, {"SerialNumber", "BTLJ12345"},
            {"Product", "PCIe SSD Slot 5"}, {"AdapterNumber", "1"}, {"EntityInstance", "1"},
            {"ChipTemperature", "0"}, {"Status", "OK"}, {"VendorID", "0x8086"}, {"Temperature", "196"},
            {"Slot", "5"}, {"Status", "Available"}, {"RatedEndurancePercent", "7"}, {"DriveFunctional", "False"},
            {"LessSpareSpace", "False"}, {"CriticalTemperature", "False"}, {"SignificantMediaRelatedError", "False"},
            {"ReadOnlyMode", "False"}, {"MemoryBackupDeviceFailed", "False"}};
        // The two Status pairs both have to be found, one for the card and one for its drive.
        for (const auto &v : oneValues)
            EXPECT_TRUE(has(one, v.first, v.second)) << v.first << "\n" << one;
        EXPECT_NE(one.find("<PhysicalDrive Nr=\"0\">"), std::string::npos) << one;
        std::string three = adapter(tree, "3");
        const std::pair<const char *, const char *> threeValues[] = {
            {"Name", "Samsung PCIe Device Adapter (S3EVNX0K123456789012)"}, {"SerialNumber", "S3EVNX0K123456789012"},
            {"Product", "PM1725a SSD"}, {"Vendor", "SAMSUNG"}, {"Status", "Failed"}, {"Temperature", "128"},
            {"Slot", "1725"}, {"CriticalTemperature", "True"}};
        for (const auto &v : threeValues)
            EXPECT_TRUE(has(three, v.first, v.second)) << v.first << "\n" << three;
        EXPECT_FALSE(hasChild(three, "ChipTemperature")) << three;
        EXPECT_FALSE(hasChild(three, "RatedEndurancePercent")) << three;
        // Two Failed states, one for the card and one for its drive.
        EXPECT_EQ(CountOf(three, "<Status>Failed</Status>"), 2) << "card and drive";
    }
};

TEST_F(CalvoranAic, CardsJoinTheTreeAndTheDriveBehindTheMegaRaidControllerIsHidden)
{
    cards();
    scenario("raid", kMegaRaid);
    pid_t pid = start({"-D"}, 30);
    expectDocumentedTree(awaitTree());
    std::string calls = file("/var/standin/appHelper.calls");
    // Every IPMI session opened is closed, and every SDR cache lock is released.
    EXPECT_EQ(CountOf(calls, "ipmiCreateLocalSession"), CountOf(calls, "ipmiCloseLocalSession"));
    EXPECT_EQ(CountOf(calls, "SdrCache_Lock"), CountOf(calls, "SdrCache_Unlock"));

    // Later cycles: the Samsung card stops answering, then the card count grows.
    slots_[3].reply = "C1";
    cards();
    ASSERT_TRUE(logShows("First call or ctrlCount has changed  AicCtrlCnt=2")) << log();
    slots_[3].reply = nvmeReply(101, 0x144D, "S3EVNX0K123456789012", "PM1725a SSD", 0x20, 0x1D, 0x80);
    // The second slot now answers too. With the fourth slot back, 4 cards are counted.
    slots_[1].reply = nvmeReply(3, 0x8086, "BTLJ55555", "PCIe SSD Slot 7", 0x20, 0x1F, 35);
    cards();
    ASSERT_TRUE(logShows("First call or ctrlCount has changed  AicCtrlCnt=4")) << log();
    // A second MegaRAID controller changes the tree: the cards follow both adapters.
    scenario("raid", R"({"controllers": [{"id": 16, "number": 0, "pds": [{"id": 8, "info": [{"at": 40, "text": "BTLJ77777"}]}]},
                                          {"id": 17, "number": 9}]})");
    // The new MegaRAID cache is read over the next passes; its drive then hides the card again.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::string tree = treeFile();
            // Waits for a sixth adapter. Once the new controller's drives are read, the card
            // behind the first controller must be hidden again.
            return !adapter(tree, "5").empty() && (!megaRaidDrivesRead(tree) || adapter(tree, "4").empty());
        },
        daemontest::kEventSeconds))
        << treeFile();
    std::string tree = treeFile();
    EXPECT_TRUE(has(adapter(tree, "2"), "SerialNumber", "BTLJ12345")) << tree;
    EXPECT_TRUE(has(adapter(tree, "3"), "SerialNumber", "BTLJ55555")) << tree;
    // The card at adapter 4 is hidden exactly when the controller's drives are in the tree.
    EXPECT_EQ(adapter(tree, "4").empty(), megaRaidDrivesRead(tree)) << "hidden once the MegaRAID drives are read";
    EXPECT_TRUE(has(adapter(tree, "5"), "AdapterNumber", "5")) << tree;
    stopInOrder(pid);
    calls = file("/var/standin/appHelper.calls");
    EXPECT_EQ(CountOf(calls, "ipmiCreateLocalSession"), CountOf(calls, "ipmiCloseLocalSession"));
    EXPECT_EQ(CountOf(calls, "SdrCache_Lock"), CountOf(calls, "SdrCache_Unlock"));
}

// Leaves the tree and the log of the documented scenario under examples/aic-tree in the build tree.
TEST_F(CalvoranAic, DocumentedTree)
{
    cards();
    scenario("raid", kMegaRaid);
    pid_t pid = start({"-D"}, 30);
    std::string tree = awaitTree();
    expectDocumentedTree(tree);
    stopInOrder(pid);
    ASSERT_STRNE(daemontest::daemonBuild().examples, "") << "this build leaves no documented outputs";
    std::string dir = std::string(daemontest::daemonBuild().examples) + "/aic-tree";
    // The folder is not emptied first. tree.xml and the log are overwritten on each run.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/tree.xml") << treeFile();
    std::ofstream(dir + "/LogFile.Calvoran.log") << log();
}

// The agent's own tree (in-band): used only by a build of the daemon that allows it; the delivered
// daemon never asks the agent for it.
class CalvoranInband : public CalvoranAic {
protected:
    // The agent's answer to the state query: connected (state byte 2).
    static constexpr const char *kAgentConnected =
        R"({"netFnLun": 184, "cmd": 2, "request": "80 28 00 08", "response": "00 80 28 00 01 02"})";
    // Controller 16 with the product, serial number and sub-ids its out-of-band readers give.
    static constexpr const char *kKeyedMegaRaid =
        R"({"controllers": [{"id": 16, "number": 0, "info": [{"at": 1344, "text": "PRAID EP420i"},
            {"at": 1424, "text": "SV91234567"}, {"at": 4, "u16": 5940}, {"at": 6, "u16": 4625}],
            "pds": [{"id": 8, "info": [{"at": 40, "text": "BTLJ77777"}]}]}]})";
    // The agent's tree: the MegaRAID controller as its driver sees it, an adapter the BMC does not
    // know, and the Intel card.
    static std::string agentTree()
    {
        // Longer than 1024 bytes, a length the merge test asserts before using it.
        return R"(<?xml version="1.0" encoding="UTF-8"?>
<CorvistaRaidStorageDeviceTree Version="2">
  <System>
    <Name>RX2540 M5</Name>
    <Adapter Nr="7">
      <Name>RAID Ctrl SAS 12G (7)</Name>
      <Type>SAS</Type>
      <SerialNumber>SV91234567</SerialNumber>
      <SubDeviceID>0x1211</SubDeviceID>
      <SubVendorID>0x1734</SubVendorID>
      <DriverName>megaraid_sas</DriverName>
      <DriverVersion>07.714.04.00-rc1</DriverVersion>
      <PCISegment>0</PCISegment>
      <PCIBus>94</PCIBus>
      <PCIDevice>0</PCIDevice>
      <PCIFunction>0</PCIFunction>
      <LogicalDrive Nr="0">
        <Name>LogicalDrive_0</Name>
        <RaidLevel>RAID-1</RaidLevel>
      </LogicalDrive>
      <PhysicalDrive Nr="0">
        <Vendor>SEAGATE</Vendor>
        <SerialNumber>WBN0ABCD</SerialNumber>
      </PhysicalDrive>
    </Adapter>
    <Adapter Nr="8">
      <Name>SAS HBA 3008 (8)</Name>
      <Type>SAS</Type>
      <SerialNumber>HBA0000001</SerialNumber>
      <SubDeviceID>0x1222</SubDeviceID>
      <SubVendorID>0x1734</SubVendorID>
      <DriverName>mpt3sas</DriverName>
    </Adapter>
    <Adapter Nr="9">
      <Name>Intel PCIe SSD (9)</Name>
      <Type>PCIe</Type>
      <Vendor>INTEL</Vendor>
      <SerialNumber>BTLJ12345</SerialNumber>
      <ChipTemperature>40</ChipTemperature>
      <RatedEndurancePercent>7</RatedEndurancePercent>
      <PhysicalDrive Nr="0">
        <Temperature>41</Temperature>
      </PhysicalDrive>
    </Adapter>
  </System>
</CorvistaRaidStorageDeviceTree>
)";
    }
    static std::string jsonText(const std::string &text)
    {
        // Escapes only quotes and newlines, which is all agentTree needs: it holds no backslashes
        // or other control characters. a"b plus a newline becomes "a\"b\n".
        std::string out = "\"";
        for (char c : text)
            out += c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
        return out + "\"";
    }
    // The documented scenario with the agent connected and answering with its tree.
    void agentScenario()
    {
        // ipmi_ is set before cards(), so the agent's connected state is part of the appHelper
        // scenario.
        ipmi_ = {kAgentConnected};
        cards();
        scenario("raid", kKeyedMegaRaid);
        // The tova scenario answers command 0x21d0 with the agent's tree as data.
        scenario("tova", R"({"answers": {"0x21d0": {"data": )" + jsonText(agentTree()) + "}}}");
    }
    // The agent's tree once the daemon has written it.
    std::string awaitInbandTree()
    {
        // Waits for an adapter marked IB, which only a merged agent tree contains.
        EXPECT_TRUE(waitUntil([&] { return treeFile().find("<Source>IB</Source>") != std::string::npos; }, daemontest::kEventSeconds))
            << log();
        return treeFile();
    }
    static void expectValues(const std::string &element,
                             std::initializer_list<std::pair<const char *, const char *>> values)
    {
        for (const auto &v : values)
            EXPECT_TRUE(has(element, v.first, v.second)) << v.first << "\n" << element;
    }
    void expectDocumentedMerge(const std::string &tree)
    {
        std::string seven = adapter(tree, "7");
        // Adapter 7 is the controller whose serial matches the agent's adapter. The out-of-band
        // copy replaces it, takes the agent's number and keeps the agent's driver and PCI values.
        expectValues(seven, {{"Source", "OOB"}, {"AdapterNumber", "7"}, {"Name", "PRAID EP420i (7)"},
                             {"DriverName", "megaraid_sas"}, {"DriverVersion", "07.714.04.00-rc1"}, {"PCIBus", "94"},
                             {"SerialNumber", "SV91234567"}});
        EXPECT_FALSE(has(seven, "Source", "IB")) << "the out-of-band copy replaces the agent's element";
        expectValues(adapter(tree, "8"), {{"Source", "IB"}, {"DriverName", "mpt3sas"}});
        std::string nine = adapter(tree, "9");
        // The card's values come from the out-of-band reply, replacing the agent's chip and drive
        // temperatures.
        expectValues(nine, {{"Source", "IB"}, {"ChipTemperature", "0"}, {"Protocol", "NVMe"}, {"Temperature", "196"},
                            {"Slot", "5"}, {"MediaType", "SSD"}, {"RatedEndurancePercent", "7"}});
        EXPECT_FALSE(has(nine, "ChipTemperature", "40")) << nine;
        EXPECT_FALSE(has(nine, "Temperature", "41")) << nine;
        // The out-of-band cards themselves are not added to the agent's tree.
        EXPECT_EQ(adapter(tree, "0"), "") << tree;
        EXPECT_EQ(adapter(tree, "3"), "") << tree;
        std::string calls = file("/var/standin/tova.calls");
        EXPECT_GT(CountOf(calls, "command=0x21d0 "), 0);
    }
};

TEST_F(CalvoranInband, DeliveredDaemonNeverAsksTheAgent)
{
    agentScenario();
    pid_t pid = start({"-D"}, 30);
    // Four passes with the agent connected and answering, yet the default build never asks.
    ASSERT_TRUE(waitUntil([&] { return CountOf(log(), kPass) >= 4; }, daemontest::kEventSeconds)) << log();
    stopInOrder(pid);
    EXPECT_EQ(treeFile().find("<Source>IB</Source>"), std::string::npos);
    // The prefix "command=0x21d" matches both command numbers in the message.
    EXPECT_EQ(CountOf(file("/var/standin/tova.calls"), "command=0x21d"), 0) << "neither 0x21d0 nor 0x21df";
    EXPECT_EQ(CountOf(file("/var/standin/appHelper.calls"), "cmd=0x02 request=80 28 00 08"), 0)
        << "the agent's state is never asked";
}

TEST_F(CalvoranInband, AgentsTreeIsMergedWithTheOutOfBandCaches)
{
    // A tree above 1024 bytes is needed, because the 1024-byte answer below is the one that must
    // not be merged.
    ASSERT_GT(agentTree().size(), 1024u);
    agentScenario();
    // The in-band build is started. It is the one that asks the agent.
    pid_t pid = start({"-D"}, 30, "", daemontest::daemonBuild().inbandBin);
    std::string tree = awaitInbandTree();
    expectDocumentedMerge(tree);
    EXPECT_GT(CountOf(file("/var/standin/appHelper.calls"), "cmd=0x02 request=80 28 00 08"), 0);
    // The agent's answer shrinks to 1024 bytes: the out-of-band tree comes back.
    scenario("tova", R"({"answers": {"0x21d0": {"data": )" + jsonText(std::string(1024, ' ')) + "}}}");
    // The third card's adapter returns once the out-of-band tree is written again.
    ASSERT_TRUE(waitUntil([&] { return !adapter(treeFile(), "3").empty(); }, daemontest::kEventSeconds)) << log();
    EXPECT_EQ(treeFile().find("<Source>IB</Source>"), std::string::npos);
    EXPECT_NE(log().find("Raid Storage Tree Source changed from IB -> OOB"), std::string::npos);
    // The agent disconnects: no more trees are asked for.
    ipmi_ = {R"({"netFnLun": 184, "cmd": 2, "request": "80 28 00 08", "response": "00 80 28 00 01 00"})"};
    cards();
    scenario("tova", R"({"answers": {"0x21d0": {"data": )" + jsonText(agentTree()) + "}}}");
    int asked = CountOf(file("/var/standin/tova.calls"), "command=0x21d0 ");
    ASSERT_TRUE(waitUntil(
        [&] { return CountOf(file("/var/standin/appHelper.calls"), "response=00 80 28 00 01 00\n") >= 2; }, 20));
    stopInOrder(pid);
    // At most one more tree request, which may already have been under way when the state changed.
    EXPECT_LE(CountOf(file("/var/standin/tova.calls"), "command=0x21d0 "), asked + 1);
    EXPECT_EQ(treeFile().find("<Source>IB</Source>"), std::string::npos);
}

// Leaves the merged tree of the documented scenario under examples/inband-merge in the build tree.
TEST_F(CalvoranInband, DocumentedMerge)
{
    agentScenario();
    pid_t pid = start({"-D"}, 30, "", daemontest::daemonBuild().inbandBin);
    std::string tree = awaitInbandTree();
    expectDocumentedMerge(tree);
    stopInOrder(pid);
    ASSERT_STRNE(daemontest::daemonBuild().examples, "") << "this build leaves no documented outputs";
    std::string dir = std::string(daemontest::daemonBuild().examples) + "/inband-merge";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    // The tree read before the stop is written, not a fresh read of the file.
    std::ofstream(dir + "/tree.xml") << tree;
    std::ofstream(dir + "/LogFile.Calvoran.log") << log();
}

} // namespace
