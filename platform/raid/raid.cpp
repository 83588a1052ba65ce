#include "qmv_RaidHelper.h"
#include "quenza.h"
#include "standin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char *kLib = "raid";

struct Operation {
    uint32_t opcode;
    uint32_t size;
};
// Data blocks served through raid_ControllerGetOperation.
constexpr Operation kOperations[] = {
    {0x01020100, 64},  {0x01030100, 1},   {0x010C0100, 64}, {0x010E0201, 80}, {0x01040100, 20},
    {0x01040400, 4},   {0x01070100, 16},  {0x01070200, 208}, {0x01140200, 168}, {0x02020000, 512},
    {0x03020000, 384}, {0x05010000, 64},  {0x05020000, 48}, {0x05030000, 64}, {0x05050100, 32},
    {0x07030000, 168}, {0x09010000, 4616}, {0x0B040000, 8192},
};

std::mutex gMutex;
std::map<std::string, unsigned long> *gCalls = new std::map<std::string, unsigned long>; // used until exit
// Calls per failure rule ("function" or "function/ctrlId"), for "after" and "times".
std::map<std::string, long> *gRuleSeen = new std::map<std::string, long>;
// Texts handed out by the value-to-text calls stay valid until exit.
std::set<std::string> *gTexts = new std::set<std::string>;
// Enclosure status records handed out, with the scenario path of their enclosure.
std::map<const void *, std::string> *gStatusOwner = new std::map<const void *, std::string>;

std::string at(const std::string &base, const char *key)
{
    return base.empty() ? key : base + "." + key;
}

// The scenario's failure rule at rule ("fail.<function>" or "fail.<function>/<opcode>"): 0 or
// the injected result.
int injected(const std::string &rule, long ctrlId)
{
    long result = 0;
    if (standin::intValue(kLib, rule.c_str(), &result))
        return static_cast<int>(result);
    if (!standin::intValue(kLib, at(rule, "result").c_str(), &result))
        return 0;
    long only = -1;
    if (standin::intValue(kLib, at(rule, "ctrlId").c_str(), &only) && only != ctrlId)
        return 0;
    long after = standin::intValue(kLib, at(rule, "after").c_str(), 0L);
    long times = standin::intValue(kLib, at(rule, "times").c_str(), -1L);
    std::lock_guard<std::mutex> lock(gMutex);
    long seen = (*gRuleSeen)[rule]++;
    return seen >= after && (times < 0 || seen < after + times) ? static_cast<int>(result) : 0;
}

// Counts the call and applies the scenario's failure rule for the function, and for the
// function's variant (a controller command's opcode) when one is given.
int enter(const char *function, long ctrlId, const char *variant = nullptr)
{
    standin::pin(kLib);
    std::string rule = std::string("fail.") + function;
    int result = injected(rule, ctrlId);
    if (result == 0 && variant)
        result = injected(rule + "/" + variant, ctrlId);
    std::lock_guard<std::mutex> lock(gMutex);
    ++(*gCalls)[function];
    return result;
}

// Where the scenario's elements are, by their keys: made once per scenario, so a call finds its
// controller and element at once however large the scenario is.
struct Index {
    unsigned long generation = ~0UL;
    bool quiet = false; // "quiet": true leaves the call record out (for long measured runs)
    std::map<std::string, std::map<long, std::string>> lists; // "<list path>|<key>" -> key value -> path
};
std::mutex gIndexMutex;
Index *gIndex = new Index; // used until exit

// The index of the current scenario; called with gIndexMutex held.
Index &currentIndex()
{
    unsigned long generation = standin::generation(kLib);
    if (gIndex->generation != generation) {
        gIndex->lists.clear();
        gIndex->generation = generation;
        gIndex->quiet = standin::intValue(kLib, "quiet", 0L) != 0;
    }
    return *gIndex;
}

int leave(const char *function, const std::string &args, int result)
{
    bool quiet;
    {
        std::lock_guard<std::mutex> lock(gIndexMutex);
        quiet = currentIndex().quiet;
    }
    if (!quiet)
        standin::record(kLib, "%s %s-> %d", function, args.empty() ? "" : (args + " ").c_str(), result);
    return result;
}

// Scenario path of the element of the list at path whose key equals value (the first such), or empty.
std::string indexed(const std::string &path, const char *key, long value)
{
    std::lock_guard<std::mutex> lock(gIndexMutex);
    Index &index = currentIndex();
    auto found = index.lists.find(path + "|" + key);
    if (found == index.lists.end()) {
        std::map<long, std::string> &items = index.lists[path + "|" + key];
        size_t n = standin::arrayLength(kLib, path.c_str());
        for (size_t i = 0; i < n; ++i) {
            std::string item = path.empty() ? std::to_string(i) : path + "." + std::to_string(i);
            long v = 0;
            if (standin::intValue(kLib, at(item, key).c_str(), &v))
                items.emplace(v, item);
        }
        found = index.lists.find(path + "|" + key);
    }
    auto item = found->second.find(value);
    return item == found->second.end() ? "" : item->second;
}

// Scenario path of the controller with that id ("controllers.N"), or empty.
std::string controller(uint32_t ctrlId, size_t *index = nullptr)
{
    std::string base = indexed("controllers", "id", static_cast<long>(ctrlId));
    if (index && !base.empty())
        *index = std::strtoul(base.c_str() + std::strlen("controllers."), nullptr, 10);
    return base;
}

// Scenario path of the element of list whose key equals value, or empty.
std::string member(const std::string &base, const char *list, const char *key, long value)
{
    return indexed(at(base, list), key, value);
}

void putLE(uint8_t *record, size_t size, size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width && offset + i < size; ++i)
        record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes the patches listed at path into the record; bytes past its end are dropped.
void patch(uint8_t *record, size_t size, const std::string &path)
{
    size_t n = standin::arrayLength(kLib, path.c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string p = path + "." + std::to_string(i);
        long offset = -1;
        if (!standin::intValue(kLib, at(p, "at").c_str(), &offset) || offset < 0)
            continue;
        long long value = 0;
        std::string text;
        const struct {
            const char *key;
            size_t width;
        } widths[] = {{"u8", 1}, {"u16", 2}, {"u32", 4}, {"u64", 8}};
        for (const auto &w : widths)
            if (standin::intValue(kLib, at(p, w.key).c_str(), &value))
                putLE(record, size, static_cast<size_t>(offset), static_cast<uint64_t>(value), w.width);
        if (standin::stringValue(kLib, at(p, "text").c_str(), &text))
            for (size_t k = 0; k < text.size() && static_cast<size_t>(offset) + k < size; ++k)
                record[offset + k] = static_cast<uint8_t>(text[k]);
        if (standin::stringValue(kLib, at(p, "hex").c_str(), &text)) {
            size_t k = static_cast<size_t>(offset);
            for (const char *s = text.c_str(); *s && k < size;) {
                char *end = nullptr;
                unsigned long b = std::strtoul(s, &end, 16);
                if (end == s)
                    break;
                record[k++] = static_cast<uint8_t>(b);
                s = end;
            }
        }
    }
}

// Fills a record of size bytes: zeros, then the patches at path.
int fill(void *buffer, size_t size, const std::string &path)
{
    std::memset(buffer, 0, size);
    patch(static_cast<uint8_t *>(buffer), size, path);
    return 0;
}

// A drive's "enclosure" and "slot", when the scenario gives them, written with its device id into
// a record at the offsets given (the drive list's entry, or MR_PD_INFO); they win over patches.
void placeDrive(uint8_t *r, size_t size, const std::string &pd, size_t idAt, size_t enclosureAt, size_t slotAt)
{
    long enclosure = 0, slot = 0;
    bool hasEnclosure = standin::intValue(kLib, at(pd, "enclosure").c_str(), &enclosure);
    bool hasSlot = standin::intValue(kLib, at(pd, "slot").c_str(), &slot);
    if (!hasEnclosure && !hasSlot)
        return;
    putLE(r, size, idAt, static_cast<uint64_t>(standin::intValue(kLib, at(pd, "id").c_str(), 0L)), 2);
    if (hasEnclosure)
        putLE(r, size, enclosureAt, static_cast<uint64_t>(enclosure), 2);
    if (hasSlot)
        putLE(r, size, slotAt, static_cast<uint64_t>(slot), 1);
}

