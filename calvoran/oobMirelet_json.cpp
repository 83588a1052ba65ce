/*
 * Renders the boot module's cache as JSON text with the json-c library and turns changes of the
 * state texts into events. get_JsonRSTfromMireletCache walks every available controller into an
 * "Adapter" array. Each controller object holds its table values, a "LogicalDrive" array and a
 * "PhysicalDrive" array of present cards, each entry with a "Layout". getMireletJsonString wraps
 * this in a versioned tree with a "@Status" text and returns a heap copy. generateMireletEvent
 * matches the three slots of two state buffers against a transition table; each match is scheduled
 * for the event logger and sent as JSON text. Objects are attached to their parent as soon as they
 * are made, so releasing the root releases everything built under it.
 */
#include "oobMirelet_json.h"
#include "Calvoran_MainWorker.h"
#include "oobMR_params.h"
#include "oobMirelet_cache.h"
#include "rst_log.h"
#include "sel_raidinfo.h"
#include "tova_access.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

namespace {

using MireletReader = std::function<int(int paramId, std::string *text, u32 *value)>;

// Releases a document: json_object_put until it reports the object freed.
void releaseRoot(json_object *root)
{
    if (!root)
        return;
    // json_object_put returns 1 only when the call freed the object, so the loop drops every
    // reference still held on the root.
    while (json_object_put(root) != 1) {
    }
}

// Adds value as member key of object; a value that cannot be added is released. 0 or -1.
int addMember(json_object *object, const char *key, json_object *value)
{
    // The value is released on every failure path, so a caller that hands over a new object never
    // has to free it itself.
    if (!object || !key || !value) {
        json_object_put(value);
        return -1;
    }
    if (json_object_object_add(object, key, value) != 0) {
        json_object_put(value);
        return -1;
    }
    return 0;
}

// A new object added as member key of parent, or NULL.
json_object *newMemberObject(json_object *parent, const char *key)
{
    json_object *object = json_object_new_object();
    return addMember(parent, key, object) == 0 ? object : nullptr;
}

// A new object appended to array, or NULL.
json_object *appendNewObject(json_object *array)
{
    json_object *object = json_object_new_object();
    // A NULL array still releases a made object, and the comma expression then returns NULL.
    if (!object || !array)
        return json_object_put(object), nullptr;
    if (json_object_array_add(array, object) != 0) {
        json_object_put(object);
        return nullptr;
    }
    return object;
}

// The document's text in a heap block of its length plus 2 bytes, or NULL.
char *copyText(json_object *root, int flags, const char *function)
{
    // The string belongs to root and is freed with it, so it has to be copied before the root is
    // released.
    const char *text = json_object_to_json_string_ext(root, flags);
    if (!text)
        return nullptr;
    size_t length = std::strlen(text);
    // calloc zero-fills the block, so the copy is terminated after length bytes; the block is
    // length+2 bytes long.
    auto *copy = static_cast<char *>(traced_calloc(1, length + 2));
    if (!copy) {
        rstTrace("%s() - malloc(): Out of memory\n", function);
        return nullptr;
    }
    std::memcpy(copy, text, length);
    return copy;
}

// The members of one table: "@Nr" before the first row's value, then every row the reader gives
// (texts as strings, integers not below 0). 0, or 1 when a member could not be added.
int addMembers(json_object *object, const ParamTableRow *table, int nr, const MireletReader &read, const char *failure)
{
    // Rows are read up to the kParamEnd sentinel. A row without an XML name, or one whose reader
    // returns nonzero, is skipped silently, not treated as an error.
    for (const ParamTableRow *row = table; row->paramId != kParamEnd; ++row) {
        if (!row->xmlParamName)
            continue;
        std::string text;
        u32 value = 0;
        if (read(row->paramId, &text, &value) != 0)
            continue;
        int added = 0;
        // "@Nr" is added only when the table's first row itself yields a value; if that row is
        // skipped, the object gets no "@Nr".
        if (row == table)
            added = addJsonInt(object, "@Nr", nr);
        if (added == 0) {
            if (row->valueType == kParamText)
                added = addJsonString(object, row->xmlParamName, text.c_str());
            else if (static_cast<int>(value) >= 0)
                added = addJsonInt(object, row->xmlParamName, static_cast<int>(value));
        }
        if (added != 0) {
            rstTrace("%s", failure);
            return 1;
        }
    }
    return 0;
}

// One {"@Nr": nr, "Name": name} object appended to array.
bool appendNamed(json_object *array, int nr, const std::string &name)
{
    json_object *entry = appendNewObject(array);
    // The entry is attached to the array before its members are added, so on failure a partial
    // entry stays in the array until the root is released.
    return entry && addJsonInt(entry, "@Nr", nr) == 0 && addJsonString(entry, "Name", name.c_str()) == 0;
}

// The controller's "Adapter" entry: its values, logical drives and present cards. 0 or 1.
int addController(json_object *adapters, int ctrlIdx, int nr)
{
    json_object *ctrl = appendNewObject(adapters);
    // The controller object is already part of adapters, so returning 1 here leaves it to be freed
    // along with the array by the caller.
    if (!ctrl || addMireletCtrlInfo2JSON(ctrl, ctrlIdx, nr) != 0)
        return 1;
    json_object *drives = get_JsonArrayObject(ctrl, "LogicalDrive");
    if (!drives)
        return 1;
    int count = 0;
    if (mireletCtrlCount(kCtrlParamCurrentLogicalDrives, ctrlIdx, &count) != 0) {
        rstTrace("get_JsonRSTfromMireletCache() - oobMirelet_getCtrlInfo(CTRLLDCOUNT): Failed\n");
        // A failing count read is logged and treated as zero logical drives; the controller is
        // still written, with an empty "LogicalDrive" array.
        count = 0;
    }
    for (int d = 0; d < count; ++d) {
        json_object *drive = appendNewObject(drives);
        if (!drive || addMireletLDInfo2JSON(drive, ctrlIdx, d, d) != 0)
            return 1;
    }
    json_object *cards = get_JsonArrayObject(ctrl, "PhysicalDrive");
    if (!cards)
        return 1;
    // Present cards are numbered consecutively: if card 0 is absent and card 1 present, card 1
    // gets "@Nr" 0.
    int position = 0;
    for (int p = 0; p < 2; ++p) {
        if (!mireletCardPresent(ctrlIdx, p)) {
            rstTrace("get_JsonRSTfromMireletCache(): Physical device (%d) not present\n", p);
            continue;
        }
        json_object *card = appendNewObject(cards);
        if (!card || addMireletPDInfo2JSON(card, ctrlIdx, p, position) != 0)
            return 1;
        ++position;
    }
    return 0;
}

// One row of the event table: a state change of the logical drive or of a card.
struct MireletEventRow {
    u32 type;              // MIRELET_EVT_ARGS_LD or MIRELET_EVT_ARGS_PD
    const char *previous;  // the text before
    bool orEmpty;          // an empty previous text matches too
    const char *current;   // NULL: any current text
    u32 id;                // 0: no event of its own
    u32 severity;
    const char *format;    // adapter number, then drive or card number
};

// Rows are searched in order, and the first match by type, previous text and current text wins.
// orEmpty lets an empty previous slot, as a zero-filled buffer holds, stand for "Operational" or
// "Offline". Severity 0 prints as Error, 1 as Warning, 2 as Information.
constexpr MireletEventRow kMireletEventRows[] = {
    {MIRELET_EVT_ARGS_LD, "Operational", true, "Degraded", 10412, 1,
     "Adapter %u: State change on logical drive %d from operational to degraded"},
    {MIRELET_EVT_ARGS_LD, "Operational", true, "Failed", 10414, 0,
     "Adapter %u: State change on logical drive %d from operational to failed"},
    {MIRELET_EVT_ARGS_LD, "Degraded", false, "Operational", 10415, 2,
     "Adapter %u: State change on logical drive %d from degraded to operational"},
    {MIRELET_EVT_ARGS_LD, "Degraded", false, "Failed", 10418, 0,
     "Adapter %u: State change on logical drive %d from degraded to failed"},
    {MIRELET_EVT_ARGS_LD, "Failed", false, "Degraded", 10424, 1,
     "Adapter %u: State change on logical drive %d from failed to degraded"},
    {MIRELET_EVT_ARGS_LD, "Failed", false, "Operational", 10423, 2,
     "Adapter %u: State change on logical drive %d from failed to operational"},
    {MIRELET_EVT_ARGS_PD, "Operational", true, "Failed", 10471, 0,
     "Adapter %u: State change on disk (%d) from operational to failed"},
    {MIRELET_EVT_ARGS_PD, "Operational", true, "Offline", 10505, 0,
     "Adapter %u: State change on disk (%d) from operational to offline"},
    {MIRELET_EVT_ARGS_PD, "Rebuilding", false, "Operational", 10469, 2,
     "Adapter %u: State change on disk (%d) from rebuilding to operational"},
    {MIRELET_EVT_ARGS_PD, "Offline", false, "Operational", 10503, 2,
     "Adapter %u: State change on disk (%d) from offline to operational"},
    {MIRELET_EVT_ARGS_PD, "Offline", true, "Rebuilding", 10504, 2,
     "Adapter %u: State change on disk (%d) from Offline to Rebuilding"},
    // A card that was failed: error severity kept for what follows, no event of its own.
    {MIRELET_EVT_ARGS_PD, "Failed", false, nullptr, 0, 0, nullptr},
};

// The text of one state slot (at most 63 characters, whatever the slot holds).
std::string slotText(const char *buffer, int slot)
{
    const char *s = buffer + slot * kMireletStateText;
    // At most 63 characters are read, so a slot without a terminator still stops at its own bound.
    return std::string(s, strnlen(s, kMireletStateText - 1));
}

// Applies the first matching row of that kind to event; true when it names an event.
bool applyRow(t_MireletEvent *event, u32 type, const std::string &previous, const std::string &current, int number)
{
    for (const MireletEventRow &row : kMireletEventRows) {
        // A row with no current text matches any current text; only the final "Failed" card row
        // has none.
        if (row.type != type || !(previous == row.previous || (row.orEmpty && previous.empty())) ||
            (row.current && current != row.current))
            continue;
        event->Severity = row.severity;
        event->Type = type;
        // A row with id 0 sets severity and type but returns false, so a card that was "Failed"
        // ends the search without an event.
        if (row.id == 0)
            return false;
        event->ID = row.id;
        // For example, adapter 3 with card 0 going from "Operational" to "Failed" gets id 10471
        // and the description "Adapter 3: State change on disk (0) from operational to failed".
        std::snprintf(event->Description, sizeof event->Description, row.format, event->adapterNumber, number);
        return true;
    }
    return false;
}

void sendEvent(const t_MireletEvent &event)
{
    char *text = getMireletEventJsonString(&event);
    if (!text)
        return;
    // The length excludes the terminator; the text is freed whether or not sending succeeded.
    sendMireletChanceEventToOS(text, static_cast<u32>(std::strlen(text)));
    traced_free(text);
}

// A matched event goes to the event logger and the agent; the record is then no event again.
void queueAndSend(t_MireletEvent *event)
{
    Calvoran_scheduleMireletCtrl_SelEvents(event, static_cast<int>(event->adapterNumber));
    sendEvent(*event);
    // Resetting ID means a later row without an id of its own cannot send out the earlier event's
    // ID.
    event->ID = 0;
}

} // namespace

