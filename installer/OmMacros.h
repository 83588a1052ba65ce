// The text macro expander: turns texts holding macros such as "<ProgramFilesDir>" or
// "<Date=6>" into real values. The rules live here; the values (folders, names, the
// clock) come from a MacroHost, which the Windows side fills from the system.
#pragma once

#include <cstdint>
#include <string>

namespace om {

class MacroHost {
public:
    virtual ~MacroHost() = default;
    // "LoggedUserName", "UserName", "CompanyName", "ComputerName", "CurrentDomainName".
    virtual std::string SystemValue(const std::string& name) = 0;
    // Values the host program answers (entered user name and the like); empty without one.
    virtual std::string HostValue(const std::string& name) = 0;
    // A folder by its macro name without brackets ("WinDir", "ProgramFilesDir", "SrcDir",
    // "OriginDir", "UserDesktopDir", ...), without trailing backslash.
    virtual std::string Folder(const std::string& name) = 0;
    virtual double Now() = 0;   // local day value
    virtual std::string DateSeparator() = 0;
    virtual std::string MonthName(int month) = 0;   // 1..12
    virtual std::string FullPath(const std::string& path) = 0;
};

// Process-wide values of the expander.
void SetInstallDirs(const std::string& install, const std::string& common, const std::string& auxiliary);
std::string InstallDir();
std::string InstallCommonDir();
std::string InstallAuxDir();
// Hooks nothing fills in this runtime; kept so that the rules stay whole.
void SetUserMacros(const std::string& table);   // field list of "<Name>=value"
void SetServiceFolders(const std::string& list);
std::string GetRunTimeDir(int slot);            // slots 1..8; no descriptors: empty

std::string ExpandMacrosWith(MacroHost& host, const std::string& text, const std::string& separator,
                             bool expandDotDot, bool userMacros, bool pathMacros);
// One folder macro, every occurrence (any case): value + separator, or the value alone
// where the macro ends the text, a blank follows it or a field list's separator does.
std::string ReplaceDirMacro(const std::string& text, const std::string& macro, const std::string& value,
                            const std::string& separator);
std::string ExpandUserMacros(const std::string& text, const std::string& table);
std::string ExpandDate(const std::string& text, double now, const std::string& dateSeparator,
                       const std::string monthNames[12]);
std::string ExpandDotDot(const std::string& text, MacroHost& host);

// Seconds since 1899-12-30 00:00 of a local day value, to the nearest second.
int64_t DaySeconds(double dayValue);
int64_t NowSeconds();

} // namespace om
