#include "Kestrup.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>

EINGABEPARAMETER flags;
KestrupOptions options;
KestrupStatus status;
TorqLogEntry logEntry;
TorqIPMISelector selector;
std::string cAppPath;
std::string cAppName;
int timeout = 0;
KestrupHost* kestrupHost = nullptr;

namespace {

#if defined(_WIN32)
// Both tools are started from the program's own directory.
constexpr char kIpmiTool[] = "VESTRIMO32.exe";
constexpr char kCurlOptions[] = " -k --basic -u ";
constexpr char kPathSeparator = '\\';
// The IPMI tool's error output stays on the console.
constexpr char kToTraceLog[] = " >> ipmitrace.log";
#else
#if defined(__i386__)
constexpr char kIpmiTool[] = "VESTRIMO32";
#else
constexpr char kIpmiTool[] = "VESTRIMO64";
#endif
constexpr char kCurlOptions[] = " -q -k --basic -u ";
constexpr char kPathSeparator = '/';
constexpr char kToTraceLog[] = " >> ipmitrace.log 2>&1";
#endif

constexpr char kStatusFile[] = "XmlcURLStatus.txt";
constexpr char kDeviceIdFile[] = "ipmiGetDeviceID.log";
constexpr char kComputerNameFile[] = "./uname_tmp.txt";
constexpr char kSelectorFile[] = "VESTRIMO.SCD";
constexpr char kPasswordMask[] = "****";

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"";
constexpr char kInfoPageTitle[] = "Corvista Remote Management Torq S3 Web Server Information";
constexpr char kUnauthorized[] = "Unauthorized!";

const char* const sUsage =
    "\n"
    "\t[-h, help]\t\t\tdisplay this help message\n"
    "\t[-D]\t\t\t\tdebug\n"
    "\n"
    "Required Parameters:\n"
    "\t-FLASHDEV {Torq|BaseBoard}\n"
    "\t-ACTION {update|account|logSuccess|logFailure}\n"
    "\t-cURL_CLIENT ip\t\t\taddress of Torq\n"
    "\t-usr user_name\t\t\tsecurity name\n"
    "\t-pwd password\t\t\tfor authentication\n"
    "\t-ffile FlashFile\t\tfor flash {update}\n"
    "\t-comp component\t\t\tupdated {logSuccess|logFailure}\n"
    "\t-subcomp subcomponent\t\tupdated {logSuccess|logFailure}\n"
    "\t-oldver old_version\t\tof updated subcomponent {logSuccess|logFailure}\n"
    "\t-newver new_version\t\tof updated subcomponent {logSuccess|logFailure}\n"
    "\t-error ErrorCode\t\tof failed update {logFailure}\n"
    "\n"
    "\n";

// Thrown by -h: the program ends at once with 0 and without the closing line.
struct HelpShown {};

void Say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

void Trace(const std::string& line) {
  if (flags.is_debug)
    Say(line);
}

// The shell's result shown as a flag: 1 failure, 0 success.
std::string Flag(bool failed) { return failed ? "1" : "0"; }

bool RunFailed(const CommandLine& command) {
  if (!command.Runnable()) {
    Trace("command line can not be passed to the command interpreter; not run");
    return true;
  }
  return kestrupHost->Run(command.Command()) != 0;
}

// The decimal number at the start of `text` as "%d" finds it (white space skipped, a sign
// accepted), held to the range of an int: a longer number must not wrap round to a small
// one (4294967305 is no 9). False when no number begins there.
bool LeadingDecimal(const char* text, int& number) {
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (end == text)
    return false;
  number = static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
  return true;
}

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x != y && std::tolower(x) != std::tolower(y))
      return false;
  }
  return *a == *b;
}

// ---- Web update client ----------------------------------------------------------------

// curl reads the file name after "file=@" up to a ';' or ',' and drops blanks around it;
// other names go in curl's own double quotes, in which it takes \" and \\ as escapes.
std::string CurlFormFileName(const std::string& name) {
  const bool plain = name.find_first_of(";,\"\\") == std::string::npos &&
                     (name.empty() || (!std::isspace(static_cast<unsigned char>(name.front())) &&
                                       !std::isspace(static_cast<unsigned char>(name.back()))));
  if (plain)
    return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

#if !defined(_WIN32)
// Inside the shell's double quotes only $ ` " and \ keep a meaning.
std::string InDoubleQuotes(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == '$' || c == '`' || c == '"' || c == '\\')
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}
#endif

