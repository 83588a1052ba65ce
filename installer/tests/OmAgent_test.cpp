/*
 * Exercises the auto-update agent against FakeHost, an in-memory host that keeps files by path,
 * served bodies by URL, registry values, a clock and a tick counter, and records every action a
 * user or the system would notice as a string in events. The Agent fixture builds an ORIGINAL and
 * an INFO file as maps, and tests edit those maps before Serve or Probed writes them out, so each
 * setup reaches the agent only through that call. Assertions read back the event strings, the box
 * strings picked out by Boxes(), the debug log and the console lines. The cases cover the tick
 * cycle and its timing, the readiness states, questions and notices, shutting down and restarting
 * the product, refusal of unsafe or self-owned file names, token and error-page checks, and the
 * inform action.
 */
#include "OmAgent.h"

#include "OmScramble.h"
#include "OmUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

using namespace om;

// The trailing backslash lets file names be appended directly, as kDir + "product" and the other
// paths do.
const std::string kDir = "C:\\Program Files\\Agent Dir\\";
const std::string kInfo = kDir + "product.info";
const std::string kOriginal = kDir + "product.original";
// The update source: the INFO file and the package are served at this base plus "/" and their
// names.
const std::string kServer = "http://127.0.0.1:8080/upd";
// The token the agent is built with; Package embeds it, and FakeHost::PackageToken reads it back,
// so only a package made with this value passes the agent's token check.
const std::string kToken = "T-4711";
constexpr int64_t kNow = 3900000000LL;   // 31-JUL-2023 21:20:00

using Section = std::map<std::string, std::string>;
using IniText = std::map<std::string, Section>;

// Writes sections and keys in map order, which is sorted, each line ending in CRLF; ParseIni reads
// this form back, so Write can rewrite a whole file after changing one key.
std::string IniFile(const IniText& ini)
{
    std::string text;
    for (const auto& section : ini) {
        text += "[" + section.first + "]\r\n";
        for (const auto& pair : section.second)
            text += pair.first + "=" + pair.second + "\r\n";
    }
    return text;
}

// Trims each line and splits key from value at the first '=', so values may contain '='; keys
// before any section header land under the empty section name, and a repeated key keeps its last
// value.
IniText ParseIni(const std::string& text)
{
    IniText ini;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        // Any trimmed line of two or more characters that starts with '[' is a header, and its
        // last character is dropped whether or not it is ']'.
        if (line.size() > 1 && line[0] == '[')
            section = line.substr(1, line.size() - 2);
        else if (line.find('=') != std::string::npos)
            ini[section][line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return ini;
}

// The system as the agent sees it: files by path, a web server by URL, the registry, the
// clock, boxes that answer from a queue, and programs that run until they are closed.
// Everything the agent does that a user or the system would notice lands in `events`.
class FakeHost : public AgentHost, public IniStore {
public:
    // files is keyed by full path, served by full URL, and registry by key and value name joined
    // with '|', the form RegRead looks up.
    std::map<std::string, std::string> files, served, registry;
    std::vector<std::string> events, log, console;
    std::deque<bool> answers;           // confirm boxes: Yes unless queued otherwise
    // informAnswer is what every InformBox returns, connected drives Connected, extractResult is
    // what ExtractAndRun reports, and diagnostics answers DeveloperDiagnostics.
    bool informAnswer = true, connected = true, aborted = false, extractResult = true, diagnostics = false;
    int64_t now = kNow;
    // TickMs returns this counter and Wait only advances it, so waits of the agent cost no real
    // time and tests can move the clock by adding to it.
    uint32_t tick = 100000;
    // Program paths IsRunning reports; PostClose and PostQuitTo remove a path unless it is in
    // stubborn, while Terminate always removes it.
    std::set<std::string> running;
    std::set<std::string> stubborn;      // ignore close and quit
    int boxesUntilClosed = 0;            // message-box shut-down: the user closes it after that many boxes
    // Runs inside Download before the result is decided; tests use it to tick the agent again,
    // record its phase or set the abort flag mid-download.
    std::function<void()> duringDownload;
    std::string downloadError;           // given by the next download
    std::map<std::string, std::string> shortNames;   // a path by a short name -> the stored name

    // ---- IniStore over the files ----
    std::string Read(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& def) override
    {
        // Parses the whole file on each call; a missing file, section or key gives def, but a key
        // present with an empty value gives the empty string.
        const auto it = files.find(file);
        if (it == files.end())
            return def;
        const IniText ini = ParseIni(it->second);
        const auto s = ini.find(section);
        if (s == ini.end() || s->second.find(key) == s->second.end())
            return def;
        return s->second.at(key);
    }
    // Re-serialises the whole file through ParseIni and IniFile, so keys come back sorted, and a
    // missing file is created.
    bool Write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value) override
    {
        IniText ini = ParseIni(files[file]);
        ini[section][key] = value;
        files[file] = IniFile(ini);
        return true;
    }

    // ---- AgentHost ----
    int64_t NowSeconds() override { return now; }
    uint32_t TickMs() override { return tick; }
    void Wait(unsigned ms) override { tick += ms; }
    // Looks up "key|name", the same joining the tests use when they fill registry.
    std::string RegRead(const std::string& key, const std::string& name, const std::string& def) override
    {
        const auto it = registry.find(key + "|" + name);
        return it == registry.end() ? def : it->second;
    }
    void Console(const std::string& line) override { console.push_back(line); }
    void DebugLog(const std::string& line) override { log.push_back(line); }
    // Recorded as "notify code,value", the form PhasesAndNotificationsOfAnUpdate collects.
    void Notify(int code, int value) override { Event("notify " + std::to_string(code) + "," + std::to_string(value)); }
    void PostQuit() override { Event("quit"); }
    void PostDestroy() override { Event("destroy"); }
    void ShowMainWindow(bool show) override { Event(show ? "show" : "hide"); }
    // Only the text is recorded; the other arguments do not show up in events.
    void SetStatusText(const std::string& text, const std::string&, int, int) override { Event("status " + text); }
    void ProgressRange(int) override {}
    void ProgressStep() override {}
    void SetBoxFont(const std::string&, int, int) override {}
    // Events of boxes are "kind mode caption: text"; Boxes() selects them by these kind prefixes.
    void ErrorBox(int mode, const std::string& text, const std::string& caption, int, const std::string&) override
    {
        Event("error " + std::to_string(mode) + " " + caption + ": " + text);
    }
    void AttentionBox(int mode, const std::string& text, const std::string& caption, int, const std::string&) override
    {
        Event("attention " + std::to_string(mode) + " " + caption + ": " + text);
        // With boxesUntilClosed at 3, the third attention box empties running, as if the user
        // closed every program after being asked a third time.
        if (boxesUntilClosed > 0 && --boxesUntilClosed == 0)
            running.clear();
    }
    bool ConfirmBox(int mode, const std::string& text, const std::string& caption, int, const std::string&) override
    {
        Event("confirm " + std::to_string(mode) + " " + caption + ": " + text);
        // An empty queue answers Yes, so tests queue only the answers that differ or that must
        // come in order.
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The event keeps caption, button, size, URL and text, joined by '|', so AutoInform can check
    // each.
    bool InformBox(const std::string& caption, const std::string& button, int, int, const std::string&, int width,
                   int height, const std::string& url, const std::string& text) override
    {
        Event("inform " + caption + "|" + button + "|" + std::to_string(width) + "x" + std::to_string(height) + "|" +
              url + "|" + text);
        return informAnswer;
    }
    bool DeveloperDiagnostics() override { return diagnostics; }
    bool FileExists(const std::string& path) override { return files.count(path) != 0; }
    // Uses at(), so the agent must only measure files that exist; a missing path throws
    // std::out_of_range.
    int64_t FileSize(const std::string& path) override { return int64_t(files.at(path).size()); }
    // A missing file reads as empty rather than failing.
    std::string ReadFile(const std::string& path) override { return files.count(path) ? files[path] : ""; }
    bool WriteFile(const std::string& path, const std::string& content) override
    {
        files[path] = content;
        return true;
    }
    // Records "delete" only when the file existed, so a delete event proves the agent removed
    // something real.
    void RemoveFile(const std::string& path) override
    {
        if (files.erase(path))
            Event("delete " + path);
    }
    // The name Windows would keep for the path: a path listed in shortNames maps to its long name,
    // any other gives its last component.
    std::string StoredName(const std::string& path) override
    {
        const auto it = shortNames.find(path);
        return it == shortNames.end() ? FileNameOf(path) : it->second;
    }
    // A body starting with "PKG:" carries its token after the prefix; any other body yields a
    // fixed value equal to neither token used here, so it fails the token check.
    std::string PackageToken(const std::string& path) override
    {
        const std::string& text = files[path];
        return text.compare(0, 4, "PKG:") == 0 ? text.substr(4) : "98765";
    }
    // The error text is written only when offline and a pointer was given.
    bool Connected(std::string* errorText) override
    {
        if (!connected && errorText)
            *errorText = "no route";
        return connected;
    }
    // Minus one marks a URL that is not served, the value CheckDownloadSize logs as HttpSize=-1.
    int64_t RemoteSize(const std::string& url) override
    {
        return served.count(url) ? int64_t(served[url].size()) : -1;
    }
    // downloadError, when set, fails the call before anything is served; an unserved URL fails
    // with an open error; an empty destination hands the body back through content, otherwise the
    // body is stored under destination.
    bool Download(bool, const std::string& url, const std::string& destination, std::string& error,
                  std::string* content) override
    {
        Event("get " + url + (destination.empty() ? "" : " > " + destination));
        if (duringDownload)
            duringDownload();   // the download pumps messages: a tick may arrive
        error = downloadError;
        if (!error.empty())
            return false;
        if (!served.count(url)) {
            error = "Unable to open Internet Connection: " + url;
            return false;
        }
        if (destination.empty())
            *content = served[url];
        else
            files[destination] = served[url];
        return true;
    }
    void SetAbort(bool abort) override { aborted = abort; }
    bool Aborted() override { return aborted; }
    // Replaces only "<TargetDir>", with the target directory ending in a backslash:
    // "<TargetDir>prog.exe" with "C:\Product" becomes "C:\Product\prog.exe", the program path the
    // restart tests expect.
    std::string ExpandProgram(const std::string& text, const std::string& targetDir, const std::string&,
                              const std::string&) override
    {
        return ReplaceAll(text, "<TargetDir>", WithBackslash(targetDir));
    }
    bool IsRunning(const std::string& program) override { return running.count(program) != 0; }
    void PostClose(const std::string& program) override { Stop("close", program); }
    void PostQuitTo(const std::string& program) override { Stop("wm_quit", program); }
    void Terminate(const std::string& program) override
    {
        Event("terminate " + program);
        running.erase(program);
    }
    // Only recorded; waiting never changes running, so whether a program stops depends solely on
    // stubborn and the shut-down call.
    void WaitEnd(const std::string& program, unsigned ms) override { Event("wait " + program + " " + std::to_string(ms)); }
    bool ExtractAndRun(const std::string& package, const std::string& agentFile, bool foreground,
                       const std::string& extra) override
    {
        Event("extract " + package + "|" + agentFile + "|" + (foreground ? "fg" : "bg") + "|" + extra);
        return extractResult;
    }
    void Exec(const std::string& commandLine, bool shown) override
    {
        Event(std::string("exec ") + (shown ? "shown " : "hidden ") + commandLine);
    }

    // Matches by prefix, so "get " finds any download and "exec hidden" any hidden start.
    bool Has(const std::string& prefix) const
    {
        for (const std::string& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    // Keeps the boxes in the order they were shown, so tests compare whole sequences.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> boxes;
        for (const std::string& e : events)
            if (e.compare(0, 6, "error ") == 0 || e.compare(0, 10, "attention ") == 0 || e.compare(0, 8, "confirm ") == 0 ||
                e.compare(0, 7, "inform ") == 0)
                boxes.push_back(e);
        return boxes;
    }
    // Needs an exact match of the whole log line.
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : log)
            if (l == line)
                return true;
        return false;
    }

private:
    void Event(const std::string& e) { events.push_back(e); }
    void Stop(const char* how, const std::string& program)
    {
        Event(std::string(how) + " " + program);
        if (!stubborn.count(program))
            running.erase(program);
    }
};

