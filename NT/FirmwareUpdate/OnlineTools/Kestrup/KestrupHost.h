// What the flash tool needs of the machine it runs on: a command shell, a clock to wait
// on and its own location (on Windows also the directories and the computer name).
// Tests hand the tool a scripted host instead. Kept free of <windows.h>: its NO_ERROR
// macro would clash with the tool's exit code of that name.
#pragma once

#include <string>

class KestrupHost {
public:
  virtual ~KestrupHost() = default;
  // Runs one command line through the command shell; the result is system()'s.
  virtual int Run(const std::string& command) = 0;
  virtual void Sleep(unsigned milliseconds) = 0;
  // The program's own clock in milliseconds, from an arbitrary start; it runs as much faster as
  // Sleep's waits are shortened.
  virtual unsigned long long Milliseconds() = 0;
  // Directory of the running program file; empty when it cannot be found.
  virtual std::string ProgramDirectory() = 0;
#if defined(_WIN32)
  virtual std::string CurrentDirectory() = 0;
  virtual std::string TempDirectory() = 0;
  // False with the system's error number when the name cannot be read.
  virtual bool ComputerName(std::string& name, unsigned long& error) = 0;
#endif
};

// The real machine: system(), a real sleep, the program's own file (/proc/self/exe, or
// the module file name on Windows).
// The environment variable KESTRUP_TEST_TIME_DIVISOR (set by tests only) divides every wait.
class SystemHost : public KestrupHost {
public:
  SystemHost();
  int Run(const std::string& command) override;
  void Sleep(unsigned milliseconds) override;
  unsigned long long Milliseconds() override;
  std::string ProgramDirectory() override;
#if defined(_WIN32)
  std::string CurrentDirectory() override;
  std::string TempDirectory() override;
  bool ComputerName(std::string& name, unsigned long& error) override;
#endif

private:
  static void Pause(unsigned long long microseconds);
  unsigned divisor_ = 1;
};
