/*
 * Finds running programs through three process sources: a Tool Help snapshot, the psapi
 * process-status functions bound by name at run time, and the CSV output of tasklist. The choice
 * among them depends on the Windows generation. The found id then drives a window enumeration into
 * a TAnalizer, which picks the main window that the close functions post to; TerminateByName ends
 * the process directly. RunCaptured starts a command on three inheritable pipes and polls its
 * process handle and both output pipes until it has ended and nothing more waits. While the
 * command runs, gInputPipe holds the write end of its standard input for CapturedInputPipe. The
 * psapi bindings are resolved once and shared by every caller.
 */
#include "OmProcessWin.h"

#include "OmSUB.h"
#include "OmUtilsWin.h"

#include <tlhelp32.h>

#include <map>
#include <vector>

namespace om {

std::string ShortPathForm(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::vector<char> buffer(MAX_PATH + 1);
    DWORD length = GetShortPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // GetShortPathNameA returns the size it needs, NUL included, when the buffer is too small, so
    // a result at or past the buffer size leads to one retry with a buffer of that size. A failure
    // (0), or a length that still does not fit, gives the empty string.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetShortPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    return length > 0 && length < buffer.size() ? std::string(buffer.data(), length) : std::string();
}

namespace {

std::string WantedShortForm(const std::string& program)
{
    // kNoShortForm stands in when the wanted path has no short form, so an empty wanted form never
    // equals the empty short form of some running process's path.
    const std::string form = ShortPathForm(program);
    return form.empty() ? kNoShortForm : form;
}

// ---- Tool Help ----

struct SnapshotEntry {
    DWORD pid;
    std::string executable;
};

// Gives every process's id and executable name from a single snapshot, or an empty vector when no
// snapshot can be taken. strnlen keeps the name within the MAX_PATH array even if it is not
// terminated.
std::vector<SnapshotEntry> ProcessSnapshot()
{
    std::vector<SnapshotEntry> entries;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return entries;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        entries.push_back({entry.th32ProcessID, std::string(entry.szExeFile, strnlen(entry.szExeFile, MAX_PATH))});
    CloseHandle(snapshot);
    return entries;
}

// ---- process status, bound by name: psapi is not on every system ----

using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using ModuleTextFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);

// ok() is false unless all four pointers resolved. ProcessIds returns nothing without them, and
// FirstModule is only ever given ids that ProcessIds produced.
struct Psapi {
    EnumProcessesFn enumProcesses = nullptr;
    EnumProcessModulesFn enumModules = nullptr;
    ModuleTextFn fileName = nullptr;
    ModuleTextFn baseName = nullptr;
    bool ok() const { return enumProcesses && enumModules && fileName && baseName; }
};

const Psapi& PsapiFunctions()
{
    // A function-local static binds the four functions once, on first use; every later call reuses
    // the same pointers.
    static const Psapi psapi = [] {
        Psapi p;
        p.enumProcesses = BindProc<EnumProcessesFn>(LoadProc("psapi.dll", "EnumProcesses"));
        p.enumModules = BindProc<EnumProcessModulesFn>(LoadProc("psapi.dll", "EnumProcessModules"));
        p.fileName = BindProc<ModuleTextFn>(LoadProc("psapi.dll", "GetModuleFileNameExA"));
        p.baseName = BindProc<ModuleTextFn>(LoadProc("psapi.dll", "GetModuleBaseNameA"));
        return p;
    }();
    return psapi;
}

std::vector<DWORD> ProcessIds()
{
    const Psapi& psapi = PsapiFunctions();
    std::vector<DWORD> ids;
    if (!psapi.ok())
        return ids;
    // Grow until the list does not fill the buffer.
    for (size_t bytes = 1024; bytes <= 16 * 1024 * 1024; bytes += 1024) {
        ids.resize(bytes / sizeof(DWORD));
        DWORD used = 0;
        if (!psapi.enumProcesses(ids.data(), static_cast<DWORD>(bytes), &used))
            return {};
        // EnumProcesses reports no needed size, and a list that filled the buffer exactly may have
        // been cut, so only used < bytes proves the list complete. Example: 1024 bytes hold 256
        // ids; with 300 processes used is 1024, so the next pass tries 2048 bytes, gets 1200 used,
        // and keeps 300 ids.
        if (used < bytes) {
            ids.resize(used / sizeof(DWORD));
            return ids;
        }
    }
    return ids;
}

struct ModuleNames {
    std::string path, base;
};

// Takes the first module that EnumProcessModules gives for the process and returns its full path
// and base name. Both are empty when the process cannot be opened for query and memory read, or
// when no module comes back.
ModuleNames FirstModule(DWORD pid)
{
    const Psapi& psapi = PsapiFunctions();
    ModuleNames names;
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr)
        return names;
    HMODULE module = nullptr;
    DWORD needed = 0;
    if (psapi.enumModules(process, &module, sizeof module, &needed) && needed > 0) {
        char buffer[MAX_PATH + 1];
        DWORD length = psapi.fileName(process, module, buffer, MAX_PATH);
        // A zero length from a failed call leaves the name empty.
        names.path.assign(buffer, length <= MAX_PATH ? length : 0);
        length = psapi.baseName(process, module, buffer, MAX_PATH);
        names.base.assign(buffer, length <= MAX_PATH ? length : 0);
    }
    CloseHandle(process);
    return names;
}

