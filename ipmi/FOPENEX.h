// Opening the tool's files: in the current directory or beside the program.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The path as given; when that fails, the file of its name beside the program.
FILE* fopenex(const char* path, const char* mode);
// The same two tries, beside the program first.
FILE* fopenexx(const char* path, const char* mode);
// The last component of path, in the directory of the running program.
FILE* fopenhome(const char* path, const char* mode);

// Directory part of the target of `link` (read into `room` bytes, terminator
// included), or "." when the link cannot be read.
std::string LinkDirectory(const char* link, std::size_t room);