CommandLine CurlCommand(const char* endpoint, bool upload) {
  CommandLine line;
#if defined(_WIN32)
  line.Program(cAppPath, "curl");
#else
  line.Text("curl");  // from the search path
#endif
  line.Text(kCurlOptions).Value(options.cUser).Text(":").Secret(options.cPasswd);
  if (upload) {
#if defined(_WIN32)
    line.Text(" -F ").QuotedValue("file=@" + CurlFormFileName(options.cFFileName));
#else
    std::string field = InDoubleQuotes(CurlFormFileName(options.cFFileName));
    line.Text(" -F \"file=@").Text(field).Text("\"");
#endif
  }
  line.Text(" https://").Value(options.cURLHost).Text(endpoint).Text(" > ./").Text(kStatusFile);
  return line;
}

void RunCurl(const char* traceName, const CommandLine& line, bool upload) {
  Trace(traceName + line.Shown());
  if (RunFailed(line)) {
    if (upload)
      Trace("can not create status file. please check flash file \"" + options.cFFileName +
            "\". system returned " + Flag(true));
    else
      Trace("can not create status file. system returned " + Flag(true));
    throw int(CAN_NOT_CREATE_STATUSFILE);
  }
  Trace("can create status file. system returned " + Flag(false));
}

void ReadStatusFileOrThrow(std::string& text) {
  if (!ReadFile2String(kStatusFile, text)) {
    Trace(std::string("Can not read status file ") + kStatusFile);
    throw int(CAN_NOT_OPEN_STATUSFILE);
  }
}

// The text of the first <tag> ... </tag>, trimmed; a closing tag before the opening one
// lets the text run to the end of the reply.
bool TakeElement(const std::string& reply, const char* tag, std::string& text) {
  std::string open = std::string("<") + tag + ">";
  std::string close = std::string("</") + tag + ">";
  size_t begin = reply.find(open);
  size_t end = reply.find(close);
  if (begin == std::string::npos || end == std::string::npos)
    return false;
  begin += open.size();
  text = end >= begin ? reply.substr(begin, end - begin) : reply.substr(begin);
  trim(text, '\n');
  trim(text, ' ');
  return true;
}

void PrintProgress() {
  Say("cURL interface " + status.cSeverity + ": " + status.cValue + " - " + status.cMessage);
}

// ---- IPMI tool command lines ----------------------------------------------------------

CommandLine IpmiToolCommand() {
  CommandLine line;
  line.Program(cAppPath, kIpmiTool).Text(" -HOST=").Value(options.cURLHost);
  line.Text(" -USR=").Value(options.cUser).Text(" -PWD=").Secret(options.cPasswd);
  return line;
}

CommandLine IpmiToolCommand(const std::string& operation, const char* redirection = kToTraceLog) {
  CommandLine line = IpmiToolCommand();
  line.Text(operation).Text(redirection);
  return line;
}

const char kColdReset[] = " -exec=0x18,0x02";

// Shows the command, runs it; a failure ends the run with 16.
void RunIpmiStep(const CommandLine& line, const char* traceName, const char* failed, const char* done) {
  Trace(traceName + line.Shown());
  if (RunFailed(line)) {
    Trace(failed + Flag(true));
    throw int(CAN_NOT_CREATE_SELECTORFILE);
  }
  Trace(done + Flag(false));
}

void ChassisPower(bool up, const char* traceName, const char* failed, const char* done) {
  RunIpmiStep(IpmiToolCommand(std::string(" -exec=0x00,0x02,") + (up ? "1" : "0")), traceName, failed, done);
}

std::string Hex(unsigned value, const char* format) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const char hexPrefixStr[] = ",0x";
const char hexZeroStr[] = ",0x00";

// Offset table and texts of an update-log entry; each offset counts from the 80h byte.
void BuildLogEntryData(std::string& requestData, const std::string* const texts[], unsigned count) {
  std::string table;
  std::string strings;
  unsigned offset = 2 * count + 1;
  for (unsigned i = 0; i < count; ++i) {
    table += hexPrefixStr + Hex(offset & 0xFF, "%02x") + hexZeroStr;
    loadString2IPMICommand(strings, *texts[i]);
    offset += static_cast<unsigned>(texts[i]->size()) + 1;
  }
  requestData = table + strings;
}

// ---- Update sequences -------------------------------------------------------------------

bool IsFinalState(uint32_t value) {
  return value == TF_INIT || value == TF_FLASH_READY_OK || value == TF_FLASH_READY_FAIL;
}

