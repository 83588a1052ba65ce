// Text helpers shared by the tool: case-insensitive comparison and the cleaner
// applied to every text copied from a BMC response.
#pragma once

#include <cstddef>

// Kept in a namespace: mingw's string.h declares stricmp and strnicmp of its own.
namespace vestrimo {
// Case-insensitive comparison of at most n characters.
int strnicmp(const char* a, const char* b, size_t n);
int stricmp(const char* a, const char* b);
}  // namespace vestrimo

// strtrim flags
enum : unsigned int {
  STRTRIM_RIGHT = 1,  // drop trailing spaces
  STRTRIM_LEFT = 2,   // skip leading spaces
};

// Copies source (at most `most` characters, 0 = 65535) to destination, or cleans it
// in place when destination is null: bytes below 20h, '"' and bytes from 7Fh up
// become '_'. In place with nothing dropped, no terminator is written, so a
// fixed-width field that had none keeps its full width. Returns the destination.
char* strtrim(char* destination, char* source, unsigned int most, unsigned int flags);
