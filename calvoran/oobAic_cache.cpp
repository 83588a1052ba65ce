// NVMe add-in-card cache: discovery over the SDR, the OEM information read, the cache's build and
// release, its value readers and its part of the storage tree.
#include "oobAic_cache.h"
#include "Calvoran_MainWorker.h"
#include "oobMR_params.h"
#include "rst_log.h"
#include "rst_tree.h"
#include "tova_access.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Constants for the discovery walk and the OEM request; queryNvme sends the enterprise number and
// the sub-function first, and expects the enterprise number echoed back after the completion code.
constexpr uint8_t kSensorTypeDriveSlot = 0x0D;
constexpr uint8_t kEntityDiskBay = 4;
constexpr uint8_t kOemNetFn = 0xB8;
constexpr uint8_t kOemCmd = 0xF5;
constexpr uint8_t kNvmeSubFunction = 0x8D;
constexpr uint8_t kEnterprise[3] = {0x80, 0x28, 0x00};
constexpr int kReplyRoom = 255;
// Aic_getInfo reads bytes up to reply[48], so any reply shorter than 49 bytes is rejected before
// any field is read.
constexpr int kInfoReplyLength = 49; // completion code through byte 48

// Sends the NVMe information request for the sensor; the reply length, or -1 when the call
// fails or the reply does not start with success and our enterprise number.
int queryNvme(IpmiLocalSession *session, u32 sensor, uint8_t *reply)
{
    // Request layout: three enterprise bytes, the sub-function, three zero bytes, then the low and
    // high bytes of the sensor value. With Calvoran_getNvmeCount's encoding, the high byte is the
    // owner LUN.
    const uint8_t request[9] = {kEnterprise[0], kEnterprise[1], kEnterprise[2], kNvmeSubFunction, 0, 0, 0,
                                static_cast<uint8_t>(sensor & 0xFF), static_cast<uint8_t>((sensor >> 8) & 0xFF)};
    // The length goes in as the room of the reply buffer and comes back as the reply length. A
    // reported length above that room is rejected below.
    int length = kReplyRoom;
    // Without a session the command goes out on channel 0.
    int channel = session ? session->handle : 0;
    if (ipmiSendCmd(channel, kOemNetFn, kOemCmd, sizeof request, request, &length, reply) != 1)
        return -1;
    if (length < 4 || length > kReplyRoom || reply[0] != 0 || std::memcmp(reply + 1, kEnterprise, 3) != 0)
        return -1;
    return length;
}

// Tolerates null, so partly built caches can be released slot by slot.
void release(void *p)
{
    if (p)
        traced_free(p);
}

template <typename T> T *allocRecords(size_t n)
{
    // A count of zero still requests one element, so traced_calloc is never asked for zero bytes.
    // The memory comes back zeroed, so unset pointers and fields start as null or zero.
    return static_cast<T *>(traced_calloc(n ? n : 1, sizeof(T)));
}

// Both records of a card, or false when the cache has none for it.
bool cardRecords(int ctrlIdx, AicCtrlInfo **ctrl, t_CalvoranNvmeInfo **info)
{
    AicCache *cache = oobAicCache;
    if (!cache || !cache->ctrlInfo || !cache->nvmeInfo || ctrlIdx < 0 || ctrlIdx >= cache->ctrlCount)
        return false;
    *ctrl = cache->ctrlInfo[ctrlIdx];
    *info = cache->nvmeInfo[ctrlIdx];
    // A card whose slot was left null by a partial build or by freeoobAicCacheEntry reads as "no
    // records".
    return *ctrl && *info;
}

// The readers' common start: empties the text, zeroes the value and finds the card's records.
int startReader(int ctrlIdx, std::string *text, int *value, AicCtrlInfo **ctrl, t_CalvoranNvmeInfo **info)
{
    // The text is emptied even when value is null, so a caller never sees a previous answer.
    if (text)
        text->clear();
    if (!value || !text)
        return kReaderNotAvailable;
    *value = 0;
    // kReaderValue here only means "go on"; the reader still returns kReaderNotAvailable for ids
    // it does not know.
    return cardRecords(ctrlIdx, ctrl, info) ? kReaderValue : kReaderNotLoaded;
}

// The serial number: the characters of the field up to its first blank (at most all 20).
std::string serialWord(const t_CalvoranNvmeInfo &info)
{
    // Stops at the first blank or NUL. For example, "S3X9AB  ..." yields "S3X9AB". A field with
    // neither yields all 20 characters.
    size_t n = 0;
    while (n < sizeof info.serial && info.serial[n] != ' ' && info.serial[n] != '\0')
        ++n;
    return std::string(info.serial, n);
}