// An agent over the fakes, with an ORIGINAL file and a served INFO file that offer version 2
// of an installed version 1.
class Agent : public ::testing::Test {
public:
    // ORIGINAL: version 1, Stamp 6, and a last probe exactly one interval (3600 s) before kNow, so
    // a timed probe is due at the fixture's clock. Its AutoUpdate section supplies the texts the
    // boxes use, with PROG_NAME to be filled in.
    Agent()
    {
        original = {{"OriginalSetup",
                     {{"VersionOriginal", "1"}, {"Stamp", "6"}, {"ProbeSecondsInterval", "3600"},
                      {"ProbeSecondsLast", std::to_string(kNow - 3600)}, {"ProgramName", "Old Product"}}},
                    {"Directories", {{"TargetDir", "C:\\Product"}}},
                    {"AutoUpdate",
                     {{"s11", "Get PROG_NAME?"}, {"s12", "(download only)"}, {"s13", "(then install)"},
                      {"s18", "(forced download only)"}, {"s19", "(forced, then install)"}, {"s14", "Install PROG_NAME?"},
                      {"s20", "PROG_NAME will be installed"}, {"s15", "Please close PROG_NAME"},
                      {"s16", "PROG_NAME is installed."}, {"s17", " Start it again?"}, {"s21", "No update."},
                      {"s22", "Look for PROG_NAME"}, {"s23", " on the Internet"}, {"s24", "?"}, {"s2", "Offline."}}}};
        // INFO: version 2 with Stamp 7, which differs from the ORIGINAL's 6, a declared size equal
        // to the package's length, no confirmations, and restart and finished notice turned on, so
        // an unmodified fixture updates silently and ends with one notice.
        info = {{"NewSetup",
                 {{"VersionNew", "2"}, {"Stamp", "7"}, {"DownloadURL_UPDATE", kServer}, {"NameOfUpdateFile", "product"},
                  {"SizeOfUpdateFile", std::to_string(Package().size())}, {"ProgramName", "New Product"},
                  {"RunningProcess", "<TargetDir>prog.exe"}, {"ShutDownMethod", "Using WM_CLOSE"},
                  {"RequestConfirmationBeforeDownload", "0"}, {"RequestConfirmationBeforeInstall", "0"},
                  {"RestartProcess", "1"}, {"InformFinish", "1"}}}};
    }
    static std::string Package(const std::string& token = kToken) { return "PKG:" + token; }
    // Writes the ORIGINAL file and serves the INFO file and the package.
    void Serve()
    {
        // Serializes the maps at the time of the call, so later edits to original or info take
        // effect only at the next Serve or Probed.
        host.files[kOriginal] = IniFile(original);
        host.served[kServer + "/product.info"] = IniFile(info);
        host.served[kServer + "/product"] = Package();
    }
    // Serves everything and downloads the INFO file, as a probe would.
    void Probed()
    {
        Serve();
        // With the INFO file already on disk, readiness and update calls can run without a probe
        // downloading it first.
        host.files[kInfo] = IniFile(info);
    }
    // "(none)" marks a key that is missing, which no test expects.
    std::string OriginalKey(const std::string& key) { return host.Read(kOriginal, "OriginalSetup", key, "(none)"); }
    // One " ShotTimeStatus=" console line is written per timing decision, so this counts decisions
    // over the shared host's console, including those of other agents on it.
    int Decisions() const
    {
        int count = 0;
        for (const std::string& line : host.console)
            count += line.compare(0, 16, " ShotTimeStatus=") == 0;
        return count;
    }

