// Windows-side checks of the general helpers, the language choice and WOW64 support.
#include "OmAuConfigWin.h"
#include "OmFiles.h"
#include "OmUtilsWin.h"
#include "SLangId.h"
#include "WineCheck.h"
#include "Win64.h"

#include <shlobj.h>
#include <windows.h>

namespace {

using namespace om;

// The full root name is used here, and RegReadValue accepts it.
const std::string kCurrentVersion = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

void WindowsVersionAndBuild()
{
    // What the system reports to this program, compared below with the record WindowsVersion
    // built.
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v));
    const WindowsVersionRecord& r = WindowsVersion().record;
    std::printf("system %lu.%lu.%lu, read %u.%u.%u, name %s code 0x%X\n", v.dwMajorVersion, v.dwMinorVersion,
                v.dwBuildNumber, r.major, r.minor, r.build, WindowsName().name.c_str(),
                static_cast<unsigned>(WindowsName().code));
    WC_EQ(r.platform, 2u);
    WC_TRUE(IsWindowsNT());
    // When the reported major is above 5 and the minor above 2, the record must match kernel32's
    // product version, because the reported numbers may be lower than the real ones; otherwise the
    // record must equal the reported numbers.
    if (v.dwMajorVersion > 5 && v.dwMinorVersion > 2) {
        unsigned major = 0, minor = 0, build = 0;
        WC_TRUE(ParseVersionTriple(GetProductVersion(SystemDir(true) + "kernel32.dll"), major, minor, build));
        WC_EQ(r.major, major);
        WC_EQ(r.minor, minor);
        WC_EQ(r.build, build);
    } else {
        WC_EQ(r.major, v.dwMajorVersion);
        WC_EQ(r.minor, v.dwMinorVersion);
        WC_EQ(r.build, v.dwBuildNumber);
    }
    // A 64-bit program runs on 64-bit Windows, so the name carries ".64" where one exists.
    const WindowsNameInfo name = WindowsName();
    WC_EQ(name.version, Format("%u.%u", r.major, r.minor));
    WC_EQ(name.name, WindowsNameOf(r, true, IsServer()).name);
    if (r.major == 6 && r.minor == 1 && !IsServer()) {
        WC_EQ(name.name, std::string("7.64"));
        WC_EQ(name.code, 2048u);
    }
    if (r.major == 10 && !IsServer())
        WC_EQ(name.name, std::string("10.64"));
    // IsWindows62 is true from 6.2 upward.
    WC_EQ(IsWindows62(), r.major > 6 || (r.major == 6 && r.minor >= 2));
    WC_TRUE(!IsWindowsXP());
}

// Run under a Windows 8.1 setting: the system reports 6.3 to this manifested program, and
// the version comes from kernel32's product version instead.
void WindowsVersionReadsKernel32()
{
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v));
    WC_EQ(v.dwMajorVersion, 6ul);
    WC_EQ(v.dwMinorVersion, 3ul);
    unsigned major = 0, minor = 0, build = 0;
    WC_TRUE(ParseVersionTriple(GetProductVersion(SystemDir(true) + "kernel32.dll"), major, minor, build));
    const WindowsVersionRecord& r = WindowsVersion().record;
    std::printf("system 6.3, read %u.%u.%u, name %s\n", r.major, r.minor, r.build, WindowsName().name.c_str());
    WC_EQ(r.major, major);
    WC_EQ(r.minor, minor);
    WC_EQ(r.build, build);
    // The name is derived from the kernel32-based record, not from the reported 6.3.
    WC_EQ(WindowsName().name, WindowsNameOf(r, true, IsServer()).name);
}

