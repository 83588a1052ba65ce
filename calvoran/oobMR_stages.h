// The MegaRAID cache's drive, enclosure and logical-drive records: the SSD remaining-life data
// read for them, and the element builders that turn them into the tree.
#pragma once
#include "oobMR_cache.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Remaining-life data of an SSD (32 bytes, little-endian as the RAID library fills it).
struct SL_LIFETIME_DATA_T {
    uint64_t bytesWritten;
    uint64_t ratedEndurance;        // units of 2^40 bytes
    uint64_t powerOnHours;          // 1 to 43829 after the estimate
    uint32_t ratedEndurancePercent; // at most 100 after the estimate
    uint32_t reserved;
};
static_assert(sizeof(SL_LIFETIME_DATA_T) == 32 && offsetof(SL_LIFETIME_DATA_T, ratedEndurance) == 8 &&
                  offsetof(SL_LIFETIME_DATA_T, powerOnHours) == 16 && offsetof(SL_LIFETIME_DATA_T, ratedEndurancePercent) == 24,
              "the remaining-life record is 32 bytes, read by offset in the drive reader");

// Results of the life-data readers.
constexpr int kSsdLifeNoData = 14;
constexpr int kSsdLifeNoRecord = 21;
// Hours of five years: the life span the estimate assumes.
constexpr uint64_t kSsdLifeHours = 43829;

// SMART data of a SATA SSD evaluated by the library (0, kSsdLifeNoData or kSsdLifeNoRecord).
int readSataSsdLifeTime(u32 ctrlId, uint16_t deviceId, const std::string &vendor, const std::string &product,
                        SL_LIFETIME_DATA_T *out);
// The same for a SAS SSD, evaluated by the library's pass-through.
int readSasSsdLifeTime(u32 ctrlId, uint16_t deviceId, const std::string &vendor, const std::string &product,
                       SL_LIFETIME_DATA_T *out);
// Keeps hours and per cent in range and, when the flags ask for it, estimates the per cent used
// from power-on time and bytes written. Always 0.
int estimateSsdRemainingLife(u32 flags, uint64_t ratedEndurance, uint64_t *powerOnHours, uint64_t bytesWritten,
                             u32 *percent);

// Element builders below the Adapter (0, or 1 when an element is NULL, the controller is not
// loaded or an XML operation failed).
int addMRLDLayout2XML(XmlNode *logicalDrive, int ctrlIdx, int ldIdx);
int addEnclosureInfo2XML(XmlNode *port, int ctrlIdx, int connIndex);
int addEnclProcessorInfo2XML(XmlNode *enclosure, int ctrlIdx, int enclIdx);
int addEnclFanInfo2XML(XmlNode *processor, int ctrlIdx, int enclIdx);
int addEnclPsInfo2XML(XmlNode *processor, int ctrlIdx, int enclIdx);
int addEnclTempSensorInfo2XML(XmlNode *processor, int ctrlIdx, int enclIdx);
int addMRPDInfo2XML(XmlNode *parent, int ctrlIdx, uint16_t enclDeviceId);
int addPDLayout2XML(XmlNode *drive, int ctrlIdx, int16_t deviceId, u8 pd, u8 slot);
int addMRMissingPDInfo2XML(XmlNode *parent, int ctrlIdx, MissingDiskEntry *entry);
