// Placeholders for the units that are not written yet: no boot module, and
// threads that only wait for the stop.
// Each goes away when its unit arrives.
#include "rst_parts.h"
#include "rst_log.h"
#include "rst_paths.h"
#include "oobMirelet_cache.h"
#include "sel_config.h"
#include "rootfs.h"

#include "tova_access.h"
#include "qmv_appHelper.h"
#include "vesk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>


int add_RSTfromMireletCache(XmlNode *, int) { return 1; }
// No boot-module events yet.
void generateMireletEvent(const char *, const char *, u32) {}


int iBDataAvailable(void) { return 0; }
InbandOutcome runInbandBranch(RST_UpdateControl *, int *) { return InbandOutcome::FallBack; }

void *process_transmitRaidOobStorageDeviceTreeToOS(void *arg)
{
    auto *ctl = static_cast<RST_UpdateControl *>(arg);
    prctl(PR_SET_NAME, "process_transmitRaidOobStorageDeviceTreeToOS", 0, 0, 0);
    // Takes the agent's requests with empty answers; each wait hands back the cabinet number of
    // the request it answers.
    u32 cabinet = 0;
    while (!ctl->stopFlag.load()) {
        if (sendResponseAndWaitForNewTovaRequest(&cabinet, RST_TOVA_CMD_RaidOobStorageDeviceTree, 0, 0, nullptr, 0) != 0)
            select_sleep(1, 0);
    }
    return nullptr;
}
