// The MegaRAID value readers and the walk that turns a parameter table into an element's value
// children.
//
// Every reader keeps one contract:
// - On entry it empties *text (a NULL text is the caller's error). A NULL value gives 1 at once;
//   otherwise *value starts at 0 (the temperature-sensor reader starts it at -1).
// - A controller instance or first record that is not in the cache gives 2 (not loaded) after the
//   reader's END trace line; the power-supply reader makes no such test.
// - A served id fills *value or *text and gives 0; an id not served or not available gives 1.
//   The reader does not look at the row's value kind: the walk takes the side the table names.
// - 0 with an empty text is a valid answer (an empty element).
// - Readers only read the cache, except where their own unit says otherwise.
#pragma once
#include "oobMR_paramTables.h"
#include "quenza.h"

#include <functional>
#include <string>

struct MissingDiskEntry;
struct SL_ENCL_STATUS_T;

// Reader results.
constexpr int kReaderValue = 0;
constexpr int kReaderNotAvailable = 1;
constexpr int kReaderNotLoaded = 2;

int oobMR_getCtrlInfo(int paramId, int ctrlIdx, std::string *text, int *value);
int oobMR_getCtrlBatteryInfo(int paramId, int ctrlIdx, std::string *text, int *value);
int oobMR_getLDInfo(int paramId, int ctrlIdx, int ldIdx, std::string *text, int *value);
int oobMR_getPDInfo(int paramId, int ctrlIdx, int pdIdx, std::string *text, int *value);
int oobMR_getMissingPDInfo(int paramId, int ctrlIdx, MissingDiskEntry *entry, std::string *text, int *value);
int oobMR_getEnclInfo(int paramId, int ctrlIdx, int enclIdx, std::string *text, int *value);
int oobMR_getEnclProcInfo(int paramId, int ctrlIdx, int enclIdx, std::string *text, int *value);
int oobMR_getEnclTempSensorInfo(int paramId, int ctrlIdx, int enclIdx, int sensorIdx, std::string *text, int *value);
int oobMR_getEnclFanInfo(int paramId, int ctrlIdx, int enclIdx, int fanIdx, std::string *text, int *value);
int oobMR_getEnclPsInfo(int paramId, SL_ENCL_STATUS_T *status, int ctrlIdx, int enclIdx, int psIdx, std::string *text,
                        int *value);

// Controller ids that callers besides the walk read.
constexpr int kCtrlParamCurrentDevice = 69;
constexpr int kCtrlParamCurrentLogicalDrives = 70;

// How a walk treats negative integers and a failed append.
struct ParamWalkRules {
    bool keepNegative;          // append integers below 0 too
    bool goOnAfterFailedAppend; // a failed append skips the row instead of ending the walk
};
constexpr ParamWalkRules kCtrlWalk{false, false};
constexpr ParamWalkRules kBatteryWalk{false, false};
constexpr ParamWalkRules kLogicalDriveWalk{false, false};
constexpr ParamWalkRules kPhysicalDriveWalk{false, false};
constexpr ParamWalkRules kMissingDriveWalk{false, false};
constexpr ParamWalkRules kTempSensorWalk{false, false};
constexpr ParamWalkRules kEnclosureWalk{true, true};
constexpr ParamWalkRules kProcessorWalk{true, false};
constexpr ParamWalkRules kFanWalk{true, false};
constexpr ParamWalkRules kPowerSupplyWalk{true, false};

// A reader bound to its element's indices.
using ParamReader = std::function<int(int paramId, std::string *text, int *value)>;

// Appends one child per table row that the reader answers with 0: a text element for a text
// row, an integer element for an integer row (negative values per the rules). Returns 0, or 1
// when an append failed.
int walkParamTable(XmlNode *element, const ParamTableRow *table, const ParamWalkRules &rules, const ParamReader &read);
