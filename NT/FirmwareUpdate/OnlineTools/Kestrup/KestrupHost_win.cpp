// The Windows side of the host; the only unit of the tool that includes <windows.h>.
#include "KestrupHost.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <windows.h>

int SystemHost::Run(const std::string& command) {
  // cmd.exe ends a command at a line break: whatever followed would run as a command of its own.
  if (command.find_first_of("\r\n") != std::string::npos) {
    std::fputs("command line holds a line break; not run\n", stderr);
    return -1;
  }
  std::fflush(stdout);
  // cmd /c drops the first and the last quotation mark of a line that begins with one;
  // with a pair around the whole line those are the ones it drops.
  return std::system(("\"" + command + "\"").c_str());
}

void SystemHost::Pause(unsigned long long microseconds) { ::Sleep(static_cast<DWORD>(microseconds / 1000)); }

std::string SystemHost::ProgramDirectory() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return std::string();
    if (length < path.size()) {
      std::string file(path.data(), length);
      size_t separator = file.find_last_of("\\/");
      return separator == std::string::npos ? std::string() : file.substr(0, separator);
    }
    if (path.size() >= 32768)
      return std::string();
    path.resize(path.size() * 2);
  }
}

std::string SystemHost::CurrentDirectory() {
  char buffer[1024] = {};
  GetCurrentDirectoryA(sizeof buffer - 1, buffer);
  return buffer;
}

std::string SystemHost::TempDirectory() {
  char buffer[1024] = {};
  GetTempPathA(sizeof buffer - 1, buffer);
  return buffer;
}

bool SystemHost::ComputerName(std::string& name, unsigned long& error) {
  char buffer[16] = {};
  DWORD size = sizeof buffer;
  if (!GetComputerNameA(buffer, &size)) {
    error = GetLastError();
    return false;
  }
  name.assign(buffer, size);
  return true;
}
