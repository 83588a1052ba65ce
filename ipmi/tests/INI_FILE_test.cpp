/*
 * Checks an INI reader built in three layers. INIScanLine classifies one line as a section header,
 * a key/value pair or nothing. INIScanValue splits a value into comma-separated numbers or texts.
 * INIScanFile, ReadINIFileEntry and ReadINIFileEntryList read a file line by line and apply those
 * scanners. Case tables pin the line and value state machines byte by byte, including which bytes
 * are errors. A replacement nothrow operator new[] lets the file tests make the 2048-byte line
 * buffer fail, to reach INI_NO_MEMORY; the fixture clears that flag after each test and writes
 * every case into a numbered file.
 */
#include "INI_FILE.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// Lets a test make the scanners' line buffer allocation fail.
static bool gFailLineBuffer = false;
// Replaces the nothrow array new for the whole program. While the flag is set, only a request of
// exactly 2048 bytes fails; other array allocations succeed. A size of zero is raised to one so
// malloc never gets a zero request.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (gFailLineBuffer && size == 2048) return nullptr;
  return std::malloc(size ? size : 1);
}

namespace {

// ---- line scanner --------------------------------------------------------

struct LineCase {
  // Expected results for one line: the error flag and what the scanner leaves in section, key and
  // value, where null means it stored null.
  const char* line;
  bool error;
  const char* section;  // null: none
  const char* key;
  const char* value;
};

// These cases show several rules. Leading blanks and comments are skipped. A section name may hold
// any keyword byte, including ',', ';', '=' and ']', but not a blank or a quote. Text after a
// closed header is ignored. A key may be followed by blanks before '='. The value keeps everything
// after '=' unexamined, trailing comment and newline included.
const LineCase kLineCases[] = {
    {"", false, nullptr, nullptr, nullptr},
    {"\n", false, nullptr, nullptr, nullptr},
    {"\r\n", false, nullptr, nullptr, nullptr},
    {" \t ; comment [x", false, nullptr, nullptr, nullptr},
    {"[Test]", false, "Test", nullptr, nullptr},
    {"[ \tTest\t ]\n", false, "Test", nullptr, nullptr},
    {"[Test1,Test2]", false, "Test1,Test2", nullptr, nullptr},
    {"[Test] anything \x80 after", false, "Test", nullptr, nullptr},
    {"[a;b=c]", false, "a;b=c", nullptr, nullptr},
    {"[]]", false, "]", nullptr, nullptr},  // ']' is a keyword character where a name begins
    {"[Test1, Test2]", true, nullptr, nullptr, nullptr},
    {"[Test x]", true, nullptr, nullptr, nullptr},
    {"[Test", true, nullptr, nullptr, nullptr},
    {"[Test\n", true, nullptr, nullptr, nullptr},
    {"[Test \n", true, nullptr, nullptr, nullptr},
    {"[]", true, nullptr, nullptr, nullptr},
    {"[ ]", true, nullptr, nullptr, nullptr},
    {"[Te\"st]", true, nullptr, nullptr, nullptr},
    {"[Te\x7Fst]", true, nullptr, nullptr, nullptr},
    {"[\x80]", true, nullptr, nullptr, nullptr},
    {"Key=Value", false, nullptr, "Key", "Value"},
    {"Timeout = 5 ; seconds\n", false, nullptr, "Timeout", " 5 ; seconds\n"},
    {"\t Key\t=\t\"x\"", false, nullptr, "Key", "\t\"x\""},
    {"Key=", false, nullptr, "Key", ""},
    {"Key=\x80\x7F", false, nullptr, "Key", "\x80\x7F"},  // the value is not examined
    {"a;b!=1", false, nullptr, "a;b!", "1"},
    {"==5", false, nullptr, "=", "5"},
    {"Key", true, nullptr, nullptr, nullptr},
    {"Key\n", true, nullptr, nullptr, nullptr},
    {"Key \n", true, nullptr, nullptr, nullptr},
    {"Key x=1", true, nullptr, nullptr, nullptr},
    {"Ke\x7Fy=1", true, nullptr, nullptr, nullptr},
    {"Ke\x80y=1", true, nullptr, nullptr, nullptr},
    {"\x80", true, nullptr, nullptr, nullptr},
    {"\"Key\"=1", true, nullptr, nullptr, nullptr},
    {"\x01Key=1", true, nullptr, nullptr, nullptr},
};

// Quotes a present string so that an empty string and a null pointer compare as different.
std::string Show(const char* p) { return p ? std::string("\"") + p + "\"" : "none"; }

TEST(IniScanLine, FollowsLineStateTable) {
  for (const LineCase& c : kLineCases) {
    std::string line = c.line;
    // Outputs start as the non-null value 1, so a case expecting none proves the scanner stored
    // null rather than leaving the output alone.
    char *section = reinterpret_cast<char*>(1), *key = section, *value = section;
    const bool error = INIScanLine(line.data(), &section, &key, &value);
    SCOPED_TRACE("line \"" + std::string(c.line) + "\"");
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Show(section), Show(c.section));
    EXPECT_EQ(Show(key), Show(c.key));
    EXPECT_EQ(Show(value), Show(c.value));
  }
}

