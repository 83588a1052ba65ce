/*
 * Serves the boot module's cache as values. Two lookups find a controller's module data and state
 * record by index, and three readers (controller, logical drive, card) map a parameter id to a
 * text or an integer. buildoobMireletCache fills the global cache under gCacheMutex, but
 * createCache_MireletCtrlInfo here only clears the refresh request and returns 1, so a build frees
 * the global cache and yields NULL. updateMireletStateInfo renders each controller's three state
 * texts, passes previous and current texts to the event generator, then keeps the current texts as
 * the next previous ones.
 */
#include "oobMirelet_cache.h"
#include "bmc_access.h"
#include "rst_log.h"
#include "rst_string.h"
#include "sel_raidinfo.h"

#include <cstring>

namespace {

// The module data of a controller of the cache; NULL without cache or record.
const MireletModuleData *moduleData(int ctrlIdx)
{
    // A missing cache, a missing array or an index outside 0 to ctrlCount-1 all give NULL, so
    // callers need only test the result.
    if (!oobMireletCache || !oobMireletCache->moduleData || ctrlIdx < 0 || ctrlIdx >= oobMireletCache->ctrlCount)
        return nullptr;
    return oobMireletCache->moduleData[ctrlIdx];
}

const MireletStateInfo *stateInfo(int ctrlIdx)
{
    if (!oobMireletCache || !oobMireletCache->stateInfo || ctrlIdx < 0 || ctrlIdx >= oobMireletCache->ctrlCount)
        return nullptr;
    return oobMireletCache->stateInfo[ctrlIdx];
}

// Entry of every reader: emptied outputs; 1 for a NULL ival, 2 without data, else 0 (data set).
int enter(std::string *text, u32 *ival, int ctrlIdx, const MireletModuleData **data)
{
    // The text is emptied before the NULL test, so a caller's string is left empty even when the
    // call fails with 1.
    if (text)
        text->clear();
    if (!ival || !text)
        return 1;
    *ival = 0;
    *data = moduleData(ctrlIdx);
    // On 0 the caller may use *data without a further test; on 2 the outputs stay empty and zero.
    return *data ? 0 : 2;
}

// Bit 0 of a card's status byte marks it present; the other bits are read by the status helpers
// below.
bool present(const MireletCardData &card) { return card.status & 1; }

std::string ldStatus(const MireletModuleData &d)
{
    // Bit 1 of the logical-drive status decides between Degraded and Failed by the cards. If any
    // card's low three bits are exactly 1 (present, not failed, not offline), the drive still has
    // a working member. For example, cards 0x01 and 0x03 give "Degraded", while 0x03 and 0x05 give
    // "Failed".
    if (d.ldStatus & 2) {
        for (const MireletCardData &card : d.card)
            if ((card.status & 7) == 1)
                return "Degraded";
        return "Failed";
    }
    // Without bit 1, bit 2 alone gives "Degraded"; neither bit gives "Operational".
    return (d.ldStatus & 4) ? "Degraded" : "Operational";
}

const char *cardStatus(const MireletCardData &card)
{
    // The tests run in order of precedence: status 0x0A (failed and rebuilding) reads "Failed",
    // and 0x0C reads "Offline".
    if (card.status & 2)
        return "Failed";
    if (card.status & 4)
        return "Offline";
    if (card.status & 8)
        return "Rebuilding";
    return "Operational";
}

// A reader's text, or fallback when it gives none.
std::string readerText(int paramId, int ctrlIdx, int pdIdx, const char *fallback)
{
    std::string text;
    u32 value = 0;
    // A reader that succeeds with an empty text (an absent card's vendor, say) yields that empty
    // text, not the fallback.
    return oobMirelet_getPDInfo(paramId, ctrlIdx, pdIdx, &text, &value) == 0 ? text : fallback;
}

void copySlot(char *slot, const std::string &text)
{
    // The text is truncated to 63 characters plus the terminator, so a slot never spills into the
    // next one.
    std::snprintf(slot, kMireletStateText, "%s", text.c_str());
}

} // namespace

MireletCache *buildoobMireletCache(RST_UpdateControl *ctrl)
{
    // Without a refresh request the mutex is not taken and the global cache is left as it is.
    if (!ctrl || !ctrl->mireletRefresh.load())
        return nullptr;
    pthread_mutex_lock(&gCacheMutex);
    // On failure the global cache is freed and reset to NULL while still under the lock, so no
    // other locked caller sees a freed pointer.
    if (createCache_MireletCtrlInfo(ctrl) != 0) {
        freeoobMireletCache(oobMireletCache);
        oobMireletCache = nullptr;
        writeLog("buildoobMireletCache():\t\t Cannot get Mirelet controller info!");
        pthread_mutex_unlock(&gCacheMutex);
        return nullptr;
    }
    // The pointer is read before unlocking; the caller gets the cache as it stood at that moment.
    MireletCache *cache = oobMireletCache;
    pthread_mutex_unlock(&gCacheMutex);
    return cache;
}

