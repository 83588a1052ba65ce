// The IPMI tool's command lines: resets, power, the firmware selector and the update log.
#include "Kestrup.h"
#include "KestrupInternal.h"

#include <cstdio>
#include <string>

using namespace kestrup;

namespace {

// The IPMI tool from the program's directory, with the BMC address and user as quoted values and
// the password as a secret, so Shown() holds the mask in its place.
CommandLine IpmiToolCommand() {
  CommandLine line;
  line.Program(cAppPath, kIpmiTool).Text(" -HOST=").Value(options.cURLHost);
  line.Text(" -USR=").Value(options.cUser).Text(" -PWD=").Secret(options.cPasswd);
  return line;
}

// Appends the operation and then the redirection, by default into the trace log; IsTorqS4 passes
// its own target.
CommandLine IpmiToolCommand(const std::string& operation, const char* redirection = kToTraceLog) {
  CommandLine line = IpmiToolCommand();
  line.Text(operation).Text(redirection);
  return line;
}

const char kColdReset[] = " -exec=0x18,0x02";

// Shows the command, runs it; a failure ends the run with 16.
void RunIpmiStep(const CommandLine& line, const char* traceName, const char* failed, const char* done) {
  // traceName, failed and done are prefixes: the shown line, or the flag, is appended to each.
  Trace(traceName + line.Shown());
  if (RunFailed(line)) {
    Trace(failed + Flag(true));
    throw int(CAN_NOT_CREATE_SELECTORFILE);
  }
  Trace(done + Flag(false));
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
  // Each table entry takes two bytes and the 80h byte one more, so with four texts the first text
  // begins at 9; a text of n characters moves the next offset on by n+1 for its closing zero, so
  // "AB" at 9 puts the next at 12.
  unsigned offset = 2 * count + 1;
  for (unsigned i = 0; i < count; ++i) {
    // Only the low byte of the offset is written; the high byte is always zero.
    table += hexPrefixStr + Hex(offset & 0xFF, "%02x") + hexZeroStr;
    loadString2IPMICommand(strings, *texts[i]);
    offset += static_cast<unsigned>(texts[i]->size()) + 1;
  }
  requestData = table + strings;
}

}  // namespace

void kestrup::ChassisPower(bool up, const char* traceName, const char* failed, const char* done) {
  RunIpmiStep(IpmiToolCommand(std::string(" -exec=0x00,0x02,") + (up ? "1" : "0")), traceName, failed, done);
}

void SetIPMISelector() {
  RunIpmiStep(IpmiToolCommand(" -exec=0xb8,0xf5,0x80,0x28,0x00,0x07,0x01,4"), "Cmd: ",
              "can not set FW selector. system returned ", "can set FW selector. system returned ");
}

void Torq_IPMIReboot() {
  // Up to five reset attempts, each after a one-second wait; a fifth failure ends the run with 16.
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
  // The shared timeout allows twenty polls, each after a fifteen-second wait.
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
  // Removed before and after, so the file read holds only this run's reply.
  std::remove(kDeviceIdFile);
  // The operation ends in " >> " and the redirection names the device ID file, so the reply goes
  // there and not to the trace log.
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
    // Skips the fixed fields by character count; %n is only stored when the whole pattern before
    // it matched, so digit stays -1 on any other line.
    std::sscanf(buffer, "R: N=%*c%*c C=%*c%*c P=%*c%*c D=%*c%n", &digit);
    matched = digit >= 0 && LeadingDecimal(buffer + digit, generation);
  }
  std::fclose(file);
  std::remove(kDeviceIdFile);
  return matched && generation == 4;
}

// Appends each byte as ",0x" with unpadded hex, so a newline becomes ",0xa", then a zero byte as
// terminator.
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
  // Only an S4 device gets the entry; a failed write is only traced and does not end the run.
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
  // The value runs up to the next line break, which ReadFile2String puts after every line.
  selector.cValue = text.substr(current, text.find('\n', current) - current);
  trim(selector.cValue, '\n');
  trim(selector.cValue, ' ');
  Trace("found Selector value " + selector.cValue);
  int number = 0;
  // uValue is only set when the value starts with a number; otherwise it keeps what it held.
  if (LeadingDecimal(selector.cValue.c_str(), number))
    selector.uValue = static_cast<uint32_t>(number);
}
