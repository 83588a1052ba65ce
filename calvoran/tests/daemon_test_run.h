// For the end-to-end tests: the daemon started in a test root, and waiting for a condition.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace daemontest {

// The builds of the daemon that one driver program runs: CTest names the one a test runs in
// CALVORAN_VARIANT (plain when unset); the build system gives each build's paths.
#ifndef CALVORAN_BIN
#error "CALVORAN_BIN names the daemon under test"
#endif
#ifndef CALVORAN_INBAND_BIN
#define CALVORAN_INBAND_BIN ""
#endif
#ifndef CALVORAN_EXAMPLES
#define CALVORAN_EXAMPLES ""
#endif
#ifndef CALVORAN_ASAN_BIN
#define CALVORAN_ASAN_BIN ""
#define CALVORAN_ASAN_INBAND_BIN ""
#define CALVORAN_ASAN_ENV ""
#endif
#ifndef CALVORAN_TSAN_BIN
#define CALVORAN_TSAN_BIN ""
#define CALVORAN_TSAN_ENV ""
#endif
#ifndef CALVORAN_ARMHF_BIN
#define CALVORAN_ARMHF_BIN ""
#define CALVORAN_ARMHF_LAUNCHER ""
#define CALVORAN_ARMHF_EXAMPLES ""
#endif

struct DaemonBuild {
    const char *variant;
    const char *bin;         // the daemon
    const char *inbandBin;   // its test build that asks the agent for the tree ("": none)
    const char *launcher;    // emulator and its arguments, separated by blanks, for a build for
                             // another machine: the process started then runs the daemon with
                             // the daemon's pid and signals ("": none)
    const char *environment; // NAME=value the daemon gets, such as the sanitizer's options ("": none)
    const char *examples;    // where the documented runs leave their outputs ("": nowhere)
    const char *reference;   // the native daemon's outputs of the same runs, to compare with ("": none)
    bool sanitized;
};

inline const DaemonBuild &daemonBuild()
{
    static const DaemonBuild kBuilds[] = {
        {"plain", CALVORAN_BIN, CALVORAN_INBAND_BIN, "", "", CALVORAN_EXAMPLES, "", false},
        {"asan", CALVORAN_ASAN_BIN, CALVORAN_ASAN_INBAND_BIN, "", CALVORAN_ASAN_ENV, "", "", true},
        {"tsan", CALVORAN_TSAN_BIN, "", "", CALVORAN_TSAN_ENV, "", "", true},
        {"armhf", CALVORAN_ARMHF_BIN, "", CALVORAN_ARMHF_LAUNCHER, "", CALVORAN_ARMHF_EXAMPLES, CALVORAN_EXAMPLES, false},
    };
    static const DaemonBuild &chosen = [&]() -> const DaemonBuild & {
        const char *variant = std::getenv("CALVORAN_VARIANT");
        const std::string name = variant && *variant ? variant : "plain";
        for (const DaemonBuild &b : kBuilds)
            if (name == b.variant && *b.bin)
                return b;
        std::fprintf(stderr, "CALVORAN_VARIANT=%s names no daemon build of this test program\n", name.c_str());
        std::exit(2);
    }();
    return chosen;
}

inline std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Starts bin with args below root (TORQ_ROOT), its syslog copy, standard output and error in
// outputs; scale 0 keeps the real clock. Through the build's launcher and with its environment.
inline pid_t startDaemon(const char *bin, const std::string &root, const std::string &outputs, std::vector<std::string> args,
                         int scale)
{
    std::vector<std::string> run = words(daemonBuild().launcher);
    const std::string environment = daemonBuild().environment;
    run.push_back(bin);
    run.insert(run.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        if (!environment.empty()) {
            const size_t eq = environment.find('=');
            setenv(environment.substr(0, eq).c_str(), environment.substr(eq + 1).c_str(), 1);
        }
        setenv("TORQ_ROOT", root.c_str(), 1);
        setenv("CALVORAN_SYSLOG_COPY", (outputs + "/syslog").c_str(), 1);
        if (scale)
            setenv("CALVORAN_TIME_SCALE", std::to_string(scale).c_str(), 1);
        int out = open((outputs + "/stdout").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int err = open((outputs + "/stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> argv;
        for (std::string &a : run)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// How long a test waits for an event that must come: long enough for the sanitizer builds on a
// small machine that is busy with other work. Only a fault lets a wait run out.
constexpr double kEventSeconds = 90;

inline bool waitUntil(const std::function<bool()> &done, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        usleep(10000);
    }
    return done();
}

// The time an orderly stop took, shown in the test's output and its XML record (not a verdict: it
// follows the machine's speed).
inline void showStopSeconds(double seconds)
{
    std::printf("orderly stop took %.2f s\n", seconds);
    ::testing::Test::RecordProperty("stop_seconds", std::to_string(seconds));
}

// Reads a file that the daemon rewrites in place (emptied, then written, under a lockf lock), as
// its readers do: under that lock, so never between the emptying and the end of the write. An
// absent file reads as empty.
inline std::string readLocked(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0)
        return "";
    std::string text;
    if (lockf(fd, F_LOCK, 0) == 0) {
        char chunk[65536];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<size_t>(n));
    }
    close(fd); // drops the lock
    return text;
}

// Writes a stand-in's scenario file whole (written aside, then renamed), so the running daemon
// never reads half of it.
inline bool writeScenario(const std::string &root, const std::string &lib, const std::string &json)
{
    std::string path = root + "/var/standin/" + lib + ".json";
    std::ofstream(path + ".new") << json;
    return std::rename((path + ".new").c_str(), path.c_str()) == 0;
}

// Kills the daemons a test left running and reaps them.
inline void killLeftovers(const std::vector<pid_t> &pids)
{
    for (pid_t pid : pids) {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

// What the native daemon left for the same documented scenario (file rel below the native build's
// examples), for comparing the run of a build for another machine with it; a text naming the file
// when the native run left none.
inline std::string nativeOutput(const std::string &rel)
{
    std::string path = std::string(daemonBuild().reference) + "/" + rel;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(no output of the native daemon at " + path + ")";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace daemontest
