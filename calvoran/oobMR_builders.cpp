// The elements of a MegaRAID controller below its Adapter: logical drives with their layout,
// ports, enclosures with their processor, fans, power supplies and sensors, and the drives, the
// missing ones included. Values come from the parameter tables and their readers.
#include "oobMR_stages.h"
#include "Calvoran_MainWorker.h"
#include "oobMR_layout.h"
#include "oobMR_params.h"
#include "oobMR_records.h"
#include "rst_log.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace mrlayout;

namespace {

// Byte offset, within one enclosure-list entry, of the connector index that addEnclosureInfo2XML
// compares with the port's connector number.
constexpr size_t kEnclEntryConnector = 13;
// SES element states without a component behind them.
constexpr int kSesUnsupported = 0, kSesNotInstalled = 5, kSesUnknown = 6;

// A new element appended to parent; NULL (with the builder's trace line) when either step failed.
XmlNode *appendNew(XmlNode *parent, const char *name, const char *builder, const char *constant)
{
    XmlNode *e = createElement(name);
    if (!e) {
        rstTrace("\t%s(): ERROR- XML createElement(%s) failed!\n", builder, constant);
        return nullptr;
    }
    // An element that could not be attached belongs to no tree, so it is freed here; the caller
    // only gets NULL, with the failure already traced.
    if (appendChild(parent, e) != 0) {
        freeXMLNode(e);
        rstTrace("\t%s(): ERROR- XML appendChild(%s) failed!\n", builder, constant);
        return nullptr;
    }
    return e;
}

int setNr(XmlNode *element, long n)
{
    return setAttribute(element, "Nr", std::to_string(n).c_str());
}

MrCtrlInst *loaded(int ctrlIdx, const char *builder)
{
    MrCtrlInst *inst = mrrec::instance(ctrlIdx);
    if (!inst)
        rstTrace("%s(%d): failed empty pMrCtrlInst \n", builder, ctrlIdx);
    return inst;
}

uint32_t pdEnclosure(const u8 *pd) { return mrrec::le16(pd, kPdEnclosure); }

// The drive of the list in enclosure pd at slot (the last such), or -1.
long presentDriveAt(const MrCtrlInst *inst, u8 pd, u8 slot)
{
    long found = -1;
    int n = pdListCount(inst->mrPdList);
    // The loop never stops early, so when several list entries share the enclosure and slot, the
    // last one overwrites found. An empty list, or no match, leaves -1, which addMRLDLayout2XML
    // treats as a missing drive.
    for (int k = 0; k < n; ++k)
        if (pdListEnclosure(inst->mrPdList, k) == pd && pdListSlot(inst->mrPdList, k) == slot)
            found = pdListDeviceId(inst->mrPdList, k);
    return found;
}

// Component k of an enclosure's status record: its SES state, -1 beyond the record.
int componentState(const void *status, uint64_t first, uint32_t k)
{
    // All component kinds share one element sequence in the status record: slots first, then
    // supplies, fans and sensors. So first is the number of elements before the caller's kind;
    // e.g. 12 slots and 2 supplies put fan 0 at element 14.
    return mrrec::elementStatus(status, first + k);
}

struct Components {
    const void *status;
    const ENCL_STATIC_DATA_T *stat;
    uint64_t slots, supplies, fans, sensors;
};

Components componentsOf(const MrCtrlInst *inst, int enclIdx)
{
    Components c{};
    c.status = mrrec::enclRecord(inst, inst->encl, enclIdx);
    c.stat = mrrec::enclRecord(inst, inst->enclStaticData, enclIdx);
    c.slots = mrrec::statusCount(c.status, mrrec::kStatusSlots);
    c.supplies = mrrec::statusCount(c.status, mrrec::kStatusPowerSupplies);
    c.fans = mrrec::statusCount(c.status, mrrec::kStatusFans);
    c.sensors = mrrec::statusCount(c.status, mrrec::kStatusSensors);
    return c;
}

// Appends one element per component the filter keeps, k below count and within the record, and
// walks its table with the reader.
int addComponents(XmlNode *processor, const char *name, const char *constant, const char *builder, const Components &c,
                  uint64_t first, uint64_t count, bool (*present)(int), const ParamTableRow *table,
                  const ParamWalkRules &rules, const std::function<int(int k, int id, std::string *, int *)> &read)
{
    int result = 0;
    for (uint64_t k = 0; k < count; ++k) {
        int state = componentState(c.status, first, static_cast<uint32_t>(k));
        if (state < 0)
            break; // the record ends here
        // An absent component is skipped without shifting k, so the components kept still read
        // their own positions.
        if (!present(state))
            continue;
        XmlNode *e = appendNew(processor, name, builder, constant);
        if (!e) {
            result = 1;
            continue;
        }
        // The reader receives k, the position among all components of the kind, not the number of
        // elements written; with fan 1 absent, the second Fan element is filled from k = 2.
        int idx = static_cast<int>(k);
        if (walkParamTable(e, table, rules, [&](int id, std::string *text, int *value) { return read(idx, id, text, value); }) != 0)
            result = 1;
    }
    return result;
}

bool fanOrSupplyPresent(int state) { return state != mrrec::kElementNotAvailable; }
// Sensors are held to more than fans and supplies: besides an unavailable element, the SES states
// unsupported, not installed and unknown also leave them out, while a fan or supply in those
// states is still shown.
bool sensorPresent(int state)
{
    return state != kSesUnsupported && state != kSesNotInstalled && state != kSesUnknown &&
           state != mrrec::kElementNotAvailable;
}

} // namespace