// The names process-status lists give processes without a module of their own.
std::string SystemProcessName(DWORD pid)
{
    const uint32_t code = WindowsName().code;
    // Id 0 is always given the idle-process name. The system-process name depends on both the id
    // and the Windows code; any other id gets an empty name, so the caller falls back to the
    // module names.
    if (pid == 0)
        return "System Idle Process";
    if ((pid == 2 && code == 8) || (pid == 8 && code == 16))
        return "System Process";
    return std::string();
}

// Looks at no more than 1025 ids. Each process is named by SystemProcessName or else by its first
// module (full path or base name), ids that yield no name are dropped, and the rest are joined
// into a field list. With nothing left the result is "|" rather than the empty text FromArray
// would give.
std::string ProcessStatusList(bool withPid, bool fullPaths)
{
    std::vector<DWORD> ids = ProcessIds();
    if (ids.size() > 1025)
        ids.resize(1025);
    SUB::Items items;
    for (DWORD pid : ids) {
        std::string name = SystemProcessName(pid);
        if (name.empty()) {
            const ModuleNames names = FirstModule(pid);
            name = fullPaths ? names.path : names.base;
        }
        if (name.empty())
            continue;
        items.push_back(withPid ? name + "=" + std::to_string(pid) : name);
    }
    return items.empty() ? "|" : SUB::FromArray(items, false);
}

// ---- the window collector ----

struct CollectContext {
    // Reaches CollectWindow through the LPARAM of EnumWindows. The pid-to-executable map is filled
    // from one snapshot before the enumeration, so each window costs a map lookup rather than a
    // new snapshot.
    TProcessData* data;
    std::map<DWORD, std::string> executables;
};

// Builds one WindowRecord per top-level window. A window whose pid was not in the snapshot gets an
// empty executable. A false answer from Add becomes FALSE, which stops EnumWindows.
BOOL CALLBACK CollectWindow(HWND window, LPARAM param)
{
    CollectContext& context = *reinterpret_cast<CollectContext*>(param);
    DWORD pid = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &pid);
    const auto exe = context.executables.find(pid);
    const WindowRecord record{pid,
                              exe == context.executables.end() ? std::string() : exe->second,
                              WindowClassName(window),
                              reinterpret_cast<uintptr_t>(window),
                              thread,
                              WindowText(window),
                              IsWindowVisible(window) != 0};
    return context.data->Add(record) ? TRUE : FALSE;
}

void CollectWindows(TProcessData& data)
{
    CollectContext context{&data, {}};
    for (const SnapshotEntry& entry : ProcessSnapshot())
        context.executables[entry.pid] = entry.executable;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&context));
}

// Windows of other processes are skipped while the enumeration goes on; it stops only once the
// TAnalizer table is full.
BOOL CALLBACK AnalyzeWindow(HWND window, LPARAM param)
{
    TAnalizer& analizer = *reinterpret_cast<TAnalizer*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (static_cast<int64_t>(pid) != analizer.ProcessId())
        return TRUE;
    return analizer.Add(reinterpret_cast<uintptr_t>(window)) ? TRUE : FALSE;
}

} // namespace

// ---- finding a process ----

int64_t PidByToolHelp(const std::string& program, bool fullPathOnly)
{
    const std::string wantedShort = WantedShortForm(program);
    int64_t found = 0;
    for (const SnapshotEntry& entry : ProcessSnapshot()) {
        // With fullPathOnly the file name is replaced by kNoFileName, which no process name
        // equals, so only the full executable text or its short form can match.
        const std::string name = fullPathOnly ? std::string(kNoFileName) : FileNameOf(entry.executable);
        if (SameProcessName(program, entry.executable) || SameProcessName(program, name) ||
            SameProcessName(ShortPathForm(entry.executable), wantedShort))
            found = entry.pid;   // the last match wins
    }
    return found;
}

