/*
 * Connects the portable helpers to Windows calls. InitUtils installs the system lead-byte test
 * that the text and path helpers consult, so it should run before they meet double-byte text. The
 * Windows version is read once into a cached record, corrected from kernel32's product version on
 * newer systems, and then feeds the NT, XP, 6.2, server and name queries. Directory, command-line
 * and registry helpers fetch raw text from Windows and hand it to the parsers in the other utility
 * files. INI reads share one lock, and the remaining functions wrap single Windows calls with
 * fallbacks for failure.
 */
#include "OmUtilsWin.h"

#include "OmSUB.h"
#include "Win64.h"

#include <shellapi.h>

#include <exception>
#include <mutex>
#include <vector>

namespace om {

void InitUtils()
{
    // The system test follows the active ANSI code page.
    SetLeadByteTest([](unsigned char byte) { return IsDBCSLeadByte(byte) != 0; });
}

// ---- waits ----

void PumpMessages(unsigned ms)
{
    MSG msg;
    // Drains every queued message before sleeping. An exception from a handler is reported, and
    // the loop goes on with the next message.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        try {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } catch (const std::exception& e) {
            ExceptionReport(e.what(), "YieldX", "");
        } catch (...) {
            ExceptionReport("unknown exception", "YieldX", "");
        }
    }
    // Runs only after the queue is empty; with ms 0 it just gives up the rest of the time slice.
    Sleep(ms);
}

void WaitPumping(unsigned step, unsigned ms)
{
    // A zero step becomes a tenth of ms, kept within 1 to 25: 100 gives 10, 5000 gives 25 and 5
    // gives 1.
    if (step == 0)
        step = static_cast<unsigned>(EnsureRange(ms / 10, 1, 25));
    const int64_t start = ClockMs();
    // The steady clock is checked after each step, so the wait can run over ms by up to one step
    // plus message handling.
    while (ClockMs() - start < static_cast<int64_t>(ms))
        PumpMessages(step);
}

// ---- Windows version ----

namespace {

// A text from a Windows call that reports the length it needs when the buffer is short.
template <typename Call>
std::string GrowingText(Call call)
{
    std::vector<char> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // When the text fits, these calls return the characters copied, without the terminator;
        // when it does not, they return the size needed, with it. So a length below the buffer
        // size means success.
        const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::string();
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        // Grows to the reported need and retries, four attempts in all; zero or a repeated
        // shortfall gives an empty text.
        buffer.resize(static_cast<size_t>(length) + 1);
    }
    return std::string();
}

WindowsVersionInfo ReadWindowsVersion()
{
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    // Systems that reject the extended structure are asked again with the basic size; the extra
    // fields, product type included, then stay zero.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v))) {
        v = OSVERSIONINFOEXA{};
        v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v));
    }
    WindowsVersionInfo info;
    info.record = {v.dwPlatformId, v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber,
                   std::string(v.szCSDVersion, strnlen(v.szCSDVersion, sizeof v.szCSDVersion))};
    info.productType = v.wProductType;
    // Newer systems report an older version to programs without a manifest; kernel32's
    // product version tells the truth.
    if (info.record.major > 5 && info.record.minor > 2) {
        unsigned major, minor, build;
        // Digits 0 and parts 4 return the product version unchanged. When it cannot be parsed as
        // three numbers, the reported version stays.
        if (ParseVersionTriple(GetProductVersion(SystemDir(true) + "kernel32.dll", 0, 4), major, minor, build)) {
            info.record.major = major;
            info.record.minor = minor;
            info.record.build = build;
        }
    }
    return info;
}

} // namespace

const WindowsVersionInfo& WindowsVersion()
{
    // A function-local static: the first call reads the version, later calls share the same
    // record, and the initialisation is thread-safe.
    static const WindowsVersionInfo info = ReadWindowsVersion();
    return info;
}

bool IsWindowsNT()
{
    return WindowsVersion().record.platform == VER_PLATFORM_WIN32_NT;
}

bool IsWindowsXP()
{
    const WindowsVersionRecord& r = WindowsVersion().record;
    return IsWindowsNT() && r.major == 5 && r.minor == 1;
}

bool IsWindows62()
{
    const WindowsVersionRecord& r = WindowsVersion().record;
    // True on 6.2 and on every later NT version.
    return IsWindowsNT() && (r.major > 6 || (r.major == 6 && r.minor >= 2));
}

