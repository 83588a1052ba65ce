// The event logger's picture of the RAID controllers: one entry per controller index with the
// last states seen of the controller, its battery, logical drives, drives and enclosures.
#pragma once
#include "mirelet_records.h"
#include "rst_control.h"

#include <cstdint>
#include <string>

typedef uint16_t u16;

constexpr int kRaidInfoEntries = 64;
constexpr int kMireletQueueSize = 16;

// Drive slot (64 without enclosure plus 64 per enclosure).
struct t_RaidPdSlot {
    u16 deviceId;      // 0xFFFF when empty
    u16 prevFlags;     // bit 1 usable, bit 2 predictive failure, bit 3 hot spare, bit 5 rebuilding
    u16 flags;
    u16 prevState;     // firmware state of MR_PD_INFO
    u16 state;
    u8 registered;
    u8 failedReported;
    u8 predFailReported;
    u8 temperature;    // 0xFF invalid
    u8 initState;      // bit 0 state evaluated once, bit 1 a temperature received
};

struct t_RaidEnclComponent {
    u8 type;  // 0 EMM, 1 fan, 2 power supply, 3 temperature sensor
    u8 index;
    u8 present;
    u8 state;
    u8 prevState;
};

struct t_RaidEnclRecord {
    u8 enclNr;
    u8 present;
    u8 id[2];
    u16 deviceId;
    u8 componentCount;
    u8 state;
    u8 prevState;
    char product[32];
    t_RaidEnclComponent component[64];
    t_RaidPdSlot pd[64];
};

struct t_RaidLdRecord {
    u8 available;
    u8 prevState; // 0 offline, 1 partially degraded, 2 degraded, 3 optimal
    u8 state;
    u8 targetId;
};

struct t_RaidCtrlPart {
    u16 prevAdapterStatus;
    u16 adapterStatus;
    u8 ROCTemperature;   // 0xFF invalid
    u8 boardTemperature; // 0xFF invalid
    u8 present;
    u8 scheduled;
    u8 ctrlInfoFlag;
};

struct t_RAIDInfo {
    int32_t listCount;
    void **list;
    int32_t eventCount;
    t_MireletEvent **eventQueue; // [kMireletQueueSize] once a boot-module event came
    t_RaidEnclRecord encl[8];
    t_RaidPdSlot pd[64];
    t_RaidLdRecord ld[64];
    u32 bbuPrevStatus;
    u32 bbuStatus;         // bit 0: no battery
    u16 bbuEventFlags;
    int16_t bbuPrevCurrent;
    int16_t bbuCurrent;
    u16 bbuVoltage;
    u8 BBUTemperature;     // 0xFF invalid
    char name[128];
    u32 ctrlType;          // 0 MegaRAID, 1 boot module, 2 none
    u32 eventClass;
    t_RaidCtrlPart ctrl;
    u32 lastEventSeqNum;
    u8 ctrlIdx;
    u32 ctrlId;
    u32 operationalStatus;
    u32 ctrlStatus;
    u32 bbuStatusLevel;
    u32 hddStatus;
    u32 ldStatus;
    u32 enclStatus;
    u8 pdInfoSeen;
};

enum : u32 { RAID_CTRL_MEGARAID = 0, RAID_CTRL_MIRELET = 1, RAID_CTRL_NONE = 2 };

extern t_RAIDInfo gRAIDInfo[kRaidInfoEntries];

// gRAIDInfoMutex held for a scope. A lock that fails (a self-lock under an error-checking mutex)
// stops the program at once rather than hanging it.
class RaidInfoLock {
public:
    RaidInfoLock();
    ~RaidInfoLock();
    RaidInfoLock(const RaidInfoLock &) = delete;
    RaidInfoLock &operator=(const RaidInfoLock &) = delete;
};

// Whether ctrlIdx names an entry; a trace says which operation refused it.
bool raidInfoIndexValid(int ctrlIdx, const char *operation);

// Where a drive is kept.
struct pdLocation {
    int32_t enclIdx; // 0..7, -1 without enclosure or not found
    int32_t enclNr;
    int32_t slotNr;  // -1 not found
    u32 deviceId;    // 0 when not found
};
// Caller holds the mutex.
pdLocation RaidGetPdLocation(u16 deviceId, int ctrlIdx);
t_RaidPdSlot *raidPdSlot(int ctrlIdx, const pdLocation &where);

void RAIDInitialization(void);
void RaidResetInfoEntry(t_RAIDInfo *entry);
// Reset values of one drive slot and one logical-drive record.
void RaidResetPdSlot(t_RaidPdSlot *slot);
void RaidResetLdRecord(t_RaidLdRecord *ld);
int Calvoran_scheduleMRCtrl_SelEvents(u32 ctrlId, int ctrlIdx, const char *name, const u8 *info);
void Calvoran_eraseScheduleMRCtrl_SelEvents(void);
void Calvoran_eraseScheduleMireletCtrl_SelEvents(void);
int Calvoran_scheduleMireletCtrl_SelEvents(const t_MireletEvent *event, int ctrlIdx);
int getMREventSequenceNr(int ctrlIdx, u32 ctrlId, u32 *seq);
void RaidSetCtrlEventConfiguration(int ctrlIdx);
int getMREventClass(u16 subsystemDeviceId);
int RaidGetCtrlName(int ctrlIdx, std::string *out);

int setStatusPollCtrlTempSensor(int ctrlIdx, u32 ctrlId, u8 temperature);
int getStatusPollCtrlTempSensor(int ctrlIdx, u32 ctrlId, u8 *temperature);
int setStatusPollBBUTempSensor(int ctrlIdx, u32 ctrlId, u8 temperature);
int getStatusPollBBUTempSensor(int ctrlIdx, u32 ctrlId, u8 *temperature);
int setStatusPollPdTempSensor(int ctrlIdx, u32 ctrlId, u16 deviceId, u8 temperature);
int getStatusPollPdTempSensor(int ctrlIdx, u32 ctrlId, u16 deviceId, u8 *temperature);