int64_t PidByProcessStatus(const std::string& program, bool fullPathOnly)
{
    const std::string wantedShort = WantedShortForm(program);
    const std::vector<DWORD> ids = ProcessIds();
    // Walks the ids from the end and returns the first match. Id 0 and processes whose path cannot
    // be read are skipped.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (*it == 0)
            continue;
        const ModuleNames names = FirstModule(*it);
        if (names.path.empty())
            continue;
        const std::string base = fullPathOnly ? std::string(kNoFileName) : names.base;
        if (SameProcessName(program, names.path) || SameProcessName(program, base) ||
            SameProcessName(ShortPathForm(names.path), wantedShort))
            return *it;
    }
    return 0;
}

int64_t PidByTasklist(const std::string& program)
{
    // A finalWaitMs of 1 leaves almost no time for late output. The exit code is ignored: whatever
    // output arrived is parsed.
    std::string error, output;
    uint32_t code = 0;
    // tasklist answers within seconds; a hung one must not hold the caller.
    RunCaptured("tasklist.exe", "/FO csv", SW_HIDE, nullptr, nullptr, 1, error, output, code, 30000);
    return PidFromTasklist(output, program);
}

std::string ProcessList(bool withPid, bool fullPaths)
{
    // Only the process-status functions know full image paths.
    if (IsWindowsXP() || fullPaths)
        return ProcessStatusList(withPid, fullPaths);
    // Without full paths on later systems, the list comes from window owners. Every top-level
    // window is collected along with its snapshot executable, and ProgramList turns them into
    // names or name=pid pairs without window handles.
    TProcessData data(false, "*", -1);
    CollectWindows(data);
    return data.ProgramList(withPid, false);
}

int64_t PidByProcessList(const std::string& program, bool fullPathOnly)
{
    // With fullPathOnly the list holds full image paths, and that is what lets PidFromProcessList
    // compare whole paths.
    return PidFromProcessList(ProcessList(true, fullPathOnly), program, ShortPathForm, fullPathOnly);
}

bool IsProcessRunning(const std::string& program)
{
    // Quotes are stripped and blanks trimmed, so a quoted command path still matches. NT systems
    // search the process list; older ones use Tool Help.
    const std::string wanted = Trim(StripChar(program, '"'));
    const int64_t pid = IsWindowsNT() ? PidByProcessList(wanted, false) : PidByToolHelp(wanted, false);
    return pid != 0;
}

void WaitProcessEnd(const std::string& program, uint32_t atMostMs)
{
    const std::string wanted = StripChar(program, '"');
    // A zero limit is taken as one second. The loop ends when the program is no longer found or
    // when the limit has passed, and nothing reports which of the two happened.
    const int64_t limit = atMostMs == 0 ? 1000 : atMostMs;
    const int64_t start = ClockMs();
    while (ClockMs() - start < limit && IsProcessRunning(wanted))
        WaitPumping(0, 100);
}

namespace {

int64_t PidOfProgram(const std::string& program, bool fullPathOnly)
{
    // On non-NT systems Tool Help serves both the file-name and the full-path search.
    if (!IsWindowsNT())
        return PidByToolHelp(program, fullPathOnly);
    int64_t pid = 0;
    // tasklist may be missing, blocked or localised: the process-status functions remain.
    // It names images only, so it cannot tell two programs of one name apart.
    if (IsWindows62() && !fullPathOnly)
        pid = PidByTasklist(program);
    // A zero from tasklist, including when tasklist was skipped, falls through to the
    // process-status search, which honours fullPathOnly.
    return pid != 0 ? pid : PidByProcessStatus(program, fullPathOnly);
}

} // namespace

// Collects the found process's top-level windows, up to the TAnalizer table size, and lets Choose
// score them by top owner, title length and visibility. The result is null when the program is not
// running or when no window scores.
HWND FindMainWindow(const std::string& program, bool fullPathOnly)
{
    const int64_t pid = PidOfProgram(program, fullPathOnly);
    if (pid == 0)
        return nullptr;
    TAnalizer analizer;
    analizer.Clear();
    analizer.SetProcessId(pid);
    EnumWindows(AnalyzeWindow, reinterpret_cast<LPARAM>(&analizer));
    const auto handle = [](uintptr_t w) { return reinterpret_cast<HWND>(w); };
    const uintptr_t best = analizer.Choose(
        [&](uintptr_t w) { return reinterpret_cast<uintptr_t>(TopOwner(handle(w))); },
        [&](uintptr_t w) { return GetWindowTextLengthA(handle(w)) > 0; },
        [&](uintptr_t w) { return IsWindowVisible(handle(w)) != 0; });
    return handle(best);
}

