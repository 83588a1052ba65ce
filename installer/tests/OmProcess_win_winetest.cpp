// Windows-side checks of processes, windows, captured commands and the macro expander.
// The driver also plays the programs that the checks start ("child-..." cases).
#include "OmFiles.h"
#include "OmMacrosWin.h"
#include "OmProcessWin.h"
#include "OmUtilsWin.h"
#include "WineCheck.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

namespace {

using namespace om;

// Title of the visible window the child shows. The checks find and count child windows by this
// title together with the class TorqChild.
const char kChildTitle[] = "Torq child main";

// ---- the child programs ----

LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only a WM_CLOSE carrying exactly these two parameters quits with 7, which the closing checks
    // expect; any other WM_CLOSE quits with 8. The exit code therefore shows how the window was
    // asked to close.
    if (message == WM_CLOSE) {
        // Owned windows go with their owner; end with a code the check can see.
        PostQuitMessage(wParam == 15 && lParam == 255 ? 7 : 8);
        // Returning here without DefWindowProcA keeps the window from being destroyed by the
        // close; the message loop ends through the quit message instead.
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// An invisible untitled owner window and a visible titled window owned by it; ends on
// WM_CLOSE to the owner, or after a minute at most.
void ChildWindows()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = ChildProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TorqChild";
    RegisterClassA(&wc);
    // The owner is created first, without WS_VISIBLE and with an empty title, so the titled window
    // can name it as its owner. This pair is what the main-window choice is checked against.
    const HWND owner = CreateWindowA("TorqChild", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    const HWND shown = CreateWindowA("TorqChild", kChildTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, owner,
                                     nullptr, wc.hInstance, nullptr);
    (void)shown;
    // A thread timer with no window. Its WM_TIMER arrives in the loop below after 60 s and ends
    // the program with 9, so a child that nobody closes does not stay behind.
    SetTimer(nullptr, 0, 60000, nullptr);
    MSG msg;
    // GetMessageA returns 0 on the quit message and leaves the code given to PostQuitMessage in
    // msg.wParam, which becomes the exit code.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER)
            ExitProcess(9);
        DispatchMessageA(&msg);
    }
    ExitProcess(static_cast<UINT>(msg.wParam));
}

// Writes one line to each stream, flushing after each, then 70000 bytes with no line end, and
// exits with 3. The capture checks count on these exact sizes.
void ChildEcho()
{
    std::printf("out line\n");
    std::fflush(stdout);
    std::fprintf(stderr, "err line\n");
    std::fflush(stderr);
    // A large block: more than one pipe read takes.
    std::string block(70000, 'b');
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fflush(stdout);
    ExitProcess(3);
}

// Sleeps a minute so that a run limit of 1500 ms has to end it; its own code 4 is never expected.
void ChildSleep()
{
    Sleep(60000);
    ExitProcess(4);
}

// Exits with STILL_ACTIVE, the same code GetExitCodeProcess reports for a process still running.
// The check shows the run's end is seen despite that code.
void ChildExit259()
{
    ExitProcess(STILL_ACTIVE);
}

// ---- helpers ----

std::string Self()
{
    // Checks start this same driver, with a child case name as the argument, to play the programs
    // they need.
    return ProgramPath();
}

// A copy of this driver under a name no other process has, removed at the end.
struct ChildCopy {
    std::string path;
    HANDLE process = nullptr;
    // The name joins the tag and this process's id inside the temp folder, so concurrent drivers
    // or cases never share one file.
    explicit ChildCopy(const char* tag) : ChildCopy(TempDir(true) + Format("om%s_%lu.exe", tag, GetCurrentProcessId())) {}
    explicit ChildCopy(const std::string& file) : path(file)
    {
        WC_TRUE(CopyFileA(Self().c_str(), path.c_str(), FALSE) != 0);
    }
    // The path is quoted because the temp folder may contain blanks.
    void Start(const char* childCase) { process = winecheck::Start("\"" + path + "\" " + childCase); }
    ~ChildCopy()
    {
        // A child still held is killed and waited on for up to 5 s before the delete, because the
        // image file of a running program cannot be deleted.
        if (process != nullptr) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
        // The delete is retried 50 times, 100 ms apart (up to 5 s), because the file can stay in
        // use for a moment after the process ends.
        for (int i = 0; i < 50 && !DeleteFileA(path.c_str()); ++i)
            Sleep(100);
    }
    // Waits up to ms for the exit code, then drops the handle so the destructor does not terminate
    // the process.
    long Finish(unsigned ms)
    {
        const long code = winecheck::Finish(process, ms);
        process = nullptr;
        return code;
    }
};

// State shared with Collect: all the text handed over, the number of calls, and whether the first
// call should ask for an abort.
struct Collected {
    std::string text;
    int calls = 0;
    bool abortOnFirst = false;
};

// Has the callback shape RunCaptured takes. The void* is the Collected passed beside it, and
// setting abort asks the run to stop.
void Collect(void* data, const std::string& text, bool& abort)
{
    Collected& c = *static_cast<Collected*>(data);
    c.text += text;
    ++c.calls;
    if (c.abortOnFirst)
        abort = true;
}

// ---- checks ----

void RunCapturedOutputAndExitCode()
{
    std::string error, output;
    uint32_t code = 0;
    // child-echo exits with 3, so RunCaptured returns false while still filling output, error and
    // code.
    WC_TRUE(!RunCaptured(Self(), "child-echo", SW_HIDE, nullptr, nullptr, 1, error, output, code, 30000));
    WC_EQ(code, 3u);
    WC_TRUE(output.find("out line\r\n") == 0);   // text-mode output ends lines with CR LF
    WC_EQ(output.size(), std::string("out line\r\n").size() + 70000);
    WC_TRUE(error.find("err line") == 0);

    Collected collected;
    WC_TRUE(!RunCaptured(Self(), "child-echo", SW_HIDE, Collect, &collected, 1, error, output, code, 30000));
    // The callback receives the text of both streams, so its total equals their sum. At least
    // three pieces arrive for the two lines and the block.
    WC_EQ(collected.text.size(), output.size() + error.size());
    WC_TRUE(collected.calls >= 3);

    // An exit code of 0 is the case that returns true here.
    WC_TRUE(RunCaptured("cmd.exe", "/c echo hello", SW_HIDE, nullptr, nullptr, 1, error, output, code, 30000));
    WC_EQ(code, 0u);
    WC_TRUE(output.find("hello") != std::string::npos);
    WC_TRUE(!RunCaptured("cmd.exe", "/c exit 5", SW_HIDE, nullptr, nullptr, 1, error, output, code, 30000));
    WC_EQ(code, 5u);
    // After the runs, no input pipe is held.
    WC_TRUE(CapturedInputPipe() == nullptr);
}

// A program that ends with the code meaning "still active" is still seen to end.
void RunCapturedExitCode259()
{
    std::string error, output;
    uint32_t code = 0;
    // Used only for the printed duration; the check itself rests on the error text.
    const int64_t start = ClockMs();
    WC_TRUE(!RunCaptured(Self(), "child-259", SW_HIDE, nullptr, nullptr, 1, error, output, code, 120000));
    WC_EQ(code, static_cast<uint32_t>(STILL_ACTIVE));
    // Seen to end, not left running until the limit.
    WC_TRUE(error.find("still running") == std::string::npos);
    std::printf("run took %lld ms\n", static_cast<long long>(ClockMs() - start));
}

void RunCapturedStartFailures()
{
    std::string error, output;
    uint32_t code = 0;
    Collected collected;
    WC_TRUE(!RunCaptured("C:\\no such dir\\missing.exe", "/x", SW_HIDE, Collect, &collected, 1, error, output, code));
    WC_EQ(code, kStartFailedExitCode);
    std::printf("start failure: %s\n", error.c_str());
    // The error starts with the command line as built, the program quoted for its blank, then "
    // --- " and the system's message. The message is printed above because its wording varies.
    WC_TRUE(error.find("\"C:\\no such dir\\missing.exe\" /x --- ") == 0);
    // A start failure also reaches the callback, as the error text followed by CR LF.
    WC_EQ(collected.text, error + "\r\n");
    // 40000 characters exceed the limit, so the start is refused with the fixed text instead of
    // the command line.
    WC_TRUE(!RunCaptured(Self(), std::string(40000, 'a'), SW_HIDE, nullptr, nullptr, 1, error, output, code));
    WC_EQ(code, kStartFailedExitCode);
    WC_EQ(error, std::string("Command line is too long"));
}

void RunCapturedAbortAndTimeLimit()
{
    std::string error, output;
    uint32_t code = 0;
    // The callback aborts at the first output of a command that would run five minutes.
    Collected collected;
    collected.abortOnFirst = true;
    int64_t start = ClockMs();
    // The & makes cmd run ping after the echo, and the echo's output is what makes the callback
    // abort.
    WC_TRUE(!RunCaptured("cmd.exe", "/c echo x& ping -n 300 127.0.0.1 >nul", SW_HIDE, Collect, &collected, 1, error,
                         output, code));
    WC_EQ(code, kAbortedExitCode);
    // A bound far below five minutes shows the abort ended the run, not the command.
    WC_TRUE(ClockMs() - start < 60000);
    // A command that never ends is ended at the limit.
    start = ClockMs();
    WC_TRUE(!RunCaptured(Self(), "child-sleep", SW_HIDE, nullptr, nullptr, 1, error, output, code, 1500));
    const int64_t took = ClockMs() - start;
    std::printf("limited run took %lld ms: %s\n", static_cast<long long>(took), error.c_str());
    WC_EQ(code, kAbortedExitCode);
    // The lower bound shows the limit was waited out; the upper bound only tells that from the
    // minute-long sleep.
    WC_TRUE(took >= 1500 && took < 45000);   // the child would sleep a minute
    WC_TRUE(error.find("still running after 1500 ms") != std::string::npos);
}

void FindsAndClosesMainWindow()
{
    ChildCopy child("win");
    child.Start("child-windows");
    const std::string name = FileNameOf(child.path);
    // Waiting for the titled window makes sure the child is up before any of the lookups below.
    WC_TRUE(winecheck::WaitFor(60000, [&] { return FindWindowA("TorqChild", kChildTitle) != nullptr; }));
    // The child is found both by its quoted file name and by its full path, while an unknown name
    // is not running.
    WC_TRUE(IsProcessRunning("\"" + name + "\""));
    WC_TRUE(IsProcessRunning(child.path));
    WC_TRUE(!IsProcessRunning("om_nothing_like_this.exe"));
    const std::string list = ProcessList(true, false);
    WC_TRUE(PosText(name + "=", list) > 0);
    // Both lookups must give the id of the started process, one by file name, the other by full
    // path.
    WC_TRUE(PidByToolHelp(name, false) == static_cast<int64_t>(GetProcessId(child.process)));
    WC_TRUE(PidByToolHelp("om_nothing_like_this.exe", false) == 0);
    WC_TRUE(PidByProcessStatus(child.path, true) == static_cast<int64_t>(GetProcessId(child.process)));

    // The invisible owner wins over the titled window it owns.
    const HWND main = FindMainWindow(child.path, true);
    WC_TRUE(main != nullptr);
    // The chosen window has no text, so it is the untitled owner, and the titled window's owner is
    // that same handle.
    WC_EQ(WindowText(main), std::string());
    WC_TRUE(GetWindow(FindWindowA("TorqChild", kChildTitle), GW_OWNER) == main);
    WC_TRUE(FindMainWindow("C:\\nowhere\\om_nothing.exe", true) == nullptr);
    WC_TRUE(!CloseByWmClose("C:\\nowhere\\om_nothing.exe", true, 100));

    // The child quits with 7 only for the WM_CLOSE parameters its window procedure tests, so this
    // shows the close arrived with them.
    WC_TRUE(CloseByWmClose(child.path, true, 10000));
    WC_EQ(child.Finish(10000), 7L);
    WC_TRUE(!IsProcessRunning(name));
}

void TerminatesByName()
{
    ChildCopy child("end");
    child.Start("child-windows");
    WC_TRUE(winecheck::WaitFor(60000, [&] { return FindWindowA("TorqChild", kChildTitle) != nullptr; }));
    // Code 0, unlike the 7 or 8 of a close, shows the process was ended rather than closed.
    WC_TRUE(TerminateByName(child.path, false));
    WC_EQ(child.Finish(10000), 0L);
    // With the program gone, a second call finds nothing and returns false.
    WC_TRUE(!TerminateByName(child.path, false));
}

// EnumWindows lists top-level windows, and owned windows are among them, so each running child
// adds its one titled window.
BOOL CALLBACK CountChildWindow(HWND window, LPARAM param)
{
    if (WindowClassName(window) == "TorqChild" && WindowText(window) == kChildTitle)
        ++*reinterpret_cast<int*>(param);
    return TRUE;
}

int CountChildWindows()
{
    int count = 0;
    EnumWindows(CountChildWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// A zero wait only polls: WAIT_TIMEOUT means the process has not ended.
bool StillRuns(HANDLE process)
{
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// Two programs of one file name in different folders: with full paths only, closing and
// ending reach the named one and leave the other running.
void FullPathOnlyReachesOnlyTheNamedProgram()
{
    // Two folders named by this process's id, each to hold a program with the same file name.
    const std::string base = TempDir(true) + Format("omsame_%lu", GetCurrentProcessId());
    const std::string first = base + "_a", second = base + "_b";
    WC_TRUE(CreateDirectoryA(first.c_str(), nullptr) != 0);
    WC_TRUE(CreateDirectoryA(second.c_str(), nullptr) != 0);
    {
        // The inner scope ends both ChildCopy objects, deleting the copies, before the folders are
        // removed, since RemoveDirectoryA only removes empty folders.
        ChildCopy a(first + "\\same.exe"), b(second + "\\same.exe");
        a.Start("child-windows");
        b.Start("child-windows");
        // Both children's titled windows must exist before any closing starts.
        WC_TRUE(winecheck::WaitFor(60000, [] { return CountChildWindows() == 2; }));
        WC_TRUE(CloseByWmClose(b.path, true, 10000));
        WC_EQ(b.Finish(10000), 7L);
        // Closing by b's full path has left a running.
        WC_TRUE(StillRuns(a.process));

        // b is started again from the same file so termination can be checked the same way.
        b.Start("child-windows");
        WC_TRUE(winecheck::WaitFor(60000, [] { return CountChildWindows() == 2; }));
        WC_TRUE(TerminateByName(b.path, true));
        WC_EQ(b.Finish(10000), 0L);
        WC_TRUE(StillRuns(a.process));
        // A path with the same file name, in a folder no program runs from, reaches neither child.
        WC_TRUE(!TerminateByName(second + "\\other\\same.exe", true));
        WC_TRUE(!CloseByWmClose(second + "\\other\\same.exe", true, 0));
        WC_TRUE(StillRuns(a.process));
        WC_TRUE(CloseByWmClose(a.path, true, 10000));
        WC_EQ(a.Finish(10000), 7L);
    }
    RemoveDirectoryA(first.c_str());
    RemoveDirectoryA(second.c_str());
}

void WaitsAreBounded()
{
    // A program that keeps running: the wait ends after its limit, 1000 ms for 0. The upper bounds
    // only tell an ended wait from one that goes on; a busy machine adds to every wait.
    ChildCopy child("wait");
    child.Start("child-windows");
    const std::string name = FileNameOf(child.path);
    // Waiting until the process is listed keeps the timed wait from ending at once on a program
    // not yet seen.
    WC_TRUE(winecheck::WaitFor(60000, [&] { return IsProcessRunning(name); }));
    int64_t start = ClockMs();
    WaitProcessEnd(name, 0);
    int64_t took = ClockMs() - start;
    std::printf("WaitProcessEnd(0) took %lld ms\n", static_cast<long long>(took));
    WC_TRUE(took >= 1000 && took < 30000);

    start = ClockMs();
    // While the window stays, the wait returns false after its 500 ms limit.
    WC_TRUE(!WaitWhileWindow("TorqChild", kChildTitle, 500));
    took = ClockMs() - start;
    WC_TRUE(took >= 500 && took < 30000);
    TerminateProcess(child.process, 0);
    // Once the process is killed its window goes, and the wait returns true.
    WC_TRUE(WaitWhileWindow("TorqChild", kChildTitle, 60000));
    // A program that has ended: the wait returns long before its limit.
    start = ClockMs();
    // The name no longer runs, so the wait ends long before 120000 ms.
    WaitProcessEnd(name, 120000);
    WC_TRUE(ClockMs() - start < 60000);
}

void MacrosExpandToSystemFolders()
{
    // Sets the install folder that <InstallDir> expands to; the other two are left empty.
    SetInstallDirs("C:\\Program Files\\Torq", "", "");
    const std::string programFiles = ProgramFilesDir();
    std::printf("ProgramFilesDir = %s, System16Dir = %s, UserDesktopDir = %s, AllUsersDir = %s\n",
                programFiles.c_str(), System16Dir().c_str(), UserDesktopDir().c_str(), AllUsersDir().c_str());
    WC_TRUE(DirectoryExists(programFiles));
    // With or without a backslash after the macro, the result has one separator between the folder
    // and the rest.
    WC_EQ(ExpandMacros("<ProgramFilesDir>Tool\\run.exe", "\\", true, true, true), programFiles + "\\Tool\\run.exe");
    WC_EQ(ExpandMacros("<ProgramFilesDir>\\Tool\\run.exe", "\\", true, true, true), programFiles + "\\Tool\\run.exe");
    WC_EQ(ExpandMacros("|<windir>|<SrcDir>|", "\\", true, true, true), "|" + WindowsDir() + "|" + ProgramDir() + "|");
    WC_EQ(ExpandMacros("<OriginDir>", "\\", true, true, true), ProgramDir());
    WC_EQ(ExpandMacros("<InstallDir>bin\\..\\a.exe", "\\", true, true, true), "C:\\Program Files\\Torq\\a.exe");
    // The system disk is the first two characters of the system folder.
    WC_EQ(ExpandMacros("<WinSysDisk>", "\\", true, true, true), SystemDir().substr(0, 2));
    WC_EQ(ExpandMacros("<TempDir>x", "\\", true, true, true), TempDir(true) + "x");
    WC_EQ(ExpandMacros("<ComputerName>", "\\", true, true, true), ComputerName());
    WC_EQ(ExpandMacros("<RunTimeDir_3>", "\\", true, true, true), std::string());
    SYSTEMTIME now;
    GetLocalTime(&now);
    // <Date=6> gives year-month-day of the local date, while a format number the expander does not
    // take, as in <Date=9>, leaves the macro as written.
    WC_EQ(ExpandMacros("<Date=6>", "\\", true, true, true),
          Format("%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay));
    WC_EQ(ExpandMacros("<Date=9>", "\\", true, true, true), std::string("<Date=9>"));
    // Every folder lookup names a folder, existing where the system has one.
    for (const std::string& folder : {UserDir(), AllUsersDir(), UserAppDataDir(), UserLocalAppDataDir(),
                                      AllUsersAppDataDir(), MyDocumentsDir(), UserDesktopDir(), FontDir(),
                                      System16Dir(), DocumentsAndSettingsDir(), CommonFilesDir()}) {
        // No folder name ends with a backslash; UserAppDataDir(true), checked further down, adds
        // one.
        WC_TRUE(!folder.empty());
        WC_TRUE(folder.back() != '\\');
    }
    WC_TRUE(DirectoryExists(UserAppDataDir()));
    // Each folder macro gives the prefix's folder of that name.
    const struct {
        const char* macro;
        std::string folder;
    } folders[] = {
        {"<UserDir>", UserDir()},
        {"<UserAppDataDir>", UserAppDataDir()},
        {"<UserLocalAppDataDir>", UserLocalAppDataDir()},
        {"<MyDocumentsDir>", MyDocumentsDir()},
        {"<UserStartMenuDir>", UserStartMenuDir()},
        {"<UserStartProgramMenuDir>", UserStartProgramMenuDir()},
        {"<UserDesktopDir>", UserDesktopDir()},
        {"<DocumentsAndSettingsDir>", DocumentsAndSettingsDir()},
        {"<AllUsersDir>", AllUsersDir()},
        {"<AllUsersAppDataDir>", AllUsersAppDataDir()},
        {"<AllUsersDocumentsDir>", AllUsersDocumentsDir()},
        {"<AllUsersStartMenuDir>", AllUsersStartMenuDir()},
        {"<AllUsersStartProgramMenuDir>", AllUsersStartProgramMenuDir()},
        {"<AllUsersDesktopDir>", AllUsersDesktopDir()},
        {"<WinDir>", WindowsDir()},
        {"<WinSysDir>", SystemDir()},
        {"<FontDir>", FontDir()},
        {"<CommonFilesDir>", CommonFilesDir()},
    };
    char appData[MAX_PATH] = {}, desktop[MAX_PATH] = {};
    // The shell's own answers for roaming app data and the desktop are the references for those
    // two lookups.
    WC_TRUE(SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, FALSE) != 0);
    WC_TRUE(SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE) != 0);
    WC_EQ(UserAppDataDir(), std::string(appData));
    WC_EQ(UserDesktopDir(), std::string(desktop));
    // Each macro must expand exactly to its lookup's value, and that value must not be empty.
    for (const auto& f : folders) {
        WC_TRUE(!f.folder.empty());
        WC_EQ(ExpandMacros(f.macro, "\\", true, true, true), f.folder);
    }
    WC_EQ(UserAppDataDir(true), UserAppDataDir() + "\\");
    // NowSeconds must exceed the seconds value of a fixed past day.
    WC_TRUE(NowSeconds() > DaySeconds(EncodeDayValue({2020, 1, 1, 0, 0, 0, 0})));
}

} // namespace

// The child cases sit in the same table as the checks, so a copy started with "child-..." as its
// argument plays that program. InitUtils runs first in both roles.
int main(int argc, char** argv)
{
    InitUtils();
    return winecheck::Run({{"child-windows", ChildWindows},
                           {"child-echo", ChildEcho},
                           {"child-sleep", ChildSleep},
                           {"child-259", ChildExit259},
                           {"RunCapturedOutputAndExitCode", RunCapturedOutputAndExitCode},
                           {"RunCapturedExitCode259", RunCapturedExitCode259},
                           {"RunCapturedStartFailures", RunCapturedStartFailures},
                           {"RunCapturedAbortAndTimeLimit", RunCapturedAbortAndTimeLimit},
                           {"FindsAndClosesMainWindow", FindsAndClosesMainWindow},
                           {"TerminatesByName", TerminatesByName},
                           {"WaitsAreBounded", WaitsAreBounded},
                           {"FullPathOnlyReachesOnlyTheNamedProgram", FullPathOnlyReachesOnlyTheNamedProgram},
                           {"MacrosExpandToSystemFolders", MacrosExpandToSystemFolders}},
                          argc, argv);
}
