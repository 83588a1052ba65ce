// OmbrelStub program entry. So far it sets up what every later step needs (trace,
// system libraries, code page) and ends; reading and extracting the appended package
// joins here once the package reader exists.
#include "OmDebug.h"
#include "OmUtilsWin.h"
#include "Win64.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    om::InitDebugTrace();
    om::InitUtils();
    om::InitWin64();
    return 0;
}
