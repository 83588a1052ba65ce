// The INI run's control file and result lines: the settings record and keyword table, the
// value routines, the sensors' weak rule, and the OK and ERROR lines with the error
// log. The steps and the run frame (IPMI_INI_run.cpp) use them.
#include "IPMI_INI.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "INI_FILE.h"
#include "IPMICOMM.h"
#include "IPMIFRU.h"
#ifdef _WIN32
#include "IPMIInterface_win.h"  // the Windows build's transports
#else
#include "IPMIInterface.h"
#endif
#include "TIME_RTC.h"
#include "VESTRIMO.h"

// Text of the current result line, which HandleResult prints after OK or ERROR.
std::string sDisplay;
// Nonzero means the run failed, and only then does HandleResult write error.log.
uint16_t GRet = 0;
std::uint64_t (*IniClock)(struct tm* t) = time_rtc;

namespace {

// One keyword of the control file (a family stands for its numbered keywords).
struct Keyword {
    const char* name;        // or the family's template
    unsigned count;          // slots per keyword
    unsigned maxLength;      // texts: longest text; 0 for numbers
    unsigned first, last;    // family numbers; 0, 0 for a plain keyword
    // Exactly one of numbers and texts is set in each row; it returns the start of that keyword's
    // slot array in an INI record.
    long* (*numbers)(INI&);
    char** (*texts)(INI&);
};

// Each keyword list macro expands through one of these row makers into a table entry whose lambda
// returns the matching INI member array.
#define INI_NUMBER_ROW(name, count) {#name, count, 0, 0, 0, [](INI& r) { return r.name; }, nullptr},
#define INI_TEXT_ROW(name, count, most) {#name, count, most, 0, 0, nullptr, [](INI& r) { return r.name; }},
// Family rows get one slot per number, so a family from 1 to 4 owns four slots.
#define INI_FAMILY_ROW(name, format, first, last, most) \
    {format, 1, most, first, last, nullptr, [](INI& r) { return r.name; }},
#define INI_NUMBER_FAMILY_ROW(name, format, first, last, most) \
    {format, 1, 0, first, last, [](INI& r) { return r.name; }, nullptr},

// IniAnalyzeLine tries the keywords in this table's order.
const Keyword kKeywords[] = {
    INI_NUMBER_KEYWORDS(INI_NUMBER_ROW) INI_TEXT_KEYWORDS(INI_TEXT_ROW) INI_FAMILY_KEYWORDS(INI_FAMILY_ROW)
        INI_NUMBER_FAMILY_KEYWORDS(INI_NUMBER_FAMILY_ROW)};

// Marks "no keyword matched"; ScanNum and ScanStr pass it on unchanged when the key differs.
constexpr uint16_t kNoKeyword = 0xFFFF;

void VDisplay(bool append, const char* format, va_list list)
{
    va_list copy;
    // The measuring pass needs its own copy, because a va_list that has been used cannot be reused
    // for the second vsnprintf.
    va_copy(copy, list);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error leaves sDisplay as it was.
    if (length < 0) {
        return;
    }
    // One extra byte holds the terminator vsnprintf writes, and resize then drops it from the
    // string.
    std::string text(size_t(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, list);
    text.resize(size_t(length));
    if (append) {
        sDisplay += text;
    } else {
        sDisplay = text;
    }
}

}  // namespace

void Display(const char* format, ...)
{
    va_list list;
    va_start(list, format);
    VDisplay(false, format, list);
    va_end(list);
}

void DisplayAppend(const char* format, ...)
{
    va_list list;
    va_start(list, format);
    VDisplay(true, format, list);
    va_end(list);
}

INI::INI()
{
    // Every slot of every keyword is marked unset first. The defaults below must come after this
    // loop, or it would wipe them.
    for (const Keyword& keyword : kKeywords) {
        // Plain keywords have first = last = 0, so slots equals count; a family from 1 to 4 with
        // count 1 has 4.
        const unsigned slots = keyword.count * (keyword.last - keyword.first + 1);
        for (unsigned i = 0; i < slots; ++i) {
            if (keyword.numbers) {
                keyword.numbers(*this)[i] = INI_UNSET;
            } else {
                keyword.texts(*this)[i] = nullptr;
            }
        }
    }
    for (long& limit : TemperatureLowerLimit) {
        limit = 0;
    }
    for (long& limit : FanSpeedUpperLimit) {
        limit = 100000;
    }
    LANChannel[0] = 1;
}

INI::~INI()
{
    for (const Keyword& keyword : kKeywords) {
        const unsigned slots = keyword.count * (keyword.last - keyword.first + 1);
        // Only text rows own memory, so number rows skip the inner loop.
        for (unsigned i = 0; keyword.texts && i < slots; ++i) {
            delete[] keyword.texts(*this)[i];
        }
    }
}

uint16_t ScanNum(uint16_t previous, const char* key, char* value, const char* keyword, long* slots, unsigned count)
{
    // A different keyword returns the earlier result unchanged, so one line can be tried against
    // every keyword in turn.
    if (strcmp(key, keyword) != 0) {
        return previous;
    }
    // 1 is the failure value that IniAnalyzeLine turns into INI_SYNTAX_ERROR.
    return INIScanValue(value, count, nullptr, slots) ? 1 : 0;
}

uint16_t ScanStr(uint16_t previous, const char* key, char* value, const char* keyword, char** slots,
                 unsigned maxLength, unsigned count)
{
    if (strcmp(key, keyword) != 0) {
        return previous;
    }
    for (unsigned i = 0; i < count; ++i) {
        delete[] slots[i];
        // Each slot is allocated afresh, dropping any text an earlier line gave the same keyword;
        // a failed allocation is reported as a syntax error.
        slots[i] = new (std::nothrow) char[maxLength + 1];
        if (!slots[i]) {
            return 1;
        }
        // Filled with '$' so that, after the scan, a slot that still starts with '$' counts as not
        // given and is freed back to null.
        memset(slots[i], '$', maxLength);
        slots[i][maxLength] = '\0';
    }
    const uint16_t result = INIScanValue(value, count, slots, nullptr) ? 1 : 0;
    for (unsigned i = 0; i < count; ++i) {
        if (slots[i][0] == '$') {
            delete[] slots[i];
            slots[i] = nullptr;
        }
    }
    return result;
}

uint16_t INI::IniAnalyzeLine(char* key, char* value)
{
    uint16_t result = kNoKeyword;
    for (const Keyword& keyword : kKeywords) {
        // A plain keyword runs once, with n = 0 and its own name. A family runs once per number,
        // with the name built from its template.
        for (unsigned n = keyword.first; n <= keyword.last; ++n) {
            char name[48];
            const char* keywordName = keyword.name;
            if (keyword.last != 0) {
                snprintf(name, sizeof name, keyword.name, n);
                keywordName = name;
            }
            // Slot of this number within the member array: with first 1 and count 1, number 3 uses
            // slot 2.
            const unsigned slot = (n - keyword.first) * keyword.count;
            if (keyword.numbers) {
                result = ScanNum(result, key, value, keywordName, keyword.numbers(*this) + slot, keyword.count);
            } else {
                result = ScanStr(result, key, value, keywordName, keyword.texts(*this) + slot, keyword.maxLength,
                                 keyword.count);
            }
        }
    }
    if (result == kNoKeyword) {
        return INI_KEY_NOT_FOUND;
    }
    // A 1 from the matching scan means a syntax error, and 0 means a good value.
    return result == 1 ? uint16_t(INI_SYNTAX_ERROR) : uint16_t(0);
}

unsigned short IniAnalyzeLine(char* key, char* value, void* context)
{
    // Callback form, where context must point to the INI record being filled.
    return static_cast<INI*>(context)->IniAnalyzeLine(key, value);
}

// Returns 1 when any of the count slots was set by the file.
int SomeNumberPresent(unsigned count, const long* slots)
{
    for (unsigned i = 0; i < count; ++i) {
        if (slots[i] != INI_UNSET) {
            return 1;
        }
    }
    return 0;
}

int ScanIP(const char* text, unsigned char address[4])
{
    unsigned short parts[4];
    if (sscanf(text, "%hu.%hu.%hu.%hu", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) {
        return 1;
    }
    // A number above 255 is no address byte: cut to 8 bits it would send the BMC elsewhere.
    for (unsigned short part : parts) {
        if (part > 255) {
            return 1;
        }
    }
    // address is written only after all four parts have passed, so a rejected text leaves it
    // unchanged.
    for (int i = 0; i < 4; ++i) {
        address[i] = static_cast<unsigned char>(parts[i]);
    }
    return 0;
}

int EnableDisable(const char* text)
{
    // Disable is tested first, so a text holding both words gives 0, and one holding neither gives
    // -1; the match is case-sensitive.
    if (strstr(text, "Disable")) {
        return 0;
    }
    return strstr(text, "Enable") ? 1 : -1;
}

// Pairs of a name and an int value follow count. The first pair whose name occurs in text wins, so
// a name that contains another listed name must come before it.
int GetEnum(const char* text, unsigned count, ...)
{
    va_list list;
    va_start(list, count);
    int found = -1;
    for (unsigned i = 0; i < count && found < 0; ++i) {
        const char* name = va_arg(list, const char*);
        const int value = va_arg(list, int);
        if (strstr(text, name)) {
            found = value;
        }
    }
    va_end(list);
    return found;
}

int INI::SensorWeakCheck(unsigned short status, long weak) const
{
    // Returns 0 only when the status is one of the four listed and either weak is 1 or weak is
    // nonzero with SensorWeak[0] equal to 1. For example, weak 2 with SensorWeak[0] 1 and an
    // absent entity gives 0.
    if (weak == 0) {
        return 1;
    }
    if (weak != 1 && SensorWeak[0] != 1) {
        return 1;
    }
    switch (status) {
    case SENSOR_STATUS_NOT_PRESENT:
    case SENSOR_STATUS_ENTITY_ABSENT:
    case SENSOR_STATUS_NO_RESPONSE:
    case SENSOR_STATUS_UNAVAILABLE:
        return 0;
    default:
        return 1;
    }
}


void HandleResult()
{
    if (GRet == 0) {
        // Success prints just the line, and no log is written.
        printf("OK:    %s\n", sDisplay.c_str());
        return;
    }
    printf("ERROR: %s\n", sDisplay.c_str());
    // Append mode keeps the blocks of earlier runs; if the file cannot be opened, only the console
    // line remains.
    FILE* log = fopen("error.log", "a");
    if (!log) {
        return;
    }
    fprintf(log, "\n[VESTRIMO]\n");
    fprintf(log, "  Version=%s\n", sTitle);
#ifdef _WIN32
    // The command line as started, the password written as "****".
    fprintf(log, "  CmdLine=%s\n", CommandLineForLog());
#endif
    fprintf(log, "  TimeStamp=%s\n", stime(time_rtc(nullptr)));
    // The logged error line carries the same text as the console line plus the number in GRet.
    fprintf(log, "  Error=%s R=%u\n", sDisplay.c_str(), GRet);
    fclose(log);
}
