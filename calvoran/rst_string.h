// printf-style helpers for std::string.
#pragma once
#include <cstdarg>
#include <string>

// The caller does va_start and va_end on ap.
std::string string_vprintf(const char *format, va_list ap);
std::string string_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends the formatted text to *s.
void string_cat_printf(std::string *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
