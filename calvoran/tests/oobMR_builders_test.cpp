// The MegaRAID elements below the Adapter: controllers read by the stages from stand-in scenarios,
// their trees made by the tree assembly, compared as element outlines (value children left out
// except the names that place an element).
#include "mr_test_records.h"
#include "oobMR_layout.h"
#include "oobMR_stages.h"
#include "rst_tree.h"
#include "testdata_file.h"

#include <cstring>

namespace {

// Elements that carry structure: those with element children or an Nr, and the Name of a Port
// or LogDrive. "Name[Nr](children)", children separated by blanks.
bool structural(const XmlNode *e)
{
    // Any attribute at all makes the element structural, not only Nr; outline looks up the Nr
    // itself afterwards.
    if (e->attributes)
        return true;
    // Text and other non-element children are skipped, and one element child is enough.
    for (const XmlNode *c = e->firstChild; c; c = c->nextSibling)
        if (c->nodeType == XML_NODE_ELEMENT)
            return true;
    return false;
}

// Appends to *out rather than replacing it, so the recursive calls build one string: the name,
// then [Nr] if that attribute has a non-empty value, then the structural children and the kept
// Names in document order. For example, a Port whose Name is 'P' and which holds an Enclosure
// gives Port('P' Enclosure(...)).
void outline(const XmlNode *e, std::string *out)
{
    std::string nr;
    // If Nr occurs twice, the last value wins. An Nr with an empty value is written as no Nr at
    // all.
    for (const XmlAttribute *a = e->attributes; a; a = a->nextSibling)
        if (std::strcmp(a->name, "Nr") == 0)
            nr = a->value;
    *out += e->nodeName;
    if (!nr.empty())
        *out += "[" + nr + "]";
    // Only Port and LogDrive show their Name child. Every other value child (Status, PowerOnHours
    // and so on) is left out, which is why valueOf is needed for those.
    bool named = std::strcmp(e->nodeName, "Port") == 0 || std::strcmp(e->nodeName, "LogDrive") == 0;
    std::string children;
    for (const XmlNode *c = e->firstChild; c; c = c->nextSibling) {
        if (c->nodeType != XML_NODE_ELEMENT)
            continue;
        // A structural child is recursed into even when it is itself a Name, so a Name carrying an
        // attribute shows as an element, not as quoted text.
        if (structural(c)) {
            children += children.empty() ? "" : " ";
            outline(c, &children);
        } else if (named && std::strcmp(c->nodeName, "Name") == 0) {
            // A Name without text is written as two quotes, as in Port('') in the
            // negative-enclosure and growing-status tests.
            const char *t = getElementText(c);
            children += std::string(children.empty() ? "" : " ") + "'" + (t ? t : "") + "'";
        }
    }
    // Parentheses appear only when something was kept, so leaves such as Battery or Fan show as
    // bare names.
    if (!children.empty())
        *out += "(" + children + ")";
}

// A child element's text (the first one named so), or "-".
std::string valueOf(const XmlNode *e, const char *name)
{
    // Only direct children are searched. The "-" for an absent child is what tells it apart from a
    // present child without text, which gives "".
    for (const XmlNode *c = e->firstChild; c; c = c->nextSibling)
        if (c->nodeType == XML_NODE_ELEMENT && std::strcmp(c->nodeName, name) == 0) {
            const char *t = getElementText(c);
            return t ? t : "";
        }
    return "-";
}

// Depth-first search in pre-order from e itself, so the first match in document order is returned.
// An element without an Nr attribute never matches, whatever nr is.
const XmlNode *findElement(const XmlNode *e, const char *name, const char *nr)
{
    if (e->nodeType == XML_NODE_ELEMENT && std::strcmp(e->nodeName, name) == 0) {
        for (const XmlAttribute *a = e->attributes; a; a = a->nextSibling)
            if (std::strcmp(a->name, "Nr") == 0 && std::strcmp(a->value, nr) == 0)
                return e;
    }
    // Every child is searched, text nodes included; they have no children, so their recursion ends
    // at once.
    for (const XmlNode *c = e->firstChild; c; c = c->nextSibling)
        if (const XmlNode *f = findElement(c, name, nr))
            return f;
    return nullptr;
}

// Keeps the last tree built in doc_, so element() and valueOf() can read the values the outline
// leaves out after tree() or rebuild() has returned it.
class MegaRaidBuilders : public MrStandinTest {
protected:
    void TearDown() override
    {
        // The last tree built is released before the base fixture tears down.
        freeXMLDoc(doc_);
        MrStandinTest::TearDown();
    }
    // Reads the scenario into a new cache and makes its tree: the Adapter's outline.
    std::string tree(const std::string &json)
    {
        scenario(json);
        // The old cache is freed and nulled before the pass, so the stages start without the
        // previous scenario's controller records.
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        pass();
        return rebuild();
    }
    std::string rebuild()
    {
        // Each rebuild frees the previous tree first, so an element pointer from an earlier call
        // must not be used after it.
        freeXMLDoc(doc_);
        doc_ = getRSTfromCache(&ctl_);
        // With no document, or no Adapter with Nr 0, the outline stays empty and the comparison
        // fails rather than reading through a null pointer.
        const XmlNode *adapter = doc_ ? findElement(doc_->root, "Adapter", "0") : nullptr;
        std::string out;
        if (adapter)
            outline(adapter, &out);
        return out;
    }
    // Needs a tree built by tree() or rebuild() first, since doc_->root is read directly.
    const XmlNode *element(const char *name, const char *nr) const { return findElement(doc_->root, name, nr); }
    XmlDocument *doc_ = nullptr;
};

// The documented controller: a logical drive with a missing member, two enclosures on the first
// connector, a drive behind no listed enclosure.
constexpr const char *kDocumented =
    "Adapter[0](LogicalDrive[4](Layout(Container[0](PhysDrive[9] PhysDrive[5]))) Battery "
    "Port('Port 0 - 3' Enclosure(Processor(Fan Fan PowerSupply TemperatureSensor) "
    "PhysicalDrive[12] PhysicalDrive[10] PhysicalDrive[9](Layout(LogDrive[4]('data'))) "
    "PhysicalDrive[5](Layout(LogDrive[4]('data')))) Enclosure(Processor PhysicalDrive[30])) "
    "Port('Port 4 - 7') Port('SAS Backplane' PhysicalDrive[20]))";

TEST_F(MegaRaidBuilders, DocumentedControllerNestsAndOrdersItsElements)
{
    // The full outline is compared first; the value checks below cover what the outline leaves
    // out.
    EXPECT_EQ(tree(testData("megaraid.json")), kDocumented);
    EXPECT_EQ(valueOf(element("PhysicalDrive", "12"), "RatedEndurancePercent"), "50");
    EXPECT_EQ(valueOf(element("PhysicalDrive", "12"), "PowerOnHours"), "1000");
    EXPECT_EQ(valueOf(element("PhysicalDrive", "9"), "Status"), "Operational");
    EXPECT_EQ(valueOf(element("PhysicalDrive", "5"), "Status"), "Failed (Missing)");
    // Building the tree uses up controller 0's missing-drive list: the missing drive shown in the
    // layout is taken off it.
    EXPECT_EQ(oobMRCache->missingDiskList[0], nullptr) << "the missing drive shown left the list";
    // The same tree again: the missing drive is found anew.
    EXPECT_EQ(rebuild(), kDocumented);
}

TEST_F(MegaRaidBuilders, DriveInTheMissingSlotTakesItsPlace)
{
    // With the slot range known the drive now in slot 5 stands in the layout; without it, only the
    // enclosures' slot-0 drives are listed and the member stays missing.
    std::string json = testData("megaraid-step2.json");
    EXPECT_EQ(tree(json),
              "Adapter[0](LogicalDrive[4](Layout(Container[0](PhysDrive[9] PhysDrive[41]))) Battery "
              "Port('Port 0 - 3' Enclosure(Processor(Fan Fan PowerSupply TemperatureSensor) "
              "PhysicalDrive[12] PhysicalDrive[10] PhysicalDrive[9](Layout(LogDrive[4]('data'))) PhysicalDrive[41]) "
              "Enclosure(Processor PhysicalDrive[30])) Port('Port 4 - 7') Port('SAS Backplane' PhysicalDrive[20]))");
    // With a drive now in slot 5, drive 9 reads Failed here, where the documented controller gave
    // Operational.
    EXPECT_EQ(valueOf(element("PhysicalDrive", "9"), "Status"), "Failed");
    std::string narrow = json;
    // Replaces the 8 characters "u8": 32 with the 8 characters "u8": 0 and a blank, so the JSON
    // keeps its length. find takes the first occurrence; if the text were absent, replace would
    // throw std::out_of_range.
    narrow.replace(narrow.find("\"u8\": 32"), 8, "\"u8\": 0 "); // byte 1506
    // In the narrowed outline drives 10, 9 and 41 drop out of the first enclosure, and member 5
    // stays in the layout as missing.
    EXPECT_EQ(tree(narrow),
              "Adapter[0](LogicalDrive[4](Layout(Container[0](PhysDrive[9] PhysDrive[5]))) Battery "
              "Port('Port 0 - 3' Enclosure(Processor(Fan Fan PowerSupply TemperatureSensor) PhysicalDrive[12] "
              "PhysicalDrive[5](Layout(LogDrive[4]('data')))) Enclosure(Processor PhysicalDrive[30])) Port('Port 4 - 7') "
              "Port('SAS Backplane' PhysicalDrive[20]))");
}

TEST_F(MegaRaidBuilders, EdgesOfLayoutsPortsAndComponents)
{
    // Each case pairs a scenario with its expected Adapter outline; what is printed with a
    // failure.
    const struct {
        const char *what;
        std::string json;
        std::string outline;
    } cases[] = {
        {"direct attach: one backplane port, no Layout outside every logical drive",
         R"({"controllers": [{"id": 16, "info": [{"at": 1506, "u8": 32}],
             "pds": [{"id": 7, "enclosure": 65535, "slot": 1}, {"id": 6, "enclosure": 65535, "slot": 0},
                     {"id": 8, "enclosure": 77, "slot": 0}]}]})",
         "Adapter[0](Port('SAS Backplane' PhysicalDrive[6] PhysicalDrive[7]))"},
        {"a span whose array is not configured: an empty container; unnamed logical drive",
         R"({"controllers": [{"id": 16, "info": [{"at": 1506, "u8": 32}, {"at": 1472, "u16": 1}],
             "pds": [{"id": 7, "enclosure": 65535, "slot": 0}],
             "arrays": [{"ref": 3, "drives": [[7, 255, 0]]}],
             "lds": [{"target": 2, "info": [{"at": 0, "u8": 2}, {"at": 37, "u8": 2}, {"at": 80, "u16": 9}, {"at": 104, "u16": 3}]}]}]})",
         "Adapter[0](LogicalDrive[2](Layout(Container[0] Container[1](PhysDrive[7]))) "
         "Port('SAS Backplane' PhysicalDrive[7](Layout(LogDrive[2]('LogicalDrive_2')))))"},
        {"a drive in two spans gets two LogDrives; members without enclosure or slot are skipped",
         R"({"controllers": [{"id": 16, "info": [{"at": 1472, "u16": 1}],
             "pds": [{"id": 7, "enclosure": 65535, "slot": 0}],
             "arrays": [{"ref": 0, "drives": [[7, 255, 0], [65535, 255, 1], [65535, 3, 255]]}],
             "lds": [{"target": 1, "name": "twice", "info": [{"at": 0, "u8": 1}, {"at": 37, "u8": 2}]}]}]})",
         "Adapter[0](LogicalDrive[1](Layout(Container[0](PhysDrive[7]) Container[1](PhysDrive[7]))) "
         "Port('SAS Backplane' PhysicalDrive[7](Layout(LogDrive[1]('twice') LogDrive[1]('twice')))))"},
        {"sensor status 5 or 6 and fans or supplies with 7: no element; a fan with 5: one",
         R"({"controllers": [{"id": 16, "sasConnectors": [{"at": 0, "u32": 1}, {"at": 12, "text": "P"}],
             "enclosures": [{"id": 250, "connector": 0, "entry": [{"at": 10, "u8": 2}],
                "status": [{"at": 4, "u32": 0}, {"at": 8, "u32": 1}, {"at": 12, "u32": 2}, {"at": 16, "u32": 3},
                           {"at": 32, "u32": 7}, {"at": 40, "u32": 5}, {"at": 48, "u32": 7},
                           {"at": 56, "u32": 5}, {"at": 64, "u32": 6}, {"at": 72, "u32": 2}]}],
             "pds": [{"id": 7, "enclosure": 250, "slot": 0}]}]})",
         "Adapter[0](Port('P' Enclosure(Processor(Fan TemperatureSensor) PhysicalDrive[7])))"},
    };
    // Each case goes through tree(), which frees the previous cache, so the cases share no
    // controller state.
    for (const auto &c : cases)
        EXPECT_EQ(tree(c.json), c.outline) << c.what;
}

