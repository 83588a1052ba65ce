// The parameter tables against their listing (oobMR_paramTables.txt, written from the tables'
// definition), and the walk that fills an element from a table and a reader.
#include "oobMR_params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef PARAM_TABLES_LISTING
#error "PARAM_TABLES_LISTING names the listing of the tables"
#endif

namespace {

// Each entry pairs a table's name with its rows and its paramRowCount, which the tests treat as
// the number of rows before the end row. The order of entries matters, because SizesAndEndRows
// matches them by position against its list of sizes.
const struct {
    const char *name;
    const ParamTableRow *rows;
    size_t count;
} kTables[] = {
    {"ctrlParams_Table", ctrlParams_Table, paramRowCount(ctrlParams_Table)},
    {"pdParams_Table", pdParams_Table, paramRowCount(pdParams_Table)},
    {"ldParams_Table", ldParams_Table, paramRowCount(ldParams_Table)},
    {"enclParams_Table", enclParams_Table, paramRowCount(enclParams_Table)},
    {"enclTempParams_Table", enclTempParams_Table, paramRowCount(enclTempParams_Table)},
    {"enclPsParams_Table", enclPsParams_Table, paramRowCount(enclPsParams_Table)},
    {"enclFanParams_Table", enclFanParams_Table, paramRowCount(enclFanParams_Table)},
    {"enclProcParams_Table", enclProcParams_Table, paramRowCount(enclProcParams_Table)},
    {"missingPdParams_Table", missingPdParams_Table, paramRowCount(missingPdParams_Table)},
    {"battParams_Table", battParams_Table, paramRowCount(battParams_Table)},
    {"mxParams_Table", mxParams_Table, paramRowCount(mxParams_Table)},
};

// Builds one line per row, in the form name, index, id, XML name and type, and compares all of
// them with the listing after its blank lines and '#' lines are dropped.
TEST(ParamTables, EveryRowMatchesTheListing)
{
    std::ifstream in(PARAM_TABLES_LISTING);
    ASSERT_TRUE(in) << PARAM_TABLES_LISTING;
    std::ostringstream expected;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            expected << line << "\n";
    std::ostringstream compiled;
    for (const auto &t : kTables) {
        // The bound includes the row at t.count, so the listing must also hold each table's end
        // row, printed with "NULL" as its name.
        for (size_t i = 0; i <= t.count; ++i) {
            const ParamTableRow &r = t.rows[i];
            // Any value type other than text or integer is printed as "?", so it can only match
            // the listing if the listing says so too.
            compiled << t.name << " " << i << " " << r.paramId << " " << (r.xmlParamName ? r.xmlParamName : "NULL")
                     << " " << (r.valueType == kParamText ? "text" : r.valueType == kParamInteger ? "int" : "?")
                     << "\n";
        }
    }
    EXPECT_EQ(compiled.str(), expected.str());
}

TEST(ParamTables, SizesAndEndRows)
{
    const size_t sizes[] = {83, 49, 28, 10, 8, 4, 4, 13, 7, 18, 5};
    for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
        const auto &t = kTables[k];
        EXPECT_EQ(t.count, sizes[k]) << t.name;
        // The row at index count is the table's end marker: id -1, no XML name and value type 1.
        const ParamTableRow &end = t.rows[t.count];
        EXPECT_EQ(end.paramId, -1) << t.name;
        EXPECT_EQ(end.xmlParamName, nullptr) << t.name;
        EXPECT_EQ(end.valueType, 1) << t.name;
        for (size_t i = 0; i < t.count; ++i) {
            EXPECT_GE(t.rows[i].paramId, 0) << t.name << " row " << i;
            EXPECT_NE(t.rows[i].xmlParamName, nullptr) << t.name << " row " << i;
        }
    }
}

// Makes the element the document element, writes the document through a zeroed stack work buffer
// and frees the text the writer returns. Everything before the first "<E" is cut off, so only the
// element's markup is compared; a null result is returned as "(null)".
std::string compact(XmlNode *element)
{
    XmlDocument *doc = createXMLDoc();
    setDocumentElement(doc, element);
    char work[kXmlWriterWorkSize] = {};
    char *text = writeXMLEnhancedForBf(work, doc, "UTF-8", 0, 0);
    std::string s = text ? text : "(null)";
    std::free(text);
    freeXMLDoc(doc);
    size_t body = s.find("<E");
    return body == std::string::npos ? s : s.substr(body);
}

