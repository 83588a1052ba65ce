/*
 * Tests om::SUB, which handles field lists whose first character is the separator and which Count
 * and GetKeyValue accept only when the last character is that separator again. The cases pin
 * reading fields and key=value pairs, edits that add fields or switch to a separator no field
 * holds, and cleanup such as Distinct and Compact. A seeded random round then checks that edits
 * keep the other fields.
 */
#include "OmSUB.h"

#include <gtest/gtest.h>

#include <random>

using om::SUB;

namespace {

struct CountCase {
    std::string list;
    int count;
};

TEST(FieldList, CountNeedsClosingSeparator)
{
    // Count gives the separators after the first: '|a|b|' has 2, a lone '|' has 0, and the
    // unclosed '|a|b' gives 0.
    const CountCase cases[] = {
        {"", 0}, {"|", 0}, {"|a|b", 0}, {"||", 1}, {"|a|b|", 2},
        {std::string("|a|\0b|c|", 8), 1},   // a NUL ends the list for Count
        {"\x01k=v\x01", 1},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(SUB::Count(c.list), c.count) << c.list;
}

struct FieldCase {
    std::string list;
    int index;
    std::string expected;
};

TEST(FieldList, GetFieldGivesDefaultForMissingOrEmptyFields)
{
    // Only -1 counts from the end, while -2 gives the default; an empty field reads as the
    // default, and an unclosed list still yields field 0 but not its last field.
    const FieldCase cases[] = {
        {"|a||c|", 0, "a"}, {"|a||c|", 1, "x"}, {"|a||c|", 2, "c"}, {"|a||c|", 3, "x"},
        {"|a||c|", -1, "c"}, {"|a|b", 1, "x"}, {"|a|b", 0, "a"}, {"|a|b|", -2, "x"},
        {std::string(1, '\0'), 0, "x"}, {"", 0, "x"}, {"*p|q*b*", 0, "p|q"},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(SUB::GetField(c.list, c.index, "x"), c.expected) << c.list << " @" << c.index;
}

TEST(FieldList, GetFieldInt64ReadsSignedDecimalsOnly)
{
    // Values past 32 bits are kept; non-numbers, empty fields and overflow give the default 7.
    EXPECT_EQ(SUB::GetFieldInt64("|12|-9000000000|x||", 0, 7), 12);
    EXPECT_EQ(SUB::GetFieldInt64("|12|-9000000000|x||", 1, 7), -9000000000LL);
    EXPECT_EQ(SUB::GetFieldInt64("|12|-9000000000|x||", 2, 7), 7);
    EXPECT_EQ(SUB::GetFieldInt64("|12|-9000000000|x||", 3, 7), 7);
    EXPECT_EQ(SUB::GetFieldInt64("|99999999999999999999|", 0, 7), 7);
}

struct KeyCase {
    std::string list, key;
    bool ignoreCase, removeBlanks;
    std::string expected;
};

TEST(FieldList, GetKeyValueMatchesKeysAtFieldStartOnly)
{
    const std::string fonts = "|FontSize =10|Name=a b|Empty=|";
    // 'none' comes back for a key found with an empty value and 'def' for a key not found;
    // ignoreCase and removeBlanks widen the match.
    const KeyCase cases[] = {
        {fonts, "fontsize", true, true, "10"},
        {fonts, "FontSize", false, false, "10"},      // the first " =" run goes anyway
        {fonts, "fontsize", false, true, "def"},      // case matters unless ignored
        {fonts, "Name", true, true, "a b"},
        {fonts, "Size", true, true, "def"},           // Size= does not start a field
        {fonts, "Empty", true, true, "none"},
        {fonts, "Name=", true, true, "a b"},          // a key ending in "=" gets no second one
        {"|A =1|B  =2|", "B", false, false, "def"},   // only the first blank run goes
        {"|A =1|B  =2|", "B", false, true, "2"},
        {"|a=1|b", "b", false, false, "def"},         // not a list: last character differs
        {"||", "a", false, false, "def"},
        {"|==x|", "=", false, false, "x"},
        {"\x01" "/OriginExe=c:\\a b\\x.exe\x01", "/originexe", true, false, "c:\\a b\\x.exe"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(SUB::GetKeyValue(c.list, c.key, c.ignoreCase, c.removeBlanks, "none", "def"), c.expected)
            << c.list << " key " << c.key;
}

TEST(FieldList, IndexOfCountsSeparatorsBeforeTheMatch)
{
    // The index is the count of separators before the match, less the opening one: 'bet' inside
    // 'beta' has two before it, giving 1. The last flag allows such partial matches, and the third
    // argument is returned when nothing matches.
    EXPECT_EQ(SUB::IndexOf("|alpha|beta|gamma|", "alpha", -1, false), 0);
    EXPECT_EQ(SUB::IndexOf("|alpha|beta|gamma|", " GAMMA ", -1, false), 2);
    EXPECT_EQ(SUB::IndexOf("|alpha|beta|gamma|", "bet", -1, false), -1);
    EXPECT_EQ(SUB::IndexOf("|alpha|beta|gamma|", "bet", -1, true), 1);
    EXPECT_EQ(SUB::IndexOf("", "a", 5, false), 5);
    EXPECT_EQ(SUB::IndexOf("\x01one\x01two\x01", "TWO", -1, false), 1);
}

TEST(FieldList, ContainsWholeFieldsOnly)
{
    // The third flag drops blanks round the text and the fourth ignores case; 'b' never matches
    // the field 'Bc'.
    EXPECT_TRUE(SUB::Contains("|a|Bc|", "bc", false, true));
    EXPECT_FALSE(SUB::Contains("|a|Bc|", "bc", false, false));
    EXPECT_FALSE(SUB::Contains("|a|Bc|", "b", false, true));
    EXPECT_TRUE(SUB::Contains("|a|Bc|", " a ", true, false));
    EXPECT_FALSE(SUB::Contains("", "a", true, true));
}

struct SetCase {
    std::string list;
    int index;
    std::string value, expected;
};

TEST(FieldList, SetFieldAddsMissingFieldsAndChangesSeparatorWhenNeeded)
{
    // A value holding '|' moves the whole list to '*', and an index past the end first adds empty
    // fields.
    const SetCase cases[] = {
        {"|a|b|", 3, "x", "|a|b||x|"},
        {"|a|b|", 0, "p|q", "*p|q*b*"},
        {"|a|b|", 1, "z", "|a|z|"},
        {"", 0, "v", "|v|"},
        {"|a|b|", -1, "z", "|a|b|"},
    };
    for (const SetCase& c : cases)
        EXPECT_EQ(SUB::SetField(c.list, c.index, c.value), c.expected) << c.list;
}

TEST(FieldList, DeleteFieldLeavesListAloneForIndexOutOfRange)
{
    // Unlike GetField, -1 is out of range here; removing the only field leaves a bare '|'.
    EXPECT_EQ(SUB::DeleteField("|a|b|c|", 1), "|a|c|");
    EXPECT_EQ(SUB::DeleteField("|a|b|c|", 3), "|a|b|c|");
    EXPECT_EQ(SUB::DeleteField("|a|b|c|", -1), "|a|b|c|");
    EXPECT_EQ(SUB::DeleteField("|a|", 0), "|");
}

TEST(FieldList, AppendKeepsSeparatorUnlessAnItemHoldsIt)
{
    EXPECT_EQ(SUB::Append("|a|", {"b", "c"}, false), "|a|b|c|");
    EXPECT_EQ(SUB::Append("|a|", {"b|c"}, false), "*a*b|c*");
    EXPECT_EQ(SUB::Append("", {"x", "y"}, false), "|x|y|");
    EXPECT_EQ(SUB::Append("|a|b|", {"A", "c"}, true), "|a|b|c|");
}

TEST(FieldList, FromArrayTakesFirstFreeCandidate)
{
    // The separator is the first candidate no item holds: '|', '*' and '~' are taken, so '^' is
    // used.
    EXPECT_EQ(SUB::FromArray({"a", "b"}, false), "|a|b|");
    EXPECT_EQ(SUB::FromArray({"a|*", "b~"}, false), "^a|*^b~^");
    EXPECT_EQ(SUB::FromArray({}, false), "");
    EXPECT_EQ(SUB::FromArray({"x", "X", "y"}, true), "|x|y|");
}

TEST(FieldList, NormalizeKeepsNulWhenEveryCandidateIsUsed)
{
    // all holds every candidate, so the NUL-separated list must come back unchanged.
    const std::string all = "|*~^!@#$&\xFF";
    const std::string joined = std::string(1, '\0') + all + '\0' + "b" + '\0';
    EXPECT_EQ(SUB::Normalize(joined, false), joined);
    EXPECT_EQ(SUB::Normalize("|a|b|", false), "|a|b|");
    // '|' is in a field, so ':' gives way to '*', the first free candidate; a single character is
    // no list and yields an empty string.
    EXPECT_EQ(SUB::Normalize(":a|b:", false), "*a|b*");
    EXPECT_EQ(SUB::Normalize("", true), "");
    EXPECT_EQ(SUB::Normalize("x", false), "");
    EXPECT_EQ(SUB::WrapField("a|b"), "*a|b*");
    EXPECT_EQ(SUB::WrapField(""), "||");
}

TEST(FieldList, DistinctDropsEmptyAndRepeatedFieldsIgnoringCase)
{
    // Repeats are matched ignoring case and the first one stays; the separator, even ':', is kept.
    // Fields named in the second list keep their repeats.
    EXPECT_EQ(SUB::Distinct("|a|A|b||a|"), "|a|b|");
    EXPECT_EQ(SUB::Distinct(":a:b:a:"), ":a:b:");
    EXPECT_EQ(SUB::Distinct("|a|a|b|b|", "|a|"), "|a|a|b|");
    EXPECT_EQ(SUB::Distinct(""), "");
}

TEST(FieldList, CompactAndReverse)
{
    // The first flag drops empty fields at the end and the second those at the start, while inner
    // ones stay; with nothing left the result is an empty string.
    EXPECT_EQ(SUB::Compact("|||a||b|||", true, false), "|||a||b|");
    EXPECT_EQ(SUB::Compact("|||a||b|||", false, true), "|a||b|||");
    EXPECT_EQ(SUB::Compact("|||", true, true), "");
    EXPECT_EQ(SUB::ReverseFields("|a|b|c|"), "|c|b|a|");
    EXPECT_EQ(SUB::ReverseFields("|a|b"), "|a|b");
    EXPECT_EQ(SUB::ChangeSeparator("|a|b|", ':'), ":a:b:");
}

TEST(FieldList, KeysValuesAndPairsRoundTrip)
{
    // A field without '=' gives an empty key and an empty value, which keeps the lists aligned;
    // the flag trims blanks, so without it ' 1' stays.
    const std::string list = "|a = 1|b=2|c|";
    EXPECT_EQ(SUB::Keys(list, true), "|a|b||");
    EXPECT_EQ(SUB::Values(list, true), "|1|2||");
    EXPECT_EQ(SUB::Values(list, false), "| 1|2||");
    const auto kv = SUB::KeysAndValues("|x=1|y=2|");
    EXPECT_EQ(kv.first, "|x|y|");
    EXPECT_EQ(kv.second, "|1|2|");
    EXPECT_EQ(SUB::JoinPairs(kv.first, kv.second, false), "|x=1|y=2|");
    // Missing values pair as empty and extra values get an empty key; the true flag leaves out the
    // all-empty pairs here.
    EXPECT_EQ(SUB::JoinPairs("|x|y|z|", "|1|", false), "|x=1|y=|z=|");
    EXPECT_EQ(SUB::JoinPairs("|x|||", "|1|", true), "|x=1|");
    EXPECT_EQ(SUB::JoinPairs("|k|", "|a|b|", false), "|k=a|=b|");
}

// Field texts drawn from the separator candidates themselves, so lists must change separator.
TEST(FieldList, RandomFieldsSurviveBuildingAndEditing)
{
    // A fixed seed repeats the same 500 rounds on each run.
    std::mt19937 random(12345);
    const std::string alphabet = std::string("ab|*~^!@#$&") + '\xFF';
    auto text = [&](size_t most) {
        std::string t;
        for (size_t n = random() % (most + 1); n > 0; --n)
            t += alphabet[random() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 500; ++round) {
        SUB::Items items;
        for (size_t n = 1 + random() % 5; n > 0; --n)
            items.push_back(text(4));
        const std::string list = SUB::FromArray(items, false);
        if (list.empty() || list[0] == '\0')
            continue;   // every candidate in use: NUL lists are out of Count's reach
        ASSERT_EQ(SUB::Fields(list), items) << list;
        const int index = static_cast<int>(random() % 7);
        const std::string value = text(3);
        const std::string edited = SUB::SetField(list, index, value);
        if (edited.empty() || edited[0] == '\0')
            continue;
        const SUB::Items after = SUB::Fields(edited);
        // SetField pads with empty fields up to the index, so three items set at index 5 give six
        // fields.
        ASSERT_EQ(after.size(), std::max(items.size(), static_cast<size_t>(index) + 1)) << edited;
        EXPECT_EQ(after[static_cast<size_t>(index)], value);
        for (size_t i = 0; i < items.size(); ++i) {
            if (static_cast<int>(i) != index) {
                EXPECT_EQ(after[i], items[i]);
            }
        }
        EXPECT_EQ(SUB::Fields(SUB::ReverseFields(list)).size(), items.size());
        EXPECT_EQ(SUB::Count(SUB::DeleteField(list, 0)), static_cast<int>(items.size()) - 1);
    }
}

} // namespace
