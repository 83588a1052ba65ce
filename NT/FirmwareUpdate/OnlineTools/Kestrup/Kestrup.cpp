// Kestrup's shared state, its output, the run of a command line, the quoting of the values
// in it, and the reading of small text files.
#include "Kestrup.h"
#include "KestrupInternal.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

EINGABEPARAMETER flags;
KestrupOptions options;
KestrupStatus status;
TorqLogEntry logEntry;
TorqIPMISelector selector;
std::string cAppPath;
std::string cAppName;
int timeout = 0;
KestrupHost* kestrupHost = nullptr;

namespace kestrup {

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

}  // namespace kestrup

using namespace kestrup;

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

// ---- Files and texts ----------------------------------------------------------------------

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