void WindowsVersionOnNewerSystems()
{
    // The per-program setting is keyed by the executable's file name, so a copy named after this
    // process gets its own setting without affecting other runs.
    const std::string name = Format("omver81_%lu.exe", GetCurrentProcessId());
    const std::string copy = TempDir(true) + name;
    WC_TRUE(CopyFileA(ProgramPath().c_str(), copy.c_str(), FALSE) != 0);
    const std::string key = "Software\\Wine\\AppDefaults\\" + name;
    HKEY app = nullptr;
    WC_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &app, nullptr),
          ERROR_SUCCESS);
    // The length 6 includes the terminating zero of the five-character value.
    RegSetValueExA(app, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win81"), 6);
    RegCloseKey(app);
    // The copy runs only the kernel32 check under that setting and must finish with 0 within 30
    // seconds.
    WC_EQ(winecheck::Finish(winecheck::Start("\"" + copy + "\" WindowsVersionReadsKernel32"), 30000), 0);
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    DeleteFileA(copy.c_str());
}

void OwnVersionFromResource()
{
    // The trailing arguments set the padding width and the part count: (2, 3) gives three parts
    // padded to two digits.
    WC_EQ(GetExeVersion(), std::string("9.8.7.65535"));
    WC_EQ(GetExeVersion("", 2, 3), std::string("09.08.07"));
    WC_EQ(GetExeVersion(ProgramPath(), 0, 2), std::string("9.8"));
    // The string table is the one the translation names (German, Unicode).
    WC_EQ(GetProductVersion(ProgramPath(), 0, 3), std::string("4.3.2"));
    WC_EQ(GetProductVersion(ProgramPath(), 2, 4), std::string("04.03.02.01"));
    WC_EQ(FileVersionString(ProgramPath(), "FileVersion"), std::string("9.8.7.65535"));
    // An unknown string name and a missing file both give empty text.
    WC_EQ(FileVersionString(ProgramPath(), "NoSuchName"), std::string());
    WC_EQ(GetExeVersion("C:\\no\\such\\file.exe"), std::string());
    // The runtime's own build beside this driver carries the program's version resource.
    const std::string stub = ProgramDir(true) + "OmbrelStub.exe";
    WC_EQ(GetExeVersion(stub), std::string("1.0.0.1"));
    WC_EQ(GetProductVersion(stub), std::string("1.0.0.1"));
    WC_TRUE(!GetProductVersion(SystemDir(true) + "kernel32.dll").empty());
}

void ProgramFilesFolder()
{
    std::string folder;
    // The registry value and the shell folder must name the same folder, compared in upper case.
    WC_TRUE(RegReadValue(kCurrentVersion, "ProgramFilesDir", "", folder));
    char shell[MAX_PATH] = {};
    WC_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, shell)));
    std::printf("ProgramFilesDir = %s\n", folder.c_str());
    WC_EQ(UpperCase(folder), UpperCase(shell));
    WC_TRUE(DirectoryExists(folder));
    std::string common;
    WC_TRUE(RegReadValue(kCurrentVersion, "CommonFilesDir", "", common));
    // The common files folder must lie inside the program files folder, compared regardless of
    // case.
    WC_TRUE(StartsWith(folder, common, true));
}

void IniRoundTrip()
{
    const std::string ini = TempDir(true) + Format("om_ini_%lu.ini", GetCurrentProcessId());
    // Removing the file first keeps leftovers from an earlier run with the same process id out of
    // the reads.
    DeleteFileA(ini.c_str());
    WC_TRUE(WriteIniString(ini, "AutoUpdate", "s1", "Checking for updates..."));
    // A value beyond 32 bits must survive the write and the read.
    WC_TRUE(WriteIniInt64(ini, "AutoUpdate", "Stamp", -9000000000LL));
    // An empty section or an empty file path is refused.
    WC_TRUE(!WriteIniString(ini, "", "k", "v"));
    WC_TRUE(!WriteIniString("", "s", "k", "v"));
    std::string out;
    WC_TRUE(ReadIniString(ini, "AutoUpdate", "s1", out, "def"));
    WC_EQ(out, std::string("Checking for updates..."));
    WC_EQ(ReadIniInt64(ini, "AutoUpdate", "Stamp", 0), -9000000000LL);
    WC_EQ(ReadIniInt64(ini, "AutoUpdate", "s1", 42), 42);        // not a number
    WC_EQ(ReadIniInt64(ini, "AutoUpdate", "Missing", 17), 17);
    ReadIniString(ini, "AutoUpdate", "Missing", out, "fallback");
    WC_EQ(out, std::string("fallback"));
    // An empty key fails but still hands back the default.
    WC_TRUE(!ReadIniString(ini, "AutoUpdate", "", out, "d"));
    WC_EQ(out, std::string("d"));
    // A value longer than callers can hold is cut to the limit, never past it.
    WC_TRUE(WriteIniString(ini, "Big", "v", std::string(20000, 'q')));
    ReadIniString(ini, "Big", "v", out, "");
    WC_EQ(out.size(), kIniValueLimit);
    WC_EQ(out, std::string(kIniValueLimit, 'q'));
    DeleteFileA(ini.c_str());
}