int createCache_MireletCtrlInfo(RST_UpdateControl *ctrl)
{
    rstTrace("createCache_MireletCtrlInfo(): START\n");
    // Clearing the request means another build does nothing until a new request is set.
    if (ctrl)
        ctrl->mireletRefresh = 0;
    return 1;
}

void freeoobMireletCacheEntry(MireletCache *cache, int ctrlIdx)
{
    if (!cache || ctrlIdx < 0 || ctrlIdx >= cache->ctrlCount)
        return;
    // Each freed record is set to NULL, so freeing the same entry twice, or freeing it and then
    // the whole cache, skips it.
    if (cache->moduleData && cache->moduleData[ctrlIdx]) {
        traced_free(cache->moduleData[ctrlIdx]);
        cache->moduleData[ctrlIdx] = nullptr;
    }
    if (cache->stateInfo && cache->stateInfo[ctrlIdx]) {
        traced_free(cache->stateInfo[ctrlIdx]);
        cache->stateInfo[ctrlIdx] = nullptr;
    }
}

void freeoobMireletCache(MireletCache *cache)
{
    if (!cache)
        return;
    writeLog("freeoobMireletCache()\t called.");
    // Scheduled event-logger entries are erased before any cache memory is released.
    Calvoran_eraseScheduleMireletCtrl_SelEvents();
    writeLog("Calvoran_eraseScheduleMireletCtrl_SelEvents(): ");
    // Per-controller records go first because they are reached only through the two pointer arrays
    // freed next.
    for (int i = 0; i < cache->ctrlCount; ++i)
        freeoobMireletCacheEntry(cache, i);
    if (cache->moduleData) {
        traced_free(cache->moduleData);
        cache->moduleData = nullptr;
    }
    if (cache->stateInfo) {
        traced_free(cache->stateInfo);
        cache->stateInfo = nullptr;
    }
    traced_free(cache);
}

int oobMireletCacheChanged(MireletCache *cache)
{
    int result = 0;
    // No cache reports no change (0), while a cache with no controllers counts as changed (1) and
    // forces a rebuild.
    if (!cache) {
        result = 0;
    } else if (cache->ctrlCount <= 0) {
        writeLog("ooMireletCacheChanged():\t Mirelet RAID data has changed!");
        result = 1;
    } else {
        // The loop stops at the first controller that differs.
        for (int i = 0; i < cache->ctrlCount && result == 0; ++i) {
            MireletModuleData fresh;
            std::memset(&fresh, 0, sizeof fresh);
            // A failed status read returns 0 at once, so being unable to read the module counts as
            // no change.
            if (readMireletPicStatus(&fresh) != 0) {
                rstTrace("oobMireletCacheChanged(): no Mirelet found");
                return 0;
            }
            const MireletModuleData *cached = cache->moduleData ? cache->moduleData[i] : nullptr;
            // Only the logical-drive status byte and the two cards' status bytes are compared;
            // changes in any other field go unreported.
            if (!cached || fresh.ldStatus != cached->ldStatus || fresh.card[0].status != cached->card[0].status ||
                fresh.card[1].status != cached->card[1].status) {
                writeLog("ooMireletCacheChanged():\t Mirelet RAID data has changed!");
                result = 1;
            }
        }
    }
    rstTrace("oobMireletCacheChanged() returns '%d' ('0' means no cache difference found)\n", result);
    return result;
}

