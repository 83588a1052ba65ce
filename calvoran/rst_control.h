// The update-control record shared by the daemon's threads.
#pragma once
#include <atomic>
#include <cstdint>

typedef uint8_t u8;
typedef uint32_t u32;

struct RST_UpdateControl {
    u8 updateAll;
    u8 updateAllPrev;
    u8 forceCtrlTemperatureUpdate;
    u8 forceHDDTemperatureUpdate;
    u8 forceSSDTemperatureUpdate;
    u8 forceProgressUpdate;
    u8 forceIbRefresh;
    u8 ibEventReason;
    u8 ibEvent;
    u32 treeSource;
    u8 sourceSwitched;
    u8 forceUpdate;
    u8 aicChanged;
    u8 mireletChanged;
    u8 mrChanged;
    u8 ibChanged;
    u8 noWrite;
    // Read by the tree-request thread while the update thread writes them.
    std::atomic<u8> mireletRefresh;
    std::atomic<u8> mireletCheck;
    u8 aicRefresh;
    u8 aicCheck;
    // Written by the stop sequence, polled by every thread.
    std::atomic<u8> stopFlag;
    u32 SystemStatusSemVal;
};

// Host states reported by the application library.
enum : u32 {
    HOST_STATE_UNKNOWN = 0,
    HOST_STATE_PWR_OFF = 1,
    HOST_STATE_BIOS_POST = 2,
    HOST_STATE_AFTER_BIOS_POST = 3,
};

// Start values of the record, as main sets them before any thread runs.
void initUpdateControl(RST_UpdateControl *ctl);
