// Debug trace: the runtime's standard output goes to an outside debug viewer window
// (found by its class) and, in the file mode, to a trace file.
#pragma once

#include <string>

namespace om {

constexpr const char* kViewerClass = ".OmDebug.";
constexpr const char* kTraceMessageName = ".Om_DebugMsg.";
constexpr const char* kTraceFile = "C:\\ProgramData\\_omdebug.txt";
constexpr unsigned kViewerTag = 1;

enum class TraceMode : unsigned char { ViewerOnly = 0, FileOnly = 1, FileAndViewer = 2, Off = 3 };
constexpr TraceMode kTraceMode = TraceMode::ViewerOnly;

bool TraceModeWritesFile(TraceMode mode);
bool TraceModeSendsViewer(TraceMode mode);
// Every CR LF, lone CR, lone LF and NUL becomes CR LF (the trace file's line ends).
std::string TraceFileText(const std::string& text);

#ifdef _WIN32
// Redirects the standard output (console lines) to the trace; once, at start-up.
void InitDebugTrace();
void DebugTraceText(const std::string& text);
void DebugTraceText(const std::string& text, TraceMode mode);
#endif

} // namespace om
