// Kestrup, the firmware flash tool: uploads BMC or BIOS images through the BMC's web
// update interface with curl, follows the update state, and finishes the job (resets,
// power cycle, update-log entry) through command lines of the IPMI tool.
// Every outcome, success included, is thrown as an int that KestrupMain returns.
// The program is built from one unit per concern (see KestrupInternal.h); its tests are in
// tests/.
#pragma once

#include <cstdint>
#include <string>

#include "KestrupHost.h"

enum AppDevice : unsigned { APPD_UNDEF = 0, APPD_Torq = 1, APPD_BaseBoard = 2 };
enum AppAction : unsigned { APP_UNDEF = 0, APP_UPDATE = 1, APP_ACCOUNT = 2, APP_REBOOT = 3, APP_LOG = 4 };

enum MY_ERROR_CODE : int {
  NO_ERROR = 0,
  NO_ARGUMENTS = 1,
  UNKNOWN_ARGUMENT = 2,
  UNDEFINED_ERROR = 3,
  INCORRECT_DEVICE_ERROR = 4,
  INCORRECT_ACTION_ERROR = 5,
  cURL_CLIENT_IP = 6,
  NO_USER_NAME = 7,
  NO_PASSWORD = 8,
  NO_FLASH_FILE_NAME = 9,
  INVALID_FW_SELECTOR = 10,
  CAN_NOT_LOG_IN = 11,
  CAN_NOT_CREATE_STATUSFILE = 12,
  CAN_NOT_OPEN_STATUSFILE = 13,
  INVALID_STATUSFILE = 14,
  NO_COMPUTER_NAME = 15,
  CAN_NOT_CREATE_SELECTORFILE = 16,
  CAN_NOT_OPEN_SELECTORFILE = 17,
  INVALID_SELECTORFILE = 18,
  INVALID_SELECTOR = 19,
  TIMEOUT_ON_REBOOT = 20,
  ERROR_ON_FLASH = 21,
  WRONG_SEQUENCE = 22,
  ERROR_NO_PRIVILEGE = 23,
  NO_COMPONENT_NAME = 24,
  NO_SUBCOMPONENT_NAME = 25,
  NO_OLD_VERSION = 26,
  NO_NEW_VERSION = 27,
  NO_ERROR_CODE = 28,
  NOT_ENOUGH_LOG_UPDATE_PARAMETERS = 29,
  FEATURE_NOT_SUPPORTED = 30,
};

// Update states reported by the BMC's web server in the Value of its status reply.
enum TorqUpdateState : uint32_t {
  TF_INIT = 0,
  TF_PARAM_CHECK_PENDING = 1,
  TF_PARAM_CHECK_OK = 2,
  TF_PARAM_CHECK_FAIL = 3,
  TF_TFTP_IN_PROGRESS = 4,
  TF_TFTP_SUCCESSFUL = 5,
  TF_TFTP_IMAGE_INVALID = 6,
  TF_XMODEM_IN_PROGRESS = 7,
  TF_FLASH_IN_PROGRESS = 8,
  TF_FLASH_READY_OK = 9,
  TF_FLASH_READY_FAIL = 10,
  TF_FLASH_READY_TO_START = 11,
  TF_FILE_TRANSFERED_OK = 12,
  TF_TRANSFERING_TO_MEMORY = 13,
  TF_TRANSFER_TO_MEM_OK = 14,
  TF_TFTP_SUCCESSFUL_N0_VERIFY = 15,
  TF_FILE_NOT_FOUND = 203,
  TF_TFTP_SERVER_UNREACHABLE = 211,
  TF_TFTP_MAX = 212,
};

struct EINGABEPARAMETER {
  unsigned is_Device : 3;
  unsigned is_Action : 4;
  unsigned is_cURLClient : 1;
  unsigned is_User : 1;
  unsigned is_Password : 1;
  unsigned is_FlashFile : 1;
  unsigned is_Component : 1;
  unsigned is_SubComponent : 1;
  unsigned is_OldVersion : 1;
  unsigned is_NewVersion : 1;
  unsigned is_ErrorCode : 1;
  unsigned is_debug : 1;
};

struct KestrupOptions {
  std::string cURLHost;
  std::string cUser;
  std::string cPasswd;
  std::string cFFileName;
  std::string OwnComputerName;
};

struct KestrupStatus {
  std::string cValue;
  std::string cSeverity;
  std::string cMessage;
  uint32_t uValue = 0;
};

struct TorqLogEntry {
  bool successful = false;
  std::string component;
  std::string subComponent;
  std::string oldVersion;
  std::string newVersion;
  std::string errorCode;
};

struct TorqIPMISelector {
  std::string cValue;
  uint32_t uValue = 0;
};

extern EINGABEPARAMETER flags;
extern KestrupOptions options;
extern KestrupStatus status;
extern TorqLogEntry logEntry;
extern TorqIPMISelector selector;
extern std::string cAppPath;
extern std::string cAppName;
extern int timeout;
// The host every external command and wait goes through; KestrupMain sets it.
extern KestrupHost* kestrupHost;

// The whole program; main() only supplies the host.
int KestrupMain(int argc, char** argv, KestrupHost& host);
void usage(const char* prog);

// Files and texts.
bool ReadFile2String(const char* fileName, std::string& text);
void trim(std::string& s, char c);

// Web update client.
void GetcURLStatusFile();
void GetcURLBiosStatusFile();
void SendTorqFile2Torq();
void SendBaseBoardFile2Torq();
void AccountCheck();
void ReadcURLStatusFile();

// IPMI tool command lines.
void SetIPMISelector();
void Torq_IPMIReboot();
bool IsTorqS4();
void Torq_IPMILog();
void BaseBoard_IPMIReboot();
void GetIPMISelectorFile();
void ReadIPMISelectorFile();
void loadString2IPMICommand(std::string& requestData, const std::string& text);
void buildSuccessfulIPMIRequestData(std::string& requestData);
void buildFailureIPMIRequestData(std::string& requestData);

// Update sequences.
void DoTorqUpdate();
void DoBaseBoardUpdate();
void BaseBoard_IPMIRebootWithPowerOn();

// A command line for the command interpreter (sh, or cmd.exe on Windows), with every
// inserted value quoted so that the started program receives it unchanged, and a second
// text to show, in which the password is masked. A value that the interpreter can not
// carry makes the line one that must not run.
class CommandLine {
public:
  CommandLine& Text(const std::string& literal);
  CommandLine& Value(const std::string& value);
  // As Value, but in quotation marks even where none are needed (Windows).
  CommandLine& QuotedValue(const std::string& value);
  CommandLine& Secret(const std::string& value);
  // The program file `name` in `directory`.
  CommandLine& Program(const std::string& directory, const std::string& name);
  const std::string& Command() const { return command_; }
  const std::string& Shown() const { return shown_; }
  bool Runnable() const { return runnable_; }

private:
  std::string command_;
  std::string shown_;
  bool runnable_ = true;
};

std::string ShellQuote(const std::string& value);
std::string CmdQuote(const std::string& value);
std::string CmdProgramPath(const std::string& path, bool& carried);
// GetComputerName's error as the tool reports it: an HRESULT of the Win32 facility.
int32_t ComputerNameErrorNumber(unsigned long error);
