// Test only: installs a boot-module cache of the daemon's layout (the running daemon builds none).
#pragma once
#include "Calvoran_MainWorker.h"
#include "oobMirelet_cache.h"
#include "rst_log.h"

#include <cstring>

// Installs a cache of n controllers with zeroed records as oobMireletCache (freeoobMireletCache
// releases it). The caller holds gCacheMutex when other threads read the cache.
inline MireletCache *installMireletCache(int n)
{
    auto *cache = static_cast<MireletCache *>(traced_calloc(1, sizeof(MireletCache)));
    cache->ctrlCount = n;
    cache->stateInfo = static_cast<MireletStateInfo **>(traced_calloc(n ? n : 1, sizeof(MireletStateInfo *)));
    cache->moduleData = static_cast<MireletModuleData **>(traced_calloc(n ? n : 1, sizeof(MireletModuleData *)));
    for (int i = 0; i < n; ++i) {
        cache->stateInfo[i] = static_cast<MireletStateInfo *>(traced_calloc(1, sizeof(MireletStateInfo)));
        cache->moduleData[i] = static_cast<MireletModuleData *>(traced_calloc(1, sizeof(MireletModuleData)));
    }
    oobMireletCache = cache;
    return cache;
}

// A module that is there, with both cards (SanDisk 59 GB and Micron 30 GB, endurance and bad
// blocks valid on card 1) and its logical drive operational.
inline void fillMireletModule(MireletModuleData *d)
{
    std::memset(d, 0, sizeof *d);
    d->available = 1;
    d->hardwareVersion = 0x0A;
    d->lpcFirmwareVersion = 0x13;
    d->fx3sFirmwareVersion = 0x21;
    d->card[0] = {3, 0, 59, 0x01, 0, 0, 0};
    d->card[1] = {9, 0, 30, 0xA1, 12, 0, 4};
    d->ldSizeGB = 29;
    d->vendorId = 0x1234;
    d->deviceId = 0xABCD;
    for (int i = 0; i < 16; ++i)
        d->serial[i] = static_cast<uint8_t>(i * 17);
}