void RegistryReads()
{
    const std::string sub = Format("Software\\TorqTest\\Reg%lu", GetCurrentProcessId());
    HKEY key = nullptr;
    WC_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
          ERROR_SUCCESS);
    const char text[] = "C:\\Tools\\run.exe";
    // sizeof includes the terminating zero, so the stored string is complete.
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    const DWORD number = 918;
    RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    const char multi[] = "one\0two\0";
    RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi);
    // One character less than the buffer leaves room for the zero, so this value still fits.
    const std::string fits(kRegValueBufferSize - 1, 'f');
    RegSetValueExA(key, "Fits", 0, REG_SZ, reinterpret_cast<const BYTE*>(fits.c_str()),
                   static_cast<DWORD>(fits.size() + 1));
    const std::string huge(30000, 'h');
    RegSetValueExA(key, "Huge", 0, REG_SZ, reinterpret_cast<const BYTE*>(huge.c_str()),
                   static_cast<DWORD>(huge.size() + 1));
    RegCloseKey(key);

    const std::string path = "HKCU\\" + sub;
    std::string out;
    WC_TRUE(RegReadValue(path, "Path", "d", out));
    WC_EQ(out, std::string(text));
    WC_TRUE(RegReadValue(sub, "Number", "d", out));   // no root: current user
    WC_EQ(out, std::string("918"));
    WC_TRUE(RegReadValue(path, "Multi", "d", out));
    WC_EQ(out, std::string("one<0>two"));
    WC_TRUE(RegReadValue(path, "Fits", "d", out));
    WC_EQ(out.size(), fits.size());
    // Larger than the read buffer: refused, the default stays.
    WC_TRUE(!RegReadValue(path, "Huge", "d", out));
    WC_EQ(out, std::string("d"));
    WC_TRUE(!RegReadValue(path, "Missing", "d", out));
    WC_EQ(out, std::string("d"));
    // A key that doesn't exist gives the default passed with the call.
    WC_TRUE(!RegReadValue(path + "\\Nope", "Path", "d2", out));
    WC_EQ(out, std::string("d2"));
    WC_TRUE(RegReadValue(kCurrentVersion, "ProgramFilesDir", "", out, true));   // 64-bit view
    RegDeleteKeyA(HKEY_CURRENT_USER, sub.c_str());

    WC_TRUE(!UserName().empty());
    WC_TRUE(!ComputerName().empty());
    // The registered owner and organization (64-bit view here), put in place for the check.
    const char* ntKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    std::string oldOwner, oldOrganization;
    // The current values are saved first so they can be written back after the check changes them.
    const bool hadOwner = RegReadValue(std::string("HKLM\\") + ntKey, "RegisteredOwner", "", oldOwner, true);
    const bool hadOrganization =
        RegReadValue(std::string("HKLM\\") + ntKey, "RegisteredOrganization", "", oldOrganization, true);
    HKEY nt = nullptr;
    WC_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ntKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &nt), ERROR_SUCCESS);
    // The lengths include the terminating zeros: 10+1 and 7+1.
    RegSetValueExA(nt, "RegisteredOwner", 0, REG_SZ, reinterpret_cast<const BYTE*>("Torq Owner"), 11);
    RegSetValueExA(nt, "RegisteredOrganization", 0, REG_SZ, reinterpret_cast<const BYTE*>("Vellick"), 8);
    WC_EQ(RegisteredOwner(), std::string("Torq Owner"));
    WC_EQ(RegisteredOrganization(), std::string("Vellick"));
    RegDeleteValueA(nt, "RegisteredOwner");
    WC_EQ(RegisteredOwner(), UserName());   // missing: the user's name
    if (hadOwner)
        RegSetValueExA(nt, "RegisteredOwner", 0, REG_SZ, reinterpret_cast<const BYTE*>(oldOwner.c_str()),
                       static_cast<DWORD>(oldOwner.size() + 1));
    if (hadOrganization)
        RegSetValueExA(nt, "RegisteredOrganization", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(oldOrganization.c_str()),
                       static_cast<DWORD>(oldOrganization.size() + 1));
    RegCloseKey(nt);
    std::printf("user %s, computer %s, owner %s, organization %s, domain %s\n", UserName().c_str(),
                ComputerName().c_str(), RegisteredOwner().c_str(), RegisteredOrganization().c_str(),
                UserDomain().c_str());
}

