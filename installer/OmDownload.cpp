/*
 * Holds the download rules that need no network. They cover chunk sizes, URL schemes, error-page
 * detection and its message, the part-file name and how to recognise one, and the progress and
 * rate texts. TBytesRate keeps a five-sample window of tick times and chunk sizes that each
 * RateText call shifts. ProgressText builds the done/total text and appends the rate, which is
 * refreshed at most every 500 ticks.
 */
#include "OmDownload.h"

#include "OmUtils.h"

#include <algorithm>
#include <cctype>

namespace om {

namespace {

// Position of what in text, any case, 1-based; 0 when absent.
size_t Pos(const std::string& text, const char* what)
{
    // Only the text is uppercased, so what must already be uppercase.
    const size_t at = UpperCase(text).find(what);
    return at == std::string::npos ? 0 : at + 1;
}

} // namespace

size_t DownloadChunk(uint32_t size)
{
    // Examples: size 50 gives 5, size 0 gives 1, size 200000 gives 8192.
    return std::min<size_t>(std::max<size_t>(size / 10, 1), 8192);
}

std::string UrlWithScheme(const std::string& url)
{
    // Any scheme ("http://", "https://", "ftp://") stays as given.
    const size_t colon = url.find("://");
    if (colon != std::string::npos && colon > 0 &&
        std::all_of(url.begin(), url.begin() + long(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return url;
    return "http://" + url;
}

bool IsErrorPage(const std::string& page)
{
    const std::string text = page.substr(0, 1000);
    const size_t title = Pos(text, "<TITLE"), code = Pos(text, "404"), end = Pos(text, "</TITLE>");
    // Pos is 0 for an absent tag, so requiring title > 0 and strict order also rules out a missing
    // "404" or "</TITLE>".
    if (title > 0 && title < code && code < end)
        return true;
    const size_t html = Pos(text, "<HTML>"), head = Pos(text, "<HEAD>"), open = Pos(text, "<TITLE>");
    // The page counts as an error page when all four tags appear in order within the first 1000
    // characters.
    return html > 0 && html < head && head < open && open < end;
}

std::string ErrorPageText(const std::string& page, const std::string& url, bool iisHint, const std::string& def)
{
    if (!IsErrorPage(page))
        return def;
    std::string text = "<B>404 File Not Found...</B><P><P>URL:  " + url + "." +
                       "<P><P>Please make sure the file is available and access is allowed to this file.";
    if (iisHint && Pos(page, "IIS") > 0)
        text += "<P><P>If you are using an IIS webserver you must define appropriate MIME-Types.";
    return text;
}

std::string PartFileName(const std::string& destination, uint32_t size, uint32_t modified)
{
    // size + modified wraps modulo 2^32, so a different size or modification time usually gives a
    // different suffix.
    return destination + "." + std::to_string(uint32_t(size + modified));
}

bool IsPartFileOf(const std::string& destinationName, const std::string& name)
{
    // The prefix compares without case and must be followed by a dot and at least one character;
    // then only digits may follow, so "setup.exe.12" matches "setup.exe" but "setup.exe.tmp" does
    // not.
    if (name.size() <= destinationName.size() + 1 || !SameText(name.substr(0, destinationName.size()), destinationName) ||
        name[destinationName.size()] != '.')
        return false;
    return std::all_of(name.begin() + long(destinationName.size()) + 1, name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

void TBytesRate::Reset()
{
    std::fill(std::begin(times_), std::end(times_), 0u);
    std::fill(std::begin(bytes_), std::end(bytes_), 0u);
    rate_.clear();
    lastUpdate_ = 0;
}

std::string TBytesRate::RateText(uint32_t chunkBytes, uint32_t nowTicks)
{
    // The oldest sample drops out and the new one goes to slot 4.
    std::copy(times_ + 1, times_ + 5, times_);
    times_[4] = nowTicks;
    std::copy(bytes_ + 1, bytes_ + 5, bytes_);
    bytes_[4] = chunkBytes;
    const uint32_t span = nowTicks - times_[0];
    // bytes_[0] is left out, since it arrived at or before times_[0], the start of the span.
    const uint64_t bytes = uint64_t(bytes_[1]) + bytes_[2] + bytes_[3] + bytes_[4];
    // times_[0] stays 0 until five samples have arrived; otherwise the previous rate_ text is
    // returned. Example: 4 chunks of 8192 bytes over 1000 ticks give 32768 / 1 / 1024 = "32.00".
    if (times_[0] != 0 && span != 0 && nowTicks - lastUpdate_ > 500) {
        rate_ = Format("%.2f", double(bytes) / (span / 1000.0) / 1024.0);
        lastUpdate_ = nowTicks;
    }
    return rate_;
}

std::string TBytesRate::ProgressText(uint32_t total, uint32_t done, uint32_t chunkBytes, uint32_t nowTicks)
{
    std::string text;
    // MB wins over KB when both are set.
    if (inMB_)
        text = MBText(done, 1, true) + "/" + MBText(total, 1, true) + " MB";
    else if (inKB_)
        text = KBText(done, 1, true) + "/" + KBText(total, 1, true) + " KB";
    else
        text = Format("%u/%u BytesArr", done, total);
    const std::string rate = RateText(chunkBytes, nowTicks);
    return rate.empty() ? text : text + "   -   " + rate + " KB/Sec";
}

} // namespace om
