/*
 * Divides every wait by the test time divisor and multiplies the clock by it, so a shortened Sleep
 * and Milliseconds stay in step.
 */
#include "KestrupHost.h"

#include <chrono>
#include <cstdlib>

SystemHost::SystemHost() {
  if (const char* text = std::getenv("KESTRUP_TEST_TIME_DIVISOR")) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    // Only a whole decimal from 1 to 1000000 is taken; anything else leaves the divisor at 1.
    if (end != text && *end == '\0' && value > 0 && value <= 1000000)
      divisor_ = static_cast<unsigned>(value);
  }
}

void SystemHost::Sleep(unsigned milliseconds) { Pause(1000ull * milliseconds / divisor_); }

unsigned long long SystemHost::Milliseconds() {
  const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) *
         divisor_;
}
