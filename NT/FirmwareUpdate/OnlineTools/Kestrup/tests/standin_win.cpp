// Stands in for curl.exe and VESTRIMO32.exe beside Kestrup.exe in the wine tests.
// Appends its command line, raw and as parsed, to calls.txt in its own directory, and
// answers from script.txt there: lines "program key exitcode replyfile|-"; the n-th run
// whose arguments contain the key takes the n-th line for that key (the last one repeats).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex = "x";  // never empty
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

bool Contains(const std::vector<std::string>& args, const std::string& key) {
  for (const std::string& a : args)
    if (a.find(key) != std::string::npos)
      return true;
  return false;
}

// The file of curl's form field "file=@name": quoted with \" and \\ escapes, or plain up
// to a ';' or ','.
bool UploadFileMissing(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a.rfind("file=@", 0) != 0)
      continue;
    std::string rest = a.substr(6), name;
    if (!rest.empty() && rest[0] == '"') {
      for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size())
          ++i;
        name += rest[i];
      }
    } else {
      name = rest.substr(0, rest.find_first_of(";,"));
    }
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
      return true;
    std::fclose(file);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  char path[4096] = {};
  GetModuleFileNameA(nullptr, path, sizeof path - 1);
  std::string self = path;
  size_t separator = self.find_last_of("\\/");
  const std::string dir = self.substr(0, separator);
  std::string program = self.substr(separator + 1);
  program = program.substr(0, program.rfind('.'));

  std::vector<std::string> args(argv + 1, argv + argc);
  {
    std::ofstream calls(dir + "\\calls.txt", std::ios::app | std::ios::binary);
    calls << program << ' ' << Hex(GetCommandLineA());
    for (const std::string& a : args)
      calls << ' ' << Hex(a);
    calls << '\n';
  }
  if (program == "VESTRIMO32")
    std::fputs("VESTRIMO32 stand-in: error output\n", stderr);
  if (program == "curl" && UploadFileMissing(args))
    return 26;

  // Runs of this program so far (this one included) that carry each key.
  std::ifstream script(dir + "\\script.txt");
  std::string line;
  std::vector<std::vector<std::string>> entries;  // of the key that matches
  std::string matchedKey;
  while (std::getline(script, line)) {
    std::istringstream fields(line);
    std::string who, key, code, reply;
    if (!(fields >> who >> key >> code >> reply) || who != program || !Contains(args, key))
      continue;
    if (matchedKey.empty())
      matchedKey = key;
    if (key == matchedKey)
      entries.push_back({code, reply});
  }
  if (entries.empty())
    return 0;
  size_t runs = 0;
  std::ifstream calls(dir + "\\calls.txt", std::ios::binary);
  while (std::getline(calls, line)) {
    std::istringstream fields(line);
    std::string who, raw, hex;
    fields >> who >> raw;
    if (who != program)
      continue;
    std::vector<std::string> earlier;
    while (fields >> hex) {
      std::string text;
      for (size_t i = 1; i + 1 < hex.size(); i += 2)
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      earlier.push_back(text);
    }
    if (Contains(earlier, matchedKey))
      ++runs;
  }
  const std::vector<std::string>& entry = entries[std::min(std::max<size_t>(runs, 1), entries.size()) - 1];
  if (entry[1] != "-") {
    std::ifstream reply(dir + "\\" + entry[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(reply)), std::istreambuf_iterator<char>());
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return std::stoi(entry[0]);
}
