// Trace switch and trace output of the IPMI tool.
#pragma once
#include <cstddef>
#include <cstdint>

// Non-zero while the trace is on; set from the process command line at start-up.
extern uint16_t Deb;

// Switches the trace on when the six bytes "-debug" occur anywhere in the process command line.
void SetDeb();
// The same test on a command line image (arguments separated by zero bytes).
uint16_t DebFromCommandLine(const char* image, size_t length);

// Our own print functions: glibc already declares a dprintf(int, ...), so ours live apart.
namespace vestrimo {
// Prints on standard output while the trace is on; returns the characters printed, else 0.
int dprintf(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
}

// The data part of a request or reply trace line: "%02X " per byte, then the line end.
void TraceBytes(const uint8_t* data, size_t length);

// Request and reply trace lines, read byte for byte by the flash tool:
// "S: N=%02X C=%02X D=" and "R: N=%02X C=%02X P=%02X D=" ('S'/'R' transport, 's'/'r' bridged).
void TraceRequestLine(char tag, uint16_t netFnLun, uint8_t cmd, const uint8_t* data, size_t length);
void TraceReplyLine(char tag, uint16_t netFnLun, uint8_t cmd, uint8_t cc, const uint8_t* data, size_t length);

// Hex dump with offsets and a character column, while the trace is on.
void dumphex(const void* data, size_t length);
