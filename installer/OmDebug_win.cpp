/*
 * Sends trace text to a trace file, to the debug viewer window, or to both, as the trace mode
 * selects. InitDebugTrace makes a TraceDriver the sink of StandardOutput, so each piece written
 * there afterwards goes through DebugTraceText with kTraceMode. The viewer gets each text as a
 * global atom whose handle travels in a registered window message tagged kViewerTag.
 */
#include "OmDebug.h"

#include "OmWriteln.h"

#include <windows.h>

namespace om {

namespace {

// Registered trace message; 0 until InitDebugTrace or the first DebugTraceText registers it.
UINT gTraceMessage = 0;

class TraceDriver : public TextSink {
public:
    void Piece(const std::string& text) override { DebugTraceText(text); }
};

void AppendTraceFile(const std::string& text)
{
    // OPEN_ALWAYS with full sharing creates the file on first use and lets other writers and
    // readers keep it open too.
    const HANDLE file = CreateFileA(kTraceFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string lines = TraceFileText(text);
    // Each call seeks to the end, so pieces are appended even when other handles write to the same
    // file.
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    CloseHandle(file);
}

void SendToViewer(const std::string& text)
{
    const HWND viewer = FindWindowA(kViewerClass, nullptr);
    // Without a viewer window, or for empty text, nothing is sent.
    if (viewer == nullptr || text.empty())
        return;
    // A global atom holds at most 255 characters; the trace pieces are shorter.
    const ATOM atom = GlobalAddAtomA(text.c_str());
    if (atom == 0)
        return;
    DWORD_PTR answer = 0;
    // Sent, so the viewer reads the atom before it goes; a hung viewer must not hang us.
    SendMessageTimeoutA(viewer, gTraceMessage, kViewerTag, atom, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000, &answer);
    // The atom is deleted only after the sent message returns or times out, so it outlives the
    // viewer's read.
    GlobalDeleteAtom(atom);
}

} // namespace

void InitDebugTrace()
{
    static TraceDriver driver;
    static bool done = false;
    // Later calls return here, so the sink is set once; flushing first lets text already buffered
    // go out before the sink changes.
    if (done)
        return;
    done = true;
    gTraceMessage = RegisterWindowMessageA(kTraceMessageName);
    StandardOutput().Flush();
    StandardOutput().SetSink(&driver);
}

void DebugTraceText(const std::string& text, TraceMode mode)
{
    // Registering here too lets tracing work before InitDebugTrace.
    if (gTraceMessage == 0)
        gTraceMessage = RegisterWindowMessageA(kTraceMessageName);
    if (TraceModeWritesFile(mode))
        AppendTraceFile(text);
    if (TraceModeSendsViewer(mode))
        SendToViewer(text);
}

void DebugTraceText(const std::string& text)
{
    DebugTraceText(text, kTraceMode);
}

} // namespace om