    IniText original, info;
    FakeHost host;
    TAuConfig config{host, kDir, "product.info"};
    // The agent gets the source, the INFO name, its program, the token and the name the tests
    // treat as its running copy, and kDir as its folder.
    TAutoUpdateAgent agent{host, config, {kServer, "product.info", "Agent.exe", kToken, "X_Agent.exe"}, kDir};
};

// ---- the cycle ----

TEST_F(Agent, FirstDecisionOnTheFourthTickOrTheFirstWithSleepZero)
{
    // Interval -1 keeps timed probes off, so the ticks only exercise the counter: the first three
    // decide nothing and leave timerCount at 0, the fourth makes the first decision.
    original["OriginalSetup"]["ProbeSecondsInterval"] = "-1";
    Serve();
    for (int i = 1; i <= 3; ++i)
        agent.AutoUpdateTick();
    EXPECT_EQ(Decisions(), 0);
    EXPECT_EQ(agent.State().timerCount, 0);
    agent.AutoUpdateTick();
    EXPECT_EQ(Decisions(), 1);

    // A second agent on the same host: with its counter at 0 its first tick decides, and the total
    // counted on the shared console becomes 2.
    TAutoUpdateAgent slept{host, config, {kServer, "product.info", "Agent.exe", kToken, "X_Agent.exe"}, kDir};
    slept.State().timerCount = 0;   // /SleepX=0
    slept.AutoUpdateTick();
    EXPECT_EQ(Decisions(), 2);
}

// Expected results: 0 no probe, 1 a probe now, 2 the one-shot probe of interval 0; sinceLast is
// subtracted from kNow to give the stored last-probe time.
TEST_F(Agent, ShotTimeStatus)
{
    struct Case {
        const char* what;
        const char* interval;
        int64_t sinceLast;
        bool testMode, force, autoProbe;
        int expected;
    } cases[] = {
        {"due at equality", "3600", 3600, false, false, true, 1},
        {"a second early", "3600", 3599, false, false, true, 0},
        {"interval 0: one-shot", "0", 0, false, false, true, 2},
        {"-1 never probes", "-1", 1000000, false, false, true, 0},
        {"-1 with check-now", "-1", 0, false, true, true, 1},
        {"after the one-shot", "0", 1000, false, false, false, 0},
        {"after the one-shot, check-now", "0", 1000, false, true, false, 1},
        {"test mode: 5 s", "3600", 5, true, false, true, 1},
        {"test mode: 4 s", "3600", 4, true, false, true, 0},
        {"stored seconds at the end of the range", "3600", 0, false, false, true, 0},
    };
    for (const Case& c : cases) {
        original["OriginalSetup"]["ProbeSecondsInterval"] = c.interval;
        // The case named for the range stores the largest int64 as the last probe, which must
        // yield 0, not a due probe.
        original["OriginalSetup"]["ProbeSecondsLast"] =
            std::string(c.what).find("range") != std::string::npos ? "9223372036854775807" : std::to_string(kNow - c.sinceLast);
        Serve();
        AgentState& s = agent.State();
        s.testMode = c.testMode;
        s.forceProbe = c.force;
        s.autoProbe = c.autoProbe;
        EXPECT_EQ(agent.ShotTimeStatus(), c.expected) << c.what;
        // Whatever the outcome, a forced probe is used up by one decision.
        EXPECT_FALSE(s.forceProbe) << c.what;
    }
}

// console[0] is the counter line and console[1] the decision; after the one-shot, autoProbe is off
// and a day-long gap alone triggers nothing.
TEST_F(Agent, OneShotProbeThenOnlyOnCheckNow)
{
    original["OriginalSetup"]["ProbeSecondsInterval"] = "0";
    info["NewSetup"]["VersionNew"] = "1";   // nothing newer: every probe stops at state 3
    Serve();
    agent.State().timerCount = 0;
    agent.AutoUpdateTick();
    EXPECT_EQ(host.console[1], " ShotTimeStatus=2");
    EXPECT_FALSE(agent.State().autoProbe);
    host.now += 100000;
    agent.AutoUpdateTick();
    EXPECT_EQ(host.console.back(), " ShotTimeStatus=0");
    // A check-now request (force probe, counter at least 1) probes once more.
    agent.State().forceProbe = true;
    agent.AutoUpdateTick();
    EXPECT_NE(std::find(host.console.begin(), host.console.end(), " ShotTimeStatus=1"), host.console.end());
}

// The test-mode values sit under kTestModeKey; TestModeDate must be the date of host.now in this
// form, and the day before or TestMode 0 turns the mode off.
TEST_F(Agent, TestModeNeedsTodaysDate)
{
    Serve();
    const std::string key = std::string(kTestModeKey) + "|";
    host.registry[key + "TestMode"] = "1";
    host.registry[key + "TestModeURL"] = "C:\\test source";
    host.registry[key + "TestModeDate"] = "31-JUL-2023";
    EXPECT_TRUE(agent.CheckTestMode(true));
    EXPECT_EQ(agent.State().testUrl, "C:\\test source");
    host.registry[key + "TestModeDate"] = "30-JUL-2023";
    EXPECT_FALSE(agent.CheckTestMode(true));
    host.registry[key + "TestModeDate"] = "31-JUL-2023";
    host.registry[key + "TestMode"] = "0";
    EXPECT_FALSE(agent.CheckTestMode(true));
    // Unforced, the registry is read again only 30 s after the last call.
    host.registry[key + "TestMode"] = "1";
    // Exactly 30000 ms on, the unforced call still gives the earlier result; one millisecond more
    // and the registry is read again.
    host.tick += 30000;
    EXPECT_FALSE(agent.CheckTestMode(false));
    host.tick += 30001;
    EXPECT_TRUE(agent.CheckTestMode(false));
}

