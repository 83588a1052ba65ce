#include "KestrupHost.h"

#include <cstdlib>

SystemHost::SystemHost() {
  if (const char* text = std::getenv("KESTRUP_TEST_TIME_DIVISOR")) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && value > 0 && value <= 1000000)
      divisor_ = static_cast<unsigned>(value);
  }
}

void SystemHost::Sleep(unsigned milliseconds) { Pause(1000ull * milliseconds / divisor_); }
