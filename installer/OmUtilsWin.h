// The Windows side of the general helpers: waits that pump messages, the Windows version,
// version resources, standard folders, the process's own switches, registry and INI
// access, and small window and shell helpers.
#pragma once

#include "OmUtils.h"

#include <windows.h>

// The common dialogs' ReplaceText macro would rename our helper of that name.
#undef ReplaceText

#include <string>

namespace om {

// Binds a function found by name to its real type.
template <typename F>
F BindProc(FARPROC proc)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

// Installs the code page's double-byte test for the text helpers; once, at start-up.
void InitUtils();

// ---- waits ----
void PumpMessages(unsigned ms);
void WaitPumping(unsigned step, unsigned ms);

// ---- Windows ----
struct WindowsVersionInfo {
    WindowsVersionRecord record;
    unsigned productType;   // VER_NT_WORKSTATION, VER_NT_DOMAIN_CONTROLLER, VER_NT_SERVER
};
const WindowsVersionInfo& WindowsVersion();
bool IsWindowsNT();
bool IsWindowsXP();
bool IsWindows62();
bool IsServer();
WindowsNameInfo WindowsName();

// ---- version resources ----
std::string GetExeVersion(const std::string& file = "", int digits = 0, int parts = 4);
std::string FileVersionString(const std::string& file, const std::string& name, int digits = 0, int parts = 4);
std::string GetProductVersion(const std::string& file, int digits = 0, int parts = 4);

// ---- directories ----
std::string ProgramPath(bool withoutExtension = false);
std::string ProgramDir(bool withBackslash = false);
std::string WindowsDir(bool withBackslash = false);
std::string SystemDir(bool withBackslash = false);
std::string TempDir(bool withBackslash = false);

// ---- the process's command line ----
std::string ArgumentsText();
std::string SwitchList(char switchChar, char separator);
std::string SwitchValue(const std::string& key, const std::string& def);
int64_t SwitchInt(const std::string& key, int64_t def);
bool HasSwitch(const std::string& switchText);

// ---- registry ----
constexpr size_t kRegValueBufferSize = 10241;
HKEY RegRootKey(RegRoot root);
// out = the value's text, or def when the key or value is missing or the value is larger
// than the read buffer (never cut in the middle of a path).
bool RegReadValue(const std::string& path, const std::string& name, const std::string& def, std::string& out,
                  bool view64 = false);
std::string UserName();
std::string ComputerName();
std::string RegisteredOwner();
std::string RegisteredOrganization();
std::string UserDomain();

// ---- INI ----
constexpr size_t kIniValueLimit = 10240;
bool ReadIniString(const std::string& file, const std::string& section, const std::string& key, std::string& out,
                   const std::string& def);
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
int64_t ReadIniInt64(const std::string& file, const std::string& section, const std::string& key, int64_t def);
bool WriteIniInt64(const std::string& file, const std::string& section, const std::string& key, int64_t value);

// ---- system ----
int ScreenDpi();
int PointsToPixels(int points);
bool ShellOpen(const std::string& file, const std::string& parameters, int show);
FARPROC LoadProc(const std::string& library, const std::string& procedure);
RECT WorkArea();
POINT CentreOnWorkArea(int width, int height);
HWND TopOwner(HWND window);
std::string WindowClassName(HWND window);
std::string WindowText(HWND window);
std::string SysErrorText();
UINT RegisterAutoPlayMessage(bool on);
UINT AutoPlayMessage();

} // namespace om
