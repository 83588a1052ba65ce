// Merge of the in-band tree with the out-of-band caches.
#include "inband_merge.h"
#include "Calvoran_MainWorker.h"
#include "oobAic_cache.h"
#include "oobMR_params.h"
#include "rst_log.h"
#include "rst_paths.h"
#include "rst_tree.h"
#include "tova_access.h"

#include "qmv_RaidHelper.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// An in-band element list of the common library: its elements and their count.
struct IbList {
    // The array comes from the library and is released with std::free by the destructor; a move
    // leaves the source empty, so only one owner frees it.
    XmlNode **slots = nullptr;
    IbList() = default;
    explicit IbList(XmlNode **s) : slots(s) {}
    IbList(IbList &&o) noexcept : slots(o.slots) { o.slots = nullptr; }
    // Swapping hands this object's old array to o, which frees it when o is destroyed.
    IbList &operator=(IbList &&o) noexcept
    {
        std::swap(slots, o.slots);
        return *this;
    }
    IbList(const IbList &) = delete;
    ~IbList() { std::free(slots); }
    int count() const
    {
        if (!slots)
            return 0;
        // The count sits as a pointer-sized number in the slot after the element slots, and is
        // capped at RAID_INTERNAL_LIST_SLOTS so a larger number never leads to reads past the
        // array.
        auto n = reinterpret_cast<uintptr_t>(slots[RAID_INTERNAL_LIST_SLOTS]);
        return n > RAID_INTERNAL_LIST_SLOTS ? static_cast<int>(RAID_INTERNAL_LIST_SLOTS) : static_cast<int>(n);
    }
    // An empty list or an index outside 0..count()-1 gives NULL instead of reading a slot.
    XmlNode *at(int i) const { return slots && i >= 0 && i < count() ? slots[i] : nullptr; }
};

XmlNode *systemOf(XmlDocument *doc)
{
    // The root itself when it is named System; otherwise the System that findXmlNode finds below
    // it, or NULL.
    if (!doc || !doc->root)
        return nullptr;
    if (doc->root->localName && std::strcmp(doc->root->localName, "System") == 0)
        return doc->root;
    return findXmlNode(doc->root, "System");
}

// The controller list of the in-band System element; empty when either is missing.
IbList controllersOf(XmlDocument *doc, XmlNode **system = nullptr)
{
    // The System is handed back even when NULL, so the caller can tell "no System" from an empty
    // list.
    XmlNode *s = systemOf(doc);
    if (system)
        *system = s;
    return IbList(s ? raidInternal_getCtrlList(s) : nullptr);
}

const char *paramName(const ParamTableRow *table, int paramId)
{
    // Linear search up to the kParamEnd row; an unknown id gives NULL, and callers then write
    // nothing.
    for (const ParamTableRow *row = table; row->paramId != kParamEnd; ++row)
        if (row->paramId == paramId)
            return row->xmlParamName;
    return nullptr;
}

bool textIs(const XmlNode *element, const char *text)
{
    // False for a NULL element and for an element without text.
    const char *value = element ? getElementText(element) : nullptr;
    return value && std::strcmp(value, text) == 0;
}

// Puts value in place of the first name element below target.
void replaceValue(XmlNode *target, const char *name, const std::string &text, int value)
{
    // Only the first match is removed; an empty text writes the number instead, e.g. text "" and
    // value 42 give "42".
    if (XmlNode *old = findXmlNode(target, name))
        removeNode(old);
    insertTextChild(target, name, text.empty() ? std::to_string(value).c_str() : text.c_str());
}

// Parameter ids of oobMR_getCtrlInfo that the matching and merging read.
constexpr int kCtrlSerial = 9, kCtrlPortType = 12, kCtrlId = 68, kCtrlSubVendor = 72, kCtrlSubDevice = 76,
              kCtrlFamily = 66;
