#include "plan/file_names.h"

#include <sys/stat.h>

#include "platform/files.h"

namespace {

bool exists(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0;
}

}  // namespace

bool has_ending(const std::string& name) { return ending_position(name) != std::string::npos; }

bool ends_with(const std::string& name, const std::string& ending) {
    return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

std::string input_name(const std::string& word, const std::string& ending) {
    if (has_ending(word) || exists(word)) return word;
    return word + ending;
}

std::string output_name(const std::string& word, const std::string& ending) {
    return has_ending(word) ? word : word + ending;
}

std::string chart_input_name(const std::string& word) {
    if (has_ending(word) || exists(word)) return word;
    return !exists(word + ".daf") && exists(word + ".dad") ? word + ".dad" : word + ".daf";
}

std::string chart_output_name(const std::string& input) {
    if (ends_with(input, ".dad")) return input + ".svg";
    return input.substr(0, ending_position(input)) + ".svg";
}
