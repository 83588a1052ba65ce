// Stands for the BMC's root file system: fixed paths ("/var/...") resolve below it.
// Tests move it into a temporary folder through the environment variable TORQ_ROOT.
#pragma once
#include <string>

// The fixed path with the root of the environment variable TORQ_ROOT in front (unset or
// empty: the path itself).
std::string rootfsPath(const char *fixedPath);
