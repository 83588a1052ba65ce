// The program an auto-update shuts down and starts again, for the agent checks. It shows a
// titled top-level window and appends to "victim.log" beside itself: "start" at every
// start and "window" once its window exists, then each close or quit message it receives ("WM_CLOSE 15 255"). It ends after a
// close or a quit, and on its own after life=MS (default 60 s), so it never outlives a test.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gLog;

void Log(const std::string& line)
{
    if (FILE* out = std::fopen(gLog.c_str(), "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

LRESULT CALLBACK VictimProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        Log("WM_CLOSE " + std::to_string(wParam) + " " + std::to_string(lParam));
        DestroyWindow(window);
        return 0;
    case WM_TIMER:
        Log("life over");
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv)
{
    unsigned life = 60000;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).compare(0, 5, "life=") == 0)
            life = unsigned(std::atoi(argv[i] + 5));
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    gLog = self;
    gLog = gLog.substr(0, gLog.find_last_of('\\') + 1) + "victim.log";
    Log("start");
    WNDCLASSA wc{};
    wc.lpfnWndProc = VictimProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "OmVictim";
    RegisterClassA(&wc);
    const HWND window = CreateWindowA("OmVictim", "Victim", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                      nullptr, wc.hInstance, nullptr);
    Log(window != nullptr ? "window" : "no window");
    SetTimer(window, 1, life, nullptr);
    MSG msg;
    int got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0)
        DispatchMessageA(&msg);
    if (got == 0 && msg.wParam == 15)
        Log("WM_QUIT 15 " + std::to_string(msg.lParam));
    return 0;
}