int addMRLDInfo2XML(XmlNode *logicalDrive, int ctrlIdx, int ldIdx)
{
    if (!logicalDrive || !loaded(ctrlIdx, "addMRLDInfo2XML"))
        return 1;
    // The layout is added before the parameters, and its failure does not stop the parameter walk;
    // a failure in either makes the result 1.
    int result = addMRLDLayout2XML(logicalDrive, ctrlIdx, ldIdx);
    if (walkParamTable(logicalDrive, ldParams_Table, kLogicalDriveWalk, [&](int id, std::string *text, int *value) {
            return oobMR_getLDInfo(id, ctrlIdx, ldIdx, text, value);
        }) != 0)
        result = 1;
    return result;
}

int addMRLDLayout2XML(XmlNode *logicalDrive, int ctrlIdx, int ldIdx)
{
    MrCtrlInst *inst = logicalDrive ? loaded(ctrlIdx, "addMRLDLayout2XML") : nullptr;
    if (!inst)
        return 1;
    XmlNode *layout = appendNew(logicalDrive, "Layout", "addMRLDLayout2XML", "XML_ELEM_LAYOUT");
    if (!layout)
        return 1;
    // Without logical-drive records, or for an index outside them, ldInfo stays NULL instead of
    // indexing the array, and is handed to the span readers as such.
    const u8 *ldInfo = (inst->mrLdInfo && ldIdx >= 0 && ldIdx < mrLogicalDriveRecords(inst)) ? inst->mrLdInfo[ldIdx] : nullptr;
    int result = 0;
    int spans = ldSpanCount(ldInfo);
    // Only when the controller information gives the slot range is a missing entry looked up among
    // the present drives; otherwise every missing entry is treated as absent.
    bool lookUp = slotRangeKnown(inst);
    for (int s = 0; s < spans; ++s) {
        XmlNode *container = appendNew(layout, "Container", "addMRLDLayout2XML", "XML_ELEM_CONTAINER");
        if (!container || setNr(container, s) != 0) {
            result = 1;
            continue;
        }
        const u8 *array = cfgArrayByRef(inst, ldSpanArrayRef(ldInfo, s));
        if (!array) {
            // The configuration names no such array: the span is shown without drives.
            rstTrace("addMRLDLayout2XML(%d): span %d of logical drive %d refers to array %u, not configured\n", ctrlIdx, s,
                     ldIdx, ldSpanArrayRef(ldInfo, s));
            continue;
        }
        int drives = arrayDriveCount(array);
        for (int d = 0; d < drives; ++d) {
            long n = arrayDeviceId(array, d);
            if (n == kMissingDevice) {
                u8 pd = arrayEntryPd(array, d), slot = arrayEntrySlot(array, d);
                // An entry whose enclosure or slot byte is 0xFF cannot be placed, so it adds no
                // PhysDrive at all and is not queued as missing.
                if (pd == 0xFF || slot == 0xFF)
                    continue;
                n = lookUp ? presentDriveAt(inst, pd, slot) : -1;
                // Nothing present at that place: the PhysDrive is numbered by its slot, and the
                // pair is queued for addMRPDInfo2XML, which shows it under its enclosure. E.g. pd
                // 2, slot 5 gives Nr 5 and the key {2, 5}, which is queued once however many spans
                // name it.
                if (n < 0) {
                    n = slot;
                    const u8 key[2] = {pd, slot};
                    addMRMissingDisk(ctrlIdx, key);
                }
            }
            XmlNode *drive = createElement("PhysDrive");
            if (!drive) {
                rstTrace("\taddMRLDLayout2XML(): ERROR- XML createElement(XML_ELEM_PHYSDRIVE) failed!\n");
                result = 1;
                continue;
            }
            if (setNr(drive, n) != 0 || appendChild(container, drive) != 0) {
                freeXMLNode(drive);
                result = 1;
            }
        }
    }
    return result;
}

