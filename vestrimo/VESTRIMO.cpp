// Program entry of the IPMI tool: the two global objects, the command line, the raw command
// operation, the operation dispatch and the exit status.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DEB.h"
#include "IPMICOMM.h"
#ifdef _WIN32
#include "IPMIInterface_win.h"  // the Windows build's transports
#else
#include "IPMIInterface.h"
#endif
#include "IPMI_APP.h"
#include "IPMI_INI.h"
#include "STRTRIM.h"
#include "VESTRIMO.h"

#ifdef _WIN32
#include "WBEM.h"
#endif

// Built in this order before main and destroyed in reverse after it: the command layer's
// destructor still talks through the open transport.
#ifdef _WIN32
// Windows: the WMI connection first, the LAN session between the selector and the command layer.
WBEM Wbem(L"\\\\.\\root\\wmi");
CIPMI_INTERFACE IpmiInterface;
LAN_SESSION LanSession;
#else
CIPMI_INTERFACE IpmiInterface;
#endif
CIPMI_COMM IpmiComm(IpmiInterface);

#ifdef VESTRIMO_NEWER_BUILD
const char sTitle[] = "IPMI (Intelligent Platform Management) Tool V2.17";
#else
const char sTitle[] = "IPMI (Intelligent Platform Management) Tool V2.16";
#endif

