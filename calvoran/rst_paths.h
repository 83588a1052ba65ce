// Fixed paths of the daemon (below the root of the file system, see rootfs.h).
#pragma once

constexpr const char *kProgramName = "Calvoran";
constexpr const char *kProgramPath = "/usr/local/bin/Calvoran";
constexpr const char *kVersion = "1.0.71 ";
constexpr const char *kLogFile = "/var/LogFile.Calvoran.log";
constexpr const char *kTraceFile = "/tmp/TraceFile.RST";
constexpr const char *kTreeFile = "/var/RAIDStorageDeviceTree.xml";
constexpr const char *kEventPipe = "/var/pipe/tova_event";
constexpr const char *kWorkingDir = "/var";
