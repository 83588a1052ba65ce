// Windows-side driver for the runtime's window and switches: it plays the observer of an
// agent. ObserveAgent AGENT_EXE starts the plain agent with /WM_MSG= naming its window,
// prints the codes posted to it and the answers of the X_ copy, then closes the copy.
// Launch TEMP PROGRAM ARGS... runs a program (with TEMP and TMP set to TEMP unless it is
// "-") and prints its whole 32-bit exit code, which the shell would cut to 8 bits.
// PressBox CAPTION PROGRAM ARGS... runs a program as its child, so that the box it shows is on
// this driver's desktop, prints that box ("box: caption=... text=..."; "box: none" when none
// came) and presses its button CAPTION, then ends with the program's exit code.
//
// For the auto-update checks it plays observer and user:
//   Observe LIMIT_MS ANSWERS CLEAN [victim=EXE]... AGENT [ARGS...]
// first starts each victim EXE (with life= four times LIMIT_MS), each once the one before has
// shown its window ("victim EXE window=1"). As its children they share its desktop, and so the
// agent's: wine may give programs started apart from the shell desktops of their own, and
// window lookups see only their own desktop. Then it starts the plain agent AGENT with
// /WM_MSG= naming its window and ARGS, and until the X_ copy has come and gone (or LIMIT_MS
// passed) answers every message box it shows and closes every inform dialog, printing each
// ("box: caption=... text=..."; line ends as "/").
// ANSWERS is a "|" list used in turn, one entry per box: a button caption ("&Yes"),
// "kill:CAPTION" (first end every victim.exe, printing how many ran) or "close:CAPTION"
// (press, then close the agent's window once its download has written a part file beside the
// agent, which aborts that download); without entries left, the box's first button. At the
// end it prints the observer codes in order and ends, by process id, every process whose image
// lies under one of the ";"-separated folders CLEAN ("stopped PATH"); the victims' folders
// belong there too.
// TORQ_WINE_START_DELAY=SECONDS (the test scripts' slow-machine switch) adds that pause after
// each victim's window, before the next start.
#include "BoxHelper.h"
#include "WineCheck.h"

#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT kObserverMessage = WM_APP + 5;
// How long the observer waits for a window or a download to show itself: only a fault lets this run out.
constexpr unsigned kReadyMs = 60000;
std::vector<std::pair<WPARAM, LPARAM>> gCodes;

LRESULT CALLBACK ObserverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kObserverMessage) {
        gCodes.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool Seen(WPARAM code)
{
    for (const auto& c : gCodes)
        if (c.first == code)
            return true;
    return false;
}

void PumpUntil(unsigned ms, WPARAM code)
{
    for (unsigned waited = 0; waited < ms && !Seen(code); waited += 20) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(20);
    }
}

long RunAndWait(const std::string& line, unsigned ms)
{
    const HANDLE process = winecheck::Start(line);
    for (unsigned waited = 0; waited < ms; waited += 20) {
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            break;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        Sleep(20);
    }
    return winecheck::Finish(process, 0);
}

HWND ObserverWindow()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = ObserverProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OmObserver";
    RegisterClassA(&wc);
    return CreateWindowA("OmObserver", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
}

void ObserveAgent(const std::string& agent)
{
    const HWND observer = ObserverWindow();
    const std::string line = "\"" + agent + "\" /WM_MSG=" + std::to_string(reinterpret_cast<uintptr_t>(observer)) +
                             ":" + std::to_string(kObserverMessage) + " /STOP=5 /TEST=2";
    std::printf("plain exit=%ld\n", RunAndWait(line, 30000));
    PumpUntil(kReadyMs, 51);
    const HWND x = FindWindowA(".AutoUpdate.X_Agent", nullptr);
    std::printf("xwindow=%d\n", x != nullptr ? 1 : 0);
    for (const auto& c : gCodes)
        std::printf("code=%lu value=%s\n", static_cast<unsigned long>(c.first),
                    c.first == 50 ? (reinterpret_cast<HWND>(c.second) == x ? "x-window" : "other")
                                  : std::to_string(static_cast<long long>(c.second)).c_str());
    if (x == nullptr)
        return;
    // The status text and the ticker bar, by class, with their places in the client area.
    for (HWND child = GetWindow(x, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[64] = {};
        GetClassNameA(child, cls, sizeof cls);
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, x, reinterpret_cast<POINT*>(&r), 2);
        std::printf("child=%s x=%ld y=%ld w=%ld ex=%s\n", cls, r.left, r.top, r.right - r.left,
                    (GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_RTLREADING) ? "rtl" : "-");
    }
    SendMessageA(x, WM_USER + 101, 12, 3600);
    std::printf("interval=%ld\n", static_cast<long>(SendMessageA(x, WM_USER + 101, 8, 0)));
    std::printf("unknown request=%ld\n", static_cast<long>(SendMessageA(x, WM_USER + 101, 99, 5)));
    // A second start of the running copy ends at once.
    const std::string xPath = agent.substr(0, agent.find_last_of("\\/") + 1) + "X_Agent.exe";
    std::printf("second start exit=%ld\n", RunAndWait("\"" + xPath + "\"", kReadyMs));
    gCodes.clear();
    // The first close only aborts a download; the second closes.
    PostMessageA(x, WM_CLOSE, 0, 0);
    PostMessageA(x, WM_CLOSE, 0, 0);
    PumpUntil(kReadyMs, 43);
    std::printf("closed=%d code43=%d\n", IsWindow(x) ? 0 : 1, Seen(43) ? 1 : 0);
    std::fflush(stdout);
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find(separator, start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each running process: id and image path.
std::vector<std::pair<DWORD, std::string>> Processes()
{
    std::vector<std::pair<DWORD, std::string>> list;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return list;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr)
            continue;
        char path[MAX_PATH * 2] = {};
        DWORD size = sizeof path;
        if (QueryFullProcessImageNameA(process, 0, path, &size))
            list.emplace_back(entry.th32ProcessID, path);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return list;
}

void EndProcess(DWORD pid)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr)
        return;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