std::string productText(const t_CalvoranNvmeInfo &info)
{
    // strnlen bounds the scan to the 16 bytes, so a field with no NUL gives exactly 16 characters.
    return std::string(info.product, strnlen(info.product, sizeof info.product));
}

std::string vendorText(uint16_t vendorId)
{
    // Only these two ids get a name. Any other id becomes hex text such as "0x1234", which the
    // name comparisons in oobAic_getCtrlInfo never match.
    if (vendorId == 0x144D)
        return "SAMSUNG";
    if (vendorId == 0x8086)
        return "INTEL";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", vendorId);
    return buffer;
}

// Flag bits of the information record.
constexpr u8 kFlagNotFunctional = 1u << 2;
constexpr u8 kFlagSpare = 1u << 3;
constexpr u8 kFlagTemperature = 1u << 4;
constexpr u8 kFlagReliability = 1u << 5;
constexpr u8 kFlagReadOnly = 1u << 6;
constexpr u8 kFlagBackup = 1u << 7;
// A failed bit outranks any warning bit in statusText. For example, flags with both kFlagSpare and
// kFlagReadOnly give "Failed".
constexpr u8 kFlagsFailed = kFlagNotFunctional | kFlagTemperature | kFlagReadOnly;
constexpr u8 kFlagsWarning = kFlagSpare | kFlagReliability | kFlagBackup;

// The caller chooses the warning word and, through its first letter, the healthy word. "Warning"
// falls back to "OK" and "Offline" to "Available".
const char *statusText(u8 flags, const char *warning)
{
    if (flags & kFlagsFailed)
        return "Failed";
    if (flags & kFlagsWarning)
        return warning;
    return warning[0] == 'W' ? "OK" : "Available";
}

struct FixedText {
    int paramId;
    const char *text;
};
// Ids with a fixed text answer. Both tables are searched before the switch in oobAic_getCtrlInfo,
// so an id listed here never reaches a switch case.
constexpr FixedText kCtrlTexts[] = {{0, "OOB"}, {1, "Direct"}, {4, "PCIe"}, {12, "Intern"}, {17, "NVMe"}, {77, "PCIe"}};
// These strings are turned into the int value with atoi, not returned as text.
constexpr FixedText kCtrlNumbers[] = {{69, "1"}, {70, "0"}, {78, "1"}, {79, "0"}};

struct FlagRow {
    int paramId;
    u8 bit;
};
// Each drive id reports one flag bit as "True" or "False".
constexpr FlagRow kDriveFlags[] = {{21, kFlagNotFunctional}, {22, kFlagSpare},    {23, kFlagTemperature},
                                   {24, kFlagReliability},   {25, kFlagReadOnly}, {26, kFlagBackup}};

// The decimal number starting at the first digit of the product name; -1 when there is none.
long slotNumber(const t_CalvoranNvmeInfo &info)
{
    std::string product = productText(info);
    // Starts at the first digit anywhere in the name. For example, "DRV07A" gives 7.
    size_t at = product.find_first_of("0123456789");
    if (at == std::string::npos)
        return -1;
    long n = 0;
    // Accumulation stops once n reaches 100000000, so the result stays below 1000000000 and the
    // int cast in oobAic_getPDInfo cannot overflow.
    for (size_t i = at; i < product.size() && std::isdigit(static_cast<unsigned char>(product[i])) && n < 100000000; ++i)
        n = n * 10 + (product[i] - '0');
    return n;
}

} // namespace

