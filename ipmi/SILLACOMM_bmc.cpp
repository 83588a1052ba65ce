// The maker's OEM commands for the BMC itself: its firmware (selector, EEPROM versions, TFTP
// flash), the memory module table with SPD data, and its service channels (test command line,
// memory read, reset to defaults).
#include "IPMICOMM.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DEB.h"
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

constexpr uint8_t kOemCmd = 0xF5;
constexpr uint8_t kMemoryCmd = 0xF1;
constexpr uint8_t kApprovalCmd = 0x07;
constexpr uint8_t kMemoryDevice = 0x20;
constexpr uint16_t kMaxSignals = 200;
// Answer room for one piece of command-line output: a 6-byte header, up to 16 text bytes and one
// trailing byte that is not copied.
constexpr uint16_t kCliPiece = 23;
// A BMC that never ends its output: far more pieces than fill the largest output buffer.
constexpr unsigned kMaxCliPieces = 4096;
// With one-second pauses, VardenResetToDefault polls for about five minutes after its fixed waits.
constexpr unsigned kResetAttempts = 300;
// Returned when the BMC does not come back or the poll buffer cannot be allocated.
constexpr uint16_t kResetTimedOut = 255;

// Gives a one-letter string for a printable byte and an empty one otherwise. Two static buffers
// alternate, so two calls in one argument list, as in the EEPROM sVersion, keep separate results;
// a third call reuses the first buffer.
const char* Printable(uint8_t letter)
{
    static char text[2][2];
    static int which;
    which ^= 1;
    text[which][0] = letter >= 0x20 && letter <= 0x7E ? char(letter) : '\0';
    text[which][1] = '\0';
    return text[which];
}

}  // namespace

// ---- firmware ----

uint16_t CIPMI_COMM::VardenGetFirmwareSelector(uint16_t* selector, uint16_t* image)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("GetFirmwareSelector()\n");
    // Systems 8 to 14 use firmware command 0x05 with a two-byte answer; 15 and 16 ask
    // DualImageSupport twice, item 0x02 for the selector and 0x07 for the image.
    if (IsSysId(8, 9, 10, 11, 12, 13, 14, 0)) {
        uint8_t response[2] = {};
        uint16_t got = sizeof response;
        const uint16_t ret = ExecuteCommand(IPMI_NETFN_FIRMWARE, 0x05, 0, &got, response);
        if (ret == IPMI_OK) {
            if (selector) *selector = response[0];
            if (image) *image = response[1];
        }
        return ret;
    }
    static constexpr uint8_t kItems[] = {0x02, 0x07};
    uint16_t* into[] = {selector, image};
    for (unsigned i = 0; i < 2; ++i) {
        dprintf("DualImageSupport(%u)\n", kItems[i]);
        // Zeroed because no answer length is checked here: a short answer yields 0.
        uint8_t response[4] = {};
        const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x07, &kItems[i], 1, sizeof response, response);
        if (ret != IPMI_OK) {
            return ret;
        }
        if (into[i]) *into[i] = response[3];
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::VardenSetFirmwareSelector(uint16_t selector)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("SetFirmwareSelector()\n");
    // Same split as in VardenGetFirmwareSelector: firmware command 0x04 for 8 to 14,
    // DualImageSupport item 1 with the selector for 15 and 16.
    if (IsSysId(8, 9, 10, 11, 12, 13, 14, 0)) {
        uint8_t request[1] = {uint8_t(selector)};
        uint16_t got = 0;
        return ExecuteCommand(IPMI_NETFN_FIRMWARE, 0x04, 1, &got, request);
    }
    dprintf("DualImageSupport(1)\n");
    const uint8_t params[] = {0x01, uint8_t(selector)};
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x07, params, sizeof params, 4);
}

