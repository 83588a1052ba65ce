/*
 * Prefixes a fixed path with the TORQ_ROOT value after dropping that value's trailing slashes.
 */
#include "rootfs.h"

#include <cstdlib>

std::string rootfsPath(const char *fixedPath)
{
    const char *root = std::getenv("TORQ_ROOT");
    std::string path = (root && *root) ? root : "";
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    path += fixedPath;
    return path;
}
