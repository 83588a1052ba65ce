// Values of a MegaRAID drive and of a missing drive, the drive values read once per record, the
// model text split and the remaining time of a running drive or logical-drive operation.
#include "oobMR_devices.h"
#include "oobMR_records.h"
#include "rst_log.h"
#include "rst_string.h"
#include "rst_tree.h"

#include "qmv_RaidHelper.h"

#include <cstring>

using namespace mrrec;

namespace {

// MR_PD_INFO fields.
constexpr size_t kPdDeviceId = 0, kPdInqVendor = 12, kPdInqProduct = 20, kPdInqRevision = 36, kPdInqSerial = 40,
                 kPdDeviceSpeed = 167, kPdMediaErrors = 168, kPdOtherErrors = 172, kPdPredictiveFailures = 176,
                 kPdFirmwareState = 184, kPdLinkSpeed = 187, kPdSpareFlags = 188, kPdInterface = 189,
                 kPdSasAddress0 = 200, kPdSasAddress1 = 208, kPdRawSize = 232, kPdCoercedSize = 248,
                 kPdEnclosureId = 256, kPdSlot = 259, kPdRunning = 260, kPdPaused = 276, kPdPowerState = 358,
                 kPdSecurity = 368, kPdMediaType = 370, kPdTemperature = 402, kPdEmulated = 403,
                 kPdUserBlockSize = 404, kPdCacheFlags = 408;
// MR_PD_PROGRESS fields.
constexpr size_t kProgressRunning = 0, kProgressWord = 4, kProgressPaused = 16;
// IDENTIFY texts (each 16-bit word byte-swapped) and the signature byte.
constexpr size_t kIdSerial = 20, kIdSerialLen = 20, kIdFirmware = 46, kIdFirmwareLen = 8, kIdModel = 54,
                 kIdModelLen = 40, kIdSignature = 510;
// MR_CTRL_INFO bits.
constexpr size_t kCtrlDiskCacheByte = 1517, kCtrlAdapterOps2 = 1958;

// The interface code is the high nibble of byte 189, e.g. 0x23 gives 2; kNoIdentify drives take
// their model from inquiry data even with IDENTIFY data cached.
constexpr int kSas = 2, kSata = 3, kNoIdentify = 5;
// The same bits mark rebuild and copy back in the progress record's running and paused bytes as in
// the drive record's.
constexpr u8 kBitRebuild = 0x01, kBitCopyBack = 0x08;

// pdParams_Table ids.
enum PdParam {
    // kStatus is 20 and kActivity 27, so ids 21 to 26, like kVendorId, have no case and answer 1.
    kPortNumber = 0, kPdAllowedLocate, kName, kVendorId, kVendor, kProduct, kType, kFirmwareVersion, kSerialNumber,
    kTransferSpeed, kNegoTransferSpeed, kTransferWidth, kRPM, kDeviceNumber, kSlot, kEnclosureNumber, kSASAddress00,
    kSASAddress01, kPhysicalSize, kConfigurableSize, kStatus, kActivity = 27, kForeignConfig, kMediaErrorCount,
    kMiscErrors, kPFACount, kMediaType, kPowerStatus, kTemperature, kSelfEncrypting, kSecured, kSelfEncryptingLocked,
    kSelfEncryptingForeign, kBlockSize, kReportedBlockSize, kBadBlocks, kRebuildProgress, kCopybackProgress,
    kRatedEndurancePercent, kBytesWritten, kPowerOnHours, kRemainingTime, kDiskCacheMode,
};

int interfaceType(const u8 *pd) { return pd[kPdInterface] >> 4; }

// The IDENTIFY data of the drive when it carries the signature, else NULL.
const u8 *validIdentify(const MrCtrlInst *inst, int pdIdx)
{
    // NULL when no IDENTIFY record is cached; a record without the signature byte at 510 is
    // ignored the same way.
    const u8 *id = pdRecord(inst, inst->pdSataInfo, pdIdx);
    return (id && id[kIdSignature] == 0xA5) ? id : nullptr;
}

std::string trimmed(std::string s)
{
    string_trim(&s);
    return s;
}

int speedOf(u8 code)
{
    // Codes above 4 give 0; code 3 gives 600.
    static constexpr int kSpeeds[] = {0, 150, 300, 600, 1200};
    return code < sizeof kSpeeds / sizeof kSpeeds[0] ? kSpeeds[code] : 0;
}

// Firmware states and their texts, without and with a predictive-failure count.
struct DriveState {
    uint32_t state;
    int spareFlag; // -1: any; else byte 188 bit 3 must have this value
    const char *text;
    const char *smartText;
};
// First match wins: state 0x02 splits on the spare flag, and an unlisted state reads "Available".
// These texts are the ones the Multiplexer summary compares against.
constexpr DriveState kDriveStates[] = {
    {0x00, -1, "Available", "Available SMART Error"},
    {0x01, -1, "Failed", "Failed"},
    {0x02, 1, "Dedicated Hotspare", "Dedicated Hotspare SMART Error"},
    {0x02, 0, "Global Hotspare", "Global Hotspare SMART Error"},
    {0x10, -1, "Offline", "Offline - SMART Error"},
    {0x11, -1, "Failed", "Failed SMART Error"},
    {0x14, -1, "Rebuilding", "Rebuilding SMART Error"},
    {0x18, -1, "Operational", "Operational SMART Error"},
    {0x20, -1, "Copyback", "Copyback / SMART Error"},
    {0x40, -1, "JBOD", "JBOD / SMART Error"},
    {0x80, -1, "Shield", "Shield smart"},
    {0x82, -1, "Shield", "Shield smart"},
    {0x90, -1, "Shield", "Shield smart"},
};

const char *driveStateText(const u8 *pd)
{
    uint32_t state = le16(pd, kPdFirmwareState);
    // Any predictive-failure count of 1 or more picks the SMART text: state 0x18 with count 2
    // reads "Operational SMART Error".
    bool smart = le32(pd, kPdPredictiveFailures) >= 1;
    int spare = (pd[kPdSpareFlags] >> 3) & 1;
    for (const DriveState &s : kDriveStates)
        if (s.state == state && (s.spareFlag < 0 || s.spareFlag == spare))
            return smart ? s.smartText : s.text;
    return "Available";
}

// Running and paused drive operations, each later match replacing the text.
struct Operation {
    size_t offset;
    u8 bit;
    const char *text;
};
// Order matters: with running bits 0x10 and 0x08 the later Copy back row wins, and the paused
// rows, listed last, win over running ones.
constexpr Operation kDriveOperations[] = {
    {kPdRunning, 0x01, "Rebuilding"}, {kPdRunning, 0x02, "Patrol Read in Progress"}, {kPdRunning, 0x04, "Initializing"},
    {kPdRunning, 0x10, "Erase"},      {kPdRunning, 0x08, "Copy back"},               {kPdPaused, 0x01, "Rebuild paused"},
    {kPdPaused, 0x08, "Copy Back Paused"},
};

std::string sasAddress(uint64_t a)
{
    // Zero gives an empty text; otherwise 16 upper-case hex digits after 0x, high half first.
    return a ? string_printf("0x%08X%08X", static_cast<unsigned>(a >> 32), static_cast<unsigned>(a)) : "";
}

const char *flag(bool b) { return b ? "true" : "false"; }

// The drive's enclosure number when its enclosure is listed, else -1.
int pdEnclosureNumber(const MrCtrlInst *inst, const u8 *record)
{
    // The library is asked only for an enclosure the cached list holds.
    if (!enclosureListed(inst, le16(record, kPdEnclosureId)))
        return -1;
    return raid_PhysicalDriveGetEnclosureNumber(record, inst->mrInfo, inst->mrSASConn, inst->mrEnclList);
}

// The model text a non-SAS drive's vendor and product come from.
std::string modelText(const MrCtrlInst *inst, int pdIdx, const u8 *pd)
{
    const u8 *id = validIdentify(inst, pdIdx);
    // Drives with valid IDENTIFY data use its word-swapped model text; others fall back to the
    // 16-byte inquiry product.
    if (interfaceType(pd) != kNoIdentify && id)
        return identifyText(id, kIdModel, kIdModelLen);
    return text(pd, kPdInqProduct, 16);
}

int progressPercent(const u8 *progress, size_t offset)
{
    return static_cast<int>(le16(progress, offset) * 100 / 65535);
}

bool operationActive(const u8 *progress, u8 bit)
{
    return (progress[kProgressRunning] & bit) || (progress[kProgressPaused] & bit);
}

} // namespace