// Bytes 1 to 4 form the firmware part, 6 its letter, 7 to 9 the SDRR part and 12 to 15 the booter
// part; bytes 0, 5, 10 and 11 are not shown. Even all-0xFF bytes give at most 49 characters,
// inside the static 80-byte buffer each call overwrites.
const char* IPMI_COMM_VARDEN_EEPROM_VERSION::sVersion() const
{
    static char text[80];
    const uint8_t* b = Bytes;
    snprintf(text, sizeof text, "FW%u.%02X_%u.%02u%s,SDRR%02X.%02X%s,BOOTER%u.%02X_%u.%02u", b[1], b[2], b[3], b[4],
             Printable(b[6]), b[7], b[8], Printable(b[9]), b[12], b[13], b[14], b[15]);
    return text;
}

uint16_t CIPMI_COMM::VardenGetEEPROMVersions(IPMI_COMM_VARDEN_EEPROM_VERSION* versions)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!versions) {
        return IPMI_ERR_NO_MEMORY;
    }
    // versions must hold two entries, EEPROM 0 and 1; each copies from byte 3 of an answer zeroed
    // beforehand, so a short answer leaves zeros.
    for (uint8_t eeprom = 0; eeprom < 2; ++eeprom) {
        dprintf("GetEEPROMVersionInfo(%u)\n", eeprom);
        uint8_t response[19] = {};
        const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x12, &eeprom, 1, sizeof response, response);
        if (ret != IPMI_OK) {
            return ret;
        }
        memcpy(versions[eeprom].Bytes, response + 3, sizeof versions[eeprom].Bytes);
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::StartTorqTFTPFlash(uint16_t select)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("StartTorqTFTPFlash()\n");
    const uint8_t param = uint8_t(select);
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x0B, &param, 1, 3);
}

uint16_t CIPMI_COMM::GetTorqTFTPFlashStatus(uint16_t* status, uint16_t* progress)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("GetTorqTFTPFlashStatus()\n");
    uint8_t response[6] = {};
    uint16_t got = 0;
    const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x0D, nullptr, 0, sizeof response, response, &got);
    if (ret != IPMI_OK) {
        return ret;
    }
    // All six bytes are needed: status comes from byte 3 and progress from byte 5.
    if (got < 6) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    if (status) *status = response[3];
    if (progress) *progress = response[5];
    return IPMI_OK;
}

// ---- memory modules ----

const char* IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::sEnableDisable() const
{
    // Bit 0 wins over bit 1, so a module set in both bitmaps shows Enabled, and 0 shows
    // DisabledByFail.
    return Enable & 0x01 ? "Enabled" : Enable & 0x02 ? "DisabledManual" : "DisabledByFail";
}

const char* IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::sStatus() const
{
    switch (Status) {
    case 0: return "Empty";
    case 1: return "Ok";
    case 3: return "Error";
    case 4: return "Fail";
    case 5: return "Prefail";
    case 7: return "Unknown";
    case 9: return "NoSlot";
    // The not-read marker that VardenGetMemoryModuleInfo sets.
    case 0xFF: return "-";
    default: return "?";
    }
}

const char* IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::sConfiguration() const
{
    switch (Configuration) {
    case 0: return "Normal";
    case 1: return "Disabled";
    case 2: return "SpareMode";
    case 3: return "MirrorMode";
    case 4: return "RAIDModule";
    case 5: return "NotUseable";
    case 7: return "Unknown";
    case 0xFF: return "-";
    default: return "?";
    }
}

const char* IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::sApprovedState() const
{
    switch (Approved) {
    case 0: return "No";
    case 1: return "Yes";
    case 0xFF: return "-";
    default: return "?";
    }
}

