// For tests: a temporary root folder with the given folders, set as TORQ_ROOT while it lives.
#pragma once
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/stat.h>

class TempRoot {
public:
    explicit TempRoot(std::initializer_list<const char *> folders = {"/var"})
    {
        char tmpl[] = "/tmp/torq-root-XXXXXX";
        const char *made = mkdtemp(tmpl);
        path_ = made ? made : "/nonexistent-torq-root";
        for (const char *folder : folders)
            mkdir((path_ + folder).c_str(), 0755);
        setenv("TORQ_ROOT", path_.c_str(), 1);
    }
    ~TempRoot()
    {
        unsetenv("TORQ_ROOT");
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) {
            // left for the system's clean-up of /tmp
        }
    }
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &path() const { return path_; }
    // Whole content of a file below the root; empty when there is none.
    std::string read(const std::string &rel) const
    {
        std::ifstream in(path_ + rel);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};