// Drive list: u32 size, u32 count, then 24-byte entries (u16 device id, u16 enclosure device id,
// byte 5 slot number, byte 6 SCSI device type).
void buildPdList(const std::string &c, void *buffer)
{
    auto *r = static_cast<uint8_t *>(buffer);
    std::memset(r, 0, MR_PD_LIST_SIZE);
    size_t n = standin::arrayLength(kLib, at(c, "pds").c_str());
    size_t max = (MR_PD_LIST_SIZE - 8) / MR_PD_ADDRESS_SIZE;
    n = n < max ? n : max;
    putLE(r, MR_PD_LIST_SIZE, 0, MR_PD_LIST_SIZE, 4);
    putLE(r, MR_PD_LIST_SIZE, 4, n, 4);
    for (size_t i = 0; i < n; ++i) {
        std::string pd = at(c, "pds") + "." + std::to_string(i);
        size_t e = 8 + i * MR_PD_ADDRESS_SIZE;
        putLE(r, MR_PD_LIST_SIZE, e, static_cast<uint64_t>(standin::intValue(kLib, at(pd, "id").c_str(), 0L)), 2);
        r[e + 6] = static_cast<uint8_t>(standin::intValue(kLib, at(pd, "type").c_str(), 0L));
        patch(r + e, MR_PD_ADDRESS_SIZE, at(pd, "entry"));
        placeDrive(r + e, MR_PD_ADDRESS_SIZE, pd, 0, 2, 5);
    }
    // A count that says more than the list holds.
    long claimed = 0;
    if (standin::intValue(kLib, at(c, "pdListCount").c_str(), &claimed))
        putLE(r, MR_PD_LIST_SIZE, 4, static_cast<uint64_t>(claimed), 4);
}

// Enclosure list: u32 count, u32, then 144-byte entries (u16 device id, byte 13 connector index).
void buildEnclList(const std::string &c, void *buffer)
{
    auto *r = static_cast<uint8_t *>(buffer);
    std::memset(r, 0, MR_ENCL_LIST_SIZE);
    size_t n = standin::arrayLength(kLib, at(c, "enclosures").c_str());
    n = n < 32 ? n : 32;
    putLE(r, MR_ENCL_LIST_SIZE, 0, n, 4);
    for (size_t i = 0; i < n; ++i) {
        std::string en = at(c, "enclosures") + "." + std::to_string(i);
        size_t e = 8 + i * MR_ENCL_ENTRY_SIZE;
        putLE(r, MR_ENCL_LIST_SIZE, e, static_cast<uint64_t>(standin::intValue(kLib, at(en, "id").c_str(), 0L)), 2);
        r[e + 13] = static_cast<uint8_t>(standin::intValue(kLib, at(en, "connector").c_str(), 0L));
        patch(r + e, MR_ENCL_ENTRY_SIZE, at(en, "entry"));
    }
    // A count that says more than the list holds.
    long claimed = 0;
    if (standin::intValue(kLib, at(c, "enclListCount").c_str(), &claimed))
        putLE(r, MR_ENCL_LIST_SIZE, 0, static_cast<uint64_t>(claimed), 4);
}

std::string hex(uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%x", v);
    return s;
}

// One record of an element of a controller's list (drive, logical drive, enclosure).
int elementRecord(const char *function, uint32_t ctrlId, const char *list, const char *key, long value,
                  const char *field, void *buffer, size_t size)
{
    std::string args = "ctrlId=" + hex(ctrlId) + " " + key + "=" + std::to_string(value);
    int rc = enter(function, ctrlId);
    if (rc == 0 && !buffer)
        rc = RAID_ERR_NULL_ARGUMENT;
    std::string c = controller(ctrlId);
    if (rc == 0 && c.empty())
        rc = RAID_ERR_INVALID_CTRL;
    std::string item = rc == 0 ? member(c, list, key, value) : "";
    if (rc == 0 && item.empty())
        rc = RAID_ERR_INVALID_DEVICE;
    if (rc == 0)
        fill(buffer, size, at(item, field));
    return leave(function, args, rc);
}

const char *text(const char *function, const std::string &key)
{
    enter(function, -1);
    std::string value;
    if (!standin::stringValue(kLib, (std::string("texts.") + function + "." + key).c_str(), &value))
        value = "Unknown";
    std::lock_guard<std::mutex> lock(gMutex);
    return gTexts->insert(value).first->c_str();
}

} // namespace

int raid_GetControllerList(SL_CTRL_LIST_T *list)
{
    int rc = enter("raid_GetControllerList", -1);
    if (rc == 0 && !list)
        rc = RAID_ERR_NULL_ARGUMENT;
    if (rc == 0) {
        std::memset(list, 0, sizeof *list);
        size_t n = standin::arrayLength(kLib, "controllers");
        list->count = static_cast<uint16_t>(n < 64 ? n : 64);
        for (size_t i = 0; i < list->count; ++i)
            list->ctrlId[i] = static_cast<uint32_t>(
                standin::intValue(kLib, ("controllers." + std::to_string(i) + ".id").c_str(), 0L));
    }
    return leave("raid_GetControllerList", rc == 0 ? "count=" + std::to_string(list->count) : "", rc);
}

int raid_GetControllerPDList(uint32_t ctrlId, void *buffer)
{
    int rc = enter("raid_GetControllerPDList", ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0)
        buildPdList(c, buffer);
    return leave("raid_GetControllerPDList", "ctrlId=" + hex(ctrlId), rc);
}

