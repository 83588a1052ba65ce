/*
 * Implements the Windows file helpers. Handle and FindHandle close their handles on scope exit.
 * Whole-file reads and writes go through CreateFileA, with large or progress-reporting writes
 * routed through ChunkedWrite. Free space comes from GetDiskFreeSpaceExA when kernel32 exports it.
 * Recursive searches over folders and drives share gSearchStop and pump messages between entries.
 * DeleteTree removes files by mask, then subdirectories depth-first, then the folder itself.
 * StartDeleteBatch writes the self-deleting batch into the temporary folder and starts it hidden.
 */
#include "OmFiles.h"

#include "OmUtilsWin.h"

#include <windows.h>

#include <vector>

namespace om {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
bool gSearchStop = false;

// valid rejects both INVALID_HANDLE_VALUE and null, since the wrapped calls may return either on
// failure.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (valid())
            CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

class FindHandle {
public:
    // The search opens in the constructor and fills data with the first match, so callers must
    // read data before calling next.
    FindHandle(const std::string& mask, WIN32_FIND_DATAA& data) : h_(FindFirstFileA(mask.c_str(), &data)) {}
    ~FindHandle()
    {
        if (valid())
            FindClose(h_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    bool next(WIN32_FIND_DATAA& data) { return FindNextFileA(h_, &data) != 0; }

private:
    HANDLE h_;
};

bool IsDotEntry(const char* name)
{
    return std::string(name) == "." || std::string(name) == "..";
}

bool IsSubdirectory(const WIN32_FIND_DATAA& data)
{
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsDotEntry(data.cFileName);
}

void SetDosDate(HANDLE file, uint32_t dosDate)
{
    // The high word is the DOS date and the low word the time, read as local time and stored as
    // UTC; only the last-write time changes.
    FILETIME local, utc;
    if (DosDateTimeToFileTime(static_cast<WORD>(dosDate >> 16), static_cast<WORD>(dosDate & 0xFFFF), &local) &&
        LocalFileTimeToFileTime(&local, &utc))
        SetFileTime(file, nullptr, nullptr, &utc);
}

size_t WriteAll(HANDLE file, const char* data, size_t length)
{
    DWORD written = 0;
    // One WriteFile call: 0 on failure, otherwise the count written, which may be short.
    if (!WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr))
        return 0;
    return written;
}

} // namespace

int64_t SeekFile64(void* handle, unsigned origin, int64_t distance)
{
    LARGE_INTEGER move, position;
    move.QuadPart = distance;
    if (!SetFilePointerEx(handle, move, &position, origin))
        return -1;
    return position.QuadPart;
}

int64_t FileSize64(const std::string& path)
{
    WIN32_FIND_DATAA data;
    // Going through FindFirstFileA means a mask gives the first match's size; a missing file gives
    // 0, like an empty one.
    FindHandle find(path, data);
    if (!find.valid())
        return 0;
    return static_cast<int64_t>((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

uint64_t HandleSize64(void* handle)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(handle, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

bool FileExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void ReadFileText(const std::string& path, int32_t most, bool trim, std::string& text, int64_t offset)
{
    text.clear();
    if (!FileExists(path))
        return;
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.valid())
        return;
    const int64_t size = static_cast<int64_t>(HandleSize64(file.get()));
    // Example: size 100, offset 40, most 10 gives count 10; most 0 leaves all 60 bytes.
    uint32_t count = static_cast<uint32_t>(size - offset);
    if (most != 0 && static_cast<uint32_t>(most) < count)
        count = static_cast<uint32_t>(most);
    // The text is kept only if the seek lands exactly and every byte is read; otherwise text stays
    // empty.
    if (offset >= 0 && offset < size && count > 0 && SeekFile64(file.get(), FILE_BEGIN, offset) == offset) {
        try {
            std::string data(count, '\0');
            DWORD read = 0;
            if (ReadFile(file.get(), &data[0], count, &read, nullptr) && read == count)
                text = std::move(data);
        } catch (const std::bad_alloc&) {
            text.clear();
        }
    }
    if (trim)
        text = Trim(text);
}

bool WriteFileText(const std::string& path, const std::string& text, uint32_t dosDate, bool append,
                   const FileProgress& progress)
{
    // Appending opens or creates with full sharing; otherwise the file is created or truncated
    // with no sharing.
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, append ? kShareAll : 0, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    if (append)
        SeekFile64(file.get(), FILE_END, 0);
    size_t written = 0;
    // Texts over 1 MiB or with progress go in chunks; an empty text without progress writes
    // nothing and still counts as complete.
    if (progress || text.size() > 1048576) {
        written = ChunkedWrite(text, progress,
                               [&](const char* data, size_t n) { return WriteAll(file.get(), data, n); });
    } else if (!text.empty()) {
        written = WriteAll(file.get(), text.data(), text.size());
    }
    const bool complete = written == text.size();
    // The date is set only after a complete write.
    if (complete && dosDate != 0)
        SetDosDate(file.get(), dosDate);
    return complete;
}

bool AppendFileText(const std::string& path, const std::string& text, bool withLineEnd, uint32_t dosDate)
{
    const std::string data = withLineEnd ? text + "\r\n" : text;
    Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.valid())
        return false;
    SeekFile64(file.get(), FILE_END, 0);
    const size_t written = data.empty() ? 0 : WriteAll(file.get(), data.data(), data.size());
    // Unlike WriteFileText, the date is set even after a short write.
    if (dosDate != 0)
        SetDosDate(file.get(), dosDate);
    return written == data.size();
}

bool SetFileDosDate(const std::string& path, uint32_t dosDate)
{
    Handle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    SetDosDate(file.get(), dosDate);
    return true;
}

double FreeSpace(const std::string& path)
{
    using FreeSpaceExFn = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    // The lookup runs once; -1 means not yet checked, and 1 or 0 caches the result.
    static int available = -1;
    static FreeSpaceExFn freeSpaceEx = nullptr;
    if (available == -1) {
        freeSpaceEx = BindProc<FreeSpaceExFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetDiskFreeSpaceExA"));
        available = freeSpaceEx != nullptr ? 1 : 0;
    }
    if (available == 1) {
        ULARGE_INTEGER caller, total, free;
        // The full root such as "C:\dir" is tried first, then the bare drive root; the result is
        // the space available to the caller.
        for (bool letterOnly : {false, true}) {
            if (freeSpaceEx(DriveRoot(path, letterOnly).c_str(), &caller, &total, &free))
                return static_cast<double>(caller.QuadPart);
        }
        return 0;
    }
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(DriveRoot(path, true).c_str(), &sectors, &bytes, &freeClusters, &clusters))
        return 0;
    // The older call's sector, byte and cluster counts multiply into bytes.
    return static_cast<double>(sectors) * bytes * freeClusters;
}

// ---- searches ----

void SetSearchStop(bool stop)
{
    gSearchStop = stop;
}

namespace {

// Calls visit for each direct subdirectory and returns true at the first visit that does. It
// returns false when gSearchStop is set before an entry, so a stop ends every level of the
// recursion.
template <typename Visit>
bool WalkSubdirectories(const std::string& directory, Visit visit)
{
    WIN32_FIND_DATAA data;
    FindHandle find(WithBackslash(directory) + "*.*", data);
    if (!find.valid())
        return false;
    do {
        if (gSearchStop)
            return false;
        const bool isDir = IsSubdirectory(data);
        const std::string sub = WithBackslash(directory) + data.cFileName;
        if (isDir && visit(sub))
            return true;
        PumpMessages(0);
    } while (find.next(data));
    return false;
}

template <typename Search>
bool SearchDrives(int driveType, Search search)
{
    // The flag is cleared before and after, so SetSearchStop(true) ends only the search running
    // now.
    gSearchStop = false;
    bool found = false;
    // Drives C to Z of the given type are searched in order; a negative driveType searches none.
    for (char letter = 'C'; driveType >= 0 && letter <= 'Z' && !found && !gSearchStop; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        if (GetDriveTypeA(root.c_str()) == static_cast<UINT>(driveType))
            found = search(root);
    }
    gSearchStop = false;
    return found;
}

} // namespace

bool FindFileInTree(const std::string& directory, const std::string& name, std::string& found)
{
    const std::string candidate = WithBackslash(directory) + name;
    // The candidate in this directory is checked before going depth-first into subdirectories.
    if (FileExists(candidate)) {
        found = candidate;
        return true;
    }
    return WalkSubdirectories(directory, [&](const std::string& sub) { return FindFileInTree(sub, name, found); });
}

bool FindDirInTree(const std::string& directory, const std::string& name, std::string& found)
{
    if (EndsWith("\\" + name, WithoutBackslash(directory), true)) {
        // found gets the directory without a trailing backslash.
        found = WithoutBackslash(directory);
        return true;
    }
    return WalkSubdirectories(directory, [&](const std::string& sub) { return FindDirInTree(sub, name, found); });
}

bool FindFileOnDrives(const std::string& name, int driveType, std::string& found)
{
    return SearchDrives(driveType, [&](const std::string& root) { return FindFileInTree(root, name, found); });
}

bool FindDirOnDrives(const std::string& name, int driveType, std::string& found)
{
    // A name with a drive letter is checked directly, with no search, and only on a drive of the
    // given type.
    if (name.size() >= 3 && name.compare(1, 2, ":\\") == 0) {
        const std::string root = DriveRoot(name, true);
        if (driveType >= 0 && GetDriveTypeA(root.c_str()) == static_cast<UINT>(driveType) && DirectoryExists(name)) {
            found = name;
            return true;
        }
        return false;
    }
    return SearchDrives(driveType, [&](const std::string& root) { return FindDirInTree(root, name, found); });
}

// ---- deleting ----

bool DeleteByMask(const std::string& mask, bool clearAttributes)
{
    WIN32_FIND_DATAA data;
    FindHandle find(mask, data);
    if (!find.valid())
        return false;
    const std::string directory = FileDirOf(mask);
    bool attempted = false;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::string path = directory.empty() ? data.cFileName : directory + "\\" + data.cFileName;
        if (clearAttributes)
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
        // True once any file was attempted, whether or not its deletion succeeded; directories are
        // skipped.
        attempted = true;
    } while (find.next(data));
    return attempted;
}

bool DeleteTree(const std::string& directory, bool clearAttributes, const FileProgress& progress)
{
    const std::string dir = WithoutBackslash(directory);
    int count = 0;
    // count reaches 2 only when the folder existed before and is gone after, so a missing folder
    // returns false.
    if (DirectoryExists(dir))
        ++count;
    DeleteByMask(dir + "\\*.*", clearAttributes);
    bool abort = false;
    {
        WIN32_FIND_DATAA data;
        FindHandle find(dir + "\\*.*", data);
        if (find.valid()) {
            do {
                if (!IsSubdirectory(data))
                    continue;
                const std::string sub = dir + "\\" + data.cFileName;
                // A junction or link is removed itself; what it points to is not ours.
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    DeleteTree(sub, clearAttributes, progress);
                // Setting abort stops the loop after the current subdirectory.
                if (progress)
                    progress(1, 0, 0, 1, abort);
                if (clearAttributes)
                    SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_DIRECTORY);
                RemoveDirectoryA(sub.c_str());
                PumpMessages(10);
            } while (!abort && find.next(data));
        }
    }
    RemoveDirectoryA(dir.c_str());
    if (count == 1 && !DirectoryExists(dir))
        ++count;
    return count == 2;
}