// Fetches and reads the status after each wait until the web server reports a final state.
// Errors, an invalid image among them, are counted over the whole loop; the tenth ends the
// loop as if the state had been final. A web server that never reports a final state fails
// the flash once the loop has polled for the given minutes.
void PollUntilFinal(unsigned waitMilliseconds, void (*fetchStatus)(), unsigned minutes) {
  const unsigned long long start = kestrupHost->Milliseconds();
  int errorsLeft = 10;
  do {
    try {
      kestrupHost->Sleep(waitMilliseconds);
      fetchStatus();
      ReadcURLStatusFile();
      PrintProgress();
      if (status.uValue == TF_TFTP_IMAGE_INVALID)
        throw int(TF_TFTP_IMAGE_INVALID);
    } catch (int e) {
      if (--errorsLeft > 0) {
        Trace("cURL interface : caught exception " + std::to_string(e) + " - ignore");
      } else {
        Say("cURL interface : caught exception " + std::to_string(e) + " for the 10th time, abort");
        return;
      }
    } catch (...) {
      if (--errorsLeft > 0) {
        Trace("cURL interface : caught strange exception - ignore");
      } else {
        Say("cURL interface : caught strange exception for the 10th time, abort");
        return;
      }
    }
    if (!IsFinalState(status.uValue) && kestrupHost->Milliseconds() - start >= minutes * 60000ull) {
      Say("cURL interface : update did not finish within " + std::to_string(minutes) + " minutes, abort");
      throw int(ERROR_ON_FLASH);
    }
  } while (!IsFinalState(status.uValue));
}

// ---- Command line -----------------------------------------------------------------------

[[noreturn]] void UsageAndEnd(int code) {
  usage(cAppName.c_str());
  throw code;
}

enum class OptionKind { Debug, Help, Device, Action, Value };

struct OptionRule {
  const char* name;  // without its leading '-' or '/'
  OptionKind kind;
  int missingValueCode;
  bool traceValue;
  void (*store)(const std::string& value);
};

const OptionRule kOptionRules[] = {
    {"D", OptionKind::Debug, 0, false, nullptr},
    {"h", OptionKind::Help, 0, false, nullptr},
    {"FLASHDEV", OptionKind::Device, 0, true, nullptr},
    {"ACTION", OptionKind::Action, INCORRECT_ACTION_ERROR, true, nullptr},
    {"cURL_CLIENT", OptionKind::Value, cURL_CLIENT_IP, true,
     [](const std::string& v) { options.cURLHost = v; flags.is_cURLClient = 1; }},
    {"usr", OptionKind::Value, NO_USER_NAME, false,
     [](const std::string& v) { options.cUser = v; flags.is_User = 1; }},
    {"pwd", OptionKind::Value, NO_PASSWORD, false,
     [](const std::string& v) { options.cPasswd = v; flags.is_Password = 1; }},
    {"ffile", OptionKind::Value, NO_FLASH_FILE_NAME, true,
     [](const std::string& v) { options.cFFileName = v; flags.is_FlashFile = 1; }},
    {"comp", OptionKind::Value, NO_COMPONENT_NAME, true,
     [](const std::string& v) { logEntry.component = v; flags.is_Component = 1; }},
    {"subcomp", OptionKind::Value, NO_SUBCOMPONENT_NAME, true,
     [](const std::string& v) { logEntry.subComponent = v; flags.is_SubComponent = 1; }},
    {"oldver", OptionKind::Value, NO_OLD_VERSION, true,
     [](const std::string& v) { logEntry.oldVersion = v; flags.is_OldVersion = 1; }},
    {"newver", OptionKind::Value, NO_NEW_VERSION, true,
     [](const std::string& v) { logEntry.newVersion = v; flags.is_NewVersion = 1; }},
    {"error", OptionKind::Value, NO_ERROR_CODE, true,
     [](const std::string& v) { logEntry.errorCode = v; flags.is_ErrorCode = 1; }},
};

struct DeviceName {
  const char* name;
  AppDevice device;
};
const DeviceName kDevices[] = {{"Torq", APPD_Torq}, {"BaseBoard", APPD_BaseBoard}};

struct ActionName {
  const char* name;
  AppAction action;
  bool successful;  // the kind of update-log entry
};
const ActionName kActions[] = {
    {"update", APP_UPDATE, false},   {"account", APP_ACCOUNT, false}, {"reboot", APP_REBOOT, false},
    {"logSuccess", APP_LOG, true}, {"logFailure", APP_LOG, false},
};

const OptionRule* FindOption(const char* argument) {
  if (argument[0] != '-' && argument[0] != '/')
    return nullptr;
  for (const OptionRule& rule : kOptionRules)
    if (std::strncmp(argument + 1, rule.name, std::strlen(rule.name)) == 0)
      return &rule;
  return nullptr;
}

void ParseArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const OptionRule* rule = FindOption(argument);
    if (!rule) {
      Say(std::string("unknown argument \"") + argument + "\"");
      UsageAndEnd(UNKNOWN_ARGUMENT);
    }
    Trace(std::string("Found option: ") + argument);
    bool hasValue = i + 1 < argc;
    switch (rule->kind) {
      case OptionKind::Debug:
        break;
      case OptionKind::Help:
        usage(cAppName.c_str());
        throw HelpShown();
      case OptionKind::Device: {
        if (flags.is_Device != APPD_UNDEF) {
          Trace(std::string("Duplicate of argument: ") + argument);
          throw int(UNKNOWN_ARGUMENT);
        }
        if (!hasValue)
          break;  // left unset: the check after the parse reports it
        const char* value = argv[++i];
        for (const DeviceName& d : kDevices)
          if (EqualsNoCase(value, d.name))
            flags.is_Device = d.device;
        if (flags.is_Device == APPD_UNDEF) {
          Trace(std::string("Found argument: ") + value + "Unsupported flash device");
          throw int(INCORRECT_DEVICE_ERROR);
        }
        Trace(std::string("Found argument: ") + value);
        break;
      }
      case OptionKind::Action: {
        if (flags.is_Action != APP_UNDEF) {
          Trace(std::string("Duplicate of argument: ") + argument);
          throw int(UNKNOWN_ARGUMENT);
        }
        if (!hasValue)
          UsageAndEnd(rule->missingValueCode);
        const char* value = argv[++i];
        for (const ActionName& a : kActions)
          if (flags.is_Action == APP_UNDEF && EqualsNoCase(value, a.name)) {
            flags.is_Action = a.action;
            if (a.action == APP_LOG)
              logEntry.successful = a.successful;
          }
        if (flags.is_Action == APP_UNDEF) {
          Trace(std::string("Found argument: ") + value + "Unsupported action");
          throw int(INCORRECT_ACTION_ERROR);
        }
        Trace(std::string("Found argument: ") + value);
        break;
      }
      case OptionKind::Value: {
        if (!hasValue)
          UsageAndEnd(rule->missingValueCode);
        const char* value = argv[++i];
        rule->store(value);
        Trace(rule->traceValue ? std::string("Found argument: ") + value : std::string("Found argument "));
        break;
      }
    }
  }
}

void CheckOptions() {
  struct Check {
    bool failed;
    const char* message;
    int code;
  };
  const bool log = flags.is_Action == APP_LOG;
  const Check checks[] = {
      {flags.is_Device == APPD_UNDEF, "Please specify FLASHDEV\n", INCORRECT_DEVICE_ERROR},
      {flags.is_Action == APP_UNDEF, "Please specify ACTION\n", INCORRECT_ACTION_ERROR},
      {!flags.is_cURLClient, "Please specify cURL_CLIENT\n", cURL_CLIENT_IP},
      {!flags.is_User, "Please specify usr\n", NO_USER_NAME},
      {!flags.is_Password, "Please specify pwd\n", NO_PASSWORD},
      {flags.is_Action == APP_UPDATE && !flags.is_FlashFile, "Please specify ffile for -ACTION update\n",
       NO_FLASH_FILE_NAME},
      {log && !(flags.is_Component && flags.is_SubComponent && flags.is_OldVersion && flags.is_NewVersion),
       "Please specify Component, SubComponent, Old Version and New Version of the update performed.\n",
       NOT_ENOUGH_LOG_UPDATE_PARAMETERS},
      {log && !logEntry.successful && !flags.is_ErrorCode, "Please specify ErrorCode for logFailure.\n",
       NO_ERROR_CODE},
  };
  for (const Check& check : checks)
    if (check.failed) {
      Say(check.message);
      UsageAndEnd(check.code);
    }
}

#if defined(_WIN32)
void ReadComputerName() {
  Trace("Working directory is: " + kestrupHost->CurrentDirectory());
  Trace("Temporary directory is: " + kestrupHost->TempDirectory());
  std::string name;
  unsigned long error = 0;
  if (!kestrupHost->ComputerName(name, error)) {
    Trace("Can not read computer name " + std::to_string(ComputerNameErrorNumber(error)));
    throw int(NO_COMPUTER_NAME);
  }
  options.OwnComputerName = name;
  Trace("Own computer name is: " + options.OwnComputerName);
}
#else
void ReadComputerName() {
  kestrupHost->Run(std::string("uname -n > ") + kComputerNameFile);
  std::string text;
  if (!ReadFile2String(kComputerNameFile, text)) {
    Trace("Can not read computer name ");
    throw int(NO_COMPUTER_NAME);
  }
  size_t lineEnd = text.find('\n');
  if (lineEnd != std::string::npos) {
    text.erase(lineEnd);
    trim(text, '\n');
    trim(text, ' ');
  }
  options.OwnComputerName = text;
  Trace("Own computer name is: " + options.OwnComputerName);
}
#endif