void LanguageFromLocale()
{
    // UserLanguageName must match the thread's locale as it was at start-up.
    const LCID locale = GetThreadLocale();
    WC_EQ(UserLanguageName(), LanguageName(PrimaryLanguageOf(locale)));
    std::printf("locale 0x%04lX -> %s\n", static_cast<unsigned long>(locale), UserLanguageName().c_str());
    if (PRIMARYLANGID(LANGIDFROMLCID(locale)) == LANG_ENGLISH)
        WC_EQ(UserLanguageName(), std::string("ENGLISH"));
    // A German user: the thread's locale gives GERMAN; the answer at start-up is kept.
    const std::string atStart = UserLanguageName();
    WC_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT)) != 0);
    WC_EQ(LanguageName(PrimaryLanguageOf(GetThreadLocale())), std::string("GERMAN"));
    WC_EQ(UserLanguageName(), atStart);

    // Language texts from HELP\English\Ombrel.language.ini beside the program.
    const std::string ini = LanguageIniPath();
    // Without the file, LangText returns its default.
    WC_EQ(ini, ProgramDir() + "\\HELP\\English\\Ombrel.language.ini");
    WC_EQ(LangText("RunTimeDir_01", "RunTimeDir (<?>)"), std::string("RunTimeDir (<?>)"));   // no file
    CreateDirectoryA((ProgramDir() + "\\HELP").c_str(), nullptr);
    CreateDirectoryA((ProgramDir() + "\\HELP\\English").c_str(), nullptr);
    WriteFileText(ini, "[STRINGS]\r\nPadded=|  Text  |\r\nBar=|\r\nRunTimeDir_01=Folder <?> missing\r\n");
    // A value wrapped in bars keeps its inner blanks, while a lone bar counts as no value and
    // gives the default.
    WC_EQ(LangText("Padded", "d"), std::string("  Text  "));
    WC_EQ(LangText("Bar", "d"), std::string("d"));
    WC_EQ(LangText("Missing", "d"), std::string("d"));
    // The parameter takes the place of "<?>".
    WC_EQ(LangTextParam("RunTimeDir_01", "d", "Tool"), std::string("Folder Tool missing"));
    // The HELP folder is removed so later checks find no language file.
    DeleteTree(ProgramDir() + "\\HELP", true);
}

void Wow64Helpers()
{
    SYSTEM_INFO info;
    WC_TRUE(GetNativeSystemInfoSafe(info));
    WC_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    BOOL wow64 = TRUE;
    WC_TRUE(IsWow64ProcessSafe(GetCurrentProcess(), wow64));
    WC_EQ(wow64, FALSE);   // a 64-bit process is no WOW64 process
    WC_TRUE(HasFsRedirectionControl());
    // False for this 64-bit process, and a second call must give the same answer.
    WC_TRUE(!IsWow64Capable());
    WC_TRUE(!IsWow64Capable());   // kept
    WC_TRUE(IsWindows64());
    WC_TRUE(!DefaultRegistryView());
    InitWin64();
    WC_TRUE(GetModuleHandleA("shell32.dll") != nullptr);
}

