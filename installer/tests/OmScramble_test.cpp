/*
 * Tests om's token and text scrambling: exact stored forms, round trips for any bytes, and what
 * DecodeToken, UnscrambleText and SplitInformText give for malformed input. Broken tokens must
 * decode to a short digit text that IsRandomStandIn accepts, and never to a real token.
 */
#include "OmScramble.h"

#include <gtest/gtest.h>

#include <string>

namespace om {
namespace {

// True only for one to five decimal digits whose value is below 99999.
bool IsRandomStandIn(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoi(text) < 99999;
}

// Stored forms worked out by hand from the documented scheme.
TEST(Scramble, WritesTheDocumentedForms)
{
    // Each stored form is two bytes longer than its token, written in upper-case hex: 0 bytes give
    // 4 digits, 2 give 8 and 12 give 28.
    EXPECT_EQ(EncodeToken("AB"), "C4F83903");
    EXPECT_EQ(EncodeToken(""), "85BA");
    EXPECT_EQ(EncodeToken("UPD-20261212"), "D0EAF82E8A9BB533F64D7C0744FB");
    // The marked form is 'Scrambled=01' ahead of the same payload that the unmarked form gives.
    EXPECT_EQ(UnscrambleText("hi|there", ScrambleDirection::Encode, true), "Scrambled=01EDD3C077D0CEF560");
    EXPECT_EQ(UnscrambleText("hi|there", ScrambleDirection::Encode, false), "EDD3C077D0CEF560");
}

TEST(Scramble, TokensComeBackWhole)
{
    const std::string tokens[] = {"", "x", "UPD-20261212", std::string("\0\xFF|\x01", 4), std::string(300, 'q')};
    for (const std::string& token : tokens) {
        EXPECT_EQ(DecodeToken(EncodeToken(token)), token);
        // Encoding the same token twice gives the same text.
        EXPECT_EQ(EncodeToken(token), EncodeToken(token));
    }
    EXPECT_EQ(DecodeToken("c4f83903"), "AB");   // either case of hex
}

TEST(Scramble, BrokenTokensMatchNoRealToken)
{
    // A changed digit, an odd length, non-hex digits, a too-short text, the marked text form and a
    // leading blank must all fail.
    const std::string broken[] = {"", "C4F83904", "C4F8390", "C4F839XY", "85", "Scrambled=01C4F83903", " C4F83903"};
    for (const std::string& stored : broken) {
        const std::string decoded = DecodeToken(stored);
        EXPECT_TRUE(IsRandomStandIn(decoded)) << stored << " -> " << decoded;
        EXPECT_NE(decoded, "AB");
    }
}

TEST(Scramble, OnlyWellFormedTextsAreUnscrambled)
{
    struct Case {
        std::string text;
        bool marked;
        std::string expected;
    } const cases[] = {
        {"Scrambled=01EDD3C077D0CEF560", true, "hi|there"},
        {"Scrambled=01edd3c077d0cef560", true, "hi|there"},
        {"EDD3C077D0CEF560", false, "hi|there"},
        {"plain text|kept", true, "plain text|kept"},
        {"EDD3C077D0CEF560", true, "EDD3C077D0CEF560"},   // no marker
        {"Scrambled=01EDD", true, "Scrambled=01EDD"},     // odd payload
        {"Scrambled=01ZZ", true, "Scrambled=01ZZ"},
        {"Scrambled=01", true, ""},
    };
    // With the marker required, text lacking it or carrying an odd or non-hex payload comes back
    // unchanged, and an empty payload gives an empty string.
    for (const Case& c : cases)
        EXPECT_EQ(UnscrambleText(c.text, ScrambleDirection::Decode, c.marked), c.expected) << c.text;
}

TEST(Scramble, InformTextGivesTokenAndText)
{
    // The token is the second field, and the text runs from the fifth field to the end, so its own
    // '|' stays.
    const std::string inner = "header|" + EncodeToken("T-1") + "|unused|also|The new version<P>is ready|really";
    struct Case {
        std::string file;
        std::string token;
        std::string text;
    } const cases[] = {
        {UnscrambleText(inner, ScrambleDirection::Encode, true), "T-1", "The new version<P>is ready|really"},
        {inner, "T-1", "The new version<P>is ready|really"},   // not scrambled: read as it is
        {"|" + EncodeToken("") + "|||", "", ""},
    };
    for (const Case& c : cases) {
        const InformText split = SplitInformText(c.file);
        EXPECT_EQ(split.token, c.token);
        EXPECT_EQ(split.text, c.text);
    }
    // Too few fields: no text, and the token matches no real one.
    const InformText cut = SplitInformText("a|" + EncodeToken("T-1") + "|b");
    EXPECT_EQ(cut.text, "");
    EXPECT_EQ(cut.token, "T-1");
    EXPECT_TRUE(IsRandomStandIn(SplitInformText("nothing here").token));
}

} // namespace
} // namespace om