int oobMirelet_getCtrlInfo(int paramId, int ctrlIdx, std::string *text, u32 *ival)
{
    const MireletModuleData *d = nullptr;
    int rc = enter(text, ival, ctrlIdx, &d);
    if (rc != 0)
        return rc;
    // The state record may be missing; case 6 then prints adapter number 0.
    const MireletStateInfo *state = stateInfo(ctrlIdx);
    switch (paramId) {
    case 0: *text = "OOB"; break;
    case 1: *text = "Controller"; break;
    case 4: *text = "USB"; break;
    case 5: *ival = static_cast<u32>(ctrlIdx); break;
    case 6: *text = string_printf("Mirelet (%d)", state ? static_cast<int>(state->adapterNumber) : 0); break;
    case 7: *text = "Korvane Limited"; break;
    case 8: *text = "Mirelet"; break;
    case 9:
        // Each serial byte becomes two upper-case hex digits, so bytes 0x0A 0xFF give "0AFF".
        for (uint8_t b : d->serial)
            string_cat_printf(text, "%2.2X", b);
        break;
    case 11: *ival = 2; break;
    case 12: *text = "Intern"; break;
    case 17: *text = "OEM"; break;
    // Only the low three bits are printed: 0x0D gives "05".
    case 19: *text = string_printf("%02x", d->hardwareVersion & 7); break;
    // Each firmware byte holds major and minor in its two nibbles, so 0x23 prints as "2.3".
    case 20:
        *text = string_printf("%d.%d (LPC), %d.%d (FX3S)", d->lpcFirmwareVersion >> 4, d->lpcFirmwareVersion & 15,
                              d->fx3sFirmwareVersion >> 4, d->fx3sFirmwareVersion & 15);
        break;
    case 65: {
        std::string ld;
        u32 unused = 0;
        // The controller's health follows logical drive 0: Failed stays Failed and Degraded
        // becomes Warning. Any other text, including the empty one a failing reader leaves, gives
        // "OK".
        oobMirelet_getLDInfo(18, ctrlIdx, 0, &ld, &unused);
        *text = ld == "Failed" ? "Failed" : ld == "Degraded" ? "Warning" : "OK";
        break;
    }
    case 66: *text = "Mirelet"; break;
    // The present cards are counted from 0 to 2; id 70 reduces that count to 0 or 1.
    case 69: *ival = static_cast<u32>(present(d->card[0]) + present(d->card[1])); break;
    case 70: *ival = present(d->card[0]) || present(d->card[1]) ? 1 : 0; break;
    case 71: *text = string_printf("0x%04X", d->vendorId); break;
    case 75: *text = string_printf("0x%04X", d->deviceId); break;
    case 77: *text = "USB"; break;
    case 78: *ival = 2; break;
    case 79: *ival = 1; break;
    // An id not listed returns 1 with the text empty and the integer 0.
    default: return 1;
    }
    return 0;
}

int oobMirelet_getLDInfo(int paramId, int ctrlIdx, int ldIdx, std::string *text, u32 *ival)
{
    const MireletModuleData *d = nullptr;
    int rc = enter(text, ival, ctrlIdx, &d);
    if (rc != 0)
        return rc;
    switch (paramId) {
    case 0: *ival = static_cast<u32>(ldIdx); break;
    // The size is scaled by 2^10 here and 2^11 for id 3, so 32 gives 32768 and 65536.
    case 2: *ival = static_cast<u32>(d->ldSizeGB) << 10; break;
    case 3: *ival = static_cast<u32>(d->ldSizeGB) << 11; break;
    case 4: *text = "RAID-1"; break;
    case 6: *text = string_printf("LogicalDrive_%d", ldIdx); break;
    case 18: *text = ldStatus(*d); break;
    case 21: *text = string_printf("LogicalDrive_%d (%d)", ldIdx, ldIdx); break;
    default: return 1;
    }
    return 0;
}

