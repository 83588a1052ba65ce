// NVMe add-in cards: drives on PCIe cards that no RAID controller sees. The BMC lists them as
// drive-slot sensors in its SDR and reports each one's state through an OEM command; the cache
// keeps one controller record and one information record per card.
#pragma once
#include "rst_parts.h"

#include "qmv_appHelper.h"

#include <string>

// The OEM information block of one card, filled from reply bytes 4 to 48.
struct t_CalvoranNvmeInfo {
    u32 usedPercent;
    uint16_t vendorId;
    u8 flags;
    u8 temperature;
    u8 reserved;
    char serial[20];   // blank padded, not terminated
    char product[16];  // the three bytes after it end the text when all 16 are used
    u8 productEnd[3];
};
static_assert(sizeof(t_CalvoranNvmeInfo) == 48, "the information record is 48 bytes");

struct AicCtrlInfo {
    u32 ctrlIndex;
    u32 cardIndex;
    u32 entityId;
    u32 entityInstance;
    u8 hidden;
    u8 valid;
    u32 sensor; // sensor number in bits 0-7, owner LUN in bits 8-15
};

struct AicCache {
    int32_t ctrlCount;
    AicCtrlInfo **ctrlInfo;
    t_CalvoranNvmeInfo **nvmeInfo;
};

// Room of the discovery arrays.
constexpr int kAicMaxCards = 512;

int Calvoran_getNvmeCount(int *count, u32 sensors[], u32 entityIds[], u32 entityInstances[]);
int Aic_getInfo(IpmiLocalSession *session, u32 sensor, t_CalvoranNvmeInfo *info);
int createCache_AicCtrlInfo(RST_UpdateControl *ctl);
void freeoobAicCacheEntry(AicCache *cache, int ctrlIdx);

// Readers: 0 delivered, 1 not available (or value NULL), 2 no cache or no record for the card.
int oobAic_getCtrlInfo(int paramId, int ctrlIdx, int base, std::string *text, int *value);
int oobAic_getPDInfo(int paramId, int ctrlIdx, int pdIdx, std::string *text, int *value);

int addAicCtrlInfo2XML(XmlNode *element, int ctrlIdx, int base);
int addAicPDInfo2XML(XmlNode *element, int ctrlIdx, int pdIdx);

// The change event for the agent; no caller sends NVMe change events.
int sendAicChanceEventToOS(const char *text, u32 length);

// Controller parameter ids the other units read.
constexpr int kAicParamSerialNumber = 9;
