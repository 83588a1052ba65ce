/*
 * Unit checks of the path splitting, backslash handling, safe-name, command-line switch and
 * registry-text helpers. Several tests open a CodePage932 object in an inner block so that
 * double-byte lead bytes are recognised while it lives. The same calls made after that block show
 * the single-byte behaviour, so the object must be destroyed before those later checks.
 */
#include "OmUtils.h"

#include "CodePage932.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace om;

TEST(Directories, TrailingBackslashRules)
{
    // A backslash is added only when one is not already there.
    EXPECT_EQ(WithBackslash("C:\\dir"), "C:\\dir\\");
    EXPECT_EQ(WithBackslash("C:\\dir\\"), "C:\\dir\\");
    EXPECT_EQ(WithoutBackslash("C:\\dir\\"), "C:\\dir");
    // A drive root loses its backslash as well.
    EXPECT_EQ(WithoutBackslash("C:\\"), "C:");
    EXPECT_EQ(WithoutBackslash("a\\"), "a\\");   // two characters: kept
    // With false only the last extension goes; with true everything from the first dot of the file
    // name is removed.
    EXPECT_EQ(NameWithoutExt("C:\\x\\setup.tar.gz", false), "setup.tar");
    EXPECT_EQ(NameWithoutExt("C:\\x\\setup.tar.gz", true), "setup");
    EXPECT_EQ(FileNameOf("C:\\a\\b.exe"), "b.exe");
    // The folder comes back without its trailing backslash.
    EXPECT_EQ(FileDirOf("C:\\a\\b.exe"), "C:\\a");
}

TEST(Directories, TrailingBackslashKeepsDoubleByteCharacters)
{
    {
        // While cp932 is active, 83h is a lead byte, so the 5Ch after it is its second byte and
        // not a separator. The last byte is part of a character and stays, and no backslash run
        // exists to collapse.
        CodePage932 cp932;
        EXPECT_EQ(WithoutBackslash("C:\\\x83\\"), "C:\\\x83\\");
        EXPECT_EQ(CollapseBackslashes("C:\\\x83\\\\x", false), "C:\\\x83\\\\x");
    }
    // Without lead bytes the same text ends in a plain backslash, which is removed.
    EXPECT_EQ(WithoutBackslash("C:\\\x83\\"), "C:\\\x83");
}

