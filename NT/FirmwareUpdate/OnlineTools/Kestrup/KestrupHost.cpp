#include "KestrupHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <limits.h>
#include <unistd.h>

SystemHost::SystemHost() {
  if (const char* text = std::getenv("KESTRUP_TEST_TIME_DIVISOR")) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && value > 0 && value <= 1000000)
      divisor_ = static_cast<unsigned>(value);
  }
}

int SystemHost::Run(const std::string& command) {
  // The child writes to the same console: what we printed so far must come first.
  std::fflush(stdout);
  return std::system(command.c_str());
}

void SystemHost::Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(1000ull * milliseconds / divisor_));
}

std::string SystemHost::ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return std::string();
  std::string file(path, static_cast<size_t>(length));
  size_t slash = file.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}
