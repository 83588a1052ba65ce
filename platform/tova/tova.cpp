#include "qmv_Tova.h"
#include "standin.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> gNextHandle{1};
std::atomic<int> gRequestsTaken{0};
// Handles of transactions that wait for the agent's next request (third argument 2).
std::atomic<unsigned long long> gWaitingHandles{0};

bool peerPresent()
{
    return standin::intValue("tova", "peer", 1L) != 0;
}

void makeParents(const std::string &path)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
    }
}

} // namespace

int OpenTovaConnection(void)
{
    bool peer = peerPresent();
    standin::record("tova", "OpenTovaConnection -> %d", peer ? 1 : -1);
    return peer ? 1 : -1;
}

int OpenTovaTransaction(int p1, int p2, int p3, int p4, TovaTransaction *header, const void *)
{
    if (!header)
        return -1;
    standin::record("tova", "OpenTovaTransaction %d %d %d %d command=0x%x value=%u length=%u", p1, p2, p3, p4,
                    header->command, header->value, header->dataLength);
    if (!peerPresent())
        return -1;
    int handle = gNextHandle++ % 64;
    if (p3 == 2)
        gWaitingHandles |= 1ULL << handle;
    else
        gWaitingHandles &= ~(1ULL << handle);
    return handle;
}

int ReadReceivedTovaMessage(int handle, TovaTransaction *answer, void **data)
{
    if (!answer || !data || handle < 0 || handle >= 64)
        return -1;
    standin::record("tova", "ReadReceivedTovaMessage handle=%d", handle);
    std::memset(answer, 0, sizeof *answer);
    answer->magic = 0x50495324;
    answer->version = 2;
    // The data block is made only on the way out: a caller cancelled in the wait owns nothing.
    *data = nullptr;
    if (!(gWaitingHandles & (1ULL << handle))) {
        *data = std::calloc(1, 1);
        return 0;
    }
    // The agent's next request: blocks until the scenario lists one more (a cancellation point).
    for (;;) {
        int taken = gRequestsTaken.load();
        if (static_cast<size_t>(taken) < standin::arrayLength("tova", "requests")) {
            if (!gRequestsTaken.compare_exchange_strong(taken, taken + 1))
                continue;
            std::string base = "requests." + std::to_string(taken);
            answer->command = static_cast<uint32_t>(standin::intValue("tova", (base + ".command").c_str(), 0L));
            answer->value = static_cast<uint32_t>(standin::intValue("tova", (base + ".value").c_str(), 0L));
            *data = std::calloc(1, 1);
            return 0;
        }
        struct timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

int createTovaEventQ(TovaEventQ *q)
{
    if (!q)
        return -1;
    makeParents(q->pipePath);
    int rc = (mkfifo(q->pipePath, 0600) == 0 || errno == EEXIST) ? 0 : -1;
    standin::record("tova", "createTovaEventQ %s mode=%d -> %d", q->pipePath, q->mode, rc);
    return rc;
}

int openTovaEventQ(TovaEventQ *q)
{
    if (!q)
        return -1;
    // Read-write, so that the pipe never reports end-of-file while no writer is connected.
    q->fd = open(q->pipePath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    q->isOpen = q->fd >= 0;
    standin::record("tova", "openTovaEventQ %s -> %d", q->pipePath, q->isOpen ? 0 : -1);
    return q->isOpen ? 0 : -1;
}

int readTovaEventQ(TovaEventQ *q)
{
    if (!q || !q->isOpen || q->fd < 0)
        return 0;
    TovaEventMsg msg;
    ssize_t n = read(q->fd, &msg, sizeof msg);
    if (n != static_cast<ssize_t>(sizeof msg))
        return 0;
    q->msg = msg;
    standin::record("tova", "readTovaEventQ eventId=0x%x value=%u", msg.eventId, msg.value);
    return 1;
}

int closeTovaEventQ(TovaEventQ *q)
{
    if (!q)
        return -1;
    if (q->fd >= 0)
        close(q->fd);
    q->fd = -1;
    q->isOpen = 0;
    standin::record("tova", "closeTovaEventQ");
    return 0;
}
