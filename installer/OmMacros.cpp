// The macro expander's rules.
#include "OmMacros.h"

#include "OmSUB.h"
#include "OmUtils.h"

#include <cctype>
#include <cmath>

namespace om {

namespace {

// Folders behind the install macros. SetInstallDirs fills them and ExpandMacrosWith reads them for
// "<Application Folder>" and "<InstallDir>" and their siblings. The first one also gives
// "<InstallDrive>" and "<InstallDisk>".
std::string gInstallDir, gCommonDir, gAuxDir;
// Read only when ExpandMacrosWith is called with userMacros set; empty until SetUserMacros runs.
std::string gUserMacros;
// Field list of paths tried in order for "<ServiceDir>"; while it is empty, that macro always
// takes the source folder.
std::string gServiceFolders;
// Nothing sets these in this runtime; the macros still answer them.
const int64_t gLastExecutableExitCode = 0;
// Bytes. "<ReqFreeDiskSpaceMB>" shows it divided by 1048576 with no decimals, so 524288000 would
// read "500" and zero reads "0".
const double gRequiredFreeSpace = 0;

// PosText gives a one-based position and 0 when the macro is absent, so any match counts.
bool Holds(const std::string& text, const std::string& macro)
{
    return PosText(macro, text) > 0;
}

// A folder macro whose value is looked up only when the text holds it.
std::string ReplaceFolder(MacroHost& host, const std::string& text, const std::string& name,
                          const std::string& separator)
{
    const std::string macro = "<" + name + ">";
    // Checking first keeps host.Folder from being called for macros the text does not hold.
    return Holds(text, macro) ? ReplaceDirMacro(text, macro, host.Folder(name), separator) : text;
}

std::string Delete(const std::string& text, const std::string& macro)
{
    // Every occurrence is removed in any case, and no separator is left behind.
    return ReplaceTextAnyCase(text, macro, "");
}

} // namespace

void SetInstallDirs(const std::string& install, const std::string& common, const std::string& auxiliary)
{
    gInstallDir = install;
    gCommonDir = common;
    gAuxDir = auxiliary;
}

std::string InstallDir() { return gInstallDir; }
std::string InstallCommonDir() { return gCommonDir; }
std::string InstallAuxDir() { return gAuxDir; }

void SetUserMacros(const std::string& table)
{
    gUserMacros = table;
}

void SetServiceFolders(const std::string& list)
{
    gServiceFolders = list;
}

std::string GetRunTimeDir(int slot)
{
    (void)slot;   // no slot has a descriptor, so none resolves to a folder
    return std::string();
}

std::string ReplaceDirMacro(const std::string& text, const std::string& macro, const std::string& value,
                            const std::string& separator)
{
    // An empty macro would match at every position and the loop would never advance, so the text
    // comes back unchanged.
    if (macro.empty())
        return text;
    // Matching runs on upper-cased copies so the macro is found in any case, while output is
    // copied from the original text. Offsets found in the copy are used on the original, so both
    // must be the same length.
    const std::string upperText = UpperCase(text);
    const std::string upperMacro = UpperCase(macro);
    // A text whose first and last characters agree, such as "|a|b|", is taken as a field list
    // delimited by that character.
    const bool isList = text.size() >= 2 && text.front() == text.back();
    std::string result;
    size_t pos = 0;
    for (size_t found; (found = upperText.find(upperMacro, pos)) != std::string::npos;) {
        result.append(text, pos, found - pos);
        const size_t after = found + macro.size();
        // The character after the match picks the form. With value "C:\App" and separator "\",
        // "<InstallDir>bin" gives "C:\App\bin". "<InstallDir>" at the end, "<InstallDir> x" or
        // "|<InstallDir>|" in a '|' list gives "C:\App" bare. A '<' or a letter never counts as a
        // list delimiter.
        const char next = after < text.size() ? text[after] : '\0';
        // Decided per occurrence, so a macro at the end gets no separator where another does.
        const bool alone = after >= text.size() || next == ' ' ||
                           (isList && next == text.front() && next != '<' &&
                            !std::isalpha(static_cast<unsigned char>(next)));
        result += value;
        if (!alone)
            result += separator;
        // Scanning resumes after the macro in the original text, so a value that itself holds the
        // macro is not replaced again.
        pos = after;
    }
    result.append(text, pos, std::string::npos);
    return result;
}

std::string ExpandUserMacros(const std::string& text, const std::string& table)
{
    std::string result = text;
    size_t pos = 0;
    // Each span from a '<' to the next '>' is replaced by what SUB::GetKeyValue returns for it
    // from the table. A '<' with no later '>' ends the scan and leaves the rest as it is.
    for (size_t open; (open = result.find('<', pos)) != std::string::npos;) {
        const size_t close = result.find('>', open + 1);
        if (close == std::string::npos)
            break;
        const std::string token = result.substr(open, close - open + 1);
        const std::string value = SUB::GetKeyValue(table, token, true, true, "", token);
        result.replace(open, token.size(), value);
        // Scanning restarts after the inserted value, so macros inside a value stay unexpanded and
        // a value equal to its token cannot loop.
        pos = open + value.size();
    }
    return result;
}

std::string ExpandDate(const std::string& text, double now, const std::string& dateSeparator,
                       const std::string monthNames[12])
{
    // Only the first "<Date=" picks the selector; the final replace then swaps every "<Date=c>"
    // holding that same selector.
    const int at = PosText("<Date=", text);
    if (at == 0)
        return text;
    // PosText is one-based and "<Date=" has six characters, so this indexes the character after
    // '='. For "x<Date=6>", at is 2 and the index is 7, the '6'.
    const size_t selector = static_cast<size_t>(at) - 1 + 6;
    // A selector past the end, or no '>' anywhere after it, leaves the text untouched.
    if (selector >= text.size() || text.find('>', selector) == std::string::npos)
        return text;
    const char c = text[selector];
    const DateTimeParts p = DecodeDayValue(now);
    // Selectors 1 to 3 print the year modulo 100, zero-padded to two digits.
    const int yy = p.year % 100;
    std::string date;
    switch (c) {
    // Day, the host's month name and the four-digit year, joined by the host's date separator.
    case '#': date = Format("%02d", p.day) + dateSeparator + monthNames[p.month - 1] + dateSeparator +
                     Format("%04d", p.year);
        break;
    case '0':
        // Whole days since the day value of {2000, 1, 1}, rounded: a value 10.4 days past it gives
        // "10".
        date = std::to_string(std::llround(now - EncodeDayValue({2000, 1, 1, 0, 0, 0, 0})));
        break;
    case '1': date = Format("%02d-%02d-%02d", p.day, p.month, yy); break;
    case '2': date = Format("%02d-%02d-%02d", p.month, p.day, yy); break;
    case '3': date = Format("%02d-%02d-%02d", yy, p.month, p.day); break;
    case '4': date = Format("%02d-%02d-%04d", p.day, p.month, p.year); break;
    case '5': date = Format("%02d-%02d-%04d", p.month, p.day, p.year); break;
    case '6': date = Format("%04d-%02d-%02d", p.year, p.month, p.day); break;
    case '7':
        date = Format("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
        break;
    // Any other selector leaves the text, macro included, as it was.
    default: return text;
    }
    return ReplaceTextAnyCase(text, std::string("<Date=") + c + ">", date);
}

std::string ExpandDotDot(const std::string& text, MacroHost& host)
{
    auto hasDotDot = [](const std::string& t) {
        // Either "\.." or "..\" marks a relative step.
        return t.find("\\..") != std::string::npos || t.find("..\\") != std::string::npos;
    };
    if (!hasDotDot(text))
        return text;
    // Text is non-empty here because a relative step was found. A text not starting with ',' or
    // '|' is one path, resolved whole by the host.
    if (text[0] != ',' && text[0] != '|')
        return host.FullPath(text);
    std::string list = text;
    // A leading ',' or '|' marks a field list. Only fields holding a relative step are resolved
    // and written back by index; the others are kept verbatim.
    const SUB::Items fields = SUB::Fields(text);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (hasDotDot(fields[i]))
            list = SUB::SetField(list, static_cast<int>(i), host.FullPath(fields[i]));
    }
    return list;
}

std::string ExpandMacrosWith(MacroHost& host, const std::string& text, const std::string& separator,
                             bool expandDotDot, bool userMacros, bool pathMacros)
{
    std::string result = text;
    // A text without '<' skips every macro step; only dot-dot resolution may still apply.
    if (text.find('<') != std::string::npos) {
        std::string t = text;
        // User macros expand first, so the values they insert can hold date, system or path macros
        // for the later steps.
        if (userMacros)
            t = ExpandUserMacros(t, gUserMacros);
        if (Holds(t, "<Date=")) {
            // Month names are fetched only when a date macro is present; MonthName takes 1..12, so
            // slot m holds month m+1.
            std::string months[12];
            for (int m = 0; m < 12; ++m)
                months[m] = host.MonthName(m + 1);
            t = ExpandDate(t, host.Now(), host.DateSeparator(), months);
        }
        static const char* const kSystemValues[] = {"LoggedUserName", "UserName", "CompanyName", "ComputerName",
                                                    "CurrentDomainName"};
        for (const char* name : kSystemValues) {
            const std::string macro = std::string("<") + name + ">";
            if (Holds(t, macro))
                t = ReplaceTextAnyCase(t, macro, host.SystemValue(name));
        }
        // Replaced without a check; the value is the constant zero, so this macro always reads
        // "0".
        t = ReplaceTextAnyCase(t, "<LastExecutableExitCode>", std::to_string(gLastExecutableExitCode));
        t = ReplaceTextAnyCase(t, "<ReqFreeDiskSpaceMB>", Format("%.0f", gRequiredFreeSpace / 1048576.0));
        static const char* const kHostValues[][2] = {
            {"<EnteredUserName>", "UserName"},          {"<EnteredCompanyName>", "CompanyName"},
            {"<EnteredStartProgramMenu>", "EnteredStartProgramMenu"},
            {"<VendorCompanyName>", "VendorCompanyName"}, {"<ProjectName>", "ProjectName"},
            {"<ProgramDescriptiveName>", "ProgramDescriptiveName"}, {"<ProgramVersion>", "ProgramVersion"},
            {"<SelectedLanguage>", "SelectedLanguage"}};
        for (const auto& entry : kHostValues) {
            if (Holds(t, entry[0]))
                t = ReplaceTextAnyCase(t, entry[0], host.HostValue(entry[1]));
        }
        // Snapshot after the non-path steps. Without pathMacros it is the result; with them,
        // comparing against it tells whether a path macro changed the text.
        result = t;

        if (pathMacros) {
            if (Holds(t, "<UnInstallExePath>"))
                t = ReplaceTextAnyCase(t, "<UnInstallExePath>", host.HostValue("UnInstallExePath"));
            // Slots 1 to 8 are each replaced; GetRunTimeDir gives an empty value, so each macro
            // becomes just the separator, or nothing where it stands alone.
            if (Holds(t, "<RunTimeDir_")) {
                for (int n = 1; n <= 8; ++n)
                    t = ReplaceDirMacro(t, Format("<RunTimeDir_%d>", n), GetRunTimeDir(n), separator);
            }
            t = ReplaceDirMacro(t, "<Application Folder>", gInstallDir, separator);
            t = ReplaceDirMacro(t, "<Common Folder>", gCommonDir, separator);
            t = ReplaceDirMacro(t, "<Auxiliary Folder>", gAuxDir, separator);
            static const char* const kLongNames[][2] = {{"<Windows Directory>", "WinDir"},
                                                         {"<System Directory>", "WinSysDir"},
                                                         {"<System16 Directory>", "WinSys16Dir"}};
            for (const auto& entry : kLongNames) {
                if (Holds(t, entry[0]))
                    t = ReplaceDirMacro(t, entry[0], host.Folder(entry[1]), separator);
            }
            // A folder given by its long name makes the short install macros redundant.
            if (t != result) {
                // Text differs from the snapshot only if a path macro above changed it. The short
                // install macros are then dropped rather than expanded, so "<Application
                // Folder><InstallDir>" yields the folder once.
                t = Delete(t, "<InstallDir>");
                t = Delete(t, "<InstallCommonDir>");
                t = Delete(t, "<InstallAuxDir>");
            }
            // "<AbsoluteDir>" is always removed and never has a value.
            t = Delete(t, "<AbsoluteDir>");
            t = ReplaceDirMacro(t, "<InstallDir>", gInstallDir, separator);
            t = ReplaceDirMacro(t, "<InstallCommonDir>", gCommonDir, separator);
            t = ReplaceDirMacro(t, "<InstallAuxDir>", gAuxDir, separator);
            for (const char* name : {"WinDir", "WinSysDir", "WinSys32Dir", "WinSys16Dir"})
                t = ReplaceFolder(host, t, name, separator);

            // Drives ("C:\") and disks ("C:"), never followed by a separator.
            const char* const kDriveNames[][3] = {{"Install", "", ""},
                                                  {"Win", "WinDir", ""},
                                                  {"WinSys", "WinSysDir", ""},
                                                  {"Origin", "OriginDir", ""}};
            for (const auto& entry : kDriveNames) {
                const std::string drive = std::string("<") + entry[0] + "Drive>";
                const std::string disk = std::string("<") + entry[0] + "Disk>";
                if (!Holds(t, drive) && !Holds(t, disk))
                    continue;
                // An empty second entry means the install folder; the rest ask the host. From
                // "C:\App", the drive is "C:\" and the disk "C:". The empty separator keeps
                // anything from being appended.
                const std::string folder = *entry[1] == '\0' ? gInstallDir : host.Folder(entry[1]);
                t = ReplaceDirMacro(t, drive, folder.substr(0, 3), "");
                t = ReplaceDirMacro(t, disk, folder.substr(0, 2), "");
            }

            for (const char* name : {"StartMenuDir", "ProgramFilesDir", "CommonFilesDir", "FontDir", "SrcDir",
                                     "OriginDir", "TempDir"})
                t = ReplaceFolder(host, t, name, separator);

            if (Holds(t, "<ServiceDir>")) {
                // The source folder is the default. Each service folder is then tried in list
                // order: the first whose folder, put in place of the macro, gives a text
                // containing that service path wins. Both texts are compared after
                // CollapseBackslashes.
                const std::string before = t;
                t = ReplaceDirMacro(before, "<ServiceDir>", host.Folder("SrcDir"), separator);
                for (const std::string& path : SUB::Fields(gServiceFolders)) {
                    const std::string candidate = CollapseBackslashes(
                        ReplaceDirMacro(before, "<ServiceDir>", FileDirOf(path), separator), false);
                    if (PosText(CollapseBackslashes(path, false), candidate) > 0) {
                        t = candidate;
                        break;
                    }
                }
            }

            for (const char* name :
                 {"UserDir", "UserAppDataDir", "UserLocalAppDataDir", "MyDocumentsDir", "UserStartMenuDir",
                  "UserStartProgramMenuDir", "UserDesktopDir", "DocumentsAndSettingsDir", "AllUsersDir",
                  "AllUsersAppDataDir", "AllUsersDocumentsDir", "AllUsersStartMenuDir",
                  "AllUsersStartProgramMenuDir", "AllUsersDesktopDir"})
                t = ReplaceFolder(host, t, name, separator);

            // CollapseBackslashes runs only when a path macro changed the text; otherwise the
            // snapshot stands as it is.
            if (t != result)
                result = CollapseBackslashes(t, false);
        }
    }
    // Runs last on the expanded text, so relative steps brought in by folder values are resolved
    // too.
    if (expandDotDot)
        result = ExpandDotDot(result, host);
    return result;
}

int64_t DaySeconds(double dayValue)
{
    // 86400 seconds per day, rounded to the nearest second: 1.5 gives 129600.
    return std::llround(dayValue * 86400.0);
}

int64_t NowSeconds()
{
    return DaySeconds(NowLocal());
}

} // namespace om