bool IsServer()
{
    const unsigned type = WindowsVersion().productType;
    // A server is any system with the SM_SERVERR2 metric set, or with a domain controller or
    // server product type. Product type 0 from the fallback read counts as not a server.
    return GetSystemMetrics(SM_SERVERR2) != 0 || type == VER_NT_DOMAIN_CONTROLLER || type == VER_NT_SERVER;
}

WindowsNameInfo WindowsName()
{
    return WindowsNameOf(WindowsVersion().record, IsWindows64(), IsServer());
}

// ---- version resources ----

namespace {

std::vector<char> VersionResource(const std::string& file)
{
    const std::string path = file.empty() ? ProgramPath() : file;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return {};
    // The buffer is at least 16384 bytes even when the resource is smaller.
    std::vector<char> data(size < 16384 ? 16384 : size);
    if (!GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
        return {};
    return data;
}

} // namespace

std::string GetExeVersion(const std::string& file, int digits, int parts)
{
    try {
        std::vector<char> data = VersionResource(file);
        if (data.empty())
            return std::string();
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root block "\\" holds the fixed file information, and its length is checked before
        // the structure is read.
        if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
            length < sizeof(VS_FIXEDFILEINFO))
            return std::string();
        // Each 32-bit half holds two 16-bit parts, high word first, which gives four dot-separated
        // numbers.
        std::string text = Format("%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        // Reformatted only when padding or fewer parts are asked for; otherwise the four numbers
        // stay as printed.
        if (digits > 1 || parts < 4)
            text = VersionText(text, digits, parts);
        return text;
    } catch (const std::exception& e) {
        ExceptionReport(e.what(), "Utils.GetExeVersion()", "");
        return std::string();
    }
}

std::string FileVersionString(const std::string& file, const std::string& name, int digits, int parts)
{
    std::vector<char> data = VersionResource(file);
    if (data.empty())
        return std::string();
    WORD* translation = nullptr;
    UINT length = 0;
    // The first language and code-page pair, two WORDs, picks the string table; fewer than four
    // bytes means there is none.
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        translation == nullptr || length < 4)
        return std::string();
    // The string table is named by the pair, written as two four-digit hex numbers.
    const std::string query = Format("\\StringFileInfo\\%.4x%.4x\\%s", translation[0], translation[1], name.c_str());
    char* value = nullptr;
    if (!VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr ||
        length == 0)
        return std::string();
    // The value may lack a terminator within its reported length. Commas become dots so the
    // version reader can split it.
    std::string text = ReplaceChar(std::string(value, strnlen(value, length)), ',', '.');
    if (digits > 1 || parts < 4)
        text = VersionText(text, digits, parts);
    return text;
}

std::string GetProductVersion(const std::string& file, int digits, int parts)
{
    try {
        // FileVersionString has no handler of its own; this wrapper reports the exception and
        // returns empty.
        return FileVersionString(file, "ProductVersion", digits, parts);
    } catch (const std::exception& e) {
        ExceptionReport(e.what(), "Utils.GetProductVersion()", "");
        return std::string();
    }
}

// ---- directories ----

std::string ProgramPath(bool withoutExtension)
{
    std::vector<char> buffer(MAX_PATH + 1);
    DWORD length = 0;
    // Long paths: grow until the whole path fits.
    while ((length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()))) >=
               buffer.size() &&
           buffer.size() < 32768)
        buffer.resize(buffer.size() * 2);
    // A path still cut off after the last growth yields an empty text.
    const std::string path(buffer.data(), length < buffer.size() ? length : 0);
    if (!withoutExtension)
        return path;
    // All extensions are removed and the folder is kept: "C:\x\setup.exe" becomes "C:\x\setup".
    return FileDirOf(path).empty() ? NameWithoutExt(path, true)
                                   : WithBackslash(FileDirOf(path)) + NameWithoutExt(path, true);
}

std::string ProgramDir(bool withBackslash)
{
    return TrailingBackslash(FileDirOf(ProgramPath()), withBackslash);
}

std::string WindowsDir(bool withBackslash)
{
    return TrailingBackslash(GrowingText([](char* b, DWORD n) { return GetWindowsDirectoryA(b, n); }), withBackslash);
}

std::string SystemDir(bool withBackslash)
{
    return TrailingBackslash(GrowingText([](char* b, DWORD n) { return GetSystemDirectoryA(b, n); }), withBackslash);
}

