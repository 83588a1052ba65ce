// The runtime's own message box and inform dialog: the rules that need no window (the
// text markup, the heading, button sets, captions and sizes) live here; OmMsgBoxWin.h
// shows the windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace om {

constexpr char kDefaultButtonCaptions[] = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
constexpr char kBoxCaptions[] = "|Error|Attention|Confirm|";
enum BoxKind { kErrorKind = 0, kAttentionKind = 1, kConfirmKind = 2 };

// Style bits beyond those of the system's message box.
constexpr unsigned kStyleRightAligned = 0x00080000;
constexpr unsigned kStyleRtlReading = 0x00100000;
constexpr unsigned kStyleNoClose = 0x10000000;
constexpr unsigned kStyleBoxModal = 0x00052000;   // task-modal, foreground, topmost

// The box text after markup, with the character ranges shown bold.
struct BoxText {
    std::string text;
    std::vector<std::pair<int, int>> bold;   // start, end (end not included)
};
// "\\n" and "\\t" (backslash, backslash, letter), "<P>" and "<T>" become line ends and
// tabs; a leading "<<b>" loses its first character; "<B>".."</B>" mark bold ranges.
BoxText ApplyMarkup(const std::string& text);

// What mode 0 shows: the caption as a bold heading above the text (the runtime's own
// captions in capitals).
std::string HeadedText(const std::string& caption, const std::string& text);
std::string DefaultBoxCaption(BoxKind kind);

// The buttons of a style (its low four bits): caption fields and the results they return.
struct BoxButton {
    int captionField;
    int result;
};
std::vector<BoxButton> ButtonSet(unsigned style);
// The caption of a field of the button list, the default list for an empty one.
std::string ButtonCaption(const std::string& captions, int field);
// The access key after "&" in upper case, 0 when there is none.
char AccessKey(const std::string& caption);

// ---- sizes ----
constexpr int kTextWidthLimit = 600;
// The text control's width for the widest line extent.
int TextControlWidth(int widestExtent);
// Lines wider than the limit wrap: each takes extent / 600 + 1 lines of lineHeight.
int TextControlHeight(const std::vector<int>& lineExtents, int lineHeight);
struct BoxFrame {
    int frameWidth, frameHeight, captionHeight;
};
struct Size {
    int width, height;
};
Size BoxSize(int textWidth, int textHeight, const BoxFrame& frame);
struct Rect {
    int x, y, width, height;
};
Rect TextControlRect(int clientWidth, int clientHeight, int textWidth, int textHeight);
// Buttons, left to right, for count buttons on a client area.
std::vector<Rect> ButtonRects(int clientWidth, int clientHeight, int count);

} // namespace om
