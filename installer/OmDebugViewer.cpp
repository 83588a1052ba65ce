// A small debug viewer for the tests: the window the runtime's trace looks for. Every
// text it receives is appended to the file named on its command line as a four-digit
// length and the text. It ends on WM_CLOSE, or after two minutes at the latest.
#include "OmDebug.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

UINT gTraceMessage = 0;
std::string gOutput;

void Record(const std::string& text)
{
    if (FILE* f = std::fopen(gOutput.c_str(), "ab")) {
        std::fprintf(f, "%04u", static_cast<unsigned>(text.size()));
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == gTraceMessage && wParam == om::kViewerTag) {
        char text[256];
        const UINT length = GlobalGetAtomNameA(static_cast<ATOM>(lParam), text, sizeof text);
        Record(std::string(text, length));
        return 1;
    }
    switch (message) {
    case WM_TIMER:
    case WM_CLOSE:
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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    gOutput = commandLine;
    if (gOutput.size() >= 2 && gOutput.front() == '"' && gOutput.back() == '"')
        gOutput = gOutput.substr(1, gOutput.size() - 2);
    gTraceMessage = RegisterWindowMessageA(om::kTraceMessageName);
    WNDCLASSA wc{};
    wc.lpfnWndProc = ViewerProc;
    wc.hInstance = instance;
    wc.lpszClassName = om::kViewerClass;
    if (!RegisterClassA(&wc))
        return 1;
    const HWND window = CreateWindowA(om::kViewerClass, "Om debug viewer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                      nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    SetTimer(window, 1, 120000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
