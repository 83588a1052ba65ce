// The controller and battery values of a MegaRAID controller, read from its records in the
// out-of-band cache, and the two elements filled from them.
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"
#include "rst_log.h"
#include "rst_string.h"

#include "qmv_RaidHelper.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// MR_CTRL_INFO fields.
constexpr size_t kCiVendorId = 0, kCiDeviceId = 2, kCiSubVendorId = 4, kCiSubDeviceId = 6;
constexpr size_t kCiDeviceInterface = 104, kCiPortCount = 111;
constexpr size_t kCiImageCount = 180, kCiImages = 184, kImageSize = 72;
constexpr size_t kImageName = 0, kImageNameSize = 8, kImageVersion = 8, kImageVersionSize = 32;
constexpr size_t kImageDate = 40, kImageTime = 56, kImageStampSize = 16;
constexpr size_t kCiMaxLogicalDrives = 1343, kCiProductName = 1344, kCiProductNameSize = 80;
constexpr size_t kCiSerial = 1424, kCiSerialSize = 32;
constexpr size_t kCiHwPresent = 1456, kCiSensors = 1457, kCiLdPresent = 1472;
constexpr size_t kCiNvramSize = 1486, kCiMemorySize = 1488, kCiFlashSize = 1490;
constexpr size_t kCiCorrErrors = 1492, kCiUncorrErrors = 1494, kCiAdapterOps = 1504, kCiPortMode = 1506;
constexpr size_t kCiEncryption = 1507, kCiSpinupDelay = 1551, kCiNcq = 1568, kCiPackage = 1600, kCiPackageSize = 96;
constexpr size_t kCiMaxPhysDevices = 1920, kCiDriver = 1960, kCiDriverSize = 32;
constexpr size_t kCiRocTemperature = 1993, kCiCtrlTemperature = 1994;
// MR_PD_INFO fields.
constexpr size_t kPdPortByte = 166, kPdPredictiveFailures = 176, kPdSasAddress = 200;
// MR_LD_INFO: state (0 offline, 1 partially degraded, 2 degraded, 3 optimal).
constexpr size_t kLdState = 38;
// Seconds from 1970-01-01 to 2000-01-01.
constexpr long long kSeconds2000 = 946684800;
// Patrol-read times count seconds from 2000 in 32 bits: they reach past 2038.
static_assert(sizeof(time_t) == 8, "dates past 2038 need a 64-bit time_t (_TIME_BITS=64 on 32-bit builds)");

// Product names of external controllers (the port type "Extern"), ended by an empty name.
constexpr const char *kExternalControllers[] = {
    "Corvista RAID EP420e", "Corvista RAID EP540e", "Corvista RAID EP580e", "Corvista HBA EP400e",
    "Corvista HBA EP500e",  "",
};

// Builds an integer from width bytes at offset, lowest byte first: bytes 0x34 0x12 with width 2
// give 0x1234. The caller must keep offset + width inside the record.
uint64_t le(const u8 *record, size_t offset, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<uint64_t>(record[offset + i]) << (8 * i);
    return v;
}
unsigned u16At(const u8 *r, size_t at) { return static_cast<unsigned>(le(r, at, 2)); }
u32 u32At(const u8 *r, size_t at) { return static_cast<u32>(le(r, at, 4)); }
bool bit(const u8 *r, size_t at, int n) { return (r[at] >> n) & 1; }

// A text field of the record: up to its first NUL, at most size characters.
std::string field(const u8 *record, size_t offset, size_t size)
{
    // strnlen stops at size, so a field that fills every byte without an end byte still gives
    // exactly size characters and no read goes past the field.
    const char *p = reinterpret_cast<const char *>(record + offset);
    return std::string(p, strnlen(p, size));
}

// Whether a fixed field holds its end byte.
bool terminated(const u8 *record, size_t offset, size_t size)
{
    // Lets the battery design strings be shown only when their end byte lies inside the field's
    // width.
    return std::memchr(record + offset, 0, size) != nullptr;
}

const char *trueFalse(bool b) { return b ? "true" : "false"; }
const char *enabled(bool b) { return b ? "Enabled" : "Disabled"; }

