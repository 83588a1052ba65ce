/*
 * Google Test suite for the flash tool. It checks the text helpers, the status and selector file
 * readers and the log-entry encoder directly, then drives KestrupMain end to end. For the
 * whole-program runs, ScriptedHost hands each command line to a FakeBmc, which writes the work
 * files that curl, uname and the IPMI tool would leave and returns scripted results; Sleep only
 * adds up time. The tool keeps its state in globals (status, selector, logEntry, options, flags,
 * cAppPath, kestrupHost), so each case resets the ones it reads. Work files have relative paths,
 * so every fixture test runs in a temporary directory of its own.
 */
#include "Kestrup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads raw bytes, which the NUL-separated argument records need.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Truncates and writes raw bytes, so each scripted reply replaces the last one and reaches the
// reader byte for byte.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// Builds a reply in the shape that ReadcURLStatusFile and AccountCheck accept: the XML
// declaration, then Value, Severity and Message inside Status, each on its own line.
std::string StatusXml(const std::string& value, const std::string& severity = "Information",
                      const std::string& message = "state") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Status>\n  <Value>" + value + "</Value>\n  <Severity>" +
         severity + "</Severity>\n  <Message>" + message + "</Message>\n</Status>\n";
}

// Each test runs in a fresh directory of its own: the tool's work files land there.
class InWorkDirectory : public ::testing::Test {
protected:
  // mkdtemp fills in the XXXXXX and creates the directory. A failed ASSERT here stops the test
  // before the current directory changes.
  void SetUp() override {
    char pattern[] = "/tmp/kestrup_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    oldDir_ = old;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  // Leaves the directory before deleting it. The mkdtemp path holds no single quote, so the quoted
  // rm argument stays one word.
  void TearDown() override {
    ASSERT_EQ(chdir(oldDir_.c_str()), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
  std::string oldDir_;
};

// ---- trim -------------------------------------------------------------------------------

TEST(Trim, RemovesLeadingAndTrailingRunsOnly) {
  // Per these cases, trim strips runs of the given character at both ends only, and a string made
  // only of that character keeps one of it: four blanks become one blank, and a lone newline
  // stays.
  struct Case {
    const char* in;
    char c;
    const char* out;
  } cases[] = {
      {"", ' ', ""},
      {"abc", ' ', "abc"},
      {"  abc  ", ' ', "abc"},
      {"a b", ' ', "a b"},
      {" ", ' ', " "},
      {"    ", ' ', " "},
      {"\n\n12\n", '\n', "12"},
      {"\t7 ", ' ', "\t7"},
      {" x", ' ', "x"},
      {"x ", ' ', "x"},
      {"\n", '\n', "\n"},
      {"xx9xx", 'x', "9"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    trim(s, c.c);
    EXPECT_EQ(s, c.out) << "input \"" << c.in << "\"";
  }
}

// ---- status reply -------------------------------------------------------------------------

using StatusReplyTest = InWorkDirectory;

// Each case starts from an empty status with uValue 77. A 77 after the read shows that no number
// was taken, and empty strings show which fields were never reached.
TEST_F(StatusReplyTest, TakesValueSeverityAndMessageOrRefusesIncompleteReplies) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Case {
    const char* name;
    std::string reply;
    int thrown;  // -1 none
    const char* value;
    uint32_t uValue;  // read before: 77
    const char* severity;
    const char* message;
  } cases[] = {
      {"plain", StatusXml("9", "Info", "Flash ready"), -1, "9", 9, "Info", "Flash ready"},
      {"blank line and blanks", StatusXml("\n   12   \n", " Warn ", "\n m \n"), -1, "12", 12, "Warn", "m"},
      {"tab stays", StatusXml("\t5 "), -1, "\t5", 5, "Information", "state"},
      {"blanks only", StatusXml("   "), -1, " ", 77, "Information", "state"},
      {"no number", StatusXml("busy"), -1, "busy", 77, "Information", "state"},
      {"sign accepted", StatusXml("+8x"), -1, "+8x", 8, "Information", "state"},
      {"too long a number does not wrap to 9", StatusXml("4294967305"), -1, "4294967305", 2147483647, "Information",
       "state"},
      {"too negative a number", StatusXml("-99999999999"), -1, "-99999999999", 2147483648u, "Information",
       "state"},
      {"single line", decl + "<Status><Value>4</Value><Severity>S</Severity><Message>M</Message></Status>", -1, "4",
       4, "S", "M"},
      {"closing tag first runs to the end", decl + "<Status></Message><Value>3</Value><Severity>S</Severity><Message>tail</Status>",
       -1, "3", 3, "S", "tail</Status>"},
      {"no declaration", "<Status><Value>4</Value><Severity>S</Severity><Message>M</Message></Status>", 14, "", 77,
       "", ""},
      {"no Status", decl + "<Value>4</Value><Severity>S</Severity><Message>M</Message>", 14, "", 77, "", ""},
      {"no closing Status", decl + "<Status><Value>4</Value><Severity>S</Severity><Message>M</Message>", 14, "", 77,
       "", ""},
      {"no Value", decl + "<Status><Severity>S</Severity><Message>M</Message></Status>", 14, "", 77, "", ""},
      {"no Severity keeps the value", decl + "<Status><Value>6</Value><Message>M</Message></Status>", 14, "6", 6, "",
       ""},
      {"no Message keeps value and severity", decl + "<Status><Value>10</Value><Severity>E</Severity></Status>", 14,
       "10", 10, "E", ""},
      {"information page", "<html><title>Corvista Remote Management Torq S3 Web Server Information</title>"
                           "Unauthorized!</html>",
       14, "", 77, "", ""},
      {"empty reply", "", 14, "", 77, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // status is a global; resetting it keeps the fields of the previous case out of this one.
    status = KestrupStatus{};
    status.uValue = 77;
    // XmlcURLStatus.txt is the status file name the tool reads, as its own error message shows in
    // the exit-code cases.
    WriteAll("XmlcURLStatus.txt", c.reply);
    int thrown = -1;
    try {
      ReadcURLStatusFile();
    } catch (int e) {
      thrown = e;
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(status.cValue, c.value);
    EXPECT_EQ(status.uValue, c.uValue);
    EXPECT_EQ(status.cSeverity, c.severity);
    EXPECT_EQ(status.cMessage, c.message);
  }
}

// The fresh directory holds no status file, so the read fails with 13 before any parsing.
TEST_F(StatusReplyTest, MissingWorkFileIsCode13) {
  int thrown = -1;
  try {
    ReadcURLStatusFile();
  } catch (int e) {
    thrown = e;
  }
  EXPECT_EQ(thrown, CAN_NOT_OPEN_STATUSFILE);
}

// ReadFile2String replaces the text and ends every line with a newline, the last one too. It
// returns false for a missing file, and an empty file gives an empty string.
TEST_F(StatusReplyTest, ReadsFileLineByLineEndingEveryLine) {
  std::string text = "stale";
  EXPECT_FALSE(ReadFile2String("missing.txt", text));
  WriteAll("f.txt", "a\n\nb");
  ASSERT_TRUE(ReadFile2String("f.txt", text));
  EXPECT_EQ(text, "a\n\nb\n");
  WriteAll("f.txt", "");
  ASSERT_TRUE(ReadFile2String("f.txt", text));
  EXPECT_EQ(text, "");
}

// The file needs an EEPROM1 line, an EEPROM2 line and a CurrentEEPROM line, else the code is 18;
// no file at all is 17. The value is trimmed (" 2 " gives 2), and uValue keeps the seeded 7 when
// the value holds no number.
TEST_F(StatusReplyTest, SelectorFileGivesCurrentEepromOrItsCode) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    int thrown;
    const char* value;
    uint32_t uValue;  // read before: 7
  } cases[] = {
      {"no file", nullptr, 17, "", 7},
      {"selector found", "[BMC]\nEEPROM1=FW 1.2\nEEPROM2=FW 1.3\nCurrentEEPROM= 2 \nX=1\n", -1, "2", 2},
      {"last line", "EEPROM1=FW\nEEPROM2=FW\nCurrentEEPROM=1", -1, "1", 1},
      {"no number", "EEPROM1=FW\nEEPROM2=FW\nCurrentEEPROM=none\n", -1, "none", 7},
      {"second image missing", "EEPROM1=FW\nCurrentEEPROM=1\n", 18, "", 7},
      {"no current image", "EEPROM1=FW\nEEPROM2=FW\n", 18, "", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed each time, so the no-file case finds none left from an earlier case.
    std::remove("VESTRIMO.SCD");
    if (c.file)
      WriteAll("VESTRIMO.SCD", c.file);
    selector = TorqIPMISelector{"", 7};
    int thrown = -1;
    try {
      ReadIPMISelectorFile();
    } catch (int e) {
      thrown = e;
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(selector.cValue, c.value);
    EXPECT_EQ(selector.uValue, c.uValue);
  }
}

// ---- update-log value list ------------------------------------------------------------------

TEST(UpdateLogEntry, EncodesOffsetTableThenTextsAsHexValueList) {
  // Each text becomes its bytes plus a zero byte, placed after a table with one offset per text:
  // four texts on success, where the error text is left out, and five on failure. Each offset is
  // followed by 0x00 in these cases. First case traced: 0x09, then +4 for BMC and its zero gives
  // 0x0d, +3 for FW gives 0x10, and +4 for 1.0 gives 0x14.
  struct Case {
    const char* name;
    bool successful;
    std::vector<std::string> texts;  // component, subComponent, oldVersion, newVersion, errorCode
    std::string expected;
  } cases[] = {
      {"lengths 3 2 3 3", true, {"BMC", "FW", "1.0", "2.0", ""},
       ",0x09,0x00,0x0d,0x00,0x10,0x00,0x14,0x00"
       ",0x42,0x4d,0x43,0x00,0x46,0x57,0x00,0x31,0x2e,0x30,0x00,0x32,0x2e,0x30,0x00"},
      {"empty texts", true, {"", "", "", "", ""}, ",0x09,0x00,0x0a,0x00,0x0b,0x00,0x0c,0x00,0x00,0x00,0x00,0x00"},
      {"failure has five", false, {"A", "", "", "", "E1"},
       ",0x0b,0x00,0x0d,0x00,0x0e,0x00,0x0f,0x00,0x10,0x00,0x41,0x00,0x00,0x00,0x00,0x45,0x31,0x00"},
      {"tab and high bytes unpadded", true, {"\t", "\x80\xff", "", "", ""},
       ",0x09,0x00,0x0b,0x00,0x0e,0x00,0x0f,0x00,0x9,0x00,0x80,0xff,0x00,0x00,0x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // logEntry is the global that both builders read; the field order follows the texts comment in
    // Case.
    logEntry = TorqLogEntry{c.successful, c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.texts[4]};
    std::string data;
    if (c.successful)
      buildSuccessfulIPMIRequestData(data);
    else
      buildFailureIPMIRequestData(data);
    EXPECT_EQ(data, c.expected);
  }
}

// The failure builder writes nothing when the entry is marked successful.
TEST(UpdateLogEntry, FailureBuilderLeavesSuccessfulEntryAlone) {
  logEntry = TorqLogEntry{true, "a", "b", "c", "d", "e"};
  std::string data;
  buildFailureIPMIRequestData(data);
  EXPECT_EQ(data, "");
}

// ---- scripted host and BMC ------------------------------------------------------------------

class ScriptedHost : public KestrupHost {
public:
  // Records every command line and answers with the handler's result; with no handler, each
  // command reports 0.
  int Run(const std::string& command) override {
    commands.push_back(command);
    return handler ? handler(command) : 0;
  }
  // Only adds the time up, so the tests finish at once and can check the total time waited.
  void Sleep(unsigned milliseconds) override { slept += milliseconds; }
  // Time passes only in the waits, and in each command as much as commandMilliseconds says.
  unsigned long long Milliseconds() override { return slept + commandMilliseconds * commands.size(); }
  // The default path holds a blank, so the command-line tests see the program path quoted.
  std::string ProgramDirectory() override { return programDirectory; }

  std::function<int(const std::string&)> handler;
  std::vector<std::string> commands;
  unsigned long slept = 0;
  // Milliseconds each command adds to the clock; a nonzero value stands for slow status reads.
  unsigned long long commandMilliseconds = 0;
  std::string programDirectory = "/opt/torq tools";
};

// A scripted reply that stands for a web server that does not answer.
const char kUnreachable[] = "(unreachable)";

// What the shell, curl, uname and the IPMI tool would do to the work files, scripted.
struct FakeBmc {
  std::map<std::string, std::vector<std::string>> replies;  // endpoint -> replies, the last repeats
  std::map<std::string, std::vector<int>> results;          // IPMI command -> results, the last repeats
  // How many entries each key has handed out; the count keeps rising past the end of the list.
  std::map<std::string, size_t> taken;
  std::map<std::string, size_t> calls;  // IPMI command -> how often it ran
  // Response lines written into ipmiGetDeviceID.log when the device-id command succeeds; the
  // generation tests vary them.
  std::string deviceIdReply = "R: N=1C C=01 P=00 D=04 01 05 10 02 BF 80 28 00 \n";
  // When false, uname writes no name file, which the tool reports as exit code 15.
  bool computerName = true;
  // When false, curl reports success but writes no status file, so the read that follows fails
  // with 13.
  bool writeStatusFile = true;
  // Makes every curl command throw a non-int exception, which the tool turns into exit code 3.
  bool strangeFailure = false;

  // Hands out the entries of a key in order, then repeats the last one; a missing or empty list
  // gives nullptr. Example: {a, b} yields a, b, b, b.
  template <class T>
  const T* Next(std::map<std::string, std::vector<T>>& table, const std::string& key) {
    auto it = table.find(key);
    if (it == table.end() || it->second.empty())
      return nullptr;
    size_t n = taken[key]++;
    return &it->second[std::min(n, it->second.size() - 1)];
  }

  // Classifies an IPMI tool command by a fragment of its -exec argument. The first fragment found
  // wins, and any other command gives an empty key.
  static std::string IpmiKey(const std::string& command) {
    struct Kind {
      const char* text;
      const char* key;
    } kinds[] = {
        {" -exec=0xb8,0xf5,0x80,0x28,0x00,0x07,", "selector"}, {" -exec=0x18,0x02 ", "reset"},
        {" -exec=0x18,1 ", "poll"},  {" -exec=0x18,0x01 >> ", "deviceid"},
        {" -exec=0x00,0x02,0 ", "power0"},  {" -exec=0x00,0x02,1 ", "power1"},
        {" -exec=0xB8,0xF5,0x80,0x28,0x00,0x85", "log"},
    };
    for (const Kind& k : kinds)
      if (command.find(k.text) != std::string::npos)
        return k.key;
    return "";
  }

  // Acts as the shell for three kinds of command: the uname line, curl lines for the four
  // endpoints, and IPMI tool lines. Each is answered the way the real program would leave the work
  // files.
  int operator()(const std::string& command) {
    if (command.rfind("uname -n > ./uname_tmp.txt", 0) == 0) {
      if (computerName)
        WriteAll("uname_tmp.txt", "flashhost\n");
      return 0;
    }
    // A curl line without the status-file redirect after a known endpoint falls through to the
    // IPMI lookup and returns 127 << 8.
    if (command.rfind("curl ", 0) == 0) {
      if (strangeFailure)
        throw std::runtime_error("no memory");
      for (const char* endpoint : {"/torqprogress", "/biosprogress", "/torqupdate", "/biosupdate"}) {
        if (command.find(std::string(endpoint) + " > ./XmlcURLStatus.txt") == std::string::npos)
          continue;
        // The reply is taken even when no file is written, so later calls still move through the
        // list.
        const std::string* reply = Next(replies, endpoint);
        if (!writeStatusFile)
          return 0;
        bool answered = reply && *reply != kUnreachable;
        WriteAll("XmlcURLStatus.txt", answered ? *reply : "");
        // An unanswered call leaves an empty status file and returns a wait status with exit code
        // 7 in the high byte.
        return answered ? 0 : 7 << 8;
      }
    }
    std::string key = IpmiKey(command);
    // 127 in the high byte is the shell's exit code for a command it cannot find.
    if (key.empty())
      return 127 << 8;
    ++calls[key];
    const int* result = Next(results, key);
    // A key with no scripted results succeeds.
    int failed = result ? *result : 0;
    // The device-id log is written only on success, wrapped in lines like the tool's own output.
    if (key == "deviceid" && !failed)
      WriteAll("ipmiGetDeviceID.log", "IPMI Tool\n\nS: N=18 C=01 D=\n" + deviceIdReply + "\nRet = 0 = 0x00\n");
    return failed;
  }

  size_t Count(const std::string& key) const {
    auto it = calls.find(key);
    return it == calls.end() ? 0 : it->second;
  }
};

// Runs KestrupMain in-process with the fake host and BMC and captures stdout into output.
class FlashTool : public InWorkDirectory {
protected:
  int Run(std::vector<std::string> args) {
    // std::ref makes the handler call this fixture's bmc rather than a copy, so the test reads the
    // counts of the calls that really ran.
    host.handler = std::ref(bmc);
    args.insert(args.begin(), "/usr/local/bin/Kestrup");
    std::vector<char*> argv;
    // The strings in args live until Run returns, so these pointers stay valid while KestrupMain
    // runs.
    for (std::string& a : args)
      argv.push_back(&a[0]);
    testing::internal::CaptureStdout();
    int code = KestrupMain(static_cast<int>(argv.size()), argv.data(), host);
    output = testing::internal::GetCapturedStdout();
    return code;
  }
  ScriptedHost host;
  FakeBmc bmc;
  std::string output;
};

// A complete BMC update argument set; the other argument sets are derived from it with With and
// Plus.
const std::vector<std::string> kBmcUpdate = {"-FLASHDEV", "Torq", "-ACTION", "update", "-cURL_CLIENT", "127.0.0.1",
                                             "-usr",      "admin", "-pwd",    "secret", "-ffile", "fw.bin"};

// Only the first occurrence of each option changes, and an option that is absent leaves args as
// they were. Example: With(kBmcUpdate, {"-ffile", ""}) drops -ffile fw.bin.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& changes) {
  // changes: pairs of option and new value; an empty value removes the option and its value
  for (size_t i = 0; i + 1 < changes.size(); i += 2)
    for (size_t j = 0; j + 1 < args.size(); ++j)
      if (args[j] == changes[i]) {
        if (changes[i + 1].empty())
          args.erase(args.begin() + j, args.begin() + j + 2);
        else
          args[j + 1] = changes[i + 1];
        break;
      }
  return args;
}

// Appending an option with nothing after it is how the cases test a missing value.
std::vector<std::string> Plus(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::vector<std::string> kBiosUpdate = With(kBmcUpdate, {"-FLASHDEV", "BaseBoard"});
// A logSuccess run with no flash file but with all four texts that the log actions need.
const std::vector<std::string> kLog = Plus(With(kBmcUpdate, {"-ACTION", "logSuccess", "-ffile", ""}),
                                           {"-comp", "BMC", "-subcomp", "FW", "-oldver", "1.0", "-newver", "2.0"});

// The account check reads state 0, and the BMC upload reply holds state 1.
void AcceptingBmc(FakeBmc& b) {
  b.replies["/torqprogress"] = {StatusXml("0")};
  b.replies["/torqupdate"] = {StatusXml("1")};
}

void Repeat(std::vector<std::string>& list, const std::string& reply, int times) {
  list.insert(list.end(), times, reply);
}

// Account check, then the BMC update's polls answer the given states.
std::function<void(FakeBmc&)> BmcPolls(std::vector<std::string> states) {
  // The account check takes the first /torqprogress reply, so the update's first poll gets
  // states[0]. The last state then repeats for every further poll.
  return [states](FakeBmc& b) {
    AcceptingBmc(b);
    std::vector<std::string>& polls = b.replies["/torqprogress"];
    for (const std::string& s : states)
      polls.push_back(s == kUnreachable ? s : StatusXml(s));
  };
}

// Account check, upload reply, then the BIOS status replies.
std::function<void(FakeBmc&)> BiosStates(std::string upload, std::vector<std::string> states) {
  // The first /biosprogress reply is read before the power cycle and must allow it (5 and 12 do in
  // these cases, 4 does not); the replies after it answer the polls.
  return [upload, states](FakeBmc& b) {
    AcceptingBmc(b);
    b.replies["/biosupdate"] = {StatusXml(upload)};
    for (const std::string& s : states)
      b.replies["/biosprogress"].push_back(StatusXml(s));
  };
}

// One KestrupMain run: its arguments, the BMC script, the expected exit code, and texts the output
// must or must not hold.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(FakeBmc&)> setup;
  int code;
  const char* shows;      // text the output must hold ("" for none)
  const char* mustNotShow;  // text the output must not hold ("" for none)
};

TEST_F(FlashTool, EndsWithTheExitCodeOfEachOutcome) {
  auto none = [](FakeBmc&) {};
  // Adds scripted results for one IPMI command key on top of another setup.
  auto failing = [](const char* key, std::vector<int> results, std::function<void(FakeBmc&)> base) {
    return [=](FakeBmc& b) {
      base(b);
      b.results[key] = results;
    };
  };
  // Ten invalid-image polls use up the ten errors the poll loop allows. The invalid state left
  // behind then gives exit 22 before any reboot.
  std::vector<std::string> sixes;
  Repeat(sixes, "6", 10);
  // Ten unreachable polls each throw 12 and end the loop. status still holds the upload's state 1,
  // which is neither invalid nor failed, so the update reboots and exits 0.
  std::vector<std::string> tenFailures(10, kUnreachable);
  // The BIOS check passes on 5, then ten invalid states end the poll. The final state 6 makes the
  // run fail with 21 after the last power-on.
  std::vector<std::string> validThenSixes = {"5"};
  Repeat(validThenSixes, "6", 10);

  const ExitCase cases[] = {
      {"no argument", {}, none, 1, "No Arguments!\n", "Program returns with"},
      {"help", {"-FLASHDEV", "Torq", "-h"}, none, 0, "[-h, help]", "Program returns with"},
      {"help word", {"/helpme"}, none, 0, "Found option: /helpme", "Program returns with"},
      {"debug only traced", {"-Debug", "-h"}, none, 0, "Found option: -Debug\n", ""},
      {"option names keep their case", {"-flashdev", "Torq"}, none, 2, "unknown argument \"-flashdev\"\n", ""},
      {"shorter than an option", {"-ffi", "x"}, none, 2, "unknown argument \"-ffi\"", ""},
      {"action twice", {"-ACTION", "update", "-ACTION", "account"}, none, 2, "Duplicate of argument: -ACTION\n",
       "USAGE"},
      {"device twice", {"-FLASHDEV", "Torq", "/FLASHDEV", "Torq"}, none, 2, "Duplicate of argument: /FLASHDEV", ""},
      {"unsupported device", {"-FLASHDEV", "Disk"}, none, 4, "Found argument: DiskUnsupported flash device\n", ""},
      {"device value missing", {"-ACTION", "account", "-FLASHDEV"}, none, 4, "Please specify FLASHDEV\n\n", ""},
      {"unsupported action", {"-ACTION", "flash"}, none, 5, "Found argument: flashUnsupported action\n", ""},
      {"action value missing", {"-ACTION"}, none, 5, "", "Please specify"},
      {"no action", With(kBmcUpdate, {"-ACTION", ""}), none, 5, "Please specify ACTION\n\n", ""},
      {"no host", With(kBmcUpdate, {"-cURL_CLIENT", ""}), none, 6, "Please specify cURL_CLIENT\n", ""},
      {"host value missing", Plus(kBmcUpdate, {"-cURL_CLIENT"}), none, 6, "USAGE", "Please specify"},
      {"no user", With(kBmcUpdate, {"-usr", ""}), none, 7, "Please specify usr\n", ""},
      {"user value missing", Plus(kBmcUpdate, {"-usr"}), none, 7, "USAGE", ""},
      {"no password", With(kBmcUpdate, {"-pwd", ""}), none, 8, "Please specify pwd\n", ""},
      {"password value missing", Plus(kBmcUpdate, {"-pwd"}), none, 8, "USAGE", ""},
      {"no flash file", With(kBmcUpdate, {"-ffile", ""}), none, 9, "Please specify ffile for -ACTION update\n", ""},
      {"flash file value missing", Plus(With(kBmcUpdate, {"-ffile", ""}), {"-ffile"}), none, 9, "USAGE", ""},
      {"component value missing", Plus(kLog, {"-comp"}), none, 24, "USAGE", ""},
      {"subcomponent value missing", Plus(kLog, {"-subcomp"}), none, 25, "USAGE", ""},
      {"old version value missing", Plus(kLog, {"-oldver"}), none, 26, "USAGE", ""},
      {"new version value missing", Plus(kLog, {"-newver"}), none, 27, "USAGE", ""},
      {"error value missing", Plus(kLog, {"-error"}), none, 28, "USAGE", ""},
      {"logFailure without error", With(kLog, {"-ACTION", "logFailure"}), none, 28,
       "Please specify ErrorCode for logFailure.\n", ""},
      {"log without all four texts", With(kLog, {"-oldver", ""}), none, 29,
       "Please specify Component, SubComponent, Old Version and New Version of the update performed.\n", ""},
      {"account refused", With(kBmcUpdate, {"-ACTION", "account"}),
       [](FakeBmc& b) {
         // The information page with the unauthorized text is refused by the account check, exit
         // 11.
         b.replies["/torqprogress"] = {
             "<html>Corvista Remote Management Torq S3 Web Server Information Unauthorized!</html>"};
       },
       11, "Program returns with 11", ""},
      {"account reply without Severity", With(kBmcUpdate, {"-ACTION", "account"}),
       [](FakeBmc& b) {
         // Declaration and Value alone are not enough: AccountCheck also needs a Severity tag.
         b.replies["/torqprogress"] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Status><Value>0</Value></Status>"};
       },
       11, "", ""},
      {"server unreachable", With(kBmcUpdate, {"-ACTION", "account"}), none, 12,
       "can not create status file. system returned 1\n", ""},
      {"status file not written", With(kBmcUpdate, {"-ACTION", "account"}),
       [](FakeBmc& b) {
         AcceptingBmc(b);
         // curl succeeds but leaves no status file, and the file was removed before the case, so
         // the read fails with 13.
         b.writeStatusFile = false;
       },
       13, "Can not read status file XmlcURLStatus.txt\n", ""},
      {"no computer name", With(kBmcUpdate, {"-ACTION", "account"}), [](FakeBmc& b) { b.computerName = false; }, 15,
       "Can not read computer name \n", ""},
      {"account accepted", With(kBmcUpdate, {"-ACTION", "ACCOUNT", "-FLASHDEV", "TORQ"}), AcceptingBmc, 0,
       "Own computer name is: flashhost\n", ""},
      {"strange failure", With(kBmcUpdate, {"-ACTION", "account"}), [](FakeBmc& b) { b.strangeFailure = true; }, 3,
       "im catch gelandet, aber welcher Fehler-Typ war es?\nProgram returns with 3\n", ""},

      {"BMC update", kBmcUpdate, BmcPolls({"4", "8", "9"}), 0, "cURL interface Information: 9 - state\n", ""},
      {"BMC update after a missing upload", With(kBmcUpdate, {"-ffile", "missing.bin"}),
       [](FakeBmc& b) {
         AcceptingBmc(b);
         // With no upload replies left, Next gives nullptr, so the fake writes an empty file and
         // fails, and RunCurl names the flash file in its message.
         b.replies["/torqupdate"].clear();
       },
       12, "can not create status file. please check flash file \"missing.bin\". system returned 1\n", ""},
      {"BMC upload reply without Severity", kBmcUpdate,
       [](FakeBmc& b) {
         AcceptingBmc(b);
         // The read after the upload takes Value 0, then fails on the missing Severity with 14.
         b.replies["/torqupdate"] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Status><Value>0</Value></Status>"};
       },
       14, "found status value 0\n", ""},
      {"selector refused", kBmcUpdate, failing("selector", {255}, BmcPolls({"9"})), 0,
       "ignore error 16 in SetIPMISelector \n", ""},
      {"flash failed", kBmcUpdate, BmcPolls({"8", "10"}), 21, "can reset Torq. system returned 0", ""},
      {"image invalid ten times", kBmcUpdate, BmcPolls(sixes), 22,
       "cURL interface : caught exception 6 for the 10th time, abort\n", "Torq_IPMIReboot"},
      {"image invalid then ready", kBmcUpdate, BmcPolls({"6", "6", "9"}), 0,
       "cURL interface : caught exception 6 - ignore\n", ""},
      {"web server gone while flashing", kBmcUpdate, BmcPolls(tenFailures), 0,
       "cURL interface : caught exception 12 for the 10th time, abort\n", ""},
      {"cold reset refused five times", kBmcUpdate, failing("reset", {255}, BmcPolls({"9"})), 16,
       "can not reset Torq. system returned 1\n", "Torq reboot is"},
      {"cold reset taken at the fifth try", kBmcUpdate,
       failing("reset", {255, 255, 255, 255, 0}, BmcPolls({"9"})), 0, "can reset Torq. system returned 0\n", ""},
      {"BMC never back", kBmcUpdate, failing("poll", {255}, BmcPolls({"9"})), 20,
       "Torq_IPMIReboot() finish, iRet=1, timeout = 0\n", ""},
      {"BMC back at the last poll", kBmcUpdate,
       failing("poll", std::vector<int>{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 255, 0},
               BmcPolls({"9"})),
       0, "Torq_IPMIReboot() finish, iRet=0, timeout = 0\n", ""},
      {"BMC reboot", With(kBmcUpdate, {"-ACTION", "reboot"}), AcceptingBmc, 0, "Torq reboot is completed", ""},
      {"BMC update never finishing", kBmcUpdate, BmcPolls({"4"}), 21,
       "cURL interface : update did not finish within 60 minutes, abort\n", "Torq_IPMIReboot"},

      {"BIOS update", kBiosUpdate, BiosStates("0", {"12", "8", "9"}), 0, "can PowerOn BaseBoard. system returned 0\n",
       ""},
      {"BIOS flash failed", kBiosUpdate, BiosStates("0", {"5", "10"}), 21, "can PowerOn BaseBoard", ""},
      {"BIOS image invalid at the end", kBiosUpdate, BiosStates("0", validThenSixes), 21,
       "for the 10th time, abort", ""},
      {"BIOS upload without privilege", kBiosUpdate, BiosStates("38", {"5"}), 23, "cURL interface Information: 38", ""},
      {"BIOS upload not supported", kBiosUpdate, BiosStates("35", {"5"}), 30, "", "biosprogress"},
      {"BIOS upload refused", kBiosUpdate, BiosStates("3", {"5"}), 21, "", ""},
      {"BIOS in a wrong state", kBiosUpdate, BiosStates("0", {"4"}), 22,
       "BaseBoard_IPMIRebootWithPowerOn: wrong sequence, status returned is 4\n", "exec"},
      {"BIOS power down refused", kBiosUpdate, failing("power0", {255}, BiosStates("0", {"5", "9"})), 16,
       "can not reset BaseBoard. system returned 1\n", ""},
      {"BIOS power up refused", kBiosUpdate, failing("power1", {255}, BiosStates("0", {"5", "9"})), 16,
       "can not Reboot BaseBoard. system returned 1\n", ""},
      {"BIOS final power up refused", kBiosUpdate, failing("power1", {0, 255}, BiosStates("0", {"5", "9"})), 16,
       "can not PowerOn BaseBoard. system returned 1\n", ""},
      {"BIOS reboot", With(kBiosUpdate, {"-ACTION", "reboot"}), BiosStates("0", {"12", "0"}), 0,
       "BaseBoard_IPMIReboot Cmd: ", ""},
      {"BIOS flash never finishing", kBiosUpdate, BiosStates("0", {"5", "4"}), 21,
       "cURL interface : update did not finish within 120 minutes, abort\n", "BaseBoard_IPMIReboot Cmd"},
      {"BIOS status unreadable at the start", With(kBiosUpdate, {"-ACTION", "reboot"}), AcceptingBmc, 12,
       "", "exec"},

      {"log entry written", kLog, none, 0, "Logged into Torq. System returned 0\n", ""},
      {"log entry refused", kLog, failing("log", {255}, AcceptingBmc), 0,
       "Cannot log into Torq. System returned 1\n", ""},
      {"log skipped for another generation", kLog, [](FakeBmc& b) { b.deviceIdReply = "R: N=1C C=01 P=00 D=40 01\n"; },
       0, "Got device ID", "Torq_IPMILog Cmd"},
      {"log for the BIOS does nothing", With(kLog, {"-FLASHDEV", "BaseBoard"}), none, 0, "Program returns with 0",
       "exec"},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the previous case's work files would be read as this case's replies.
    for (const char* file : {"XmlcURLStatus.txt", "uname_tmp.txt", "ipmiGetDeviceID.log"})
      std::remove(file);
    // A fresh host and BMC for each case, so commands, time and reply positions do not carry over.
    host = ScriptedHost{};
    bmc = FakeBmc{};
    c.setup(bmc);
    EXPECT_EQ(Run(c.args), c.code) << output;
    // An empty expected text skips its check.
    if (*c.shows) {
      EXPECT_NE(output.find(c.shows), std::string::npos) << output;
    }
    if (*c.mustNotShow) {
      EXPECT_EQ(output.find(c.mustNotShow), std::string::npos) << output;
    }
  }
}

// Checks the full output with no arguments: the banner, the program path and name, then the usage
// text, with exit code 1.
TEST_F(FlashTool, NoArgumentPrintsBannerPathsAndUsage) {
  // cAppPath comes from the host's ProgramDirectory.
  host.programDirectory = "/opt/torq";
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(output,
            "\nTorq cURL Flash tool. ver.2.2.6.0\n"
            "cAppPath: /opt/torq\n"
            "cAppName: Kestrup\n"
            "No Arguments!\n"
            "\nUSAGE:\tKestrup <Required Parameters> [Optional Parameters]\n"
            "\n"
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
            "\n");
}

// ---- whole sequences ------------------------------------------------------------------------

std::vector<std::string> Kinds(const std::vector<std::string>& commands) {
  // Names each command by its IPMI key, else by the endpoint or uname it holds, else an empty
  // string, so whole sequences can be compared.
  std::vector<std::string> kinds;
  for (const std::string& c : commands) {
    std::string key = FakeBmc::IpmiKey(c);
    if (key.empty())
      for (const char* e : {"/torqprogress", "/biosprogress", "/torqupdate", "/biosupdate", "uname"})
        if (c.find(e) != std::string::npos)
          key = e;
    kinds.push_back(key);
  }
  return kinds;
}

TEST_F(FlashTool, BmcUpdateRunsSelectorUploadPollsResetAndWait) {
  BmcPolls({"8", "9"})(bmc);
  // The first BMC poll after the reset fails and the second succeeds, so two 15 s waits are
  // counted.
  bmc.results["poll"] = {255, 0};
  ASSERT_EQ(Run(kBmcUpdate), 0) << output;
  EXPECT_EQ(Kinds(host.commands),
            (std::vector<std::string>{"uname", "/torqprogress", "selector", "/torqupdate", "/torqprogress",
                                      "/torqprogress", "reset", "poll", "poll"}));
  // 5 s per status poll, 60 s pause, 1 s before the reset, 15 s per BMC poll.
  EXPECT_EQ(host.slept, 2 * 5000u + 60000 + 1000 + 2 * 15000);
}

TEST_F(FlashTool, BiosUpdatePowersDownAndUpThenPollsAndPowersUpAgain) {
  BiosStates("0", {"5", "8", "9"})(bmc);
  ASSERT_EQ(Run(kBiosUpdate), 0) << output;
  EXPECT_EQ(Kinds(host.commands),
            (std::vector<std::string>{"uname", "/torqprogress", "/biosupdate", "/biosprogress", "power0", "power1",
                                      "/biosprogress", "/biosprogress", "power1"}));
  // The total is 5 s between power-down and power-up, 60 s after power-up, two 60 s waits for
  // states 8 and 9, and 60 s before the final power-on: 245000 ms in all.
  EXPECT_EQ(host.slept, 5000u + 60000 + 2 * 60000 + 60000);
}

// The polling ends at its bound on the program's clock, whether the time goes in the waits or in
// slow status reads, and not before.
TEST_F(FlashTool, PollingThatNeverFinishesEndsAtItsBound) {
  struct Bound {
    const char* name;
    std::vector<std::string> args;
    std::function<void(FakeBmc&)> setup;
    const char* poll;
    unsigned long long commandMilliseconds;
    size_t polls;
  };
  // 60 minutes are 3600000 ms. At 5000 ms per poll that is 720 polls; when each status read also
  // takes 25000 ms, each poll costs 30000 ms, which gives 120.
  const Bound bounds[] = {
      // 60 minutes of 5 s waits; of 5 s waits and 25 s status reads.
      {"BMC image", kBmcUpdate, BmcPolls({"4"}), "/torqprogress", 0, 720},
      {"BMC image, slow web server", kBmcUpdate, BmcPolls({"4"}), "/torqprogress", 25000, 120},
      // The completion's first status read, then 120 minutes of 60 s waits.
      {"BIOS", kBiosUpdate, BiosStates("0", {"5", "4"}), "/biosprogress", 0, 1 + 120},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.name);
    host = ScriptedHost{};
    // Set before Run, so every command from the first one on adds its time.
    host.commandMilliseconds = b.commandMilliseconds;
    bmc = FakeBmc{};
    b.setup(bmc);
    // Running out of time counts as a failed flash, exit 21.
    ASSERT_EQ(Run(b.args), 21) << output;
    std::vector<std::string> kinds = Kinds(host.commands);
    // The account check reads the BMC status once more; the first read of the BIOS status is
    // the completion's start.
    const size_t polls = static_cast<size_t>(std::count(kinds.begin(), kinds.end(), b.poll)) -
                         (std::string(b.poll) == "/torqprogress" ? 1 : 0);
    EXPECT_EQ(polls, b.polls);
    EXPECT_EQ(kinds.back(), b.poll) << "nothing runs after the last poll";
  }
}

TEST_F(FlashTool, CommandLinesRunToolsFromProgramDirectoryAndMaskThePassword) {
  BiosStates("0", {"5", "9"})(bmc);
  // The log command must succeed in the second run.
  bmc.results["log"] = {0};
  // A password with a blank must reach the command line single-quoted and show in the output as
  // ****.
  ASSERT_EQ(Run(With(kBiosUpdate, {"-pwd", "pa ss"})), 0);
  const std::string firstOutput = output;
  ASSERT_EQ(Run(With(kLog, {"-pwd", "pa ss"})), 0);
  // The outputs of both runs are checked together against the commands of both.
  output = firstOutput + output;
  // The program directory holds a blank, so the IPMI tool's path is quoted too.
  const std::string ipmi = "'/opt/torq tools'/VESTRIMO64 -HOST=127.0.0.1 -USR=admin -PWD=";
  const std::string curl = "curl -q -k --basic -u admin:";
  const std::vector<std::string> expected = {
      curl + "'pa ss' https://127.0.0.1/torqprogress > ./XmlcURLStatus.txt",
      curl + "'pa ss' -F \"file=@fw.bin\" https://127.0.0.1/biosupdate > ./XmlcURLStatus.txt",
      curl + "'pa ss' https://127.0.0.1/biosprogress > ./XmlcURLStatus.txt",
      ipmi + "'pa ss' -exec=0x00,0x02,0 >> ipmitrace.log 2>&1",
      ipmi + "'pa ss' -exec=0x00,0x02,1 >> ipmitrace.log 2>&1",
      ipmi + "'pa ss' -exec=0x18,0x01 >> ipmiGetDeviceID.log",
      ipmi + "'pa ss' -exec=0xB8,0xF5,0x80,0x28,0x00,0x85,0x0C,0x00,0x3E,0x00,0x00,0x00,0x00,0x80,0x09,0x00,0x0d,"
             "0x00,0x10,0x00,0x14,0x00,0x42,0x4d,0x43,0x00,0x46,0x57,0x00,0x31,0x2e,0x30,0x00,0x32,0x2e,0x30,0x00 >> "
             "ipmitrace.log 2>&1",
  };
  for (const std::string& command : expected) {
    EXPECT_NE(std::find(host.commands.begin(), host.commands.end(), command), host.commands.end()) << command;
    if (command.find(">> ipmiGetDeviceID.log") != std::string::npos)
      continue;  // the generation test is run without showing its command
    std::string shown = command;
    // The output must show each line with only the quoted password swapped for ****.
    shown.replace(shown.find("'pa ss'"), 7, "****");
    EXPECT_NE(output.find(shown), std::string::npos) << shown;
  }
  // The password text itself appears nowhere in the output.
  EXPECT_EQ(output.find("pa ss"), std::string::npos);
}

TEST_F(FlashTool, ResetAndSelectorCommandLines) {
  BmcPolls({"9"})(bmc);
  // Checks the exact lines of the upload, the selector, the cold reset and the BMC poll; the
  // fixture's plain password needs no quotes.
  ASSERT_EQ(Run(kBmcUpdate), 0);
  const std::string ipmi = "'/opt/torq tools'/VESTRIMO64 -HOST=127.0.0.1 -USR=admin -PWD=secret";
  for (const std::string& command : std::vector<std::string>{
           "curl -q -k --basic -u admin:secret -F \"file=@fw.bin\" https://127.0.0.1/torqupdate > ./XmlcURLStatus.txt",
           ipmi + " -exec=0xb8,0xf5,0x80,0x28,0x00,0x07,0x01,4 >> ipmitrace.log 2>&1",
           ipmi + " -exec=0x18,0x02 >> ipmitrace.log 2>&1",
           ipmi + " -exec=0x18,1 >> ipmitrace.log 2>&1",
       })
    EXPECT_NE(std::find(host.commands.begin(), host.commands.end(), command), host.commands.end()) << command;
}

// BaseBoard_IPMIReboot and GetIPMISelectorFile are called directly, so the globals they read are
// set here by hand.
TEST_F(FlashTool, RoutinesOutsideTheActionsRunTheirCommandsAndFailWith16) {
  const std::string ipmi = "'/opt/torq tools'/VESTRIMO64 -HOST=127.0.0.1 -USR=admin -PWD=secret";
  struct Case {
    void (*routine)();
    std::string command;
  } cases[] = {
      {BaseBoard_IPMIReboot, ipmi + " -exec=0x18,0x02 >> ipmitrace.log 2>&1"},
      {GetIPMISelectorFile, ipmi + " -SCD  >> ipmitrace.log 2>&1"},
  };
  options = KestrupOptions{"127.0.0.1", "admin", "secret", "", ""};
  cAppPath = "/opt/torq tools";
  // host is later reassigned in place, so this pointer keeps pointing at the current fake.
  kestrupHost = &host;
  for (const Case& c : cases) {
    for (int result : {0, 255}) {
      host = ScriptedHost{};
      // Every command returns the same result: 0 must pass, and 255 must throw
      // CAN_NOT_CREATE_SELECTORFILE from both routines.
      host.handler = [result](const std::string&) { return result; };
      int thrown = -1;
      try {
        c.routine();
      } catch (int e) {
        thrown = e;
      }
      EXPECT_EQ(thrown, result ? CAN_NOT_CREATE_SELECTORFILE : -1);
      // Each routine runs exactly one command, the expected one.
      EXPECT_EQ(host.commands, std::vector<std::string>{c.command});
    }
  }
}

// With an empty ProgramDirectory the path comes from argv[0]; a name without a directory gives
// ".".
TEST_F(FlashTool, ProgramDirectoryFallsBackToTheStartedPath) {
  struct Case {
    const char* argv0;
    const char* path;
    const char* name;
  } cases[] = {{"./Kestrup", ".", "Kestrup"}, {"Kestrup", ".", "Kestrup"}, {"/a/b/Kestrup", "/a/b", "Kestrup"}};
  for (const Case& c : cases) {
    host = ScriptedHost{};
    host.programDirectory = "";
    std::string argv0 = c.argv0;
    char* argv[] = {&argv0[0]};
    testing::internal::CaptureStdout();
    // A lone program name means no arguments, so each run ends with exit 1 after printing the
    // paths.
    EXPECT_EQ(KestrupMain(1, argv, host), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("cAppPath: ") + c.path + "\ncAppName: " + c.name + "\n"), std::string::npos)
        << out;
  }
}

// ---- generation test --------------------------------------------------------------------------

TEST_F(FlashTool, GenerationDigitFourAllowsTheLogEntry) {
  struct Case {
    const char* lines;
    bool logged;
  } cases[] = {
      {"R: N=1C C=01 P=00 D=04 01 \n", true},
      {"R: N=1C C=01 P=00 D=14 01 \n", true},
      {"R: N=1C C=01 P=00 D=34 \n", true},
      {"R: N=1C C=01 P=00 D=03 01 \n", false},
      {"R: N=1C C=01 P=00 D=40 01 \n", false},
      {"R: N=1C C=01 P=00 D=4A 01 \n", false},
      {"R: N=1C C=01 P=C0 D=\nR: N=1C C=01 P=00 D=24 01 \n", true},
      {"R: N=1C C=01 P=00 D=3B 01 \nR: N=1C C=01 P=00 D=04 01 \n", true},
      {"R: N=1C C=01 P=00 D=04294967300 \n", false},
      {"R: N=1C C=01 P=00 D=0 4 \n", true},
      {"R: N=1C C=01 P=00 D=03 01 \nR: N=1C C=01 P=00 D=04 01 \n", false},
      {"Ret = 0 = 0x00\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    host = ScriptedHost{};
    bmc = FakeBmc{};
    // Only the device-id response changes; the cases list which responses let the log command run.
    bmc.deviceIdReply = c.lines;
    ASSERT_EQ(Run(kLog), 0);
    // Count("log") shows whether the log entry was sent.
    EXPECT_EQ(bmc.Count("log"), c.logged ? 1u : 0u);
    // ipmiGetDeviceID.log must not remain after any run.
    EXPECT_EQ(access("ipmiGetDeviceID.log", F_OK), -1);
  }
}

// ---- waiting -----------------------------------------------------------------------------------

TEST(SystemHostSleep, WaitsTheFullTimeUnlessTestsScaleItDown) {
  struct Case {
    const char* divisor;  // nullptr: variable unset
    long atLeastMs;
  } cases[] = {{nullptr, 100}, {"0", 100}, {"ten", 100}, {"-5", 100}, {"50", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor ? c.divisor : "unset");
    if (c.divisor)
      setenv("KESTRUP_TEST_TIME_DIVISOR", c.divisor, 1);
    else
      unsetenv("KESTRUP_TEST_TIME_DIVISOR");
    SystemHost host;
    auto start = std::chrono::steady_clock::now();
    host.Sleep(100);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), c.atLeastMs);
  }
  // Unset again so later code waits in full.
  unsetenv("KESTRUP_TEST_TIME_DIVISOR");
}

// ---- quoting for cmd.exe ------------------------------------------------------------------------

// What reaches the program is checked under wine; these fix the text itself.
TEST(CmdQuote, EscapesForCmdAndTheCRuntimeAndKeepsPercentOutsideQuotes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"admin", "admin"},
      {"C:\\dir\\x.bin", "C:\\dir\\x.bin"},
      {"", "^\"^\""},
      {"pa ss", "^\"pa ss^\""},
      {"a\"b", "^\"a\\^\"b^\""},
      {"tail\\", "^\"tail\\\\^\""},
      {"a\\\\\"b", "^\"a\\\\\\\\\\^\"b^\""},
      {"%PATH%", "%^\"PATH^\"%"},
      {"a%b", "^\"a^\"%^\"b^\""},
      {"%%", "%%"},
      {"a\\%b", "^\"a\\\\^\"%^\"b^\""},
      {"x&y|z<>()^!", "^\"x^&y^|z^<^>^(^)^^^!^\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CmdQuote(c.in), c.out) << c.in;
}

// A path with blanks or cmd's special characters goes whole into one pair of double quotes.
// carried comes back true, except false when the path holds % or a newline.
TEST(CmdQuote, ProgramPathInOneQuotedStretchUnlessCmdWouldExpandIt) {
  struct Case {
    const char* path;
    const char* out;
    bool carried;
  } cases[] = {
      {"C:\\tools\\curl", "C:\\tools\\curl", true},
      {"C:\\Program Files (x86)\\T&Q ^!\\curl", "\"C:\\Program Files (x86)\\T&Q ^!\\curl\"", true},
      {"C:\\a%PATH%b\\curl", "\"C:\\a%PATH%b\\curl\"", false},
      {"C:\\a\nb\\curl", "\"C:\\a\nb\\curl\"", false},
  };
  for (const Case& c : cases) {
    // Starts opposite to the expected value, so the check proves that CmdProgramPath set it.
    bool carried = !c.carried;
    EXPECT_EQ(CmdProgramPath(c.path, carried), c.out) << c.path;
    EXPECT_EQ(carried, c.carried) << c.path;
  }
}

// Zero stays 0; other codes keep their low 16 bits under 0x80070000 and are read as a signed
// number. Example: 111 gives 0x8007006F, which is -2147024785; 0x12345 keeps 0x2345 and gives
// -2147015867.
TEST(ComputerNameError, ReportedAsWin32Hresult) {
  struct Case {
    unsigned long error;
    int32_t number;
  } cases[] = {{0, 0}, {111, -2147024785}, {0x12345, -2147015867}};
  for (const Case& c : cases)
    EXPECT_EQ(ComputerNameErrorNumber(c.error), c.number) << c.error;
}

// ---- quoting through the real shell -----------------------------------------------------------

// Stands in for curl and the IPMI tool: records its arguments, NUL-separated.
const char kRecorder[] = "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$RECORD_DIR/$(basename \"$0\").args\"\n";

// A SystemHost that runs commands through the real shell but reports the given program directory.
class ShellHost : public SystemHost {
public:
  explicit ShellHost(std::string dir) : dir_(std::move(dir)) {}
  std::string ProgramDirectory() override { return dir_; }

private:
  std::string dir_;
};

// The recorder ends every argument with a NUL, so splitting at each NUL gives the arguments
// exactly, blanks and quotes included.
std::vector<std::string> RecordedArgs(const std::string& file) {
  std::string all = ReadAll(file);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(all.substr(start, end - start));
  return args;
}

TEST_F(FlashTool, ShellHandsEveryValueOverUnchangedAndRunsNothingElse) {
  // The directory name holds a command substitution and single quotes; pwned1 would appear if the
  // shell ever ran them.
  const std::string programDir = dir_ + "/tools $(touch pwned1) 'q'";
  ASSERT_EQ(mkdir(programDir.c_str(), 0755), 0);
  // Recording stubs stand in for the IPMI tool in the program directory and for curl, which POSIX
  // builds take from the search path.
  for (const std::string& stub : {programDir + "/VESTRIMO64", dir_ + "/curl"}) {
    WriteAll(stub, kRecorder);
    ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
  }
  const std::string oldPath = std::getenv("PATH");
  // The work directory goes first on PATH, so the stub curl is found before any other; PATH is
  // restored after the calls.
  setenv("PATH", (dir_ + ":" + oldPath).c_str(), 1);
  setenv("RECORD_DIR", dir_.c_str(), 1);

  ShellHost shell(programDir);
  kestrupHost = &shell;
  cAppPath = programDir;
  // The routines are called without KestrupMain, so the globals are set here by hand.
  flags = EINGABEPARAMETER{};
  options.cURLHost = "127.0.0.1";
  // Each value carries a shell metacharacter that would create its marker file if the shell
  // interpreted it.
  options.cUser = "ad min`touch pwned2`";
  options.cPasswd = "x;touch pwned3";
  options.cFFileName = "my \"fw\" $(touch pwned4);v1,2\\.bin";

  testing::internal::CaptureStdout();
  GetcURLStatusFile();
  // Every run overwrites curl.args, so each record is read right after its call.
  std::vector<std::string> status = RecordedArgs(dir_ + "/curl.args");
  SendTorqFile2Torq();
  std::vector<std::string> upload = RecordedArgs(dir_ + "/curl.args");
  SetIPMISelector();
  std::vector<std::string> selector = RecordedArgs(dir_ + "/VESTRIMO64.args");
  // The output is discarded; only the recorded arguments matter here.
  testing::internal::GetCapturedStdout();
  setenv("PATH", oldPath.c_str(), 1);

  const std::string auth = options.cUser + ":" + options.cPasswd;
  // The user and password reach curl together as one unchanged argument.
  EXPECT_EQ(status, (std::vector<std::string>{"-q", "-k", "--basic", "-u", auth, "https://127.0.0.1/torqprogress"}));
  // The file name holds quotes, a semicolon, a comma, a backslash and blanks, so curl gets it
  // inside its own double quotes, with quotes and backslashes escaped.
  EXPECT_EQ(upload, (std::vector<std::string>{"-q", "-k", "--basic", "-u", auth, "-F",
                                              "file=@\"my \\\"fw\\\" $(touch pwned4);v1,2\\\\.bin\"",
                                              "https://127.0.0.1/torqupdate"}));
  EXPECT_EQ(selector, (std::vector<std::string>{"-HOST=127.0.0.1", "-USR=" + options.cUser,
                                                "-PWD=" + options.cPasswd,
                                                "-exec=0xb8,0xf5,0x80,0x28,0x00,0x07,0x01,4"}));
  // No marker may exist in the work directory or the program directory, so no part of any value
  // ran as a command.
  for (const char* marker : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
    EXPECT_EQ(access(marker, F_OK), -1) << marker;
    EXPECT_EQ(access((programDir + "/" + marker).c_str(), F_OK), -1) << marker;
  }
}

}  // namespace