TEST_F(MegaRaidBuilders, NegativeEnclosureValuesAreWrittenAndDriveValuesLeftOut)
{
    // Enclosure 250 has no number (-1), and so has its drive.
    EXPECT_EQ(tree(R"({"controllers": [{"id": 16, "sasConnectors": [{"at": 0, "u32": 1}],
        "enclosures": [{"id": 250, "connector": 0, "number": -1, "entry": [{"at": 10, "u8": 2}]}],
        "pds": [{"id": 7, "enclosure": 250, "slot": 0, "info": [{"at": 189, "u8": 32}]}]}]})"),
              "Adapter[0](Port('' Enclosure(Processor PhysicalDrive[7])))");
    const XmlNode *drive = element("PhysicalDrive", "7");
    ASSERT_NE(drive, nullptr);
    // The drive has no EnclosureNumber child at all ('-'), while its enclosure writes -1 out.
    EXPECT_EQ(valueOf(drive, "EnclosureNumber"), "-");
    // The drive's parent is read directly, since the outline above nests PhysicalDrive[7] inside
    // the Enclosure.
    const XmlNode *enclosure = drive->parent;
    ASSERT_STREQ(enclosure->nodeName, "Enclosure");
    EXPECT_EQ(valueOf(enclosure, "EnclosureNumber"), "-1");
}

