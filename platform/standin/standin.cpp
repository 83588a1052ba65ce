#include "standin.h"
#include "rootfs.h"

#include <json-c/json.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {
namespace {

struct Loaded {
    struct stat seen {};
    bool exists = false;
    json_object *root = nullptr;
    unsigned long generation = 0; // counts the scenarios taken
    bool fresh = false;           // the file was looked at, and no change was seen since
};

std::mutex gMutex;
std::map<std::string, Loaded> *gLoaded = new std::map<std::string, Loaded>; // never freed: used until exit

// Changes of the scenario files, seen without looking at each file on every lookup: a watch on
// the folder marks the scenarios written since as not fresh. Without a watch every lookup looks.
struct FolderWatch {
    std::string folder;
    int fd = -1;
};
FolderWatch *gWatch = new FolderWatch; // never freed: used until exit

void markAllStale()
{
    for (auto &l : *gLoaded)
        l.second.fresh = false;
}

// Takes the folder's pending changes; called with gMutex held.
void takeChanges(const std::string &folder)
{
    if (gWatch->folder != folder) {
        if (gWatch->fd >= 0)
            close(gWatch->fd);
        gWatch->folder = folder;
        gWatch->fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_MODIFY |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        if (gWatch->fd >= 0 && inotify_add_watch(gWatch->fd, folder.c_str(), mask) < 0) {
            close(gWatch->fd);
            gWatch->fd = -1;
        }
        markAllStale();
    }
    if (gWatch->fd < 0) {
        markAllStale();
        return;
    }
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        ssize_t n = read(gWatch->fd, events, sizeof events);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const struct inotify_event *>(events + at);
            std::string name = e->len ? std::string(e->name, strnlen(e->name, e->len)) : "";
            if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                markAllStale();
                // The folder itself went: a watch is made again on the next lookup.
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                    gWatch->folder.clear();
            } else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
                auto found = gLoaded->find(name.substr(0, name.size() - 5));
                if (found != gLoaded->end())
                    found->second.fresh = false;
            }
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        }
    }
}

// A thread cancelled inside a stand-in must not leave the mutex taken.
struct NoCancel {
    int old;
    NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old); }
    ~NoCancel() { pthread_setcancelstate(old, nullptr); }
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The scenario folder, made again only when the root changes: a stand-in looks at its scenario
// on every call, and the look must cost no allocation. Called with gMutex held.
const std::string &scenarioFolder()
{
    static std::string *root = new std::string("\x01"); // never a root: the first call makes the folder
    static std::string *made = new std::string;
    const char *now = std::getenv("TORQ_ROOT");
    if (std::strcmp(now ? now : "", root->c_str()) != 0) {
        *root = now ? now : "";
        *made = folder();
    }
    return *made;
}

// Scenario of lib, reparsed when the file changed. Called with gMutex held.
// The library whose scenario this thread pinned (see pin()).
thread_local std::string tPinned;

json_object *scenario(const char *lib)
{
    Loaded &l = (*gLoaded)[lib];
    if (l.fresh && tPinned == lib)
        return l.root;
    const std::string &dir = scenarioFolder();
    takeChanges(dir);
    if (l.fresh)
        return l.root;
    std::string path = dir + "/" + lib + ".json";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (l.root)
            json_object_put(l.root);
        unsigned long generation = l.generation + (l.exists ? 1 : 0);
        l = Loaded{};
        l.generation = generation;
        l.fresh = true;
        return nullptr;
    }
    if (l.exists && sameFile(l.seen, st)) {
        l.fresh = true;
        return l.root;
    }
    json_object *root = json_object_from_file(path.c_str());
    if (!root)
        return l.root; // half-written file: keep the previous scenario, retry on the next call
    if (l.root)
        json_object_put(l.root);
    l.root = root;
    l.seen = st;
    l.exists = true;
    l.fresh = true;
    ++l.generation;
    return l.root;
}

json_object *lookup(const char *lib, const char *path)
{
    json_object *node = scenario(lib);
    std::string rest = path;
    while (node && !rest.empty()) {
        size_t dot = rest.find('.');
        std::string key = rest.substr(0, dot);
        rest = dot == std::string::npos ? "" : rest.substr(dot + 1);
        if (json_object_is_type(node, json_type_array)) {
            char *end = nullptr;
            unsigned long i = std::strtoul(key.c_str(), &end, 10);
            node = (*end == 0 && i < json_object_array_length(node)) ? json_object_array_get_idx(node, i) : nullptr;
        } else if (!json_object_object_get_ex(node, key.c_str(), &node)) {
            node = nullptr;
        }
    }
    return node;
}

} // namespace

