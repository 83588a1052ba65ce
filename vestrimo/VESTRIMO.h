// The IPMI tool's program entry: global objects, command line, raw command and exit status.
#pragma once
#include <cstddef>
#include <cstdint>

class CIPMI_INTERFACE;
class CIPMI_COMM;

extern CIPMI_INTERFACE IpmiInterface;
extern CIPMI_COMM IpmiComm;
extern const char sTitle[];
// The program version written into the description files.
constexpr char kProgramVersion[] = "2.16";

constexpr char kDefaultUser[] = "admin";
constexpr char kDefaultPassword[] = "kelpo";
constexpr uint16_t kOperationUsage = 23;

// The connection options and the one operation that the command line selects.
struct Options {
    const char* host = nullptr;
    const char* user = kDefaultUser;
    const char* password = kDefaultPassword;
    uint8_t privilegeLevel = 4;
    const char* iniFile = "vestrimo.ini";
    const char* iniSection = nullptr;
    char* execList = nullptr;
    const char* tftpFlash = "";
    const char* cliCommand = nullptr;
    const char* memAddress = nullptr;
    uint16_t operation = kOperationUsage;
};

// Parses the arguments after the program name; keywords ignore case, the last hit wins.
Options ParseArguments(int argc, char** argv);

// The whole run: title, transport, operation, result line; returns the exit status.
int VestrimoMain(int argc, char** argv);

// Exit status of a result word: its low byte, or 255 for a failure whose low byte is 0.
int ExitStatus(uint16_t result);

// Splits the raw command's value list in place; false items set *bad. Returns the item count.
size_t SplitExecList(char* list, uint8_t* values, size_t most, bool* bad);

// The raw command (EXEC= with targetFirst 0, EXECX= with 1): 0 on success, else 255.
uint16_t Exec(int targetFirst, char* list);

void Usage();