// Rows for every kind of reader answer; the reader answers by id.
constexpr ParamTableRow kWalkTable[] = {
    {0, "Negative", kParamInteger}, {1, "NotServed", kParamInteger}, {2, "NotLoaded", kParamText},
    {3, "Empty", kParamText},       {9, nullptr, kParamText},        {4, "Positive", kParamInteger},
    {5, "Text", kParamText},        {kParamEnd, nullptr, kParamText},
};

// Answers by id, one answer per kind of outcome. From the expected children: ids 1 and 2 return 1
// and 2, and those rows are never appended. Id 3 returns 0 with no text and gives an empty
// element. Id 4 is an integer row, so its text is ignored; id 5 is a text row, so its value is
// ignored. Id 0 returns a negative value and is kept by only some walks. The row with id 9 has no
// name, so reaching the default case means the walk called the reader for it.
int walkReader(int paramId, std::string *text, int *value)
{
    // The walk must hand each row a zeroed value and an empty text, so no answer carries over from
    // the row before.
    EXPECT_EQ(*value, 0) << "a fresh value for each row";
    EXPECT_TRUE(text->empty()) << "a fresh text for each row";
    switch (paramId) {
    case 0: *value = -3; return 0;
    case 1: *value = 5; *text = "x"; return 1;
    case 2: *text = "x"; return 2;
    case 3: return 0;
    case 4: *value = 7; *text = "ignored"; return 0;
    case 5: *text = "t"; *value = -1; return 0;
    default: ADD_FAILURE() << "reader called for id " << paramId; return 1;
    }
}

TEST(ParamTables, WalkFollowsTheRulesOfEachElementKind)
{
    const std::string dropped = "<E><Empty/><Positive>7</Positive><Text>t</Text></E>\n";
    const std::string kept = "<E><Negative>-3</Negative><Empty/><Positive>7</Positive><Text>t</Text></E>\n";
    const struct {
        const char *kind;
        ParamWalkRules rules;
        std::string children;
        int readsAfterFailedAppend; // reader calls when every append fails (the first append is
                                    // the negative row's where it is kept, else the empty text's)
    } cases[] = {
        {"controller", kCtrlWalk, dropped, 4},
        {"battery", kBatteryWalk, dropped, 4},
        {"logical drive", kLogicalDriveWalk, dropped, 4},
        {"physical drive", kPhysicalDriveWalk, dropped, 4},
        {"missing drive", kMissingDriveWalk, dropped, 4},
        {"temperature sensor", kTempSensorWalk, dropped, 4},
        {"enclosure", kEnclosureWalk, kept, 6},
        {"processor", kProcessorWalk, kept, 1},
        {"fan", kFanWalk, kept, 1},
        {"power supply", kPowerSupplyWalk, kept, 1},
    };
    for (const auto &c : cases) {
        XmlNode *element = createElement("E");
        // When every append succeeds, the walk returns 0 for every kind of walk; only the choice
        // of keeping the negative row differs.
        EXPECT_EQ(walkParamTable(element, kWalkTable, c.rules, walkReader), 0) << c.kind;
        EXPECT_EQ(compact(element), c.children) << c.kind;

        // An element that takes no child: the walk stops at the first failed append, except
        // the enclosure walk, which tries every row.
        XmlNode *text = createTextNode(XML_NODE_TEXT, "no element");
        int reads = 0;
        EXPECT_EQ(walkParamTable(text, kWalkTable, c.rules,
                                 [&](int id, std::string *t, int *v) {
                                     ++reads;
                                     return walkReader(id, t, v);
                                 }),
                  1)
            << c.kind;
        // Worked counts: the dropping walks read ids 0, 1, 2 and 3 and stop at the failed append
        // of Empty, which is 4 reads. The enclosure walk reads every named row, ids 0 to 5, which
        // is 6. Processor, fan and power supply keep id 0, so they stop after its read, which is
        // 1.
        EXPECT_EQ(reads, c.readsAfterFailedAppend) << c.kind;
        freeXMLNode(text);
    }
}

} // namespace