// Turns a NULL from the library into an empty string, because building a std::string from a null
// pointer is undefined.
std::string libraryText(const char *text)
{
    return text ? text : "";
}

// The image components held by the record: the count is the controller's, the record ends at
// 2048 bytes.
size_t imageCount(const u8 *info)
{
    // Caps the controller's count at what the 2048-byte record can hold: (2048 - 184) / 72 = 25
    // components, so a reported count of 30 gives 25.
    size_t held = (kMrCtrlInfoSize - kCiImages) / kImageSize;
    u32 count = u32At(info, kCiImageCount);
    return count < held ? count : held;
}
const u8 *image(const u8 *info, size_t i) { return info + kCiImages + i * kImageSize; }
bool imageNamed(const u8 *img, const char *prefix)
{
    // Compares only the prefix's length, so "APP" matches any name that begins with APP. The
    // length test rejects prefixes longer than the 8-byte name field.
    return std::strncmp(reinterpret_cast<const char *>(img + kImageName), prefix, std::strlen(prefix)) == 0 &&
           std::strlen(prefix) <= kImageNameSize;
}
std::string imageVersion(const u8 *img) { return field(img, kImageVersion, kImageVersionSize); }

// Build date and time of a component with non-printable characters turned into end bytes (in
// the cached record); false when either is empty.
bool imageStamp(u8 *img, std::string *date, std::string *time)
{
    // A date or time whose first byte is an end byte counts as absent, and the record is then left
    // unchanged.
    if (!img[kImageDate] || !img[kImageTime])
        return false;
    // Rewrites the cached record in place, so later readers see the same bytes. Any unprintable
    // byte becomes an end byte, which cuts the text there when field() reads it.
    for (size_t at : {kImageDate, kImageTime})
        for (size_t k = 0; k < kImageStampSize; ++k)
            if (!std::isprint(img[at + k]))
                img[at + k] = 0;
    *date = field(img, kImageDate, kImageStampSize);
    *time = field(img, kImageTime, kImageStampSize);
    return true;
}

void firmwareBuildTime(u8 *info, std::string *text)
{
    // Every APP component with a stamp overwrites the text, so the last one in the record wins,
    // unlike firstImage, which takes the first.
    for (size_t i = 0; i < imageCount(info); ++i) {
        u8 *img = info + kCiImages + i * kImageSize;
        std::string date, time;
        if (imageNamed(img, "APP") && imageStamp(img, &date, &time))
            *text = date + " " + time;
    }
}

// The first component whose name begins with prefix, or NULL.
u8 *firstImage(u8 *info, const char *prefix)
{
    for (size_t i = 0; i < imageCount(info); ++i)
        if (imageNamed(image(info, i), prefix))
            return info + kCiImages + i * kImageSize;
    return nullptr;
}

void biosBuildTime(u8 *info, std::string *text)
{
    u8 *img = firstImage(info, "BIOS");
    std::string date, time;
    if (!img || !imageStamp(img, &date, &time))
        return;
    // When date and time differ, both are shown. When they are equal, only the date is shown, cut
    // five characters after "/2013" if that text occurs: "01/02/2013xyz" gives "01/02/2013".
    if (date != time) {
        *text = date + " " + time;
        return;
    }
    size_t year = date.find("/2013");
    *text = year == std::string::npos ? date : date.substr(0, year + 5);
}

void uefiDriverVersion(u8 *info, std::string *text)
{
    for (size_t i = 0; i < imageCount(info); ++i) {
        const u8 *img = image(info, i);
        std::string version = imageVersion(img);
        // The driver version is the text after the version's last underscore: "1.2_3.4" gives
        // "3.4". A BIOS component without an underscore is passed over and the search goes on.
        size_t last = version.rfind('_');
        if (imageNamed(img, "BIOS") && last != std::string::npos) {
            *text = version.substr(last + 1);
            return;
        }
    }
}

