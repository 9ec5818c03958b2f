// The program's name, as every error line and the usage text show it.
#pragma once

#include <string>

// At most 255 characters; empty until set_program_name runs.
extern std::string program_name;

// Sets program_name from the invoking path: a drive ("C:") is dropped, then
// everything up to the last slash or backslash, then everything from the
// last dot on; what is left is cut to 255 characters.
void set_program_name(const char* invoking_path);