void Dispatch() {
  const bool bmc = flags.is_Device == APPD_Torq;
  switch (flags.is_Action) {
    case APP_ACCOUNT:
      AccountCheck();
      break;
    case APP_LOG:
      if (bmc)
        Torq_IPMILog();
      break;
    case APP_UPDATE:
      AccountCheck();
      if (bmc) {
        DoTorqUpdate();
      } else {
        DoBaseBoardUpdate();
        BaseBoard_IPMIRebootWithPowerOn();
      }
      break;
    case APP_REBOOT:
      AccountCheck();
      if (bmc)
        Torq_IPMIReboot();
      else
        BaseBoard_IPMIRebootWithPowerOn();
      break;
  }
  throw int(NO_ERROR);
}

// The directory part and the file part of the program's path as it was started.
void SplitProgramPath(const std::string& path) {
  size_t slash = path.rfind(kPathSeparator);
  if (slash == std::string::npos) {
    cAppPath = cAppName = path;
  } else {
    cAppPath = path.substr(0, slash);
    cAppName = path.substr(slash + 1);
  }
  if (cAppPath == cAppName)
    cAppPath = ".";
}

}  // namespace

// ---- Computer name (Windows) ------------------------------------------------------------

int32_t ComputerNameErrorNumber(unsigned long error) {
  return error > 0 ? static_cast<int32_t>(0x80070000u | (error & 0xFFFFu)) : static_cast<int32_t>(error);
}

// ---- Shell quoting ------------------------------------------------------------------------

