// The command's one error reporter, and the failures it reports.
#pragma once

#include <string>

// Codes of the message table.  Codes 4, 5 and 6 are never raised (the data
// never ends early, a frequency beyond Nyquist is dropped, the line buffer
// is part of the reader); they keep their numbers and their texts, so that
// every other code keeps its status.
enum ErrorCode {
    usage_error = -1,
    cannot_open_input = 0,
    cannot_open_output = 1,
    error_writing_output = 2,
    line_too_long = 3,
    end_of_data_too_early = 4,
    frequency_beyond_nyquist = 5,
    line_buffer_allocation_failed = 6,
    bin_table_allocation_failed = 7,
    rate_not_understood = 8,
    rate_not_positive = 9,
    too_many_frequencies = 10,
    harmonic_order_missing = 11,
    start_harmonic_missing = 12,
    im_order_missing = 13,
};

// Why a run cannot go on, as the workers give it back to main.
struct Failure {
    ErrorCode code;
    std::string echo = {};    // an over-long input line, shown on standard error first
    char invalid_letter = 0;  // for usage_error: an unknown option letter, shown first
};

// Reports failure and gives the exit status to end with.  For usage_error,
// writes "\nInvalid option: %c\n" when there is a letter, then the usage
// text, on standard output; status 255.  For a code from 0 to 13, writes
// the echo after a newline, if any, then "\a\n<program>: <message>.\n" to
// standard error; the status is the code itself, except 14 for
// cannot_open_input, so that a failed run never reports success.
int fail(const Failure& failure);

// The exit status for code.
int exit_status(int code);
