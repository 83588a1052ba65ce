/*
 * Turns the box text's markup into plain text with bold ranges, builds the mode-0 heading, and
 * does the window-free arithmetic for the box: which buttons a style gets, their captions and
 * access keys, and the sizes and places of text and buttons. The sizes chain: the text-control
 * width and height feed BoxSize, and the resulting client area feeds TextControlRect and
 * ButtonRects.
 */
#include "OmMsgBox.h"

#include "OmSUB.h"
#include "OmUtils.h"

#include <algorithm>
#include <cctype>

namespace om {

namespace {

// The button sets by the style's low four bits.
struct ButtonRow {
    int count;
    BoxButton buttons[3];
};
// Fields of the caption list: OK, Cancel, Yes, No, Abort, Retry, Ignore.
constexpr ButtonRow kButtonRows[] = {
    {1, {{0, 1}}},
    {2, {{0, 1}, {1, 2}}},
    {3, {{4, 3}, {5, 4}, {6, 5}}},
    {3, {{2, 6}, {3, 7}, {1, 2}}},
    {2, {{2, 6}, {3, 7}}},
    {2, {{5, 4}, {1, 2}}},
};

constexpr int kBandWidth = 54;
constexpr int kButtonWidth = 70, kButtonHeight = 23;

// Finds text at or after from, any case.
size_t FindAnyCase(const std::string& text, const std::string& what, size_t from)
{
    const std::string upper = UpperCase(text), wanted = UpperCase(what);
    return upper.find(wanted, from);
}

std::string ReplaceEvery(std::string text, const std::string& what, const std::string& with, bool anyCase)
{
    size_t at = 0;
    // Each search resumes after the inserted text, so a replacement containing what is not matched
    // again.
    while ((at = anyCase ? FindAnyCase(text, what, at) : text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
    return text;
}

} // namespace

BoxText ApplyMarkup(const std::string& input)
{
    std::string text = ReplaceEvery(input, "\\\\n", "\r\n", false);
    text = ReplaceEvery(text, "\\\\t", "\t", false);
    text = ReplaceEvery(text, "<P>", "\r\n", true);
    text = ReplaceEvery(text, "<T>", "\t", true);
    // Dropping the first '<' leaves a "<b>" that the bold loop below opens, which is how the
    // heading becomes bold.
    if (text.compare(0, 4, "<<b>") == 0)
        text.erase(0, 1);
    BoxText result;
    size_t open;
    // Each tag is erased before the next search, so the offsets refer to the final text:
    // "a<B>bc</B>d" becomes "abcd" with range (1, 3). An unclosed "<B>" is erased with no range.
    while ((open = FindAnyCase(text, "<B>", 0)) != std::string::npos) {
        text.erase(open, 3);
        const size_t close = FindAnyCase(text, "</B>", open);
        if (close != std::string::npos) {
            text.erase(close, 4);
            result.bold.emplace_back(int(open), int(close));
        }
    }
    result.text = ReplaceEvery(text, "</B>", "", true);
    return result;
}

std::string HeadedText(const std::string& caption, const std::string& text)
{
    // The runtime's own captions are whole fields of the list: "rror" is none of them.
    const bool own = !caption.empty() && caption.find('|') == std::string::npos &&
                     SUB::Contains(kBoxCaptions, caption, false, false);
    // ApplyMarkup later makes the heading bold and turns both "<P>" into line ends, leaving a
    // blank line before the text.
    return "<<b>" + (own ? UpperCase(caption) : caption) + "</b><P><P>" + text + "<P>";
}

std::string DefaultBoxCaption(BoxKind kind)
{
    return SUB::GetField(kBoxCaptions, int(kind));
}

std::vector<BoxButton> ButtonSet(unsigned style)
{
    const unsigned index = style & 0xF;
    // Low-bit values past the table fall back to the OK-only row.
    const ButtonRow& row = index < sizeof kButtonRows / sizeof kButtonRows[0] ? kButtonRows[index] : kButtonRows[0];
    return std::vector<BoxButton>(row.buttons, row.buttons + row.count);
}

std::string ButtonCaption(const std::string& captions, int field)
{
    return SUB::GetField(captions.empty() ? std::string(kDefaultButtonCaptions) : captions, field);
}

char AccessKey(const std::string& caption)
{
    const size_t amp = caption.find('&');
    if (amp == std::string::npos || amp + 1 >= caption.size())
        return 0;
    return char(std::toupper(static_cast<unsigned char>(caption[amp + 1])));
}

int TextControlWidth(int widestExtent)
{
    // The widest extent plus 10 is capped at 600, then 10 is added: 100 gives 120, 700 gives 610.
    return std::min(widestExtent + 10, kTextWidthLimit) + 10;
}

int TextControlHeight(const std::vector<int>& lineExtents, int lineHeight)
{
    int height = 0;
    for (int extent : lineExtents)
        height += lineHeight * (std::max(extent, 0) / kTextWidthLimit + 1);
    return height;
}

Size BoxSize(int textWidth, int textHeight, const BoxFrame& frame)
{
    // With a 3-pixel frame a 120-wide text gives 120 + 6 + 128 + 54 = 308, raised to the 360
    // minimum; text under 39 pixels high gets 90 extra pixels instead of 64.
    const int margin = textWidth < 200 ? 64 : 32;
    const int width = std::max(textWidth + 2 * frame.frameWidth + 2 * margin + kBandWidth, 360);
    const int height = 2 * frame.frameHeight + textHeight + (textHeight < 39 ? 90 : 64) + frame.captionHeight + 36;
    return {width, height};
}

Rect TextControlRect(int clientWidth, int clientHeight, int textWidth, int textHeight)
{
    // Centres the text in the area right of the band and above the button strip; its height runs
    // to 39 pixels above the bottom.
    const int x = (clientWidth - textWidth - kBandWidth) / 2 + kBandWidth;
    const int y = (clientHeight - textHeight - 36) / 2;
    return {x, y, textWidth, clientHeight - y - 39};
}

std::vector<Rect> ButtonRects(int clientWidth, int clientHeight, int count)
{
    std::vector<Rect> rects;
    // Buttons abut, the last ending 10 pixels from the right: three on a 400-wide client start at
    // 180, 250 and 320.
    for (int i = 0; i < count; ++i)
        rects.push_back({clientWidth - 80 - (count - 1 - i) * kButtonWidth, clientHeight - 29, kButtonWidth, kButtonHeight});
    return rects;
}

} // namespace om