constexpr int kAicCtrlParams[] = {64, 66, 67, 2, 3, 1, 12, 4, 77, 17};
constexpr int kAicDriveParams[] = {34, 14, 6, 44};
// Elements that the out-of-band copy takes over from the in-band controller, so they survive the
// replacement.
constexpr const char *kInbandValues[] = {"DriverName", "DriverVersion", "PCISegment", "PCIBus", "PCIDevice", "PCIFunction"};

// The out-of-band Adapter m in place of in-band controller k; the copy is returned (NULL when the
// out-of-band tree has no such Adapter).
XmlNode *replaceController(RST_UpdateControl *ctl, XmlNode *system, XmlNode *inband, XmlDocument *oob, int k, int m)
{
    // The Adapter whose AdapterNumber child equals m.
    XmlNode *source = oob && oob->root ? findXmlNodeWithChild(oob->root, "Adapter", "AdapterNumber",
                                                              std::to_string(m).c_str())
                                       : nullptr;
    if (!source)
        return nullptr;
    XmlNode *copy = cloneNode(source);
    if (!copy)
        return nullptr;
    // The number starts as k; getXmlAttributeValue may put the in-band Nr attribute in its place.
    std::string number = std::to_string(k);
    getXmlAttributeValue(inband, "Nr", &number);
    writeLog("mergeIbCacheWithOobMRCache():\t Replace of IB CtrlIdx %d with OOB CtrlIdx %d (Attribute Nr = %s)", k, m,
             number.c_str());
    // Nr and AdapterNumber both take the in-band number, so the copy stands for the controller it
    // replaces.
    setAttribute(copy, "Nr", number.c_str());
    replaceValue(copy, "AdapterNumber", number, 0);
    if (XmlNode *name = utFindChildNode(copy, "Name")) {
        const char *text = getElementText(name);
        // The Name text before the first '(' is kept and the number appended: "Ctrl (3)" with
        // number "8" becomes "Ctrl (8)"; a Name without '(' stays as it is.
        if (text && std::strchr(text, '(')) {
            std::string cut(text, static_cast<size_t>(std::strchr(text, '(') - text));
            removeNode(name);
            insertTextChild(copy, "Name", (cut + "(" + number + ")").c_str());
        }
    }
    for (const char *value : kInbandValues)
        replaceValueChild(inband, copy, value);
    // The copy goes to the end of System, not to the old place; ibChanged marks the tree as
    // changed.
    removeNode(inband);
    appendChild(system, copy);
    ctl->ibChanged = 1;
    return copy;
}