std::string TempDir(bool withBackslash)
{
    // GetTempPathA takes the size first, so the lambda swaps the arguments to suit GrowingText.
    return TrailingBackslash(GrowingText([](char* b, DWORD n) { return GetTempPathA(n, b); }), withBackslash);
}

// ---- command line ----

std::string ArgumentsText()
{
    // Recomputed from the process command line on every call.
    return ArgumentsOf(GetCommandLineA(), ProgramPath());
}

std::string SwitchList(char switchChar, char separator)
{
    return SwitchListOf(ArgumentsText(), switchChar, separator);
}

std::string SwitchValue(const std::string& key, const std::string& def)
{
    return SwitchValueIn(ArgumentsText(), key, def);
}

int64_t SwitchInt(const std::string& key, int64_t def)
{
    return SwitchIntIn(ArgumentsText(), key, def);
}

bool HasSwitch(const std::string& switchText)
{
    return HasSwitchIn(ArgumentsText(), switchText);
}

// ---- registry ----

HKEY RegRootKey(RegRoot root)
{
    switch (root) {
    case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::Users: return HKEY_USERS;
    case RegRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    case RegRoot::DynData: return HKEY_DYN_DATA;
    }
    // Reached only for a value outside the enumeration, which is treated as CurrentUser, as in
    // RegRootOf.
    return HKEY_CURRENT_USER;
}

