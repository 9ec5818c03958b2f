// What the fuzz targets share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Where the targets send what a run prints.
inline FILE* null_output() {
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

// A command line from fuzz bytes: the program's name, then the bytes split
// at NUL bytes into words.
inline std::vector<std::string> command_line(const char* program, const uint8_t* data, size_t size) {
    std::vector<std::string> words{program};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    return words;
}