int addJsonString(json_object *object, const char *key, const char *text)
{
    if (!object || !key || !text)
        return -1;
    return addMember(object, key, json_object_new_string(text));
}

int addJsonInt(json_object *object, const char *key, int value)
{
    if (!object || !key)
        return -1;
    return addMember(object, key, json_object_new_int(value));
}

json_object *get_JsonArrayObject(json_object *object, const char *key)
{
    // The array is returned only once it is attached to object; otherwise it is released and NULL
    // comes back.
    json_object *array = json_object_new_array();
    return addMember(object, key, array) == 0 ? array : nullptr;
}

int appendJsonInt(json_object *array, int value)
{
    if (!array)
        return -1;
    json_object *number = json_object_new_int(value);
    if (!number)
        return -1;
    int rc = json_object_array_add(array, number);
    // json_object_array_add does not take a number it failed to add, so it is released here.
    if (rc != 0)
        json_object_put(number);
    return rc;
}

int addMireletCtrlInfo2JSON(json_object *object, int ctrlIdx, int nr)
{
    return addMembers(object, ctrlParams_Table, nr,
                      [ctrlIdx](int id, std::string *text, u32 *value) {
                          return oobMirelet_getCtrlInfo(id, ctrlIdx, text, value);
                      },
                      "addMireletCtrlInfo2JSON() - oobMirelet_getCtrlInfo() failed\n");
}

