// The Windows side of processes and windows: finding a program's process by name,
// its main window, closing or ending it, and running a command with captured output.
#pragma once

#include "OmProcess.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace om {

// The 8.3 form of a path; empty when the system has none for it.
std::string ShortPathForm(const std::string& path);

// Process ids by the different mechanisms; 0 when the program is not found.
int64_t PidByToolHelp(const std::string& program, bool fullPathOnly);
int64_t PidByProcessStatus(const std::string& program, bool fullPathOnly);
int64_t PidByTasklist(const std::string& program);
int64_t PidByProcessList(const std::string& program, bool fullPathOnly);
// The running processes as a field list of names, or name=pid pairs; on Windows XP from
// the process-status functions (full paths when asked), elsewhere one entry per program
// that owns a top-level window.
std::string ProcessList(bool withPid, bool fullPaths);

bool IsProcessRunning(const std::string& program);
void WaitProcessEnd(const std::string& program, uint32_t atMostMs);
HWND FindMainWindow(const std::string& program, bool fullPathOnly);
bool CloseByWmClose(const std::string& program, bool fullPathOnly, uint32_t waitMs);
bool CloseByWmQuit(const std::string& program, bool fullPathOnly);
bool TerminateByName(const std::string& program, bool fullPathOnly);
// Waits, pumping messages, while a top-level window of that class and title exists; at
// most atMostMs when it is not 0. True when the window is gone.
bool WaitWhileWindow(const std::string& className, const std::string& title, uint32_t atMostMs = 0);

// Receives each piece of output; setting abort ends the command (exit code 255).
using CaptureCallback = void (*)(void* data, const std::string& text, bool& abort);
// Runs a command hidden or shown, captures its standard output and error, and returns
// true when it ended with exit code 0. A start failure gives exit code 21 and the reason
// in errorText. With atMostMs above 0 a command still running after that long is ended
// (exit code 255).
bool RunCaptured(const std::string& command, const std::string& arguments, int show, CaptureCallback callback,
                 void* callbackData, uint32_t finalWaitMs, std::string& errorText, std::string& outputText,
                 uint32_t& exitCode, uint32_t atMostMs = 0);
// The write end of the running command's standard input; null when none runs.
HANDLE CapturedInputPipe();

} // namespace om