// modules must hold kMaxModules entries. Enable bits come first, 32 modules per configuration
// object; each counted module then gets four requests; last, component status signals supply names
// and may change the count.
uint16_t CIPMI_COMM::VardenGetMemoryModuleInfo(uint16_t* count, IPMI_COMM_VARDEN_MEMORY_MODULE_INFO* modules)
{
    if (count) {
        *count = 0;
    }
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!count || !modules) {
        return IPMI_ERR_NO_MEMORY;
    }
    const unsigned most = IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::kMaxModules;
    // Every module starts as not read, also those only the signals below reach.
    for (unsigned m = 0; m < most; ++m) {
        modules[m] = {0, 0xFF, 0xFF, 0xFF, 0, 0, {}};
    }
    // Each object yields 4 bytes per bitmap, one bit per module: module 40 is object 1, byte 1,
    // bit 0. The first failed read stops the scan, and count grows by 32 for each object read in
    // full.
    for (uint16_t object = 0; object < most / 32; ++object) {
        uint8_t enabled[4] = {}, disabled[4] = {};
        uint16_t length = sizeof enabled;
        if (SillaReadConfigSpace(0x0021, object, &length, enabled) != IPMI_OK) break;
        length = sizeof disabled;
        if (SillaReadConfigSpace(0x0024, object, &length, disabled) != IPMI_OK) break;
        for (unsigned n = 0; n < 32; ++n) {
            const bool on = enabled[n / 8] & (1u << (n % 8));
            const bool off = disabled[n / 8] & (1u << (n % 8));
            modules[object * 32 + n].Enable = uint8_t((off ? 2 : 0) | (on ? 1 : 0));
        }
        *count = uint16_t(*count + 32);
    }
    for (uint16_t m = 0; m < *count; ++m) {
        IPMI_COMM_VARDEN_MEMORY_MODULE_INFO& module = modules[m];
        const uint8_t index = uint8_t(m);
        uint8_t response[10] = {};
        uint16_t got = 0;
        dprintf("MemoryModuleStatusSetGet(%u)\n", m);
        uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x48, &index, 1, 4, response, &got);
        // A failed or too short answer gives 0xFF, so a module can be partly known.
        module.Status = ret == IPMI_OK && got > 3 ? response[3] : 0xFF;
        dprintf("MemoryModuleConfigurationSetGet(%u)\n", m);
        ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x49, &index, 1, 4, response, &got);
        module.Configuration = ret == IPMI_OK && got > 3 ? response[3] : 0xFF;
        dprintf("GetMemoryModuleApprovedState(%u)\n", m);
        // The approval command answers with its value at byte 4 and needs at least five bytes.
        ret = OemRequest(IPMI_NETFN_OEM, kApprovalCmd, 0x05, &index, 1, 9, response, &got);
        module.Approved = ret == IPMI_OK && got > 4 ? response[4] : 0xFF;
        dprintf("GetMemoryInfo(%u)\n", m);
        ret = OemRequest(IPMI_NETFN_OEM, kMemoryCmd, 0x18, &index, 1, 10, response, &got);
        if (ret == IPMI_OK && got >= 7) {
            module.Frequency = uint16_t(response[3] | response[4] << 8);
            const uint16_t raw = uint16_t(response[5] | response[6] << 8);
            // Values up to 0x8000 are kept; above that the low 15 bits are multiplied by 1024,
            // e.g. 0x8004 gives 4096.
            module.Size = raw <= 0x8000 ? raw : uint64_t(raw & 0x7FFF) * 1024;
        } else {
            module.Frequency = 0;
            module.Size = 0;
        }
        memset(module.Name, 0, sizeof module.Name);
    }

    // A failed allocation or signal query keeps the names empty and the count from the bitmaps;
    // the call still returns IPMI_OK.
    std::unique_ptr<IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL[]> signals(
        new (std::nothrow) IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL[kMaxSignals]);
    uint16_t signalCount = kMaxSignals;
    if (signals && SillaGetComponentStatusSignals(&signalCount, signals.get()) == IPMI_OK) {
        int highest = -1;
        for (unsigned i = 0; i < signalCount; ++i) {
            const uint8_t* s = signals[i].Bytes;
            // Only memory-device signals are used, and their byte 1, below 0x80, is taken as the
            // module index.
            if (s[0] != kMemoryDevice || s[1] >= 0x80) {
                continue;
            }
            memcpy(modules[s[1]].Name, s + 6, 16);
            modules[s[1]].Name[16] = 0;
            highest = std::max<int>(highest, s[1]);
        }
        // One past the highest module named by a signal, which can be more or fewer than the
        // bitmaps gave.
        if (highest >= 0) {
            *count = uint16_t(highest + 1);
        }
    }
    return IPMI_OK;
}