TEST(IniKeyword, ClassifiesEveryByte) {
  for (int b = 0; b < 256; ++b) {
    // Keyword bytes are '!' and '#' through '~', which is printable ASCII without space and double
    // quote; controls, DEL and bytes from 80h up are excluded.
    const bool expected = b == '!' || (b >= '#' && b <= '~');
    EXPECT_EQ(IsSectionKeyword(static_cast<char>(b)), expected) << b;
  }
}

// ---- value parser --------------------------------------------------------

constexpr long kUnset = -999;
constexpr const char* kPreset = "$$$$$$$$$$";  // ten characters: the longest text taken

// One value to parse. Without a number array a numeric item is stored as a word. count is how many
// entries the scanner may fill, and the loop checks all six entries, so those past count must stay
// untouched.
struct ValueCase {
  const char* value;
  bool error;
  std::vector<const char*> items;  // per index: "n:<number>", "t:<text>" or "-" unchanged
  bool withNumbers = true;
  unsigned int count = 5;
};

// These cases show the value rules. An empty item leaves its entry unchanged. A leading number is
// read with base detection (0x10 is 16, 010 is 8), and letters after the digits are dropped. ';'
// ends the value outside quotes. An unquoted word keeps inner blanks but not trailing ones. Quotes
// allow any non-control byte. Two tokens separated only by blanks, or any control byte, are
// errors.
const ValueCase kValueCases[] = {
    {"1,,\"a;b\", word one ,0x10", false, {"n:1", "-", "t:a;b", "t:word one", "n:16"}},
    {" 5 ; seconds\n", false, {"n:5"}},
    {"12abc", false, {"n:12"}},
    {"0x10;comment,5", false, {"n:16"}},
    {"-5, +7 ,010", false, {"n:-5", "n:7", "n:8"}},
    {",,5\r\n", false, {"-", "-", "n:5"}},
    {"", false, {}},
    {" \t ; only a comment", false, {}},
    {"word", false, {"t:word"}},
    {"word one   ", false, {"t:word one"}},
    {"word\t, next  ,x", false, {"t:word", "t:next", "t:x"}},
    {"ab;cd", false, {"t:ab"}},
    {"a=b!#", false, {"t:a=b!#"}},
    {"\"a,b;c \x80\x7F\"", false, {"t:a,b;c \x80\x7F"}},  // any byte but controls in quotes
    {"\"\"", false, {"t:"}},
    {"longerthanten", false, {"t:longerthan"}},             // cut to the preset length
    {"12", false, {"t:12"}, false},                          // no number array: a bare word
    {"1,2,3", false, {"n:1", "-", "-"}, true, 1},            // only index 0 stored
    {"x,y", false, {"t:x", "-"}, true, 1},
    {"bad\x80", true, {}},
    {"\x80", true, {}},
    {"\x7F", true, {}},
    {"w\x01", true, {}},
    {"1\x01", true, {}},
    {"abc\"", true, {}},
    {"\"unterminated", true, {}},
    {"\"a\nb\"", true, {}},
    {"\"a\" b", true, {}},
    {"\"a\"\tb", true, {}},
    {"12 34", true, {}},
    {"word\tx", true, {}},
    {"\v5", true, {}},
};

