// Stands for the BMC's process monitor library, with which daemons register to be watched.
// Results come from the scenario muldor.json ("register", "deregister"); calls go to muldor.calls.
#pragma once

// 0 means registered.
int ProcMonitorRegister(const char *path, int flags, const char *name, int restart, int timeout);
int ProcMonitorDeRegister(const char *path);