int oobMirelet_getPDInfo(int paramId, int ctrlIdx, int pdIdx, std::string *text, u32 *ival)
{
    const MireletModuleData *d = nullptr;
    int rc = enter(text, ival, ctrlIdx, &d);
    if (rc != 0)
        return rc;
    // Only cards 0 and 1 exist. The index is checked after enter, so outputs are still emptied for
    // a bad index.
    if (pdIdx < 0 || pdIdx > 1)
        return 1;
    const MireletCardData &card = d->card[pdIdx];
    switch (paramId) {
    case 0:
    case 13:
    case 14: *ival = static_cast<u32>(pdIdx); break;
    case 2: {
        std::string slot;
        u32 number = 0;
        // This recursive call uses id 14, which gives pdIdx itself. Card 1 thus ends in "(1)", and
        // -1 would appear only if that call failed.
        int slotNr = oobMirelet_getPDInfo(14, ctrlIdx, pdIdx, &slot, &number) == 0 ? static_cast<int>(number) : -1;
        *text = string_printf("%s %s (%d)", readerText(4, ctrlIdx, pdIdx, "-").c_str(),
                              readerText(5, ctrlIdx, pdIdx, "-").c_str(), slotNr);
        break;
    }
    case 3: *ival = card.cardMID; break;
    case 4:
        // An absent card gives an empty vendor text with result 0, not 1.
        if (!present(card))
            break;
        *text = card.cardMID == 3 ? "SANDISK" : card.cardMID == 9 ? "MICRON" : string_printf("CID(%d)", card.cardMID);
        break;
    case 5:
        // The size comes from id 18 (sizeGB shifted by 10) and is rounded up to the next 16. An 8
        // GB card gives 8192, 8192/16384 = 0, so "Industrial 16GB"; a 16 GB card gives 16384, so
        // "Industrial 32GB".
        if (card.cardMID == 3) {
            std::string unused;
            u32 size = 0;
            if (oobMirelet_getPDInfo(18, ctrlIdx, pdIdx, &unused, &size) != 0)
                size = 0;
            *text = string_printf("Industrial %uGB", (size / 16384 + 1) * 16);
        } else {
            *text = card.cardKind == 1 ? "SD ROM card" : "Regular RD/WR SD card";
        }
        break;
    case 6: *text = "OEM"; break;
    case 18: *ival = static_cast<u32>(card.sizeGB) << 10; break;
    case 20: *text = cardStatus(card); break;
    case 27: *text = (card.status & 8) ? "Rebuilding" : "Idle"; break;
    case 32: *text = "SSD"; break;
    case 41:
        // Status bit 7 gates the bad-block count. Bit 5 gates the endurance per cent, and a value
        // above 100 is also refused.
        if (!(card.status & 0x80))
            return 1;
        *ival = card.badBlocks;
        break;
    case 44:
        if (!(card.status & 0x20) || card.endurancePercent > 100)
            return 1;
        *ival = card.endurancePercent;
        break;
    default: return 1;
    }
    return 0;
}

int mireletCtrlCount(int paramId, int ctrlIdx, int *count)
{
    std::string unused;
    u32 value = 0;
    int rc = oobMirelet_getCtrlInfo(paramId, ctrlIdx, &unused, &value);
    *count = rc == 0 ? static_cast<int>(value) : 0;
    return rc;
}

bool mireletCardPresent(int ctrlIdx, int pdIdx)
{
    const MireletModuleData *d = moduleData(ctrlIdx);
    return d && pdIdx >= 0 && pdIdx <= 1 && present(d->card[pdIdx]);
}

void getMireletStateInfoStr(char buffer[kMireletStateBuffer], int ctrlIdx)
{
    std::memset(buffer, 0, kMireletStateBuffer);
    // Buffer layout: slot 0 is card 0, slot 1 card 1 and slot 2 the logical drive, each 64 bytes.
    // The memset zero-fills the rest of each slot.
    char *card0 = buffer, *card1 = buffer + kMireletStateText, *ld = buffer + 2 * kMireletStateText;
    if (!oobMireletCache) {
        // Without a cache all three slots read "Unknown". The event generator needs this to
        // recognise a later first real state as initialisation.
        for (char *slot : {card0, card1, ld})
            copySlot(slot, "Unknown");
    } else {
        std::string text;
        u32 unused = 0;
        // One string is reused for the three reads; each reader empties it first, so no text
        // carries over.
        copySlot(ld, oobMirelet_getLDInfo(kMireletLdStatus, ctrlIdx, 0, &text, &unused) == 0 ? text : "Unknown");
        copySlot(card0, oobMirelet_getPDInfo(kMireletPdStatus, ctrlIdx, 0, &text, &unused) == 0 ? text : "Unknown");
        copySlot(card1, oobMirelet_getPDInfo(kMireletPdStatus, ctrlIdx, 1, &text, &unused) == 0 ? text : "Unknown");
    }
    rstTrace("getMireletStateInfoStr(): End: LD:%s PD0:%s PD1:%s \n", ld, card0, card1);
}

int updateMireletStateInfo(void)
{
    // -1 without a cache; otherwise 0, whatever the events did.
    if (!oobMireletCache)
        return -1;
    for (int i = 0; i < oobMireletCache->ctrlCount; ++i) {
        MireletStateInfo *state = oobMireletCache->stateInfo ? oobMireletCache->stateInfo[i] : nullptr;
        // Controllers without a state record are skipped and raise no events.
        if (!state)
            continue;
        char current[kMireletStateBuffer];
        getMireletStateInfoStr(current, i);
        // The event generator must see the stored texts before they are overwritten; after the
        // copy, previous and current would be equal and no change would show.
        generateMireletEvent(&state->stateText[0][0], current, state->adapterNumber);
        std::memcpy(state->stateText, current, kMireletStateBuffer);
    }
    return 0;
}