namespace {

// Items SplitExecList accepts; with the three leading items of EXECX= this still leaves 256
// request data bytes.
constexpr size_t kMaxExecItems = 259;
// Response capacity passed to ExecuteCommand; the values buffer behind the head items is at least
// this large (262 minus at most 3).
constexpr uint16_t kExecCapacity = 256;


// What a keyword stores besides (or instead of) the operation number.
enum class Value : uint8_t { None, Host, User, Password, Privilege, IniFile, ExecList, TftpFlash, Cli, Mem,
                             IniSection, BmcAddress, Usage };

struct Keyword {
    const char* text;    // compared as a prefix of its own length, without regard to case
    uint16_t operation;  // 0: sets no operation
    Value value;
};

// Tested in this order against every argument; later hits overwrite earlier ones.
constexpr Keyword kKeywords[] = {
    {"HOST=", 0, Value::Host},
    {"USR=", 0, Value::User},
    {"PWD=", 0, Value::Password},
    {"PRVL=", 0, Value::Privilege},
    {"SCD", 1, Value::None},
    {"SCDS", 2, Value::None},
    {"IDP", 4, Value::None},
    {"IDP0", 3, Value::None},
    {"IDP2", 5, Value::None},
    {"SENSORINFO", 6, Value::None},
    {"SEL", 7, Value::None},
    {"CLEARSEL", 8, Value::None},
    {"SDRR", 9, Value::None},
    {"INI", 10, Value::None},
    {"INI=", 10, Value::IniFile},
    {"EXEC=", 11, Value::ExecList},
    {"EXECX=", 12, Value::ExecList},
    {"TFTPFLASH=", 13, Value::TftpFlash},
    {"FANINFO", 14, Value::None},
    {"MEMINFO", 15, Value::None},
    {"MEMINFOX", 16, Value::None},
    {"CSSINFO", 17, Value::None},
    {"CHANNELINFO", 18, Value::None},
    {"USERINFO", 19, Value::None},
    {"CLI=", 20, Value::Cli},
    {"MEM=", 21, Value::Mem},
    {"BOOTWD", 22, Value::None},
    {nullptr, kOperationUsage, Value::Usage},  // any argument containing '?'
    {"INISECTION=", 0, Value::IniSection},
    {"BMC=", 0, Value::BmcAddress},
};

// Operations: result 0 from an operation whose result is not used.
typedef uint16_t (*Operation)(const Options& options);

// Only EXEC= selects operation 11 and it always sets execList along with it, so the list is never
// null here.
uint16_t RunExec(const Options& options)
{
    return Exec(0, options.execList);
}

uint16_t RunExecX(const Options& options)
{
    return Exec(1, options.execList);
}

uint16_t RunSel(const Options&)
{
    Sel();
    return 0;
}

// The casts fit ExecuteIniFile's char* parameters; iniSection stays null unless INISECTION= was
// given, and iniFile is vestrimo.ini unless INI= named another.
uint16_t RunIni(const Options& options)
{
    return ExecuteIniFile(const_cast<char*>(options.iniFile), const_cast<char*>(options.iniSection));
}

uint16_t RunClearSel(const Options&)
{
    return ClearSel();
}

uint16_t RunIdp0(const Options&)
{
    IDP(0);
    return 0;
}

uint16_t RunIdp(const Options&)
{
    IDP(1);
    return 0;
}

uint16_t RunIdp2(const Options&)
{
    IDP(2);
    return 0;
}

uint16_t RunSensorInfo(const Options&)
{
    SensorInfo();
    return 0;
}

uint16_t RunFanInfo(const Options&)
{
    return FanInfo();
}

// The operation splits or changes its text in place: a copy of its own.
uint16_t RunTftpFlash(const Options& options)
{
    // tftpFlash starts as an empty string and TFTPFLASH= may leave it empty; the null test keeps
    // the std::string constructor off a null pointer.
    std::string text = options.tftpFlash ? options.tftpFlash : "";
    return TftpFlash(&text[0]);
}

uint16_t RunCli(const Options& options)
{
    // cliCommand is null unless CLI= was given, which is also the only way to select this
    // operation; an empty copy still yields a terminated buffer.
    std::string text = options.cliCommand ? options.cliCommand : "";
    return CLI(&text[0]);
}

uint16_t RunMem(const Options& options)
{
    // Only MEM= selects operation 21 and it always sets memAddress, possibly to an empty string.
    return MEM(options.memAddress);
}

uint16_t RunMemInfo(const Options&)
{
    return MemInfo(0);
}

uint16_t RunMemInfoX(const Options&)
{
    return MemInfo(1);
}

uint16_t RunCssInfo(const Options&)
{
    return CssInfo();
}

uint16_t RunChannelInfo(const Options&)
{
    return ChannelInfo();
}

uint16_t RunUserInfo(const Options&)
{
    return UserInfo();
}

// Device identity, platform, watchdog stop and SDR repository, nothing else.
uint16_t RunBootWd(const Options&)
{
    return IpmiComm.Startup();
}

uint16_t RunSdrr(const Options&)
{
    Sdrr();
    return 0;
}

uint16_t RunScd(const Options&)
{
    // SCD's result is narrowed to the 16-bit result word.
    return uint16_t(SCD(kProgramVersion, 0));
}

uint16_t RunScds(const Options&)
{
    return uint16_t(SCD(kProgramVersion, 1));
}

uint16_t RunUsage(const Options&)
{
    Usage();
    return 0;
}

struct OperationEntry {
    uint16_t number;
    Operation run;      // none: not part of this build
    // When false, RunOperation reports 0 whatever run returns, so such an operation cannot fail
    // the exit status.
    bool resultUsed;
};

// Numbers match the operations that kKeywords sets; RunOperation takes the first entry with the
// selected number.
constexpr OperationEntry kOperations[] = {
    {1, RunScd, true},      // SCD
    {2, RunScds, true},     // SCDS
    {3, RunIdp0, false},    // IDP0
    {4, RunIdp, false},     // IDP
    {5, RunIdp2, false},    // IDP2
    {6, RunSensorInfo, false}, // SENSORINFO
    {7, RunSel, false},     // SEL
    {8, RunClearSel, true}, // CLEARSEL
    {9, RunSdrr, false},    // SDRR
    {10, RunIni, true},     // INI
    {11, RunExec, true},    // EXEC=
    {12, RunExecX, true},   // EXECX=
    {13, RunTftpFlash, true}, // TFTPFLASH=
    {14, RunFanInfo, true}, // FANINFO
    {15, RunMemInfo, true}, // MEMINFO
    {16, RunMemInfoX, true},// MEMINFOX
    {17, RunCssInfo, true}, // CSSINFO
    {18, RunChannelInfo, true}, // CHANNELINFO
    {19, RunUserInfo, true},    // USERINFO
    {20, RunCli, true},     // CLI=
    {21, RunMem, true},     // MEM=
    {22, RunBootWd, false}, // BOOTWD
    {kOperationUsage, RunUsage, false},
};

// Returned for an entry without a function; ExitStatus passes it on as 255.
constexpr uint16_t kNotAvailable = 255;

// Linear search of kOperations; a number not listed runs nothing and yields 0, which the caller
// prints and exits with as success.
uint16_t RunOperation(const Options& options)
{
    for (const OperationEntry& entry : kOperations) {
        if (entry.number != options.operation) {
            continue;
        }
        if (!entry.run) {
            printf("Operation not available in this build\n");
            return kNotAvailable;
        }
        uint16_t result = entry.run(options);
        return entry.resultUsed ? result : 0;
    }
    return 0;
}

// "%hi": optional blanks and sign, then decimal, 0x-hexadecimal or 0-octal; the rest is ignored.
bool ReadShort(const char* text, long* value)
{
    // Base 0 lets strtol take 32, 0x20 or 040 alike; success means at least one character was
    // consumed, so "x" fails while "12abc" gives 12.
    char* end = nullptr;
    *value = strtol(text, &end, 0);
    return end != text;
}

// Every stored string points into the argument text, so Options stay valid only as long as the
// argv strings do.
void TakeArgument(const char* argument, Options* options)
{
    // Every entry is tried, so an argument matching several prefixes ends on the last: IDP2 hits
    // IDP (4) then IDP2 (5), MEMINFOX ends on 16, INI=a.ini sets 10 and the file, and INISECTION=x
    // also hits INI and so selects operation 10.
    for (const Keyword& keyword : kKeywords) {
        const char* rest;
        if (keyword.text) {
            const size_t n = strlen(keyword.text);
            // Prefix test over the keyword's own length: text after a keyword without '=' is
            // ignored, so SELX still selects SEL.
            if (vestrimo::strnicmp(argument, keyword.text, n) != 0) {
                continue;
            }
            rest = argument + n;
        } else {
            // The entry without text matches any argument containing '?' anywhere, so HOST=a?b
            // stores the host and also selects usage.
            if (!strchr(argument, '?')) {
                continue;
            }
            rest = argument;
        }
        // Entries with operation 0 only store a value and leave an earlier operation in place.
        if (keyword.operation) {
            options->operation = keyword.operation;
        }
        long number;
        switch (keyword.value) {
        case Value::Host: options->host = rest; break;
        case Value::User: options->user = rest; break;
        case Value::Password: options->password = rest; break;
        // Decimal only; non-numeric text gives 0 and the cast keeps the low byte, so 260 becomes
        // 4.
        case Value::Privilege: options->privilegeLevel = uint8_t(strtol(rest, nullptr, 10)); break;
        case Value::IniFile: options->iniFile = rest; break;
        case Value::ExecList: options->execList = const_cast<char*>(rest); break;
        case Value::TftpFlash: options->tftpFlash = rest; break;
        case Value::Cli: options->cliCommand = rest; break;
        case Value::Mem: options->memAddress = rest; break;
        case Value::IniSection: options->iniSection = rest; break;
        case Value::BmcAddress:
            // An unreadable address leaves BmcAddr as it was; the value goes straight to the
            // transport, not into Options.
            if (ReadShort(rest, &number)) {
                IpmiInterface.BmcAddr = uint16_t(number);
            }
            break;
        case Value::None:
        case Value::Usage:
            break;
        }
    }
}

}  // namespace

