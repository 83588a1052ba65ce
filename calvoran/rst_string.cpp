/*
 * printf formatting into std::string. string_vprintf measures the text with vsnprintf on a copy of
 * the list, then formats into a string of that size; the other two wrap it.
 */
#include "rst_string.h"

#include <cstdio>

std::string string_vprintf(const char *format, va_list ap)
{
    va_list copy;
    // The measuring call uses up a va_list, so it works on a copy and leaves ap for the second
    // call.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty result or a format error gives an empty string.
    if (n <= 0)
        return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    // size + 1 lets vsnprintf write its terminator into the byte std::string keeps past the end.
    std::vsnprintf(&s[0], s.size() + 1, format, ap);
    return s;
}

std::string string_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = string_vprintf(format, ap);
    va_end(ap);
    return s;
}

void string_cat_printf(std::string *s, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    s->append(string_vprintf(format, ap));
    va_end(ap);
}