void driverTexts(const u8 *info, bool name, std::string *text)
{
    // The driver field holds a name and a version separated by a blank. For the version it keeps
    // the text after the first blank; for the name, the text before the first dot or blank,
    // whichever comes first. "drv.ko 7.1" gives "drv" and "7.1", and a field without a blank is
    // returned whole both times.
    std::string driver = field(info, kCiDriver, kCiDriverSize);
    if (driver.empty())
        return;
    size_t blank = driver.find(' ');
    if (!name) {
        *text = blank == std::string::npos ? driver : driver.substr(blank + 1);
        return;
    }
    if (blank == std::string::npos) {
        *text = driver;
        return;
    }
    size_t dot = driver.find('.');
    *text = driver.substr(0, dot < blank ? dot : blank);
}

bool externalController(const u8 *info)
{
    std::string product = field(info, kCiProductName, kCiProductNameSize);
    // Matches the product name's start against each table name without regard to case. The empty
    // name ends the walk.
    for (const char *name : kExternalControllers) {
        size_t n = std::strlen(name);
        if (n == 0)
            break;
        if (product.size() >= n && strncasecmp(product.c_str(), name, n) == 0)
            return true;
    }
    return false;
}

int maxChannelInUse(const MrCtrlInst *inst)
{
    int highest = 0;
    // Bit 2 of the port-mode byte chooses how a drive's port is read. When set, the port is the
    // low nibble of the port byte, and drives with an all-zero SAS address are skipped. Otherwise
    // it is the highest set bit from 7 down to 1. A port byte of 0x24 gives 4 in the first mode
    // and 5 in the second, and with no drive information the result is 0.
    bool portNumbers = bit(inst->mrInfo, kCiPortMode, 2);
    for (int k = 0; inst->mrPdInfo && k < inst->numPd; ++k) {
        const u8 *pd = inst->mrPdInfo[k];
        if (!pd)
            continue;
        int port = 0;
        if (portNumbers) {
            if (le(pd, kPdSasAddress, 8) == 0)
                continue;
            port = pd[kPdPortByte] & 0x0F;
        } else {
            for (int b = 7; b > 0; --b)
                if (pd[kPdPortByte] & (1u << b)) {
                    port = b;
                    break;
                }
        }
        if (port > highest)
            highest = port;
    }
    return highest;
}

void nextExec(const MrCtrlInst *inst, std::string *text)
{
    // Reads the next start from byte 196 of the patrol-read properties, in seconds from 2000, and
    // a period in seconds from byte 200. A start of 0 leaves the text empty.
    const u8 *pr = inst->mrPRProperties;
    if (!pr || u32At(pr, 196) == 0)
        return;
    long long t = static_cast<long long>(u32At(pr, 196)) + kSeconds2000;
    u32 frequency = u32At(pr, 200);
    // With a non-zero period, a start lying more than one period after now is not shown. The text
    // is local time as MM/DD/YYYY hh:mm:ss.
    if (frequency != 0 && static_cast<long long>(std::time(nullptr)) + frequency < t)
        return;
    time_t when = static_cast<time_t>(t);
    struct tm tm {};
    if (!localtime_r(&when, &tm))
        return;
    *text = string_printf("%02d/%02d/%4d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour,
                          tm.tm_min, tm.tm_sec);
}

// Overall status from the battery state, the logical drives and the drives held in the cache.
void ctrlStatus(const MrCtrlInst *inst, std::string *text)
{
    // The library is asked for the battery status only when hardware-present bit 0 is set.
    // Otherwise the status stays -1, which matches neither tested value, 1 or 2.
    int battery = -1;
    if (bit(inst->mrInfo, kCiHwPresent, 0))
        raid_ControllerGetBatteryStatus(inst->ctrlId, &battery);
    bool ldFailed = false, ldDegraded = false, pdWarning = false;
    int lds = inst->mrLdInfo ? mrLogicalDriveRecords(inst) : 0;
    for (int j = 0; j < lds; ++j) {
        const u8 *ld = inst->mrLdInfo[j];
        if (!ld)
            continue;
        // One offline logical drive settles "Failed", so the loop stops. States 1 and 2 only mark
        // the controller degraded.
        if (ld[kLdState] == 0) {
            ldFailed = true;
            break;
        }
        if (ld[kLdState] == 1 || ld[kLdState] == 2)
            ldDegraded = true;
    }
    // Takes the drive count from byte 4 of the drive list and caps it at numPd, so mrPdInfo is
    // never indexed past its entries.
    long drives = inst->mrPdList && inst->mrPdInfo ? static_cast<long>(u32At(inst->mrPdList, 4)) : 0;
    if (drives > inst->numPd)
        drives = inst->numPd;
    for (long k = 0; k < drives; ++k) {
        if (inst->mrPdInfo[k] && u32At(inst->mrPdInfo[k], kPdPredictiveFailures) != 0) {
            pdWarning = true;
            break;
        }
    }
    // "Failed" outranks "Warning": battery state 2 or an offline drive fails; battery state 1, a
    // degraded drive or any drive with predictive failures warns.
    if (battery == 2 || ldFailed)
        *text = "Failed";
    else if (battery == 1 || ldDegraded || pdWarning)
        *text = "Warning";
    else
        *text = "OK";
}

