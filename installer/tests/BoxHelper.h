// Test helper for the Windows-side drivers: finds the runtime's message box ("OmMsgBox")
// and inform dialog ("OmRichEditBox") by class, reads their caption, text and buttons, and
// presses a button or a key, from a thread other than the one that shows them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace boxhelper {

inline std::string TextOf(HWND window)
{
    const int length = static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
    std::string text(size_t(length) + 1, '\0');
    const int got = static_cast<int>(SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0])));
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

inline std::string ClassOf(HWND window)
{
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

struct View {
    HWND window = nullptr;
    std::string caption, text;
    std::vector<HWND> buttons;
    std::vector<std::string> captions;
    int defaultButton = -1, focused = -1;
};

// Waits up to ms for a visible top-level window of the class.
inline HWND WaitForWindow(const char* className, unsigned ms)
{
    for (unsigned waited = 0; waited <= ms; waited += 20) {
        const HWND window = FindWindowA(className, nullptr);
        if (window != nullptr && IsWindowVisible(window))
            return window;
        Sleep(20);
    }
    return nullptr;
}

inline bool WaitGone(HWND window, unsigned ms)
{
    for (unsigned waited = 0; waited <= ms; waited += 20) {
        if (!IsWindow(window))
            return true;
        Sleep(20);
    }
    return false;
}

inline View Read(HWND window)
{
    View view;
    view.window = window;
    view.caption = TextOf(window);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string cls = ClassOf(child);
        if (lstrcmpiA(cls.c_str(), "BUTTON") == 0) {
            if ((GetWindowLongA(child, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON)
                view.defaultButton = int(view.buttons.size());
            if (child == info.hwndFocus)
                view.focused = int(view.buttons.size());
            view.buttons.push_back(child);
            view.captions.push_back(TextOf(child));
        } else if (lstrcmpiA(cls.c_str(), "RICHEDIT") == 0) {
            view.text = TextOf(child);
        }
    }
    return view;
}

// The runtime creates its boxes visible, then fills in text and buttons and gives one button the
// focus last. Waits up to ms until the window shows that it is complete (by default: a button has
// the focus) and returns what it shows then.
inline View ReadWhenReady(HWND window, unsigned ms, bool (*ready)(const View&) = nullptr)
{
    View view = Read(window);
    for (unsigned waited = 0; waited < ms && IsWindow(window); waited += 20) {
        if (ready != nullptr ? ready(view) : view.focused >= 0)
            break;
        Sleep(20);
        view = Read(window);
    }
    return view;
}

// Waits up to ms for a visible top-level window of the class that is complete; an empty view
// (no window) when none came.
inline View WaitForBox(const char* className, unsigned ms, bool (*ready)(const View&) = nullptr)
{
    const HWND window = WaitForWindow(className, ms);
    return window != nullptr ? ReadWhenReady(window, ms, ready) : View();
}

inline void Click(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
}

// A key as the user would press it on the focused button (or the window).
inline void Key(const View& view, WPARAM key)
{
    const HWND target = view.focused >= 0 ? view.buttons[size_t(view.focused)] : view.window;
    PostMessageA(target, WM_KEYDOWN, key, 0);
}

inline void CloseCommand(HWND window)
{
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

} // namespace boxhelper
