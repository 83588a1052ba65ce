#include "STRTRIM.h"

#include <cctype>

namespace torq {
int stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = std::tolower(static_cast<unsigned char>(*a));
    const int cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}
}  // namespace torq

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
