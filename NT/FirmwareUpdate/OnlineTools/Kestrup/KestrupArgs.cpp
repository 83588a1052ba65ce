// The command line and the program: options, their checks, and the action they choose.
#include "Kestrup.h"
#include "KestrupInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

using namespace kestrup;

namespace {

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

// Prints the usage and ends the run with `code` by throwing it as an int, which KestrupMain
// catches and returns; it never returns to its caller.
[[noreturn]] void UsageAndEnd(int code) {
  usage(cAppName.c_str());
  throw code;
}

// Debug and Help take no value, Device and Action take a name looked up in their tables, and Value
// hands its value to the rule's store.
enum class OptionKind { Debug, Help, Device, Action, Value };

struct OptionRule {
  const char* name;  // without its leading '-' or '/'
  OptionKind kind;
  // Exit code when the option is the last entry and so has no value; only Action and Value options
  // use it.
  int missingValueCode;
  // Whether the value is written into the trace; off for the user name and the password.
  bool traceValue;
  // Saves the value and sets its presence flag, which CheckOptions reads; null for every kind but
  // Value.
  void (*store)(const std::string& value);
};

// Searched in order by FindOption, which matches by prefix, so the first rule whose name begins
// the argument wins.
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
// Looked up without regard to case; both log actions map to APP_LOG and differ only in the kind of
// entry they set.
const ActionName kActions[] = {
    {"update", APP_UPDATE, false},   {"account", APP_ACCOUNT, false}, {"reboot", APP_REBOOT, false},
    {"logSuccess", APP_LOG, true}, {"logFailure", APP_LOG, false},
};

// An option starts with '-' or '/' and matches a rule whose name its text begins with: "-help" is
// taken as -h and "/usrX" as -usr. Anything else gives null, which ParseArguments reports as
// unknown.
const OptionRule* FindOption(const char* argument) {
  if (argument[0] != '-' && argument[0] != '/')
    return nullptr;
  for (const OptionRule& rule : kOptionRules)
    if (std::strncmp(argument + 1, rule.name, std::strlen(rule.name)) == 0)
      return &rule;
  return nullptr;
}

// Walks argv from its second entry; an option with a value consumes the next entry too, whatever
// it holds, so "-usr -pwd" stores "-pwd" as the user name. Errors end the parse by throwing an
// exit code.
void ParseArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const OptionRule* rule = FindOption(argument);
    if (!rule) {
      Say(std::string("unknown argument \"") + argument + "\"");
      UsageAndEnd(UNKNOWN_ARGUMENT);
    }
    Trace(std::string("Found option: ") + argument);
    // True when an entry follows; every value-taking option needs it before it reads argv[++i].
    bool hasValue = i + 1 < argc;
    switch (rule->kind) {
      case OptionKind::Debug:
        break;
      case OptionKind::Help:
        usage(cAppName.c_str());
        // Thrown apart from the int codes so that KestrupMain returns 0 at once.
        throw HelpShown();
      case OptionKind::Device: {
        // A second -FLASHDEV ends the run with UNKNOWN_ARGUMENT before its value is looked at.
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
        // Unlike a missing device name, a missing action name shows the usage and ends with
        // INCORRECT_ACTION_ERROR right here.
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
        // For untraced options only the fact of the find is written, so the password never reaches
        // the output.
        Trace(rule->traceValue ? std::string("Found argument: ") + value : std::string("Found argument "));
        break;
      }
    }
  }
}

// Reports only the first failing requirement, in the order of the table, then shows the usage and
// ends with that requirement's code.
void CheckOptions() {
  struct Check {
    bool failed;
    const char* message;
    int code;
  };
  // The component, version and error-code checks apply to the log actions only.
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
// Traces the working and temporary directories, then takes the computer name from the host; a
// failure ends the run with NO_COMPUTER_NAME.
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
  // The name reaches the program through a file written by uname -n; the command's result is not
  // checked, only whether the file can then be read.
  kestrupHost->Run(std::string("uname -n > ") + kComputerNameFile);
  std::string text;
  if (!ReadFile2String(kComputerNameFile, text)) {
    Trace("Can not read computer name ");
    throw int(NO_COMPUTER_NAME);
  }
  // Only the first line is kept, cut at its line break and stripped of spaces; text with no line
  // break is taken as it stands.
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

// Runs the chosen action for the chosen device and then throws NO_ERROR, so every run that gets
// this far ends by exception; the called routines throw their own codes on failure.
void Dispatch() {
  const bool bmc = flags.is_Device == APPD_Torq;
  switch (flags.is_Action) {
    case APP_ACCOUNT:
      AccountCheck();
      break;
    // A log entry is written for the Torq device only, and without the account check the other
    // actions begin with.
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
  // Splits at the last separator: "/opt/k/kestrup" gives "/opt/k" and "kestrup"; a bare "kestrup"
  // is first both parts, and equal parts turn the directory into ".", as an empty path does.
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

// A null prog falls back to the program name taken from argv[0].
void usage(const char* prog) {
  std::printf("\nUSAGE:\t%s <Required Parameters> [Optional Parameters]\n", prog ? prog : cAppName.c_str());
  std::fputs("\n", stdout);
  std::fputs(sUsage, stdout);
}

// Resets all shared state first, so that a later call starts from empty options and flags;
// is_debug is set on every run, so every Trace line is printed.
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
  // The host's answer, when it has one, replaces the directory taken from argv[0].
  if (!ownDirectory.empty())
    cAppPath = ownDirectory;

  std::printf("\nTorq cURL Flash tool. ver.%d.%d.%d.%d\n", 2, 2, 6, 0);
  Say("cAppPath: " + cAppPath);
  Say("cAppName: " + cAppName);
  // Without arguments the run ends here with NO_ARGUMENTS, before the try block and without the
  // closing trace line.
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
    // The checks read the flags the parse sets, so the parse must come first; Dispatch never
    // returns normally.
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