// Each setup breaks one condition, numbered as the state it produces; only state 6 returns true,
// and every outcome is logged as "GetOkToPerformAU = state - reason".
TEST_F(Agent, ReadinessStatesAndReasons)
{
    struct Case {
        std::function<void(Agent&)> setup;
        bool downloadOk;
        int state;
        const char* reason;
    } cases[] = {
        {[](Agent&) {}, false, 0, "Error downloading .INFO file"},
        {[](Agent& t) { t.original["OriginalSetup"]["VersionOriginal"] = "0"; }, true, 1, "Error reading .ORIGINAL file"},
        {[](Agent& t) { t.original["OriginalSetup"]["Stamp"] = "7"; }, true, 2, "Too early for retesting"},
        {[](Agent& t) { t.info["NewSetup"]["VersionNew"] = "1"; }, true, 3, "New version is not higher then old version"},
        {[](Agent& t) { t.info["NewSetup"]["ValidVersions"] = "11,21"; }, true, 4, "\"Valid for version\" mismatch"},
        {[](Agent& t) { t.info["NewSetup"]["SizeOfUpdateFile"] = "5000"; }, true, 5, "Download file size error"},
        {[](Agent&) {}, true, 6, "OK"},
    };
    for (const Case& c : cases) {
        Agent& t = *this;
        // The setups change the fixture's maps, so copies are restored after each case to keep the
        // cases independent.
        const IniText keepOriginal = original, keepInfo = info;
        c.setup(t);
        Probed();
        int state = -1;
        std::string reason;
        EXPECT_EQ(agent.GetOkToPerformAU(c.downloadOk, state, reason), c.state == 6);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(host.Logged("GetOkToPerformAU = " + std::to_string(c.state) + " - " + c.reason));
        original = keepOriginal;
        info = keepInfo;
    }
}

// An unchanged Stamp (7 on both sides) stops at state 2 unless a re-ask is due or the check is
// interactive.
TEST_F(Agent, UnchangedStampPassesOnlyWhenReAskIsDueOrTheUserAsks)
{
    original["OriginalSetup"]["Stamp"] = "7";
    original["OriginalSetup"]["ReAskSecondsInterval"] = "600";
    original["OriginalSetup"]["ReAskSecondsLast"] = std::to_string(kNow - 600);
    Probed();
    int state = 0;
    std::string reason;
    // Due only strictly after the interval: 600 s after the last re-ask is not enough, 601 s is.
    EXPECT_FALSE(agent.IsReAskDue()) << "equality is not due";
    agent.GetOkToPerformAU(true, state, reason);
    EXPECT_EQ(state, 2);
    host.now += 1;
    EXPECT_TRUE(agent.IsReAskDue());
    original["OriginalSetup"]["ReAskSecondsInterval"] = "0";
    Probed();
    EXPECT_FALSE(agent.IsReAskDue()) << "interval 0 never re-asks";
    // An interactive check passes the unchanged Stamp whatever the re-ask timing.
    agent.State().interactive = 1;
    agent.GetOkToPerformAU(true, state, reason);
    EXPECT_EQ(state, 6);
}

TEST_F(Agent, ValidVersionsAndSizeTolerance)
{
    struct Versions {
        const char* valid;
        const char* original;
        bool passes;
    } versions[] = {{"3,4", "4", true}, {"3,4", "34", false}, {"3,4", "3", true}, {"", "34", true}, {"4", "4", true}};
    for (const Versions& v : versions) {
        info["NewSetup"]["ValidVersions"] = v.valid;
        original["OriginalSetup"]["VersionOriginal"] = v.original;
        Probed();
        EXPECT_EQ(agent.IsValidForVersion(), v.passes) << v.valid << " with " << v.original;
    }
    struct Size {
        size_t actual;
        bool passes;
    } sizes[] = {{1099, true}, {901, true}, {1100, false}, {900, false}};
    info["NewSetup"]["SizeOfUpdateFile"] = "1000";
    Probed();
    for (const Size& s : sizes) {
        host.served[kServer + "/product"] = std::string(s.actual, 'x');
        EXPECT_EQ(agent.CheckDownloadSize(kServer, "product", ""), s.passes) << s.actual;
    }
    EXPECT_TRUE(host.Logged("  URL=" + kServer + "/product"));
    // The last measured size is logged, here the 900-byte case.
    EXPECT_TRUE(host.Logged("  HttpSize=900"));
    // A folder source is measured on disk; a file found nowhere counts as -1.
    host.files["D:\\updates\\product"] = std::string(1050, 'x');
    EXPECT_TRUE(agent.CheckDownloadSize("D:\\updates", "..\\product", ""));
    host.connected = false;
    // Offline, the served package cannot be measured and counts as -1.
    EXPECT_FALSE(agent.CheckDownloadSize(kServer, "product", ""));
    EXPECT_TRUE(host.Logged("  HttpSize=-1"));
}

TEST_F(Agent, OverrideListAsksBeforeEveryProbeAndNeverBeforeDownload)
{
    info["NewSetup"]["RequestConfirmationBeforeDownload"] = "1";
    Serve();
    // With this list the agent asks before each probe and not before the download, though the INFO
    // file requests a download confirmation.
    agent.State().overrides.FromText("|1|0|255|255|255|255|255|255|");
    agent.State().timerCount = 0;
    // The first probe question is declined; the queue is then empty, so the next question an hour
    // later is answered Yes.
    host.answers = {false};
    agent.AutoUpdateTick();
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0], "confirm 1 Confirm: Look for Old Product on the Internet?");
    EXPECT_FALSE(host.Has("get ")) << "No: no probe";
    host.now += 3600;
    agent.AutoUpdateTick();
    EXPECT_TRUE(host.Has("extract ")) << "Yes: probe, download and install without the download question";
    EXPECT_EQ(host.Boxes().size(), 3u);   // the second question, then the finished notice
    // The restarted agent takes the list over.
    EXPECT_TRUE(host.Has("exec hidden \"" + kDir + "Agent.exe\" /_ZZ=99 /WAIT=10 /TRANSIENT=|1|0|255|255|255|255|255|255|"));
}

// A test-mode source on a drive gives the question without " on the Internet" and with a note
// appended.
TEST_F(Agent, AskBeforeProbeDropsDriveSourcesAndNotesTestMode)
{
    Serve();
    const std::string key = std::string(kTestModeKey) + "|";
    host.registry[key + "TestMode"] = "1";
    host.registry[key + "TestModeDate"] = "31-JUL-2023";
    host.registry[key + "TestModeURL"] = "C:\\test";
    int status = 1;
    agent.AskBeforeProbe(status);
    EXPECT_EQ(host.Boxes().back(), "confirm 1 Confirm: Look for Old Product?<P><P><T><B>PLEASE NOTE</B> - You are now "
                                   "running in <B>Test Mode</B>!");
    // A date other than the clock's turns test mode off, bringing back the usual question, and a
    // No sets status to 0.
    host.registry[key + "TestModeDate"] = "01-AUG-2023";
    host.answers = {false};
    agent.AskBeforeProbe(status);
    EXPECT_EQ(host.Boxes().back(), "confirm 1 Confirm: Look for Old Product on the Internet?");
    EXPECT_EQ(status, 0);
}

