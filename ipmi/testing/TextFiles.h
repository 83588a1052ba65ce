// Test helpers for text output: a golden file's bytes, and what a writer puts into a FILE.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