const char *patrolReadMode(int mode)
{
    switch (mode) {
    case 0: return "Automatic";
    case 1: return "Manual";
    case 2: return "Disabled";
    default: return "Unknown";
    }
}

const char *scheduleMode(int mode)
{
    switch (mode) {
    case 0: return "Disabled";
    case 1: return "Sequential";
    case 2: return "Disabled";
    default: return "Unknown";
    }
}

// Controller properties (MR_CTRL_PROP): integer values at their byte, and on/off bits.
struct PropByte {
    int paramId;
    size_t offset;
    // Width in bytes, read lowest byte first by le().
    size_t width;
};
constexpr PropByte kPropIntegers[] = {
    {34, 2, 2}, {42, 8, 1}, {43, 10, 1}, {44, 11, 1}, {45, 12, 1}, {46, 13, 1}, {48, 14, 1}, {61, 38, 2},
};
struct PropBit {
    int paramId;
    size_t offset;
    int bit;
    // When true, a set bit is shown as "Disabled" and a clear bit as "Enabled".
    bool setMeansDisabled;
};
constexpr PropBit kPropBits[] = {
    {54, 32, 0, true}, {55, 32, 1, false}, {56, 32, 2, false}, {57, 32, 5, false},
    {58, 32, 6, false}, {59, 32, 7, false}, {60, 33, 4, true},
};
// Controller information (MR_CTRL_INFO): integers and hardware flags.
constexpr PropByte kInfoIntegers[] = {
    {11, kCiPortCount, 1},  {24, kCiMemorySize, 2}, {25, kCiFlashSize, 2},       {28, kCiNvramSize, 2},
    {29, kCiCorrErrors, 2}, {30, kCiUncorrErrors, 2}, {47, kCiSpinupDelay, 1}, {70, kCiLdPresent, 2},
    {79, kCiMaxLogicalDrives, 1},
};
constexpr PropBit kInfoFlags[] = {
    {26, kCiHwPresent, 1, false}, {27, kCiEncryption, 2, false}, {80, kCiHwPresent, 0, false},
    {81, kCiHwPresent, 2, false}, {82, kCiHwPresent, 3, false},
};
struct HexId {
    int paramId;
    size_t offset;
};
constexpr HexId kInfoHexIds[] = {{71, kCiVendorId}, {72, kCiSubVendorId}, {75, kCiDeviceId}, {76, kCiSubDeviceId}};

struct Protocol {
    u8 mask;
    const char *name;
};
constexpr Protocol kProtocols[] = {{0x20, "SAS1200"}, {0x10, "SAS600"}, {0x02, "SAS300"},
                                   {0x40, "SATA600"}, {0x08, "SATA300"}, {0x04, "SATA150"}};

