// The command-line options and the usage text that lists them.
#pragma once

#include <optional>

#include "cli/errors.h"
#include "core/converter/settings.h"

// The option letters that take a value.
constexpr const char* option_value_letters = "RrDdOoIiSs";

// Finds the next option word at or after word_index: a word of at least two
// characters beginning with "/" or "-".  Sets letter to its second
// character and returns the text after the letter; for a value letter with
// nothing after it, returns the following word instead (word_status 2)
// unless that word begins with "/" or "-" (word_status 0: the empty rest is
// returned and the word is left).  word_status is 1 otherwise.  On return
// word_index stands past the words used.  Returns nullptr when no option
// word is left; letter and word_status are then unchanged.
const char* next_option(int argument_count, char** arguments, const char* value_letters,
                        int& word_index, char& letter, int& word_status);

struct ParsedOptions {
    Settings settings;               // the defaults, changed by every option
    int count = 0;                   // the words left, the program name included
    std::optional<Failure> failure;  // help, an unknown letter or a rejected value
};

// Applies the options in arguments[1..argument_count-1] to the default
// settings, left to right, and takes the option words (and value words)
// out of the list in place; the program name and the positional words keep
// their order and the terminating null entry moves with them.  Help, an
// unknown letter and a rejected value stop at once, with the failure to
// report; the list is then half compacted and of no further use.
ParsedOptions parse_options(int argument_count, char** arguments);

