// The INI run's settings steps: saving and restoring the LAN configuration, the LAN, user,
// boot selector, configuration space and service LED settings, and the BMC's own network,
// web, mail and directory settings.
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

namespace ini_steps {

// ---- LAN, user, boot and LED settings ----

const char* const kLanFile = "lan_cfg.dat";
// These four bytes open every LAN save file; RestoreLanConfig answers 71 to a file shorter than
// them or starting with anything else.
const char kLanMagic[4] = {'L', 'C', '0', '0'};
// Number of SaveLANConfig slots scanned; a slot holding INI_UNSET is skipped, so only the given
// slots become records.
constexpr unsigned kLanSlots = 40;
// Most data bytes saved for one parameter; the reply buffer is this size and a longer reported
// length is cut to it.
constexpr uint16_t kLanRoom = 20;
// Largest record length the restore accepts, well below the 65535 that the record's 16-bit length
// field could carry.
constexpr unsigned kRecordRoom = 12288;
// Cap on the restore file's size (1 MiB); a larger file is refused before any record is parsed.
constexpr long kLanFileMost = 1L << 20;

// Writes the low `bytes` bytes of value, least significant first; e.g. 0x12345678 with 4 gives 78
// 56 34 12.
void PutLe(uint8_t* to, unsigned long value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i) {
        to[i] = uint8_t(value >> (8 * i));
    }
}

// Each record is a 4-byte head, a 2-byte data length and the data, both numbers little-endian. The
// first three bytes of the head select channel, parameter and the third GetLANConfigParm argument;
// the top byte is only stored. A write failure gives 70 and a refused read 72. On any early return
// the ReplacingFile is destroyed uncommitted, so an earlier lan_cfg.dat stays as it was.
StepCode SaveLanConfig(Run& run)
{
    CIPMI_COMM& comm = run.comm;
    Display("SaveLANConfig");
    ReplacingFile file(kLanFile);
    if (!file.IsOpen() || !file.Write(kLanMagic, sizeof kLanMagic)) {
        return 70;
    }
    for (unsigned i = 0; i < kLanSlots; ++i) {
        const long slot = run.ini.SaveLANConfig[i];
        if (slot == INI_UNSET) {
            continue;
        }
        // Keeps only the 32 bits the record head can hold, dropping any sign extension of a 64-bit
        // long.
        const unsigned long v = static_cast<unsigned long>(slot) & 0xFFFFFFFFUL;
        Display("SaveLANConfig: BBSSPPCC=0x%08lX", v);
        uint8_t record[6 + kLanRoom];
        // In: the room after the 6-byte head; out: the number of bytes the BMC returned.
        uint16_t length = kLanRoom;
        if (comm.GetLANConfigParm(uint16_t(v & 0xFF), uint16_t(v >> 8 & 0xFF), uint16_t(v >> 16 & 0xFF), &length,
                                  record + 6) != IPMI_OK) {
            return 72;
        }
        // If the reported length is larger than the buffer, only the first 20 bytes are kept, so a
        // record never exceeds 26 bytes.
        length = std::min(length, kLanRoom);
        PutLe(record, v, 4);
        PutLe(record + 4, length, 2);
        if (!file.Write(record, 6u + length)) {
            return 70;
        }
        HandleResult();
    }
    Display("SaveLANConfig");
    // The temporary file replaces lan_cfg.dat only here, after every record is written; a failed
    // commit also returns 70.
    return file.Commit() ? 0 : 70;
}

struct LanRecord {
    unsigned long head;  // 0xBBSSPPCC
    size_t offset, length;
};

