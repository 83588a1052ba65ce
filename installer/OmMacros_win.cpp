/*
 * Resolves the Windows folders, the origin program and locale texts that the macro expander needs,
 * then runs the expander on them. Each folder function tries a shell or registry lookup first.
 * Failing that, it falls back through guessed paths under the user, all-users or Windows folder,
 * taking the first that exists, or the last guess when none does. Done then applies the
 * trailing-backslash flag. SystemMacroHost maps the expander's value and folder names onto these
 * functions, and ExpandMacros builds one per call and passes it to ExpandMacrosWith. The origin
 * path and its folder are computed once per process and kept.
 */
#include "OmMacrosWin.h"

#include "OmFiles.h"
#include "OmUtilsWin.h"

#include <initializer_list>
#include <map>
#include <vector>

namespace om {

namespace {

bool Exists(const std::string& folder)
{
    // Empty strings count as missing, so an empty lookup result never wins in FirstExisting.
    return !folder.empty() && DirectoryExists(folder);
}

// The first candidate naming an existing folder; the last one when none does.
std::string FirstExisting(std::initializer_list<std::string> candidates)
{
    // The last candidate is returned even if it does not exist, so callers still get a guessed
    // path; an empty list gives an empty string.
    std::string last;
    for (const std::string& candidate : candidates) {
        if (Exists(candidate))
            return candidate;
        last = candidate;
    }
    return last;
}

std::string Parent(const std::string& folder)
{
    // The trailing backslash is stripped first so that FileDirOf works on the folder name itself.
    return FileDirOf(WithoutBackslash(folder));
}

std::string Registered(const std::string& key, const std::string& name)
{
    std::string value;
    // The read's default is empty, so a missing value gives an empty string.
    RegReadValue(key, name, "", value);
    return WithoutBackslash(value);
}

const char kCurrentVersion[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kShellFolders[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string Done(const std::string& folder, bool withBackslash)
{
    // An empty folder stays empty instead of becoming a lone backslash.
    return folder.empty() ? folder : TrailingBackslash(folder, withBackslash);
}

} // namespace

std::string OriginProgramPath()
{
    // Function-local static: the switch is read on the first call only, so later changes to the
    // command line are not seen.
    static const std::string path = [] {
        const std::string origin = Trim(StripChar(SwitchValue("/OriginExe=", ""), '"'));
        return origin.empty() ? ProgramPath() : origin;
    }();
    return path;
}

std::string OriginDir()
{
    static const std::string folder = [] {
        const std::string dir = FileDirOf(OriginProgramPath());
        return dir.empty() ? ProgramDir() : dir;
    }();
    return folder;
}

std::string SpecialFolderPath(int id, bool withBackslash)
{
    using Fn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    // The shell export is resolved at run time; if it is missing, the result is an empty string.
    const Fn get = BindProc<Fn>(LoadProc("shell32.dll", "SHGetSpecialFolderPathA"));
    // One extra zeroed byte plus strnlen's MAX_PATH cap keep the copy within the buffer even
    // without a terminator.
    char buffer[MAX_PATH + 1] = {};
    if (get == nullptr || !get(nullptr, buffer, id, FALSE))
        return std::string();
    return Done(std::string(buffer, strnlen(buffer, MAX_PATH)), withBackslash);
}

std::string FolderPath(int id, bool withBackslash)
{
    using Fn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    const Fn get = BindProc<Fn>(LoadProc("SHFolder.dll", "SHGetFolderPathA"));
    char buffer[MAX_PATH + 1] = {};
    // Only S_OK counts; any other result, success codes included, gives an empty string.
    if (get == nullptr || get(nullptr, id, nullptr, 0, buffer) != S_OK)
        return std::string();
    return Done(std::string(buffer, strnlen(buffer, MAX_PATH)), withBackslash);
}

std::string ProfilesDir(bool withBackslash)
{
    // The Windows folder's Profiles subfolder for the registered owner if it exists, otherwise the
    // Windows folder itself.
    return Done(FirstExisting({WindowsDir(true) + "Profiles\\" + RegisteredOwner(), WindowsDir()}), withBackslash);
}

std::string DocumentsAndSettingsDir(bool withBackslash)
{
    const std::string personal = FolderPath(0x8005);
    if (!Exists(personal))
        return ProfilesDir(withBackslash);
    std::string folder = personal;
    // Climbs at most two levels above the personal folder, stopping early at a parent that does
    // not exist.
    for (int up = 0; up < 2 && Exists(Parent(folder)); ++up)
        folder = Parent(folder);
    return Done(folder, withBackslash);
}

std::string UserDir(bool withBackslash)
{
    const std::string personal = FolderPath(0x8005);
    // The user folder is taken as the parent of the personal folder; without one, the profiles
    // fallback is used.
    return Exists(personal) ? Done(Parent(personal), withBackslash) : ProfilesDir(withBackslash);
}

std::string AllUsersDir(bool withBackslash)
{
    const std::string common = FolderPath(0x8023);
    // Parent of the common folder, or the Windows folder when that lookup fails.
    return Done(Exists(common) ? Parent(common) : WindowsDir(), withBackslash);
}

std::string UserLocalAppDataDir(bool withBackslash)
{
    return Done(FirstExisting({FolderPath(0x801C), ProfilesDir() + "\\Application Data"}), withBackslash);
}

std::string UserAppDataDir(bool withBackslash)
{
    return Done(FirstExisting({FolderPath(0x801A), ProfilesDir() + "\\Application Data"}), withBackslash);
}

std::string AllUsersAppDataDir(bool withBackslash)
{
    return Done(FirstExisting({FolderPath(0x8023), WindowsDir() + "\\Application Data"}), withBackslash);
}

std::string MyDocumentsDir(bool withBackslash)
{
    return Done(FirstExisting({FolderPath(0x8005), ProfilesDir() + "\\My Documents"}), withBackslash);
}

std::string AllUsersDocumentsDir(bool withBackslash)
{
    return Done(FirstExisting({FolderPath(0x802E), WindowsDir() + "\\Documents"}), withBackslash);
}

std::string UserStartMenuDir(bool withBackslash)
{
    // The user's Start Menu under the user folder is tried before the all-users one; this order
    // repeats for the program menu and the desktop.
    return Done(FirstExisting({SpecialFolderPath(11), UserDir() + "\\Start Menu", AllUsersDir() + "\\Start Menu"}),
                withBackslash);
}

std::string AllUsersStartMenuDir(bool withBackslash)
{
    return Done(FirstExisting({SpecialFolderPath(22), AllUsersDir() + "\\Start Menu"}), withBackslash);
}

std::string UserStartProgramMenuDir(bool withBackslash)
{
    return Done(FirstExisting({SpecialFolderPath(2), UserDir() + "\\Start Menu\\Programs",
                               AllUsersDir() + "\\Start Menu\\Programs"}),
                withBackslash);
}

std::string AllUsersStartProgramMenuDir(bool withBackslash)
{
    return Done(FirstExisting({SpecialFolderPath(23), AllUsersDir() + "\\Start Menu\\Programs"}), withBackslash);
}

std::string UserDesktopDir(bool withBackslash)
{
    return Done(FirstExisting({SpecialFolderPath(16), UserDir() + "\\Desktop", AllUsersDir() + "\\Desktop"}),
                withBackslash);
}

std::string AllUsersDesktopDir(bool withBackslash)
{
    return Done(FirstExisting({SpecialFolderPath(25), AllUsersDir() + "\\Desktop"}), withBackslash);
}

std::string System16Dir(bool withBackslash)
{
    std::string system = SystemDir();
    // The last "32" is cut from the system folder, so "C:\WINDOWS\SYSTEM32" gives
    // "C:\WINDOWS\SYSTEM". Without a "32", that candidate is empty and skipped.
    const size_t cut = system.rfind("32");
    std::string without = cut == std::string::npos ? std::string() : system.erase(cut, 2);
    return Done(FirstExisting({without, WindowsDir() + "\\System", SystemDir()}), withBackslash);
}

std::string FontDir(bool withBackslash)
{
    return Done(FirstExisting({Registered(kShellFolders, "Fonts"), WindowsDir() + "\\Fonts"}), withBackslash);
}

std::string ProgramFilesDir(bool withBackslash)
{
    // No fallback: a missing registry value gives an empty string, as do CommonFilesDir and
    // StartMenuDir.
    return Done(Registered(kCurrentVersion, "ProgramFilesDir"), withBackslash);
}

std::string CommonFilesDir(bool withBackslash)
{
    return Done(Registered(kCurrentVersion, "CommonFilesDir"), withBackslash);
}

std::string StartMenuDir(bool withBackslash)
{
    return Done(Registered(kShellFolders,
                           "Start Menu"),
                withBackslash);
}

namespace {

class SystemMacroHost : public MacroHost {
public:
    std::string SystemValue(const std::string& name) override
    {
        if (name == "LoggedUserName")
            return UserName();
        if (name == "UserName")
            return RegisteredOwner();
        if (name == "CompanyName")
            return RegisteredOrganization();
        if (name == "ComputerName")
            return ComputerName();
        if (name == "CurrentDomainName")
            return UserDomain();
        return std::string();
    }
    // No host program answers named values in this runtime.
    std::string HostValue(const std::string&) override { return std::string(); }
    std::string Folder(const std::string& name) override
    {
        using Lookup = std::string (*)(bool);
        // Built once on first use. Every lookup is called with false, so folders come without a
        // trailing backslash, as MacroHost expects.
        static const std::map<std::string, Lookup> lookups = {
            {"WinDir", WindowsDir},
            {"WinSysDir", SystemDir},
            {"WinSys32Dir", SystemDir},
            {"WinSys16Dir", System16Dir},
            {"StartMenuDir", StartMenuDir},
            {"ProgramFilesDir", ProgramFilesDir},
            {"CommonFilesDir", CommonFilesDir},
            {"FontDir", FontDir},
            {"SrcDir", ProgramDir},
            {"OriginDir", [](bool b) { return TrailingBackslash(OriginDir(), b); }},
            {"TempDir", TempDir},
            {"UserDir", UserDir},
            {"UserAppDataDir", UserAppDataDir},
            {"UserLocalAppDataDir", UserLocalAppDataDir},
            {"MyDocumentsDir", MyDocumentsDir},
            {"UserStartMenuDir", UserStartMenuDir},
            {"UserStartProgramMenuDir", UserStartProgramMenuDir},
            {"UserDesktopDir", UserDesktopDir},
            {"DocumentsAndSettingsDir", DocumentsAndSettingsDir},
            {"AllUsersDir", AllUsersDir},
            {"AllUsersAppDataDir", AllUsersAppDataDir},
            {"AllUsersDocumentsDir", AllUsersDocumentsDir},
            {"AllUsersStartMenuDir", AllUsersStartMenuDir},
            {"AllUsersStartProgramMenuDir", AllUsersStartProgramMenuDir},
            {"AllUsersDesktopDir", AllUsersDesktopDir},
        };
        const auto it = lookups.find(name);
        // Unknown names give an empty string.
        return it == lookups.end() ? std::string() : it->second(false);
    }
    double Now() override { return NowLocal(); }
    std::string DateSeparator() override { return LocaleText(LOCALE_SDATE, "/"); }
    std::string MonthName(int month) override
    {
        // Month constants are consecutive from the first month; a failed locale read falls back to
        // the month number, "3" for March.
        return LocaleText(LOCALE_SMONTHNAME1 + static_cast<LCTYPE>(month - 1), std::to_string(month));
    }
    std::string FullPath(const std::string& path) override
    {
        std::vector<char> buffer(MAX_PATH + 1);
        DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        // A too-small buffer makes the call return the size it needs, so one retry with that size
        // follows.
        if (length >= buffer.size()) {
            buffer.resize(length + 1);
            length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        }
        // On failure the path comes back unchanged.
        return length > 0 && length < buffer.size() ? std::string(buffer.data(), length) : path;
    }

private:
    static std::string LocaleText(LCTYPE type, const std::string& def)
    {
        char buffer[128];
        const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
        // The returned length counts the terminating null, hence length - 1. A result of 0 or 1
        // (failure or empty text) gives the default.
        return length > 1 ? std::string(buffer, static_cast<size_t>(length - 1)) : def;
    }
};

} // namespace

std::string ExpandMacros(const std::string& text, const std::string& separator, bool expandDotDot,
                         bool userMacros, bool pathMacros)
{
    // A fresh host per call; the cached values live in the statics of the functions it calls.
    SystemMacroHost host;
    return ExpandMacrosWith(host, text, separator, expandDotDot, userMacros, pathMacros);
}

} // namespace om
