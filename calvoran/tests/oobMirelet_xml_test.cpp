// The boot module's tree elements, built from a cache installed by the test: numbering beside
// other adapters and an in-band boot module, the element structure, absent cards, and an element
// that cannot be made.
#include "mirelet_cache_seam.h"
#include "oobMirelet_xml.h"
#include "sel_raidinfo.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The element factory as the boot-module builders call it (linked with --wrap): a name set here
// fails once, and every element made and released is counted.
extern "C" XmlNode *__real__Z13createElementPKc(const char *name);
// With the binary linked using --wrap for these mangled names of createElement(const char*) and
// freeXMLNode(XmlNode*), calls from the builders land in the __wrap_ functions below, and the
// __real_ names reach the library's own functions.
extern "C" void __real__Z11freeXMLNodeP7XmlNode(XmlNode *node);
namespace {
// Name of the element whose creation is refused, and how many more refusals remain; a count of 0
// turns refusal off, so the name needs no reset.
std::string gFailName;
int gFailCount = 0;
// Every pointer the real factory handed out, in order, so a test can check afterwards where each
// element ended up.
std::vector<XmlNode *> gCreated;
// Pointers that went through the release wrapper; the check loop only compares against them and
// never dereferences them.
std::set<XmlNode *> gReleased;
} // namespace
// A refused call returns null before reaching the real factory and is not recorded, so gCreated
// holds only what was really made.
extern "C" XmlNode *__wrap__Z13createElementPKc(const char *name)
{
    if (name && gFailCount > 0 && gFailName == name) {
        --gFailCount;
        return nullptr;
    }
    XmlNode *node = __real__Z13createElementPKc(name);
    gCreated.push_back(node);
    return node;
}
// The pointer is noted before the real release, because the memory behind it is gone afterwards.
extern "C" void __wrap__Z11freeXMLNodeP7XmlNode(XmlNode *node)
{
    gReleased.insert(node);
    __real__Z11freeXMLNodeP7XmlNode(node);
}

namespace {

using DocPtr = std::unique_ptr<XmlDocument, void (*)(XmlDocument *)>;

class MireletXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The refusal count and both records are cleared on every test, so a refusal left over
        // from one case cannot reach the next test.
        RAIDInitialization();
        gFailCount = 0;
        gCreated.clear();
        gReleased.clear();
    }
    void TearDown() override
    {
        // The global is nulled after freeing so that the freeoobMireletCache at the start of a
        // later test's loop does not free the same cache twice.
        freeoobMireletCache(oobMireletCache);
        oobMireletCache = nullptr;
    }
    static DocPtr parse(const std::string &text)
    {
        // Each parse gets its own zeroed context on the stack; a text that cannot be parsed gives
        // a null DocPtr, which the callers check with ASSERT_TRUE.
        char context[kXmlParserContextSize] = {};
        return DocPtr(parseText(context, text.c_str()), freeXMLDoc);
    }
    // The tree frame with the adapters given inside System.
    static DocPtr tree(const std::string &adapters)
    {
        // tree("") gives a System holding only Name, so any adapter a builder adds follows the
        // Name element.
        return parse("<TorqStorageDeviceTree><System><Name>srv</Name>" + adapters + "</System></TorqStorageDeviceTree>");
    }
    static std::vector<std::string> childNames(const XmlNode *element)
    {
        // Only element children are listed, so text nodes are skipped; a null element yields an
        // empty list.
        std::vector<std::string> names;
        for (const XmlNode *c = element ? element->firstChild : nullptr; c; c = c->nextSibling)
            if (c->nodeType == XML_NODE_ELEMENT)
                names.push_back(c->localName);
        return names;
    }
    static std::string attr(const XmlNode *element, const char *name)
    {
        for (const XmlAttribute *a = element ? element->attributes : nullptr; a; a = a->nextSibling)
            if (std::strcmp(a->name, name) == 0)
                return a->value;
        // "(none)" tells a missing attribute (or a null element) apart from an attribute whose
        // value is empty.
        return "(none)";
    }
    static std::string text(XmlNode *element, const char *child)
    {
        const char *t = getElementText(utFindChildNode(element, child));
        // A child that is absent or has no text both read as "(none)".
        return t ? t : "(none)";
    }
    // The boot module's adapters of the document (Product "Mirelet"), in order.
    static std::vector<XmlNode *> mirelets(XmlNode *root)
    {
        std::vector<XmlNode *> found;
        // The result is a null-terminated array, released with std::free; Adapter elements without
        // a Product read as "(none)" and are skipped along with MegaRAID adapters.
        XmlNode **all = getElementsByLocalName(root, "Adapter");
        for (XmlNode **a = all; a && *a; ++a)
            if (text(*a, "Product") == "Mirelet")
                found.push_back(*a);
        std::free(all);
        return found;
    }
    std::string log() const { return tmp_.read("/var/LogFile.Calvoran.log"); }

    // Directories under the temporary root that the code under test writes to; /var/standin holds
    // the transaction file the numbering test reads at its end.
    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
};

