/*
 * Reads INI files with two table-driven scanners. INIScanLine splits one line in place into a
 * section name or a key and its raw value. INIScanValue splits a value into comma-separated
 * numbers, quoted texts and bare words. Each scanner walks its characters, and FindRow picks the
 * first table row that matches the current state and character; that row's action records pointers
 * or writes terminators, and its next state is taken. INIScanFile hands every key of the chosen
 * sections to a callback, while ReadINIFileEntryList finds one key and parses its value into
 * caller-preset buffers.
 */
#include "INI_FILE.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "FOPENEX.h"
#include "STRTRIM.h"

namespace {

// Lines longer than this are delivered by fgets in pieces, and each piece is scanned as a line of
// its own.
constexpr int kLineRoom = 2048;

// What a row of a scanner table matches, tested in row order.
enum class Match : unsigned char {
  Char,     // exactly the row's character
  Blank,    // space or tab
  LineEnd,  // end of text, line feed, carriage return, ';'
  Keyword,  // IsSectionKeyword
  Control,  // below 20h
  Number,   // a number array is given and "%li" reads a number here
  Any,
};

bool Matches(Match match, char rowChar, const char* at, bool numbersGiven) {
  const unsigned char c = static_cast<unsigned char>(*at);
  switch (match) {
    case Match::Char: return *at == rowChar;
    case Match::Blank: return c == ' ' || c == '\t';
    case Match::LineEnd: return c == 0 || c == '\n' || c == '\r' || c == ';';
    case Match::Keyword: return IsSectionKeyword(*at);
    case Match::Control: return c < 0x20;
    case Match::Number: {
      // strtol would skip leading white space, so a blank is refused here and left to the Blank
      // rows.
      if (!numbersGiven || std::isspace(c)) return false;
      char* end = nullptr;
      std::strtol(at, &end, 0);
      // The number itself is read again by the StoreNumber action; here only whether strtol
      // consumed any character counts.
      return end != at;
    }
    case Match::Any: return true;
  }
  return false;
}

// ---- line scanner --------------------------------------------------------

enum class LineState : unsigned char { Start, Bracket, Section, AfterSection, Key, AfterKey, Done, Error };

enum class LineAction : unsigned char {
  None,
  KeyBegins,
  SectionBegins,
  Terminate,           // replace the character by a terminator
  TerminateValueNext,  // ... and the value begins at the next character
  ValueNext,
};

// One row of a scanner's state table: in `state`, a character that matches
// gets `action` and moves the scan to `next`.
template <typename State, typename Action>
struct Row {
  State state;
  Match match;
  char c;
  Action action;
  State next;
};

using LineRow = Row<LineState, LineAction>;

using LS = LineState;
using LA = LineAction;
// Row order matters because '=', ']', ',' and ';' all lie in the keyword range '#' to '~'. The
// Char and LineEnd rows therefore come before the Keyword row of the same state, so "a=1" ends the
// key at '=' and a ';' line is a comment. A comma inside brackets stays part of the section name,
// and INIScanFile splits that list later. After ']' or '=' the scan stops, so the rest of the line
// is never checked.
constexpr LineRow kLineTable[] = {
    {LS::Start, Match::LineEnd, 0, LA::None, LS::Done},
    {LS::Start, Match::Char, '[', LA::None, LS::Bracket},
    {LS::Start, Match::Blank, 0, LA::None, LS::Start},
    {LS::Start, Match::Keyword, 0, LA::KeyBegins, LS::Key},
    {LS::Start, Match::Any, 0, LA::None, LS::Error},
    {LS::Bracket, Match::Blank, 0, LA::None, LS::Bracket},
    {LS::Bracket, Match::Keyword, 0, LA::SectionBegins, LS::Section},
    {LS::Bracket, Match::Any, 0, LA::None, LS::Error},
    {LS::Section, Match::Char, ']', LA::Terminate, LS::Done},
    {LS::Section, Match::Blank, 0, LA::Terminate, LS::AfterSection},
    {LS::Section, Match::Keyword, 0, LA::None, LS::Section},
    {LS::Section, Match::Any, 0, LA::None, LS::Error},
    {LS::AfterSection, Match::Blank, 0, LA::None, LS::AfterSection},
    {LS::AfterSection, Match::Char, ']', LA::None, LS::Done},
    {LS::AfterSection, Match::Any, 0, LA::None, LS::Error},
    {LS::Key, Match::Char, '=', LA::TerminateValueNext, LS::Done},
    {LS::Key, Match::Blank, 0, LA::Terminate, LS::AfterKey},
    {LS::Key, Match::Keyword, 0, LA::None, LS::Key},
    {LS::Key, Match::Any, 0, LA::None, LS::Error},
    {LS::AfterKey, Match::Blank, 0, LA::None, LS::AfterKey},
    {LS::AfterKey, Match::Char, '=', LA::ValueNext, LS::Done},
    {LS::AfterKey, Match::Any, 0, LA::None, LS::Error},
};

// ---- value parser --------------------------------------------------------

enum class ValueState : unsigned char { BeforeItem, Quoted, Number, Word, AfterItem, End, Error };

enum class ValueAction : unsigned char {
  None,
  NextIndex,
  TextBegins,  // after the quote
  StoreText,   // closing quote becomes the terminator
  StoreNumber,
  WordBegins,
  WordEndHere,
  StoreWord,  // terminator right after the word's last non-space character
  StoreWordNextIndex,
};

using ValueRow = Row<ValueState, ValueAction>;

using VS = ValueState;
using VA = ValueAction;
// When numbers are given, the Number row comes before the Keyword row, so "12" is stored as a
// number; without a number array it becomes a word. A quoted text only ends at '"': a control
// character, and with it the line end or end of text, inside the quotes is an error.
constexpr ValueRow kValueTable[] = {
    {VS::BeforeItem, Match::LineEnd, 0, VA::None, VS::End},
    {VS::BeforeItem, Match::Blank, 0, VA::None, VS::BeforeItem},
    {VS::BeforeItem, Match::Char, '"', VA::TextBegins, VS::Quoted},
    {VS::BeforeItem, Match::Char, ',', VA::NextIndex, VS::BeforeItem},
    {VS::BeforeItem, Match::Number, 0, VA::StoreNumber, VS::Number},
    {VS::BeforeItem, Match::Keyword, 0, VA::WordBegins, VS::Word},
    {VS::BeforeItem, Match::Any, 0, VA::None, VS::Error},
    {VS::Quoted, Match::Char, '"', VA::StoreText, VS::AfterItem},
    {VS::Quoted, Match::Control, 0, VA::None, VS::Error},
    {VS::Quoted, Match::Any, 0, VA::None, VS::Quoted},
    {VS::Number, Match::LineEnd, 0, VA::None, VS::End},
    {VS::Number, Match::Blank, 0, VA::None, VS::AfterItem},
    {VS::Number, Match::Char, ',', VA::NextIndex, VS::BeforeItem},
    {VS::Number, Match::Control, 0, VA::None, VS::Error},
    {VS::Number, Match::Any, 0, VA::None, VS::Number},
    {VS::Word, Match::LineEnd, 0, VA::StoreWord, VS::End},
    {VS::Word, Match::Char, '\t', VA::StoreWord, VS::AfterItem},
    {VS::Word, Match::Char, ' ', VA::None, VS::Word},
    {VS::Word, Match::Char, ',', VA::StoreWordNextIndex, VS::BeforeItem},
    {VS::Word, Match::Keyword, 0, VA::WordEndHere, VS::Word},
    {VS::Word, Match::Any, 0, VA::None, VS::Error},
    {VS::AfterItem, Match::LineEnd, 0, VA::None, VS::End},
    {VS::AfterItem, Match::Blank, 0, VA::None, VS::AfterItem},
    {VS::AfterItem, Match::Char, ',', VA::NextIndex, VS::BeforeItem},
    {VS::AfterItem, Match::Any, 0, VA::None, VS::Error},
};

template <typename State, typename Action, std::size_t N>
const Row<State, Action>* FindRow(const Row<State, Action> (&table)[N], State state, const char* at,
                                  bool numbersGiven) {
  // Rows are tried in table order and the first match wins; the Any row closing each state keeps
  // the result from being null for the states the scanners look up.
  for (const auto& row : table)
    if (row.state == state && Matches(row.match, row.c, at, numbersGiven)) return &row;
  return nullptr;  // every state ends with an Any row
}

// The preset-length copy: the entry's current text length is the limit, a shorter
// item is followed by zero bytes up to it.
void CopyToEntry(char* entry, const char* item) {
  // strncpy pads a shorter item with zero bytes up to the preset length. A longer item is cut to
  // that length, and the entry's own old terminator still ends it.
  std::strncpy(entry, item, std::strlen(entry));
}

void StoreText(unsigned int index, unsigned int count, char** texts, const char* item) {
  // Items beyond count, or with no text buffer at that index, are dropped while the scan goes on.
  if (index < count && texts != nullptr && texts[index] != nullptr) CopyToEntry(texts[index], item);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FileHolder = std::unique_ptr<FILE, FileCloser>;

}  // namespace

// This range covers every printable character except space and '"'.
bool IsSectionKeyword(char c) { return c == '!' || (c >= '#' && c <= '~'); }

bool INIScanLine(char* line, char** section, char** key, char** value) {
  *section = *key = *value = nullptr;
  LineState state = LineState::Start;
  char* at = line;
  for (;; ++at) {
    // Passing no number array means the Number rows never match here.
    const LineRow* row = FindRow(kLineTable, state, at, false);
    switch (row->action) {
      case LA::None: break;
      case LA::KeyBegins: *key = at; break;
      case LA::SectionBegins: *section = at; break;
      case LA::Terminate: *at = 0; break;
      case LA::TerminateValueNext: *at = 0; *value = at + 1; break;
      case LA::ValueNext: *value = at + 1; break;
    }
    state = row->next;
    if (state == LineState::Done) break;
    if (state == LineState::Error) {
      *section = *key = *value = nullptr;
      return true;
    }
  }
  // A blank or comment-only line ends here with all three null. For "Port = 623" the key is "Port"
  // and the value starts at " 623" with the line end still attached.
  return false;
}

bool INIScanValue(char* value, unsigned int count, char** texts, long* numbers) {
  const bool numbersGiven = numbers != nullptr;
  unsigned int index = 0;
  char* itemStart = nullptr;
  char* wordEnd = nullptr;
  ValueState state = ValueState::BeforeItem;
  for (char* at = value;; ++at) {
    const ValueRow* row = FindRow(kValueTable, state, at, numbersGiven);
    switch (row->action) {
      case VA::None: break;
      // Empty items such as ",," still advance the index, so positions follow the commas.
      case VA::NextIndex: ++index; break;
      case VA::TextBegins: itemStart = at + 1; break;
      case VA::StoreText:
        *at = 0;
        StoreText(index, count, texts, itemStart);
        break;
      case VA::StoreNumber:
        // Only the first number of an item is stored: the Number state then skips its other
        // characters up to a blank, comma or line end.
        if (index < count) numbers[index] = std::strtol(at, nullptr, 0);
        break;
      case VA::WordBegins: itemStart = wordEnd = at; break;
      case VA::WordEndHere: wordEnd = at; break;
      case VA::StoreWord:
      case VA::StoreWordNextIndex:
        // Writes the terminator right after the last keyword character, leaving out any trailing
        // spaces.
        wordEnd[1] = 0;
        StoreText(index, count, texts, itemStart);
        if (row->action == VA::StoreWordNextIndex) ++index;
        break;
    }
    state = row->next;
    // An empty value reaches End at once and is not an error.
    if (state == ValueState::End) return false;
    if (state == ValueState::Error) return true;
  }
}

unsigned short INIScanFile(const char* fileName, const char* section, INI_SCAN_CALLBACK callback,
                           void* context) {
  // fopenex first opens the name as given, then the same name beside the program.
  FileHolder file(fopenex(fileName, "r"));
  if (!file) return INI_OPEN_FAILED;
  std::unique_ptr<char[]> line(new (std::nothrow) char[kLineRoom]);
  if (!line) return INI_NO_MEMORY;

  // Without an asked section, the keys above the first section line count.
  bool inSection = section == nullptr;
  bool sectionFound = section == nullptr;
  bool keyDelivered = false;

  // inSection is reset at every section line, so only the keys below a section line naming the
  // asked section are handed on.
  while (std::fgets(line.get(), kLineRoom, file.get()) != nullptr) {
    char *lineSection, *key, *value;
    if (INIScanLine(line.get(), &lineSection, &key, &value)) return INI_SYNTAX_ERROR;
    if (lineSection != nullptr) {
      inSection = false;
      if (section != nullptr) {
        // A section line may name several sections separated by commas; each name is compared on
        // its own, and the commas are overwritten in the line buffer.
        for (char* name = lineSection; name != nullptr;) {
          char* comma = std::strchr(name, ',');
          if (comma != nullptr) *comma = 0;
          if (vestrimo::stricmp(name, section) == 0) inSection = sectionFound = true;
          name = comma != nullptr ? comma + 1 : nullptr;
        }
      }
    } else if (key != nullptr && value != nullptr && inSection) {
      // The callback's key and value point into the line buffer, which the next fgets overwrites.
      const unsigned short result = callback(key, value, context);
      if (result != 0) return result;
      keyDelivered = true;
    }
  }
  // The error checks come in this order, so a read error hides a missing section, and a missing
  // section hides a missing key.
  if (std::ferror(file.get())) return INI_READ_ERROR;
  if (!sectionFound) return INI_SECTION_NOT_FOUND;
  if (!keyDelivered) return INI_NO_KEY;
  return INI_OK;
}

unsigned short ReadINIFileEntryList(const char* fileName, const char* section, const char* key,
                                    unsigned int count, char** texts, long* numbers) {
  if (fileName == nullptr || key == nullptr) return INI_OPEN_FAILED;
  FileHolder file(std::fopen(fileName, "r"));
  if (!file) return INI_OPEN_FAILED;
  std::unique_ptr<char[]> line(new (std::nothrow) char[kLineRoom]);
  if (!line) return INI_NO_MEMORY;

  char *lineSection, *lineKey, *value;
  // Without a section the search starts at the top of the file, among the keys above any section
  // line.
  if (section != nullptr) {
    for (;;) {
      if (std::fgets(line.get(), kLineRoom, file.get()) == nullptr)
        return std::ferror(file.get()) ? INI_READ_ERROR : INI_SECTION_NOT_FOUND;
      if (INIScanLine(line.get(), &lineSection, &lineKey, &value)) return INI_SYNTAX_ERROR;
      // The whole name must match: a comma list is not split here.
      if (lineSection != nullptr && vestrimo::stricmp(lineSection, section) == 0) break;
    }
  }
  for (;;) {
    if (std::fgets(line.get(), kLineRoom, file.get()) == nullptr)
      return std::ferror(file.get()) ? INI_READ_ERROR : INI_KEY_NOT_FOUND;
    if (INIScanLine(line.get(), &lineSection, &lineKey, &value)) return INI_SYNTAX_ERROR;
    // The key must appear before the next section line; reaching one ends the search.
    if (lineSection != nullptr) return INI_KEY_NOT_FOUND;
    if (lineKey == nullptr || vestrimo::stricmp(lineKey, key) != 0) continue;
    // With count zero the raw value, leading blanks and line end included, is copied unparsed into
    // texts[0].
    if (count == 0) {
      if (texts != nullptr && texts[0] != nullptr) CopyToEntry(texts[0], value);
      return INI_OK;
    }
    return INIScanValue(value, count, texts, numbers) ? INI_SYNTAX_ERROR : INI_OK;
  }
}

unsigned short ReadINIFileEntry(const char* fileName, const char* section, const char* key,
                                char* buffer, unsigned int length) {
  // The spaces set the text length to length, which CopyToEntry then uses as its limit, so buffer
  // needs length + 1 bytes. With length 8 and value " 623\n", the result is " 623\n" followed by
  // zero bytes.
  std::memset(buffer, ' ', length);
  buffer[length] = 0;
  char* texts[1] = {buffer};
  return ReadINIFileEntryList(fileName, section, key, 0, texts, nullptr);
}
