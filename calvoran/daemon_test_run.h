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

// The program that runs a daemon built for another machine, with its arguments (CALVORAN_LAUNCHER,
// words separated by blanks: an emulator such as qemu-arm and the root of its libraries), or none.
inline std::vector<std::string> launcher()
{
#ifdef CALVORAN_LAUNCHER
    std::istringstream words(CALVORAN_LAUNCHER);
    std::vector<std::string> out;
    for (std::string w; words >> w;)
        out.push_back(w);
    return out;
#else
    return {};
#endif
}

// Starts bin with args below root (TORQ_ROOT), its syslog copy, standard output and error in
// outputs; scale 0 keeps the real clock. Through the launcher, when there is one: the process
// started is then the emulator that runs the daemon, with the daemon's pid and signals.
inline pid_t startDaemon(const char *bin, const std::string &root, const std::string &outputs, std::vector<std::string> args,
                         int scale)
{
    std::vector<std::string> run = launcher();
    run.push_back(bin);
    run.insert(run.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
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

#ifdef CALVORAN_REFERENCE_EXAMPLES
// What the native daemon left for the same documented scenario (file rel below the native build's
// examples), for comparing the run of a build for another machine with it; a text naming the file
// when the native run left none.
inline std::string nativeOutput(const std::string &rel)
{
    std::string path = std::string(CALVORAN_REFERENCE_EXAMPLES) + "/" + rel;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(no output of the native daemon at " + path + ")";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
#endif

} // namespace daemontest
