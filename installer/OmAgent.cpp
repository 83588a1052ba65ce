/*
 * Runs an auto-update agent off a timer: each AutoUpdateTick asks ShotTimeStatus whether a probe
 * is due, and PerformShot downloads the INFO file and lets GetOkToPerformAU walk checks from state
 * 0 to 6. Only state 6 leads on, either to PerformAutoInform, which shows the INFORM text, or to
 * PerformAutoUpdate, which downloads the package, shuts the target program down, runs the setup
 * and may restart the program and the agent. Windows, files, registry, network and processes are
 * reached through host_, stored settings through config_, and run state lives in state_, whose
 * busy flag keeps ticks from overlapping.
 */
#include "OmAgent.h"

#include "OmDownload.h"
#include "OmScramble.h"
#include "OmUtils.h"

#include <algorithm>
#include <limits>

namespace om {

// Indexed by the state GetOkToPerformAU reaches: state n names the check that stopped it, so 0 is
// a failed INFO download, 1 a missing original version, and 6, the only passing state, is OK; the
// seven entries match states 0 to 6.
const char* const kProbeReasons[7] = {
    "Error downloading .INFO file",
    "Error reading .ORIGINAL file",
    "Too early for retesting",
    "New version is not higher then old version",
    "\"Valid for version\" mismatch",
    "Download file size error",
    "OK",
};

namespace {

struct AgentTextDefault {
    const char* key;
    const char* text;
};
// The agent's texts with a default of their own; every other key defaults to empty.
constexpr AgentTextDefault kAgentTextDefaults[] = {
    {"s3", "File Download Aborted!"},   {"s4", "File not Found!"},
    {"s5", "Unable to Download File!"}, {"s31", "Downloading INFO File..."},
    {"s32", "Downloading UPDATE File..."}, {"s33", "Downloading INFORM File..."},
    {"s34", "New Version"},             {"s35", "Download"},
};

// Appended to the ask-before-probe question only while test mode is on.
constexpr char kTestModeNote[] = "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";

// a + b, held at the ends of the 64-bit range: stored seconds are outside input.
int64_t SaturatedSum(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // Overflow needs a and b of one sign, so the sign of b picks the end: a last time near the
    // maximum plus a positive interval stays at the maximum, and the probe is never due rather
    // than wrapping to a negative time that is always due.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

std::string TrueFalse(bool value)
{
    return value ? "TRUE" : "FALSE";
}

} // namespace

std::string AgentLogName(const std::string& programFile)
{
    // Example: a path ending in Tool.exe becomes X_Tool.exe before the extension is cut and .log
    // added; a name already starting with upper-case X_ is not prefixed twice.
    std::string name = FileNameOf(programFile);
    if (name.compare(0, 2, "X_") != 0)
        name = "X_" + name;
    return NameWithoutExt(name, false) + ".log";
}

// agentDir_ keeps a trailing backslash, so LocalFile and the download paths append file names
// directly.
TAutoUpdateAgent::TAutoUpdateAgent(AgentHost& host, TAuConfig& config, AgentDescriptor descriptor,
                                   std::string agentDir)
    : host_(host), config_(config), descriptor_(std::move(descriptor)), agentDir_(WithBackslash(agentDir))
{
}

std::string TAutoUpdateAgent::AgentText(const std::string& key) const
{
    std::string def;
    // Linear search of the table; a key not in it passes an empty default to AutoUpdateText.
    for (const AgentTextDefault& d : kAgentTextDefaults)
        if (key == d.key)
            def = d.text;
    return config_.AutoUpdateText(key, def);
}

std::string TAutoUpdateAgent::LocalFile(const std::string& name) const
{
    // Only the file part: a name from the INFO file never reaches outside the agent's folder.
    return agentDir_ + FileNameOf(name);
}

// The files the agent keeps in its folder, the INFO file first: its INFO and ORIGINAL
// files, the plain agent and its X_ copy, the running program, and the debug log.
std::vector<std::string> TAutoUpdateAgent::OwnFiles() const
{
    std::vector<std::string> own = {FileNameOf(config_.InfoPath()), FileNameOf(config_.OriginalPath())};
    const std::string agent = FileNameOf(descriptor_.agentFile), program = FileNameOf(descriptor_.programFile);
    if (!agent.empty())
        own.insert(own.end(), {agent, "X_" + agent, AgentLogName(agent)});
    if (!program.empty())
        own.insert(own.end(), {program, AgentLogName(program)});
    return own;
}

// Whether a download may land in the agent's folder under name: only as a file Windows
// stores as named, and never on a file the agent keeps (the INFO download excepted, whose
// file it is). Names compare as Windows compares them, without regard to the case of
// their letters, and by the name Windows has stored as well, which a short name hides.
bool TAutoUpdateAgent::MayStore(const std::string& name, int kind)
{
    if (!IsSafeFileName(name))
        return false;
    const std::string stored = host_.StoredName(agentDir_ + name);
    const std::vector<std::string> own = OwnFiles();
    // Index 0 is the INFO file, so only an INFO download may overwrite it.
    for (size_t i = kind == kInfoDownload ? 1 : 0; i < own.size(); ++i)
        if (SameText(name, own[i]) || SameText(stored, own[i]))
            return false;
    return true;
}

void TAutoUpdateAgent::AutoUpdateTick()
{
    AgentState& s = state_;
    // A tick that arrives while another is still running returns at once; busy is cleared only at
    // the end.
    if (s.busy)
        return;
    s.busy = true;
    // A pending justInfo request replaces all probe logic for this tick and is consumed.
    if (s.justInfo) {
        host_.Console("-------------- JustDownloadInfoFile ---------------");
        s.justInfo = false;
        JustDownloadInfoFile();
    } else {
        host_.SetBoxFont(config_.FontName(), config_.FontSize(), config_.CharSet());
        s.phase = 0;
        // interactive 2 turns into 1 here, and 1 restarts timerCount at 0, so the increment below
        // makes it 1 and the probe checks run on this tick.
        if (s.interactive == 2)
            s.interactive = 1;
        if (s.interactive == 1)
            s.timerCount = 0;
        // exitCountdown counts ticks until quit: from 2, the first tick leaves 1, the second 0,
        // and the third posts quit and leaves -1; a value of -1 never quits.
        if (s.exitCountdown == 0)
            host_.PostQuit();
        if (s.exitCountdown >= 0)
            --s.exitCountdown;
        ++s.timerCount;
        Trace(" AutoUpdateTimerCount=" + std::to_string(s.timerCount));
        // A timerCount set below zero holds the probe back until it has counted up past zero.
        if (s.timerCount > 0) {
            CheckTestMode(false);
            int status = ShotTimeStatus();
            Trace(" ShotTimeStatus=" + std::to_string(status));
            // Status 2 comes from a stored interval of 0: the probe runs this once and autoProbe
            // is switched off.
            if (status == 2)
                s.autoProbe = false;
            // AskBeforeProbe may set status to 0, which skips PerformShot.
            if (status >= 1 && (s.interactive == 1 || Override(0) == 1))
                AskBeforeProbe(status);
            if (status >= 1)
                PerformShot();
            if (s.interactive == 1)
                s.interactive = 0;
        }
    }
    s.phase = 0;
    s.busy = false;
}

int TAutoUpdateAgent::ShotTimeStatus()
{
    int result = 0;
    if (state_.autoProbe || state_.forceProbe) {
        const int64_t fileInterval = config_.ProbeSecondsInterval();
        const int64_t interval = state_.testMode ? 5 : fileInterval;
        // Example: last probe at 1000 s and interval 3600 s make it due from 4600 s on; in test
        // mode the interval is 5 s whatever the file holds.
        result = host_.NowSeconds() >= SaturatedSum(config_.ProbeSecondsLast(), interval) ? 1 : 0;
        // The checks run in order, so a stored interval of -1 overrides the due time, and
        // forceProbe overrides everything.
        if (fileInterval == 0 && result == 1)
            result = 2;
        if (fileInterval == -1)
            result = 0;
        if (state_.forceProbe)
            result = 1;
    }
    // forceProbe is consumed on every call, also when neither probe flag was set.
    state_.forceProbe = false;
    return result;
}

bool TAutoUpdateAgent::CheckTestMode(bool force)
{
    const uint32_t now = host_.TickMs();
    // Unsigned subtraction keeps the 30-second check right across a wrap of the millisecond tick;
    // lastRegRead is set on every call, so an unforced read needs 30 seconds without any call.
    if (force || now - state_.lastRegRead > 30000) {
        const std::string mode = host_.RegRead(kTestModeKey, "TestMode", "0");
        const std::string date = host_.RegRead(kTestModeKey, "TestModeDate", "");
        // Test mode holds only while TestMode is "1" and TestModeDate equals what DateText gives
        // for the current day count, so it ends once that text changes.
        state_.testMode = mode == "1" && date == DateText(double(host_.NowSeconds()) / 86400.0);
        state_.testUrl = host_.RegRead(kTestModeKey, "TestModeURL", "");
    }
    state_.lastRegRead = now;
    return state_.testMode;
}

void TAutoUpdateAgent::AskBeforeProbe(int& status)
{
    CheckTestMode(true);
    const std::string source = state_.testMode ? state_.testUrl : descriptor_.source;
    std::string s23 = AgentText("s23"), note = kTestModeNote;
    // A source shorter than two characters, or with ':' as second character like a drive letter,
    // drops the s23 part of the question.
    if (source.size() < 2 || source[1] == ':')
        s23.clear();
    if (!CheckTestMode(true))
        note.clear();
    const std::string question =
        ReplaceAll(AgentText("s22") + s23 + AgentText("s24") + note, "PROG_NAME", config_.OriginalProgramName());
    // Declining sets status to 0, so the tick performs no shot.
    if (!host_.ConfirmBox(1, question, config_.ConfirmCaption(), config_.CharSet(), config_.BtnText()))
        status = 0;
}

void TAutoUpdateAgent::PerformShot()
{
    Trace(" Fire  " + SecondsText(host_.NowSeconds()));
    CheckTestMode(true);
    state_.phase = 1;
    host_.Notify(40, 1);
    std::string error;
    const bool ok = DownloadFileAU(descriptor_.source, config_.InfoPath(), kInfoDownload, error);
    host_.Notify(40, 2);
    // Stored whatever the download gave, so a failed probe also waits a full interval before the
    // next.
    config_.SetProbeSecondsLast(host_.NowSeconds());
    int state = 0;
    std::string reason;
    const bool passed = GetOkToPerformAU(ok, state, reason);
    if (passed) {
        Trace(" ==== PerformShot-1 ====");
        config_.SetReAskSecondsLast(host_.NowSeconds());
        // The INFO stamp becomes the original stamp, so state 2 of the next check passes only when
        // the INFO file changes, a re-ask is due, or the run is interactive.
        config_.SetOriginalStamp(config_.InfoStamp());
        if (config_.AutoInform())
            PerformAutoInform();
        else if (PerformAutoUpdate())
            ReStartAutoUpdateExe();
        Trace(" ==== PerformShot-2 ====");
    }
    if (state_.interactive != 1)
        return;
    host_.Wait(1000);
    host_.ShowMainWindow(false);
    if (passed)
        return;
    std::string connectionError;
    const bool connected = host_.Connected(&connectionError);
    Trace(" TestMode=" + TrueFalse(state_.testMode));
    Trace(" InternetConnected=" + TrueFalse(connected));
    const int charset = config_.CharSet();
    const std::string buttons = config_.BtnText();
    // Failure boxes: not connected, then a download error, otherwise s21, with state and reason
    // added when developer diagnostics are on.
    if (!state_.testMode && !connected) {
        std::string message = AgentText("s2");
        if (!connectionError.empty())
            message += "<P><P>" + connectionError;
        host_.ErrorBox(0, message, config_.ErrorCaption(), charset, buttons);
    } else if (!state_.testMode && !error.empty()) {
        host_.ErrorBox(0, error, config_.ErrorCaption(), charset, buttons);
    } else {
        std::string message = AgentText("s21");
        if (host_.DeveloperDiagnostics())
            message += "<P><P>(" + std::to_string(state) + " - " + reason + ")   ";
        host_.AttentionBox(1, message, config_.AttentionCaption(), charset, buttons);
    }
}

bool TAutoUpdateAgent::GetOkToPerformAU(bool downloadOk, int& state, std::string& reason)
{
    // Each state is reached only from the one before it.
    state = 0;
    if (downloadOk) {
        state = 1;
        const int32_t versionOriginal = config_.VersionOriginal();
        if (versionOriginal > 0) {
            state = 2;
            // Example: stamps equal, no re-ask due and not interactive leave state at 2, giving
            // the reason "Too early for retesting".
            if (config_.InfoStamp() != config_.OriginalStamp() || IsReAskDue() || state_.interactive == 1) {
                state = 3;
                if (versionOriginal < config_.VersionNew()) {
                    state = 4;
                    if (IsValidForVersion()) {
                        state = 5;
                        if (CheckDownloadSize(config_.DownloadUrlUpdate(), config_.NameOfUpdateFile(),
                                              config_.NameOfInformFile()))
                            state = 6;
                    }
                }
            }
        }
    }
    reason = kProbeReasons[state];
    Trace(" GetOkToPerformAU=" + std::to_string(state));
    host_.DebugLog("GetOkToPerformAU = " + std::to_string(state) + " - " + reason);
    return state == 6;
}

bool TAutoUpdateAgent::IsReAskDue()
{
    const int64_t interval = config_.ReAskSecondsInterval();
    // An interval of 0 or less never makes a re-ask due.
    return interval > 0 && host_.NowSeconds() > SaturatedSum(config_.ReAskSecondsLast(), interval);
}

bool TAutoUpdateAgent::IsValidForVersion()
{
    const std::string valid = config_.ValidVersions();
    if (valid.empty())
        return true;
    // Both sides are wrapped in commas so only whole entries match: with "3,5,10", version 5 finds
    // ",5," but version 1 does not match inside 10.
    return ("," + valid + ",").find("," + std::to_string(config_.VersionOriginal()) + ",") != std::string::npos;
}

bool TAutoUpdateAgent::CheckDownloadSize(std::string source, const std::string& updateName,
                                         const std::string& informName)
{
    int64_t expected = config_.SizeOfUpdateFile();
    std::string name = updateName;
    // In inform mode the INFORM file and its size are checked instead of the package.
    if (config_.AutoInform()) {
        name = informName;
        expected = config_.SizeOfInformFile();
    }
    name = FileNameOf(name);
    if (state_.testMode)
        source = state_.testUrl;
    // The backslash path is tried as a folder first; only when the file is not there, outside test
    // mode and with a connection, is the slash form asked for its remote size.
    std::string tried = source + "\\" + name;
    int64_t actual = -1;
    // A device name is never looked up in a folder: Windows would reach the device.
    if (IsSafeFileName(name) && host_.FileExists(tried)) {
        actual = host_.FileSize(tried);
    } else if (!state_.testMode && host_.Connected(nullptr)) {
        tried = source + "/" + name;
        actual = host_.RemoteSize(tried);
    }
    // Sizes within 99 bytes either way pass: expected 5000 and actual 5080 give 80, true; actual
    // -1, no size found, against 5000 gives 5001, false.
    const int64_t difference = actual > expected ? actual - expected : expected - actual;
    if (difference < 100)
        return true;
    host_.DebugLog("  InfoSize=" + std::to_string(expected));
    host_.DebugLog("  HttpSize=" + std::to_string(actual));
    host_.DebugLog("  URL=" + tried);
    return false;
}

bool TAutoUpdateAgent::DownloadFileAU(std::string source, const std::string& file, int kind, std::string& error)
{
    bool result = false;
    std::string content, destination;
    error.clear();
    const std::string name = FileNameOf(file);
    if (state_.testMode)
        source = state_.testUrl;
    std::string path = source + "\\" + name;
    // Update and INFORM files are stored to disk; the INFO file is kept in content and written
    // after the checks.
    const bool toFile = kind == kUpdateDownload || kind == kInformDownload;
    Trace(" DownloadFileAU: " + path);
    host_.DebugLog("TestMode=" + TrueFalse(state_.testMode));
    host_.DebugLog("Download START: " + path);
    // The main window shows progress only for an update download the user confirms, and not in an
    // interactive run.
    const bool visible = kind == kUpdateDownload && ConfirmDownload() && state_.interactive != 1;
    if (visible)
        host_.ShowMainWindow(true);
    const char* statusKey = kind == kInfoDownload ? "s31" : kind == kUpdateDownload ? "s32" : "s33";
    host_.SetStatusText(AgentText(statusKey), config_.FontName(), config_.CharSet(), config_.FontSize());
    // Decided before anything is read, downloaded, stored, run or deleted.
    const bool refused = !MayStore(name, kind);
    if (refused) {
        error = "Bad file name: " + file;
        host_.DebugLog("ERROR: " + error);
    } else if (host_.FileExists(path)) {
        content = host_.ReadFile(path);
        if (toFile) {
            // A package or INFORM file from a folder is checked where a download would be.
            destination = agentDir_ + name;
            if (content.empty()) {
                // An empty source file removes any older copy at the destination instead of
                // writing an empty one.
                host_.RemoveFile(destination);
            } else {
                host_.WriteFile(destination, content);
                if (visible) {
                    host_.ProgressRange(10);
                    for (int i = 0; i < 10; ++i) {
                        host_.ProgressStep();
                        host_.Wait(300);
                    }
                    host_.ProgressRange(0);
                }
            }
        }
    } else if (!state_.testMode && host_.Connected(nullptr)) {
        host_.Wait(500);
        path = source + "/" + name;
        host_.SetAbort(false);
        if (toFile)
            destination = agentDir_ + name;
        // INFO downloads land in content, the other kinds in destination.
        host_.Download(state_.interactive == 1, path, destination, error, toFile ? nullptr : &content);
        host_.Wait(500);
    }
    if (visible)
        host_.ShowMainWindow(false);
    host_.DebugLog("Download END:   " + path);
    const int charset = config_.CharSet();
    const std::string buttons = config_.BtnText();
    if (kind == kInfoDownload) {
        // With no download error, ErrorPageText is asked about the content and its text becomes
        // the error.
        if (error.empty() && !content.empty())
            error = ErrorPageText(content, path, false, "");
        result = error.empty() && !content.empty();
        // The INFO file is written even when empty or failed, unless its name was refused.
        if (!refused)
            host_.WriteFile(agentDir_ + name, content);
        // An error starting with '3' is dropped only after result is set, so the download still
        // fails but PerformShot shows the s21 box instead of the error text.
        if (!error.empty() && error[0] == '3')
            error.clear();
    } else if (error.empty()) {
        result = true;
        if (!CheckDownloadToken(destination, kind)) {
            result = false;
            // At most 1000 characters of the stored file go to ErrorPageText for the notice.
            const std::string page = destination.empty() ? std::string() : host_.ReadFile(destination).substr(0, 1000);
            const std::string notice = ErrorPageText(page, path, false, kBadTokenText);
            if (!destination.empty())
                host_.RemoveFile(destination);
            host_.DebugLog("ERROR: " + notice);
            host_.ErrorBox(0, notice, config_.ErrorCaption(), charset, buttons);
        }
    } else if (path.size() > 2 && ConfirmDownload()) {
        std::string notice;
        if (host_.Aborted())
            notice = AgentText("s3");
        else if (path[1] == ':' || path.compare(0, 2, "\\\\") == 0)
            notice = path + "<P><P>" + AgentText("s4");
        else
            notice = path + "<P><P>" + AgentText("s5");
        host_.DebugLog("ATTENTION: " + notice);
        host_.AttentionBox(0, notice, config_.AttentionCaption(), charset, buttons);
    }
    return result;
}

bool TAutoUpdateAgent::CheckDownloadToken(const std::string& file, int kind)
{
    if (file.empty() || !host_.FileExists(file))
        return false;
    // Update packages compare the token the host reads from the package, INFORM files the token
    // split from their text; any other kind, INFO included, fails.
    if (kind == kUpdateDownload)
        return host_.PackageToken(file) == descriptor_.token;
    if (kind == kInformDownload)
        return SplitInformText(host_.ReadFile(file)).token == descriptor_.token;
    return false;
}

void TAutoUpdateAgent::ReStartAutoUpdateExe()
{
    host_.DebugLog(".. ReStartAutoUpdateExe() - Start");
    // A running exit countdown suppresses the restart; otherwise the agent is started anew with
    // the overrides as /TRANSIENT and this instance is destroyed after a one-second wait.
    if (state_.exitCountdown <= 0) {
        // Quoted: agents live under folders with blanks.
        const std::string command = "\"" + agentDir_ + descriptor_.agentFile + "\" /_ZZ=99 /WAIT=10 /TRANSIENT=" +
                                    state_.overrides.ToText();
        host_.DebugLog(".. WinExec - " + command);
        host_.Exec(command, false);
        host_.Wait(1000);
        host_.DebugLog(".. PostMessage(WM_DESTROY)");
        host_.PostDestroy();
    }
    host_.DebugLog(".. ReStartAutoUpdateExe() - End");
}

bool TAutoUpdateAgent::JustDownloadInfoFile()
{
    host_.Notify(40, 1);
    std::string error;
    // No probe checks, no ProbeSecondsLast update and no message: only the INFO download itself.
    const bool result = DownloadFileAU(descriptor_.source, config_.InfoPath(), kInfoDownload, error);
    host_.Notify(40, 2);
    return result;
}

bool TAutoUpdateAgent::PerformAutoInform()
{
    host_.DebugLog("PerformAutoInform() - START ");
    Trace(" ==== PerformAutoInform-1 ====");
    bool result = false;
    const std::string url = config_.DownloadUrlUpdate(), name = config_.NameOfInformFile();
    if (!url.empty() && !name.empty()) {
        Trace(" ==== PerformAutoInform-2 ====");
        state_.phase = 2;
        host_.Notify(41, 1);
        std::string error;
        const bool ok = DownloadFileAU(url, name, kInformDownload, error);
        host_.Notify(41, 2);
        if (ok) {
            Trace(" ==== PerformAutoInform-3 ====");
            const InformText inform = SplitInformText(host_.ReadFile(LocalFile(name)));
            result = host_.InformBox(AgentText("s34"), AgentText("s35"), config_.CharSet(), config_.FontSize(),
                                     config_.FontName(), config_.AutoInformW(), config_.AutoInformH(),
                                     config_.DownloadUrlInform(), inform.text);
            // Recording the new version makes state 3 fail on later probes until a higher version
            // appears, so each version is offered once.
            if (result)
                config_.SetVersionOriginal(config_.VersionNew());
            Trace(" ==== PerformAutoInform-4 ====");
        }
    }
    host_.DebugLog("PerformAutoInform() - END " + TrueFalse(result));
    return result;
}

bool TAutoUpdateAgent::Question(bool forced, const std::string& question, unsigned pauseMs)
{
    // A forced notice cannot be closed and lets the update go on, whatever the user does.
    bool yes = true;
    if (forced)
        host_.AttentionBox(2, question, config_.AttentionCaption(), config_.CharSet(), config_.BtnText());
    else
        yes = host_.ConfirmBox(0, question, config_.ConfirmCaption(), config_.CharSet(), config_.BtnText());
    host_.Wait(pauseMs);
    return yes;
}

void TAutoUpdateAgent::ShutDownProgram(const std::string& program, const std::string& method)
{
    if (method == "Issue a Message Box") {
        const std::string message = ReplaceAll(AgentText("s15"), "PROG_NAME", FileNameOf(program));
        Trace("s1=" + message + "<");
        // The box is shown again and again until the program has ended.
        while (host_.IsRunning(program))
            host_.AttentionBox(0, message, config_.AttentionCaption(), config_.CharSet(), config_.BtnText());
    } else if (method == "Using WM_CLOSE") {
        host_.PostClose(program);
    } else if (method == "Using WM_QUIT") {
        host_.PostQuitTo(program);
    } else if (method == "Using Terminate Process") {
        host_.Terminate(program);
    }
    // Every method but "Don't Shut Down", unknown ones included, then waits through WaitEnd for
    // the program to end.
    if (method != "Don't Shut Down")
        host_.WaitEnd(program, 1000);
}

bool TAutoUpdateAgent::PerformAutoUpdate()
{
    bool installed = false;
    host_.DebugLog("PerformAutoUpdate() - START");
    Trace(" ==== PerformAutoUpdate-4 ====");
    const std::string url = config_.DownloadUrlUpdate(), name = config_.NameOfUpdateFile();
    const int charset = config_.CharSet();
    const std::string buttons = config_.BtnText();
    const std::string programName = config_.InfoProgramName();
    std::string program;
    bool restartable = false, answer = true;
    auto text = [&](const char* key) { return ReplaceAll(AgentText(key), "PROG_NAME", programName); };
    // Each go step needs the one before: URL and name, the user's yes to download, the download
    // itself, then the yes to install.
    bool go = !url.empty() && !name.empty();
    if (go) {
        Trace(" ==== PerformAutoUpdate-5 ====");
        const bool forcedDownload = ForcedDownloadNotice();
        const std::string question =
            text("s11") + (ConfirmInstall() ? text(forcedDownload ? "s19" : "s13") : text(forcedDownload ? "s18" : "s12"));
        if (ConfirmDownload() && state_.interactive != 1)
            go = Question(forcedDownload, question, 500);
    }
    if (go) {
        Trace(" ==== PerformAutoUpdate-6 ====");
        state_.phase = 2;
        host_.Notify(41, 1);
        std::string error;
        go = DownloadFileAU(url, name, kUpdateDownload, error);
        host_.Notify(41, 2);
        const bool forcedInstall = ForcedInstallNotice();
        const std::string question = text(forcedInstall ? "s20" : "s14");
        if (go && ConfirmInstall() && state_.interactive != 1)
            go = Question(forcedInstall, question, 100);
    }
    if (go) {
        Trace(" ==== PerformAutoUpdate-7 ====");
        program = host_.ExpandProgram(config_.RunningProcess(), config_.TargetDir(), config_.SharedDir(),
                                      config_.AuxiliaryDir());
        int running = host_.IsRunning(program) ? 1 : 0;
        const std::string method = config_.ShutDownMethod();
        host_.DebugLog("Shut Down Process() - START  (" + program + ")  Method: " + method);
        ShutDownProgram(program, method);
        Trace(" ==== PerformAutoUpdate-9 ====");
        host_.DebugLog("Shut Down Process() - END");
        // running becomes 2 only when the program ran before the shutdown and not after it; only
        // then can it be restarted.
        if (running == 1 && !host_.IsRunning(program))
            running = 2;
        restartable = RestartProgram() && running == 2;
        // The package is the file DownloadFileAU stored: the file part, in the agent's folder.
        const std::string package = LocalFile(name);
        const std::string extra = "/OriginalInfoFile=\"" + config_.InfoPath() + "\"";
        state_.phase = 3;
        host_.Notify(42, 1);
        Trace(" ==== PerformAutoUpdate-10 ====");
        installed = host_.ExtractAndRun(package, descriptor_.agentFile, !Background(), extra);
        Trace(" ==== PerformAutoUpdate-11 ====");
        host_.Notify(42, 2);
        if (installed)
            config_.SetVersionOriginal(config_.VersionNew());
        // Deleted whether or not the setup succeeded: the next probe downloads it anew.
        host_.RemoveFile(package);
        // answer starts true, so without the finish box a restartable program restarts unasked;
        // the box asks only when a restart is possible.
        if (installed && (InformFinish() || state_.interactive == 1)) {
            const std::string finished = text("s16");
            if (restartable)
                answer = host_.ConfirmBox(1, finished + text("s17"), config_.ConfirmCaption(), charset, buttons);
            else
                host_.AttentionBox(1, finished, config_.AttentionCaption(), charset, buttons);
        }
        Trace(" ==== PerformAutoUpdate-12 ====");
        Trace(" restartable=" + TrueFalse(restartable) + " answer=" + TrueFalse(answer) + " >" + program + "<");
        // Quotes already in the path are stripped before it is quoted again.
        if (restartable && answer)
            host_.Exec("\"" + StripChar(program, '"') + "\"", true);   // quoted: programs live under "Program Files"
        Trace(" ==== PerformAutoUpdate-13 ====");
    }
    host_.DebugLog("PerformAutoUpdate() - END    Result=" + TrueFalse(installed));
    return installed;
}

} // namespace om
