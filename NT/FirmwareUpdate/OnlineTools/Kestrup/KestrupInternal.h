// What the units of Kestrup share among themselves. Calls run one way: the command line
// and program (KestrupArgs.cpp) call the update sequences (KestrupUpdate.cpp), which call
// the web client (KestrupWeb.cpp) and the IPMI tool's command lines (KestrupIpmi.cpp); all
// of them stand on the shared state, output, files and quoting (Kestrup.cpp).
#pragma once

#include <string>

class CommandLine;

namespace kestrup {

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

// Output and the run of a command line (Kestrup.cpp).
void Say(const std::string& line);
void Trace(const std::string& line);
std::string Flag(bool failed);
bool RunFailed(const CommandLine& command);
bool LeadingDecimal(const char* text, int& number);
bool EqualsNoCase(const char* a, const char* b);

// The web server's status reply as one progress line (KestrupWeb.cpp).
void PrintProgress();

// Power off or on through the IPMI tool; a failure ends the run with 16 (KestrupIpmi.cpp).
void ChassisPower(bool up, const char* traceName, const char* failed, const char* done);

}  // namespace kestrup