int addMireletLDLayout2JSON(json_object *object, int ctrlIdx, int ldIdx)
{
    (void)ldIdx;
    int cards = 0;
    if (mireletCtrlCount(kCtrlParamCurrentDevice, ctrlIdx, &cards) != 0) {
        rstTrace("addMireletLDLayout2JSON(): oobMirelet_getCtrlInfo(CTRLPDCOUNT) failed\n");
        return 1;
    }
    json_object *layout = newMemberObject(object, "Layout");
    json_object *containers = layout ? get_JsonArrayObject(layout, "Container") : nullptr;
    json_object *container = appendNewObject(containers);
    // Structure built: "Layout": {"Container": [{"@Nr": 0, "PhysDrive": [...]}]}. Any NULL along
    // the chain ends with the single out-of-memory path.
    json_object *drives = container && addJsonInt(container, "@Nr", 0) == 0 ? get_JsonArrayObject(container, "PhysDrive")
                                                                               : nullptr;
    if (!drives) {
        rstTrace("addMireletLDLayout2JSON(): Out of memory\n");
        return 1;
    }
    // A single card whose name reader fails aborts the whole layout with 1, unlike the
    // logical-drive names below.
    for (int j = 0; j < cards; ++j) {
        std::string name;
        u32 unused = 0;
        if (oobMirelet_getPDInfo(kMireletPdName, ctrlIdx, j, &name, &unused) != 0) {
            rstTrace("addMireletLDLayout2JSON(): oobMirelet_getPDInfo(PDNAME) failed\n");
            return 1;
        }
        if (!appendNamed(drives, j, name)) {
            rstTrace("addMireletLDLayout2JSON(): Out of memory\n");
            return 1;
        }
    }
    return 0;
}