TEST(IniScanValue, FollowsValueStateTable) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE("value \"" + std::string(c.value) + "\"");
    std::string value = c.value;
    // Each entry starts as ten '$' characters, and the scanner takes at most that many characters,
    // so "longerthanten" becomes "longerthan". The sixth entry is beyond every count and must
    // always read as unchanged.
    std::vector<std::string> textStore(6, kPreset);
    char* texts[6];
    long numbers[6];
    for (int i = 0; i < 6; ++i) {
      texts[i] = textStore[i].data();
      numbers[i] = kUnset;
    }
    // A number goes to numbers[i] and leaves texts[i] as preset; a text goes to texts[i] and
    // leaves numbers[i] at kUnset. The loop below checks both for every index.
    const bool error = INIScanValue(value.data(), c.count, texts, c.withNumbers ? numbers : nullptr);
    EXPECT_EQ(error, c.error);
    // After an error only the return value is checked.
    if (c.error) continue;
    for (std::size_t i = 0; i < 6; ++i) {
      const std::string want = i < c.items.size() ? c.items[i] : "-";
      const std::string text(texts[i]);
      if (want == "-") {
        EXPECT_EQ(numbers[i], kUnset) << i;
        EXPECT_EQ(text, kPreset) << i;
      } else if (want[0] == 'n') {
        EXPECT_EQ(numbers[i], std::strtol(want.c_str() + 2, nullptr, 10)) << i;
        EXPECT_EQ(text, kPreset) << i;
      } else {
        EXPECT_EQ(text, want.substr(2)) << i;
        EXPECT_EQ(numbers[i], kUnset) << i;
      }
    }
  }
}

TEST(IniScanValue, ShortItemIsZeroFilledToPresetLength) {
  char entry[] = "$$$$$$#";
  entry[6] = 0;  // "$$$$$$"
  char* texts[] = {entry};
  char value[] = "ab";
  ASSERT_FALSE(INIScanValue(value, 1, texts, nullptr));
  // Bytes 2 to 5 are zeroed up to the preset length of six, and the terminator at index 6 stays.
  EXPECT_EQ(std::string(entry, 7), std::string("ab\0\0\0\0\0", 7));
}

// A null entry, or a null texts array, drops the word without reporting an error.
TEST(IniScanValue, MissingTextEntryIsSkipped) {
  char* texts[] = {nullptr};
  char value[] = "word";
  EXPECT_FALSE(INIScanValue(value, 1, texts, nullptr));
  EXPECT_FALSE(INIScanValue(value, 1, nullptr, nullptr));
}

// ---- files ---------------------------------------------------------------

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ini_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    gFailLineBuffer = false;
    fs::remove_all(dir_);
  }
  // Every call writes a new numbered file, so no case reads a file left by an earlier one.
  std::string Write(const std::string& text) {
    const fs::path path = dir_ / ("f" + std::to_string(++files_) + ".ini");
    FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path.string();
  }
  fs::path dir_;
  int files_ = 0;
};

using Delivered = std::vector<std::pair<std::string, std::string>>;

// Callback handed to INIScanFile. It records each key and value, and returns 42h for key "Stop";
// the scan then stops and returns that value, as the last file case shows.
unsigned short Collect(char* key, char* value, void* context) {
  static_cast<Delivered*>(context)->emplace_back(key, value);
  return std::strcmp(key, "Stop") == 0 ? 0x42 : 0;
}

// A key before any section, a header naming two sections, a plain section, and a section that
// holds only a comment.
const char kControlFile[] =
    "; control file\n"
    "Global=1\n"
    "\n"
    "[Test1,Test2]\n"
    "Timeout = 5 ; seconds\n"
    "[Other]\n"
    "Name=\"x\"\n"
    "[Empty]\n"
    "; nothing\n";