void mergeMegaRaid(RST_UpdateControl *ctl, XmlNode *system, IbList &ctrls, XmlDocument *oob)
{
    // Each in-band controller is tried against every out-of-band controller until one matches; the
    // break ends the search after the first match.
    for (int k = 0; k < ctrls.count(); ++k) {
        for (int m = 0; oobMRCache && m < oobMRCache->ctrlCount; ++m) {
            oobMR_Ctrl_Cache_Status *status = oobMRCache->ctrlCacheStatus ? oobMRCache->ctrlCacheStatus[m] : nullptr;
            // Controllers without status or with an access error are never matched.
            if (!status)
                continue;
            if (status->accessError) {
                rstTrace("mergeIbCacheWithOobMRCache() - %s: %d  ctrlIdx %d has got an AccessError --> skip merging. \n",
                         __func__, __LINE__, m);
                continue;
            }
            std::string serial, subDevice, subVendor, portType, family, ignored;
            int value = 0, ctrlId = 0;
            const struct {
                int id;
                std::string *text;
                int *value;
                const char *what;
            } keys[] = {{kCtrlSerial, &serial, &value, "CtrlSerialStr"},
                        {kCtrlSubDevice, &subDevice, &value, "CtrlSubDeviceIDStr"},
                        {kCtrlSubVendor, &subVendor, &value, "CtrlSubVendorIDStr"},
                        {kCtrlId, &ignored, &ctrlId, "OobCtrlId"}};
            bool read = true;
            // After the first failed read the remaining keys are skipped (read is false), and any
            // failure skips this out-of-band controller; the three texts share value, ctrlId has
            // its own.
            for (const auto &key : keys) {
                if (read && oobMR_getCtrlInfo(key.id, m, key.text, key.value) != 0) {
                    rstTrace("mergeIbCacheWithOobMRCache() - %s: %d failed to read %s OobCtrlIndx %d \n", __func__,
                             __LINE__, key.what, m);
                    read = false;
                }
            }
            if (!read)
                continue;
            // Port type and family are optional: a failed read only leaves their element out.
            bool hasPortType = oobMR_getCtrlInfo(kCtrlPortType, m, &portType, &value) == 0;
            bool hasFamily = oobMR_getCtrlInfo(kCtrlFamily, m, &family, &value) == 0;
            rstTrace("mergeIbCacheWithOobMRCache() - %s: %d try to find MR SerialNumber %s, SubDeviceID %s, SubVendorID  %s \n",
                     __func__, __LINE__, serial.c_str(), subDevice.c_str(), subVendor.c_str());
            XmlNode *inband = ctrls.at(k);
            // All three values must match direct children exactly.
            if (!hasChildWithValue(inband, "SerialNumber", serial.c_str()) ||
                !hasChildWithValue(inband, "SubDeviceID", subDevice.c_str()) ||
                !hasChildWithValue(inband, "SubVendorID", subVendor.c_str()))
                continue;
            rstTrace("mergeIbCacheWithOobMRCache() - %s: %d found MR SerialNumber %s, SubDeviceID %s, SubVendorID  %s \n",
                     __func__, __LINE__, serial.c_str(), subDevice.c_str(), subVendor.c_str());
            // Records which in-band controller this out-of-band one matched.
            status->ctrlIdx = k;
            // A forced update replaces the whole controller with the out-of-band copy; otherwise
            // values are appended to the in-band one.
            if (ctl->forceUpdate) {
                // The list keeps pointing at the controller now in the tree.
                if (XmlNode *copy = replaceController(ctl, system, inband, oob, k, m))
                    ctrls.slots[k] = copy;
                break;
            }
            writeLog("mergeIbCacheWithOobMRCache():\t Merge of IB Ctrl %d with OOB Ctrl %d ", k, m);
            rstTrace("mergeIbCacheWithOobMRCache(): merge start \n");
            appendIntegerChild(inband, "CtrlId", ctrlId);
            if (hasPortType)
                appendTextChild(inband, "PortType", portType.c_str());
            if (hasFamily)
                appendTextChild(inband, "ControllerFamily", family.c_str());
            const struct {
                XmlNode **(*list)(XmlNode *const *, int);
                const char *name;
            } children[] = {{raidInternal_getPdList, "PdAllowedLocate"},
                            {raidInternal_getLdList, "LdAllowedLocate"},
                            {raidInternal_getEncList, "EncAllowedLocate"}};
            for (const auto &c : children) {
                // Each physical drive, logical drive and enclosure list of controller k gets its
                // AllowedLocate Yes element.
                IbList list(c.list(ctrls.slots, k));
                for (int i = 0; i < list.count(); ++i)
                    appendTextChild(list.at(i), c.name, "Yes");
            }
            rstTrace("mergeIbCacheWithOobMRCache(): merge End \n");
            break;
        }
    }
}

