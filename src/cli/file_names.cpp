#include "cli/file_names.h"

void make_file_name(std::string& target, const std::string& word,
                    const char* default_extension, bool replace_extension) {
    target = word;
    const size_t dot = target.rfind('.');
    if (replace_extension) {
        if (dot != std::string::npos) target.erase(dot);
    } else if (dot != std::string::npos) {
        return;
    }
    target += default_extension;
}