bool CloseByWmClose(const std::string& program, bool fullPathOnly, uint32_t waitMs)
{
    const HWND window = FindMainWindow(program, fullPathOnly);
    if (window == nullptr)
        return false;
    // Posting returns at once. The optional wait only watches for the process to disappear, so
    // true means a main window was found, not that the program ended.
    PostMessageA(window, WM_CLOSE, 15, 255);
    if (waitMs > 0)
        WaitProcessEnd(program, waitMs);
    return true;
}

bool CloseByWmQuit(const std::string& program, bool fullPathOnly)
{
    const HWND window = FindMainWindow(program, fullPathOnly);
    if (window == nullptr)
        return false;
    // True only says a main window was found and the message was posted to it.
    PostMessageA(window, WM_QUIT, 15, 255);
    return true;
}

bool TerminateByName(const std::string& program, bool fullPathOnly)
{
    // On NT the id comes from the process list here, not from tasklist or the process-status
    // search as in FindMainWindow. The process is ended with exit code 0. The result is false when
    // the program is not found, the process cannot be opened, or TerminateProcess fails.
    const int64_t pid = IsWindowsNT() ? PidByProcessList(program, fullPathOnly) : PidByToolHelp(program, fullPathOnly);
    if (pid == 0)
        return false;
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return false;
    const bool ended = TerminateProcess(process, 0) != 0;
    CloseHandle(process);
    return ended;
}

bool WaitWhileWindow(const std::string& className, const std::string& title, uint32_t atMostMs)
{
    const int64_t start = ClockMs();
    // An empty class or title is passed as null, so FindWindowA does not filter on that part.
    while (FindWindowA(className.empty() ? nullptr : className.c_str(), title.empty() ? nullptr : title.c_str())) {
        // With atMostMs 0 the wait has no time limit.
        if (atMostMs > 0 && ClockMs() - start >= atMostMs)
            return false;
        PumpMessages(100);
    }
    return true;
}

// ---- running a command ----

namespace {

// Read by CapturedInputPipe. RunCaptured sets it once the pipes exist and resets it to null on
// every path after that, so it is non-null only while a command is being run.
HANDLE gInputPipe = nullptr;

bool CallbackPresent(CaptureCallback callback)
{
    // Any value up to 0xFFFF, null included, counts as no callback.
    return reinterpret_cast<uintptr_t>(callback) > 0xFFFF;
}

// Reads what the pipe holds (at most one block); true when more was waiting than taken.
bool ReadPipe(HANDLE pipe, std::string& text, CaptureCallback callback, void* data, bool& abort, bool& got)
{
    DWORD available = 0;
    // PeekNamedPipe reports how many bytes are waiting without blocking, so the ReadFile below
    // never waits on an empty pipe.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
        return false;
    std::vector<char> buffer(kPipeReadLimit);
    DWORD read = 0;
    // At most kPipeReadLimit bytes are taken per call. Example: with 45000 bytes waiting, 30000
    // are read and the result is true, which keeps RunCaptured's loop going while the rest waits.
    const DWORD wanted = available < kPipeReadLimit ? available : static_cast<DWORD>(kPipeReadLimit);
    if (!ReadFile(pipe, buffer.data(), wanted, &read, nullptr) || read == 0)
        return false;
    // The bytes are converted in place from the OEM to the ANSI code page before they are stored
    // or passed to the callback.
    OemToCharBuffA(buffer.data(), buffer.data(), read);
    const std::string piece(buffer.data(), read);
    text += piece;
    got = true;
    if (CallbackPresent(callback))
        callback(data, piece, abort);
    return read < available;
}

// Each non-null handle is closed and every pointed-to handle is set to null, so the whole set can
// be passed after a partial CreatePipe failure.
void CloseAll(std::initializer_list<HANDLE*> handles)
{
    for (HANDLE* h : handles) {
        if (*h != nullptr)
            CloseHandle(*h);
        *h = nullptr;
    }
}

} // namespace

