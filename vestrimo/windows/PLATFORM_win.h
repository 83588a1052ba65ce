// Helpers of the Windows build's start-up, apart from the system calls so tests reach them.
#pragma once
#include <cstdint>
#include <string>

// 1 when "-debug" occurs anywhere in the command line, in any case.
uint16_t DebFromCommandLineAnyCase(const char* commandLine);
// The command line with every PWD= value written as "****".
std::string CommandLineMasked(const char* commandLine);
// The file of name's last component in the program's directory; empty when it does not fit.
std::string HomePath(const char* programPath, const char* name);