int EndVictims()
{
    int count = 0;
    for (const auto& p : Processes()) {
        const std::string path = Lower(p.second);
        if (path.size() >= 10 && path.compare(path.size() - 10, 10, "victim.exe") == 0) {
            EndProcess(p.first);
            ++count;
        }
    }
    return count;
}

// Whether the folder holds a download's part file ("NAME.DIGITS").
bool HasPartFile(const std::string& folder)
{
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool part = false;
    do {
        const std::string name = found.cFileName;
        const size_t dot = name.rfind('.');
        part = dot != std::string::npos && dot + 1 < name.size() &&
               name.find_first_not_of("0123456789", dot + 1) == std::string::npos;
    } while (!part && FindNextFileA(search, &found));
    FindClose(search);
    return part;
}

// The largest position of the window's progress bars: above 0 once a download has begun.
long ProgressPosition(HWND window)
{
    long most = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[64] = {};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "msctls_progress32") == 0) {
            const long at = static_cast<long>(SendMessageA(child, PBM_GETPOS, 0, 0));
            most = at > most ? at : most;
        }
    }
    return most;
}

// TORQ_WINE_START_DELAY in milliseconds, 0 when unset or empty; a value that is no number of
// seconds ends the program with 2.
unsigned StartDelayMs()
{
    const char* text = std::getenv("TORQ_WINE_START_DELAY");
    if (text == nullptr || *text == '\0')
        return 0;
    bool digits = false, bad = false;
    int dots = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (std::isdigit(static_cast<unsigned char>(*c)))
            digits = true;
        else
            bad = bad || *c != '.' || ++dots > 1;
    }
    const double seconds = bad || !digits ? -1 : std::atof(text);
    if (seconds < 0 || seconds > 86400) {
        std::fprintf(stderr, "TORQ_WINE_START_DELAY must be a number of seconds (such as 1.5), not '%s'\n", text);
        std::exit(2);
    }
    return unsigned(seconds * 1000 + 0.5);
}

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK MatchVisibleWindow(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.process || !IsWindowVisible(window))
        return TRUE;
    search.found = window;
    return FALSE;
}

