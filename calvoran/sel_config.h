// The event logger's configuration values: read from the BMC's configuration store at start and
// again whenever the store reports a change.
#pragma once
#include "rst_control.h"

#include <atomic>
#include <cstdint>

// Shared by every thread; written by the start-up reads and the configuration-change thread.
extern std::atomic<u8> gPollInterval[2];        // 0x2AA4 objects 0 and 2; [1] goes with every controller command
extern std::atomic<u32> gHddTempMonitoring;     // 0x2AA2
extern std::atomic<u32> gHddTempAvailable;      // derived from the RAID library while monitoring
extern std::atomic<u32> gScsiPassThrough;       // 0x2AA3
extern std::atomic<u32> gOobEventLogging;       // 0x1AA1: SEL entries only while non-zero
extern std::atomic<u32> gRaidFeatureEnabled;    // 0x1AA0: no update cycle while 0
extern std::atomic<u32> gCommonRaid;            // 0x2B2B

enum : uint16_t {
    kCsvPollInterval = 0x2AA4,
    kCsvHddTempMonitoring = 0x2AA2,
    kCsvScsiPassThrough = 0x2AA3,
    kCsvOobEventLogging = 0x1AA1,
    kCsvRaidFeature = 0x1AA0,
    kCsvCommonRaid = 0x2B2B,
};

// Reads one value into its global: 0, or 1 when the read failed (the global keeps its value).
// Ids outside the table give 0 without a read.
int readConfigValue(uint16_t valueId, uint8_t objectId);
// 1 when the (de)registration of the value's change notification failed, else 0.
int csvRegister(uint16_t valueId);
int csvUnregister(uint16_t valueId);
// Thread: reads each value again when the store reports its change; ends on the stop flag and is
// cancelled in its wait by the stop.
void *csvUpdateHandler(void *arg);