std::string folder()
{
    return rootfsPath("/var/standin");
}

bool intValue(const char *lib, const char *path, long long *out)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    json_object *v = lookup(lib, path);
    if (!v || !(json_object_is_type(v, json_type_int) || json_object_is_type(v, json_type_boolean)))
        return false;
    // A number beyond the signed 64-bit range (a u64 record field with its top bit set) keeps its bits.
    int64_t n = json_object_get_int64(v);
    *out = n < 0 ? static_cast<long long>(n) : static_cast<long long>(json_object_get_uint64(v));
    return true;
}

bool intValue(const char *lib, const char *path, long *out)
{
    long long v = 0;
    if (!intValue(lib, path, &v))
        return false;
    *out = static_cast<long>(v);
    return true;
}

bool numberValue(const char *lib, const char *path, double *out)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    json_object *v = lookup(lib, path);
    if (!v || !(json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int)))
        return false;
    *out = json_object_get_double(v);
    return true;
}

long intValue(const char *lib, const char *path, long def)
{
    long v = def;
    return intValue(lib, path, &v) ? v : def;
}

long long intValue(const char *lib, const char *path, long long def)
{
    long long v = def;
    return intValue(lib, path, &v) ? v : def;
}

bool stringValue(const char *lib, const char *path, std::string *out)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    json_object *v = lookup(lib, path);
    if (!v || !json_object_is_type(v, json_type_string))
        return false;
    *out = json_object_get_string(v);
    return true;
}

bool bytesValue(const char *lib, const char *path, std::vector<unsigned char> *out)
{
    std::string text;
    if (!stringValue(lib, path, &text))
        return false;
    out->clear();
    for (const char *s = text.c_str(); *s;) {
        char *end = nullptr;
        unsigned long b = std::strtoul(s, &end, 16);
        if (end == s)
            break;
        out->push_back(static_cast<unsigned char>(b));
        s = end;
    }
    return true;
}

std::string hexText(const void *data, size_t length)
{
    std::string s;
    const auto *p = static_cast<const unsigned char *>(data);
    char pair[4];
    for (size_t i = 0; p && i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02x" : "%02x", p[i]);
        s += pair;
    }
    return s;
}

void pin(const char *lib)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    tPinned.clear();
    scenario(lib);
    tPinned = lib;
}

unsigned long generation(const char *lib)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    tPinned.clear();
    scenario(lib);
    tPinned = lib;
    return (*gLoaded)[lib].generation;
}

size_t arrayLength(const char *lib, const char *path)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    json_object *v = lookup(lib, path);
    return (v && json_object_is_type(v, json_type_array)) ? json_object_array_length(v) : 0;
}

std::vector<std::string> keys(const char *lib, const char *path)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    std::vector<std::string> out;
    json_object *v = lookup(lib, path);
    if (v && json_object_is_type(v, json_type_object)) {
        json_object_object_foreach(v, key, value)
        {
            (void)value;
            out.emplace_back(key);
        }
    }
    return out;
}

void record(const char *lib, const char *format, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    size_t len = std::min(static_cast<size_t>(n), sizeof line - 2);
    line[len++] = '\n';
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    std::string path = folder() + "/" + lib + ".calls";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t w = write(fd, line, len);
    (void)w;
    close(fd);
}

ScenarioWatch::ScenarioWatch() : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    if (fd_ >= 0 && inotify_add_watch(fd_, folder().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

ScenarioWatch::~ScenarioWatch()
{
    // close() is a cancellation point, and a cancel acted on inside a destructor ends the
    // process: the callers wait in threads the daemon cancels at its stop.
    int state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    if (fd_ >= 0)
        close(fd_);
    pthread_setcancelstate(state, nullptr);
}

void ScenarioWatch::wait()
{
    if (fd_ < 0) {
        struct timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        return;
    }
    // Call records are written all the time: only a scenario ends the wait.
    struct timespec begin;
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left = 1000 - ((now.tv_sec - begin.tv_sec) * 1000 + (now.tv_nsec - begin.tv_nsec) / 1000000);
        struct pollfd p = {fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return;
        alignas(struct inotify_event) char events[4096];
        ssize_t n = read(fd_, events, sizeof events);
        for (ssize_t at = 0; n > 0 && at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const struct inotify_event *>(events + at);
            std::string name = e->len ? std::string(e->name, strnlen(e->name, e->len)) : "";
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
                return;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        }
    }
}

} // namespace standin
