// The runtime as a setup or as the auto-update agent: start-up, the hidden main window with
// its status text and progress bars, the setup step its timer starts (extract the package
// into the temporary folder, run the marked program, return its exit code), and the
// system side of the agent's cycle.
#include "OmStubWin.h"

#include "OmAgent.h"
#include "OmAuConfigWin.h"
#include "OmDownloadWin.h"
#include "OmFiles.h"
#include "OmMacrosWin.h"
#include "OmMsgBoxWin.h"
#include "OmPackage.h"
#include "OmProcessWin.h"
#include "OmSUB.h"
#include "OmSetup.h"
#include "OmUnPackWin.h"
#include "OmUtils.h"
#include "OmUtilsWin.h"

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace om {

namespace {

// The three private messages. Shut-down sets the agent's exit countdown, local registers an
// observer window, and agent carries observer requests to HandleAgentRequest.
constexpr UINT kShutDownMessage = WM_USER + 99;   // 1123
constexpr UINT kLocalMessage = WM_USER + 100;     // 1124
constexpr UINT kAgentMessage = WM_USER + 101;     // 1125
constexpr UINT_PTR kStepTimer = 1;
// Joined with the thread tag, it names the global atom that ExtractAndRunIn sets before starting
// the program and checks afterwards.
constexpr char kAtomPrefix[] = "AutoUpdateAtomTokenByOmbrel";
// Joined with the thread tag, it names the window class whose windows ExtractAndRunIn waits out
// after the program ends.
constexpr char kDialogClassPrefix[] = ".SDialog_Class_Name.";

// Process-wide state, shared by the window procedure, the setup step, the agent host and StubMain
// through the single instance gStub.
struct Stub {
    // The running program's own package. StubMain sets it before any window exists and resets it
    // at the end, so the window procedure and the setup step dereference it freely.
    std::unique_ptr<TGFileInfo> info;
    bool agentMode = false, debugLog = false;
    std::string logIndent = "   ";
    std::unique_ptr<TAutoUpdateAgent> agent;
    std::string className;
    HWND window = nullptr, status = nullptr, progress = nullptr, ticker = nullptr;
    HFONT statusFont = nullptr;
    // Set by DestroyMainWindow so that RunWindow's loop stops even before the WM_QUIT it posts is
    // read.
    bool quit = false;
    // The window that registered through kLocalMessage; PostToObserver sends nothing until one
    // has.
    HWND observer = nullptr;
    UINT observerMessage = 0;
    // The ticker bar's position, cycling from 0 to 5.
    int tickerPosition = 0;
    // StubMain returns this. It stays 0 unless a failure path sets kSetupFailedExitCode or a
    // started program's exit code is copied in.
    int exitCode = 0;
    // Empty until TempFolder makes it. It is cleared when a relaunched copy takes the folder over,
    // or when the agent needs a fresh one for each update.
    std::string tempFolder;
    // The result of ChooseTempDrive. An empty value means no better drive was found, and the probe
    // then runs again on the next call.
    std::string altDriveFolder;
};
Stub gStub;

void Trace(const std::string& line)
{
    // Lines that begin with a blank get the process id in front, so the output of the stub and of
    // its copies can be told apart.
    ConsoleLine(!line.empty() && line[0] == ' ' ? std::to_string(GetCurrentProcessId()) + line : line);
}

std::string DebugLogPath()
{
    return ProgramDir(true) + AgentLogName(FileNameOf(ProgramPath()));
}

void DebugLog(const std::string& message)
{
    if (!gStub.debugLog)
        return;
    // The thread id is padded to five characters and followed by the indent, which is " X " in the
    // X_ copy, so both copies' lines can share one log.
    const std::string line = LogTimeText(NowLocal()) + " " + PadLeft(std::to_string(GetCurrentThreadId()), 5) +
                             gStub.logIndent + message;
    AppendFileText(DebugLogPath(), line, true);
}

void PostToObserver(WPARAM code, LPARAM value)
{
    if (gStub.observer != nullptr && gStub.observerMessage != 0)
        PostMessageA(gStub.observer, gStub.observerMessage, code, value);
}

uint32_t ProgramDosDate()
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FILETIME local{};
    WORD date = 0, time = 0;
    if (GetFileAttributesExA(ProgramPath().c_str(), GetFileExInfoStandard, &data) &&
        FileTimeToLocalFileTime(&data.ftLastWriteTime, &local))
        FileTimeToDosDateTime(&local, &date, &time);
    // The date goes in the high word and the time in the low word. Both stay 0 when the file's
    // time cannot be read, which gives "SETUP_0".
    return uint32_t(date) << 16 | time;
}

// The setup's temporary folder, made anew on first use.
const std::string& TempFolder()
{
    if (gStub.tempFolder.empty() && SwitchInt("/SpanCdLvl=", 1) == 2) {
        // The span copy runs from the folder its relaunch made: that folder is its own.
        gStub.tempFolder = ProgramDir(false);
    } else if (gStub.tempFolder.empty()) {
        // Every start of the same program file uses the same name. A leftover folder of that name
        // is deleted first, so extraction begins in an empty folder.
        gStub.tempFolder = TempDir(true) + SetupFolderName(ProgramDosDate());
        if (DirectoryExists(gStub.tempFolder))
            DeleteTree(gStub.tempFolder, true);
        CreateDirectoryA(gStub.tempFolder.c_str(), nullptr);
    }
    return gStub.tempFolder;
}

bool SpaceSuffices(const std::string& folder, const TGFileInfo& info)
{
    // The folder must exist, and its drive must have strictly more free bytes than the package
    // needs.
    return DirectoryExists(folder) && info.SpaceNeeded(folder) < FreeSpace(folder);
}

std::string RandomTail()
{
    return std::to_string(RandomInRange(100000, 10000));
}

// Looks for a fixed drive among C, D and E with more room than the temporary one: a
// folder is made on each, written to, measured and removed again.
bool ChooseTempDrive()
{
    if (gStub.altDriveFolder.empty()) {
        std::vector<DriveCandidate> drives;
        for (char letter : {'C', 'D', 'E'}) {
            const std::string root = std::string(1, letter) + ":\\";
            if (GetDriveTypeA(root.c_str()) != DRIVE_FIXED)
                continue;
            std::string probe = root + "TEMP";
            // An existing TEMP folder is left alone: the probe goes into a randomly named
            // subfolder of it, and only that subfolder is deleted.
            if (DirectoryExists(probe))
                probe += "\\TEMP" + RandomTail();
            CreateDirectoryA(probe.c_str(), nullptr);
            WriteFileText(probe + "\\~aa.tmp", "aa");
            // A drive where the test file could not be written counts as 0 free bytes, which never
            // wins.
            drives.push_back({letter, FileExists(probe + "\\~aa.tmp") ? FreeSpace(probe) : 0});
            DeleteTree(probe, true);
        }
        const char winner = ChooseDriveLetter(drives);
        const char tempLetter = UpperCase(TempDir(false).substr(0, 1))[0];
        // Once a drive has been chosen, the non-empty result is kept and reused. The winner is
        // dropped when it is the drive the temporary folder already lives on.
        gStub.altDriveFolder = AltDriveFolder(winner, tempLetter, winner != 0 && DirectoryExists(std::string(1, winner) + ":\\TEMP"));
    }
    return !gStub.altDriveFolder.empty();
}

std::string MakeAltTempFolder()
{
    // The cached folder gets "_" and a random number, for example "D:\TEMP_" followed by digits.
    // Each use therefore gets its own folder, and ExtractAndRun deletes it afterwards.
    const std::string folder = gStub.altDriveFolder + "_" + RandomTail();
    if (DirectoryExists(folder))
        DeleteTree(folder, true);
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void SetStatusText(const std::string& text, const std::string& fontName, int charset, int fontSize)
{
    if (gStub.status == nullptr)
        return;
    // Charsets 177 and 178, the Windows Hebrew and Arabic charsets, make the text read and align
    // right to left, both here and in the window layout.
    const bool rtl = charset == 177 || charset == 178;
    SetWindowLongA(gStub.status, GWL_EXSTYLE, rtl ? WS_EX_RTLREADING : 0);
    SetWindowLongA(gStub.status, GWL_STYLE, WS_CHILD | WS_VISIBLE | (rtl ? SS_RIGHT : SS_LEFT));
    // A new font is made on every call. The old one is deleted only after the control has switched
    // to the new one, so the control never holds a deleted font.
    const HFONT font = CreateFontA(-PointsToPixels(fontSize), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   static_cast<BYTE>(charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   DEFAULT_QUALITY, DEFAULT_PITCH, fontName.c_str());
    SendMessageA(gStub.status, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (gStub.statusFont)
        DeleteObject(gStub.statusFont);
    gStub.statusFont = font;
    SetWindowTextA(gStub.status, text.c_str());
}

// The progress callback shared by extraction, downloads and the agent. Kind 0 sets the bar's
// range, position and step and resets the ticker. Any other kind steps the bar once and moves the
// ticker one place.
void Progress(int kind, int, int64_t maximum, int64_t position, int step, const std::string&)
{
    if (kind == 0) {
        SendMessageA(gStub.progress, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
        SendMessageA(gStub.progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        SendMessageA(gStub.progress, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
        SendMessageA(gStub.ticker, PBM_SETRANGE32, 0, 5);
        SendMessageA(gStub.ticker, PBM_SETPOS, 0, 0);
        gStub.tickerPosition = 0;
    } else {
        SendMessageA(gStub.progress, PBM_STEPIT, 0, 0);
        // The ticker runs 0, 1, 2, 3, 4, 5, 0 over its range of 0 to 5, whatever the real progress
        // is.
        gStub.tickerPosition = gStub.tickerPosition >= 5 ? 0 : gStub.tickerPosition + 1;
        SendMessageA(gStub.ticker, PBM_SETPOS, static_cast<WPARAM>(gStub.tickerPosition), 0);
    }
}

HANDLE StartProgram(const std::string& line, bool shown)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = shown ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION pi{};
    std::string command = line;
    // CreateProcessA may write into its command buffer, so a writable copy of the line is passed.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    // Only the process handle goes back, and the caller must close it.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits for the process itself, pumping messages: an exit code of 259 ends the wait too.
void WaitForExit(HANDLE process)
{
    // Arriving input wakes the wait and is pumped, so the window keeps answering. The 500 ms
    // timeout rechecks the process in any case.
    while (MsgWaitForMultipleObjects(1, &process, FALSE, 500, QS_ALLINPUT) != WAIT_OBJECT_0)
        PumpMessages(0);
}

bool AskTempDrive(const std::string& folder, const TGFileInfo& info)
{
    // The drive is written as "C:" from the folder's first letter, and is empty when there is no
    // folder.
    const std::string drive = folder.empty() ? std::string() : UpperCase(folder.substr(0, 1)) + ":";
    const double need = info.SpaceNeeded(folder), free = FreeSpace(folder);
    std::string text;
    // Note s2 shows only when the package asks for it. When space is short, s3 replaces it, so
    // that case always asks.
    if (info.ShowsDriveLine())
        text = info.GetSetting("s2");
    if (need >= free)
        text = info.GetSetting("s3");
    // Without a text there is nothing to ask, and extraction goes ahead.
    if (text.empty())
        return true;
    text += info.GetSetting("s4") + info.GetSetting("s5") + info.GetSetting("s6");
    // The placeholders take the drive and the sizes. Example: <SPACE_REQ> for 15728640 bytes
    // becomes "15.0".
    text = ReplaceAll(text, "<DRIVE>", drive);
    text = ReplaceAll(text, "<SPACE_REQ>", FormatMB(need));
    text = ReplaceAll(text, "<SPACE_AVAIL>", FormatMB(free));
    return ConfirmBox(1, text, info.GetSetting("Confirm"), 0, info.GetCharset(), info.GetSetting("BtnText"));
}

bool ExtractAndRunIn(const std::string& folder, const TGFileInfo& info, const std::string& package,
                     const std::string& agent, bool foreground, const std::string& extra);

bool ExtractAndRun(const std::string& tempFolder, const std::string& package, const std::string& agent,
                   bool foreground, const std::string& extra)
{
    const TGFileInfo info(package);
    std::string folder = tempFolder, alt;
    // An alternative drive is tried only when the temporary folder lacks space. That folder is
    // deleted here after the run, while the normal temporary folder is left to the caller.
    if (!SpaceSuffices(folder, info) && ChooseTempDrive())
        folder = alt = MakeAltTempFolder();
    const bool consumed = ExtractAndRunIn(folder, info, package, agent, foreground, extra);
    if (!alt.empty())
        DeleteTree(alt, true);
    return consumed;
}

bool ExtractAndRunIn(const std::string& folder, const TGFileInfo& info, const std::string& package,
                     const std::string& agent, bool foreground, const std::string& extra)
{
    if (info.ShowsTicker() && gStub.ticker)
        ShowWindow(gStub.ticker, SW_SHOW);
    SetStatusText(info.GetSetting("s1"), info.GetFontName(), info.GetCharset(), info.GetFontSize());
    Trace(std::string("========= ForegroundOp=") + (foreground ? "TRUE" : "FALSE") + " ==========");
    if (foreground && !AskTempDrive(folder, info))
        return false;   // declined: nothing happens, exit code 0
    const int charset = info.GetCharset();
    const std::string buttons = info.GetSetting("BtnText");
    if (foreground && gStub.window)
        ShowWindow(gStub.window, SW_SHOW);
    WaitPumping(0, 1000);
    bool ok = false;
    std::string command;
    // ExtractPackage reports success through ok and puts the marked program's entry in command.
    ExtractPackage(package, folder, agent, ok, Progress, info.GetSetting("s8"), info.GetSetting("Attention"), buttons,
                   charset, ReadForcePrompt(), command);
    WaitPumping(0, 1000);
    if (!ok) {
        gStub.exitCode = kSetupFailedExitCode;
        ErrorBox(1, info.GetSetting("s7"), info.GetSetting("Error"), charset, buttons);
        return false;
    }
    // A package that extracts but marks no program fails without a message box.
    if (command.empty()) {
        gStub.exitCode = kSetupFailedExitCode;
        return false;
    }
    // The thread id, prefixed with "_", tags the started line, the atom and the dialog class, so
    // all three belong to this run.
    const std::string tag = "_" + std::to_string(GetCurrentThreadId());
    const std::string line =
        StartedProgramLine(folder, command, extra, tag, ProgramPath(), gStub.info && gStub.info->IsAgent());
    Trace(" ==== WinExec(Engine.exe) >>" + line + "<<");
    // The shortcuts the ORIGINAL file names, removed once the program has taken over.
    TAuConfig& config = ProgramConfig();
    // The shortcut paths are read before the program starts; they are deleted afterwards only if
    // the run counts as consumed.
    const std::string startUpLink = config.StartUpLink(), updateLink = config.CheckforNewUpdateLink();
    const std::string atomName = kAtomPrefix + tag;
    GlobalAddAtomA(atomName.c_str());
    const HANDLE process = StartProgram(line, foreground);
    // The window is hidden whether or not the start succeeded.
    if (gStub.window)
        ShowWindow(gStub.window, SW_HIDE);
    if (process == nullptr) {
        Trace(" ==== start failed: " + SysErrorText());
        gStub.exitCode = kSetupFailedExitCode;
    } else {
        WaitPumping(0, 1000);
        WaitForExit(process);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        // The started program's exit code becomes the runtime's own.
        gStub.exitCode = static_cast<int>(code);
        const std::string dialogClass = kDialogClassPrefix + tag;
        // Waits in 100 ms pumping steps while any window of the tagged class exists.
        while (FindWindowA(dialogClass.c_str(), nullptr) != nullptr)
            PumpMessages(100);
        WaitPumping(0, 1000);
    }
    const ATOM atom = GlobalFindAtomA(atomName.c_str());
    if (atom != 0)
        GlobalDeleteAtom(atom);
    // A run counts as consumed only when the program started and the atom was already gone
    // afterwards, so something other than this code removed it. If the atom is still there, this
    // code deletes it and reports the run as not consumed.
    const bool consumed = process != nullptr && atom == 0;
    if (consumed) {
        // Each shortcut is deleted only if the configuration says so, names it, and the file
        // exists.
        if (config.RemoveStartUpShortcut() && !startUpLink.empty() && FileExists(startUpLink))
            DeleteFileA(startUpLink.c_str());
        if (config.RemoveCheckForNewUpdateShortcut() && !updateLink.empty() && FileExists(updateLink))
            DeleteFileA(updateLink.c_str());
    }
    return consumed;
}

// The web installer's agent program: the running program cut at its package end, marked
// as the agent in its trailer (the trailer's last five bytes begin with that flag).
void WriteWebAgent(const std::string& folder, const std::string& agent)
{
    std::string image;
    ReadFileText(ProgramPath(), INT32_MAX, false, image);
    // The image is cut only when the package end lies inside it; otherwise the whole file is kept.
    const uint32_t end = static_cast<uint32_t>(PackageEndFromImage(image));
    if (end > 0 && end < image.size())
        image.resize(end);
    // An image of five bytes or fewer has no trailer to mark, and nothing is written.
    if (image.size() <= 5)
        return;
    // The flag is set in the copy only, as the first of the last five bytes; the running program's
    // file is left unchanged.
    image[image.size() - 5] = 1;
    const std::string path = WithBackslash(folder) + FileNameOf(agent);
    WriteFileText(path, image);
    Trace(" New AU-Agent: " + path);
}

void WebInstall(const std::string& folder, const std::string& source, const std::string& name)
{
    const TGFileInfo& self = *gStub.info;
    std::string error, package = WithBackslash(source) + name;
    bool downloaded = false;
    const bool hidden = HasSwitch("/hide") || self.UpdateHidden();
    const int charset = self.GetCharset();
    const std::string buttons = self.GetSetting("BtnText");
    // A package already present at the source is used as it is and kept. Only a downloaded package
    // is deleted afterwards.
    if (!FileExists(package)) {
        SetStatusText(self.GetSetting("s10"), self.GetFontName(), charset, self.GetFontSize());
        // A declined size question sets error to "!", which stops the install without an error box
        // or a failure exit code.
        if (self.ConfirmDownload() && !hidden &&
            !ConfirmBox(1, ReplaceAll(self.GetSetting("s11"), "<SIZE>", FormatMB(double(TextToInt64(self.WebSize(), 0)))),
                        self.GetSetting("Confirm"), 0, charset, buttons))
            error = "!";
        std::string reason;
        if (error.empty() && !InternetConnected(&reason))
            error = self.GetSetting("s12") + (reason.empty() ? std::string() : "<P><P>" + reason);
        SetDownloadAbort(false);
        package = TempDir(true) + name;
        TProgBar progress(Progress);
        // Only names that IsSafeFileName accepts are fetched; any other name ends with an error
        // box.
        if (error.empty() && IsSafeFileName(name)) {
            // A hidden install passes no owner window.
            HTTP_DownloadFile_Incremental(hidden ? nullptr : gStub.window, source + "/" + name, package, error,
                                          &progress);
            downloaded = error.empty();
        } else if (error.empty()) {
            error = "Bad file name: " + name;
        }
        WaitPumping(0, 300);
        // After the download the bar is reset to a range of 10 at position 0.
        Progress(0, 0, 10, 0, 1, std::string());
        WaitPumping(0, 700);
    }
    if (error.empty()) {
        const TGFileInfo info(package);
        // The package, downloaded or local, must carry the same web token as this program.
        // Otherwise its first 1000 bytes are read as a server page to build the error text.
        if (!TGFileInfo::SameWebToken(info, self)) {
            std::string page;
            ReadFileText(package, 1000, false, page);
            error = ErrorPageText(page, source + "/" + name, false, "Bad Secret Token!");
        }
    }
    if (error.empty())
        ExtractAndRun(folder, package, "", !hidden, ArgumentsText());
    if (downloaded)
        DeleteFileA(package.c_str());
    if (!error.empty() && error != "!") {
        gStub.exitCode = kSetupFailedExitCode;
        ErrorBox(1, error, self.GetSetting("Error"), charset, buttons);
    }
}

void SetupStep(HWND window)
{
    // The timer is killed first, so messages pumped during this long step cannot start it a second
    // time.
    KillTimer(window, kStepTimer);
    const TGFileInfo& info = *gStub.info;
    const std::string agent = info.CreatesAgent() ? info.AgentFileName() : std::string();
    if (info.IsWebInstaller()) {
        if (!agent.empty())
            WriteWebAgent(TempFolder(), agent);
        std::string source = info.WebUrl();
        // A package file beside the program replaces the web source, unless the package says
        // always to download.
        if (!info.WebAlwaysDownload() && FileExists(ProgramDir(true) + info.WebFileName()))
            source = ProgramDir(false);
        WebInstall(TempFolder(), source, info.WebFileName());
    } else {
        // A span copy receives its first part through /SpanDiskFName1=; otherwise the program file
        // is itself the package.
        const std::string package = SwitchValue("/SpanDiskFName1=", ProgramPath());
        const bool hidden = HasSwitch("/hide") || info.UpdateHidden();
        ExtractAndRun(TempFolder(), package, agent, !hidden, ArgumentsText());
    }
    // The temporary folder is removed and the window destroyed. Its WM_DESTROY posts the quit that
    // ends RunWindow's loop.
    DeleteTree(TempFolder(), true);
    DestroyWindow(window);
}

// The agent's cycle on the running system.
class WinAgentHost : public AgentHost {
public:
    int64_t NowSeconds() override { return om::NowSeconds(); }
    uint32_t TickMs() override { return GetTickCount(); }
    // Agent waits pump messages, so the window keeps answering observers and timers.
    void Wait(unsigned ms) override { WaitPumping(0, ms); }
    std::string RegRead(const std::string& key, const std::string& name, const std::string& def) override
    {
        std::string value;
        RegReadValue(key, name, def, value);
        return value;
    }
    void Console(const std::string& line) override { Trace(line); }
    void DebugLog(const std::string& line) override { om::DebugLog(line); }
    void Notify(int code, int value) override { PostToObserver(static_cast<WPARAM>(code), value); }
    void PostQuit() override { PostQuitMessage(0); }
    // WM_DESTROY is posted rather than the window being destroyed directly, so MainProc runs
    // DestroyMainWindow from the message loop.
    void PostDestroy() override { PostMessageA(gStub.window, WM_DESTROY, 0, 0); }
    void ShowMainWindow(bool show) override
    {
        if (gStub.window)
            ShowWindow(gStub.window, show ? SW_SHOW : SW_HIDE);
    }
    void SetStatusText(const std::string& text, const std::string& fontName, int charset, int fontSize) override
    {
        om::SetStatusText(text, fontName, charset, fontSize);
    }
    void ProgressRange(int maximum) override { Progress(0, 0, maximum, 0, 1, std::string()); }
    void ProgressStep() override { Progress(1, 0, 0, 0, 1, std::string()); }
    void SetBoxFont(const std::string& name, int size, int charset) override { SetMsgBoxFont(name, size, charset); }
    void ErrorBox(int mode, const std::string& text, const std::string& caption, int charset,
                  const std::string& buttons) override
    {
        om::ErrorBox(uintptr_t(mode), text, caption, charset, buttons);
    }
    void AttentionBox(int mode, const std::string& text, const std::string& caption, int charset,
                      const std::string& buttons) override
    {
        om::AttentionBox(uintptr_t(mode), text, caption, 0, charset, buttons);
    }
    bool ConfirmBox(int mode, const std::string& text, const std::string& caption, int charset,
                    const std::string& buttons) override
    {
        return om::ConfirmBox(uintptr_t(mode), text, caption, 0, charset, buttons);
    }
    bool InformBox(const std::string& caption, const std::string& button, int charset, int fontSize,
                   const std::string& fontName, int width, int height, const std::string& url,
                   const std::string& text) override
    {
        // Charsets 177 and 178 also make the box right to left.
        return ShowInform(gStub.window, caption, button, charset, fontSize, fontName, charset == 177 || charset == 178,
                          height, width, url, text);
    }
    bool DeveloperDiagnostics() override { return om::DeveloperDiagnostics(); }
    bool FileExists(const std::string& path) override { return om::FileExists(path); }
    int64_t FileSize(const std::string& path) override { return FileSize64(path); }
    std::string ReadFile(const std::string& path) override
    {
        std::string text;
        ReadFileText(path, INT32_MAX, false, text);
        return text;
    }
    bool WriteFile(const std::string& path, const std::string& content) override
    {
        return WriteFileText(path, content);
    }
    void RemoveFile(const std::string& path) override { DeleteFileA(path.c_str()); }
    std::string StoredName(const std::string& path) override
    {
        // Found by its long or its short name; the long one is what Windows stored.
        WIN32_FIND_DATAA found{};
        const HANDLE search = FindFirstFileA(path.c_str(), &found);
        // When the file is not found, the name part of the path is returned as given.
        if (search == INVALID_HANDLE_VALUE)
            return FileNameOf(path);
        FindClose(search);
        // The length is bounded by MAX_PATH in case the found name is not terminated.
        return std::string(found.cFileName, strnlen(found.cFileName, MAX_PATH));
    }
    std::string PackageToken(const std::string& path) override { return TGFileInfo(path).UpdateToken(true); }
    bool Connected(std::string* errorText) override { return InternetConnected(errorText); }
    int64_t RemoteSize(const std::string& url) override { return HTTP_GetFileSize(url); }
    bool Download(bool ownedByWindow, const std::string& url, const std::string& destination, std::string& error,
                  std::string* content) override
    {
        TProgBar progress(Progress);
        return HTTP_DownloadFile_Incremental(ownedByWindow ? gStub.window : nullptr, url, destination, error,
                                             &progress, content);
    }
    void SetAbort(bool abort) override { SetDownloadAbort(abort); }
    bool Aborted() override { return DownloadAborted(); }
    std::string ExpandProgram(const std::string& text, const std::string& targetDir, const std::string& sharedDir,
                              const std::string& auxiliaryDir) override
    {
        SetInstallDirs(targetDir, sharedDir, auxiliaryDir);
        return ExpandMacros(text, "\\", false, false, true);
    }
    bool IsRunning(const std::string& program) override { return IsProcessRunning(program); }
    void PostClose(const std::string& program) override { CloseByWmClose(program, true, 0); }
    void PostQuitTo(const std::string& program) override { CloseByWmQuit(program, true); }
    void Terminate(const std::string& program) override { TerminateByName(program, true); }
    void WaitEnd(const std::string& program, unsigned atMostMs) override { WaitProcessEnd(program, atMostMs); }
    bool ExtractAndRun(const std::string& package, const std::string& agentFile, bool foreground,
                       const std::string& extra) override
    {
        // Every agent-started update extracts into its own fresh temporary folder, removed right
        // after the run.
        const bool consumed = om::ExtractAndRun(TempFolder(), package, agentFile, foreground, extra);
        DeleteTree(TempFolder(), true);
        gStub.tempFolder.clear();   // the next update makes it anew
        return consumed;
    }
    // Started as WinExec would, without its wait for the program's first message loop: the
    // restarted agent pumps without one for its first ten seconds, while this copy must end.
    void Exec(const std::string& commandLine, bool shown) override
    {
        const HANDLE process = StartProgram(commandLine, shown);
        if (process != nullptr)
            CloseHandle(process);
    }
};

// Requests of an observer to the agent: reads give the value, writes 0.
LRESULT HandleAgentRequest(WPARAM type, LPARAM value)
{
    // Types 4 to 15 read or write configuration values, and 20 to 25 set the six override bytes
    // from value's low byte. Type 30 sets the exit countdown, 31 forces a probe, and 32 sets
    // justInfo. Unknown types give 0.
    TAuConfig& config = ProgramConfig();
    AgentState& agent = gStub.agent->State();
    switch (type) {
    case 4: return config.VersionOriginal();
    case 5: return config.VersionNew();
    case 7: return agent.phase;
    case 8: return static_cast<LRESULT>(config.ProbeSecondsInterval());
    case 9: return static_cast<LRESULT>(config.ReAskSecondsInterval());
    case 10: return static_cast<LRESULT>(config.ProbeSecondsLast());
    case 11: return static_cast<LRESULT>(config.ReAskSecondsLast());
    case 12: config.SetProbeSecondsInterval(value); return 0;
    case 13: config.SetReAskSecondsInterval(value); return 0;
    case 14: config.SetProbeSecondsLast(value); return 0;
    case 15: config.SetReAskSecondsLast(value); return 0;
    case 20: case 21: case 22: case 23: case 24: case 25:
        // Example: type 22 with value 0x1FF stores 0xFF in override 2.
        agent.overrides.values[type - 20] = static_cast<uint8_t>(value & 0xFF);
        return 0;
    case 30: agent.exitCountdown = value; return 0;
    case 31:
        agent.forceProbe = true;
        // The timer count is raised to at least 1, which cancels a negative count such as the one
        // /SleepX= sets.
        agent.timerCount = std::max<int64_t>(agent.timerCount, 1);
        if (value == 2)
            agent.interactive = 2;
        return 0;
    case 32: agent.justInfo = true; return 0;
    default: return 0;
    }
}

void DestroyMainWindow()
{
    // Downloads are aborted first, so a transfer still running in a pumped wait stops before the
    // folder goes.
    SetDownloadAbort(true);
    if (!gStub.tempFolder.empty() && DirectoryExists(gStub.tempFolder))
        DeleteTree(gStub.tempFolder, true);
    PostQuitMessage(0);
    gStub.quit = true;
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message AutoPlayMessage gives is answered with 1. Message 0 is excluded, so an unset id
    // matches nothing.
    if (message != 0 && message == AutoPlayMessage())
        return 1;
    switch (message) {
    case WM_CREATE: {
        const int charset = gStub.info->GetCharset();
        const bool rtl = charset == 177 || charset == 178;
        const HINSTANCE instance = GetModuleHandleA(nullptr);
        // In right-to-left layouts the status text moves right and the ticker moves left, swapping
        // their places.
        gStub.status = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, rtl ? 122 : 70, 20, 340, 18, window,
                                       nullptr, instance, nullptr);
        SetStatusText("", "Tahoma", 0, 8);
        gStub.progress = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 70, 38, 392, 13, window,
                                         nullptr, instance, nullptr);
        gStub.ticker = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, rtl ? 70 : 416, 20, 46, 13, window, nullptr,
                                       instance, nullptr);
        // This one-second timer drives everything: in a setup it starts the setup step once, and
        // in the agent it delivers every tick.
        SetTimer(window, kStepTimer, 1000, nullptr);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        const HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MainIcon");
        if (icon)
            DrawIcon(dc, 18, 20, icon);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        if (gStub.agentMode)
            gStub.agent->AutoUpdateTick();
        else
            SetupStep(window);
        return 0;
    case kShutDownMessage:
        // The shut-down message sets the countdown from wParam, then falls through to
        // DefWindowProcA.
        gStub.agent->State().exitCountdown = static_cast<int64_t>(wParam);
        break;
    case kAgentMessage:
        return HandleAgentRequest(wParam, lParam);
    case WM_CLOSE:
        // The first close only aborts a running download.
        if (!DownloadAborted()) {
            SetDownloadAbort(true);
            return 0;
        }
        // A second close passes to DefWindowProcA, which destroys the window.
        break;
    case WM_DESTROY:
        Trace("- wm_Destroy -");
        DestroyMainWindow();
        return 0;
    case kLocalMessage:
        // wParam is the observer's window and lParam its message. The observer gets back the main
        // window as code 50 and the request message id as code 51.
        gStub.observer = reinterpret_cast<HWND>(wParam);
        gStub.observerMessage = static_cast<UINT>(lParam);
        PostToObserver(50, reinterpret_cast<LPARAM>(window));
        PostToObserver(51, kAgentMessage);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RunWindow()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "MainIcon");
    // 32512 is the standard arrow cursor.
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.lpszClassName = gStub.className.c_str();
    RegisterClassA(&wc);
    // The window is 492 by 110 pixels and centred on the work area. It starts hidden and is shown
    // only when a step asks.
    const POINT at = CentreOnWorkArea(492, 110);
    const TGFileInfo& info = *gStub.info;
    gStub.window = CreateWindowExA(0, gStub.className.c_str(), info.GetSetting("s0").c_str(),
                                   WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, at.x, at.y, 492, 110,
                                   nullptr, nullptr, instance, nullptr);
    // Message boxes take the package's font, even when the window could not be made.
    SetMsgBoxFont(info.GetFontName(), info.GetFontSize(), info.GetCharset());
    if (gStub.window == nullptr) {
        gStub.exitCode = kSetupFailedExitCode;
        return;
    }
    ShowWindow(gStub.window, SW_HIDE);
    MSG msg;
    // The loop ends on WM_QUIT, on a GetMessageA error, or once quit is set.
    while (!gStub.quit && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // After the loop, the timer is stopped, any download aborted and released, and the observer
    // told with code 43.
    KillTimer(gStub.window, kStepTimer);
    SetDownloadAbort(true);
    ReleaseDownloader();
    PostToObserver(43, 0);
}

// A span set runs from a copy in the temporary folder, so that the first disk can go.
void SpanRelaunch()
{
    const std::string program = ProgramPath();
    // The copy is named "Y_" plus the program's name and lives in the temporary folder, which
    // TempFolder makes here.
    const std::string copy = WithBackslash(TempFolder()) + "Y_" + FileNameOf(program);
    if (!CopyFileA(program.c_str(), copy.c_str(), FALSE)) {
        gStub.exitCode = kSetupFailedExitCode;
        return;
    }
    // Example: for C:\dl\Setup.exe the copy gets, after the original arguments, /SpanCdLvl=2,
    // /SpanDiskFName1="C:\dl\Setup.exe.001" and /OriginExe="C:\dl\Setup.exe".
    const std::string line = "\"" + copy + "\" " +
                             Trim(ArgumentsText() + " /SpanCdLvl=2 /SpanDiskFName1=\"" + program + ".001\"" +
                                  " /OriginExe=\"" + program + "\"");
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    std::string command = line;
    Trace(" ==== SpanRelaunch >>" + line + "<<");
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        gStub.exitCode = kSetupFailedExitCode;
        return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    gStub.tempFolder.clear();   // the copy runs from it
}

// The plain agent copies itself to X_ + its name and starts the copy, which does the work.
void CreateAndRunXExe(bool xRunning, const std::string& agentName)
{
    DebugLog("CreateAndRun_X_Exe() --- Start");
    const std::string zz = SwitchValue("/_ZZ=", "");
    Trace(" CreateAndRun_X_Exe-1 " + zz);
    // Returns early when the X_ copy already has a window, unless /_ZZ=99 asks for a new copy
    // anyway.
    if (xRunning && zz != "99") {
        DebugLog("CreateAndRun_X_Exe() --- End");
        return;
    }
    const int64_t wait = SwitchInt("/WAIT=", 0);
    DebugLog("Wait " + std::to_string(wait) + " SEC");
    // /WAIT= gives seconds, and a negative value counts as 0.
    WaitPumping(0, static_cast<unsigned>(std::max<int64_t>(wait, 0) * 1000));
    const std::string program = ProgramPath();
    const std::string copy = ProgramDir(true) + "X_" + FileNameOf(program);
    // FALSE lets an existing X_ file be overwritten with the current program.
    CopyFileA(program.c_str(), copy.c_str(), FALSE);
    DebugLog("Create X_ File ");
    std::string arguments;
    const std::string transient = SwitchValue("/TRANSIENT=", ""), delay = SwitchValue("/DELAY=", "");
    if (!transient.empty())
        arguments = " /TRANSIENTx=" + transient;
    if (!delay.empty())
        arguments = " /SleepX=" + delay;
    // Quoted: agents live under folders with blanks.
    const std::string line = "\"" + copy + "\"" + arguments;
    DebugLog("WinExec: " + line);
    WinExec(line.c_str(), SW_HIDE);
    // When switches came with this start, waits up to three seconds, in 200 ms steps, for the
    // copy's process to appear before HandleParamOK looks for its window.
    if (!Trim(ArgumentsText()).empty()) {
        for (int waited = 0; waited < 3000 && !IsProcessRunning(copy); waited += 200)
            WaitPumping(0, 200);
    }
    (void)agentName;
    DebugLog("CreateAndRun_X_Exe() --- End");
}

// Forwards this start's switches to the X_ copy's window, waiting for it to exist.
void HandleParamOK(bool xRunning, const std::string& xClass)
{
    DebugLog("HandleParamOK() --- Start");
    const std::string target = ProgramDir(true) + "X_" + FileNameOf(ProgramPath());
    const int64_t stop = SwitchInt("/STOP=", -1), test = SwitchInt("/TEST=", -1);
    const std::string wmMsg = SwitchValue("/WM_MSG=", "");
    HWND window = nullptr;
    // Searching happens only when the X_ file exists and some switch needs forwarding. It then
    // waits up to ten seconds, in 100 ms steps, for the copy's window.
    if (FileExists(target) && (stop >= 0 || test >= 0 || !wmMsg.empty())) {
        for (int waited = 0; waited < 10000 && (window = FindWindowA(xClass.c_str(), nullptr)) == nullptr; waited += 100)
            WaitPumping(0, 100);
    }
    if (window != nullptr) {
        if (stop >= 0) {
            DebugLog("PostProcessMessage(wm_ShutDown) to: " + target);
            PostMessageA(window, kShutDownMessage, static_cast<WPARAM>(stop), 0);
        }
        if (!wmMsg.empty()) {
            // Example: /WM_MSG=1024:7 becomes ":1024:7:", giving wParam 1024 and lParam 7. A
            // missing or non-numeric field gives 0.
            const std::string fields = ":" + wmMsg + ":";
            const int64_t a = SUB::GetFieldInt64(fields, 0, 0), b = SUB::GetFieldInt64(fields, 1, 0);
            DebugLog("PostProcessMessage(wm_LocalMsg) to: " + target + " - " + fields);
            PostMessageA(window, kLocalMessage, static_cast<WPARAM>(a), static_cast<LPARAM>(b));
        }
        if (test >= 0) {
            DebugLog("PostProcessMessage(wm_AgentMsg) to: " + target + " - AU_PerformUpdateCycle (" +
                     std::to_string(test) + ")");
            // Type 31 forces an update cycle, and the test value goes along with it.
            PostMessageA(window, kAgentMessage, 31, static_cast<LPARAM>(test));
            // When the copy was not running before this start and test is positive, the copy is
            // also told to shut down with countdown 2.
            if (!xRunning && test > 0)
                PostMessageA(window, kShutDownMessage, 2, 0);
        }
    }
    const std::string transient = SwitchValue("/TRANSIENTx=", "");
    if (!transient.empty())
        gStub.agent->State().overrides.FromText(transient);
    DebugLog("HandleParamOK() --- End");
}

} // namespace

bool ReadForcePrompt()
{
    std::string value;
    RegReadValue("HKEY_CURRENT_USER\\Software\\Vellick\\Ombrel\\SpanDisk", "ForcePrompt", "0", value);
    // Any stored value other than "1", including a missing one, reads as off.
    return value == "1";
}

int StubMain()
{
    Trace(" ==== STUB START ====> " + std::string(GetCommandLineA()) + "<");
    gStub.info = std::make_unique<TGFileInfo>(ProgramPath());
    const TGFileInfo& info = *gStub.info;
    gStub.agentMode = info.IsAgent();
    // Static, so the host outlives the agent that holds it until the reset below.
    static WinAgentHost agentHost;
    gStub.agent = std::make_unique<TAutoUpdateAgent>(
        agentHost, ProgramConfig(),
        AgentDescriptor{info.UpdateSource(), info.InfoFileName(), Trim(info.AgentFileName()), info.UpdateToken(true),
                        FileNameOf(ProgramPath())},
        ProgramDir(true));
    // Only the agent writes the debug log, and only when its package turns it on.
    gStub.debugLog = gStub.agentMode && info.DebugLogOn();
    const std::string program = ProgramPath(), name = FileNameOf(program);
    const std::string agentName = Trim(info.AgentFileName());
    // The file's name decides the role. The plain agent only spawns its X_ copy and forwards
    // switches, while the X_ copy runs the cycle.
    const bool plainAgent = gStub.agentMode && SameText(Trim(name), agentName);
    const bool xAgent = gStub.agentMode && SameText(name, "X_" + agentName);
    if (xAgent)
        gStub.logIndent = " X ";
    DebugLog("");
    DebugLog("");
    DebugLog("=== START === " + program);
    DebugLog("CommandLine=" + std::string(GetCommandLineA()));
    Trace(std::string(" ==== ThisIs_AutoUpdateProg=") + (gStub.agentMode ? "TRUE" : "FALSE"));
    DebugLog("DoRunStubWin() --- Start");
    // Agents use ".AutoUpdate." plus their name without extension, so the X_ copy's class equals
    // xClass. Setups use their full path.
    gStub.className = gStub.agentMode ? ".AutoUpdate." + NameWithoutExt(name, false) : program;
    const std::string xClass = ".AutoUpdate.X_" + NameWithoutExt(agentName, false);
    const bool xRunning = FindWindowA(xClass.c_str(), nullptr) != nullptr;
    DebugLog(std::string("X_ExeIsRunning=") + BoolText(xRunning));
    // A second start of the same setup or agent ends here.
    if (FindWindowA(gStub.className.c_str(), nullptr) == nullptr) {
        const int64_t level = SwitchInt("/SpanCdLvl=", 1);
        if (plainAgent) {
            CreateAndRunXExe(xRunning, agentName);
        } else if (xAgent) {
            // The overrides the plain agent passed on take effect in the copy that works.
            gStub.agent->State().overrides.FromText(SwitchValue("/TRANSIENTx=", ""));
            const int64_t sleep = SwitchInt("/SleepX=", -1);
            if (sleep >= 0)
                gStub.agent->State().timerCount = -sleep;
            DebugLog("CheckTestMode");
            gStub.agent->CheckTestMode(true);
            DebugLog("WinMain");
            RunWindow();
            DebugLog("DeleteMySelf");
            // After its window closes, the X_ copy starts a batch that deletes its own file.
            StartDeleteBatch(program, false, false);
        } else if (level == 1 && info.IsSpanSet()) {
            SpanRelaunch();
        } else {
            RunWindow();
            if (level == 2)
                StartDeleteBatch(program, true, false);
        }
    }
    // This runs even when another plain agent's window exists, so every start's switches reach the
    // X_ copy.
    if (plainAgent)
        HandleParamOK(xRunning, xClass);
    DebugLog("DoRunStubWin() --- End");
    gStub.agent.reset();
    gStub.info.reset();
    Trace(" ==== STUB END ====> " + std::string(GetCommandLineA()) + "<");
    Trace("");
    DebugLog("=== EXIT === " + program);
    DebugLog("");
    return gStub.exitCode;
}

} // namespace om
