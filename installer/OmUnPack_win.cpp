/*
 * Gives the shared extraction walk its Windows side: a host whose methods map each system need
 * onto Win32 file calls, the runtime's message boxes, its message pump and its clock, plus a file
 * writer that the host hands out. The public ExtractPackage builds one host per call from the
 * charset and button texts. It then passes that host, with the prompt texts gathered into
 * ExtractTexts, to the host-based walk. Each output owns its handle and closes it when destroyed.
 */
#include "OmUnPackWin.h"

#include "OmFiles.h"
#include "OmMsgBoxWin.h"
#include "OmUtils.h"
#include "OmUtilsWin.h"

#include <windows.h>

namespace om {

namespace {

class FileOutput : public ExtractOutput {
public:
    explicit FileOutput(HANDLE file) : file_(file) {}
    ~FileOutput() override { CloseHandle(file_); }
    bool Write(const char* data, size_t length) override
    {
        while (length > 0) {
            // Each call writes at most 1 MiB so the count fits a DWORD, and a short write counts
            // as failure; 3 MiB takes three calls.
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(length, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(file_, data, piece, &written, nullptr) || written != piece)
                return false;
            data += piece;
            length -= piece;
        }
        return true;
    }

private:
    HANDLE file_;
};

class WindowsHost : public ExtractHost {
public:
    WindowsHost(int charset, const std::string& buttons) : charset_(charset), buttons_(buttons) {}

    std::unique_ptr<PackageSource> OpenPart(const std::string& path) override { return OpenPackageFile(path); }
    bool FileExists(const std::string& path) override { return om::FileExists(path); }
    bool CreateFolder(const std::string& path) override
    {
        // Holds the error of the latest failed create, so that it can be restored if the folder
        // still does not exist at the end.
        DWORD failure = 0;
        // Every parent below the root, cut only at a backslash of its own.
        for (size_t cut = 0; (cut = FindSeparator(path, "\\", cut)) != std::string::npos; ++cut) {
            // A cut below index 3 is the backslash of a drive root, where the prefix "C:" is no
            // folder to create; for "C:\a\b" the cut at 2 is skipped, "C:\a" is made at cut 4,
            // then the path itself.
            if (cut < 3)
                continue;
            const std::string parent = path.substr(0, cut);
            if (!DirectoryExists(parent) && !CreateDirectoryA(parent.c_str(), nullptr))
                failure = GetLastError();
        }
        if (!DirectoryExists(path) && !CreateDirectoryA(path.c_str(), nullptr))
            failure = GetLastError();
        // Success is judged by the folder existing, not by the create calls, so a folder that
        // appeared meanwhile still counts.
        if (DirectoryExists(path))
            return true;
        SetLastError(failure);
        return false;
    }
    std::unique_ptr<ExtractOutput> OpenOutput(const std::string& path, bool replace) override
    {
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        replace ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return nullptr;
        // OPEN_ALWAYS keeps any old contents, and moving to the end makes the writes append.
        if (!replace)
            SetFilePointer(file, 0, nullptr, FILE_END);
        return std::make_unique<FileOutput>(file);
    }
    void RemoveFile(const std::string& path) override { DeleteFileA(path.c_str()); }
    void SetFileDate(const std::string& path, uint32_t dosDateTime) override { SetFileDosDate(path, dosDateTime); }
    bool WriteNewFile(const std::string& path, const std::string& bytes, const std::string& timeOf) override
    {
        if (!WriteFileText(path, bytes))
            return false;
        FILETIME modified{};
        const HANDLE source = CreateFileA(timeOf.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // The new file is already written, so success is reported even when the other file's time
        // cannot be read; the new file just keeps its own time.
        if (source == INVALID_HANDLE_VALUE)
            return true;
        const bool known = GetFileTime(source, nullptr, nullptr, &modified) != 0;
        CloseHandle(source);
        const HANDLE target = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (target != INVALID_HANDLE_VALUE) {
            // When the time could not be read, the target is opened and closed with its time left
            // unchanged.
            if (known)
                SetFileTime(target, nullptr, nullptr, &modified);
            CloseHandle(target);
        }
        return true;
    }
    std::string LastErrorText() override { return SysErrorText(); }
    int64_t FileSize(const std::string& path) override { return FileSize64(path); }
    int64_t FreeBytes(const std::string& path) override { return static_cast<int64_t>(FreeSpace(path)); }
    // Uses the charset and buttons given at construction, whereas OkCancel takes its own from the
    // caller.
    void ErrorBox(const std::string& text) override { om::ErrorBox(1, text, "", charset_, buttons_); }
    bool OkCancel(const std::string& text, const std::string& caption, int charset, const std::string& buttons) override
    {
        return OkCancelBox(1, text, caption, charset, buttons);
    }
    void Pump() override { PumpMessages(0); }
    void Wait(unsigned ms) override { WaitPumping(0, ms); }
    int64_t NowMs() override { return ClockMs(); }
    void EjectIfCd(const std::string& path) override { EjectCd(path); }
    void SuppressAutoPlay() override { RegisterAutoPlayMessage(true); }
    void Trace(const std::string& line) override
    {
        // Lines that begin with a blank carry the process id in front.
        ConsoleLine(!line.empty() && line[0] == ' ' ? std::to_string(GetCurrentProcessId()) + line : line);
    }

private:
    // Read only by ErrorBox.
    int charset_;
    std::string buttons_;
};

} // namespace

void ExtractPackage(const std::string& package, const std::string& destination, const std::string& agentName,
                    bool& ok, const ExtractProgress& progress, const std::string& diskPrompt,
                    const std::string& promptCaption, const std::string& buttons, int charset, bool forcePrompt,
                    std::string& command)
{
    // The host lives only for this call, so the walk must not keep it.
    WindowsHost host(charset, buttons);
    ExtractPackage(host, package, destination, agentName, ok, progress,
                   ExtractTexts{diskPrompt, promptCaption, buttons, charset}, forcePrompt, command);
}

} // namespace om
