/*
 * Formats each debug line into 900 bytes, cutting longer text, and records it after its level.
 */
#include "plimdo.h"
#include "standin.h"

#include <cstdarg>
#include <cstdio>

void IDBG_LINUXAPP_DbgOut(int level, const char *format, ...)
{
    char text[900];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    standin::record("plimdo", "%d %s", level, text);
}
