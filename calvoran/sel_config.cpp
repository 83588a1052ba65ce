/*
 * Keeps the event logger's configuration values in atomics and refreshes them from the
 * configuration store. readConfigValue reads one byte for a known value id and stores it in the
 * matching global. csvRegister and csvUnregister subscribe or unsubscribe a value id for change
 * notifications. csvUpdateHandler receives those notifications in a loop and rereads each value it
 * is told about. All three use the same key from notifyKey, which pairs registration with
 * reception.
 */
#include "sel_config.h"
#include "rst_log.h"
#include "rootfs.h"

#include "qmv_RaidHelper.h"
#include "qmv_appHelper.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/prctl.h>

// Starts at 15 for object 0 and 5 for object 2 until the store is read.
std::atomic<u8> gPollInterval[2] = {{15}, {5}};
std::atomic<u32> gHddTempMonitoring{0};
std::atomic<u32> gHddTempAvailable{0};
std::atomic<u32> gScsiPassThrough{0};
std::atomic<u32> gOobEventLogging{1};
std::atomic<u32> gRaidFeatureEnabled{0};
std::atomic<u32> gCommonRaid{0};

namespace {

int notifyKey()
{
    // Key from ftok on the Calvoran binary's rootfs path with project id 2; every caller gets the
    // same key as long as that file exists.
    return static_cast<int>(ftok(rootfsPath("/usr/local/bin/Calvoran").c_str(), 2));
}

const char *enabledText(u8 byte)
{
    return byte == 1 ? "enabled" : "disabled";
}

bool knownValue(uint16_t valueId)
{
    // Only these six ids are read; any other id is ignored by readConfigValue.
    for (uint16_t id : {kCsvPollInterval, kCsvHddTempMonitoring, kCsvRaidFeature, kCsvCommonRaid, kCsvScsiPassThrough,
                        kCsvOobEventLogging})
        if (id == valueId)
            return true;
    return false;
}

// Text of an error number.
std::string errnoText(int error)
{
    // The buffer is zeroed and 512 bytes are passed, so a text written into it always ends.
    char buffer[513];
    std::memset(buffer, 0, sizeof buffer);
    // The GNU form returns the text, which need not be the buffer.
    const char *text = strerror_r(error, buffer, 512);
    return text ? text : "";
}

} // namespace

int readConfigValue(uint16_t valueId, uint8_t objectId)
{
    if (!knownValue(valueId))
        return 0;
    u8 byte = 0;
    if (configSpaceRead(0, valueId, objectId, &byte, 1) == 0) {
        rstTrace("Calvoran_SEL: Debug 10 - ReadConfigurationSpace failed: ValueId=0x%x\n", valueId);
        return 1;
    }
    // The polling interval is kept per object: object 0 goes to [0] and object 2 to [1]. Other
    // objects are read and traced but not stored.
    if (valueId == kCsvPollInterval) {
        if (objectId == 0)
            gPollInterval[0] = byte;
        else if (objectId == 2)
            gPollInterval[1] = byte;
        rstTrace("Calvoran_SEL: Debug 20 - Polling interval ctrlIdx %d is changed to %d\n", objectId, byte);
        return 0;
    }
    // Every other value is kept only for object 0.
    if (objectId != 0)
        return 0;
    switch (valueId) {
    case kCsvHddTempMonitoring:
        gHddTempMonitoring = byte;
        rstTrace("Calvoran_SEL: Debug 20 - HDD temperature monitoring changed to %d\n", byte);
        // Availability is asked of the RAID library only while monitoring is on; switching
        // monitoring off resets it to 0.
        gHddTempAvailable = byte ? QMVRAID_EvaluateHDDTempAvailable() : 0;
        rstTrace("Calvoran_SEL: Debug 20 - HDD temperature available is now %d\n", static_cast<int>(gHddTempAvailable.load()));
        break;
    case kCsvScsiPassThrough:
        gScsiPassThrough = byte;
        rstTrace("Calvoran_SEL: Debug 20 - SCSI pass through changed to %d\n", byte);
        break;
    case kCsvOobEventLogging:
        gOobEventLogging = byte;
        rstTrace("Calvoran_SEL: Debug 20 - OOB RAID event logging is %s\n", enabledText(byte));
        break;
    case kCsvRaidFeature:
        gRaidFeatureEnabled = byte;
        rstTrace("Calvoran_SEL: Debug 20 - Torq Raid Feature %s\n", enabledText(byte));
        break;
    case kCsvCommonRaid:
        gCommonRaid = byte;
        rstTrace("Calvoran_SEL: Debug 20 - Raid Common is %s\n", enabledText(byte));
        break;
    default: break;
    }
    return 0;
}

int csvRegister(uint16_t valueId)
{
    // Both helpers turn the library's -1 into 1 and any other result into 0.
    return csvNotifyRegister(valueId, notifyKey()) == -1 ? 1 : 0;
}

int csvUnregister(uint16_t valueId)
{
    return csvNotifyUnregister(valueId, notifyKey()) == -1 ? 1 : 0;
}

void *csvUpdateHandler(void *arg)
{
    auto *ctl = static_cast<RST_UpdateControl *>(arg);
    prctl(PR_SET_NAME, "csvUpdateHandler", 0, 0, 0);
    // do-while: the loop runs at least once, and with a null ctl it never ends on its own.
    do {
        uint16_t valueId = 0;
        uint8_t objectId = 0;
        // A result of 1 means a notification arrived; the value is reread, and any read failure is
        // left to readConfigValue.
        if (csvNotifyRecv(1, &valueId, &objectId, 0, notifyKey()) == 1) {
            rstTrace("Got an CSV notify for ValueID 0x%x (ObjectID %d)\n", valueId, objectId);
            readConfigValue(valueId, objectId);
        } else {
            rstTrace("[Backend] Something bad with CSV notify: %s\n", errnoText(errno).c_str());
            // A store that keeps failing would spin the thread: wait a second before the next try.
            struct timespec pause = {1, 0};
            nanosleep(&pause, nullptr);
        }
    } while (!ctl || !ctl->stopFlag.load());
    return nullptr;
}
