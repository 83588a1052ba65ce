// HTTP downloads through WinINet, with the main window's progress and an abort flag that
// closing the window sets.
#pragma once

#include "OmDownload.h"
#include "OmUnPack.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace om {

bool InternetConnected(std::string* errorText = nullptr);
void SetDownloadAbort(bool abort);
bool DownloadAborted();
// The Content-Length of a URL, -1 when unknown.
int32_t HTTP_GetFileSize(const std::string& url);

// The progress holder: forwards ranges and steps to the window's progress callback.
class TProgBar {
public:
    explicit TProgBar(ExtractProgress callback) : callback_(std::move(callback)) {}
    ~TProgBar() { Finish(0, 0); }
    void SetRange(int64_t position, int64_t maximum);
    void Step(const std::string& text);
    void Finish(unsigned waitBefore, unsigned waitAfter);
    void SetCaption(const std::string& text);
    bool Cancelled() const { return false; }

private:
    ExtractProgress callback_;
};

// Downloads url into destination (or, without one, into content). True when the whole
// body arrived: a short body, a reply without length, a failed write or an abort is an
// error, and no destination is left then (a stale one goes before the download starts).
bool HTTP_DownloadFile_Incremental(HWND owner, const std::string& url, const std::string& destination,
                                   std::string& error, TProgBar* progress, std::string* content = nullptr);
// Frees the WinINet module at the end of the program.
void ReleaseDownloader();

} // namespace om
