// The web update client: curl's command lines to the BMC's web server and its status reply.
#include "Kestrup.h"
#include "KestrupInternal.h"

#include <cctype>
#include <string>

using namespace kestrup;

namespace {

// curl reads the file name after "file=@" up to a ';' or ',' and drops blanks around it;
// other names go in curl's own double quotes, in which it takes \" and \\ as escapes.
std::string CurlFormFileName(const std::string& name) {
  // A name is plain when it holds none of ; , " and backslash, and neither starts nor ends with
  // whitespace; the empty name counts as plain. Example: fw.bin passes unchanged, while my "fw"
  // goes out as "my \"fw\"", with each quote and backslash escaped inside curl's quotes.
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
  // One backslash goes before each of the four characters, so the shell hands the text over
  // unchanged.
  std::string escaped;
  for (char c : value) {
    if (c == '$' || c == '`' || c == '"' || c == '\\')
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}
#endif

// The password is added as a Secret, so Shown() masks it (the tests see ****), while the command
// that runs carries it. Every call redirects into the same status file and overwrites it, so the
// next read always sees the reply of the last curl run.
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
    // On Windows the whole field goes through QuotedValue. On POSIX it sits inside literal shell
    // double quotes, so the curl-quoted name only needs InDoubleQuotes on top, and both layers of
    // quoting survive.
    line.Text(" -F ").QuotedValue("file=@" + CurlFormFileName(options.cFFileName));
#else
    std::string field = InDoubleQuotes(CurlFormFileName(options.cFFileName));
    line.Text(" -F \"file=@").Text(field).Text("\"");
#endif
  }
  line.Text(" https://").Value(options.cURLHost).Text(endpoint).Text(" > ./").Text(kStatusFile);
  return line;
}

// Each curl failure ends as CAN_NOT_CREATE_STATUSFILE, whether the server does not answer or the
// upload file is missing; for an upload the trace also names the flash file.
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

// A missing or unreadable status file is CAN_NOT_OPEN_STATUSFILE, which comes before any check of
// the reply's content.
void ReadStatusFileOrThrow(std::string& text) {
  if (!ReadFile2String(kStatusFile, text)) {
    Trace(std::string("Can not read status file ") + kStatusFile);
    throw int(CAN_NOT_OPEN_STATUSFILE);
  }
}

// The text of the first <tag> ... </tag>, trimmed; a closing tag before the opening one
// lets the text run to the end of the reply.
bool TakeElement(const std::string& reply, const char* tag, std::string& text) {
  // Only the first occurrence of each tag counts. Example: in </Message>...<Message>tail</Status>
  // the closing tag lies before the opening one, so the text becomes tail</Status>. Newlines are
  // trimmed before blanks, so "\n   12   \n" gives 12, while a tab stays.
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

}  // namespace

void kestrup::PrintProgress() {
  Say("cURL interface " + status.cSeverity + ": " + status.cValue + " - " + status.cMessage);
}

void GetcURLStatusFile() { RunCurl("GetcURLStatusFile Cmd: ", CurlCommand("/torqprogress", false), false); }

void GetcURLBiosStatusFile() {
  RunCurl("GetcURLBiosStatusFile Cmd: ", CurlCommand("/biosprogress", false), false);
}

void SendTorqFile2Torq() { RunCurl("SendTorqFile2Torq Cmd: ", CurlCommand("/torqupdate", true), true); }

void SendBaseBoardFile2Torq() {
  RunCurl("SendBaseBoardFile2Torq Cmd: ", CurlCommand("/biosupdate", true), true);
}

// Checks only the reply's shape: a declaration with <Value> after it, a <Severity> tag, and
// neither the information page title nor the unauthorized text. Anything else is CAN_NOT_LOG_IN.
// No value is parsed, and status is not touched.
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

// Value, Severity and Message are filled in that order. Each stays set when a later one is
// missing, so after a throw status can hold part of a reply.
void ReadcURLStatusFile() {
  std::string reply;
  ReadStatusFileOrThrow(reply);
  if (reply.find(kXmlDeclaration) == std::string::npos || reply.find("<Status>") == std::string::npos ||
      reply.find("</Status>") == std::string::npos)
    throw int(INVALID_STATUSFILE);
  if (!TakeElement(reply, "Value", status.cValue))
    throw int(INVALID_STATUSFILE);
  Trace("found status value " + status.cValue);
  // uValue changes only when LeadingDecimal finds a number, so busy keeps the earlier uValue. Per
  // the tests, an out-of-range number saturates: -99999999999 ends as 2147483648 after the cast,
  // and 4294967305 as 2147483647.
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
