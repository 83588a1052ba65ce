/*
 * Keeps one pid file per daemon name under the rootfs's /var/run; save_pid writes it through a
 * temporary file, delete_pid_file removes it, and both return 0 on success or -1 on a null name or
 * failure.
 */
#include "ornel.h"
#include "rootfs.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string pidPath(const char *name)
{
    return rootfsPath("/var/run/") + name + ".pid";
}
} // namespace

int save_pid(const char *name, int)
{
    if (!name)
        return -1;
    // Failures here, such as an existing directory, are ignored; a truly missing directory makes
    // the fopen below fail.
    mkdir(rootfsPath("/var").c_str(), 0755);
    mkdir(rootfsPath("/var/run").c_str(), 0755);
    std::string path = pidPath(name);
    std::string tmp = path + ".new";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return -1;
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    bool ok = std::fclose(f) == 0;
    // Readers see either no file or the whole pid.
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        // The temporary file is removed so no stray .new file remains after a failure.
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}

int delete_pid_file(const char *name)
{
    if (!name)
        return -1;
    return std::remove(pidPath(name).c_str()) == 0 ? 0 : -1;
}
