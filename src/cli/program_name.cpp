#include "cli/program_name.h"

namespace {

constexpr size_t program_name_max = 255;

}  // namespace

std::string program_name;

void set_program_name(const char* invoking_path) {
    std::string name = invoking_path != nullptr ? invoking_path : "";
    if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
    const size_t directory_end = name.find_last_of("/\\");
    if (directory_end != std::string::npos) name.erase(0, directory_end + 1);
    const size_t extension = name.rfind('.');
    if (extension != std::string::npos) name.erase(extension);
    program_name = name.substr(0, program_name_max);
}