// Reads the whole file into memory, parses and bounds-checks every record, and only then writes
// the parameters in file order. A half-broken file therefore changes nothing on the BMC. Codes: 70
// for open or read errors, 71 for a bad magic, and 72 for an oversize file, a malformed record or
// a refused write.
StepCode RestoreLanConfig(Run& run)
{
    Display("RestoreLANConfig");
    FILE* in = fopen(kLanFile, "rb");
    if (!in) {
        return 70;
    }
    std::string data;
    char piece[4096];
    size_t got;
    // Reading stops once more than kLanFileMost bytes are held, so an oversize file is detected
    // without reading all of it.
    while ((got = fread(piece, 1, sizeof piece, in)) > 0 && long(data.size()) <= kLanFileMost) {
        data.append(piece, got);
    }
    const bool readError = ferror(in) != 0;
    fclose(in);
    if (readError) {
        return 70;
    }
    if (data.size() < sizeof kLanMagic || memcmp(data.data(), kLanMagic, sizeof kLanMagic) != 0) {
        return 71;
    }
    if (long(data.size()) > kLanFileMost) {
        DisplayAppend(": file larger than %ld bytes", kLanFileMost);
        return 72;
    }
    // The whole file is checked before the first parameter is written.
    std::vector<LanRecord> records;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // A file of only the magic yields no records and returns 0 without any write.
    for (size_t at = sizeof kLanMagic; at < data.size();) {
        if (data.size() - at < 6) {
            DisplayAppend(": record at offset %u cut short", unsigned(at));
            return 72;
        }
        LanRecord r;
        // The top byte is widened to uint32_t before the 24-bit shift; an int shift of a byte of
        // 0x80 or more would overflow.
        r.head = static_cast<unsigned long>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                            uint32_t(bytes[at + 3]) << 24);
        r.length = size_t(bytes[at + 4] | bytes[at + 5] << 8);
        r.offset = at + 6;
        // The remaining-size test is written as a subtraction so offset plus length cannot
        // overflow; offset never passes data.size() because six bytes were checked above.
        if (r.length > kRecordRoom || r.length > data.size() - r.offset) {
            DisplayAppend(": record at offset %u %s", unsigned(at), r.length > kRecordRoom ? "too long" : "cut short");
            return 72;
        }
        records.push_back(r);
        // The next record begins right after this one's data; ending exactly at the file end
        // closes the loop.
        at = r.offset + r.length;
    }
    for (const LanRecord& r : records) {
        Display("RestoreConfig: BBSSPPCC=0x%08lX", r.head);
        // Only the head's channel and parameter bytes are passed on; the saved third and top bytes
        // do not reach SetLANConfigParm.
        if (run.comm.SetLANConfigParm(uint16_t(r.head & 0xFF), uint16_t(r.head >> 8 & 0xFF), uint16_t(r.length),
                                      bytes + r.offset) != IPMI_OK) {
            return 72;
        }
        HandleResult();
    }
    return 0;
}

// ChooseLanChannel's answer when no LAN channel fits; every step that needs the channel then
// returns 74.
constexpr uint16_t kNoLanChannel = 0xFFFF;

// One value of the LAN channel's settings.
StepCode SetLanParameter(Run& run, uint16_t parameter, uint16_t length, const uint8_t* data, StepCode code)
{
    // Returns the caller's failure code when the BMC refuses the write, otherwise 0.
    return run.comm.SetLANConfigParm(run.lanChannel, parameter, length, data) == IPMI_OK ? 0 : code;
}

// An address setting: checked, then written.
StepCode LanAddress(Run& run, const char* name, const char* text, uint16_t parameter)
{
    Display("%s=%s", name, text);
    if (run.lanChannel == kNoLanChannel) {
        return 74;
    }
    uint8_t address[4];
    if (ScanIP(text, address) != 0) {
        return 75;
    }
    return SetLanParameter(run, parameter, 4, address, 76);
}

// One "%hi" number and nothing else.
bool ScanShort(const char* text, short* value)
{
    // The trailing %c catches leftovers: "12" scans one item and passes, "12x" scans two and
    // fails. %hi also takes 0x hex and leading-zero octal.
    char rest;
    return sscanf(text, "%hi%c", value, &rest) == 1;
}

