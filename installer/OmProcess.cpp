// Process and window rules that need no Windows.
#include "OmProcess.h"

#include "OmSUB.h"
#include "OmUtils.h"

#include <algorithm>

namespace om {

// Stands in for an empty wanted short form so that it is compared against each entry's short form
// instead of an empty text.
const char kNoShortForm[] = "*XX*";
const char kNoFileName[] = "*X*";

bool SameProcessName(const std::string& a, const std::string& b)
{
    return SameText(a, b);
}

// ---- running a command ----

std::string CommandLineOf(const std::string& command, const std::string& arguments)
{
    // Surrounding quotes are stripped first, so a quoted name without spaces, such as "a.exe",
    // comes back unquoted.
    std::string program = command;
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    // A name with spaces and no quotes is quoted. A stripped name with quotes still inside gets
    // the caller's original text back.
    if (program.find(' ') != std::string::npos && program.find('"') == std::string::npos)
        program = "\"" + program + "\"";
    else if (program != command && program.find('"') != std::string::npos)
        program = command;   // inner quotes: leave the caller's quoting alone
    return arguments.empty() ? program : program + " " + arguments;
}

std::string StartErrorText(const std::string& commandLine, const std::string& systemMessage)
{
    // Too long a command line gives a fixed message; otherwise at most 256 characters of it
    // precede the system text.
    if (commandLine.size() > kMaxCommandLine)
        return "Command line is too long";
    return commandLine.substr(0, 256) + " --- " + systemMessage;
}

unsigned NextPollInterval(unsigned interval, bool outputSeen)
{
    if (!outputSeen)
        return interval;
    // Output seen makes the poll quicker: 50 gives 40, 20 gives 10, and 5 stays 5. Without output
    // the interval is unchanged.
    return interval > 20 ? interval - 10 : std::min(interval, 10u);
}

// ---- tasklist ----

namespace {

// One CSV record: fields split at commas outside double quotes; "" inside quotes is one quote.
std::vector<std::string> CsvFields(const std::string& line)
{
    // Starts with one field, so an empty line or one without commas gives a single field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Inside quotes a doubled quote adds one quote and skips the second; a lone quote only
            // toggles the quoting.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

} // namespace

std::vector<TasklistEntry> ParseTasklist(const std::string& output)
{
    std::vector<TasklistEntry> entries;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        // Each line is trimmed and blank lines are skipped.
        const std::string line = Trim(output.substr(start, end - start));
        start = end + 1;
        if (line.empty())
            continue;
        const std::vector<std::string> fields = CsvFields(line);
        // Lines with fewer than two fields are skipped.
        if (fields.size() < 2)
            continue;
        // A pid that cannot be converted, as in a header line, is stored as 0.
        entries.push_back({Trim(fields[0]), TextToInt64(fields[1], 0)});
    }
    return entries;
}

int64_t PidFromTasklist(const std::string& output, const std::string& program)
{
    // The program is trimmed, its quotes are removed, and only its file name is compared.
    const std::string wanted = FileNameOf(Trim(StripChar(Trim(program), '"')));
    for (const TasklistEntry& entry : ParseTasklist(output)) {
        // Entries with pid 0 or less never match; the first match wins.
        if (entry.pid > 0 && SameProcessName(entry.image, wanted))
            return entry.pid;
    }
    return 0;
}

// ---- process lists ----

int64_t PidFromProcessList(const std::string& list, const std::string& wanted,
                           const std::function<std::string(const std::string&)>& shortForm,
                           bool fullPathOnly)
{
    // fullPathOnly compares the whole trimmed text, otherwise only the file name.
    const std::string name = fullPathOnly ? Trim(wanted) : FileNameOf(Trim(wanted));
    std::string wantedShort = shortForm ? shortForm(wanted) : std::string();
    if (wantedShort.empty())
        wantedShort = kNoShortForm;
    const SUB::Items entries = SUB::Fields(list);
    // Walks from the back, so the last matching entry wins.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Entries are "name=pid"; one without "=" is all name, with pid 0.
        const std::string entryName = TextBefore(*it, "=", *it);
        const int64_t pid = TextToInt64(TextAfter(*it, "=", ""), 0);
        // shortForm is called on every entry checked, not only once.
        if (SameProcessName(entryName, name) || (shortForm && SameProcessName(shortForm(entryName), wantedShort)))
            return pid;
    }
    return 0;
}

