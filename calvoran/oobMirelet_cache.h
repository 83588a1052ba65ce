// The boot module's cache: per controller its data read from the module's PIC and the state
// texts last seen, the readers that turn it into values of the parameter tables, and the state
// texts handed to the event generator.
#pragma once
#include "mirelet_records.h"
#include "rst_parts.h"

#include <string>

constexpr size_t kMireletStateText = 64; // one slot: card 0, card 1, logical drive
constexpr size_t kMireletStateBuffer = 3 * kMireletStateText;

struct MireletStateInfo {
    u32 adapterNumber;                       // the Nr of the controller's element
    char stateText[3][kMireletStateText];    // card 0, card 1, logical drive
};

struct MireletCache {
    int32_t ctrlCount;
    MireletStateInfo **stateInfo;   // [ctrlCount]
    MireletModuleData **moduleData; // [ctrlCount]
};

extern MireletCache *oobMireletCache;

// Builds nothing in this system: clears the refresh request and reports failure (1).
int createCache_MireletCtrlInfo(RST_UpdateControl *ctrl);
void freeoobMireletCacheEntry(MireletCache *cache, int ctrlIdx);

// Readers: 0 value given, 1 not available (or ival NULL), 2 no cache or no module data.
int oobMirelet_getCtrlInfo(int paramId, int ctrlIdx, std::string *text, u32 *ival);
int oobMirelet_getLDInfo(int paramId, int ctrlIdx, int ldIdx, std::string *text, u32 *ival);
int oobMirelet_getPDInfo(int paramId, int ctrlIdx, int pdIdx, std::string *text, u32 *ival);

// Reader ids the builders use besides the table walks.
constexpr int kMireletPdName = 2;
constexpr int kMireletLdName = 6;
constexpr int kMireletLdStatus = 18;
constexpr int kMireletPdStatus = 20;
// An integer value of the controller reader (a count) into *count; the reader's result.
int mireletCtrlCount(int paramId, int ctrlIdx, int *count);
// Whether card pdIdx of the controller reports itself present (status bit 0).
bool mireletCardPresent(int ctrlIdx, int pdIdx);

// The three state texts of a controller (card 0, card 1, logical drive) into buffer.
void getMireletStateInfoStr(char buffer[kMireletStateBuffer], int ctrlIdx);

// The event generator: compares the previous and the current state texts of a controller.
void generateMireletEvent(const char previous[kMireletStateBuffer], const char current[kMireletStateBuffer],
                          u32 adapterNumber);