TEST_F(Agent, NestedTicksDuringADownloadDoNothing)
{
    Serve();
    agent.State().timerCount = 0;
    int nested = 0;
    // The nested tick runs during each download and must return at once: the counter stays 1 and
    // busy stays set.
    host.duringDownload = [&] {
        ++nested;
        agent.AutoUpdateTick();
        EXPECT_EQ(agent.State().timerCount, 1);
        EXPECT_TRUE(agent.State().busy);
    };
    agent.AutoUpdateTick();
    // One nested tick per download, INFO and package; afterwards busy is cleared and phase back to
    // 0.
    EXPECT_EQ(nested, 2);   // INFO and UPDATE
    EXPECT_EQ(Decisions(), 1);
    EXPECT_FALSE(agent.State().busy);
    EXPECT_EQ(agent.State().phase, 0);
}

TEST_F(Agent, PhasesAndNotificationsOfAnUpdate)
{
    Serve();
    std::vector<int> phases;
    // Phase 1 while the INFO file downloads, 2 while the package does.
    host.duringDownload = [&] { phases.push_back(agent.State().phase); };
    agent.PerformShot();
    EXPECT_EQ(phases, (std::vector<int>{1, 2}));
    std::vector<std::string> notes;
    for (const std::string& e : host.events)
        if (e.compare(0, 7, "notify ") == 0)
            notes.push_back(e.substr(7));
    // Each notification code comes as a pair, value 1 then value 2.
    EXPECT_EQ(notes, (std::vector<std::string>{"40,1", "40,2", "41,1", "41,2", "42,1", "42,2"}));
    // A successful install records the new version and Stamp, this probe's time in seconds and
    // readable form, and the re-ask time.
    EXPECT_EQ(OriginalKey("VersionOriginal"), "2");
    EXPECT_EQ(OriginalKey("Stamp"), "7");
    EXPECT_EQ(OriginalKey("ProbeSecondsLast"), std::to_string(kNow));
    EXPECT_EQ(OriginalKey("__ProbeSecondsLast"), "31-JUL-2023 21:20:00");
    EXPECT_EQ(OriginalKey("ReAskSecondsLast"), std::to_string(kNow));
    // The package is extracted from the agent folder and run in the foreground with the INFO
    // file's path, then deleted, and the agent starts itself again hidden before destroying its
    // window.
    EXPECT_TRUE(host.Has("extract " + kDir + "product|Agent.exe|fg|/OriginalInfoFile=\"" + kInfo + "\""));
    EXPECT_FALSE(host.FileExists(kDir + "product"));
    EXPECT_TRUE(host.Has("exec hidden \"" + kDir + "Agent.exe\" /_ZZ=99 /WAIT=10 /TRANSIENT=|255|255|255|255|255|255|255|255|"));
    EXPECT_TRUE(host.Has("destroy"));
}

TEST_F(Agent, ExitCountdown)
{
    original["OriginalSetup"]["ProbeSecondsInterval"] = "-1";
    Serve();
    // The countdown drops once per tick; at 2 the third tick posts quit and leaves it at -1, and
    // with probes off nothing else happens.
    agent.State().exitCountdown = 2;
    agent.AutoUpdateTick();
    agent.AutoUpdateTick();
    EXPECT_FALSE(host.Has("quit"));
    agent.AutoUpdateTick();
    EXPECT_EQ(host.events, (std::vector<std::string>{"quit"}));
    EXPECT_EQ(agent.State().exitCountdown, -1);
    // A running countdown keeps a successful update from restarting the agent.
    agent.State().exitCountdown = 1;
    agent.ReStartAutoUpdateExe();
    EXPECT_FALSE(host.Has("exec "));
    agent.State().exitCountdown = 0;
    agent.ReStartAutoUpdateExe();
    EXPECT_TRUE(host.Has("exec "));
}

TEST_F(Agent, InteractiveCheckSkipsQuestionsAndShowsTheFinishedNotice)
{
    original["OriginalSetup"]["Stamp"] = "7";   // an unchanged Stamp would stop a timed probe
    info["NewSetup"]["RequestConfirmationBeforeDownload"] = "1";
    info["NewSetup"]["RequestConfirmationBeforeInstall"] = "1";
    info["NewSetup"]["InformFinish"] = "0";
    host.running = {"C:\\Product\\prog.exe"};
    Serve();
    // A forced interactive check starts the counter over at 1 and clears interactive.
    agent.State().timerCount = 57;
    agent.State().interactive = 2;
    agent.State().forceProbe = true;
    host.answers = {true, true};
    agent.AutoUpdateTick();
    EXPECT_EQ(host.console[0], " AutoUpdateTimerCount=1") << "the counter starts over";
    EXPECT_EQ(agent.State().interactive, 0);
    // Only the probe question and the restart question remain: the download and install
    // confirmations are skipped, and the restart is offered though InformFinish is 0.
    EXPECT_EQ(host.Boxes(), (std::vector<std::string>{
                                "confirm 1 Confirm: Look for Old Product on the Internet?",
                                "confirm 1 Confirm: New Product is installed. Start it again?"}));
    EXPECT_TRUE(host.Has("exec shown \"C:\\Product\\prog.exe\""));
    EXPECT_TRUE(host.Has("hide"));
}

TEST_F(Agent, InteractiveCheckReportsWhyNothingHappened)
{
    info["NewSetup"]["VersionNew"] = "1";
    Serve();
    agent.State().interactive = 1;
    // With diagnostics on, the interactive answer appends the state number and reason to the usual
    // text.
    host.diagnostics = true;
    agent.PerformShot();
    EXPECT_EQ(host.Boxes().back(), "attention 1 Attention: No update.<P><P>(3 - New version is not higher then old version)   ");
    host.events.clear();
    host.connected = false;
    agent.PerformShot();
    // Offline, the error box carries the host's own error text.
    EXPECT_EQ(host.Boxes().back(), "error 0 Error: Offline.<P><P>no route");
    // A timed probe reports nothing.
    host.events.clear();
    agent.State().interactive = 0;
    agent.PerformShot();
    EXPECT_TRUE(host.Boxes().empty());
}

// ---- the update action ----

TEST_F(Agent, QuestionsAskedOrSkipped)
{
    struct Case {
        const char* confirmDownload;
        const char* confirmInstall;
        const char* forcedDownload;
        const char* forcedInstall;
        // Expected boxes in order; the suffix of the download question depends on whether an
        // install question follows, and the forced variants turn questions into attention boxes.
        std::vector<std::string> boxes;
    } cases[] = {
        {"0", "0", "0", "0", {"attention 1 Attention: New Product is installed."}},
        {"1", "0", "0", "0",
         {"confirm 0 Confirm: Get New Product?(download only)", "attention 1 Attention: New Product is installed."}},
        {"1", "1", "0", "0",
         {"confirm 0 Confirm: Get New Product?(then install)", "confirm 0 Confirm: Install New Product?",
          "attention 1 Attention: New Product is installed."}},
        {"0", "1", "0", "0", {"confirm 0 Confirm: Install New Product?", "attention 1 Attention: New Product is installed."}},
        // Forced notices: Close disabled (mode 2), and the update goes on whatever the answer.
        {"1", "1", "1", "1",
         {"attention 2 Attention: Get New Product?(forced, then install)",
          "attention 2 Attention: New Product will be installed", "attention 1 Attention: New Product is installed."}},
        {"1", "0", "1", "0",
         {"attention 2 Attention: Get New Product?(forced download only)", "attention 1 Attention: New Product is installed."}},
    };
    for (const Case& c : cases) {
        info["NewSetup"]["RequestConfirmationBeforeDownload"] = c.confirmDownload;
        info["NewSetup"]["RequestConfirmationBeforeInstall"] = c.confirmInstall;
        info["NewSetup"]["RequestConfirmationBeforeDownloadForce"] = c.forcedDownload;
        info["NewSetup"]["RequestConfirmationBeforeInstallForce"] = c.forcedInstall;
        Probed();
        // Probed rewrites the ORIGINAL at version 1, so each case starts from the same installed
        // version.
        host.events.clear();
        EXPECT_TRUE(agent.PerformAutoUpdate()) << c.confirmDownload << c.confirmInstall << c.forcedDownload;
        EXPECT_EQ(host.Boxes(), c.boxes) << c.confirmDownload << c.confirmInstall << c.forcedDownload;
    }
}

