// What the flash tool needs of the machine it runs on: a command shell, a clock to wait
// on and its own location. Tests hand the tool a scripted host instead.
#pragma once

#include <string>

class KestrupHost {
public:
  virtual ~KestrupHost() = default;
  // Runs one command line through the command shell; the result is system()'s.
  virtual int Run(const std::string& command) = 0;
  virtual void Sleep(unsigned milliseconds) = 0;
  // Directory of the running program file; empty when it cannot be found.
  virtual std::string ProgramDirectory() = 0;
};

// The real machine: system(), a real sleep, /proc/self/exe.
// The environment variable KESTRUP_TEST_TIME_DIVISOR (set by tests only) divides every wait.
class SystemHost : public KestrupHost {
public:
  SystemHost();
  int Run(const std::string& command) override;
  void Sleep(unsigned milliseconds) override;
  std::string ProgramDirectory() override;

private:
  unsigned divisor_ = 1;
};
