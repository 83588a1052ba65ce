// Field access into the firmware records of the MegaRAID cache: little-endian numbers, fixed-width
// texts, and the cache's per-controller and per-element records with their bounds.
#pragma once
#include "oobMR_cache.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mrrec {

// Record sizes the readers index into.
constexpr size_t kPdInfoSize = 512;
constexpr size_t kPdProgressSize = 32;
constexpr size_t kIdentifySize = 512;
constexpr size_t kLifeTimeSize = 32;
constexpr size_t kLdInfoSize = 384;
constexpr size_t kLdProgressSize = 36;
constexpr size_t kEnclListSize = 4616;
constexpr size_t kEnclEntrySize = 144;
constexpr size_t kEnclListHeader = 8;
constexpr int kEnclListMax = static_cast<int>((kEnclListSize - kEnclListHeader) / kEnclEntrySize);

inline uint64_t le(const u8 *p, size_t offset, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<uint64_t>(p[offset + i]) << (8 * i);
    return v;
}
inline uint32_t le16(const u8 *p, size_t offset) { return static_cast<uint32_t>(le(p, offset, 2)); }
inline uint32_t le32(const u8 *p, size_t offset) { return static_cast<uint32_t>(le(p, offset, 4)); }
inline uint64_t le64(const u8 *p, size_t offset) { return le(p, offset, 8); }

// A fixed-width text field: its bytes up to the first NUL.
inline std::string text(const u8 *p, size_t offset, size_t width)
{
    size_t n = 0;
    while (n < width && p[offset + n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(p + offset), n);
}

// The controller's instance, or NULL outside the cache.
MrCtrlInst *instance(int ctrlIdx);
// Enclosures of the controller's enclosure list (0 without a list; at most what the list holds).
int enclosureCount(const MrCtrlInst *inst);
// Device id of enclosure e of the list.
uint32_t enclosureDeviceId(const MrCtrlInst *inst, int e);
// True when the device id is one of the listed enclosures'.
bool enclosureListed(const MrCtrlInst *inst, uint32_t deviceId);
// The drive's information record, or NULL.
const u8 *pdInfo(const MrCtrlInst *inst, int pdIdx);
// A per-drive record of array (NULL outside the drive count).
template <typename T> T *pdRecord(const MrCtrlInst *inst, T *const *array, int pdIdx)
{
    return (inst && array && pdIdx >= 0 && pdIdx < inst->numPd) ? array[pdIdx] : nullptr;
}
// A per-enclosure record of array (NULL outside the list).
template <typename T> T *enclRecord(const MrCtrlInst *inst, T *const *array, int enclIdx)
{
    return (array && enclIdx >= 0 && enclIdx < enclosureCount(inst)) ? array[enclIdx] : nullptr;
}
// Bit of a controller information byte (0 without the record).
bool ctrlInfoBit(const MrCtrlInst *inst, size_t offset, int bit);

// The library's enclosure status record: u32 element counts at 4 (slots), 8 (power supplies),
// 12 (fans), 16 (temperature sensors), 20 (alarms), 24 (processors); 8-byte element entries from
// byte 32 in the order slots, power supplies, fans, temperature sensors, each starting with its
// SES status (0 unsupported, 5 not installed, 6 unknown, 7 not available).
constexpr size_t kStatusSlots = 4, kStatusPowerSupplies = 8, kStatusFans = 12, kStatusSensors = 16,
                 kStatusAlarms = 20, kStatusProcessors = 24;
constexpr int kElementNotAvailable = 7;
uint32_t statusCount(const void *status, size_t offset);
// SES status of element k, or -1 when the record ends before it.
int elementStatus(const void *status, uint64_t k);

// The reader contract's start: empties *text and presets *value; false (the reader gives 1) when
// either is NULL.
inline bool readerBegin(std::string *text, int *value, int preset = 0)
{
    if (!text)
        return false;
    text->clear();
    if (!value)
        return false;
    *value = preset;
    return true;
}

// A float cast to an integer, truncated toward zero and saturated (NaN gives 0).
int32_t saturatedInt(double v);
uint32_t saturatedUnsigned(double v);

} // namespace mrrec
