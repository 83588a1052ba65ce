/*
 * Tests for the message box's pure parts: turning markup into plain text with bold ranges, adding
 * a heading to the runtime's own captions, the button sets with their captions, results and access
 * keys, and the layout of the text control, the box and its buttons. Each function is checked
 * against fixed inputs and exact outputs, so the layout arithmetic here must be kept by any
 * change.
 */
#include "OmMsgBox.h"

#include <gtest/gtest.h>

namespace {

using namespace om;

TEST(BoxMarkup, LineEndsTabsAndBoldRanges)
{
    using Ranges = std::vector<std::pair<int, int>>;
    const struct {
        const char* markup;
        const char* text;
        Ranges bold;
    } cases[] = {
        {"a<P>b<p>c", "a\r\nb\r\nc", {}},
        {"a<T>b<t>c", "a\tb\tc", {}},
        {"a\\\\nb\\\\tc", "a\r\nb\tc", {}},
        {"a\\\\Nb", "a\\\\Nb", {}},   // the escapes are case-sensitive
        {"x<B>bold</B>y", "xboldy", {{1, 5}}},
        {"<b>one</b> and <B>two</b>", "one and two", {{0, 3}, {8, 11}}},
        {"open <B>without end", "open without end", {}},
        {"stray</B> close", "stray close", {}},
        {"<<b>ERROR</b><P><P>text<P>", "ERROR\r\n\r\ntext\r\n", {{0, 5}}},
        {"<P><B>x</B>", "\r\nx", {{2, 3}}},
    };
    // "<P>" becomes CRLF and "<T>" a tab, matched without regard to case; a doubled backslash
    // followed by a lowercase n or t does the same. Bold ranges are offsets into the output text,
    // with the end exclusive. An unmatched tag adds no range, and in "<<b>" the extra "<" is
    // dropped.
    for (const auto& c : cases) {
        const BoxText text = ApplyMarkup(c.markup);
        EXPECT_EQ(text.text, c.text) << c.markup;
        EXPECT_EQ(text.bold, c.bold) << c.markup;
    }
}

TEST(BoxMarkup, HeadingCapitalisesOnlyTheRuntimesOwnCaptions)
{
    const struct {
        const char *caption, *heading;
    } cases[] = {
        {"Error", "ERROR"}, {"Attention", "ATTENTION"}, {"Confirm", "CONFIRM"},
        {"rror", "rror"},   {"error", "error"},         {"Error|Attention", "Error|Attention"},
        {"Setup", "Setup"}, {"", ""},
    };
    // Only the exact captions Error, Attention and Confirm are upper-cased; every caption, even an
    // empty one, is wrapped in the same heading markup.
    for (const auto& c : cases)
        EXPECT_EQ(HeadedText(c.caption, "text"), std::string("<<b>") + c.heading + "</b><P><P>text<P>") << c.caption;
    const BoxText shown = ApplyMarkup(HeadedText("Error", "Disk full"));
    EXPECT_EQ(shown.text, "ERROR\r\n\r\nDisk full\r\n");
    EXPECT_EQ(shown.bold, (std::vector<std::pair<int, int>>{{0, 5}}));
    EXPECT_EQ(DefaultBoxCaption(kErrorKind), "Error");
    EXPECT_EQ(DefaultBoxCaption(kConfirmKind), "Confirm");
}

TEST(BoxButtons, SetsCaptionsResultsAndAccessKeys)
{
    const struct {
        unsigned style;
        std::vector<std::string> captions;
        std::vector<int> results;
    } cases[] = {
        {0, {"&OK"}, {1}},
        {1 | 32, {"&OK", "&Cancel"}, {1, 2}},
        {2, {"&Abort", "&Retry", "&Ignore"}, {3, 4, 5}},
        {3, {"&Yes", "&No", "&Cancel"}, {6, 7, 2}},
        {4 | 0x100, {"&Yes", "&No"}, {6, 7}},
        {5, {"&Retry", "&Cancel"}, {4, 2}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> captions;
        std::vector<int> results;
        // The low bits of the style choose the set, and the higher bits 32 and 0x100 change
        // nothing here. Results are the standard dialog IDs, from IDOK = 1 to IDNO = 7.
        for (const BoxButton& button : ButtonSet(c.style)) {
            captions.push_back(ButtonCaption("", button.captionField));
            results.push_back(button.result);
        }
        EXPECT_EQ(captions, c.captions) << c.style;
        EXPECT_EQ(results, c.results) << c.style;
    }
    // Index 3 picks "&Nein", the fourth field after the leading "|". An empty list falls back to
    // the built-in captions, as above.
    EXPECT_EQ(ButtonCaption("|&Ja|&Abbrechen|J&a|&Nein|", 3), "&Nein");
    // The access key is the character after "&", upper-cased. With no "&", or with "&" at the end,
    // it is 0.
    EXPECT_EQ(AccessKey("&Nein"), 'N');
    EXPECT_EQ(AccessKey("J&a"), 'A');
    EXPECT_EQ(AccessKey("None"), 0);
    EXPECT_EQ(AccessKey("End&"), 0);
}

TEST(BoxGeometry, TextAndBoxSizes)
{
    // One line of 100 pixels: a text control 120 wide in a box at least 360 wide.
    EXPECT_EQ(TextControlWidth(100), 120);
    // Very wide text is capped at a control width of 610.
    EXPECT_EQ(TextControlWidth(2000), 610);
    EXPECT_EQ(TextControlHeight({100}, 13), 13);
    // An empty line still takes a line, and a 1300-pixel line wraps to three, so five lines of 13
    // in all.
    EXPECT_EQ(TextControlHeight({100, 0, 1300}, 13), 13 + 13 + 3 * 13);
    const BoxFrame frame{3, 3, 18};
    // Narrow text still gets the minimum box width of 360.
    EXPECT_EQ(BoxSize(120, 13, frame).width, 360);
    EXPECT_EQ(BoxSize(120, 13, frame).height, 6 + 13 + 90 + 18 + 36);
    EXPECT_EQ(BoxSize(400, 52, frame).width, 400 + 6 + 64 + 54);
    EXPECT_EQ(BoxSize(400, 52, frame).height, 6 + 52 + 64 + 18 + 36);
    const Rect text = TextControlRect(354, 157, 120, 13);
    // The text is centred in the area left after a 54-pixel strip on the left and 36 pixels at the
    // bottom.
    EXPECT_EQ(text.x, (354 - 120 - 54) / 2 + 54);
    EXPECT_EQ(text.y, (157 - 13 - 36) / 2);
    EXPECT_EQ(text.height, 157 - text.y - 39);
    const std::vector<Rect> buttons = ButtonRects(354, 157, 3);
    ASSERT_EQ(buttons.size(), 3u);
    // Buttons are placed right to left starting 80 pixels in from the right edge, 70 pixels apart
    // and 29 pixels up from the bottom.
    EXPECT_EQ(buttons[2].x, 354 - 80);
    EXPECT_EQ(buttons[1].x, 354 - 150);
    EXPECT_EQ(buttons[0].x, 354 - 220);
    EXPECT_EQ(buttons[0].y, 157 - 29);
    EXPECT_EQ(buttons[0].width, 70);
    EXPECT_EQ(buttons[0].height, 23);
}

} // namespace
