// A tiny harness for the Windows-side test drivers run under wine: each driver holds
// named cases, runs the one named on its command line and exits 0 when it passed.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace winecheck {

struct Case {
    const char* name;
    std::function<void()> run;
};

inline int& Failures()
{
    static int failures = 0;
    return failures;
}

template <typename A, typename B>
void ExpectEq(const A& actual, const B& expected, const char* text, const char* file, int line)
{
    if (actual == expected)
        return;
    std::ostringstream message;
    message << file << ":" << line << ": " << text << "\n  actual:   " << actual << "\n  expected: " << expected;
    std::fprintf(stderr, "%s\n", message.str().c_str());
    ++Failures();
}

inline void ExpectTrue(bool value, const char* text, const char* file, int line)
{
    if (!value) {
        std::fprintf(stderr, "%s:%d: expected true: %s\n", file, line, text);
        ++Failures();
    }
}

// Waits up to ms for done(); true when it came.
template <typename Done>
bool WaitFor(unsigned ms, Done done)
{
    for (unsigned waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        Sleep(50);
    }
    return done();
}

// Starts a command line; the process handle, or nullptr when it could not start.
inline HANDLE Start(std::string commandLine)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits up to ms for a started process; its exit code, or -1 when it did not end in time.
inline long Finish(HANDLE process, unsigned ms)
{
    if (process == nullptr)
        return -1;
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process, ms) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ended ? static_cast<long>(code) : -1;
}

inline int Run(const std::vector<Case>& cases, int argc, char** argv)
{
    if (argc < 2) {
        for (const Case& c : cases)
            std::printf("%s\n", c.name);
        return 2;
    }
    for (const Case& c : cases) {
        if (std::strcmp(c.name, argv[1]) == 0) {
            c.run();
            std::printf("%s: %s\n", c.name, Failures() == 0 ? "passed" : "FAILED");
            return Failures() == 0 ? 0 : 1;
        }
    }
    std::fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
}

} // namespace winecheck

#define WC_EQ(actual, expected) winecheck::ExpectEq((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
#define WC_TRUE(value) winecheck::ExpectTrue((value), #value, __FILE__, __LINE__)
