// Processes and windows: finding a running program by name (several mechanisms for the
// different Windows generations), choosing its main window, closing or ending it, and
// running a console command with its output captured. The rules that need no Windows
// live here; OmProcessWin.h holds the Windows side.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace om {

// ---- names ----
// Equal after trimming, any case.
bool SameProcessName(const std::string& a, const std::string& b);
// Texts no process has: the short form of a wanted name that has none, and a file name
// left out of the comparison.
extern const char kNoShortForm[];   // "*XX*"
extern const char kNoFileName[];    // "*X*"

// ---- running a command ----
constexpr size_t kMaxCommandLine = 32766;
constexpr uint32_t kStartFailedExitCode = 21;
constexpr uint32_t kAbortedExitCode = 255;
constexpr size_t kPipeReadLimit = 30000;
// The program in double quotes when it holds a blank (surrounding quotes removed first),
// then a blank and the arguments when there are any.
std::string CommandLineOf(const std::string& command, const std::string& arguments);
// What a failed start reports: the start of the command line and the system's reason.
std::string StartErrorText(const std::string& commandLine, const std::string& systemMessage);
// Poll interval of the output loop: shrinks by 10 ms a pass, down to 10 ms, once output came.
unsigned NextPollInterval(unsigned interval, bool outputSeen);

// ---- tasklist ----
struct TasklistEntry {
    std::string image;
    int64_t pid;
};
// The records of "tasklist /FO csv" output: image name and process id of each line with
// at least those two fields (quoted fields may hold commas; the heading has no number).
std::vector<TasklistEntry> ParseTasklist(const std::string& output);
// The id of the first line whose image name is the wanted program's file name, 0 if none.
int64_t PidFromTasklist(const std::string& output, const std::string& program);

// ---- process lists: field lists of name or name=pid ----
// Searches from the end; the first entry whose name equals the wanted file name, or whose
// short form equals the wanted text's short form, gives its id (0: none). With
// fullPathOnly the list holds full image paths and only the whole wanted path matches, so
// a program of the same file name in another folder is never taken for it.
int64_t PidFromProcessList(const std::string& list, const std::string& wanted,
                           const std::function<std::string(const std::string&)>& shortForm,
                           bool fullPathOnly = false);

// ---- the window collector ----
struct WindowRecord {
    int64_t pid;
    std::string executable;   // as the process snapshot gives it
    std::string className;
    uintptr_t handle;
    uint32_t threadId;
    std::string title;
    bool visible;
};
constexpr size_t kClassNameLimit = 1023;
constexpr size_t kTitleLimit = 102400;

class TProcessData {
public:
    TProcessData(bool all, const std::string& searchName, int64_t searchPid);
    // Takes one top-level window; false when the enumeration should stop.
    bool Add(const WindowRecord& window);
    std::string Pids() const { return pids_; }
    std::string FileNames() const { return fileNames_; }
    std::string ClassNames() const { return classNames_; }
    std::string Handles() const { return handles_; }
    std::string ThreadIds() const { return threadIds_; }
    std::string Titles() const { return titles_; }
    std::string Visible() const { return visible_; }
    // The program list: file names, or name=pid, or name=window handle pairs.
    std::string ProgramList(bool withPid, bool withWindow) const;

private:
    bool all_;
    std::string searchName_;
    int64_t searchPid_;
    std::string pids_ = "|", fileNames_ = "|", classNames_ = "|", handles_ = "|", threadIds_ = "|",
                titles_ = "|", visible_ = "|";
};

// ---- the main-window chooser ----
class TAnalizer {
public:
    static constexpr size_t kMaxWindows = 2001;
    void Clear();
    void SetProcessId(int64_t pid) { pid_ = pid; }
    int64_t ProcessId() const { return pid_; }
    // Collects a window of the process; false once the table is full.
    bool Add(uintptr_t window);
    size_t Count() const { return windows_.size(); }
    // Scores: windows that other collected windows lead to through their owner chains
    // weigh most, then a title, then visibility. The best window, 0 when none scores.
    uintptr_t Choose(const std::function<uintptr_t(uintptr_t)>& topOwner,
                     const std::function<bool(uintptr_t)>& hasTitle,
                     const std::function<bool(uintptr_t)>& isVisible);
    const std::vector<uint16_t>& Scores() const { return scores_; }

private:
    std::vector<uintptr_t> windows_;
    std::vector<uint16_t> scores_;
    int64_t pid_ = 0;
};

} // namespace om
