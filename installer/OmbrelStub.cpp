// OmbrelStub program entry. So far it sets up what every later step needs (trace,
// system libraries, code page, the package reader's message pump) and ends; extracting
// the appended package joins here once the extraction engine exists.
#include "OmDebug.h"
#include "OmPackage.h"
#include "OmUtilsWin.h"
#include "Win64.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    om::InitDebugTrace();
    om::InitUtils();
    om::InitWin64();
    om::InitPackageReader();
    return 0;
}