int addPortInfo2XML(XmlNode *adapter, int ctrlIdx)
{
    MrCtrlInst *inst = adapter ? mrrec::instance(ctrlIdx) : nullptr;
    if (!inst) {
        rstTrace("addPortInfo2XML(%d): failed empty pMrCtrlInst \n", ctrlIdx);
        return 1;
    }
    int result = 0;
    int connectors = sasConnectorCount(inst->mrSASConn);
    // One Port per SAS connector, numbered by position c; enclosures go under it when their
    // connector byte equals c.
    for (int c = 0; c < connectors; ++c) {
        XmlNode *port = appendNew(adapter, "Port", "addPortInfo2XML", "XML_ELEM_PORT");
        if (!port) {
            result = 1;
            continue;
        }
        if (appendTextChild(port, "Type", "SAS") != 0 ||
            appendTextChild(port, "Name", sasConnectorName(inst->mrSASConn, c).c_str()) != 0)
            result = 1;
        if (mrrec::enclosureCount(inst) > 0 && addEnclosureInfo2XML(port, ctrlIdx, c) != 0)
            result = 1;
    }
    // Drives behind no listed enclosure: one backplane port, for the enclosure id of the first.
    int drives = pdListCount(inst->mrPdList);
    for (int k = 0; k < drives && k < inst->numPd; ++k) {
        const u8 *pd = mrrec::pdInfo(inst, k);
        if (!pd || mrrec::enclosureListed(inst, pdEnclosure(pd)))
            continue;
        XmlNode *port = createElement("Port");
        if (!port) {
            rstTrace("\taddPortInfo2XML(): ERROR- XML createElement(XML_ELEM_PORT) failed!\n");
            return 1;
        }
        if (appendTextChild(port, "Type", "SAS") != 0 || appendTextChild(port, "Name", "SAS Backplane") != 0)
            result = 1;
        // addMRPDInfo2XML also shows and removes the missing-disk entries of that enclosure id, so
        // they have left the list even if attaching the port fails below.
        if (addMRPDInfo2XML(port, ctrlIdx, static_cast<uint16_t>(pdEnclosure(pd))) != 0)
            result = 1;
        if (appendChild(adapter, port) != 0) {
            freeXMLNode(port);
            result = 1;
        }
        break;
    }
    return result;
}

