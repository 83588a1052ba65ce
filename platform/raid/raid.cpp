/*
 * Answers the RAID helper and common library calls from a scenario read through standin. prepare()
 * turns the scenario into a Prepared snapshot of byte records, lists and lookup maps, and
 * current() rebuilds that snapshot whenever the scenario's generation changes. Each exported call
 * takes the snapshot once, passes enter() for the failure rules and the call count, answers by
 * copying prepared bytes, and ends in leave(), which records the call unless the scenario is
 * quiet. State that has to outlive a snapshot lives in heap globals under gMutex, keyed by
 * function name, rule key, controller path or controller id, so it carries across scenario
 * changes. The in-band list calls at the end walk the caller's XML tree rather than the scenario.
 */
#include "qmv_RaidHelper.h"
#include "quenza.h"
#include "standin.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

namespace {

// The library name passed to every standin call, both for scenario lookups and for the call
// records.
constexpr const char *kLib = "raid";

// One data block served by opcode, with the size a caller's buffer must at least have.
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
// The status-poll opcode. serveOperation builds its reply from the controller's prepared state
// rather than from an "ops" block.
constexpr uint32_t kStatusPoll = 0x0B040000;
// kEventGet is not in kOperations. serveOperation takes the caller's size as its declared size, so
// any buffer size is accepted.
constexpr uint32_t kEventInfo = 0x01040100, kEventCount = 0x01040400, kEventGet = 0x01040300; // get: as long as asked

// Firmware fields the scenario's shorthands fill (before the record's own patches): a drive's
// "state" and "predictiveFailure", a logical drive's "state".
constexpr size_t kPdInfoDeviceId = 0, kPdInfoScsiType = 165, kPdInfoPredFail = 176, kPdInfoState = 184;
constexpr size_t kLdInfoTarget = 0, kLdInfoState = 38;

// A patch further out than this is left out of a prepared record (no record comes near it).
constexpr size_t kFurthestPatch = size_t(1) << 20;

using Bytes = std::vector<uint8_t>;

// A thread cancelled inside a call must not leave a lock taken.
struct NoCancel {
    int old;
    // Cancellation stays disabled for the object's lifetime. Declare it before any lock_guard: the
    // lock is then released before the destructor enables cancellation again.
    NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old); }
    ~NoCancel() { pthread_setcancelstate(old, nullptr); }
};

// ---- Reading the scenario: only while a scenario is prepared ----

std::string at(const std::string &base, const char *key)
{
    // Joins a scenario path and a key with '.': at("controllers.0", "pds") gives
    // "controllers.0.pds", and an empty base gives the key alone.
    return base.empty() ? key : base + "." + key;
}

std::string item(const std::string &list, size_t i)
{
    // Index path into a scenario list: item("controllers", 2) gives "controllers.2".
    return list + "." + std::to_string(i);
}

