// General helpers of the runtime that need no Windows: text, numbers and sizes, dates,
// version texts, directories as texts, switch lists, registry paths and value texts,
// the console writer. Texts are byte strings in the ANSI code page; helpers that return
// a position count from 1 (0 = not found).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace om {

// ---- small printf-style helper ----
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// ---- numbers ----
int64_t Min64(int64_t a, int64_t b);
int64_t Max64(int64_t a, int64_t b);
int64_t EnsureRange(int64_t value, int64_t low, int64_t high);
double ClampFloat(double value, double low, double high);
int64_t RandomInRange(int64_t high, int64_t low);
std::string RandomText(int64_t high, int64_t low);
template <typename T>
T IfThen(bool flag, T a, T b) { return flag ? a : b; }
std::string IfThenText(bool flag, const std::string& a, const std::string& b);
// A signed 64-bit decimal (blanks around allowed); def when it is none.
int64_t TextToInt64(const std::string& text, int64_t def);

// ---- size and float texts ----
std::string SizeText(double value, double unit, int decimals, bool thousands);
std::string KBText(double value, int decimals, bool thousands);
std::string MBText(double value, int decimals, bool thousands);
std::string ThousandsText(const std::string& text);
double TextToFloat(const std::string& text, double def);
std::string FloatText(double value, int decimals, bool strip);

// ---- text ----
std::string Trim(const std::string& text);   // blanks and control characters
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);
// ASCII letters of single-byte characters; double-byte characters stay as they are.
std::string UpperCase(const std::string& text);
std::string TextBefore(const std::string& text, const std::string& delimiter, const std::string& def,
                       bool trim = false);
std::string TextAfter(const std::string& text, const std::string& delimiter, const std::string& def,
                      bool anyCase = false, bool trim = false);
std::string StripChar(const std::string& text, char ch, bool always = false, bool once = false);
std::string Unquote(const std::string& text);
std::string Quote(const std::string& text);
std::string Enclose(const std::string& text, char ch, bool stripFirst = true);
std::string ReplaceChar(const std::string& text, char oldChar, char newChar);
std::string KeepChars(const std::string& text, const std::string& allowed, const std::string& excluded = "");
std::string Reverse(const std::string& text);
int LastPos(const std::string& sub, const std::string& text);
int PosFromEnd(const std::string& sub, const std::string& text);
bool EndsWith(const std::string& sub, const std::string& text, bool anyCase = false);
bool StartsWith(const std::string& sub, const std::string& text, bool anyCase = false);
int PosText(const std::string& sub, const std::string& text);
int PosFrom(const std::string& sub, const std::string& text, int from, bool anyCase = false);
bool SameText(const std::string& a, const std::string& b);
std::string PadLeft(const std::string& text, int width, char ch = ' ');
std::string ZeroPad(int64_t number, int width);
// Replaces occurrences number from..to (both 0: all; to <= 0: only from).
std::string ReplaceText(const std::string& text, const std::string& oldText, const std::string& newText,
                        int to = 0, int from = 0, bool trim = false);
std::string ReplaceTextAnyCase(const std::string& text, const std::string& oldText,
                               const std::string& newText, int to = 0, int from = 0, bool trim = false);
std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText,
                       bool trim = false);
std::string BoolText(bool value);
std::string BoolChar(bool value);

// ---- double-byte code pages ----
// Whether a byte opens a double-byte character; none do until the Windows side installs
// the code page's own test.
using LeadByteTest = bool (*)(unsigned char);
void SetLeadByteTest(LeadByteTest test);
bool IsLeadByte(unsigned char byte);

// ---- date and time: day values count days since 1899-12-30, the time as fraction ----
struct DateTimeParts {
    int year, month, day, hour, minute, second, millisecond;
};
double NowLocal();
double DayValue(double value);   // -1 = now; limited to 0 ... 10 000 000
double EncodeDayValue(const DateTimeParts& parts);
DateTimeParts DecodeDayValue(double value);
std::string DateText(double value);
std::string DateTimeText(const std::string& separator, double value);
std::string LogTimeText(double value);

// ---- waits ----
int64_t ClockMs();

// ---- Windows version names ----
struct WindowsVersionRecord {
    unsigned platform;   // 0 Win32s, 1 Windows 9x, 2 Windows NT
    unsigned major, minor, build;
    std::string servicePack;
};
struct WindowsNameInfo {
    std::string version;   // "major.minor"
    std::string name;
    std::string servicePack;
    uint32_t code;
};
WindowsNameInfo WindowsNameOf(const WindowsVersionRecord& record, bool is64, bool isServer);

// ---- version texts ----
std::string VersionText(const std::string& text, int digits, int parts);
// The first three numbers of a product version text ("," read as "."); false when absent.
bool ParseVersionTriple(const std::string& text, unsigned& major, unsigned& minor, unsigned& build);

// ---- directories as texts ----
std::string TrailingBackslash(const std::string& path, bool add);
std::string WithBackslash(const std::string& path);
std::string WithoutBackslash(const std::string& path);
// The first (or last) of the separators in path that stands as a character of its own,
// never the second byte of a double-byte character; npos when there is none. from is
// the start of a character.
size_t FindSeparator(const std::string& path, const char* separators, size_t from = 0);
size_t FindLastSeparator(const std::string& path, const char* separators);
std::string FileNameOf(const std::string& path);
std::string FileDirOf(const std::string& path);   // without trailing backslash
std::string NameWithoutExt(const std::string& path, bool all);
std::string CollapseBackslashes(const std::string& path, bool dropTrailing);
// A file name from outside (a package entry's folder or file, a downloaded file) that
// Windows stores as written, in the folder meant: one path segment, no device name (with
// any extension), no trailing dot or blank, no stream, no control or reserved character.
// The byte after a lead byte is the second byte of that character (5Ch and 7Ch among
// them), no character of its own; a lead byte without a valid second byte is refused.
bool IsSafeFileName(const std::string& name);

// ---- command line and switches (the Windows side supplies the process's own texts) ----
std::string ArgumentsOf(const std::string& commandLine, const std::string& programPath);
std::string SwitchListOf(const std::string& arguments, char switchChar, char separator);
std::string SwitchValueIn(const std::string& arguments, const std::string& key, const std::string& def);
int64_t SwitchIntIn(const std::string& arguments, const std::string& key, int64_t def);
bool HasSwitchIn(const std::string& arguments, const std::string& switchText);

// ---- registry paths and values ----
enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig, DynData };
struct RegPath {
    RegRoot root;
    std::string key;
};
RegRoot RegRootOf(const std::string& name);
RegPath RegSplitPath(const std::string& path);
// Value types as the registry stores them.
constexpr unsigned kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7;
// The text of a value as read: a DWORD in decimal, a multi-string with "<0>" between its
// strings, anything else up to its first zero byte. Never reads past size.
std::string RegValueText(unsigned type, const unsigned char* data, size_t size);

// ---- system ----
bool DeveloperDiagnostics();   // environment variable DVX holds exactly "918"; decided once

// ---- console ----
void ConsoleLine(const std::string& text);
void ConsolePair(const std::string& name, const std::string& value);
void ExceptionReport(const std::string& message, const std::string& method, const std::string& remark);
std::string ExceptionReportLine(const std::string& message, const std::string& method,
                                const std::string& remark);

} // namespace om
