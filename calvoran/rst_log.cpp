/*
 * Writes the log and trace and keeps allocation accounting. writeLog appends one time-stamped line
 * per call under both a process mutex and a file lock. rstTrace writes only while gTraceEnabled is
 * set and a trace file is there. While tracing, traced_calloc records addresses in a fixed table
 * of kMyMemorySlots entries. traced_free clears an address through delete_my_memory, which prints
 * an error line for addresses it does not find. traceMemoryLine traces VmRSS and VmSize read from
 * /proc/self/status.
 */
#include "rst_log.h"
#include "rst_paths.h"
#include "rst_string.h"
#include "rootfs.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

std::atomic<uint32_t> gTraceEnabled{0};
std::atomic<FILE *> gTraceFile{nullptr};

namespace {

pthread_mutex_t gLogMutex = PTHREAD_MUTEX_INITIALIZER;

// A thread cancelled by the bounded stop must not leave a lock taken.
struct NoCancel {
    // The cancel state from before, restored by the destructor.
    int old;
    NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old); }
    ~NoCancel() { pthread_setcancelstate(old, nullptr); }
};

// Allocation table; every thread allocates, so it is locked, and it never grows past its slots.
std::mutex gMemoryMutex;
int gMemoryCount = 0;
uintptr_t gMemoryAddr[kMyMemorySlots];

long gVmRss = 0;
long gVmSize = 0;

} // namespace

void writeLog(const char *format, ...)
{
    // Declared before the lock, so cancellation stays disabled until after the unlock at every
    // return.
    NoCancel nc;
    pthread_mutex_lock(&gLogMutex);
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    // The file is opened and closed for each line. O_APPEND puts each line at the end.
    int fd = open(rootfsPath(kLogFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        pthread_mutex_unlock(&gLogMutex);
        return;
    }
    // The file lock orders writers in other processes; the mutex covers only this one. If locking
    // fails, the line is dropped.
    if (lockf(fd, F_LOCK, 0) != 0) {
        close(fd);
        pthread_mutex_unlock(&gLogMutex);
        return;
    }
    char stamp[64];
    // ISO date and time, then six-digit microseconds; for example, 42 µs prints as .000042.
    strftime(stamp, sizeof stamp, "%FT%T", &local);
    std::string line = string_printf("%s.%06ld  ", stamp, static_cast<long>(tv.tv_usec));
    va_list ap;
    va_start(ap, format);
    line += string_vprintf(format, ap);
    va_end(ap);
    line += '\n';
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    lockf(fd, F_ULOCK, 0);
    close(fd);
    pthread_mutex_unlock(&gLogMutex);
}

void rstTrace(const char *format, ...)
{
    FILE *f = gTraceFile.load();
    if (!gTraceEnabled.load() || !f)
        return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(f, format, ap);
    va_end(ap);
    // Flushed after each line, so every line reaches the file at once.
    std::fflush(f);
}

int my_memory_count()
{
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    return gMemoryCount;
}

void my_memory_reset_above(int limit)
{
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    // The table is cleared only above the limit; for example, limit 1000 with 1001 entries clears
    // all of them.
    if (gMemoryCount > limit) {
        std::memset(gMemoryAddr, 0, sizeof gMemoryAddr);
        gMemoryCount = 0;
    }
}

void delete_my_memory(void *p, int count)
{
    if (count < 0)
        return;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(gMemoryMutex);
        // Only the first count slots are searched, capped at the table size.
        int n = count < kMyMemorySlots ? count : kMyMemorySlots;
        for (int i = 0; i < n; ++i) {
            // A match is zeroed, but the count is not lowered, so freed slots are not reused by
            // traced_calloc.
            if (gMemoryAddr[i] == reinterpret_cast<uintptr_t>(p)) {
                gMemoryAddr[i] = 0;
                found = true;
                break;
            }
        }
    }
    if (!found)
        std::printf("MEMORY_ERROR : delete_my_memory(0x%x)!\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
}

void print_my_memory(int count)
{
    std::lock_guard<std::mutex> lock(gMemoryMutex);
    int n = count < kMyMemorySlots ? count : kMyMemorySlots;
    for (int i = 0; i < n; ++i) {
        if (gMemoryAddr[i])
            std::printf("MEMORY_occupied: addr[%d] = 0x%x (%d)\n", i, static_cast<unsigned>(gMemoryAddr[i]),
                        static_cast<int>(gMemoryAddr[i]));
    }
}

void *traced_calloc(size_t n, size_t size)
{
    void *p = std::calloc(n, size);
    // Addresses are recorded only while tracing. An address allocated with tracing off is reported
    // as a memory error if it is freed while tracing is on.
    if (gTraceEnabled.load()) {
        {
            std::lock_guard<std::mutex> lock(gMemoryMutex);
            // A full table takes no more entries; the count stays at its slots.
            if (gMemoryCount < kMyMemorySlots)
                gMemoryAddr[gMemoryCount++] = reinterpret_cast<uintptr_t>(p);
        }
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        rstTrace("CALLOC:address= 0x%x(%d)(%d)\n", static_cast<unsigned>(a), static_cast<int>(a),
                 static_cast<int>(n * size));
    }
    return p;
}

void traced_free(void *p)
{
    if (gTraceEnabled.load()) {
        delete_my_memory(p, my_memory_count());
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        rstTrace("FREE:address= 0x%x (%d)\n", static_cast<unsigned>(a), static_cast<int>(a));
    }
    std::free(p);
}

void get_memory_usage_kb(long *vmrss, long *vmsize)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) {
        std::fprintf(stderr, "%s:%d Cannot open /proc/self/status\n", "get_memory_usage_kb", 551);
        return;
    }
    char text[8192];
    // One read of up to 8191 bytes, then terminated; anything past that is not seen.
    size_t len = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[len] = 0;
    bool rss = false, size = false;
    char *save = nullptr;
    // The loop stops once both values are found; they are kept in kB, as the file gives them.
    for (char *line = strtok_r(text, "\n", &save); line && !(rss && size); line = strtok_r(nullptr, "\n", &save)) {
        if (std::strstr(line, "VmRSS:")) {
            std::sscanf(line, "%*s %ld", vmrss);
            rss = true;
        } else if (std::strstr(line, "VmSize:")) {
            std::sscanf(line, "%*s %ld", vmsize);
            size = true;
        }
    }
}

void traceMemoryLine(const char *function)
{
    if (!gTraceEnabled.load())
        return;
    // Serializes the shared gVmRss and gVmSize between threads.
    static std::mutex readings;
    std::lock_guard<std::mutex> lock(readings);
    get_memory_usage_kb(&gVmRss, &gVmSize);
    rstTrace("%s(): vmrss=%6ld KB, VmSize = %6ld KB\n", function, gVmRss, gVmSize);
}