int Calvoran_getNvmeCount(int *count, u32 sensors[], u32 entityIds[], u32 entityInstances[])
{
    // Null arrays give 12. A failed session gives 0 with the count untouched.
    if (!count || !sensors || !entityIds || !entityInstances)
        return 12;
    // *count is not reset here, so the caller must start it at zero. Found cards are appended
    // after any existing entries.
    IpmiLocalSession session;
    std::memset(&session, 0, sizeof session);
    if (ipmiCreateLocalSession(&session, 60) == 0)
        return 0;
    // The SDR cache stays locked for the whole walk, including the OEM query per sensor, and is
    // unlocked before the session closes.
    SdrCache_Lock();
    for (const SdrSensorRecord *sensor = sdrFindNextLpSensor(nullptr, kSensorTypeDriveSlot); sensor;
         sensor = sdrFindNextLpSensor(sensor, kSensorTypeDriveSlot)) {
        if (*count >= kAicMaxCards) {
            rstTrace("Calvoran_getNvmeCount(): more than %d drive slots, the rest is not scanned\n", kAicMaxCards);
            break;
        }
        char description[17] = {};
        // At most 16 characters are copied. The terminator is set explicitly so strstr stays
        // within the buffer.
        sdrGetSdrDescriptionString(sensor, description, 16);
        description[16] = '\0';
        u8 entity = sdrGetSensorEntityId(sensor);
        // Only disk-bay sensors whose description contains "PCIeSSD" are candidates.
        if (entity != kEntityDiskBay || !std::strstr(description, "PCIeSSD"))
            continue;
        // Sensor number in bits 0-7 and owner LUN in bits 8-15. queryNvme sends these back as its
        // last two request bytes.
        u32 number = sdrGetSensorNumber(sensor) | (static_cast<u32>(sdrGetSensorOwnerLun(sensor)) << 8);
        uint8_t reply[kReplyRoom];
        // A sensor that does not answer the OEM query is not counted as a card.
        if (queryNvme(&session, number, reply) < 0)
            continue;
        sensors[*count] = number;
        entityIds[*count] = entity;
        entityInstances[*count] = sdrGetSensorEntityInstance(sensor);
        ++*count;
    }
    SdrCache_Unlock();
    ipmiCloseLocalSession(&session);
    return 0;
}

int Aic_getInfo(IpmiLocalSession *session, u32 sensor, t_CalvoranNvmeInfo *info)
{
    if (!info)
        return -1;
    uint8_t reply[kReplyRoom];
    int length = queryNvme(session, sensor, reply);
    // A failed or short reply leaves info untouched, because the record is only zeroed after this
    // check.
    if (length < kInfoReplyLength)
        return -1;
    std::memset(info, 0, sizeof *info);
    // Bytes 4-7 form a little-endian value and bytes 8-9 the vendor id.
    info->usedPercent = static_cast<u32>(reply[4]) | static_cast<u32>(reply[5]) << 8 | static_cast<u32>(reply[6]) << 16 |
                        static_cast<u32>(reply[7]) << 24;
    info->vendorId = static_cast<uint16_t>(reply[8] | reply[9] << 8);
    u8 flags = 0;
    // The bits are inverted: a clear bit 5 of byte 46 marks the card not functional.
    if (!(reply[46] & 0x20))
        flags |= kFlagNotFunctional;
    const u8 warnings[] = {kFlagSpare, kFlagTemperature, kFlagReliability, kFlagReadOnly, kFlagBackup};
    // A clear bit in byte 47 raises the matching flag. For example, 0x1D (bit 1 clear) sets only
    // kFlagTemperature.
    for (int bit = 0; bit < 5; ++bit)
        if (!(reply[47] & (1u << bit)))
            flags |= warnings[bit];
    info->flags = flags;
    info->temperature = reply[48];
    // Serial from bytes 10-29 and product from bytes 30-45. The reserved and productEnd fields
    // stay zero from the memset.
    std::memcpy(info->serial, reply + 10, sizeof info->serial);
    std::memcpy(info->product, reply + 30, sizeof info->product);
    return 0;
}

void freeoobAicCacheEntry(AicCache *cache, int ctrlIdx)
{
    if (!cache || ctrlIdx < 0 || ctrlIdx >= cache->ctrlCount)
        return;
    // Both slots are nulled after release, so readers and later frees see the card as having no
    // records.
    if (cache->nvmeInfo) {
        release(cache->nvmeInfo[ctrlIdx]);
        cache->nvmeInfo[ctrlIdx] = nullptr;
    }
    if (cache->ctrlInfo) {
        release(cache->ctrlInfo[ctrlIdx]);
        cache->ctrlInfo[ctrlIdx] = nullptr;
    }
}

void freeoobAicCache(AicCache *cache)
{
    if (!cache)
        return;
    // Entries go first, then the two arrays, then the cache. The global pointer is not cleared
    // here; callers reassign it.
    writeLog("freeoobAicCache()\t called.");
    for (int i = 0; i < cache->ctrlCount; ++i)
        freeoobAicCacheEntry(cache, i);
    release(cache->nvmeInfo);
    release(cache->ctrlInfo);
    release(cache);
}