// Values from tables; true when the id was one of theirs.
bool tableValue(const MrCtrlInst *inst, int paramId, std::string *text, int *value, int *result)
{
    const u8 *info = inst->mrInfo;
    const u8 *prop = inst->mrCtrlProp;
    // The information tables need only mrInfo, which the caller has checked. Ids found in the
    // property tables return true even without a property record, with kReaderNotAvailable as the
    // result, so ctrlValue looks no further.
    for (const PropByte &p : kInfoIntegers)
        if (p.paramId == paramId) {
            *value = static_cast<int>(le(info, p.offset, p.width));
            return true;
        }
    for (const PropBit &p : kInfoFlags)
        if (p.paramId == paramId) {
            *text = trueFalse(bit(info, p.offset, p.bit));
            return true;
        }
    for (const HexId &h : kInfoHexIds)
        if (h.paramId == paramId) {
            *text = string_printf("0x%04X", u16At(info, h.offset));
            return true;
        }
    for (const PropByte &p : kPropIntegers)
        if (p.paramId == paramId) {
            if (!prop)
                *result = kReaderNotAvailable;
            else
                *value = static_cast<int>(le(prop, p.offset, p.width));
            return true;
        }
    for (const PropBit &p : kPropBits)
        if (p.paramId == paramId) {
            if (!prop)
                *result = kReaderNotAvailable;
            else
                *text = enabled(bit(prop, p.offset, p.bit) != p.setMeansDisabled);
            return true;
        }
    return false;
}