int addMireletPDLayout2JSON(json_object *object, int ctrlIdx, int pdIdx)
{
    (void)pdIdx;
    int drives = 0, cards = 0;
    if (mireletCtrlCount(kCtrlParamCurrentLogicalDrives, ctrlIdx, &drives) != 0) {
        rstTrace("addMireletPDLayout2JSON() - oobMirelet_getCtrlInfo(CTRLLDCOUNT) failed\n");
        return 1;
    }
    if (mireletCtrlCount(kCtrlParamCurrentDevice, ctrlIdx, &cards) != 0) {
        rstTrace("addMireletPDLayout2JSON() - oobMirelet_getCtrlInfo(CTRLPDCOUNT) failed\n");
        return 1;
    }
    // With no logical drives, no "Layout" member is added at all, and the result is still 0.
    if (drives == 0)
        return 0;
    json_object *layout = newMemberObject(object, "Layout");
    json_object *list = layout ? get_JsonArrayObject(layout, "LogDrive") : nullptr;
    if (!list) {
        rstTrace("addMireletPDLayout2JSON(): Out of memory\n");
        return 1;
    }
    for (int d = 0; d < drives; ++d) {
        std::string name;
        u32 unused = 0;
        if (oobMirelet_getLDInfo(kMireletLdName, ctrlIdx, d, &name, &unused) != 0)
            name.clear();
        if (!appendNamed(list, d, name)) {
            rstTrace("addMireletPDLayout2JSON(): Out of memory\n");
            return 1;
        }
    }
    return 0;
}

int addMireletLDInfo2JSON(json_object *object, int ctrlIdx, int ldIdx, int nr)
{
    int rc = addMembers(object, ldParams_Table, nr,
                        [ctrlIdx, ldIdx](int id, std::string *text, u32 *value) {
                            return oobMirelet_getLDInfo(id, ctrlIdx, ldIdx, text, value);
                        },
                        "addMireletLDInfo2JSON() - oobMirelet_getLDInfo() failed\n");
    // The layout is added only after all table values succeed.
    return rc != 0 ? rc : addMireletLDLayout2JSON(object, ctrlIdx, ldIdx);
}

int addMireletPDInfo2JSON(json_object *object, int ctrlIdx, int pdIdx, int nr)
{
    // An absent card returns 0 and leaves the object without members.
    if (!mireletCardPresent(ctrlIdx, pdIdx)) {
        rstTrace("addMireletPDInfo2JSON(): Physical device (%d) not available\n", pdIdx);
        return 0;
    }
    int rc = addMembers(object, pdParams_Table, nr,
                        [ctrlIdx, pdIdx](int id, std::string *text, u32 *value) {
                            return oobMirelet_getPDInfo(id, ctrlIdx, pdIdx, text, value);
                        },
                        "addMireletPDInfo2JSON() - oobMirelet_getPDInfo() failed\n");
    return rc != 0 ? rc : addMireletPDLayout2JSON(object, ctrlIdx, pdIdx);
}

