// The command-line options and the usage text that lists them.
#pragma once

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

// Applies every option in arguments[1..argument_count-1] to settings, left
// to right, and takes the option words (and value words) out of the list in
// place; the program name and the positional words keep their order and
// the terminating null entry moves with them.  Returns the number of words
// left, the program name included.  Help, an unknown letter and a rejected
// value end the run through fail.
int parse_options(int argument_count, char** arguments);

// Writes the usage text to standard output and ends with status 255.
[[noreturn]] void print_usage();