// Writes each given LAN keyword in a fixed order and stops at the first failure, returning its
// code. A missing LAN channel only fails (74) when a keyword that needs it is given.
// CommunityString is written without that check.
StepCode LanSettings(Run& run)
{
    INI& ini = run.ini;
    const bool noLan = run.lanChannel == kNoLanChannel;
    if (ini.IPAddressSource[0]) {
        Display("IPAddressSource=%s", ini.IPAddressSource[0]);
        if (noLan) {
            return 74;
        }
        const uint8_t source = uint8_t(GetEnum(ini.IPAddressSource[0], 4, "Static", 1, "DHCP", 2, "BIOS/System", 3,
                                               "BMCSpecific", 4));
        if (StepCode code = SetLanParameter(run, 4, 1, &source, 76)) {
            return code;
        }
        HandleResult();
    }
    // Parameter numbers 3, 6 and 12 for address, mask and gateway; the lambdas read each keyword's
    // first text slot, and an absent slot is skipped.
    const struct {
        const char* name;
        char* (*text)(INI&);
        uint16_t parameter;
    } addresses[] = {{"IPAddress", [](INI& r) { return r.IPAddress[0]; }, 3},
                     {"SubnetMask", [](INI& r) { return r.SubnetMask[0]; }, 6},
                     {"DefaultGatewayAddress", [](INI& r) { return r.DefaultGatewayAddress[0]; }, 12}};
    for (const auto& a : addresses) {
        if (const char* text = a.text(ini)) {
            if (StepCode code = LanAddress(run, a.name, text, a.parameter)) {
                return code;
            }
            HandleResult();
        }
    }
    if (const char* text = ini.DefaultGatewayMACAddress[0]) {
        Display("DefaultGatewayMACAddress=%s", text);
        if (noLan) {
            return 74;
        }
        unsigned short v[6];
        // Fewer than six hex fields gives 78; each field is cut to its low byte, so "1FF" would be
        // sent as FF.
        if (sscanf(text, "%hX:%hX:%hX:%hX:%hX:%hX", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 6) {
            return 78;
        }
        uint8_t mac[6];
        for (int k = 0; k < 6; ++k) {
            mac[k] = uint8_t(v[k]);
        }
        if (StepCode code = SetLanParameter(run, 13, 6, mac, 79)) {
            return code;
        }
        HandleResult();
    }
    // All three parts must be given. Example: "Enable,5,1" gives word 0x8005, sent as 05 80 to
    // parameter 20, and priority byte 01 to parameter 21.
    if (ini.VLAN[0] && ini.VLAN[1] && ini.VLAN[2]) {
        Display("VLAN=%s,%s,%s", ini.VLAN[0], ini.VLAN[1], ini.VLAN[2]);
        if (noLan) {
            return 74;
        }
        const int enable = EnableDisable(ini.VLAN[0]);
        short id = 0, priority = 0;
        // EnableDisable gives -1 for a word it does not know (the tests show "on"), which fails
        // here with 80.
        if (enable == -1 || !ScanShort(ini.VLAN[1], &id) || !ScanShort(ini.VLAN[2], &priority)) {
            return 80;
        }
        const uint16_t word = uint16_t(uint16_t(id) | (enable ? 0x8000 : 0));
        const uint8_t vlan[2] = {uint8_t(word), uint8_t(word >> 8)};
        const uint8_t level = uint8_t(priority);
        if (StepCode code = SetLanParameter(run, 20, 2, vlan, 81)) {
            return code;
        }
        if (StepCode code = SetLanParameter(run, 21, 1, &level, 81)) {
            return code;
        }
        HandleResult();
    }
    if (const char* text = ini.CommunityString[0]) {
        Display("CommunityString=\"%s\"", text);
        // Zero-filled, so a short text is padded to 18 bytes; a text of 18 or more is cut to 18
        // with no terminator.
        uint8_t community[18] = {};
        memcpy(community, text, std::min(strlen(text), sizeof community));
        if (StepCode code = SetLanParameter(run, 16, sizeof community, community, 81)) {
            return code;
        }
        HandleResult();
    }
    return 0;
}

// Users 2 through 16 use slots 0 to 14; UserName.2 fills slot 0, as the keyword tests show.
constexpr unsigned kFirstUser = 2, kLastUser = 16;

StepCode Users(Run& run)
{
    INI& ini = run.ini;
    CIPMI_COMM& comm = run.comm;
    for (unsigned u = kFirstUser; u <= kLastUser; ++u) {
        const unsigned slot = u - kFirstUser;
        const char* name = ini.UserName[slot];
        const char* password = ini.UserPassword[slot];
        // Name and password are only written together; either one alone is ignored.
        if (name && password) {
            Display("UserName/Password.%u: \"%s\"/\"%s\"", u, name, password);
            if (comm.SetUserConfiguration(uint16_t(u), name, password, 1) != IPMI_OK) {
                return 77;
            }
            HandleResult();
        }
        const char* flags = ini.UserFlags[slot];
        if (!flags) {
            continue;
        }
        Display("UserFlags.%u=%s", u, flags);
        if (run.lanChannel == kNoLanChannel) {
            return 74;
        }
        // The current access is read first so fields the flags leave alone are written back
        // unchanged.
        IPMI_USER_ACCESS access{};
        if (comm.GetUserAccess(uint16_t(u), run.lanChannel, &access) != IPMI_OK) {
            return 78;
        }
        // No privilege word keeps the limit read: writing FFh would lock the user out.
        const int privilege = GetEnum(flags, 6, "Callback", 1, "User", 2, "Operator", 3, "Administrator", 4, "OEM", 5,
                                      "NoAccess", 0x0F);
        // E.g. "Operator,NoLinkAuth" sets the limit to 3 and clears LinkAuthentication, leaving
        // the other two switches as read.
        if (privilege >= 0) {
            access.PrivilegeLevelLimit = uint16_t(privilege);
        }
        const struct {
            const char* on;
            const char* off;
            uint16_t* field;
        } switches[] = {{"IPMIMess", "NoIPMIMess", &access.IpmiMessaging},
                        {"LinkAuth", "NoLinkAuth", &access.LinkAuthentication},
                        {"CallBack", "CallIn", &access.CallbackOnly}};
        // Matching is by substring, and "NoIPMIMess" also contains "IPMIMess": the on-word sets
        // the field first, then the off-word clears it. The off test must stay second for the "No"
        // words to work.
        for (const auto& s : switches) {
            if (strstr(flags, s.on)) {
                *s.field = 1;
            }
            if (strstr(flags, s.off)) {
                *s.field = 0;
            }
        }
        if (comm.SetUserAccess(uint16_t(u), run.lanChannel, &access) != IPMI_OK) {
            return 77;
        }
        HandleResult();
    }
    return 0;
}

// Example: "Hard-drive,Persistent_EFI" gives device 0x08 and mode 0xE0. It then writes 0x08 to
// boot option 3, followed by E0 08 00 00 00 to option 5. Either write failing gives 81.
StepCode BootSelector(Run& run)
{
    char* const* texts = run.ini.SetBootSelector;
    Display("SetBootSelector=%s,%s", texts[0], texts[1]);
    const int device =
        GetEnum(texts[0], 5, "PXE/iSCSI", 0x04, "Hard-drive", 0x08, "CDROM/DVD", 0x14, "Floppy", 0x3C, "BIOSSetup", 0x18);
    const int mode = GetEnum(texts[1], 4, "Persistent_Legacy", 0xC0, "Persistent_EFI", 0xE0, "NextBootOnly_Legacy",
                             0x80, "NextBootOnly_EFI", 0xA0);
    // Both words are checked before the boot flags are touched.
    if (device < 0 || mode < 0) {
        return 81;
    }
    const uint8_t clearing = 0x08;
    const uint8_t flags[5] = {uint8_t(mode), uint8_t(device), 0, 0, 0};
    if (run.comm.SetSystemBootOptions(3, 1, &clearing) != IPMI_OK ||
        run.comm.SetSystemBootOptions(5, sizeof flags, flags) != IPMI_OK) {
        return 81;
    }
    HandleResult();
    return 0;
}

StepCode ConfigSpaceText(Run& run)
{
    char* const* texts = run.ini.WriteConfigSpace;
    Display("WriteConfigSpace=%s,%s,%s", texts[0], texts[1], texts[2]);
    short valueId = 0, object = 0;
    // Both numbers must scan as a single %hi each, or the step returns 78 without writing.
    if (!ScanShort(texts[0], &valueId) || !ScanShort(texts[1], &object)) {
        return 78;
    }
    // The text goes out with its terminating zero, hence strlen + 1.
    if (run.comm.SillaWriteConfigSpace(uint16_t(valueId), uint16_t(object), uint16_t(strlen(texts[2]) + 1),
                                       reinterpret_cast<const uint8_t*>(texts[2])) != IPMI_OK) {
        return 78;
    }
    HandleResult();
    return 0;
}

StepCode ServiceLed(Run& run)
{
    const long value = run.ini.SetServiceLED[0];
    Display("SetServiceLED=%ld", value);
    // Only platforms with SysId 6 to 16 get the write; on any other the step shows the value and
    // returns 0. The low 16 bits are passed as both arguments.
    if (run.comm.SysId >= 6 && run.comm.SysId <= 16 &&
        run.comm.SillaSetLEDStatus(uint16_t(value & 0xFFFF), uint16_t(value & 0xFFFF)) != IPMI_OK) {
        return 51;
    }
    HandleResult();
    return 0;
}

// ---- The BMC's own network, web, mail and directory settings ----

struct Word {
    const char* word;
    int value;
};

// The value of the first listed word that occurs in the text, else -1.
int FirstWord(const char* text, const Word* words, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (strstr(text, words[i].word)) {
            return words[i].value;
        }
    }
    return -1;
}

