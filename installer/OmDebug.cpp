/*
 * Decides from the trace mode where trace text goes, and rewrites line ends for the trace file.
 */
#include "OmDebug.h"

namespace om {

bool TraceModeWritesFile(TraceMode mode)
{
    return mode == TraceMode::FileOnly || mode == TraceMode::FileAndViewer;
}

bool TraceModeSendsViewer(TraceMode mode)
{
    return mode == TraceMode::ViewerOnly || mode == TraceMode::FileAndViewer;
}

std::string TraceFileText(const std::string& text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A CR LF pair is stepped over as one unit, so "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n"
        // without doubling the pair.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            result += "\r\n";
        } else if (c == '\n' || c == '\0') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace om