// Table ids are answered first, then the switch. Cases that set nothing still return kReaderValue,
// so the caller gets the empty text and 0 set by oobMR_getCtrlInfo. An id known to neither gives
// kReaderNotAvailable.
int ctrlValue(MrCtrlInst *inst, int paramId, int ctrlIdx, std::string *text, int *value)
{
    u8 *info = inst->mrInfo;
    const u8 *prop = inst->mrCtrlProp;
    const u8 *mfc = inst->mrMfcDefaults;
    const u8 *prStatus = inst->mrPRStatus;
    const u8 *prProps = inst->mrPRProperties;
    int result = kReaderValue;
    if (tableValue(inst, paramId, text, value, &result))
        return result;
    switch (paramId) {
    case 0: *text = "OOB"; break;
    case 1: *text = "Controller"; break;
    case 4:
        // The 0x32 mask is tested first, so an interface byte with bits from both masks reports
        // "SAS, SATA".
        if (info[kCiDeviceInterface] & 0x32)
            *text = string_printf("%s, %s", "SAS", "SATA");
        else if (info[kCiDeviceInterface] & 0x4C)
            *text = string_printf("%s", "SATA");
        break;
    case 5: *value = ctrlIdx; break;
    case 6:
        *text = string_printf("%s (%d)", field(info, kCiProductName, kCiProductNameSize).c_str(),
                              raid_GetControllerNumber(inst->ctrlId));
        break;
    case 7: *text = libraryText(raid_GetPCIVendorName(static_cast<uint16_t>(u16At(info, kCiSubVendorId)))); break;
    case 8: *text = field(info, kCiProductName, kCiProductNameSize); break;
    case 9: *text = field(info, kCiSerial, kCiSerialSize); break;
    case 10:
        if (mfc) {
            uint64_t sas = le(mfc, 0, 8);
            *text = string_printf("0x%08X%08X", static_cast<unsigned>(sas >> 32), static_cast<unsigned>(sas));
        }
        break;
    case 12: *text = externalController(info) ? "Extern" : "Intern"; break;
    case 13: *value = maxChannelInUse(inst); break;
    case 14: driverTexts(info, true, text); break;
    case 15: driverTexts(info, false, text); break;
    case 16: uefiDriverVersion(info, text); break;
    case 17:
        // The first table entry whose mask bit is set in the interface byte wins, in table order:
        // 0x22 gives "SAS1200", not "SAS300".
        for (const Protocol &p : kProtocols)
            if (info[kCiDeviceInterface] & p.mask) {
                *text = p.name;
                break;
            }
        break;
    case 18: *text = field(info, kCiPackage, kCiPackageSize); break;
    case 20:
        if (const u8 *img = firstImage(info, "APP"))
            *text = imageVersion(img);
        break;
    case 21: firmwareBuildTime(info, text); break;
    case 22:
        if (const u8 *img = firstImage(info, "BIOS")) {
            std::string version = imageVersion(img);
            *text = version.substr(0, version.find('_'));
        }
        break;
    case 23: biosBuildTime(info, text); break;
    case 31: *text = prStatus && prStatus[4] == 2 ? "PR active" : "Idle"; break;
    case 32: *text = "Make Data Consistent"; break;
    case 33:
        if (mfc)
            *text = mfc[16] == 1 ? "Disabled" : "Enabled";
        break;
    case 35:
        if (!prProps)
            return kReaderNotAvailable;
        *text = patrolReadMode(prProps[0]);
        break;
    case 36:
        if (!bit(info, kCiAdapterOps, 4) || !prop)
            return kReaderNotAvailable;
        *value = prop[9];
        break;
    case 37: nextExec(inst, text); break;
    case 38:
    case 39:
    case 40:
        if (!prProps)
            return kReaderNotAvailable;
        // Id 39 compares the period with all ones. Id 40 gives the period in whole hours: 604800
        // seconds gives 168.
        if (paramId == 38)
            *value = prProps[1];
        else if (paramId == 39)
            *text = u32At(prProps, 200) == 0xFFFFFFFF ? "Yes" : "No";
        else
            *value = static_cast<int>(u32At(prProps, 200) / 3600);
        break;
    case 41:
        if (!prStatus)
            return kReaderNotAvailable;
        *value = static_cast<int>(u32At(prStatus, 0));
        break;
    case 49:
    case 51:
        if (!prop)
            return kReaderNotAvailable;
        *text = paramId == 49 ? enabled(prop[19] == 0) : enabled(prop[28] != 0);
        break;
    case 50:
        if (mfc)
            *text = mfc[18] == 0 ? "None" : mfc[18] == 1 ? "128 MB" : "1 GB";
        break;
    case 52: *text = "Normal Initialization"; break;
    case 53: {
        *value = -1;
        u8 bios[64] = {};
        if (raid_ControllerGetOperation(inst->ctrlId, 0x010C0100, bios, sizeof bios) == 0 && u16At(bios, 0) != 0xFFFF)
            *value = static_cast<int>(u16At(bios, 0));
        break;
    }
    case 62:
        if (!inst->mrCCSchedule)
            return kReaderNotAvailable;
        *text = scheduleMode(inst->mrCCSchedule[0]);
        break;
    case 63: *text = bit(info, kCiNcq, 4) ? "Disabled" : "Enabled"; break;
    case 64:
        *value = 0;
        if (bit(info, kCiSensors, 3))
            *value = info[kCiCtrlTemperature];
        // Bit 2 is tested after bit 3, so when both sensors are present the ROC temperature
        // replaces the controller temperature. With neither present the value is 0.
        if (bit(info, kCiSensors, 2))
            *value = info[kCiRocTemperature];
        break;
    case 65: ctrlStatus(inst, text); break;
    case 66: *text = "MR"; break;
    case 68: *value = static_cast<int>(inst->ctrlId); break;
    case 69:
        if (!inst->mrPdList)
            return kReaderNotAvailable;
        *value = static_cast<int>(u32At(inst->mrPdList, 4));
        break;
    case 73:
        if (!prStatus)
            return kReaderNotAvailable;
        *text = string_printf("%s", libraryText(raid_GetPatrolReadState(prStatus[4])).c_str());
        break;
    case 74: {
        // The alarm is read only when hardware-present bit 1 and adapter-operations bit 5 are both
        // set. Otherwise, or when the read fails, the text stays empty.
        if (!bit(info, kCiHwPresent, 1) || !bit(info, kCiAdapterOps, 5))
            break;
        u8 alarm = 0;
        if (raid_ControllerGetOperation(inst->ctrlId, 0x01030100, &alarm, 1) == 0)
            *text = alarm ? "Enabled" : "Disabled";
        break;
    }
    case 77: *text = "PCIe"; break;
    // A maximum of 0 gives -1.
    case 78: *value = static_cast<int>(u16At(info, kCiMaxPhysDevices)) - 1; break;
    default: return kReaderNotAvailable;
    }
    return result;
}

MrCtrlInst *instance(int ctrlIdx)
{
    // Returns NULL for any index outside 0 to ctrlCount - 1, or when the cache or its instance
    // array is missing.
    if (!oobMRCache || !oobMRCache->mrCtrlInst || ctrlIdx < 0 || ctrlIdx >= oobMRCache->ctrlCount)
        return nullptr;
    return oobMRCache->mrCtrlInst[ctrlIdx];
}