int oobAicCacheChanged(AicCache *)
{
    return 0;
}

// Returns 0 on success, 1 when no card is found, -1 when allocation fails, or a failing discovery
// or read result.
int createCache_AicCtrlInfo(RST_UpdateControl *ctl)
{
    if (!ctl)
        return 1;
    int count = 0;
    std::vector<u32> sensors(kAicMaxCards), entityIds(kAicMaxCards), entityInstances(kAicMaxCards);
    int result = Calvoran_getNvmeCount(&count, sensors.data(), entityIds.data(), entityInstances.data());
    if (result != 0)
        return result;
    // No card clears aicRefresh, and buildoobAicCache then returns nullptr without locking until
    // aicRefresh is set again.
    if (count == 0) {
        ctl->aicRefresh = 0;
        return 1;
    }
    ctl->aicRefresh = 1;
    // The cache is rebuilt when it is absent, when the card count changed, or on a full update.
    // Otherwise the existing records are reused and only re-read.
    if (!oobAicCache || oobAicCache->ctrlCount != count || ctl->updateAll) {
        freeoobAicCache(oobAicCache);
        oobAicCache = allocRecords<AicCache>(1);
        if (!oobAicCache)
            return -1;
        oobAicCache->ctrlCount = count;
        oobAicCache->ctrlInfo = allocRecords<AicCtrlInfo *>(static_cast<size_t>(count));
        oobAicCache->nvmeInfo = allocRecords<t_CalvoranNvmeInfo *>(static_cast<size_t>(count));
        // On allocation failure the partly built cache stays in oobAicCache. buildoobAicCache
        // frees it because of the nonzero result.
        if (!oobAicCache->ctrlInfo || !oobAicCache->nvmeInfo)
            return -1;
        for (int i = 0; i < count; ++i) {
            auto *ctrl = allocRecords<AicCtrlInfo>(1);
            auto *info = allocRecords<t_CalvoranNvmeInfo>(1);
            oobAicCache->ctrlInfo[i] = ctrl;
            oobAicCache->nvmeInfo[i] = info;
            // Slots are stored before this check so a later free reaches whatever was allocated.
            if (!ctrl || !info)
                return -1;
            ctrl->ctrlIndex = ctrl->cardIndex = static_cast<u32>(i);
            ctrl->hidden = 0;
            ctrl->valid = 1;
            ctrl->sensor = sensors[i];
            ctrl->entityId = entityIds[i];
            ctrl->entityInstance = entityInstances[i];
            int read = Aic_getInfo(nullptr, sensors[i], info);
            // Until one read has succeeded, aicCheck is 0: a failed read then clears aicRefresh
            // and aborts the build.
            if (read != 0 && !ctl->aicCheck) {
                ctl->aicRefresh = 0;
                rstTrace("createCache_AicCtrlInfo(): no AIC found");
                return read;
            }
            // After a success, a later failure returns 0 with the cards after it left as null
            // slots. The update pass is skipped, and readers answer kReaderNotLoaded for those
            // cards.
            if (read != 0) {
                rstTrace("createCache_AicCtrlInfo(): Conflict: reading Aic_getInfo() ret=%d", read);
                return 0;
            }
            ctl->aicCheck = 1;
        }
        writeLog("createCache_AicCtrlInfo():\t create a new oobAicCache: First call or ctrlCount has changed  AicCtrlCnt=%d",
                 count);
    }
    // The update pass; a card left without records by an earlier partial build is skipped.
    result = 0;
    // On a rebuild each card is read twice, once above and once here.
    for (int i = 0; i < oobAicCache->ctrlCount; ++i) {
        t_CalvoranNvmeInfo *info = oobAicCache->nvmeInfo[i];
        AicCtrlInfo *ctrl = oobAicCache->ctrlInfo[i];
        // result is reset for every card, so only the last card's read decides the return. For
        // example, with three cards where card 0 fails and card 2 succeeds, the result is 0.
        result = 0;
        if (!info || !ctrl)
            continue;
        writeLog("createCache_AicCtrlInfo():\t update oobAicCache for ctrlIdx=%d", i);
        result = Aic_getInfo(nullptr, ctrl->sensor, info);
        if (result != 0)
            writeLog("createCache_AicCtrlInfo(%d): Error in reading t_CalvoranNvmeInfo: ret= %d", i, result);
    }
    return result;
}