TEST(Directories, CollapseBackslashesKeepsNetworkPathsAndFieldStarts)
{
    // Runs of backslashes shrink to one, except for the leading pair of a network path, including
    // one that starts a field right after "|". Three backslashes after a drive become two, and
    // empty text stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Program Files\\\\Tool\\run.exe", "C:\\Program Files\\Tool\\run.exe"},
        {"\\\\server\\share\\\\x", "\\\\server\\share\\x"},
        {"|C:\\a\\\\b|\\\\srv\\c|", "|C:\\a\\b|\\\\srv\\c|"},
        {"C:\\\\\\x", "C:\\\\x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapseBackslashes(c.first, false), c.second) << c.first;
    // With true, a trailing backslash is removed after the run is collapsed.
    EXPECT_EQ(CollapseBackslashes("C:\\a\\\\", true), "C:\\a");
}

// A command line, the program's path, and the argument text expected after the program.
struct ArgumentsCase {
    std::string commandLine, program, expected;
};

// Every name from outside (package entries, downloaded files) goes through one check.
TEST(SafeNames, DeviceNamesInAnyCaseWithOrWithoutExtension)
{
    // Device names are refused in any case, with any extension, with a blank before the dot, with
    // the listed bytes after COM or LPT, and for the console names that end in a dollar sign.
    const char* devices[] = {"CON", "con", "Con.txt", "PRN", "prn.log", "AUX", "aux", "AUX.txt", "NUL", "nul",
                             "NUL.tar.gz", "nul .txt", "COM1", "com1", "COM1.exe", "COM9.log", "LPT1", "lpt1",
                             "LPT1.exe", "Lpt9.x", "COM0", "lpt0.txt", "COM\xB9", "lpt\xB2.exe", "COM\xC2\xB3.txt",
                             "CONIN$", "conout$.txt"};
    for (const char* name : devices)
        EXPECT_FALSE(IsSafeFileName(name)) << name;
    // Only the whole part before the first dot names a device.
    const char* files[] = {"console.exe", "com10", "COM1x.exe", "xnul.txt", "LPT", "AUXILIARY.txt", "conin.exe",
                           "COM\xB4"};
    // A device prefix followed by more letters or a second digit, a bare LPT, or "COM\xB4" names
    // an ordinary file.
    for (const char* name : files)
        EXPECT_TRUE(IsSafeFileName(name)) << name;
}

TEST(SafeNames, TrailingDotsAndBlanksAreRefused)
{
    // Windows drops them on storing, so a later run or delete would name another file.
    for (const char* name : {"setup.exe.", "setup.exe ", "setup.exe. ", "setup.exe .", "a.", ".", "..", " "})
        EXPECT_FALSE(IsSafeFileName(name)) << "\"" << name << "\"";
}

TEST(SafeNames, StreamsFoldersReservedAndControlCharactersAreRefused)
{
    // Stream colons, drive prefixes, folder separators of either kind, reserved characters,
    // wildcards, control characters and an empty name are all refused. The embedded zero is built
    // with an explicit length of 3, so the name isn't cut short at it.
    const std::string names[] = {"a:b", "setup.exe:Zone.Identifier", "x.txt::$DATA", "C:x", "..\\x", "dir/x",
                                 "a\\b", "a<b", "a>b", "a\"b", "a|b", "a?b", "a?.exe", "*", "a\tb", "a\nb",
                                 "setup\r.exe", "\x1F", "\x01setup.exe", std::string("a\0b", 3), ""};
    for (const std::string& name : names)
        EXPECT_FALSE(IsSafeFileName(name)) << name;
}

// Leading dots and doubled inner dots are allowed; only trailing ones are refused.
TEST(SafeNames, OrdinaryNamesPass)
{
    // "\xFC.msi" is the same name as "ü.msi" in the ANSI code page.
    for (const char* name : {"setup.exe", "Setup 2.1.exe", "ü.msi", "\xFC.msi", ".profile", "a..b", "product"})
        EXPECT_TRUE(IsSafeFileName(name)) << name;
}

TEST(SafeNames, DoubleByteNamesUnderCodePage932)
{
    // A label printed on failure, the name's bytes, and whether the name must pass.
    struct Case {
        const char* what;
        std::string name;
        bool safe;
    } cases[] = {
        {"katakana so (83 5C)", "\x83\x5C.txt", true},
        {"hyouji (95 5C 8E A6)", "\x95\x5C\x8E\xA6.exe", true},
        {"7Ch as a second byte", "\x83|", true},
        {"hiragana a", "\x82\xA0.txt", true},
        {"a backslash after a complete character", "\x83\x5C\\x", false},
        {"a folder before the character", "a\\\x83\x5C.txt", false},
        {"a lead byte at the end", "\x83", false},
        {"a lead byte at the end of a longer name", "setup\x95", false},
        {"reserved after a complete character", "\x83\x5C<.txt", false},
        {"| after a complete character", "\x83\x5C|", false},
        {"a stream after a complete character", "\x83\x5C:s", false},
        {"a wildcard after a complete character", "\x95\x5C*", false},
        {"a trailing dot after a complete character", "\x83\x5C.", false},
        {"a trailing blank after a complete character", "\x83\x5C ", false},
        {"a slash is no second byte", "\x83/x", false},
        {"a colon is no second byte", "\x83:x", false},
        {"a control character is no second byte", "\x83\n", false},
        {"7Fh is no second byte", "\x83\x7F", false},
        {"a device with such an extension", "CON.\x83\x5C", false},
    };
    {
        // Under cp932, a 5Ch or 7Ch that follows a lead byte belongs to the character, so those
        // names pass, and every other rule applies again after the character. A lead byte at the
        // end, or one followed by a byte that cannot be a second byte (slash, colon, control
        // character, 7Fh), makes the name unsafe.
        CodePage932 cp932;
        for (const Case& c : cases)
            EXPECT_EQ(IsSafeFileName(c.name), c.safe) << c.what;
    }
    // Without lead bytes (the native default) 5Ch and 7Ch are what they look like.
    for (const char* name : {"\x83\x5C.txt", "\x95\x5C\x8E\xA6.exe", "\x83|"})
        EXPECT_FALSE(IsSafeFileName(name)) << name;
}

// Under cp932 the splitters skip any 5Ch that is a second byte.
TEST(Directories, DoubleByteNamesSplitOnlyAtABackslashOfItsOwn)
{
    const std::string file = "C:\\dir\\\x83\x5C.txt", folder = "C:\\\x83\x5C\\a.txt";
    {
        CodePage932 cp932;
        EXPECT_EQ(FileNameOf(file), "\x83\x5C.txt");
        EXPECT_EQ(FileDirOf(file), "C:\\dir");
        EXPECT_EQ(FileNameOf(folder), "a.txt");
        EXPECT_EQ(FileDirOf(folder), "C:\\\x83\x5C");
        // FindSeparator returns 2, the slash after the first two-byte character, and
        // FindLastSeparator finds nothing inside a single character.
        EXPECT_EQ(FindSeparator("\x83\x5C/\x83\x5C", "\\/"), 2u);
        EXPECT_EQ(FindLastSeparator("\x83\x5C", "\\"), std::string::npos);
        // Names compare without regard to the case of single-byte letters only: 83 61 and
        // 83 41 are two different characters.
        EXPECT_TRUE(SameText("\x83\x5C" "ab.TXT", "\x83\x5C" "AB.txt"));
        EXPECT_FALSE(SameText("\x83" "a.txt", "\x83" "A.txt"));
        // UpperCase likewise leaves the byte after a lead byte alone and raises only the
        // single-byte letters of the extension.
        EXPECT_EQ(UpperCase("\x83" "a.txt"), "\x83" "a.TXT");
    }
    // Without lead bytes the 5Ch inside the name is a separator, so the file name shrinks to
    // ".txt" and its folder ends in the lone 83h. The folder case gives the same result as before,
    // because its last separator is a real backslash.
    EXPECT_EQ(FileNameOf(file), ".txt");
    EXPECT_EQ(FileDirOf(folder), "C:\\\x83\x5C");
    EXPECT_EQ(FileDirOf(file), "C:\\dir\\\x83");
    // Without lead bytes 83h is an ordinary character, so the following a and A compare equal.
    EXPECT_TRUE(SameText("\x83" "a.txt", "\x83" "A.txt"));
}

TEST(CommandLine, ArgumentsFollowTheProgramName)
{
    // The program path matches regardless of case and quotes, and a bare name matches the
    // program's path without a folder. Blanks before the arguments are skipped, and a line that
    // doesn't start with the program comes back whole.
    const ArgumentsCase cases[] = {
        {"\"C:\\Tmp\\Setup.exe\" /hide /x=1", "C:\\Tmp\\Setup.exe", "/hide /x=1"},
        {"c:\\tmp\\SETUP.EXE  /q", "C:\\Tmp\\Setup.exe", "/q"},
        {"Setup /q", "C:\\Tmp\\Setup", "/q"},
        {"\"C:\\Tmp\\Setup.exe\" x", "C:\\Tmp\\Setup.exe", ""},   // one character counts as none
        {"\"C:\\Tmp\\Setup.exe\"", "C:\\Tmp\\Setup.exe", ""},
        {"other.exe /a", "C:\\Tmp\\Setup.exe", "other.exe /a"},
    };
    for (const ArgumentsCase& c : cases)
        EXPECT_EQ(ArgumentsOf(c.commandLine, c.program), c.expected) << c.commandLine;
}

struct SwitchCase {
    std::string arguments, key, expected;
};

TEST(CommandLine, SwitchValuesIgnoreCaseAndQuotes)
{
    // Keys match regardless of case, with or without their switch character and "=". A quoted
    // value loses its quotes, an empty value gives "", and a missing key gives the default.
    const SwitchCase cases[] = {
        {"/sleepx=5 /hide", "/SleepX=", "5"},
        {"/hide /sleepx=5", "SleepX", "5"},
        {"/OriginExe=\"C:\\My Setup\\a.exe\" /q", "/OriginExe=", "C:\\My Setup\\a.exe"},
        {"/Empty= /q", "/Empty=", ""},
        {"/q", "/Missing=", "def"},
        {"-level=3 -x", "-level=", "3"},
        {"-level=3 /x", "-level=", "3 /x"},   // only the key's own switch character splits
        {"/xsleepx=5", "/SleepX=", "def"},   // a key matches only at the start of a switch
        {"", "/a=", "def"},
    };
    for (const SwitchCase& c : cases)
        EXPECT_EQ(SwitchValueIn(c.arguments, c.key, "def"), c.expected) << c.arguments;
    // The default comes back when the value is not a number or the switch is missing.
    EXPECT_EQ(SwitchIntIn("/n=42", "/n=", -1), 42);
    EXPECT_EQ(SwitchIntIn("/n=x", "/n=", -1), -1);
    EXPECT_EQ(SwitchIntIn("/q", "/n=", -1), -1);
    // Each switch character becomes the separator and the list is enclosed by it: "/a=1 /b"
    // becomes "|a=1|b|".
    EXPECT_EQ(SwitchListOf("/a=1 /b", '/', '|'), "|a=1|b|");
}

TEST(CommandLine, HasSwitchNeedsTheWholeSwitch)
{
    // Case and the blanks around the wanted switch are ignored, but a longer switch such as
    // "/hidden" doesn't match, and an empty switch never does.
    EXPECT_TRUE(HasSwitchIn("/x /HIDE", "/hide"));
    EXPECT_TRUE(HasSwitchIn("/hide /x", " /hide "));
    EXPECT_FALSE(HasSwitchIn("/hidden", "/hide"));
    EXPECT_FALSE(HasSwitchIn("/hide", ""));
}

TEST(Registry, RootsAndPaths)
{
    // Long and short root names in any case map to their root, and an unknown name falls back to
    // the current user.
    const std::pair<std::string, RegRoot> roots[] = {
        {"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine}, {"hklm", RegRoot::LocalMachine},
        {"HKCR", RegRoot::ClassesRoot}, {"HKEY_USERS", RegRoot::Users}, {"HKCC", RegRoot::CurrentConfig},
        {"HKDD", RegRoot::DynData}, {"HKCU", RegRoot::CurrentUser}, {"nonsense", RegRoot::CurrentUser},
    };
    for (const auto& r : roots)
        EXPECT_EQ(RegRootOf(r.first), r.second) << r.first;
    // Blanks around the path are trimmed, a path without a root is taken as a key under the
    // current user, and a bare root gives an empty key.
    RegPath p = RegSplitPath(" HKLM\\SOFTWARE\\Microsoft ");
    EXPECT_EQ(p.root, RegRoot::LocalMachine);
    EXPECT_EQ(p.key, "SOFTWARE\\Microsoft");
    p = RegSplitPath("Software\\Vellick");
    EXPECT_EQ(p.root, RegRoot::CurrentUser);
    EXPECT_EQ(p.key, "Software\\Vellick");
    p = RegSplitPath("HKU");
    EXPECT_EQ(p.root, RegRoot::Users);
    EXPECT_EQ(p.key, "");
}

TEST(Registry, ValueTextsStayInsideTheData)
{
    // A DWORD is read little-endian: bytes 10h 27h make 0x2710, which is 10000.
    const unsigned char dword[] = {0x10, 0x27, 0, 0};
    EXPECT_EQ(RegValueText(kRegDword, dword, 4), "10000");
    const unsigned char multi[] = {'a', 0, 'b', 'c', 0, 0};
    // Strings in a multi-string are joined with "<0>" and the double zero ends the list; with a
    // length of 2 only "a" is read.
    EXPECT_EQ(RegValueText(kRegMultiSz, multi, sizeof multi), "a<0>bc");
    EXPECT_EQ(RegValueText(kRegMultiSz, multi, 2), "a");
    const unsigned char text[] = {'x', 'y', 0, 'z'};
    // A string ends at its first zero, even when more bytes follow.
    EXPECT_EQ(RegValueText(kRegSz, text, sizeof text), "xy");
    // A string stored without its terminating zero ends at the data's end.
    const unsigned char unterminated[] = {'p', 'q', 'r'};
    EXPECT_EQ(RegValueText(kRegSz, unterminated, sizeof unterminated), "pqr");
    // Binary data comes back as its bytes, here 10h and 27h (an apostrophe), and the zero bytes
    // are not in the text.
    EXPECT_EQ(RegValueText(kRegBinary, dword, 4), "\x10'");
    EXPECT_EQ(RegValueText(kRegSz, nullptr, 0), "");
}

} // namespace