// Commas are overwritten with terminators, so the list must be writable; empty items are skipped
// and items beyond most are dropped without setting *bad. Example: "6,,1,x" stores 6 and 1, then x
// sets *bad and 2 is returned.
size_t SplitExecList(char* list, uint8_t* values, size_t most, bool* bad)
{
    size_t count = 0;
    *bad = false;
    // A null list is read as empty and returns 0.
    char* item = list ? list : const_cast<char*>("");
    while (*item) {
        char* comma = strchr(item, ',');
        if (comma) {
            *comma = '\0';
        }
        if (*item && count < most) {
            long value;
            if (!ReadShort(item, &value)) {
                *bad = true;
                return count;
            }
            // The cast keeps the low byte, so 0x1FF is stored as 0xFF.
            values[count++] = uint8_t(value);
        }
        if (!comma) {
            break;
        }
        item = comma + 1;
    }
    return count;
}

// EXEC=6,1 gives count 2, head 2, NetFnLUN 6, command 1 and no data, sent to
// IpmiInterface.BmcAddress(); EXECX=0x20,6,1 sends the same command to 0x20. Too few items or a
// bad item returns 255 without sending anything.
uint16_t Exec(int targetFirst, char* list)
{
    // Room for the items and for a full response over the request data.
    uint8_t values[kMaxExecItems + 3] = {};
    bool bad;
    const size_t count = SplitExecList(list, values, kMaxExecItems, &bad);
    const size_t head = targetFirst ? 3 : 2;
    if (bad || count < head) {
        return 255;
    }
    const uint16_t target = targetFirst ? values[0] : IpmiInterface.BmcAddress();
    const uint8_t netFnLun = values[head - 2];
    const uint8_t cmd = values[head - 1];

    // Deb is forced to 1 for this one command and restored afterwards, so later code sees the
    // caller's setting.
    const uint16_t savedDeb = Deb;
    Deb = 1;
    uint16_t length = kExecCapacity;
    // values + head is both the request data and the response buffer: length goes in as 256 and at
    // least 259 bytes lie behind that pointer.
    uint16_t ret = IpmiComm.ExecuteCommand(target, netFnLun, cmd, uint16_t(count - head), &length, values + head);
    printf("\n");
    Deb = savedDeb;
    // Any status other than IPMI_OK becomes 255; the detailed code is not passed on.
    return ret == IPMI_OK ? 0 : 255;
}