AicCache *buildoobAicCache(RST_UpdateControl *ctl)
{
    // Without aicRefresh no discovery is tried and the current cache is not touched.
    if (!ctl || !ctl->aicRefresh)
        return nullptr;
    // gCacheMutex covers building, freeing and reading the global pointer, so the returned pointer
    // is the state at unlock.
    pthread_mutex_lock(&gCacheMutex);
    // Any nonzero result, including 1 for "no cards", discards the whole cache.
    if (createCache_AicCtrlInfo(ctl) != 0) {
        freeoobAicCache(oobAicCache);
        oobAicCache = nullptr;
        writeLog("buildoobAicCache():\t\t Cannot get AIC controller info!");
    }
    AicCache *cache = oobAicCache;
    pthread_mutex_unlock(&gCacheMutex);
    return cache;
}

int oobAic_getCtrlInfo(int paramId, int ctrlIdx, int base, std::string *text, int *value)
{
    AicCtrlInfo *ctrl;
    t_CalvoranNvmeInfo *info;
    int start = startReader(ctrlIdx, text, value, &ctrl, &info);
    if (start != kReaderValue)
        return start;
    for (const auto &row : kCtrlTexts)
        if (row.paramId == paramId) {
            *text = row.text;
            return kReaderValue;
        }
    for (const auto &row : kCtrlNumbers)
        if (row.paramId == paramId) {
            *value = std::atoi(row.text);
            return kReaderValue;
        }
    switch (paramId) {
    case 2:
        *value = static_cast<int>(ctrl->entityId);
        return kReaderValue;
    case 3:
        *value = static_cast<int>(ctrl->entityInstance);
        return kReaderValue;
    // base is added to the card index. add_RSTfromAicCache passes the adapter count. For example,
    // card 1 with 2 adapters gives 3.
    case 5:
        *value = ctrlIdx + base;
        return kReaderValue;
    case 6: {
        std::string serial = serialWord(*info), vendor = vendorText(info->vendorId);
        // Empty serial gives the product name alone. Known vendors get a fixed label, and others
        // get the product with the serial in brackets.
        if (serial.empty())
            *text = productText(*info);
        else if (strcasecmp(vendor.c_str(), "INTEL") == 0)
            *text = "Intel PCIe Device Adapter (" + serial + ")";
        else if (strcasecmp(vendor.c_str(), "SAMSUNG") == 0)
            *text = "Samsung PCIe Device Adapter (" + serial + ")";
        else
            *text = productText(*info) + " (" + serial + ")";
        return kReaderValue;
    }
    case 7:
        *text = vendorText(info->vendorId);
        return kReaderValue;
    case 8:
        *text = productText(*info);
        return kReaderValue;
    case kAicParamSerialNumber:
        *text = serialWord(*info);
        return kReaderValue;
    case 64:
        // 0x80 to 0xC3 reports "not available". Values above 0xC3 report 0, and values below 0x80
        // report as read. For example, 0x2A gives 42 and 0xD0 gives 0.
        if (info->temperature >= 0x80 && info->temperature <= 0xC3)
            return kReaderNotAvailable;
        *value = info->temperature < 0x80 ? info->temperature : 0;
        return kReaderValue;
    case 65:
        *text = statusText(info->flags, "Warning");
        return kReaderValue;
    case 71: {
        char buffer[16];
        // Always four uppercase hex digits. For example, vendor 0x8086 gives "0x8086".
        std::snprintf(buffer, sizeof buffer, "0x%04X", info->vendorId);
        *text = buffer;
        return kReaderValue;
    }
    default:
        return kReaderNotAvailable;
    }
}

int oobAic_getPDInfo(int paramId, int ctrlIdx, int pdIdx, std::string *text, int *value)
{
    AicCtrlInfo *ctrl;
    t_CalvoranNvmeInfo *info;
    int start = startReader(ctrlIdx, text, value, &ctrl, &info);
    if (start != kReaderValue)
        return start;
    for (const auto &row : kDriveFlags)
        if (row.paramId == paramId) {
            *text = (info->flags & row.bit) ? "True" : "False";
            return kReaderValue;
        }
    switch (paramId) {
    case 3:
        *value = info->vendorId;
        return kReaderValue;
    case 4:
        *text = vendorText(info->vendorId);
        return kReaderValue;
    case 5:
        *text = productText(*info);
        return kReaderValue;
    case 6:
        *text = "NVMe";
        return kReaderValue;
    case 8:
        *text = serialWord(*info);
        return kReaderValue;
    case 13:
        *value = pdIdx;
        return kReaderValue;
    case 14: {
        long slot = slotNumber(*info);
        if (slot < 0)
            return kReaderNotAvailable;
        *value = static_cast<int>(slot);
        return kReaderValue;
    }
    case 20:
        *text = statusText(info->flags, "Offline");
        return kReaderValue;
    case 32:
        *text = "SSD";
        return kReaderValue;
    // Unlike controller id 64, the raw byte is reported with no range check.
    case 34:
        *value = info->temperature;
        return kReaderValue;
    case 44:
        // Values above 100 are reported as not available.
        if (info->usedPercent > 100)
            return kReaderNotAvailable;
        *value = static_cast<int>(info->usedPercent);
        return kReaderValue;
    default:
        return kReaderNotAvailable;
    }
}