int addEnclosureInfo2XML(XmlNode *port, int ctrlIdx, int connIndex)
{
    MrCtrlInst *inst = port ? loaded(ctrlIdx, "addEnclosureInfo2XML") : nullptr;
    if (!inst)
        return 1;
    int result = 0;
    int enclosures = mrrec::enclosureCount(inst);
    for (int e = 0; e < enclosures; ++e) {
        // Enclosure entries follow a fixed header, each of a fixed size, so entry e starts at
        // kEnclListHeader + e * kEnclEntrySize; e.g. e = 2 is two entry sizes past the header.
        const u8 *entry = inst->mrEnclList + mrrec::kEnclListHeader + static_cast<size_t>(e) * mrrec::kEnclEntrySize;
        // Only enclosures whose connector byte equals this port's connector index are built here;
        // the others wait for their own port.
        if (entry[kEnclEntryConnector] != connIndex)
            continue;
        XmlNode *enclosure = appendNew(port, "Enclosure", "addEnclosureInfo2XML", "XML_ELEM_ENCLOSURE");
        if (!enclosure) {
            result = 1;
            continue;
        }
        if (walkParamTable(enclosure, enclParams_Table, kEnclosureWalk, [&](int id, std::string *text, int *value) {
                return oobMR_getEnclInfo(id, ctrlIdx, e, text, value);
            }) != 0)
            result = 1;
        if (addEnclProcessorInfo2XML(enclosure, ctrlIdx, e) != 0)
            result = 1;
        if (addMRPDInfo2XML(enclosure, ctrlIdx, static_cast<uint16_t>(mrrec::enclosureDeviceId(inst, e))) != 0)
            result = 1;
    }
    return result;
}

int addEnclProcessorInfo2XML(XmlNode *enclosure, int ctrlIdx, int enclIdx)
{
    if (!enclosure || !loaded(ctrlIdx, "addEnclProcessorInfo2XML"))
        return 1;
    XmlNode *processor = appendNew(enclosure, "Processor", "addEnclProcessorInfo2XML", "XML_ELEM_PROCESSOR");
    if (!processor)
        return 1;
    // The walk's result starts the total and each later builder ORs its own in, so any nonzero
    // step makes the result nonzero; fans, supplies and sensors are added whatever happened
    // before.
    int result = walkParamTable(processor, enclProcParams_Table, kProcessorWalk, [&](int id, std::string *text, int *value) {
        return oobMR_getEnclProcInfo(id, ctrlIdx, enclIdx, text, value);
    });
    result |= addEnclFanInfo2XML(processor, ctrlIdx, enclIdx);
    result |= addEnclPsInfo2XML(processor, ctrlIdx, enclIdx);
    result |= addEnclTempSensorInfo2XML(processor, ctrlIdx, enclIdx);
    return result;
}

int addEnclFanInfo2XML(XmlNode *processor, int ctrlIdx, int enclIdx)
{
    MrCtrlInst *inst = processor ? loaded(ctrlIdx, "addEnclFanInfo2XML") : nullptr;
    if (!inst)
        return 1;
    Components c = componentsOf(inst, enclIdx);
    // Fans begin after the slot and supply elements. Unlike supplies and sensors, their count is
    // the status record's alone, with no cap from the static record.
    return addComponents(processor, "Fan", "XML_ELEM_FAN", "addEnclFanInfo2XML", c, c.slots + c.supplies, c.fans,
                         fanOrSupplyPresent, enclFanParams_Table, kFanWalk,
                         [&](int k, int id, std::string *text, int *value) {
                             return oobMR_getEnclFanInfo(id, ctrlIdx, enclIdx, k, text, value);
                         });
}

int addEnclPsInfo2XML(XmlNode *processor, int ctrlIdx, int enclIdx)
{
    MrCtrlInst *inst = processor ? loaded(ctrlIdx, "addEnclPsInfo2XML") : nullptr;
    if (!inst)
        return 1;
    Components c = componentsOf(inst, enclIdx);
    // Within the status read now and the static records made at the full read.
    uint64_t count = std::min<uint64_t>(c.supplies, c.stat ? c.stat->psCount : 0);
    auto *status = static_cast<SL_ENCL_STATUS_T *>(const_cast<void *>(c.status));
    // Supplies follow the slot elements directly; without a static record the count is 0 and no
    // PowerSupply is added.
    return addComponents(processor, "PowerSupply", "XML_ELEM_POWERSUPPLY", "addEnclPsInfo2XML", c, c.slots, count,
                         fanOrSupplyPresent, enclPsParams_Table, kPowerSupplyWalk,
                         [&](int k, int id, std::string *text, int *value) {
                             return oobMR_getEnclPsInfo(id, status, ctrlIdx, enclIdx, k, text, value);
                         });
}

