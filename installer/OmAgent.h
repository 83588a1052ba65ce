// The auto-update agent: the cycle its main window's one-second timer drives (when to
// probe, the probe itself and its readiness check), the agent's own download routine, and
// the two actions a passed probe leads to (inform the user of a new version, or download,
// install and restart). Everything here runs on the window's thread; what touches the
// system (clock, registry, files, downloads, boxes, processes, the window) goes through
// AgentHost, which the program fills from Windows and the tests from fakes.
#pragma once

#include "OmAuConfig.h"
#include "OmObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace om {

class AgentHost : public OmObject {
public:
    // ---- clock and waits ----
    virtual int64_t NowSeconds() = 0;   // local time, whole seconds since 1899-12-30
    virtual uint32_t TickMs() = 0;
    virtual void Wait(unsigned ms) = 0;   // pumping the window's messages
    // ---- registry ----
    virtual std::string RegRead(const std::string& key, const std::string& name, const std::string& def) = 0;
    // ---- output ----
    virtual void Console(const std::string& line) = 0;
    virtual void DebugLog(const std::string& line) = 0;
    virtual void Notify(int code, int value) = 0;
    // ---- the main window ----
    virtual void PostQuit() = 0;
    virtual void PostDestroy() = 0;
    virtual void ShowMainWindow(bool show) = 0;
    virtual void SetStatusText(const std::string& text, const std::string& fontName, int charset, int fontSize) = 0;
    virtual void ProgressRange(int maximum) = 0;   // position 0; 0 resets the bar
    virtual void ProgressStep() = 0;
    // ---- boxes (mode and texts as the message box takes them) ----
    virtual void SetBoxFont(const std::string& name, int size, int charset) = 0;
    virtual void ErrorBox(int mode, const std::string& text, const std::string& caption, int charset,
                          const std::string& buttons) = 0;
    virtual void AttentionBox(int mode, const std::string& text, const std::string& caption, int charset,
                              const std::string& buttons) = 0;
    virtual bool ConfirmBox(int mode, const std::string& text, const std::string& caption, int charset,
                            const std::string& buttons) = 0;
    virtual bool InformBox(const std::string& caption, const std::string& button, int charset, int fontSize,
                           const std::string& fontName, int width, int height, const std::string& url,
                           const std::string& text) = 0;
    virtual bool DeveloperDiagnostics() = 0;
    // ---- files ----
    virtual bool FileExists(const std::string& path) = 0;
    virtual int64_t FileSize(const std::string& path) = 0;
    virtual std::string ReadFile(const std::string& path) = 0;
    virtual bool WriteFile(const std::string& path, const std::string& content) = 0;
    virtual void RemoveFile(const std::string& path) = 0;
    // The name Windows has stored for the file that path names, also when path names it by
    // another name (its short name); path's own file part when no such file exists.
    virtual std::string StoredName(const std::string& path) = 0;
    // The decoded update token of a package file (a missing or foreign file matches no token).
    virtual std::string PackageToken(const std::string& path) = 0;
    // ---- downloads ----
    virtual bool Connected(std::string* errorText) = 0;
    virtual int64_t RemoteSize(const std::string& url) = 0;   // -1: unknown
    // Into destination, or (without one) into content; ownedByWindow: the main window owns
    // the progress (an interactive check).
    virtual bool Download(bool ownedByWindow, const std::string& url, const std::string& destination,
                          std::string& error, std::string* content) = 0;
    virtual void SetAbort(bool abort) = 0;
    virtual bool Aborted() = 0;
    // ---- processes ----
    // RunningProcess with the path macros set from the ORIGINAL file's folders.
    virtual std::string ExpandProgram(const std::string& text, const std::string& targetDir,
                                      const std::string& sharedDir, const std::string& auxiliaryDir) = 0;
    virtual bool IsRunning(const std::string& program) = 0;
    // Full path only: a program of that name in another folder is never reached.
    virtual void PostClose(const std::string& program) = 0;
    virtual void PostQuitTo(const std::string& program) = 0;
    virtual void Terminate(const std::string& program) = 0;
    virtual void WaitEnd(const std::string& program, unsigned atMostMs) = 0;
    // Unpacks the package into the temporary folder, runs its marked program and removes
    // the folder again; true when the program took over (consumed the hand-over atom).
    virtual bool ExtractAndRun(const std::string& package, const std::string& agentFile, bool foreground,
                               const std::string& extra) = 0;
    virtual void Exec(const std::string& commandLine, bool shown) = 0;
};

