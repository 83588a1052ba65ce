/*
 * Compares text without regard to case, and copies or cleans fixed-width text: strtrim measures it
 * up to the limit, optionally skips leading and trailing spaces, then copies the rest with control
 * bytes, quotes and bytes from 7Fh up replaced by underscores.
 */
#include "STRTRIM.h"

#include <cctype>

#include <cstdint>

namespace vestrimo {
int strnicmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    // A shared terminator also ends the scan, because ca equal to 0 here means both strings ended.
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

int stricmp(const char* a, const char* b) { return strnicmp(a, b, SIZE_MAX); }
}  // namespace vestrimo

char* strtrim(char* destination, char* source, unsigned int most, unsigned int flags) {
  const bool inPlace = destination == nullptr;
  if (inPlace) destination = source;
  if (most == 0) most = 65535;

  unsigned int length = 0;
  while (length < most && source[length] != 0) ++length;

  unsigned int first = 0;
  if (flags & STRTRIM_LEFT)
    while (first < length && source[first] == ' ') ++first;
  unsigned int end = length;
  // Right trimming stops at first, so an all-space field ends with end equal to first and nothing
  // copied.
  if (flags & STRTRIM_RIGHT)
    while (end > first && source[end - 1] == ' ') --end;

  // Forward copy: in place the destination never runs ahead of the source.
  unsigned int kept = 0;
  for (unsigned int i = first; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    destination[kept++] = (c < 0x20 || c == '"' || c >= 0x7F) ? '_' : static_cast<char>(c);
  }
  if (!inPlace || first != 0 || end != length) destination[kept] = 0;
  return destination;
}
