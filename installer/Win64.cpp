/*
 * Detects 64-bit Windows from a process that may be 32-bit by looking up kernel32 functions at run
 * time instead of linking them. Each looked-up function, and the overall WOW64 verdict, is cached
 * in a byte that starts at kUnknown and becomes 1 or 0 on first use, so each lookup runs at most
 * once. IsWow64Capable combines the probes, and IsWindows64 adds the case of a 64-bit build.
 */
#include "Win64.h"

#include "OmUtilsWin.h"

namespace om {

namespace {

constexpr unsigned char kUnknown = 255;

FARPROC Kernel32Proc(const char* name)
{
    // kernel32 is already mapped into every Win32 process, so a handle lookup is enough and
    // nothing is loaded; a null handle gives a null procedure.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}

bool HasProc(const char* library, const char* name)
{
    const HMODULE module = GetModuleHandleA(library);
    if (module != nullptr)
        return GetProcAddress(module, name) != nullptr;
    // When the module is not loaded yet it is loaded here and never freed, so a later check finds
    // it by handle.
    const HMODULE loaded = LoadLibraryA(library);
    return loaded != nullptr && GetProcAddress(loaded, name) != nullptr;
}

using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);

unsigned char gNativeInfoState = kUnknown;
GetNativeSystemInfoFn gGetNativeSystemInfo = nullptr;
unsigned char gIsWow64State = kUnknown;
IsWow64ProcessFn gIsWow64Process = nullptr;
unsigned char gCapable = kUnknown;

} // namespace

bool GetNativeSystemInfoSafe(SYSTEM_INFO& info)
{
    if (gNativeInfoState == kUnknown) {
        gGetNativeSystemInfo = BindProc<GetNativeSystemInfoFn>(Kernel32Proc("GetNativeSystemInfo"));
        // The state is never reset, so a function that is missing is not looked up again on later
        // calls.
        gNativeInfoState = gGetNativeSystemInfo != nullptr ? 1 : 0;
    }
    if (gNativeInfoState == 0)
        return false;
    // Zeroed first so that any field the call leaves unset reads as 0.
    info = SYSTEM_INFO{};
    gGetNativeSystemInfo(&info);
    return true;
}

bool IsWow64ProcessSafe(HANDLE process, BOOL& flag)
{
    if (gIsWow64State == kUnknown) {
        gIsWow64Process = BindProc<IsWow64ProcessFn>(Kernel32Proc("IsWow64Process"));
        gIsWow64State = gIsWow64Process != nullptr ? 1 : 0;
    }
    if (gIsWow64State == 0)
        return false;
    // False means the function is absent or the call failed; flag is meaningful only when this
    // returns true.
    return gIsWow64Process(process, &flag) != 0;
}

bool HasFsRedirectionControl()
{
    return Kernel32Proc("Wow64DisableWow64FsRedirection") != nullptr &&
           Kernel32Proc("Wow64RevertWow64FsRedirection") != nullptr;
}

bool IsWow64Capable()
{
    if (gCapable == kUnknown) {
        SYSTEM_INFO info;
        BOOL wow64 = FALSE;
        // Short-circuit order means wow64 is read only after IsWow64ProcessSafe succeeded. A
        // 64-bit process reports no WOW64 and is not capable here; IsWindows64 covers that case
        // through the pointer size.
        const bool capable = GetNativeSystemInfoSafe(info) && IsWow64ProcessSafe(GetCurrentProcess(), wow64) &&
                             wow64 && HasFsRedirectionControl() &&
                             Kernel32Proc("GetSystemWow64DirectoryA") != nullptr &&
                             HasProc("advapi32.dll", "RegDeleteKeyExA");
        gCapable = capable ? 1 : 0;
    }
    return gCapable == 1;
}

bool DefaultRegistryView()
{
    return false;
}

bool IsWindows64()
{
    return sizeof(void*) == 8 || IsWow64Capable();
}

void InitWin64()
{
    static bool done = false;
    // Later calls return at once without loading anything.
    if (done)
        return;
    done = true;
    // Suppresses the system's error boxes while the libraries load; the previous mode is restored
    // after the loop, whether or not each load succeeded.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (const char* library : {"shell32.dll", "USP10.dll", "MSLS31.dll", "RICHED32.DLL"})
        LoadLibraryA(library);   // kept for the life of the process
    SetErrorMode(previous);
}

} // namespace om