// A visible top-level window of the process, as the agent's lookups would find it.
HWND VisibleWindowOf(DWORD process)
{
    WindowSearch search{process, nullptr};
    EnumWindows(MatchVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Starts each victim as a child, so that it is on this program's desktop, and waits for its
// window before the next start; prints "victim PATH window=0|1". The handles of those started.
std::vector<HANDLE> StartVictims(const std::vector<std::string>& victims, unsigned life)
{
    std::vector<HANDLE> started;
    for (const std::string& victim : victims) {
        const HANDLE process = winecheck::Start("\"" + victim + "\" life=" + std::to_string(life));
        bool shown = false;
        for (unsigned w = 0; process != nullptr && w < kReadyMs; w += 20) {
            Pump();
            shown = VisibleWindowOf(GetProcessId(process)) != nullptr;
            if (shown || WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
                break;
            Sleep(20);
        }
        std::printf("victim %s window=%d\n", victim.c_str(), shown ? 1 : 0);
        std::fflush(stdout);
        if (process != nullptr)
            started.push_back(process);
        Sleep(StartDelayMs());
    }
    return started;
}

std::string Flat(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = '/';
    return text;
}

void Observe(unsigned limit, const std::string& answerList, const std::string& clean,
             const std::vector<std::string>& victims, const std::string& agent, const std::string& args)
{
    const HWND observer = ObserverWindow();
    const std::vector<HANDLE> victimProcesses = StartVictims(victims, 4 * limit);
    std::string name = agent.substr(agent.find_last_of("\\/") + 1);
    name = name.substr(0, name.rfind('.'));
    const std::string xClass = ".AutoUpdate.X_" + name;
    const std::vector<std::string> answers = Split(answerList, '|');
    size_t next = 0;
    const HANDLE plain = winecheck::Start("\"" + agent + "\" /WM_MSG=" +
                                          std::to_string(reinterpret_cast<uintptr_t>(observer)) + ":" +
                                          std::to_string(kObserverMessage) + args);
    std::printf("plain started=%d\n", plain != nullptr ? 1 : 0);
    bool seenX = false, xEnded = false;
    for (unsigned waited = 0; waited < limit && !xEnded; waited += 20) {
        Pump();
        const HWND x = FindWindowA(xClass.c_str(), nullptr);
        seenX = seenX || x != nullptr;
        xEnded = seenX && x == nullptr;
        HWND box = FindWindowA("OmMsgBox", nullptr);
        if (box != nullptr && IsWindowVisible(box)) {
            const boxhelper::View view = boxhelper::ReadWhenReady(box, kReadyMs);
            std::printf("box: caption=%s text=%s\n", view.caption.c_str(), Flat(view.text).c_str());
            std::string answer = next < answers.size() ? answers[next++] : std::string();
            bool closeAfter = false;
            if (answer.compare(0, 5, "kill:") == 0) {
                std::printf("victims running=%d\n", EndVictims());
                answer = answer.substr(5);
            } else if (answer.compare(0, 6, "close:") == 0) {
                closeAfter = true;
                answer = answer.substr(6);
            }
            std::fflush(stdout);
            size_t pressed = 0;
            for (size_t i = 0; i < view.buttons.size(); ++i)
                if (view.captions[i] == answer)
                    pressed = i;
            if (!view.buttons.empty())
                boxhelper::Click(view.buttons[pressed]);
            for (unsigned w = 0; w < 10000 && IsWindow(box); w += 20) {
                Pump();
                Sleep(20);
            }
            if (closeAfter) {
                // The download has begun (after the agent cleared its abort) once its part file is there.
                const std::string folder = agent.substr(0, agent.find_last_of("\\/"));
                for (unsigned w = 0; w < kReadyMs && !HasPartFile(folder); w += 20) {
                    Pump();
                    Sleep(20);
                }
                PostMessageA(FindWindowA(xClass.c_str(), nullptr), WM_CLOSE, 0, 0);
            }
            continue;
        }
        box = FindWindowA("OmRichEditBox", nullptr);
        if (box != nullptr && IsWindowVisible(box)) {
            const boxhelper::View view = boxhelper::ReadWhenReady(box, kReadyMs);
            std::printf("inform: caption=%s text=%s button=%s\n", view.caption.c_str(), Flat(view.text).c_str(),
                        view.captions.empty() ? "" : view.captions[0].c_str());
            std::fflush(stdout);
            PostMessageA(box, WM_CLOSE, 0, 0);
            for (unsigned w = 0; w < 10000 && IsWindow(box); w += 20) {
                Pump();
                Sleep(20);
            }
            continue;
        }
        Sleep(20);
    }
    for (unsigned w = 0; w < 500; w += 20) {   // the last notifications
        Pump();
        Sleep(20);
    }
    std::printf("x ended=%d\n", xEnded ? 1 : 0);
    for (const auto& c : gCodes)
        std::printf("code=%lu,%ld\n", static_cast<unsigned long>(c.first), static_cast<long>(c.second));
    std::printf("plain exit=%ld\n", winecheck::Finish(plain, 5000));
    for (const std::string& folder : Split(clean, ';')) {
        const std::string prefix = Lower(folder) + "\\";
        for (const auto& p : Processes()) {
            if (Lower(p.second).compare(0, prefix.size(), prefix) == 0 && p.first != GetCurrentProcessId()) {
                std::printf("stopped %s\n", p.second.c_str());
                EndProcess(p.first);
            }
        }
    }
    for (const HANDLE process : victimProcesses)
        CloseHandle(process);
    std::fflush(stdout);
}

// PressBox (see the head of this file). A program still running long after the press is ended.
int PressBox(const std::string& caption, const std::string& line)
{
    const HANDLE process = winecheck::Start(line);
    if (process == nullptr) {
        std::printf("start failed: %s\n", line.c_str());
        return 255;
    }
    HWND box = nullptr;
    for (unsigned w = 0; w < kReadyMs && box == nullptr; w += 20) {
        const HWND found = FindWindowA("OmMsgBox", nullptr);
        if (found != nullptr && IsWindowVisible(found))
            box = found;
        else if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0)
            break;
    }
    if (box == nullptr) {
        std::printf("box: none\n");
    } else {
        const boxhelper::View view = boxhelper::ReadWhenReady(box, kReadyMs);
        std::printf("box: caption=%s text=%s\n", view.caption.c_str(), Flat(view.text).c_str());
        for (size_t i = 0; i < view.buttons.size(); ++i)
            if (view.captions[i] == caption)
                boxhelper::Click(view.buttons[i]);
    }
    std::fflush(stdout);
    if (WaitForSingleObject(process, 2 * kReadyMs) != WAIT_OBJECT_0) {
        std::printf("still running: ended\n");
        TerminateProcess(process, 255);
        WaitForSingleObject(process, 5000);
    }
    DWORD code = 255;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

// CloseDuringDownload SETUP WINDOWS_PATH: the first close of a downloading web installer
// only aborts the download; its window stays until the abort has been reported.
void CloseDuringDownload(const std::string& setup, const std::string& windowsPath)
{
    const HANDLE process = winecheck::Start("\"" + setup + "\" /hide");
    HWND window = nullptr;
    winecheck::WaitFor(kReadyMs, [&] { return (window = FindWindowA(windowsPath.c_str(), nullptr)) != nullptr; });
    std::printf("window=%d\n", window != nullptr ? 1 : 0);
    // The download is under way (the installer has cleared its abort) once its progress has moved.
    winecheck::WaitFor(kReadyMs, [&] { return window != nullptr && ProgressPosition(window) > 0; });
    PostMessageA(window, WM_CLOSE, 0, 0);
    const boxhelper::View view = boxhelper::WaitForBox("OmMsgBox", kReadyMs);
    const HWND box = view.window;
    std::printf("still open=%d\n", IsWindow(window) ? 1 : 0);
    if (box != nullptr) {
        std::printf("box=%s\n", view.text.c_str());
        if (!view.buttons.empty())
            boxhelper::Click(view.buttons.front());
    }
    std::printf("exit=%ld\n", winecheck::Finish(process, 30000));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "CloseDuringDownload") {
        CloseDuringDownload(argv[2], argv[3]);
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "PressBox") {
        std::string line = "\"" + std::string(argv[3]) + "\"";
        for (int i = 4; i < argc; ++i)
            line += std::string(" ") + argv[i];
        return PressBox(argv[2], line);
    }
    if (argc >= 4 && std::string(argv[1]) == "Launch") {
        if (std::string(argv[2]) != "-") {
            SetEnvironmentVariableA("TEMP", argv[2]);
            SetEnvironmentVariableA("TMP", argv[2]);
        }
        std::string line = "\"" + std::string(argv[3]) + "\"";
        for (int i = 4; i < argc; ++i)
            line += std::string(" ") + argv[i];
        const HANDLE process = winecheck::Start(line);
        if (process != nullptr)
            WaitForSingleObject(process, 120000);
        DWORD code = 0;
        if (process != nullptr)
            GetExitCodeProcess(process, &code);
        std::printf("exit=%lu\n", static_cast<unsigned long>(code));
        if (process != nullptr)
            CloseHandle(process);
        return 0;
    }
    if (argc >= 6 && std::string(argv[1]) == "Observe") {
        std::vector<std::string> victims;
        int at = 5;
        for (; at < argc && std::string(argv[at]).compare(0, 7, "victim=") == 0; ++at)
            victims.push_back(argv[at] + 7);
        if (at < argc) {
            std::string args;
            for (int i = at + 1; i < argc; ++i)
                args += std::string(" ") + argv[i];
            StartDelayMs();   // a bad value ends the run before anything starts
            Observe(unsigned(std::atoi(argv[2])), argv[3], argv[4], victims, argv[at], args);
            return 0;
        }
    }
    if (argc == 3 && std::string(argv[1]) == "ObserveAgent") {
        ObserveAgent(argv[2]);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s ObserveAgent AGENT_EXE | Observe LIMIT_MS ANSWERS CLEAN [victim=EXE]... AGENT [ARGS...]"
                 " | Launch TEMP PROGRAM [ARGS...] | PressBox CAPTION PROGRAM [ARGS...]"
                 " | CloseDuringDownload SETUP WINDOWS_PATH\n",
                 argv[0]);
    return 2;
}
