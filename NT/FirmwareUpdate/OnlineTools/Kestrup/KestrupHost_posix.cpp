/*
 * Runs commands through system() after flushing stdout, waits with a thread sleep, and finds the
 * program's directory from /proc/self/exe.
 */
#include "KestrupHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <limits.h>
#include <unistd.h>

int SystemHost::Run(const std::string& command) {
  // The child writes to the same console: what we printed so far must come first.
  std::fflush(stdout);
  return std::system(command.c_str());
}

void SystemHost::Pause(unsigned long long microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

std::string SystemHost::ProgramDirectory() {
  char path[PATH_MAX];
  // readlink ends the text with no zero, so its length builds the string; a file directly under
  // the root gives "/".
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return std::string();
  std::string file(path, static_cast<size_t>(length));
  size_t slash = file.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}