int addAicCtrlInfo2XML(XmlNode *element, int ctrlIdx, int base)
{
    // walkParamTable calls the lambda once per table id. The indices are captured by value.
    return walkParamTable(element, ctrlParams_Table, kCtrlWalk, [ctrlIdx, base](int id, std::string *text, int *value) {
        return oobAic_getCtrlInfo(id, ctrlIdx, base, text, value);
    });
}

int addAicPDInfo2XML(XmlNode *element, int ctrlIdx, int pdIdx)
{
    return walkParamTable(element, pdParams_Table, kPhysicalDriveWalk,
                          [ctrlIdx, pdIdx](int id, std::string *text, int *value) {
                              return oobAic_getPDInfo(id, ctrlIdx, pdIdx, text, value);
                          });
}

int add_RSTfromAicCache(XmlNode *root, int base)
{
    AicCache *cache = oobAicCache;
    if (!root || !cache || !cache->nvmeInfo || !cache->ctrlInfo || cache->ctrlCount == 0) {
        rstTrace("add_RSTfromAicCache(): no AIC Controller available! \n");
        return 1;
    }
    int adapters = 0;
    // The returned list is null-terminated and released with std::free after counting.
    if (XmlNode **list = getElementsByLocalName(root, "Adapter")) {
        while (list[adapters])
            ++adapters;
        std::free(list);
    }
    bool replace = false;
    std::string number;
    // An existing AIC adapter is removed. Its Nr replaces the adapter count and is reused as the
    // Nr of every new adapter.
    if (XmlNode *cards = findXmlNodeWithChild(root, "Adapter", "ControllerFamily", "AIC")) {
        getXmlAttributeValue(cards, "Nr", &number);
        removeNode(cards);
        adapters = static_cast<int>(std::strtol(number.c_str(), nullptr, 10));
        replace = true;
    }
    // The root itself is used when it is the System element; otherwise System is searched below
    // it.
    XmlNode *system = root->localName && std::strcmp(root->localName, "System") == 0 ? root : findXmlNode(root, "System");
    if (!system)
        return 1;
    // A hidden card is skipped but i still advances, so numbers can have gaps. For example, with 2
    // adapters, base 0 and card 0 hidden, card 1 gets Nr 3.
    for (int i = 0; i < cache->ctrlCount; ++i) {
        AicCtrlInfo *ctrl = cache->ctrlInfo[i];
        if (!ctrl || !cache->nvmeInfo[i] || ctrl->hidden)
            continue;
        XmlNode *adapter = createElement("Adapter");
        if (!adapter)
            return 1;
        char nr[16];
        std::snprintf(nr, sizeof nr, "%d", adapters + base + i);
        setAttribute(adapter, "Nr", replace ? number.c_str() : nr);
        appendChild(system, adapter);
        // The readers get the adapter count as their base, not this function's base, and their
        // results are ignored.
        addAicCtrlInfo2XML(adapter, i, adapters);
        XmlNode *drive = createElement("PhysicalDrive");
        if (!drive)
            return 1;
        // Each card gets exactly one PhysicalDrive, numbered 0 and read as drive 0.
        setAttribute(drive, "Nr", "0");
        appendChild(adapter, drive);
        addAicPDInfo2XML(drive, i, 0);
    }
    return 0;
}

int sendAicChanceEventToOS(const char *text, u32 length)
{
    if (!text)
        return -1;
    // A nonzero result is traced and handed back to the caller unchanged.
    int ret = sendTovaEvent(0, 0x21B1, 0, 0, text, length);
    if (ret != 0)
        rstTrace("sendAicChanceEventToOS(): TOVA send Event failed ret = %d\n", ret);
    return ret;
}