void mergeAic(IbList &ctrls)
{
    AicCache *cache = oobAicCache;
    // Without an AIC cache nothing is merged; a controller is matched by serial number alone, and
    // only the first matching card counts.
    for (int k = 0; cache && k < ctrls.count(); ++k) {
        XmlNode *inband = ctrls.at(k);
        for (int a = 0; a < cache->ctrlCount; ++a) {
            std::string serial;
            int value = 0;
            if (oobAic_getCtrlInfo(kAicParamSerialNumber, a, 0, &serial, &value) != 0) {
                rstTrace("mergeIbCacheWithOobAicCache() - %s: %d failed to read CtrlSerialStr \n", __func__, __LINE__);
                continue;
            }
            rstTrace("mergeIbCacheWithOobMRCache() - %s: %d try to find Aic SerialNumber %s \n", __func__, __LINE__,
                     serial.c_str());
            if (!hasChildWithValue(inband, "SerialNumber", serial.c_str()))
                continue;
            writeLog("mergeIbCacheWithOobAicCache():\t Merge AIC of IB Ctrl %d with OOB Ctrl %d ", k, a);
            // E.g. the card with serial BTLJ12345 found at in-band index 1 gets ctrlIndex 1.
            cache->ctrlInfo[a]->ctrlIndex = static_cast<u32>(k);
            for (int id : kAicCtrlParams)
                insertCtrlXmlElement(kIbAicCtrl, inband, a, 0, id);
            // Drive p of the in-band controller takes the values of drive p of card a.
            IbList drives(raidInternal_getPdList(ctrls.slots, k));
            for (int id : kAicDriveParams)
                for (int p = 0; p < drives.count(); ++p)
                    insertPDXmlElement(kIbAicDrive, drives.at(p), a, p, id);
            break;
        }
    }
}

} // namespace

int hasChildWithValue(const XmlNode *element, const char *name, const char *text)
{
    if (!element || !name || !text)
        return 0;
    // Only direct element children count, not deeper ones, and the text comparison is
    // case-sensitive.
    for (const XmlNode *c = element->firstChild; c; c = c->nextSibling)
        if (c->nodeType == XML_NODE_ELEMENT && c->localName && std::strcmp(c->localName, name) == 0 && textIs(c, text))
            return 1;
    return 0;
}

void replaceValueChild(XmlNode *source, XmlNode *target, const char *name)
{
    if (!source || !target || !name)
        return;
    // Nothing changes when source has no such element or it has no text; otherwise the first match
    // in target is replaced.
    XmlNode *from = findXmlNode(source, name);
    const char *text = from ? getElementText(from) : nullptr;
    if (!text)
        return;
    std::string value = text;
    if (XmlNode *old = findXmlNode(target, name))
        removeNode(old);
    insertTextChild(target, name, value.c_str());
}

void insertCtrlXmlElement(int kind, XmlNode *element, int ctrlIdx, int ctrlOffset, int paramId)
{
    // kind picks the MegaRAID or AIC reader, and any other kind does nothing; ctrlOffset is used
    // only by the AIC reader.
    if (!element || (kind != kIbMrCtrl && kind != kIbAicCtrl))
        return;
    std::string text;
    int value = 0;
    int ret = kind == kIbMrCtrl ? oobMR_getCtrlInfo(paramId, ctrlIdx, &text, &value)
                                : oobAic_getCtrlInfo(paramId, ctrlIdx, ctrlOffset, &text, &value);
    // A failed read leaves the element unchanged; the element name comes from ctrlParams_Table.
    if (ret != 0) {
        rstTrace("insertCtrlXmlElement(%s) - %s: %d failed to read parameterId %d, ctrlIdx %d, ctrlOffset %d, ret %d \n",
                 kind == kIbMrCtrl ? "MR" : "AIC", __func__, __LINE__, paramId, ctrlIdx, ctrlOffset, ret);
        return;
    }
    if (const char *name = paramName(ctrlParams_Table, paramId))
        replaceValue(element, name, text, value);
}