int addEnclTempSensorInfo2XML(XmlNode *processor, int ctrlIdx, int enclIdx)
{
    MrCtrlInst *inst = processor ? loaded(ctrlIdx, "addEnclTempSensorInfo2XML") : nullptr;
    if (!inst)
        return 1;
    Components c = componentsOf(inst, enclIdx);
    // Capped like the supplies: with no static record no sensor is shown, and with 4 sensors in
    // the status but 3 static entries only the first 3 are visited.
    uint64_t count = std::min<uint64_t>(c.sensors, c.stat ? c.stat->tsCount : 0);
    return addComponents(processor, "TemperatureSensor", "XML_ELEM_TEMPSENSOR", "addEnclTempSensorInfo2XML", c,
                         c.slots + c.supplies + c.fans, count, sensorPresent, enclTempParams_Table, kTempSensorWalk,
                         [&](int k, int id, std::string *text, int *value) {
                             return oobMR_getEnclTempSensorInfo(id, ctrlIdx, enclIdx, k, text, value);
                         });
}

int addMRPDInfo2XML(XmlNode *parent, int ctrlIdx, uint16_t enclDeviceId)
{
    MrCtrlInst *inst = parent ? loaded(ctrlIdx, "addMRPDInfo2XML") : nullptr;
    if (!inst)
        return 1;
    // The enclosure's disks, in slot order and list order within a slot. Without the slot range
    // of the controller information only slot 0 is listed.
    struct Placed {
        int slot;
        int k;
    };
    std::vector<Placed> placed;
    int highest = 0;
    for (int k = 0; k < inst->numPd; ++k) {
        const u8 *pd = mrrec::pdInfo(inst, k);
        // Only records of this enclosure with device type 0 are kept; a record of another type in
        // the same enclosure gets no element.
        if (!pd || pdEnclosure(pd) != enclDeviceId || pd[kPdScsiDevType] != 0)
            continue;
        placed.push_back({pd[kPdSlot], k});
        highest = std::max<int>(highest, pd[kPdSlot]);
    }
    if (!slotRangeKnown(inst))
        highest = 0;
    // After the sort the slots rise, so the first slot above highest ends the loop. E.g. slots 3,
    // 0, 1 with a known range give highest 3 and the order 0, 1, 3, while without one only slot 0
    // is shown.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.slot < b.slot; });
    int result = 0;
    for (const Placed &p : placed) {
        if (p.slot > highest)
            break;
        uint32_t deviceId = mrrec::le16(inst->mrPdInfo[p.k], kPdDeviceId);
        XmlNode *drive = appendNew(parent, "PhysicalDrive", "addMRPDInfo2XML", "XML_ELEM_PHYSICALDRIVE");
        if (!drive || setNr(drive, deviceId) != 0) {
            result = 1;
            continue;
        }
        // The drive's LogDrive memberships come before its parameters. The return of
        // addPDLayout2XML does not change result, and the id passes through int16_t, so it is
        // matched against array entries by its low 16 bits.
        addPDLayout2XML(drive, ctrlIdx, static_cast<int16_t>(deviceId), 0, 0);
        int k = p.k;
        if (walkParamTable(drive, pdParams_Table, kPhysicalDriveWalk, [&](int id, std::string *text, int *value) {
                return oobMR_getPDInfo(id, ctrlIdx, k, text, value);
            }) != 0)
            result = 1;
    }
    // Then the enclosure's missing drives; each one shown leaves the list.
    MissingDiskEntry **link = &oobMRCache->missingDiskList[ctrlIdx];
    // link always holds the address of the pointer to the current entry, so an entry is unlinked
    // by writing its next through link, and the loop goes on from the same place. Entries of other
    // enclosures are stepped over and kept for their own enclosure.
    while (*link) {
        MissingDiskEntry *entry = *link;
        if (entry->pd != enclDeviceId) {
            link = &entry->next;
            continue;
        }
        if (addMRMissingPDInfo2XML(parent, ctrlIdx, entry) != 0)
            result = 1;
        *link = entry->next;
        // The entry is freed only after addMRMissingPDInfo2XML has read it, whether or not that
        // succeeded, so a queued missing drive is shown at most once.
        traced_free(entry);
    }
    return result;
}

