// Downloads over HTTP: the rules that need no network (chunk sizes, the progress and rate
// texts, error pages, URL schemes, the part file beside the destination). OmDownloadWin.h
// holds the WinINet side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace om {

// A tenth of the size, from 1 to 8192 bytes.
size_t DownloadChunk(uint32_t size);
// "http://" in front of a URL that names no scheme of its own.
std::string UrlWithScheme(const std::string& url);

// A web server's error page (first 1000 characters): a title holding 404, or an html,
// head and title element in that order.
bool IsErrorPage(const std::string& text);
std::string ErrorPageText(const std::string& text, const std::string& url, bool iisHint, const std::string& def);

// The part file a download writes before it is complete.
std::string PartFileName(const std::string& destination, uint32_t size, uint32_t modified);
// Whether a file name is one of destination's part files: its name, a dot and digits.
bool IsPartFileOf(const std::string& destinationName, const std::string& name);

// The transfer rate over the last five chunks, and the done/total text.
class TBytesRate {
public:
    TBytesRate(bool inKB, bool inMB) : inKB_(inKB), inMB_(inMB) {}
    void Reset();
    std::string RateText(uint32_t chunkBytes, uint32_t nowTicks);
    std::string ProgressText(uint32_t total, uint32_t done, uint32_t chunkBytes, uint32_t nowTicks);

private:
    uint32_t times_[5] = {}, bytes_[5] = {};
    bool inKB_, inMB_;
    std::string rate_;
    uint32_t lastUpdate_ = 0;
};

} // namespace om