int get_JsonRSTfromMireletCache(json_object *tree, int nr, RST_UpdateControl *ctrl)
{
    if (!tree || !ctrl)
        return 1;
    // Result 3 means no refresh is requested, and 2 means the cache check has not run yet. Both
    // are reported before the cache is looked at, and getMireletJsonString turns them into
    // "@Status" texts.
    if (ctrl->mireletRefresh.load() == 0) {
        rstTrace("get_JsonRSTfromMireletCache(): Controller not available\n");
        return 3;
    }
    if (ctrl->mireletCheck.load() == 0) {
        rstTrace("get_JsonRSTfromMireletCache(): Initializing\n");
        return 2;
    }
    MireletCache *cache = oobMireletCache;
    if (!cache) {
        rstTrace("get_JsonRSTfromMireletCache(): Failed - oobMireletCache == NULL\n");
        return 1;
    }
    if (!cache->moduleData || cache->ctrlCount <= 0) {
        rstTrace("get_JsonRSTfromMireletCache(): Failed - logical error\n");
        return 1;
    }
    json_object *adapters = json_object_new_array();
    if (!adapters)
        return 1;
    for (int i = 0; i < cache->ctrlCount; ++i) {
        const MireletModuleData *data = cache->moduleData[i];
        // Controllers without data, or with available zero, are skipped without error, so the
        // "Adapter" array may end up empty.
        if (!data || data->available == 0) {
            rstTrace("get_JsonRSTfromMireletCache(): Mirelet (%d) not available\n", i);
            continue;
        }
        if (addController(adapters, i, nr) != 0) {
            // Putting the array also frees every controller already appended to it.
            json_object_put(adapters);
            return 1;
        }
    }
    // Only here does the array join the tree; every earlier return leaves the tree without
    // "Adapter".
    return addMember(tree, "Adapter", adapters) == 0 ? 0 : 1;
}

char *getMireletJsonString(int nr, RST_UpdateControl *ctrl)
{
    static const char *const kStatus[] = {"OK", "Failed", "Initializing", "Controller not available"};
    json_object *root = json_object_new_object();
    if (!root) {
        rstTrace("getMireletJsonString() - json_object_new_object(root): Out of memory\n");
        return nullptr;
    }
    json_object *tree = newMemberObject(root, "TorqStorageDeviceTree");
    if (!tree) {
        rstTrace("getMireletJsonString() - json_object_new_object(SDT): Out of memory\n");
        releaseRoot(root);
        return nullptr;
    }
    if (addJsonInt(tree, "@Version", 1) != 0) {
        rstTrace("getMireletJsonString() - json_object_new_int(1): Out of memory\n");
        releaseRoot(root);
        return nullptr;
    }
    int status = get_JsonRSTfromMireletCache(tree, nr, ctrl);
    // Any status outside 0 to 3 is shown as "Failed". "@Status" is written even when gathering
    // failed, so the text still reports why "Adapter" is missing.
    if (addJsonString(tree, "@Status", kStatus[status >= 0 && status <= 3 ? status : 1]) != 0) {
        rstTrace("getMireletJsonString(): Out of memory\n");
        releaseRoot(root);
        return nullptr;
    }
    // The returned text is a heap copy the caller must release; the JSON tree itself is freed
    // here.
    char *text = copyText(root, JSON_C_TO_STRING_PRETTY, "getMireletJsonString");
    releaseRoot(root);
    return text;
}