TEST_F(IniFileTest, ScanFileGivesEachResultCode) {
  struct {
    const char* text;  // null: no such file; "" with dir: a directory
    const char* section;
    unsigned short result;
    Delivered keys;
  } const cases[] = {
      {kControlFile, "test2", INI_OK, {{"Timeout", " 5 ; seconds\n"}}},
      {kControlFile, "TEST1", INI_OK, {{"Timeout", " 5 ; seconds\n"}}},
      {kControlFile, "other", INI_OK, {{"Name", "\"x\"\n"}}},
      {kControlFile, nullptr, INI_OK, {{"Global", "1\n"}}},
      {kControlFile, "Empty", INI_NO_KEY, {}},
      {kControlFile, "Missing", INI_SECTION_NOT_FOUND, {}},
      {"[A]\nx=1\n", nullptr, INI_NO_KEY, {}},
      {"", nullptr, INI_NO_KEY, {}},
      {"[A]\nKey\n", "A", INI_SYNTAX_ERROR, {}},
      {"[A]\nKey=1\n[B\nx=2\n", "A", INI_SYNTAX_ERROR, {{"Key", "1\n"}}},
      {"[]\n", nullptr, INI_SYNTAX_ERROR, {}},
      {"[Test1, Test2]\nx=1\n", "Test2", INI_SYNTAX_ERROR, {}},
      {"a=1\nStop=2\nc=3\n", nullptr, 0x42, {{"a", "1\n"}, {"Stop", "2\n"}}},
  };
  // Section names match case-insensitively and against each name of a comma list. A null section
  // reads only the keys before the first header. A section without keys gives INI_NO_KEY, and an
  // absent one gives INI_SECTION_NOT_FOUND. A syntax error anywhere ends the scan, keeping the
  // keys already delivered. A nonzero callback result ends the scan and is returned.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("file \"") + c.text + "\" section " + (c.section ? c.section : "none"));
    const std::string path = Write(c.text);
    Delivered keys;
    EXPECT_EQ(INIScanFile(path.c_str(), c.section, Collect, &keys), c.result);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST_F(IniFileTest, ScanFileReportsOpenMemoryAndReadFailures) {
  Delivered keys;
  EXPECT_EQ(INIScanFile((dir_ / "missing.ini").c_str(), nullptr, Collect, &keys), INI_OPEN_FAILED);
  EXPECT_EQ(INIScanFile(dir_.c_str(), nullptr, Collect, &keys), INI_READ_ERROR);  // a directory
  const std::string path = Write(kControlFile);
  // With the 2048-byte allocation failing, INI_NO_MEMORY comes back before any key is delivered.
  gFailLineBuffer = true;
  EXPECT_EQ(INIScanFile(path.c_str(), nullptr, Collect, &keys), INI_NO_MEMORY);
  EXPECT_TRUE(keys.empty());
}

TEST_F(IniFileTest, LongLineIsScannedInPiecesOf2047Characters) {
  // The first piece ends exactly after 2047 characters; the rest is a line of its own.
  const std::string longValue(2045, 'v');
  Delivered keys;
  // "K=" plus 2045 'v' is 2047 characters, so the first piece is the value without a newline. The
  // remaining "x=1\n" is scanned as a line of its own.
  EXPECT_EQ(INIScanFile(Write("K=" + longValue + "x=1\n").c_str(), nullptr, Collect, &keys), INI_OK);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], std::make_pair(std::string("K"), longValue));
  EXPECT_EQ(keys[1], std::make_pair(std::string("x"), std::string("1\n")));

  keys.clear();
  // Here the remaining "xyz\n" has no '=', so the second piece is a syntax error.
  EXPECT_EQ(INIScanFile(Write("K=" + longValue + "xyz\n").c_str(), nullptr, Collect, &keys),
            INI_SYNTAX_ERROR);
}

