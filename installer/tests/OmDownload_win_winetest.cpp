// Windows-side download driver, run against the loopback test server by
// tools/download_winetest.sh:
//   Download URL DEST     prints "ok=<0|1> error=<text>" and "exists=<0|1> size=<bytes>"
//   Content URL           prints "ok=<0|1> error=<text>" and "content=<text>"
//   FileSize URL          prints "size=<Content-Length or -1>"
//   Abort URL DEST        the abort flag is set 1.5 s into the download
#include "OmDownloadWin.h"
#include "OmFiles.h"
#include "OmUtilsWin.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using namespace om;

void CALLBACK AbortSoon(HWND, UINT, UINT_PTR, DWORD)
{
    SetDownloadAbort(true);
}

int Download(const std::string& url, const std::string& destination)
{
    std::string error;
    int steps = 0;
    TProgBar progress([&](int kind, int, int64_t, int64_t, int, const std::string&) { steps += kind; });
    const bool ok = HTTP_DownloadFile_Incremental(nullptr, url, destination, error, &progress);
    std::printf("ok=%d error=%s\nexists=%d size=%lld\nsteps=%d\n", ok ? 1 : 0, error.c_str(),
                FileExists(destination) ? 1 : 0, static_cast<long long>(FileSize64(destination)), steps);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    InitUtils();
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "Download" && argc == 4)
        return Download(argv[2], argv[3]);
    if (what == "Abort" && argc == 4) {
        SetTimer(nullptr, 0, 1500, AbortSoon);
        return Download(argv[2], argv[3]);
    }
    if (what == "Content" && argc == 3) {
        std::string error, content;
        const bool ok = HTTP_DownloadFile_Incremental(nullptr, argv[2], "", error, nullptr, &content);
        std::printf("ok=%d error=%s\ncontent=%s\n", ok ? 1 : 0, error.c_str(), content.c_str());
        return 0;
    }
    if (what == "FileSize" && argc == 3) {
        std::printf("size=%d\n", HTTP_GetFileSize(argv[2]));
        return 0;
    }
    std::fprintf(stderr, "usage: %s Download URL DEST | Abort URL DEST | Content URL | FileSize URL\n", argv[0]);
    return 2;
}