void insertPDXmlElement(int kind, XmlNode *element, int ctrlIdx, int instIdx, int paramId)
{
    // As for controllers, with instIdx as the drive index and names from pdParams_Table.
    if (!element || (kind != kIbMrDrive && kind != kIbAicDrive))
        return;
    std::string text;
    int value = 0;
    int ret = kind == kIbMrDrive ? oobMR_getPDInfo(paramId, ctrlIdx, instIdx, &text, &value)
                                 : oobAic_getPDInfo(paramId, ctrlIdx, instIdx, &text, &value);
    if (ret != 0) {
        rstTrace("insertPDXmlElement(%s) - %s: %d failed to read parameterId %d, ctrlIdx %d, instIdx %d, ret %d \n",
                 kind == kIbMrDrive ? "MR" : "AIC", __func__, __LINE__, paramId, ctrlIdx, instIdx, ret);
        return;
    }
    if (const char *name = paramName(pdParams_Table, paramId))
        replaceValue(element, name, text, value);
}

int removePCIeCards(RST_UpdateControl *, XmlDocument *ibDocument)
{
    IbList ctrls = controllersOf(ibDocument);
    // 1 when there is no System or no controller list, otherwise 0.
    if (!ctrls.slots)
        return 1;
    for (int k = 0; k < ctrls.count(); ++k) {
        XmlNode *ctrl = ctrls.at(k);
        // Every PCIe controller loses its ChipTemperature; an INTEL one with a PhysicalDrive also
        // gets its endurance and MediaType SSD on the first drive.
        if (!textIs(findXmlNode(ctrl, "Type"), "PCIe"))
            continue;
        if (XmlNode *chip = findXmlNode(ctrl, "ChipTemperature")) {
            removeNode(chip);
            writeLog("removePCIeCards():\t\t Remove (%s) of PCIe Ctrl %d ", "ChipTemperature", k);
        }
        XmlNode *drive = findXmlNode(ctrl, "PhysicalDrive");
        if (!textIs(findXmlNode(ctrl, "Vendor"), "INTEL") || !drive)
            continue;
        if (XmlNode *endurance = findXmlNode(ctrl, "RatedEndurancePercent"))
            if (XmlNode *copy = cloneNode(endurance))
                appendChild(drive, copy);
        appendTextChild(drive, "MediaType", "SSD");
    }
    return 0;
}

int addSourceIbToTree(RST_UpdateControl *ctl, XmlDocument *ibDocument)
{
    // A NULL control is treated like a missing document: 1.
    IbList ctrls = controllersOf(ctl ? ibDocument : nullptr);
    if (!ctrls.slots)
        return 1;
    for (int k = 0; k < ctrls.count(); ++k)
        insertTextChild(ctrls.at(k), "Source", "IB");
    return 0;
}

int mergeIbCacheWithOobMRCache(RST_UpdateControl *ctl, XmlDocument *ibDocument, XmlDocument *oobDocument)
{
    rstTrace("mergeIbCacheWithOobMRCache() start: - %s: %d  pRST_UpdateControl %p, xmlIbDocument %p, xmlOobDocument %p \n",
             __func__, __LINE__, static_cast<void *>(ctl), static_cast<void *>(ibDocument),
             static_cast<void *>(oobDocument));
    // The Source mark comes first; when it fails (no controller list) nothing is merged.
    if (!ctl || addSourceIbToTree(ctl, ibDocument) != 0)
        return 1;
    XmlNode *system = nullptr;
    IbList ctrls = controllersOf(ibDocument, &system);
    if (oobMRCache)
        mergeMegaRaid(ctl, system, ctrls, oobDocument);
    // Runs on every call; it returns at once when there is no AIC cache.
    mergeAic(ctrls);
    return 0;
}

