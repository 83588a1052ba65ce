// The INI scanner of the control file: lines, sections, keys and values.
#pragma once

// Results of INIScanFile and ReadINIFileEntry(List); INIScanFile also passes on
// any non-zero result of its callback.
enum : unsigned short {
  INI_OK = 0,
  INI_OPEN_FAILED = 1,
  INI_NO_MEMORY = 2,
  INI_READ_ERROR = 3,
  INI_SECTION_NOT_FOUND = 4,
  INI_NO_KEY = 5,
  INI_SYNTAX_ERROR = 8,
  INI_KEY_NOT_FOUND = 16,
};

// Called for each key line of the selected section; non-zero stops the scan.
typedef unsigned short (*INI_SCAN_CALLBACK)(char* key, char* value, void* context);

// '!' and '#' to '~'.
bool IsSectionKeyword(char c);

unsigned short INIScanFile(const char* fileName, const char* section, INI_SCAN_CALLBACK callback,
                           void* context);

// Splits one line in place; true on a syntax error. At most one of section or
// key and value is set, the others are null.
bool INIScanLine(char* line, char** section, char** key, char** value);

// Parses the comma-separated items of a value (in place) into numbers[i] and
// texts[i] for i below count; true on a syntax error. A text entry is filled up
// to its current length, which the caller presets.
bool INIScanValue(char* value, unsigned int count, char** texts, long* numbers);

unsigned short ReadINIFileEntryList(const char* fileName, const char* section, const char* key,
                                    unsigned int count, char** texts, long* numbers);

// The raw value text of one key into buffer (length + 1 bytes).
unsigned short ReadINIFileEntry(const char* fileName, const char* section, const char* key,
                                char* buffer, unsigned int length);