// Battery type 6 keeps a capacitance value in bytes 32 (low) and 35 (high) of its status.
unsigned capacitanceValue(const u8 *st) { return st[32] | (st[35] << 8); }

std::string volts(unsigned millivolts)
{
    // Splits millivolts into volts and three decimals: 12345 gives "12.345" and 50 gives "0.050".
    return string_printf("%u.%03u", millivolts / 1000, millivolts % 1000);
}

void nextLearnTime(const u8 *pr, std::string *text)
{
    if (!pr || u32At(pr, 4) == 0)
        return;
    // mktime on 2000-01-01 00:00 with tm_isdst 0 gives the local-time base, to which the learn
    // delay from byte 4 is added. A delay of 0 leaves the text empty.
    struct tm base {};
    base.tm_year = 100;
    base.tm_mon = 0;
    base.tm_mday = 1;
    base.tm_isdst = 0;
    time_t t = mktime(&base);
    if (t == static_cast<time_t>(-1))
        return;
    t += static_cast<time_t>(u32At(pr, 4));
    struct tm tm {};
    if (!localtime_r(&t, &tm))
        return;
    // When the result falls in daylight saving time, an hour is taken off and the time converted
    // again.
    if (tm.tm_isdst > 0) {
        t -= 3600;
        if (!localtime_r(&t, &tm))
            return;
    }
    *text = string_printf("%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                          tm.tm_min, tm.tm_sec);
}

int batteryValue(const MrCtrlInst *inst, int paramId, std::string *text, int *value)
{
    const u8 *st = inst->mrBBUStatus;
    const u8 *cap = inst->mrBBUCapacity;
    const u8 *pr = inst->mrBBUProperties;
    const u8 *di = inst->mrBBUDesignInfo;
    // A type-6 battery keeps its capacitance in the status record, not in the capacity record, and
    // ids 3, 16 and 17 branch on this.
    bool type6 = st && st[0] == 6;
    switch (paramId) {
    case 0:
    case 5:
        if (paramId == 5)
            rstTrace("oobMR_getCtrlBatteryInfo():CTRLBATTTYPE: pMrCtrlInst->mrBBUStatus->batteryType=%d\n", st ? st[0] : 0);
        if (st)
            *text = libraryText(raid_GetBatteryType(st[0]));
        break;
    case 1:
        if (di && terminated(di, 14, 12))
            *text = field(di, 14, 12);
        break;
    case 2: {
        if (!di)
            break;
        u32 packed = u32At(di, 0);
        // Unpacks the design date: day in bits 0 to 4, month in bits 5 to 8, year from bit 9.
        // 0xFD065 gives "03/05/2024". A month outside 1 to 12, or a day or year of 0, leaves the
        // text empty.
        unsigned day = packed & 0x1F, month = (packed >> 5) & 0x0F, year = (packed >> 9) & 0xFFFF;
        if (month >= 1 && month <= 12 && day != 0 && year != 0)
            *text = string_printf("%02u/%02u/%4u", month, day, year);
        break;
    }
    case 3:
        // Other battery types with a status take byte 6 of the capacity record and are not
        // available without it. Type 6, or a missing status, takes the design value at byte 4, or
        // 0 without design information.
        if (st && !type6) {
            if (!cap)
                return kReaderNotAvailable;
            *value = static_cast<int>(u16At(cap, 6));
        } else {
            *value = di ? static_cast<int>(u16At(di, 4)) : 0;
        }
        break;
    case 4:
        if (di)
            *text = volts(u16At(di, 6));
        break;
    case 6:
        if (st)
            *text = st[0] == 2 || st[0] == 3 ? "No" : "Yes";
        break;
    case 7:
        // 0xFFFF marks no value and leaves the text empty.
        if (di && u16At(di, 10) != 0xFFFF)
            *text = string_printf("%d", static_cast<int>(u16At(di, 10)));
        break;
    case 8:
        if (st) {
            // Library states other than 0, 1, 2 and -1 leave the text empty.
            switch (raid_GetBatteryState(u32At(st, 8))) {
            case 0: *text = "Normal"; break;
            case 1: *text = "Degraded"; break;
            case 2: *text = "Error"; break;
            case -1: *text = "Unknown"; break;
            default: break;
            }
        }
        break;
    case 9: nextLearnTime(pr, text); break;
    case 10:
        if (di && terminated(di, 26, 8))
            *text = field(di, 26, 8);
        break;
    // Always answered with the empty text and 0.
    case 11: break;
    case 12:
        if (!di)
            break;
        // A non-zero byte 48 of the design information gives "Transparent" whether or not
        // properties are cached.
        if (di[48] != 0)
            *text = "Transparent";
        else if (pr)
            *text = libraryText(raid_GetBatteryAutoLearnMode(pr[9]));
        break;
    // Whole days: 1209600 seconds give 14.
    case 13: *value = pr ? static_cast<int>(u32At(pr, 0) / 86400) : 0; break;
    case 14:
        if (st)
            *text = volts(u16At(st, 2));
        break;
    case 15: *value = st ? static_cast<int>(u16At(st, 6)) : 0; break;
    case 16:
        if (st && !type6) {
            *value = cap ? static_cast<int>(u16At(cap, 0)) : 0;
        } else if (st && di) {
            unsigned v = capacitanceValue(st), design = u16At(di, 4);
            // A design capacity of 0 (with a value of 0) gives 0 rather than a division by zero.
            *value = v > design ? 100 : design ? static_cast<int>(v * 100 / design) : 0;
        }
        break;
    case 17:
        // 0 without a status; -1 when another battery type has no capacity record.
        if (!st)
            *value = 0;
        else if (type6)
            *value = static_cast<int>(capacitanceValue(st));
        else
            *value = cap ? static_cast<int>(u16At(cap, 4)) : -1;
        break;
    default: return kReaderNotAvailable;
    }
    return kReaderValue;
}

} // namespace

