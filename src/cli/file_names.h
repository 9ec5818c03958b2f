// Building the input and output file names from the positional words.
#pragma once

#include <string>

constexpr const char* input_extension = ".daf";
constexpr const char* output_extension = ".dad";

// Sets target to word with default_extension added.  With replace_extension
// on, the word is first cut at its last dot; with it off, a word that holds
// a dot anywhere is used unchanged.  Slashes, backslashes and colons are not
// special, so a dot in a directory counts.  Names of any length are kept.
void make_file_name(std::string& target, const std::string& word,
                    const char* default_extension, bool replace_extension);