// Picks how WriteSetting encodes a value and whether it writes config space itself or hands off
// (Reset, Rights, ServiceLan).
enum class Form { Byte, Word, Switch, List, Text, Address, Rights, ServiceLan, Reset };

struct WordList {
    const Word* words;
    unsigned count;
};

// Defines the word array and a WordList holding it with its element count.
#define WORD_LIST(name, ...)                            \
    constexpr Word name##Words[] = {__VA_ARGS__};       \
    constexpr WordList name = {name##Words, sizeof name##Words / sizeof name##Words[0]};

// "Disable" maps to 99, the kServiceLanOff value that ServiceLan tests for.
WORD_LIST(kServiceLanWords, {"Disable", 99}, {"Service", 0}, {"Shared1", 1}, {"Shared2", 2}, {"Shared3", 3},
          {"Shared4", 4}, {"Shared", 1})
WORD_LIST(kShellWords, {"CLP", 0}, {"Remote", 2}, {"IPMIBasic", 3}, {"IPMITerminal", 4})
WORD_LIST(kMailFormatWords, {"Standard", 0}, {"Quorel", 1}, {"Halvex", 2}, {"FixedSubject", 3})
WORD_LIST(kMailServerWords, {"Auto", 0}, {"Primary", 1}, {"Secondary", 2})
WORD_LIST(kAuthTypeWords, {"None", 0}, {"SMTP", 1})
WORD_LIST(kLanSpeedWords, {"Auto", 0}, {"100MbFullDuplex", 1}, {"100MbHalfDuplex", 2}, {"10MbFullDuplex", 3},
          {"10MbHalfDuplex", 4}, {"1Gb", 5})

constexpr Word kRightsValues[] = {{"ConfigureUserAccount", 0x1453},
                                  {"ConfigureTorqSettings", 0x145D},
                                  {"VideoRedirectionEnabled", 0x145E},
                                  {"RemoteStorageEnabled", 0x145F}};

// One setting: its keyword (a template for numbered ones), how it is written, where, and
// its failure code. The slot accessors give the keyword's slots; a numbered keyword's
// slot n - first is that of number n.
struct Setting {
    // For a numbered block this is a printf format with one %u, filled with the number.
    const char* name;
    Form form;
    uint16_t valueId;
    uint16_t code;
    // Exactly one of numbers and texts is set; it returns the keyword's slot array, and
    // NetworkSettings judges "given" by whichever is set.
    long* (*numbers)(INI&);
    char** (*texts)(INI&);
    // Word table for List and ServiceLan forms; null for the others.
    const WordList* words;
    uint16_t object;  // plain keywords
};

// NUMBER and TEXT use the keyword itself as both name and slot array; TEXT_AT fixes the object
// index; LIST adds a word table; FAMILY takes a separate name format.
#define NUMBER(key, form, id, code) {#key, Form::form, id, code, [](INI& r) { return r.key; }, nullptr, nullptr, 0}
#define TEXT(key, form, id, code) {#key, Form::form, id, code, nullptr, [](INI& r) { return r.key; }, nullptr, 0}
#define TEXT_AT(key, form, id, object) {#key, Form::form, id, 71, nullptr, [](INI& r) { return r.key; }, nullptr, object}
#define LIST(key, id, list) {#key, Form::List, id, 71, nullptr, [](INI& r) { return r.key; }, &list, 0}
#define FAMILY(key, format, form, id, list) \
    {format, Form::form, id, 71, nullptr, [](INI& r) { return r.key; }, list, 0}

// A block of settings: plain (first = last = 0), or repeated for the numbers first to last
// with the object index number - 1.
struct SettingBlock {
    // Setting entries in write order, with their count from BLOCK.
    const Setting* settings;
    unsigned count;
    unsigned first, last;
};

// Written in this order, before the other blocks.
const Setting kNetworkSettings[] = {
    {"VdServiceLAN", Form::ServiceLan, 0x1966, 71, nullptr, [](INI& r) { return r.VdServiceLAN; },
     &kServiceLanWords, 0},
    NUMBER(VdHTTPPort, Word, 0x1420, 70),
    NUMBER(VdHTTPSPort, Word, 0x1421, 70),
    NUMBER(VdTelnetPort, Word, 0x1422, 70),
    NUMBER(VdSSHPort, Word, 0x1423, 70),
    TEXT(VdForceHTTPS, Switch, 0x1425, 71),
    TEXT(VdTelnetEnable, Switch, 0x1426, 71),
    NUMBER(VdTelnetDropTime, Word, 0x1222, 71),
    TEXT(VdRegisterDHCPInDNS, Switch, 0x144A, 71),
    TEXT(VdUseTorqNameInsteadOfHostName, Switch, 0x1431, 71),
    TEXT(VdAddSerialNumber, Switch, 0x1433, 71),
    TEXT(VdAddExtension, Switch, 0x1434, 71),
    TEXT(VdTorqName, Text, 0x1430, 71),
    TEXT(VdExtension, Text, 0x1432, 71),
    TEXT(VdDNSEnabled, Switch, 0x144B, 71),
    TEXT(VdObtainDNSConfigFromDHCP, Switch, 0x144C, 71),
    TEXT(VdDNSDomain, Text, 0x144D, 71),
};
// Numbers 1 to 5: VdDNSServer1 uses slot 0 and object 0; VdDNSServer5 uses slot 4 and object 4.
const Setting kDnsServers[] = {FAMILY(VdDNSServer, "VdDNSServer%u", Address, 0x144F, nullptr)};
const Setting kUserSettings[] = {
    FAMILY(VdUserShell, "VdUserShell.%u", List, 0x1459, &kShellWords),
    FAMILY(VdEmailEnabled, "VdEmailEnabled.%u", Switch, 0x145A, nullptr),
    FAMILY(VdMailFormat, "VdMailFormat.%u", List, 0x1288, &kMailFormatWords),
    FAMILY(VdPreferedMailServer, "VdPreferedMailServer.%u", List, 0x145C, &kMailServerWords),
    FAMILY(VdUserDescription, "VdUserDescription.%u", Text, 0x1455, nullptr),
    FAMILY(VdUserMailAddress, "VdUserMailAddress.%u", Text, 0x1458, nullptr),
    FAMILY(VdUserRights, "VdUserRights.%u", Rights, 0, nullptr),
};
const Setting kMailSettings[] = {
    TEXT(VdEmailAlerting, Switch, 0x14F3, 71),
    NUMBER(VdSMTPRetries, Byte, 0x128A, 71),
    NUMBER(VdSMTPRetryDelay, Word, 0x128B, 71),
    NUMBER(VdSMTPResponseTimout, Word, 0x128D, 71),
};
const Setting kSmtpServers[] = {
    FAMILY(VdSMTPServer, "VdSMTPServer%u", Text, 0x1282, nullptr),
    {"VdSMTPPort%u", Form::Word, 0x1424, 71, [](INI& r) { return r.VdSMTPPort; }, nullptr, nullptr, 0},
    FAMILY(VdAuthType, "VdAuthType%u", List, 0x1270, &kAuthTypeWords),
    FAMILY(VdAuthUserName, "VdAuthUserName%u", Text, 0x1272, nullptr),
    FAMILY(VdAuthPassword, "VdAuthPassword%u", Text, 0x1273, nullptr),
};
const Setting kMailTexts[] = {
    TEXT(VdEmailSubject, Text, 0x1284, 71),
    TEXT(VdEmailMessage, Text, 0x1285, 71),
};
const Setting kSnmpDestinations[] = {FAMILY(VdSNMPDestination, "VdSNMPDestination%u", Text, 0x1413, nullptr)};
// VdResetToDefault comes second, so the settings after it are written after the reset request.
const Setting kDirectorySettings[] = {
    LIST(VdLANSpeed, 0x1965, kLanSpeedWords),
    NUMBER(VdResetToDefault, Reset, 0, 95),
    TEXT(LDAPEnable, Switch, 0x1971, 71),
    TEXT(LDAPSSLEnable, Switch, 0x1972, 71),
    TEXT(DisableLocalLogin, Switch, 0x197B, 71),
    TEXT(AlwaysUseSSLLogin, Switch, 0x197C, 71),
    TEXT_AT(LDAPServer1, Text, 0x1976, 0),
    TEXT_AT(LDAPServer2, Text, 0x1976, 1),
    TEXT(LDAPDomainName, Text, 0x1977, 71),
    TEXT(LDAPDeptName, Text, 0x1978, 71),
    TEXT(LDAPGroupDNContext, Text, 0x1992, 71),
    TEXT(LDAPUserSearchContext, Text, 0x1993, 71),
    TEXT(LDAPUserLoginSearchFilter, Text, 0x1994, 71),
    TEXT(LDAPEnhancedUserLogin, Switch, 0x1995, 71),
};

#undef NUMBER
#undef TEXT
#undef TEXT_AT
#undef LIST
#undef FAMILY

#define BLOCK(settings, first, last) {settings, sizeof settings / sizeof settings[0], first, last}
const SettingBlock kSettingBlocks[] = {
    BLOCK(kNetworkSettings, 0, 0), BLOCK(kDnsServers, 1, 5),  BLOCK(kUserSettings, 2, 16),
    BLOCK(kMailSettings, 0, 0),    BLOCK(kSmtpServers, 1, 2), BLOCK(kMailTexts, 0, 0),
    BLOCK(kSnmpDestinations, 1, 7), BLOCK(kDirectorySettings, 0, 0),
};
#undef BLOCK

// Printed straight to stdout before the reset request, then flushed so it appears before the BMC
// is reset.
const char kResetLine[] = "       Reset to Default and Reboot Firmware ...";
constexpr uint8_t kServiceLanParameter = 207;
constexpr int kServiceLanOff = 99;

// Reads one byte of LAN parameter 207 on the LAN channel. It clears bit 0 for "Disable" and sets
// it for any other result, then writes the byte back. Unless disabling, it also writes the mode to
// config space at object 0. Every failure, including an empty reply, returns the setting's code.
StepCode ServiceLan(Run& run, const Setting& s, const char* text)
{
    CIPMI_COMM& comm = run.comm;
    const int mode = FirstWord(text, s.words->words, s.words->count);
    uint8_t state = 0;
    uint16_t length = 1;
    if (comm.GetLANConfigParm(run.lanChannel, kServiceLanParameter, 0, &length, &state) != IPMI_OK || length < 1) {
        return s.code;
    }
    state = uint8_t(mode == kServiceLanOff ? state & ~1u : state | 1u);
    if (comm.SetLANConfigParm(run.lanChannel, kServiceLanParameter, 1, &state) != IPMI_OK) {
        return s.code;
    }
    const uint8_t value = uint8_t(mode);
    if (mode != kServiceLanOff && comm.SillaWriteConfigSpace(s.valueId, 0, 1, &value) != IPMI_OK) {
        return s.code;
    }
    return 0;
}

// One given setting (a number, or a text): its text and its writes; the code of the first
// write that fails, or 0.
StepCode WriteSetting(Run& run, const Setting& s, const char* name, long number, const char* text, uint16_t object)
{
    CIPMI_COMM& comm = run.comm;
    // The low two bytes, least significant first; e.g. 8080 is 0x1F90 and goes out as 90 1F. Byte
    // form sends only the first.
    const unsigned long value = static_cast<unsigned long>(number);
    // Bytes 2 and 3 start at zero and are filled only by the Address form.
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8)};
    const uint8_t* data = bytes;
    uint16_t length = 1;
    switch (s.form) {
    case Form::Byte:
    case Form::Word:
        Display("%s=%lu", name, value);
        length = s.form == Form::Word ? 2 : 1;
        break;
    // No config space write: the number's low 16 bits go to the reset call instead.
    case Form::Reset:
        printf("%s\n", kResetLine);
        fflush(stdout);
        Display("%s=%lu", name, value);
        return comm.VardenResetToDefault(uint16_t(value & 0xFFFF)) == IPMI_OK ? 0 : s.code;
    case Form::Switch:
        Display("%s=%s", name, text);
        bytes[0] = uint8_t(EnableDisable(text));
        break;
    case Form::List:
        Display("%s=%s", name, text);
        bytes[0] = uint8_t(FirstWord(text, s.words->words, s.words->count));
        break;
    case Form::Text:
        Display("%s=\"%s\"", name, text);
        data = reinterpret_cast<const uint8_t*>(text);
        length = uint16_t(strlen(text) + 1);
        break;
    case Form::Address:
        Display("%s=%s", name, text);
        if (ScanIP(text, bytes) != 0) {
            return 75;
        }
        length = 4;
        break;
    // Each of the four rights is written separately, 1 if its word occurs in the text and 0
    // otherwise, to the user's object. The setting's own valueId is not used.
    case Form::Rights:
        Display("%s=%s", name, text);
        for (const Word& right : kRightsValues) {
            const uint8_t granted = strstr(text, right.word) ? 1 : 0;
            if (comm.SillaWriteConfigSpace(uint16_t(right.value), object, 1, &granted) != IPMI_OK) {
                return s.code;
            }
        }
        return 0;
    case Form::ServiceLan:
        Display("%s=%s", name, text);
        return ServiceLan(run, s, text);
    }
    // The shared write for Byte, Word, Switch, List, Text and Address.
    return comm.SillaWriteConfigSpace(s.valueId, object, length, data) == IPMI_OK ? 0 : s.code;
}