// ATA strings store each 16-bit word byte-swapped; i ^ 1 reads the pair's other byte, so bytes B A
// D C come out as ABCD. The first NUL ends the text.
std::string identifyText(const u8 *id, size_t offset, size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        char c = static_cast<char>(id[offset + (i ^ 1)]);
        if (c == 0)
            break;
        s += c;
    }
    return s;
}

// Serves one drive value from the cached info record and, where cached, the progress, lifetime,
// static and IDENTIFY records of the same index.
int oobMR_getPDInfo(int paramId, int ctrlIdx, int pdIdx, std::string *text, int *value)
{
    if (!readerBegin(text, value))
        return kReaderNotAvailable;
    rstTrace("oobMR_getPDInfo():START paramID=%d\n", paramId);
    MrCtrlInst *inst = instance(ctrlIdx);
    const u8 *pd = pdInfo(inst, pdIdx);
    if (!pd) {
        rstTrace("oobMR_getPDInfo(): END\n");
        return kReaderNotLoaded;
    }
    const u8 *progress = pdRecord(inst, inst->mrPdProgress, pdIdx);
    const u8 *life = pdRecord(inst, inst->slLifeTimeData, pdIdx);
    const PD_STATIC_DATA_T *stat = pdRecord(inst, inst->pdStaticData, pdIdx);
    const u8 *id = validIdentify(inst, pdIdx);
    u8 security = pd[kPdSecurity];
    // True only when every bit of the mask is set; each mask includes 0x01, so secured, locked and
    // foreign all need the self-encrypting bit too.
    auto securityBits = [&](u8 bits) { return flag((security & bits) == bits); };
    switch (paramId) {
    case kPortNumber: *value = raid_PhysicalDeviceGetPortNumber(pd, inst->mrInfo); break;
    case kPdAllowedLocate: *text = "Yes"; break;
    case kName: {
        std::string vendor, product;
        int dummy = 0, enclosure = -1;
        // These recursive calls empty their strings first and trace their own START lines.
        oobMR_getPDInfo(kVendor, ctrlIdx, pdIdx, &vendor, &dummy);
        oobMR_getPDInfo(kProduct, ctrlIdx, pdIdx, &product, &dummy);
        enclosure = pdEnclosureNumber(inst, pd);
        // E.g. vendor ABC, product X100, slot 4 in enclosure 1 gives "ABC X100 (1:4)", or "ABC
        // X100 (4)" without a listed enclosure.
        if (enclosure < 0)
            *text = string_printf("%s %s (%d)", vendor.c_str(), product.c_str(), pd[kPdSlot]);
        else
            *text = string_printf("%s %s (%d:%d)", vendor.c_str(), product.c_str(), enclosure, pd[kPdSlot]);
        break;
    }
    case kVendor:
    case kProduct:
        // SAS drives take the 8-byte vendor and 16-byte product from inquiry data; other drives
        // split one model text.
        if (interfaceType(pd) == kSas) {
            *text = trimmed(paramId == kVendor ? mrrec::text(pd, kPdInqVendor, 8) : mrrec::text(pd, kPdInqProduct, 16));
        } else {
            std::string model = modelText(inst, pdIdx, pd), vendor, product;
            oobMR_GetPdVendorProduct(&model, &vendor, &product);
            *text = paramId == kVendor ? vendor : product;
        }
        break;
    case kType: *text = raid_GetDeviceInterfaceType(static_cast<u8>(interfaceType(pd))); break;
    case kFirmwareVersion:
        *text = trimmed(mrrec::text(pd, kPdInqRevision, 4));
        // With valid IDENTIFY data its firmware text is appended to the inquiry revision and the
        // whole trimmed again.
        if (id)
            *text = trimmed(*text + identifyText(id, kIdFirmware, kIdFirmwareLen));
        break;
    case kSerialNumber: {
        *text = trimmed(mrrec::text(pd, kPdInqSerial, 20));
        std::string serial = id ? trimmed(identifyText(id, kIdSerial, kIdSerialLen)) : "";
        if (!serial.empty())
            *text = serial;
        break;
    }
    case kTransferSpeed: *value = speedOf(pd[kPdDeviceSpeed]); break;
    case kNegoTransferSpeed: *value = speedOf(pd[kPdLinkSpeed]); break;
    case kTransferWidth: *value = 1; break;
    case kRPM:
        // The rpm comes from the static record oobMR_GetPdStaticData fills; 7200 shows as "7.2",
        // and 0 leaves the text empty.
        if (stat && stat->rpm)
            *text = string_printf("%.1f", stat->rpm / 1000.0);
        break;
    case kDeviceNumber: *value = static_cast<int>(le16(pd, kPdDeviceId)); break;
    case kSlot: *value = pd[kPdSlot]; break;
    case kEnclosureNumber: *value = pdEnclosureNumber(inst, pd); break;
    case kSASAddress00: *text = sasAddress(le64(pd, kPdSasAddress0)); break;
    case kSASAddress01: *text = sasAddress(le64(pd, kPdSasAddress1)); break;
    case kPhysicalSize: *value = static_cast<int>(static_cast<uint32_t>(le64(pd, kPdRawSize) / 2048)); break;
    case kConfigurableSize: *value = static_cast<int>(static_cast<uint32_t>(le64(pd, kPdCoercedSize) / 2048)); break;
    case kStatus: *text = driveStateText(pd); break;
    case kActivity:
        *text = "Idle";
        for (const Operation &op : kDriveOperations)
            if (pd[op.offset] & op.bit)
                *text = op.text;
        break;
    // Bit 0x10 of the spare-flags byte; bit 3 of that byte instead picks dedicated over global
    // hotspare.
    case kForeignConfig: *text = flag(pd[kPdSpareFlags] & 0x10); break;
    case kMediaErrorCount: *value = static_cast<int>(le32(pd, kPdMediaErrors)); break;
    case kMiscErrors: *value = static_cast<int>(le32(pd, kPdOtherErrors)); break;
    case kPFACount: *value = static_cast<int>(le32(pd, kPdPredictiveFailures)); break;
    case kMediaType: *text = pd[kPdMediaType] == 1 ? "SSD" : "HDD"; break;
    case kPowerStatus: *text = raid_GetHddPowerState(pd[kPdPowerState]); break;
    case kTemperature: {
        int t = pd[kPdTemperature];
        // A reading of 0 or 255 falls back to the static record, e.g. 0 with a stored 38 gives 38;
        // a result of 4 or less, or 255, answers 1.
        if (t == 0 || t == 255)
            t = stat ? stat->temperature : 0;
        if (t <= 4 || t == 255)
            return kReaderNotAvailable;
        *value = t;
        break;
    }
    case kSelfEncrypting: *text = flag(security & 0x01); break;
    case kSecured: *text = securityBits(0x07); break;
    case kSelfEncryptingLocked: *text = securityBits(0x0B); break;
    case kSelfEncryptingForeign: *text = securityBits(0x13); break;
    case kBlockSize:
    case kReportedBlockSize:
        // An emulated drive gives 4096 block size and 512 reported; otherwise a user block size of
        // 0 or 512 gives 512 for both ids and any other size 4096.
        if (pd[kPdEmulated])
            *value = paramId == kBlockSize ? 4096 : 512;
        else
            *value = (le16(pd, kPdUserBlockSize) == 0 || le16(pd, kPdUserBlockSize) == 512) ? 512 : 4096;
        break;
    case kBadBlocks: *value = 0; break;
    case kRebuildProgress:
    case kCopybackProgress: {
        // Both ids read the one progress word at offset 4, so only the running or paused bit
        // decides whether it shows.
        u8 bit = paramId == kRebuildProgress ? kBitRebuild : kBitCopyBack;
        *value = (progress && operationActive(progress, bit)) ? progressPercent(progress, kProgressWord) : 0;
        break;
    }
    case kRatedEndurancePercent:
        // The lifetime value at offset 24 is served only up to 100.
        if (!life || le32(life, 24) > 100)
            return kReaderNotAvailable;
        *value = static_cast<int>(le32(life, 24));
        break;
    case kBytesWritten:
    case kPowerOnHours: {
        // Bytes written sit at offset 0 and power-on hours at 16; a missing record or a zero
        // answers 1, and the value is cut to 32 bits.
        uint64_t v = life ? le64(life, paramId == kBytesWritten ? 0 : 16) : 0;
        if (v == 0)
            return kReaderNotAvailable;
        *value = static_cast<int>(static_cast<uint32_t>(v));
        break;
    }
    case kRemainingTime:
        // Only a running or paused rebuild or copy back is timed, from the same word as its
        // progress.
        if (!progress || !(operationActive(progress, kBitRebuild) || operationActive(progress, kBitCopyBack)))
            return kReaderNotAvailable;
        oobMR_GetRemainingTime(le32(progress, kProgressWord), ctrlInfoBit(inst, kCtrlAdapterOps2, 5), text);
        if (text->empty())
            return kReaderNotAvailable;
        break;
    case kDiskCacheMode:
        // Served only when bit 5 at controller-info offset 1517 is set; then bit 0x40 of the
        // cache-flags byte decides.
        if (!ctrlInfoBit(inst, kCtrlDiskCacheByte, 5))
            return kReaderNotAvailable;
        *text = (pd[kPdCacheFlags] & 0x40) ? "Enabled" : "Disabled";
        break;
    default: return kReaderNotAvailable;
    }
    return kReaderValue;
}

