// The daemon's frame: start-up, the threads, signals and the orderly stop.
#include "Calvoran_MainWorker.h"
#include "rst_log.h"
#include "rst_parts.h"
#include "rst_paths.h"
#include "rst_syslog.h"
#include "tova_access.h"
#include "rootfs.h"

#include "muldor.h"
#include "ornel.h"
#include "vesk.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> gMainPid{0};
std::atomic<u32> gProcMonRegistered{0};

struct WorkerThread {
    const char *name;
    void *(*body)(void *);
    pthread_t handle;
    bool started;
};

enum { kMainWorker, kTreeRequest, kCsvUpdate, kEventPoll, kThreadCount };

WorkerThread gThreads[kThreadCount] = {
    {"Calvoran_MainWorker", Calvoran_MainWorker, {}, false},
    {"process_transmitRaidOobStorageDeviceTreeToOS", process_transmitRaidOobStorageDeviceTreeToOS, {}, false},
    {"csvUpdateHandler", csvUpdateHandler, {}, false},
    {"calvoranEventPollHandler", calvoranEventPollHandler, {}, false},
};

// The stop handler only writes the signal number here; the stop thread does the work.
int gStopPipe[2] = {-1, -1};

// How long the stop waits for each thread. The tree-request thread may wait for the agent's next
// request for ever: when it has not ended by then, it is cancelled in that wait. Any other thread
// still running then is left to the process exit, which ends it.
constexpr int kJoinSeconds[kThreadCount] = {20, 3, 2, 20};
constexpr int kCancelledJoinSeconds = 2;

void sigStopHandler(int sig)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t n = write(gStopPipe[1], &byte, 1);
    (void)n;
    errno = saved;
}

void sigDefaultHandler(int sig)
{
    signal(sig, SIG_DFL);
    raise(sig);
}

bool joinWithin(pthread_t thread, int seconds)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    return pthread_timedjoin_np(thread, nullptr, &until) == 0;
}

void stopThread(WorkerThread &t, int index)
{
    if (!t.started)
        return;
    if (index == kCsvUpdate)
        pthread_cancel(t.handle); // it waits in the notification receive, which is a cancellation point
    bool ended = joinWithin(t.handle, kJoinSeconds[index]);
    if (!ended && index == kTreeRequest) {
        // Still waiting for the agent: that wait is a cancellation point, and the log and the
        // stand-ins hold their locks with cancellation off.
        pthread_cancel(t.handle);
        ended = joinWithin(t.handle, kCancelledJoinSeconds);
    }
    if (!ended)
        std::fprintf(stderr, "Calvoran: thread %s did not stop in time\n", t.name);
}

void orderlyStop(int sig)
{
    writeLog("Calvoran got signal %d\n", sig);
    pRST_UpdateControl.stopFlag = 1;
    if (getpid() == gMainPid.load()) {
        writeLog("Calvoran is registered %d\n", static_cast<int>(gProcMonRegistered.load()));
        if (gProcMonRegistered.load())
            gProcMonRegistered = static_cast<u32>(ProcMonitorDeRegister(kProgramPath));
    } else {
        writeLog("Calvoran child process %i got a signal %i, Calvoran pid: %i\n", static_cast<int>(getpid()), sig,
                 gMainPid.load());
    }
    stopThread(gThreads[kTreeRequest], kTreeRequest);
    stopThread(gThreads[kCsvUpdate], kCsvUpdate);
    stopThread(gThreads[kEventPoll], kEventPoll);
    stopThread(gThreads[kMainWorker], kMainWorker);
    delete_pid_file(kProgramName);
    std::exit(0);
}

// The signals sent to the daemon from outside; only the stop thread takes them.
sigset_t outsideSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGUSR1})
        sigaddset(&set, sig);
    return set;
}

// Runs the orderly stop in a normal thread.
void *stopWaiter(void *)
{
    sigset_t set = outsideSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (;;) {
        unsigned char sig = 0;
        ssize_t n = read(gStopPipe[0], &sig, 1);
        if (n == 1)
            orderlyStop(sig);
        else if (n == 0 || errno != EINTR)
            return nullptr;
    }
}

void exitHandler(void)
{
    if (getpid() == gMainPid.load()) {
        daemonNotice("daemon version %s stopped.", kVersion);
        gMainWorkerRun = 0;
    } else {
        writeLog("Calvoran child process %i exit, Calvoran pid: %i\n", static_cast<int>(getpid()), gMainPid.load());
    }
}

void installSignals()
{
    struct sigaction stop {};
    stop.sa_handler = sigStopHandler;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0; // the stop thread's read returns, so a handler run late still gets its byte read
    struct sigaction dflt {};
    dflt.sa_handler = sigDefaultHandler;
    sigemptyset(&dflt.sa_mask);
    sigaction(SIGTERM, &dflt, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    for (int sig : {SIGABRT, SIGSEGV, SIGKILL, SIGTRAP, SIGILL, SIGUSR1})
        sigaction(sig, &dflt, nullptr); // SIGKILL is refused; that is expected
    signal(SIGPIPE, SIG_IGN);
}

const char *baseName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

int main(int argc, char **argv)
{
    bool foreground = false;
    int opt;
    while ((opt = getopt(argc, argv, "Dh?")) != -1) {
        if (opt == 'D') {
            foreground = true;
        } else {
            std::printf("Usage: %s\n", baseName(argv[0]));
            std::printf("\n");
            return 0;
        }
    }

    if (!foreground) {
        pid_t pid = fork();
        if (pid < 0)
            return -1;
        if (pid > 0)
            return 0;
        if (setsid() < 0)
            return -2;
    }

    initUpdateControl(&pRST_UpdateControl);
    save_pid(kProgramName, 0);

    if (pipe2(gStopPipe, O_CLOEXEC) == 0)
        fcntl(gStopPipe[1], F_SETFL, O_NONBLOCK);
    installSignals();
    atexit(exitHandler);

    char now[64];
    time_t t = time(nullptr);
    struct tm local;
    localtime_r(&t, &local);
    strftime(now, sizeof now, "%FT%T", &local);
    writeLog("%s\tstarted %s version %s pid: %d\n", now, argv[0], kVersion, static_cast<int>(getpid()));

    if (!foreground)
        gProcMonRegistered = ProcMonitorRegister(kProgramPath, 0, kProgramName, 0, 0) == 0 ? 1 : 0;
    gMainPid = getpid();
    daemonNotice("daemon version %s started.", kVersion);
    umask(0);
    if (chdir(rootfsPath(kWorkingDir).c_str()) != 0) {
        // ignored: the daemon works with absolute paths
    }

    openTovaConnection();
    pthread_mutex_init(&gRAIDInfoMutex, nullptr);
    pthread_mutex_init(&gCacheMutex, nullptr);

    // Signals from outside are taken only by the stop thread: every other thread keeps them blocked.
    sigset_t blocked = outsideSignals();
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    for (WorkerThread &w : gThreads) {
        int rc = pthread_create(&w.handle, nullptr, w.body, &pRST_UpdateControl);
        w.started = rc == 0;
        if (rc != 0) {
            errno = rc;
            std::perror("ERROR creating thread.");
        }
    }
    pthread_t waiter;
    bool waiterStarted = gStopPipe[0] >= 0 && pthread_create(&waiter, nullptr, stopWaiter, nullptr) == 0;
    if (!waiterStarted && gStopPipe[0] >= 0)
        stopWaiter(nullptr); // serve the stop from the main thread instead
    for (;;)
        select_sleep(10000, 0);
}