// Walks the blocks in table order. In a numbered block the outer loop is the number, so all of
// number 1's settings are written before number 2's. The first failing write ends the step with
// its code; unset slots are skipped.
StepCode NetworkSettings(Run& run)
{
    for (const SettingBlock& block : kSettingBlocks) {
        for (unsigned n = block.first; n <= block.last; ++n) {
            for (unsigned k = 0; k < block.count; ++k) {
                const Setting& s = block.settings[k];
                const unsigned slot = n - block.first;
                const long number = s.numbers ? s.numbers(run.ini)[slot] : INI_UNSET;
                const char* text = s.texts ? s.texts(run.ini)[slot] : nullptr;
                // A setting with number slots is judged only by its number, one with text slots
                // only by its text.
                if (s.numbers ? number == INI_UNSET : text == nullptr) {
                    continue;
                }
                char name[48];
                // A plain name has no %u, so the extra argument is ignored; "VdUserShell.%u" with
                // n = 3 gives "VdUserShell.3". Longer names are cut to 47 characters.
                snprintf(name, sizeof name, s.name, n);
                // Plain blocks run only n = 0 and use the entry's object (LDAPServer2 gives 1);
                // numbered blocks use n - 1.
                const uint16_t object = n ? uint16_t(n - 1) : s.object;
                if (StepCode code = WriteSetting(run, s, name, number, text, object)) {
                    return code;
                }
                HandleResult();
            }
        }
    }
    return 0;
}

}  // namespace ini_steps