char *getRSTStringfromOS(RST_UpdateControl *ctl)
{
    char errText[kTovaErrTextSize + 1] = {};
    rstTrace("getRSTStringfromOS(): START\n");
    // The caller owns the returned text; on NULL the error text is only traced.
    char *text = getTovaString(0, 0x21D0, 0, 0, errText);
    if (text)
        rstTrace("getRSTStringfromOS(): TOVA returned string has length = %d\n", static_cast<int>(std::strlen(text)));
    else
        rstTrace("getRSTStringfromOS(): TOVA returned NULL, errMsg='%s'\n", errText);
    // With forceIbRefresh the refresh request is sent after the read; its answer is released
    // unused.
    if (ctl && ctl->forceIbRefresh) {
        writeLog("getRSTStringfromOS():\t\t send RST_TOVA_CMD_RaidStorageDeviceTreeRefresh 0x21DF");
        std::free(getTovaString(0, 0x21DF, 0, 0, errText));
    }
    rstTrace("getRSTStringfromOS(): END\n");
    rstTrace("getRSTStringfromOS(): RSTXMLString: %s\n", text ? text : "(null)");
    return text;
}

int ibMRCacheChanged(const char *previous)
{
    // A NULL current text never counts as a change; a NULL previous with a current text always
    // does.
    int changed = ibMRCache && (!previous || std::strcmp(previous, ibMRCache) != 0);
    if (changed)
        writeLog("ibMRCacheChanged():\t\t Inband RAID data has changed!");
    rstTrace("ibMRCacheChanged() returns '%d' ('0' means no cache difference found)\n", changed);
    return changed;
}

char *buildibMRCache(RST_UpdateControl *ctl, u8 *status)
{
    // Without a control nothing is reset or asked, and the current text is returned.
    if (!ctl)
        return ibMRCache;
    ctl->ibChanged = 0;
    if (status)
        *status = 0;
    rstTrace("buildibMRCache(): START\n");
    // The agent is asked only for an event, a pending event reason or a Mirelet or AIC change;
    // otherwise the old text stays and ibChanged stays 0.
    if (ctl->ibEvent)
        writeLog(ctl->ibEventReason ? "buildibMRCache():\t\t Read RAID Storage Device Tree via TOVA... ( due to TOVA Corvista Event )"
                                    : "buildibMRCache():\t\t Read RAID Storage Device Tree via TOVA...");
    else if (ctl->ibEventReason)
        writeLog("buildibMRCache():\t\t Read RAID Storage Device Tree via TOVA... ( due to TOVA Corvista Event )");
    else if (ctl->mireletChanged || ctl->aicChanged)
        writeLog("buildibMRCache():\t\t Read RAID Storage Device Tree via TOVA... ( due to oobMirelet Data Changed )");
    else
        return ibMRCache;
    // The event reason is consumed by this read.
    ctl->ibEventReason = 0;
    // The old text is kept for the comparison and released once at the end, whether or not the new
    // one is kept.
    char *previous = ibMRCache;
    ibMRCache = getRSTStringfromOS(ctl);
    // The text must be longer than kIbMinTextLength: 1025 bytes are kept, 1024 are not.
    if (ibMRCache && std::strlen(ibMRCache) > kIbMinTextLength) {
        writeLog("buildibMRCache():\t\t Inband cache has been created! (ibMRCache-addr= 0x%lx)",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ibMRCache)));
        ctl->ibChanged = static_cast<u8>(ibMRCacheChanged(previous));
        if (!ctl->ibChanged && !ctl->mireletChanged && !ctl->aicChanged && !ctl->forceUpdate)
            writeLog("updateRAIDStorageTree():\t no changes on ibMRCache: --> No update on '%s' is necessary!", kTreeFile);
    } else {
        // A short answer counts as no tree; the previous text goes once, below.
        std::free(ibMRCache);
        ibMRCache = nullptr;
        rstTrace("buildibMRCache(): No inband cache created! Error: getRSTStringfromOS() returns NULL!\n");
        writeLog("buildibMRCache():\t\t No inband cache created! Error: getRSTStringfromOS() returns NULL!");
    }
    std::free(previous);
    rstTrace("buildibMRCache(): END - ibMRCache=0x%lx, ibChangedFlag=%d\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ibMRCache)), ctl->ibChanged);
    return ibMRCache;
}
