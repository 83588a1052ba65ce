/*
 * Answers the command-interface calls from the tova scenario and records each call with
 * standin::record. Transactions get handles 1 to 63, then 0, in turn, and each handle's slot keeps
 * the transaction's command and whether its third argument was 2. ReadReceivedTovaMessage on that
 * handle then answers from the scenario's answers by that command, or blocks until one more
 * requests entry is listed. The transaction, read and request counters are shared atomics that
 * tovaStandinResetCounters clears. The event queue is a FIFO opened read-write and non-blocking,
 * so reads return at once when no record waits.
 */
#include "qmv_Tova.h"
#include "standin.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts every handle given out and is taken modulo 64, so a later transaction reuses a slot and
// overwrites its command and waiting bit.
std::atomic<int> gNextHandle{1};
// Index of the next requests entry to hand out; only the reset ever lowers it.
std::atomic<int> gRequestsTaken{0};
// Handles of transactions that wait for the agent's next request (third argument 2).
std::atomic<unsigned long long> gWaitingHandles{0};
// Command of each handle's transaction, for its answer.
std::atomic<uint32_t> gHandleCommand[64];
// Both counters count attempts, failed ones included, and their old value is compared with
// failTransactions or failReads.
std::atomic<long> gTransactions{0};
std::atomic<long> gReads{0};
constexpr uint32_t kLongestBlock = 1u << 20;

// A scenario without "peer" counts as present.
bool peerPresent()
{
    return standin::intValue("tova", "peer", 1L) != 0;
}

// Creates each directory prefix of the path but not its last component; starting at 1 skips the
// root of an absolute path, and mkdir errors such as an existing directory are ignored.
void makeParents(const std::string &path)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// The scenario's answer to a transaction with that command.
int answerFromScenario(uint32_t command, TovaTransaction *answer, void **data)
{
    char key[32];
    std::snprintf(key, sizeof key, "answers.0x%x", command);
    std::string base = key;
    std::vector<unsigned char> bytes;
    // A scenario header is copied over the answer, at most 48 bytes; a shorter one replaces only
    // the leading fields, and the command then comes from those bytes (0 if they stop before it)
    // rather than from the transaction.
    if (standin::bytesValue("tova", (base + ".header").c_str(), &bytes))
        std::memcpy(answer, bytes.data(), std::min(bytes.size(), sizeof *answer));
    else
        answer->command = command;
    std::vector<unsigned char> block;
    std::string text;
    // "data" text wins over "hex"; with neither, the block stays empty.
    if (standin::stringValue("tova", (base + ".data").c_str(), &text))
        block.assign(text.begin(), text.end());
    else
        standin::bytesValue("tova", (base + ".hex").c_str(), &block);
    long number = 0;
    if (standin::intValue("tova", (base + ".status").c_str(), &number))
        answer->status = static_cast<int32_t>(number);
    if (standin::intValue("tova", (base + ".value").c_str(), &number))
        answer->value = static_cast<uint32_t>(number);
    // The data length is the explicit "length", else the scenario header's, else the block's size:
    // "data": "text" alone gives 4.
    if (standin::intValue("tova", (base + ".length").c_str(), &number))
        answer->dataLength = static_cast<uint32_t>(number);
    else if (!standin::bytesValue("tova", (base + ".header").c_str(), &bytes))
        answer->dataLength = static_cast<uint32_t>(block.size());
    bool withBlock = standin::intValue("tova", (base + ".block").c_str(), 1L) != 0;
    // Over 1 MiB, or with "block": false, the answer still succeeds with *data left null.
    if (withBlock && answer->dataLength <= kLongestBlock) {
        // The block covers both the stated length and all scenario bytes: length 7 with "text"
        // gives 7 bytes, the last 3 zero; length 2 with "text" gives 4. A size of 0 still
        // allocates one byte so the caller gets a pointer.
        size_t size = std::max<size_t>(answer->dataLength, block.size());
        auto *p = static_cast<unsigned char *>(std::calloc(1, size ? size : 1));
        if (!p)
            return -1;
        if (!block.empty())
            std::memcpy(p, block.data(), block.size());
        *data = p;
    }
    return 0;
}

} // namespace