// Serves values of a missing drive from its entry; name, slot, enclosure and block sizes come from
// it, the rest are fixed texts.
int oobMR_getMissingPDInfo(int paramId, int ctrlIdx, MissingDiskEntry *entry, std::string *text, int *value)
{
    if (!readerBegin(text, value))
        return kReaderNotAvailable;
    rstTrace("\toobMR_getMissingPDInfo():START paramID=%d\n", paramId);
    MrCtrlInst *inst = instance(ctrlIdx);
    // The enclosure lookup needs the controller info and enclosure list, so both must be cached.
    if (!entry || !inst || !inst->mrInfo || !inst->mrEnclList) {
        rstTrace("oobMR_getMissingPDInfo(): END\n");
        return kReaderNotLoaded;
    }
    switch (paramId) {
    case kName: {
        int enclosure = -1;
        // The call empties text before it is overwritten; enclosure 0 is not shown, so enclosure 2
        // slot 5 gives "-- (2:5)" but enclosure 0 gives "-- (5)".
        oobMR_getMissingPDInfo(kEnclosureNumber, ctrlIdx, entry, text, &enclosure);
        *text = enclosure > 0 ? string_printf("-- (%d:%d)", enclosure, entry->slot) : string_printf("-- (%d)", entry->slot);
        break;
    }
    case kSlot: *value = entry->slot; break;
    case kEnclosureNumber: {
        // A drive record that carries only the enclosure and the slot.
        u8 record[kPdInfoSize] = {};
        record[kPdDeviceId] = entry->slot;
        record[kPdEnclosureId] = entry->pd;
        *value = pdEnclosureNumber(inst, record);
        break;
    }
    case kStatus: *text = "Failed (Missing)"; break;
    // Answered as text here while the drive reader fills an integer; the walk appends whichever
    // side its row names.
    case kTemperature: *text = "Not Available"; break;
    case kSelfEncrypting: *text = "false"; break;
    case kBlockSize:
    case kReportedBlockSize: *value = 512; break;
    default: return kReaderNotAvailable;
    }
    return kReaderValue;
}

