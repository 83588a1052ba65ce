/*
 * Emulates the BMC application helper library for tests: each call reads its answers from the
 * "appHelper" scenario through standin lookups and logs its arguments with standin::record. Three
 * pieces of state outlive a call: the session handle counter, the notification cursor
 * gNotificationsTaken (which appHelperStandinResetNotifications rewinds), and the SDR records.
 * sdrFindNextLpSensor hands those records out and takes one back as previous to continue a walk.
 * PIC handles are list positions offset by kPicHandleBase, so etcPICread takes the value that
 * etcPICreserveRelease returned.
 */
#include "qmv_appHelper.h"
#include "standin.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

uint32_t qmv_getSystemStatusSemVal(void)
{
    return static_cast<uint32_t>(standin::intValue("appHelper", "hostState", 0L));
}

int configSpaceRead(int flags, uint16_t valueId, uint8_t objectId, void *buffer, int length)
{
    standin::record("appHelper", "configSpaceRead flags=%d valueId=0x%x objectId=%d length=%d", flags, valueId,
                    objectId, length);
    if (!buffer || length <= 0)
        return 0;
    char key[48];
    // valueId 0x1aa0 with objectId 0 gives the key "config.0x1aa0/0"; a number is looked for
    // before a string.
    std::snprintf(key, sizeof key, "config.0x%x/%u", valueId, objectId);
    long long number = 0;
    std::string text;
    if (standin::intValue("appHelper", key, &number)) {
        // Little-endian, as many bytes as asked for.
        auto *out = static_cast<unsigned char *>(buffer);
        // For example, 0x1234 read into 4 bytes gives 34 12 00 00; any bytes past the eighth are
        // 0.
        for (int i = 0; i < length; ++i)
            out[i] = i < 8 ? static_cast<unsigned char>(static_cast<unsigned long long>(number) >> (8 * i)) : 0;
        return 1;
    }
    if (standin::stringValue("appHelper", key, &text)) {
        // The buffer is zero-filled first, so a shorter string comes back NUL-terminated; a string
        // of length bytes or more is cut and left unterminated.
        std::memset(buffer, 0, static_cast<size_t>(length));
        std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(length)));
        return 1;
    }
    return 0;
}