TEST_F(MireletXml, ControllersAreNumberedBesideOtherAdaptersOrTakeTheInbandNumber)
{
    // Only the first of the three adapters has a Product, and it is not Mirelet, so mirelets()
    // ignores all three; the numbers 0 to 2 are what the new controller has to avoid, which gives
    // Nr 3.
    const std::string three = R"(<Adapter Nr="0"><Product>MR</Product></Adapter><Adapter Nr="1"/><Adapter Nr="2"/>)";
    const struct {
        const char *what;
        std::string adapters;
        int controllers;
        int unavailable; // index of a controller with available 0, or -1
        std::vector<std::string> numbers;
        const char *logLine;
    } cases[] = {
        {"beside three MegaRAID adapters", three, 1, -1, {"3"}, "add OOB Mirelet 0 (Attribute Nr = 3)"},
        {"in place of the in-band module", three + R"(<Adapter Nr="7"><Product>Mirelet</Product></Adapter>)", 1, -1,
         {"7"}, "Replace of IB Mirelet 7 with OOB Mirelet 0 (Attribute Nr = 7)"},
        {"first of two not available", "", 2, 0, {"1"}, "add OOB Mirelet 1 (Attribute Nr = 1)"},
        {"in-band number no number", R"(<Adapter Nr="x1"><Product>Mirelet</Product></Adapter>)", 1, -1, {"0"},
         "Replace of IB Mirelet 0 with OOB Mirelet 0 (Attribute Nr = 0)"},
        {"in-band number 64", R"(<Adapter Nr="64"><Product>Mirelet</Product></Adapter>)", 1, -1, {"64"},
         "Replace of IB Mirelet 64 with OOB Mirelet 0 (Attribute Nr = 64)"},
    };
    // Each case installs a new cache and builds a new document, so the numbering of one case
    // cannot depend on another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // On the first iteration this frees whatever cache SetUp left behind; after that it frees
        // the cache of the previous case.
        freeoobMireletCache(oobMireletCache);
        installMireletCache(c.controllers);
        for (int i = 0; i < c.controllers; ++i) {
            fillMireletModule(oobMireletCache->moduleData[i]);
            // An unavailable index of -1 matches no i, so every controller stays available; in the
            // two-controller case index 0 becomes unavailable and only controller 1 gets an
            // element, numbered 1.
            oobMireletCache->moduleData[i]->available = i != c.unavailable;
        }
        DocPtr doc = tree(c.adapters);
        ASSERT_TRUE(doc);
        EXPECT_EQ(add_RSTfromMireletCache(doc->root, 0), 0);
        std::vector<std::string> numbers;
        for (XmlNode *a : mirelets(doc->root)) {
            numbers.push_back(attr(a, "Nr"));
            // Even when the in-band module is replaced, the resulting element sits directly under
            // System.
            EXPECT_STREQ(a->parent->localName, "System");
            EXPECT_EQ(text(a, "Name"), "Mirelet (" + attr(a, "Nr") + ")") << "the name carries the number";
        }
        EXPECT_EQ(numbers, c.numbers);
        // The state info of the last controller keeps the number it was given: in the
        // two-controller case last is 1 and the number is "1"; in the in-band case last is 0 and
        // the number is "7".
        int last = c.controllers - 1;
        EXPECT_EQ(oobMireletCache->stateInfo[last]->adapterNumber, static_cast<u32>(std::stoi(c.numbers.back())));
        // The log line carries the function name, a colon and two tabs before the case's text; on
        // failure the whole log is printed.
        EXPECT_NE(log().find(std::string("add_RSTfromMireletCache():\t\t ") + c.logLine), std::string::npos) << log();
    }
    // An out-of-range number reaches the event logger, which refuses it: the event is sent, not queued.
    oobMireletCache->moduleData[0]->card[1].status = 0x03;
    // The cache is still the one from the last case: one controller whose state records adapter
    // number 64.
    EXPECT_EQ(updateMireletStateInfo(), 0);
    // No entry in gRAIDInfo queued an event.
    for (const t_RAIDInfo &entry : gRAIDInfo)
        EXPECT_EQ(entry.eventCount, 0);
    EXPECT_NE(tmp_.read("/var/standin/tova.transactions").find(" 21B1 0 "), std::string::npos);
    // Without root or controllers nothing is added.
    EXPECT_EQ(add_RSTfromMireletCache(nullptr, 0), 1);
    freeoobMireletCache(oobMireletCache);
    // A cache with zero controllers also returns 1 and leaves System without any Mirelet adapter.
    installMireletCache(0);
    DocPtr doc = tree("");
    EXPECT_EQ(add_RSTfromMireletCache(doc->root, 0), 1);
    EXPECT_TRUE(mirelets(doc->root).empty());
}