TEST_F(MegaRaidBuilders, ComponentsStayWithinTheStaticRecordsWhenTheStatusGrows)
{
    // The full read made records for one power supply and one sensor; the status re-read by the
    // HDD refresh lists 200 of each.
    const std::string before = R"({"controllers": [{"id": 16, "sasConnectors": [{"at": 0, "u32": 1}],
        "enclosures": [{"id": 250, "connector": 0, "entry": [{"at": 10, "u8": 2}],
                        "status": [{"at": 8, "u32": 1}, {"at": 16, "u32": 1}, {"at": 32, "u32": 1}, {"at": 40, "u32": 1}]}],
        "pds": [{"id": 7, "enclosure": 250, "slot": 0}]}]})";
    EXPECT_EQ(tree(before), "Adapter[0](Port('' Enclosure(Processor(PowerSupply TemperatureSensor) PhysicalDrive[7])))");
    std::string grown = before;
    // For the two status entries at offsets 8 and 16, the one character after the prefix (the
    // count 1) becomes 200. replace(at, 1, ...) needs that value to be one character long.
    for (const char *count : {"{\"at\": 8, \"u32\": ", "{\"at\": 16, \"u32\": "}) {
        size_t at = grown.find(count) + std::strlen(count);
        grown.replace(at, 1, "200");
    }
    // Unlike tree(), this keeps the cache from the first build, so its static records for one
    // supply and one sensor remain while the status is read again.
    scenario(grown);
    flags(1, 0, 0);
    pass();
    // Without a status that really reports 200 supplies, the outline check below would prove
    // nothing.
    ASSERT_EQ(mrrec::statusCount(inst(0)->encl[0], mrrec::kStatusPowerSupplies), 200u);
    EXPECT_EQ(rebuild(), "Adapter[0](Port('' Enclosure(Processor(PowerSupply) PhysicalDrive[7])))")
        << "one supply at most; the sensors now start past the supplies' 200 entries, where the record says 0";
}

} // namespace
