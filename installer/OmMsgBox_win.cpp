/*
 * Shows the runtime's message box and inform dialog as plain windows, each with its own message
 * loop that runs until the window is destroyed. ShowMessage settles owner, styles and caption,
 * then ShowBox disables the active window, builds the rich edit text and buttons from the rules in
 * OmMsgBox.h, sizes and places the box, and pumps messages through BoxKeyboard before dispatch.
 * All box state lives in the single gBox; SetMsgBoxFont and SetMsgBoxPosition change it before the
 * next showing, and a set position is used once. ShowInform does the same for a resizable text
 * window whose optional button opens a URL.
 */
#include "OmMsgBoxWin.h"

#include "OmUtils.h"
#include "OmUtilsWin.h"

#include <richedit.h>

#include <algorithm>
#include <vector>

namespace om {

namespace {

constexpr char kBoxClass[] = "OmMsgBox";
constexpr char kInformClass[] = "OmRichEditBox";
constexpr char kRichEditClass[] = "RICHEDIT";
// The only timer; it fires once after the box's timeout.
constexpr UINT_PTR kTimeoutTimer = 1;
// Buttons get control ids from 100 up, in order.
constexpr int kFirstButtonId = 100;

HMODULE gRichEdit = nullptr;

void LoadRichEdit()
{
    if (gRichEdit == nullptr) {
        // Loaded at most once and kept; this library registers the RICHEDIT class the text
        // controls use.
        gRichEdit = LoadLibraryA("RICHED32.DLL");
        // A handle of 32 or less is a failure: forget it, the box shows no text.
        if (reinterpret_cast<uintptr_t>(gRichEdit) <= 32)
            gRichEdit = nullptr;
    }
}

HFONT MakeFont(const std::string& name, int height, int charset)
{
    // A negative height asks for that character height in pixels and a positive one for the cell
    // height; callers use both forms.
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(charset), OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, name.c_str());
}

// The box and the dialog are registered for each showing and unregistered after it.
void RegisterWindowClass(const char* name, WNDPROC procedure)
{
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    const RECT r{left, top, right, bottom};
    // A brush is made and deleted for each fill, so nothing is kept between paints.
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// ---- the message box ----

struct BoxState {
    // Font name, size and charset persist across showings; SetMsgBoxFont and ShowMessage write
    // them.
    std::string fontName = "Tahoma";
    int fontSize = 8;
    int charset = 0;
    // -1 in both means centred; any other value is used for the next box only and then reset.
    int fixedX = -1, fixedY = -1;
    // Milliseconds; 0 or less sets no timer.
    int timeout = 0;
    // The clicked button's result; it stays 0 when the box closes any other way.
    int result = 0;
    HICON icon = nullptr;
    // previous is the window that was active when the box opened; it stays disabled while the box
    // shows.
    HWND box = nullptr, text = nullptr, previous = nullptr;
    std::vector<HWND> buttons;
    HWND focusButton = nullptr;   // the button the keys act on; kept across activation
    HFONT font = nullptr;
    // Last size the rich edit asked for through EN_REQUESTRESIZE.
    int requestedWidth = 0, requestedHeight = 0;
    // Set by WM_DESTROY; ends ShowBox's message loop.
    bool done = false;
};
BoxState gBox;

int FocusedButton();

void FocusButton(HWND button)
{
    // Recorded before SetFocus so that a later WM_ACTIVATE restores this button.
    gBox.focusButton = button;
    SetFocus(button);
}

void ClickButton(HWND button)
{
    // The result is the user data ShowBox stored on the button. The close is posted rather than
    // done here, so the box is destroyed after the current message, which may still be inside
    // BoxKeyboard.
    gBox.result = static_cast<int>(GetWindowLongPtrA(button, GWLP_USERDATA));
    PostMessageA(gBox.box, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The != 0 test keeps WM_NULL from matching when AutoPlayMessage yields 0.
    if (message != 0 && message == AutoPlayMessage())
        return 1;
    switch (message) {
    case WM_CREATE:
        // ShowBox sets gBox.timeout before creating the window, which is what lets the timer start
        // here.
        if (gBox.timeout > 0)
            SetTimer(window, kTimeoutTimer, static_cast<UINT>(gBox.timeout), nullptr);
        return 0;
    case WM_ACTIVATE:
        // As a dialog does, the box keeps its button's focus across activation. The window
        // manager may activate the box after its default button took the focus; the default
        // handling would then give the focus to the box itself, and Return or an arrow key
        // would act on no button.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const int focused = FocusedButton();
            if (focused >= 0)
                gBox.focusButton = gBox.buttons[size_t(focused)];
        } else if (gBox.focusButton != nullptr) {
            SetFocus(gBox.focusButton);
        }
        return 0;
    case WM_COMMAND:
        // Only notifications from child buttons, with a non-null lParam, count; other commands
        // fall through to the default handling.
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
            ClickButton(reinterpret_cast<HWND>(lParam));
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kTimeoutTimer && !gBox.buttons.empty()) {
            KillTimer(window, kTimeoutTimer);
            // A timeout presses the first button, not the default one: with Yes and No it returns
            // Yes's 6.
            ClickButton(gBox.buttons.front());
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // With its Close command disabled the box ignores the frame's close as well.
        if ((wParam & 0xFFF0) == SC_CLOSE &&
            (GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0)
            return 0;
        break;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only resize requests are kept; ShowBox reads them right after sending EM_REQUESTRESIZE.
        if (header->code == EN_REQUESTRESIZE) {
            const REQRESIZE* request = reinterpret_cast<const REQRESIZE*>(lParam);
            gBox.requestedWidth = request->rc.right - request->rc.left;
            gBox.requestedHeight = request->rc.bottom - request->rc.top;
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        const int w = client.right, h = client.bottom;
        // From the top: the window-coloured area, a dark and a white one-pixel line at 37 and 36
        // pixels from the bottom, then the button-face strip; the blue band is kBandWidth wide and
        // the icon sits inside it.
        Fill(dc, 0, 0, w, h, GetSysColor(COLOR_WINDOW));
        Fill(dc, 0, h - 37, w, h - 36, GetSysColor(COLOR_3DDKSHADOW));
        Fill(dc, 0, h - 36, w, h - 35, RGB(255, 255, 255));
        Fill(dc, 0, h - 35, w, h, GetSysColor(COLOR_BTNFACE));
        Fill(dc, 0, 0, 54, h - 37, RGB(0, 78, 152));
        if (gBox.icon)
            DrawIcon(dc, 11, 20, gBox.icon);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CLOSE:
        // The owner is re-enabled before the box is destroyed so that activation can return to it.
        if (gBox.previous) {
            EnableWindow(gBox.previous, TRUE);
            SetActiveWindow(gBox.previous);
            SetFocus(gBox.previous);
        }
        KillTimer(window, kTimeoutTimer);
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        if (gBox.font)
            DeleteObject(gBox.font);
        gBox.font = nullptr;
        // Whether the close came from a button, Escape, the frame or the timeout, the loop ends
        // here with whatever result is set.
        gBox.done = true;
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int FocusedButton()
{
    const HWND focus = GetFocus();
    for (size_t i = 0; i < gBox.buttons.size(); ++i)
        if (gBox.buttons[i] == focus)
            return int(i);
    return -1;
}

// Keys of the box before dispatch; true when the message was consumed.
bool BoxKeyboard(const MSG& msg)
{
    // Only messages for the box or its direct children are handled.
    if (gBox.box == nullptr || (msg.hwnd != gBox.box && GetParent(msg.hwnd) != gBox.box))
        return false;
    const int count = int(gBox.buttons.size());
    if (msg.message == WM_CHAR) {
        for (HWND button : gBox.buttons) {
            char caption[256] = {};
            GetWindowTextA(button, caption, sizeof caption);
            const char typed = char(msg.wParam);
            // Matches the typed character, or its upper case, against the caption's second
            // character, the one after a leading '&'; a caption with '&' elsewhere is not matched
            // by this test.
            if (caption[0] != 0 && caption[1] != 0 &&
                (caption[1] == typed || caption[1] == UpperCase(std::string(1, typed))[0])) {
                ClickButton(button);
                return true;
            }
        }
        return false;
    }
    if (msg.message != WM_KEYDOWN || count == 0)
        return false;
    const int focused = FocusedButton();
    switch (msg.wParam) {
    case VK_LEFT:
    case VK_UP:
        // Left and Up go back and wrap: from the first button, or with none focused, to the last.
        // Tab, Right and Down go forward: with three buttons from index 2 to 0, and with none
        // focused to 0.
        FocusButton(gBox.buttons[size_t((focused <= 0 ? count : focused) - 1)]);
        return true;
    case VK_TAB:
    case VK_RIGHT:
    case VK_DOWN:
        FocusButton(gBox.buttons[size_t((focused + 1) % count)]);
        return true;
    case VK_RETURN:
        if (focused >= 0) {
            ClickButton(gBox.buttons[size_t(focused)]);
            return true;
        }
        // With no button focused, Return is translated and dispatched as usual.
        return false;
    case VK_ESCAPE:
        // Escape closes the box with result 0.
        PostMessageA(gBox.box, WM_CLOSE, 0, 0);
        return true;
    default:
        break;
    }
    // Letter key codes equal the upper-case characters AccessKey returns. Consuming the WM_KEYDOWN
    // skips TranslateMessage, so no WM_CHAR follows for it.
    if (msg.wParam >= 'A' && msg.wParam <= 'Z') {
        for (HWND button : gBox.buttons) {
            char caption[256] = {};
            GetWindowTextA(button, caption, sizeof caption);
            if (AccessKey(caption) == char(msg.wParam)) {
                ClickButton(button);
                return true;
            }
        }
    }
    return false;
}

void SetBoxText(HWND control, const std::string& markup)
{
    const BoxText text = ApplyMarkup(markup);
    // Plain text goes in first; each bold range is then selected and made bold, and the selection
    // is collapsed to the start so nothing shows selected.
    SetWindowTextA(control, text.text.c_str());
    for (const auto& range : text.bold) {
        CHARRANGE selection{range.first, range.second};
        SendMessageA(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&selection));
        CHARFORMATA format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_BOLD;
        format.dwEffects = CFE_BOLD;
        SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
    CHARRANGE start{0, 0};
    SendMessageA(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
}

// Width and height of the text control for the box font.
Size MeasureText(HWND control, const std::string& plain)
{
    const HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, gBox.font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    int lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    // MS PGothic gets one extra pixel per line.
    if (gBox.fontName == "MS PGothic")
        ++lineHeight;
    std::vector<int> extents;
    int widest = 0;
    size_t start = 0;
    for (;;) {
        // Lines split at CR LF, and an empty line still counts with extent 0, so "a\r\n\r\nb"
        // gives three lines.
        const size_t end = plain.find("\r\n", start);
        const std::string line = plain.substr(start, end == std::string::npos ? std::string::npos : end - start);
        SIZE extent{0, 0};
        if (!line.empty())
            GetTextExtentPoint32A(dc, line.c_str(), int(line.size()), &extent);
        extents.push_back(extent.cx);
        widest = std::max<int>(widest, extent.cx);
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {TextControlWidth(widest), TextControlHeight(extents, lineHeight)};
}

HICON BoxIcon(unsigned style)
{
    // The icon bits of the style pick a system icon; any other value loads the module's MainIcon
    // resource.
    switch (style & 0xF0) {
    case 16:
        return LoadIconA(nullptr, MAKEINTRESOURCEA(32513));
    case 32:
        return LoadIconA(nullptr, MAKEINTRESOURCEA(32514));
    case 48:
        return LoadIconA(nullptr, MAKEINTRESOURCEA(32515));
    case 64:
        return LoadIconA(nullptr, MAKEINTRESOURCEA(32516));
    default:
        return LoadIconA(GetModuleHandleA(nullptr), "MainIcon");
    }
}

int ShowBox(HWND owner, const std::string& markup, const std::string& caption, int timeout, unsigned style,
            const std::string& captions)
{
    LoadRichEdit();
    // The window active on entry stays disabled for the box's life and is re-enabled at WM_CLOSE
    // or on the failure path below.
    gBox.previous = GetActiveWindow();
    if (gBox.previous)
        EnableWindow(gBox.previous, FALSE);
    // gBox persists from earlier showings, so every per-showing field is reset here.
    gBox.result = 0;
    gBox.timeout = timeout;
    gBox.done = false;
    gBox.buttons.clear();
    gBox.focusButton = nullptr;
    gBox.requestedWidth = gBox.requestedHeight = 0;
    gBox.font = MakeFont(gBox.fontName, -PointsToPixels(gBox.fontSize), gBox.charset);

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterWindowClass(kBoxClass, BoxProc);
    gBox.box = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kBoxClass, caption.c_str(),
                               WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 360, 200, owner, nullptr, instance, nullptr);
    if (gBox.box == nullptr) {
        UnregisterClassA(kBoxClass, instance);
        if (gBox.previous)
            EnableWindow(gBox.previous, TRUE);
        // Failing to create the window returns 0, the same as a box closed without a button.
        return 0;
    }
    if (style & kStyleNoClose)
        EnableMenuItem(GetSystemMenu(gBox.box, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

    DWORD textStyle = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_WANTRETURN;
    if (style & kStyleRightAligned)
        textStyle |= ES_RIGHT;
    gBox.text = CreateWindowExA((style & kStyleRtlReading) ? WS_EX_RTLREADING : 0, kRichEditClass, "", textStyle, 0,
                                0, 100, 20, gBox.box, nullptr, instance, nullptr);
    // Fallback size used when the rich edit could not be created.
    Size text{120, 20};
    if (gBox.text) {
        // Without this mask the control sends no EN_REQUESTRESIZE.
        SendMessageA(gBox.text, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
        SendMessageA(gBox.text, WM_SETFONT, reinterpret_cast<WPARAM>(gBox.font), FALSE);
        SendMessageA(gBox.text, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
        SetBoxText(gBox.text, markup);
        const BoxText plain = ApplyMarkup(markup);
        // Measured in the regular font; bold text can be wider, which the loop below corrects.
        text = MeasureText(gBox.text, plain.text);
        SetWindowPos(gBox.text, nullptr, 0, 0, text.width, text.height, SWP_NOZORDER | SWP_NOMOVE);
        if (!plain.bold.empty()) {
            int widest = 0, step = 0;
            // Up to 21 tries: ask for the needed size and widen by 10 pixels until the wanted
            // height fits, so two widenings add 20. If none fits, the width becomes the widest
            // request plus 10.
            for (; step < 21; ++step) {
                SendMessageA(gBox.text, EM_REQUESTRESIZE, 0, 0);
                widest = std::max(widest, gBox.requestedWidth);
                if (gBox.requestedHeight <= text.height)
                    break;
                text.width += 10;
                SetWindowPos(gBox.text, nullptr, 0, 0, text.width, text.height, SWP_NOZORDER | SWP_NOMOVE);
            }
            if (step == 21)
                text.width = widest + 10;
        }
    }

    const BoxFrame frame{GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME),
                         GetSystemMetrics(SM_CYCAPTION)};
    const Size box = BoxSize(text.width, text.height, frame);
    POINT at = CentreOnWorkArea(box.width, box.height);
    // A set position is used once and then reset, so the next box is centred again.
    if (gBox.fixedX != -1 || gBox.fixedY != -1) {
        at = POINT{gBox.fixedX, gBox.fixedY};
        gBox.fixedX = gBox.fixedY = -1;
    }
    SetWindowPos(gBox.box, nullptr, at.x, at.y, box.width, box.height, SWP_NOZORDER);
    RECT client;
    GetClientRect(gBox.box, &client);
    // The text is placed only after the box is sized, since its spot depends on the real client
    // area.
    const Rect place = TextControlRect(client.right, client.bottom, text.width, text.height);
    if (gBox.text)
        SetWindowPos(gBox.text, nullptr, place.x, place.y, place.width, place.height, SWP_NOZORDER);

    gBox.icon = BoxIcon(style);
    const std::vector<BoxButton> set = ButtonSet(style);
    const std::vector<Rect> rects = ButtonRects(client.right, client.bottom, int(set.size()));
    // Bits 8 to 11 choose the default button, clamped to the last one: 0x200 with two buttons
    // gives index 1.
    const size_t defaultIndex = std::min<size_t>((style >> 8) & 0xF, set.size() - 1);
    for (size_t i = 0; i < set.size(); ++i) {
        const std::string label = ButtonCaption(captions, set[i].captionField);
        const HWND button = CreateWindowExA(
            0, "BUTTON", label.c_str(),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), rects[i].x,
            rects[i].y, rects[i].width, rects[i].height, gBox.box, reinterpret_cast<HMENU>(kFirstButtonId + i),
            instance, nullptr);
        SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(gBox.font), FALSE);
        // ClickButton reads this result back.
        SetWindowLongPtrA(button, GWLP_USERDATA, set[i].result);
        gBox.buttons.push_back(button);
    }
    SetForegroundWindow(gBox.box);
    FocusButton(gBox.buttons[defaultIndex]);
    InvalidateRect(gBox.box, nullptr, TRUE);

    MSG msg;
    // Keys pass through BoxKeyboard first; the loop also stops when GetMessageA returns 0 or less.
    while (!gBox.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (BoxKeyboard(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Clearing the handles makes BoxKeyboard ignore messages until the next box.
    gBox.box = gBox.text = nullptr;
    gBox.buttons.clear();
    gBox.focusButton = nullptr;
    UnregisterClassA(kBoxClass, instance);
    return gBox.result;
}

// ---- the inform dialog ----

struct InformState {
    // A non-empty URL adds the button and the bottom strip.
    std::string url;
    HWND window = nullptr, text = nullptr, button = nullptr;
    HFONT buttonFont = nullptr, textFont = nullptr;
    bool done = false;
};
InformState gInform;

void PlaceInform(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    const bool withUrl = !gInform.url.empty();
    if (gInform.text)
        MoveWindow(gInform.text, 3, 0, client.right - 3, client.bottom - (withUrl ? 43 : 0), TRUE);
    if (gInform.button)
        MoveWindow(gInform.button, (client.right - 160) / 2, client.bottom - 33, 160, 25, TRUE);
}

LRESULT CALLBACK InformProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // The frame is resizable, so each resize lays the children out again.
        PlaceInform(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        Fill(dc, 0, 0, client.right, client.bottom, GetSysColor(COLOR_WINDOW));
        // The strip is painted only when there is a button.
        if (!gInform.url.empty()) {
            Fill(dc, 0, client.bottom - 43, client.right, client.bottom - 42, GetSysColor(COLOR_3DDKSHADOW));
            Fill(dc, 0, client.bottom - 42, client.right, client.bottom, GetSysColor(COLOR_BTNFACE));
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ACTIVATE:
        // Its one button keeps the focus across a late activation, as the message box's do.
        if (LOWORD(wParam) != WA_INACTIVE && gInform.button != nullptr) {
            SetFocus(gInform.button);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && reinterpret_cast<HWND>(lParam) == gInform.button) {
            // Pressing the button opens the URL and then closes the dialog.
            ShellOpen(gInform.url, "", SW_SHOWNORMAL);
            PostMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_DESTROY:
        gInform.done = true;
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int ShowMessage(uintptr_t mode, const std::string& text, const std::string& caption, int timeoutMs, unsigned style,
                int charset, const std::string& buttons)
{
    // Charsets 177 and 178 force right-aligned, right-to-left text.
    if (charset == 177 || charset == 178)
        style |= kStyleRightAligned | kStyleRtlReading;
    const std::string shown = mode == 0 ? HeadedText(caption, text) : text;
    // Modes above 2 are the owner window handle itself.
    const HWND owner = mode > 2 ? reinterpret_cast<HWND>(mode) : GetActiveWindow();
    style |= kStyleBoxModal;
    if (mode == 2)
        style |= kStyleNoClose;
    // Replaces the charset set by SetMsgBoxFont, for this and later boxes.
    gBox.charset = charset;
    const int result = ShowBox(owner, shown, caption, timeoutMs, style,
                               buttons.empty() ? std::string(kDefaultButtonCaptions) : buttons);
    WaitPumping(0, 100);
    return result;
}

namespace {

std::string CaptionOr(const std::string& caption, BoxKind kind)
{
    return caption.empty() ? DefaultBoxCaption(kind) : caption;
}

} // namespace

void ErrorBox(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
              const std::string& buttons)
{
    // Style 16 has low bits 0, the OK-only row.
    ShowMessage(mode, text, CaptionOr(caption, kErrorKind), 0, 16, charset, buttons);
}

void AttentionBox(uintptr_t mode, const std::string& text, const std::string& caption, int timeoutMs, int charset,
                  const std::string& buttons)
{
    // Style 48 also gets the OK-only row.
    ShowMessage(mode, text, CaptionOr(caption, kAttentionKind), timeoutMs, 48, charset, buttons);
}

bool ConfirmBox(uintptr_t mode, const std::string& text, const std::string& caption, int timeoutMs, int charset,
                const std::string& buttons)
{
    // Style 36 has low bits 4, Yes and No; true only for Yes's 6, so a timeout, which presses Yes,
    // also gives true.
    return ShowMessage(mode, text, CaptionOr(caption, kConfirmKind), timeoutMs, 36, charset, buttons) == 6;
}

bool OkCancelBox(uintptr_t mode, const std::string& text, const std::string& caption, int charset,
                 const std::string& buttons)
{
    // Style 33 has low bits 1, OK and Cancel; true only for OK's 1.
    return ShowMessage(mode, text, CaptionOr(caption, kConfirmKind), 0, 33, charset, buttons) == 1;
}

void SetMsgBoxFont(const std::string& name, int size, int charset)
{
    gBox.fontName = name;
    // A size of 0 keeps the current one.
    if (size != 0)
        gBox.fontSize = size;
    gBox.charset = charset;
}

void SetMsgBoxPosition(int x, int y)
{
    gBox.fixedX = x;
    gBox.fixedY = y;
}

bool ShowInform(HWND owner, const std::string& caption, const std::string& buttonCaption, int charset, int fontSize,
                const std::string& fontName, bool rightToLeft, int height, int width, const std::string& url,
                const std::string& text)
{
    gInform.url = Trim(url);
    // Without text no window shows: a URL is opened at once and true returned; with neither text
    // nor URL the result is false.
    if (text.empty()) {
        if (gInform.url.empty())
            return false;
        ShellOpen(gInform.url, "", SW_SHOWNORMAL);
        return true;
    }
    LoadRichEdit();
    gInform.done = false;
    gInform.buttonFont = MakeFont(fontName, -PointsToPixels(fontSize), charset);
    // The text uses Verdana unless a font other than Tahoma is named, at a 15-pixel cell height.
    gInform.textFont =
        MakeFont(!fontName.empty() && fontName != "Tahoma" ? fontName : std::string("Verdana"), 15, charset);

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterWindowClass(kInformClass, InformProc);
    // The dialog is centred on the whole screen at the given size.
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    gInform.window = CreateWindowExA(WS_EX_DLGMODALFRAME, kInformClass, caption.c_str(),
                                     WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, (screenW - width) / 2,
                                     (screenH - height) / 2, width, height, owner, nullptr, instance, nullptr);
    if (gInform.window != nullptr) {
        DWORD textStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_WANTRETURN;
        if (rightToLeft)
            textStyle |= ES_RIGHT;
        gInform.text = CreateWindowExA(rightToLeft ? WS_EX_RTLREADING : 0, kRichEditClass, "", textStyle, 0, 0, 10, 10,
                                       gInform.window, nullptr, instance, nullptr);
        if (gInform.text) {
            SendMessageA(gInform.text, WM_SETFONT, reinterpret_cast<WPARAM>(gInform.textFont), FALSE);
            SendMessageA(gInform.text, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
            SetWindowTextA(gInform.text, text.c_str());
        }
        if (!gInform.url.empty()) {
            gInform.button = CreateWindowExA(0, "BUTTON", buttonCaption.c_str(),
                                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 160, 25,
                                             gInform.window, reinterpret_cast<HMENU>(kFirstButtonId), instance, nullptr);
            SendMessageA(gInform.button, WM_SETFONT, reinterpret_cast<WPARAM>(gInform.buttonFont), FALSE);
            SetFocus(gInform.button);
        }
        // The children exist only after the window is created, so they are laid out here once.
        PlaceInform(gInform.window);
        MSG msg;
        while (!gInform.done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Fonts are freed and true returned even when the window could not be created.
    gInform.window = gInform.text = gInform.button = nullptr;
    DeleteObject(gInform.buttonFont);
    DeleteObject(gInform.textFont);
    UnregisterClassA(kInformClass, instance);
    return true;
}

} // namespace om
