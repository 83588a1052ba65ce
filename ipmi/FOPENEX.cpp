/*
 * Opens the tool's files either by the path given or by the file's name in the directory of the
 * running program. On Linux that directory comes from the target of /proc/self/exe. fopenex tries
 * the given path first, fopenexx tries the program directory first, and both hand back the first
 * file that opens or null.
 */
#include "FOPENEX.h"

#include <cstring>
#include <vector>

#ifndef _WIN32
#include <unistd.h>

namespace {
constexpr std::size_t kExePathRoom = 1048576;
}

std::string LinkDirectory(const char* link, std::size_t room) {
  if (room < 2) return ".";
  std::vector<char> target(room, 0);
  // One byte kept for the terminator.
  const ssize_t length = readlink(link, target.data(), room - 1);
  if (length <= 0) return ".";
  // readlink writes no terminator, so one is put after the bytes it returned.
  target[static_cast<std::size_t>(length)] = 0;
  const char* slash = std::strrchr(target.data(), '/');
  if (slash == nullptr) return ".";
  // A target directly under the root, such as "/tool", gives "/". "/usr/bin/tool" gives
  // "/usr/bin".
  if (slash == target.data()) return "/";
  return std::string(target.data(), static_cast<std::size_t>(slash - target.data()));
}

FILE* fopenhome(const char* path, const char* mode) {
  if (path == nullptr) return nullptr;
  const char* slash = std::strrchr(path, '/');
  // Only the last component is used, so "conf/tool.ini" is looked for as "tool.ini" beside the
  // program.
  const char* name = slash != nullptr ? slash + 1 : path;
  std::string home = LinkDirectory("/proc/self/exe", kExePathRoom);
  // The root already ends in '/', so no second slash is added there.
  if (home != "/") home += '/';
  home += name;
  return std::fopen(home.c_str(), mode);
}

#endif  // the Windows build finds its home through the program path

FILE* fopenex(const char* path, const char* mode) {
  if (path == nullptr) return nullptr;
  FILE* file = std::fopen(path, mode);
  return file != nullptr ? file : fopenhome(path, mode);
}

FILE* fopenexx(const char* path, const char* mode) {
  if (path == nullptr) return nullptr;
  FILE* file = fopenhome(path, mode);
  return file != nullptr ? file : std::fopen(path, mode);
}