// Rows print in order; a row without text prints the default user from kDefaultUser, and
// emptyAfter adds a blank line.
void Usage()
{
    struct Row {
        const char* text;
        bool emptyAfter;
    };
    static const Row rows[] = {
        {"VESTRIMO(32/64)  [<LANAccess>]  <Operation>  [<Options>]", true},
        {"LANAccess: (Windows Versions only)", true},
        {" -HOST=<HostAddress>   Selects the BMC IP address or host name to connect with", false},
        {"                       (if missing, local BMC is accessed by WMI IPMI provider)", true},
        {" -USR=<Username>       Selects the username for the connection", false},
        {nullptr, true},  // the default user name
        {" -PWD=<Password>       Selects the password for the connection", false},
        {"                       (optional, default=kelpo)", true},
        {" -PRVL=<PrivilegeLevl> Selects the desired privilege level number", false},
        {"                       (optional, default=4)", true},
        {"Operation:", true},
        {" -SCD                  Writes BMC specific info to the text file vestrimo.scd", true},
        {" -SCDS                 As -SCD, but additionally adds sensor information", true},
        {" -IDP0 / -IDP1 / -IDP2 Writes the binary contents of all FRU IdProms to the", false},
        {"                       files IDPIeeii.BIN ee/ii=EntityID/Instance (both hex)", true},
        {" -SENSORINFO           Outputs information, status and current values of", false},
        {"                       all sensors", true},
        {" -SEL                  Outputs System Event Log (SEL) entries", true},
        {" -CLEARSEL             Clears System Event Log (SEL)", true},
        {" -SDRR                 Outputs the Sensor Data Record Repositiory (SDRR)", true},
        {" -INI[=<File>]         Starts unattended test execution controlled by the given", false},
        {"                       file or vestrimo.ini, if no <File> is given", true},
        {" -EXEC=<NetFnLUN>,<Cmd>,<Data1>,..,<Data256> Directly executes an IPMI command", true},
        {" -EXECX=<CtrlAddr>,<NetFnLUN>,<Cmd>,<Data1>,..,<Data32>", true},
        {" -TFTPFLASH=<UpdateServer>,<UpdateFile>,<FlashSelect>", true},
        {" -FANINFO              Outputs QMV-BMC specific fan information", true},
        {" -MEMINFO[X]           Outputs QMV-BMC specific memory module information", false},
        {"                       (MEMINFOX additionally outputs SPD information)", true},
        {" -CSSINFO              Outputs QMV-BMC specific component status signal infos", true},
        {" -CHANNELINFO          Outputs a list the BMC interface channels", true},
        {" -USERINFO             Outputs information of all BMC users", true},
        {" -CLI=<command>        Executes a QMV-BMC specific internal firmware command (use '_' as ' ')", true},
        {" -MEM=<Address>        Reads QMV-BMC internal memory at the given address", true},
        {"Options:", true},
        {" -INISECTION=<Section> Selects a specific [<Section>] in the above control file", false},
        {"                       (optional, default=none=pre-section-area)", true},
        {" -BMC=<Addr>           Select BMC Address (optional, default=autodetect)", true},
        {" -IMB                  Enforce use of IMB interface", true},
        {" -DEBUG                Allows detailed trace of IPMI interface communication", true},
    };
    for (const Row& row : rows) {
        if (row.text) {
            printf("%s\n", row.text);
        } else {
            printf("                       (optional, default=%s)\n", kDefaultUser);
        }
        if (row.emptyAfter) {
            printf("\n");
        }
    }
}

