// Windows-side driver for the runtime's window and switches: it plays the observer of an
// agent. ObserveAgent AGENT_EXE starts the plain agent with /WM_MSG= naming its window,
// prints the codes posted to it and the answers of the X_ copy, then closes the copy.
// Launch TEMP PROGRAM ARGS... runs a program (with TEMP and TMP set to TEMP unless it is
// "-") and prints its whole 32-bit exit code, which the shell would cut to 8 bits.
#include "BoxHelper.h"
#include "WineCheck.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT kObserverMessage = WM_APP + 5;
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

void ObserveAgent(const std::string& agent)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = ObserverProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OmObserver";
    RegisterClassA(&wc);
    const HWND observer = CreateWindowA("OmObserver", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    const std::string line = "\"" + agent + "\" /WM_MSG=" + std::to_string(reinterpret_cast<uintptr_t>(observer)) +
                             ":" + std::to_string(kObserverMessage) + " /STOP=5 /TEST=2";
    std::printf("plain exit=%ld\n", RunAndWait(line, 30000));
    PumpUntil(20000, 51);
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
    std::printf("second start exit=%ld\n", RunAndWait("\"" + xPath + "\"", 20000));
    gCodes.clear();
    // The first close only aborts a download; the second closes.
    PostMessageA(x, WM_CLOSE, 0, 0);
    PostMessageA(x, WM_CLOSE, 0, 0);
    PumpUntil(20000, 43);
    std::printf("closed=%d code43=%d\n", IsWindow(x) ? 0 : 1, Seen(43) ? 1 : 0);
    std::fflush(stdout);
}

// CloseDuringDownload SETUP WINDOWS_PATH: the first close of a downloading web installer
// only aborts the download; its window stays until the abort has been reported.
void CloseDuringDownload(const std::string& setup, const std::string& windowsPath)
{
    const HANDLE process = winecheck::Start("\"" + setup + "\" /hide");
    HWND window = nullptr;
    winecheck::WaitFor(20000, [&] { return (window = FindWindowA(windowsPath.c_str(), nullptr)) != nullptr; });
    std::printf("window=%d\n", window != nullptr ? 1 : 0);
    Sleep(3000);   // the download is under way
    PostMessageA(window, WM_CLOSE, 0, 0);
    const HWND box = boxhelper::WaitForWindow("OmMsgBox", 20000);
    std::printf("still open=%d\n", IsWindow(window) ? 1 : 0);
    if (box != nullptr) {
        const boxhelper::View view = boxhelper::Read(box);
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
    if (argc == 3 && std::string(argv[1]) == "ObserveAgent") {
        ObserveAgent(argv[2]);
        return 0;
    }
    std::fprintf(stderr, "usage: %s ObserveAgent AGENT_EXE\n", argv[0]);
    return 2;
}