char *getMireletEventJsonString(const t_MireletEvent *event)
{
    if (!event)
        return nullptr;
    json_object *root = json_object_new_object();
    // Each step only runs if the one before it succeeded, so one test on entry covers the whole
    // chain.
    json_object *tree = newMemberObject(root, "TorqStorageDeviceTreeEvent");
    json_object *events = tree && addJsonInt(tree, "@Version", 1) == 0 ? get_JsonArrayObject(tree, "Event") : nullptr;
    json_object *entry = appendNewObject(events);
    if (!entry || addJsonInt(entry, "ID", static_cast<int>(event->ID)) != 0 ||
        addJsonInt(entry, "TimeStamp", static_cast<int>(event->TimeStamp)) != 0) {
        releaseRoot(root);
        return nullptr;
    }
    // Severity is written only for events with an ID: 1 gives Warning, 2 Information, any other
    // value Error. The initialisation event, with ID 0, has none.
    if (event->ID != 0)
        addJsonString(entry, "Severity", event->Severity == 1 ? "Warning" : event->Severity == 2 ? "Information" : "Error");
    // strnlen bounds the read to the description field even if it lacks a terminator.
    std::string description(event->Description, strnlen(event->Description, sizeof event->Description));
    addJsonString(entry, "Description", description.c_str());
    static const char *const kTypes[] = {nullptr, "NONE", "LD", "PD"};
    // Type values 1 to 3 are named through kTypes; any other value leaves the "Type" member out.
    if (event->Type >= 1 && event->Type <= 3)
        addJsonString(entry, "Type", kTypes[event->Type]);
    // The "Parameter" array holds the adapter number and then the logical-drive or card number,
    // and only for matched drive or card events.
    if (event->ID != 0 && (event->Type == MIRELET_EVT_ARGS_LD || event->Type == MIRELET_EVT_ARGS_PD)) {
        json_object *parameter = get_JsonArrayObject(entry, "Parameter");
        if (!parameter) {
            releaseRoot(root);
            return nullptr;
        }
        // Results of these appends and of the member adds above are not checked; a missing member
        // does not stop the event text.
        appendJsonInt(parameter, static_cast<int>(event->adapterNumber));
        appendJsonInt(parameter, event->Type == MIRELET_EVT_ARGS_LD ? event->ldNumber : event->pdNumber);
    }
    char *text = copyText(root, JSON_C_TO_STRING_PLAIN, "getMireletEventJsonString");
    releaseRoot(root);
    return text;
}

int sendMireletChanceEventToOS(const char *text, u32 length)
{
    if (!text)
        return -1;
    // A nonzero send result is logged and returned unchanged.
    int ret = sendTovaEvent(0, RST_TOVA_EVT_RaidOobStorageDeviceTreeChanged, 0, 0, text, length);
    if (ret != 0)
        rstTrace("sendMireletChanceEventToOS(): TOVA send Event failed ret = %d\n", ret);
    return ret;
}

void generateMireletEvent(const char previous[kMireletStateBuffer], const char current[kMireletStateBuffer],
                          u32 adapterNumber)
{
    if (!previous || !current)
        return;
    t_MireletEvent event;
    // Fields not set below stay zero, so ID is 0 until a table row supplies one.
    std::memset(&event, 0, sizeof event);
    event.one = 1;
    event.TimeStamp = static_cast<u32>(std::time(nullptr));
    event.Severity = 1;
    event.adapterNumber = adapterNumber;
    event.reserved1[2] = 1;
    std::snprintf(event.Description, sizeof event.Description, "Unknown Event!");

    const std::string prevLd = slotText(previous, 2), curLd = slotText(current, 2);
    // A logical-drive slot going from "Unknown" to any real text sends only the initialisation
    // event. The card slots are not checked in that round.
    if (prevLd == "Unknown" && curLd != "Unknown") {
        std::snprintf(event.Description, sizeof event.Description, "Torq Storage Device Tree is initialized");
        event.Type = MIRELET_EVT_ARGS_INIT;
        sendEvent(event);
        return;
    }
    if (prevLd != curLd) {
        // The logical drive is always number 0; pdNumber is reset so the record carries no card
        // from an earlier use.
        event.ldNumber = 0;
        event.pdNumber = 0;
        if (applyRow(&event, MIRELET_EVT_ARGS_LD, prevLd, curLd, event.ldNumber))
            queueAndSend(&event);
    }
    // Both cards are checked independently after the logical drive, so one update can send up to
    // three events.
    for (int card = 0; card < 2; ++card) {
        const std::string before = slotText(previous, card), now = slotText(current, card);
        if (before == now)
            continue;
        event.ldNumber = static_cast<u16>(card);
        event.pdNumber = static_cast<u8>(card);
        if (applyRow(&event, MIRELET_EVT_ARGS_PD, before, now, event.pdNumber))
            queueAndSend(&event);
    }
}