// IPMI_PASSWORD is read before the arguments, so PWD= on the command line overrides it, and either
// one overrides kDefaultPassword.
Options ParseArguments(int argc, char** argv)
{
    Options options;
    if (const char* fromEnvironment = getenv("IPMI_PASSWORD")) {
        options.password = fromEnvironment;
    }
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // Only one leading '-' or '/' is stripped; bare keywords work the same way.
        if (*argument == '-' || *argument == '/') {
            ++argument;
        }
        TakeArgument(argument, &options);
#ifdef _WIN32
        // IMB is not in kKeywords, so it is handled here; without _WIN32 it matches nothing and is
        // ignored.
        if (vestrimo::strnicmp(argument, "IMB", 3) == 0) {
            IpmiInterface.Type = IPMI_TRANSPORT_WIN_IMB;
        }
#endif
    }
    return options;
}

// A transport failure skips the operation; its status is printed and turned into the exit status
// like an operation result.
int VestrimoMain(int argc, char** argv)
{
#ifdef _WIN32
    SetConsoleSize(150, 3000, 150, 45);
#endif
    printf("%s\n\n", sTitle);

    Options options = ParseArguments(argc, argv);

    uint16_t ret;
#ifdef _WIN32
    // WMI is connected at start-up and the IMB device opened per request: only LAN opens here.
    if (options.host) {
        IpmiInterface.Type = IPMI_TRANSPORT_WIN_LAN;
        ret = LanSession.InitializeInterfaceLAN(options.host, options.user, options.password,
                                                options.privilegeLevel);
    } else {
        // Keeps the IMB type chosen by -IMB; otherwise WMI is used.
        if (IpmiInterface.Type == IPMI_TRANSPORT_NONE) {
            IpmiInterface.Type = IPMI_TRANSPORT_WIN_WMI;
        }
        ret = IPMI_OK;
    }
#else
    if (options.host) {
        IpmiInterface.Type = IPMI_TRANSPORT_LAN;
        ret = IpmiInterface.InitializeInterface(options.host, options.user, options.password,
                                                options.privilegeLevel);
    } else {
        IpmiInterface.Type = IPMI_TRANSPORT_OPENIPMI;
        ret = IpmiInterface.InitializeInterface(nullptr, nullptr, nullptr, 0);
    }
#endif
    if (ret == IPMI_OK) {
        ret = RunOperation(options);
    }

    // Printed in decimal and hex, e.g. 28672 = 0x7000, before ExitStatus narrows it to a byte.
    printf("Ret = %u = 0x%02X\n", ret, ret);
    fflush(stdout);
    return ExitStatus(ret);
}

// Examples: 0 gives 0, 0x0105 gives 5, 0x00FF gives 255 and 0x7100 gives 255.
int ExitStatus(uint16_t result)
{
    // A failure whose low byte is 0 (7000h, 7100h...) must not leave as success.
    if (result != 0 && (result & 0xFF) == 0) {
        return 255;
    }
    return result & 0xFF;
}