int oobMR_getCtrlInfo(int paramId, int ctrlIdx, std::string *text, int *value)
{
    // Text and value are reset before any lookup, so every later path, including ids that set
    // nothing, returns defined outputs. kReaderNotLoaded means the instance or its controller
    // information is not cached.
    if (!text)
        return kReaderNotAvailable;
    text->clear();
    if (!value)
        return kReaderNotAvailable;
    *value = 0;
    MrCtrlInst *inst = instance(ctrlIdx);
    if (!inst || !inst->mrInfo) {
        rstTrace("oobMR_getCtrlInfo(): oobMRCache ctrlIdx %d is not loaded jet END\n", ctrlIdx);
        return kReaderNotLoaded;
    }
    return ctrlValue(inst, paramId, ctrlIdx, text, value);
}

int oobMR_getCtrlBatteryInfo(int paramId, int ctrlIdx, std::string *text, int *value)
{
    if (!text)
        return kReaderNotAvailable;
    text->clear();
    if (!value)
        return kReaderNotAvailable;
    *value = 0;
    // Only the instance is required here; each battery record is checked for NULL inside
    // batteryValue.
    const MrCtrlInst *inst = instance(ctrlIdx);
    if (!inst) {
        rstTrace("oobMR_getCtrlInfo(): END\n");
        return kReaderNotLoaded;
    }
    return batteryValue(inst, paramId, text, value);
}

const char *getPatrolReadModeString(int mode)
{
    return patrolReadMode(mode);
}

int addMRCtrlInfo2XML(XmlNode *adapter, int ctrlIdx)
{
    if (!adapter)
        return 1;
    // The lambda binds the controller index, so each id of ctrlParams_Table is answered by
    // oobMR_getCtrlInfo for this controller.
    return walkParamTable(adapter, ctrlParams_Table, kCtrlWalk,
                          [ctrlIdx](int id, std::string *text, int *value) { return oobMR_getCtrlInfo(id, ctrlIdx, text, value); });
}

int addCtrlBatteryInfo2XML(XmlNode *battery, int ctrlIdx)
{
    if (!battery)
        return 1;
    // Works the same way for the battery table, through oobMR_getCtrlBatteryInfo.
    return walkParamTable(battery, battParams_Table, kBatteryWalk, [ctrlIdx](int id, std::string *text, int *value) {
        return oobMR_getCtrlBatteryInfo(id, ctrlIdx, text, value);
    });
}
