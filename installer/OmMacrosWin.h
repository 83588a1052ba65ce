// The Windows side of the macro expander: the special folders with their fallbacks for
// old systems, the origin program, and ExpandMacros on the running system's values.
#pragma once

#include "OmMacros.h"

#include <string>

namespace om {

// Runs ExpandMacrosWith with a host that reads the running system's names, folders, clock and
// locale.
std::string ExpandMacros(const std::string& text, const std::string& separator, bool expandDotDot,
                         bool userMacros, bool pathMacros);

// Path from the "/OriginExe=" switch, unquoted and trimmed, or this program's own path. It is
// computed once and reused.
std::string OriginProgramPath();
// Folder of OriginProgramPath, or the program's folder when that path has none.
std::string OriginDir();

// Each folder function returns an empty string when its lookup fails. Otherwise it returns the
// folder with a trailing backslash exactly when withBackslash is set.
std::string SpecialFolderPath(int id, bool withBackslash = false);
std::string FolderPath(int id, bool withBackslash = false);
std::string ProfilesDir(bool withBackslash = false);
std::string DocumentsAndSettingsDir(bool withBackslash = false);
std::string UserDir(bool withBackslash = false);
std::string AllUsersDir(bool withBackslash = false);
std::string UserLocalAppDataDir(bool withBackslash = false);
std::string UserAppDataDir(bool withBackslash = false);
std::string AllUsersAppDataDir(bool withBackslash = false);
std::string MyDocumentsDir(bool withBackslash = false);
std::string AllUsersDocumentsDir(bool withBackslash = false);
std::string UserStartMenuDir(bool withBackslash = false);
std::string AllUsersStartMenuDir(bool withBackslash = false);
std::string UserStartProgramMenuDir(bool withBackslash = false);
std::string AllUsersStartProgramMenuDir(bool withBackslash = false);
std::string UserDesktopDir(bool withBackslash = false);
std::string AllUsersDesktopDir(bool withBackslash = false);
std::string System16Dir(bool withBackslash = false);
std::string FontDir(bool withBackslash = false);
std::string ProgramFilesDir(bool withBackslash = false);
std::string CommonFilesDir(bool withBackslash = false);
std::string StartMenuDir(bool withBackslash = false);

} // namespace om