TEST_F(IniFileTest, ReadEntryGivesEachResultCode) {
  const std::string path = Write(kControlFile);
  struct {
    const char* section;
    const char* key;
    unsigned short result;
    const char* text;  // buffer after the call (length 20)
  } const cases[] = {
      {"Test1,Test2", "timeout", INI_OK, " 5 ; seconds\n"},
      {nullptr, "GLOBAL", INI_OK, "1\n"},
      {"other", "Name", INI_OK, "\"x\"\n"},
      {"Test2", "Timeout", INI_SECTION_NOT_FOUND, nullptr},  // a comma list is not split here
      {"Missing", "Timeout", INI_SECTION_NOT_FOUND, nullptr},
      {"Test1,Test2", "Name", INI_KEY_NOT_FOUND, nullptr},   // the next section line ends the search
      {"Empty", "x", INI_KEY_NOT_FOUND, nullptr},           // end of file
      {nullptr, "Timeout", INI_KEY_NOT_FOUND, nullptr},
  };
  // The section text is compared whole and case-insensitively, so "Test2" does not match
  // "[Test1,Test2]"; keys also match without regard to case. On success the value is copied with
  // its newline and the rest of the 20 bytes is zeroed; otherwise they are spaces. Index 20 gets a
  // terminator either way.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section ? c.section : "none") + "/" + c.key);
    char buffer[21];
    EXPECT_EQ(ReadINIFileEntry(path.c_str(), c.section, c.key, buffer, 20), c.result);
    std::string expected = c.text ? c.text : "";
    expected.resize(20, c.text ? '\0' : ' ');  // zero-filled after the value, spaces when not found
    EXPECT_EQ(std::string(buffer, 21), expected + '\0');
  }
}

TEST_F(IniFileTest, ReadEntryCutsValueToBufferLength) {
  const std::string path = Write(kControlFile);
  char buffer[4];
  // With length 3 only " 5 " is copied and the terminator goes to buffer[3], so the buffer needs
  // length + 1 bytes.
  ASSERT_EQ(ReadINIFileEntry(path.c_str(), "Test1,Test2", "Timeout", buffer, 3), INI_OK);
  EXPECT_EQ(std::string(buffer, 4), std::string(" 5 \0", 4));
}

TEST_F(IniFileTest, ReadEntryReportsFailures) {
  char buffer[9];
  EXPECT_EQ(ReadINIFileEntry((dir_ / "missing.ini").c_str(), nullptr, "x", buffer, 8), INI_OPEN_FAILED);
  // A bad line inside the searched section, before the key, gives INI_SYNTAX_ERROR.
  EXPECT_EQ(ReadINIFileEntry(Write("[A]\nbad line\nx=1\n").c_str(), "A", "x", buffer, 8), INI_SYNTAX_ERROR);
  // A malformed header met while still looking for the section gives the same code.
  EXPECT_EQ(ReadINIFileEntry(Write("y=1\n[A\n").c_str(), "A", "x", buffer, 8), INI_SYNTAX_ERROR);
  EXPECT_EQ(ReadINIFileEntry(dir_.c_str(), nullptr, "x", buffer, 8), INI_READ_ERROR);
  gFailLineBuffer = true;
  EXPECT_EQ(ReadINIFileEntry(Write("x=1\n").c_str(), nullptr, "x", buffer, 8), INI_NO_MEMORY);
}

TEST_F(IniFileTest, ReadEntryListParsesTheValue) {
  // The key is found as in ReadINIFileEntry, then its value goes through INIScanValue. "1 2" is
  // two tokens separated by a blank, which the value scanner rejects.
  const std::string path = Write("[S]\nList = 3, \"ab\", word ; note\nBad = 1 2\n");
  char t0[] = "$$$$", t1[] = "$$$$", t2[] = "$$$$";
  char* texts[] = {t0, t1, t2};
  long numbers[3] = {kUnset, kUnset, kUnset};
  ASSERT_EQ(ReadINIFileEntryList(path.c_str(), "s", "list", 3, texts, numbers), INI_OK);
  EXPECT_EQ(numbers[0], 3);
  EXPECT_STREQ(t1, "ab");
  EXPECT_STREQ(t2, "word");
  EXPECT_EQ(ReadINIFileEntryList(path.c_str(), "s", "bad", 3, texts, numbers), INI_SYNTAX_ERROR);
}

}  // namespace