// Fills the caller's static record with what the cached info lacks: rpm while still 0, and a SAS
// drive's temperature whenever its reported byte is 0 or 255. A NULL record or uncached drive
// gives kStaticDataMissing, else 0.
int oobMR_GetPdStaticData(int ctrlIdx, int pdIdx, PD_STATIC_DATA_T *rec)
{
    if (!rec)
        return kStaticDataMissing;
    MrCtrlInst *inst = instance(ctrlIdx);
    const u8 *pd = pdInfo(inst, pdIdx);
    if (!pd)
        return kStaticDataMissing;
    uint16_t deviceId = static_cast<uint16_t>(le16(pd, kPdDeviceId));
    int type = interfaceType(pd);
    // Skipped for media type 1, for power state 1 and once an rpm is stored, so a successful query
    // is not repeated.
    if (rec->rpm == 0 && pd[kPdMediaType] != 1 && pd[kPdPowerState] != 1) {
        u32 rpm = 0;
        if (type == kSata) {
            if (raid_PhysicalDriveGetAtaRotationalSpeed(inst->ctrlId, deviceId, &rpm) == 0)
                rec->rpm = rpm;
            rstTrace("oobMR_GetPdStaticData():PD_INTF_TYPE_SATA ctrlIdx %d, instIdx %d, pPdStaticData->rpm %u\n", ctrlIdx,
                     pdIdx, rec->rpm);
        } else if (type == kSas) {
            if (raid_PhysicalDriveGetSasRotationalSpeed(inst->ctrlId, deviceId, &rpm) == 0)
                rec->rpm = rpm;
            rstTrace("oobMR_GetPdStaticData():PD_INTF_TYPE_SAS  ctrlIdx %d, instIdx %d, pPdStaticData->rpm %u\n", ctrlIdx,
                     pdIdx, rec->rpm);
        }
    }
    if ((pd[kPdTemperature] == 0 || pd[kPdTemperature] == 255) && type == kSas) {
        int old = rec->temperature;
        // The library answers a failed query with 0: the last value stays.
        int t = raid_PhysicalGetDriveTemperature(inst->ctrlId, deviceId);
        if (t > 0)
            rec->temperature = static_cast<u8>(t);
        rstTrace("oobMR_GetPdStaticData(): get PD temperature for: ctrlIdx %d, instIdx %d, old_temp %d new temperature %d \n",
                 ctrlIdx, pdIdx, old, rec->temperature);
    }
    return 0;
}

