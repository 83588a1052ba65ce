// Test helpers for text output: a golden file's bytes, how often a text holds another, what a
// writer puts into a FILE, and a fresh working directory for code that writes into the current one.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How often what stands in text, overlapping occurrences included.
inline int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Runs write(FILE*) on a memory stream and returns the bytes written.
template <class Writer>
std::string Written(Writer write)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    write(file);
    fclose(file);
    std::string bytes(text, size);
    free(text);
    return bytes;
}

// A new empty directory under /tmp made the current one for the object's lifetime; the
// directory goes again once the files the test named are removed (Remove).
class ScopedWorkDir {
public:
    explicit ScopedWorkDir(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        if (mkdtemp(&pattern[0]) && getcwd(saved_, sizeof saved_) && chdir(pattern.c_str()) == 0) {
            dir_ = pattern;
        }
    }
    ~ScopedWorkDir()
    {
        if (!dir_.empty() && chdir(saved_) == 0) {
            rmdir(dir_.c_str());
        }
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    bool Ok() const { return !dir_.empty(); }
    void Remove(const char* name) const { unlink((dir_ + "/" + name).c_str()); }

private:
    std::string dir_;
    char saved_[4096] = {};
};