// data must hold 512 bytes: the first 256 come from the three-byte request form, the next 256 from
// the six-byte form starting with 0x81, 16 bytes per request.
uint16_t CIPMI_COMM::VardenGetMemorySPDData(uint16_t module, uint8_t* data)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!data) {
        return IPMI_ERR_NO_MEMORY;
    }
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned offset = 0; offset < 256; offset += 16) {
            dprintf("GetMemorySPDData(%u,%u)\n", module, half * 256 + offset);
            uint8_t response[19] = {};
            uint16_t got = 0;
            uint16_t ret;
            if (half == 0) {
                const uint8_t params[] = {uint8_t(module), uint8_t(offset), 0x10};
                ret = OemRequest(IPMI_NETFN_OEM, kMemoryCmd, 0x31, params, sizeof params, sizeof response, response, &got);
            } else {
                const uint8_t params[] = {0x81, uint8_t(module), uint8_t(offset), 0x01, 0x10, 0x00};
                ret = OemRequest(IPMI_NETFN_OEM, kMemoryCmd, 0x31, params, sizeof params, sizeof response, response, &got);
            }
            if (ret != IPMI_OK) {
                // A failure in the second half still returns IPMI_OK; only the pieces read so far
                // are written.
                return half == 0 ? ret : uint16_t(IPMI_OK);
            }
            if (got < 19) {
                return IPMI_ERR_SHORT_RESPONSE;
            }
            memcpy(data + half * 256 + offset, response + 3, 16);
        }
    }
    return IPMI_OK;
}

// ---- service channels ----

uint16_t CIPMI_COMM::VardenTestCLI(const char* command, uint16_t size, char* output)
{
    // size 0 is refused because the output always needs room for its terminator.
    if (!command || !output || size == 0) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("VardenTestCLI(%s)\n", command);
    const size_t commandLength = strlen(command);
    if (commandLength > 0xFFFF - 10) {
        return IPMI_ERR_NO_MEMORY;
    }
    // Large enough for the nine header bytes plus the command and its terminator, and for a full
    // answer piece, since ExecuteCommand answers into the same buffer.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<size_t>(commandLength + 10, kCliPiece)]);
    if (!buffer) {
        return IPMI_ERR_NO_MEMORY;
    }
    memset(output, 0, size);
    size_t used = 0;
    uint8_t piece = 0;
    uint16_t ret = IPMI_OK;
    bool cut = false;
    unsigned pieces = 0;
    do {
        if (++pieces > kMaxCliPieces) {
            cut = true;  // the BMC never said it was done: the output is incomplete
            break;
        }
        uint8_t* b = buffer.get();
        // Byte 8 names the piece asked for; only piece 0 also carries the command.
        const uint8_t head[] = {0x80, 0x28, 0x00, 0x2E, 0x01, 0x00, 0x10, 0x00, piece};
        memcpy(b, head, sizeof head);
        uint16_t reqLength = sizeof head;
        if (piece == 0) {
            memcpy(b + reqLength, command, commandLength + 1);
            reqLength = uint16_t(reqLength + commandLength + 1);
        }
        uint16_t got = kCliPiece;
        ret = ExecuteCommand(IPMI_NETFN_OEM, kOemCmd, reqLength, &got, b);
        if (ret != IPMI_OK) {
            break;
        }
        if (got <= 6) {
            ret = IPMI_ERR_SHORT_RESPONSE;
            break;
        }
        // Text starts at byte 6 and the answer's last byte is not copied: got 23 yields 16 bytes.
        size_t length = got - 7u;
        // Output past size - 1 is dropped and marked cut, yet the loop still reads the remaining
        // pieces; e.g. size 10 with 5 used and a 16-byte piece keeps 4.
        if (used + length > size - 1u) {
            length = size - 1u - used;
            cut = true;
        }
        memcpy(output + used, b + 6, length);
        used += length;
        output[used] = 0;
        dprintf("\"%.*s\"\n", int(got - 7), reinterpret_cast<const char*>(b + 6));
        // Byte 5 names the next piece, and 0 ends the output.
        piece = b[5];
    } while (piece != 0);
    // A cut output stays reported as cut, also when the pieces after it were empty.
    if (ret == IPMI_OK && cut) {
        ret = IPMI_ERR_BUFFER_FULL;
    }
    dprintf("%s\n", output);
    return ret;
}