// ---- the window collector ----

TProcessData::TProcessData(bool all, const std::string& searchName, int64_t searchPid)
    : all_(all), searchName_(searchName), searchPid_(searchPid)
{
}

bool TProcessData::Add(const WindowRecord& w)
{
    // When not collecting all windows, only the first window of each executable is listed.
    if (all_ || !SUB::Contains(fileNames_, w.executable, false, true)) {
        // Appending field by field keeps entry i of every list on the same window, even
        // when a title holds the separator (the list then changes its separator).
        pids_ = SUB::Append(pids_, {std::to_string(w.pid)}, false);
        fileNames_ = SUB::Append(fileNames_, {w.executable}, false);
        classNames_ = SUB::Append(classNames_, {w.className.substr(0, kClassNameLimit)}, false);
        handles_ = SUB::Append(handles_, {std::to_string(w.handle)}, false);
        threadIds_ = SUB::Append(threadIds_, {std::to_string(w.threadId)}, false);
        titles_ = SUB::Append(titles_, {w.title.substr(0, kTitleLimit)}, false);
        visible_ = SUB::Append(visible_, {BoolChar(w.visible)}, false);
    }
    // Returns false once the searched name or pid is seen; collecting all windows always returns
    // true.
    if (!all_ && (SameProcessName(FileNameOf(w.executable), searchName_) || w.pid == searchPid_))
        return false;
    return true;
}

std::string TProcessData::ProgramList(bool withPid, bool withWindow) const
{
    // withPid takes precedence over withWindow.
    if (withPid)
        return SUB::JoinPairs(fileNames_, pids_, false);
    if (withWindow)
        return SUB::JoinPairs(fileNames_, handles_, false);
    return fileNames_;
}

// ---- the main-window chooser ----

void TAnalizer::Clear()
{
    windows_.clear();
    scores_.clear();
    pid_ = 0;
}

bool TAnalizer::Add(uintptr_t window)
{
    // Beyond kMaxWindows, windows are refused and Add returns false.
    if (windows_.size() >= kMaxWindows)
        return false;
    windows_.push_back(window);
    return true;
}

uintptr_t TAnalizer::Choose(const std::function<uintptr_t(uintptr_t)>& topOwner,
                            const std::function<bool(uintptr_t)>& hasTitle,
                            const std::function<bool(uintptr_t)>& isVisible)
{
    scores_.assign(windows_.size(), 0);
    for (uintptr_t w : windows_) {
        // Each window adds one to the score of its top owner, when that owner is listed.
        const uintptr_t root = topOwner(w);
        for (size_t j = 0; j < windows_.size(); ++j) {
            if (windows_[j] == root)
                ++scores_[j];
        }
    }
    uintptr_t best = 0;
    uint16_t bestScore = 0;
    for (size_t j = 0; j < windows_.size(); ++j) {
        // The owner count weighs 4, a title 2 and visibility 1. Example: a titled, hidden window
        // that is top owner of 2 listed windows scores 10.
        scores_[j] = static_cast<uint16_t>(scores_[j] * 4 + (hasTitle(windows_[j]) ? 2 : 0) +
                                           (isVisible(windows_[j]) ? 1 : 0));
        // Strictly greater keeps the first of equal scores; if every score is 0, 0 is returned.
        if (scores_[j] > bestScore) {
            bestScore = scores_[j];
            best = windows_[j];
        }
    }
    return best;
}

} // namespace om