HANDLE CapturedInputPipe()
{
    return gInputPipe;
}

bool RunCaptured(const std::string& command, const std::string& arguments, int show, CaptureCallback callback,
                 void* callbackData, uint32_t finalWaitMs, std::string& errorText, std::string& outputText,
                 uint32_t& exitCode, uint32_t atMostMs)
{
    errorText.clear();
    outputText.clear();
    // Starting from kStartFailedExitCode, every early return reports 21.
    exitCode = kStartFailedExitCode;
    std::string line = CommandLineOf(command, arguments);
    bool abort = false;
    // Every start failure goes through here: errorText names the start of the command line and the
    // reason, the callback receives it as a line of its own, and the result is false.
    const auto fail = [&](const std::string& reason) {
        errorText = StartErrorText(line, reason);
        if (CallbackPresent(callback))
            callback(callbackData, errorText + "\r\n", abort);
        return false;
    };
    // A command line that is too long fails with an empty system reason before any pipe is
    // created.
    if (line.size() > kMaxCommandLine)
        return fail("");

    // The pipes are created inheritable so the child receives its ends; the parent's ends are made
    // non-inheritable just below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
           errWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        const std::string reason = SysErrorText();
        CloseAll({&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite});
        return fail(reason);
    }
    // Our ends stay ours: a child that inherited them would keep the pipes open.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    gInputPipe = inWrite;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // STARTF_FORCEOFFFEEDBACK suppresses the busy cursor. The command runs at idle priority and
    // inherits the marked handles (TRUE below).
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
    startup.wShowWindow = static_cast<WORD>(show);
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // The buffer of line is passed because CreateProcessA may write into its command-line
    // argument.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, IDLE_PRIORITY_CLASS, nullptr, nullptr, &startup,
                        &process)) {
        const std::string reason = SysErrorText();
        gInputPipe = nullptr;
        CloseAll({&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite});
        return fail(reason);
    }
    // Only the process handle is waited on, so the thread handle is closed at once.
    CloseHandle(process.hThread);

    // With a callback, the first wait is 1 ms so output is passed on quickly. Without one it
    // starts at 100 ms, and once output has come it shrinks by 10 ms a pass (100, 90, … 10).
    unsigned interval = CallbackPresent(callback) ? 1 : 100;
    bool seen = false, terminated = false, timedOut = false;
    const int64_t start = ClockMs();
    for (;;) {
        // The process handle, not the exit code, says whether it ended: a program may
        // end with the code that also means "still active".
        const bool ended = WaitForSingleObject(process.hProcess, interval) == WAIT_OBJECT_0;
        // Both pipes are read on every pass, also before the process ends, so the child is not
        // left writing into a full pipe. more is true when either pipe held more than one block.
        bool more = ReadPipe(outRead, outputText, callback, callbackData, abort, seen);
        more = ReadPipe(errRead, errorText, callback, callbackData, abort, seen) || more;
        // terminated makes the timeout or abort act only once; the loop then keeps waiting for the
        // handle to signal.
        if (!ended && !terminated && atMostMs > 0 && ClockMs() - start >= atMostMs)
            timedOut = true;
        if (!ended && !terminated && (abort || timedOut)) {
            TerminateProcess(process.hProcess, kAbortedExitCode);
            terminated = true;
        }
        // The loop is left only after the process has ended and neither pipe had more waiting than
        // was read, so output written just before the exit is still collected.
        if (ended && !more)
            break;
        interval = NextPollInterval(interval, seen);
    }
    // finalWaitMs gives late output time to arrive before one last read of each pipe.
    WaitPumping(0, finalWaitMs);
    ReadPipe(outRead, outputText, callback, callbackData, abort, seen);
    ReadPipe(errRead, errorText, callback, callbackData, abort, seen);
    // If GetExitCodeProcess fails, code keeps kAbortedExitCode.
    DWORD code = kAbortedExitCode;
    GetExitCodeProcess(process.hProcess, &code);
    exitCode = code;
    // The timeout note follows the command's own error output in errorText, with the command line
    // cut to 256 characters.
    if (timedOut)
        errorText += Format("%s --- still running after %u ms, ended", line.substr(0, 256).c_str(),
                            static_cast<unsigned>(atMostMs));
    CloseHandle(process.hProcess);
    gInputPipe = nullptr;
    CloseAll({&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite});
    // True only for exit code 0, so a start failure (21) or an ended command (255) gives false.
    return exitCode == 0;
}

} // namespace om
