// Directories as texts, the command-line switch list, registry paths and value texts.
#include "OmUtils.h"

#include "OmSUB.h"

#include <cstdlib>
#include <cstring>

namespace om {

namespace {

// Names Windows opens as devices in every folder.
constexpr const char* kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
// COM and LPT with a digit: 0 to 9 and the superscripts 1 to 3, as the ANSI code page and
// as UTF-8 write them.
constexpr const char* kPortNames[] = {"COM", "LPT"};
constexpr const char* kPortDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                       "\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
// Characters no name may hold: they delimit paths and streams or are wildcards.
constexpr char kReservedChars[] = "<>:\"/\\|?*";

bool IsDeviceName(const std::string& name)
{
    // The device is named by the part before the first dot, blanks after it ignored.
    const std::string stem = UpperCase(TrimRight(name.substr(0, name.find('.'))));
    // The comparison uses the uppercased stem, so "nul.txt", "Com1 .log" and "CON" all count as
    // devices.
    for (const char* device : kDeviceNames)
        if (stem == device)
            return true;
    for (const char* port : kPortNames)
        for (const char* digit : kPortDigits)
            if (stem == std::string(port) + digit)
                return true;
    return false;
}

} // namespace

// ---- directories ----

std::string TrailingBackslash(const std::string& path, bool add)
{
    std::string result = path;
    // Drops one trailing backslash, but only from texts longer than two characters. It also keeps
    // the backslash when the byte before it is a lead byte, since the backslash byte is then the
    // second half of a double-byte character.
    if (result.size() > 2 && result.back() == '\\' &&
        !IsLeadByte(static_cast<unsigned char>(result[result.size() - 2])))
        result.pop_back();
    // With add, exactly one backslash ends the result, so "C:\dir\" is not doubled.
    if (add)
        result += '\\';
    return result;
}

std::string WithBackslash(const std::string& path)
{
    return TrailingBackslash(path, true);
}

std::string WithoutBackslash(const std::string& path)
{
    return TrailingBackslash(path, false);
}

size_t FindSeparator(const std::string& path, const char* separators, size_t from)
{
    // Scans from the index from onwards.
    for (size_t i = from; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A lead byte and its second byte are skipped together, so a trail byte that equals a
        // separator is not taken for one. The zero check is needed because strchr also finds the
        // terminator of separators, which would make a NUL in the path a match.
        if (IsLeadByte(c) && i + 1 < path.size())
            ++i;
        else if (c != 0 && std::strchr(separators, c) != nullptr)
            return i;
    }
    return std::string::npos;
}

size_t FindLastSeparator(const std::string& path, const char* separators)
{
    size_t last = std::string::npos;
    // Restarts the forward scan one past each hit and keeps the last, because a backward scan
    // cannot tell trail bytes from separators.
    for (size_t at = 0; (at = FindSeparator(path, separators, at)) != std::string::npos; ++at)
        last = at;
    return last;
}

std::string FileNameOf(const std::string& path)
{
    // A colon also cuts, so "C:file.txt" gives "file.txt"; with no separator the whole path is the
    // name.
    const size_t cut = FindLastSeparator(path, "\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsSafeFileName(const std::string& name)
{
    // Rejects empty names, names ending in a dot or blank, and device names. The loop then rejects
    // control characters, reserved characters and bad double-byte pairs.
    if (name.empty() || name.back() == '.' || name.back() == ' ' || IsDeviceName(name))
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsLeadByte(c)) {
            // Second bytes lie at 40h and above (never 7Fh); any other byte after a lead
            // byte makes a name Windows cannot read back as written.
            const unsigned char trail = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
            if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
                return false;
            ++i;
        } else if (c < 0x20 || std::strchr(kReservedChars, c) != nullptr) {
            return false;
        }
    }
    return true;
}

std::string FileDirOf(const std::string& path)
{
    // Colons do not cut here, so "C:\a.txt" gives "C:" and a bare name gives an empty text; the
    // separator itself is never included.
    const size_t cut = FindLastSeparator(path, "\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string NameWithoutExt(const std::string& path, bool all)
{
    const std::string name = FileNameOf(path);
    // With all set the cut is at the first dot, otherwise at the last: "a.tar.gz" gives "a" or
    // "a.tar".
    const size_t dot = all ? name.find('.') : name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CollapseBackslashes(const std::string& path, bool dropTrailing)
{
    if (path.empty())
        return path;
    // A field list ("|C:\a|\\srv\b|"): a double backslash opening a field stays.
    const bool isList = path.size() >= 2 && path.front() == path.back();
    // The first character is copied before the scan, so a path that begins with two backslashes
    // keeps both: only pairs starting at index 1 or later are examined.
    std::string result(1, path[0]);
    for (size_t i = 1; i < path.size();) {
        const char c = path[i];
        if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
            result.append(path, i, 2);
            i += 2;
            continue;
        }
        // A pair becomes one backslash unless, in a field list, it follows a field separator at
        // index 2 or later; then both are kept.
        if (c == '\\' && i + 1 < path.size() && path[i + 1] == '\\') {
            const bool leading = i == 1;
            const bool afterSeparator = isList && result.back() == path.front();
            if (leading || !afterSeparator) {
                result += '\\';
                i += 2;
                continue;
            }
            result += "\\\\";
            i += 2;
            continue;
        }
        result += c;
        ++i;
    }
    // Only one trailing backslash is dropped, and never when it is the whole result.
    if (dropTrailing && result.size() > 1 && result.back() == '\\')
        result.pop_back();
    return result;
}

// ---- command line ----

std::string ArgumentsOf(const std::string& commandLine, const std::string& programPath)
{
    const std::string name = FileNameOf(programPath);
    // UpperCase keeps the length, so positions found in the uppercased copy apply to the original
    // line.
    const std::string upperLine = UpperCase(commandLine);
    std::string rest = commandLine;
    size_t found;
    // Tries, in order, the program name followed by a closing quote, the bare name, and the full
    // path. The first two keep only what follows; the third removes the path wherever it stands.
    if (!name.empty() && (found = upperLine.find(UpperCase(name + "\""))) != std::string::npos)
        rest = commandLine.substr(found + name.size() + 1);
    else if (!name.empty() && (found = upperLine.find(UpperCase(name))) != std::string::npos)
        rest = commandLine.substr(found + name.size());
    else if (!programPath.empty() && (found = upperLine.find(UpperCase(programPath))) != std::string::npos)
        rest = commandLine.substr(0, found) + commandLine.substr(found + programPath.size());
    rest = Trim(rest);
    // A single leftover character, such as a stray quote, counts as no arguments.
    return rest.size() == 1 ? std::string() : rest;
}

std::string SwitchListOf(const std::string& arguments, char switchChar, char separator)
{
    // Quotes are removed, and a leading blank lets a switch at the very start match the
    // blank-plus-switch opener.
    std::string list = KeepChars(" " + arguments, "", "\"");
    const std::string opener = std::string(" ") + switchChar;
    // Each blank followed by the switch character becomes one separator, and every replacement
    // shortens the list, so the loop ends. For "/a=1 /b" with '/' and '|' the list becomes
    // "|a=1|b|".
    for (size_t found; (found = list.find(opener)) != std::string::npos;)
        list.replace(found, 2, 1, separator);
    // The list always starts and ends with the separator, and a lone separator is doubled so that
    // it has both ends.
    if (list.empty() || list.front() != separator)
        list.insert(0, 1, separator);
    if (list.back() != separator || list.size() == 1)
        list += separator;
    return list;
}

namespace {

const char kSwitchSeparator = '\x01';
const std::string kNoSwitch(1, kSwitchSeparator);   // can never be a value

std::string FindSwitch(const std::string& arguments, const std::string& key)
{
    // A key starting with '-' selects dash switches and any other selects slash switches; every
    // switch character is then removed from the key.
    const char switchChar = !key.empty() && key[0] == '-' ? '-' : '/';
    const std::string bare = KeepChars(key, "", std::string(1, switchChar));
    const std::string list = SwitchListOf(arguments, switchChar, kSwitchSeparator);
    const std::string value = SUB::GetKeyValue(list, bare, true, false, "", kNoSwitch);
    // The no-switch marker passes through untrimmed, so callers can still tell it from an empty
    // value.
    return value == kNoSwitch ? value : Trim(value);
}

} // namespace

std::string SwitchValueIn(const std::string& arguments, const std::string& key, const std::string& def)
{
    const std::string value = FindSwitch(arguments, key);
    return value == kNoSwitch ? def : value;
}

int64_t SwitchIntIn(const std::string& arguments, const std::string& key, int64_t def)
{
    const std::string value = FindSwitch(arguments, key);
    // A switch that is present but whose value is not a whole number also yields def.
    return value == kNoSwitch ? def : TextToInt64(value, def);
}

bool HasSwitchIn(const std::string& arguments, const std::string& switchText)
{
    const std::string wanted = Trim(switchText);
    // Case-insensitive. The appended blanks make "/q" match at the end of the arguments but not
    // inside "/quiet".
    return !wanted.empty() && PosText(wanted + " ", arguments + " ") > 0;
}

// ---- registry ----

namespace {

struct RootName {
    const char* longName;
    const char* shortName;
    RegRoot root;
};

constexpr RootName kRootNames[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", RegRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", "HKCU", RegRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", RegRoot::LocalMachine},
    {"HKEY_USERS", "HKU", RegRoot::Users},
    {"HKEY_CURRENT_CONFIG", "HKCC", RegRoot::CurrentConfig},
    {"HKEY_DYN_DATA", "HKDD", RegRoot::DynData},
};

} // namespace

RegRoot RegRootOf(const std::string& name)
{
    const std::string upper = UpperCase(name);
    // Long and short names match in any case; an unknown name falls back to CurrentUser.
    for (const RootName& entry : kRootNames) {
        if (upper == entry.longName || upper == entry.shortName)
            return entry.root;
    }
    return RegRoot::CurrentUser;
}

RegPath RegSplitPath(const std::string& path)
{
    const std::string p = Trim(path);
    // Only texts starting with "HK", in any case, carry a root; others are keys under CurrentUser.
    // "HKLM\Software\X" splits into LocalMachine and "Software\X", and a bare root gives an empty
    // key.
    if (!StartsWith("HK", p, true))
        return {RegRoot::CurrentUser, p};
    const size_t cut = p.find('\\');
    if (cut == std::string::npos)
        return {RegRootOf(p), std::string()};
    return {RegRootOf(p.substr(0, cut)), p.substr(cut + 1)};
}

std::string RegValueText(unsigned type, const unsigned char* data, size_t size)
{
    if (data == nullptr)
        return std::string();
    // A DWORD of exactly four bytes is read little-endian and printed in decimal.
    if (type == kRegDword && size == 4) {
        const uint32_t value = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                               uint32_t(data[3]) << 24;
        return std::to_string(value);
    }
    if (type == kRegMultiSz && size > 2) {
        // Trailing NULs are dropped and inner ones shown as "<0>", so "a", NUL, "b", NUL, NUL
        // becomes "a<0>b".
        while (size > 0 && data[size - 1] == 0)
            --size;
        std::string text;
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == 0)
                text += "<0>";
            else
                text += static_cast<char>(data[i]);
        }
        return text;
    }
    // Any other type is read as text up to the first NUL or the given size, whichever comes first.
    size_t length = 0;
    while (length < size && data[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(data), length);
}

// ---- system ----

bool DeveloperDiagnostics()
{
    // The environment is read once, on the first call; later changes are not seen.
    static const bool on = [] {
        const char* value = std::getenv("DVX");
        return value != nullptr && std::string(value) == "918";
    }();
    return on;
}

} // namespace om
