/*
 * Holds the platform-independent file rules: finding a drive root, picking chunk sizes, and
 * writing a text through a caller-supplied write function with progress and abort. It also builds
 * the self-deleting batch text, a bounded retry loop that deletes the program, may remove its
 * folder, and deletes the batch.
 */
#include "OmFiles.h"

#include "OmUtils.h"

#include <algorithm>

namespace om {

std::string DriveRoot(const std::string& path, bool letterOnly)
{
    const std::string p = ReplaceChar(path, '/', '\\');
    if (p.empty())
        return p;
    // Example: "d:" gives "D:\".
    if (letterOnly || p.size() < 3)
        return UpperCase(p.substr(0, 1)) + ":\\";
    // The search for a backslash starts at index 3, so "C:\dir\file" gives "C:\dir", and a path
    // with no later backslash is returned whole.
    const size_t cut = p.find('\\', 3);
    return cut == std::string::npos ? p : p.substr(0, cut);
}

size_t WriteChunkSize(size_t length)
{
    constexpr size_t kMaxChunk = 1048576;
    // Examples: 20000 gives 2000, 5000 gives 1024, 500 gives 500, and 0 gives 0, so an empty text
    // writes no chunk.
    if (length / 10 > 1024)
        return std::min(length / 10, kMaxChunk);
    return std::min<size_t>(1024, length);
}

size_t ChunkedWrite(const std::string& text, const FileProgress& progress,
                    const std::function<size_t(const char*, size_t)>& write)
{
    const size_t length = text.size();
    const size_t chunk = WriteChunkSize(length);
    bool abort = false;
    if (progress)
        progress(0, static_cast<int64_t>(length), 0, 1, abort);
    size_t written = 0;
    while (written < length && !abort) {
        const size_t wrote = write(text.data() + written, std::min(chunk, length - written));
        // A write that writes nothing ends the loop instead of retrying forever.
        if (wrote == 0)
            break;
        written += wrote;
        if (progress)
            progress(0, static_cast<int64_t>(length), static_cast<int64_t>(written), 1, abort);
    }
    return written;
}

std::string SelfDeleteBatchText(const std::string& batch, const std::string& program,
                                const std::string& directory, bool quoted, bool removeDirectory,
                                int maxTries)
{
    const std::string q = quoted ? "\"" : "";
    // maxTries below 1 counts as 1.
    const std::string tries = std::to_string(maxTries < 1 ? 1 : maxTries);
    std::string text;
    text += "SET /A OMTRIES=0\r\n";
    text += ":START\r\n";
    text += "DEL " + q + program + q + "\r\n";
    text += "IF not exist " + q + program + q + " GOTO DONE\r\n";
    // The program may never go away (still running, read-only): give up after a while.
    text += "SET /A OMTRIES+=1\r\n";
    text += "IF %OMTRIES% GEQ " + tries + " GOTO DONE\r\n";
    // The two pings wait about a second between tries.
    text += "PING -n 2 127.0.0.1 >NUL\r\n";
    text += "GOTO START\r\n";
    text += ":DONE\r\n";
    if (removeDirectory)
        text += "RD " + q + directory + q + "\r\n";
    // The batch deletes itself last, after the program and folder.
    text += "DEL " + q + batch + q + "\r\n";
    return text;
}

} // namespace om
