// Helpers of the Windows build's start-up, apart from the system calls so tests reach them.
#pragma once
#include <cstdint>
#include <string>

// 1 when "-debug" occurs anywhere in the command line, in any case.
uint16_t DebFromCommandLineAnyCase(const char* commandLine);
// The command line with every PWD= value written as "****".
std::string CommandLineMasked(const char* commandLine);
// The file of name's last component in the program's directory; empty when it does not fit.
std::string HomePath(const char* programPath, const char* name);

// The console's new screen buffer size and window corner (right, bottom; left and top 0) from
// its current ones and those wanted: it grows to what is wanted and never shrinks.
struct CONSOLE_GROWTH {
    int16_t BufferWidth, BufferHeight, WindowRight, WindowBottom;
};
CONSOLE_GROWTH ConsoleGrowth(int16_t bufferWidth, int16_t bufferHeight, int16_t windowSpanX, int16_t windowSpanY,
                             int16_t wantedBufferWidth, int16_t wantedBufferHeight, int16_t wantedWindowWidth,
                             int16_t wantedWindowHeight);