TEST_F(Agent, DeclinesRecordNothing)
{
    info["NewSetup"]["RequestConfirmationBeforeDownload"] = "1";
    info["NewSetup"]["RequestConfirmationBeforeInstall"] = "1";
    for (int declined = 0; declined < 2; ++declined) {
        Probed();
        host.events.clear();
        // Case 0 says No to the download; case 1 says Yes to it and No to the install, so the
        // package arrives but is never extracted, and neither records a version.
        host.answers = {declined != 0, false};
        EXPECT_FALSE(agent.PerformAutoUpdate());
        EXPECT_EQ(host.Has("get "), declined == 1) << declined;
        EXPECT_FALSE(host.Has("extract ")) << declined;
        EXPECT_EQ(OriginalKey("VersionOriginal"), "1") << declined;
    }
}

TEST_F(Agent, FailedSetupKeepsTheVersionButDeletesThePackage)
{
    Serve();
    host.running = {"C:\\Product\\prog.exe"};
    // A failing setup leaves the recorded version at 1, removes the package, shows no finished
    // notice and leaves the agent running as it is.
    host.extractResult = false;
    agent.PerformShot();
    EXPECT_TRUE(host.Has("extract "));
    EXPECT_EQ(OriginalKey("VersionOriginal"), "1");
    EXPECT_TRUE(host.Has("delete " + kDir + "product"));
    EXPECT_TRUE(host.Boxes().empty()) << "no finished notice";
    EXPECT_FALSE(host.Has("destroy")) << "the agent does not restart itself";
    EXPECT_FALSE(host.Has("exec hidden"));
    // The program it closed is started again all the same.
    EXPECT_TRUE(host.Has("exec shown \"C:\\Product\\prog.exe\""));
}

TEST_F(Agent, ProgramRestartedOnlyWhenItRanAndStopped)
{
    struct Case {
        bool runningBefore, stops;
        const char* restartProcess;
        const char* method;
        bool restarted;
    } cases[] = {
        {true, true, "1", "Using WM_CLOSE", true},
        {false, true, "1", "Using WM_CLOSE", false},
        {true, false, "1", "Using WM_CLOSE", false},
        {true, true, "0", "Using WM_CLOSE", false},
        {true, true, "1", "Using WM_QUIT", true},
        {true, false, "1", "Using Terminate Process", true},
        {true, true, "1", "Don't Shut Down", false},
        {true, true, "1", "", false},
    };
    const std::string program = "C:\\Product\\prog.exe";
    for (const Case& c : cases) {
        info["NewSetup"]["RestartProcess"] = c.restartProcess;
        info["NewSetup"]["ShutDownMethod"] = c.method;
        info["NewSetup"]["InformFinish"] = "0";
        Probed();
        host.events.clear();
        host.running.clear();
        host.stubborn.clear();
        if (c.runningBefore)
            host.running.insert(program);
        if (!c.stops)
            host.stubborn.insert(program);
        agent.PerformAutoUpdate();
        EXPECT_EQ(host.Has("exec shown \"" + program + "\""), c.restarted) << c.method << " " << c.runningBefore << c.stops;
        // Every method but "Don't Shut Down" waits up to a second for the program.
        EXPECT_EQ(host.Has("wait " + program + " 1000"), std::string(c.method) != "Don't Shut Down") << c.method;
    }
}

TEST_F(Agent, MessageBoxShutDownRepeatsWhileTheProgramRuns)
{
    info["NewSetup"]["ShutDownMethod"] = "Issue a Message Box";
    info["NewSetup"]["InformFinish"] = "0";
    Probed();
    host.running = {"C:\\Product\\prog.exe"};
    // The program is closed only after the third box, so the box is shown three times; PROG_NAME
    // here is the program's file name, not ProgramName.
    host.boxesUntilClosed = 3;
    agent.PerformAutoUpdate();
    EXPECT_EQ(host.Boxes(), std::vector<std::string>(3, "attention 0 Attention: Please close prog.exe"));
    EXPECT_TRUE(host.Has("exec shown \"C:\\Product\\prog.exe\""));
}

TEST_F(Agent, UpdateFileNameStaysInTheAgentFolder)
{
    // The folder part is dropped: the package is stored, run and deleted in the agent folder, and
    // the same name one level up stays untouched, as do the ORIGINAL and INFO files.
    info["NewSetup"]["NameOfUpdateFile"] = "..\\product";
    Probed();
    host.files["C:\\Program Files\\product"] = "outside";
    EXPECT_TRUE(agent.PerformAutoUpdate());
    EXPECT_TRUE(host.Has("get " + kServer + "/product > " + kDir + "product"));
    EXPECT_TRUE(host.Has("extract " + kDir + "product|"));
    EXPECT_TRUE(host.Has("delete " + kDir + "product"));
    EXPECT_EQ(host.files["C:\\Program Files\\product"], "outside");
    EXPECT_TRUE(host.FileExists(kOriginal));
    EXPECT_TRUE(host.FileExists(kInfo));
    // A name that is no file at all is refused before anything is stored.
    info["NewSetup"]["NameOfUpdateFile"] = "..";
    Probed();
    host.events.clear();
    EXPECT_FALSE(agent.PerformAutoUpdate());
    EXPECT_FALSE(host.Has("get "));
    EXPECT_FALSE(host.Has("extract "));
}

