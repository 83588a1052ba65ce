// The INI run's SEL and FRU steps: the SEL check against the control file's patterns, the
// SEL clock, and the FRU checks, saves and writes through locator records.
#include "IPMI_INI.h"
#include "IPMI_INI_steps.h"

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

namespace {

// Used when a pattern has no mask: all 28 digits F, so every bit of every byte is compared; short
// patterns read only its first 5 pairs.
const char kAllBytesMask[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFF";
constexpr unsigned kSelPatterns = 200;
// The record bytes a 10-digit pattern stands for: direction and type, sensor type, event data.
constexpr uint8_t kShortPatternBytes[5] = {12, 10, 13, 14, 15};
// A 10-digit pattern only applies to records whose byte 2 equals this value.
constexpr uint8_t kSystemEvent = 0x02;

// The text's first count hexadecimal pairs; false when fewer can be read.
bool ReadHexPairs(const char* text, unsigned count, unsigned short* values)
{
    // Length is checked before each pair, so reading stops at the terminator. Example: "1A2B" with
    // count 2 gives 0x1A and 0x2B; with count 3 it returns false because 4 < 6.
    for (unsigned i = 0; i < count; ++i) {
        char pair[3] = {};
        if (strlen(text) < 2 * i + 2) {
            return false;
        }
        memcpy(pair, text + 2 * i, 2);
        if (sscanf(pair, "%2hX", &values[i]) != 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns 1 for a significant record and 0 for one to ignore. A record matching any pattern is
// insignificant, one matching none significant; SELTest mode 6 swaps both answers. Empty slots,
// patterns of any length but 10 or 28 digits, and patterns or masks with unreadable or too few hex
// pairs are skipped.
int INI::IsSignificant(IPMI_SEL_RECORD* record)
{
    const int inverted = SELTest[0] == 6 ? 1 : 0;
    for (unsigned k = 0; k < kSelPatterns; ++k) {
        const char* pattern = SELInsignificant[k];
        if (!pattern) {
            continue;
        }
        const char* mask = SELInsignifiMask[k] ? SELInsignifiMask[k] : kAllBytesMask;
        unsigned short p[14], m[14];
        const size_t length = strlen(pattern);
        if (length == 10) {
            if (!ReadHexPairs(pattern, 5, p) || !ReadHexPairs(mask, 5, m)) {
                continue;
            }
            bool match = record->Bytes[2] == kSystemEvent;
            for (unsigned i = 0; i < 5 && match; ++i) {
                // A bit counts only where the mask has a 1. Example: pattern 0x6F, mask 0x7F,
                // record byte 0xEF: 0x6F ^ 0xEF = 0x80, and 0x80 & 0x7F = 0, so the byte matches.
                match = ((p[i] ^ record->Bytes[kShortPatternBytes[i]]) & m[i] & 0xFF) == 0;
            }
            if (match) {
                return inverted;
            }
        } else if (length == 28) {
            if (!ReadHexPairs(pattern, 14, p) || !ReadHexPairs(mask, 14, m)) {
                continue;
            }
            bool match = true;
            for (unsigned i = 0; i < 14 && match; ++i) {
                // The 28-digit form compares 14 bytes against record bytes 2 through 15 in order.
                match = ((p[i] ^ record->Bytes[2 + i]) & m[i] & 0xFF) == 0;
            }
            if (match) {
                return inverted;
            }
        }
    }
    return 1 - inverted;
}

namespace ini_steps {

constexpr long kSelModeReadSave = 0x76;  // modes 1, 2, 4, 5, 6 as bits
constexpr long kSelModeCheck = 0x64;     // modes 2, 5, 6
constexpr long kSelModeClear = 0x18;     // modes 3, 4

// The range test keeps the shift within 0..7; any other mode selects nothing. Example: mode 4 sets
// bit 4 of the read/save and clear masks but not of the check mask, so it saves and clears without
// checking.
bool SelMode(long mode, long modes)
{
    return mode >= 0 && mode < 8 && (modes >> mode & 1);
}

// The phases run in the order save, check, clear, and any failure returns at once, so a failed
// save or check never reaches the clear. Every check mode also saves, so the records checked are
// those just read.
StepCode SelTest(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    const long mode = run.ini.SELTest[0];
    if (SelMode(mode, kSelModeReadSave)) {
        Display("SELTest: Read&Save");
        // The log must be safe in SEL.LOG before anything may clear it.
        if (comm.GetSELEntries() != IPMI_OK || comm.SaveSELToFile("SEL.LOG") != IPMI_OK) {
            return 30;
        }
        HandleResult();
    }
    if (SelMode(mode, kSelModeCheck)) {
        Display("SELTest: Check");
        for (uint16_t i = 0; i < comm.SelRecordCount; ++i) {
            // Preset to 0xFFFF so that an unchanged value means the translation gave no severity;
            // mode 5 then skips only entries with a severity whose bits 0x70 are all clear.
            // Example: 0x05 is skipped, 0x15 checked.
            comm.SelEntrySeverity = 0xFFFF;
            const char* line = comm.TranslateSELEntry(i);
            const uint16_t severity = comm.SelEntrySeverity;
            if (mode == 5 && severity != 0xFFFF && (severity & 0x70) == 0) {
                continue;
            }
            if (run.ini.IsSignificant(&comm.SelRecords[i])) {
                // The first significant record ends the step with 31, its text cut to 84
                // characters.
                DisplayAppend(": %.84s", line ? line : "");
                return 31;
            }
        }
        HandleResult();
    }
    if (SelMode(mode, kSelModeClear)) {
        Display("SELTest: Clear");
        if (comm.ClearSEL() != IPMI_OK) {
            return 35;
        }
        HandleResult();
    }
    return 0;
}

constexpr unsigned long kSelClockSlack = 20;

StepCode SelTime(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    const long mode = run.ini.SELTime[0];
    if (mode == 1) {
        Display("SELTime Check: SEL");
        unsigned long sel = 0;
        if (comm.GetSELTime(&sel) != IPMI_OK) {
            return 35;
        }
        const unsigned long now = static_cast<unsigned long>(IniClock(nullptr));
        DisplayAppend(" %s", stime(sel));
        DisplayAppend(" - RTC %s", stime(now));
        // The slack is added on each side instead of subtracted, so no unsigned difference can
        // wrap. Example: with now 1000, SEL times 980 through 1020 pass and 979 or 1021 fail.
        if (sel > now + kSelClockSlack || sel + kSelClockSlack < now) {
            return 36;
        }
        HandleResult();
    } else if (mode == 2) {
        const unsigned long now = static_cast<unsigned long>(IniClock(nullptr));
        Display("SELTime Set: %s", stime(now));
        if (comm.SetSELTime(now) != IPMI_OK) {
            return 35;
        }
        HandleResult();
    }
    return 0;
}

constexpr unsigned kFruRoom = 12288;
const char* const kFruFile = "idp.bin";

// Appends the locator's name to the step text.
void DisplayLocator(const IPMI_SDR* sdr)
{
    IPMI_SDR named = *sdr;  // the name getter writes into its slot
    DisplayAppend(" (%s)", named.sIDString());
}

// Each given slot is checked on its own; the entity form wins over the record key in the same
// slot. Example: IdpCheckEntity 0x0A0001 looks up entity 0x0A, instance 1. The buffers are
// allocated once; a failed allocation is reported as 46 at the first given slot whose locator is
// found.
StepCode FruCheck(Run& run)
{
    INI& ini = run.ini;
    CIPMI_COMM& comm = run.comm;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kFruRoom]);
    std::unique_ptr<FRU> fru(new (std::nothrow) FRU);
    for (unsigned i = 0; i < kFruSlots; ++i) {
        IPMI_SDR* sdr = nullptr;
        if (ini.IdpCheckEntity[i] != INI_UNSET) {
            const unsigned long v = static_cast<unsigned long>(ini.IdpCheckEntity[i]);
            Display("IdpCheckEntity=0x%06lX", v);
            sdr = comm.GetFruSdr(uint16_t(v >> 16), uint16_t(v & 0xFFFF));
        } else if (ini.IdpCheck[i] != INI_UNSET) {
            Display("IdpCheck=0x%06lX", static_cast<unsigned long>(ini.IdpCheck[i]));
            sdr = comm.GetFruSdr(uint32_t(ini.IdpCheck[i]));
        } else {
            continue;
        }
        if (!sdr) {
            return 45;
        }
        DisplayLocator(sdr);
        // In, the buffer size; out, the byte count read, which is clamped to the buffer before the
        // scan.
        uint16_t length = kFruRoom;
        if (!image || !fru || comm.ReadFRUInformation(sdr, &length, image.get()) != IPMI_OK) {
            return 46;
        }
        if (fru->ScanRawData(image.get(), std::min<unsigned>(length, kFruRoom)) != 0) {
            return 47;
        }
        HandleResult();
    }
    return 0;
}

// The locator of the FRU save or write: by record key when given, else by entity and instance.
IPMI_SDR* FruTarget(CIPMI_COMM& comm, const char* keyText, long key, const char* entityText, const long* entity)
{
    if (key != INI_UNSET) {
        Display("%s=0x%06lX", keyText, static_cast<unsigned long>(key));
        return comm.GetFruSdr(uint32_t(key));
    }
    Display("%s=%lu,%lu", entityText, static_cast<unsigned long>(entity[0]), static_cast<unsigned long>(entity[1]));
    return comm.GetFruSdr(uint16_t(entity[0] & 0xFFFF), uint16_t(entity[1] & 0xFFFF));
}

// Codes: 40 no locator, 41 buffer or read failure, 42 when writing or committing idp.bin fails.
StepCode FruSave(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    IPMI_SDR* sdr = FruTarget(comm, "IdpSaveToFile", run.ini.IdpSaveToFile[0], "IdpReadEntity", run.ini.IdpReadEntity);
    if (!sdr) {
        return 40;
    }
    DisplayLocator(sdr);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kFruRoom]);
    uint16_t length = kFruRoom;
    if (!image || comm.ReadFRUInformation(sdr, &length, image.get()) != IPMI_OK) {
        return 41;
    }
    ReplacingFile file(kFruFile);
    if (!file.Write(image.get(), std::min<unsigned>(length, kFruRoom)) || !file.Commit()) {
        return 42;
    }
    HandleResult();
    return 0;
}

StepCode FruWrite(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    IPMI_SDR* sdr =
        FruTarget(comm, "IdpWriteFromFile", run.ini.IdpWriteFromFile[0], "IdpWriteEntity", run.ini.IdpWriteEntity);
    if (!sdr) {
        return 43;
    }
    DisplayLocator(sdr);
    // One byte beyond the room lets fread show an oversized file: a file of 12288 bytes reads
    // 12288, a larger one 12289 and is refused.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kFruRoom + 1]);
    std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[kFruRoom]);
    std::unique_ptr<FRU> fru(new (std::nothrow) FRU);
    if (!image || !back || !fru) {
        return 44;
    }
    FILE* in = fopen(kFruFile, "rb");
    if (!in) {
        DisplayAppend(": %s cannot be opened", kFruFile);
        return 44;
    }
    const size_t length = fread(image.get(), 1, kFruRoom + 1, in);
    const bool readError = ferror(in) != 0;
    fclose(in);
    // Nothing goes to the device before the file is known to be a whole image that fits.
    if (readError) {
        DisplayAppend(": %s cannot be read", kFruFile);
        return 44;
    }
    if (length == 0) {
        DisplayAppend(": %s is empty", kFruFile);
        return 44;
    }
    if (length > kFruRoom) {
        DisplayAppend(": %s is larger than %u bytes", kFruFile, kFruRoom);
        return 44;
    }
    if (fru->ScanRawData(image.get(), unsigned(length)) != 0) {
        DisplayAppend(": %s is no FRU image", kFruFile);
        return 44;
    }
    // This first read only measures the device's FRU area; its data in back is overwritten by the
    // read-back. Example: a 512-byte file against a 256-byte area fails with 44 before any write.
    uint16_t area = kFruRoom;
    if (comm.ReadFRUInformation(sdr, &area, back.get()) != IPMI_OK) {
        return 46;
    }
    if (length > area) {
        DisplayAppend(": %s has %u bytes, the FRU area %u", kFruFile, unsigned(length), unsigned(area));
        return 44;
    }
    if (comm.WriteFRUInformation(sdr, uint16_t(length), image.get()) != IPMI_OK) {
        return 45;
    }
    uint16_t readBack = kFruRoom;
    if (comm.ReadFRUInformation(sdr, &readBack, back.get()) != IPMI_OK) {
        return 46;
    }
    // Only the shorter of the written length and the read-back count is compared.
    if (memcmp(image.get(), back.get(), std::min<size_t>(length, std::min<unsigned>(readBack, kFruRoom))) != 0) {
        return 47;
    }
    HandleResult();
    return 0;
}

}  // namespace ini_steps
