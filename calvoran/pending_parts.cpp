// Placeholders for the units that are not written yet: threads that only wait for the stop.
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




namespace {
void waitForStop(const RST_UpdateControl *ctl)
{
    while (!ctl->stopFlag.load())
        select_sleep(1, 0);
}
} // namespace

void *calvoranEventPollHandler(void *arg)
{
    prctl(PR_SET_NAME, "calvoranEventPollHandler", 0, 0, 0);
    waitForStop(static_cast<RST_UpdateControl *>(arg));
    return nullptr;
}