bool RegReadValue(const std::string& path, const std::string& name, const std::string& def, std::string& out,
                  bool view64)
{
    // out holds def before any step can fail, so every false return leaves def behind.
    out = def;
    const RegPath where = RegSplitPath(path);
    HKEY key = nullptr;
    // view64 reads the 64-bit view rather than the redirected one a 32-bit process would see.
    const REGSAM access = KEY_READ | (view64 ? KEY_WOW64_64KEY : 0);
    if (RegOpenKeyExA(RegRootKey(where.root), where.key.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return false;
    std::vector<unsigned char> buffer(kRegValueBufferSize);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    // A value larger than the buffer answers ERROR_MORE_DATA and is left alone.
    const LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, buffer.data(), &size);
    RegCloseKey(key);
    // A size beyond the buffer is refused even on success, so RegValueText never reads past it.
    if (result != ERROR_SUCCESS || size > buffer.size())
        return false;
    out = RegValueText(type, buffer.data(), size);
    return true;
}

std::string UserName()
{
    char buffer[256];
    DWORD size = sizeof buffer;
    // On success size counts the terminator, so a zero or oversized count is treated as failure.
    if (!GetUserNameA(buffer, &size) || size == 0 || size > sizeof buffer)
        return std::string();
    return Trim(std::string(buffer, strnlen(buffer, sizeof buffer)));
}

std::string ComputerName()
{
    char buffer[256];
    DWORD size = sizeof buffer;
    // Here size excludes the terminator; a count equal to the buffer or larger means the name did
    // not fit.
    if (!GetComputerNameA(buffer, &size) || size >= sizeof buffer)
        return std::string();
    return Trim(std::string(buffer, size));
}

namespace {

std::string CurrentVersionKey()
{
    return IsWindowsNT() ? "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                         : "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}

} // namespace

std::string RegisteredOwner()
{
    std::string owner;
    // Falls back to the logged-on user name when the value is missing, and reads the 64-bit view
    // on 64-bit Windows.
    RegReadValue(CurrentVersionKey(), "RegisteredOwner", UserName(), owner, IsWindows64());
    return owner;
}

std::string RegisteredOrganization()
{
    std::string organization;
    RegReadValue(CurrentVersionKey(), "RegisteredOrganization", "", organization, IsWindows64());
    return organization;
}

std::string UserDomain()
{
    const std::string user = UserName();
    if (user.empty())
        return std::string();
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    // The first call only asks for sizes and is expected to fail; both sizes must come back
    // nonzero.
    LookupAccountNameA(nullptr, user.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0 || domainSize == 0)
        return std::string();
    std::vector<char> sid(sidSize), domain(domainSize + 1);
    if (!LookupAccountNameA(nullptr, user.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
        return std::string();
    return std::string(domain.data(), strnlen(domain.data(), domain.size()));
}

// ---- INI ----

namespace {
std::mutex gIniLock;
}

bool ReadIniString(const std::string& file, const std::string& section, const std::string& key, std::string& out,
                   const std::string& def)
{
    // One lock serialises the reads; WriteIniString does not take it.
    std::lock_guard<std::mutex> hold(gIniLock);
    out = def;
    if (section.empty() || key.empty())
        return false;
    try {
        std::vector<char> buffer(32769);
        const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer.data(),
                                                      static_cast<DWORD>(buffer.size()), file.c_str());
        // Longer values are cut to kIniValueLimit bytes, and the cut is logged.
        if (length > kIniValueLimit) {
            // Callers keep values in buffers of this size: cut, and say so.
            ConsoleLine("ReadIniString SizeError=" + std::to_string(length));
            out.assign(buffer.data(), kIniValueLimit);
        } else {
            out.assign(buffer.data(), length);
        }
        return true;
    } catch (const std::exception&) {
        ConsoleLine("EXCEPTION --- Utils.ReadIniString()  " + SysErrorText());
        return false;
    }
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value)
{
    if (file.empty() || section.empty() || key.empty())
        return false;
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

int64_t ReadIniInt64(const std::string& file, const std::string& section, const std::string& key, int64_t def)
{
    std::string text;
    // def is passed as text too, so a missing key and an unreadable number both end as def.
    ReadIniString(file, section, key, text, std::to_string(def));
    return TextToInt64(text, def);
}

bool WriteIniInt64(const std::string& file, const std::string& section, const std::string& key, int64_t value)
{
    return WriteIniString(file, section, key, std::to_string(value));
}

// ---- system ----

int ScreenDpi()
{
    static const int dpi = [] {
        HDC dc = GetDC(nullptr);
        // With no screen DC, 96 is assumed; the value is read once and cached.
        const int value = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
        if (dc != nullptr)
            ReleaseDC(nullptr, dc);
        return value;
    }();
    return dpi;
}

int PointsToPixels(int points)
{
    // MulDiv rounds the product over 72: 12 points at 96 dpi give 16 pixels.
    return MulDiv(points, ScreenDpi(), 72);
}

bool ShellOpen(const std::string& file, const std::string& parameters, int show)
{
    const HINSTANCE result = ShellExecuteA(GetDesktopWindow(), nullptr, file.c_str(),
                                          parameters.empty() ? nullptr : parameters.c_str(), nullptr, show);
    // ShellExecuteA reports success with values above 32; lower values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

FARPROC LoadProc(const std::string& library, const std::string& procedure)
{
    const HMODULE module = LoadLibraryA(library.c_str());
    // Module handles below 33, null included, are treated as failure.
    if (reinterpret_cast<UINT_PTR>(module) < 33)
        return nullptr;
    return GetProcAddress(module, procedure.c_str());
}

RECT WorkArea()
{
    RECT area{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return area;
}

POINT CentreOnWorkArea(int width, int height)
{
    const RECT area = WorkArea();
    // A window larger than the area gets a negative offset and overhangs both sides equally.
    return POINT{area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
}

HWND TopOwner(HWND window)
{
    // A chain of owners is short; the bound only guards against a cycle.
    for (int depth = 0; window != nullptr && depth < 1000; ++depth) {
        // Follows owners, not parents; the first window with no owner is returned.
        const HWND owner = GetWindow(window, GW_OWNER);
        if (owner == nullptr)
            break;
        window = owner;
    }
    return window;
}

std::string WindowClassName(HWND window)
{
    if (window == nullptr)
        return std::string();
    char buffer[1025];
    const int length = GetClassNameA(window, buffer, 1025);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string WindowText(HWND window)
{
    if (window == nullptr)
        return std::string();
    // Longer window text is cut to fit this buffer.
    std::vector<char> buffer(102402);
    const int length = GetWindowTextA(window, buffer.data(), static_cast<int>(buffer.size()));
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string SysErrorText()
{
    // The error code is read first, before any other call can replace it.
    const DWORD code = GetLastError();
    char* message = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    if (length == 0 || message == nullptr)
        return "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"";
    std::string text = TrimRight(std::string(message, length));
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the message, so LocalFree releases
    // it; the trailing line break was trimmed away above.
    LocalFree(message);
    return text;
}

namespace {
UINT gAutoPlayMessage = 0;
}

UINT RegisterAutoPlayMessage(bool on)
{
    // RegisterWindowMessageA returns the same identifier for the same name in every process.
    // Turning the message off stores 0, so AutoPlayMessage then matches no registered message.
    gAutoPlayMessage = on ? RegisterWindowMessageA("QueryCancelAutoPlay") : 0;
    return gAutoPlayMessage;
}

UINT AutoPlayMessage()
{
    return gAutoPlayMessage;
}

} // namespace om