void putLE(uint8_t *record, size_t size, size_t offset, uint64_t value, size_t width)
{
    // Writes width bytes, lowest first, and stops at size, so a value reaching past the record is
    // cut rather than overflowing it. Example: 0x1234 with width 2 at offset 4 writes 34 at byte 4
    // and 12 at byte 5.
    for (size_t i = 0; i < width && offset + i < size; ++i)
        record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct Width {
    const char *key;
    size_t width;
};
// A patch may carry several widths. Each is written at the same offset in this order, so a later,
// wider value overwrites the earlier bytes.
constexpr Width kWidths[] = {{"u8", 1}, {"u16", 2}, {"u32", 4}, {"u64", 8}};

size_t hexCount(const std::string &text)
{
    // Counts the hex tokens the same way patch() reads them, stopping at the first token that is
    // not hex. "a5 00" counts 2.
    size_t n = 0;
    for (const char *s = text.c_str(); *s; ++n) {
        char *end = nullptr;
        std::strtoul(s, &end, 16);
        if (end == s)
            break;
        s = end;
    }
    return n;
}

// Writes the patches listed at path into the record; bytes past its end are dropped.
void patch(uint8_t *record, size_t size, const std::string &path)
{
    // A patch without a non-negative "at" is skipped. Within one patch the widths are written
    // first, then "text", then "hex", each over the previous. Text bytes are written with no
    // terminator.
    size_t n = standin::arrayLength(kLib, path.c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string p = item(path, i);
        long offset = -1;
        if (!standin::intValue(kLib, at(p, "at").c_str(), &offset) || offset < 0)
            continue;
        long long value = 0;
        std::string text;
        for (const Width &w : kWidths)
            if (standin::intValue(kLib, at(p, w.key).c_str(), &value))
                putLE(record, size, static_cast<size_t>(offset), static_cast<uint64_t>(value), w.width);
        if (standin::stringValue(kLib, at(p, "text").c_str(), &text))
            for (size_t k = 0; k < text.size() && static_cast<size_t>(offset) + k < size; ++k)
                record[offset + k] = static_cast<uint8_t>(text[k]);
        if (standin::stringValue(kLib, at(p, "hex").c_str(), &text)) {
            size_t k = static_cast<size_t>(offset);
            // Each hex token becomes one byte, and only its low 8 bits are kept. "a5 00" at offset
            // 0 writes A5 then 00.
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

// The end of the furthest byte the patches at path write.
size_t patchEnd(const std::string &path)
{
    // Reads widths, text and hex exactly as patch() does, but computes the furthest end instead of
    // writing. The result is capped at kFurthestPatch, so one stray large offset cannot make a
    // record huge.
    size_t end = 0, n = standin::arrayLength(kLib, path.c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string p = item(path, i);
        long offset = -1;
        if (!standin::intValue(kLib, at(p, "at").c_str(), &offset) || offset < 0)
            continue;
        size_t o = static_cast<size_t>(offset);
        long long value = 0;
        std::string text;
        for (const Width &w : kWidths)
            if (standin::intValue(kLib, at(p, w.key).c_str(), &value))
                end = std::max(end, o + w.width);
        if (standin::stringValue(kLib, at(p, "text").c_str(), &text))
            end = std::max(end, o + text.size());
        if (standin::stringValue(kLib, at(p, "hex").c_str(), &text))
            end = std::max(end, o + hexCount(text));
    }
    return std::min(end, kFurthestPatch);
}

// A record of size bytes: zeros, then the patches at path.
Bytes patched(const std::string &path, size_t size)
{
    // The record is zero-filled first, so every byte no patch touches reads as 0.
    Bytes record(size, 0);
    patch(record.data(), size, path);
    return record;
}

// The same for a record whose size the caller gives: as far as the patches reach, at least size.
Bytes patchedToEnd(const std::string &path, size_t size)
{
    // Example: size 8192 with a four-byte hex patch at 9000 gives a 9004-byte record; patches that
    // end before 8192 leave it at 8192.
    return patched(path, std::max(size, patchEnd(path)));
}

double numberAt(const std::string &path, double def)
{
    // Tries an integer first, then a floating value, then a string parsed with atof. def is
    // returned only when none of these is present.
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

// A drive's "enclosure" and "slot", when the scenario gives them, written with its device id into
// a record at the offsets given (the drive list's entry, or MR_PD_INFO); they win over patches.
void placeDrive(uint8_t *r, size_t size, const std::string &pd, size_t idAt, size_t enclosureAt, size_t slotAt)
{
    long enclosure = 0, slot = 0;
    bool hasEnclosure = standin::intValue(kLib, at(pd, "enclosure").c_str(), &enclosure);
    bool hasSlot = standin::intValue(kLib, at(pd, "slot").c_str(), &slot);
    if (!hasEnclosure && !hasSlot)
        return;
    // The device id is written only when "enclosure" or "slot" is given. A drive without "id" gets
    // 0 there. The enclosure takes 2 bytes and the slot 1. Callers run this after the patches, so
    // these values win over them.
    putLE(r, size, idAt, static_cast<uint64_t>(standin::intValue(kLib, at(pd, "id").c_str(), 0L)), 2);
    if (hasEnclosure)
        putLE(r, size, enclosureAt, static_cast<uint64_t>(enclosure), 2);
    if (hasSlot)
        putLE(r, size, slotAt, static_cast<uint64_t>(slot), 1);
}

// MR_PD_INFO of the drive or enclosure at path: its device id, the shorthands, then its patches.
Bytes pdInfoOf(const std::string &path)
{
    // Used for drives and enclosures alike. The device id always goes to byte 0, and is 0 when the
    // scenario gives no "id". Then come the shorthands: type at 165, state (2 bytes) at 184 and
    // the predictive-failure count (4 bytes) at 176. The "info" patches come last and may
    // overwrite all of these.
    Bytes r(MR_PD_INFO_SIZE, 0);
    putLE(r.data(), r.size(), kPdInfoDeviceId, static_cast<uint64_t>(standin::intValue(kLib, at(path, "id").c_str(), 0L)), 2);
    long v = 0;
    if (standin::intValue(kLib, at(path, "type").c_str(), &v))
        r[kPdInfoScsiType] = static_cast<uint8_t>(v);
    if (standin::intValue(kLib, at(path, "state").c_str(), &v))
        putLE(r.data(), r.size(), kPdInfoState, static_cast<uint64_t>(v), 2);
    if (standin::intValue(kLib, at(path, "predictiveFailure").c_str(), &v))
        putLE(r.data(), r.size(), kPdInfoPredFail, static_cast<uint64_t>(v), 4);
    patch(r.data(), r.size(), at(path, "info"));
    return r;
}

Bytes ldInfoOf(const std::string &path)
{
    Bytes r(MR_LD_INFO_SIZE, 0);
    // The target id takes only byte 0, so values above 255 are truncated.
    r[kLdInfoTarget] = static_cast<uint8_t>(standin::intValue(kLib, at(path, "target").c_str(), 0L));
    long v = 0;
    if (standin::intValue(kLib, at(path, "state").c_str(), &v))
        r[kLdInfoState] = static_cast<uint8_t>(v);
    patch(r.data(), r.size(), at(path, "info"));
    return r;
}

// Drive list: u32 size, u32 count, then 24-byte entries (u16 device id, u16 enclosure device id,
// byte 5 slot number, byte 6 SCSI device type).
Bytes pdListOf(const std::string &c)
{
    Bytes list(MR_PD_LIST_SIZE, 0);
    uint8_t *r = list.data();
    size_t n = standin::arrayLength(kLib, at(c, "pds").c_str());
    // (6152 - 8) / 24 = 256 entries at most. Drives past that are left out of the list, though
    // they still get records of their own.
    size_t max = (MR_PD_LIST_SIZE - 8) / MR_PD_ADDRESS_SIZE;
    n = n < max ? n : max;
    putLE(r, MR_PD_LIST_SIZE, 0, MR_PD_LIST_SIZE, 4);
    putLE(r, MR_PD_LIST_SIZE, 4, n, 4);
    for (size_t i = 0; i < n; ++i) {
        std::string pd = item(at(c, "pds"), i);
        size_t e = 8 + i * MR_PD_ADDRESS_SIZE;
        putLE(r, MR_PD_LIST_SIZE, e, static_cast<uint64_t>(standin::intValue(kLib, at(pd, "id").c_str(), 0L)), 2);
        // Each entry is built in this order: id at byte 0, type at byte 6, the "entry" patches,
        // then placeDrive with the id at 0, the enclosure at 2 and the slot at 5.
        r[e + 6] = static_cast<uint8_t>(standin::intValue(kLib, at(pd, "type").c_str(), 0L));
        patch(r + e, MR_PD_ADDRESS_SIZE, at(pd, "entry"));
        placeDrive(r + e, MR_PD_ADDRESS_SIZE, pd, 0, 2, 5);
    }
    // A count that says more than the list holds.
    long claimed = 0;
    // Only the count field changes; the entries stay as built. For example, pdListCount 300 with
    // two drives leaves two entries under a count of 300.
    if (standin::intValue(kLib, at(c, "pdListCount").c_str(), &claimed))
        putLE(r, MR_PD_LIST_SIZE, 4, static_cast<uint64_t>(claimed), 4);
    return list;
}

// Enclosure list: u32 count, u32, then 144-byte entries (u16 device id, byte 13 connector index).
Bytes enclListOf(const std::string &c)
{
    Bytes list(MR_ENCL_LIST_SIZE, 0);
    uint8_t *r = list.data();
    size_t n = standin::arrayLength(kLib, at(c, "enclosures").c_str());
    // 8 + 32 × 144 = 4616 fills the list exactly, so 32 entries is all it can hold.
    n = n < 32 ? n : 32;
    putLE(r, MR_ENCL_LIST_SIZE, 0, n, 4);
    for (size_t i = 0; i < n; ++i) {
        std::string en = item(at(c, "enclosures"), i);
        size_t e = 8 + i * MR_ENCL_ENTRY_SIZE;
        putLE(r, MR_ENCL_LIST_SIZE, e, static_cast<uint64_t>(standin::intValue(kLib, at(en, "id").c_str(), 0L)), 2);
        // The connector index is a single byte at entry offset 13. The entry's own patches are
        // applied after it and may overwrite it.
        r[e + 13] = static_cast<uint8_t>(standin::intValue(kLib, at(en, "connector").c_str(), 0L));
        patch(r + e, MR_ENCL_ENTRY_SIZE, at(en, "entry"));
    }
    // A count that says more than the list holds.
    long claimed = 0;
    if (standin::intValue(kLib, at(c, "enclListCount").c_str(), &claimed))
        putLE(r, MR_ENCL_LIST_SIZE, 0, static_cast<uint64_t>(claimed), 4);
    return list;
}

// Logical-drive list: u32 count, u32 reserved, then 16-byte entries whose first byte is the target id.
Bytes ldListOf(const std::string &c)
{
    Bytes list(MR_LD_LIST_SIZE, 0);
    uint8_t *r = list.data();
    size_t n = standin::arrayLength(kLib, at(c, "lds").c_str());
    // 8 + 256 × 16 = 4104, the list's size. The state goes to entry byte 4. This list has no
    // claimed-count override.
    n = n < 256 ? n : 256;
    putLE(r, MR_LD_LIST_SIZE, 0, n, 4);
    for (size_t i = 0; i < n; ++i) {
        std::string ld = item(at(c, "lds"), i);
        r[8 + 16 * i] = static_cast<uint8_t>(standin::intValue(kLib, at(ld, "target").c_str(), 0L));
        r[8 + 16 * i + 4] = static_cast<uint8_t>(standin::intValue(kLib, at(ld, "state").c_str(), 0L));
        patch(r + 8 + 16 * i, 16, at(ld, "entry"));
    }
    return list;
}

// Configuration: 32-byte header (u32 size, u16 array count at 4, u16 logical-drive count at 8), the
// arrays, then one record per logical drive (target id at 0, name at 4). "arrays" is a number of
// empty arrays or a list of {"ref": R, "drives": [[device id, enclosure, slot], ...]}; "configSize"
// overrides the size reported, "config" patches the whole record last.
uint32_t configSizeOf(const std::string &c, size_t *arrays, size_t *lds)
{
    // When "arrays" is a list, its length counts. When it is a number, that number is taken modulo
    // 256. The logical-drive count is also taken modulo 256.
    size_t listed = standin::arrayLength(kLib, at(c, "arrays").c_str());
    *arrays = listed ? listed : static_cast<size_t>(standin::intValue(kLib, at(c, "arrays").c_str(), 0L)) % 256;
    *lds = standin::arrayLength(kLib, at(c, "lds").c_str()) % 256;
    // A non-negative "configSize" changes only the size reported, not the record that is built.
    long size = 0;
    if (standin::intValue(kLib, at(c, "configSize").c_str(), &size) && size >= 0)
        return static_cast<uint32_t>(size);
    // The default size is 32 + arrays × 288 + lds × 256. For example, one array and two logical
    // drives give 32 + 288 + 512 = 832.
    return static_cast<uint32_t>(MR_CONFIG_HEADER_SIZE + *arrays * MR_CONFIG_ARRAY_SIZE + *lds * MR_CONFIG_LD_SIZE);
}

// The whole configuration as far as anything in it reaches; a caller's buffer takes what fits.
Bytes configOf(const std::string &c, size_t arrays, size_t lds, uint32_t need)
{
    // The record is as long as the computed layout or as far as the "config" patches reach,
    // whichever is longer. Its header size field holds need, which may differ from the record's
    // length.
    size_t size = std::max<size_t>(MR_CONFIG_HEADER_SIZE + arrays * MR_CONFIG_ARRAY_SIZE + lds * MR_CONFIG_LD_SIZE,
                                   patchEnd(at(c, "config")));
    Bytes config(size, 0);
    uint8_t *r = config.data();
    putLE(r, size, 0, need, 4);
    putLE(r, size, 4, arrays, 2);
    putLE(r, size, 8, lds, 2);
    for (size_t a = 0; a < arrays; ++a) {
        std::string array = item(at(c, "arrays"), a);
        size_t base = MR_CONFIG_HEADER_SIZE + a * MR_CONFIG_ARRAY_SIZE;
        size_t drives = standin::arrayLength(kLib, at(array, "drives").c_str());
        // Each array gets its drive count at byte 8 and its ref at byte 10 (defaulting to the
        // array index). Then come 8-byte drive entries from byte 32: device id (default 0xFFFF),
        // enclosure at byte 6 and slot at byte 7 (default 0xFF each). 32 + 32 × 8 = 288 is one
        // array's size, so at most 32 drives fit. A numeric "arrays" finds no "drives" lists,
        // which leaves the arrays empty.
        putLE(r, size, base + 8, drives, 1);
        putLE(r, size, base + 10, static_cast<uint64_t>(standin::intValue(kLib, at(array, "ref").c_str(), static_cast<long>(a))), 2);
        for (size_t d = 0; d < drives && d < 32; ++d) {
            std::string drive = item(at(array, "drives"), d);
            size_t entry = base + 32 + d * 8;
            putLE(r, size, entry, static_cast<uint64_t>(standin::intValue(kLib, (drive + ".0").c_str(), 0xFFFFL)), 2);
            putLE(r, size, entry + 6, static_cast<uint64_t>(standin::intValue(kLib, (drive + ".1").c_str(), 0xFFL)), 1);
            putLE(r, size, entry + 7, static_cast<uint64_t>(standin::intValue(kLib, (drive + ".2").c_str(), 0xFFL)), 1);
        }
    }
    for (size_t i = 0; i < lds; ++i) {
        std::string ld = item(at(c, "lds"), i);
        size_t base = MR_CONFIG_HEADER_SIZE + arrays * MR_CONFIG_ARRAY_SIZE + i * MR_CONFIG_LD_SIZE;
        // The logical-drive records follow the arrays: target id at byte 0, then up to 16 name
        // bytes from byte 4, with no terminator beyond the zero fill.
        putLE(r, size, base, static_cast<uint64_t>(standin::intValue(kLib, at(ld, "target").c_str(), 0L)), 1);
        std::string name;
        if (standin::stringValue(kLib, at(ld, "name").c_str(), &name))
            for (size_t k = 0; k < name.size() && k < 16; ++k)
                putLE(r, size, base + 4 + k, static_cast<uint8_t>(name[k]), 1);
    }
    // The "config" patches go last, over the header and everything built from the arrays and
    // logical drives.
    patch(r, size, at(c, "config"));
    return config;
}

// ---- The prepared scenario ----

struct SsdFigures {
    uint64_t ratedEndurance = 0, powerOnHours = 0, bytesWritten = 0;
    uint32_t percent = 0, flags = 0;
};

// Keys that are missing read as 0, including the flags. A zero flags value means "not evaluated"
// to the callers.
SsdFigures ssdFiguresAt(const std::string &path)
{
    SsdFigures f;
    f.ratedEndurance = static_cast<uint64_t>(standin::intValue(kLib, at(path, "ratedEndurance").c_str(), 0LL));
    f.powerOnHours = static_cast<uint64_t>(standin::intValue(kLib, at(path, "powerOnHours").c_str(), 0LL));
    f.bytesWritten = static_cast<uint64_t>(standin::intValue(kLib, at(path, "bytesWritten").c_str(), 0LL));
    f.percent = static_cast<uint32_t>(standin::intValue(kLib, at(path, "percent").c_str(), 0L));
    f.flags = static_cast<uint32_t>(standin::intValue(kLib, at(path, "flags").c_str(), 0L));
    return f;
}

// Everything a drive's calls serve, made once per scenario. The record fields keep their firmware
// sizes.
struct Drive {
    bool hasId = false;
    long id = 0;
    Bytes info; // MR_PD_INFO with the drive's placement
    Bytes progress, identify, smart, ldsOfPd;
    long temperature = 0, rpm = 0, port = 0;
    SsdFigures ssd;
};

struct Page {
    bool valid = false; // the scenario lists patches for it
    Bytes bytes;        // as far as its patches reach
};

// An enclosure is also a device, so its MR_PD_INFO is served by raid_PhysicalDeviceGetInfo and by
// drive-info commands.
struct Enclosure {
    bool hasId = false;
    long id = 0;
    Bytes info;   // MR_PD_INFO
    Bytes status; // the status record, of its size
    std::map<uint8_t, Page> pages;
    long number = 0, chain = 0, processorNumber = 0, port = 0, state = 0;
    // Rows with fewer than four values are kept as placeholders, so row indices stay aligned with
    // sensor indices.
    std::vector<std::pair<bool, std::array<float, 4>>> thresholds; // rows of fewer than four values: false
    std::vector<double> temperatures;
};

struct LogicalDrive {
    bool hasTarget = false;
    long target = 0;
    Bytes info, progress, pdsInLd;
};

// seq keeps -1 when the scenario gives none. Such an event never reaches a reply, because
// requested start numbers are unsigned.
struct LogEvent {
    long long seq = -1;
    Bytes bytes;
};

struct Controller {
    std::string path; // "controllers.N": the key of what the stand-in keeps across scenarios
    bool hasId = false;
    long id = 0;
    long number = 0;
    Bytes info, sasConnectors, pdList, enclList, ldList, oobDefault, oobCurrent;
    std::map<uint32_t, Bytes> ops; // blocks the scenario patches, of their declared sizes
    // The size raid_ConfigReadSize reports and the header's size field. It can be smaller than
    // config.size().
    uint32_t configNeed = 0;
    Bytes config;
    long battery = 0;
    long newest = 0;
    std::vector<LogEvent> events;
    // Set when the scenario gives "statusPoll". poll is then copied out whole, and no queued
    // events are ever sent.
    bool rawPoll = false;
    Bytes poll; // the whole reply when raw, else the objects that follow the 3 header bytes
    // One bit per object present in poll, in bit order. It goes out in bytes 0-1 of each reply.
    uint16_t pollMap = 0;
    // Packed events in queue order. How many have already been sent is kept per controller path in
    // gPollEventsSent.
    std::vector<Bytes> pollEvents;
    std::vector<Drive> pds;
    // Built with emplace, so when two drives share an id, the first one answers every call by that
    // id.
    std::map<long, size_t> pdById;          // first drive of each id
    std::map<long, long> pdIdByLowByte;     // the first drive's id for each low byte of an id
    std::vector<Enclosure> enclosures;
    std::map<long, size_t> enclosureById;
    std::vector<LogicalDrive> lds;
    std::map<long, size_t> ldByTarget;
};

// Built from one "fail" entry. The same rule is rebuilt on each scenario change, but its counter
// lives in gRuleSeen under key.
struct Rule {
    std::string key; // "fail.<function>[/<variant>]": counts its calls across scenarios
    bool plain = false; // a bare result: every call fails
    int result = 0;
    bool oneController = false;
    long ctrlId = 0;
    // after: matching calls that pass before failures begin. times: how many calls then fail, with
    // -1 meaning no limit.
    long after = 0, times = -1;
};
// own: the rule named by the bare function name. variants: rules keyed by the text after '/', the
// opcode as "0x%08x".
struct FunctionRules {
    bool hasOwn = false;
    Rule own;
    std::map<std::string, Rule, std::less<>> variants;
};

struct TextValue {
    const char *text = nullptr; // kept until exit
    // Set when the scenario value is an integer. raid_GetBatteryState answers with it instead of
    // the text.
    bool isNumber = false;
    long number = 0;
};

// Never changed once built. Each call holds it through a shared_ptr, so a rebuild by another
// thread cannot free what the call is reading.
struct Prepared {
    unsigned long generation = ~0UL;
    bool quiet = false;
    std::vector<Controller> controllers;
    std::map<long, size_t> controllerById;
    // At most 64 ids, in scenario order. A controller without "id" is listed as 0 but cannot be
    // found by that id.
    std::vector<uint32_t> listed; // the controller list's ids
    std::map<std::string, FunctionRules, std::less<>> rules;
    std::map<std::string, std::map<std::string, TextValue, std::less<>>, std::less<>> texts;
    std::vector<std::pair<std::string, SsdFigures>> ssd;
    std::map<std::string, std::map<std::string, long, std::less<>>, std::less<>> enclosureTypes;
    long hddTempAvailable = 0;
    // The first drive or enclosure of a device id over all controllers: controller, element.
    std::map<long, std::pair<size_t, size_t>> pdAnywhere, enclosureAnywhere;
};

// Guards the heap maps below and gStatusPolls. prepare() also takes it to add texts while building
// a snapshot.
std::mutex gMutex;
std::map<std::string, unsigned long, std::less<>> *gCalls = new std::map<std::string, unsigned long, std::less<>>; // used until exit
// Keyed by Rule::key, so a rule's progress carries across scenario rebuilds. Only
// raidStandinResetCounters clears it.
std::map<std::string, long> *gRuleSeen = new std::map<std::string, long>; // calls per failure rule
// Elements of a std::set never move, so the c_str() of an inserted text stays valid, and equal
// texts share one entry.
std::set<std::string> *gTexts = new std::set<std::string>; // texts handed out stay valid until exit
// Enclosure status records handed out: their controller and enclosure.
std::map<const void *, std::pair<size_t, size_t>> *gStatusOwner = new std::map<const void *, std::pair<size_t, size_t>>;
// How many of a controller's pollEvents have been sent. It is kept across scenarios, keyed by
// controller path.
std::map<std::string, size_t> *gPollEventsSent = new std::map<std::string, size_t>; // per controller path
// Keyed by controller id. Once set, a record is returned for every non-default read, also after
// the scenario changes.
std::map<uint32_t, std::array<uint8_t, RAID_OOB_PARAMETER_SIZE>> *gOobSettings =
    new std::map<uint32_t, std::array<uint8_t, RAID_OOB_PARAMETER_SIZE>>; // written with raid_SetOOBParameter
// The total of status polls answered. raidStandinResetCounters does not reset it.
unsigned long gStatusPolls = 0;

// A bitmap object of the status poll: count byte, bitmap, then per set bit (ascending id) its
// bytes. Ids that do not fit into one object (at most 255 bytes) are left out.
Bytes bitmapObject(std::map<long, Bytes> items)
{
    // Example: items {3: 2 bytes, 10: 2 bytes}. top is 10, count = 10 / 8 + 1 = 2, and length = 2
    // + 2 + 4 = 8. The object is [8, 2, 0x08, 0x04, the bytes of 3, the bytes of 10]. When length
    // passes 255, the highest id is dropped and the length worked out again.
    for (;;) {
        long top = items.empty() ? -1 : items.rbegin()->first;
        size_t count = static_cast<size_t>(top / 8 + 1);
        size_t length = 2 + count;
        for (const auto &it : items)
            length += it.second.size();
        if (length <= 255 || items.empty()) {
            Bytes obj(1 + 1 + count, 0);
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

// The out-of-band status poll, laid out as the controller answers it: u16 object map, u8 event
// count, one object per set bit in bit order (u8 length counting itself, then its data), then the
// packed events. The objects come from the controller's current state.
constexpr int kObjEventLog = 0, kObjAdapter = 1, kObjPdInfo = 5, kObjLdInfo = 7;
constexpr uint8_t kPredictiveFailureFlag = 0x10;

// Fills pollMap and poll from the scenario, read again here. The objects are built per bit: event
// log (length 9, newest, newestOOB), adapter (length 5, u16 status, then a zero byte), drives, and
// logical drives.
void preparePoll(Controller &ctrl)
{
    const std::string &c = ctrl.path;
    std::vector<unsigned char> raw;
    if (standin::bytesValue(kLib, at(c, "statusPoll").c_str(), &raw)) {
        ctrl.rawPoll = true;
        ctrl.poll.assign(raw.begin(), raw.end());
        return;
    }
    std::vector<Bytes> objects(8);
    std::string log = at(c, "eventLog");
    long long newest = 0;
    if (standin::intValue(kLib, at(log, "newest").c_str(), &newest)) {
        // newestOOB defaults to newest when the scenario leaves it out.
        long long oob = standin::intValue(kLib, at(log, "newestOOB").c_str(), newest);
        Bytes obj(9, 0);
        obj[0] = 9;
        putLE(obj.data(), obj.size(), 1, static_cast<uint64_t>(newest), 4);
        putLE(obj.data(), obj.size(), 5, static_cast<uint64_t>(oob), 4);
        objects[kObjEventLog] = obj;
    }
    // The adapter object is always built, so bit 1 is set in every reply that is not raw.
    Bytes adapter(5, 0);
    adapter[0] = 5;
    putLE(adapter.data(), adapter.size(), 1, static_cast<uint64_t>(standin::intValue(kLib, at(c, "adapterStatus").c_str(), 0L)), 2);
    objects[kObjAdapter] = adapter;

    // Every listed element in order: of two with one id the later one is reported.
    std::map<long, Bytes> drives, lds;
    size_t n = standin::arrayLength(kLib, at(c, "pds").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string pd = item(at(c, "pds"), i);
        long id = standin::intValue(kLib, at(pd, "id").c_str(), -1L);
        if (id < 0 || id >= 8 * 253)
            continue;
        Bytes info = pdInfoOf(pd);
        // Any nonzero byte of the four-byte predictive-failure count sets flag 0x10 in the drive's
        // second byte. The first byte is the low byte of the firmware state.
        bool pf = (info[kPdInfoPredFail] | info[kPdInfoPredFail + 1] | info[kPdInfoPredFail + 2] | info[kPdInfoPredFail + 3]) != 0;
        drives[id] = {info[kPdInfoState], static_cast<uint8_t>(pf ? kPredictiveFailureFlag : 0)};
    }
    n = standin::arrayLength(kLib, at(c, "lds").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string ld = item(at(c, "lds"), i);
        Bytes info = ldInfoOf(ld);
        long target = standin::intValue(kLib, at(ld, "target").c_str(), -1L);
        if (target >= 0 && target < 256)
            lds[target] = {info[kLdInfoState], 0, 0};
    }
    if (!drives.empty())
        objects[kObjPdInfo] = bitmapObject(drives);
    if (!lds.empty())
        objects[kObjLdInfo] = bitmapObject(lds);
    // Objects are appended in ascending bit order, the order pollMap announces them in.
    for (int bit = 0; bit < 8; ++bit) {
        if (objects[bit].empty())
            continue;
        ctrl.pollMap = static_cast<uint16_t>(ctrl.pollMap | (1u << bit));
        ctrl.poll.insert(ctrl.poll.end(), objects[bit].begin(), objects[bit].end());
    }
    n = standin::arrayLength(kLib, at(c, "pollEvents").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::vector<unsigned char> bytes;
        standin::bytesValue(kLib, item(at(c, "pollEvents"), i).c_str(), &bytes);
        ctrl.pollEvents.emplace_back(bytes.begin(), bytes.end());
    }
}

Drive prepareDrive(const std::string &pd)
{
    Drive d;
    d.hasId = standin::intValue(kLib, at(pd, "id").c_str(), &d.id);
    d.info = pdInfoOf(pd);
    // The placement goes to MR_PD_INFO bytes 0 (id), 256 (enclosure) and 259 (slot), after
    // pdInfoOf's patches, so it wins over them. raid_PhysicalDriveGetEnclosureNumber reads bytes
    // 256-257.
    placeDrive(d.info.data(), d.info.size(), pd, 0, 256, 259);
    d.progress = patched(at(pd, "progress"), MR_PD_PROGRESS_SIZE);
    d.identify = patched(at(pd, "identify"), ATA_IDENTIFY_SIZE);
    d.smart = patched(at(pd, "smart"), RAID_SMART_SIZE);
    d.ldsOfPd = patched(at(pd, "ldsOfPd"), SL_LD_OF_PD_SIZE);
    d.temperature = standin::intValue(kLib, at(pd, "temperature").c_str(), 0L);
    d.rpm = standin::intValue(kLib, at(pd, "rpm").c_str(), 0L);
    d.port = standin::intValue(kLib, at(pd, "port").c_str(), 0L);
    d.ssd = ssdFiguresAt(at(pd, "ssd"));
    return d;
}

std::string pageKey(uint8_t page)
{
    char key[8];
    // Lower-case, two digits: page 7 gives "0x07".
    std::snprintf(key, sizeof key, "0x%02x", page);
    return key;
}

Enclosure prepareEnclosure(const std::string &en)
{
    Enclosure e;
    e.hasId = standin::intValue(kLib, at(en, "id").c_str(), &e.id);
    e.info = pdInfoOf(en);
    long size = standin::intValue(kLib, at(en, "statusSize").c_str(), 0L);
    // The status size is clamped to 2080-65536, so a missing or zero "statusSize" gives 2080.
    size = size < static_cast<long>(SL_ENCL_STATUS_SIZE) ? static_cast<long>(SL_ENCL_STATUS_SIZE) : size > 65536 ? 65536 : size;
    e.status = patched(at(en, "status"), static_cast<size_t>(size));
    for (const std::string &key : standin::keys(kLib, at(en, "pages").c_str())) {
        char *end = nullptr;
        unsigned long page = std::strtoul(key.c_str(), &end, 16);
        // Keys such as "7", "0x7" or "0x0A" do not re-format to the same text, so they are
        // ignored.
        if (page > 0xFF || pageKey(static_cast<uint8_t>(page)) != key)
            continue; // a page is named as the library's callers name it
        std::string path = at(en, "pages") + "." + key;
        Page &p = e.pages[static_cast<uint8_t>(page)];
        // A page listed with no patches still exists and serves 8192 zero bytes, but it is
        // reported as not valid.
        p.valid = standin::arrayLength(kLib, path.c_str()) > 0;
        p.bytes = patchedToEnd(path, RAID_DIAG_PAGE_SIZE);
    }
    e.number = standin::intValue(kLib, at(en, "number").c_str(), 0L);
    e.chain = standin::intValue(kLib, at(en, "chain").c_str(), 0L);
    e.processorNumber = standin::intValue(kLib, at(en, "processorNumber").c_str(), 0L);
    e.port = standin::intValue(kLib, at(en, "port").c_str(), 0L);
    e.state = standin::intValue(kLib, at(en, "state").c_str(), 0L);
    size_t n = standin::arrayLength(kLib, at(en, "thresholds").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string row = item(at(en, "thresholds"), i);
        std::pair<bool, std::array<float, 4>> r{standin::arrayLength(kLib, row.c_str()) >= 4, {}};
        for (size_t k = 0; r.first && k < 4; ++k)
            r.second[k] = static_cast<float>(numberAt(item(row, k), 0.0));
        e.thresholds.push_back(r);
    }
    n = standin::arrayLength(kLib, at(en, "temperatures").c_str());
    for (size_t i = 0; i < n; ++i)
        e.temperatures.push_back(numberAt(item(at(en, "temperatures"), i), 0.0));
    return e;
}

Controller prepareController(size_t index)
{
    Controller ctrl;
    const std::string c = item("controllers", index);
    ctrl.path = c;
    ctrl.hasId = standin::intValue(kLib, at(c, "id").c_str(), &ctrl.id);
    // Without "number", the controller's number is its position in the scenario's list.
    ctrl.number = standin::intValue(kLib, at(c, "number").c_str(), static_cast<long>(index));
    ctrl.info = patched(at(c, "info"), MR_CTRL_INFO_SIZE);
    ctrl.sasConnectors = patched(at(c, "sasConnectors"), MR_SAS_CONNECTORS_SIZE);
    ctrl.pdList = pdListOf(c);
    ctrl.enclList = enclListOf(c);
    ctrl.ldList = ldListOf(c);
    ctrl.oobDefault = patched(at(c, "oob.default"), RAID_OOB_PARAMETER_SIZE);
    ctrl.oobCurrent = patched(at(c, "oob.current"), RAID_OOB_PARAMETER_SIZE);
    // Only opcodes in kOperations are looked up under "ops", as lower-case "0x%08x" keys such as
    // "0x01020100". Any other key is ignored.
    for (const Operation &op : kOperations) {
        char key[16];
        std::snprintf(key, sizeof key, "0x%08x", op.opcode);
        std::string path = at(c, "ops") + "." + key;
        // Only blocks with at least one patch are stored. A missing block reads as zeros anyway.
        if (standin::arrayLength(kLib, path.c_str()) > 0)
            ctrl.ops[op.opcode] = patched(path, op.size);
    }
    size_t arrays = 0, lds = 0;
    ctrl.configNeed = configSizeOf(c, &arrays, &lds);
    ctrl.config = configOf(c, arrays, lds, ctrl.configNeed);
    ctrl.battery = standin::intValue(kLib, at(c, "battery").c_str(), 0L);
    std::string log = at(c, "eventLog");
    ctrl.newest = standin::intValue(kLib, at(log, "newest").c_str(), 0L);
    size_t n = standin::arrayLength(kLib, at(log, "events").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string e = item(at(log, "events"), i);
        LogEvent event;
        event.seq = standin::intValue(kLib, at(e, "seq").c_str(), -1LL);
        std::vector<unsigned char> bytes;
        standin::bytesValue(kLib, at(e, "hex").c_str(), &bytes);
        event.bytes.assign(bytes.begin(), bytes.end());
        ctrl.events.push_back(std::move(event));
    }
    // preparePoll reads the scenario itself, not ctrl.pds, so it runs before the drives are
    // prepared.
    preparePoll(ctrl);
    n = standin::arrayLength(kLib, at(c, "pds").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string pd = item(at(c, "pds"), i);
        ctrl.pds.push_back(prepareDrive(pd));
        const Drive &d = ctrl.pds.back();
        // emplace keeps the first drive of an id for lookups. In the status poll the later one
        // wins instead.
        if (d.hasId)
            ctrl.pdById.emplace(d.id, i);
        long id = d.hasId ? d.id : -1;
        // A drive without an id is filed under low byte 0xFF with id -1, which never matches a
        // drive.
        ctrl.pdIdByLowByte.emplace(id & 0xFF, id);
    }
    n = standin::arrayLength(kLib, at(c, "enclosures").c_str());
    for (size_t i = 0; i < n; ++i) {
        ctrl.enclosures.push_back(prepareEnclosure(item(at(c, "enclosures"), i)));
        if (ctrl.enclosures.back().hasId)
            ctrl.enclosureById.emplace(ctrl.enclosures.back().id, i);
    }
    n = standin::arrayLength(kLib, at(c, "lds").c_str());
    for (size_t i = 0; i < n; ++i) {
        std::string ld = item(at(c, "lds"), i);
        LogicalDrive l;
        l.hasTarget = standin::intValue(kLib, at(ld, "target").c_str(), &l.target);
        l.info = ldInfoOf(ld);
        l.progress = patched(at(ld, "progress"), MR_LD_PROGRESS_SIZE);
        l.pdsInLd = patched(at(ld, "pdsInLd"), SL_PD_IN_LD_SIZE);
        if (l.hasTarget)
            ctrl.ldByTarget.emplace(l.target, i);
        ctrl.lds.push_back(std::move(l));
    }
    return ctrl;
}

// The failure rule at "fail.<key>": a bare result, or {"result", "ctrlId", "after", "times"}.
bool prepareRule(const std::string &key, Rule *rule)
{
    std::string path = "fail." + key;
    rule->key = path;
    long result = 0;
    // A bare integer at the path makes a plain rule. Otherwise the entry must be an object with
    // "result", or no rule is made.
    if (standin::intValue(kLib, path.c_str(), &result)) {
        rule->plain = true;
        rule->result = static_cast<int>(result);
        return true;
    }
    if (!standin::intValue(kLib, at(path, "result").c_str(), &result))
        return false;
    rule->result = static_cast<int>(result);
    // With "ctrlId", the rule only applies to, and only counts, calls for that controller. "after"
    // defaults to 0, and "times" to -1, which means no limit.
    rule->oneController = standin::intValue(kLib, at(path, "ctrlId").c_str(), &rule->ctrlId);
    rule->after = standin::intValue(kLib, at(path, "after").c_str(), 0L);
    rule->times = standin::intValue(kLib, at(path, "times").c_str(), -1L);
    return true;
}

std::shared_ptr<const Prepared> prepare(unsigned long generation)
{
    auto p = std::make_shared<Prepared>();
    p->generation = generation;
    p->quiet = standin::intValue(kLib, "quiet", 0L) != 0;
    size_t n = standin::arrayLength(kLib, "controllers");
    for (size_t i = 0; i < n; ++i) {
        p->controllers.push_back(prepareController(i));
        const Controller &c = p->controllers.back();
        if (c.hasId)
            p->controllerById.emplace(c.id, i);
        // Controllers past the 64th are still served by id but are not in the controller list.
        if (i < 64)
            p->listed.push_back(c.hasId ? static_cast<uint32_t>(c.id) : 0);
        // These maps keep the first controller's element for an id shared by several controllers.
        for (size_t k = 0; k < c.pds.size(); ++k)
            if (c.pds[k].hasId)
                p->pdAnywhere.emplace(c.pds[k].id, std::make_pair(i, k));
        for (size_t k = 0; k < c.enclosures.size(); ++k)
            if (c.enclosures[k].hasId)
                p->enclosureAnywhere.emplace(c.enclosures[k].id, std::make_pair(i, k));
    }
    for (const std::string &key : standin::keys(kLib, "fail")) {
        Rule rule;
        if (!prepareRule(key, &rule))
            continue;
        size_t slash = key.find('/');
        // substr(0, npos) gives the whole key when there is no slash, so "name" and "name/variant"
        // both file under name.
        FunctionRules &f = p->rules[key.substr(0, slash)];
        if (slash == std::string::npos) {
            f.hasOwn = true;
            f.own = rule;
        } else {
            f.variants[key.substr(slash + 1)] = rule;
        }
    }
    for (const std::string &function : standin::keys(kLib, "texts")) {
        auto &texts = p->texts[function];
        for (const std::string &key : standin::keys(kLib, ("texts." + function).c_str())) {
            std::string path = "texts." + function + "." + key, text;
            TextValue v;
            if (standin::stringValue(kLib, path.c_str(), &text)) {
                // gTexts is shared with calls on other threads, so the insert happens under
                // gMutex.
                std::lock_guard<std::mutex> lock(gMutex);
                v.text = gTexts->insert(text).first->c_str();
            }
            // Integer values are also kept as numbers, for raid_GetBatteryState.
            v.isNumber = standin::intValue(kLib, path.c_str(), &v.number);
            texts[key] = v;
        }
    }
    n = standin::arrayLength(kLib, "ssd");
    for (size_t i = 0; i < n; ++i) {
        std::string product;
        // Entries without "product" are skipped. The order is kept, so raid_PhysicalSSDEvaluate
        // uses the first entry that matches.
        if (standin::stringValue(kLib, at(item("ssd", i), "product").c_str(), &product))
            p->ssd.emplace_back(product, ssdFiguresAt(item("ssd", i)));
    }
    for (const std::string &product : standin::keys(kLib, "enclosureTypes")) {
        auto &counts = p->enclosureTypes[product];
        std::string path = "enclosureTypes." + product;
        for (const std::string &key : standin::keys(kLib, path.c_str())) {
            long v = 0;
            if (standin::intValue(kLib, at(path, key.c_str()).c_str(), &v))
                counts[key] = v;
        }
    }
    p->hddTempAvailable = standin::intValue(kLib, "hddTempAvailable", 0L);
    return p;
}

// ---- Calls: answers from the prepared scenario ----

std::mutex gPreparedMutex;
// The current snapshot. The pointer is replaced under gPreparedMutex, while callers keep their own
// shared_ptr copy.
std::shared_ptr<const Prepared> *gPrepared = new std::shared_ptr<const Prepared>; // used until exit

// How often a quiet scenario is looked at: a look costs a system call, and a measured run makes
// thousands of calls a pass while its scenario stays as it is.
constexpr long kQuietLookMs = 100;

long nowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // Milliseconds on the monotonic clock, which wall-clock changes do not affect. Example: 5 s
    // plus 250000000 ns gives 5250.
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The prepared scenario, made again when the scenario changed: each call looks once (a quiet
// scenario's calls at most every kQuietLookMs).
std::shared_ptr<const Prepared> current()
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gPreparedMutex);
    // Shared by all threads, and only used under gPreparedMutex.
    static long lookedAt = 0;
    long now = nowMs();
    // A quiet snapshot is reused for 100 ms without asking for the generation. A change to a quiet
    // scenario therefore shows within 100 ms, not on the next call.
    if (*gPrepared && (*gPrepared)->quiet && now - lookedAt < kQuietLookMs)
        return *gPrepared;
    lookedAt = now;
    unsigned long generation = standin::generation(kLib);
    // prepare() runs with gPreparedMutex held, so other callers wait and then get the new snapshot
    // rather than an old one.
    if (!*gPrepared || (*gPrepared)->generation != generation)
        *gPrepared = prepare(generation);
    return *gPrepared;
}

// 0 or the rule's result; called with gMutex held.
int apply(const Rule &rule, long ctrlId)
{
    // A plain rule ignores the controller and the counter. Example with after 2 and times 1: calls
    // 0 and 1 pass, call 2 fails, and calls from 3 on pass again.
    if (rule.plain)
        return rule.result;
    // Calls for other controllers return before the counter, so they do not advance it.
    if (rule.oneController && rule.ctrlId != ctrlId)
        return 0;
    auto seenAt = gRuleSeen->find(rule.key);
    if (seenAt == gRuleSeen->end())
        seenAt = gRuleSeen->emplace(rule.key, 0).first;
    long seen = seenAt->second++;
    return seen >= rule.after && (rule.times < 0 || seen < rule.after + rule.times) ? rule.result : 0;
}

// Counts the call and applies the scenario's failure rule for the function, and for the
// function's variant (a controller command's opcode) when one is given.
int enter(const Prepared &p, const char *function, long ctrlId, const char *variant = nullptr)
{
    std::lock_guard<std::mutex> lock(gMutex);
    int result = 0;
    auto rules = p.rules.find(function);
    if (rules != p.rules.end()) {
        // The variant rule is consulted only when the function's own rule let the call pass, so
        // only such calls advance the variant's counter.
        if (rules->second.hasOwn)
            result = apply(rules->second.own, ctrlId);
        if (result == 0 && variant) {
            auto v = rules->second.variants.find(variant);
            if (v != rules->second.variants.end())
                result = apply(v->second, ctrlId);
        }
    }
    auto count = gCalls->find(function);
    if (count == gCalls->end())
        count = gCalls->emplace(function, 0).first;
    // Every call is counted by function name, including calls a rule fails.
    ++count->second;
    return result;
}

// Records the call (unless the scenario is quiet): args() gives its arguments' text.
template <typename Args> int leave(const Prepared &p, const char *function, Args args, int result)
{
    // args is a callable so the argument text is built only when it is recorded. The record reads
    // like "raid_ReadControllerInfoRaw ctrlId=0x10 -> 0".
    if (!p.quiet) {
        std::string a = args();
        standin::record(kLib, "%s %s-> %d", function, a.empty() ? "" : (a + " ").c_str(), result);
    }
    return result;
}

std::string hex(uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%x", v);
    return s;
}

// size bytes at buffer: the record, then zeros.
void copyRecord(void *buffer, size_t size, const Bytes &record)
{
    // A shorter record is padded with zeros up to size, and a longer one is cut at size.
    size_t n = std::min(size, record.size());
    if (n)
        std::memcpy(buffer, record.data(), n);
    if (size > n)
        std::memset(static_cast<uint8_t *>(buffer) + n, 0, size - n);
}

const Controller *controllerOf(const Prepared &p, uint32_t ctrlId)
{
    auto it = p.controllerById.find(static_cast<long>(ctrlId));
    return it == p.controllerById.end() ? nullptr : &p.controllers[it->second];
}

template <typename T> const T *elementOf(const std::vector<T> &list, const std::map<long, size_t> &byKey, long key)
{
    auto it = byKey.find(key);
    return it == byKey.end() ? nullptr : &list[it->second];
}

const Drive *driveOf(const Controller *c, long id) { return c ? elementOf(c->pds, c->pdById, id) : nullptr; }
const Enclosure *enclosureOf(const Controller *c, long id) { return c ? elementOf(c->enclosures, c->enclosureById, id) : nullptr; }
const LogicalDrive *logicalDriveOf(const Controller *c, long target) { return c ? elementOf(c->lds, c->ldByTarget, target) : nullptr; }

// One record of an element of a controller's list (drive, logical drive, enclosure): pick gives
// the record of the controller's element named key=value, NULL when there is none.
template <typename Pick>
int elementRecord(const Prepared &p, const char *function, uint32_t ctrlId, const char *key, long value, void *buffer,
                  Pick pick)
{
    // The checks run in this order: failure rule, NULL buffer, unknown controller, missing
    // element. The whole record is copied, so the buffer must hold the record's documented size.
    int rc = enter(p, function, ctrlId);
    if (rc == 0 && !buffer)
        rc = RAID_ERR_NULL_ARGUMENT;
    const Controller *c = controllerOf(p, ctrlId);
    if (rc == 0 && !c)
        rc = RAID_ERR_INVALID_CTRL;
    // pick runs only when c was found, so it always receives a real controller.
    const Bytes *record = rc == 0 ? pick(*c) : nullptr;
    if (rc == 0 && !record)
        rc = RAID_ERR_INVALID_DEVICE;
    if (rc == 0)
        copyRecord(buffer, record->size(), *record);
    return leave(p, function, [&] { return "ctrlId=" + hex(ctrlId) + " " + key + "=" + std::to_string(value); }, rc);
}

// A drive's record of the controller.
int driveRecord(const char *function, uint32_t ctrlId, long deviceId, void *buffer, const Bytes Drive::*field)
{
    // field names which of the drive's records to copy. The same lookup serves progress, identify
    // and SMART data.
    auto p = current();
    return elementRecord(*p, function, ctrlId, "id", deviceId, buffer, [&](const Controller &c) {
        const Drive *d = driveOf(&c, deviceId);
        return d ? &(d->*field) : nullptr;
    });
}

// A logical drive's record of the controller.
int logicalDriveRecord(const char *function, uint32_t ctrlId, long targetId, void *buffer, const Bytes LogicalDrive::*field)
{
    auto p = current();
    return elementRecord(*p, function, ctrlId, "target", targetId, buffer, [&](const Controller &c) {
        const LogicalDrive *ld = logicalDriveOf(&c, targetId);
        return ld ? &(ld->*field) : nullptr;
    });
}

const char *text(const Prepared &p, const char *function, const std::string &key)
{
    // Text calls are counted and may match a rule, but its result is ignored: they always return a
    // text and never write a call record.
    enter(p, function, -1);
    auto texts = p.texts.find(function);
    if (texts != p.texts.end()) {
        auto value = texts->second.find(key);
        // A value given only as a number, with no text, also falls back to "Unknown".
        if (value != texts->second.end() && value->second.text)
            return value->second.text;
    }
    return "Unknown";
}

// Called with gMutex held.
void countPoll(const Prepared &p)
{
    // Rewrites raid.polls with the running total on each non-quiet poll.
    ++gStatusPolls;
    if (p.quiet)
        return;
    FILE *f = std::fopen((standin::folder() + "/raid.polls").c_str(), "w");
    if (f) {
        std::fprintf(f, "%lu\n", gStatusPolls);
        std::fclose(f);
    }
}

// The status poll into r (size bytes, zeroed): the prepared objects, then the queued packed
// events ("pollEvents"), each sent in one reply only.
int statusPoll(const Prepared &p, const Controller &c, uint8_t *r, uint32_t size)
{
    NoCancel nc;
    // A raw reply is copied up to the buffer's size over the zeros serveOperation wrote. Queued
    // events are never sent with it.
    if (c.rawPoll) {
        std::memcpy(r, c.poll.data(), std::min<size_t>(c.poll.size(), size));
        std::lock_guard<std::mutex> lock(gMutex);
        countPoll(p);
        return 0;
    }
    // The objects start after the 3-byte header. The map and the event count are written once the
    // events are known.
    std::memcpy(r + 3, c.poll.data(), c.poll.size());
    size_t at = 3 + c.poll.size();
    std::lock_guard<std::mutex> lock(gMutex);
    auto sentAt = gPollEventsSent->find(c.path);
    if (sentAt == gPollEventsSent->end())
        sentAt = gPollEventsSent->emplace(c.path, 0).first;
    size_t &sent = sentAt->second;
    size_t queued = c.pollEvents.size();
    // A newer scenario may queue fewer events than were sent under the old one, so the sent count
    // is clamped to the queue's length.
    if (sent > queued)
        sent = queued;
    uint8_t events = 0;
    // At most 255 events go in one reply, the count being one byte, and only whole events that
    // fit. Example: with 40 object bytes, the first event starts at byte 43, and an event that
    // does not fit stays queued for the next poll.
    while (sent < queued && events < 255) {
        const Bytes &bytes = c.pollEvents[sent];
        if (at + bytes.size() > size)
            break;
        std::memcpy(r + at, bytes.data(), bytes.size());
        at += bytes.size();
        ++sent;
        ++events;
    }
    putLE(r, size, 0, c.pollMap, 2);
    r[2] = events;
    countPoll(p);
    return 0;
}

// Data block of opcode for the controller c into buffer (size bytes); 0 or a failure.
// mailbox: the command's mailbox, where the block depends on it (drive and logical-drive records).
int serveOperation(const Prepared &p, const Controller *c, uint32_t opcode, const uint8_t *mailbox, void *buffer,
                   uint32_t size)
{
    // The declared size comes from kOperations, or from the caller for kEventGet. An opcode found
    // in neither keeps 0 and fails as an invalid opcode.
    uint32_t declared = 0;
    for (const Operation &op : kOperations)
        if (op.opcode == opcode)
            declared = op.size;
    if (opcode == kEventGet)
        declared = size;
    // The order of checks decides the error reported: NULL buffer, then unknown controller, then
    // unknown opcode, then a short buffer.
    if (!buffer)
        return RAID_ERR_NULL_ARGUMENT;
    if (!c)
        return RAID_ERR_INVALID_CTRL;
    if (declared == 0)
        return RAID_ERR_INVALID_OPCODE;
    if (size < declared)
        return RAID_ERR_BUFFER_SIZE;
    // The whole caller buffer is zeroed, so bytes past the block read as 0.
    std::memset(buffer, 0, size);
    auto *out = static_cast<uint8_t *>(buffer);
    // With a mailbox, this opcode answers the MR_PD_INFO of the drive, or else the enclosure,
    // whose device id is in mailbox bytes 0-1. Without one, as from raid_ControllerGetOperation,
    // it falls through to the "ops" block.
    if (mailbox && opcode == 0x02020000) {
        long id = static_cast<long>(mailbox[0] | (mailbox[1] << 8));
        const Drive *drive = driveOf(c, id);
        const Enclosure *enclosure = drive ? nullptr : enclosureOf(c, id);
        if (!drive && !enclosure)
            return RAID_ERR_INVALID_DEVICE;
        copyRecord(buffer, MR_PD_INFO_SIZE, drive ? drive->info : enclosure->info);
        return 0;
    }
    // Mailbox byte 0 is the logical drive's target id.
    if (mailbox && opcode == 0x03020000) {
        const LogicalDrive *ld = logicalDriveOf(c, mailbox[0]);
        if (!ld)
            return RAID_ERR_INVALID_DEVICE;
        copyRecord(buffer, MR_LD_INFO_SIZE, ld->info);
        return 0;
    }
    if (opcode == kStatusPoll)
        return statusPoll(p, *c, out, size);
    // The controller's event log: {"newest": N, "events": [{"seq": S, "hex": "packed event"}]}.
    if (mailbox && (opcode == kEventInfo || opcode == kEventCount || opcode == kEventGet)) {
        // Mailbox word 0, little-endian, is the first event sequence number wanted.
        uint32_t from = mailbox[0] | mailbox[1] << 8 | mailbox[2] << 16 | static_cast<uint32_t>(mailbox[3]) << 24;
        if (opcode == kEventInfo) {
            putLE(out, size, 0, static_cast<uint64_t>(c->newest), 4);
            return 0;
        }
        // count covers every event with seq at or above from. For kEventGet it stops at the first
        // event that does not fit; events go in from byte 4. Example: from 8 with events 7, 8, 9
        // gives a count of 2.
        uint32_t count = 0;
        size_t used = 4;
        for (const LogEvent &e : c->events) {
            if (e.seq < static_cast<long long>(from))
                continue;
            if (opcode == kEventGet) {
                if (used + e.bytes.size() > size)
                    break;
                std::memcpy(out + used, e.bytes.data(), e.bytes.size());
                used += e.bytes.size();
            }
            ++count;
        }
        putLE(out, size, 0, count, 4);
        return 0;
    }
    // These two blocks come from the controller's prepared lists, so "ops" entries for these
    // opcodes are never used.
    if (opcode == 0x09010000) {
        copyRecord(buffer, MR_ENCL_LIST_SIZE, c->enclList);
        return 0;
    }
    if (opcode == 0x07030000) {
        copyRecord(buffer, declared, c->sasConnectors);
        return 0;
    }
    // Blocks that the scenario does not give read as zeros.
    auto block = c->ops.find(opcode);
    // Blocks the scenario does not give stay all zeros from the memset above.
    if (block != c->ops.end())
        copyRecord(buffer, declared, block->second);
    return 0;
}

uint32_t mailboxWord(const RAID_DCMD_REQUEST *request, int word)
{
    const uint8_t *m = request->mailbox + 4 * word;
    // Word 0, 1 or 2 of the 12-byte mailbox, little-endian.
    return m[0] | m[1] << 8 | m[2] << 16 | static_cast<uint32_t>(m[3]) << 24;
}

int passThrough(const char *function, uint32_t ctrlId, RAID_DCMD_REQUEST *request)
{
    auto p = current();
    // The opcode as "0x%08x", matching rule keys of the form "fail.<function>/0x01020100".
    char variant[16] = "";
    if (request)
        std::snprintf(variant, sizeof variant, "0x%08x", request->opcode);
    // A NULL request passes no variant, so only the function's own rule can fail it.
    int rc = enter(*p, function, ctrlId, request ? variant : nullptr);
    if (rc == 0 && !request)
        rc = RAID_ERR_NULL_ARGUMENT;
    if (rc == 0)
        rc = serveOperation(*p, controllerOf(*p, ctrlId), request->opcode, request->mailbox, request->data, request->size);
    return leave(*p, function,
                 [&] {
                     std::string frame;
                     if (request)
                         frame = " opcode=" + hex(request->opcode) + " size=" + std::to_string(request->size) +
                                 " direction=" + std::to_string(request->direction) +
                                 " mailbox=" + std::to_string(mailboxWord(request, 0)) + "," +
                                 std::to_string(mailboxWord(request, 1)) + "," + std::to_string(mailboxWord(request, 2));
                     return "ctrlId=" + hex(ctrlId) + frame;
                 },
                 rc);
}

// The drive or enclosure of any controller by device id (the first controller's that has it).
const Drive *driveAnywhere(const Prepared &p, long deviceId)
{
    auto it = p.pdAnywhere.find(deviceId);
    return it == p.pdAnywhere.end() ? nullptr : &p.controllers[it->second.first].pds[it->second.second];
}

const Enclosure *enclosureAnywhere(const Prepared &p, long deviceId)
{
    auto it = p.enclosureAnywhere.find(deviceId);
    return it == p.enclosureAnywhere.end() ? nullptr : &p.controllers[it->second.first].enclosures[it->second.second];
}

long deviceIdOf(const void *pdInfo)
{
    const auto *p = static_cast<const uint8_t *>(pdInfo);
    // The u16 at byte 0, little-endian. A NULL record gives -1, which no device has.
    return p ? static_cast<long>(p[0] | (p[1] << 8)) : -1;
}

// A number of the device whose MR_PD_INFO is given: of a drive (drives) or an enclosure.
int deviceNumber(const char *function, bool drives, const void *pdInfo, long Drive::*driveField, long Enclosure::*enclosureField)
{
    // drives picks the map to search, and only that map's field pointer is used. The result is -1
    // when a rule fails or the device is unknown; this number is also the recorded result.
    auto p = current();
    int rc = enter(*p, function, -1);
    long id = deviceIdOf(pdInfo);
    int n = -1;
    if (drives) {
        const Drive *d = driveAnywhere(*p, id);
        if (rc == 0 && d)
            n = static_cast<int>(d->*driveField);
    } else {
        const Enclosure *e = enclosureAnywhere(*p, id);
        if (rc == 0 && e)
            n = static_cast<int>(e->*enclosureField);
    }
    return leave(*p, function, [&] { return "id=" + std::to_string(id); }, n);
}

// The enclosure whose status record this is, in the current scenario; NULL when none.
const Enclosure *statusOwner(const Prepared &p, const void *status)
{
    // The record's stored indices are resolved in the current snapshot. They give NULL when they
    // fall outside its lists.
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gStatusOwner->find(status);
    if (it == gStatusOwner->end() || it->second.first >= p.controllers.size())
        return nullptr;
    const Controller &c = p.controllers[it->second.first];
    return it->second.second < c.enclosures.size() ? &c.enclosures[it->second.second] : nullptr;
}

const char *componentText(const char *function, const void *status, int idx)
{
    auto p = current();
    const Enclosure *owner = statusOwner(*p, status);
    // The text key is "<enclosure id>/<index>", such as "252/0". An unknown record gives
    // "-1/<index>".
    long id = owner && owner->hasId ? owner->id : -1;
    return text(*p, function, std::to_string(id) + "/" + std::to_string(idx));
}

// Returns 0 when a rule fails, the product is unknown, or the key is missing. A NULL product is
// looked up as "". No call record is written.
int enclosureCount(const char *function, const char *product, const char *key)
{
    auto p = current();
    if (enter(*p, function, -1) != 0)
        return 0;
    auto type = p->enclosureTypes.find(product ? product : "");
    if (type == p->enclosureTypes.end())
        return 0;
    auto count = type->second.find(key);
    return count == type->second.end() ? 0 : static_cast<int>(count->second);
}

// The figures into the outputs given; their flags.
uint32_t giveFigures(const SsdFigures &f, uint64_t *ratedEndurance, uint64_t *powerOnHours, uint64_t *bytesWritten,
                     uint32_t *percent)
{
    if (ratedEndurance)
        *ratedEndurance = f.ratedEndurance;
    if (powerOnHours)
        *powerOnHours = f.powerOnHours;
    if (bytesWritten)
        *bytesWritten = f.bytesWritten;
    if (percent)
        *percent = f.percent;
    return f.flags;
}

// A number of a drive of the controller, into *out; 0 or a failure.
int driveValue(const char *function, uint32_t ctrlId, uint16_t deviceId, long Drive::*field, long *out)
{
    // The controller and drive are looked up first. Their errors apply only when no rule failed
    // the call.
    auto p = current();
    int rc = enter(*p, function, ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    const Drive *pd = driveOf(c, deviceId);
    if (rc == 0)
        rc = !c ? RAID_ERR_INVALID_CTRL : !pd ? RAID_ERR_INVALID_DEVICE : 0;
    if (rc == 0)
        *out = pd->*field;
    return leave(*p, function, [&] { return "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(deviceId); }, rc);
}

int rotationalSpeed(const char *function, uint32_t ctrlId, uint16_t deviceId, uint32_t *rpm)
{
    long v = 0;
    // A NULL rpm fails before driveValue, so that call is neither counted nor recorded.
    int rc = rpm ? driveValue(function, ctrlId, deviceId, &Drive::rpm, &v) : RAID_ERR_NULL_ARGUMENT;
    if (rc == 0)
        *rpm = static_cast<uint32_t>(v);
    return rc;
}

// A controller's list or record of a fixed size into buffer.
int controllerRecord(const char *function, uint32_t ctrlId, void *buffer, const Bytes Controller::*record)
{
    auto p = current();
    int rc = enter(*p, function, ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : !c ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0)
        copyRecord(buffer, (c->*record).size(), c->*record);
    return leave(*p, function, [&] { return "ctrlId=" + hex(ctrlId); }, rc);
}

} // namespace

int raid_GetControllerList(SL_CTRL_LIST_T *list)
{
    auto p = current();
    int rc = enter(*p, "raid_GetControllerList", -1);
    if (rc == 0 && !list)
        rc = RAID_ERR_NULL_ARGUMENT;
    if (rc == 0) {
        // The list is zeroed first, so slots past the listed ids are 0.
        std::memset(list, 0, sizeof *list);
        list->count = static_cast<uint16_t>(p->listed.size());
        std::copy(p->listed.begin(), p->listed.end(), list->ctrlId);
    }
    return leave(*p, "raid_GetControllerList", [&] { return rc == 0 ? "count=" + std::to_string(list->count) : ""; }, rc);
}

int raid_GetControllerPDList(uint32_t ctrlId, void *buffer)
{
    return controllerRecord("raid_GetControllerPDList", ctrlId, buffer, &Controller::pdList);
}

int raid_LogicalDriveGetList(uint32_t ctrlId, void *buffer, uint32_t size)
{
    auto p = current();
    int rc = enter(*p, "raid_LogicalDriveGetList", ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    // The size is checked before the controller. Exactly 4104 bytes are copied; the rest of a
    // larger buffer is left as it was.
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT
             : size < MR_LD_LIST_SIZE ? RAID_ERR_BUFFER_SIZE
             : !c                     ? RAID_ERR_INVALID_CTRL
                                      : 0;
    if (rc == 0)
        copyRecord(buffer, MR_LD_LIST_SIZE, c->ldList);
    return leave(*p, "raid_LogicalDriveGetList", [&] { return "ctrlId=" + hex(ctrlId) + " size=" + std::to_string(size); }, rc);
}

int raid_GetEnclosureList(uint32_t ctrlId, void *buffer)
{
    return controllerRecord("raid_GetEnclosureList", ctrlId, buffer, &Controller::enclList);
}

int raid_GetSasConnectors(uint32_t ctrlId, void *buffer)
{
    return controllerRecord("raid_GetSasConnectors", ctrlId, buffer, &Controller::sasConnectors);
}

int raid_ConfigReadSize(uint32_t ctrlId, uint32_t *size)
{
    auto p = current();
    int rc = enter(*p, "raid_ConfigReadSize", ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    if (rc == 0)
        rc = !size ? RAID_ERR_NULL_ARGUMENT : !c ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0)
        *size = c->configNeed;
    return leave(*p, "raid_ConfigReadSize", [&] { return "ctrlId=" + hex(ctrlId); }, rc);
}

int raid_ConfigRead(uint32_t ctrlId, void *buffer, uint32_t size)
{
    auto p = current();
    int rc = enter(*p, "raid_ConfigRead", ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    uint32_t need = c ? c->configNeed : 0;
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : !c ? RAID_ERR_INVALID_CTRL : size < need ? RAID_ERR_BUFFER_SIZE : 0;
    if (rc == 0)
        copyRecord(buffer, size, c->config);
    return leave(*p, "raid_ConfigRead", [&] { return "ctrlId=" + hex(ctrlId) + " size=" + std::to_string(size); }, rc);
}

int raid_ReadControllerInfoRaw(uint32_t ctrlId, void *buffer)
{
    return controllerRecord("raid_ReadControllerInfoRaw", ctrlId, buffer, &Controller::info);
}

int raid_ControllerGetOperation(uint32_t ctrlId, uint32_t opcode, void *buffer, uint32_t size)
{
    auto p = current();
    char variant[16];
    std::snprintf(variant, sizeof variant, "0x%08x", opcode);
    int rc = enter(*p, "raid_ControllerGetOperation", ctrlId, variant);
    if (rc == 0)
        rc = serveOperation(*p, controllerOf(*p, ctrlId), opcode, nullptr, buffer, size);
    return leave(*p, "raid_ControllerGetOperation",
                 [&] { return "ctrlId=" + hex(ctrlId) + " opcode=" + hex(opcode) + " size=" + std::to_string(size); }, rc);
}

int raid_PhysicalDeviceGetInfo(uint32_t ctrlId, int16_t deviceId, void *buffer)
{
    // Enclosures are devices too: their MR_PD_INFO comes with the enclosure.
    auto p = current();
    return elementRecord(*p, "raid_PhysicalDeviceGetInfo", ctrlId, "id", deviceId, buffer, [&](const Controller &c) {
        const Drive *d = driveOf(&c, deviceId);
        const Enclosure *e = d ? nullptr : enclosureOf(&c, deviceId);
        // A drive is tried first, then an enclosure with the same device id on that controller.
        return d ? &d->info : e ? &e->info : nullptr;
    });
}

int raid_PhysicalDriveGetProgress(uint32_t ctrlId, uint16_t deviceId, void *buffer)
{
    return driveRecord("raid_PhysicalDriveGetProgress", ctrlId, deviceId, buffer, &Drive::progress);
}

int raid_FirePDSATAPassthru_Identify(uint32_t ctrlId, uint16_t deviceId, void *buffer)
{
    return driveRecord("raid_FirePDSATAPassthru_Identify", ctrlId, deviceId, buffer, &Drive::identify);
}

int raid_LogicalDriveGetInfo(uint32_t ctrlId, uint8_t targetId, void *buffer)
{
    return logicalDriveRecord("raid_LogicalDriveGetInfo", ctrlId, targetId, buffer, &LogicalDrive::info);
}

int raid_LogicalDriveGetProgress(uint32_t ctrlId, uint8_t targetId, void *buffer)
{
    return logicalDriveRecord("raid_LogicalDriveGetProgress", ctrlId, targetId, buffer, &LogicalDrive::progress);
}

int raid_ControllerGetBatteryStatus(uint32_t ctrlId, int *status)
{
    auto p = current();
    int rc = enter(*p, "raid_ControllerGetBatteryStatus", ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    if (rc == 0)
        rc = !status ? RAID_ERR_NULL_ARGUMENT : !c ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0)
        *status = static_cast<int>(c->battery);
    return leave(*p, "raid_ControllerGetBatteryStatus", [&] { return "ctrlId=" + hex(ctrlId); }, rc);
}

int raid_GetEnclosureStatusFunc(uint32_t ctrlId, uint16_t deviceId, void **status)
{
    auto p = current();
    int rc = enter(*p, "raid_GetEnclosureStatusFunc", ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    const Enclosure *e = enclosureOf(c, deviceId);
    if (rc == 0)
        rc = !status ? RAID_ERR_NULL_ARGUMENT : !c ? RAID_ERR_INVALID_CTRL : !e ? RAID_ERR_INVALID_DEVICE : 0;
    if (rc == 0) {
        // Handed over to the caller, who releases it: the library's way.
        void *record = std::malloc(e->status.size());
        if (!record) {
            rc = RAID_ERR_BUFFER_SIZE;
        } else {
            std::memcpy(record, e->status.data(), e->status.size());
            *status = record;
            // The controller and enclosure indices are taken by pointer difference into this
            // snapshot. Later status calls use them to find the enclosure.
            std::lock_guard<std::mutex> lock(gMutex);
            (*gStatusOwner)[record] = {static_cast<size_t>(c - p->controllers.data()),
                                       static_cast<size_t>(e - c->enclosures.data())};
        }
    }
    return leave(*p, "raid_GetEnclosureStatusFunc", [&] { return "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(deviceId); }, rc);
}

// Each function looks its decimal value up in its own "texts" table: raid_GetLogicalDriveState(3)
// reads texts.raid_GetLogicalDriveState."3".
#define RAID_TEXT_CALL(function, type, key)                                                                            \
    const char *function(type value) { return text(*current(), #function, std::to_string(key)); }
RAID_TEXT_CALL(raid_GetEnclosureTypeString, int, value)
RAID_TEXT_CALL(raid_GetLogicalDriveState, uint8_t, value)
RAID_TEXT_CALL(raid_GetLogicalDriveAccessPolicy, uint8_t, value)
RAID_TEXT_CALL(raid_GetLogicalDriveCacheIoPolicy, uint8_t, value)
RAID_TEXT_CALL(raid_GetLogicalDriveCacheReadPolicy, uint8_t, value)
RAID_TEXT_CALL(raid_GetLogicalDriveCacheWritePolicy, uint8_t, value)
RAID_TEXT_CALL(raid_GetLogicalDriveDefaultCacheWritePolicy, uint8_t, value)
RAID_TEXT_CALL(raid_GetPhysicalDriveCachePolicy, uint8_t, value)
RAID_TEXT_CALL(raid_GetStripeSize, uint8_t, value)
RAID_TEXT_CALL(raid_GetBatteryType, uint8_t, value)
RAID_TEXT_CALL(raid_GetBatteryAutoLearnMode, uint8_t, value)
RAID_TEXT_CALL(raid_GetPatrolReadState, uint8_t, value)
RAID_TEXT_CALL(raid_GetPCIVendorName, uint16_t, value)
RAID_TEXT_CALL(raid_GetDeviceInterfaceType, uint8_t, value)
RAID_TEXT_CALL(raid_GetHddPowerState, uint8_t, value)
#undef RAID_TEXT_CALL

const char *raid_GetRaidLevel(uint8_t primaryLevel, uint8_t spanDepth, uint8_t drivesPerSpan)
{
    // The key joins the three values: level 5, span depth 2 and 3 drives per span give "5/2/3".
    return text(*current(), __func__,
                std::to_string(primaryLevel) + "/" + std::to_string(spanDepth) + "/" + std::to_string(drivesPerSpan));
}

int raid_GetBatteryState(uint32_t firmwareStatus)
{
    auto p = current();
    // Returns -1 when a rule fails, and 0 when there is no table or the value is not an integer.
    if (enter(*p, __func__, -1) != 0)
        return -1;
    auto texts = p->texts.find(__func__);
    if (texts == p->texts.end())
        return 0;
    auto value = texts->second.find(std::to_string(firmwareStatus));
    return value != texts->second.end() && value->second.isNumber ? static_cast<int>(value->second.number) : 0;
}

int raid_GetControllerNumber(uint32_t ctrlId)
{
    auto p = current();
    int rc = enter(*p, __func__, ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    // Returns -1 for a failing rule or an unknown controller. No call record is written.
    if (rc != 0 || !c)
        return -1;
    return static_cast<int>(c->number);
}

const char *raid_GetErrorStatus(int result)
{
    enter(*current(), __func__, -1);
    // These names are fixed and do not use the scenario's texts.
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

int raid_FirePDSATAPassthru_Smart(uint32_t ctrlId, uint16_t deviceId, void *buffer)
{
    return driveRecord("raid_FirePDSATAPassthru_Smart", ctrlId, deviceId, buffer, &Drive::smart);
}

uint32_t raid_PhysicalSSDEvaluate(const void *smart, const char *, const char *product, uint64_t *ratedEndurance,
                                  uint64_t *powerOnHours, uint64_t *bytesWritten, uint32_t *percent)
{
    auto p = current();
    int rc = enter(*p, __func__, -1);
    uint32_t flags = 0;
    // The vendor is ignored and the product must match exactly. When nothing matches, or smart is
    // NULL, or a rule fails, the result is 0 flags and no output is written.
    if (rc == 0 && smart && product) {
        for (const auto &entry : p->ssd) {
            if (entry.first == product) {
                flags = giveFigures(entry.second, ratedEndurance, powerOnHours, bytesWritten, percent);
                break;
            }
        }
    }
    leave(*p, __func__, [&] { return std::string("product=") + (product ? product : "(null)"); }, static_cast<int>(flags));
    return flags;
}

uint32_t raid_FirePDSASPassthru_Smart(uint32_t ctrlId, uint16_t deviceId, const char *, const char *,
                                      uint64_t *ratedEndurance, uint64_t *powerOnHours, uint64_t *bytesWritten,
                                      uint32_t *percent, int)
{
    auto p = current();
    int rc = enter(*p, __func__, ctrlId);
    const Drive *pd = rc != 0 ? nullptr : driveOf(controllerOf(*p, ctrlId), deviceId);
    // The figures come from the drive's own "ssd" entry. The vendor, product and evaluate
    // arguments are ignored.
    uint32_t flags = pd ? giveFigures(pd->ssd, ratedEndurance, powerOnHours, bytesWritten, percent) : 0;
    leave(*p, __func__, [&] { return "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(deviceId); }, static_cast<int>(flags));
    return flags;
}

int raid_PhysicalGetDriveTemperature(uint32_t ctrlId, uint16_t deviceId)
{
    long t = 0;
    // Returns 0 on any failure.
    return driveValue(__func__, ctrlId, deviceId, &Drive::temperature, &t) == 0 ? static_cast<int>(t) : 0;
}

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
    // If the device id names a drive on any controller, the drive's port is returned; otherwise
    // the enclosure's.
    bool drive = driveAnywhere(*current(), deviceIdOf(pdInfo)) != nullptr;
    return deviceNumber(__func__, drive, pdInfo, &Drive::port, &Enclosure::port);
}

int raid_PhysicalDriveGetEnclosureNumber(const void *pdInfo, const void *, const void *, const void *)
{
    auto p = current();
    int rc = enter(*p, __func__, -1);
    const auto *r = static_cast<const uint8_t *>(pdInfo);
    // Only bytes 256-257 are read, the id of the drive's enclosure. The other three records are
    // ignored.
    long enclosure = r ? static_cast<long>(r[256] | (r[257] << 8)) : -1;
    const Enclosure *e = enclosureAnywhere(*p, enclosure);
    int n = rc != 0 || !e ? -1 : static_cast<int>(e->number);
    return leave(*p, __func__, [&] { return "enclosure=" + std::to_string(enclosure); }, n);
}

int raid_IsDiagnosticPageValid(uint32_t ctrlId, uint16_t enclDevId, uint8_t page)
{
    auto p = current();
    int rc = enter(*p, __func__, ctrlId);
    const Enclosure *e = enclosureOf(controllerOf(*p, ctrlId), enclDevId);
    auto found = e ? e->pages.find(page) : std::map<uint8_t, Page>::const_iterator{};
    // Returns 1 only when no rule failed, the enclosure exists, and the page has patches.
    int valid = rc == 0 && e && found != e->pages.end() && found->second.valid;
    return leave(*p, __func__,
                 [&] { return "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(enclDevId) + " page=" + pageKey(page); }, valid);
}

int raid_ReceiveDiagnosticResults(uint32_t ctrlId, uint16_t enclDevId, uint8_t page, void *buffer, uint32_t size)
{
    auto p = current();
    int rc = enter(*p, __func__, ctrlId);
    const Enclosure *e = enclosureOf(controllerOf(*p, ctrlId), enclDevId);
    if (rc == 0)
        rc = !buffer ? RAID_ERR_NULL_ARGUMENT : !e ? RAID_ERR_INVALID_DEVICE : size < RAID_DIAG_PAGE_SIZE ? RAID_ERR_BUFFER_SIZE : 0;
    if (rc == 0) {
        auto found = e->pages.find(page);
        static const Bytes kNone;
        copyRecord(buffer, size, found == e->pages.end() ? kNone : found->second.bytes);
    }
    return leave(*p, __func__,
                 [&] { return "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(enclDevId) + " page=" + pageKey(page); }, rc);
}

const uint8_t *raid_SkipQuillDescriptors(const uint8_t *descriptor, uint32_t count)
{
    enter(*current(), __func__, -1);
    const uint8_t *p = descriptor;
    // The loop runs count + 1 times: the overall descriptor, then count element descriptors.
    // Example: length fields 4 and 2 with count 1 advance 8 + 6 = 14 bytes.
    for (uint32_t i = 0; p && i <= count; ++i)
        p += 4 + ((p[2] << 8) | p[3]);
    return p;
}

void raid_swapBytes(const void *source, void *target, uint32_t n)
{
    enter(*current(), __func__, -1);
    if (!source || !target)
        return;
    const auto *s = static_cast<const uint8_t *>(source);
    auto *t = static_cast<uint8_t *>(target);
    uint16_t probe = 1;
    // A run-time test for a little-endian host.
    bool little = *reinterpret_cast<uint8_t *>(&probe) == 1;
    // Example on a little-endian host: 00 00 01 2C becomes 2C 01 00 00, which reads as 300 as a
    // u32.
    for (uint32_t i = 0; i < n; ++i)
        t[i] = little ? s[n - 1 - i] : s[i];
}

// These read the product's counts from "enclosureTypes", under the keys sum, emm, fan, psu and
// temp.
int QMVRAID_GetEnclSumCompCount(const char *product) { return enclosureCount(__func__, product, "sum"); }
int QMVRAID_GetEnclEmmCount(const char *product) { return enclosureCount(__func__, product, "emm"); }
int QMVRAID_GetEnclFanCount(const char *product) { return enclosureCount(__func__, product, "fan"); }
int QMVRAID_GetEnclPsuCount(const char *product) { return enclosureCount(__func__, product, "psu"); }
int QMVRAID_GetEnclTempSensorCount(const char *product) { return enclosureCount(__func__, product, "temp"); }

int raid_EnclosureGetEnclosureNumber(const void *enclPdInfo, const void *, const void *, const void *)
{
    // The enclosure is found by the device id at byte 0 of its MR_PD_INFO. The other records are
    // ignored.
    return deviceNumber(__func__, false, enclPdInfo, nullptr, &Enclosure::number);
}

int raid_EnclosureGetChainNumber(const void *enclPdInfo, const void *, const void *, const void *)
{
    return deviceNumber(__func__, false, enclPdInfo, nullptr, &Enclosure::chain);
}

int raid_ProcessorGetEnclosureNumber(const void *enclPdInfo, const void *, const void *, const void *)
{
    return deviceNumber(__func__, false, enclPdInfo, nullptr, &Enclosure::processorNumber);
}

float raid_GetEnclosureTemperature(const void *status, int sensorIdx)
{
    auto p = current();
    enter(*p, __func__, -1);
    const Enclosure *owner = statusOwner(*p, status);
    // Returns 0 for an unknown record or a sensor index outside "temperatures". No call record is
    // written.
    if (!owner || sensorIdx < 0 || static_cast<size_t>(sensorIdx) >= owner->temperatures.size())
        return 0.0f;
    return static_cast<float>(owner->temperatures[static_cast<size_t>(sensorIdx)]);
}

int raid_GetEnclosureTemperatureThreshold(uint32_t ctrlId, uint16_t enclDevId, uint8_t sensorIdx, const void *status,
                                          void *record)
{
    auto p = current();
    int rc = enter(*p, __func__, ctrlId);
    const Enclosure *e = enclosureOf(controllerOf(*p, ctrlId), enclDevId);
    const std::pair<bool, std::array<float, 4>> *row =
        e && sensorIdx < e->thresholds.size() && e->thresholds[sensorIdx].first ? &e->thresholds[sensorIdx] : nullptr;
    if (rc == 0)
        rc = !record || !status ? RAID_ERR_NULL_ARGUMENT : !e || !row ? RAID_ERR_INVALID_DEVICE : 0;
    if (rc == 0)
        std::memcpy(static_cast<uint8_t *>(record) + 16, row->second.data(), 4 * sizeof(float));
    return leave(*p, __func__,
                 [&] { return "ctrlId=" + hex(ctrlId) + " id=" + std::to_string(enclDevId) + " sensor=" + std::to_string(sensorIdx); },
                 rc);
}

int raid_GetEnclosureStatus(const void *status)
{
    auto p = current();
    int rc = enter(*p, __func__, -1);
    const Enclosure *owner = statusOwner(*p, status);
    // Returns 3, an unknown value, when a rule fails or the record was not handed out.
    return rc != 0 || !owner ? 3 : static_cast<int>(owner->state);
}

const char *raid_GetEnclosureTempStatusString(const void *status, int sensorIdx) { return componentText(__func__, status, sensorIdx); }
const char *raid_GetEnclosurePowerSupplyStatusString(const void *status, int psIdx) { return componentText(__func__, status, psIdx); }
const char *raid_GetEnclosureFanSpeedString(const void *status, int fanIdx) { return componentText(__func__, status, fanIdx); }
const char *raid_GetEnclosureFanStatusString(const void *status, int fanIdx) { return componentText(__func__, status, fanIdx); }
const char *raid_GetEnclosureFanLocation(int model, const void *, int fanIdx)
{
    // The key uses the model and fan index, such as "5/0". The status record is not looked at.
    return text(*current(), __func__, std::to_string(model) + "/" + std::to_string(fanIdx));
}

int raid_SendDCMDPassThru(uint32_t ctrlId, RAID_DCMD_REQUEST *request)
{
    return passThrough(__func__, ctrlId, request);
}

int QMVRAID_SendDCMDPassThru_Ex(uint32_t ctrlId, RAID_DCMD_REQUEST *request, uint8_t)
{
    // The extra byte argument is ignored.
    return passThrough(__func__, ctrlId, request);
}

int QMVRAID_DirectLibCommand(uint32_t ctrlId, RAID_DIRECT_COMMAND *command)
{
    auto p = current();
    // The frame is recorded before any check, as a line separate from the call's result record.
    if (command && !p->quiet)
        standin::record(kLib, "QMVRAID_DirectLibCommand frame type=%u command=%u ctrlId=%s target=%u size=%u", command->type,
                        command->command, hex(command->ctrlId).c_str(), command->target, command->size);
    if (!command) {
        enter(*p, __func__, ctrlId);
        return leave(*p, __func__, [&] { return "ctrlId=" + hex(ctrlId); }, RAID_ERR_NULL_ARGUMENT);
    }
    // A size below the result's size skips this branch and ends as an invalid opcode.
    if (command->type == 3 && command->command == RAID_DIRECT_PDS_OF_LD && command->size >= SL_PD_IN_LD_SIZE) {
        return elementRecord(*p, __func__, ctrlId, "target", command->target, command->buffer, [&](const Controller &c) {
            const LogicalDrive *ld = logicalDriveOf(&c, command->target);
            return ld ? &ld->pdsInLd : nullptr;
        });
    }
    if (command->type == 3 && command->command == RAID_DIRECT_LDS_OF_PD && command->size >= SL_LD_OF_PD_SIZE) {
        // Drives are named by the low byte of their device id.
        const Controller *c = controllerOf(*p, ctrlId);
        long id = -1;
        if (c) {
            auto found = c->pdIdByLowByte.find(command->target);
            if (found != c->pdIdByLowByte.end())
                id = found->second;
        }
        return elementRecord(*p, __func__, ctrlId, "id", id, command->buffer, [&](const Controller &ctrl) {
            const Drive *d = driveOf(&ctrl, id);
            return d ? &d->ldsOfPd : nullptr;
        });
    }
    // Every other command is counted but answered as an invalid opcode. A matching rule's result
    // is ignored.
    enter(*p, __func__, ctrlId);
    return leave(*p, __func__, [&] { return "ctrlId=" + hex(ctrlId) + " command=" + std::to_string(command->command); },
                 RAID_ERR_INVALID_OPCODE);
}

int raid_GetOOBParameter(uint32_t ctrlId, void *record, int defaults)
{
    auto p = current();
    int rc = enter(*p, __func__, ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    if (rc == 0)
        rc = !record ? RAID_ERR_NULL_ARGUMENT : !c ? RAID_ERR_INVALID_CTRL : 0;
    if (rc == 0) {
        bool set = false;
        // Default reads always come from "oob.default". Other reads prefer a record written by
        // raid_SetOOBParameter, then "oob.current".
        if (!defaults) {
            std::lock_guard<std::mutex> lock(gMutex);
            auto it = gOobSettings->find(ctrlId);
            if (it != gOobSettings->end()) {
                std::memcpy(record, it->second.data(), RAID_OOB_PARAMETER_SIZE);
                set = true;
            }
        }
        if (!set)
            copyRecord(record, RAID_OOB_PARAMETER_SIZE, defaults ? c->oobDefault : c->oobCurrent);
    }
    return leave(*p, __func__, [&] { return "ctrlId=" + hex(ctrlId) + " defaults=" + std::to_string(defaults); }, rc);
}

int raid_SetOOBParameter(uint32_t ctrlId, const void *record)
{
    auto p = current();
    int rc = enter(*p, __func__, ctrlId);
    const Controller *c = controllerOf(*p, ctrlId);
    if (rc == 0)
        rc = !record ? RAID_ERR_NULL_ARGUMENT : !c ? RAID_ERR_INVALID_CTRL : 0;
    std::array<uint8_t, RAID_OOB_PARAMETER_SIZE> bytes{};
    // The record is copied before the result is known, so the call record shows its bytes even
    // when the call fails. It is stored only on success.
    if (record)
        std::memcpy(bytes.data(), record, bytes.size());
    if (rc == 0) {
        std::lock_guard<std::mutex> lock(gMutex);
        (*gOobSettings)[ctrlId] = bytes;
    }
    return leave(*p, __func__,
                 [&] {
                     std::string shown;
                     for (size_t i = 0; record && i < bytes.size(); ++i) {
                         char two[4];
                         std::snprintf(two, sizeof two, "%02x", bytes[i]);
                         shown += two;
                     }
                     return "ctrlId=" + hex(ctrlId) + " record=" + shown;
                 },
                 rc);
}

uint32_t QMVRAID_EvaluateHDDTempAvailable(void)
{
    auto p = current();
    int rc = enter(*p, __func__, -1);
    // Returns 0 when a rule fails, otherwise the scenario's "hddTempAvailable".
    auto v = rc != 0 ? 0u : static_cast<uint32_t>(p->hddTempAvailable);
    leave(*p, __func__, [] { return std::string(); }, static_cast<int>(v));
    return v;
}

namespace {

// Element children of node named name (direct children only, or the whole subtree), in document order.
void collect(XmlNode *node, const char *name, bool deep, std::vector<XmlNode *> *out)
{
    // Elements match by localName, so a prefixed "x:Adapter" counts as Adapter. A deep search also
    // descends into elements that matched.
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
    // The slot after the RAID_INTERNAL_LIST_SLOTS element slots holds the count.
    return static_cast<long>(reinterpret_cast<intptr_t>(list[RAID_INTERNAL_LIST_SLOTS]));
}

// The heap list of the elements named name below node; NULL for a missing node or a failure.
XmlNode **internalList(const char *function, const std::string &args, XmlNode *node, const char *name, bool deep)
{
    auto p = current();
    int rc = enter(*p, function, -1);
    if (rc == 0 && !node)
        rc = RAID_ERR_NULL_ARGUMENT;
    XmlNode **list = nullptr;
    if (rc == 0) {
        std::vector<XmlNode *> found;
        collect(node, name, deep, &found);
        // Only the first RAID_INTERNAL_LIST_SLOTS matches are kept.
        if (found.size() > RAID_INTERNAL_LIST_SLOTS)
            found.resize(RAID_INTERNAL_LIST_SLOTS);
        // calloc leaves the unused slots NULL, so a list with fewer matches is NULL-terminated. An
        // allocation failure is reported as a buffer-size error, and NULL is returned.
        list = static_cast<XmlNode **>(std::calloc(RAID_INTERNAL_LIST_SLOTS + 1, sizeof *list));
        if (!list) {
            rc = RAID_ERR_BUFFER_SIZE;
        } else {
            std::copy(found.begin(), found.end(), list);
            list[RAID_INTERNAL_LIST_SLOTS] = reinterpret_cast<XmlNode *>(static_cast<intptr_t>(found.size()));
        }
    }
    leave(*p, function, [&] { return args + (list ? " count=" + std::to_string(listCount(list)) : ""); }, rc);
    return list;
}

XmlNode *controllerAt(XmlNode *const *ctrlList, int ctrlIdx)
{
    // A NULL list or an index outside 0 to count - 1 gives NULL, which internalList turns into an
    // argument error and a NULL result.
    return ctrlList && ctrlIdx >= 0 && ctrlIdx < listCount(ctrlList) ? ctrlList[ctrlIdx] : nullptr;
}

} // namespace

XmlNode **raidInternal_getCtrlList(XmlNode *system)
{
    // Only the direct Adapter children of the System element are listed.
    return internalList(__func__, "", system, "Adapter", false);
}

XmlNode **raidInternal_getPdList(XmlNode *const *ctrlList, int ctrlIdx)
{
    // Drives are searched in the controller's whole subtree, in document order.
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
    // A NULL name is looked up as "", which matches no counted function.
    auto it = gCalls->find(function ? function : "");
    return it == gCalls->end() ? 0 : it->second;
}

void raidStandinResetCounters(void)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // Clears the call counts and the rules' progress. The poll total, sent poll events, OOB
    // settings and handed-out texts stay.
    gCalls->clear();
    gRuleSeen->clear();
}