TEST_F(Agent, NamesWindowsStoresOtherwiseAreRefusedBeforeAnythingHappens)
{
    // Devices, and names whose trailing dot or blank Windows drops: what would be stored, run
    // and deleted is not the file the INFO file names.
    for (const std::string name : {"COM1", "nul.txt", "LPT1.exe", "aux", "setup.exe."}) {
        // Each name runs through the update and then through the inform action; both refuse it
        // before any download, box or change to a file of that name.
        info["General"]["AutoInform"] = "0";
        info["NewSetup"]["NameOfUpdateFile"] = name;
        info["AutoInform"]["NameOfInformFile"] = name;
        Probed();
        host.served[kServer + "/" + name] = Package();
        host.files[kDir + name] = "left alone";
        host.events.clear();
        host.log.clear();
        EXPECT_FALSE(agent.PerformAutoUpdate()) << name;
        info["General"]["AutoInform"] = "1";
        Probed();
        EXPECT_FALSE(agent.PerformAutoInform()) << name;
        EXPECT_FALSE(host.Has("get ")) << name;
        EXPECT_FALSE(host.Has("extract ")) << name;
        EXPECT_FALSE(host.Has("delete ")) << name;
        EXPECT_TRUE(host.Boxes().empty()) << name;
        EXPECT_EQ(host.files[kDir + name], "left alone") << name;
        // One log line per refused action, two in all.
        EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "ERROR: Bad file name: " + name), 2) << name;
    }
    // A trailing blank survives an INI value only in quotes, which the profile functions strip.
    std::string error;
    // Checked at DownloadFileAU directly, since an INI value loses a trailing blank.
    EXPECT_FALSE(agent.DownloadFileAU(kServer, "setup.exe ", kUpdateDownload, error));
    EXPECT_EQ(error, "Bad file name: setup.exe ");
    // Nor is such a name looked up in a folder source to measure it.
    info["General"]["AutoInform"] = "0";
    info["NewSetup"]["SizeOfUpdateFile"] = "1000";
    Probed();
    host.connected = false;
    host.files["D:\\updates\\COM1"] = std::string(1000, 'x');
    EXPECT_FALSE(agent.CheckDownloadSize("D:\\updates", "COM1", ""));
    EXPECT_TRUE(host.Logged("  HttpSize=-1"));
}

// ---- names of the agent's own files ----

// The agent beside the files it keeps, each with content of its own.
class UpdateNames : public Agent {
public:
    using Files = std::map<std::string, std::string>;
    // A snapshot of the agent's own files, "(missing)" for any absent, so tests can tell whether
    // an action touched them.
    Files OwnFiles()
    {
        Files own;
        for (const char* name : {"product.info", "product.original", "Agent.exe", "X_Agent.exe", "X_Agent.log"})
            own[kDir + name] = host.files.count(kDir + name) ? host.files[kDir + name] : "(missing)";
        return own;
    }
    void KeepOwnFiles()
    {
        host.files[kDir + "Agent.exe"] = "the plain agent";
        host.files[kDir + "X_Agent.exe"] = "the running copy";
        host.files[kDir + "X_Agent.log"] = "the debug log";
    }
};

TEST_F(UpdateNames, OwnFilesAreRefusedInAnyCaseOtherNamesPass)
{
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {
        {"PRODUCT.ORIGINAL", true}, {"product.original", true}, {"Product.Info", true},
        {"agent.EXE", true},        {"Agent.exe", true},        {"x_agent.exe", true},
        {"X_AGENT.LOG", true},      {"x_Agent.Log", true},      {"PRODUC~1.ORI", true},   // the ORIGINAL's short name
        {"product.exe", false},     {"product.original.bak", false}, {"Xagent.exe", false},
        {"agent.exe.txt", false},   {"X_Agent.log.1", false},   {"original", false},
        {"X_product.info", false},
    };
    // StoredName maps this short name to the ORIGINAL, so the agent refuses it for what Windows
    // would store.
    host.shortNames[kDir + "PRODUC~1.ORI"] = "product.original";
    for (const Case& c : cases) {
        const std::string name = c.name;
        info["General"]["AutoInform"] = "0";
        info["NewSetup"]["NameOfUpdateFile"] = name;
        Probed();
        KeepOwnFiles();
        host.served[kServer + "/" + name] = Package();
        const Files before = OwnFiles();
        host.events.clear();
        host.log.clear();
        const bool installed = agent.PerformAutoUpdate();
        if (!c.refused) {
            // Only the installed version is recorded.
            Files after = OwnFiles(), expected = before;
            after.erase(kOriginal);
            expected.erase(kOriginal);
            EXPECT_EQ(after, expected) << name;
            EXPECT_EQ(OriginalKey("VersionOriginal"), "2") << name;
            EXPECT_TRUE(installed) << name;
            EXPECT_TRUE(host.Has("get " + kServer + "/" + name + " > " + kDir + name)) << name;
            EXPECT_TRUE(host.Has("extract " + kDir + name + "|")) << name;
            EXPECT_TRUE(host.Has("delete " + kDir + name)) << name;
            continue;
        }
        EXPECT_FALSE(installed) << name;
        EXPECT_EQ(OwnFiles(), before) << name;
        // The INFORM file of an auto-inform goes the same way.
        info["General"]["AutoInform"] = "1";
        info["AutoInform"]["NameOfInformFile"] = name;
        Probed();
        KeepOwnFiles();
        const Files beforeInform = OwnFiles();
        EXPECT_FALSE(agent.PerformAutoInform()) << name;
        EXPECT_EQ(OwnFiles(), beforeInform) << name;
        EXPECT_FALSE(host.Has("get ")) << name;
        EXPECT_FALSE(host.Has("extract ")) << name;
        EXPECT_FALSE(host.Has("delete ")) << name;
        EXPECT_TRUE(host.Boxes().empty()) << name;
        EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "ERROR: Bad file name: " + name), 2) << name;
    }
}

TEST_F(UpdateNames, AnAgentOfOtherNamesGuardsItsOwn)
{
    // No fixed names: what the agent keeps follows its descriptor and its program.
    TAuConfig toolConfig{host, kDir, "tool.ini"};
    // Its guarded names follow from "tool.ini" and "Updater.exe": the matching ORIGINAL, the INFO
    // file, the program, its running copy and that copy's log, while the first agent's names pass.
    TAutoUpdateAgent tool{host, toolConfig, {kServer, "tool.ini", "Updater.exe", kToken, "X_Updater.exe"}, kDir};
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {
        {"TOOL.ORIGINAL", true}, {"Tool.INI", true},          {"updater.EXE", true},
        {"X_UPDATER.exe", true}, {"x_updater.log", true},     {"Agent.exe", false},
        {"product.original", false}, {"X_Agent.log", false},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        host.served[kServer + "/" + name] = Package();
        host.events.clear();
        std::string error;
        EXPECT_EQ(tool.DownloadFileAU(kServer, name, kUpdateDownload, error), !c.refused) << name;
        EXPECT_EQ(host.Has("get "), !c.refused) << name;
        EXPECT_EQ(error, c.refused ? "Bad file name: " + name : "") << name;
        // The downloaded file is removed so the next case starts without it.
        host.files.erase(kDir + name);
    }
}

TEST_F(UpdateNames, InfoDownloadLandsOnlyOnTheInfoFile)
{
    Serve();
    EXPECT_TRUE(agent.JustDownloadInfoFile());
    EXPECT_EQ(host.files[kInfo], IniFile(info));
    // A descriptor whose INFO name is the ORIGINAL file's would overwrite the installed
    // version on every probe.
    TAuConfig sameConfig{host, kDir, "product.original"};
    // A descriptor whose INFO name equals the ORIGINAL's is refused the INFO download, leaving the
    // ORIGINAL as it was.
    TAutoUpdateAgent same{host, sameConfig, {kServer, "product.original", "Agent.exe", kToken, "X_Agent.exe"}, kDir};
    host.served[kServer + "/product.original"] = IniFile(info);
    const std::string before = host.files[kOriginal];
    host.events.clear();
    std::string error;
    EXPECT_FALSE(same.DownloadFileAU(kServer, kOriginal, kInfoDownload, error));
    EXPECT_EQ(error, "Bad file name: " + kOriginal);
    EXPECT_FALSE(host.Has("get "));
    EXPECT_EQ(host.files[kOriginal], before);
}

