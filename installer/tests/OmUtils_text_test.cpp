/*
 * Unit checks of the text helpers for quoting, searching, padding, replacing and trimming, each
 * result compared with a fixed expected text.
 */
#include "OmUtils.h"

#include <gtest/gtest.h>

namespace {

using namespace om;

TEST(TextHelpers, StripCharRemovesWrappingCharacters)
{
    // With always, a quote at only one end is stripped too ("\"abc" becomes "abc"); with once,
    // only one pair is removed; a lone quote leaves empty text.
    struct Case {
        std::string text;
        bool always, once;
        std::string expected;
    } const cases[] = {
        {"\"", false, false, ""},          {"\"\"\"abc\"\"", false, false, "abc"},
        {"\"\"abc\"\"", false, true, "\"abc\""}, {"\"abc", false, false, "\"abc"},
        {"\"abc", true, false, "abc"},     {"x", true, false, "x"},
        {"", false, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripChar(c.text, '"', c.always, c.once), c.expected) << c.text;
    // Unquote trims blanks before it removes the quotes, and Quote and Enclose add nothing to text
    // that is already wrapped.
    EXPECT_EQ(Unquote("  \"C:\\a b\"  "), "C:\\a b");
    EXPECT_EQ(Quote("\"x\""), "\"x\"");
    EXPECT_EQ(Enclose("|a|", '|'), "|a|");
    EXPECT_EQ(Enclose("a", '|'), "|a|");
}

TEST(TextHelpers, BeforeAfterAndPositions)
{
    EXPECT_EQ(TextBefore("key = value", "=", "d", true), "key");
    EXPECT_EQ(TextBefore("novalue", "=", "d"), "d");
    EXPECT_EQ(TextAfter("Key=Value", "KEY=", "d", true), "Value");
    EXPECT_EQ(TextAfter("Key=Value", "KEY=", "d", false), "d");
    // Positions start at 1 and 0 means not found: "ab" last occurs in "abcab" at 4.
    EXPECT_EQ(LastPos("ab", "abcab"), 4);
    EXPECT_EQ(LastPos("x", "abc"), 0);
    // PosFromEnd counts the match's last character from the end, regardless of case: "AB" ending
    // "xxab" gives 1.
    EXPECT_EQ(PosFromEnd("AB", "xxab"), 1);
    EXPECT_EQ(PosFromEnd("x", "xab"), 3);
    EXPECT_EQ(PosText("B", "abc"), 2);
    // The start is 1-based, so 2 skips the first "a" and finds the one at 4, while a start of 0
    // finds nothing.
    EXPECT_EQ(PosFrom("a", "abca", 2), 4);
    EXPECT_EQ(PosFrom("a", "abca", 0), 0);
    EXPECT_EQ(PosFrom("A", "abca", 2, true), 4);
    EXPECT_TRUE(EndsWith(".EXE", "run.exe", true));
    EXPECT_FALSE(EndsWith(".EXE", "run.exe", false));
    // The prefix comes first, as in EndsWith, so "abcd" is not a prefix of "abc".
    EXPECT_FALSE(StartsWith("abcd", "abc"));
    EXPECT_TRUE(SameText(" Abc ", "aBC"));
}

TEST(TextHelpers, PaddingCutsLongTextsWithADot)
{
    // A negative width also cuts over-long text to that width, with a dot as the last character,
    // and still pads short text.
    EXPECT_EQ(PadLeft("abcdef", -4), "abc.");
    EXPECT_EQ(PadLeft("ab", 5, '*'), "***ab");
    EXPECT_EQ(PadLeft("abcdef", 4), "abcdef");
    EXPECT_EQ(PadLeft("ab", -4, '0'), "00ab");
    EXPECT_EQ(ZeroPad(7, 3), "007");
    EXPECT_EQ(ZeroPad(1234, 2), "1234");
    // The minus sign counts within the width.
    EXPECT_EQ(ZeroPad(-7, 3), "-07");
}

TEST(TextHelpers, ReplaceTextReplacesChosenOccurrences)
{
    struct Case {
        // Occurrences count from 1: to 2 from 1 replaces the first two, to 3 from 2 the second and
        // third, and to 0 from 2 only the second.
        int to, from;
        std::string expected;
    } const cases[] = {
        {0, 0, "X-X-X"}, {0, 2, "a-X-a"}, {2, 1, "X-X-a"}, {3, 2, "a-X-X"}, {-1, 3, "a-a-X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceText("a-a-a", "a", "X", c.to, c.from), c.expected) << c.to << "," << c.from;
    // The trim flag takes effect only when something is replaced.
    EXPECT_EQ(ReplaceText(" abc ", "z", "y", 0, 0, true), " abc ");   // unchanged at once
    EXPECT_EQ(ReplaceText(" abc ", "b", "y", 0, 0, true), "ayc");
    EXPECT_EQ(ReplaceTextAnyCase("<WinDir>\\x", "<windir>", "C:\\W"), "C:\\W\\x");
    EXPECT_EQ(ReplaceText("abc", "", "x"), "abc");
}

TEST(TextHelpers, ReplaceAllCollapsesRunsAndRefusesGrowingReplacements)
{
    // ReplaceAll repeats until nothing matches, so four backslashes collapse to one and "aab"
    // shrinks to "b". A replacement that contains the old text would never end, so it is refused.
    EXPECT_EQ(ReplaceAll("a\\\\\\\\b", "\\\\", "\\"), "a\\b");
    EXPECT_EQ(ReplaceAll("aab", "ab", "b"), "b");
    EXPECT_EQ(ReplaceAll("abc", "b", "xbx"), "abc");   // new contains old: unchanged
    EXPECT_EQ(ReplaceAll("aXa", "X", "YY"), "aYYa");
}

TEST(TextHelpers, CharacterSetsAndFlags)
{
    EXPECT_EQ(ReplaceChar("a,b,c", ',', '.'), "a.b.c");
    // Only the listed characters are kept, and the third argument lists characters to drop
    // instead.
    EXPECT_EQ(KeepChars("v1.2-beta3", "0123456789."), "1.23");
    EXPECT_EQ(KeepChars("a\"b\"", "", "\""), "ab");
    EXPECT_EQ(Reverse("abc"), "cba");
    EXPECT_EQ(BoolText(true), "TRUE");
    EXPECT_EQ(BoolChar(false), "0");
    EXPECT_EQ(Trim("\x01\t ab \x02"), "ab");
    EXPECT_EQ(Format("%s=%03d", "k", 5), "k=005");
    // The result isn't bound to a fixed buffer: all 5000 characters come back.
    EXPECT_EQ(Format("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

} // namespace