void ProcessSwitchesChild()
{
    // This runs in the child that ProcessSwitches starts, so these calls read the real command
    // line: mixed key case, a quoted value with blanks and an empty value all come through.
    WC_EQ(SwitchValue("/SleepX=", "d"), std::string("5"));
    WC_EQ(SwitchInt("/SleepX=", 0), 5);
    WC_TRUE(HasSwitch("/hide"));
    // A switch that is only the start of a given one doesn't match.
    WC_TRUE(!HasSwitch("/hid"));
    WC_EQ(SwitchValue("/OriginExe=", "d"), std::string("C:\\My Setup\\a.exe"));
    WC_EQ(SwitchValue("/Missing=", "d"), std::string("d"));
    WC_EQ(SwitchValue("/Empty=", "d"), std::string());
    // The arguments begin with the check name, because the program path is stripped from them.
    WC_TRUE(StartsWith("ProcessSwitchesChild", ArgumentsText()));
}

// The switches as a started program gets them, quotes and all.
void ProcessSwitches()
{
    // The child must finish with 0 within 30 seconds, which it does only when all its checks hold.
    WC_EQ(winecheck::Finish(winecheck::Start("\"" + ProgramPath() +
                                             "\" ProcessSwitchesChild /sleepx=5 /hide "
                                             "/OriginExe=\"C:\\My Setup\\a.exe\" /Empty="),
                            30000),
          0);
}

void StandardFolders()
{
    WC_EQ(UpperCase(WindowsDir()), std::string("C:\\WINDOWS"));
    WC_EQ(UpperCase(SystemDir(true)), std::string("C:\\WINDOWS\\SYSTEM32\\"));
    WC_TRUE(DirectoryExists(TempDir()));
    WC_EQ(TempDir(true).back(), '\\');
    WC_TRUE(EndsWith(".exe", ProgramPath(), true));
    // With true, ProgramPath drops the extension.
    WC_EQ(ProgramPath(true), ProgramDir(true) + "OmUtils_win_winetest");
    // A temporary folder from the environment longer than the old fixed buffers.
    const std::string longTemp = "C:\\" + std::string(300, 't');
    // TempDir takes the long value from the environment, and the result must be no longer than
    // those 303 characters.
    SetEnvironmentVariableA("TMP", longTemp.c_str());
    SetEnvironmentVariableA("TEMP", longTemp.c_str());
    const std::string temp = TempDir(false);
    std::printf("temp with a long TMP: %zu characters\n", temp.size());
    WC_TRUE(temp.size() <= longTemp.size());
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        // Each WM_APP increments the int that the window's user data points to.
        ++*reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void WaitsPumpMessages()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TorqPumpTest";
    RegisterClassA(&wc);
    const HWND window = CreateWindowA("TorqPumpTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    WC_TRUE(window != nullptr);
    int count = 0;
    // The counter must be attached before any message is posted, or the procedure would write
    // through a null pointer.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&count));
    PostMessageA(window, WM_APP, 0, 0);
    PostMessageA(window, WM_APP, 0, 0);
    const int64_t start = ClockMs();
    // WaitPumping must take the full 200 ms while dispatching the queue, so both posted messages
    // reach the window during the wait.
    WaitPumping(0, 200);
    WC_TRUE(ClockMs() - start >= 200);
    WC_EQ(count, 2);
    const POINT p = CentreOnWorkArea(100, 50);
    const RECT area = WorkArea();
    // The horizontal position is the work area's left edge plus half of its free width.
    WC_EQ(p.x, area.left + (area.right - area.left - 100) / 2);
    WC_EQ(WindowClassName(window), std::string("TorqPumpTest"));
    // A window without an owner is its own top owner.
    WC_EQ(TopOwner(window), window);
    WC_EQ(WindowText(nullptr), std::string());
    WC_TRUE(ScreenDpi() > 0);
    WC_TRUE(RegisterAutoPlayMessage(true) != 0);
    // The stored id must equal the one the system gives for the same name.
    WC_EQ(AutoPlayMessage(), RegisterWindowMessageA("QueryCancelAutoPlay"));
    WC_TRUE(LoadProc("kernel32.dll", "GetTickCount") != nullptr);
    WC_TRUE(LoadProc("no_such_library.dll", "x") == nullptr);
    SetLastError(ERROR_FILE_NOT_FOUND);
    WC_TRUE(!SysErrorText().empty());
    DestroyWindow(window);
}

} // namespace

