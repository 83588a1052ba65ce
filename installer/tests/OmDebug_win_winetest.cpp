// Windows-side checks of the debug trace, with the test viewer as the receiving window.
#include "OmDebug.h"
#include "OmFiles.h"
#include "OmUtilsWin.h"
#include "OmWriteln.h"
#include "WineCheck.h"

#include <windows.h>

#include <vector>

namespace {

using namespace om;

using winecheck::WaitFor;

// The pieces the viewer recorded, each stored as a four-digit length and the text.
std::vector<std::string> RecordedPieces(const std::string& file)
{
    std::string all;
    ReadFileText(file, 0, false, all);
    std::vector<std::string> pieces;
    for (size_t pos = 0; pos + 4 <= all.size();) {
        const size_t length = static_cast<size_t>(TextToInt64(all.substr(pos, 4), 0));
        pieces.push_back(all.substr(pos + 4, length));
        pos += 4 + length;
    }
    return pieces;
}

void NoViewerDropsOutput()
{
    WC_TRUE(FindWindowA(kViewerClass, nullptr) == nullptr);
    InitDebugTrace();
    const int64_t start = ClockMs();
    for (int i = 0; i < 100; ++i)
        ConsoleLine(std::string(300, 'n'));
    // No line waits for a viewer (5 s each would be 500 s).
    WC_TRUE(ClockMs() - start < 60000);
}

void ViewerReceivesLongLinesInPieces()
{
    const std::string output = TempDir(true) + Format("om_viewer_%lu.txt", GetCurrentProcessId());
    DeleteFileA(output.c_str());
    const HANDLE process = winecheck::Start("\"" + ProgramDir(true) + "OmDebugViewer.exe\" \"" + output + "\"");
    WC_TRUE(process != nullptr);
    HWND viewer = nullptr;
    WC_TRUE(WaitFor(60000, [&] { return (viewer = FindWindowA(kViewerClass, nullptr)) != nullptr; }));

    InitDebugTrace();
    ConsoleLine("short line");
    // 300 characters that differ piece by piece (global atoms ignore case and are shared).
    std::string longLine;
    for (int i = 0; i < 300; ++i)
        longLine += static_cast<char>('A' + (i * 7 + i / 26) % 26);
    ConsoleLine(longLine);
    ConsolePair("ExeName", "C:\\x.exe");

    PostMessageA(viewer, WM_CLOSE, 0, 0);
    WC_EQ(winecheck::Finish(process, 60000), 0);

    const std::vector<std::string> pieces = RecordedPieces(output);
    WC_EQ(pieces.size(), 5u);
    if (pieces.size() == 5) {
        WC_EQ(pieces[0], std::string("short line\r\n"));
        WC_EQ(pieces[1].size(), kConsoleBufferSize);
        WC_EQ(pieces[2].size(), kConsoleBufferSize);
        WC_EQ(pieces[1] + pieces[2] + pieces[3], longLine + "\r\n");
        WC_EQ(pieces[4], std::string("[ExeName]  [C:\\x.exe]\r\n"));
    }
    DeleteFileA(output.c_str());
}

void TraceFileMode()
{
    DeleteFileA(kTraceFile);
    DebugTraceText(std::string("one\ntwo\rthree\0four", 18), TraceMode::FileOnly);
    DebugTraceText("five\r\n", TraceMode::FileAndViewer);
    DebugTraceText("never", TraceMode::Off);
    std::string text;
    ReadFileText(kTraceFile, 0, false, text);
    WC_EQ(text, std::string("one\r\ntwo\r\nthree\r\nfour" "five\r\n"));
    DeleteFileA(kTraceFile);
}

} // namespace

int main(int argc, char** argv)
{
    InitUtils();
    return winecheck::Run({{"NoViewerDropsOutput", NoViewerDropsOutput},
                           {"ViewerReceivesLongLinesInPieces", ViewerReceivesLongLinesInPieces},
                           {"TraceFileMode", TraceFileMode}},
                          argc, argv);
}