TEST_F(Agent, TokenMismatchAndErrorPages)
{
    struct Case {
        std::string body;
        std::string box;
    } cases[] = {
        {Package("T-0815"), "error 0 Error: Bad Secret Token!"},
        {"<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD></HTML>",
         "error 0 Error: <B>404 File Not Found...</B><P><P>URL:  " + kServer +
             "/product.<P><P>Please make sure the file is available and access is allowed to this file."},
    };
    for (const Case& c : cases) {
        Probed();
        host.served[kServer + "/product"] = c.body;
        host.events.clear();
        EXPECT_FALSE(agent.PerformAutoUpdate());
        EXPECT_EQ(host.Boxes(), std::vector<std::string>{c.box});
        EXPECT_FALSE(host.FileExists(kDir + "product"));
        EXPECT_FALSE(host.Has("extract "));
        EXPECT_EQ(OriginalKey("VersionOriginal"), "1");
        // The first 15 characters are "error 0 Error: ", so the log holds the box text after
        // "ERROR: ".
        EXPECT_TRUE(host.Logged("ERROR: " + c.box.substr(15)));
    }
}

TEST_F(Agent, FolderSourceIsCheckedWhereItIsStored)
{
    // A folder source is read where it lies: no download event, and the package is extracted from
    // the agent folder.
    info["NewSetup"]["DownloadURL_UPDATE"] = "D:\\updates";
    Probed();
    host.files["D:\\updates\\product"] = Package();
    EXPECT_TRUE(agent.PerformAutoUpdate());
    EXPECT_TRUE(host.Has("extract " + kDir + "product|"));
    EXPECT_FALSE(host.Has("get "));
}

TEST_F(Agent, DownloadNoticesOnlyWithConfirmation)
{
    struct Case {
        const char* source;
        bool abort;
        const char* confirm;
        std::string notice;
    } cases[] = {
        {"http://127.0.0.1:8080/none", false, "1", "http://127.0.0.1:8080/none/product<P><P>Unable to Download File!"},
        {"http://127.0.0.1:8080/none", true, "1", "File Download Aborted!"},
        {"\\\\server\\share", false, "1", "\\\\server\\share/product<P><P>File not Found!"},
        {"http://127.0.0.1:8080/none", false, "0", ""},
    };
    for (const Case& c : cases) {
        info["NewSetup"]["RequestConfirmationBeforeDownload"] = c.confirm;
        Probed();
        host.events.clear();
        host.answers = {true};
        std::string error;
        host.downloadError = c.abort ? "Download Aborted" : "";
        // Setting the abort flag during the download makes the failure count as aborted rather
        // than unreachable.
        if (c.abort)
            host.duringDownload = [&] { host.aborted = true; };
        EXPECT_FALSE(agent.DownloadFileAU(c.source, "product", kUpdateDownload, error));
        host.duringDownload = nullptr;
        host.downloadError.clear();
        const std::vector<std::string> boxes = host.Boxes();
        if (c.notice.empty())
            EXPECT_TRUE(boxes.empty()) << c.source;
        else
            EXPECT_EQ(boxes, std::vector<std::string>{"attention 0 Attention: " + c.notice}) << c.source;
    }
}

TEST_F(Agent, InfoDownloadFailures)
{
    // An error page, an empty reply and a failed request: state 0; the INFO file is
    // rewritten with what arrived. A "3..." error text is not given back.
    Serve();
    std::string error;
    host.served[kServer + "/product.info"] = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD></HTML>";
    EXPECT_FALSE(agent.DownloadFileAU(kServer, kInfo, kInfoDownload, error));
    // An HTML 404 page is turned into the formatted error text.
    EXPECT_EQ(error.compare(0, 27, "<B>404 File Not Found...</B"), 0);
    host.served[kServer + "/product.info"] = "";
    EXPECT_FALSE(agent.DownloadFileAU(kServer, kInfo, kInfoDownload, error));
    EXPECT_EQ(host.files[kInfo], "");
    host.downloadError = "3 Connection reset";
    EXPECT_FALSE(agent.DownloadFileAU(kServer, kInfo, kInfoDownload, error));
    // A failure text starting with "3" is not handed back to the caller.
    EXPECT_EQ(error, "");
    host.downloadError = "Unable to open Internet Connection";
    EXPECT_FALSE(agent.DownloadFileAU(kServer, kInfo, kInfoDownload, error));
    EXPECT_EQ(error, "Unable to open Internet Connection");
    // A truncated INFO file (a short body): the probe stops at state 0.
    host.downloadError = "product.info --- Incomplete download (20 of 40 bytes)";
    agent.PerformShot();
    EXPECT_TRUE(host.Logged("GetOkToPerformAU = 0 - Error downloading .INFO file"));
    EXPECT_FALSE(host.Has("get " + kServer + "/product >"));
}

// ---- the inform action ----

TEST_F(Agent, AutoInform)
{
    info["General"]["AutoInform"] = "1";
    // The inform file's declared size, name and source come from the INFO file's AutoInform
    // section.
    info["AutoInform"] = {{"NameOfInformFile", "news.txt"}, {"SizeOfInformFile", "40"},
                          {"DownloadURL_INFORM", "http://example.invalid/get"}};
    original["AutoUpdate"]["s34"] = "";   // an empty key keeps nothing of the default
    for (const std::string& token : {kToken, std::string("T-0815")}) {
        Probed();
        host.files.erase(kInfo);
        // The inform file is built by scrambling "x", the encoded token and the text, separated by
        // '|'; the agent must unscramble it and check the token.
        host.served[kServer + "/news.txt"] =
            UnscrambleText("x|" + EncodeToken(token) + "|||Version 2 is out", ScrambleDirection::Encode, true);
        host.events.clear();
        agent.PerformShot();
        if (token == kToken) {
            // An empty s34 gives an empty caption, the button is the built-in s35, the box 360 by
            // 360, and the version is recorded though nothing is extracted.
            EXPECT_EQ(host.Boxes(), std::vector<std::string>{"inform |Download|360x360|http://example.invalid/get|Version 2 is out"});
            EXPECT_EQ(OriginalKey("VersionOriginal"), "2");
        } else {
            // A wrong token shows an error and leaves no inform file behind.
            EXPECT_EQ(host.Boxes(), std::vector<std::string>{"error 0 Error: Bad Secret Token!"});
            EXPECT_FALSE(host.FileExists(kDir + "news.txt"));
        }
        EXPECT_FALSE(host.Has("extract "));
        // Reset so the next token starts from version 1 again.
        original["OriginalSetup"]["VersionOriginal"] = "1";
    }
}

TEST_F(Agent, AgentTextsDefaults)
{
    // Without the AutoUpdate section the agent falls back to its built-in texts, and s21 has an
    // empty built-in text.
    original.erase("AutoUpdate");
    Serve();
    EXPECT_EQ(agent.AgentText("s3"), "File Download Aborted!");
    EXPECT_EQ(agent.AgentText("s34"), "New Version");
    EXPECT_EQ(agent.AgentText("s35"), "Download");
    EXPECT_EQ(agent.AgentText("s32"), "Downloading UPDATE File...");
    EXPECT_EQ(agent.AgentText("s21"), "");
}

} // namespace
