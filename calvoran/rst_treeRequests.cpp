#include "rst_treeRequests.h"
#include "oobMirelet_json.h"
#include "rst_clock.h"
#include "rst_log.h"
#include "rst_parts.h"
#include "tova_access.h"

#include "vesk.h"

#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/prctl.h>

namespace {

constexpr int kLockSeconds = 2;
constexpr char kErrorAnswer[] = "Error";

// The update worker's second (shortened in tests).
void pauseOneSecond()
{
    struct timeval second = workerSecond();
    select_sleep(second.tv_sec, second.tv_usec);
}

// The answer under way. It stays here while its transaction waits for the next request, so a
// thread cancelled in that wait at the stop leaves nothing unowned (and nothing to unwind).
char *gAnswerInFlight = nullptr;

void releaseAnswer()
{
    traced_free(gAnswerInFlight);
    gAnswerInFlight = nullptr;
}

} // namespace

bool buildTreeAnswer(RST_UpdateControl *ctl, char **answer)
{
    *answer = nullptr;
    for (;;) {
        struct timespec until;
        if (clock_gettime(CLOCK_REALTIME, &until) == 0) {
            until.tv_sec += kLockSeconds;
            if (pthread_mutex_timedlock(&gCacheMutex, &until) == 0)
                break;
        }
        if (ctl->stopFlag.load())
            return false;
        pauseOneSecond();
        if (ctl->stopFlag.load())
            return false;
    }
    *answer = getMireletJsonString(0, ctl);
    pthread_mutex_unlock(&gCacheMutex);
    if (ctl->stopFlag.load()) {
        traced_free(*answer);
        *answer = nullptr;
        return false;
    }
    return true;
}

void *process_transmitRaidOobStorageDeviceTreeToOS(void *arg)
{
    auto *ctl = static_cast<RST_UpdateControl *>(arg);
    prctl(PR_SET_NAME, "process_transmitRaidOobStorageDeviceTreeToOS", 0, 0, 0);
    u32 cabinet = 0;
    bool firstPass = true;
    int last = 0;
    while (!ctl->stopFlag.load()) {
        if (firstPass || last != 0) {
            // Only waits for the next request: there is no answer to give.
            if (sendResponseAndWaitForNewTovaRequest(&cabinet, RST_TOVA_CMD_RaidOobStorageDeviceTree, 0, 0, nullptr, 0) !=
                0) {
                // A command interface that fails at once is not asked again before a second has passed.
                if (!ctl->stopFlag.load())
                    pauseOneSecond();
                continue;
            }
        }
        char *text = nullptr;
        if (!buildTreeAnswer(ctl, &text))
            break;
        gAnswerInFlight = text;
        if (!text) {
            last = sendResponseAndWaitForNewTovaRequest(&cabinet, RST_TOVA_CMD_RaidOobStorageDeviceTree, 0, 0,
                                                        kErrorAnswer, sizeof kErrorAnswer - 1);
            if (last != 0)
                rstTrace("process_transmitRaidOobStorageDeviceTreeToOS(): "
                         "sendResponseAndWaitForNewTovaRequest(empty jsonStr) failed ret = %d\n",
                         last);
        } else {
            last = sendResponseAndWaitForNewTovaRequest(&cabinet, RST_TOVA_CMD_RaidOobStorageDeviceTree, 0, 0, text,
                                                        static_cast<u32>(std::strlen(text)));
        }
        releaseAnswer();
        firstPass = false;
    }
    return nullptr;
}
