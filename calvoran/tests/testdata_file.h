// For tests: the content of a file of the test scenarios beside the daemon's sources.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

inline std::string testData(const char *file)
{
    std::string here = __FILE__;
    std::ifstream in(here.substr(0, here.rfind('/') + 1) + "testdata/" + file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