std::string ShellQuote(const std::string& value) {
  static const char kPlain[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+.,/:@%=";
  if (!value.empty() && value.find_first_not_of(kPlain) == std::string::npos)
    return value;
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

CommandLine& CommandLine::Text(const std::string& literal) {
  command_ += literal;
  shown_ += literal;
  return *this;
}

namespace {

// Characters that need no protection from either command interpreter.
bool IsPlain(const std::string& value, const char* plain) {
  return !value.empty() && value.find_first_not_of(plain) == std::string::npos;
}

constexpr char kCmdPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+.,/:@=\\";

// A trailing backslash would escape a quotation mark that follows.
bool CmdPlain(const std::string& value) { return IsPlain(value, kCmdPlain) && value.back() != '\\'; }

// What cmd.exe can not hand over at all: a line break ends its command.
bool CmdCanCarry(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

bool CarriedByShell(const std::string& value) {
#if defined(_WIN32)
  return CmdCanCarry(value);
#else
  (void)value;
  return true;
#endif
}

std::string ForShell(const std::string& value) {
#if defined(_WIN32)
  return CmdQuote(value);
#else
  return ShellQuote(value);
#endif
}

}  // namespace

// One argument for the C runtime's parser, which the program started by cmd.exe uses:
// quoted segments (backslashes doubled before a quotation mark and at the segment's end)
// with each % outside them, so that no %name% holds a variable name cmd.exe could expand;
// then every quotation mark and every character cmd.exe treats specially escaped with ^,
// so that cmd.exe never enters a quoted stretch and takes every escape.
std::string CmdQuote(const std::string& value) {
  if (CmdPlain(value))
    return value;
  std::string crt;
  size_t start = 0;
  for (;;) {
    size_t percent = value.find('%', start);
    std::string segment = value.substr(start, percent == std::string::npos ? std::string::npos : percent - start);
    if (!segment.empty() || value.empty()) {
      crt += '"';
      size_t backslashes = 0;
      for (char c : segment) {
        if (c == '\\') {
          ++backslashes;
          continue;
        }
        crt.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        crt += c;
      }
      crt.append(2 * backslashes, '\\');
      crt += '"';
    }
    if (percent == std::string::npos)
      break;
    crt += '%';
    start = percent + 1;
  }
  std::string escaped;
  for (char c : crt) {
    if (std::strchr("\"^&|<>()!", c))
      escaped += '^';
    escaped += c;
  }
  return escaped;
}

// A program path for cmd.exe in one pair of quotation marks: the C runtime takes a quoted
// program name up to the next quotation mark. Inside them cmd.exe's special characters
// are plain, but a % would still be expanded: such a path can not be carried.
std::string CmdProgramPath(const std::string& path, bool& carried) {
  carried = CmdCanCarry(path) && path.find_first_of("%\"") == std::string::npos;
  return CmdPlain(path) ? path : "\"" + path + "\"";
}

CommandLine& CommandLine::Value(const std::string& value) {
  runnable_ = runnable_ && CarriedByShell(value);
  return Text(ForShell(value));
}

CommandLine& CommandLine::QuotedValue(const std::string& value) {
#if defined(_WIN32)
  if (CmdPlain(value))
    return Text("\"" + value + "\"");
#endif
  return Value(value);
}

CommandLine& CommandLine::Secret(const std::string& value) {
  runnable_ = runnable_ && CarriedByShell(value);
  command_ += ForShell(value);
  shown_ += kPasswordMask;
  return *this;
}

CommandLine& CommandLine::Program(const std::string& directory, const std::string& name) {
#if defined(_WIN32)
  bool carried = false;
  Text(CmdProgramPath(directory + kPathSeparator + name, carried));
  runnable_ = runnable_ && carried;
  return *this;
#else
  return Value(directory).Text("/").Text(name);
#endif
}

// ---- Web update client ----------------------------------------------------------------

bool ReadFile2String(const char* fileName, std::string& text) {
  text.clear();
  std::ifstream file(fileName);
  if (!file.is_open())
    return false;
  std::string line;
  while (std::getline(file, line)) {
    text += line;
    text += '\n';
  }
  return true;
}

void trim(std::string& s, char c) {
  size_t first = s.find_first_not_of(c);
  if (first != std::string::npos)
    s.erase(0, first);
  size_t keep = s.size();
  while (keep > 1 && s[keep - 1] == c)
    --keep;
  s.erase(keep);
}

void GetcURLStatusFile() { RunCurl("GetcURLStatusFile Cmd: ", CurlCommand("/torqprogress", false), false); }

void GetcURLBiosStatusFile() {
  RunCurl("GetcURLBiosStatusFile Cmd: ", CurlCommand("/biosprogress", false), false);
}

void SendTorqFile2Torq() { RunCurl("SendTorqFile2Torq Cmd: ", CurlCommand("/torqupdate", true), true); }

void SendBaseBoardFile2Torq() {
  RunCurl("SendBaseBoardFile2Torq Cmd: ", CurlCommand("/biosupdate", true), true);
}

void AccountCheck() {
  RunCurl("AccountCheck Cmd: ", CurlCommand("/torqprogress", false), false);
  std::string reply;
  ReadStatusFileOrThrow(reply);
  size_t declaration = reply.find(kXmlDeclaration);
  size_t value = reply.find("<Value>");
  bool accepted = declaration != std::string::npos && value != std::string::npos && value > declaration &&
                  reply.find("<Severity>") != std::string::npos &&
                  reply.find(kInfoPageTitle) == std::string::npos &&
                  reply.find(kUnauthorized) == std::string::npos;
  if (!accepted)
    throw int(CAN_NOT_LOG_IN);
}

void ReadcURLStatusFile() {
  std::string reply;
  ReadStatusFileOrThrow(reply);
  if (reply.find(kXmlDeclaration) == std::string::npos || reply.find("<Status>") == std::string::npos ||
      reply.find("</Status>") == std::string::npos)
    throw int(INVALID_STATUSFILE);
  if (!TakeElement(reply, "Value", status.cValue))
    throw int(INVALID_STATUSFILE);
  Trace("found status value " + status.cValue);
  int number = 0;
  if (LeadingDecimal(status.cValue.c_str(), number))
    status.uValue = static_cast<uint32_t>(number);
  if (!TakeElement(reply, "Severity", status.cSeverity))
    throw int(INVALID_STATUSFILE);
  Trace("found status severity " + status.cSeverity);
  if (!TakeElement(reply, "Message", status.cMessage))
    throw int(INVALID_STATUSFILE);
  Trace("found status message " + status.cMessage);
}

// ---- IPMI tool command lines ----------------------------------------------------------

void SetIPMISelector() {
  RunIpmiStep(IpmiToolCommand(" -exec=0xb8,0xf5,0x80,0x28,0x00,0x07,0x01,4"), "Cmd: ",
              "can not set FW selector. system returned ", "can set FW selector. system returned ");
}

void Torq_IPMIReboot() {
  CommandLine reset = IpmiToolCommand(kColdReset);
  Trace("Torq_IPMIReboot Cmd: " + reset.Shown());
  for (int attempt = 1;; ++attempt) {
    kestrupHost->Sleep(1000);
    if (!RunFailed(reset)) {
      Trace("can reset Torq. system returned " + Flag(false));
      break;
    }
    Say("can not reset Torq. system returned " + Flag(true));
    if (attempt == 5)
      throw int(CAN_NOT_CREATE_SELECTORFILE);
  }

  CommandLine poll = IpmiToolCommand(" -exec=0x18,1");
  timeout = 300000;
  bool failed;
  do {
    kestrupHost->Sleep(15000);
    timeout -= 15000;
    Trace("Cmd: " + poll.Shown());
    failed = RunFailed(poll);
    Trace((failed ? "Torq reboot is not completed. system returned " : "Torq reboot is completed. system returned ") +
          Flag(failed));
  } while (failed && timeout > 0);
  Trace("Torq_IPMIReboot() finish, iRet=" + Flag(failed) + ", timeout = " + std::to_string(timeout));
  if (failed)
    throw int(TIMEOUT_ON_REBOOT);
}

bool IsTorqS4() {
  std::remove(kDeviceIdFile);
  CommandLine line = IpmiToolCommand(" -exec=0x18,0x01 >> ", kDeviceIdFile);
  if (RunFailed(line)) {
    Trace("Cannot get device ID. System returned " + Flag(true));
    return false;
  }
  Trace("Got device ID. System returned " + Flag(false));
  std::FILE* file = std::fopen(kDeviceIdFile, "r");
  if (!file) {
    Trace(std::string("Cannot open ") + kDeviceIdFile + " file. System returned " + Flag(false));
    return false;
  }
  // The first reply line whose device ID has a decimal second digit decides.
  char buffer[256];
  int generation = 0;
  bool matched = false;
  while (!matched && std::fgets(buffer, sizeof buffer, file)) {
    int digit = -1;  // where the device ID's second digit starts
    std::sscanf(buffer, "R: N=%*c%*c C=%*c%*c P=%*c%*c D=%*c%n", &digit);
    matched = digit >= 0 && LeadingDecimal(buffer + digit, generation);
  }
  std::fclose(file);
  std::remove(kDeviceIdFile);
  return matched && generation == 4;
}

void loadString2IPMICommand(std::string& requestData, const std::string& text) {
  for (char c : text)
    requestData += hexPrefixStr + Hex(static_cast<unsigned char>(c), "%x");
  requestData += hexZeroStr;
}

void buildSuccessfulIPMIRequestData(std::string& requestData) {
  const std::string* const texts[] = {&logEntry.component, &logEntry.subComponent, &logEntry.oldVersion,
                                      &logEntry.newVersion};
  BuildLogEntryData(requestData, texts, 4);
}

void buildFailureIPMIRequestData(std::string& requestData) {
  if (logEntry.successful)
    return;
  const std::string* const texts[] = {&logEntry.component, &logEntry.subComponent, &logEntry.oldVersion,
                                      &logEntry.newVersion, &logEntry.errorCode};
  BuildLogEntryData(requestData, texts, 5);
}

void Torq_IPMILog() {
  if (!IsTorqS4())
    return;
  std::string kind;
  std::string requestData;
  if (logEntry.successful) {
    kind = ",0x0C,0x00,0x3E,0x00";
    buildSuccessfulIPMIRequestData(requestData);
  } else {
    kind = ",0x0D,0x00,0x3E,0x00";
    buildFailureIPMIRequestData(requestData);
  }
  CommandLine line =
      IpmiToolCommand(" -exec=0xB8,0xF5,0x80,0x28,0x00,0x85" + kind + ",0x00,0x00,0x00,0x80" + requestData);
  Trace("Torq_IPMILog Cmd: " + line.Shown());
  if (RunFailed(line))
    Trace("Cannot log into Torq. System returned " + Flag(true));
  else
    Trace("Logged into Torq. System returned " + Flag(false));
}

// The selector routines and the plain BIOS reset are kept for the description-file route
// to the firmware selector; no action runs them.

void BaseBoard_IPMIReboot() {
  RunIpmiStep(IpmiToolCommand(kColdReset), "BaseBoard_IPMIReboot Cmd: ", "can not reset BaseBoard. system returned ",
              "can reset BaseBoard. system returned ");
}

void GetIPMISelectorFile() {
  RunIpmiStep(IpmiToolCommand(" -SCD "), "Cmd: ", "can not create selectort file. system returned ",
              "can create selectort file. system returned ");
}

void ReadIPMISelectorFile() {
  std::string text;
  if (!ReadFile2String(kSelectorFile, text)) {
    Trace(std::string("Can not read selector file ") + kSelectorFile);
    throw int(CAN_NOT_OPEN_SELECTORFILE);
  }
  const char kCurrent[] = "CurrentEEPROM=";
  size_t current = text.find(kCurrent);
  if (text.find("EEPROM1=FW") == std::string::npos || text.find("EEPROM2=FW") == std::string::npos ||
      current == std::string::npos)
    throw int(INVALID_SELECTORFILE);
  current += sizeof kCurrent - 1;
  selector.cValue = text.substr(current, text.find('\n', current) - current);
  trim(selector.cValue, '\n');
  trim(selector.cValue, ' ');
  Trace("found Selector value " + selector.cValue);
  int number = 0;
  if (LeadingDecimal(selector.cValue.c_str(), number))
    selector.uValue = static_cast<uint32_t>(number);
}

// ---- Update sequences -------------------------------------------------------------------

void DoTorqUpdate() {
  try {
    SetIPMISelector();
  } catch (int e) {
    Say("ignore error " + std::to_string(e) + " in SetIPMISelector ");
  }
  SendTorqFile2Torq();
  ReadcURLStatusFile();
  PollUntilFinal(5000, GetcURLStatusFile, 60);
  kestrupHost->Sleep(60000);
  if (status.uValue == TF_TFTP_IMAGE_INVALID)
    throw int(WRONG_SEQUENCE);
  const bool flashFailed = status.uValue == TF_FLASH_READY_FAIL;
  Torq_IPMIReboot();
  // The BMC is reset either way; a failed flash still fails the run.
  throw int(flashFailed ? ERROR_ON_FLASH : NO_ERROR);
}

void DoBaseBoardUpdate() {
  SendBaseBoardFile2Torq();
  ReadcURLStatusFile();
  if (status.uValue == 0)
    return;
  PrintProgress();
  switch (status.uValue) {
    case 38:
      throw int(ERROR_NO_PRIVILEGE);
    case 35:
      throw int(FEATURE_NOT_SUPPORTED);
    default:
      throw int(ERROR_ON_FLASH);
  }
}

void BaseBoard_IPMIRebootWithPowerOn() {
  GetcURLBiosStatusFile();
  ReadcURLStatusFile();
  PrintProgress();
  if (status.uValue != TF_TFTP_SUCCESSFUL && status.uValue != TF_FILE_TRANSFERED_OK) {
    Trace("BaseBoard_IPMIRebootWithPowerOn: wrong sequence, status returned is " + std::to_string(status.uValue));
    throw int(WRONG_SEQUENCE);
  }
  ChassisPower(false, "BaseBoard_IPMIRebootWithPowerOn Cmd: ", "can not reset BaseBoard. system returned ",
               "can reset BaseBoard. system returned ");
  kestrupHost->Sleep(5000);
  ChassisPower(true, "BaseBoard_IPMIRebootWithPoweron Cmd: ", "can not Reboot BaseBoard. system returned ",
               "can Reboot BaseBoard. system returned ");
  kestrupHost->Sleep(60000);
  PollUntilFinal(60000, GetcURLBiosStatusFile, 120);
  kestrupHost->Sleep(60000);
  ChassisPower(true, "BaseBoard_IPMIReboot Cmd: ", "can not PowerOn BaseBoard. system returned ",
               "can PowerOn BaseBoard. system returned ");
  // An image the BMC found invalid is a failed flash too, not a success.
  if (status.uValue == TF_FLASH_READY_FAIL || status.uValue == TF_TFTP_IMAGE_INVALID)
    throw int(ERROR_ON_FLASH);
}

// ---- Program ------------------------------------------------------------------------------

void usage(const char* prog) {
  std::printf("\nUSAGE:\t%s <Required Parameters> [Optional Parameters]\n", prog ? prog : cAppName.c_str());
  std::fputs("\n", stdout);
  std::fputs(sUsage, stdout);
}

int KestrupMain(int argc, char** argv, KestrupHost& host) {
  kestrupHost = &host;
  int exitCode = NO_ERROR;
  flags = EINGABEPARAMETER{};
  flags.is_debug = 1;
  options = KestrupOptions{};
  status = KestrupStatus{};
  logEntry = TorqLogEntry{};
  selector = TorqIPMISelector{};

  SplitProgramPath(argc > 0 && argv[0] ? argv[0] : "");
  // A tool started through the search path must still find the IPMI tool beside itself.
  std::string ownDirectory = host.ProgramDirectory();
  if (!ownDirectory.empty())
    cAppPath = ownDirectory;

  std::printf("\nTorq cURL Flash tool. ver.%d.%d.%d.%d\n", 2, 2, 6, 0);
  Say("cAppPath: " + cAppPath);
  Say("cAppName: " + cAppName);
  if (argc < 2) {
    Say("No Arguments!");
    usage(cAppName.c_str());
    return NO_ARGUMENTS;
  }
#if !defined(_WIN32)
  // curl must reach the BMC directly: none of the proxy settings it reads may stay.
  for (const char* proxy : {"http_proxy", "https_proxy", "ftp_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(proxy);
#endif

  try {
    ParseArguments(argc, argv);
    CheckOptions();
    ReadComputerName();
    Dispatch();
  } catch (int code) {
    exitCode = code;
  } catch (const HelpShown&) {
    return NO_ERROR;
  } catch (...) {
    Trace("im catch gelandet, aber welcher Fehler-Typ war es?");
    exitCode = UNDEFINED_ERROR;
  }
  Trace("Program returns with " + std::to_string(exitCode));
  std::fflush(stdout);
  return exitCode;
}