// The auto-update files through the profile functions: defaults, numbers, switches and
// the readable companions, as another reader of the INI file sees them.
void AuConfigThroughProfileApi()
{
    // The folder part of the given name is dropped: the info file and the original file both sit
    // directly in the directory.
    const std::string dir = TempDir(true) + Format("omau_%lu", GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    ProfileIni ini;
    TAuConfig config(ini, dir, "sub\\product.info.ini");
    const std::string info = dir + "\\product.info.ini", original = dir + "\\product.original";
    WC_EQ(config.InfoPath(), info);
    WC_EQ(config.OriginalPath(), original);
    // Defaults apply before any file exists.
    WC_EQ(config.FontName(), std::string("Tahoma"));
    WC_EQ(config.AutoInformW(), 360);
    WC_TRUE(!config.RestartProcess());
    // The values are written directly with the profile API, as another reader of the file would
    // write them.
    WritePrivateProfileStringA("NewSetup", "RestartProcess", "1", info.c_str());
    WritePrivateProfileStringA("NewSetup", "InformFinish", "yes", info.c_str());
    WritePrivateProfileStringA("NewSetup", "VersionNew", "918", info.c_str());
    WritePrivateProfileStringA("General", "AutoInform", "01", info.c_str());
    WritePrivateProfileStringA("OriginalSetup", "ProbeSecondsInterval", "abc", original.c_str());
    WC_TRUE(config.RestartProcess());
    WC_TRUE(!config.RestartProcess(0));
    // "yes" doesn't count as true, whereas "01" for AutoInform does.
    WC_TRUE(!config.InformFinish());
    WC_EQ(config.VersionNew(), 918);
    WC_TRUE(config.AutoInform());
    // A value that is not a number reads as 0.
    WC_EQ(config.ProbeSecondsInterval(), int64_t(0));
    config.SetProbeSecondsLast(3900000000LL);
    char text[64] = {};
    // The setter also writes a readable date-time text under the key with leading underscores,
    // while the getter returns the seconds that were given.
    GetPrivateProfileStringA("OriginalSetup", "__ProbeSecondsLast", "", text, sizeof text, original.c_str());
    WC_EQ(std::string(text), std::string("31-JUL-2023 21:20:00"));
    WC_EQ(config.ProbeSecondsLast(), int64_t(3900000000LL));
    config.SetVersionOriginal(2);
    // Another reader of the file must get 2 as a number.
    WC_EQ(GetPrivateProfileIntA("OriginalSetup", "VersionOriginal", 0, original.c_str()), 2u);
    DeleteFileA(info.c_str());
    DeleteFileA(original.c_str());
    RemoveDirectoryA(dir.c_str());
}

int main(int argc, char** argv)
{
    // InitUtils runs before any check; the check named on the command line is chosen from these
    // pairs, which is how the child processes above run a single check.
    InitUtils();
    return winecheck::Run({{"AuConfigThroughProfileApi", AuConfigThroughProfileApi},
                           {"WindowsVersionAndBuild", WindowsVersionAndBuild},
                           {"WindowsVersionReadsKernel32", WindowsVersionReadsKernel32},
                           {"WindowsVersionOnNewerSystems", WindowsVersionOnNewerSystems},
                           {"OwnVersionFromResource", OwnVersionFromResource},
                           {"ProgramFilesFolder", ProgramFilesFolder},
                           {"IniRoundTrip", IniRoundTrip},
                           {"RegistryReads", RegistryReads},
                           {"LanguageFromLocale", LanguageFromLocale},
                           {"Wow64Helpers", Wow64Helpers},
                           {"ProcessSwitches", ProcessSwitches},
                           {"ProcessSwitchesChild", ProcessSwitchesChild},
                           {"StandardFolders", StandardFolders},
                           {"WaitsPumpMessages", WaitsPumpMessages}},
                          argc, argv);
}