// Upper-cases the model and turns underscores into blanks before matching, e.g. "abc_x100" becomes
// "ABC X100" and splits at the blank into vendor ABC and product X100.
void oobMR_GetPdVendorProduct(const std::string *model, std::string *vendor, std::string *product)
{
    if (!vendor || !product)
        return;
    std::string s = model ? *model : "";
    string_trim(&s);
    for (char &c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '_')
            c = ' ';
    }
    auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
    size_t blank = s.find(' ');
    size_t intel = s.find("INTEL");
    // When the vendor word follows other text, the product is everything before it less the one
    // separating character.
    if (blank != std::string::npos && intel != std::string::npos && intel > 0) {
        *vendor = "INTEL";
        *product = s.substr(0, intel - 1);
    } else if (s.compare(0, 6, "MICRON") == 0) {
        *vendor = "MICRON";
        *product = blank == std::string::npos ? s : s.substr(blank + 1);
    } else if (blank == std::string::npos) {
        *product = s;
        // One-word models keep the whole text as product; fixed words, two letters and a digit, or
        // H, two letters and a digit pick a vendor, else "--".
        if (s.find("SATADOM") != std::string::npos || s.find("M.2 (S") != std::string::npos)
            *vendor = "INNODISK";
        else if (s.compare(0, 4, "STEC") == 0)
            *vendor = "STEC";
        else if (at(0) == 'S' && at(1) == 'T' && isDigit(at(2)))
            *vendor = "SEAGATE";
        else if (at(0) == 'H' && isLetter(at(1)) && isLetter(at(2)) && isDigit(at(3)))
            *vendor = "HGST";
        else
            *vendor = "--";
    } else {
        *vendor = s.substr(0, blank);
        *product = s.substr(blank + 1);
    }
    string_trim(vendor);
    string_trim(product);
}