int raid_LogicalDriveGetList(uint32_t ctrlId, void *buffer, uint32_t size)
{
    int rc = enter("raid_LogicalDriveGetList", ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT
             : size < MR_LD_LIST_SIZE ? RAID_ERR_BUFFER_SIZE
             : c.empty()              ? RAID_ERR_INVALID_CTRL
                                      : 0;
    if (rc == 0) {
        // u32 count, u32 reserved, then 16-byte entries whose first byte is the target id.
        auto *r = static_cast<uint8_t *>(buffer);
        std::memset(r, 0, MR_LD_LIST_SIZE);
        size_t n = standin::arrayLength(kLib, at(c, "lds").c_str());
        n = n < 256 ? n : 256;
        putLE(r, MR_LD_LIST_SIZE, 0, n, 4);
        for (size_t i = 0; i < n; ++i) {
            std::string ld = at(c, "lds") + "." + std::to_string(i);
            r[8 + 16 * i] = static_cast<uint8_t>(standin::intValue(kLib, at(ld, "target").c_str(), 0L));
            r[8 + 16 * i + 4] = static_cast<uint8_t>(standin::intValue(kLib, at(ld, "state").c_str(), 0L));
            patch(r + 8 + 16 * i, 16, at(ld, "entry"));
        }
    }
    return leave("raid_LogicalDriveGetList", "ctrlId=" + hex(ctrlId) + " size=" + std::to_string(size), rc);
}

int raid_GetEnclosureList(uint32_t ctrlId, void *buffer)
{
    int rc = enter("raid_GetEnclosureList", ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0)
        buildEnclList(c, buffer);
    return leave("raid_GetEnclosureList", "ctrlId=" + hex(ctrlId), rc);
}

int raid_GetSasConnectors(uint32_t ctrlId, void *buffer)
{
    int rc = enter("raid_GetSasConnectors", ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0)
        fill(buffer, MR_SAS_CONNECTORS_SIZE, at(c, "sasConnectors"));
    return leave("raid_GetSasConnectors", "ctrlId=" + hex(ctrlId), rc);
}

namespace {
// Configuration: 32-byte header (u32 size, u16 array count at 4, u16 logical-drive count at 8), the
// arrays, then one record per logical drive (target id at 0, name at 4). "arrays" is a number of
// empty arrays or a list of {"ref": R, "drives": [[device id, enclosure, slot], ...]}; "configSize"
// overrides the size reported, "config" patches the whole record last.
uint32_t configSize(const std::string &c, size_t *arrays, size_t *lds)
{
    size_t listed = standin::arrayLength(kLib, at(c, "arrays").c_str());
    *arrays = listed ? listed : static_cast<size_t>(standin::intValue(kLib, at(c, "arrays").c_str(), 0L)) % 256;
    *lds = standin::arrayLength(kLib, at(c, "lds").c_str()) % 256;
    long size = 0;
    if (standin::intValue(kLib, at(c, "configSize").c_str(), &size) && size >= 0)
        return static_cast<uint32_t>(size);
    return static_cast<uint32_t>(MR_CONFIG_HEADER_SIZE + *arrays * MR_CONFIG_ARRAY_SIZE + *lds * MR_CONFIG_LD_SIZE);
}

void buildConfig(const std::string &c, uint8_t *r, size_t size, size_t arrays, size_t lds, uint32_t need)
{
    std::memset(r, 0, size);
    putLE(r, size, 0, need, 4);
    putLE(r, size, 4, arrays, 2);
    putLE(r, size, 8, lds, 2);
    for (size_t a = 0; a < arrays; ++a) {
        std::string array = at(c, "arrays") + "." + std::to_string(a);
        size_t base = MR_CONFIG_HEADER_SIZE + a * MR_CONFIG_ARRAY_SIZE;
        size_t drives = standin::arrayLength(kLib, at(array, "drives").c_str());
        putLE(r, size, base + 8, drives, 1);
        putLE(r, size, base + 10, static_cast<uint64_t>(standin::intValue(kLib, at(array, "ref").c_str(), static_cast<long>(a))), 2);
        for (size_t d = 0; d < drives && d < 32; ++d) {
            std::string drive = at(array, "drives") + "." + std::to_string(d);
            size_t entry = base + 32 + d * 8;
            putLE(r, size, entry, static_cast<uint64_t>(standin::intValue(kLib, (drive + ".0").c_str(), 0xFFFFL)), 2);
            putLE(r, size, entry + 6, static_cast<uint64_t>(standin::intValue(kLib, (drive + ".1").c_str(), 0xFFL)), 1);
            putLE(r, size, entry + 7, static_cast<uint64_t>(standin::intValue(kLib, (drive + ".2").c_str(), 0xFFL)), 1);
        }
    }
    for (size_t i = 0; i < lds; ++i) {
        std::string ld = at(c, "lds") + "." + std::to_string(i);
        size_t base = MR_CONFIG_HEADER_SIZE + arrays * MR_CONFIG_ARRAY_SIZE + i * MR_CONFIG_LD_SIZE;
        putLE(r, size, base, static_cast<uint64_t>(standin::intValue(kLib, at(ld, "target").c_str(), 0L)), 1);
        std::string name;
        if (standin::stringValue(kLib, at(ld, "name").c_str(), &name))
            for (size_t k = 0; k < name.size() && k < 16; ++k)
                putLE(r, size, base + 4 + k, static_cast<uint8_t>(name[k]), 1);
    }
    patch(r, size, at(c, "config"));
}
} // namespace

int raid_ConfigReadSize(uint32_t ctrlId, uint32_t *size)
{
    int rc = enter("raid_ConfigReadSize", ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !size ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : 0;
    size_t arrays = 0, lds = 0;
    if (rc == 0)
        *size = configSize(c, &arrays, &lds);
    return leave("raid_ConfigReadSize", "ctrlId=" + hex(ctrlId), rc);
}

int raid_ConfigRead(uint32_t ctrlId, void *buffer, uint32_t size)
{
    int rc = enter("raid_ConfigRead", ctrlId);
    std::string c = controller(ctrlId);
    size_t arrays = 0, lds = 0;
    uint32_t need = c.empty() ? 0 : configSize(c, &arrays, &lds);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : size < need ? RAID_ERR_BUFFER_SIZE : 0;
    if (rc == 0)
        buildConfig(c, static_cast<uint8_t *>(buffer), size, arrays, lds, need);
    return leave("raid_ConfigRead", "ctrlId=" + hex(ctrlId) + " size=" + std::to_string(size), rc);
}

int raid_ReadControllerInfoRaw(uint32_t ctrlId, void *buffer)
{
    int rc = enter("raid_ReadControllerInfoRaw", ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0)
        fill(buffer, MR_CTRL_INFO_SIZE, at(c, "info"));
    return leave("raid_ReadControllerInfoRaw", "ctrlId=" + hex(ctrlId), rc);
}

namespace {
// Firmware fields the scenario's shorthands fill (before the record's own patches): a drive's
// "state" and "predictiveFailure", a logical drive's "state".
constexpr size_t kPdInfoDeviceId = 0, kPdInfoScsiType = 165, kPdInfoPredFail = 176, kPdInfoState = 184;
constexpr size_t kLdInfoTarget = 0, kLdInfoState = 38, kLdEntryState = 4;

// MR_PD_INFO of the drive or enclosure at item: its device id, the shorthands, then its patches.
int fillPdInfo(const std::string &item, void *buffer)
{
    auto *r = static_cast<uint8_t *>(buffer);
    std::memset(r, 0, MR_PD_INFO_SIZE);
    putLE(r, MR_PD_INFO_SIZE, kPdInfoDeviceId, static_cast<uint64_t>(standin::intValue(kLib, at(item, "id").c_str(), 0L)), 2);
    long v = 0;
    if (standin::intValue(kLib, at(item, "type").c_str(), &v))
        r[kPdInfoScsiType] = static_cast<uint8_t>(v);
    if (standin::intValue(kLib, at(item, "state").c_str(), &v))
        putLE(r, MR_PD_INFO_SIZE, kPdInfoState, static_cast<uint64_t>(v), 2);
    if (standin::intValue(kLib, at(item, "predictiveFailure").c_str(), &v))
        putLE(r, MR_PD_INFO_SIZE, kPdInfoPredFail, static_cast<uint64_t>(v), 4);
    patch(r, MR_PD_INFO_SIZE, at(item, "info"));
    return 0;
}

int fillLdInfo(const std::string &item, void *buffer)
{
    auto *r = static_cast<uint8_t *>(buffer);
    std::memset(r, 0, MR_LD_INFO_SIZE);
    r[kLdInfoTarget] = static_cast<uint8_t>(standin::intValue(kLib, at(item, "target").c_str(), 0L));
    long v = 0;
    if (standin::intValue(kLib, at(item, "state").c_str(), &v))
        r[kLdInfoState] = static_cast<uint8_t>(v);
    patch(r, MR_LD_INFO_SIZE, at(item, "info"));
    return 0;
}

// The out-of-band status poll, laid out as the controller answers it: u16 object map, u8 event
// count, one object per set bit in bit order (u8 length counting itself, then its data), then the
// packed events. The objects come from the controller's current state; queued packed events
// ("pollEvents": ["hex", ...]) go out in one reply each.
constexpr uint32_t kStatusPoll = 0x0B040000;
constexpr int kObjEventLog = 0, kObjAdapter = 1, kObjPdInfo = 5, kObjLdInfo = 7;
constexpr uint8_t kPredictiveFailureFlag = 0x10;
std::map<std::string, size_t> *gPollEventsSent = new std::map<std::string, size_t>; // per controller path
unsigned long gStatusPolls = 0;

// A bitmap object: count byte, bitmap, then per set bit (ascending id) its bytes. Ids that do not
// fit into one object (at most 255 bytes) are left out.
std::vector<uint8_t> bitmapObject(std::map<long, std::vector<uint8_t>> items)
{
    for (;;) {
        long top = items.empty() ? -1 : items.rbegin()->first;
        size_t count = static_cast<size_t>(top / 8 + 1);
        size_t length = 2 + count;
        for (const auto &it : items)
            length += it.second.size();
        if (length <= 255 || items.empty()) {
            std::vector<uint8_t> obj(1 + 1 + count, 0);
            obj[0] = static_cast<uint8_t>(length);
            obj[1] = static_cast<uint8_t>(count);
            for (const auto &it : items) {
                obj[2 + it.first / 8] |= static_cast<uint8_t>(1u << (it.first % 8));
                obj.insert(obj.end(), it.second.begin(), it.second.end());
            }
            return obj;
        }
        items.erase(std::prev(items.end()));
    }
}

// Called with gMutex held.
void countPoll()
{
    ++gStatusPolls;
    FILE *f = std::fopen((standin::folder() + "/raid.polls").c_str(), "w");
    if (f) {
        std::fprintf(f, "%lu\n", gStatusPolls);
        std::fclose(f);
    }
}

int statusPoll(const std::string &c, uint8_t *r, uint32_t size)
{
    std::vector<unsigned char> raw;
    if (standin::bytesValue(kLib, at(c, "statusPoll").c_str(), &raw)) {
        std::memcpy(r, raw.data(), std::min<size_t>(raw.size(), size));
        std::lock_guard<std::mutex> lock(gMutex);
        countPoll();
        return 0;
    }
    std::vector<std::vector<uint8_t>> objects(8);
    uint16_t map = 0;
    std::string log = at(c, "eventLog");
    long long newest = 0;
    if (standin::intValue(kLib, at(log, "newest").c_str(), &newest)) {
        long long oob = standin::intValue(kLib, at(log, "newestOOB").c_str(), newest);
        std::vector<uint8_t> obj(9, 0);
        obj[0] = 9;
        putLE(obj.data(), obj.size(), 1, static_cast<uint64_t>(newest), 4);
        putLE(obj.data(), obj.size(), 5, static_cast<uint64_t>(oob), 4);
        objects[kObjEventLog] = obj;
    }
    std::vector<uint8_t> adapter(5, 0);
    adapter[0] = 5;
    putLE(adapter.data(), adapter.size(), 1, static_cast<uint64_t>(standin::intValue(kLib, at(c, "adapterStatus").c_str(), 0L)), 2);
    objects[kObjAdapter] = adapter;

    std::map<long, std::vector<uint8_t>> drives, lds;
    size_t n = standin::arrayLength(kLib, at(c, "pds").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string pd = at(c, "pds") + "." + std::to_string(i);
        long id = standin::intValue(kLib, at(pd, "id").c_str(), -1L);
        if (id < 0 || id >= 8 * 253)
            continue;
        uint8_t info[MR_PD_INFO_SIZE];
        fillPdInfo(pd, info);
        bool pf = (info[kPdInfoPredFail] | info[kPdInfoPredFail + 1] | info[kPdInfoPredFail + 2] | info[kPdInfoPredFail + 3]) != 0;
        drives[id] = {info[kPdInfoState], static_cast<uint8_t>(pf ? kPredictiveFailureFlag : 0)};
    }
    n = standin::arrayLength(kLib, at(c, "lds").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string ld = at(c, "lds") + "." + std::to_string(i);
        uint8_t info[MR_LD_INFO_SIZE];
        fillLdInfo(ld, info);
        long target = standin::intValue(kLib, at(ld, "target").c_str(), -1L);
        if (target >= 0 && target < 256)
            lds[target] = {info[kLdInfoState], 0, 0};
    }
    if (!drives.empty())
        objects[kObjPdInfo] = bitmapObject(drives);
    if (!lds.empty())
        objects[kObjLdInfo] = bitmapObject(lds);

    size_t p = 3;
    for (int bit = 0; bit < 8; ++bit) {
        if (objects[bit].empty())
            continue;
        map = static_cast<uint16_t>(map | (1u << bit));
        std::memcpy(r + p, objects[bit].data(), objects[bit].size());
        p += objects[bit].size();
    }
    size_t queued = standin::arrayLength(kLib, at(c, "pollEvents").c_str());
    std::lock_guard<std::mutex> lock(gMutex);
    size_t &sent = (*gPollEventsSent)[c];
    if (sent > queued)
        sent = queued;
    uint8_t events = 0;
    while (sent < queued && events < 255) {
        std::vector<unsigned char> bytes;
        standin::bytesValue(kLib, (at(c, "pollEvents") + "." + std::to_string(sent)).c_str(), &bytes);
        if (p + bytes.size() > size)
            break;
        std::memcpy(r + p, bytes.data(), bytes.size());
        p += bytes.size();
        ++sent;
        ++events;
    }
    putLE(r, size, 0, map, 2);
    r[2] = events;
    countPoll();
    return 0;
}

// Data block of opcode for the controller at c into buffer (size bytes); 0 or a failure.
// mailbox: the command's mailbox, where the block depends on it (drive and logical-drive records).
int serveOperation(const std::string &c, uint32_t opcode, const uint8_t *mailbox, void *buffer, uint32_t size)
{
    uint32_t declared = 0;
    for (const Operation &op : kOperations)
        if (op.opcode == opcode)
            declared = op.size;
    const uint32_t kEventGet = 0x01040300; // as long as the caller asks
    if (opcode == kEventGet)
        declared = size;
    if (!buffer)
        return RAID_ERR_NULL_ARGUMENT;
    if (c.empty())
        return RAID_ERR_INVALID_CTRL;
    if (declared == 0)
        return RAID_ERR_INVALID_OPCODE;
    if (size < declared)
        return RAID_ERR_BUFFER_SIZE;
    std::memset(buffer, 0, size);
    std::string item;
    if (mailbox && opcode == 0x02020000) {
        long id = static_cast<long>(mailbox[0] | (mailbox[1] << 8));
        item = member(c, "pds", "id", id);
        bool drive = !item.empty();
        if (item.empty())
            item = member(c, "enclosures", "id", id);
        if (item.empty())
            return RAID_ERR_INVALID_DEVICE;
        fillPdInfo(item, buffer);
        if (drive)
            placeDrive(static_cast<uint8_t *>(buffer), declared, item, 0, 256, 259);
        return 0;
    }
    if (mailbox && opcode == 0x03020000) {
        item = member(c, "lds", "target", mailbox[0]);
        if (item.empty())
            return RAID_ERR_INVALID_DEVICE;
        return fillLdInfo(item, buffer);
    }
    if (opcode == kStatusPoll)
        return statusPoll(c, static_cast<uint8_t *>(buffer), size);
    // The controller's event log: {"newest": N, "events": [{"seq": S, "hex": "packed event"}]}.
    const uint32_t kEventInfo = 0x01040100, kEventCount = 0x01040400;
    if (mailbox && (opcode == kEventInfo || opcode == kEventCount || opcode == kEventGet)) {
        std::string log = at(c, "eventLog");
        uint32_t from = mailbox[0] | mailbox[1] << 8 | mailbox[2] << 16 | static_cast<uint32_t>(mailbox[3]) << 24;
        auto *out = static_cast<uint8_t *>(buffer);
        if (opcode == kEventInfo) {
            putLE(out, size, 0, static_cast<uint64_t>(standin::intValue(kLib, at(log, "newest").c_str(), 0L)), 4);
            return 0;
        }
        size_t n = standin::arrayLength(kLib, at(log, "events").c_str());
        uint32_t count = 0;
        size_t used = 4;
        for (size_t i = 0; i < n; ++i) {
            std::string e = at(log, "events") + "." + std::to_string(i);
            if (standin::intValue(kLib, at(e, "seq").c_str(), -1LL) < static_cast<long long>(from))
                continue;
            std::vector<unsigned char> bytes;
            standin::bytesValue(kLib, at(e, "hex").c_str(), &bytes);
            if (opcode == kEventGet) {
                if (used + bytes.size() > size)
                    break;
                std::memcpy(out + used, bytes.data(), bytes.size());
                used += bytes.size();
            }
            ++count;
        }
        putLE(out, size, 0, count, 4);
        return 0;
    }
    if (opcode == 0x09010000) {
        buildEnclList(c, buffer);
        return 0;
    }
    if (opcode == 0x07030000)
        return fill(buffer, declared, at(c, "sasConnectors"));
    char key[16];
    std::snprintf(key, sizeof key, "0x%08x", opcode);
    // Blocks that the scenario does not give read as zeros.
    return fill(buffer, declared, at(c, "ops") + "." + key);
}
} // namespace

int raid_ControllerGetOperation(uint32_t ctrlId, uint32_t opcode, void *buffer, uint32_t size)
{
    char variant[16];
    std::snprintf(variant, sizeof variant, "0x%08x", opcode);
    int rc = enter("raid_ControllerGetOperation", ctrlId, variant);
    if (rc == 0)
        rc = serveOperation(controller(ctrlId), opcode, nullptr, buffer, size);
    return leave("raid_ControllerGetOperation", "ctrlId=" + hex(ctrlId) + " opcode=" + hex(opcode) + " size=" + std::to_string(size), rc);
}

int raid_PhysicalDeviceGetInfo(uint32_t ctrlId, int16_t deviceId, void *buffer)
{
    // Enclosures are devices too: their MR_PD_INFO comes with the enclosure.
    std::string c = controller(ctrlId);
    std::string pd = c.empty() ? "" : member(c, "pds", "id", deviceId);
    bool enclosure = !c.empty() && pd.empty() && !member(c, "enclosures", "id", deviceId).empty();
    int rc = elementRecord("raid_PhysicalDeviceGetInfo", ctrlId, enclosure ? "enclosures" : "pds", "id", deviceId, "info",
                           buffer, MR_PD_INFO_SIZE);
    if (rc == 0) {
        fillPdInfo(member(c, enclosure ? "enclosures" : "pds", "id", deviceId), buffer);
        if (!enclosure)
            placeDrive(static_cast<uint8_t *>(buffer), MR_PD_INFO_SIZE, pd, 0, 256, 259);
    }
    return rc;
}

int raid_PhysicalDriveGetProgress(uint32_t ctrlId, uint16_t deviceId, void *buffer)
{
    return elementRecord("raid_PhysicalDriveGetProgress", ctrlId, "pds", "id", deviceId, "progress", buffer,
                         MR_PD_PROGRESS_SIZE);
}

int raid_FirePDSATAPassthru_Identify(uint32_t ctrlId, uint16_t deviceId, void *buffer)
{
    return elementRecord("raid_FirePDSATAPassthru_Identify", ctrlId, "pds", "id", deviceId, "identify", buffer,
                         ATA_IDENTIFY_SIZE);
}

int raid_LogicalDriveGetInfo(uint32_t ctrlId, uint8_t targetId, void *buffer)
{
    int rc = elementRecord("raid_LogicalDriveGetInfo", ctrlId, "lds", "target", targetId, "info", buffer, MR_LD_INFO_SIZE);
    if (rc == 0)
        fillLdInfo(member(controller(ctrlId), "lds", "target", targetId), buffer);
    return rc;
}

int raid_LogicalDriveGetProgress(uint32_t ctrlId, uint8_t targetId, void *buffer)
{
    return elementRecord("raid_LogicalDriveGetProgress", ctrlId, "lds", "target", targetId, "progress", buffer,
                         MR_LD_PROGRESS_SIZE);
}

int raid_ControllerGetBatteryStatus(uint32_t ctrlId, int *status)
{
    int rc = enter("raid_ControllerGetBatteryStatus", ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !status ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0)
        *status = static_cast<int>(standin::intValue(kLib, at(c, "battery").c_str(), 0L));
    return leave("raid_ControllerGetBatteryStatus", "ctrlId=" + hex(ctrlId), rc);
}

int raid_GetEnclosureStatusFunc(uint32_t ctrlId, uint16_t deviceId, void **status)
{
    std::string args = "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(deviceId);
    int rc = enter("raid_GetEnclosureStatusFunc", ctrlId);
    std::string c = controller(ctrlId);
    std::string e = c.empty() ? "" : member(c, "enclosures", "id", deviceId);
    if (rc == 0)
        rc = !status ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : e.empty() ? RAID_ERR_INVALID_DEVICE : 0;
    if (rc == 0) {
        long size = standin::intValue(kLib, at(e, "statusSize").c_str(), 0L);
        size = size < static_cast<long>(SL_ENCL_STATUS_SIZE) ? static_cast<long>(SL_ENCL_STATUS_SIZE) : size > 65536 ? 65536 : size;
        void *record = std::malloc(static_cast<size_t>(size));
        if (!record) {
            rc = RAID_ERR_BUFFER_SIZE;
        } else {
            fill(record, static_cast<size_t>(size), at(e, "status"));
            *status = record;
            std::lock_guard<std::mutex> lock(gMutex);
            (*gStatusOwner)[record] = e;
        }
    }
    return leave("raid_GetEnclosureStatusFunc", args, rc);
}

const char *raid_GetEnclosureTypeString(int model) { return text(__func__, std::to_string(model)); }
const char *raid_GetLogicalDriveState(uint8_t state) { return text(__func__, std::to_string(state)); }
const char *raid_GetLogicalDriveAccessPolicy(uint8_t policy) { return text(__func__, std::to_string(policy)); }
const char *raid_GetLogicalDriveCacheIoPolicy(uint8_t policy) { return text(__func__, std::to_string(policy)); }
const char *raid_GetLogicalDriveCacheReadPolicy(uint8_t policy) { return text(__func__, std::to_string(policy)); }
const char *raid_GetLogicalDriveCacheWritePolicy(uint8_t policy) { return text(__func__, std::to_string(policy)); }
const char *raid_GetLogicalDriveDefaultCacheWritePolicy(uint8_t policy) { return text(__func__, std::to_string(policy)); }
const char *raid_GetPhysicalDriveCachePolicy(uint8_t policy) { return text(__func__, std::to_string(policy)); }
const char *raid_GetStripeSize(uint8_t code) { return text(__func__, std::to_string(code)); }
const char *raid_GetBatteryType(uint8_t type) { return text(__func__, std::to_string(type)); }
const char *raid_GetBatteryAutoLearnMode(uint8_t mode) { return text(__func__, std::to_string(mode)); }
const char *raid_GetPatrolReadState(uint8_t state) { return text(__func__, std::to_string(state)); }
const char *raid_GetPCIVendorName(uint16_t id) { return text(__func__, std::to_string(id)); }
const char *raid_GetDeviceInterfaceType(uint8_t type) { return text(__func__, std::to_string(type)); }
const char *raid_GetHddPowerState(uint8_t state) { return text(__func__, std::to_string(state)); }
const char *raid_GetRaidLevel(uint8_t primaryLevel, uint8_t spanDepth, uint8_t drivesPerSpan)
{
    return text(__func__, std::to_string(primaryLevel) + "/" + std::to_string(spanDepth) + "/" +
                              std::to_string(drivesPerSpan));
}

int raid_GetBatteryState(uint32_t firmwareStatus)
{
    if (enter(__func__, -1) != 0)
        return -1;
    return static_cast<int>(
        standin::intValue(kLib, (std::string("texts.") + __func__ + "." + std::to_string(firmwareStatus)).c_str(), 0L));
}

int raid_GetControllerNumber(uint32_t ctrlId)
{
    int rc = enter(__func__, ctrlId);
    size_t index = 0;
    std::string c = controller(ctrlId, &index);
    if (rc != 0 || c.empty())
        return -1;
    return static_cast<int>(standin::intValue(kLib, at(c, "number").c_str(), static_cast<long>(index)));
}

const char *raid_GetErrorStatus(int result)
{
    enter(__func__, -1);
    switch (result) {
    case RAID_OK: return "Success";
    case RAID_ERR_INVALID_CTRL: return "Invalid controller";
    case RAID_ERR_INVALID_DEVICE: return "Invalid device";
    case RAID_ERR_INVALID_OPCODE: return "Invalid opcode";
    case RAID_ERR_BUFFER_SIZE: return "Buffer too small";
    case RAID_ERR_NULL_ARGUMENT: return "Invalid argument";
    default: return "Controller command failed";
    }
}

namespace {

// Scenario path of a drive or enclosure (list "pds" or "enclosures") of any controller by device id.
std::string deviceAnywhere(const char *list, long deviceId)
{
    size_t n = standin::arrayLength(kLib, "controllers");
    for (size_t i = 0; i < n; ++i) {
        std::string item = member("controllers." + std::to_string(i), list, "id", deviceId);
        if (!item.empty())
            return item;
    }
    return "";
}

long deviceIdOf(const void *pdInfo)
{
    const auto *p = static_cast<const uint8_t *>(pdInfo);
    return p ? static_cast<long>(p[0] | (p[1] << 8)) : -1;
}

// A number the scenario gives for the device whose MR_PD_INFO is given (drive or enclosure).
int deviceNumber(const char *function, const char *list, const void *pdInfo, const char *key)
{
    int rc = enter(function, -1);
    std::string item = deviceAnywhere(list, deviceIdOf(pdInfo));
    int n = rc != 0 || item.empty() ? -1 : static_cast<int>(standin::intValue(kLib, at(item, key).c_str(), 0L));
    return leave(function, "id=" + std::to_string(deviceIdOf(pdInfo)), n);
}

// Scenario path of the enclosure whose status record this is, or empty.
std::string statusOwner(const void *status)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gStatusOwner->find(status);
    return it == gStatusOwner->end() ? "" : it->second;
}

const char *componentText(const char *function, const void *status, int idx)
{
    std::string owner = statusOwner(status);
    long id = owner.empty() ? -1 : standin::intValue(kLib, at(owner, "id").c_str(), -1L);
    return text(function, std::to_string(id) + "/" + std::to_string(idx));
}

double numberAt(const std::string &path, double def)
{
    long long i = 0;
    double d = 0;
    std::string t;
    if (standin::intValue(kLib, path.c_str(), &i))
        return static_cast<double>(i);
    if (standin::numberValue(kLib, path.c_str(), &d))
        return d;
    if (standin::stringValue(kLib, path.c_str(), &t))
        return std::atof(t.c_str());
    return def;
}

int enclosureCount(const char *function, const char *product, const char *key)
{
    if (enter(function, -1) != 0)
        return 0;
    std::string path = std::string("enclosureTypes.") + (product ? product : "") + "." + key;
    return static_cast<int>(standin::intValue(kLib, path.c_str(), 0L));
}

// SSD figures of the scenario object at path; its flags (0 when none).
uint32_t ssdFigures(const std::string &path, uint64_t *ratedEndurance, uint64_t *powerOnHours, uint64_t *bytesWritten,
                    uint32_t *percent)
{
    if (path.empty())
        return 0;
    if (ratedEndurance)
        *ratedEndurance = static_cast<uint64_t>(standin::intValue(kLib, at(path, "ratedEndurance").c_str(), 0LL));
    if (powerOnHours)
        *powerOnHours = static_cast<uint64_t>(standin::intValue(kLib, at(path, "powerOnHours").c_str(), 0LL));
    if (bytesWritten)
        *bytesWritten = static_cast<uint64_t>(standin::intValue(kLib, at(path, "bytesWritten").c_str(), 0LL));
    if (percent)
        *percent = static_cast<uint32_t>(standin::intValue(kLib, at(path, "percent").c_str(), 0L));
    return static_cast<uint32_t>(standin::intValue(kLib, at(path, "flags").c_str(), 0L));
}

// An integer of a drive of the controller, into *out; 0 or a failure.
int driveValue(const char *function, uint32_t ctrlId, uint16_t deviceId, const char *key, long *out)
{
    int rc = enter(function, ctrlId);
    std::string c = controller(ctrlId);
    std::string pd = c.empty() ? "" : member(c, "pds", "id", deviceId);
    if (rc == 0)
        rc = c.empty() ? RAID_ERR_INVALID_CTRL : pd.empty() ? RAID_ERR_INVALID_DEVICE : 0;
    if (rc == 0)
        *out = standin::intValue(kLib, at(pd, key).c_str(), 0L);
    return leave(function, "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(deviceId), rc);
}

std::string enclosureOf(uint32_t ctrlId, uint16_t enclDevId)
{
    std::string c = controller(ctrlId);
    return c.empty() ? "" : member(c, "enclosures", "id", enclDevId);
}

std::string pageKey(uint8_t page)
{
    char key[8];
    std::snprintf(key, sizeof key, "0x%02x", page);
    return key;
}

uint32_t mailboxWord(const RAID_DCMD_REQUEST *request, int word)
{
    const uint8_t *m = request->mailbox + 4 * word;
    return m[0] | m[1] << 8 | m[2] << 16 | static_cast<uint32_t>(m[3]) << 24;
}

int passThrough(const char *function, uint32_t ctrlId, RAID_DCMD_REQUEST *request)
{
    char variant[16] = "";
    if (request)
        std::snprintf(variant, sizeof variant, "0x%08x", request->opcode);
    int rc = enter(function, ctrlId, request ? variant : nullptr);
    if (rc == 0 && !request)
        rc = RAID_ERR_NULL_ARGUMENT;
    if (rc == 0)
        rc = serveOperation(controller(ctrlId), request->opcode, request->mailbox, request->data, request->size);
    std::string frame;
    if (request)
        frame = " opcode=" + hex(request->opcode) + " size=" + std::to_string(request->size) +
                " direction=" + std::to_string(request->direction) + " mailbox=" + std::to_string(mailboxWord(request, 0)) +
                "," + std::to_string(mailboxWord(request, 1)) + "," + std::to_string(mailboxWord(request, 2));
    return leave(function, "ctrlId=" + hex(ctrlId) + frame, rc);
}

// Settings written with raid_SetOOBParameter, per controller id.
std::map<uint32_t, std::string> *gOobSettings = new std::map<uint32_t, std::string>;

} // namespace

int raid_FirePDSATAPassthru_Smart(uint32_t ctrlId, uint16_t deviceId, void *buffer)
{
    return elementRecord("raid_FirePDSATAPassthru_Smart", ctrlId, "pds", "id", deviceId, "smart", buffer, RAID_SMART_SIZE);
}

uint32_t raid_PhysicalSSDEvaluate(const void *smart, const char *, const char *product, uint64_t *ratedEndurance,
                                  uint64_t *powerOnHours, uint64_t *bytesWritten, uint32_t *percent)
{
    int rc = enter(__func__, -1);
    std::string found;
    size_t n = rc == 0 && smart && product ? standin::arrayLength(kLib, "ssd") : 0;
    for (size_t i = 0; i < n && found.empty(); ++i) {
        std::string item = "ssd." + std::to_string(i), p;
        if (standin::stringValue(kLib, at(item, "product").c_str(), &p) && p == product)
            found = item;
    }
    uint32_t flags = ssdFigures(found, ratedEndurance, powerOnHours, bytesWritten, percent);
    leave(__func__, std::string("product=") + (product ? product : "(null)"), static_cast<int>(flags));
    return flags;
}

uint32_t raid_FirePDSASPassthru_Smart(uint32_t ctrlId, uint16_t deviceId, const char *, const char *,
                                      uint64_t *ratedEndurance, uint64_t *powerOnHours, uint64_t *bytesWritten,
                                      uint32_t *percent, int)
{
    int rc = enter(__func__, ctrlId);
    std::string c = controller(ctrlId);
    std::string pd = (rc != 0 || c.empty()) ? "" : member(c, "pds", "id", deviceId);
    uint32_t flags = pd.empty() ? 0 : ssdFigures(at(pd, "ssd"), ratedEndurance, powerOnHours, bytesWritten, percent);
    leave(__func__, "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(deviceId), static_cast<int>(flags));
    return flags;
}

int raid_PhysicalGetDriveTemperature(uint32_t ctrlId, uint16_t deviceId)
{
    long t = 0;
    return driveValue(__func__, ctrlId, deviceId, "temperature", &t) == 0 ? static_cast<int>(t) : 0;
}

namespace {
int rotationalSpeed(const char *function, uint32_t ctrlId, uint16_t deviceId, uint32_t *rpm)
{
    long v = 0;
    int rc = rpm ? driveValue(function, ctrlId, deviceId, "rpm", &v) : RAID_ERR_NULL_ARGUMENT;
    if (rc == 0)
        *rpm = static_cast<uint32_t>(v);
    return rc;
}
} // namespace

int raid_PhysicalDriveGetSasRotationalSpeed(uint32_t ctrlId, uint16_t deviceId, uint32_t *rpm)
{
    return rotationalSpeed(__func__, ctrlId, deviceId, rpm);
}

int raid_PhysicalDriveGetAtaRotationalSpeed(uint32_t ctrlId, uint16_t deviceId, uint32_t *rpm)
{
    return rotationalSpeed(__func__, ctrlId, deviceId, rpm);
}

int raid_PhysicalDeviceGetPortNumber(const void *pdInfo, const void *)
{
    std::string item = deviceAnywhere("pds", deviceIdOf(pdInfo));
    return deviceNumber(__func__, item.empty() ? "enclosures" : "pds", pdInfo, "port");
}

int raid_PhysicalDriveGetEnclosureNumber(const void *pdInfo, const void *, const void *, const void *)
{
    int rc = enter(__func__, -1);
    const auto *p = static_cast<const uint8_t *>(pdInfo);
    long enclosure = p ? static_cast<long>(p[256] | (p[257] << 8)) : -1;
    std::string item = deviceAnywhere("enclosures", enclosure);
    int n = rc != 0 || item.empty() ? -1 : static_cast<int>(standin::intValue(kLib, at(item, "number").c_str(), 0L));
    return leave(__func__, "enclosure=" + std::to_string(enclosure), n);
}

int raid_IsDiagnosticPageValid(uint32_t ctrlId, uint16_t enclDevId, uint8_t page)
{
    int rc = enter(__func__, ctrlId);
    std::string e = enclosureOf(ctrlId, enclDevId);
    int valid = rc == 0 && !e.empty() && standin::arrayLength(kLib, (at(e, "pages") + "." + pageKey(page)).c_str()) > 0;
    return leave(__func__, "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(enclDevId) + " page=" + pageKey(page), valid);
}

int raid_ReceiveDiagnosticResults(uint32_t ctrlId, uint16_t enclDevId, uint8_t page, void *buffer, uint32_t size)
{
    int rc = enter(__func__, ctrlId);
    std::string e = enclosureOf(ctrlId, enclDevId);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : e.empty() ? RAID_ERR_INVALID_DEVICE : size < RAID_DIAG_PAGE_SIZE ? RAID_ERR_BUFFER_SIZE : 0;
    if (rc == 0)
        fill(buffer, size, at(e, "pages") + "." + pageKey(page));
    return leave(__func__, "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(enclDevId) + " page=" + pageKey(page), rc);
}

const uint8_t *raid_SkipQuillDescriptors(const uint8_t *descriptor, uint32_t count)
{
    enter(__func__, -1);
    const uint8_t *p = descriptor;
    for (uint32_t i = 0; p && i <= count; ++i)
        p += 4 + ((p[2] << 8) | p[3]);
    return p;
}

void raid_swapBytes(const void *source, void *target, uint32_t n)
{
    enter(__func__, -1);
    if (!source || !target)
        return;
    const auto *s = static_cast<const uint8_t *>(source);
    auto *t = static_cast<uint8_t *>(target);
    uint16_t probe = 1;
    bool little = *reinterpret_cast<uint8_t *>(&probe) == 1;
    for (uint32_t i = 0; i < n; ++i)
        t[i] = little ? s[n - 1 - i] : s[i];
}

int QMVRAID_GetEnclSumCompCount(const char *product) { return enclosureCount(__func__, product, "sum"); }
int QMVRAID_GetEnclEmmCount(const char *product) { return enclosureCount(__func__, product, "emm"); }
int QMVRAID_GetEnclFanCount(const char *product) { return enclosureCount(__func__, product, "fan"); }
int QMVRAID_GetEnclPsuCount(const char *product) { return enclosureCount(__func__, product, "psu"); }
int QMVRAID_GetEnclTempSensorCount(const char *product) { return enclosureCount(__func__, product, "temp"); }

int raid_EnclosureGetEnclosureNumber(const void *enclPdInfo, const void *, const void *, const void *)
{
    return deviceNumber(__func__, "enclosures", enclPdInfo, "number");
}

int raid_EnclosureGetChainNumber(const void *enclPdInfo, const void *, const void *, const void *)
{
    return deviceNumber(__func__, "enclosures", enclPdInfo, "chain");
}

int raid_ProcessorGetEnclosureNumber(const void *enclPdInfo, const void *, const void *, const void *)
{
    return deviceNumber(__func__, "enclosures", enclPdInfo, "processorNumber");
}

float raid_GetEnclosureTemperature(const void *status, int sensorIdx)
{
    enter(__func__, -1);
    std::string owner = statusOwner(status);
    if (owner.empty())
        return 0.0f;
    return static_cast<float>(numberAt(at(owner, "temperatures") + "." + std::to_string(sensorIdx), 0.0));
}

int raid_GetEnclosureTemperatureThreshold(uint32_t ctrlId, uint16_t enclDevId, uint8_t sensorIdx, const void *status,
                                          void *record)
{
    int rc = enter(__func__, ctrlId);
    std::string e = enclosureOf(ctrlId, enclDevId);
    std::string row = at(e, "thresholds") + "." + std::to_string(sensorIdx);
    if (rc == 0)
        rc = !record || !status ? RAID_ERR_NULL_ARGUMENT
             : e.empty()        ? RAID_ERR_INVALID_DEVICE
             : standin::arrayLength(kLib, row.c_str()) < 4 ? RAID_ERR_INVALID_DEVICE
                                                           : 0;
    if (rc == 0) {
        for (int k = 0; k < 4; ++k) {
            float v = static_cast<float>(numberAt(row + "." + std::to_string(k), 0.0));
            std::memcpy(static_cast<uint8_t *>(record) + 16 + 4 * k, &v, sizeof v);
        }
    }
    return leave(__func__, "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(enclDevId) + " sensor=" + std::to_string(sensorIdx), rc);
}

int raid_GetEnclosureStatus(const void *status)
{
    int rc = enter(__func__, -1);
    std::string owner = statusOwner(status);
    return rc != 0 || owner.empty() ? 3 : static_cast<int>(standin::intValue(kLib, at(owner, "state").c_str(), 0L));
}

const char *raid_GetEnclosureTempStatusString(const void *status, int sensorIdx) { return componentText(__func__, status, sensorIdx); }
const char *raid_GetEnclosurePowerSupplyStatusString(const void *status, int psIdx) { return componentText(__func__, status, psIdx); }
const char *raid_GetEnclosureFanSpeedString(const void *status, int fanIdx) { return componentText(__func__, status, fanIdx); }
const char *raid_GetEnclosureFanStatusString(const void *status, int fanIdx) { return componentText(__func__, status, fanIdx); }
const char *raid_GetEnclosureFanLocation(int model, const void *, int fanIdx)
{
    return text(__func__, std::to_string(model) + "/" + std::to_string(fanIdx));
}

int raid_SendDCMDPassThru(uint32_t ctrlId, RAID_DCMD_REQUEST *request)
{
    return passThrough(__func__, ctrlId, request);
}

int QMVRAID_SendDCMDPassThru_Ex(uint32_t ctrlId, RAID_DCMD_REQUEST *request, uint8_t)
{
    return passThrough(__func__, ctrlId, request);
}

int QMVRAID_DirectLibCommand(uint32_t ctrlId, RAID_DIRECT_COMMAND *command)
{
    if (command)
        standin::record(kLib, "QMVRAID_DirectLibCommand frame type=%u command=%u ctrlId=%s target=%u size=%u", command->type,
                        command->command, hex(command->ctrlId).c_str(), command->target, command->size);
    if (!command) {
        enter(__func__, ctrlId);
        return leave(__func__, "ctrlId=" + hex(ctrlId), RAID_ERR_NULL_ARGUMENT);
    }
    if (command->type == 3 && command->command == RAID_DIRECT_PDS_OF_LD && command->size >= SL_PD_IN_LD_SIZE)
        return elementRecord(__func__, ctrlId, "lds", "target", command->target, "pdsInLd", command->buffer, SL_PD_IN_LD_SIZE);
    if (command->type == 3 && command->command == RAID_DIRECT_LDS_OF_PD && command->size >= SL_LD_OF_PD_SIZE) {
        // Drives are named by the low byte of their device id.
        std::string c = controller(ctrlId), found;
        size_t n = c.empty() ? 0 : standin::arrayLength(kLib, at(c, "pds").c_str());
        for (size_t i = 0; i < n && found.empty(); ++i) {
            long id = standin::intValue(kLib, (at(c, "pds") + "." + std::to_string(i) + ".id").c_str(), -1L);
            if ((id & 0xFF) == command->target)
                found = std::to_string(id);
        }
        return elementRecord(__func__, ctrlId, "pds", "id", found.empty() ? -1 : std::atol(found.c_str()), "ldsOfPd",
                             command->buffer, SL_LD_OF_PD_SIZE);
    }
    enter(__func__, ctrlId);
    return leave(__func__, "ctrlId=" + hex(ctrlId) + " command=" + std::to_string(command->command), RAID_ERR_INVALID_OPCODE);
}

int raid_GetOOBParameter(uint32_t ctrlId, void *record, int defaults)
{
    int rc = enter(__func__, ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !record ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0) {
        std::string set;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            auto it = gOobSettings->find(ctrlId);
            if (it != gOobSettings->end())
                set = it->second;
        }
        if (!defaults && set.size() == RAID_OOB_PARAMETER_SIZE)
            std::memcpy(record, set.data(), RAID_OOB_PARAMETER_SIZE);
        else
            fill(record, RAID_OOB_PARAMETER_SIZE, at(c, defaults ? "oob.default" : "oob.current"));
    }
    return leave(__func__, "ctrlId=" + hex(ctrlId) + " defaults=" + std::to_string(defaults), rc);
}

int raid_SetOOBParameter(uint32_t ctrlId, const void *record)
{
    int rc = enter(__func__, ctrlId);
    std::string c = controller(ctrlId);
    if (rc == 0)
        rc = !record ? RAID_ERR_NULL_ARGUMENT : c.empty() ? RAID_ERR_INVALID_CTRL : 0;
    std::string bytes;
    if (record) {
        bytes.assign(static_cast<const char *>(record), RAID_OOB_PARAMETER_SIZE);
    }
    if (rc == 0) {
        std::lock_guard<std::mutex> lock(gMutex);
        (*gOobSettings)[ctrlId] = bytes;
    }
    std::string shown;
    for (unsigned char b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", b);
        shown += two;
    }
    return leave(__func__, "ctrlId=" + hex(ctrlId) + " record=" + shown, rc);
}

uint32_t QMVRAID_EvaluateHDDTempAvailable(void)
{
    int rc = enter(__func__, -1);
    auto v = rc != 0 ? 0u : static_cast<uint32_t>(standin::intValue(kLib, "hddTempAvailable", 0L));
    leave(__func__, "", static_cast<int>(v));
    return v;
}

namespace {

// Element children of node named name (direct children only, or the whole subtree), in document order.
void collect(XmlNode *node, const char *name, bool deep, std::vector<XmlNode *> *out)
{
    for (XmlNode *child = node->firstChild; child; child = child->nextSibling) {
        if (child->nodeType != XML_NODE_ELEMENT)
            continue;
        if (child->localName && std::strcmp(child->localName, name) == 0)
            out->push_back(child);
        if (deep)
            collect(child, name, deep, out);
    }
}

long listCount(XmlNode *const *list)
{
    return static_cast<long>(reinterpret_cast<intptr_t>(list[RAID_INTERNAL_LIST_SLOTS]));
}

// The heap list of the elements named name below node; NULL for a missing node or a failure.
XmlNode **internalList(const char *function, const std::string &args, XmlNode *node, const char *name, bool deep)
{
    int rc = enter(function, -1);
    if (rc == 0 && !node)
        rc = RAID_ERR_NULL_ARGUMENT;
    XmlNode **list = nullptr;
    if (rc == 0) {
        std::vector<XmlNode *> found;
        collect(node, name, deep, &found);
        if (found.size() > RAID_INTERNAL_LIST_SLOTS)
            found.resize(RAID_INTERNAL_LIST_SLOTS);
        list = static_cast<XmlNode **>(std::calloc(RAID_INTERNAL_LIST_SLOTS + 1, sizeof *list));
        if (!list) {
            rc = RAID_ERR_BUFFER_SIZE;
        } else {
            std::copy(found.begin(), found.end(), list);
            list[RAID_INTERNAL_LIST_SLOTS] = reinterpret_cast<XmlNode *>(static_cast<intptr_t>(found.size()));
        }
    }
    leave(function, args + (list ? " count=" + std::to_string(listCount(list)) : ""), rc);
    return list;
}

XmlNode *controllerAt(XmlNode *const *ctrlList, int ctrlIdx)
{
    return ctrlList && ctrlIdx >= 0 && ctrlIdx < listCount(ctrlList) ? ctrlList[ctrlIdx] : nullptr;
}

} // namespace

XmlNode **raidInternal_getCtrlList(XmlNode *system)
{
    return internalList(__func__, "", system, "Adapter", false);
}

XmlNode **raidInternal_getPdList(XmlNode *const *ctrlList, int ctrlIdx)
{
    return internalList(__func__, "ctrlIdx=" + std::to_string(ctrlIdx), controllerAt(ctrlList, ctrlIdx), "PhysicalDrive", true);
}

XmlNode **raidInternal_getLdList(XmlNode *const *ctrlList, int ctrlIdx)
{
    return internalList(__func__, "ctrlIdx=" + std::to_string(ctrlIdx), controllerAt(ctrlList, ctrlIdx), "LogicalDrive", true);
}

XmlNode **raidInternal_getEncList(XmlNode *const *ctrlList, int ctrlIdx)
{
    return internalList(__func__, "ctrlIdx=" + std::to_string(ctrlIdx), controllerAt(ctrlList, ctrlIdx), "Enclosure", true);
}

unsigned long raidStandinCallCount(const char *function)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gCalls->find(function ? function : "");
    return it == gCalls->end() ? 0 : it->second;
}

void raidStandinResetCounters(void)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gCalls->clear();
    gRuleSeen->clear();
}
