// Stands for the BMC's application helper library: host state and the configuration space.
// Values come from the scenario appHelper.json ("hostState", "config.0x1aa0/0"); calls go to appHelper.calls.
#pragma once
#include <cstdint>

// Host state 0 unknown, 1 powered off, 2 in BIOS POST, 3 after BIOS POST.
uint32_t qmv_getSystemStatusSemVal(void);

// Reads length bytes of a configuration value; 1 on success, 0 when it cannot be read.
int configSpaceRead(int flags, uint16_t valueId, uint8_t objectId, void *buffer, int length);

// IPMI, local sessions and the PIC memory of the board's modules. Scenario:
//   "ipmi": [{"netFnLun": 184, "cmd": 2, "request": "80 28 00 08", "response": "00 80 28 00 01 03"}],
//   "ipmiSendFails": true, "session": false,
//   "pics": [{"name": "Mirelet LPC", "address": 4660, "memory": "01 02 ...", "short": {"19": 2}}],
//   "picListFail": {"at": 1, "result": -5}, "picReserve": -3
// An IPMI request matches an entry by netFnLun, cmd and, when the entry has one, its request bytes;
// an unmatched request is answered with completion code C1h. Calls go to appHelper.calls.

// The library's session record; the caller owns it and zeroes it before the create.
struct IpmiLocalSession {
    int32_t handle;
    uint8_t opaque[60];
};
static_assert(sizeof(IpmiLocalSession) == 64, "the session record is 64 bytes on every build");
// Non-zero on success; 0 when no session could be made.
int ipmiCreateLocalSession(IpmiLocalSession *session, int flags);
int ipmiCloseLocalSession(IpmiLocalSession *session);
// 0 when sending failed; otherwise the response (completion code first) and its length. On entry
// *responseLength is the size of response, which is never written past.
int ipmiSendCmd(int channel, uint8_t netFnLun, uint8_t cmd, int requestLength, const uint8_t *request,
                int *responseLength, uint8_t *response);

// Size of the info buffer of etcPICversionInfo.
constexpr int ETC_PIC_VERSION_INFO_SIZE = 64;
// Entry index of the PIC list into info (ETC_PIC_VERSION_INFO_SIZE bytes): the PIC's address in
// bytes 7 (high) and 8 (low), its name from byte 10 (NUL-terminated only when it fits). Returns the
// next index, 0xFFFF after the last entry, or a negative error.
int etcPICversionInfo(IpmiLocalSession *session, uint16_t index, uint8_t *info);
// reserve 1: a handle of the PIC at address (negative on failure); reserve 0: releases it.
int etcPICreserveRelease(IpmiLocalSession *session, int address, int reserve);
// Reads length bytes of PIC memory at offset; the number of bytes read.
int etcPICread(IpmiLocalSession *session, int handle, int offset, uint8_t *buffer, int length);

// Change notification of configuration values. Scenario: "csvRegisterFails": [0x2aa4, ...] (those
// ids give -1), "notifications": [{"valueId": 6816, "objectId": 0} | {"errno": 4}]: each receive
// takes the next entry, waiting (cancellable, no lock held) until the scenario lists one more.
int csvNotifyRegister(uint16_t valueId, int key);
int csvNotifyUnregister(uint16_t valueId, int key);
// 1 with the changed value's ids; otherwise an error with errno set.
int csvNotifyRecv(int flags, uint16_t *valueId, uint8_t *objectId, int options, int key);
// Stand-in only: notifications are taken from the first entry again.
void appHelperStandinResetNotifications(void);

// Writes one entry to the BMC's system event log: 0, or -1 when the scenario says "selWriteFails".
// The stand-in keeps the entries in order in <root>/var/standin/sel, one line each: the seven
// arguments as two-digit upper-case hex separated by one blank.
int eventWriteSelEntry(int first, uint8_t sensorType, uint8_t sensorNumber, uint8_t eventType, uint8_t data1,
                       uint8_t data2, uint8_t data3);

// The BMC's SDR cache, walked for sensors of one type. Scenario:
//   "sdr": [{"number": 48, "lun": 0, "type": 13, "entity": 4, "instance": 1, "description": "PCIeSSD1"}]
// The walk hands out records in scenario order; lock and unlock go to appHelper.calls.
struct SdrSensorRecord;
int SdrCache_Lock(void);
int SdrCache_Unlock(void);
// The next sensor of sensorType after previous (the first one for NULL); NULL after the last.
const SdrSensorRecord *sdrFindNextLpSensor(const SdrSensorRecord *previous, uint8_t sensorType);
uint8_t sdrGetSensorEntityId(const SdrSensorRecord *sensor);
uint8_t sdrGetSensorEntityInstance(const SdrSensorRecord *sensor);
// Up to length characters of the description, NUL-terminated within length; the count copied.
int sdrGetSdrDescriptionString(const SdrSensorRecord *sensor, char *buffer, int length);
uint8_t sdrGetSensorNumber(const SdrSensorRecord *sensor);
uint8_t sdrGetSensorOwnerLun(const SdrSensorRecord *sensor);