namespace {

constexpr const char *kLib = "appHelper";
constexpr int kPicHandleBase = 100;

std::string hexOf(const uint8_t *p, int n)
{
    // A negative length is printed as no bytes.
    return standin::hexText(p, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string pic(long i)
{
    return "pics." + std::to_string(i);
}

} // namespace

int ipmiCreateLocalSession(IpmiLocalSession *session, int flags)
{
    // Handles start at 1 and rise across all sessions of the process; concurrent creates get
    // distinct handles.
    static std::atomic<int> next{1};
    // "session": false in the scenario makes every create fail without touching the record.
    bool ok = session && standin::intValue(kLib, "session", 1L) != 0;
    if (ok)
        session->handle = next++;
    standin::record(kLib, "ipmiCreateLocalSession flags=%d -> %d", flags, ok ? session->handle : 0);
    return ok ? 1 : 0;
}

int ipmiCloseLocalSession(IpmiLocalSession *session)
{
    standin::record(kLib, "ipmiCloseLocalSession session=%d", session ? session->handle : 0);
    return 0;
}

int ipmiSendCmd(int channel, uint8_t netFnLun, uint8_t cmd, int requestLength, const uint8_t *request,
                int *responseLength, uint8_t *response)
{
    int room = responseLength ? *responseLength : 0;
    std::string line = "ipmiSendCmd channel=" + std::to_string(channel) + " netFnLun=0x" + hexOf(&netFnLun, 1) +
                       " cmd=0x" + hexOf(&cmd, 1) + " request=" + hexOf(request, requestLength) +
                       " room=" + std::to_string(room);
    // The request is logged even when sending fails.
    if (!responseLength || !response || standin::intValue(kLib, "ipmiSendFails", 0L) != 0) {
        standin::record(kLib, "%s -> 0", line.c_str());
        return 0;
    }
    std::vector<unsigned char> sent(request, request + (request && requestLength > 0 ? requestLength : 0));
    // With no matching entry, the reply is the single completion code C1h.
    std::vector<unsigned char> reply = {0xC1};
    size_t n = standin::arrayLength(kLib, "ipmi");
    for (size_t i = 0; i < n; ++i) {
        std::string e = "ipmi." + std::to_string(i);
        std::vector<unsigned char> want;
        // An entry missing netFnLun or cmd reads as -1, which no u8 equals, so it never matches.
        // The request bytes are compared only when the entry lists them, and the first match wins.
        if (standin::intValue(kLib, (e + ".netFnLun").c_str(), -1L) != netFnLun ||
            standin::intValue(kLib, (e + ".cmd").c_str(), -1L) != cmd ||
            (standin::bytesValue(kLib, (e + ".request").c_str(), &want) && want != sent))
            continue;
        standin::bytesValue(kLib, (e + ".response").c_str(), &reply);
        break;
    }
    // The reply is cut to the caller's room, with a negative room counting as 0: response "00 80
    // 28 00 01 03" with room 4 yields 00 80 28 00 and length 4.
    int length = std::min(static_cast<int>(reply.size()), std::max(room, 0));
    std::memcpy(response, reply.data(), static_cast<size_t>(length));
    *responseLength = length;
    standin::record(kLib, "%s -> response=%s", line.c_str(), hexOf(response, length).c_str());
    return 1;
}

int etcPICversionInfo(IpmiLocalSession *session, uint16_t index, uint8_t *info)
{
    long count = static_cast<long>(standin::arrayLength(kLib, "pics"));
    int rc;
    if (!session || !info) {
        rc = -1;
    } else if (standin::intValue(kLib, "picListFail.at", -1L) == index) {
        rc = static_cast<int>(standin::intValue(kLib, "picListFail.result", -1L));
    } else if (index >= count) {
        rc = -2;
    } else {
        std::memset(info, 0, ETC_PIC_VERSION_INFO_SIZE);
        long address = standin::intValue(kLib, (pic(index) + ".address").c_str(), 0L);
        // Address 4660 (0x1234) puts 0x12 in byte 7 and 0x34 in byte 8.
        info[7] = static_cast<uint8_t>(address >> 8);
        info[8] = static_cast<uint8_t>(address);
        std::string name;
        standin::stringValue(kLib, (pic(index) + ".name").c_str(), &name);
        // At most 54 name bytes fit, and the memset leaves a NUL after any shorter name.
        std::memcpy(info + 10, name.data(), std::min<size_t>(name.size(), ETC_PIC_VERSION_INFO_SIZE - 10));
        // With two PICs, index 0 returns 1 and index 1 returns 0xFFFF.
        rc = index + 1 < count ? index + 1 : 0xFFFF;
    }
    standin::record(kLib, "etcPICversionInfo index=%u -> %d", index, rc);
    return rc;
}

int etcPICreserveRelease(IpmiLocalSession *session, int address, int reserve)
{
    int rc = -1;
    long count = static_cast<long>(standin::arrayLength(kLib, "pics"));
    // The handle is kPicHandleBase plus the PIC's list position, and if two PICs share an address
    // the later one wins. Without a session nothing is found and the result stays -1.
    for (long i = 0; session && i < count; ++i)
        if (standin::intValue(kLib, (pic(i) + ".address").c_str(), -1L) == address)
            rc = kPicHandleBase + static_cast<int>(i);
    // "picReserve" replaces the handle only when a PIC was found, so it can inject a failure but
    // cannot make an unknown address succeed.
    if (reserve && rc >= 0)
        rc = static_cast<int>(standin::intValue(kLib, "picReserve", static_cast<long>(rc)));
    // Release always reports 0, whatever the address.
    if (!reserve)
        rc = 0;
    standin::record(kLib, "etcPICreserveRelease address=0x%x reserve=%d -> %d", address, reserve, rc);
    return rc;
}

int etcPICread(IpmiLocalSession *session, int handle, int offset, uint8_t *buffer, int length)
{
    std::string base = pic(handle - kPicHandleBase);
    int rc = 0;
    std::vector<unsigned char> memory;
    if (session && buffer && length > 0 && offset >= 0 && handle >= kPicHandleBase &&
        handle - kPicHandleBase < static_cast<long>(standin::arrayLength(kLib, "pics"))) {
        standin::bytesValue(kLib, (base + ".memory").c_str(), &memory);
        // A "short" entry for this offset caps the count: "short": {"19": 2} makes a read at
        // offset 19 return 2 bytes whatever length was asked. The count is then clamped to
        // 0..length.
        rc = static_cast<int>(standin::intValue(kLib, (base + ".short." + std::to_string(offset)).c_str(),
                                                static_cast<long>(length)));
        rc = std::max(0, std::min(rc, length));
        for (int i = 0; i < rc; ++i) {
            size_t at = static_cast<size_t>(offset + i);
            // Bytes past the end of the scenario memory read as 0.
            buffer[i] = at < memory.size() ? memory[at] : 0;
        }
    }
    standin::record(kLib, "etcPICread handle=%d offset=%d length=%d -> %d", handle, offset, length, rc);
    return rc;
}

namespace {

std::atomic<size_t> gNotificationsTaken{0};

int registration(const char *name, uint16_t valueId, int key)
{
    int rc = 0;
    // Any listed id makes both registration and unregistration give -1.
    size_t n = standin::arrayLength(kLib, "csvRegisterFails");
    for (size_t i = 0; i < n; ++i)
        if (standin::intValue(kLib, ("csvRegisterFails." + std::to_string(i)).c_str(), -1L) == valueId)
            rc = -1;
    standin::record(kLib, "%s valueId=0x%x key=%d -> %d", name, valueId, key, rc);
    return rc;
}

} // namespace

int csvNotifyRegister(uint16_t valueId, int key)
{
    return registration("csvNotifyRegister", valueId, key);
}

int csvNotifyUnregister(uint16_t valueId, int key)
{
    return registration("csvNotifyUnregister", valueId, key);
}

void appHelperStandinResetNotifications(void)
{
    gNotificationsTaken = 0;
}

int csvNotifyRecv(int flags, uint16_t *valueId, uint8_t *objectId, int options, int key)
{
    for (;;) {
        standin::ScenarioWatch watch;
        size_t taken = gNotificationsTaken.load();
        if (taken < standin::arrayLength(kLib, "notifications")) {
            // Losing the compare-exchange means another receiver claimed this entry. Retrying with
            // a fresh look gives each concurrent caller a distinct entry.
            if (!gNotificationsTaken.compare_exchange_strong(taken, taken + 1))
                continue;
            std::string e = "notifications." + std::to_string(taken);
            long error = 0;
            // An entry with "errno" is an error entry: {"errno": 4} returns -1 with errno 4, and
            // that entry is used up.
            if (standin::intValue(kLib, (e + ".errno").c_str(), &error)) {
                standin::record(kLib, "csvNotifyRecv flags=%d options=%d key=%d -> -1 errno=%ld", flags, options, key,
                                error);
                errno = static_cast<int>(error);
                return -1;
            }
            long id = standin::intValue(kLib, (e + ".valueId").c_str(), 0L);
            long object = standin::intValue(kLib, (e + ".objectId").c_str(), 0L);
            // Null out-pointers are skipped, and the ids are cut to 16 and 8 bits.
            if (valueId)
                *valueId = static_cast<uint16_t>(id);
            if (objectId)
                *objectId = static_cast<uint8_t>(object);
            standin::record(kLib, "csvNotifyRecv flags=%d options=%d key=%d -> 1 valueId=0x%lx objectId=%ld", flags,
                            options, key, id, object);
            return 1;
        }
        // The wait: a cancellation point, with no stand-in lock held.
        watch.wait();
    }
}

int eventWriteSelEntry(int first, uint8_t sensorType, uint8_t sensorNumber, uint8_t eventType, uint8_t data1,
                       uint8_t data2, uint8_t data3)
{
    if (standin::intValue(kLib, "selWriteFails", 0L) != 0)
        return -1;
    char line[64];
    // Only the low byte of first is written, so 0x102 is logged as 02.
    std::snprintf(line, sizeof line, "%02X %02X %02X %02X %02X %02X %02X\n", static_cast<unsigned>(first) & 0xFF,
                  sensorType, sensorNumber, eventType, data1, data2, data3);
    std::string path = standin::folder() + "/sel";
    // The file is opened for append, so entries accumulate across calls; if it cannot be opened
    // the call gives -1.
    FILE *f = std::fopen(path.c_str(), "a");
    if (!f)
        return -1;
    std::fputs(line, f);
    std::fclose(f);
    return 0;
}

// The SDR walk: a record stands for the scenario entry at its index. Records live as long as the
// process (a walk never outlives the scenario it started on in the tests).
struct SdrSensorRecord {
    // Position in the scenario "sdr" list; sdrFindNextLpSensor continues the walk from index + 1.
    long index;
    uint8_t number, lun, type, entity, instance;
    std::string description;
};

namespace {

std::vector<std::unique_ptr<SdrSensorRecord>> &sdrRecords()
{
    static std::vector<std::unique_ptr<SdrSensorRecord>> records;
    return records;
}

SdrSensorRecord *sdrRecord(long i)
{
    // Serializes concurrent walks that append to the shared record list.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    // Each call makes a new record owned by sdrRecords. A returned pointer therefore stays valid
    // for the life of the process, even when the same entry is found again.
    auto *r = new SdrSensorRecord{};
    std::string e = "sdr." + std::to_string(i);
    r->index = i;
    r->number = static_cast<uint8_t>(standin::intValue(kLib, (e + ".number").c_str(), 0L));
    r->lun = static_cast<uint8_t>(standin::intValue(kLib, (e + ".lun").c_str(), 0L));
    r->type = static_cast<uint8_t>(standin::intValue(kLib, (e + ".type").c_str(), 0L));
    r->entity = static_cast<uint8_t>(standin::intValue(kLib, (e + ".entity").c_str(), 0L));
    r->instance = static_cast<uint8_t>(standin::intValue(kLib, (e + ".instance").c_str(), 0L));
    standin::stringValue(kLib, (e + ".description").c_str(), &r->description);
    sdrRecords().emplace_back(r);
    return r;
}

} // namespace

int SdrCache_Lock(void)
{
    standin::record(kLib, "SdrCache_Lock");
    return 0;
}

int SdrCache_Unlock(void)
{
    standin::record(kLib, "SdrCache_Unlock");
    return 0;
}

const SdrSensorRecord *sdrFindNextLpSensor(const SdrSensorRecord *previous, uint8_t sensorType)
{
    long n = static_cast<long>(standin::arrayLength(kLib, "sdr"));
    for (long i = previous ? previous->index + 1 : 0; i < n; ++i) {
        std::string e = "sdr." + std::to_string(i) + ".type";
        // An entry without "type" reads as 0, so a walk for sensorType 0 also finds those entries.
        if (standin::intValue(kLib, e.c_str(), 0L) == sensorType)
            return sdrRecord(i);
    }
    return nullptr;
}

// Each getter returns 0 for a NULL record.
uint8_t sdrGetSensorEntityId(const SdrSensorRecord *sensor) { return sensor ? sensor->entity : 0; }
uint8_t sdrGetSensorEntityInstance(const SdrSensorRecord *sensor) { return sensor ? sensor->instance : 0; }
uint8_t sdrGetSensorNumber(const SdrSensorRecord *sensor) { return sensor ? sensor->number : 0; }
uint8_t sdrGetSensorOwnerLun(const SdrSensorRecord *sensor) { return sensor ? sensor->lun : 0; }

int sdrGetSdrDescriptionString(const SdrSensorRecord *sensor, char *buffer, int length)
{
    if (!sensor || !buffer || length <= 0)
        return 0;
    // One byte is kept for the NUL: "PCIeSSD1" into length 5 gives "PCIe" and returns 4, and
    // length 1 gives an empty string.
    int n = std::min(static_cast<int>(sensor->description.size()), length - 1);
    std::memcpy(buffer, sensor->description.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}
