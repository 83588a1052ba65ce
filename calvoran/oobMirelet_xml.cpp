/*
 * Builds the boot module's part of the storage tree from oobMireletCache. add_RSTfromMireletCache
 * works out the first Adapter number from the Adapters already present, or from the in-band
 * boot-module Adapter it removes. It then attaches one numbered Adapter per available controller
 * under the first System element. Each Adapter gets controller values, one LogicalDrive per
 * current logical drive and one PhysicalDrive per present card. The value functions walk a
 * parameter table through walkParamTable, reading each value with the matching oobMirelet_get*Info
 * reader. The Layout functions cross-list cards and logical drives by name. After attach()
 * returns, a child is either in the tree or freed.
 */
#include "oobMirelet_xml.h"
#include "Calvoran_MainWorker.h"
#include "oobMR_params.h"
#include "oobMirelet_cache.h"
#include "rst_log.h"
#include "rst_tree.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Appends child to parent; a child that cannot be attached is released with it.
bool attach(XmlNode *parent, XmlNode *child)
{
    // A null child, such as a failed numberedElement, returns false without touching parent, so
    // callers can pass a create result straight in.
    if (!child)
        return false;
    // A nonzero result means the child is not in the tree, so it is freed here. After a false
    // return the caller must not use child.
    if (appendChild(parent, child) != 0) {
        freeXMLNode(child);
        return false;
    }
    return true;
}

// A new element with its Nr attribute.
XmlNode *numberedElement(const char *name, int nr)
{
    XmlNode *element = createElement(name);
    if (!element)
        return nullptr;
    // Sixteen bytes hold any int in decimal with its sign and terminator; -2147483648 needs 12.
    char text[16];
    std::snprintf(text, sizeof text, "%d", nr);
    setAttribute(element, "Nr", text);
    return element;
}

// The walk over one table with a boot-module reader; integers below 0 and anything after a failed
// append are left out.
void addValues(XmlNode *element, const ParamTableRow *table,
               const std::function<int(int paramId, std::string *text, u32 *value)> &read)
{
    // The reader's return code passes through unchanged; only the value is narrowed from the
    // reader's u32 to the walk's int.
    walkParamTable(element, table, kCtrlWalk, [&read](int id, std::string *text, int *value) {
        u32 number = 0;
        int rc = read(id, text, &number);
        *value = static_cast<int>(number);
        return rc;
    });
}

} // namespace

void addMireletCtrlInfo2XML(XmlNode *element, int ctrlIdx)
{
    if (!element)
        return;
    addValues(element, ctrlParams_Table, [ctrlIdx](int id, std::string *text, u32 *value) {
        // Trace only: it looks up the row with this id to log its XML name and does not change
        // what is read.
        if (gTraceEnabled.load()) {
            for (const ParamTableRow *row = ctrlParams_Table; row->paramId != kParamEnd; ++row)
                if (row->paramId == id)
                    rstTrace("\taddMireletCtrlInfo2XML(): Loop: ctrlParams_Table[i].xmlParamName='%s'\n", row->xmlParamName);
        }
        return oobMirelet_getCtrlInfo(id, ctrlIdx, text, value);
    });
}

void addMireletLDLayout2XML(XmlNode *element, int ctrlIdx, int ldIdx)
{
    (void)ldIdx;
    XmlNode *layout = createElement("Layout");
    if (!layout)
        return;
    int cards = 0;
    // If the card count cannot be read, the still unattached Layout is freed and the drive gets no
    // Layout.
    if (mireletCtrlCount(kCtrlParamCurrentDevice, ctrlIdx, &cards) != 0) {
        freeXMLNode(layout);
        return;
    }
    if (!attach(element, layout))
        return;
    XmlNode *container = numberedElement("Container", 0);
    if (!container) {
        rstTrace("\taddMireletLDLayout2XML(): ERROR- XML createElement(XML_ELEM_CONTAINER) failed!\n");
        return;
    }
    if (!attach(layout, container))
        return;
    // Every card of the controller is listed under the one Container, whatever ldIdx is; for
    // example, 3 cards give PhysDrive Nr 0, 1 and 2.
    for (int j = 0; j < cards; ++j) {
        XmlNode *drive = numberedElement("PhysDrive", j);
        if (!drive) {
            rstTrace("\taddMireletLDLayout2XML(): ERROR- XML createElement(XML_ELEM_DRIVE) failed!\n");
            // A failed element skips only this card; later indices still get theirs.
            continue;
        }
        if (!attach(container, drive))
            continue;
        std::string name;
        u32 unused = 0;
        // The Name child is added only when the read succeeds; otherwise the PhysDrive has no
        // Name.
        if (oobMirelet_getPDInfo(kMireletPdName, ctrlIdx, j, &name, &unused) == 0)
            appendTextChild(drive, "Name", name.c_str());
    }
}