// Low half of the word is progress out of 65535, high half the elapsed count, taken as minutes
// unless the seconds flag is set and progress is at most 99%.
void oobMR_GetRemainingTime(u32 progressWord, int elapsedIsSeconds, std::string *text)
{
    if (!text)
        return;
    text->clear();
    u32 progress = progressWord & 0xFFFF, elapsed = progressWord >> 16;
    // No elapsed time or a finished operation leaves the text empty, which callers answer with 1.
    if (elapsed == 0 || progress == 0xFFFF)
        return;
    float pct = static_cast<float>(progress) * 100.0f / 65535.0f;
    float t = static_cast<float>(elapsed);
    if (!elapsedIsSeconds || pct > 99.0f)
        t = static_cast<float>(elapsed) * 60.0f;
    double total = static_cast<double>(t) * 100.0 / static_cast<double>(pct); // infinite for progress 0
    // E.g. 30 minutes elapsed at progress 16384 (about 25%) gives t = 1800 s, total about 7200 s
    // and about 5400 s left, shown as about 01:30:00.
    float remaining = static_cast<float>(total - t);
    // Casting an infinite or negative float to an unsigned is undefined: saturate instead.
    u32 s = saturatedUnsigned(remaining), m = saturatedUnsigned(remaining / 60.0f),
        h = saturatedUnsigned(remaining / 60.0f / 60.0f);
    // With h at 0 this holds only when less than one second is left, so nothing is shown.
    if (h == 0 && m % 60 == 0 && s % 60 == 0)
        return;
    if (h > 99)
        *text = "> 99:59:59";
    else
        *text = string_printf("%02u:%02u:%02u", h, m % 60, s % 60);
}