// Handles and waiting bits are left as they are.
void tovaStandinResetCounters(void)
{
    gTransactions = 0;
    gReads = 0;
    gRequestsTaken = 0;
}

int OpenTovaConnection(void)
{
    bool peer = peerPresent();
    standin::record("tova", "OpenTovaConnection -> %d", peer ? 1 : -1);
    return peer ? 1 : -1;
}

int OpenTovaTransaction(int p1, int p2, int p3, int p4, TovaTransaction *header, const void *data)
{
    if (!header)
        return -1;
    // At most 200 data bytes go into the record, none when data is null.
    size_t shown = data ? std::min<size_t>(header->dataLength, 200) : 0;
    // Recorded before the peer and failure checks, so refused transactions appear in the record
    // too.
    standin::record("tova",
                    "OpenTovaTransaction %d %d %d %d command=0x%x value=%u length=%u magic=0x%x version=%u index=%u "
                    "pid=%u status=%d header=%s data=%s",
                    p1, p2, p3, p4, header->command, header->value, header->dataLength, header->magic,
                    header->version, header->index, header->pid, header->status,
                    standin::hexText(header, sizeof *header).c_str(), standin::hexText(data, shown).c_str());
    if (!peerPresent())
        return -1;
    // Post-increment: with failTransactions 1 the first call compares 0 < 1 and fails, the second
    // compares 1 < 1 and gets a handle.
    if (gTransactions++ < standin::intValue("tova", "failTransactions", 0L))
        return -1;
    int handle = gNextHandle++ % 64;
    gHandleCommand[handle] = header->command;
    // Clearing the bit for other transactions keeps a reused slot from inheriting an earlier wait.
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
    // Magic and version are set before the failure check, so a failed read still leaves them in
    // the header; scenario header bytes may overwrite both.
    std::memset(answer, 0, sizeof *answer);
    answer->magic = 0x50495324;
    answer->version = 2;
    // The data block is made only on the way out: a caller cancelled in the wait owns nothing.
    *data = nullptr;
    if (gReads++ < standin::intValue("tova", "failReads", 0L))
        return -1;
    if (!(gWaitingHandles & (1ULL << handle)))
        return answerFromScenario(gHandleCommand[handle].load(), answer, data);
    // The agent's next request: blocks until the scenario lists one more (a cancellation point).
    for (;;) {
        standin::ScenarioWatch watch;
        int taken = gRequestsTaken.load();
        // With every listed entry taken, waits for the scenario to change and checks again.
        if (static_cast<size_t>(taken) >= standin::arrayLength("tova", "requests")) {
            watch.wait();
            continue;
        }
        // Only the reader whose exchange succeeds takes this entry; a loser loops with the count
        // as it now stands.
        if (!gRequestsTaken.compare_exchange_strong(taken, taken + 1))
            continue;
        std::string base = "requests." + std::to_string(taken);
        // Only command and value come from the entry, each defaulting to 0; the data length stays
        // 0 and the block is one zero byte.
        answer->command = static_cast<uint32_t>(standin::intValue("tova", (base + ".command").c_str(), 0L));
        answer->value = static_cast<uint32_t>(standin::intValue("tova", (base + ".value").c_str(), 0L));
        *data = std::calloc(1, 1);
        return 0;
    }
}

int createTovaEventQ(TovaEventQ *q)
{
    if (!q)
        return -1;
    makeParents(q->pipePath);
    // EEXIST counts as success, so creating a queue that already exists returns 0.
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
    // Non-blocking: with no record waiting, or a short read, returns 0 and leaves q->msg as it
    // was.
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
