// OmbrelStub program entry: sets up what every step needs (trace, system libraries, code
// page, the package reader's message pump), then runs the runtime.
#include "OmDebug.h"
#include "OmPackage.h"
#include "OmStubWin.h"
#include "OmUtilsWin.h"
#include "Win64.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    om::InitDebugTrace();
    om::InitUtils();
    om::InitWin64();
    om::InitPackageReader();
    return om::StubMain();
}