// Reads chunks of up to 16 bytes, each at the address advanced by what the previous answer held;
// 40 bytes take 16, 16 and 8 when answers are full. No system id is checked.
uint16_t CIPMI_COMM::VardenReadFromMemory(uint32_t address, uint16_t length, uint8_t* data)
{
    if (!data && length) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("VardenReadFromMemory(Address=0x%08lX, %u)\n", static_cast<unsigned long>(address), length);
    uint16_t done = 0;
    while (done < length) {
        const uint8_t count = uint8_t(std::min(16, length - done));
        const uint8_t params[] = {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(address >> 24),
                                  count};
        uint8_t response[19] = {};
        uint16_t got = 0;
        const uint16_t ret =
            OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x00, params, sizeof params, uint16_t(count + 3), response, &got);
        if (ret != IPMI_OK) {
            return ret;
        }
        // At least one data byte is required, so each pass makes progress and the loop ends.
        if (got < 4) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        const uint16_t n = uint16_t(std::min<unsigned>(got - 3u, length - done));
        memcpy(data + done, response + 3, n);
        done = uint16_t(done + n);
        address += n;
    }
    dumphex(data, length);
    return IPMI_OK;
}

// mode 1 resets non-volatile and config-space values, mode 2 sets factory settings, any other mode
// only restarts the BMC. It then waits 5 s, warm-resets, waits 30 s and polls once a second up to
// kResetAttempts times.
uint16_t CIPMI_COMM::VardenResetToDefault(uint16_t mode)
{
    uint16_t ret;
    if (mode == 1) {
        if ((ret = VardenResetNonVolatileConfig()) != IPMI_OK || (ret = VardenResetConfigSpace()) != IPMI_OK) {
            return ret;
        }
    } else if (mode == 2) {
        if ((ret = VardenSetFactorySettings()) != IPMI_OK) {
            return ret;
        }
    }
    IpmiSleepMs(5000);
    WarmReset();
    IpmiSleepMs(30000);
    constexpr uint16_t kTextSize = 3000;
    std::unique_ptr<char[]> text(new (std::nothrow) char[kTextSize]);
    if (!text) {
        return kResetTimedOut;
    }
    for (unsigned attempt = 0; attempt < kResetAttempts; ++attempt) {
        IpmiSleepMs(1000);
        IPMI_DEVICE_ID identity;
        ret = GetDeviceID(Transport.BmcAddress(), &identity);
        if (ret != IPMI_OK) {
            continue;
        }
        // Other systems are done once GetDeviceID answers; 15 and 16 must also list QMV_WebServer
        // in the "stat m" command-line output.
        if (!IsSysId(15, 16, 0)) {
            return ret;
        }
        ret = VardenTestCLI("stat m", kTextSize, text.get());
        // A cut output still counts when the name appears in what was kept.
        if ((ret == IPMI_OK || ret == IPMI_ERR_BUFFER_FULL) && strstr(text.get(), "QMV_WebServer")) {
            return ret;
        }
    }
    // The BMC did not come back as it should within the attempts: not a success.
    return kResetTimedOut;
}
