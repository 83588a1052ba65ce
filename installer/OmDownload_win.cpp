/*
 * Downloads over HTTP through WinINet, which is loaded on first use and bound function by
 * function. Each binding is cached in a function-local static. HTTP_DownloadFile_Incremental
 * writes the body into a part file named from the size and modification time, or into a string. It
 * then renames the part file onto the destination only when nothing went wrong. The loop pumps
 * messages between reads and stops on a failed read or write, on the end of the body, or when
 * gAbort is set. TProgBar forwards range, step and finish calls to an ExtractProgress callback.
 */
#include "OmDownloadWin.h"

#include "OmFiles.h"
#include "OmUtils.h"
#include "OmUtilsWin.h"

#include <wininet.h>

namespace om {

namespace {

// Set through SetDownloadAbort and checked after each chunk; the download never resets it.
bool gAbort = false;
// Loaded by the first Bound call and freed by ReleaseDownloader.
HMODULE gWinInet = nullptr;

// The WinINet functions bound by name on their first call; a missing one fails its call.
template <typename F>
F Bound(const char* name)
{
    if (gWinInet == nullptr)
        gWinInet = LoadLibraryA("WinINet.dll");
    // A missing module or export yields nullptr; each wrapper then fails or does nothing.
    return gWinInet ? BindProc<F>(GetProcAddress(gWinInet, name)) : nullptr;
}

using GetConnectedStateFn = BOOL(WINAPI*)(LPDWORD, DWORD);
using CloseHandleFn = BOOL(WINAPI*)(HINTERNET);
using OpenFn = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
using OpenUrlFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
using QueryInfoFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
using ReadFileFn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);

void Close(HINTERNET handle)
{
    // A null handle or an unbound function makes this a no-op, so callers can pass OpenUrl's
    // result unchecked.
    static const CloseHandleFn close = Bound<CloseHandleFn>("InternetCloseHandle");
    if (handle != nullptr && close != nullptr)
        close(handle);
}

HINTERNET OpenSession(const char* agent)
{
    static const OpenFn open = Bound<OpenFn>("InternetOpenA");
    return open ? open(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0) : nullptr;
}

HINTERNET OpenUrl(HINTERNET session, const std::string& url, DWORD flags)
{
    static const OpenUrlFn open = Bound<OpenUrlFn>("InternetOpenUrlA");
    return open ? open(session, url.c_str(), nullptr, 0, flags, 0) : nullptr;
}

bool QueryNumber(HINTERNET request, DWORD what, DWORD& value)
{
    static const QueryInfoFn query = Bound<QueryInfoFn>("HttpQueryInfoA");
    DWORD size = sizeof value;
    // False when the function is unbound or the header is absent; value is then left as the caller
    // set it.
    return query && query(request, what | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr);
}

uint32_t LastModified(HINTERNET request)
{
    static const QueryInfoFn query = Bound<QueryInfoFn>("HttpQueryInfoA");
    SYSTEMTIME time{};
    DWORD size = sizeof time;
    FILETIME file{};
    WORD date = 0, clock = 0;
    // Date goes in the high 16 bits and time in the low, the packing SetDosDate unpacks; 0 when
    // the header is missing or a conversion fails.
    if (query && query(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &time, &size, nullptr) &&
        SystemTimeToFileTime(&time, &file) && FileTimeToDosDateTime(&file, &date, &clock))
        return uint32_t(date) << 16 | clock;
    return 0;
}

void Probe(const std::string& url)
{
    const HINTERNET session = OpenSession("HTTP_Connect_2");
    if (session == nullptr)
        return;
    // The session is opened once and closed again, and the result is discarded; HTTP_GetFileSize
    // and the download both run this before their own session.
    Close(OpenUrl(session, url, 0));
    Close(session);
}

std::string ResponseText()
{
    char buffer[1024] = {};
    DWORD error = 0, length = sizeof buffer;
    if (!InternetGetLastResponseInfoA(&error, buffer, &length))
        return std::string();
    // length is clamped to the buffer size before building the string.
    return std::string(buffer, std::min<DWORD>(length, sizeof buffer));
}

// Deletes destination's part files: its name, a dot and digits, in its folder only.
void DeletePartFiles(const std::string& destination)
{
    const std::string folder = FileDirOf(destination), name = FileNameOf(destination);
    WIN32_FIND_DATAA data;
    // The mask also matches names such as "file.exe.bak", so IsPartFileOf keeps only
    // dot-and-digits names. The folder is prefixed because cFileName is a bare name.
    const HANDLE find = FindFirstFileA((destination + ".*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsPartFileOf(name, data.cFileName))
            DeleteFileA((folder.empty() ? std::string(data.cFileName) : folder + "\\" + data.cFileName).c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

} // namespace

bool InternetConnected(std::string* errorText)
{
    static const GetConnectedStateFn state = Bound<GetConnectedStateFn>("InternetGetConnectedState");
    DWORD flags = 0;
    const bool connected = state && state(&flags, 0);
    // errorText is set only on failure.
    if (!connected && errorText)
        *errorText = SysErrorText();
    return connected;
}

void SetDownloadAbort(bool abort)
{
    gAbort = abort;
}

bool DownloadAborted()
{
    return gAbort;
}

int32_t HTTP_GetFileSize(const std::string& url)
{
    Probe(url);
    const HINTERNET session = OpenSession("HTTP_Connect_2");
    if (session == nullptr)
        return -1;
    // Stays -1 when no request opens or no Content-Length is given.
    int32_t size = -1;
    const HINTERNET request = OpenUrl(session, url, 0);
    if (request != nullptr) {
        DWORD length = 0;
        if (QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, length))
            size = static_cast<int32_t>(length);
        ConsoleLine("HTTP_GetFileSize=" + std::to_string(size) + "  " + url);
        Close(request);
    }
    Close(session);
    return size;
}

void TProgBar::SetRange(int64_t position, int64_t maximum)
{
    // SetRange and Finish pass 0 as the first callback argument, and Step passes 1 with the text.
    if (callback_)
        callback_(0, 0, maximum, position, 1, std::string());
}

void TProgBar::Step(const std::string& text)
{
    if (callback_)
        callback_(1, 0, 0, 0, 1, text);
}

void TProgBar::Finish(unsigned waitBefore, unsigned waitAfter)
{
    // The destructor calls Finish(0, 0), so the callback gets this final call even when the caller
    // never finishes.
    WaitPumping(0, waitBefore);
    if (callback_)
        callback_(0, 0, 0, 0, 1, std::string());
    WaitPumping(0, waitAfter);
}

void TProgBar::SetCaption(const std::string&)
{
    // The caption text is ignored; only messages are pumped.
    PumpMessages(0);
}

bool HTTP_DownloadFile_Incremental(HWND owner, const std::string& url, const std::string& destination,
                                   std::string& error, TProgBar* progress, std::string* content)
{
    static const ReadFileFn readFile = Bound<ReadFileFn>("InternetReadFile");
    // The last path element of the URL, used in messages and as the caption.
    const std::string display = FileNameOf(ReplaceChar(url, '/', '\\'));
    error.clear();
    if (content)
        content->clear();
    // The name is checked and a stale destination is deleted before any network work, so a failure
    // never leaves an old file behind.
    if (!destination.empty()) {
        // Only a file Windows stores as named (never a mask, folder or device), and nothing
        // stale left for a caller to use.
        if (!IsSafeFileName(FileNameOf(destination))) {
            error = "Bad file name: " + destination;
            ConsoleLine(std::to_string(GetCurrentProcessId()) + " HTTP_DownloadFile_Incremental: " + error);
            return false;
        }
        DeleteFileA(destination.c_str());
    }
    uint32_t done = 0;
    bool written = true, complete = false;
    Probe(url);
    const HINTERNET session = OpenSession("HTTP_Connect_3");
    if (session == nullptr) {
        error = "Unable to initialize \"WinINet.dll\"";
    } else {
        // Each listed option gets the same 180000 value.
        DWORD timeout = 180000;
        for (DWORD option : {2u, 6u, 5u, 6u, 5u, 8u, 7u})
            InternetSetOptionA(session, option, &timeout, sizeof timeout);
        // Only this request adds a missing scheme; Probe and HTTP_GetFileSize pass url as given.
        // INTERNET_FLAG_RELOAD fetches from the server instead of the cache.
        const HINTERNET request = OpenUrl(session, UrlWithScheme(url), INTERNET_FLAG_RELOAD);
        if (request == nullptr) {
            error = "Unable to open Internet Connection: " + url;
        } else {
            DWORD length = 0;
            const bool known = QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, length);
            // An unknown length becomes UINT32_MAX, so the chunk is 8192 and the part name still
            // has a suffix.
            const uint32_t size = known ? uint32_t(length) : UINT32_MAX;
            const uint32_t modified = LastModified(request);
            std::string part = destination;
            // A Content-Length of 0 is reported as not found.
            if (size == 0) {
                error = url + " --- File Not Found !";
            } else {
                // Owner values up to 10 are not treated as windows.
                if (reinterpret_cast<uintptr_t>(owner) > 10)
                    ShowWindow(owner, SW_SHOW);
                if (!destination.empty()) {
                    part = PartFileName(destination, size, modified);
                    // Part files with other suffixes go first, so only this download's part file
                    // is left.
                    DeletePartFiles(destination);
                }
                const size_t chunk = DownloadChunk(size);
                if (progress)
                    progress->SetRange(int64_t(done / chunk) + 1, int64_t((uint64_t(size) + chunk - 1) / chunk) + 1);
                TBytesRate rate(size > 102400, size > 10485760);
                if (progress)
                    progress->SetCaption(display);
                // 8192 is DownloadChunk's maximum, so a read never exceeds the buffer.
                char buffer[8192];
                DWORD got = 0;
                do {
                    PumpMessages(2);
                    got = 0;
                    // A successful read of 0 bytes marks the end of the body; a failed read also
                    // leaves got at 0, so either ends the loop.
                    if (readFile && readFile(request, buffer, DWORD(chunk), &got)) {
                        done += got;
                        if (got > 0) {
                            if (!destination.empty())
                                written = written && AppendFileText(part, std::string(buffer, got), false);
                            else if (content)
                                content->append(buffer, got);
                        }
                    } else {
                        error = display + " --- Error downloading file";
                        std::string detail = SysErrorText();
                        if (detail.empty())
                            detail = ResponseText();
                        if (!detail.empty())
                            error += " (" + detail + ")";
                    }
                    // The rate window is fed even for the final 0-byte read, but Step is called
                    // only for data.
                    const std::string text = rate.ProgressText(size, done, got, GetTickCount());
                    if (got > 0 && progress)
                        progress->Step(text);
                } while (got > 0 && !gAbort && !(progress && progress->Cancelled()) && written);
                // Abort beats a write error, which beats a short body. The short-body check runs
                // only when no read error was recorded, and an unknown length is accepted only for
                // a download into content.
                if (gAbort)
                    error = "Download Aborted";
                else if (!written)
                    error = display + " --- Error writing file " + part;
                else if (error.empty() && ((!known && !destination.empty()) || (known && done != size)))
                    error = display + " --- Incomplete download (" + std::to_string(done) + " of " +
                            (known ? std::to_string(size) : std::string("unknown")) + " bytes)";
                complete = error.empty();
                // The part file is renamed only when its size on disk equals the announced size.
                if (!destination.empty() && complete && FileSize64(part) == int64_t(size)) {
                    // MoveFileA fails on an existing target, so the destination is deleted first.
                    DeleteFileA(destination.c_str());
                    complete = MoveFileA(part.c_str(), destination.c_str()) != 0;
                    if (!complete)
                        error = display + " --- Error writing file " + destination;
                }
            }
            Close(request);
        }
        Close(session);
    }
    // Every failure is logged with the process id.
    if (!error.empty())
        ConsoleLine(std::to_string(GetCurrentProcessId()) + " HTTP_DownloadFile_Incremental: " + error);
    return complete && error.empty();
}

void ReleaseDownloader()
{
    if (gWinInet != nullptr)
        FreeLibrary(gWinInet);
    // Cleared so a later Bound loads the module again.
    gWinInet = nullptr;
}

} // namespace om