int addPDLayout2XML(XmlNode *drive, int ctrlIdx, int16_t deviceId, u8 pd, u8 slot)
{
    MrCtrlInst *inst = drive ? loaded(ctrlIdx, "addPDLayout2XML") : nullptr;
    if (!inst)
        return 1;
    // A deviceId of -1 switches to missing-drive matching: array entries without a device id are
    // matched by enclosure and slot, and the others by the device id compared as 16 bits.
    bool missing = deviceId == -1;
    XmlNode *layout = nullptr;
    int result = 0;
    int lds = inst->mrLdInfo ? mrLogicalDriveRecords(inst) : 0;
    for (int j = 0; j < lds; ++j) {
        const u8 *ldInfo = inst->mrLdInfo[j];
        const u8 *record = cfgLogicalDrive(inst, j);
        int spans = ldSpanCount(ldInfo);
        for (int s = 0; s < spans; ++s) {
            const u8 *array = cfgArrayByRef(inst, ldSpanArrayRef(ldInfo, s));
            int drives = arrayDriveCount(array);
            bool match = false;
            for (int d = 0; d < drives && !match; ++d) {
                uint32_t id = arrayDeviceId(array, d);
                match = missing ? (id == kMissingDevice && arrayEntryPd(array, d) == pd && arrayEntrySlot(array, d) == slot)
                                : id == static_cast<uint16_t>(deviceId);
            }
            if (!match)
                continue;
            // Layout is made on the first match only, so a drive in no logical drive has none; if
            // it cannot be made, the builder returns 1 at once.
            if (!layout && !(layout = appendNew(drive, "Layout", "addPDLayout2XML", "XML_ELEM_LAYOUT")))
                return 1;
            XmlNode *logDrive = appendNew(layout, "LogDrive", "addPDLayout2XML", "XML_ELEM_LOGDRIVE");
            if (!logDrive) {
                result = 1;
                continue;
            }
            // The LogDrive is numbered by the first byte of the logical drive's configuration
            // record. An empty name becomes LogicalDrive_ with that number, e.g. LogicalDrive_3
            // for a first byte of 3.
            int target = record[0];
            std::string name = mrrec::text(record, kCfgLdName, kCfgLdNameLen);
            if (name.empty())
                name = "LogicalDrive_" + std::to_string(target);
            if (setNr(logDrive, target) != 0 || appendTextChild(logDrive, "Name", name.c_str()) != 0)
                result = 1;
        }
    }
    return result;
}

int addMRMissingPDInfo2XML(XmlNode *parent, int ctrlIdx, MissingDiskEntry *entry)
{
    if (!parent || !entry || !loaded(ctrlIdx, "addMRMissingPDInfo2XML"))
        return 1;
    XmlNode *drive = appendNew(parent, "PhysicalDrive", "addMRMissingPDInfo2XML", "XML_ELEM_PHYSICALDRIVE");
    // Without a device id, the missing drive is numbered by its slot, the same Nr
    // addMRLDLayout2XML gave the matching PhysDrive. The entry must stay valid through this call,
    // as its owner frees it only afterwards.
    if (!drive || setNr(drive, entry->slot) != 0)
        return 1;
    int result = addPDLayout2XML(drive, ctrlIdx, -1, entry->pd, entry->slot);
    if (walkParamTable(drive, missingPdParams_Table, kMissingDriveWalk, [&](int id, std::string *text, int *value) {
            return oobMR_getMissingPDInfo(id, ctrlIdx, entry, text, value);
        }) != 0)
        result = 1;
    return result;
}
