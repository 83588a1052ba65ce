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
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {
namespace {

struct Loaded {
    struct stat seen {};
    bool exists = false;
    json_object *root = nullptr;
    unsigned long generation = 0; // counts the scenarios taken
};

std::mutex gMutex;
std::map<std::string, Loaded> *gLoaded = new std::map<std::string, Loaded>; // never freed: used until exit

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

// Scenario of lib, reparsed when the file changed. Called with gMutex held.
json_object *scenario(const char *lib)
{
    std::string path = folder() + "/" + lib + ".json";
    Loaded &l = (*gLoaded)[lib];
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (l.root)
            json_object_put(l.root);
        unsigned long generation = l.generation + (l.exists ? 1 : 0);
        l = Loaded{};
        l.generation = generation;
        return nullptr;
    }
    if (l.exists && sameFile(l.seen, st))
        return l.root;
    json_object *root = json_object_from_file(path.c_str());
    if (!root)
        return l.root; // half-written file: keep the previous scenario, retry on the next call
    if (l.root)
        json_object_put(l.root);
    l.root = root;
    l.seen = st;
    l.exists = true;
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

bool intValue(const char *lib, const char *path, long *out)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    json_object *v = lookup(lib, path);
    if (!v || !(json_object_is_type(v, json_type_int) || json_object_is_type(v, json_type_boolean)))
        return false;
    *out = static_cast<long>(json_object_get_int64(v));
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

unsigned long generation(const char *lib)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    scenario(lib);
    return (*gLoaded)[lib].generation;
}

size_t arrayLength(const char *lib, const char *path)
{
    NoCancel nc;
    std::lock_guard<std::mutex> lock(gMutex);
    json_object *v = lookup(lib, path);
    return (v && json_object_is_type(v, json_type_array)) ? json_object_array_length(v) : 0;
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

} // namespace standin