void addMireletPDLayout2XML(XmlNode *element, int ctrlIdx, int pdIdx)
{
    (void)pdIdx;
    int drives = 0, cards = 0;
    // There is no Layout unless both counts can be read and there is at least one logical drive.
    if (mireletCtrlCount(kCtrlParamCurrentLogicalDrives, ctrlIdx, &drives) != 0 ||
        mireletCtrlCount(kCtrlParamCurrentDevice, ctrlIdx, &cards) != 0 || drives == 0)
        return;
    for (int d = 0; d < drives && cards >= 1; ++d) {
        // The first pass creates the Layout and later passes find it, so all LogicalDrive entries
        // share one Layout.
        XmlNode *layout = utFindChildNode(element, "Layout");
        if (!layout) {
            layout = createElement("Layout");
            // attach() frees a Layout it cannot append, so the pointer is reset to null instead of
            // being kept.
            if (!layout || !attach(element, layout)) {
                layout = nullptr;
                rstTrace("\taddMireletPDLayout2XML(): ERROR- XML createElement(XML_ELEM_LAYOUT) failed!\n");
            }
        }
        XmlNode *drive = numberedElement("LogicalDrive", d);
        if (!drive) {
            rstTrace("\taddMireletPDLayout2XML(): ERROR- XML createElement(XML_ELEM_LOGICALDRIVE) failed!\n");
            continue;
        }
        // Without a Layout the drive has no place: it is released, not left unattached.
        if (!attach(layout, drive))
            continue;
        std::string name;
        u32 unused = 0;
        // A failed name read still yields a Name child, with empty text, unlike the card layout,
        // which leaves Name out.
        if (oobMirelet_getLDInfo(kMireletLdName, ctrlIdx, d, &name, &unused) != 0)
            name.clear();
        appendTextChild(drive, "Name", name.c_str());
    }
}

void addMireletLDInfo2XML(XmlNode *element, int ctrlIdx, int ldIdx)
{
    if (!element)
        return;
    // The Layout is added before the values, so it comes first among the drive's children.
    addMireletLDLayout2XML(element, ctrlIdx, ldIdx);
    addValues(element, ldParams_Table, [ctrlIdx, ldIdx](int id, std::string *text, u32 *value) {
        return oobMirelet_getLDInfo(id, ctrlIdx, ldIdx, text, value);
    });
}

void addMireletPDInfo2XML(XmlNode *element, int ctrlIdx, int pdIdx)
{
    // An absent card gets nothing, not even a Layout.
    if (!element || !mireletCardPresent(ctrlIdx, pdIdx))
        return;
    addMireletPDLayout2XML(element, ctrlIdx, pdIdx);
    addValues(element, pdParams_Table, [ctrlIdx, pdIdx](int id, std::string *text, u32 *value) {
        return oobMirelet_getPDInfo(id, ctrlIdx, pdIdx, text, value);
    });
}

int add_RSTfromMireletCache(XmlNode *root, int base)
{
    MireletCache *cache = oobMireletCache;
    if (!root || !cache || !cache->moduleData || cache->ctrlCount <= 0) {
        rstTrace("add_RSTfromMireletCache(): no Mirelet Controller available! \n");
        return 1;
    }
    // n counts the existing Adapters. For example, two Adapters from other sources make the first
    // boot-module controller 2 + base.
    int n = 0;
    XmlNode *found = nullptr;
    XmlFindHandle search = utFindFirstXmlNode(root, "Adapter", &found);
    if (search) {
        n = 1;
        while (utFindNextXmlNode(search, &found))
            ++n;
        utFindClose(search);
    }
    bool replace = false;
    // The in-band boot-module Adapter is removed, and its Nr becomes n. strtol gives 0 for text
    // that is not a number.
    if (XmlNode *inband = findXmlNodeWithChild(root, "Adapter", "Product", "Mirelet")) {
        std::string nr;
        getXmlAttributeValue(inband, "Nr", &nr);
        removeNode(inband);
        n = static_cast<int>(std::strtol(nr.c_str(), nullptr, 10));
        replace = true;
    }
    XmlNode *system = nullptr;
    // Only the first System element is used, and the search handle is closed at once.
    XmlFindHandle systemSearch = utFindFirstXmlNode(root, "System", &system);
    utFindClose(systemSearch);
    // i counts every cache slot, including unavailable ones, so numbers can have gaps. With n 2,
    // base 0 and slot 1 unavailable, slots 0 and 2 get 2 and 4.
    for (int i = 0; i < cache->ctrlCount; ++i) {
        const MireletModuleData *data = cache->moduleData[i];
        if (!data || data->available == 0)
            continue;
        int number = n + base + i;
        // The number is recorded in the controller's state info only when that record exists.
        if (cache->stateInfo && cache->stateInfo[i])
            cache->stateInfo[i]->adapterNumber = static_cast<u32>(number);
        if (replace)
            writeLog("add_RSTfromMireletCache():\t\t Replace of IB Mirelet %d with OOB Mirelet %d (Attribute Nr = %d)", n,
                     i, number);
        else
            writeLog("add_RSTfromMireletCache():\t\t add OOB Mirelet %d (Attribute Nr = %d)", i, number);
        XmlNode *adapter = numberedElement("Adapter", number);
        // A failed Adapter leaves out this controller only; the loop goes on to the next.
        if (!attach(system, adapter))
            continue;
        addMireletCtrlInfo2XML(adapter, i);
        int drives = 0;
        if (mireletCtrlCount(kCtrlParamCurrentLogicalDrives, i, &drives) == 0) {
            for (int d = 0; d < drives; ++d) {
                XmlNode *drive = numberedElement("LogicalDrive", d);
                if (attach(adapter, drive))
                    addMireletLDInfo2XML(drive, i, d);
            }
        }
        int cards = 0;
        if (mireletCtrlCount(kCtrlParamCurrentDevice, i, &cards) == 0) {
            for (int p = 0; p < cards; ++p) {
                // Absent cards are skipped, but PhysicalDrive Nr keeps the card index, so numbers
                // may skip.
                if (!mireletCardPresent(i, p))
                    continue;
                XmlNode *card = numberedElement("PhysicalDrive", p);
                if (attach(adapter, card))
                    addMireletPDInfo2XML(card, i, p);
            }
        }
    }
    // 0 is returned even when every controller was unavailable or failed to attach.
    return 0;
}
