// What the Windows build takes from the system: its command line (trace switch, error log),
// its program path (files beside the program) and MD5 from the cryptographic provider.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "DEB.h"
#include "FOPENEX.h"
#include "IPMIInterface_win.h"
#include "MD5.h"
#include "PLATFORM_win.h"

// Slides a six-character window over every position and compares it with "-debug" through
// CompareStringA, ignoring case in the system locale. A match inside another switch also counts,
// as in "-INI=x-DEBUGy.ini". A null line, or one shorter than six characters, never enters the
// loop and gives 0.
uint16_t DebFromCommandLineAnyCase(const char* commandLine)
{
    static const char key[] = "-debug";
    const size_t keyLength = sizeof key - 1;
    const size_t length = commandLine ? strlen(commandLine) : 0;
    for (size_t i = 0; i + keyLength <= length; ++i) {
        if (CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, commandLine + i, int(keyLength), key,
                           int(keyLength)) == CSTR_EQUAL) {
            return 1;
        }
    }
    return 0;
}

// Writes the result into the shared Deb flag, which the trace helpers read, so it must run before
// any trace is expected.
void SetDeb()
{
    Deb = DebFromCommandLineAnyCase(GetCommandLineA());
}

std::string CommandLineMasked(const char* commandLine)
{
    // Every "PWD=" value (any case, after '-' or '/') up to the next blank reads "****".
    std::string out;
    const char* p = commandLine ? commandLine : "";
    while (*p) {
        // The switch counts only at the start of the line or right after a blank or a quote.
        // Because _strnicmp matched all five characters "-PWD=", p + 5 never passes the
        // terminator. The prefix is copied in its own case and the value is skipped up to the next
        // blank or quote, which is then copied as usual: "/pwd=a\"b" becomes "/pwd=****\"b", and
        // an empty value still gets "****".
        if ((*p == '-' || *p == '/') && _strnicmp(p + 1, "PWD=", 4) == 0 && (p == commandLine || p[-1] == ' ' || p[-1] == '"')) {
            out.append(p, 5);
            p += 5;
            out += "****";
            while (*p && *p != ' ' && *p != '"') {
                ++p;
            }
            continue;
        }
        out += *p++;
    }
    return out;
}

// The returned pointer points into a static string that the next call overwrites, so it stays
// valid only until then.
const char* CommandLineForLog()
{
    static std::string line;
    line = CommandLineMasked(GetCommandLineA());
    return line.c_str();
}

std::string HomePath(const char* programPath, const char* name)
{
    // Program path: at most 260 characters; the result must fit 260 as well.
    if (!programPath || !name || strlen(programPath) > MAX_PATH) {
        return std::string();
    }
    std::string program(programPath);
    // The colon is a separator too, so a drive prefix counts as a directory. The directory keeps
    // its trailing separator, and a path with none gives an empty directory: "VESTRIMO32.exe" with
    // "sub\\x.ini" yields "x.ini".
    const size_t dir = program.find_last_of("\\/:");
    std::string home = dir == std::string::npos ? std::string() : program.substr(0, dir + 1);
    std::string given(name);
    const size_t cut = given.find_last_of("\\/:");
    home += cut == std::string::npos ? given : given.substr(cut + 1);
    if (home.size() > MAX_PATH) {
        return std::string();
    }
    return home;
}

FILE* fopenhome(const char* path, const char* mode)
{
    char program[MAX_PATH + 1] = {};
    // The buffer holds MAX_PATH characters. A result of MAX_PATH means the name was cut off, so it
    // is refused just like 0, which means the call failed.
    const DWORD got = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (got == 0 || got >= MAX_PATH) {
        return nullptr;
    }
    const std::string home = HomePath(program, path);
    if (home.empty()) {
        return nullptr;
    }
    return fopen(home.c_str(), mode);
}

void Md5Digest(const MD5_PIECE* pieces, size_t count, uint8_t digest[16])
{
    // The digest is zeroed first, so if the provider, the hash or any piece fails, the result is
    // 16 zero bytes.
    memset(digest, 0, 16);
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        return;
    }
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
        bool ok = true;
        // The pieces are hashed in order into one hash, so splitting a message anywhere gives the
        // same digest as hashing it whole. The loop stops at the first rejected piece.
        for (size_t i = 0; i < count && ok; ++i) {
            ok = CryptHashData(hash, static_cast<const BYTE*>(pieces[i].data), DWORD(pieces[i].length), 0) != FALSE;
        }
        DWORD length = 16;
        if (ok) {
            CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0);
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
}

bool MoveOver(const char* from, const char* to)
{
    // An existing target is replaced instead of making the move fail. The result is true only when
    // the move succeeded.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}