// The update descriptor of the agent's own package.
struct AgentDescriptor {
    std::string source;      // URL or folder of the INFO file
    std::string infoName;
    std::string agentFile;   // the plain agent's file name
    std::string token;       // decoded
    std::string programFile; // the running program's file name (the X_ copy's, as a rule)
};

// The agent's debug log beside it: "X_" + the program's name (unless it starts so), with
// the extension ".log"; the plain agent and its X_ copy therefore share one log.
std::string AgentLogName(const std::string& programFile);

// What the window's messages and the start-up switches set, and what the cycle keeps.
struct AgentState {
    bool busy = false;
    int64_t timerCount = -3;     // a probe is considered from 1 on: the fourth tick
    int64_t exitCountdown = -1;  // 0: quit on the next tick; 1 or more also keeps the agent from restarting
    int interactive = 0;         // 2 requested, 1 the current tick is a user's check
    bool autoProbe = true;       // off for good after a one-shot probe
    bool forceProbe = false;
    bool justInfo = false;
    int phase = 0;               // 0 idle, 1 probing, 2 downloading, 3 installing
    bool testMode = false;
    std::string testUrl;
    uint32_t lastRegRead = 0;
    BehaviourOverrides overrides;
};

// Download kinds of DownloadFileAU.
enum AgentDownloadKind { kInfoDownload = 1, kUpdateDownload = 2, kInformDownload = 3 };

constexpr char kTestModeKey[] = "HKEY_CURRENT_USER\\Software\\Vellick\\Ombrel\\AutoUpdate";
constexpr char kBadTokenText[] = "Bad Secret Token!";
// The readiness states' reasons, by state number.
extern const char* const kProbeReasons[7];

class TAutoUpdateAgent : public OmObject {
public:
    // agentDir with or without its trailing backslash.
    TAutoUpdateAgent(AgentHost& host, TAuConfig& config, AgentDescriptor descriptor, std::string agentDir);

    AgentState& State() { return state_; }
    const AgentState& State() const { return state_; }

    void AutoUpdateTick();
    int ShotTimeStatus();
    void AskBeforeProbe(int& status);
    void PerformShot();
    bool GetOkToPerformAU(bool downloadOk, int& state, std::string& reason);
    bool DownloadFileAU(std::string source, const std::string& file, int kind, std::string& error);
    bool PerformAutoInform();
    bool PerformAutoUpdate();
    void ReStartAutoUpdateExe();
    bool JustDownloadInfoFile();
    bool CheckTestMode(bool force);
    bool CheckDownloadToken(const std::string& file, int kind);
    bool CheckDownloadSize(std::string source, const std::string& updateName, const std::string& informName);
    bool IsValidForVersion();
    bool IsReAskDue();

    // A text of the ORIGINAL file's [AutoUpdate] section, with the agent's default.
    std::string AgentText(const std::string& key) const;
    // Where the agent keeps a downloaded file: its own folder and the file part of the name.
    std::string LocalFile(const std::string& name) const;

private:
    uint8_t Override(int index) const { return state_.overrides.values[index]; }
    bool ConfirmDownload() const { return config_.RequestConfirmationBeforeDownload(Override(1)); }
    bool ConfirmInstall() const { return config_.RequestConfirmationBeforeInstall(Override(2)); }
    bool Background() const { return config_.BackgroundUpdate(Override(3)); }
    bool InformFinish() const { return config_.InformFinish(Override(4)); }
    bool RestartProgram() const { return config_.RestartProcess(Override(5)); }
    bool ForcedDownloadNotice() const { return config_.RequestConfirmationBeforeDownloadForce(Override(6)); }
    bool ForcedInstallNotice() const { return config_.RequestConfirmationBeforeInstallForce(Override(7)); }
    void Trace(const std::string& line) { host_.Console(line); }
    bool Question(bool forced, const std::string& question, unsigned pauseMs);
    std::vector<std::string> OwnFiles() const;
    bool MayStore(const std::string& name, int kind);
    void ShutDownProgram(const std::string& program, const std::string& method);

    AgentHost& host_;
    TAuConfig& config_;
    AgentDescriptor descriptor_;
    std::string agentDir_;
    AgentState state_;
};

} // namespace om