// ---- the self-deleting batch file ----

namespace {

std::string ShortPath(const std::string& path)
{
    std::vector<char> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // GetShortPathNameA returns the required size when the buffer is too small, so the buffer
        // grows and is retried; any failure keeps the long path.
        const DWORD length = GetShortPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return path;
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(length + 1);
    }
    return path;
}

} // namespace

std::string StartDeleteBatch(const std::string& program, bool removeDirectory, bool shortNames, int maxTries)
{
    const std::string temp = TempDir(true);
    std::string batch = temp + "_DEL_ME_.BAT";
    std::string prog = program;
    std::string directory = WithoutBackslash(FileDirOf(program));
    ConsolePair("ExeName", program);
    if (shortNames) {
        // GetShortPathNameA needs an existing file, so a placeholder batch is written, its short
        // name taken, then deleted.
        WriteFileText(batch, "ABC\r\n");
        batch = ShortPath(batch);
        prog = ShortPath(prog);
        directory = ShortPath(directory);
        DeleteFileA(batch.c_str());
    }
    // The batch inherits this current directory, so it is not inside the folder its RD removes.
    SetCurrentDirectoryA(WithoutBackslash(temp).c_str());
    if (!WriteFileText(batch, SelfDeleteBatchText(batch, prog, directory, !shortNames, removeDirectory, maxTries)))
        return std::string();
    const std::string command = shortNames ? batch : "\"" + batch + "\"";
    // WinExec returns 31 or less on failure.
    if (WinExec(command.c_str(), SW_HIDE) <= 31)
        return std::string();
    return batch;
}