TEST_F(MireletXml, ControllerHoldsValuesThenItsDriveAndCardsEachLayoutFirst)
{
    installMireletCache(1);
    fillMireletModule(oobMireletCache->moduleData[0]);
    DocPtr doc = tree("");
    ASSERT_EQ(add_RSTfromMireletCache(doc->root, 0), 0);
    ASSERT_EQ(mirelets(doc->root).size(), 1u);
    XmlNode *adapter = mirelets(doc->root)[0];
    // The order is all the controller's values first, then its one LogicalDrive, then one
    // PhysicalDrive for each present card.
    EXPECT_EQ(childNames(adapter),
              (std::vector<std::string>{"Source", "AttachMode", "Type", "AdapterNumber", "Name", "Vendor", "Product",
                                        "SerialNumber", "PortCount", "PortType", "Protocol", "HardwareVersion",
                                        "FirmwareVersion", "Status", "ControllerFamily", "CurrentDevice",
                                        "CurrentLogicalDrives", "VendorID", "DeviceID", "BusType", "MaxPhysDevices",
                                        "MaxLogDrives", "LogicalDrive", "PhysicalDrive", "PhysicalDrive"}));
    // These values come from fillMireletModule; the serial number and the versions are formatted
    // from its fields.
    EXPECT_EQ(text(adapter, "SerialNumber"), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(text(adapter, "FirmwareVersion"), "1.3 (LPC), 2.1 (FX3S)");
    EXPECT_EQ(text(adapter, "HardwareVersion"), "02");
    EXPECT_EQ(text(adapter, "VendorID"), "0x1234");

    XmlNode *drive = utFindChildNode(adapter, "LogicalDrive");
    EXPECT_EQ(attr(drive, "Nr"), "0");
    EXPECT_EQ(childNames(drive), (std::vector<std::string>{"Layout", "LogDriveNumber", "LogicalSize", "PhysicalSize",
                                                           "RAIDLevel", "Name", "Status", "DisplayName"}));
    EXPECT_EQ(text(drive, "LogicalSize"), "29696");
    EXPECT_EQ(text(drive, "DisplayName"), "LogicalDrive_0 (0)");
    // The drive's Layout holds one Container, and that Container lists the drive's cards by
    // number.
    XmlNode *container = utFindChildNode(utFindChildNode(drive, "Layout"), "Container");
    EXPECT_EQ(attr(container, "Nr"), "0");
    std::vector<std::string> cardNames;
    // Each entry's text joins the card number and its Name, and the Name ends with the card number
    // in parentheses.
    for (XmlNode *p = container ? container->firstChild : nullptr; p; p = p->nextSibling)
        cardNames.push_back(attr(p, "Nr") + ":" + text(p, "Name"));
    EXPECT_EQ(cardNames, (std::vector<std::string>{"0:SANDISK Industrial 64GB (0)", "1:MICRON Regular RD/WR SD card (1)"}));

    const std::vector<std::string> cardChildren = {"Layout", "PortNumber", "Name", "VendorId", "Vendor", "Product",
                                                   "Type", "DeviceNumber", "Slot", "PhysicalSize", "Status",
                                                   "Activity", "MediaType"};
    // The cards follow the drive directly as siblings; this depends on the order checked above.
    XmlNode *card0 = drive->nextSibling;
    XmlNode *card1 = card0->nextSibling;
    EXPECT_EQ(attr(card0, "Nr"), "0");
    EXPECT_EQ(childNames(card0), cardChildren);
    // As filled, the second card also carries BadBlocks and RatedEndurancePercent after the shared
    // list, and the first card does not.
    std::vector<std::string> withValid = cardChildren;
    withValid.push_back("BadBlocks");
    withValid.push_back("RatedEndurancePercent");
    EXPECT_EQ(attr(card1, "Nr"), "1");
    EXPECT_EQ(childNames(card1), withValid);
    EXPECT_EQ(text(card1, "BadBlocks"), "4");
    // Each card's Layout refers back to the logical drive by number and by name.
    XmlNode *logDrive = utFindChildNode(utFindChildNode(card1, "Layout"), "LogicalDrive");
    EXPECT_EQ(attr(logDrive, "Nr"), "0");
    EXPECT_EQ(text(logDrive, "Name"), "LogicalDrive_0");
}

TEST_F(MireletXml, AbsentCardsAreLeftOutButTheDriveLayoutCountsCardNumbers)
{
    installMireletCache(1);
    MireletModuleData *d = oobMireletCache->moduleData[0];
    fillMireletModule(d);
    d->card[0].status = 0; // only card 1 present: CurrentDevice 1 looks at card number 0 only
    DocPtr doc = tree("");
    ASSERT_EQ(add_RSTfromMireletCache(doc->root, 0), 0);
    XmlNode *adapter = mirelets(doc->root)[0];
    // With one card present the card loop covers index 0 only, and that card is absent, so no
    // PhysicalDrive appears at all.
    EXPECT_EQ(utFindChildNode(adapter, "PhysicalDrive"), nullptr);
    XmlNode *container = utFindChildNode(utFindChildNode(utFindChildNode(adapter, "LogicalDrive"), "Layout"), "Container");
    // The container still lists one entry for card number 0, built from the absent card's data.
    EXPECT_EQ(childNames(container), (std::vector<std::string>{"PhysDrive"}));
    EXPECT_EQ(text(container->firstChild, "Name"), " Industrial 64GB (0)") << "an absent card has no vendor";

    // A card element handed in for an absent card stays empty.
    XmlNode *card = createElement("PhysicalDrive");
    // Called directly on a fresh element for the absent card; the element gets no children.
    addMireletPDInfo2XML(card, 0, 0);
    EXPECT_EQ(card->firstChild, nullptr);
    // The element was never attached to a document, so it has to be released here.
    freeXMLNode(card);
    // No cards at all: no logical drive either.
    d->card[1].status = 0;
    doc = tree("");
    ASSERT_EQ(add_RSTfromMireletCache(doc->root, 0), 0);
    adapter = mirelets(doc->root)[0];
    EXPECT_EQ(utFindChildNode(adapter, "LogicalDrive"), nullptr);
    // With no present card the device count is 0, so neither a LogicalDrive nor a PhysicalDrive is
    // built.
    EXPECT_EQ(text(adapter, "CurrentDevice"), "0");
}

TEST_F(MireletXml, ElementsThatCannotBeMadeLeaveTheirPartOutAndNothingUnattached)
{
    installMireletCache(1);
    fillMireletModule(oobMireletCache->moduleData[0]);
    // Each case names an element to refuse and how many times; the refusals are used up in build
    // order, so a count of 2 also reaches the first card's copy of that element.
    const struct {
        const char *name;
        int failures;
        const char *missing; // below the first card
    } cases[] = {
        {"Layout", 2, "Layout"}, // the drive's Layout, then the first card's
        {"LogicalDrive", 2, "LogicalDrive"}, // the controller's drive, then the first card's
        {"PhysDrive", 1, nullptr},
        {"Container", 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal is set up before the tree is built, and the records are cleared so that only
        // this case's elements are checked.
        gFailName = c.name;
        gFailCount = c.failures;
        gCreated.clear();
        gReleased.clear();
        DocPtr doc = tree("");
        // A refused element does not make the whole build fail; the call still returns 0.
        ASSERT_EQ(add_RSTfromMireletCache(doc->root, 0), 0);
        XmlNode *adapter = mirelets(doc->root).at(0);
        XmlNode *card0 = utFindChildNode(adapter, "PhysicalDrive");
        ASSERT_NE(card0, nullptr);
        EXPECT_EQ(text(card0, "Status"), "Operational") << "the values still come";
        // Only the Layout case checks that the first card lost its own Layout.
        if (c.missing && std::strcmp(c.missing, "Layout") == 0) {
            EXPECT_EQ(utFindChildNode(card0, "Layout"), nullptr);
        }
        // Every element made is in the document or was released.
        for (XmlNode *made : gCreated) {
            // Released elements are skipped before their parent pointer is read, because their
            // memory is already gone.
            if (gReleased.count(made))
                continue;
            const XmlNode *top = made;
            while (top->parent)
                top = top->parent;
            EXPECT_EQ(top, doc->root) << made->localName << " made but attached to nothing";
        }
    }
}

} // namespace
