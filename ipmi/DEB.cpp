/*
 * Holds the trace switch and prints the tool's traces. SetDeb sets Deb once from the process
 * command line. Every print goes through vestrimo::dprintf, which prints nothing while Deb is
 * zero, so the trace-line and hex-dump helpers make no output when the trace is off.
 */
#include "DEB.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

uint16_t Deb = 0;

uint16_t DebFromCommandLine(const char* image, size_t length)
{
    static const char key[] = "-debug";
    const size_t keyLength = sizeof key - 1;
    // The key may sit anywhere in the image, also inside a longer argument, and only its six bytes
    // are compared; an image shorter than six bytes runs no comparison and gives 0.
    for (size_t i = 0; i + keyLength <= length; ++i) {
        if (memcmp(image + i, key, keyLength) == 0) {
            return 1;
        }
    }
    return 0;
}

#ifndef _WIN32
void SetDeb()
{
    // Cleared first, so a command line that cannot be opened or read leaves the trace off.
    Deb = 0;
    const size_t limit = 65536;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::unique_ptr<char[]> image(new char[limit]);
    size_t have = 0;
    // read may return fewer bytes than asked, so it is repeated until end of file, an error, or
    // the 64 KiB limit; any part beyond the limit is not searched.
    while (have < limit) {
        ssize_t got = read(fd, image.get() + have, limit - have);
        if (got <= 0) {
            break;
        }
        have += static_cast<size_t>(got);
    }
    close(fd);
    Deb = DebFromCommandLine(image.get(), have);
}
#endif  // the Windows build reads its own command line

namespace vestrimo {
int dprintf(const char* format, ...)
{
    if (!Deb) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    int printed = vprintf(format, args);
    va_end(args);
    // Flushed after every print so the trace lines reach the output at once, in order with the
    // rest of the output.
    fflush(stdout);
    return printed;
}
}  // namespace vestrimo

void TraceBytes(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        vestrimo::dprintf("%02X ", data[i]);
    }
    vestrimo::dprintf("\n");
}

void TraceRequestLine(char tag, uint16_t netFnLun, uint8_t cmd, const uint8_t* data, size_t length)
{
    vestrimo::dprintf("%c: N=%02X C=%02X D=", tag, netFnLun, cmd);
    TraceBytes(data, length);
}

void TraceReplyLine(char tag, uint16_t netFnLun, uint8_t cmd, uint8_t cc, const uint8_t* data, size_t length)
{
    vestrimo::dprintf("%c: N=%02X C=%02X P=%02X D=", tag, netFnLun, cmd, cc);
    TraceBytes(data, length);
}

void dumphex(const void* data, size_t length)
{
    if (!Deb) {
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    vestrimo::dprintf("                0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F 0123456789ABCDEF\n");
    for (size_t row = 0; row < length; row += 16) {
        char line[128];
        int at = snprintf(line, sizeof line, "  %6lu %05lX", static_cast<unsigned long>(row),
                          static_cast<unsigned long>(row));
        for (size_t i = row; i < row + 16; ++i) {
            // Past the end of the data each missing byte becomes three spaces, so the character
            // column of a short last row lines up with the full rows.
            at += (i < length) ? snprintf(line + at, sizeof line - at, " %02X", bytes[i])
                               : snprintf(line + at, sizeof line - at, "   ");
        }
        vestrimo::dprintf("%s ", line);
        for (size_t i = row; i < row + 16 && i < length; ++i) {
            // Bytes below 20h are shown as '.'.
            vestrimo::dprintf("%c", bytes[i] < 0x20 ? '.' : static_cast<char>(bytes[i]));
        }
        vestrimo::dprintf("\n");
    }
}