void SelfDeleteBatch(bool removeDirectory, bool shortNames)
{
    StartDeleteBatch(ProgramPath(), removeDirectory, shortNames);
}

bool EjectCd(const std::string& path)
{
    try {
        if (path.empty())
            return false;
        const char letter = UpperCase(path.substr(0, 1))[0];
        if (letter < 'A' || letter > 'Z')
            return false;
        const std::string root = std::string(1, letter) + ":\\";
        if (GetDriveTypeA(root.c_str()) != DRIVE_CDROM)
            return false;
        // The volume device path "\\.\X:" opens the drive itself rather than its file system.
        const std::string device = std::string("\\\\.\\") + letter + ":";
        HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ConsoleLine("EjectCD-2: " + device + " " + Format("%p", static_cast<void*>(h)));
        // If read-write access is refused, read-only access is tried.
        if (h == INVALID_HANDLE_VALUE)
            h = CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
        ConsoleLine("EjectCD-3: " + device + " " + Format("%p", static_cast<void*>(h)));
        Handle device_handle(h);
        DWORD returned = 0;
        // True only when a handle opened and the device control succeeds; device_handle closes it
        // on return.
        return device_handle.valid() &&
               DeviceIoControl(h, 0x2D4808, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
    } catch (...) {
        // Any exception, for example from the string work, gives false.
        return false;
    }
}

} // namespace om
