/*
 * Checks the language table and its lookups: the layout of its entries, the names found from
 * primary language ids, how a locale maps to its primary id, and how language texts treat bars and
 * empty values.
 */
#include "SLangId.h"

#include "OmSUB.h"

#include <gtest/gtest.h>

namespace {

using namespace om;

TEST(LanguageTable, HoldsFiftyOneEntriesPaddedBeforeTheEquals)
{
    const SUB::Items entries = SUB::Fields(kLanguageTable);
    ASSERT_EQ(entries.size(), 51u);
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].find('='), i < 43 ? 13u : 21u) << entries[i];
}

TEST(LanguageTable, PrimaryIdsFindTheirNamesBySubstring)
{
    const std::pair<unsigned, const char*> cases[] = {
        {7, "GERMAN"}, {9, "ENGLISH"}, {1, "ARABIC"}, {10, "SPANISH"}, {54, "AFRIKAANS"},
        {26, "CROATIAN"},   // SERBIAN = 26 is never reached
        {43, "DUTCH(STANDARD)"}, {46, "PORTUGUESE(BRAZIL)"}, {52, "CHINESE(SIMPLIFIED)"},
        {67, "DUTCH(FLEMISH)"}, {70, "PORTUGUESE(PORTUGAL)"}, {74, "SERBIAN(LATIN)"},
        {98, "SERBIAN(CYRILIC)"}, {99, ""}, {0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageName(c.first), c.second) << c.first;
}

TEST(LanguageTable, LocaleZeroCountsAsEnglish)
{
    EXPECT_EQ(PrimaryLanguageOf(0), 9u);
    // 0x0407 keeps its low part 7, which is GERMAN, and 0x0809 gives 9, like plain English.
    EXPECT_EQ(PrimaryLanguageOf(0x0407), 7u);
    EXPECT_EQ(PrimaryLanguageOf(0x0809), 9u);
    EXPECT_EQ(LanguageName(PrimaryLanguageOf(0)), "ENGLISH");
}

TEST(LanguageTexts, BarsProtectBlanksAndEmptyGivesDefault)
{
    EXPECT_EQ(LanguageValue("|  Text  |", "d"), "  Text  ");
    EXPECT_EQ(LanguageValue("|", "d"), "d");
    EXPECT_EQ(LanguageValue("||", "d"), "d");
    EXPECT_EQ(LanguageValue("", "d"), "d");
    // A leading bar with no closing bar is kept as written.
    EXPECT_EQ(LanguageValue("|a", "d"), "|a");
    EXPECT_EQ(LanguageValue("Plain", "d"), "Plain");
}

} // namespace
